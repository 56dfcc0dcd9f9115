// Format sizes, block formats and mip-chain sizes.
#include "gpu_test_support.h"

#include "graphics/VeGPUTextureUtils.h"

using namespace VeGPUTextureUtils;

TEST(GPUTextureUtils, BitsPerPixelAtEveryRangeBoundary)
{
    const struct
    {
        int32_t first, last;
        uint32_t bits;
    } ranges[] = {
        {0, 0, 0},    {1, 4, 128},  {5, 8, 96},   {9, 22, 64},  {23, 47, 32}, {48, 59, 16}, {60, 65, 8},
        {66, 66, 1},  {67, 67, 32}, {68, 69, 16}, {70, 72, 4},  {73, 78, 8},  {79, 81, 4},  {82, 84, 8},
        {85, 86, 16}, {87, 88, 32}, {89, 89, 4},  {90, 90, 8},  {91, 91, 4},  {92, 93, 8},  {94, 94, 32},
        {95, 95, 16},
    };
    int32_t next = 0;
    for (const auto& r : ranges)
    {
        ASSERT_EQ(r.first, next);
        for (int32_t f = r.first; f <= r.last; ++f)
        {
            EXPECT_EQ(BitsPerPixel[f], r.bits) << "format " << f;
            EXPECT_EQ(GetBitsPerPixel(f), r.bits) << "format " << f;
        }
        next = r.last + 1;
    }
    EXPECT_EQ(next, VE_FORMAT_COUNT);
    EXPECT_EQ(GetBitsPerPixel(VE_FORMAT_COUNT), 0u);
    EXPECT_EQ(GetBitsPerPixel(-1), 0u);

    for (int32_t f = -1; f <= VE_FORMAT_COUNT; ++f)
    {
        const bool blocks = (f >= VE_FORMAT_BC1_TYPELESS && f <= VE_FORMAT_BC5_SNORM) ||
                            (f >= VE_FORMAT_KARVOTC_RGB && f <= VE_FORMAT_ETC5);
        EXPECT_EQ(IsBlockCompressed(f), blocks) << "format " << f;
    }
}

TEST(GPUTextureUtils, MipChainSizes)
{
    const struct
    {
        int32_t format;
        uint32_t width, height, depth, levels;
        uint32_t bytes;
    } cases[] = {
        {VE_FORMAT_R8G8B8A8_UNORM, 256, 256, 1, 9, 349524},
        // 8x8 and 4x4 are real; 2x2 and 1x1 count as 4x4 blocks.
        {VE_FORMAT_BC1_UNORM, 16, 16, 1, 5, 184},
        // The top level keeps its own size, also in a block format.
        {VE_FORMAT_BC1_UNORM, 2, 2, 1, 1, 2},
        {VE_FORMAT_BC3_UNORM, 2, 2, 1, 2, 4 + 16},
        // Bits are summed and divided once, at the end.
        {VE_FORMAT_R1_UNORM, 10, 1, 1, 1, 1},
        {VE_FORMAT_R1_UNORM, 4, 4, 1, 3, 2},
        // The depth halves on its own while width and height stay at 1.
        {VE_FORMAT_R32_FLOAT, 4, 4, 8, 4, 512 + 64 + 8 + 4},
        {VE_FORMAT_R8G8B8A8_UNORM, 7, 3, 1, 3, 4 * (21 + 3 + 1)},
        {VE_FORMAT_R8G8B8A8_UNORM, 8, 8, 1, 0, 0},
        {VE_FORMAT_UNKNOWN, 64, 64, 1, 7, 0},
        // Counted in 64 bits: the low 32 bits of the true size, not of a
        // wrapped bit count.
        {VE_FORMAT_R32G32B32A32_FLOAT, 65535, 65535, 1, 1, (uint32_t)(16ull * 65535 * 65535)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComputeMipChainSize(c.format, c.width, c.height, c.depth, c.levels), c.bytes)
            << c.format << " " << c.width << "x" << c.height << "x" << c.depth << " " << c.levels;
}
