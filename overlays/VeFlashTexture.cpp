/*
 * Turns a movie's bitmap or glyph image into a static RGBA texture on the GPU, together with its
 * sampling view. InitFromImage checks the image, has BuildLevels make one memory block holding the
 * levels, and passes that block to the resource manager. ConvertRow fills level 0 and BoxFilter
 * derives each further level from the one before it. Texture and view are kept as a pair: a
 * successful InitFromImage sets both, a failed one leaves neither, and IsDataValid tests both.
 */
#include "overlays/VeFlashTexture.h"

#include <climits>
#include <cstring>

#include "foundation/VeLogManager.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/VeGPUResourceManager.h"

namespace {

void LogError(const VeString& text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

bool IsPowerOfTwo(uint32_t n)
{
    return n != 0 && (n & (n - 1)) == 0;
}

// One row of the image converted to RGBA.
void ConvertRow(int32_t format, const uint8_t* in, uint8_t* out, uint32_t width)
{
    // The 32-bit and 24-bit inputs store blue first, so bytes 0 and 2 trade places: the 24-bit
    // pixel 10, 20, 30 comes out as 30, 20, 10, 255.
    switch (format)
    {
    case GImage::FORMAT_ARGB32:
        for (uint32_t x = 0; x < width; ++x, in += 4, out += 4)
        {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
        }
        break;
    case GImage::FORMAT_RGB24:
        for (uint32_t x = 0; x < width; ++x, in += 3, out += 4)
        {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 255;
        }
        break;
    // The single byte is copied to colour and alpha alike, so 128 gives 128 in all four channels.
    default:  // FORMAT_A8
        for (uint32_t x = 0; x < width; ++x, ++in, out += 4)
            out[0] = out[1] = out[2] = out[3] = *in;
        break;
    }
}

// A w x h RGBA level from the level above it (pw x ph): 2 x 2 box filter,
// sums divided by 4 rounded down, indices clamped to the level above. With
// w = pw / 2 the second column of a pair is past the edge only when the level
// above is one texel wide, and likewise for rows, so the loop over a row runs
// without clamps (and vectorizes).
void BoxFilter(const uint8_t* above, uint32_t pw, uint32_t ph, uint8_t* out, uint32_t w, uint32_t h)
{
    // Used as a flag: 0 marks a level above that is one texel wide, where reading i + 4 would run
    // past the end of the row.
    const size_t next = pw > 1 ? 4 : 0;
    for (uint32_t y = 0; y < h; ++y, out += (size_t)w * 4)
    {
        const uint32_t y0 = 2 * y;
        // A level above with a single row has no row 1, so row 0 is used twice. With ph = 4, y = 1
        // averages rows 2 and 3.
        const uint32_t y1 = y0 + 1 < ph ? y0 + 1 : ph - 1;
        const uint8_t* row0 = above + (size_t)y0 * pw * 4;
        const uint8_t* row1 = above + (size_t)y1 * pw * 4;
        if (next)
        {
            for (uint32_t x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c)
                {
                    const size_t i = (size_t)x * 8 + c;
                    out[(size_t)x * 4 + c] = (uint8_t)((row0[i] + row0[i + 4] + row1[i] + row1[i + 4]) >> 2);
                }
        }
        else
        {
            for (int c = 0; c < 4; ++c)
                out[c] = (uint8_t)((row0[c] + row0[c] + row1[c] + row1[c]) >> 2);
        }
    }
}

}  // namespace

VeFlashTexture::VeFlashTexture(GRenderer* renderer)
    : m_renderer(renderer), m_userData(0), m_width(0), m_height(0)
{
}

VeFlashTexture::~VeFlashTexture()
{
    Drop();
}

void VeFlashTexture::Drop()
{
    // The view goes before the texture it looks into.
    m_view = VeGPUSamplingResourceViewPtr();
    m_texture = VeGPUTexture2DArrayPtr();
}

VeMemoryBuffer* VeFlashTexture::BuildLevels(const GImage& image, uint32_t width, uint32_t height, uint8_t* levels)
{
    const int32_t format = image.Format;
    if (!GImage::BytesPerPixel(format))
        return nullptr;
    uint8_t count = 1;
    uint64_t texels = (uint64_t)width * height;
    if (IsPowerOfTwo(width) && IsPowerOfTwo(height))
    {
        // A 4 x 2 image adds 2 x 1 and 1 x 1: three levels and 8 + 2 + 1 = 11 texels. A side that
        // reaches 1 stays there while the other keeps halving.
        for (uint32_t w = width, h = height; w > 1 || h > 1; ++count)
        {
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
            texels += (uint64_t)w * h;
        }
    }
    uint64_t bytes = texels * 4;
    // Those 11 texels take 44 bytes, which is rounded up to 48.
    if (format != GImage::FORMAT_A8)
        bytes = (bytes + 15) & ~(uint64_t)15;
    // Allocate takes an int, so the size is worked out in 64 bits and compared before the cast.
    if (bytes > (uint64_t)INT_MAX)
        return nullptr;
    VeMemoryBuffer* block = VeMemoryBuffer::Allocate((int)bytes);
    if (!block)
        return nullptr;
    uint8_t* out = static_cast<uint8_t*>(block->GetData());
    memset(out + texels * 4, 0, (size_t)(bytes - texels * 4));

    // Source rows lie Pitch bytes apart and may carry padding, while level 0 is packed tightly at
    // width * 4 bytes a row.
    for (uint32_t y = 0; y < height; ++y)
        ConvertRow(format, image.pData + (size_t)y * image.Pitch, out + (size_t)y * width * 4, width);
    uint8_t* above = out;
    for (uint32_t level = 1, w = width, h = height; level < count; ++level)
    {
        const uint32_t nw = w > 1 ? w / 2 : 1;
        const uint32_t nh = h > 1 ? h / 2 : 1;
        // The next level starts right behind the w * h texels of this one, in the same order in
        // which texels was summed.
        uint8_t* next = above + (size_t)w * h * 4;
        BoxFilter(above, w, h, next, nw, nh);
        above = next;
        w = nw;
        h = nh;
    }
    *levels = count;
    return block;
}

bool VeFlashTexture::InitFromImage(const GImage* image, uint32_t width, uint32_t height)
{
    Drop();
    VeString message;
    if (!image)
    {
        LogError("VeFlashTexture::InitFromImage(): no image", __LINE__);
        return false;
    }
    const uint32_t bytesPerPixel = GImage::BytesPerPixel(image->Format);
    if (!bytesPerPixel)
    {
        message.Format("VeFlashTexture::InitFromImage(): unsupported image format %d", (int)image->Format);
        LogError(message, __LINE__);
        return false;
    }
    // A smaller size keeps the first width pixels of the first height rows; nothing is scaled.
    if (width == 0 || width > image->Width)
        width = image->Width;
    if (height == 0 || height > image->Height)
        height = image->Height;
    if (!image->pData || width == 0 || height == 0)
    {
        LogError("VeFlashTexture::InitFromImage(): the image has no pixels", __LINE__);
        return false;
    }
    if ((uint64_t)image->Pitch < (uint64_t)image->Width * bytesPerPixel)
    {
        message.Format("VeFlashTexture::InitFromImage(): pitch %u is below the image's row of %u bytes",
                       image->Pitch, image->Width * bytesPerPixel);
        LogError(message, __LINE__);
        return false;
    }
    // Both sides are cast to uint16_t for the texture below, where 65536 would turn into 0.
    if (width > 0xFFFF || height > 0xFFFF)
    {
        message.Format("VeFlashTexture::InitFromImage(): texture size %u x %u is too large", width, height);
        LogError(message, __LINE__);
        return false;
    }
    uint8_t levels = 1;
    VeCountedPtr<VeMemoryBuffer> block(BuildLevels(*image, width, height, &levels));
    if (!block.IsValid())
    {
        message.Format("VeFlashTexture::InitFromImage(): texture size %u x %u is too large", width, height);
        LogError(message, __LINE__);
        return false;
    }
    m_texture = VeGPUResourceManager::GetRef()->CreateTexture2DArray(
        VeGPUResource::GPU_RESOURCE_STATIC, VeGPUResource::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8G8B8A8_UNORM,
        levels > 1 ? VeGPUTexture::MIP_SPECIFIED : VeGPUTexture::MIP_NONE, levels, (uint16_t)width,
        (uint16_t)height, 1, 1, 0, block);
    if (m_texture.IsValid())
        m_view = m_texture->GetDefaultSamplingView();
    // A texture without a view counts as a failure too, and Drop then releases the half-made pair.
    if (!IsDataValid())
    {
        Drop();
        LogError("VeFlashTexture::InitFromImage(): could not create the texture", __LINE__);
        return false;
    }
    m_width = width;
    m_height = height;
    return true;
}

bool VeFlashTexture::InitTextureFromFile(const char*, int32_t, int32_t)
{
    VeString message;
    message.Format("%s(): Implement me!", "VeFlashTexture::InitTextureFromFile");
    LogError(message, __LINE__);
    return false;
}
