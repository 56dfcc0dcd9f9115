// Parsing an object archive's descriptions: a manifest of 2,000 item lines (a
// third of them followed by a DEP line) and a "chunkinfo.txt" of 200 chunks
// with six PARAM lines each (Vector and Matrix values). Built twice:
// bench_modeldesc reads them from an in-memory archive with the engine's
// readers; bench_modeldesc_peers (VE_BENCH_PEERS), on the system's
// allocator, parses the same texts by hand: std::string lines split at
// single blanks into std::vectors, strtol/strtof and plain structs.
#include <benchmark/benchmark.h>

#include "peer_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef VE_BENCH_PEERS
#include "foundation/file_test_support.h"
#include "scene/VeModelData.h"
#endif

namespace
{

const char* const kDigest = "0123456789abcdef0123456789ABCDEF";

std::string ManifestText()
{
    std::string text = "[VeModelData Manifest v1]\n";
    const char* types[] = {"VB", "IB", "TEX"};
    for (int i = 0; i < 2000; ++i)
    {
        text += std::string(types[i % 3]) + " item" + std::to_string(i) + " item" + std::to_string(i) + ".bin " +
                kDigest + "\n";
        if (i % 3 == 0)
            text += std::string("DEP ") + kDigest + " shared" + std::to_string(i) + "\n";
    }
    return text;
}

std::string ChunkText()
{
    std::string text = "[VeModelData ChunkDesc v1]\n";
    for (int c = 0; c < 200; ++c)
    {
        text += "CHUNK chunk" + std::to_string(c) + "\nEffect fx/Model.vefx\nTechnique Main\nIB ib" +
                std::to_string(c) + "\nIBRange 0 2999\nStream POSITION vb0\nTexture tDiffuse tex0\n";
        for (int p = 0; p < 3; ++p)
            text += "PARAM Vector vColor" + std::to_string(p) + " 1 0.25 0.5 0.75 1.0\n";
        for (int p = 0; p < 3; ++p)
            text += "PARAM Matrix mBone" + std::to_string(p) + " 1 1 0 0 0 0 1 0 0 0 0 1 0 0.5 1.5 -2.25 1\n";
        text += "ENDCHUNK\n";
    }
    return text;
}

#ifndef VE_BENCH_PEERS

void ModelDescParseVelko(benchmark::State& state)
{
    velko_test::FakeArchive archive;
    archive.Add("manifest.txt", ManifestText());
    archive.Add("chunkinfo.txt", ChunkText());
    bool done = true;
    for (auto _ : state)
    {
        VeModelData data;
        data.manifest = VeModelDataManifest::Read(&archive);
        done = done && data.manifest && data.manifest->GetNumEntries() == 2000 &&
               VeModelData::ReadChunkDescriptions(&data, &archive) && data.chunks.GetCount() == 200;
        archive.calls.clear();
    }
    state.counters["done"] = done ? 1 : 0;
}

} // namespace

BENCHMARK(ModelDescParseVelko)->Name("ModelDescParse/Velko")->Unit(benchmark::kMillisecond);

#else

struct Entry
{
    int type = 0;
    std::string name, file, usage;
    uint8_t digest[16];
    bool isText = false;
};

struct Param
{
    std::string name, curve;
    int type = 0, arraySize = 0;
    std::vector<float> values;
};

struct Chunk
{
    std::string name, ib, effect, technique;
    int ibRange[2] = {0, 0};
    std::vector<std::pair<std::string, std::string>> streams, textures;
    std::vector<Param> params;
};

std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> tokens;
    size_t start = 0;
    for (;;)
    {
        size_t at = line.find(' ', start);
        tokens.push_back(line.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return tokens;
        start = at + 1;
    }
}

bool Digest(const std::string& hex, uint8_t out[16])
{
    if (hex.size() != 32)
        return false;
    for (int i = 0; i < 16; ++i)
    {
        char pair[3] = {hex[2 * i], hex[2 * i + 1], 0};
        char* end = nullptr;
        out[i] = (uint8_t)strtol(pair, &end, 16);
        if (end != pair + 2)
            return false;
    }
    return true;
}

