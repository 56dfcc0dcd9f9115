// The Direct3D 10 window manager: adapter, device, swap chain, present.

#include "graphics/D3D10/VeD3D10WindowManager.h"

#include <cctype>
#include "foundation/VeLogManager.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/VeRenderManager.h"

// Stands as the GPU description until an adapter has been read, and stays when that fails.
const VeString VeD3D10WindowManager::undefinedText("UNDEFINED");

namespace
{
// The text passes through "%s", so a percent sign in it is not taken as a format directive.
void LogError(const char* text, int line)
{
    VeString msg;
    msg.Format("%s", text);
    VeLogManager::GetRef()->Log(msg, VE_LOG_ERROR, __FILE__, line);
}

// Clearing the pointer lets ReleaseDevice run more than once, as when the destructor follows an
// explicit call.
template <class T>
void Release(T*& object)
{
    if (object)
    {
        object->Release();
        object = nullptr;
    }
}

// The swap chain's colour format for a channel depth; UNKNOWN when none.
DXGI_FORMAT ColorFormat(uint32_t bitsPerChannel)
{
    // Both formats take 32 bits per pixel; with 10 bits per channel, alpha is left with 2.
    switch (bitsPerChannel)
    {
    case 8: return DXGI_FORMAT_R8G8B8A8_UNORM;
    case 10: return DXGI_FORMAT_R10G10B10A2_UNORM;
    default: return DXGI_FORMAT_UNKNOWN;
    }
}
} // namespace

VeD3D10WindowManager::VeD3D10WindowManager()
    : debugLayerActive(false),
      backBufferView(nullptr),
      depthTexture(nullptr),
      depthStencilView(nullptr),
      swapChain(nullptr),
      presentWithVSync(false),
      gpuDescription(undefinedText)
{
    // Needs no device, so the description is available before CreateDevice.
    ReadAdapterDescription();
}

VeD3D10WindowManager::~VeD3D10WindowManager()
{
    ReleaseDevice();
}

// Stores the first adapter's name, narrowed and trimmed, in gpuDescription. A failure leaves the
// previous text in place.
bool VeD3D10WindowManager::ReadAdapterDescription()
{
    IDXGIFactory* factory = nullptr;
    if (FAILED(CreateDXGIFactory(__uuidof(IDXGIFactory), reinterpret_cast<void**>(&factory))) || !factory)
        return false;
    // Any failure ends here: there is no adapter to ask.
    IDXGIAdapter* adapter = nullptr;
    if (FAILED(factory->EnumAdapters(0, &adapter)) || !adapter)
    {
        factory->Release();
        return false;
    }
    DXGI_ADAPTER_DESC desc;
    HRESULT hr = adapter->GetDesc(&desc);
    // The description is already copied into desc, so both interfaces can go before hr is tested,
    // which serves success and failure alike.
    adapter->Release();
    factory->Release();
    if (FAILED(hr))
        return false;

    // Counts wide characters, not bytes. The array holds 128, so text gets 129 and has room for
    // the terminator even when the name fills the array.
    const int size = static_cast<int>(sizeof(desc.Description) / sizeof(desc.Description[0]));
    char text[size + 1];
    int length = 0;
    while (length < size && desc.Description[length] != 0)
    {
        // Keeps the low byte, which is exact for character codes up to 0xFF.
        text[length] = static_cast<char>(desc.Description[length] & 0xFF);
        ++length;
    }
    text[length] = 0;
    int start = 0;
    // The cast matters: isspace is undefined for the negative values a signed char gives from 0x80
    // up.
    while (start < length && isspace(static_cast<unsigned char>(text[start])))
        ++start;
    // For two blanks, "GPU 1" and one blank, length is 8; start ends at 2 and length at 7. The
    // start bound stops the loop on a text of blanks alone, which gives an empty description.
    while (length > start && isspace(static_cast<unsigned char>(text[length - 1])))
        --length;
    text[length] = 0;
    gpuDescription = text + start;
    return true;
}

// Probes by making a throwaway hardware device, with no window or swap chain and without touching
// the device module.
bool VeD3D10WindowManager::IsAPIAvailable()
{
    ID3D10Device* device = nullptr;
    HRESULT hr = D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION, &device);
    if (device)
        device->Release();
    return hr == S_OK;
}

