// Device creation, DXGI, reference counts, the debug layer, the call log and
// forced results of the Direct3D 10 layer.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include "test_d3d10_util.h"

#include <SDL.h>

#include <cstring>

namespace {

// Checks the Direct3D 10 layer through its public interfaces: what devices, adapters, outputs and
// swap chains answer, how references are counted, and what the debug layer reports. The probe and
// swap chain tests create their own objects without a window, while the fixture tests use a ready
// device, with debug interfaces in the D3D10Debug ones. VeD3D10Hooks scripts results and records
// calls or log lines. Its settings lie outside the objects under test, so a test that changes one
// puts it back before it ends.
TEST(D3D10Probe, DeviceWithoutWindowAndAdapterDescription) {
    // The availability probe: no window exists.
    ID3D10Device* device = nullptr;
    ASSERT_EQ(S_OK, D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION, &device));
    ASSERT_NE(nullptr, device);
    // A count of 0 shows that creation left no other reference on the device.
    EXPECT_EQ(0u, device->Release());
    // 28 is not D3D10_SDK_VERSION, so creation is refused. device still holds the old address
    // here, so the null checked next must have been written by the failing call.
    EXPECT_EQ(E_INVALIDARG, D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, 28, &device));
    EXPECT_EQ(nullptr, device);

    ComPtr<IDXGIFactory> factory;
    ASSERT_EQ(S_OK, CreateDXGIFactory(__uuidof(IDXGIFactory), (void**)factory.out()));
    ComPtr<IDXGIAdapter> adapter;
    ASSERT_EQ(S_OK, factory->EnumAdapters(0, adapter.out()));
    ComPtr<IDXGIAdapter> second;
    // There is one adapter, and a caller that loops over the indexes stops at this result.
    EXPECT_EQ(DXGI_ERROR_NOT_FOUND, factory->EnumAdapters(1, second.out()));
    DXGI_ADAPTER_DESC desc;
    ASSERT_EQ(S_OK, adapter->GetDesc(&desc));
    std::string renderer = VeD3D10Hooks::GetRendererName();
    ASSERT_FALSE(renderer.empty());
    // Each char is widened by itself, which suits a renderer name in plain ASCII.
    EXPECT_EQ(std::wstring(renderer.begin(), renderer.end()), std::wstring(desc.Description));

    // The outer spaces show that the text is passed on untrimmed. The adapter is the one from
    // before, so GetDesc looks the description up when it is called.
    VeD3D10Hooks::SetAdapterDescription(L"  Test Adapter 9000  ");
    ASSERT_EQ(S_OK, adapter->GetDesc(&desc));
    EXPECT_EQ(std::wstring(L"  Test Adapter 9000  "), desc.Description);
    // Null ends the override, so later tests see the renderer's name again.
    VeD3D10Hooks::SetAdapterDescription(nullptr);
}

