#pragma once
// Layout of texel data, shared by the texture classes and the API texture
// code: bits per pixel of every format, the byte size of a mip chain, where
// each mip level of packed initial data starts, and the conversion of mapped
// texel rows into a float image. Free functions without state.

#include <cstdint>

#include "foundation/VeArray.h"
#include "foundation/VeCountedPtr.h"
#include "graphics/VeGPUResource.h"

class VeMemoryBuffer;
class VeImageData2D;

// One mip level of packed initial data.
struct VeMipLevelLayout
{
    // Bytes of one row of texels (bits per pixel x width / 8); for a block
    // format a quarter of one row of blocks.
    uint32_t rowPitch;
    uint32_t slicePitch;
    uint32_t levelBytes;
    // The level's first byte inside the memory buffer.
    void* data;
};

// Rows of mapped texels: the pitch between rows and the first row.
struct VeMappedSubresource
{
    uint32_t rowPitch;
    void* data;
};

namespace VeGPUTextureUtils {

// Indexed by format; block formats give the bits per texel of a 4x4 block.
extern const uint8_t BitsPerPixel[VE_FORMAT_COUNT];

// The table entry, 0 for a value outside the formats.
uint32_t GetBitsPerPixel(int32_t format);

// Formats stored in 4x4 blocks: no mip level below the top is smaller than
// 4 texels in width or height.
bool IsBlockCompressed(int32_t format);

// Bytes of mipLevels levels from width x height x depth (the caller
// multiplies by slices, faces and samples). Counted in 64 bits; the result
// keeps the low 32 bits.
uint32_t ComputeMipChainSize(int32_t format, uint32_t width, uint32_t height, uint32_t depth, uint32_t mipLevels);

// Appends one record per level of the chain that starts startOffset bytes
// into initialData. False, with the records so far appended, when a level
// does not fit in the buffer (or there is no buffer). Releases initialData.
bool BuildMipLevelLayout(uint32_t width, uint32_t height, uint32_t depth, uint32_t mipLevels, int32_t format,
                         VeCountedPtr<VeMemoryBuffer> initialData, VeArray<VeMipLevelLayout>& layout,
                         uint32_t startOffset);

// Mapped rows into channels 0 to 3 of each pixel of image, which has the
// width and height of the source; missing colour channels read 0, a missing
// alpha 1.
void ConvertR8G8B8A8Texels(VeImageData2D& image, const VeMappedSubresource& source);
void ConvertR10G10B10A2Texels(VeImageData2D& image, const VeMappedSubresource& source);
// channels (1 to 4) half floats per texel; any other count converts nothing.
void ConvertHalfTexels(VeImageData2D& image, const VeMappedSubresource& source, uint32_t channels);
// channels (1 to 4) 32-bit floats per texel; any other count converts nothing.
void ConvertFloatTexels(VeImageData2D& image, const VeMappedSubresource& source, uint32_t channels);

}  // namespace VeGPUTextureUtils
