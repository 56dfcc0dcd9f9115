// A frame through the render manager on the window manager's device and swap
// chain (headless): the back buffer cleared and a triangle drawn, checked in
// the pixels read back; and the viewport the window manager sets on its own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "d3d10_hooks.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/D3D10/VeD3D10GPUTexture.h"
#include "graphics/D3D10/VeD3D10WindowManager.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeRenderManager.h"
#include "tests/graphics/gpu_test_support.h"
#include "velko_win32/native.h"

namespace {

// Shared by the window settings, the texture wrapper and the readback, which must agree on the
// size for the copy and the pixel offsets to hold.
const uint16_t kWidth = 160, kHeight = 120;

// Gives each test a new device on the shared window manager and takes it down again. The managers
// are global, so the order of setup and teardown matters.
class Frame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VeWin32Reset();
        // Shuts down a manager left by an earlier test before GetPtr is called, so its device and
        // settings don't carry over.
        VeWindowManager::ShutDown();
        VeD3D10Hooks::ClearForcedResults();
        VeD3D10Hooks::SetCallLogging(false);
        // The cast gives null if the window manager is of another kind, and the ASSERT then stops
        // before it is used.
        manager = dynamic_cast<VeD3D10WindowManager*>(VeWindowManager::GetPtr());
        ASSERT_NE(nullptr, manager);
        settings.windowWidth = kWidth;
        settings.windowHeight = kHeight;
        ASSERT_TRUE(manager->CreateDevice(settings, nullptr, nullptr));
    }
    void TearDown() override
    {
        // Goes from user to owner: the render manager lets go first, then the wrapped back buffer,
        // then the resource manager, and the window manager with the device last.
        VeRenderManager::ShutDown();
        // Null in tests that never called BackBufferView, where delete does nothing.
        delete backBuffer;
        VeGPUResourceManager::ShutDown();
        VeD3D10Hooks::SetCallLogging(false);
        VeWindowManager::ShutDown();
        // Checked after the shutdown, when a leaked device reference would be reported. A test
        // that forgets to release a shader can therefore fail here.
        EXPECT_FALSE(log.Has("outstanding references", VE_LOG_ERROR));
        VeWin32Reset();
    }

    // The swap chain's buffer as an engine texture with its target view.
    VeGPURenderableResourceViewPtr BackBufferView()
    {
        ID3D10Texture2D* texture = nullptr;
        EXPECT_EQ(S_OK, manager->GetSwapChain()->GetBuffer(0, __uuidof(ID3D10Texture2D), (void**)&texture));
        // Wraps the swap chain's texture, so size and format must describe that buffer. TearDown
        // deletes only the last wrapper stored here, so call this once per test.
        backBuffer = new VeD3D10GPUTexture2DArray(VeGPUResource::GPU_RESOURCE_DYNAMIC,
                                                  VeGPUResource::BIND_RENDER_TARGET, 0, VE_FORMAT_R8G8B8A8_UNORM,
                                                  VeGPUTexture::MIP_NONE, 1, 1, 0, kWidth, kHeight, 1);
        backBuffer->SetD3D10Texture(texture);
        return backBuffer->GetRenderableView(ViewDesc(VE_RENDERABLE_VIEW, VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY,
                                                      0, 1, 0, 1));
    }

    // Level 0 of the back buffer, kWidth x kHeight RGBA8 texels.
    std::vector<unsigned char> ReadBackBuffer()
    {
        ID3D10Device* device = VeD3D10Device::GetDevice();
        // The CPU can't map a render target directly, so the pixels go through a staging texture.
        // CopyResource needs it to match the back buffer in size, level count and sample count.
        D3D10_TEXTURE2D_DESC d = {kWidth, kHeight, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D10_USAGE_STAGING, 0,
                                  D3D10_CPU_ACCESS_READ, 0};
        ID3D10Texture2D* staging = nullptr;
        std::vector<unsigned char> pixels;
        // A failure here or in Map gives an empty vector, which the caller catches by checking the
        // size.
        if (FAILED(device->CreateTexture2D(&d, nullptr, &staging)))
            return pixels;
        device->CopyResource(staging, backBuffer->GetD3D10Texture());
        D3D10_MAPPED_TEXTURE2D mapped = {};
        if (SUCCEEDED(staging->Map(0, D3D10_MAP_READ, 0, &mapped)))
        {
            for (UINT y = 0; y < kHeight; ++y)
            {
                // Rows are found by RowPitch, because the driver may pad them beyond the 4 * 160 =
                // 640 bytes of texels. Only those 640 bytes are kept, so the result is tightly
                // packed.
                const unsigned char* row = (const unsigned char*)mapped.pData + (size_t)y * mapped.RowPitch;
                pixels.insert(pixels.end(), row, row + 4 * kWidth);
            }
            staging->Unmap(0);
        }
        staging->Release();
        return pixels;
    }

    static std::vector<unsigned char> Pixel(const std::vector<unsigned char>& pixels, int x, int y)
    {
        // With 160 texels a row, pixel (80, 60) starts at byte (60 * 160 + 80) * 4 = 38720. The
        // coordinates are not checked and must lie inside the image.
        const unsigned char* p = &pixels[((size_t)y * kWidth + x) * 4];
        return std::vector<unsigned char>(p, p + 4);
    }

    // The caller must release the returned code. A compile failure is reported with the compiler's
    // own text but doesn't stop the test, so the caller also checks for null.
    static ID3D10Blob* Compile(const char* source, const char* profile)
    {
        ID3D10Blob* code = nullptr;
        ID3D10Blob* errors = nullptr;
        HRESULT hr =
            D3D10CompileShader(source, strlen(source), "frame", nullptr, nullptr, "main", profile, 0, &code, &errors);
        EXPECT_EQ(S_OK, hr) << (errors ? (const char*)errors->GetBufferPointer() : "");
        if (errors)
            errors->Release();
        return code;
    }

    VeD3D10WindowManager* manager = nullptr;
    VeD3D10GPUTexture2DArray* backBuffer = nullptr;
    VeDisplaySettings settings;
    // A member, so it captures from before SetUp until after the checks in TearDown.
    LogCapture log;
};