// The modes of the display when there is one (an X display: its own modes),
// else the fixed list of a machine without one; and modes a test sets.
TEST(D3D10Probe, DisplayModes) {
    ComPtr<IDXGIFactory> factory;
    ASSERT_EQ(S_OK, CreateDXGIFactory(__uuidof(IDXGIFactory), (void**)factory.out()));
    ComPtr<IDXGIAdapter> adapter;
    ASSERT_EQ(S_OK, factory->EnumAdapters(0, adapter.out()));
    ComPtr<IDXGIOutput> output;
    ASSERT_EQ(S_OK, adapter->EnumOutputs(0, output.out()));
    ComPtr<IDXGIOutput> none;
    EXPECT_EQ(DXGI_ERROR_NOT_FOUND, adapter->EnumOutputs(1, none.out()));

    const UINT flags = DXGI_ENUM_MODES_INTERLACED | DXGI_ENUM_MODES_SCALING;
    UINT count = 0;
    // With no array the call just reports how many modes there are; the second call takes count as
    // the room in the array.
    ASSERT_EQ(S_OK, output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, flags, &count, nullptr));
    ASSERT_GT(count, 0u);
    std::vector<DXGI_MODE_DESC> modes(count);
    ASSERT_EQ(S_OK, output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, flags, &count, modes.data()));
    // SDL is asked for a driver name only when its video part is running; otherwise driver is null
    // and counts as no display.
    const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
    // The offscreen and dummy drivers of SDL show nothing on a screen, so they belong to the fixed
    // list too.
    const bool display = driver && strcmp(driver, "offscreen") != 0 && strcmp(driver, "dummy") != 0;
    if (display) {
        // The display's own modes, the desktop's among them, in order.
        SDL_DisplayMode desktop;
        ASSERT_EQ(0, SDL_GetDesktopDisplayMode(0, &desktop)) << SDL_GetError();
        bool hasDesktop = false;
        for (size_t i = 0; i < modes.size(); ++i) {
            EXPECT_EQ(DXGI_FORMAT_R8G8B8A8_UNORM, modes[i].Format);
            hasDesktop |= modes[i].Width == (UINT)desktop.w && modes[i].Height == (UINT)desktop.h;
            // Modes rise by width and then by height. Equal sizes may follow each other, as one
            // size can come with several refresh rates.
            if (i > 0)
                EXPECT_TRUE(modes[i - 1].Width < modes[i].Width ||
                            (modes[i - 1].Width == modes[i].Width && modes[i - 1].Height <= modes[i].Height));
        }
        EXPECT_TRUE(hasDesktop) << desktop.w << "x" << desktop.h;
    } else {
        std::vector<DXGI_MODE_DESC> fixed = VeD3D10Hooks::GetDefaultDisplayModes();
        // The list must have the length of the default one and contain 1024x768 at 60/1, a mode
        // given as an exact fraction.
        ASSERT_EQ(fixed.size(), count);
        bool has1024at60 = false;
        for (const DXGI_MODE_DESC& m : modes)
            has1024at60 |= m.Width == 1024 && m.Height == 768 && m.RefreshRate.Numerator == 60 && m.RefreshRate.Denominator == 1;
        EXPECT_TRUE(has1024at60);
    }
    // A format that cannot be displayed is no error: the call succeeds with a count of 0.
    EXPECT_EQ(S_OK, output->GetDisplayModeList(DXGI_FORMAT_R16_UINT, flags, &count, nullptr));
    EXPECT_EQ(0u, count);

    DXGI_MODE_DESC configured[2] = {
        {800, 450, {50, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED, DXGI_MODE_SCALING_UNSPECIFIED},
        {1280, 720, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED, DXGI_MODE_SCALING_UNSPECIFIED}};
    // The output was obtained before this call and still reports the new modes, so the list is not
    // fixed when the output is made.
    VeD3D10Hooks::SetDisplayModes(configured, 2);
    ASSERT_EQ(S_OK, output->GetDisplayModeList(DXGI_FORMAT_R10G10B10A2_UNORM, flags, &count, nullptr));
    ASSERT_EQ(2u, count);
    modes.resize(2);
    // Room for one of the two modes gives DXGI_ERROR_MORE_DATA, and few stays at 1. count keeps
    // its 2 for the full call after it.
    UINT few = 1;
    EXPECT_EQ(DXGI_ERROR_MORE_DATA, output->GetDisplayModeList(DXGI_FORMAT_R10G10B10A2_UNORM, flags, &few, modes.data()));
    EXPECT_EQ(1u, few);
    ASSERT_EQ(S_OK, output->GetDisplayModeList(DXGI_FORMAT_R10G10B10A2_UNORM, flags, &count, modes.data()));
    EXPECT_EQ(450u, modes[0].Height);
    // The modes were configured as R8G8B8A8; the answer carries the format that was asked for.
    EXPECT_EQ(DXGI_FORMAT_R10G10B10A2_UNORM, modes[0].Format);
    // Drops the configured modes, so that other tests get the display's modes or the fixed list.
    VeD3D10Hooks::SetDisplayModes(nullptr, 0);
}

