// Float images and PNG saving. PNG files are read back with libpng itself.
#include <gtest/gtest.h>

#include "foundation/VeImageData2D.h"
#include "foundation/VeImageSaver.h"
#include "foundation/VeLogManager.h"
#include "tests/foundation/file_test_support.h"

#include <cmath>
#include <png.h>
#include <sys/stat.h>

using velko_test::RecordingListener;
using velko_test::TempDir;

namespace
{

// Captures the log lines of one test.
class ImageTest : public ::testing::Test
{
protected:
    // The fixture is built anew for each test, but the manager behind GetRef is shared by the
    // process and is handed the address of log. TearDown has to take it out again, or the manager
    // would keep a pointer to a destroyed listener.
    void SetUp() override { VeLogManager::GetRef()->AddListener(&log); }
    void TearDown() override { VeLogManager::GetRef()->RemoveListener(&log); }

    // The lines logged at a level, in order.
    std::vector<std::string> Lines(VeLogMessageType level) const
    {
        // lines and levels run in parallel: levels[i] belongs to lines[i]. A test that empties one
        // must empty the other, or lines are picked by the wrong level.
        std::vector<std::string> out;
        for (size_t i = 0; i < log.lines.size(); ++i)
            if (log.levels[i] == level)
                out.push_back(log.lines[i]);
        return out;
    }
    static bool Contains(const std::string& line, const std::string& text)
    {
        return line.find(text) != std::string::npos;
    }