// Looks up the exact pair of bit counts. Some requests get more than they ask for: 16/8 yields a
// 24-bit depth format and 24/0 a 32-bit one. A pair outside the table, such as 0/0, yields
// UNKNOWN, which CreateDevice rejects, so a window always comes with a depth buffer.
DXGI_FORMAT VeD3D10WindowManager::GetDepthStencilFormat(uint32_t depthBits, uint32_t stencilBits)
{
    static const struct
    {
        uint32_t depth, stencil;
        DXGI_FORMAT format;
    } formats[] = {
        {16, 0, DXGI_FORMAT_D16_UNORM},
        {16, 8, DXGI_FORMAT_D24_UNORM_S8_UINT},
        {24, 8, DXGI_FORMAT_D24_UNORM_S8_UINT},
        {24, 0, DXGI_FORMAT_D32_FLOAT},
        {32, 0, DXGI_FORMAT_D32_FLOAT},
        {32, 8, DXGI_FORMAT_D32_FLOAT_S8X24_UINT},
    };
    for (const auto& entry : formats)
        if (entry.depth == depthBits && entry.stencil == stencilBits)
            return entry.format;
    return DXGI_FORMAT_UNKNOWN;
}

// Works in a fixed order: formats, device and swap chain, device module, back buffer view, depth
// texture and view, then binding. Checking the formats first makes an unsupported request fail
// before anything exists. After a later failure the members made so far stay set until
// ReleaseDevice clears them.
bool VeD3D10WindowManager::CreateDevice(const VeDisplaySettings& settings, HWND window, HINSTANCE /*instance*/)
{
    DXGI_FORMAT colorFormat = ColorFormat(settings.backBufferColorBits);
    if (colorFormat == DXGI_FORMAT_UNKNOWN)
    {
        LogError("Cannot create a back buffer with the requested number of bits per channel.", __LINE__);
        return false;
    }
    DXGI_FORMAT depthFormat = GetDepthStencilFormat(settings.depthBits, settings.stencilBits);
    if (depthFormat == DXGI_FORMAT_UNKNOWN)
    {
        LogError("Cannot create a depth buffer with the requested depth/stencil bit depth.", __LINE__);
        return false;
    }

    DXGI_SWAP_CHAIN_DESC desc = {};
    desc.BufferDesc.Width = settings.windowWidth;
    desc.BufferDesc.Height = settings.windowHeight;
    // A whole rate over 1, so 60 becomes 60/1, the form that IsDisplayModeSupported compares
    // against.
    desc.BufferDesc.RefreshRate.Numerator = settings.monitorRefreshRate;
    desc.BufferDesc.RefreshRate.Denominator = 1;
    desc.BufferDesc.Format = colorFormat;
    desc.BufferDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
    desc.BufferDesc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
    desc.SampleDesc.Count = settings.multiSampleTaps;
    desc.SampleDesc.Quality = 0;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = settings.numBackBuffers;
    desc.OutputWindow = window;
    desc.Windowed = settings.fullScreen ? FALSE : TRUE;
    // DISCARD permits multisampled back buffers, and leaves their contents undefined after a
    // present, so a frame cannot build on the previous one.
    desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    desc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
    presentWithVSync = settings.waitForVSync;

    // SINGLETHREADED removes the device's own locking: calls on it must not overlap between
    // threads.
    UINT flags = D3D10_CREATE_DEVICE_SINGLETHREADED;
    if (settings.d3d10UseDebugLayer)
        flags |= D3D10_CREATE_DEVICE_DEBUG;
    D3D10_DRIVER_TYPE driver = settings.d3dRefRast ? D3D10_DRIVER_TYPE_REFERENCE : D3D10_DRIVER_TYPE_HARDWARE;
    ID3D10Device* device = nullptr;
    if (FAILED(D3D10CreateDeviceAndSwapChain(nullptr, driver, nullptr, flags, D3D10_SDK_VERSION, &desc, &swapChain,
                                             &device)) ||
        !device)
    {
        LogError("D3D10 device creation failed.", __LINE__);
        return false;
    }
    // Tells ReleaseDevice later whether there is a message queue to dump.
    debugLayerActive = settings.d3d10UseDebugLayer;

    // ID3D10Debug exists just on a device made with the debug layer, so the flush setting has no
    // effect without it.
    if (settings.d3d10FlushOnDraw && settings.d3d10UseDebugLayer)
    {
        ID3D10Debug* debug = nullptr;
        if (FAILED(device->QueryInterface(__uuidof(ID3D10Debug), reinterpret_cast<void**>(&debug))) || !debug)
        {
            LogError("Unabled to enable flush on draw.  QueryInterface failed.", __LINE__);
            // The device was not handed on yet: only the swap chain keeps it.
            device->Release();
            return false;
        }
        debug->SetFeatureMask(D3D10_DEBUG_FEATURE_FLUSH_PER_RENDER_OP);
        VeLogManager::GetRef()->Log(VeString("Flush on draw enabled."), VE_LOG_INFO, nullptr, -1);
        debug->Release();
    }

    // From here on the device is reached through the device module. The failures below return
    // without releasing it, and ReleaseDevice ends it through ShutDown.
    VeD3D10Device::Initialize(device);

    ID3D10Texture2D* backBuffer = nullptr;
    if (FAILED(swapChain->GetBuffer(0, __uuidof(ID3D10Texture2D), reinterpret_cast<void**>(&backBuffer))) ||
        !backBuffer)
    {
        LogError("Error getting back buffer from swap chain.", __LINE__);
        return false;
    }
    D3D10_TEXTURE2D_DESC backDesc;
    backBuffer->GetDesc(&backDesc);
    D3D10_RENDER_TARGET_VIEW_DESC viewDesc = {};
    viewDesc.Format = colorFormat;
    // The dimension must agree with the sample count or view creation fails: 1 sample takes
    // TEXTURE2D, 4 samples take TEXTURE2DMS.
    viewDesc.ViewDimension =
        backDesc.SampleDesc.Count < 2 ? D3D10_RTV_DIMENSION_TEXTURE2D : D3D10_RTV_DIMENSION_TEXTURE2DMS;
    viewDesc.Texture2D.MipSlice = 0;
    HRESULT hr = device->CreateRenderTargetView(backBuffer, &viewDesc, &backBufferView);
    // The view keeps the buffer alive by itself, so the local reference goes before the result is
    // tested.
    backBuffer->Release();
    if (FAILED(hr))
    {
        LogError("Error creating render target view.", __LINE__);
        return false;
    }

    D3D10_TEXTURE2D_DESC depthDesc = {};
    depthDesc.Width = settings.windowWidth;
    depthDesc.Height = settings.windowHeight;
    depthDesc.MipLevels = 1;
    depthDesc.ArraySize = 1;
    depthDesc.Format = depthFormat;
    // Must equal the swap chain's sample count, since a colour and a depth target bound together
    // need the same one.
    depthDesc.SampleDesc.Count = settings.multiSampleTaps;
    depthDesc.SampleDesc.Quality = 0;
    depthDesc.Usage = D3D10_USAGE_DEFAULT;
    depthDesc.BindFlags = D3D10_BIND_DEPTH_STENCIL;
    depthDesc.CPUAccessFlags = 0;
    depthDesc.MiscFlags = 0;
    if (FAILED(device->CreateTexture2D(&depthDesc, nullptr, &depthTexture)))
    {
        LogError("Error creating depth/stencil texture (back buffer).", __LINE__);
        return false;
    }
    // Read back so that the view's dimension follows the texture as it was made.
    depthTexture->GetDesc(&depthDesc);
    D3D10_DEPTH_STENCIL_VIEW_DESC depthViewDesc = {};
    depthViewDesc.Format = depthFormat;
    depthViewDesc.ViewDimension =
        depthDesc.SampleDesc.Count < 2 ? D3D10_DSV_DIMENSION_TEXTURE2D : D3D10_DSV_DIMENSION_TEXTURE2DMS;
    depthViewDesc.Texture2D.MipSlice = 0;
    if (FAILED(device->CreateDepthStencilView(depthTexture, &depthViewDesc, &depthStencilView)))
    {
        LogError("Error creating depth/stencil texture view.", __LINE__);
        return false;
    }

    device->OMSetRenderTargets(1, &backBufferView, depthStencilView);
    // Covers the whole window and the full depth range. It is set straight on the device, past the
    // render manager, whose remembered rectangle would otherwise be out of date.
    D3D10_VIEWPORT viewport;
    viewport.TopLeftX = 0;
    viewport.TopLeftY = 0;
    viewport.Width = settings.windowWidth;
    viewport.Height = settings.windowHeight;
    viewport.MinDepth = 0.0f;
    viewport.MaxDepth = 1.0f;
    device->RSSetViewports(1, &viewport);
    // A render manager that already exists must not skip its next viewport.
    if (VeRenderManager* renderManager = VeRenderManager::GetExistingPtr())
        renderManager->InvalidateViewportCache();
    return true;
}

