// Dumped frames and run directories for the framework's end-to-end tests: a
// PNG read as RGBA, pixel comparisons, and a scratch copy of the sample
// demo's run directory.
#pragma once

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace velko_test
{

struct Image
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
    const unsigned char* At(int x, int y) const { return &rgba[4 * ((size_t)y * width + x)]; }
};

// The PNG as RGBA; an empty image when it cannot be read.
inline Image ReadFrame(const std::string& path)
{
    Image image;
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return image;
    png.format = PNG_FORMAT_RGBA;
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr))
        return Image();
    image.width = (int)png.width;
    image.height = (int)png.height;
    return image;
}

inline bool Near(const unsigned char* pixel, const int rgb[3], int tolerance = 2)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(pixel[c] - rgb[c]) > tolerance)
            return false;
    return true;
}

// The pixels of the rectangle [x0, x1) x [y0, y1) for which is(pixel) holds.
template <typename Test>
int CountPixels(const Image& image, int x0, int y0, int x1, int y1, Test is)
{
    int n = 0;
    for (int y = y0; y < y1 && y < image.height; ++y)
        for (int x = x0; x < x1 && x < image.width; ++x)
            n += is(image.At(x, y)) ? 1 : 0;
    return n;
}

// The demo's run directory as built into dir, without what an earlier play
// left in it.
inline void CopyDemoRun(const std::string& demoDir, const std::string& dir)
{
    for (const auto& entry : std::filesystem::directory_iterator(demoDir))
    {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Frame", 0) == 0 || name.rfind("VelkoScreenshot", 0) == 0 || name == "VelkoLog.txt" ||
            name == "ShaderCache" || name.rfind("benchmark", 0) == 0 || name[0] == '.')
            continue;
        std::filesystem::copy(entry.path(), dir + "/" + name, std::filesystem::copy_options::recursive);
    }
}

}  // namespace velko_test
