#include "foundation/VeImageSaver.h"

#include "foundation/VeLogManager.h"

#include <windows.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <png.h>

namespace
{

void LogError(const VeString& message, int line)
{
    VeLogManager::GetRef()->Log(message, VE_LOG_ERROR, __FILE__, line);
}

// value * 255 truncated toward zero, low 8 bits; values beyond the integer
// range (and NaN) give 0 rather than an undefined conversion.
inline uint8_t ToByte(float value)
{
    const float scaled = value * 255.0f;
    if (scaled > -2147483648.0f && scaled < 2147483648.0f)
        return (uint8_t)(int32_t)scaled;
    if (scaled > -9223372036854775808.0f && scaled < 9223372036854775808.0f)
        return (uint8_t)(int64_t)scaled;
    return 0;
}

// Converts the whole image to rows of bytes in one pass: byte k of pixel
// (x, y) comes from channel k.
void FillRows(const VeImageData2D& image, uint32_t bytesPerPixel, uint8_t* pixels, png_bytep* rows)
{
    const uint32_t width = image.GetWidth();
    const uint32_t height = image.GetHeight();
    const uint32_t channels = image.GetNumChannels();
    const float* values = image.GetData();
    const uint64_t rowBytes = (uint64_t)width * bytesPerPixel;
    for (uint32_t y = 0; y < height; ++y)
    {
        uint8_t* out = pixels + y * rowBytes;
        rows[y] = out;
        const float* in = values + (uint64_t)y * width * channels;
        for (uint32_t x = 0; x < width; ++x, in += channels, out += bytesPerPixel)
            for (uint32_t k = 0; k < bytesPerPixel; ++k)
                out[k] = ToByte(in[k]);
    }
}

}  // namespace

bool VeImageSaver::SaveImage(const VeString& fileName, int format, VeCountedPtr<VeImageData2D> image, int flags)
{
    if (!image.IsValid())
        return false;
    if (format == VE_IMAGE_PNG && WritePNG(fileName, image, flags == VE_IMAGE_SAVEALPHA))
        return true;
    LogError(VeString("Problems writing image to file: ") + fileName, __LINE__);
    return false;
}

bool VeImageSaver::WritePNG(const VeString& fileName, VeCountedPtr<VeImageData2D> image, bool alpha)
{
    if (!image.IsValid())
        return false;
    const VeImageData2D& source = *image;
    const uint32_t bytesPerPixel = alpha ? 4 : 3;
    const uint32_t width = source.GetWidth();
    const uint32_t height = source.GetHeight();
    // Every byte comes from a channel of its own pixel.
    if (source.GetNumChannels() < bytesPerPixel)
    {
        VeString message;
        message.Format("Cannot write an image with %u channels as %s PNG: it needs %u.", source.GetNumChannels(),
                       alpha ? "an RGBA" : "an RGB", bytesPerPixel);
        LogError(message, __LINE__);
        return false;
    }

    FILE* file = nullptr;
    if (fopen_s(&file, fileName.GetText(), "wb") != 0 || !file)
    {
        LogError(VeString("Failed to open file named: ") + fileName + " for output.", __LINE__);
        return false;
    }

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
    {
        fclose(file);
        LogError("Failed to create PNG write struct.", __LINE__);
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info)
    {
        fclose(file);
        png_destroy_write_struct(&png, nullptr);
        LogError("Failed to create PNG info struct.", __LINE__);
        return false;
    }

    // One block of bytes and the row pointers into it (at least one byte each,
    // so that an image without pixels still reaches libpng's own checks).
    const uint64_t size = (uint64_t)width * height * bytesPerPixel;
    uint8_t* pixels = (uint8_t*)malloc(size ? size : 1);
    png_bytep* rows = (png_bytep*)malloc(height ? height * sizeof(png_bytep) : 1);
    if (!pixels || !rows)
    {
        fclose(file);
        png_destroy_write_struct(&png, &info);
        LogError("Out of memory!!!", __LINE__);
        free(pixels);
        free(rows);
        return false;
    }
    FillRows(source, bytesPerPixel, pixels, rows);

    // Only plain values live from here to the libpng calls: an error returns
    // here by longjmp.
    if (setjmp(png_jmpbuf(png)))
    {
        fclose(file);
        png_destroy_write_struct(&png, &info);
        LogError("Error occurred during PNG write.", __LINE__);
        free(pixels);
        free(rows);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(file);
    free(pixels);
    free(rows);
    return true;
}
