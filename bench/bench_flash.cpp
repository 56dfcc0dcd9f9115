// Movie textures and files. FlashTextureFromImage: a 512 x 512 image of
// format 1 made into a texture with its chain of ten levels, against one
// conversion loop and one box-filter loop into the same block and the same
// texture creation. FlashFileRead: a 4 MiB file read in 4 KiB reads through
// the file-open callback's file, against VeFile::ReadFileToBuffer and
// memcpy of the same chunks.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <d3d10.h>

#include "foundation/VeFile.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeGPUTexture.h"
#include "overlays/VeFlashFile.h"
#include "overlays/VeFlashTexture.h"

namespace {

// A power of two, so halving it down to 1 gives exactly ten levels: 512, 256, 128 and so on to 1.
// The literal 10 in both texture benchmarks depends on this value.
const uint32_t kSize = 512;

// The layer's windowless device with the engine's resource manager.
struct Device
{
    Device()
    {
        // The last argument 0 leaves a value already set in the environment alone. The variable
        // has to be in place before the device is created.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ID3D10Device* device = nullptr;
        // On failure the constructor returns with manager still null, which is how the benchmarks
        // learn that there is no device.
        if (D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, D3D10_CREATE_DEVICE_SINGLETHREADED,
                              D3D10_SDK_VERSION, &device) != S_OK)
            return;
        VeD3D10Device::Initialize(device);
        manager = VeGPUResourceManager::GetPtr();
    }
    ~Device()
    {
        // Goes in the opposite order to the start: the resource manager first, then the device.
        VeGPUResourceManager::ShutDown();
        VeD3D10Device::ShutDown();
    }
    VeGPUResourceManager* manager = nullptr;
};

