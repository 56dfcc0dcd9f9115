#include "graphics/VeGPUTextureUtils.h"

const uint8_t VeGPUTextureUtils::BitsPerPixel[VE_FORMAT_COUNT] = {
    0,                                                                    // UNKNOWN
    128, 128, 128, 128,                                                   // R32G32B32A32
    96,  96,  96,  96,                                                    // R32G32B32
    64,  64,  64,  64,  64,  64,                                          // R16G16B16A16
    64,  64,  64,  64,                                                    // R32G32
    64,  64,  64,  64,                                                    // R32G8X24 and its views
    32,  32,  32,  32,                                                    // R10G10B10A2, R11G11B10
    32,  32,  32,  32,  32,  32,                                          // R8G8B8A8
    32,  32,  32,  32,  32,  32,                                          // R16G16
    32,  32,  32,  32,  32,                                               // R32, D32
    32,  32,  32,  32,                                                    // R24G8 and its views
    16,  16,  16,  16,  16,                                               // R8G8
    16,  16,  16,  16,  16,  16,  16,                                     // R16, D16
    8,   8,   8,   8,   8,   8,                                           // R8, A8
    1,                                                                    // R1
    32,                                                                   // R9G9B9E5
    16,  16,                                                              // R8G8_B8G8, G8R8_G8B8
    4,   4,   4,                                                          // BC1
    8,   8,   8,   8,   8,   8,                                           // BC2, BC3
    4,   4,   4,                                                          // BC4
    8,   8,   8,                                                          // BC5
    16,  16,                                                              // B5G6R5, B5G5R5A1
    32,  32,                                                              // B8G8R8A8, B8G8R8X8
    4,   8,                                                               // KARVOTC RGB, RGBA
    4,   8,   8,                                                          // ETC1, ETC3, ETC5
    32,  16,                                                              // comparison depth formats
};

uint32_t VeGPUTextureUtils::GetBitsPerPixel(int32_t format)
{
    return (uint32_t)format < VE_FORMAT_COUNT ? BitsPerPixel[format] : 0;
}

bool VeGPUTextureUtils::IsBlockCompressed(int32_t format)
{
    return (format >= VE_FORMAT_BC1_TYPELESS && format <= VE_FORMAT_BC5_SNORM) ||
           (format >= VE_FORMAT_KARVOTC_RGB && format <= VE_FORMAT_ETC5);
}

namespace {

uint32_t Half(uint32_t x)
{
    return x / 2 > 1 ? x / 2 : 1;
}

// The dimensions of the next level down.
void NextLevel(bool blocks, uint32_t& width, uint32_t& height, uint32_t& depth)
{
    width = Half(width);
    height = Half(height);
    depth = Half(depth);
    if (blocks)
    {
        width = width < 4 ? 4 : width;
        height = height < 4 ? 4 : height;
    }
}

}  // namespace

uint32_t VeGPUTextureUtils::ComputeMipChainSize(int32_t format, uint32_t width, uint32_t height, uint32_t depth,
                                                uint32_t mipLevels)
{
    const uint64_t bits = GetBitsPerPixel(format);
    const bool blocks = IsBlockCompressed(format);
    uint64_t total = 0;
    for (uint32_t level = 0; level < mipLevels; ++level)
    {
        total += bits * width * height * depth;
        NextLevel(blocks, width, height, depth);
    }
    return (uint32_t)(total / 8);
}
