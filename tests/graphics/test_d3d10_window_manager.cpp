// The Direct3D 10 window manager on the headless layer: the adapter
// description, the availability probe, the device and swap chain from the
// display settings with every failure, the display-mode check, frames drawn
// and presented through the message loop, and the ordered release.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "d3d10_hooks.h"
#include "foundation/VeLogManager.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/D3D10/VeD3D10WindowManager.h"
#include "tests/graphics/log_capture.h"
#include "velko_win32/native.h"

namespace {

// Drives the process-wide VeD3D10WindowManager through device creation, presenting and release,
// with VeD3D10Hooks steering the Direct3D side: it forces results for named entry points, supplies
// the adapter text and display modes, and records calls as text. The D3D10Manager fixture resets
// that shared state around each test, and its LogCapture gathers the engine's log lines, so return
// values, recorded calls and log lines can be checked together. Order matters: hooks are set
// before the call they should affect, and logs are cleared just before the step under test.
// Recorded calls include their arguments, so Contains searches for a piece of text.
bool Contains(const std::vector<std::string>& calls, const std::string& text)
{
    for (const std::string& call : calls)
        if (call.find(text) != std::string::npos)
            return true;
    return false;
}

// A test starts without a window manager and builds one by calling Manager(), after it has set any
// hooks that the construction should see.
class D3D10Manager : public ::testing::Test
{
protected:
    // The same state is reset here and in TearDown, so nothing left behind by another test in the
    // process can reach this one. The manager is shut down so that the next GetPtr builds a new
    // one.
    void SetUp() override
    {
        VeWin32Reset();
        VeWindowManager::ShutDown();
        VeD3D10Hooks::ClearForcedResults();
        VeD3D10Hooks::SetCallLogging(false);
        VeD3D10Hooks::ClearCallLog();
        VeD3D10Hooks::SetAdapterDescription(nullptr);
        VeD3D10Hooks::SetDisplayModes(nullptr, 0);
    }
    // Shutting the manager down releases everything the device was made with.
    void TearDown() override
    {
        // Dropped so that the check for outstanding references sees only what ShutDown logs.
        log.lines.clear();
        VeWindowManager::ShutDown();
        EXPECT_FALSE(log.Has("outstanding references", VE_LOG_ERROR));
        EXPECT_EQ(nullptr, VeD3D10Device::GetDevice());
        // The hooks are static and outlive the fixture, so they are put back for whatever test
        // runs next.
        VeD3D10Hooks::SetCallLogging(false);
        VeD3D10Hooks::ClearForcedResults();
        VeD3D10Hooks::SetAdapterDescription(nullptr);
        VeD3D10Hooks::SetDisplayModes(nullptr, 0);
        VeWin32Reset();
    }

    // EXPECT is used because an ASSERT macro returns without a value and does not compile in a
    // function that has to return a pointer.
    VeD3D10WindowManager* Manager()
    {
        VeD3D10WindowManager* m = dynamic_cast<VeD3D10WindowManager*>(VeWindowManager::GetPtr());
        EXPECT_NE(nullptr, m);
        return m;
    }
    // Clears before switching on, so the log begins with the very next call. Logging then stays
    // on, and later reads in the same test need no new start.
    void StartCallLog()
    {
        VeD3D10Hooks::ClearCallLog();
        VeD3D10Hooks::SetCallLogging(true);
    }
    // Reading empties the log: each result holds only what was recorded since the previous read or
    // StartCallLog. A test that needs the list more than once keeps the copy.
    std::vector<std::string> Calls()
    {
        std::vector<std::string> calls = VeD3D10Hooks::GetCallLog();
        VeD3D10Hooks::ClearCallLog();
        return calls;
    }
    // Width and height differ, so swapping them would show in the tests. The other settings keep
    // their defaults, and the cases rely on that.
    static VeDisplaySettings Small()
    {
        VeDisplaySettings s;
        s.windowWidth = 160;
        s.windowHeight = 120;
        return s;
    }

