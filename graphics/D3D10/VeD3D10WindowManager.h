#pragma once
// The process-wide window manager: the Win32 window plus everything that
// needs Direct3D 10 and DXGI (the availability probe, the first adapter's
// description, the device with its swap chain, back-buffer view, depth buffer
// and viewport, the display-mode check, presenting and the ordered release).
// The device itself is handed to the device module, through which the rest of
// the engine reaches it.

#include <d3d10.h>
#include "graphics/VeWin32WindowManager.h"

class VeD3D10WindowManager : public VeWin32WindowManager
{
public:
    VeD3D10WindowManager();
    ~VeD3D10WindowManager() override;

    bool IsAPIAvailable() override;
    void PresentWindow() override;
    const VeString& GetGPUDescription() const override { return gpuDescription; }
    const VeString& GetGPUVendor() const override { return undefinedText; }
    const VeString& GetGPUDriverVersion() const override { return undefinedText; }
    bool IsDisplayModeSupported(uint32_t width, uint32_t height, uint32_t bitsPerChannel,
                                uint32_t refreshRate) const override;
    bool CreateDevice(const VeDisplaySettings& settings, HWND window, HINSTANCE instance) override;
    // Unbinds and releases the device objects, leaving full-screen first, and
    // shuts the device module down.
    virtual void ReleaseDevice();

    // Reads the first adapter's description into the GPU description; false
    // (the text unchanged) when DXGI cannot give it.
    bool ReadAdapterDescription();
    // The depth format for the bit depths; DXGI_FORMAT_UNKNOWN when none fits.
    static DXGI_FORMAT GetDepthStencilFormat(uint32_t depthBits, uint32_t stencilBits);

    // The objects the device was created with (no new reference).
    ID3D10RenderTargetView* GetBackBufferView() const { return backBufferView; }
    ID3D10Texture2D* GetDepthTexture() const { return depthTexture; }
    ID3D10DepthStencilView* GetDepthStencilView() const { return depthStencilView; }
    IDXGISwapChain* GetSwapChain() const { return swapChain; }
    bool IsDebugLayerActive() const { return debugLayerActive; }
    bool IsPresentingWithVSync() const { return presentWithVSync; }

    static const VeString undefinedText;

protected:
    bool debugLayerActive;
    ID3D10RenderTargetView* backBufferView;
    ID3D10Texture2D* depthTexture;
    ID3D10DepthStencilView* depthStencilView;
    IDXGISwapChain* swapChain;
    bool presentWithVSync;
    VeString gpuDescription;
};
