// VeString against std::string (and strcasecmp and strcmp for the compares).
// Built twice: bench_string runs the Velko side with the engine's counting
// allocator, bench_string_peers (VE_BENCH_PEERS) the peers with the system's.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#ifndef VE_BENCH_PEERS
#include "foundation/VeString.h"
#endif

namespace {

const char* const kNames[] = {"Textures/Diffuse_Map.PNG", "textures/diffuse_map.png", "textures/diffuse_map.dds",
                              "Models/Robot.vmdl"};
#define VE_LOG_FORMAT "Unable to open file '%s' (line %d, %.2f ms)", "Global/gDefault.vefx", i, 1.25

#ifndef VE_BENCH_PEERS

// Building a text one character at a time: both double their storage.
void AppendChar_Velko(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state)
    {
        VeString s;
        for (int i = 0; i < n; ++i)
            s += char('a' + (i & 15));
        benchmark::DoNotOptimize(s.GetText());
    }
}

// Appending short texts: VeString grows to the exact size each time.
void AppendText_Velko(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state)
    {
        VeString s;
        for (int i = 0; i < n; ++i)
            s += "piece/";
        benchmark::DoNotOptimize(s.GetText());
    }
}

// A typical log line, formatted into a string that already holds one.
void Format_Velko(benchmark::State& state)
{
    VeString s;
    int i = 0;
    for (auto _ : state)
    {
        ++i;
        s.Format(VE_LOG_FORMAT);
        benchmark::DoNotOptimize(s.GetText());
    }
}

void CompareNoCase_Velko(benchmark::State& state)
{
    VeString a(kNames[0]);
    for (auto _ : state)
        for (const char* b : kNames)
            benchmark::DoNotOptimize(a.Compare(b, false));
}

void Compare_Velko(benchmark::State& state)
{
    VeString a(kNames[1]);
    for (auto _ : state)
        for (const char* b : kNames)
            benchmark::DoNotOptimize(a.Compare(b, true));
}

#else

void AppendChar_Peer(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state)
    {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += char('a' + (i & 15));
        benchmark::DoNotOptimize(s.data());
    }
}

void AppendText_Peer(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state)
    {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += "piece/";
        benchmark::DoNotOptimize(s.data());
    }
}

// One snprintf into a stack buffer, then the string takes the text.
void Format_Peer(benchmark::State& state)
{
    std::string s;
    int i = 0;
    for (auto _ : state)
    {
        ++i;
        char buffer[256];
        int n = snprintf(buffer, sizeof(buffer), VE_LOG_FORMAT);
        s.assign(buffer, size_t(n));
        benchmark::DoNotOptimize(s.data());
    }
}

void CompareNoCase_Peer(benchmark::State& state)
{
    const std::string a(kNames[0]);
    for (auto _ : state)
        for (const char* b : kNames)
            benchmark::DoNotOptimize(strcasecmp(a.c_str(), b));
}

void Compare_Peer(benchmark::State& state)
{
    const std::string a(kNames[1]);
    for (auto _ : state)
        for (const char* b : kNames)
            benchmark::DoNotOptimize(strcmp(a.c_str(), b));
}

#endif

} // namespace

#ifndef VE_BENCH_PEERS
BENCHMARK(AppendChar_Velko)->Name("AppendChar/Velko")->Arg(1000);
BENCHMARK(AppendText_Velko)->Name("AppendText/Velko")->Arg(8)->Arg(200);
BENCHMARK(Format_Velko)->Name("Format/Velko");
BENCHMARK(CompareNoCase_Velko)->Name("CompareNoCase/Velko");
BENCHMARK(Compare_Velko)->Name("Compare/Velko");
#else
BENCHMARK(AppendChar_Peer)->Name("AppendChar/Peer")->Arg(1000);
BENCHMARK(AppendText_Peer)->Name("AppendText/Peer")->Arg(8)->Arg(200);
BENCHMARK(Format_Peer)->Name("Format/Peer");
BENCHMARK(CompareNoCase_Peer)->Name("CompareNoCase/Peer");
BENCHMARK(Compare_Peer)->Name("Compare/Peer");
#endif
