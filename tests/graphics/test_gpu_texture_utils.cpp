// Format sizes, block formats, mip-chain sizes and layouts, and the texel
// converters.
#include "gpu_test_support.h"

#include "foundation/VeImageData2D.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/VeGPUTextureUtils.h"

using namespace VeGPUTextureUtils;

// The ranges list the size of each format by number. They must join without a gap or overlap and
// end at the last format, so a format added to the enumeration fails the test until it is given a
// range.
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
        // Each range has to start right after the one before it.
        ASSERT_EQ(r.first, next);
        for (int32_t f = r.first; f <= r.last; ++f)
        {
            // The table and the function are compared separately, as the function also has to deal
            // with numbers outside the table.
            EXPECT_EQ(BitsPerPixel[f], r.bits) << "format " << f;
            EXPECT_EQ(GetBitsPerPixel(f), r.bits) << "format " << f;
        }
        next = r.last + 1;
    }
    EXPECT_EQ(next, VE_FORMAT_COUNT);
    // One past either end gives 0 and must not read beyond the table.
    EXPECT_EQ(GetBitsPerPixel(VE_FORMAT_COUNT), 0u);
    EXPECT_EQ(GetBitsPerPixel(-1), 0u);

    // Runs from one below the first format to one past the last, so both outside values must
    // answer "not compressed". Block formats form two separate runs in the numbering.
    for (int32_t f = -1; f <= VE_FORMAT_COUNT; ++f)
    {
        const bool blocks = (f >= VE_FORMAT_BC1_TYPELESS && f <= VE_FORMAT_BC5_SNORM) ||
                            (f >= VE_FORMAT_KARVOTC_RGB && f <= VE_FORMAT_ETC5);
        EXPECT_EQ(IsBlockCompressed(f), blocks) << "format " << f;
    }
}

// Each row gives the total bytes of a chain. For 256x256 at 32 bits the nine levels hold 87381
// texels, times 4 is 349524. For the 16x16 BC1 chain at 4 bits a texel the levels take 128 + 32 +
// 8 + 8 + 8 = 184. In the 4x4 one-bit chain 16 + 4 + 1 = 21 bits give 2 bytes, since the division
// drops the rest. No levels, or a format of unknown size, gives 0.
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

namespace {

// Puts a newly allocated buffer under a counted pointer that is its single holder. The contents
// are not set; the layout test needs just its size and address.
VeCountedPtr<VeMemoryBuffer> Buffer(int size)
{
    return VeCountedPtr<VeMemoryBuffer>(VeMemoryBuffer::Allocate(size));
}

}  // namespace

