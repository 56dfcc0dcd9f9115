// Reading object-archive items: one 4 MiB vertex-buffer item from a deflated
// zip member with the item reader, against minizip reading the member into
// one buffer and taking the body's two words; and loading an archive of 200
// small items with every item, against minizip reading every member in
// manifest order and splitting the manifest's lines.
#include <benchmark/benchmark.h>

#include "fixtures/ObjectArchiveBuilder.h"
#include "foundation/VeZipArchive.h"
#include "peer_text.h"
#include "scene/VeModelData.h"
#include "scene/VeModelDataSerializer.h"

#include "minizip_peer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace
{

// Builds two temporary archives once and times reading them through the engine and through plain
// minizip. The first GetData call writes both files and registers their removal at exit; later
// calls return the same paths, so the two sides of a pair read the same bytes. The item pair opens
// its archive before the timed loop, while the load pair opens it again in each pass. Every loop
// checks a size or an item count and reports it as the counter "done", which a single failed pass
// turns to 0.
struct Data
{
    std::string dir;
    std::string bigZip;
    std::string smallZip;
};

// Null until the first GetData call and not deleted afterwards, because RemoveDir still reads the
// directory name from it at exit.
Data* g_data = nullptr;

void RemoveDir()
{
    std::string command = "rm -rf '" + g_data->dir + "'";
    if (system(command.c_str()) != 0)
        perror("rm");
}

// Vertex-like bytes: floats that deflate as real meshes do, not to nothing.
std::string Vertices(size_t size, uint32_t seed)
{
    std::string bytes(size, '\0');
    uint32_t x = seed;
    // A tail of fewer than four bytes stays zero: a size of 237 leaves one such byte.
    for (size_t i = 0; i + 4 <= size; i += 4)
    {
        x = x * 1664525u + 1013904223u;
        // The upper 16 bits are used because the low bits of such a generator repeat quickly. The
        // range is -10.00 to 9.99: seed 0 first gives x = 1013904223, whose upper half is 15470,
        // so 1470 / 100 - 10 = 4.7.
        const float v = static_cast<float>((x >> 16) % 2000) / 100.0f - 10.0f;
        memcpy(&bytes[i], &v, 4);
    }
    return bytes;
}

Data& GetData()
{
    if (g_data)
        return *g_data;
    Data* data = g_data = new Data;
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array.
    char pattern[] = "/tmp/velko_bench_modelitem_XXXXXX";
    data->dir = mkdtemp(pattern);
    data->bigZip = data->dir + "/big.veo2";
    data->smallZip = data->dir + "/small.veo2";
    velko_test::ObjectArchiveBuilder().AddItem(velko_test::VBItem("Big", 32, Vertices(4u << 20, 1))).WriteZip(data->bigZip);
    velko_test::ObjectArchiveBuilder small;
    for (int i = 0; i < 200; ++i)
    {
        const std::string name = "item" + std::to_string(i);
        // Sizes run from 200 to 599 bytes, and the index as seed gives each item its own contents.
        const std::string bytes = Vertices(200 + (i * 37) % 400, static_cast<uint32_t>(i));
        // Vertex and index bytes are cut down to whole elements: item 3 has 311 bytes, of which
        // 304 remain, or 19 elements of 16.
        if (i % 3 == 0)
            small.AddItem(velko_test::VBItem(name, 16, bytes.substr(0, bytes.size() / 16 * 16)));
        else if (i % 3 == 1)
            small.AddItem(velko_test::IBItem(name, 2, bytes.substr(0, bytes.size() / 2 * 2)));
        else
            small.AddItem(velko_test::ADBItem(name, "BoundingBox", 1, bytes));
    }
    small.WriteZip(data->smallZip);
    atexit(RemoveDir);
    return *data;
}

void ModelItemReadVelko(benchmark::State& state)
{
    VeZipArchive archive(GetData().bigZip.c_str());
    int64_t done = 1;
    for (auto _ : state)
    {
        VeModelDataSerializer serializer;
        VeCountedPtr<VeModelVB> vb = VeModelDataSerializer::ReadVB(&archive, &serializer, "Big", "Big.bin");
        if (!vb.IsValid() || vb->vertexCount * vb->vertexSize != (4 << 20))
            done = 0;
        benchmark::DoNotOptimize(vb->data->GetData());
    }
    state.counters["done"] = static_cast<double>(done);
}

void ModelItemReadPeer(benchmark::State& state)
{
    unzFile handle = unzOpen(GetData().bigZip.c_str());
    int64_t done = 1;
    for (auto _ : state)
    {
        std::vector<char> member = PeerReadMember(handle, "Big.bin");
        // The body's two words after the 12-byte header.
        uint32_t words[2] = {0, 0};
        // A member shorter than 12 + 8 bytes leaves both words zero, so the product check below
        // fails instead of reading past the end.
        if (member.size() >= 20)
            memcpy(words, member.data() + 12, 8);
        // Widened to 64 bits so that a large product cannot wrap round to the expected size.
        if (static_cast<uint64_t>(words[0]) * words[1] != (4u << 20))
            done = 0;
        benchmark::DoNotOptimize(member.data());
    }
    unzClose(handle);
    state.counters["done"] = static_cast<double>(done);
}

void ModelDataLoadVelko(benchmark::State& state)
{
    const std::string& path = GetData().smallZip;
    int64_t done = 1;
    for (auto _ : state)
    {
        VeZipArchive archive(path.c_str());
        // Declared after the archive, so the model data is destroyed before the archive it came
        // from.
        std::unique_ptr<VeModelData> data(VeModelData::LoadFromArchive(&archive, true));
        if (!data || data->manifest->GetNumEntries() != 200)
            done = 0;
        benchmark::DoNotOptimize(data.get());
    }
    state.counters["done"] = static_cast<double>(done);
}

void ModelDataLoadPeer(benchmark::State& state)
{
    const std::string& path = GetData().smallZip;
    int64_t done = 1;
    for (auto _ : state)
    {
        unzFile handle = unzOpen(path.c_str());
        // One walk of the central directory finds every member; they are
        // then read in manifest order.
        std::unordered_map<std::string, unz_file_pos> positions;
        char name[256];
        for (int r = unzGoToFirstFile(handle); r == UNZ_OK; r = unzGoToNextFile(handle))
        {
            unz_file_pos position;
            unz_file_info info;
            if (unzGetCurrentFileInfo(handle, &info, name, sizeof(name), nullptr, 0, nullptr, 0) == UNZ_OK &&
                unzGetFilePos(handle, &position) == UNZ_OK)
                positions.emplace(name, position);
        }
        auto read = [&](const std::string& member) {
            auto it = positions.find(member);
            // A name that the walk did not find, or a failed seek, yields an empty vector.
            if (it == positions.end() || unzGoToFilePos(handle, &it->second) != UNZ_OK)
                return std::vector<char>();
            return PeerReadCurrent(handle);
        };
        std::vector<char> manifest = read("manifest.txt");
        const std::vector<std::string> lines = PeerLines(std::string(manifest.begin(), manifest.end()));
        std::vector<std::vector<char>> members;
        // Starts at 1 to pass over the manifest's header line.
        for (size_t i = 1; i < lines.size(); ++i)
        {
            // The member name is the third field.
            const size_t a = lines[i].find(' ');
            const size_t b = lines[i].find(' ', a + 1);
            const size_t c = lines[i].find(' ', b + 1);
            // For "VB item0 item0.bin 0123" the blanks are at 2, 8 and 18, so nine characters from
            // 9 give "item0.bin". Without a third blank the length is clipped at the line's end.
            members.push_back(read(lines[i].substr(b + 1, c - b - 1)));
        }
        unzClose(handle);
        if (members.size() != 200)
            done = 0;
        benchmark::DoNotOptimize(members.data());
    }
    state.counters["done"] = static_cast<double>(done);
}

} // namespace

BENCHMARK(ModelItemReadVelko)->Name("ModelItemRead/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(ModelItemReadPeer)->Name("ModelItemRead/Peer")->Unit(benchmark::kMillisecond);
BENCHMARK(ModelDataLoadVelko)->Name("ModelDataLoad/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(ModelDataLoadPeer)->Name("ModelDataLoad/Peer")->Unit(benchmark::kMillisecond);
