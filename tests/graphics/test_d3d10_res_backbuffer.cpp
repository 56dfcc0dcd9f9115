// The swap chain's back buffer and depth buffer wrapped by the Direct3D 10
// resource manager after the window manager has made the device (headless),
// and a frame drawn, read back and saved as PNG the way frame dumps do it.

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <d3d10_hooks.h>

#include "foundation/VeImageSaver.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/D3D10/VeD3D10GPUBuffer.h"
#include "graphics/D3D10/VeD3D10GPUResourceView.h"
#include "graphics/D3D10/VeD3D10GPUTexture.h"
#include "graphics/D3D10/VeD3D10WindowManager.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeRenderManager.h"
#include "gpu_test_support.h"
#include "velko_win32/native.h"

namespace {

// Starts the engine headless with a Direct3D 10 window manager and checks how the resource manager
// wraps the targets that the new device has bound. StartEngine creates the device first and then
// initialises the resource manager, because the wrapping reads the device's current bindings. One
// test inspects the wrappers and their statistics, one unbinds the targets and expects a refusal,
// and the last draws a triangle and follows the pixels through read-back, PNG saving and PNG
// decoding. The managers are process-wide, so the fixture shuts them down before and after each
// test.
typedef VeGPUResource R;

class D3D10BackBufferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The same clean-up runs here as well as in TearDown, so managers, forced results or call
        // logging left over from other tests in the process cannot change the outcome.
        VeWin32Reset();
        VeWindowManager::ShutDown();
        VeGPUResourceManager::ShutDown();
        VeD3D10Hooks::ClearForcedResults();
        VeD3D10Hooks::SetCallLogging(false);
    }
    void TearDown() override
    {
        // Users go before what they use: the render manager and the resource manager let go of
        // their device objects before the window manager shuts down. In another order, references
        // still held could show up in the log check below.
        VeRenderManager::ShutDown();
        VeGPUResourceManager::ShutDown();
        VeWindowManager::ShutDown();
        // This runs after the shutdowns, since a leak message can only be found once the device
        // has been torn down. It makes a forgotten Release in a test body a failure of that test.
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
        // The EXPECT above records a failure but does not stop the helper, so the null case is
        // tested again here. Callers get null when no device exists and must assert on the result
        // before using it.
        if (!windows || !windows->CreateDevice(settings, nullptr, nullptr))
            return nullptr;
        VeGPUResourceManager* manager = VeGPUResourceManager::GetPtr();
        manager->Initialize(width, height);
        return manager;
    }

    static std::vector<uint8_t> Compile(const char* source, const char* profile)
    {
        ID3D10Blob* code = nullptr;
        ID3D10Blob* errors = nullptr;
        // The entry point is fixed to "main", so each shader source has to use that name. On
        // failure the compiler's message goes into the test output and the returned vector stays
        // empty.
        HRESULT hr = D3D10CompileShader(source, strlen(source), nullptr, nullptr, nullptr, "main", profile, 0, &code,
                                        &errors);
        EXPECT_EQ(hr, S_OK) << (errors ? (const char*)errors->GetBufferPointer() : "");
        std::vector<uint8_t> bytes;
        if (code)
        {
            const uint8_t* p = (const uint8_t*)code->GetBufferPointer();
            // The bytecode is copied out because the blob's memory goes away with its Release.
            bytes.assign(p, p + code->GetBufferSize());
            code->Release();
        }
        if (errors)
            errors->Release();
        return bytes;
    }

    std::string TempPath(const char* name)
    {
        // The process id keeps test processes running at the same time from overwriting each
        // other's files.
        return ::testing::TempDir() + "/velko_res_" + std::to_string(getpid()) + "_" + name;
    }

    // As a fixture member it exists before SetUp and until after TearDown, which is why TearDown
    // can still search it for messages from the shutdown.
    LogCapture log;
};

}  // namespace