// A row is 512 * 4 = 2048 bytes, so i >> 11 is the row number. Without it the rows would be
// identical, since 2048 * 7 is a multiple of 256; with it, byte 0 is 0 and byte 2048 is 1.
std::vector<uint8_t> ImagePixels()
{
    std::vector<uint8_t> pixels((size_t)kSize * kSize * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (uint8_t)(i * 7 + (i >> 11));
    return pixels;
}

void FlashTextureFromImage_Velko(benchmark::State& state)
{
    Device device;
    if (!device.manager)
    {
        state.SkipWithError("no device");
        return;
    }
    const std::vector<uint8_t> pixels = ImagePixels();
    GImage image;
    image.Format = GImage::FORMAT_ARGB32;
    image.Width = image.Height = kSize;
    image.Pitch = kSize * 4;
    // The image only points at the pixels, so the vector must outlive the loop.
    image.pData = pixels.data();
    for (auto _ : state)
    {
        // Creation and release both lie inside the loop, so both are timed.
        VeFlashTexture* texture = new VeFlashTexture(nullptr);
        if (!texture->InitFromImage(&image, 0, 0) || texture->GetTexture()->GetNumMipLevels() != 10)
            state.SkipWithError("texture not made");
        texture->Release();
    }
}
BENCHMARK(FlashTextureFromImage_Velko)->Name("FlashTextureFromImage/Velko")->Unit(benchmark::kMillisecond);

void FlashTextureFromImage_Peer(benchmark::State& state)
{
    Device device;
    if (!device.manager)
    {
        state.SkipWithError("no device");
        return;
    }
    const std::vector<uint8_t> pixels = ImagePixels();
    // Adds up the texels of the whole chain: 512 * 512 + 256 * 256 + ... + 1 = 349,525, which at
    // four bytes each makes a block of 1,398,100 bytes. The loop ends when 1 / 2 becomes 0.
    size_t texels = 0;
    for (uint32_t s = kSize; s >= 1; s /= 2)
        texels += (size_t)s * s;
    for (auto _ : state)
    {
        VeMemoryBuffer* block = VeMemoryBuffer::Allocate((int)(texels * 4));
        uint8_t* out = static_cast<uint8_t*>(block->GetData());
        // Loop one: b, g, r, a into r, g, b, a.
        for (size_t i = 0; i < (size_t)kSize * kSize; ++i)
        {
            out[4 * i + 0] = pixels[4 * i + 2];
            out[4 * i + 1] = pixels[4 * i + 1];
            out[4 * i + 2] = pixels[4 * i + 0];
            out[4 * i + 3] = pixels[4 * i + 3];
        }
        // Loop two: every further level from the one above.
        uint8_t* above = out;
        // Here s is the edge of the level being read and n that of the level being written.
        // Stopping at s = 1 gives nine passes, for the levels 256 down to 1.
        for (uint32_t s = kSize; s > 1; s /= 2)
        {
            // The levels lie back to back, so the next one starts right behind the one above; the
            // 256 level starts at byte 1,048,576.
            uint8_t* next = above + (size_t)s * s * 4;
            const uint32_t n = s / 2;
            for (uint32_t y = 0; y < n; ++y)
                for (uint32_t x = 0; x < n; ++x)
                    for (int c = 0; c < 4; ++c)
                    {
                        // Points at channel c of the top left texel of a 2 x 2 square. For s =
                        // 512, x = 3 and y = 1 that is byte (2 * 512 + 6) * 4 + c = 4120 + c; p[4]
                        // is the texel to the right and p[s * 4] the one below.
                        const uint8_t* p = above + ((size_t)(2 * y) * s + 2 * x) * 4 + c;
                        // The sum is formed in int, so it cannot overflow a byte, and the shift
                        // rounds down: 10, 11, 11 and 11 add up to 43 and give 10.
                        next[((size_t)y * n + x) * 4 + c] = (uint8_t)((p[0] + p[4] + p[s * 4] + p[s * 4 + 4]) >> 2);
                    }
            above = next;
        }
        VeGPUTexture2DArrayPtr texture = device.manager->CreateTexture2DArray(
            VeGPUResource::GPU_RESOURCE_STATIC, VeGPUResource::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8G8B8A8_UNORM,
            VeGPUTexture::MIP_SPECIFIED, 10, kSize, kSize, 1, 1, 0, VeCountedPtr<VeMemoryBuffer>(block));
        // The texture is tested before it is used, and a failed creation leaves an empty view that
        // the check below reports.
        VeGPUSamplingResourceViewPtr view = texture.IsValid() ? texture->GetDefaultSamplingView()
                                                              : VeGPUSamplingResourceViewPtr();
        if (!view.IsValid())
            state.SkipWithError("texture not made");
    }
}
BENCHMARK(FlashTextureFromImage_Peer)->Name("FlashTextureFromImage/Peer")->Unit(benchmark::kMillisecond);

// The file divides into exactly 1024 chunks.
const int kFileSize = 4 << 20, kChunk = 4096;

// A 4 MiB file under the temporary directory, removed at exit.
const std::string& BenchFile()
{
    // Empty until the first call, which writes the file; later calls return the same path. Being
    // static, it can be used by the exit handler without a capture.
    static std::string path;
    if (path.empty())
    {
        const char* dir = getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp. The process id keeps benchmarks that run at
        // the same time from sharing a file.
        path = std::string(dir && *dir ? dir : "/tmp") + "/velko_bench_movie_" + std::to_string(getpid()) + ".bin";
        std::vector<char> bytes(kFileSize);
        for (int i = 0; i < kFileSize; ++i)
            bytes[i] = (char)(i * 13);
        FILE* f = fopen(path.c_str(), "wb");
        if (f)
        {
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
        // Registered after path was constructed, so at exit it runs before path is destroyed.
        atexit([] { remove(path.c_str()); });
    }
    return path;
}

void FlashFileRead_Velko(benchmark::State& state)
{
    const std::string& path = BenchFile();
    std::vector<char> chunk(kChunk);
    for (auto _ : state)
    {
        // The file is opened and released in each iteration, so the time includes both.
        GFile* file = VeOpenFlashFile(path.c_str());
        int64_t total = 0;
        int32_t n;
        // Full chunks are read until a call returns zero or less. The total is compared with the
        // file size afterwards, so a missing or truncated file shows up as an error.
        while (file && (n = file->Read(chunk.data(), kChunk)) > 0)
        {
            benchmark::DoNotOptimize(chunk.data());
            total += n;
        }
        if (total != kFileSize)
            state.SkipWithError("short read");
        if (file)
            file->Release();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)kFileSize);
}
BENCHMARK(FlashFileRead_Velko)->Name("FlashFileRead/Velko")->Unit(benchmark::kMillisecond);

void FlashFileRead_Peer(benchmark::State& state)
{
    const std::string& path = BenchFile();
    std::vector<char> chunk(kChunk);
    for (auto _ : state)
    {
        VeFile* file = VeFile::Open(path.c_str(), "rb");
        int size = 0;
        // The buffer stays usable after the file object is deleted, and this function frees it
        // with delete[].
        char* data = VeFile::ReadFileToBuffer(file, &size);
        delete file;
        int64_t total = 0;
        for (int at = 0; at < size; at += kChunk)
        {
            // The last chunk is cut to what is left: 10,000 bytes would go as 4096, 4096 and 1808.
            // At 4 MiB each chunk is full.
            const int n = size - at < kChunk ? size - at : kChunk;
            memcpy(chunk.data(), data + at, (size_t)n);
            benchmark::DoNotOptimize(chunk.data());
            total += n;
        }
        delete[] data;
        if (total != kFileSize)
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)kFileSize);
}
BENCHMARK(FlashFileRead_Peer)->Name("FlashFileRead/Peer")->Unit(benchmark::kMillisecond);

}  // namespace