TEST(D3D10Probe, ReferenceDriverKeepsTheRendererAndSaysSo) {
    std::vector<std::string> lines;
    // A lambda without captures converts to the plain function pointer the sink needs, so the
    // vector travels through user.
    VeD3D10Hooks::SetLogSink([](int, const char* text, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(text);
    }, &lines);
    ID3D10Device* device = nullptr;
    EXPECT_EQ(S_OK, D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_REFERENCE, nullptr, 0, D3D10_SDK_VERSION, &device));
    // The sink goes before the device is released, so the last line is still one written during
    // creation, and nothing keeps a pointer to the local vector.
    VeD3D10Hooks::SetLogSink(nullptr, nullptr);
    if (device) device->Release();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::string::npos, lines.back().find("reference rasterizer"));
    // Unlike the reference type, which is accepted with a note in the log, the null driver type is
    // refused.
    EXPECT_EQ(DXGI_ERROR_UNSUPPORTED,
              D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_NULL, nullptr, 0, D3D10_SDK_VERSION, &device));
}

TEST(D3D10SwapChain, HeadlessBackBufferPresentAndFullScreenState) {
    // Zeroing the description leaves OutputWindow null, so the chain has no window to present to.
    DXGI_SWAP_CHAIN_DESC desc = {};
    desc.BufferDesc = {320, 200, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED, DXGI_MODE_SCALING_UNSPECIFIED};
    desc.SampleDesc = {4, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 1;
    desc.Windowed = TRUE;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    ComPtr<IDXGISwapChain> chain;
    ComPtr<ID3D10Device> device;
    ASSERT_EQ(S_OK, D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr,
                                                  D3D10_CREATE_DEVICE_SINGLETHREADED, D3D10_SDK_VERSION, &desc,
                                                  chain.out(), device.out()));
    ComPtr<ID3D10Texture2D> back;
    ASSERT_EQ(S_OK, chain->GetBuffer(0, __uuidof(ID3D10Texture2D), (void**)back.out()));
    D3D10_TEXTURE2D_DESC td;
    back->GetDesc(&td);
    EXPECT_EQ(320u, td.Width);
    EXPECT_EQ(4u, td.SampleDesc.Count);
    EXPECT_TRUE(td.BindFlags & D3D10_BIND_RENDER_TARGET);

    D3D10_RENDER_TARGET_VIEW_DESC rd = {};
    rd.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    // The back buffer has 4 samples, so the view must use the multisampled dimension.
    rd.ViewDimension = D3D10_RTV_DIMENSION_TEXTURE2DMS;
    ComPtr<ID3D10RenderTargetView> rtv;
    ASSERT_EQ(S_OK, device->CreateRenderTargetView(back, &rd, rtv.out()));
    const FLOAT green[4] = {0, 1, 0, 1};
    device->ClearRenderTargetView(rtv, green);
    // Presents once without waiting and once with a sync interval of 1; both must work without a
    // window.
    EXPECT_EQ(S_OK, chain->Present(0, 0));
    EXPECT_EQ(S_OK, chain->Present(1, 0));

    // Headless, the presented frame is still in the back buffer.
    D3D10_TEXTURE2D_DESC rdesc = td;
    // A multisampled texture cannot be mapped, so the frame is first resolved to one sample and
    // then copied to a staging texture that the CPU can read.
    rdesc.SampleDesc = {1, 0};
    rdesc.Usage = D3D10_USAGE_STAGING;
    rdesc.BindFlags = 0;
    rdesc.CPUAccessFlags = D3D10_CPU_ACCESS_READ;
    D3D10_TEXTURE2D_DESC resolvedDesc = td;
    resolvedDesc.SampleDesc = {1, 0};
    ComPtr<ID3D10Texture2D> resolved, staging;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&resolvedDesc, nullptr, resolved.out()));
    ASSERT_EQ(S_OK, device->CreateTexture2D(&rdesc, nullptr, staging.out()));
    device->ResolveSubresource(resolved, 0, back, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    device->CopyResource(staging, resolved);
    D3D10_MAPPED_TEXTURE2D mapped;
    ASSERT_EQ(S_OK, staging->Map(0, D3D10_MAP_READ, 0, &mapped));
    // Points at row 100, column 160, the middle of the 320x200 image. RowPitch is used because a
    // mapped row may be longer than 320 * 4 = 1280 bytes.
    const unsigned char* p = (const unsigned char*)mapped.pData + mapped.RowPitch * 100 + 4 * 160;
    EXPECT_EQ(0, p[0]);
    EXPECT_EQ(255, p[1]);
    staging->Unmap(0);

    // Starts as TRUE, so the FALSE expected below must come from the call.
    BOOL fullscreen = TRUE;
    ComPtr<IDXGIOutput> target;
    ASSERT_EQ(S_OK, chain->GetFullscreenState(&fullscreen, target.out()));
    EXPECT_FALSE(fullscreen);
    EXPECT_EQ(nullptr, target.p);
    ASSERT_EQ(S_OK, chain->SetFullscreenState(TRUE, nullptr));
    ASSERT_EQ(S_OK, chain->GetFullscreenState(&fullscreen, target.out()));
    EXPECT_TRUE(fullscreen);
    // Full screen was requested without naming an output, and the chain still reports the one it
    // uses.
    EXPECT_NE(nullptr, target.p);
    // DXGI requires a swap chain to be windowed before its last release.
    ASSERT_EQ(S_OK, chain->SetFullscreenState(FALSE, nullptr));

    ComPtr<ID3D10Texture2D> other;
    // BufferCount is 1, so index 0 is the only buffer.
    EXPECT_EQ(DXGI_ERROR_INVALID_CALL, chain->GetBuffer(1, __uuidof(ID3D10Texture2D), (void**)other.out()));
    // Nothing but the format differs from the description that worked above, so the failure is due
    // to the format. It must not leave a device behind.
    desc.BufferDesc.Format = DXGI_FORMAT_R8_UNORM;
    ComPtr<IDXGISwapChain> badChain;
    ComPtr<ID3D10Device> badDevice;
    EXPECT_TRUE(FAILED(D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION,
                                                     &desc, badChain.out(), badDevice.out())));
    EXPECT_EQ(nullptr, badDevice.p);
}

