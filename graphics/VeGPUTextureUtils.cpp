/*
 * Measures texel data from a table of bits per format and decodes mapped texel rows into float
 * pixels. The two mip chain functions share NextLevel, so the size and the layout shrink their
 * dimensions by the same rule. The Convert functions differ in how they decode one row and hand
 * that step to ForEachRow, which finds each source row by its pitch and decides where the pixels
 * go. Texels that may have fewer than four channels pass through WidenRows, which fills in the
 * rest.
 */
#include "graphics/VeGPUTextureUtils.h"

#include <Imath/half.h>

#include <cstring>

#include "foundation/VeImageData2D.h"
#include "foundation/VeMemoryBuffer.h"

// The format value is the index, so a format inserted in the middle needs its entry at the same
// place here. Entries left out at the end would become 0 without a compile error. A block format
// gives its block's bits over 16 texels: BC1 packs 8 bytes into a block, and 64 / 16 = 4.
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
    // The cast makes a negative format a huge number, so one comparison rejects both ends of the
    // range.
    return (uint32_t)format < VE_FORMAT_COUNT ? BitsPerPixel[format] : 0;
}

bool VeGPUTextureUtils::IsBlockCompressed(int32_t format)
{
    // Two ranges, because B5G6R5 and B8G8R8A8 among others lie between them. The test relies on
    // the order of the format values.
    return (format >= VE_FORMAT_BC1_TYPELESS && format <= VE_FORMAT_BC5_SNORM) ||
           (format >= VE_FORMAT_KARVOTC_RGB && format <= VE_FORMAT_ETC5);
}

namespace {

uint32_t Half(uint32_t x)
{
    // Rounds down but stops at 1: 5 gives 2, and 1 stays 1 instead of becoming 0.
    return x / 2 > 1 ? x / 2 : 1;
}

// The dimensions of the next level down.
void NextLevel(bool blocks, uint32_t& width, uint32_t& height, uint32_t& depth)
{
    width = Half(width);
    height = Half(height);
    depth = Half(depth);
    // Blocks span width and height only, so depth may still shrink to 1. A 16x4 level becomes 8x4,
    // then 4x4, and stays there.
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
        // The 64-bit bits widens the whole product. BC1 at 8x8x1 with 4 levels adds 256 + 64 + 64
        // + 64 = 448 bits, which is 56 bytes.
        total += bits * width * height * depth;
        NextLevel(blocks, width, height, depth);
    }
    return (uint32_t)(total / 8);
}

bool VeGPUTextureUtils::BuildMipLevelLayout(uint32_t width, uint32_t height, uint32_t depth, uint32_t mipLevels,
                                            int32_t format, VeCountedPtr<VeMemoryBuffer> initialData,
                                            VeArray<VeMipLevelLayout>& layout, uint32_t startOffset)
{
    if (!initialData.IsValid() || !initialData->GetData())
        return false;
    // A negative size counts as 0; cast directly, it would look like an enormous buffer that every
    // level fits.
    const uint64_t size = initialData->GetSize() > 0 ? (uint64_t)initialData->GetSize() : 0;
    uint8_t* const data = static_cast<uint8_t*>(initialData->GetData());
    const uint64_t bits = GetBitsPerPixel(format);
    const bool blocks = IsBlockCompressed(format);
    uint64_t offset = startOffset;
    for (uint32_t level = 0; level < mipLevels; ++level)
    {
        // Wide enough for any dimensions: the fit check must never pass on a
        // wrapped value.
        const uint64_t rowPitch = bits * width / 8;
        // A row pitch can come near 2^36 bytes; times two 32-bit dimensions that is near 2^100,
        // beyond 64 bits.
        const unsigned __int128 levelBytes = (unsigned __int128)rowPitch * height * depth;
        // offset is compared first, because size - offset would wrap if offset were the larger.
        if (offset > size || levelBytes > size - offset)
            return false;
        VeMipLevelLayout record;
        record.rowPitch = (uint32_t)rowPitch;
        // The quarter-row pitch of a block format still gives the right total: BC1 at 8x8 has a
        // pitch of 4 bytes, and 4 * 8 = 32 bytes is four blocks of 8.
        record.slicePitch = (uint32_t)(rowPitch * height);
        record.levelBytes = (uint32_t)levelBytes;
        // The record points into the buffer and holds no count on it, so the buffer must be kept
        // alive elsewhere while the layout is in use.
        record.data = data + offset;
        layout.PushBack(record);
        offset += (uint64_t)levelBytes;
        NextLevel(blocks, width, height, depth);
    }
    return true;
}