    RecordingListener log;
};

VeCountedPtr<VeImageData2D> MakeImage(uint32_t w, uint32_t h, uint32_t c)
{
    return VeCountedPtr<VeImageData2D>(new VeImageData2D(w, h, c));
}

// Fills element (x, y, c) with x + 10 y + 100 c.
void FillCoordinates(VeImageData2D& image)
{
    // The value tells which element it came from as long as x and y stay below 10: (2, 1, 1) holds
    // 2 + 10 + 100 = 112. These are small whole numbers, exact in a float, so sums and quarters of
    // them can be compared with EXPECT_EQ.
    for (uint32_t y = 0; y < image.GetHeight(); ++y)
        for (uint32_t x = 0; x < image.GetWidth(); ++x)
            for (uint32_t c = 0; c < image.GetNumChannels(); ++c)
                image.Pixel(x, y, (int)c) = (float)(x + 10 * y + 100 * c);
}

struct PngFile
{
    bool ok = false;
    uint32_t width = 0, height = 0;
    int colorType = -1, bitDepth = 0;
    std::vector<std::vector<uint8_t>> rows;
};

PngFile ReadPng(const std::string& path)
{
    PngFile result;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return result;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports a read error by jumping back to this point with a non-zero value. The branch
    // frees the read structures and closes the file, and the caller sees ok still false.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        return result;
    }
    png_init_io(png, f);
    // The identity transform keeps the samples as they are in the file. Adding or stripping
    // channels here would hide what the saver really wrote.
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    result.width = png_get_image_width(png, info);
    result.height = png_get_image_height(png, info);
    result.colorType = png_get_color_type(png, info);
    result.bitDepth = png_get_bit_depth(png, info);
    png_bytepp rows = png_get_rows(png, info);
    size_t rowBytes = png_get_rowbytes(png, info);
    // The row pointers belong to libpng and go away with the read structure, so the bytes are
    // copied out before it is destroyed. For 4 pixels of 8-bit RGBA, rowBytes is 4 * 4 = 16.
    for (uint32_t y = 0; y < result.height; ++y)
        result.rows.emplace_back(rows[y], rows[y] + rowBytes);
    result.ok = true;
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return result;
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

TEST_F(ImageTest, ConstructionAndClampedAddressing)
{
    VeImageData2D one;
    EXPECT_EQ(one.GetWidth(), 1u);
    EXPECT_EQ(one.GetHeight(), 1u);
    EXPECT_EQ(one.GetNumChannels(), 1u);
    EXPECT_EQ(one.Pixel(0, 0, 0), 0.0f);

    VeImageData2D image(4, 4, 2);
    for (uint32_t i = 0; i < 4 * 4 * 2; ++i)
        EXPECT_EQ(image.GetData()[i], 0.0f);
    FillCoordinates(image);
    const VeImageData2D& constant = image;
    EXPECT_EQ(constant.Pixel(5, 7, 0), 33.0f);            // (3, 3, 0)
    EXPECT_EQ(constant.Pixel(0xFFFFFFFFu, 1, 1), 113.0f);  // -1 from a script: the last column
    // A row takes 4 * 2 = 8 floats, so the raw index is 8 + 4 + 1 = 13, which must hold the value
    // of (2, 1, 1).
    EXPECT_EQ(image.GetData()[1 * 8 + 2 * 2 + 1], 112.0f); // y * stride + x * channels + c
}

TEST_F(ImageTest, ChannelsOutsideTheImageReadZeroAndTakeNoWrites)
{
    VeImageData2D image(2, 2, 3);
    FillCoordinates(image);
    // Pixel (1, 1) starts at element 1 * 6 + 1 * 3 = 9. Unchecked, channel -1 would hit element 8,
    // which belongs to pixel (0, 1), and this copy would reveal it. Channel 3 would be element 12,
    // past the end.
    std::vector<float> before(image.GetData(), image.GetData() + 12);
    for (int channel : {3, 4, -1, 1000})
    {
        EXPECT_EQ(static_cast<const VeImageData2D&>(image).Pixel(1, 1, channel), 0.0f) << channel;
        image.Pixel(1, 1, channel) = 42.0f;
        EXPECT_EQ(image.Pixel(1, 1, channel), 0.0f) << channel;
    }
    EXPECT_EQ(std::vector<float>(image.GetData(), image.GetData() + 12), before);

    // With no columns there is no last column to clamp to, so even channel 0 reads zero and the
    // write is dropped.
    VeImageData2D empty(0, 3, 4);
    EXPECT_EQ(empty.Pixel(0, 0, 0), 0.0f);
    empty.Pixel(5, 5, 0) = 1.0f;
}

TEST_F(ImageTest, SizesBeyondTheStorageLimitAreRefused)
{
    // 2^32 values would wrap to 0 in 32 bits. Without channels there are no
    // values, but as many pixels as could never be stored.
    for (auto size : {std::vector<uint32_t>{65536, 65536, 1}, {65536, 32768, 4}, {0xFFFFFFFFu, 2, 1},
                      {0x80000000u, 70000, 0}, {65536, 65536, 0}})
    {
        // The second size also wraps to 0: 2^31 pixels times 4 channels is 2^33. The third, 2 *
        // (2^32 - 1), wraps to 4294967294 instead, so a check for zero alone would miss it.
        VeImageData2D image(size[0], size[1], size[2]);
        EXPECT_EQ(image.GetWidth(), 0u);
        EXPECT_EQ(image.GetHeight(), 0u);
        EXPECT_EQ(image.Pixel(3, 3, 0), 0.0f);
        EXPECT_EQ(image.CreateHalfResImage()->GetWidth(), 0u);
    }
    auto errors = Lines(VE_LOG_ERROR);
    // Five sizes give five errors, so reading or halving a refused image adds none.
    ASSERT_EQ(errors.size(), 5u);
    EXPECT_TRUE(Contains(errors[0], "Image size 65536 x 65536 with 1 channels is too large")) << errors[0];
}

TEST_F(ImageTest, ScaleAndGamma)
{
    VeImageData2D rgba(2, 1, 4);
    VeImageData2D rgb(2, 1, 3);
    for (uint32_t i = 0; i < 8; ++i)
        rgba.GetData()[i] = 0.5f;
    for (uint32_t i = 0; i < 6; ++i)
        rgb.GetData()[i] = 0.5f;
    rgba.ApplyGamma(2.2f);
    rgb.ApplyGamma(2.2f);
    // EXPECT_EQ allows no rounding difference, so the power is taken in double from the widened
    // float exponent and narrowed once, to about 0.2176. Widening 2.2f does not give the double
    // 2.2.
    const float g = (float)pow(0.5, (double)2.2f);
    for (uint32_t x = 0; x < 2; ++x)
    {
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_EQ(rgba.Pixel(x, 0, c), g);
            EXPECT_EQ(rgb.Pixel(x, 0, c), g);
        }
        EXPECT_EQ(rgba.Pixel(x, 0, 3), 0.5f) << "alpha keeps its value";
    }
    rgb.ScalePixels(4.0f);
    EXPECT_EQ(rgb.Pixel(1, 0, 2), g * 4.0f);
}

