// DXGI: the factory, its one adapter (described by the GL renderer), the
// adapter's one output with its display modes, and the swap chain, whose back
// buffer is an ordinary texture of the device. Present shows it in the window
// when there is one, and leaves it readable otherwise.
#include <SDL.h>
#include <algorithm>
#include <cstring>
#include "swapchain.h"
#if __has_include("velko_win32/native.h")
#include "velko_win32/native.h"
// Set when the native window header is on the include path. Without it WindowOf gives null and
// Headless gives true, so swap chains still work but show nothing.
#define VE_HAVE_NATIVE_WINDOW 1
#endif

namespace {

// Null means there is no window to show frames in; callers treat that as a normal case, not as an
// error.
SDL_Window* WindowOf(HWND hwnd) {
#ifdef VE_HAVE_NATIVE_WINDOW
    return hwnd ? VeWin32GetSDLWindow(hwnd) : nullptr;
#else
    (void)hwnd;
    return nullptr;
#endif
}

bool Headless() {
#ifdef VE_HAVE_NATIVE_WINDOW
    return VeWin32IsHeadless();
#else
    return true;
#endif
}

// Gates both the mode list and the back buffer, so a format added here must work in both,
// including the two ways of presenting.
bool IsDisplayFormat(DXGI_FORMAT f) {
    return f == DXGI_FORMAT_R8G8B8A8_UNORM || f == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB || f == DXGI_FORMAT_B8G8R8A8_UNORM ||
           f == DXGI_FORMAT_R10G10B10A2_UNORM || f == DXGI_FORMAT_R16G16B16A16_FLOAT;
}

// The display's modes when SDL has a real display, else the fixed list.
std::vector<DXGI_MODE_DESC> CurrentModes() {
    // A configured list replaces the display's modes entirely and is returned as it stands,
    // without sorting or removal of duplicates.
    if (const std::vector<DXGI_MODE_DESC>* configured = VeHooks::DisplayModes()) return *configured;
    std::vector<DXGI_MODE_DESC> modes;
    // The driver is asked for only once SDL video is running. The "offscreen" and "dummy" drivers
    // have no real display behind them, so they get the fixed list too.
    const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
    if (driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) {
        // SDL returns a negative count on error; the loop then does not run and the fixed list at
        // the end takes over.
        int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode sdl;
            if (SDL_GetDisplayMode(0, i, &sdl) != 0) continue;
            DXGI_MODE_DESC mode = {};
            mode.Width = (UINT)sdl.w;
            mode.Height = (UINT)sdl.h;
            // SDL reports 0 when the rate is unknown; 60/1 stands in, so the rate is not given as
            // zero.
            mode.RefreshRate = {(UINT)(sdl.refresh_rate > 0 ? sdl.refresh_rate : 60), 1};
            mode.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
            mode.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE;
            // SDL lists one size and rate again for different pixel formats. The format is fixed
            // above, so such entries would be identical here.
            bool seen = false;
            for (const DXGI_MODE_DESC& m : modes)
                seen = seen || (m.Width == mode.Width && m.Height == mode.Height &&
                                m.RefreshRate.Numerator == mode.RefreshRate.Numerator);
            if (!seen) modes.push_back(mode);
        }
        // Ascending by width, then height, then rate. The numerators can be compared alone because
        // the denominator is 1 in every mode built above.
        std::sort(modes.begin(), modes.end(), [](const DXGI_MODE_DESC& a, const DXGI_MODE_DESC& b) {
            if (a.Width != b.Width) return a.Width < b.Width;
            if (a.Height != b.Height) return a.Height < b.Height;
            return a.RefreshRate.Numerator < b.RefreshRate.Numerator;
        });
    }
    if (modes.empty()) modes = VeD3D10Hooks::GetDefaultDisplayModes();
    return modes;
}

