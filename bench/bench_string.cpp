// VeString against std::string (and strcasecmp for the case-insensitive compare).

#include "foundation/VeString.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <strings.h>

namespace {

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

// A typical log line, formatted into a string that already holds one.
void Format_Velko(benchmark::State& state)
{
    VeString s;
    int i = 0;
    for (auto _ : state)
    {
        s.Format("Unable to open file '%s' (line %d, %.2f ms)", "Global/gDefault.vefx", ++i, 1.25);
        benchmark::DoNotOptimize(s.GetText());
    }
}

void Format_Peer(benchmark::State& state)
{
    std::string s;
    int i = 0;
    for (auto _ : state)
    {
        ++i;
        int n = snprintf(nullptr, 0, "Unable to open file '%s' (line %d, %.2f ms)", "Global/gDefault.vefx", i, 1.25);
        s.resize(size_t(n));
        snprintf(&s[0], size_t(n) + 1, "Unable to open file '%s' (line %d, %.2f ms)", "Global/gDefault.vefx", i, 1.25);
        benchmark::DoNotOptimize(s.data());
    }
}

const char* const kNames[] = {"Textures/Diffuse_Map.PNG", "textures/diffuse_map.png", "textures/diffuse_map.dds",
                              "Models/Robot.vmdl"};

void CompareNoCase_Velko(benchmark::State& state)
{
    VeString a(kNames[0]);
    for (auto _ : state)
        for (const char* b : kNames)
            benchmark::DoNotOptimize(a.Compare(b, false));
}

void CompareNoCase_Peer(benchmark::State& state)
{
    VeString a(kNames[0]);
    for (auto _ : state)
        for (const char* b : kNames)
            benchmark::DoNotOptimize(strcasecmp(a.GetText(), b));
}

} // namespace

BENCHMARK(AppendChar_Velko)->Name("AppendChar/Velko")->Arg(1000);
BENCHMARK(AppendChar_Peer)->Name("AppendChar/Peer")->Arg(1000);
BENCHMARK(AppendText_Velko)->Name("AppendText/Velko")->Arg(8);
BENCHMARK(AppendText_Peer)->Name("AppendText/Peer")->Arg(8);
BENCHMARK(AppendText_Velko)->Name("AppendText/Velko")->Arg(200);
BENCHMARK(AppendText_Peer)->Name("AppendText/Peer")->Arg(200);
BENCHMARK(Format_Velko)->Name("Format/Velko");
BENCHMARK(Format_Peer)->Name("Format/Peer");
BENCHMARK(CompareNoCase_Velko)->Name("CompareNoCase/Velko");
BENCHMARK(CompareNoCase_Peer)->Name("CompareNoCase/Peer");
