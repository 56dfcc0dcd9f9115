// Reading zip entries through the archive and VeFile, against direct minizip
// calls: every entry of an archive of 1,000 small files, and one 64 MiB entry.
// Each iteration opens the archive afresh and reads every entry whole.
#include <benchmark/benchmark.h>

#include "fixtures/ZipBuilder.h"
#include "foundation/VeZipArchive.h"

#include <minizip/unzip.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Generates two archives of reproducible text in a temporary directory once per process, then
// times reading them back through VeZipArchive and through minizip. The benchmarks fetch the
// shared data before their timed loop, so building it is not measured. Both readers return the sum
// of the sizes read, which keeps the work from being optimised away.
struct Data
{
    std::string dir;
    std::string smallZip;
    std::string bigZip;
    std::vector<VeString> smallNames;
};

// Picks words with a linear congruential generator, so a given size and seed give the same text on
// each run. The top byte chooses the word, since the low bits of such a generator repeat after
// short periods. The longest word has 8 characters, so the loop overshoots by at most 7; the 16
// spare bytes cover that and resize cuts it off.
std::string Text(size_t size, uint32_t seed)
{
    static const char* const words[] = {"vertex ", "index ", "texture ", "shader ", "light ", "camera ",
                                        "curve ", "frame ", "0.25 ", "1.5 ", "-3 ", "\n"};
    std::string text;
    text.reserve(size + 16);
    uint32_t x = seed;
    while (text.size() < size)
    {
        x = x * 1664525u + 1013904223u;
        text += words[(x >> 24) % 12];
    }
    text.resize(size);
    return text;
}

// Stays allocated until the process ends, because RemoveDir still reads the directory name at
// exit.
Data* g_data = nullptr;

void RemoveDir()
{
    std::string command = "rm -rf '" + g_data->dir + "'";
    if (system(command.c_str()) != 0)
        perror("rm");
}

// Built on first use, removed at exit.
Data& GetData()
{
    if (g_data)
        return *g_data;
    Data* data = g_data = new Data;
    // A writable array, as mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/velko_bench_zip_XXXXXX";
    data->dir = mkdtemp(pattern);
    data->smallZip = data->dir + "/small.zip";
    data->bigZip = data->dir + "/big.zip";
    velko_test::ZipBuilder small;
    for (int i = 0; i < 1000; ++i)
    {
        std::string name = "models/item" + std::to_string(i) + ".txt";
        // Sizes run from 200 to 1999 bytes: entry 0 has 200, entry 48 has 1976, and entry 49 wraps
        // round to 213.
        small.Add(name, Text(200 + (i * 37) % 1800, (uint32_t)i));
        data->smallNames.push_back(name.c_str());
    }
    small.Write(data->smallZip);
    velko_test::ZipBuilder().Add("big.bin", Text(64u << 20, 7)).Write(data->bigZip);
    atexit(RemoveDir);
    return *data;
}

// Through the archive: every name opened and read whole with VeFile.
int64_t ReadThroughArchive(const std::string& path, const std::vector<VeString>& names)
{
    // Constructed on each call, so the cost of opening the archive is part of every iteration.
    VeZipArchive archive(path.c_str());
    int64_t total = 0;
    for (const VeString& name : names)
    {
        VeFile* file = archive.OpenFile(name, "rb");
        if (!file)
            continue;
        int size = 0;
        char* buffer = VeFile::ReadFileToBuffer(file, &size);
        // The buffer outlives the file it was read from; both belong to this loop, which frees
        // them for each entry.
        delete file;
        total += size;
        delete[] buffer;
    }
    return total;
}

// Direct minizip: walking the central directory, reading each entry whole.
int64_t ReadWithMinizip(const std::string& path)
{
    unzFile handle = unzOpen(path.c_str());
    int64_t total = 0;
    // The walk stops at the end of the list or at the first error, since both differ from UNZ_OK.
    for (int result = unzGoToFirstFile(handle); result == UNZ_OK; result = unzGoToNextFile(handle))
    {
        unz_file_info info;
        if (unzGetCurrentFileInfo(handle, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzOpenCurrentFile(handle) != UNZ_OK)
            continue;
        // The extra byte holds the terminating zero. minizip returns no more than the entry's
        // size, so the index below stays inside the buffer, and a negative error code falls back
        // to index 0.
        char* buffer = new char[info.uncompressed_size + 1];
        int size = unzReadCurrentFile(handle, buffer, (unsigned)info.uncompressed_size + 1);
        buffer[size > 0 ? size : 0] = 0;
        unzCloseCurrentFile(handle);
        total += size;
        delete[] buffer;
    }
    unzClose(handle);
    return total;
}

void SmallFilesVelko(benchmark::State& state)
{
    const Data& data = GetData();
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadThroughArchive(data.smallZip, data.smallNames));
}

void SmallFilesPeer(benchmark::State& state)
{
    const Data& data = GetData();
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadWithMinizip(data.smallZip));
}

void BigEntryVelko(benchmark::State& state)
{
    const Data& data = GetData();
    // Built outside the loop, so making the name is not timed.
    const std::vector<VeString> names = {VeString("big.bin")};
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadThroughArchive(data.bigZip, names));
}

void BigEntryPeer(benchmark::State& state)
{
    const Data& data = GetData();
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadWithMinizip(data.bigZip));
}

} // namespace

BENCHMARK(SmallFilesVelko)->Name("ZipSmallFiles/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(SmallFilesPeer)->Name("ZipSmallFiles/Peer")->Unit(benchmark::kMillisecond);
BENCHMARK(BigEntryVelko)->Name("ZipBigEntry/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(BigEntryPeer)->Name("ZipBigEntry/Peer")->Unit(benchmark::kMillisecond);
