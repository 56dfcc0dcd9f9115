// Saving a 1280 x 720 float image as PNG against a minimal libpng writer of the
// same bytes (already converted) at the same compression level and filter.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <png.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/VeImageData2D.h"
#include "foundation/VeImageSaver.h"

namespace {

const uint32_t kWidth = 1280;
const uint32_t kHeight = 720;

std::string TempPath()
{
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
    std::vector<png_bytep> rows(kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        rows[y] = &bytes[y * kWidth * 4];
    const std::string path = TempPath();
    for (auto _ : state)
    {
        FILE* f = fopen(path.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        if (setjmp(png_jmpbuf(png)))
            abort();
        png_init_io(png, f);
        png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_filter(png, 0, PNG_FILTER_NONE);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        fclose(f);
    }
    unlink(path.c_str());
}

}  // namespace

BENCHMARK(PngSaveVelko)->Name("PngSave1280x720/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(PngSavePeer)->Name("PngSave1280x720/Peer")->Unit(benchmark::kMillisecond);