    // Captures from before the manager is built until after TearDown. An entry of lines pairs the
    // text (first) with its level (second).
    LogCapture log;
};

TEST_F(D3D10Manager, TheProcessManagerDescribesTheFirstAdapter)
{
    // Wide text keeps each character's low byte (U+0141 gives 'A') and loses
    // the white space around it.
    VeD3D10Hooks::SetAdapterDescription(L" \t Fake GPU \u0141  \n");
    // Building the manager reads the adapter text, so the hook above has to be set before this
    // line. Only the ends are trimmed; the spaces between the words stay.
    VeD3D10WindowManager* m = Manager();
    EXPECT_STREQ("Fake GPU A", m->GetGPUDescription().GetText());
    // The adapter description fills in the description alone; vendor and driver version still read
    // UNDEFINED.
    EXPECT_STREQ("UNDEFINED", m->GetGPUVendor().GetText());
    EXPECT_STREQ("UNDEFINED", m->GetGPUDriverVersion().GetText());

    // With no text set, the adapter reports the hooks' renderer name. Reading again replaces the
    // earlier text, and this name is what the failures below must leave in place.
    VeD3D10Hooks::SetAdapterDescription(nullptr);
    ASSERT_TRUE(m->ReadAdapterDescription());
    EXPECT_EQ(VeD3D10Hooks::GetRendererName(), m->GetGPUDescription().GetText());

    // Whatever DXGI fails at, the description stays and nothing is logged;
    // an adapter that was not given is never asked.
    struct Case
    {
        const char* entryPoint;
        HRESULT result;
    };
    // Listed in the order in which DXGI is asked: factory, adapter, description. EnumAdapters
    // appears twice because DXGI_ERROR_NOT_FOUND is its normal answer for an index past the last
    // adapter, while E_OUTOFMEMORY is a real error; both must end the same way.
    const Case cases[] = {
        {"CreateDXGIFactory", E_FAIL},
        {"IDXGIFactory::EnumAdapters", DXGI_ERROR_NOT_FOUND},
        {"IDXGIFactory::EnumAdapters", E_OUTOFMEMORY},
        {"IDXGIAdapter::GetDesc", E_FAIL},
    };
    // A new text is on offer, so a read that went through despite the failure would show up as
    // "Other GPU".
    VeD3D10Hooks::SetAdapterDescription(L"Other GPU");
    log.lines.clear();
    for (const Case& c : cases)
    {
        VeD3D10Hooks::FailNextCall(c.entryPoint, c.result);
        StartCallLog();
        EXPECT_FALSE(m->ReadAdapterDescription()) << c.entryPoint;
        // GetDesc may be recorded only when it is itself the failing call, so the first three
        // cases expect false and the last expects true.
        EXPECT_EQ(std::string(c.entryPoint) == "IDXGIAdapter::GetDesc", Contains(Calls(), "GetDesc")) << c.entryPoint;
        EXPECT_STREQ(VeD3D10Hooks::GetRendererName().c_str(), m->GetGPUDescription().GetText());
    }
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(D3D10Manager, TheApiProbeNeedsNoWindow)
{
    VeD3D10WindowManager* m = Manager();
    StartCallLog();
    EXPECT_TRUE(m->IsAPIAvailable());
    // Comparing the whole list proves that the probe makes this one call and no other: default
    // adapter, driver type 0 (hardware) and no creation flags.
    EXPECT_EQ(Calls(), std::vector<std::string>{"D3D10CreateDevice((nil), 0, (nil), 0x0, 29)"});
    // S_FALSE is the telling case: SUCCEEDED accepts it, yet the probe has to answer false, so a
    // mere success test in IsAPIAvailable would break this.
    for (HRESULT result : {E_FAIL, S_FALSE})
    {
        VeD3D10Hooks::FailNextCall("D3D10CreateDevice", result);
        EXPECT_FALSE(m->IsAPIAvailable()) << std::hex << result;
    }
}

// What the device, swap chain and views are made with, by settings.
TEST_F(D3D10Manager, DeviceFollowsTheDisplaySettings)
{
    // change edits a copy of Small() before creation; color, depth and multisampled are what the
    // finished views and depth texture must then report.
    struct Case
    {
        const char* what;
        std::function<void(VeDisplaySettings&)> change;
        DXGI_FORMAT color, depth;
        bool multisampled;
    };
    // Cases that set only one of the depth and stencil fields lean on defaults of 24 and 8 bits.
    // DXGI has no 16 + 8 format, so that request moves up to 24 + 8, while 24 bits without stencil
    // become a 32-bit float.
    const Case cases[] = {
        {"defaults", [](VeDisplaySettings&) {}, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_D24_UNORM_S8_UINT, false},
        {"10-bit colour", [](VeDisplaySettings& s) { s.backBufferColorBits = 10; }, DXGI_FORMAT_R10G10B10A2_UNORM,
         DXGI_FORMAT_D24_UNORM_S8_UINT, false},
        {"16 + 8 takes 24 + 8", [](VeDisplaySettings& s) { s.depthBits = 16; }, DXGI_FORMAT_R8G8B8A8_UNORM,
         DXGI_FORMAT_D24_UNORM_S8_UINT, false},
        {"16 + 0", [](VeDisplaySettings& s) { s.depthBits = 16; s.stencilBits = 0; }, DXGI_FORMAT_R8G8B8A8_UNORM,
         DXGI_FORMAT_D16_UNORM, false},
        {"24 + 0 takes 32-bit float", [](VeDisplaySettings& s) { s.stencilBits = 0; }, DXGI_FORMAT_R8G8B8A8_UNORM,
         DXGI_FORMAT_D32_FLOAT, false},
        {"32 + 8", [](VeDisplaySettings& s) { s.depthBits = 32; }, DXGI_FORMAT_R8G8B8A8_UNORM,
         DXGI_FORMAT_D32_FLOAT_S8X24_UINT, false},
        {"4 taps", [](VeDisplaySettings& s) { s.multiSampleTaps = 4; }, DXGI_FORMAT_R8G8B8A8_UNORM,
         DXGI_FORMAT_D24_UNORM_S8_UINT, true},
        {"flush on draw without the debug layer", [](VeDisplaySettings& s) { s.d3d10FlushOnDraw = true; },
         DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_D24_UNORM_S8_UINT, false},
    };
    VeD3D10WindowManager* m = Manager();
    // The cases share one manager, so each pass has to release its device before the next
    // CreateDevice.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        VeDisplaySettings s = Small();
        c.change(s);
        log.lines.clear();
        ASSERT_TRUE(m->CreateDevice(s, nullptr, nullptr));
        // Matters most for the last case: flush on draw without the debug layer is passed over
        // silently and creation still succeeds.
        EXPECT_TRUE(log.lines.empty());
        ASSERT_NE(nullptr, VeD3D10Device::GetDevice());
        EXPECT_FALSE(VeD3D10Device::IsDebugLayerActive());

        D3D10_RENDER_TARGET_VIEW_DESC rd;
        m->GetBackBufferView()->GetDesc(&rd);
        EXPECT_EQ(c.color, rd.Format);
        // The view dimension has to follow the sample count: Direct3D 10 takes a plain 2D view
        // only on a single-sampled texture, so 4 taps need the multisampled kind here and for the
        // depth view.
        EXPECT_EQ(c.multisampled ? D3D10_RTV_DIMENSION_TEXTURE2DMS : D3D10_RTV_DIMENSION_TEXTURE2D, rd.ViewDimension);
        D3D10_TEXTURE2D_DESC td;
        m->GetDepthTexture()->GetDesc(&td);
        EXPECT_EQ(c.depth, td.Format);
        EXPECT_EQ(160u, td.Width);
        EXPECT_EQ(120u, td.Height);
        EXPECT_EQ(s.multiSampleTaps, td.SampleDesc.Count);
        EXPECT_EQ((UINT)D3D10_BIND_DEPTH_STENCIL, td.BindFlags);
        D3D10_DEPTH_STENCIL_VIEW_DESC dd;
        m->GetDepthStencilView()->GetDesc(&dd);
        EXPECT_EQ(c.depth, dd.Format);
        EXPECT_EQ(c.multisampled ? D3D10_DSV_DIMENSION_TEXTURE2DMS : D3D10_DSV_DIMENSION_TEXTURE2D, dd.ViewDimension);
        m->ReleaseDevice();
        EXPECT_EQ(nullptr, m->GetSwapChain());
        EXPECT_EQ(nullptr, VeD3D10Device::GetDevice());
    }
}

TEST_F(D3D10Manager, SwapChainTargetsAndViewportFromTheSettings)
{
    VeD3D10WindowManager* m = Manager();
    VeDisplaySettings s = Small();
    // Chosen to be recognisable when read back from the swap chain description; switching vsync
    // off changes the interval passed to Present.
    s.numBackBuffers = 3;
    s.monitorRefreshRate = 60;
    s.waitForVSync = false;
    StartCallLog();
    ASSERT_TRUE(m->CreateDevice(s, nullptr, nullptr));
    std::vector<std::string> calls = Calls();
    ASSERT_FALSE(calls.empty());
    // Creation must be the first recorded call. The second argument is the driver type (0 is
    // hardware) and the fourth the creation flags (0x1 is single-threaded). Only the start of the
    // text is compared.
    EXPECT_EQ(0u, calls[0].find("D3D10CreateDeviceAndSwapChain((nil), 0, (nil), 0x1, 29, 160x120 R8G8B8A8_UNORM"))
        << calls[0];
    char targets[128];
    // The pointers differ from run to run, so the expected text is built from the manager's own
    // views. It works only while %p prints them as the call log does.
    snprintf(targets, sizeof(targets), "ID3D10Device::OMSetRenderTargets(1, %p, %p)", (void*)m->GetBackBufferView(),
             (void*)m->GetDepthStencilView());
    EXPECT_TRUE(Contains(calls, targets));
    EXPECT_TRUE(Contains(calls, "ID3D10Device::RSSetViewports(1, (0, 0, 160, 120, 0, 1))"));

    DXGI_SWAP_CHAIN_DESC desc;
    ASSERT_EQ(S_OK, m->GetSwapChain()->GetDesc(&desc));
    EXPECT_EQ(3u, desc.BufferCount);
    // A refresh rate of 60 is passed on as the fraction 60/1.
    EXPECT_EQ(60u, desc.BufferDesc.RefreshRate.Numerator);
    EXPECT_EQ(1u, desc.BufferDesc.RefreshRate.Denominator);
    EXPECT_EQ(1u, desc.SampleDesc.Count);
    EXPECT_EQ(0u, desc.SampleDesc.Quality);
    EXPECT_TRUE(desc.Windowed);
    EXPECT_EQ(DXGI_SWAP_EFFECT_DISCARD, desc.SwapEffect);
    // Mode switching is allowed even though this swap chain is windowed.
    EXPECT_EQ((UINT)DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH, desc.Flags);
    EXPECT_EQ((UINT)DXGI_USAGE_RENDER_TARGET_OUTPUT, desc.BufferUsage);

    m->PresentWindow();
    // The log was emptied right after creation, so presenting must add exactly this entry. The
    // first argument is the sync interval: 0 does not wait for vertical blank, 1 waits for one.
    EXPECT_EQ(Calls(), std::vector<std::string>{"IDXGISwapChain::Present(0, 0x0)"});
    m->ReleaseDevice();

    // Debug layer and reference rasterizer.
    s.waitForVSync = true;
    s.d3dRefRast = true;
    s.d3d10UseDebugLayer = true;
    s.d3d10FlushOnDraw = true;
    log.lines.clear();
    StartCallLog();
    ASSERT_TRUE(m->CreateDevice(s, nullptr, nullptr));
    calls = Calls();
    // Driver type 1 is the reference rasterizer, and flags 0x3 are the single-threaded bit 0x1
    // plus the debug bit 0x2.
    EXPECT_EQ(0u, calls[0].find("D3D10CreateDeviceAndSwapChain((nil), 1, (nil), 0x3, 29")) << calls[0];
    // Flush on draw works through the debug interface: mask 0x1 asks for a flush after every
    // render operation.
    EXPECT_TRUE(Contains(calls, "ID3D10Debug::SetFeatureMask(0x1)"));
    EXPECT_TRUE(log.Has("Flush on draw enabled.", VE_LOG_INFO));
    EXPECT_TRUE(log.Has("Using DX10 debug layer.", VE_LOG_INFO));
    EXPECT_TRUE(m->IsDebugLayerActive());
    m->PresentWindow();
    // This second device is left alive on purpose of the check in TearDown, where ShutDown has to
    // release it.
    EXPECT_EQ(Calls(), std::vector<std::string>{"IDXGISwapChain::Present(1, 0x0)"});
}

// Every failure of device creation logs its own line and stops; what was
// made so far is released with the device (checked in TearDown).
TEST_F(D3D10Manager, EveryCreationFailureIsReported)
{
    // provoke either asks for a setting that cannot be met or arms a forced failure. noDeviceCall
    // marks the requests that must be turned down from the settings alone, before Direct3D is
    // called.
    struct Case
    {
        const char* message;
        std::function<void(VeDisplaySettings&)> provoke;
        bool noDeviceCall;
    };
    // The failure is armed when provoke runs, just before CreateDevice, and not while the table is
    // built. entryPoint is captured by value because the outer lambda's parameter is gone by then.
    auto fail = [](const char* entryPoint) {
        return [entryPoint](VeDisplaySettings&) { VeD3D10Hooks::FailNextCall(entryPoint, E_FAIL); };
    };
    // The cases follow the steps of creation, so the later the failure, the more objects exist
    // that ReleaseDevice has to clear away. The messages are looked up as text: rewording one in
    // the manager means changing it here too.
    const Case cases[] = {
        {"Cannot create a back buffer with the requested number of bits per channel.",
         [](VeDisplaySettings& s) { s.backBufferColorBits = 16; }, true},
        {"Cannot create a depth buffer with the requested depth/stencil bit depth.",
         [](VeDisplaySettings& s) { s.stencilBits = 4; }, true},
        {"D3D10 device creation failed.", fail("D3D10CreateDeviceAndSwapChain"), false},
        {"Unabled to enable flush on draw.  QueryInterface failed.",
         [](VeDisplaySettings& s) {
             // Both settings are needed, because flush on draw alone creates the device without
             // complaint. With the debug layer on, the device is queried for a further interface,
             // and that query is made to fail.
             s.d3d10UseDebugLayer = s.d3d10FlushOnDraw = true;
             VeD3D10Hooks::FailNextCall("ID3D10Device::QueryInterface", E_NOINTERFACE);
         },
         false},
        {"Error getting back buffer from swap chain.", fail("IDXGISwapChain::GetBuffer"), false},
        {"Error creating render target view.", fail("ID3D10Device::CreateRenderTargetView"), false},
        {"Error creating depth/stencil texture (back buffer).", fail("ID3D10Device::CreateTexture2D"), false},
        {"Error creating depth/stencil texture view.", fail("ID3D10Device::CreateDepthStencilView"), false},
    };
    VeD3D10WindowManager* m = Manager();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        VeDisplaySettings s = Small();
        c.provoke(s);
        log.lines.clear();
        StartCallLog();
        EXPECT_FALSE(m->CreateDevice(s, nullptr, nullptr));
        // Works in both directions: the two refused settings must leave the call log empty, and
        // the other cases must have reached Direct3D.
        EXPECT_EQ(c.noDeviceCall, Calls().empty());
        ASSERT_TRUE(log.Has(c.message, VE_LOG_ERROR));
        // Finds the line again to check its origin: the text carries the name of the source file,
        // so the same words logged from elsewhere would fail.
        for (const auto& line : log.lines)
            if (line.first.find(c.message) != std::string::npos)
            {
                EXPECT_NE(std::string::npos, line.first.find("VeD3D10WindowManager.cpp("));
            }
        // A forced result that was not used up would otherwise hit the release or the next case.
        VeD3D10Hooks::ClearForcedResults();
        log.lines.clear();
        // Has to cope with every stage of a partial creation: after the first three cases there is
        // no device at all, after the last one only the depth view is missing.
        m->ReleaseDevice();
        EXPECT_FALSE(log.Has("outstanding references", VE_LOG_ERROR));
        EXPECT_EQ(nullptr, m->GetSwapChain());
    }
}