TEST_F(Frame, ClearAndTriangleReachTheBackBuffer)
{
    VeRenderManager* rm = VeRenderManager::GetPtr();
    VeGPURenderableResourceViewPtr view = BackBufferView();
    ASSERT_TRUE(view.IsValid());
    rm->SetRenderTargets(1, &view, VeGPUDepthStencilResourceViewPtr());

    // A triangle with its apex at the top, in the middle of the target.
    ID3D10Blob* vsCode = Compile("float4 main(uint id : SV_VertexID) : SV_Position\n"
                                 "{\n"
                                 "    float2 p[3] = { float2(-0.5, -0.5), float2(0.0, 0.5), float2(0.5, -0.5) };\n"
                                 "    return float4(p[id], 0.5, 1.0);\n"
                                 "}\n",
                                 "vs_4_0");
    ID3D10Blob* psCode = Compile("float4 main() : SV_Target { return float4(1.0, 0.0, 0.0, 1.0); }\n", "ps_4_0");
    ASSERT_TRUE(vsCode && psCode);
    ID3D10VertexShader* vs = nullptr;
    ID3D10PixelShader* ps = nullptr;
    ASSERT_EQ(S_OK, VeD3D10Device::CreateVertexShader(vsCode, &vs));
    ASSERT_EQ(S_OK, VeD3D10Device::CreatePixelShader(psCode, &ps));
    vsCode->Release();
    psCode->Release();
    VeD3D10Device::SetShaders(vs, nullptr, ps);
    // No input layout or vertex buffer is needed, since the vertex shader makes its positions from
    // the vertex index.
    VeD3D10Device::SetInputLayout(nullptr);

    rm->SetClearColor(VeVector4(0.0f, 0.0f, 1.0f, 1.0f));
    rm->BeginScene();
    rm->Clear(true, false, false, 0);
    rm->DrawNonIndexed(VeRenderManager::TRIANGLE_LIST, 3, 0);
    rm->EndScene();
    manager->PresentWindow();

    const std::vector<unsigned char> pixels = ReadBackBuffer();
    // Expects 4 * 160 * 120 = 76800 bytes; stopping here also keeps Pixel from indexing an empty
    // vector.
    ASSERT_EQ(4u * kWidth * kHeight, pixels.size());
    const std::vector<unsigned char> blue = {0, 0, 255, 255}, red = {255, 0, 0, 255};
    // In pixels the apex is (80, 30) and the base runs from (40, 90) to (120, 90). At y = 35 the
    // triangle is only about 7 pixels wide, so (80, 35) is inside and (30, 35) is not; an
    // upside-down image would fail.
    const struct
    {
        int x, y;
        const std::vector<unsigned char>& colour;
    } probes[] = {
        {80, 60, red}, {80, 35, red}, {45, 88, red}, {115, 88, red},  // inside
        {2, 2, blue},     {157, 117, blue}, {80, 100, blue},  {30, 35, blue},     // outside
    };
    for (const auto& probe : probes)
        EXPECT_EQ(probe.colour, Pixel(pixels, probe.x, probe.y)) << probe.x << ", " << probe.y;
    EXPECT_EQ(1, rm->GetFrameStats()->GetValue(VE_STAT_TRIANGLE_COUNT));
    EXPECT_EQ(1, rm->GetFrameStats()->GetValue(VE_STAT_CLEAR_CALLS));

    // Unbinds the shaders first, so the device keeps no reference once the test releases its own.
    VeD3D10Device::SetShaders(nullptr, nullptr, nullptr);
    vs->Release();
    ps->Release();
}

TEST_F(Frame, TheWindowManagersOwnViewportIsNeverHidden)
{
    VeRenderManager* rm = VeRenderManager::GetPtr();
    rm->Viewport(0, 0, 10, 10);
    // A new device: the window manager sets its viewport on the device directly.
    manager->ReleaseDevice();
    ASSERT_TRUE(manager->CreateDevice(settings, nullptr, nullptr));
    uint32_t x, y, w, h;
    // Must report the 160 set for the new device and not the 10 remembered from the old one.
    rm->GetViewport(x, y, w, h);
    EXPECT_EQ(kWidth, w);
    // Repeats the earlier request on purpose: if the old values were still remembered, it could be
    // skipped as unchanged and the viewport would stay at full size.
    rm->Viewport(0, 0, 10, 10);
    rm->GetViewport(x, y, w, h);
    EXPECT_EQ(10u, w);
    EXPECT_EQ(10u, h);
}

}  // namespace
