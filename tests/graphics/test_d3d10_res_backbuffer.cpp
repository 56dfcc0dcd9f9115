// The swap chain's back buffer and depth buffer wrapped by the Direct3D 10
// resource manager after the window manager has made the device (headless),
// and a frame read back and saved as PNG the way frame dumps do it.

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <d3d10_hooks.h>

#include "foundation/VeImageSaver.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/D3D10/VeD3D10GPUResourceView.h"
#include "graphics/D3D10/VeD3D10GPUTexture.h"
#include "graphics/D3D10/VeD3D10WindowManager.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeRenderManager.h"
#include "gpu_test_support.h"
#include "velko_win32/native.h"

namespace {

typedef VeGPUResource R;

class D3D10BackBufferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VeWin32Reset();
        VeWindowManager::ShutDown();
        VeGPUResourceManager::ShutDown();
        VeD3D10Hooks::ClearForcedResults();
        VeD3D10Hooks::SetCallLogging(false);
    }
    void TearDown() override
    {
        VeRenderManager::ShutDown();
        VeGPUResourceManager::ShutDown();
        VeWindowManager::ShutDown();
        EXPECT_FALSE(log.Has("outstanding references exist to the D3D10 device"));
        VeD3D10Hooks::SetCallLogging(false);
        VeD3D10Hooks::ClearForcedResults();
        VeWin32Reset();
    }

    // The device of the window manager, its targets bound, and the resource
    // manager initialised on them, as at engine start-up.
    VeGPUResourceManager* StartEngine(uint32_t width, uint32_t height, uint32_t samples = 1)
    {
        VeDisplaySettings settings;
        settings.windowWidth = width;
        settings.windowHeight = height;
        settings.multiSampleTaps = samples;
        VeD3D10WindowManager* windows = dynamic_cast<VeD3D10WindowManager*>(VeWindowManager::GetPtr());
        EXPECT_NE(windows, nullptr);
        if (!windows || !windows->CreateDevice(settings, nullptr, nullptr))
            return nullptr;
        VeGPUResourceManager* manager = VeGPUResourceManager::GetPtr();
        manager->Initialize(width, height);
        return manager;
    }

    std::string TempPath(const char* name)
    {
        return ::testing::TempDir() + "/velko_res_" + std::to_string(getpid()) + "_" + name;
    }

    LogCapture log;
};

}  // namespace