// Levels lie one after another from a start offset, and each record gives its row, slice and total
// bytes and its address. The row is that of one line of texels, also in block formats: BC3 at 8
// bits a texel gives 8 bytes for a width of 8. If a level does not fit, the result is false and
// the records made before it stay.
TEST(GPUTextureUtils, MipLevelLayoutRecordsEachLevel)
{
    struct Level
    {
        uint32_t row, slice, bytes, offset;
    };
    struct Case
    {
        int32_t format;
        // start is the byte offset of the first level. A 4x4 chain of three levels at 4 bytes a
        // texel takes 64 + 16 + 4 = 84 bytes, so a second slice begins at 84.
        uint32_t w, h, d, levels, start;
        int bufferSize;
        bool fits;
        std::vector<Level> records;
    } cases[] = {
        {VE_FORMAT_BC3_UNORM, 8, 8, 1, 2, 0, 80, true, {{8, 64, 64, 0}, {4, 16, 16, 64}}},
        // Rows of a block level below 4 texels stay 4 texels wide.
        {VE_FORMAT_BC1_UNORM, 4, 4, 1, 3, 0, 24, true, {{2, 8, 8, 0}, {2, 8, 8, 8}, {2, 8, 8, 16}}},
        {VE_FORMAT_R32_FLOAT, 4, 4, 8, 4, 0, 588, true, {{16, 64, 512, 0}, {8, 16, 64, 512}, {4, 4, 8, 576}, {4, 4, 4, 584}}},
        // The second slice's chain of a two-slice texture.
        {VE_FORMAT_R8G8B8A8_UNORM, 4, 4, 1, 3, 84, 168, true, {{16, 64, 64, 84}, {8, 16, 16, 148}, {4, 4, 4, 164}}},
        // One byte short: the last level is refused after the others.
        {VE_FORMAT_R8G8B8A8_UNORM, 4, 4, 1, 3, 0, 83, false, {{16, 64, 64, 0}, {8, 16, 16, 64}}},
        {VE_FORMAT_R8G8B8A8_UNORM, 4, 4, 1, 1, 100, 83, false, {}},
        // 2^32 bytes: a 32-bit level size would wrap to 0 and seem to fit.
        {VE_FORMAT_R32G32B32A32_FLOAT, 4096, 4096, 16, 1, 0, 16, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.format << " " << c.w << "x" << c.h << "x" << c.d << " from "
                                          << c.start << " in " << c.bufferSize);
        VeCountedPtr<VeMemoryBuffer> data = Buffer(c.bufferSize);
        uint8_t* base = static_cast<uint8_t*>(data->GetData());
        VeArray<VeMipLevelLayout> layout;
        EXPECT_EQ(BuildMipLevelLayout(c.w, c.h, c.d, c.levels, c.format, data, layout, c.start), c.fits);
        // Fatal on a mismatch, because the loop uses the same index for both lists.
        ASSERT_EQ(layout.GetCount(), c.records.size());
        for (uint32_t i = 0; i < layout.GetCount(); ++i)
        {
            EXPECT_EQ(layout[i].rowPitch, c.records[i].row) << "level " << i;
            EXPECT_EQ(layout[i].slicePitch, c.records[i].slice) << "level " << i;
            EXPECT_EQ(layout[i].levelBytes, c.records[i].bytes) << "level " << i;
            // Offsets in the table count from the start of the buffer, so they include the start
            // offset: 84, then 84 + 64 = 148, then 148 + 16 = 164.
            EXPECT_EQ(layout[i].data, base + c.records[i].offset) << "level " << i;
        }
        // The layout took its own reference and gave it back.
        EXPECT_EQ(data.GetCount(), 1);
    }

    // Without a buffer there is nothing to point into: the call fails and adds no record.
    VeArray<VeMipLevelLayout> layout;
    EXPECT_FALSE(BuildMipLevelLayout(4, 4, 1, 1, VE_FORMAT_R8_UNORM, VeCountedPtr<VeMemoryBuffer>(), layout, 0));
    EXPECT_TRUE(layout.IsEmpty());
}