TEST_F(ImageTest, HalfResolution)
{
    struct Case
    {
        uint32_t w, h, halfW, halfH;
    };
    // A side is halved and rounded down, but 1 stays 1: 5 becomes 2 and 3 becomes 1. A side of 0
    // stays 0, and the pixel loops below then have nothing to compare.
    for (const Case& c : {Case{1, 1, 1, 1}, Case{5, 3, 2, 1}, Case{1, 4, 1, 2}, Case{4, 4, 2, 2}, Case{0, 4, 0, 2}})
    {
        VeImageData2D image(c.w, c.h, 2);
        FillCoordinates(image);
        VeCountedPtr<VeImageData2D> half = image.CreateHalfResImage();
        ASSERT_TRUE(half.IsValid());
        EXPECT_EQ(half.GetCount(), 1);
        ASSERT_EQ(half->GetWidth(), c.halfW) << c.w << "x" << c.h;
        ASSERT_EQ(half->GetHeight(), c.halfH) << c.w << "x" << c.h;
        EXPECT_EQ(half->GetNumChannels(), 2u);
        for (uint32_t j = 0; j < c.halfH; ++j)
            for (uint32_t i = 0; i < c.halfW; ++i)
                for (int ch = 0; ch < 2; ++ch)
                {
                    // The expected pixel is the mean of a 2 x 2 block. In the 1 x 4 image both
                    // columns of the block are column 0, so channel 0 of (0, 1) is (20 + 20 + 30 +
                    // 30) / 4 = 25.
                    float sum = 0.0f;
                    for (uint32_t dy = 0; dy < 2; ++dy)
                        for (uint32_t dx = 0; dx < 2; ++dx)
                            sum += image.Pixel(2 * i + dx, 2 * j + dy, ch);  // clamped
                    EXPECT_EQ(half->Pixel(i, j, ch), sum * 0.25f) << c.w << "x" << c.h << " " << i << "," << j;
                }
    }
    // 5 x 3: the last column and row are not read.
    VeImageData2D image(5, 3, 1);
    FillCoordinates(image);
    EXPECT_EQ(image.CreateHalfResImage()->Pixel(1, 0, 0), (2 + 3 + 12 + 13) * 0.25f);
    VeImageData2D single;
    single.Pixel(0, 0, 0) = 0.5f;
    EXPECT_EQ(single.CreateHalfResImage()->Pixel(0, 0, 0), 0.5f);
    // An image without channels holds nothing to filter: it halves at once.
    VeImageData2D none(30000, 30000, 0);
    VeCountedPtr<VeImageData2D> halfOfNone = none.CreateHalfResImage();
    EXPECT_EQ(halfOfNone->GetWidth(), 15000u);
    EXPECT_EQ(halfOfNone->GetNumChannels(), 0u);
}

TEST_F(ImageTest, CopyChannelData)
{
    VeImageData2D target(3, 2, 4);
    VeImageData2D source(2, 3, 2);  // the same number of pixels, another shape
    FillCoordinates(source);
    // Pixels are matched by their position in storage, not by x and y. Pixel 2 is (2, 0) in the
    // target but (0, 1) in the source, so target element 2 * 4 + 3 = 11 receives 0 + 10 + 100 =
    // 110.
    target.CopyChannelData(3, source, 1);
    for (uint32_t p = 0; p < 6; ++p)
    {
        EXPECT_EQ(target.GetData()[p * 4 + 3], source.GetData()[p * 2 + 1]) << p;
        EXPECT_EQ(target.GetData()[p * 4 + 2], 0.0f);
    }
    EXPECT_TRUE(log.lines.empty());

    std::vector<float> before(target.GetData(), target.GetData() + 24);
    VeImageData2D fourChannels(3, 2, 4);
    VeImageData2D fewerPixels(2, 2, 4);
    target.CopyChannelData(3, fourChannels, 4);   // no such source channel
    target.CopyChannelData(0, fourChannels, -1);  // negative: no such channel either
    target.CopyChannelData(4, fourChannels, 0);   // no such destination channel
    target.CopyChannelData(0, fewerPixels, 0);    // would read past the source
    // A refused call changes nothing at all, not even the last one, whose first 4 pixels do exist
    // in the source.
    EXPECT_EQ(std::vector<float>(target.GetData(), target.GetData() + 24), before);
    auto warnings = Lines(VE_LOG_WARNING);
    ASSERT_EQ(warnings.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Contains(warnings[i], "WARNING: Trying to copy non-existing channel data")) << warnings[i];
    EXPECT_TRUE(Contains(warnings[3], "fewer pixels")) << warnings[3];
    EXPECT_TRUE(Contains(warnings[0], "VeImageData2D.cpp(")) << warnings[0];
}