class VeOutput : public VeDXGIObject<IDXGIOutput> {
public:
    // The output keeps no reference to the adapter it came from, so it has no parent to hand out.
    HRESULT GetParent(REFIID, void** parent) override {
        if (parent) *parent = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT GetDesc(DXGI_OUTPUT_DESC* pDesc) override {
        if (!pDesc) return E_INVALIDARG;
        std::memset(pDesc, 0, sizeof(*pDesc));
        const wchar_t* name = L"\\\\.\\DISPLAY1";
        // At most 31 characters are copied into the zeroed 32-character field, which leaves the
        // terminator in place.
        std::wcsncpy(pDesc->DeviceName, name, 31);
        // Used when SDL video is not running or cannot give the bounds. Just the size is taken
        // from SDL; the origin is reported as 0, 0.
        int w = 1920, h = 1080;
        SDL_Rect bounds;
        if (SDL_WasInit(SDL_INIT_VIDEO) && SDL_GetDisplayBounds(0, &bounds) == 0) {
            w = bounds.w;
            h = bounds.h;
        }
        pDesc->DesktopCoordinates = {0, 0, w, h};
        pDesc->AttachedToDesktop = TRUE;
        pDesc->Rotation = DXGI_MODE_ROTATION_IDENTITY;
        return S_OK;
    }
    // Meant to be called twice: with a null pDesc it gives the count, then with an array it fills
    // in the modes, and pNumModes carries the array's capacity in and the number written out.
    HRESULT GetDisplayModeList(DXGI_FORMAT EnumFormat, UINT Flags, UINT* pNumModes, DXGI_MODE_DESC* pDesc) override {
        VE_CALL("IDXGIOutput::GetDisplayModeList", "%s, 0x%x, %u, %p", VeFormatName(EnumFormat), Flags,
                pNumModes ? *pNumModes : 0u, (void*)pDesc);
        VE_FORCED("IDXGIOutput::GetDisplayModeList");
        if (!pNumModes) return DXGI_ERROR_INVALID_CALL;
        std::vector<DXGI_MODE_DESC> modes;
        // A format that cannot be displayed is not an error: the list stays empty, and the call
        // succeeds with a count of 0.
        if (IsDisplayFormat(EnumFormat)) modes = CurrentModes();
        for (DXGI_MODE_DESC& mode : modes) mode.Format = EnumFormat;
        if (!pDesc) {
            *pNumModes = (UINT)modes.size();
            return S_OK;
        }
        // With 10 modes and room for 4, the first 4 are copied, the count becomes 4 and the result
        // is DXGI_ERROR_MORE_DATA.
        UINT n = std::min<UINT>(*pNumModes, (UINT)modes.size());
        std::copy(modes.begin(), modes.begin() + n, pDesc);
        *pNumModes = n;
        return n < modes.size() ? DXGI_ERROR_MORE_DATA : S_OK;
    }
    HRESULT FindClosestMatchingMode(const DXGI_MODE_DESC* pModeToMatch, DXGI_MODE_DESC* pClosestMatch,
                                    IUnknown*) override {
        if (!pModeToMatch || !pClosestMatch) return E_INVALIDARG;
        std::vector<DXGI_MODE_DESC> modes = CurrentModes();
        if (modes.empty()) return DXGI_ERROR_NOT_FOUND;
        // Squared difference in width and height; the refresh rate plays no part. For 1300x700,
        // 1280x720 scores 400 + 400 = 800 and 1366x768 scores 4356 + 4624 = 8980, so 1280x720
        // wins. On a tie the earlier mode in the list is taken.
        auto distance = [&](const DXGI_MODE_DESC& m) {
            // Widened to signed 64 bits, since a UINT subtraction would wrap when the mode is
            // smaller than the request.
            long long dw = (long long)m.Width - pModeToMatch->Width, dh = (long long)m.Height - pModeToMatch->Height;
            return dw * dw + dh * dh;
        };
        *pClosestMatch = *std::min_element(modes.begin(), modes.end(), [&](const DXGI_MODE_DESC& a,
                                                                           const DXGI_MODE_DESC& b) {
            return distance(a) < distance(b);
        });
        // The requested format is echoed back unchecked; DXGI_FORMAT_UNKNOWN keeps the format of
        // the mode that was found.
        if (pModeToMatch->Format != DXGI_FORMAT_UNKNOWN) pClosestMatch->Format = pModeToMatch->Format;
        return S_OK;
    }
    HRESULT WaitForVBlank() override { return S_OK; }
    HRESULT TakeOwnership(IUnknown*, BOOL) override { return S_OK; }
    void ReleaseOwnership() override {}
};

// Describes the GL renderer as a DXGI adapter. It holds a reference on its factory, so GetParent
// works even after the application has released the factory.
class VeAdapter : public VeDXGIObject<IDXGIAdapter> {
public:
    explicit VeAdapter(IDXGIFactory* factory) : factory_(factory) { factory_->AddRef(); }
    HRESULT GetParent(REFIID riid, void** parent) override { return factory_->QueryInterface(riid, parent); }
    HRESULT EnumOutputs(UINT Output, IDXGIOutput** ppOutput) override {
        VE_CALL("IDXGIAdapter::EnumOutputs", "%u", Output);
        if (!ppOutput) return E_INVALIDARG;
        *ppOutput = nullptr;
        VE_FORCED("IDXGIAdapter::EnumOutputs");
        // There is one output, at index 0; DXGI_ERROR_NOT_FOUND is what ends an application's
        // enumeration loop.
        if (Output != 0) return DXGI_ERROR_NOT_FOUND;
        *ppOutput = VeNewOutput();
        return S_OK;
    }
    HRESULT GetDesc(DXGI_ADAPTER_DESC* pDesc) override {
        VE_CALL("IDXGIAdapter::GetDesc", " ");
        VE_FORCED("IDXGIAdapter::GetDesc");
        if (!pDesc) return E_INVALIDARG;
        std::memset(pDesc, 0, sizeof(*pDesc));
        std::wstring text;
        // The name comes from the first source that has one: the configured description, the
        // windowless context's renderer, the hook's renderer name when there is no such context,
        // and last a fixed text.
        if (const wchar_t* configured = VeHooks::AdapterDescription()) {
            text = configured;
        } else {
            VeGLContext* context = VeGLContext::GetWindowless();
            std::string renderer = context ? context->Renderer() : VeD3D10Hooks::GetRendererName();
            if (renderer.empty()) renderer = "OpenGL renderer";
            // Widens char by char, which is right for the ASCII names drivers report; it does not
            // decode UTF-8.
            text.assign(renderer.begin(), renderer.end());
        }
        // The field holds 128 characters and wcsncpy adds no terminator when it cuts a long name,
        // hence the explicit zero at index 127.
        std::wcsncpy(pDesc->Description, text.c_str(), 127);
        pDesc->Description[127] = 0;
        // 512 << 20 is 536870912 bytes, or 512 MiB, a fixed figure rather than a measured one. The
        // dedicated memory fields stay 0 from the memset.
        pDesc->SharedSystemMemory = (SIZE_T)512 << 20;
        return S_OK;
    }
    HRESULT CheckInterfaceSupport(REFGUID InterfaceName, LARGE_INTEGER* pUMDVersion) override {
        if (!(InterfaceName == __uuidof(ID3D10Device))) return DXGI_ERROR_UNSUPPORTED;
        if (pUMDVersion) pUMDVersion->QuadPart = 0;
        return S_OK;
    }

protected:
    // Protected, so the object ends through Release and not by a direct delete. It gives back the
    // reference taken in the constructor.
    ~VeAdapter() override { factory_->Release(); }

private:
    IDXGIFactory* factory_;
};

class VeFactory : public VeDXGIObject<IDXGIFactory> {
public:
    HRESULT GetParent(REFIID, void** parent) override {
        if (parent) *parent = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT EnumAdapters(UINT Adapter, IDXGIAdapter** ppAdapter) override {
        VE_CALL("IDXGIFactory::EnumAdapters", "%u", Adapter);
        if (!ppAdapter) return E_INVALIDARG;
        *ppAdapter = nullptr;
        VE_FORCED("IDXGIFactory::EnumAdapters");
        if (Adapter != 0) return DXGI_ERROR_NOT_FOUND;
        *ppAdapter = new VeAdapter(this);
        return S_OK;
    }
    // The window is merely remembered for GetWindowAssociation; the flags are ignored and nothing
    // else here reads it.
    HRESULT MakeWindowAssociation(HWND WindowHandle, UINT) override {
        window_ = WindowHandle;
        return S_OK;
    }
    HRESULT GetWindowAssociation(HWND* pWindowHandle) override {
        if (!pWindowHandle) return E_INVALIDARG;
        *pWindowHandle = window_;
        return S_OK;
    }
    HRESULT CreateSwapChain(IUnknown* pDevice, DXGI_SWAP_CHAIN_DESC* pDesc, IDXGISwapChain** ppSwapChain) override;
    HRESULT CreateSoftwareAdapter(HMODULE, IDXGIAdapter** ppAdapter) override {
        if (ppAdapter) *ppAdapter = nullptr;
        return DXGI_ERROR_UNSUPPORTED;
    }

private:
    HWND window_ = nullptr;
};

// Shared by both ways of creating a swap chain. out must not be null, which the two callers check
// first; it stays null on failure.
HRESULT MakeSwapChain(VeD3D10DeviceImpl* device, const DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** out) {
    *out = nullptr;
    if (!desc) return E_INVALIDARG;
    SDL_Window* window = WindowOf(desc->OutputWindow);
    // A window alone is not enough: in headless mode the chain keeps the window for its size but
    // does not draw to it.
    bool present = window && !Headless();
    VeSwapChain* chain = new VeSwapChain(device, *desc, window, present);
    // A separate step because a constructor cannot return an HRESULT. On failure Release destroys
    // the half-built chain, whose destructor copes with a missing back buffer.
    HRESULT hr = chain->CreateBackBuffer();
    if (FAILED(hr)) {
        chain->Release();
        return hr;
    }
    *out = chain;
    return S_OK;
}

HRESULT VeFactory::CreateSwapChain(IUnknown* pDevice, DXGI_SWAP_CHAIN_DESC* pDesc, IDXGISwapChain** ppSwapChain) {
    VE_CALL("IDXGIFactory::CreateSwapChain", "%p, %p", (void*)pDevice, (void*)pDesc);
    if (!ppSwapChain) return E_INVALIDARG;
    *ppSwapChain = nullptr;
    VE_FORCED("IDXGIFactory::CreateSwapChain");
    ID3D10Device* device = nullptr;
    // QueryInterface adds a reference, which is dropped again after MakeSwapChain; the chain takes
    // its own, so the device outlives this call. The cast below relies on the device being this
    // layer's implementation.
    if (!pDevice || FAILED(pDevice->QueryInterface(__uuidof(ID3D10Device), (void**)&device))) return E_INVALIDARG;
    HRESULT hr = MakeSwapChain(static_cast<VeD3D10DeviceImpl*>(device), pDesc, ppSwapChain);
    device->Release();
    return hr;
}

}  // namespace

// Makes a new object on each call, and the caller owns its one reference. Two outputs obtained
// this way therefore differ as pointers although they describe the same display.
IDXGIOutput* VeNewOutput() { return new VeOutput(); }
IDXGIFactory* VeNewFactory() { return new VeFactory(); }

HRESULT CreateDXGIFactory(REFIID riid, void** ppFactory) {
    VE_CALL("CreateDXGIFactory", " ");
    if (!ppFactory) return E_INVALIDARG;
    *ppFactory = nullptr;
    VE_FORCED("CreateDXGIFactory");
    // IUnknown and IDXGIObject are bases of IDXGIFactory, so the one pointer stored below serves
    // all three.
    if (!(riid == __uuidof(IDXGIFactory)) && !(riid == __uuidof(IUnknown)) && !(riid == __uuidof(IDXGIObject)))
        return E_NOINTERFACE;
    *ppFactory = static_cast<IDXGIFactory*>(new VeFactory());
    return S_OK;
}

HRESULT D3D10CreateDeviceAndSwapChain(IDXGIAdapter* pAdapter, D3D10_DRIVER_TYPE DriverType, HMODULE Software,
                                      UINT Flags, UINT SDKVersion, DXGI_SWAP_CHAIN_DESC* pSwapChainDesc,
                                      IDXGISwapChain** ppSwapChain, ID3D10Device** ppDevice) {
    // Two log calls, because the first reads the description's fields and would dereference null
    // for a caller that passes none.
    if (pSwapChainDesc) {
        VE_CALL("D3D10CreateDeviceAndSwapChain", "%p, %d, %p, 0x%x, %u, %ux%u %s samples %u, window %p, windowed %d",
                (void*)pAdapter, (int)DriverType, (void*)Software, Flags, SDKVersion, pSwapChainDesc->BufferDesc.Width,
                pSwapChainDesc->BufferDesc.Height, VeFormatName(pSwapChainDesc->BufferDesc.Format),
                pSwapChainDesc->SampleDesc.Count, (void*)pSwapChainDesc->OutputWindow, pSwapChainDesc->Windowed);
    } else {
        VE_CALL("D3D10CreateDeviceAndSwapChain", "%p, %d, %p, 0x%x, %u, null", (void*)pAdapter, (int)DriverType,
                (void*)Software, Flags, SDKVersion);
    }
    if (ppSwapChain) *ppSwapChain = nullptr;
    if (ppDevice) *ppDevice = nullptr;
    VE_FORCED("D3D10CreateDeviceAndSwapChain");
    // Both are required here, unlike ppDevice, which may be null.
    if (!pSwapChainDesc || !ppSwapChain) return E_INVALIDARG;
    SDL_Window* window = WindowOf(pSwapChainDesc->OutputWindow);
    VeD3D10DeviceImpl* device = nullptr;
    // The device gets the window under the same condition MakeSwapChain uses for presenting, so
    // the two agree on whether frames will be shown.
    HRESULT hr = VeCreateDevice(DriverType, Software, Flags, SDKVersion, window && !Headless() ? window : nullptr,
                                &device);
    if (FAILED(hr)) return hr;
    hr = MakeSwapChain(device, pSwapChainDesc, ppSwapChain);
    if (FAILED(hr)) {
        device->Release();
        return hr;
    }
    // If the caller does not want the device, the creating reference is dropped; the swap chain's
    // own reference keeps it alive until the chain goes.
    if (ppDevice)
        *ppDevice = device;
    else
        device->Release();
    return S_OK;
}

// ---- the swap chain ----

VeSwapChain::VeSwapChain(VeD3D10DeviceImpl* device, const DXGI_SWAP_CHAIN_DESC& desc, SDL_Window* window, bool present)
    : device_(device), desc_(desc), window_(window), present_(present) {
    device_->AddRef();
    // Records the requested state without switching the window; SDL is called when
    // SetFullscreenState changes it.
    fullscreen_ = desc.Windowed ? FALSE : TRUE;
    // The first chain registers itself and later ones leave it in place. The pointer is not
    // counted, as the chain already holds the device and a reference back would keep both alive
    // forever.
    if (!device_->swapChain) device_->swapChain = this;
}

VeSwapChain::~VeSwapChain() {
    // The order matters: the device is bound before GL names are deleted, and its reference goes
    // last because the lines before still use it.
    device_->Bind();
    // Gives the desktop back if the chain dies while its window is fullscreen.
    if (fullscreen_ && present_) SDL_SetWindowFullscreen(window_, 0);
    if (resolved_) glDeleteTextures(1, &resolved_);
    if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
    if (backBuffer_) backBuffer_->IntRelease();
    // Clears the pointer just when it is this chain, so destroying a second chain does not
    // unregister the first.
    if (device_->swapChain == this) device_->swapChain = nullptr;
    device_->Release();
}

// Adds the one interface this class answers for itself; other ids go to the base class.
void* VeSwapChain::Cast(REFIID riid) {
    if (riid == __uuidof(IDXGIDeviceSubObject)) return static_cast<IDXGISwapChain*>(this);
    return VeDXGIObject::Cast(riid);
}

// Builds the buffer from desc_ and is used at creation and by ResizeBuffers. The old buffer is
// replaced only after the new one exists, so a failure leaves the chain with what it had.
HRESULT VeSwapChain::CreateBackBuffer() {
    DXGI_MODE_DESC& mode = desc_.BufferDesc;
    // A zero size means "as the window", or 640x480 without one, for each side by itself: width 0
    // and height 300 in an 800x600 window give 800x300. mode refers into desc_, so GetDesc later
    // reports the real size.
    if (mode.Width == 0 || mode.Height == 0) {
        int w = 640, h = 480;
        if (window_) SDL_GetWindowSize(window_, &w, &h);
        if (mode.Width == 0) mode.Width = (UINT)std::max(1, w);
        if (mode.Height == 0) mode.Height = (UINT)std::max(1, h);
    }
    auto refuse = [&](const char* why) {
        device_->Message(D3D10_MESSAGE_SEVERITY_ERROR, D3D10_MESSAGE_CATEGORY_INITIALIZATION,
                         D3D10_MESSAGE_ID_DEVICE_INVALIDARG, "CreateSwapChain: %s.", why);
        return DXGI_ERROR_INVALID_CALL;
    };
    if (!IsDisplayFormat(mode.Format)) return refuse("the buffer format cannot be displayed");
    // The count is checked and reported back, but a single texture is made whatever its value.
    if (desc_.BufferCount < 1 || desc_.BufferCount > 16) return refuse("BufferCount must be 1 to 16");
    if (!(desc_.BufferUsage & (DXGI_USAGE_RENDER_TARGET_OUTPUT | DXGI_USAGE_SHADER_INPUT)))
        return refuse("the buffer usage needs render-target output or shader input");
    D3D10_TEXTURE2D_DESC td = {};
    td.Width = mode.Width;
    td.Height = mode.Height;
    td.MipLevels = 1;
    td.ArraySize = 1;
    td.Format = mode.Format;
    td.SampleDesc = desc_.SampleDesc;
    td.Usage = D3D10_USAGE_DEFAULT;
    // The DXGI usage becomes bind flags one by one; the check above guarantees that at least one
    // is set.
    if (desc_.BufferUsage & DXGI_USAGE_RENDER_TARGET_OUTPUT) td.BindFlags |= D3D10_BIND_RENDER_TARGET;
    if (desc_.BufferUsage & DXGI_USAGE_SHADER_INPUT) td.BindFlags |= D3D10_BIND_SHADER_RESOURCE;
    ID3D10Texture2D* texture = nullptr;
    // Made by the layer, not by the caller: neither logged nor subject to the
    // caller's forced results.
    bool logging = VeHooks::g_callLogging;
    bool forced = VeHooks::g_forcedPending;
    VeHooks::g_callLogging = false;
    VeHooks::g_forcedPending = false;
    HRESULT hr = device_->CreateTexture2D(&td, nullptr, &texture);
    // Restored before the result is looked at, so the failure return cannot leave logging switched
    // off.
    VeHooks::g_callLogging = logging;
    VeHooks::g_forcedPending = forced;
    if (FAILED(hr)) return hr == E_INVALIDARG ? DXGI_ERROR_INVALID_CALL : hr;
    VeTexture2D* created = static_cast<VeTexture2D*>(texture);
    // The chain's hold is an internal reference, taken before the public one is released, or the
    // texture could be destroyed in between. The public count is then 0, which ResizeBuffers
    // depends on.
    created->IntAddRef();
    created->Release();
    if (backBuffer_) backBuffer_->IntRelease();
    backBuffer_ = created;
    return S_OK;
}

HRESULT VeSwapChain::GetParent(REFIID riid, void** parent) {
    if (!parent) return E_INVALIDARG;
    // Hands out a new factory, not the one that made the chain. QueryInterface takes the caller's
    // reference, so releasing ours frees the factory if the interface was refused.
    IDXGIFactory* factory = VeNewFactory();
    HRESULT hr = factory->QueryInterface(riid, parent);
    factory->Release();
    return hr;
}

HRESULT VeSwapChain::GetDevice(REFIID riid, void** device) { return device_->QueryInterface(riid, device); }

HRESULT VeSwapChain::GetBuffer(UINT Buffer, REFIID riid, void** ppSurface) {
    VE_CALL("IDXGISwapChain::GetBuffer", "%u", Buffer);
    if (!ppSurface) return E_INVALIDARG;
    *ppSurface = nullptr;
    VE_FORCED("IDXGISwapChain::GetBuffer");
    // Buffer 0 is the only one, even when BufferCount is larger.
    if (Buffer != 0 || !backBuffer_) return DXGI_ERROR_INVALID_CALL;
    return backBuffer_->QueryInterface(riid, ppSurface);
}

HRESULT VeSwapChain::Present(UINT SyncInterval, UINT Flags) {
    VE_CALL("IDXGISwapChain::Present", "%u, 0x%x", SyncInterval, Flags);
    VE_FORCED("IDXGISwapChain::Present");
    if (SyncInterval > 4) return DXGI_ERROR_INVALID_CALL;
    // A test call ends before the counter and the drawing, so it neither shows a frame nor counts
    // as one.
    if (Flags & DXGI_PRESENT_TEST) return S_OK;
    ++presentCount_;
    device_->Bind();
    // Three ways out: blit and swap when the device's context has a window, copy through the
    // window's SDL surface when it has none, and a mere flush when nothing is to be shown.
    if (present_ && device_->Context()->Window()) {
        // Intervals 1 to 4 are treated alike, as waiting for one refresh.
        PresentToWindow(SyncInterval ? 1 : 0);
    } else if (present_) {
        PresentBySurface();
    } else {
        glFlush();  // headless: the frame stays in the back buffer
    }
    return S_OK;
}

// Blits the back buffer (resolved when multisampled) into the window, first
// row on top.
void VeSwapChain::PresentToWindow(int interval) {
    VeTexture& t = backBuffer_->tex;
    // Created at the first frame and reused until the destructor deletes it.
    if (!framebuffer_) glCreateFramebuffers(1, &framebuffer_);
    GLuint source = t.name;
    // GL cannot scale while resolving a multisampled source, so the samples are first resolved at
    // equal size and the result is then scaled to the window.
    if (t.samples > 1) {
        // Made once with the buffer's size and storage format; ResizeBuffers deletes it so that it
        // is made again to fit.
        if (!resolved_) {
            glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &resolved_);
            glTextureStorage3D(resolved_, 1, t.storage, (GLsizei)t.width, (GLsizei)t.height, 1);
        }
        GLuint read = device_->ScratchFramebuffer(0);
        VeAttachLayer(read, GL_COLOR_ATTACHMENT0, t.name, t.target, 0, 0);
        glNamedFramebufferTextureLayer(framebuffer_, GL_COLOR_ATTACHMENT0, resolved_, 0, 0);
        glNamedFramebufferReadBuffer(read, GL_COLOR_ATTACHMENT0);
        glNamedFramebufferDrawBuffer(framebuffer_, GL_COLOR_ATTACHMENT0);
        glBlitNamedFramebuffer(read, framebuffer_, 0, 0, (GLint)t.width, (GLint)t.height, 0, 0, (GLint)t.width,
                               (GLint)t.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        // The scratch framebuffer belongs to the device and is shared, so the back buffer is
        // detached rather than left attached to it.
        glNamedFramebufferTexture(read, GL_COLOR_ATTACHMENT0, 0, 0);
        source = resolved_;
    }
    VeAttachLayer(framebuffer_, GL_COLOR_ATTACHMENT0, source, source == t.name ? t.target : GL_TEXTURE_2D_ARRAY, 0, 0);
    glNamedFramebufferReadBuffer(framebuffer_, GL_COLOR_ATTACHMENT0);
    int w = 0, h = 0;
    // The size in pixels, which on high-density displays is larger than the window size in SDL's
    // units.
    SDL_GL_GetDrawableSize(window_, &w, &h);
    // The scissor test would clip the blit to the application's rectangle. It is switched off for
    // the blit and put back according to the device's record of the state.
    bool scissor = device_->gl.scissorTest;
    if (scissor) glDisable(GL_SCISSOR_TEST);
    // With this on, an sRGB buffer would be converted during the blit; off, the stored values
    // reach the window unchanged. It is switched on again without a test, so it is taken to be on
    // outside this method.
    glDisable(GL_FRAMEBUFFER_SRGB);
    // The destination runs from h down to 0, which flips the image: row 0 is the top in Direct3D
    // but the bottom in a GL window. At 800x600 source row 0 lands at the upper edge, y = 600.
    // Equal sizes copy exactly, others are filtered.
    glBlitNamedFramebuffer(framebuffer_, 0, 0, 0, (GLint)t.width, (GLint)t.height, 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                           ((UINT)w == t.width && (UINT)h == t.height) ? GL_NEAREST : GL_LINEAR);
    glEnable(GL_FRAMEBUFFER_SRGB);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    device_->Context()->SwapWindow(interval);
}

// Without a GL context of its own the window gets the frame through its surface.
void VeSwapChain::PresentBySurface() {
    VeTexture& t = backBuffer_->tex;
    // Takes single-sampled formats with four 8-bit channels. Others are silently not shown, and
    // Present still succeeds.
    if (t.samples > 1 || t.info->bytes != 4 || t.format == DXGI_FORMAT_R10G10B10A2_UNORM) return;
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (!target) return;
    // Must outlive frame, because SDL uses this memory directly instead of copying it.
    std::vector<unsigned char> pixels(t.SubresourceSize(0));
    if (!device_->ReadSubresource(t, 0, pixels.data())) return;
    // DXGI names channels in memory order, SDL's packed formats from the highest bits down. On a
    // little-endian machine the bytes B, G, R, A are therefore ARGB8888, and R, G, B, A are
    // ABGR8888.
    Uint32 format = t.format == DXGI_FORMAT_B8G8R8A8_UNORM ? SDL_PIXELFORMAT_ARGB8888 : SDL_PIXELFORMAT_ABGR8888;
    SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), (int)t.width, (int)t.height, 32,
                                                            (int)t.RowPitch(0), format);
    if (!frame) return;
    // Without this SDL would blend by the frame's alpha, and pixels with alpha 0 would not show.
    SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
    SDL_BlitScaled(frame, nullptr, target, nullptr);
    // Frees the wrapper alone. The target surface belongs to the window and must not be freed
    // here.
    SDL_FreeSurface(frame);
    SDL_UpdateWindowSurface(window_);
}

