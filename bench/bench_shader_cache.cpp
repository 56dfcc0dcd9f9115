// VeShaderCache::Load of a 40 KB entry against fopen/fread/fclose of the same
// file, and ComputeDigest of a shader text with CR LF ends and line directives
// against the MD5 of the unstripped bytes.
#include "EffectManager/VeShaderCache.h"
#include "foundation/VeFileSystemArchive.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Two pairs of benchmarks share this code. The load pair reads one entry that CacheFixture stores
// through the cache in a temporary directory, once through Load and once with plain file calls on
// the path the cache chose. The digest pair needs no files and hashes the same generated text on
// both sides.
const int kEntrySize = 40 * 1024;

struct CacheFixture
{
    CacheFixture()
    {
        char pattern[] = "/tmp/velko_bench_XXXXXX";
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a literal.
        directory = mkdtemp(pattern);
        cache = new VeShaderCache(new VeFileSystemArchive(directory.c_str()));
        VeMD5Hash::Compute("shader", 6, digest);
        std::vector<char> bytes(kEntrySize, 'b');
        cache->Store("DX10_main__ps_4_0_", digest, bytes.data(), kEntrySize);
        // The path is built from the cache's own file name for this key and digest, so the peer
        // opens the very file that Store wrote.
        path = directory + "/" + VeShaderCache::GetFileName("DX10_main__ps_4_0_", digest).GetText();
    }
    ~CacheFixture()
    {
        delete cache;
        // The entry has to go before the directory, since rmdir removes only an empty one.
        remove(path.c_str());
        rmdir(directory.c_str());
    }
    std::string directory;
    std::string path;
    VeShaderCache* cache;
    VeMD5Hash digest;
};

CacheFixture& Fixture()
{
    // Built on first use and destroyed at exit, so a run of the digest benchmarks alone writes no
    // files.
    static CacheFixture fixture;
    return fixture;
}

void BM_CacheLoad_Velko(benchmark::State& state)
{
    CacheFixture& f = Fixture();
    for (auto _ : state)
    {
        // The counted pointer ends with each pass, so giving up the buffer is part of the time.
        VeCountedPtr<VeMemoryBuffer> hit = f.cache->Load("DX10_main__ps_4_0_", f.digest);
        benchmark::DoNotOptimize(hit.get());
    }
}

void BM_CacheLoad_Peer(benchmark::State& state)
{
    CacheFixture& f = Fixture();
    std::vector<char> buffer(kEntrySize);
    for (auto _ : state)
    {
        FILE* file = fopen(f.path.c_str(), "rb");
        size_t n = fread(buffer.data(), 1, buffer.size(), file);
        fclose(file);
        benchmark::DoNotOptimize(n);
    }
}

VeString ShaderText()
{
    std::string text;
    int directives = 0;
    while (text.size() < 40 * 1024)
    {
        // Directive n goes in once the text is longer than n * 1300 characters. The last, number
        // 29, needs 37,700 of the 40,960, so all 30 fit, spread through the text.
        if (directives < 30 && text.size() > size_t(directives) * 1300)
        {
            text += "#line " + std::to_string(100 + directives * 40) + " \"Effects/Surface.vefx\"\r\n";
            ++directives;
        }
        text += "    float4 colour = tex2D(DiffuseSampler, input.uv) * MaterialColour;\r\n";
    }
    return VeString(text.c_str());
}

void BM_ShaderDigest_Velko(benchmark::State& state)
{
    const VeString text = ShaderText();
    VeMD5Hash digest;
    for (auto _ : state)
    {
        VeShaderCache::ComputeDigest(text, digest);
        benchmark::DoNotOptimize(digest.bytes[0]);
    }
}

void BM_ShaderDigest_Peer(benchmark::State& state)
{
    const VeString text = ShaderText();
    VeMD5Hash digest;
    for (auto _ : state)
    {
        VeMD5Hash::Compute(text.GetText(), text.GetLength(), digest);
        benchmark::DoNotOptimize(digest.bytes[0]);
    }
}

} // namespace

BENCHMARK(BM_CacheLoad_Velko)->Name("CacheLoad/Velko");
BENCHMARK(BM_CacheLoad_Peer)->Name("CacheLoad/Peer");
BENCHMARK(BM_ShaderDigest_Velko)->Name("ShaderDigest/Velko");
BENCHMARK(BM_ShaderDigest_Peer)->Name("ShaderDigest/Peer");