using D3D10Device = D3D10Test;

TEST_F(D3D10Device, CountIncludesLiveChildrenButNotBindings) {
    // COM has no call that reads a count, so a reference is added and dropped, and Release returns
    // what remains.
    auto count = [&] {
        device->AddRef();
        return device->Release();
    };
    // Later counts are compared with this one, so the test does not depend on how many references
    // the fixture holds.
    ULONG base = count();
    D3D10_TEXTURE2D_DESC d = Desc2D(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_BIND_RENDER_TARGET | D3D10_BIND_SHADER_RESOURCE);
    ID3D10Texture2D* texture = nullptr;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, &texture));
    EXPECT_EQ(base + 1, count());
    ID3D10RenderTargetView* rtv = nullptr;
    ID3D10ShaderResourceView* srv = nullptr;
    ASSERT_EQ(S_OK, device->CreateRenderTargetView(texture, nullptr, &rtv));
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(texture, nullptr, &srv));
    // The texture and its two views each hold the device once, which makes 3.
    EXPECT_EQ(base + 3, count());

    // QueryInterface and GetResource hand out new references.
    ID3D10View* asView = nullptr;
    ASSERT_EQ(S_OK, rtv->QueryInterface(__uuidof(ID3D10View), (void**)&asView));
    EXPECT_EQ(static_cast<ID3D10View*>(rtv), asView);
    EXPECT_EQ(base + 3, count());  // a child holds its device once, whatever its own count
    // Gives back the reference from QueryInterface; without this the Release of rtv further down
    // would not reach 0.
    asView->Release();
    ID3D10Resource* resource = nullptr;
    rtv->GetResource(&resource);
    EXPECT_EQ(static_cast<ID3D10Resource*>(texture), resource);
    ID3D10Texture2D* asTexture = nullptr;
    ASSERT_EQ(S_OK, resource->QueryInterface(__uuidof(ID3D10Texture2D), (void**)&asTexture));
    EXPECT_EQ(texture, asTexture);
    asTexture->Release();
    resource->Release();

    // Bound objects stay alive without counting as outstanding references.
    device->OMSetRenderTargets(1, &rtv, nullptr);
    // Binding comes before the releases below, since from then on the pipeline is what keeps the
    // views alive, and the views keep the texture.
    device->VSSetShaderResources(0, 1, &srv);
    EXPECT_EQ(0u, srv->Release());
    EXPECT_EQ(0u, rtv->Release());
    EXPECT_EQ(0u, texture->Release());
    // Objects held just by bindings no longer count on the device, so it is back at base although
    // three of them still exist.
    EXPECT_EQ(base, count());
    ID3D10RenderTargetView* bound = nullptr;
    // Hands out a new reference to the view whose count had reached 0, so the view holds the
    // device again and the count is base + 1.
    device->OMGetRenderTargets(1, &bound, nullptr);
    ASSERT_NE(nullptr, bound);
    EXPECT_EQ(base + 1, count());
    const FLOAT red[4] = {1, 0, 0, 1};
    // Uses the view after its earlier count of 0, which would fail if binding had not kept it
    // alive.
    device->ClearRenderTargetView(bound, red);
    bound->Release();
    // Unbinding lets the objects go for good, and the device's count must not drop a second time.
    device->ClearState();
    EXPECT_EQ(base, count());
}