TEST_F(D3D10BackBufferTest, InitializeWrapsTheBoundTargets)
{
    VeGPUResourceManager* manager = StartEngine(160, 120, 4);
    ASSERT_NE(manager, nullptr);
    VeGPUTexture2DArray* back = manager->GetBackBuffer();
    VeGPUTexture2DArray* depth = manager->GetDefaultZBuffer();
    ASSERT_NE(back, nullptr);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(back->GetFormat(), VE_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(back->GetBindFlags(), (uint32_t)R::BIND_RENDER_TARGET);
    EXPECT_EQ(back->GetBehavior(), R::GPU_RESOURCE_DYNAMIC);
    EXPECT_EQ(back->GetSampleCount(), 4);
    EXPECT_EQ(back->GetWidth(), 160);
    EXPECT_EQ(back->GetHeight(), 120);
    EXPECT_EQ(depth->GetFormat(), VE_FORMAT_D24_UNORM_S8_UINT);
    EXPECT_EQ(depth->GetBindFlags(), (uint32_t)R::BIND_DEPTH_STENCIL);
    ASSERT_TRUE(manager->GetBackBufferView().IsValid());
    ASSERT_TRUE(manager->GetDefaultZBufferView().IsValid());
    EXPECT_EQ(manager->GetBackBufferView()->GetDescription().GetResourceFormat(), VE_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(manager->GetDefaultZBufferView()->GetDescription().GetResourceFormat(), VE_FORMAT_D24_UNORM_S8_UINT);
    // Both are the swap chain's own textures, counted like any texture.
    VeD3D10WindowManager* windows = static_cast<VeD3D10WindowManager*>(VeWindowManager::GetPtr());
    EXPECT_EQ(static_cast<VeD3D10GPUTexture2DArray*>(depth)->GetD3D10Texture(), windows->GetDepthTexture());
    EXPECT_EQ(manager->GetResourceStats().GetValue(VE_STAT_TEX2DCOUNT), 2u);
    EXPECT_EQ(manager->GetResourceStats().GetValue(VE_STAT_RENDERABLECOUNT), 1u);
    EXPECT_EQ(manager->GetResourceStats().GetValue(VE_STAT_DEPTHCOUNT), 1u);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(D3D10BackBufferTest, InitializeWithoutBoundTargetsIsRefused)
{
    VeGPUResourceManager* manager = StartEngine(64, 64);
    ASSERT_NE(manager, nullptr);
    VeGPUResourceManager::ShutDown();
    manager = VeGPUResourceManager::GetPtr();
    ID3D10RenderTargetView* none = nullptr;
    VeD3D10Device::GetDevice()->OMSetRenderTargets(1, &none, nullptr);
    manager->Initialize(64, 64);
    EXPECT_EQ(manager->GetBackBuffer(), nullptr);
    EXPECT_TRUE(log.Has("cannot be wrapped", VE_LOG_ERROR));
}

TEST_F(D3D10BackBufferTest, FrameReadBackAndSavedAsPNG)
{
    const uint32_t width = 96, height = 64;
    VeGPUResourceManager* manager = StartEngine(width, height);
    ASSERT_NE(manager, nullptr);
    VeRenderManager* renderManager = VeRenderManager::GetRef();
    VeGPURenderableResourceViewPtr backView = manager->GetBackBufferView();
    renderManager->SetRenderTargets(1, &backView, manager->GetDefaultZBufferView());
    renderManager->SetClearColor(VeVector4(0, 0, 1, 1));
    renderManager->Clear(true, true, true, 0);
    // A red block copied into the frame at (8, 4).
    VeGPUTexture2DArrayPtr block = manager->CreateTexture2DArray(
        R::GPU_RESOURCE_DYNAMIC, R::BIND_RENDER_TARGET, 0, VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture::MIP_NONE, 1, 16,
        8, 1, 1, 0);
    ASSERT_TRUE(block.IsValid());
    VeGPUResourceDescription range;
    range.Texture2D.nMipLevels = 1;
    range.Texture2D.nArraySize = 1;
    VeGPURenderableResourceViewPtr blockView = block->GetRenderableView(
        VeGPUResourceViewDescription(VE_RENDERABLE_VIEW, VE_FORMAT_R8G8B8A8_UNORM, R::GPU_RESOURCE_TEXTURE_2D_ARRAY,
                                     range));
    const float red[4] = {1, 0, 0, 1};
    VeD3D10Device::GetDevice()->ClearRenderTargetView(
        static_cast<VeD3D10GPURenderableResourceView*>(blockView.get())->GetD3D10View(), red);
    ID3D10Resource* backTexture = static_cast<VeD3D10GPUTexture2DArray*>(manager->GetBackBuffer())->GetD3D10Texture();
    VeD3D10Device::GetDevice()->CopySubresourceRegion(
        backTexture, 0, 8, 4, 0, static_cast<VeD3D10GPUTexture2DArray*>(block.get())->GetD3D10Texture(), 0, nullptr);

    VeCountedPtr<VeImageData2D> frame = manager->GetBackBuffer()->ReadMipLevel(0, 0);
    ASSERT_TRUE(frame.IsValid());
    ASSERT_EQ(frame->GetWidth(), width);
    ASSERT_EQ(frame->GetHeight(), height);
    const std::string path = TempPath("frame.png");
    VeImageSaver saver;
    ASSERT_TRUE(saver.SaveImage(path.c_str(), VE_IMAGE_PNG, frame, VE_IMAGE_SAVEALPHA));

    png_image png;
    memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str())) << png.message;
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
    ASSERT_TRUE(png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) << png.message;
    std::remove(path.c_str());
    ASSERT_EQ(png.width, width);
    ASSERT_EQ(png.height, height);
    auto pixel = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = &pixels[(y * width + x) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    const std::vector<int> blue = {0, 0, 255, 255}, redPixel = {255, 0, 0, 255};
    // Row 0 is the top of the frame.
    EXPECT_EQ(pixel(0, 0), blue);
    EXPECT_EQ(pixel(8, 4), redPixel);
    EXPECT_EQ(pixel(23, 11), redPixel);
    EXPECT_EQ(pixel(24, 11), blue);
    EXPECT_EQ(pixel(8, 12), blue);
    EXPECT_EQ(pixel(width - 1, height - 1), blue);
}
