#pragma once
// The Direct3D 10 views of textures: shader-resource, render-target and
// depth-stencil views. Each turns the engine's view description into the
// device's, choosing the view dimension from the texture's shape, its sample
// count and the range the description covers, and owns one reference to the
// device view it made.

#include <d3d10.h>

#include "graphics/VeGPUResourceView.h"

class VeD3D10GPUSamplingResourceView : public VeGPUSamplingResourceView
{
public:
    VeD3D10GPUSamplingResourceView(const VeGPUResourceViewDescription& description, VeGPUResource* resource)
        : VeGPUSamplingResourceView(description, resource), m_view(nullptr)
    {
    }
    ~VeD3D10GPUSamplingResourceView() override;

    bool Create() override;
    bool Destroy() override;

    // The device view; null before Create and after Destroy.
    ID3D10ShaderResourceView* GetD3D10View() const { return m_view; }

private:
    ID3D10ShaderResourceView* m_view;
};

class VeD3D10GPURenderableResourceView : public VeGPURenderableResourceView
{
public:
    VeD3D10GPURenderableResourceView(const VeGPUResourceViewDescription& description, VeGPUResource* resource)
        : VeGPURenderableResourceView(description, resource), m_view(nullptr)
    {
    }
    ~VeD3D10GPURenderableResourceView() override;

    bool Create() override;
    bool Destroy() override;

    ID3D10RenderTargetView* GetD3D10View() const { return m_view; }

private:
    ID3D10RenderTargetView* m_view;
};

class VeD3D10GPUDepthStencilResourceView : public VeGPUDepthStencilResourceView
{
public:
    VeD3D10GPUDepthStencilResourceView(const VeGPUResourceViewDescription& description, VeGPUResource* resource)
        : VeGPUDepthStencilResourceView(description, resource), m_view(nullptr)
    {
    }
    ~VeD3D10GPUDepthStencilResourceView() override;

    bool Create() override;
    bool Destroy() override;

    ID3D10DepthStencilView* GetD3D10View() const { return m_view; }

private:
    ID3D10DepthStencilView* m_view;
};