TEST_F(D3D10Device, DebugInterfacesOnlyWithTheDebugFlag) {
    ComPtr<ID3D10Debug> debug;
    ComPtr<ID3D10InfoQueue> queue;
    // The plain fixture's device has no debug layer. The D3D10Debug tests make the same queries
    // and succeed.
    EXPECT_EQ(E_NOINTERFACE, device->QueryInterface(__uuidof(ID3D10Debug), (void**)debug.out()));
    EXPECT_EQ(E_NOINTERFACE, device->QueryInterface(__uuidof(ID3D10InfoQueue), (void**)queue.out()));
    EXPECT_EQ(nullptr, debug.p);
}

TEST_F(D3D10Device, CallLogShowsClearCopyMapSequence) {
    D3D10_TEXTURE2D_DESC d = Desc2D(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_BIND_RENDER_TARGET);
    ComPtr<ID3D10Texture2D> target, staging;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, target.out()));
    // The same description is reused, because CopyResource needs equal sizes and formats; only
    // usage, binding and CPU access change.
    d.Usage = D3D10_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D10_CPU_ACCESS_READ;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, staging.out()));
    ComPtr<ID3D10RenderTargetView> rtv;
    ASSERT_EQ(S_OK, device->CreateRenderTargetView(target, nullptr, rtv.out()));

    // Logging starts after the resources exist and stops before the results are read, so the log
    // holds just the four calls between.
    VeD3D10Hooks::SetCallLogging(true);
    VeD3D10Hooks::ClearCallLog();
    const FLOAT color[4] = {0.25f, 0.5f, 0.75f, 1};
    device->ClearRenderTargetView(rtv, color);
    device->CopyResource(staging, target);
    D3D10_MAPPED_TEXTURE2D mapped;
    ASSERT_EQ(S_OK, staging->Map(0, D3D10_MAP_READ, 0, &mapped));
    staging->Unmap(0);
    VeD3D10Hooks::SetCallLogging(false);

    std::vector<std::string> names = VeD3D10Hooks::GetCallNames();
    // The whole list is compared, so an extra, missing or reordered call fails the test.
    std::vector<std::string> expected = {"ID3D10Device::ClearRenderTargetView", "ID3D10Device::CopyResource",
                                         "ID3D10Texture2D::Map", "ID3D10Texture2D::Unmap"};
    EXPECT_EQ(expected, names);
    const std::vector<std::string>& calls = VeD3D10Hooks::GetCallLog();
    ASSERT_EQ(4u, calls.size());
    EXPECT_NE(std::string::npos, calls[0].find("(0.25, 0.5, 0.75, 1)")) << calls[0];
    // These are Map's subresource 0, its map type, where D3D10_MAP_READ is 1, and its flags in
    // hex.
    EXPECT_NE(std::string::npos, calls[2].find(", 0, 1, 0x0)")) << calls[2];
}

