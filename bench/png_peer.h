// The PNG peer of the image benchmarks: RGBA rows written by libpng as
// VeImageSaver writes them (8 bits, no filter, default compression).
#pragma once
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <vector>

// Writes tightly packed RGBA rows to a new file through libpng and returns whether that succeeded.
// libpng reports errors by jumping back to the setjmp point, where the write structures are
// destroyed, the file is closed and false is returned.
inline bool SavePngPeer(const char* path, png_byte* bytes, uint32_t width, uint32_t height)
{
    FILE* f = fopen(path, "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return false;
    }
    std::vector<png_bytep> rows(height);
    // Rows are width * 4 bytes apart with no padding: at width 100, row 3 starts at byte 1200. The
    // cast keeps the product from wrapping at 32 bits.
    for (uint32_t y = 0; y < height; ++y)
        rows[y] = bytes + (size_t)y * width * 4;
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(f);
    return true;
}