HRESULT VeSwapChain::SetFullscreenState(BOOL Fullscreen, IDXGIOutput*) {
    VE_CALL("IDXGISwapChain::SetFullscreenState", "%d", Fullscreen);
    VE_FORCED("IDXGISwapChain::SetFullscreenState");
    // Compared as truth values, since a BOOL may be any nonzero number; the window is touched only
    // on a real change. The state is recorded even without a window, so GetFullscreenState agrees
    // with the last request.
    if (present_ && (Fullscreen != FALSE) != (fullscreen_ != FALSE))
        SDL_SetWindowFullscreen(window_, Fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    fullscreen_ = Fullscreen ? TRUE : FALSE;
    return S_OK;
}

HRESULT VeSwapChain::GetFullscreenState(BOOL* pFullscreen, IDXGIOutput** ppTarget) {
    VE_CALL("IDXGISwapChain::GetFullscreenState", " ");
    VE_FORCED("IDXGISwapChain::GetFullscreenState");
    if (pFullscreen) *pFullscreen = fullscreen_;
    // An output is given only in fullscreen, and the caller has to release it; a windowed chain
    // reports null.
    if (ppTarget) *ppTarget = fullscreen_ ? VeNewOutput() : nullptr;
    return S_OK;
}

HRESULT VeSwapChain::GetDesc(DXGI_SWAP_CHAIN_DESC* pDesc) {
    if (!pDesc) return E_INVALIDARG;
    *pDesc = desc_;
    // Derived from the current state, because desc_ keeps the value from creation.
    pDesc->Windowed = fullscreen_ ? FALSE : TRUE;
    return S_OK;
}

HRESULT VeSwapChain::ResizeBuffers(UINT BufferCount, UINT Width, UINT Height, DXGI_FORMAT NewFormat, UINT) {
    VE_CALL("IDXGISwapChain::ResizeBuffers", "%u, %u, %u, %s", BufferCount, Width, Height, VeFormatName(NewFormat));
    VE_FORCED("IDXGISwapChain::ResizeBuffers");
    // The back buffer may not be referenced from outside while it is replaced.
    ID3D10Texture2D* probe = backBuffer_;
    // Release returns the remaining public count, which leaves out the chain's internal reference.
    // If the application still holds one GetBuffer pointer, the count goes 1, 2, 1 and the call is
    // refused.
    probe->AddRef();
    ULONG outside = probe->Release();
    if (outside != 0) return DXGI_ERROR_INVALID_CALL;
    // CreateBackBuffer reads desc_ and may write to it, so the old description is kept to be put
    // back on failure, when the old buffer stays in use.
    DXGI_SWAP_CHAIN_DESC old = desc_;
    if (BufferCount) desc_.BufferCount = BufferCount;
    // Zero is passed on as it is, and CreateBackBuffer turns it into the window's size. A zero
    // count or an unknown format instead keeps the current value.
    desc_.BufferDesc.Width = Width;
    desc_.BufferDesc.Height = Height;
    if (NewFormat != DXGI_FORMAT_UNKNOWN) desc_.BufferDesc.Format = NewFormat;
    device_->Bind();
    if (resolved_) glDeleteTextures(1, &resolved_);
    // Zero makes PresentToWindow create the texture anew; the old one had the previous size and
    // format.
    resolved_ = 0;
    HRESULT hr = CreateBackBuffer();
    if (FAILED(hr)) desc_ = old;
    return hr;
}

HRESULT VeSwapChain::ResizeTarget(const DXGI_MODE_DESC* pNewTargetParameters) {
    if (!pNewTargetParameters) return DXGI_ERROR_INVALID_CALL;
    // Resizes the window alone. The back buffer keeps its size until ResizeBuffers, and until then
    // presenting scales it.
    if (present_ && pNewTargetParameters->Width && pNewTargetParameters->Height)
        SDL_SetWindowSize(window_, (int)pNewTargetParameters->Width, (int)pNewTargetParameters->Height);
    return S_OK;
}

HRESULT VeSwapChain::GetContainingOutput(IDXGIOutput** ppOutput) {
    if (!ppOutput) return E_INVALIDARG;
    *ppOutput = VeNewOutput();
    return S_OK;
}

HRESULT VeSwapChain::GetFrameStatistics(DXGI_FRAME_STATISTICS* pStats) {
    if (!pStats) return E_INVALIDARG;
    // The presents are the one figure tracked; the other fields are reported as 0.
    std::memset(pStats, 0, sizeof(*pStats));
    pStats->PresentCount = presentCount_;
    return S_OK;
}

HRESULT VeSwapChain::GetLastPresentCount(UINT* pLastPresentCount) {
    if (!pLastPresentCount) return E_INVALIDARG;
    *pLastPresentCount = presentCount_;
    return S_OK;
}