TEST_F(D3D10Device, ForcedResultsApplyOnceInOrder) {
    D3D10_TEXTURE2D_DESC d = Desc2D(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM);
    std::vector<unsigned char> texels(64, 1);
    D3D10_SUBRESOURCE_DATA init = {texels.data(), 16, 0};
    // Forced results queue up and are used in the order they were set. The name may be the bare
    // method or carry its interface, and both forms are matched here.
    VeD3D10Hooks::FailNextCall("CreateTexture2D", E_OUTOFMEMORY);
    VeD3D10Hooks::FailNextCall("ID3D10Device::CreateTexture2D", E_FAIL);
    ComPtr<ID3D10Texture2D> texture;
    EXPECT_EQ(E_OUTOFMEMORY, device->CreateTexture2D(&d, &init, texture.out()));
    EXPECT_EQ(nullptr, texture.p);
    EXPECT_EQ(E_FAIL, device->CreateTexture2D(&d, &init, texture.out()));
    // Both forced results are spent, so the same arguments now reach the real call.
    EXPECT_EQ(S_OK, device->CreateTexture2D(&d, &init, texture.out()));

    // Asynchronous results: not ready, then a scripted value.
    D3D10_QUERY_DESC qd = {D3D10_QUERY_OCCLUSION, 0};
    ComPtr<ID3D10Query> query;
    ASSERT_EQ(S_OK, device->CreateQuery(&qd, query.out()));
    // A marker value: the S_FALSE answer has no data and must leave it as it is.
    UINT64 samples = 99;
    // Needs more than 32 bits, so a result cut to 32 bits would read 5 and fail.
    const UINT64 scripted = 0x100000005ull;
    // The query is never begun or ended, so both answers come from the script. The second also
    // copies its bytes into the caller's buffer.
    VeD3D10Hooks::SetNextCallResult("ID3D10Query::GetData", S_FALSE, nullptr, 0);
    VeD3D10Hooks::SetNextCallResult("GetData", S_OK, &scripted, sizeof(scripted));
    EXPECT_EQ(S_FALSE, query->GetData(&samples, sizeof(samples), D3D10_ASYNC_GETDATA_DONOTFLUSH));
    EXPECT_EQ(99u, samples);
    EXPECT_EQ(S_OK, query->GetData(&samples, sizeof(samples), 0));
    EXPECT_EQ(scripted, samples);

    // Counters are unsupported unless configured otherwise.
    D3D10_COUNTER_DESC cd = {D3D10_COUNTER_VS_COMPUTATION_LIMITED, 0};
    ComPtr<ID3D10Counter> counter;
    EXPECT_EQ(DXGI_ERROR_UNSUPPORTED, device->CreateCounter(&cd, counter.out()));
    VeD3D10Hooks::SetCounterCreateResult(DXGI_ERROR_NONEXCLUSIVE);
    EXPECT_EQ(DXGI_ERROR_NONEXCLUSIVE, device->CreateCounter(&cd, counter.out()));
    // Returns to the result that was checked first, so later tests find counters unsupported.
    VeD3D10Hooks::SetCounterCreateResult(DXGI_ERROR_UNSUPPORTED);
}

TEST_F(D3D10Device, ViewportsAndScissorsReadBack) {
    D3D10_VIEWPORT vps[2] = {{0, 0, 640, 480, 0, 1}, {10, 20, 30, 40, 0.25f, 0.5f}};
    device->RSSetViewports(2, vps);
    UINT n = 0;
    // Without an array the call reports the number of viewports set.
    device->RSGetViewports(&n, nullptr);
    EXPECT_EQ(2u, n);
    D3D10_VIEWPORT got[1];
    // There is room for one of the two viewports, and the first one must come back.
    n = 1;
    device->RSGetViewports(&n, got);
    EXPECT_EQ(640u, got[0].Width);
    D3D10_RECT rect = {5, 6, 100, 200};
    device->RSSetScissorRects(1, &rect);
    D3D10_RECT back = {};
    n = 1;
    device->RSGetScissorRects(&n, &back);
    // bottom is the last field of the rectangle, so a copy that was cut short or shifted would
    // show here.
    EXPECT_EQ(200, back.bottom);
}

using D3D10Debug = D3D10DebugTest;

