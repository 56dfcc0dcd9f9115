// Loading an animation set of 100 VECTOR3 curves of 200 keys each, from a
// version 1.0 archive (one member per curve) and from a version 1.1 archive
// (one packed member). Built twice: bench_animset loads with
// VeAnimationSet::CreateFromFile; bench_animset_peers (VE_BENCH_PEERS), on
// the system's allocator, reads the same members with minizip directly and
// parses the manifest lines and the curve streams by hand into std::vectors.
// Both make the same archives with minizip's writer.
#include <benchmark/benchmark.h>

#include "peer_text.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#ifndef VE_BENCH_PEERS
#include "scene/VeAnimationSet.h"
#endif

namespace
{

void Put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

void PutFloat(std::string& out, float f)
{
    uint32_t v;
    memcpy(&v, &f, 4);
    Put32(out, v);
}

// One VECTOR3 curve stream of 200 keys.
std::string Stream(int c)
{
    std::string head("\1\0\0\0\0\0\0\0\1\0\4\0", 12), records, values;
    Put32(head, 200);
    Put32(head, 200 * 12);
    for (int k = 0; k < 200; ++k)
    {
        PutFloat(records, k * 0.04f);
        Put32(records, k * 12);
        PutFloat(values, (float)c);
        PutFloat(values, (float)k);
        PutFloat(values, (float)(c * k % 17));
    }
    return head + records + values;
}

bool WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members)
{
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    bool ok = true;
    for (const auto& m : members)
    {
        ok = ok && zipOpenNewFileInZip(zip, m.first.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                       Z_DEFAULT_COMPRESSION) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zip, m.second.data(), (unsigned)m.second.size()) == ZIP_OK;
        ok = ok && zipCloseFileInZip(zip) == ZIP_OK;
    }
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

struct Archives
{
    std::string unpacked, packed;
    Archives()
    {
        char dir[] = "/tmp/velko_bench_animset_XXXXXX";
        const std::string base = mkdtemp(dir) ? dir : "/tmp";
        std::string manifest10 = "[VeAnimationSet Manifest v1.0]\n", manifest11 = "[VeAnimationSet Manifest v1.1]\n";
        std::string packedBytes;
        std::vector<std::pair<std::string, std::string>> members10;
        for (int c = 0; c < 100; ++c)
        {
            const std::string name = "bone.Bone" + std::to_string(c) + ".translate";
            manifest10 += name + " " + name + ".an\n";
            manifest11 += name + "\n";
            members10.emplace_back(name + ".an", Stream(c));
            packedBytes += Stream(c);
        }
        members10.insert(members10.begin(), {"manifest.txt", manifest10});
        unpacked = base + "/unpacked.zip";
        packed = base + "/packed.zip";
        WriteZip(unpacked, members10);
        WriteZip(packed, {{"manifest.txt", manifest11}, {"PackedAnimation", packedBytes}});
    }
};

const Archives& GetArchives()
{
    static Archives archives;
    return archives;
}

#ifndef VE_BENCH_PEERS

void Velko(benchmark::State& state, const std::string& path)
{
    bool done = true;
    for (auto _ : state)
    {
        VeAnimationSet* set = VeAnimationSet::CreateFromFile(path.c_str());
        done = done && set && set->GetNumCurves() == 100;
        delete set;
    }
    state.counters["done"] = done ? 1 : 0;
}

void AnimSetUnpackedVelko(benchmark::State& s) { Velko(s, GetArchives().unpacked); }
void AnimSetPackedVelko(benchmark::State& s) { Velko(s, GetArchives().packed); }

} // namespace

BENCHMARK(AnimSetUnpackedVelko)->Name("AnimSetUnpacked/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(AnimSetPackedVelko)->Name("AnimSetPacked/Velko")->Unit(benchmark::kMillisecond);

#else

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

size_t PeerLoad(const std::string& path)
{
    unzFile zip = unzOpen(path.c_str());
    std::vector<std::pair<std::string, PeerCurve>> curves;
    const std::vector<std::string> lines = PeerLines(ReadMember(zip, "manifest.txt"));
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

void Peer(benchmark::State& state, const std::string& path)
{
    bool done = true;
    for (auto _ : state)
        done = done && PeerLoad(path) == 100;
    state.counters["done"] = done ? 1 : 0;
}

void AnimSetUnpackedPeer(benchmark::State& s) { Peer(s, GetArchives().unpacked); }
void AnimSetPackedPeer(benchmark::State& s) { Peer(s, GetArchives().packed); }

} // namespace

BENCHMARK(AnimSetUnpackedPeer)->Name("AnimSetUnpacked/Peer")->Unit(benchmark::kMillisecond);
BENCHMARK(AnimSetPackedPeer)->Name("AnimSetPacked/Peer")->Unit(benchmark::kMillisecond);

#endif
