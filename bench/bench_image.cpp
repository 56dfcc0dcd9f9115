// Saving a 1280 x 720 float image as PNG against a minimal libpng writer of the
// same bytes (already converted) at the same compression level and filter.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/png_peer.h"
#include "foundation/VeImageData2D.h"
#include "foundation/VeImageSaver.h"

namespace {

// Both benchmarks build the same picture with MakeFrame and overwrite one temporary file on each
// iteration. The Velko side passes the float image, so its time includes turning floats into
// bytes, while the peer does that before its loop starts.
const uint32_t kWidth = 1280;
const uint32_t kHeight = 720;

std::string TempPath()
{
    // A writable array, because mkstemp replaces the X characters in place. It also creates the
    // file, which keeps the name reserved after the descriptor is closed; the caller unlinks it.
    char pattern[] = "/tmp/velko_bench_XXXXXX";
    int fd = mkstemp(pattern);
    if (fd >= 0)
        close(fd);
    return pattern;
}

// A smooth picture with some noise, like a rendered frame.
VeCountedPtr<VeImageData2D> MakeFrame()
{
    VeCountedPtr<VeImageData2D> image(new VeImageData2D(kWidth, kHeight, 4));
    uint32_t seed = 1;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            // The fixed seed makes both benchmarks save identical pixels. The noise uses the top 8
            // bits, so it lies between 0 and 255 / 2048, about 0.125.
            seed = seed * 1664525u + 1013904223u;
            const float noise = (float)(seed >> 24) / 2048.0f;
            image->Pixel(x, y, 0) = (float)x / kWidth + noise;
            image->Pixel(x, y, 1) = (float)y / kHeight;
            image->Pixel(x, y, 2) = 0.5f + noise;
            image->Pixel(x, y, 3) = 1.0f;
        }
    return image;
}

void PngSaveVelko(benchmark::State& state)
{
    VeCountedPtr<VeImageData2D> image = MakeFrame();
    const std::string path = TempPath();
    VeImageSaver saver;
    for (auto _ : state)
        benchmark::DoNotOptimize(saver.SaveImage(path.c_str(), VE_IMAGE_PNG, image, VE_IMAGE_SAVEALPHA));
    unlink(path.c_str());
}

void PngSavePeer(benchmark::State& state)
{
    VeCountedPtr<VeImageData2D> image = MakeFrame();
    std::vector<png_byte> bytes(kWidth * kHeight * 4);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (png_byte)(int)(image->GetData()[i] * 255.0f);
    const std::string path = TempPath();
    // Aborting keeps a failed write from being timed as a fast one.
    for (auto _ : state)
        if (!SavePngPeer(path.c_str(), bytes.data(), kWidth, kHeight))
            abort();
    unlink(path.c_str());
}

}  // namespace

BENCHMARK(PngSaveVelko)->Name("PngSave1280x720/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(PngSavePeer)->Name("PngSave1280x720/Peer")->Unit(benchmark::kMillisecond);
