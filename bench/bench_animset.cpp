// Loading an animation set of 100 VECTOR3 curves of 200 keys each, from a
// version 1.0 archive (one member per curve) and from a version 1.1 archive
// (one packed member). The peer reads the same members with minizip directly
// and parses the manifest lines and curve streams by hand into std::vectors.
#include <benchmark/benchmark.h>

#include "fixtures/AnimSetBuilder.h"
#include "scene/VeAnimationSet.h"

#include <minizip/unzip.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

struct Archives
{
    std::string unpacked, packed;
    Archives()
    {
        char dir[] = "/tmp/velko_bench_animset_XXXXXX";
        const std::string base = mkdtemp(dir) ? dir : "/tmp";
        std::vector<velko_test::AnimSetCurve> curves;
        for (int c = 0; c < 100; ++c)
        {
            velko_test::CurveStream s(4, 0);
            for (int k = 0; k < 200; ++k)
                s.AddFloats(k * 0.04f, {(float)c, (float)k, (float)(c * k % 17)});
            curves.push_back({"bone.Bone" + std::to_string(c) + ".translate", s});
        }
        unpacked = base + "/unpacked.zip";
        packed = base + "/packed.zip";
        velko_test::AnimSetBuilder::Write(unpacked, velko_test::AnimSetBuilder::Unpacked(curves));
        velko_test::AnimSetBuilder::Write(packed, velko_test::AnimSetBuilder::Packed(curves));
    }
};

const Archives& GetArchives()
{
    static Archives archives;
    return archives;
}

struct PeerCurve
{
    uint8_t type = 0, mode = 0;
    std::vector<float> times;
    std::vector<uint32_t> offsets;
    std::vector<uint8_t> blob;
};

uint32_t U32(const uint8_t* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

std::string ReadMember(unzFile zip, const char* name)
{
    std::string bytes;
    unz_file_info info;
    if (unzLocateFile(zip, name, 1) != UNZ_OK || unzGetCurrentFileInfo(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        unzOpenCurrentFile(zip) != UNZ_OK)
        return bytes;
    bytes.resize(info.uncompressed_size);
    unzReadCurrentFile(zip, &bytes[0], (unsigned)bytes.size());
    unzCloseCurrentFile(zip);
    return bytes;
}

// One stream from p; advances p, or gives false.
bool ParseStream(const uint8_t*& p, const uint8_t* end, PeerCurve& curve)
{
    if (end - p < 20)
        return false;
    p += 8 + U32(p + 4);
    if (end - p < 12)
        return false;
    curve.type = p[2];
    curve.mode = p[3];
    const uint32_t n = U32(p + 4), b = U32(p + 8);
    p += 12;
    if ((uint64_t)(end - p) < (uint64_t)n * 8 + b)
        return false;
    curve.times.resize(n);
    curve.offsets.resize(n);
    for (uint32_t i = 0; i < n; ++i, p += 8)
    {
        memcpy(&curve.times[i], p, 4);
        curve.offsets[i] = U32(p + 4);
    }
    curve.blob.assign(p, p + b);
    p += b;
    return true;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

size_t PeerLoad(const std::string& path)
{
    unzFile zip = unzOpen(path.c_str());
    std::vector<std::pair<std::string, PeerCurve>> curves;
    const std::vector<std::string> lines = Lines(ReadMember(zip, "manifest.txt"));
    const bool packed = !lines.empty() && lines[0] == "[VeAnimationSet Manifest v1.1]";
    std::string packedBytes = packed ? ReadMember(zip, "PackedAnimation") : std::string();
    const uint8_t* p = (const uint8_t*)packedBytes.data();
    const uint8_t* end = p + packedBytes.size();
    for (size_t i = 1; i < lines.size(); ++i)
    {
        PeerCurve curve;
        if (packed)
        {
            ParseStream(p, end, curve);
            curves.emplace_back(lines[i], std::move(curve));
        }
        else
        {
            const size_t blank = lines[i].find(' ');
            const std::string bytes = ReadMember(zip, lines[i].substr(lines[i].rfind(' ') + 1).c_str());
            const uint8_t* q = (const uint8_t*)bytes.data();
            ParseStream(q, q + bytes.size(), curve);
            curves.emplace_back(lines[i].substr(0, blank), std::move(curve));
        }
    }
    unzClose(zip);
    return curves.size();
}

void Velko(benchmark::State& state, const std::string& path)
{
    for (auto _ : state)
    {
        VeAnimationSet* set = VeAnimationSet::CreateFromFile(path.c_str());
        if (!set || set->GetNumCurves() != 100)
            state.SkipWithError("load failed");
        delete set;
    }
}

void Peer(benchmark::State& state, const std::string& path)
{
    for (auto _ : state)
        if (PeerLoad(path) != 100)
            state.SkipWithError("load failed");
}

void AnimSetUnpackedVelko(benchmark::State& s) { Velko(s, GetArchives().unpacked); }
void AnimSetUnpackedPeer(benchmark::State& s) { Peer(s, GetArchives().unpacked); }
void AnimSetPackedVelko(benchmark::State& s) { Velko(s, GetArchives().packed); }
void AnimSetPackedPeer(benchmark::State& s) { Peer(s, GetArchives().packed); }

} // namespace

BENCHMARK(AnimSetUnpackedVelko)->Name("AnimSetUnpacked/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(AnimSetUnpackedPeer)->Name("AnimSetUnpacked/Peer")->Unit(benchmark::kMillisecond);
BENCHMARK(AnimSetPackedVelko)->Name("AnimSetPacked/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(AnimSetPackedPeer)->Name("AnimSetPacked/Peer")->Unit(benchmark::kMillisecond);