TEST_F(D3D10Manager, DisplayModesAreMatchedExactly)
{
    // The third mode runs at 59940/1000 = 59.94 Hz, a rate that is not a whole number.
    const DXGI_MODE_DESC modes[] = {
        {1024, 768, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE, DXGI_MODE_SCALING_UNSPECIFIED},
        {1024, 768, {75, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE, DXGI_MODE_SCALING_UNSPECIFIED},
        {800, 600, {59940, 1000}, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE, DXGI_MODE_SCALING_UNSPECIFIED},
    };
    VeD3D10Hooks::SetDisplayModes(modes, 3);
    VeD3D10WindowManager* m = Manager();
    struct Case
    {
        uint32_t width, height, bits, refresh;
        bool supported;
    };
    // A refresh of 0 accepts any rate; otherwise the rate must be equal, with no rounding. So
    // 800x600 passes with 0, but its 59.94 Hz matches neither 59 nor 60. The 768x1024 case catches
    // width and height being swapped.
    const Case cases[] = {
        {1024, 768, 8, 0, true},   {1024, 768, 8, 60, true}, {1024, 768, 8, 75, true}, {1024, 768, 8, 50, false},
        {1024, 768, 10, 0, true},  {1024, 768, 16, 0, false}, {768, 1024, 8, 0, false}, {800, 600, 8, 0, true},
        {800, 600, 8, 59, false},  {800, 600, 8, 60, false},  {640, 480, 8, 0, false},
    };
    StartCallLog();
    for (const Case& c : cases)
        EXPECT_EQ(c.supported, m->IsDisplayModeSupported(c.width, c.height, c.bits, c.refresh))
            << c.width << "x" << c.height << " " << c.bits << " bits at " << c.refresh;
    EXPECT_TRUE(log.lines.empty());
    // The null list pointer marks the call that only asks for the number of modes, as DXGI expects
    // before a list is fetched. Flags 0x3 include interlaced and scaled modes.
    EXPECT_TRUE(Contains(Calls(), "IDXGIOutput::GetDisplayModeList(R8G8B8A8_UNORM, 0x3, 0, (nil))"));
    // The read above emptied the log while logging stays on, so an empty list now shows that the
    // bit depth is turned down before even a factory is made.
    m->IsDisplayModeSupported(1024, 768, 16, 0);
    EXPECT_TRUE(Calls().empty()) << "16 bits per channel asks nothing";

    struct Failure
    {
        const char* entryPoint;
        const char* message;
    };
    // In the order in which the check calls them; each failure has its own message.
    const Failure failures[] = {
        {"CreateDXGIFactory", "Failed call to CreateDXGIFactory()!!!  IsDispayModeSupported() fails."},
        {"IDXGIFactory::EnumAdapters",
         "EnumAdapters failed!!!  Can it be that we have no display adapters hooked up???.  IsDispayModeSupported() "
         "fails."},
        {"IDXGIAdapter::EnumOutputs",
         "EnumOutputs failed!!! You appear to have no monitor!!.  IsDisplayModeSupported() failed."},
        {"IDXGIOutput::GetDisplayModeList", "Monitor does not support any display modes???"},
    };
    // The same 1024x768 request succeeded above and the modes are still set, so false can only
    // come from the forced failure. A single log line shows that the check stops there.
    for (const Failure& f : failures)
    {
        log.lines.clear();
        VeD3D10Hooks::FailNextCall(f.entryPoint, DXGI_ERROR_NOT_FOUND);
        EXPECT_FALSE(m->IsDisplayModeSupported(1024, 768, 8, 0)) << f.entryPoint;
        EXPECT_TRUE(log.Has(f.message, VE_LOG_ERROR)) << f.message;
        EXPECT_EQ(1u, log.lines.size());
    }
}

// A window with a device clears and presents ten frames through the message
// loop; the back buffer holds the clear colour afterwards.
TEST_F(D3D10Manager, TenFramesThroughTheMessageLoop)
{
    // The message loop calls OnRender, and only the Exit on the tenth frame ends the loop. manager
    // has to be set before the listener is registered.
    struct Renderer : VeRenderListener
    {
        void OnRender() override
        {
            const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
            ID3D10Device* device = VeD3D10Device::GetDevice();
            device->ClearRenderTargetView(manager->GetBackBufferView(), colour);
            device->ClearDepthStencilView(manager->GetDepthStencilView(), D3D10_CLEAR_DEPTH, 1.0f, 0);
            manager->PresentWindow();
            // Counted after PresentWindow, so the tenth frame still reaches the swap chain before
            // the loop is told to stop.
            if (++frames == 10)
                manager->Exit();
        }
        VeD3D10WindowManager* manager = nullptr;
        int frames = 0;
    };
    VeD3D10WindowManager* m = Manager();
    ASSERT_TRUE(m->IsAPIAvailable());
    Renderer renderer;
    renderer.manager = m;
    ASSERT_TRUE(m->CreateMainWindow(Small(), false, true));
    ASSERT_NE(nullptr, m->GetWindow());
    m->SetRenderListener(&renderer);
    // Started after the window and device exist, so creation calls stay out of the count.
    StartCallLog();
    ASSERT_TRUE(m->RunMessageLoop());
    EXPECT_EQ(10, renderer.frames);
    // Each exact match adds 1. The interval is 1 because Small() leaves vsync at its default.
    int presents = 0;
    for (const std::string& call : Calls())
        presents += call == "IDXGISwapChain::Present(1, 0x0)";
    EXPECT_EQ(10, presents);

    ID3D10Device* device = VeD3D10Device::GetDevice();
    ID3D10Texture2D* back = nullptr;
    // GetBuffer adds a reference, which is released below; kept, it would outlive the swap chain.
    ASSERT_EQ(S_OK, m->GetSwapChain()->GetBuffer(0, __uuidof(ID3D10Texture2D), (void**)&back));
    // The CPU cannot map the back buffer, so its contents go through a staging texture. Size,
    // format and sample count are taken over because CopyResource needs them to match; the bind
    // flags are cleared because a staging texture may have none.
    D3D10_TEXTURE2D_DESC d;
    back->GetDesc(&d);
    d.Usage = D3D10_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D10_CPU_ACCESS_READ;
    ID3D10Texture2D* staging = nullptr;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, &staging));
    device->CopyResource(staging, back);
    D3D10_MAPPED_TEXTURE2D mapped;
    ASSERT_EQ(S_OK, staging->Map(0, D3D10_MAP_READ, 0, &mapped));
    // The clear colour times 255: 63.75 gives 64, 127.5 gives 128, 191.25 gives 191 and 1.0 gives
    // 255. The tolerance of 1 below allows for halves rounded the other way.
    const unsigned char expected[4] = {64, 128, 191, 255};
    // First, middle and last rows and columns of 160x120, so a clear that covered only part of the
    // buffer shows.
    for (UINT y : {0u, 60u, 119u})
        for (UINT x : {0u, 80u, 159u})
        {
            // Rows are stepped by RowPitch, which may be larger than the 160 * 4 = 640 bytes of
            // texels.
            const unsigned char* p = static_cast<const unsigned char*>(mapped.pData) + y * mapped.RowPitch + x * 4;
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(expected[i], p[i], 1) << "texel " << x << ", " << y << " channel " << i;
        }
    staging->Unmap(0);
    staging->Release();
    back->Release();
    // The listener is a local object and TearDown runs after it is gone, so it must be
    // unregistered here.
    m->RemoveRenderListener(&renderer);
}