namespace {

// One over the largest value of 8, 10 and 2 bits, so that 255, 1023 and 3 all map to 1.
const float kByteScale = 0.003921569f;
const float kTenBitScale = 0.0009775171f;
const float kTwoBitScale = 0.33333334f;

const uint8_t* Row(const VeMappedSubresource& source, uint32_t y)
{
    // The pitch may be larger than the texels of a row need, so rows are found by it and not by
    // width. The offset is computed in 64 bits.
    return static_cast<const uint8_t*>(source.data) + (uint64_t)y * source.rowPitch;
}

// Converts the mapped rows one at a time: convertRow(texels, pixels, width)
// writes width four-float pixels. Four-channel images (all readback images)
// take each row in place; others go through a row of pixels and Pixel, which
// drops the channels the image does not have.
template <class ConvertRow>
void ForEachRow(VeImageData2D& image, const VeMappedSubresource& source, ConvertRow convertRow)
{
    if (!source.data)
        return;
    const uint32_t width = image.GetWidth(), height = image.GetHeight();
    if (image.GetNumChannels() == 4)
    {
        for (uint32_t y = 0; y < height; ++y)
            convertRow(Row(source, y), image.GetData() + (uint64_t)y * width * 4, width);
        return;
    }
    // One row of scratch pixels serves the whole image, since each conversion overwrites all width
    // * 4 floats.
    VeArray<float> pixels;
    pixels.Insert(pixels.End(), width * 4, 0.0f);
    for (uint32_t y = 0; y < height; ++y)
    {
        convertRow(Row(source, y), pixels.GetData(), width);
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                image.Pixel(x, y, c) = pixels[x * 4 + c];
    }
}

// channels values per texel from read(texel, c) into four-float pixels:
// missing colour channels are 0, a missing alpha 1.
template <uint32_t channels, class Read>
void WidenRow(const uint8_t* texels, float* pixels, uint32_t width, uint32_t texelBytes, Read read)
{
    // A two-channel texel (0.5, 0.25) becomes (0.5, 0.25, 0, 1).
    for (uint32_t x = 0; x < width; ++x, texels += texelBytes, pixels += 4)
        for (uint32_t c = 0; c < 4; ++c)
            pixels[c] = c < channels ? read(texels, c) : (c == 3 ? 1.0f : 0.0f);
}

// The same for a channel count known only at run time.
template <class Read>
void WidenRows(VeImageData2D& image, const VeMappedSubresource& source, uint32_t channels, uint32_t valueBytes,
               Read read)
{
    const uint32_t texelBytes = channels * valueBytes;
    ForEachRow(image, source, [=](const uint8_t* texels, float* pixels, uint32_t width) {
        // Turns the count into a template argument, so the inner loop compares against a constant.
        // The default case stands for 4, because the callers refuse counts outside 1 to 4.
        switch (channels)
        {
        case 1: WidenRow<1>(texels, pixels, width, texelBytes, read); break;
        case 2: WidenRow<2>(texels, pixels, width, texelBytes, read); break;
        case 3: WidenRow<3>(texels, pixels, width, texelBytes, read); break;
        default: WidenRow<4>(texels, pixels, width, texelBytes, read); break;
        }
    });
}

}  // namespace

void VeGPUTextureUtils::ConvertR8G8B8A8Texels(VeImageData2D& image, const VeMappedSubresource& source)
{
    ForEachRow(image, source, [](const uint8_t* texels, float* pixels, uint32_t width) {
        for (uint32_t i = 0; i < width * 4; ++i)
            pixels[i] = texels[i] * kByteScale;
    });
}

void VeGPUTextureUtils::ConvertR10G10B10A2Texels(VeImageData2D& image, const VeMappedSubresource& source)
{
    ForEachRow(image, source, [](const uint8_t* texels, float* pixels, uint32_t width) {
        for (uint32_t x = 0; x < width; ++x)
        {
            uint32_t word;
            // memcpy reads the word without asking for an aligned address. Red sits in the lowest
            // 10 bits and alpha in the top 2: 0xC00003FF gives red 1, green 0, blue 0, alpha 1.
            memcpy(&word, texels + 4 * x, 4);
            pixels[4 * x] = (word & 0x3FF) * kTenBitScale;
            pixels[4 * x + 1] = ((word >> 10) & 0x3FF) * kTenBitScale;
            pixels[4 * x + 2] = ((word >> 20) & 0x3FF) * kTenBitScale;
            pixels[4 * x + 3] = (word >> 30) * kTwoBitScale;
        }
    });
}

void VeGPUTextureUtils::ConvertHalfTexels(VeImageData2D& image, const VeMappedSubresource& source, uint32_t channels)
{
    if (channels < 1 || channels > 4)
        return;
    WidenRows(image, source, channels, 2, [](const uint8_t* texel, uint32_t c) {
        uint16_t bits;
        memcpy(&bits, texel + 2 * c, 2);
        half h;
        // setBits takes the raw pattern, so 0x3C00 becomes 1.0; assigning the integer would
        // convert its value, 15360.
        h.setBits(bits);
        return float(h);
    });
}

void VeGPUTextureUtils::ConvertFloatTexels(VeImageData2D& image, const VeMappedSubresource& source, uint32_t channels)
{
    if (channels < 1 || channels > 4)
        return;
    // Four floats per texel already match the pixel layout, so each row is copied whole, 16 bytes
    // per texel.
    if (channels == 4)
    {
        ForEachRow(image, source, [](const uint8_t* texels, float* pixels, uint32_t width) {
            memcpy(pixels, texels, (size_t)width * 16);
        });
        return;
    }
    WidenRows(image, source, channels, 4, [](const uint8_t* texel, uint32_t c) {
        float value;
        memcpy(&value, texel + 4 * c, 4);
        return value;
    });
}
