// DXGI objects: factory, adapter, output and the swap chain.
#pragma once
#include "device_impl.h"

// Declares the reference-counted base for DXGI objects and the swap chain that shows a D3D10 back
// buffer in an SDL window. The template answers the IUnknown part and private data for an
// interface I, so a derived class adds only its own methods and extends Cast for further interface
// ids. The swap chain keeps the device, description, window and back buffer together as the state
// its methods work on. The free functions hand out the device, output and factory.
struct SDL_Window;

// Reference counting of DXGI objects (not device children).
template <class I>
class VeDXGIObject : public I {
public:
    // On success the caller owns one more reference. An unknown id leaves null in the caller's
    // pointer, since Cast's result is stored before it is tested.
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = Cast(riid);
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count is copied to a local because refs_ no longer exists once the object has
        // deleted itself.
        ULONG remaining = --refs_;
        if (remaining == 0) delete this;
        return remaining;
    }
    HRESULT SetPrivateData(REFGUID guid, UINT size, const void* data) override { return private_.Set(guid, size, data); }
    HRESULT GetPrivateData(REFGUID guid, UINT* size, void* data) override { return private_.Get(guid, size, data); }

protected:
    virtual ~VeDXGIObject() = default;
    virtual void* Cast(REFIID riid) {
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IDXGIObject) || riid == __uuidof(I))
            return static_cast<I*>(this);
        return nullptr;
    }
    VePrivateData private_;

private:
    // Starts at 1 for the creator, so a new object needs no AddRef: creation gives 1, a
    // QueryInterface 2, and two Releases bring it to 0.
    ULONG refs_ = 1;
};

class VeSwapChain : public VeDXGIObject<IDXGISwapChain> {
public:
    VeSwapChain(VeD3D10DeviceImpl* device, const DXGI_SWAP_CHAIN_DESC& desc, SDL_Window* window, bool present);
    // Separate from the constructor because it can fail and report an HRESULT.
    HRESULT CreateBackBuffer();

    HRESULT GetParent(REFIID riid, void** parent) override;
    HRESULT GetDevice(REFIID riid, void** device) override;
    HRESULT Present(UINT SyncInterval, UINT Flags) override;
    HRESULT GetBuffer(UINT Buffer, REFIID riid, void** ppSurface) override;
    HRESULT SetFullscreenState(BOOL Fullscreen, IDXGIOutput* pTarget) override;
    HRESULT GetFullscreenState(BOOL* pFullscreen, IDXGIOutput** ppTarget) override;
    HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* pDesc) override;
    HRESULT ResizeBuffers(UINT BufferCount, UINT Width, UINT Height, DXGI_FORMAT NewFormat, UINT SwapChainFlags) override;
    HRESULT ResizeTarget(const DXGI_MODE_DESC* pNewTargetParameters) override;
    HRESULT GetContainingOutput(IDXGIOutput** ppOutput) override;
    HRESULT GetFrameStatistics(DXGI_FRAME_STATISTICS* pStats) override;
    HRESULT GetLastPresentCount(UINT* pLastPresentCount) override;

protected:
    ~VeSwapChain() override;
    void* Cast(REFIID riid) override;

private:
    void PresentToWindow(int interval);
    void PresentBySurface();

    VeD3D10DeviceImpl* device_;
    DXGI_SWAP_CHAIN_DESC desc_;
    SDL_Window* window_;
    bool present_;             // the window shows the frames (not headless)
    VeTexture2D* backBuffer_ = nullptr;  // internal reference
    BOOL fullscreen_ = FALSE;
    UINT presentCount_ = 0;
    GLuint resolved_ = 0;      // single-sampled copy of a multisampled back buffer
    GLuint framebuffer_ = 0;
};

HRESULT VeCreateDevice(D3D10_DRIVER_TYPE driverType, HMODULE software, UINT flags, UINT sdkVersion,
                       SDL_Window* window, VeD3D10DeviceImpl** out);
IDXGIOutput* VeNewOutput();
IDXGIFactory* VeNewFactory();
