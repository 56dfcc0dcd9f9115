// Movie textures: conversion, mip chain and padding on a resource manager
// that records what it is handed, and the levels on the layer's device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/VeImageData2D.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/d3d10_res_fixture.h"
#include "overlays/VeFlashTexture.h"

namespace {

typedef std::vector<uint8_t> ByteList;

// A fake manager that keeps what the texture backend receives.
class RecordingManager : public FakeManager
{
public:
    // Replaces the process-wide manager. The earlier instance is shut down before the new one is
    // set, so two managers never overlap. The caller gets a borrowed pointer and must not delete
    // it; the fixture ends it through ShutDown().
    static RecordingManager* Install()
    {
        VeGPUResourceManager::ShutDown();
        RecordingManager* manager = new RecordingManager();
        SetInstance(manager);
        return manager;
    }

    // One creation call as the manager saw it. The sample count and quality are not kept. The
    // bytes are a copy, so a test can compare them after the buffer itself has been released.
    struct Request
    {
        int32_t behavior, format, mipType;
        uint32_t bindFlags, cpuAccessFlags;
        uint8_t levels;
        uint16_t width, height, arraySize;
        ByteList data;
    };
    std::vector<Request> requests;

protected:
    VeGPUTexture2DArray* DoCreateTexture2DArray(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags,
                                                int32_t format, int32_t mipType, uint8_t levels, uint16_t width,
                                                uint16_t height, uint16_t arraySize, uint8_t samples, uint8_t quality,
                                                VeCountedPtr<VeMemoryBuffer> data) override
    {
        // The braces fill the members in declaration order, which differs from the parameter
        // order: format and mipType come before the two flag words. Adding or moving a member
        // means changing this line too, since a swap of two members of the same type would still
        // compile.
        Request r{behavior, format, mipType, bindFlags, cpuAccessFlags, levels, width, height, arraySize, ByteList()};
        // A request without a block is still recorded, with an empty byte list.
        if (data.IsValid())
        {
            const uint8_t* p = static_cast<const uint8_t*>(data->GetData());
            r.data.assign(p, p + data->GetSize());
        }
        // Recorded before the base class runs, so the request stays in the list whatever the base
        // returns.
        requests.push_back(r);
        return FakeManager::DoCreateTexture2DArray(behavior, bindFlags, cpuAccessFlags, format, mipType, levels,
                                                   width, height, arraySize, samples, quality, data);
    }
};

// Describes the pixels without copying them: pData points into the caller's vector. The vector
// must outlive the image and must not grow after this call, or the pointer dangles.
GImage Image(int32_t format, uint32_t width, uint32_t height, uint32_t pitch, const ByteList& pixels)
{
    GImage image;
    image.Format = format;
    image.Width = width;
    image.Height = height;
    image.Pitch = pitch;
    image.pData = pixels.data();
    return image;
}

class FlashTextureTest : public ::testing::Test
{
protected:
    void SetUp() override { manager = RecordingManager::Install(); }
    // Textures that live on a test's stack are destroyed when the test body ends, before this
    // runs, so they still release their resources against a live manager.
    void TearDown() override { VeGPUResourceManager::ShutDown(); }

    // The one block handed to the manager.
    const ByteList& Block()
    {
        // A non-fatal check, because the fatal ones need a function that returns void. The static
        // empty list below gives the reference something to refer to when nothing was recorded.
        // Tests that loop must clear the requests first, or the count of one fails on the second
        // round.
        EXPECT_EQ(manager->requests.size(), 1u);
        static const ByteList none;
        return manager->requests.empty() ? none : manager->requests.back().data;
    }

    RecordingManager* manager = nullptr;
    LogCapture log;
};

}  // namespace