void VeD3D10WindowManager::PresentWindow()
{
    // Interval 1 waits for the vertical blank, 0 presents at once. Without a swap chain the call
    // does nothing.
    if (swapChain)
        swapChain->Present(presentWithVSync ? 1 : 0, 0);
}

// Asks the first output of the first adapter, so modes that just another monitor offers are not
// found. Any failure on the way answers false.
bool VeD3D10WindowManager::IsDisplayModeSupported(uint32_t width, uint32_t height, uint32_t bitsPerChannel,
                                                  uint32_t refreshRate) const
{
    DXGI_FORMAT format = ColorFormat(bitsPerChannel);
    if (format == DXGI_FORMAT_UNKNOWN)
        return false;
    IDXGIFactory* factory = nullptr;
    if (FAILED(CreateDXGIFactory(__uuidof(IDXGIFactory), reinterpret_cast<void**>(&factory))) || !factory)
    {
        LogError("Failed call to CreateDXGIFactory()!!!  IsDispayModeSupported() fails.", __LINE__);
        return false;
    }
    IDXGIAdapter* adapter = nullptr;
    if (FAILED(factory->EnumAdapters(0, &adapter)) || !adapter)
    {
        LogError("EnumAdapters failed!!!  Can it be that we have no display adapters hooked up???.  "
                 "IsDispayModeSupported() fails.",
                 __LINE__);
        factory->Release();
        return false;
    }
    IDXGIOutput* output = nullptr;
    HRESULT hr = adapter->EnumOutputs(0, &output);
    // The output is held separately, so adapter and factory are released here for both outcomes.
    adapter->Release();
    factory->Release();
    if (FAILED(hr) || !output)
    {
        LogError("EnumOutputs failed!!! You appear to have no monitor!!.  IsDisplayModeSupported() failed.",
                 __LINE__);
        return false;
    }

    // Adds interlaced and scaled modes to the list. Both list calls must use the same flags, or
    // the count would not fit the second list.
    const UINT modeFlags = DXGI_ENUM_MODES_INTERLACED | DXGI_ENUM_MODES_SCALING;
    UINT count = 0;
    // Without an array the call just reports how many modes there are.
    if (FAILED(output->GetDisplayModeList(format, modeFlags, &count, nullptr)))
        count = 0;
    if (count == 0)
    {
        LogError("Monitor does not support any display modes???", __LINE__);
        output->Release();
        return false;
    }
    DXGI_MODE_DESC* modes = new DXGI_MODE_DESC[count];
    // Goes in as the array's capacity and comes out as the number of modes.
    UINT fetched = count;
    hr = output->GetDisplayModeList(format, modeFlags, &fetched, modes);
    output->Release();
    // MORE_DATA means the list grew between the two calls. It does not count as a failure, and the
    // clamp below keeps the loop inside the allocated array.
    if (FAILED(hr) && hr != DXGI_ERROR_MORE_DATA)
        fetched = 0;
    if (fetched > count)
        fetched = count;

    bool supported = false;
    for (UINT i = 0; i < fetched && !supported; ++i)
    {
        const DXGI_MODE_DESC& mode = modes[i];
        // A refresh rate of 0 accepts any rate. Otherwise the fraction must match exactly: 60
        // matches 60/1, but not 60000/1001 or 120/2.
        supported = mode.Width == width && mode.Height == height &&
                    (refreshRate == 0 ||
                     (mode.RefreshRate.Numerator == refreshRate && mode.RefreshRate.Denominator == 1));
    }
    delete[] modes;
    return supported;
}

