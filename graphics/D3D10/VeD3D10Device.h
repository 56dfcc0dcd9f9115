#pragma once
// The one Direct3D 10 device and its shadow state. Every Direct3D 10 class of
// the engine reaches the device through here; the setters skip bindings that
// would not change the device, and bound objects stay alive through the
// module's own references (one AddRef per stored object). Shader objects are
// shared between effects by the MD5 digest of their byte code.

#include <cstdint>
#include <d3d10.h>
#include "foundation/VeString.h"

namespace VeD3D10Device
{
// Per-stage slot counts of the shadow (the device's own limits).
enum
{
    SHADER_RESOURCE_SLOTS = D3D10_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT,
    SAMPLER_SLOTS = D3D10_COMMONSHADER_SAMPLER_SLOT_COUNT,
    CONSTANT_BUFFER_SLOTS = D3D10_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT
};

// The device, without a new reference; null before Initialize and after ShutDown.
ID3D10Device* GetDevice();
// Takes over the caller's reference to the device and resets the shadow.
void Initialize(ID3D10Device* device);
// Releases the shadowed state, the cached shaders and the device; reports
// references to the device that remain.
void ShutDown();
bool IsDebugLayerActive();

// Filtered single bindings: no device call when nothing changes.
void SetShaders(ID3D10VertexShader* vertexShader, ID3D10GeometryShader* geometryShader,
                ID3D10PixelShader* pixelShader);
void SetRasterizerState(ID3D10RasterizerState* state);
void SetInputLayout(ID3D10InputLayout* layout);
void SetDepthStencilState(ID3D10DepthStencilState* state, uint32_t stencilRef);
void SetBlendState(ID3D10BlendState* state, const float factor[4], uint32_t sampleMask);
void SetIndexBuffer(ID3D10Buffer* buffer, DXGI_FORMAT format, uint32_t offset);

// Filtered slot ranges: one device call per maximal run of changed slots.
void SetVSShaderResources(uint32_t startSlot, uint32_t count, ID3D10ShaderResourceView* const* views);
void SetGSShaderResources(uint32_t startSlot, uint32_t count, ID3D10ShaderResourceView* const* views);
void SetPSShaderResources(uint32_t startSlot, uint32_t count, ID3D10ShaderResourceView* const* views);
void SetVSSamplers(uint32_t startSlot, uint32_t count, ID3D10SamplerState* const* samplers);
void SetGSSamplers(uint32_t startSlot, uint32_t count, ID3D10SamplerState* const* samplers);
void SetPSSamplers(uint32_t startSlot, uint32_t count, ID3D10SamplerState* const* samplers);
void SetVSConstantBuffers(uint32_t startSlot, uint32_t count, ID3D10Buffer* const* buffers);
void SetGSConstantBuffers(uint32_t startSlot, uint32_t count, ID3D10Buffer* const* buffers);
void SetPSConstantBuffers(uint32_t startSlot, uint32_t count, ID3D10Buffer* const* buffers);

// Drops from the shadow every shader-resource view of the view's resource
// (no device call: the next filtered binding of such a slot reaches the device).
void ReleaseShaderResourcesOf(ID3D10View* view);
// Binds output targets after clearing the shadow of their resources; with the
// debug layer every shader-resource slot is nulled on the device as well.
void SetRenderTargets(uint32_t count, ID3D10RenderTargetView* const* views, ID3D10DepthStencilView* depthView);

// Creation through the shader caches: identical byte code gives the same
// object. The caller owns the reference it receives.
HRESULT CreateVertexShader(ID3D10Blob* byteCode, ID3D10VertexShader** out);
HRESULT CreateGeometryShader(ID3D10Blob* byteCode, ID3D10GeometryShader** out);
HRESULT CreatePixelShader(ID3D10Blob* byteCode, ID3D10PixelShader** out);

// Writes the debug layer's stored messages to the log.
void DumpMessageQueue();
// With the debug layer, adds text to its message queue; otherwise nothing.
void WriteToErrorLog(const VeString& text);
} // namespace VeD3D10Device