// Follows one image through the whole path: channel order, levels, block layout and release. In
// the first 2 x 1 texel red is (0 + 1 + 4 + 5) / 4 = 2.5, kept as 2, green is 100 / 4 = 25 and
// alpha is (255 + 254 + 251 + 250) / 4 = 252.5, kept as 252. The last level averages 2, 4, 2, 4 to
// 3 in red.
TEST_F(FlashTextureTest, PowerOfTwoChainAndPadding)
{
    // 4 x 2, format 1 (b, g, r, a in memory): red channel 0..7, green 10 x,
    // blue 200, alpha 255 - x.
    ByteList pixels;
    // Texels run row by row, four to a row. Texel 5, at column 1 of row 1, is stored as 200, 50,
    // 5, 250.
    for (int i = 0; i < 8; ++i)
        pixels.insert(pixels.end(), {200, (uint8_t)(10 * i), (uint8_t)i, (uint8_t)(255 - i)});
    GImage image = Image(GImage::FORMAT_ARGB32, 4, 2, 16, pixels);
    // On the heap because the object is reference counted and this test gives up the last
    // reference itself with Release().
    VeFlashTexture* texture = new VeFlashTexture(nullptr);
    // A requested size of 0 x 0 takes the size of the image.
    ASSERT_TRUE(texture->InitFromImage(&image, 0, 0));
    EXPECT_TRUE(texture->IsDataValid());
    EXPECT_EQ(texture->GetWidth(), 4u);
    EXPECT_EQ(texture->GetHeight(), 2u);

    const RecordingManager::Request& r = manager->requests.at(0);
    EXPECT_EQ(r.behavior, VeGPUResource::GPU_RESOURCE_STATIC);
    EXPECT_EQ(r.bindFlags, (uint32_t)VeGPUResource::BIND_SHADER_RESOURCE);
    EXPECT_EQ(r.cpuAccessFlags, 0u);
    EXPECT_EQ(r.format, VE_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(r.mipType, VeGPUTexture::MIP_SPECIFIED);
    // 4 x 2, 2 x 1 and 1 x 1: the chain goes on until both sides are 1.
    EXPECT_EQ(r.levels, 3);
    EXPECT_EQ(r.width, 4);
    EXPECT_EQ(r.height, 2);
    EXPECT_EQ(r.arraySize, 1);
    // 8 + 2 + 1 texels: 44 bytes, padded to 48 with zeros.
    const ByteList& block = Block();
    // The levels lie back to back: level 0 in bytes 0 to 31, level 1 in 32 to 39, level 2 in 40 to
    // 43, then the padding. The fatal check keeps the iterator arithmetic below inside the block.
    ASSERT_EQ(block.size(), 48u);
    for (int i = 0; i < 8; ++i)
    {
        // The first and third bytes change places on the way: texel 5 goes in as 200, 50, 5, 250
        // and comes out as 5, 50, 200, 250.
        const ByteList texel(block.begin() + 4 * i, block.begin() + 4 * i + 4);
        EXPECT_EQ(texel, (ByteList{(uint8_t)i, (uint8_t)(10 * i), 200, (uint8_t)(255 - i)})) << i;
    }
    // 2 x 1: the 2 x 2 boxes of texels (0, 1, 4, 5) and (2, 3, 6, 7).
    EXPECT_EQ(ByteList(block.begin() + 32, block.begin() + 40), (ByteList{2, 25, 200, 252, 4, 45, 200, 250}));
    // 1 x 1: the row below is clamped to the only row.
    EXPECT_EQ(ByteList(block.begin() + 40, block.begin() + 44), (ByteList{3, 35, 200, 251}));
    EXPECT_EQ(ByteList(block.begin() + 44, block.end()), ByteList(4, 0));
    EXPECT_TRUE(log.lines.empty());

    // The texture and its view go with the last reference.
    EXPECT_EQ(manager->GetTextureCount(), 1u);
    texture->Release();
    EXPECT_EQ(manager->GetTextureCount(), 0u);
}

// The sum is 46, and 46 / 4 = 11.5 must come out as 11, so a filter that rounds to nearest would
// fail here.
TEST_F(FlashTextureTest, BoxFilterRoundsDownWithClampedRowsAndColumns)
{
    // Alpha images of 10 and 13, one row (2 x 1) and one column (1 x 2): the
    // 1 x 1 level is (10 + 13 + 10 + 13) / 4 either way, the missing row or
    // column clamped to the only one.
    const ByteList pixels = {10, 13};
    const struct
    {
        // One byte per pixel, so the pitch equals the width and the same two bytes serve both
        // shapes.
        uint32_t width, height, pitch;
    } cases[] = {{2, 1, 2}, {1, 2, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        // Block() expects exactly one request, so each shape starts with an empty list.
        manager->requests.clear();
        GImage image = Image(GImage::FORMAT_A8, c.width, c.height, c.pitch, pixels);
        VeFlashTexture texture(nullptr);
        ASSERT_TRUE(texture.InitFromImage(&image, 0, 0));
        // Alpha images are not padded.
        EXPECT_EQ(Block(), (ByteList{10, 10, 10, 10, 13, 13, 13, 13, 11, 11, 11, 11}));
        EXPECT_EQ(manager->requests[0].levels, 2);
    }
}

// Checks the three source formats against a pitch that is wider than the row. Four-byte and
// three-byte pixels have their first and third bytes swapped, three-byte pixels get alpha 255, and
// an alpha byte is repeated in all four channels.
TEST_F(FlashTextureTest, ConversionsWithAWidePitch)
{
    // 3 x 2 (not a power of two: one level), each row followed by five
    // bytes of 0xEE that must never be read as pixels.
    struct Case
    {
        int32_t format;
        ByteList row0, row1, expected;
    };
    const Case cases[] = {
        {GImage::FORMAT_ARGB32,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24},
         {3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13, 16, 19, 18, 17, 20, 23, 22, 21, 24}},
        {GImage::FORMAT_RGB24,
         {1, 2, 3, 4, 5, 6, 7, 8, 9},
         {10, 11, 12, 13, 14, 15, 16, 17, 18},
         {3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255, 15, 14, 13, 255, 18, 17, 16, 255}},
        {GImage::FORMAT_A8, {1, 2, 3}, {4, 5, 6}, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        manager->requests.clear();
        // The filler goes in after the first row only, so the vector ends with the last real
        // pixel. For the three-byte format the pitch is 9 + 5 = 14 and the vector holds 23 bytes;
        // reading two whole pitches, 28 bytes, would run past the end.
        ByteList pixels = c.row0;
        pixels.insert(pixels.end(), 5, 0xEE);
        pixels.insert(pixels.end(), c.row1.begin(), c.row1.end());
        GImage image = Image(c.format, 3, 2, (uint32_t)c.row0.size() + 5, pixels);
        VeFlashTexture texture(nullptr);
        ASSERT_TRUE(texture.InitFromImage(&image, 0, 0));
        EXPECT_EQ(manager->requests.at(0).levels, 1);
        // With a single level the mip type is MIP_NONE; the images with a chain use MIP_SPECIFIED.
        EXPECT_EQ(manager->requests.at(0).mipType, VeGPUTexture::MIP_NONE);
        ByteList expected = c.expected;
        // All three formats give 3 x 2 x 4 = 24 bytes, but only the alpha image is handed over at
        // that length.
        if (c.format != GImage::FORMAT_A8)
            expected.resize(32, 0);  // 24 bytes padded to 32
        EXPECT_EQ(Block(), expected);
    }
}

TEST_F(FlashTextureTest, SizesClampedToTheImage)
{
    // Width 8 on a 4-wide image reads only the image's 4 x 2 pixels (the
    // vector is exactly that long, so ASan sees any read past it).
    struct Case
    {
        uint32_t width, height;
        uint16_t texWidth, texHeight;
    };
    // Zero means the image's own size, a larger value is cut to it, and a smaller one is kept: 2 x
    // 1 gives a 2 x 1 texture. Each side is handled on its own, as 0 x 1 giving 4 x 1 shows.
    const Case cases[] = {{0, 0, 4, 2}, {8, 0, 4, 2}, {8, 9, 4, 2}, {2, 1, 2, 1}, {0, 1, 4, 1}};
    const ByteList pixels(4 * 2 * 4, 7);
    for (const Case& c : cases)
    {
        // Gives every case its own label, for example 809 for 8 x 9 and 201 for 2 x 1.
        SCOPED_TRACE(c.width * 100 + c.height);
        manager->requests.clear();
        GImage image = Image(GImage::FORMAT_ARGB32, 4, 2, 16, pixels);
        VeFlashTexture texture(nullptr);
        ASSERT_TRUE(texture.InitFromImage(&image, c.width, c.height));
        EXPECT_EQ(manager->requests.at(0).width, c.texWidth);
        EXPECT_EQ(manager->requests.at(0).height, c.texHeight);
        EXPECT_EQ(texture.GetWidth(), c.texWidth);
        EXPECT_EQ(texture.GetHeight(), c.texHeight);
    }
}

// Each bad image must be turned down with exactly one error and before the manager is asked for
// anything.
TEST_F(FlashTextureTest, RefusedImages)
{
    const ByteList pixels(16 * 4, 1);
    struct Case
    {
        const char* what;
        // Held by value, but its pixel pointer still refers to the vector above, which outlives
        // the cases.
        GImage image;
        const char* message;
    };
    GImage noPixels = Image(GImage::FORMAT_ARGB32, 4, 4, 16, pixels);
    noPixels.pData = nullptr;
    // Every row breaks one rule only, so its message shows which check answered. A row of four
    // 4-byte pixels needs 16 bytes, hence the pitch of 15. The 70000-wide image has a sufficient
    // pitch but only 64 bytes behind it, so it must be refused before its pixels are read; 70000
    // also does not fit the 16-bit width of a request.
    const Case cases[] = {
        {"format 5", Image(5, 4, 4, 16, pixels), "unsupported image format 5"},
        {"format 0", Image(0, 4, 4, 16, pixels), "unsupported image format 0"},
        {"no pixels", noPixels, "the image has no pixels"},
        {"no width", Image(GImage::FORMAT_ARGB32, 0, 4, 16, pixels), "the image has no pixels"},
        {"short pitch", Image(GImage::FORMAT_ARGB32, 4, 4, 15, pixels), "pitch 15 is below the image's row of 16"},
        {"too wide", Image(GImage::FORMAT_A8, 70000, 1, 70000, pixels), "texture size 70000 x 1 is too large"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        log.Clear();
        VeFlashTexture texture(nullptr);
        EXPECT_FALSE(texture.InitFromImage(&c.image, 0, 0));
        EXPECT_FALSE(texture.IsDataValid());
        // Fatal, because the next line reads the first log entry for its failure text.
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_TRUE(log.Has(c.message, VE_LOG_ERROR)) << log.lines[0].first;
    }
    EXPECT_TRUE(manager->requests.empty());
}

// A texture object can be initialised again. When the second attempt fails, the first GPU texture
// must be gone as well, so the object never reports valid data left from an earlier image.
TEST_F(FlashTextureTest, FailureDropsTheEarlierTexture)
{
    const ByteList pixels(16, 9);
    GImage image = Image(GImage::FORMAT_A8, 4, 4, 4, pixels);
    VeFlashTexture texture(nullptr);
    ASSERT_TRUE(texture.InitFromImage(&image, 0, 0));
    // From here on creation fails in the manager, although the image is the same one that has just
    // been accepted.
    manager->failBackends = true;
    EXPECT_FALSE(texture.InitFromImage(&image, 0, 0));
    EXPECT_FALSE(texture.IsDataValid());
    EXPECT_TRUE(log.Has("could not create the texture", VE_LOG_ERROR));
    EXPECT_EQ(manager->GetTextureCount(), 0u);
    // A failed attempt leaves the object usable: the next one succeeds and leaves one texture
    // alive, not two.
    manager->failBackends = false;
    EXPECT_TRUE(texture.InitFromImage(&image, 0, 0));
    EXPECT_EQ(manager->GetTextureCount(), 1u);
}

TEST_F(FlashTextureTest, KitSlots)
{
    // Not a real object, only a recognisable address. It may be stored and returned but not
    // dereferenced.
    GRenderer* renderer = reinterpret_cast<GRenderer*>(0x1000);
    VeFlashTexture* texture = new VeFlashTexture(renderer);
    // The calls below go through the base type, as they would from code that knows only GTexture.
    GTexture* kit = texture;
    EXPECT_EQ(kit->GetRenderer(), renderer);
    EXPECT_FALSE(kit->IsDataValid());
    EXPECT_EQ(kit->GetUserData(), 0u);
    kit->SetUserData(0xDEADBEEF);
    EXPECT_EQ(kit->GetUserData(), 0xDEADBEEFu);
    // Null users are accepted. The exact message list checked below also shows that neither call
    // logs anything.
    kit->AddUser(nullptr);
    kit->RemoveUser(nullptr);
    EXPECT_FALSE(kit->InitTextureFromFile("a.png", 4, 4));
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"VeFlashTexture::InitTextureFromFile(): Implement me!"});
    EXPECT_TRUE(log.Has("Implement me!", VE_LOG_ERROR));
    kit->Release();
}

// On the layer's device: what the GPU holds at every level.
class FlashTextureDeviceTest : public D3D10ResourceTest
{
};

// Uses the same image as the chain test above, but reads the levels back from the device, so it
// also covers how the block is split into levels on upload.
TEST_F(FlashTextureDeviceTest, LevelsReadBack)
{
    ByteList pixels;
    for (int i = 0; i < 8; ++i)
        pixels.insert(pixels.end(), {200, (uint8_t)(10 * i), (uint8_t)i, (uint8_t)(255 - i)});
    GImage image = Image(GImage::FORMAT_ARGB32, 4, 2, 16, pixels);
    VeFlashTexture texture(nullptr);
    ASSERT_TRUE(texture.InitFromImage(&image, 0, 0));
    ASSERT_EQ(texture.GetTexture()->GetNumMipLevels(), 3);
    struct Level
    {
        uint32_t width, height;
        ByteList texels;
    };
    ByteList level0;
    for (int i = 0; i < 8; ++i)
        level0.insert(level0.end(), {(uint8_t)i, (uint8_t)(10 * i), 200, (uint8_t)(255 - i)});
    // The same bytes that the recording manager receives for the two smaller levels.
    const Level levels[] = {{4, 2, level0}, {2, 1, {2, 25, 200, 252, 4, 45, 200, 250}}, {1, 1, {3, 35, 200, 251}}};
    for (uint16_t level = 0; level < 3; ++level)
    {
        SCOPED_TRACE(level);
        VeCountedPtr<VeImageData2D> read = texture.GetTexture()->ReadMipLevel(0, level);
        ASSERT_TRUE(read.IsValid());
        ASSERT_EQ(read->GetWidth(), levels[level].width);
        ASSERT_EQ(read->GetHeight(), levels[level].height);
        ASSERT_EQ(read->GetNumChannels(), 4u);
        // The values come back as floats from 0 to 1. Multiplying by 255 and rounding restores the
        // byte; plain truncation could turn 200 into 199.
        const float* values = read->GetData();
        for (size_t i = 0; i < levels[level].texels.size(); ++i)
            EXPECT_EQ((int)std::lround(values[i] * 255.0f), levels[level].texels[i]) << i;
    }
    EXPECT_FALSE(log.Has("", VE_LOG_ERROR));
}

TEST_F(FlashTextureDeviceTest, DeviceRefusal)
{
    const ByteList pixels(4, 1);
    GImage image = Image(GImage::FORMAT_A8, 2, 2, 2, pixels);
    VeFlashTexture texture(nullptr);
    // The refusal comes from the device call itself, below the manager, yet must end in the same
    // error message. It applies to one call only, so the second attempt on the same object
    // succeeds.
    VeD3D10Hooks::FailNextCall("ID3D10Device::CreateTexture2D", E_OUTOFMEMORY);
    EXPECT_FALSE(texture.InitFromImage(&image, 0, 0));
    EXPECT_FALSE(texture.IsDataValid());
    EXPECT_TRUE(log.Has("could not create the texture", VE_LOG_ERROR));
    ASSERT_TRUE(texture.InitFromImage(&image, 0, 0));
    EXPECT_TRUE(texture.IsDataValid());
}