bool ParseManifest(const std::string& text, std::vector<Entry>& entries)
{
    const std::vector<std::string> lines = PeerLines(text);
    if (lines.empty() || lines[0] != "[VeModelData Manifest v1]")
        return false;
    for (size_t i = 1; i < lines.size();)
    {
        const std::vector<std::string> t = Split(lines[i]);
        ++i;
        if (t.size() < 3 || t.size() > 6)
            continue;
        Entry e;
        e.name = t[1];
        e.file = t[2];
        if (t.size() < 4 || !Digest(t[3], e.digest))
            return false;
        for (; i < lines.size(); ++i)
        {
            const std::vector<std::string> d = Split(lines[i]);
            uint8_t skip[16];
            if (d[0] != "DEP")
                break;
            if (d.size() < 2 || !Digest(d[1], skip))
                return false;
        }
        e.type = t[0] == "VB" ? 0 : t[0] == "IB" ? 1 : t[0] == "ADB" ? 3 : t[0] == "TEX" ? 2 : -1;
        if (e.type < 0)
            return false;
        entries.push_back(e);
    }
    return true;
}

bool ParseChunks(const std::string& text, std::vector<Chunk>& chunks)
{
    std::vector<std::string> lines = PeerLines(text);
    if (lines.empty() || lines[0] != "[VeModelData ChunkDesc v1]")
        return false;
    Chunk* chunk = nullptr;
    for (size_t i = 1; i < lines.size(); ++i)
    {
        std::string line = lines[i];
        if (line.empty())
            continue;
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        const std::vector<std::string> t = Split(line);
        if (!chunk)
        {
            if (t[0] != "CHUNK" || t.size() < 2)
                return false;
            chunks.emplace_back();
            chunk = &chunks.back();
            chunk->name = t[1];
        }
        else if (t[0] == "Effect" && t.size() > 1)
            chunk->effect = t[1];
        else if (t[0] == "Technique" && t.size() > 1)
            chunk->technique = t[1];
        else if (t[0] == "IB" && t.size() > 1)
            chunk->ib = t[1];
        else if (t[0] == "IBRange" && t.size() > 2)
        {
            chunk->ibRange[0] = (int)strtol(t[1].c_str(), nullptr, 10);
            chunk->ibRange[1] = (int)strtol(t[2].c_str(), nullptr, 10);
        }
        else if (t[0] == "Stream" && t.size() > 2)
            chunk->streams.emplace_back(t[1], t[2]);
        else if (t[0] == "Texture" && t.size() > 2)
            chunk->textures.emplace_back(t[1], t[2]);
        else if (t[0] == "PARAM" && t.size() > 4)
        {
            Param p;
            p.type = t[1] == "Vector" ? 3 : t[1] == "Matrix" ? 6 : 0;
            p.name = t[2];
            p.arraySize = (int)strtol(t[3].c_str(), nullptr, 10);
            const size_t n = (size_t)p.arraySize * (p.type == 3 ? 4 : p.type == 6 ? 16 : 1);
            if (t.size() - 4 != n)
                return false;
            for (size_t v = 4; v < t.size(); ++v)
            {
                char* end = nullptr;
                p.values.push_back(strtof(t[v].c_str(), &end));
                if (*end && *end != 'f')
                    return false;
            }
            chunk->params.push_back(p);
        }
        else if (t[0] == "ENDCHUNK")
            chunk = nullptr;
        else
            return false;
    }
    return true;
}

void ModelDescParsePeer(benchmark::State& state)
{
    const std::string manifest = ManifestText(), chunkinfo = ChunkText();
    bool done = true;
    for (auto _ : state)
    {
        std::vector<Entry> entries;
        std::vector<Chunk> chunks;
        // The engine reads each file whole from its archive first.
        const std::string m(manifest), c(chunkinfo);
        done = done && ParseManifest(m, entries) && entries.size() == 2000 && ParseChunks(c, chunks) &&
               chunks.size() == 200;
    }
    state.counters["done"] = done ? 1 : 0;
}

} // namespace

BENCHMARK(ModelDescParsePeer)->Name("ModelDescParse/Peer")->Unit(benchmark::kMillisecond);

#endif