TEST_F(ImageTest, AddAndAveragePixels)
{
    auto a = MakeImage(2, 2, 3);
    auto b = MakeImage(2, 2, 3);
    FillCoordinates(*a);
    FillCoordinates(*b);
    b->ScalePixels(3.0f);
    a->AddPixels(b);
    // At (1, 1, 2) a held 1 + 10 + 200 = 211 and b three times that, 633, so the sum is 844.
    EXPECT_EQ(a->Pixel(1, 1, 2), 4.0f * 211.0f);
    EXPECT_EQ(b.GetCount(), 1) << "the argument's reference is held only during the call";
    a->AveragePixels(b);
    // The average takes the sum already in a: (844 + 633) / 2 = 738.5.
    EXPECT_EQ(a->Pixel(1, 1, 2), 3.5f * 211.0f);
    EXPECT_TRUE(log.lines.empty());

    // Width and height are equal here; the channel count alone makes the sizes differ.
    // AveragePixels reports this in the same words as AddPixels.
    auto other = MakeImage(4, 4, 3);
    auto more = MakeImage(4, 4, 4);
    FillCoordinates(*more);
    other->AddPixels(more);
    other->AveragePixels(more);
    other->AddPixels(VeCountedPtr<VeImageData2D>());
    for (uint32_t i = 0; i < 48; ++i)
        EXPECT_EQ(other->GetData()[i], 0.0f);
    auto errors = Lines(VE_LOG_ERROR);
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_TRUE(Contains(errors[0], "ERROR: Attempted to add pixels for images with different sizes"));
    EXPECT_TRUE(Contains(errors[1], "ERROR: Attempted to add pixels for images with different sizes"));
    EXPECT_TRUE(Contains(errors[2], "missing image"));
}

