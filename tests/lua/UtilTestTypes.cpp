/*
 * Gives the Lua tests native objects whose state they can check. Share fills an owner's cache on
 * first use, and UtilTestPeek then lends out what the cache holds or raises a Lua error.
 * Coordinates fills an image with values computed from position, while Load decodes a PNG into one
 * packed array that Byte indexes.
 */
#include "tests/lua/UtilTestTypes.h"

#include <cstdio>
#include <png.h>

int UtilTestEffect::s_live = 0;
int UtilTestCurve::s_live = 0;

VeCountedPtr<VeMemoryBuffer> UtilTestOwner::Share(int size)
{
    // The size counts only for the call that fills the cache: Share(16) followed by Share(64)
    // hands out the 16-byte buffer again, until Drop empties the cache.
    if (!m_cache.IsValid())
        m_cache = VeCountedPtr<VeMemoryBuffer>(VeMemoryBuffer::Allocate(size), this);
    return m_cache;
}

UtilTestOwner* UtilTestOwner::Engine()
{
    static UtilTestOwner* owner = new UtilTestOwner;
    return owner;
}

void UtilTestOwner::ReleaseSharedObject(VeMemoryBuffer*)
{
    ++releases;
}

VeMemoryBuffer& UtilTestPeek(UtilTestOwner* self, lua_State* L)
{
    VeMemoryBuffer* cached = self->PeekPointer();
    // luaL_error does not return, so the dereference below is reached only with a buffer.
    if (!cached)
        luaL_error(L, "UtilTestOwner:Peek: the owner holds no buffer (Share first)");
    return *cached;
}

VeCountedPtr<VeImageData2D> UtilTestImage::Coordinates(uint32_t width, uint32_t height, uint32_t channels)
{
    // Test images are small: larger requests get none.
    if ((uint64_t)width * height * channels > kMaxCoordinateValues)
        return VeCountedPtr<VeImageData2D>();
    VeCountedPtr<VeImageData2D> image(new VeImageData2D(width, height, channels));
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < channels; ++c)
                image->Pixel(x, y, (int)c) = (float)(x + 10 * y + 100 * c);
    return image;
}

bool UtilTestPng::Load(const char* path)
{
    FILE* f = fopen(path, "rb");
    if (!f)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a read error by jumping back here.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    width = (int)png_get_image_width(png, info);
    height = (int)png_get_image_height(png, info);
    channels = (int)png_get_channels(png, info);
    png_bytepp rows = png_get_rows(png, info);
    m_bytes.clear();
    // The rows belong to png, so they are copied, without gaps, before it is destroyed.
    for (int y = 0; y < height; ++y)
        m_bytes.insert(m_bytes.end(), rows[y], rows[y] + (size_t)width * channels);
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return true;
}

int UtilTestPng::Byte(int x, int y, int c) const
{
    if (x < 0 || y < 0 || c < 0 || x >= width || y >= height || c >= channels)
        return -1;
    // With width 4 and 3 channels, Byte(1, 2, 0) reads index (2 * 4 + 1) * 3 = 27.
    return m_bytes[((size_t)y * width + x) * channels + c];
}