TEST_F(D3D10BackBufferTest, InitializeWrapsTheBoundTargets)
{
    // Four samples are requested so that the sample count read from the wrapper differs from the
    // helper's default of 1.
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
    // Comparing pointers shows that the wrapper holds the window manager's own depth texture and
    // not a copy of it.
    EXPECT_EQ(static_cast<VeD3D10GPUTexture2DArray*>(depth)->GetD3D10Texture(), windows->GetDepthTexture());
    // Two textures in total: the back buffer is the one renderable and the depth buffer the one
    // depth texture.
    EXPECT_EQ(manager->GetResourceStats().GetValue(VE_STAT_TEX2DCOUNT), 2u);
    EXPECT_EQ(manager->GetResourceStats().GetValue(VE_STAT_RENDERABLECOUNT), 1u);
    EXPECT_EQ(manager->GetResourceStats().GetValue(VE_STAT_DEPTHCOUNT), 1u);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(D3D10BackBufferTest, InitializeWithoutBoundTargetsIsRefused)
{
    VeGPUResourceManager* manager = StartEngine(64, 64);
    ASSERT_NE(manager, nullptr);
    // Only the resource manager is replaced; the window manager and its device stay alive. The
    // next GetPtr therefore gives a manager that has not wrapped anything yet.
    VeGPUResourceManager::ShutDown();
    manager = VeGPUResourceManager::GetPtr();
    ID3D10RenderTargetView* none = nullptr;
    // A null view in slot 0 and a null depth view unbind both targets, which leaves Initialize
    // nothing to wrap although the swap chain still exists.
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
    // Opaque blue marks the pixels the triangle does not cover; it reads back as the bytes 0, 0,
    // 255, 255.
    renderManager->SetClearColor(VeVector4(0, 0, 1, 1));
    renderManager->Clear(true, true, true, 0);

    // The upper-left half of the frame, in the colour of a shadowed constant
    // buffer whose contents changed after creation.
    const float corners[] = {-1, 1, 1, 1, -1, -1};
    VeMemoryBuffer* vertexData = VeMemoryBuffer::Allocate(sizeof(corners));
    memcpy(vertexData->GetData(), corners, sizeof(corners));
    // The stride of 8 is two floats, and 3 vertices of 8 bytes make the 24 bytes of the corner
    // array. The corners run clockwise on screen, which Direct3D treats as front-facing by
    // default, so the triangle is not culled.
    VeCountedPtr<VeGPUVertexBuffer> vertices = manager->CreateResourceVertex(
        R::GPU_RESOURCE_STATIC, 8, 3, VeCountedPtr<VeMemoryBuffer>(vertexData));
    const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    VeMemoryBuffer* colorData = VeMemoryBuffer::Allocate(sizeof(red));
    memcpy(colorData->GetData(), red, sizeof(red));
    // The buffer starts out red and is rewritten as green before the draw. If the changed shadow
    // copy never reached the device, the triangle would come out red and the pixel checks would
    // fail.
    VeCountedPtr<VeConstantBuffer> color =
        manager->CreateConstantBuffer(R::GPU_RESOURCE_DYNAMIC, 16, VeCountedPtr<VeMemoryBuffer>(colorData), true);
    ASSERT_TRUE(vertices.IsValid() && color.IsValid());
    void* colorBytes = color->Lock(R::MAP_WRITE_DISCARD, false);
    ASSERT_NE(colorBytes, nullptr);
    memcpy(colorBytes, green, sizeof(green));
    ASSERT_TRUE(color->Unmap());

    ID3D10Device* device = VeD3D10Device::GetDevice();
    ID3D10VertexShader* vertexShader = nullptr;
    ID3D10PixelShader* pixelShader = nullptr;
    ID3D10InputLayout* layout = nullptr;
    std::vector<uint8_t> vsCode =
        Compile("float4 main(float2 p : POSITION) : SV_Position { return float4(p, 0.5, 1); }", "vs_4_0");
    std::vector<uint8_t> psCode =
        Compile("cbuffer Colour : register(b0) { float4 colour; }; float4 main() : SV_Target { return colour; }",
                "ps_4_0");
    ASSERT_EQ(device->CreateVertexShader(vsCode.data(), vsCode.size(), &vertexShader), S_OK);
    ASSERT_EQ(device->CreatePixelShader(psCode.data(), psCode.size(), &pixelShader), S_OK);
    const D3D10_INPUT_ELEMENT_DESC element = {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0,
                                              D3D10_INPUT_PER_VERTEX_DATA, 0};
    // The layout is checked against the input signature inside the vertex shader's bytecode, so
    // this needs vsCode and a POSITION semantic that matches the shader.
    ASSERT_EQ(device->CreateInputLayout(&element, 1, vsCode.data(), vsCode.size(), &layout), S_OK);
    VeD3D10Device::SetShaders(vertexShader, nullptr, pixelShader);
    VeD3D10Device::SetInputLayout(layout);
    ID3D10Buffer* constants = static_cast<VeD3D10ConstantBuffer*>(color.get())->GetD3D10Buffer();
    // Slot 0 matches register(b0) in the pixel shader.
    VeD3D10Device::SetPSConstantBuffers(0, 1, &constants);
    ID3D10Buffer* stream = static_cast<VeD3D10GPUVertexBuffer*>(vertices.get())->GetD3D10Buffer();
    const UINT stride = 8, offset = 0;
    device->IASetVertexBuffers(0, 1, &stream, &stride, &offset);
    renderManager->DrawNonIndexed(VeRenderManager::TRIANGLE_LIST, 3, 0);
    // The device module keeps its own references to what it binds.
    vertexShader->Release();
    pixelShader->Release();
    layout->Release();

    VeCountedPtr<VeImageData2D> frame = manager->GetBackBuffer()->ReadMipLevel(0, 0);
    ASSERT_TRUE(frame.IsValid());
    ASSERT_EQ(frame->GetWidth(), width);
    ASSERT_EQ(frame->GetHeight(), height);
    const std::string path = TempPath("frame.png");
    VeImageSaver saver;
    ASSERT_TRUE(saver.SaveImage(path.c_str(), VE_IMAGE_PNG, frame, VE_IMAGE_SAVEALPHA));

    png_image png;
    // libpng's simplified API requires a zeroed structure with the version set before reading
    // begins.
    memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str())) << png.message;
    // The format is chosen between the begin and finish calls, and before PNG_IMAGE_SIZE, which
    // depends on it. With 4 bytes per pixel the buffer is 96 * 64 * 4 = 24576 bytes.
    png.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
    ASSERT_TRUE(png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) << png.message;
    // Once the pixels are in memory the file is not needed, and removing it before the remaining
    // checks keeps a failed one from leaving it behind.
    std::remove(path.c_str());
    ASSERT_EQ(png.width, width);
    ASSERT_EQ(png.height, height);
    auto pixel = [&](uint32_t x, uint32_t y) {
        // Rows are tightly packed, as the row stride of 0 above asks for. Pixel (1, 1) starts at
        // byte (1 * 96 + 1) * 4 = 388.
        const uint8_t* p = &pixels[(y * width + x) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    const std::vector<int> blue = {0, 0, 255, 255}, greenPixel = {0, 255, 0, 255};
    // Row 0 is the top of the frame.
    EXPECT_EQ(pixel(1, 1), greenPixel);
    // A pixel is inside the triangle when x / 96 + y / 64, taken at its centre, is below 1. Here
    // 88.5 / 96 + 2.5 / 64 is about 0.96, just inside, while (88, 56) gives about 1.80 and stays
    // blue. A flipped or mirrored image would fail one of these corners.
    EXPECT_EQ(pixel(width - 8, 2), greenPixel);
    EXPECT_EQ(pixel(2, height - 8), greenPixel);
    EXPECT_EQ(pixel(width - 1, height - 1), blue);
    EXPECT_EQ(pixel(width - 8, height - 8), blue);
}