// ReleaseDevice unbinds on the device, releases the objects, leaves
// full-screen before the swap chain goes and dumps the debug layer's queue.
TEST_F(D3D10Manager, ReleaseInOrder)
{
    struct Case
    {
        bool fullScreen, debug;
    };
    // Compared as a whole list, so an extra, lost or reordered call fails. Unbinding comes first
    // because the device holds references to what is bound. The query at the end decides whether
    // full-screen has to be left.
    const std::vector<std::string> unbind = {
        "ID3D10Device::VSSetConstantBuffers(0, 1, (nil))", "ID3D10Device::GSSetConstantBuffers(0, 1, (nil))",
        "ID3D10Device::VSSetShader((nil))",                "ID3D10Device::GSSetShader((nil))",
        "ID3D10Device::PSSetShader((nil))",                "ID3D10Device::RSSetState((nil))",
        "ID3D10Device::OMSetRenderTargets(1, (nil), (nil))", "ID3D10Device::OMSetDepthStencilState((nil), 0)",
        "IDXGISwapChain::GetFullscreenState( )",
    };
    VeD3D10WindowManager* m = Manager();
    // Covers all four combinations, since either setting adds its own step to the release.
    for (const Case& c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}})
    {
        SCOPED_TRACE(std::string(c.fullScreen ? "full-screen" : "windowed") + (c.debug ? ", debug layer" : ""));
        VeDisplaySettings s = Small();
        s.fullScreen = c.fullScreen;
        s.d3d10UseDebugLayer = c.debug;
        ASSERT_TRUE(m->CreateDevice(s, nullptr, nullptr));
        // Cleared after creation, which logs lines of its own when the debug layer is on.
        log.lines.clear();
        StartCallLog();
        m->ReleaseDevice();
        std::vector<std::string> expected = unbind;
        // DXGI does not allow a swap chain to be released while it is full-screen, hence this one
        // further call.
        if (c.fullScreen)
            expected.push_back("IDXGISwapChain::SetFullscreenState(0)");
        EXPECT_EQ(expected, Calls());
        EXPECT_EQ(c.debug, log.Has("Dumping D3D10 message queue.....", VE_LOG_INFO));
        EXPECT_FALSE(log.Has("outstanding references", VE_LOG_ERROR));
        EXPECT_EQ(nullptr, m->GetBackBufferView());
        EXPECT_EQ(nullptr, m->GetDepthTexture());
        EXPECT_EQ(nullptr, m->GetDepthStencilView());
        EXPECT_EQ(nullptr, m->GetSwapChain());
        EXPECT_EQ(nullptr, VeD3D10Device::GetDevice());
    }
    // Without a device there is nothing to unbind.
    StartCallLog();
    // The last pass already released its device, so this is a second release in a row and must do
    // nothing.
    m->ReleaseDevice();
    EXPECT_TRUE(Calls().empty());
}

}  // namespace
