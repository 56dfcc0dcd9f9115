// VeHashMap against std::unordered_map, VeMD5Hash against OpenSSL, and log
// lines against fprintf + fflush. Built twice: bench_files runs the Velko side
// with the engine's counting allocator, bench_files_peers (VE_BENCH_PEERS) the
// peers with the system's.
#include "foundation/VeMD5Hash.h"
#ifndef VE_BENCH_PEERS
#include "foundation/VeHashMap.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeString.h"
#endif

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace
{

// Each map holds this many keys and each timed pass makes this many lookups or inserts, so the
// item counts below multiply the iterations by it.
const int kKeys = 1000;

// Names of the kind the engine keys maps with: resources, parameters, entries.
std::vector<std::string> MakeNames(const char* prefix)
{
    // The running number goes into each name, which keeps the 1000 names distinct although the
    // level number repeats every 17: with an empty prefix, i = 42 gives
    // Models/Level08/Mesh_0042_diffuse.dds.
    std::vector<std::string> names;
    for (int i = 0; i < kKeys; ++i)
    {
        // A name takes 36 characters plus the prefix, so "Other/" makes 42. A prefix of more than
        // 59 characters would be cut short by snprintf and lose the end of the name.
        char text[96];
        snprintf(text, sizeof(text), "%sModels/Level%02d/Mesh_%04d_diffuse.dds", prefix, i % 17, i);
        names.push_back(text);
    }
    return names;
}

// Hashes the pair (i, salt) for each i, so a given salt always yields the same keys, and another
// salt yields digests of different inputs. The lookups use salt 0 for stored keys and salt 1 for
// probes that must miss.
std::vector<VeMD5Hash> MakeDigests(int salt)
{
    std::vector<VeMD5Hash> digests(kKeys);
    for (int i = 0; i < kKeys; ++i)
    {
        int data[2] = {i, salt};
#ifndef VE_BENCH_PEERS
        VeMD5Hash::Compute(data, sizeof(data), digests[i]);
#else
        // The length pointer may be null because an MD5 digest is always 16 bytes.
        EVP_Digest(data, sizeof(data), digests[i].bytes, nullptr, EVP_md5(), nullptr);
#endif
    }
    return digests;
}

#ifndef VE_BENCH_PEERS
// Converts the names ahead of the timed loops, so that building the strings is not counted as map
// work.
std::vector<VeString> ToVe(const std::vector<std::string>& names)
{
    std::vector<VeString> out;
    for (const std::string& n : names)
        out.push_back(VeString(n.c_str()));
    return out;
}
#endif

// Takes the first sizeof(size_t) bytes of the digest as the hash, since the bytes of an MD5 are
// already well spread and need no further mixing. The memcpy avoids reading the byte array through
// a pointer of another type. Two digests that share those bytes are still told apart by the map's
// equality test.
struct DigestHasher
{
    size_t operator()(const VeMD5Hash& d) const
    {
        size_t h;
        memcpy(&h, d.bytes, sizeof(h));
        return h;
    }
};

// Built on the first call and kept until exit, so the returned reference stays valid for the
// callers that hold on to it.
const std::vector<std::string>& PresentNames()
{
    static std::vector<std::string> names = MakeNames("");
    return names;
}

// The prefix makes each of these names differ from the present ones at the first character, 'O'
// against 'M', so no probe can match a stored key.
const std::vector<std::string>& AbsentNames()
{
    static std::vector<std::string> names = MakeNames("Other/");
    return names;
}

// --- string keys ----------------------------------------------------------------

#ifndef VE_BENCH_PEERS
void FindString(benchmark::State& state, bool hit)
{
    // Keys and probes are converted separately even for hits, so the probes are not the objects
    // that were inserted.
    std::vector<VeString> keys = ToVe(PresentNames());
    std::vector<VeString> probes = ToVe(hit ? PresentNames() : AbsentNames());
    VeHashMap<VeString, int> map;
    for (int i = 0; i < kKeys; ++i)
        map.Insert(keys[i], i);
    // One iteration looks up all the probes. DoNotOptimize keeps the compiler from dropping a
    // lookup whose result is not used.
    for (auto _ : state)
        for (const VeString& p : probes)
            benchmark::DoNotOptimize(map.Find(p));
    state.SetItemsProcessed(state.iterations() * kKeys);
}
#endif

#ifdef VE_BENCH_PEERS
void FindStringPeer(benchmark::State& state, bool hit)
{
    const std::vector<std::string>& keys = PresentNames();
    const std::vector<std::string>& probes = hit ? PresentNames() : AbsentNames();
    // The probes are copied, so the loop walks strings other than those the keys were taken from.
    std::vector<std::string> copies(probes.begin(), probes.end());
    std::unordered_map<std::string, int> map;
    for (int i = 0; i < kKeys; ++i)
        map.emplace(keys[i], i);
    for (auto _ : state)
        for (const std::string& p : copies)
            benchmark::DoNotOptimize(map.find(p));
    state.SetItemsProcessed(state.iterations() * kKeys);
}
#endif

#ifndef VE_BENCH_PEERS
void BM_FindHitString_Velko(benchmark::State& s) { FindString(s, true); }
void BM_FindMissString_Velko(benchmark::State& s) { FindString(s, false); }
BENCHMARK(BM_FindHitString_Velko)->Name("HashMapFindHit/Velko/string");
BENCHMARK(BM_FindMissString_Velko)->Name("HashMapFindMiss/Velko/string");
#else
void BM_FindHitString_Peer(benchmark::State& s) { FindStringPeer(s, true); }
void BM_FindMissString_Peer(benchmark::State& s) { FindStringPeer(s, false); }
BENCHMARK(BM_FindHitString_Peer)->Name("HashMapFindHit/Peer/string");
BENCHMARK(BM_FindMissString_Peer)->Name("HashMapFindMiss/Peer/string");
#endif

#ifndef VE_BENCH_PEERS
void BM_InsertString_Velko(benchmark::State& state)
{
    std::vector<VeString> keys = ToVe(PresentNames());
    for (auto _ : state)
    {
        // The map is made and destroyed within the iteration, so the time covers growth from
        // empty, the inserts and the clean-up.
        VeHashMap<VeString, int> map;
        for (int i = 0; i < kKeys; ++i)
            map.Insert(keys[i], i);
        benchmark::DoNotOptimize(map.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
#endif

#ifdef VE_BENCH_PEERS
void BM_InsertString_Peer(benchmark::State& state)
{
    const std::vector<std::string>& keys = PresentNames();
    for (auto _ : state)
    {
        // Nothing is reserved, so the rehashing on the way to 1000 entries is part of the time, as
        // is freeing the nodes.
        std::unordered_map<std::string, int> map;
        for (int i = 0; i < kKeys; ++i)
            map.emplace(keys[i], i);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
#endif
#ifndef VE_BENCH_PEERS
BENCHMARK(BM_InsertString_Velko)->Name("HashMapInsert/Velko/string");
#else
BENCHMARK(BM_InsertString_Peer)->Name("HashMapInsert/Peer/string");
#endif

// --- digest keys ----------------------------------------------------------------

#ifndef VE_BENCH_PEERS
void FindDigest(benchmark::State& state, bool hit)
{
    std::vector<VeMD5Hash> keys = MakeDigests(0);
    // A hit probes with copies of the keys. A miss probes with digests of (i, 1), while the map
    // holds those of (i, 0).
    std::vector<VeMD5Hash> probes = hit ? keys : MakeDigests(1);
    VeHashMap<VeMD5Hash, int> map;
    for (int i = 0; i < kKeys; ++i)
        map.Insert(keys[i], i);
    for (auto _ : state)
        for (const VeMD5Hash& p : probes)
            benchmark::DoNotOptimize(map.Find(p));
    state.SetItemsProcessed(state.iterations() * kKeys);
}
#endif

#ifdef VE_BENCH_PEERS
void FindDigestPeer(benchmark::State& state, bool hit)
{
    std::vector<VeMD5Hash> keys = MakeDigests(0);
    std::vector<VeMD5Hash> probes = hit ? keys : MakeDigests(1);
    // The hasher has to be passed as a template argument here; equality comes from comparing two
    // VeMD5Hash values.
    std::unordered_map<VeMD5Hash, int, DigestHasher> map;
    for (int i = 0; i < kKeys; ++i)
        map.emplace(keys[i], i);
    for (auto _ : state)
        for (const VeMD5Hash& p : probes)
            benchmark::DoNotOptimize(map.find(p));
    state.SetItemsProcessed(state.iterations() * kKeys);
}
#endif

#ifndef VE_BENCH_PEERS
void BM_FindHitDigest_Velko(benchmark::State& s) { FindDigest(s, true); }
void BM_FindMissDigest_Velko(benchmark::State& s) { FindDigest(s, false); }
BENCHMARK(BM_FindHitDigest_Velko)->Name("HashMapFindHit/Velko/digest");
BENCHMARK(BM_FindMissDigest_Velko)->Name("HashMapFindMiss/Velko/digest");
#else
void BM_FindHitDigest_Peer(benchmark::State& s) { FindDigestPeer(s, true); }
void BM_FindMissDigest_Peer(benchmark::State& s) { FindDigestPeer(s, false); }
BENCHMARK(BM_FindHitDigest_Peer)->Name("HashMapFindHit/Peer/digest");
BENCHMARK(BM_FindMissDigest_Peer)->Name("HashMapFindMiss/Peer/digest");
#endif

#ifndef VE_BENCH_PEERS
void BM_InsertDigest_Velko(benchmark::State& state)
{
    std::vector<VeMD5Hash> keys = MakeDigests(0);
    for (auto _ : state)
    {
        VeHashMap<VeMD5Hash, int> map;
        for (int i = 0; i < kKeys; ++i)
            map.Insert(keys[i], i);
        benchmark::DoNotOptimize(map.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
#endif

#ifdef VE_BENCH_PEERS
void BM_InsertDigest_Peer(benchmark::State& state)
{
    std::vector<VeMD5Hash> keys = MakeDigests(0);
    for (auto _ : state)
    {
        std::unordered_map<VeMD5Hash, int, DigestHasher> map;
        for (int i = 0; i < kKeys; ++i)
            map.emplace(keys[i], i);
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
#endif
#ifndef VE_BENCH_PEERS
BENCHMARK(BM_InsertDigest_Velko)->Name("HashMapInsert/Velko/digest");
#else
BENCHMARK(BM_InsertDigest_Peer)->Name("HashMapInsert/Peer/digest");
#endif

// --- MD5 ------------------------------------------------------------------------

const std::vector<unsigned char>& MD5Input()
{
    // The lambda runs once, on the first call, and fills 64 << 20 = 67,108,864 bytes. The fixed
    // seed gives the same input on each run and in both builds.
    static std::vector<unsigned char> data = [] {
        std::vector<unsigned char> d(64u << 20);
        uint32_t x = 12345;
        for (unsigned char& b : d)
        {
            // The unsigned arithmetic wraps at 2^32 by design. The byte is taken from the top
            // because the low bits of such a generator repeat after short periods.
            x = x * 1103515245u + 12345u;
            b = (unsigned char)(x >> 24);
        }
        return d;
    }();
    return data;
}

#ifndef VE_BENCH_PEERS
void BM_MD5_Velko(benchmark::State& state)
{
    // Fetched before the loop, so that generating the data is not timed.
    const std::vector<unsigned char>& data = MD5Input();
    VeMD5Hash h;
    for (auto _ : state)
    {
        // The length is passed as an int, which holds 67,108,864 with room to spare; an input of 2
        // GiB or more would not fit.
        VeMD5Hash::Compute(data.data(), (int)data.size(), h);
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)data.size());
}
#endif

#ifdef VE_BENCH_PEERS
void BM_MD5_Peer(benchmark::State& state)
{
    const std::vector<unsigned char>& data = MD5Input();
    // Sized for the longest digest OpenSSL can return; MD5 fills the first 16 bytes.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state)
    {
        EVP_Digest(data.data(), data.size(), out, &length, EVP_md5(), nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)data.size());
}
#endif
#ifndef VE_BENCH_PEERS
BENCHMARK(BM_MD5_Velko)->Name("MD5/Velko/64MiB")->Unit(benchmark::kMillisecond);
#else
BENCHMARK(BM_MD5_Peer)->Name("MD5/Peer/64MiB")->Unit(benchmark::kMillisecond);
#endif

// --- log lines ------------------------------------------------------------------

const char* const kLogMessage = "Loaded texture Models/Level03/Mesh_0042_diffuse.dds (512x512, 11 mips)";

// Runs body in a fresh directory under /tmp, removed afterwards.
template <class Body> void InTempDir(Body body)
{
    // mkdtemp replaces the X characters in place, so this must be a writable array. Afterwards it
    // holds the real directory name, which chdir and the removal use.
    char pattern[] = "/tmp/velko_bench_XXXXXX";
    char cwd[4096];
    // The current directory is read before it is changed, as it is needed for the way back. The
    // body does not run unless all three steps succeed.
    if (!mkdtemp(pattern) || !getcwd(cwd, sizeof(cwd)) || chdir(pattern) != 0)
        return;
    body();
    // The process leaves the directory before it is deleted, so that later benchmarks do not run
    // in a directory that is gone.
    if (chdir(cwd) != 0)
        return;
    std::string command = std::string("rm -rf '") + pattern + "'";
    if (system(command.c_str()) != 0)
        return;
}

#ifndef VE_BENCH_PEERS
void BM_LogLine_Velko(benchmark::State& state)
{
    InTempDir([&] {
        // Created after the change of directory and destroyed when the body ends, thus before the
        // directory is removed.
        VeLogManager log(true, false);
        VeString message(kLogMessage);
        for (auto _ : state)
            log.Log(message, VE_LOG_INFO, "foundation/VeTexture.cpp", 120);
    });
    state.SetItemsProcessed(state.iterations());
}
#endif

#ifdef VE_BENCH_PEERS
void BM_LogLine_Peer(benchmark::State& state)
{
    InTempDir([&] {
        // The relative name puts the file into the temporary directory.
        FILE* f = fopen("VelkoLog.txt", "wt");
        if (!f)
            return;
        for (auto _ : state)
        {
            // The clock is read and converted to local time for each line, so both are part of the
            // measured cost.
            time_t now = time(nullptr);
            struct tm local;
            localtime_r(&now, &local);
            // At five past nine the line starts "foundation/VeTexture.cpp(120) : [ 9:05:00]"; the
            // hour is padded with a space, minutes and seconds with zeros.
            fprintf(f, "%s(%d) : [%2d:%02d:%02d] %s\n", "foundation/VeTexture.cpp", 120, local.tm_hour, local.tm_min,
                    local.tm_sec, kLogMessage);
            // Hands each line to the system at once instead of letting stdio gather many lines
            // into one write.
            fflush(f);
        }
        fclose(f);
    });
    state.SetItemsProcessed(state.iterations());
}
#endif
#ifndef VE_BENCH_PEERS
BENCHMARK(BM_LogLine_Velko)->Name("LogLineToFile/Velko");
#else
BENCHMARK(BM_LogLine_Peer)->Name("LogLineToFile/Peer");
#endif


} // namespace