// The order matters: unbind, release the views, leave full screen, drop the swap chain, dump the
// messages, and shut the device down last because the earlier steps still use it.
void VeD3D10WindowManager::ReleaseDevice()
{
    if (ID3D10Device* device = VeD3D10Device::GetDevice())
    {
        // Clears the pipeline first, so that the device no longer refers to the window's views
        // when they are released.
        ID3D10Buffer* noBuffer = nullptr;
        ID3D10RenderTargetView* noTarget = nullptr;
        device->VSSetConstantBuffers(0, 1, &noBuffer);
        device->GSSetConstantBuffers(0, 1, &noBuffer);
        device->VSSetShader(nullptr);
        device->GSSetShader(nullptr);
        device->PSSetShader(nullptr);
        device->RSSetState(nullptr);
        device->OMSetRenderTargets(1, &noTarget, nullptr);
        device->OMSetDepthStencilState(nullptr, 0);
    }
    // Released even when creation stopped before the device was handed to
    // the device module.
    Release(backBufferView);
    Release(depthTexture);
    Release(depthStencilView);
    if (swapChain)
    {
        BOOL fullScreenState = FALSE;
        IDXGIOutput* output = nullptr;
        swapChain->GetFullscreenState(&fullScreenState, &output);
        // A swap chain may not be released while it is full screen, so it goes back to windowed
        // mode first.
        if (fullScreenState)
            swapChain->SetFullscreenState(FALSE, nullptr);
        // GetFullscreenState adds a reference to the output it returns; in windowed mode it
        // returns null.
        if (output)
            output->Release();
        Release(swapChain);
    }
    // Comes after the releases, so that messages they raise are included, and before ShutDown,
    // while there is still a device to ask.
    if (debugLayerActive && VeD3D10Device::GetDevice())
        VeD3D10Device::DumpMessageQueue();
    debugLayerActive = false;
    VeD3D10Device::ShutDown();
}