// Each row repeats one texel over a small image and states the four floats it must become.
// Channels the source lacks are filled with 0 for colour and 1 for alpha, so a two-channel half
// texel of 1 and 0.5 reads as 1, 0.5, 0, 1.
TEST(GPUTextureUtils, TexelConversion)
{
    enum Kind
    {
        RGBA8,
        RGB10A2,
        HALF,
        FLOAT
    };
    // Half floats as bit patterns: 0x3C00 has the biased exponent 15, which means 2 to the power
    // 0, or 1. 0x0001 is the smallest value above zero, 2 to the power -24, and checks that
    // denormal numbers are not flushed to 0.
    const uint16_t one = 0x3C00, half = 0x3800, quarter = 0x3400, minusTwo = 0xC000, smallest = 0x0001;
    struct Case
    {
        Kind kind;
        uint32_t channels;
        // Bytes in memory order, lowest first. In the second RGB10A2 row they make 0x40380000: bit
        // 19 is the top bit of green (512), bits 20 and 21 give blue 3, and bit 30 gives alpha 1
        // of 3.
        std::vector<uint8_t> texel;
        float expected[4];
    } cases[] = {
        {RGBA8, 4, {255, 0, 51, 102}, {1, 0, 0.2f, 0.4f}},
        {RGB10A2, 4, {0xFF, 0x03, 0x00, 0xC0}, {1, 0, 0, 1}},                       // bits 0-9 and 30-31
        {RGB10A2, 4, {0x00, 0x00, 0x38, 0x40}, {0, 512 / 1023.0f, 3 / 1023.0f, 1 / 3.0f}},
        {HALF, 2, {one & 0xFF, one >> 8, half & 0xFF, half >> 8}, {1, 0.5f, 0, 1}},
        {HALF, 1, {minusTwo & 0xFF, minusTwo >> 8}, {-2, 0, 0, 1}},
        {HALF, 4, {smallest, 0, quarter & 0xFF, quarter >> 8, 0, 0, one & 0xFF, one >> 8}, {5.9604645e-8f, 0.25f, 0, 1}},
        {FLOAT, 3, {0, 0, 0xC0, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0x80, 0x3E}, {1.5f, -2, 0.25f, 1}},
        {FLOAT, 1, {0, 0, 0x80, 0x3E}, {0.25f, 0, 0, 1}},
        {FLOAT, 4, {0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3F}, {1, 0, 0, 0.5f}},
        // Channel counts outside 1 to 4 convert nothing.
        {HALF, 5, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {7, 7, 7, 7}},
        {FLOAT, 0, {}, {7, 7, 7, 7}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " channels " << c.channels);
        // 3 x 2 texels, rows padded to an odd pitch.
        const uint32_t width = 3, height = 2, pitch = width * (uint32_t)c.texel.size() + 3;
        // The padding holds 0xEE, so a converter that steps by the texel width and ignores the
        // pitch picks up wrong values from the second row on.
        std::vector<uint8_t> rows(pitch * height, 0xEE);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                std::copy(c.texel.begin(), c.texel.end(), rows.begin() + y * pitch + x * c.texel.size());
        VeImageData2D image(width, height, 4);
        // 7 is a value no converted row expects, so a pixel left unwritten is noticed; for the bad
        // channel counts it must still be there afterwards.
        for (uint32_t i = 0; i < width * height * 4; ++i)
            image.GetData()[i] = 7;
        const VeMappedSubresource source = {pitch, rows.data()};
        switch (c.kind)
        {
        case RGBA8:
            ConvertR8G8B8A8Texels(image, source);
            break;
        case RGB10A2:
            ConvertR10G10B10A2Texels(image, source);
            break;
        case HALF:
            ConvertHalfTexels(image, source, c.channels);
            break;
        case FLOAT:
            ConvertFloatTexels(image, source, c.channels);
            break;
        }
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    EXPECT_FLOAT_EQ(image.Pixel(x, y, ch), c.expected[ch]) << x << "," << y << " channel " << ch;
    }
}

// Images of other channel counts take the channels they have, pixel by pixel;
// channels past the fourth keep their values.
TEST(GPUTextureUtils, TexelConversionIntoOtherChannelCounts)
{
    // Four texels of four bytes, two to a row, with no padding, so the pitch is 8.
    const uint8_t rows[2 * 8] = {255, 0, 51, 102, 0, 255, 0, 0, 0, 0, 255, 255, 51, 51, 51, 51};
    // The mapped record takes a pointer to writable bytes, but the array is constant, so the
    // converter must only read through it.
    const VeMappedSubresource source = {8, const_cast<uint8_t*>(rows)};
    for (uint32_t channels : {1u, 2u, 5u})
    {
        SCOPED_TRACE(channels);
        VeImageData2D image(2, 2, channels);
        // Filled beforehand so that the fifth channel can be seen to keep its value.
        for (uint32_t i = 0; i < 2 * 2 * channels; ++i)
            image.GetData()[i] = 7;
        ConvertR8G8B8A8Texels(image, source);
        // p numbers the pixels row by row. Pixel 3 is at x 1, y 1 and starts at byte 12, where 51
        // gives 0.2. The source always steps by 4 bytes, however many channels the image takes.
        for (uint32_t p = 0; p < 4; ++p)
            for (uint32_t ch = 0; ch < channels; ++ch)
                EXPECT_FLOAT_EQ(image.Pixel(p % 2, p / 2, ch), ch < 4 ? rows[p * 4 + ch] / 255.0f : 7.0f)
                    << "pixel " << p << " channel " << ch;
    }
}