TEST_F(ImageTest, PngRoundTrip)
{
    TempDir dir;
    auto image = MakeImage(4, 2, 4);
    const float values[] = {0.0f, 0.5f, 0.999f, 1.0f};
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            for (int c = 0; c < 4; ++c)
                image->Pixel(x, y, c) = values[(x + c + y) % 4];
    // Values are scaled by 255 and cut off, not rounded: 0.5 gives 127.5 and then 127, 0.999 gives
    // 254.745 and then 254.
    const uint8_t bytes[] = {0, 127, 254, 255};

    struct Case
    {
        int flags;
        int colorType;
        uint32_t bytesPerPixel;
    };
    // The same four-channel image is saved both times. In the second file the fourth channel is
    // dropped and the colour bytes stay as they were.
    for (const Case& c : {Case{VE_IMAGE_SAVEALPHA, PNG_COLOR_TYPE_RGBA, 4}, Case{1, PNG_COLOR_TYPE_RGB, 3}})
    {
        std::string path = dir / ("out" + std::to_string(c.flags) + ".png");
        VeImageSaver saver;
        ASSERT_TRUE(saver.SaveImage(path.c_str(), VE_IMAGE_PNG, image, c.flags));
        PngFile png = ReadPng(path);
        ASSERT_TRUE(png.ok);
        EXPECT_EQ(png.width, 4u);
        EXPECT_EQ(png.height, 2u);
        EXPECT_EQ(png.bitDepth, 8);
        EXPECT_EQ(png.colorType, c.colorType);
        for (uint32_t y = 0; y < 2; ++y)
        {
            ASSERT_EQ(png.rows[y].size(), 4 * c.bytesPerPixel);
            for (uint32_t x = 0; x < 4; ++x)
                for (uint32_t k = 0; k < c.bytesPerPixel; ++k)
                    EXPECT_EQ(png.rows[y][x * c.bytesPerPixel + k], bytes[(x + k + y) % 4]) << x << "," << y << "," << k;
        }
    }
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(ImageTest, PngValuesOutsideTheUnitRangeKeepTheirLowBits)
{
    TempDir dir;
    auto image = MakeImage(6, 1, 3);
    const float values[] = {1.5f, -0.5f, 2.0f, 1e30f, -1e30f, std::nanf("")};
    // 1.5 gives 382, and 382 - 256 = 126; 2.0 gives 510, whose low byte is 254. -0.5 goes through
    // int to -127, which is 129 as a byte, because C++ does not define the direct conversion of a
    // negative float to an unsigned type. Values too large for int, and NaN, are expected as 0.
    const uint8_t bytes[] = {126, (uint8_t)(int)-127.5f, (uint8_t)510, 0, 0, 0};
    for (uint32_t x = 0; x < 6; ++x)
        for (int c = 0; c < 3; ++c)
            image->Pixel(x, 0, c) = values[x];
    std::string path = dir / "range.png";
    ASSERT_TRUE(VeImageSaver::WritePNG(path.c_str(), image, false));
    PngFile png = ReadPng(path);
    ASSERT_TRUE(png.ok);
    for (uint32_t x = 0; x < 6; ++x)
        EXPECT_EQ(png.rows[0][x * 3], bytes[x]) << values[x];
}

TEST_F(ImageTest, SaveFailures)
{
    TempDir dir;
    VeImageSaver saver;
    auto rgba = MakeImage(2, 2, 4);

    // An empty handle: false, nothing logged.
    EXPECT_FALSE(saver.SaveImage((dir / "empty.png").c_str(), VE_IMAGE_PNG, VeCountedPtr<VeImageData2D>()));
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FALSE(FileExists(dir / "empty.png"));

    struct Case
    {
        const char* name;
        int format;
        VeCountedPtr<VeImageData2D> image;
        int flags;
        const char* firstError;  // null: only the SaveImage line
        bool fileCreated;
    };
    const std::string missingDir = dir / "no/such/dir.png";
    // This string must outlive the cases, one of which holds a pointer into its text.
    const std::string openError = "Failed to open file named: " + missingDir + " for output.";
    // Images with too few channels are refused before a file is opened, so they leave none. The
    // zero-width image gets further and fails during the PNG write, when the file already exists,
    // and the failed save does not remove it.
    Case cases[] = {
        {"format.png", 1, rgba, 0, nullptr, false},
        {"zero.png", VE_IMAGE_PNG, MakeImage(0, 3, 4), 0, "Error occurred during PNG write.", true},
        {"rgb-only.png", VE_IMAGE_PNG, MakeImage(2, 2, 3), 0, "Cannot write an image with 3 channels", false},
        {"gray.png", VE_IMAGE_PNG, MakeImage(2, 2, 1), 1, "Cannot write an image with 1 channels", false},
        {nullptr, VE_IMAGE_PNG, rgba, 0, openError.c_str(), false},
    };
    for (const Case& c : cases)
    {
        log.lines.clear();
        log.levels.clear();
        const std::string path = c.name ? dir / c.name : missingDir;
        EXPECT_FALSE(saver.SaveImage(path.c_str(), c.format, c.image, c.flags)) << path;
        auto errors = Lines(VE_LOG_ERROR);
        // The specific cause is logged first and the SaveImage line with the path last. Asserting
        // the count also protects the access to the first and last error below.
        ASSERT_EQ(errors.size(), c.firstError ? 2u : 1u) << path;
        if (c.firstError)
        {
            EXPECT_TRUE(Contains(errors[0], c.firstError)) << errors[0];
        }
        EXPECT_TRUE(Contains(errors.back(), "ERROR: Problems writing image to file: " + path)) << errors.back();
        EXPECT_TRUE(Contains(errors.back(), "VeImageSaver.cpp(")) << errors.back();
        EXPECT_EQ(FileExists(path), c.fileCreated) << path;
    }
}
