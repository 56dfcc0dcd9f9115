// Shader and input-layout creation. The shader compiler's container format is
// not read yet: every creation reports E_NOTIMPL.
#include "device_impl.h"

HRESULT VeD3D10DeviceImpl::CreateInputLayout(const D3D10_INPUT_ELEMENT_DESC*, UINT NumElements, const void*,
                                             SIZE_T BytecodeLength, ID3D10InputLayout** ppInputLayout) {
    VE_CALL("ID3D10Device::CreateInputLayout", "%u elements, %zu bytes", NumElements, (size_t)BytecodeLength);
    if (ppInputLayout) *ppInputLayout = nullptr;
    VE_FORCED("ID3D10Device::CreateInputLayout");
    return E_NOTIMPL;
}

HRESULT VeD3D10DeviceImpl::CreateVertexShader(const void*, SIZE_T BytecodeLength, ID3D10VertexShader** ppVertexShader) {
    VE_CALL("ID3D10Device::CreateVertexShader", "%zu bytes", (size_t)BytecodeLength);
    if (ppVertexShader) *ppVertexShader = nullptr;
    VE_FORCED("ID3D10Device::CreateVertexShader");
    return E_NOTIMPL;
}

HRESULT VeD3D10DeviceImpl::CreateGeometryShader(const void*, SIZE_T BytecodeLength,
                                                ID3D10GeometryShader** ppGeometryShader) {
    VE_CALL("ID3D10Device::CreateGeometryShader", "%zu bytes", (size_t)BytecodeLength);
    if (ppGeometryShader) *ppGeometryShader = nullptr;
    VE_FORCED("ID3D10Device::CreateGeometryShader");
    return E_NOTIMPL;
}

HRESULT VeD3D10DeviceImpl::CreateGeometryShaderWithStreamOutput(const void*, SIZE_T BytecodeLength,
                                                                const D3D10_SO_DECLARATION_ENTRY*, UINT NumEntries,
                                                                UINT OutputStreamStride,
                                                                ID3D10GeometryShader** ppGeometryShader) {
    VE_CALL("ID3D10Device::CreateGeometryShaderWithStreamOutput", "%zu bytes, %u entries, stride %u",
            (size_t)BytecodeLength, NumEntries, OutputStreamStride);
    if (ppGeometryShader) *ppGeometryShader = nullptr;
    VE_FORCED("ID3D10Device::CreateGeometryShaderWithStreamOutput");
    return E_NOTIMPL;
}

HRESULT VeD3D10DeviceImpl::CreatePixelShader(const void*, SIZE_T BytecodeLength, ID3D10PixelShader** ppPixelShader) {
    VE_CALL("ID3D10Device::CreatePixelShader", "%zu bytes", (size_t)BytecodeLength);
    if (ppPixelShader) *ppPixelShader = nullptr;
    VE_FORCED("ID3D10Device::CreatePixelShader");
    return E_NOTIMPL;
}