TEST_F(D3D10Debug, RefusedDescriptionsReachTheInfoQueue) {
    ComPtr<ID3D10Debug> debug;
    ASSERT_EQ(S_OK, device->QueryInterface(__uuidof(ID3D10Debug), (void**)debug.out()));
    EXPECT_EQ(S_OK, debug->SetFeatureMask(D3D10_DEBUG_FEATURE_FLUSH_PER_RENDER_OP));
    EXPECT_EQ((UINT)D3D10_DEBUG_FEATURE_FLUSH_PER_RENDER_OP, debug->GetFeatureMask());
    ComPtr<ID3D10InfoQueue> queue;
    ASSERT_EQ(S_OK, device->QueryInterface(__uuidof(ID3D10InfoQueue), (void**)queue.out()));
    // The largest value lifts the limit, so no message is dropped while the cases run.
    EXPECT_EQ(S_OK, queue->SetMessageCountLimit(~0ull));

    // One way to spoil a valid description, with words that the message about it must contain.
    // edit is a plain function pointer, so the lambdas cannot capture anything.
    struct Case {
        const char* name;
        void (*edit)(D3D10_TEXTURE2D_DESC&);
        const char* words;
    };
    // Each edit must break a single rule, as the loop expects one message for each case. For
    // example, a 16x16 texture has 5 levels (16, 8, 4, 2, 1), so asking for 6 goes one beyond the
    // chain.
    const Case cases[] = {
        {"R1_UNORM", [](D3D10_TEXTURE2D_DESC& d) { d.Format = DXGI_FORMAT_R1_UNORM; }, "R1_UNORM"},
        {"R8G8_B8G8", [](D3D10_TEXTURE2D_DESC& d) { d.Format = DXGI_FORMAT_R8G8_B8G8_UNORM; }, "no GL counterpart"},
        {"G8R8_G8B8", [](D3D10_TEXTURE2D_DESC& d) { d.Format = DXGI_FORMAT_G8R8_G8B8_UNORM; }, "no GL counterpart"},
        {"default with CPU access", [](D3D10_TEXTURE2D_DESC& d) { d.CPUAccessFlags = D3D10_CPU_ACCESS_READ; },
         "DEFAULT"},
        {"dynamic without write", [](D3D10_TEXTURE2D_DESC& d) { d.Usage = D3D10_USAGE_DYNAMIC; }, "DYNAMIC"},
        {"immutable without data", [](D3D10_TEXTURE2D_DESC& d) { d.Usage = D3D10_USAGE_IMMUTABLE; }, "initial data"},
        {"staging with bind flags", [](D3D10_TEXTURE2D_DESC& d) { d.Usage = D3D10_USAGE_STAGING; }, "STAGING"},
        {"multisampled mip chain",
         [](D3D10_TEXTURE2D_DESC& d) {
             d.SampleDesc.Count = 4;
             d.MipLevels = 2;
             // A multisampled texture is meant to be drawn to, so it is bound as a render target
             // and the mip count remains the fault to report.
             d.BindFlags = D3D10_BIND_RENDER_TARGET;
         },
         "mip"},
        {"eight samples",
         [](D3D10_TEXTURE2D_DESC& d) {
             d.SampleDesc.Count = 8;
             d.BindFlags = D3D10_BIND_RENDER_TARGET;
         },
         "sample count"},
        {"cube of 5 faces", [](D3D10_TEXTURE2D_DESC& d) { d.MiscFlags = D3D10_RESOURCE_MISC_TEXTURECUBE; d.ArraySize = 5; },
         "cube"},
        {"mip levels beyond the chain", [](D3D10_TEXTURE2D_DESC& d) { d.MipLevels = 6; }, "MipLevels"},
        {"compressed render target",
         [](D3D10_TEXTURE2D_DESC& d) {
             // Block-compressed formats can be sampled but not rendered to.
             d.Format = DXGI_FORMAT_BC1_UNORM;
             d.BindFlags = D3D10_BIND_RENDER_TARGET;
         },
         "render target"},
        {"depth format read by shaders", [](D3D10_TEXTURE2D_DESC& d) { d.Format = DXGI_FORMAT_D24_UNORM_S8_UINT; },
         "typeless"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the messages of earlier cases would be counted too.
        queue->ClearStoredMessages();
        D3D10_TEXTURE2D_DESC d = Desc2D(16, 16, DXGI_FORMAT_R8G8B8A8_UNORM);
        c.edit(d);
        ComPtr<ID3D10Texture2D> texture;
        // No initial data is passed, which is what makes the immutable case fail; the other cases
        // do not depend on it.
        EXPECT_EQ(E_INVALIDARG, device->CreateTexture2D(&d, nullptr, texture.out()));
        EXPECT_EQ(nullptr, texture.p);
        std::vector<std::string> messages = Messages();
        ASSERT_EQ(1u, messages.size());
        EXPECT_NE(std::string::npos, messages[0].find(c.words)) << messages[0];
        // The message must also name the call that was refused, so that a reader of the queue can
        // find it.
        EXPECT_NE(std::string::npos, messages[0].find("CreateTexture2D")) << messages[0];
    }
}

TEST_F(D3D10Debug, InfoQueueSizeQueryLimitAndApplicationMessages) {
    ComPtr<ID3D10InfoQueue> queue;
    ASSERT_EQ(S_OK, device->QueryInterface(__uuidof(ID3D10InfoQueue), (void**)queue.out()));
    queue->ClearStoredMessages();
    EXPECT_EQ(S_OK, queue->AddApplicationMessage(D3D10_MESSAGE_SEVERITY_INFO, "Building effect gDefault.vefx"));
    // The first call has no buffer and returns the size needed: the structure plus 29 characters
    // and the terminator.
    SIZE_T size = 0;
    ASSERT_EQ(S_OK, queue->GetMessage(0, nullptr, &size));
    EXPECT_EQ(sizeof(D3D10_MESSAGE) + std::strlen("Building effect gDefault.vefx") + 1, size);
    std::vector<unsigned char> small(size - 1);
    // A separate variable, so that size keeps the right value for the call that succeeds.
    SIZE_T tooSmall = small.size();
    EXPECT_EQ(E_INVALIDARG, queue->GetMessage(0, (D3D10_MESSAGE*)small.data(), &tooSmall));
    std::vector<unsigned char> storage(size);
    // The text lies in the same block behind the structure, so pDescription is good only as long
    // as storage is.
    D3D10_MESSAGE* message = (D3D10_MESSAGE*)storage.data();
    ASSERT_EQ(S_OK, queue->GetMessage(0, message, &size));
    EXPECT_STREQ("Building effect gDefault.vefx", message->pDescription);
    EXPECT_EQ(D3D10_MESSAGE_SEVERITY_INFO, message->Severity);
    EXPECT_EQ(D3D10_MESSAGE_CATEGORY_APPLICATION_DEFINED, message->Category);
    // One message is stored, at index 0, so index 1 is past the end.
    EXPECT_EQ(E_INVALIDARG, queue->GetMessage(1, nullptr, &size));

    // A limit keeps the newest messages.
    ASSERT_EQ(S_OK, queue->SetMessageCountLimit(2));
    // With the effect message four have been added; two fit, so that one and "one" are discarded,
    // which gives the count of 2 below.
    for (const char* text : {"one", "two", "three"}) queue->AddApplicationMessage(D3D10_MESSAGE_SEVERITY_WARNING, text);
    std::vector<std::string> messages = Messages();
    EXPECT_EQ((std::vector<std::string>{"two", "three"}), messages);
    EXPECT_EQ(2u, queue->GetNumMessagesDiscardedByMessageCountLimit());

    // Errors the GL driver reports on the device's context join the queue.
    queue->SetMessageCountLimit(~0ull);
    // Empties the queue, with the limit lifted, so that the GL error is the only message in it.
    queue->ClearStoredMessages();
    // 0x1234 is not a texture target, so GL raises an invalid enum error without any Direct3D call
    // being involved.
    glBindTexture(0x1234, 0);
    messages = Messages();
    ASSERT_EQ(1u, messages.size());
    // Position 0 means that the message starts with the prefix, which tells driver messages from
    // the layer's own.
    EXPECT_EQ(0u, messages[0].find("GL: ")) << messages[0];
}

}  // namespace
