// ID3D10Blob: a reference-counted, zero-initialised byte buffer.
#include "shader_internal.h"
#include "hooks_impl.h"

#include <new>
#include <vector>

namespace {

class VeBlob final : public ID3D10Blob {
public:
    explicit VeBlob(size_t size) : m_bytes(size, 0) {}

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override {
        if (!ppvObject) return E_POINTER;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D10Blob)) {
            AddRef();
            *ppvObject = static_cast<ID3D10Blob*>(this);
            return S_OK;
        }
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    LPVOID GetBufferPointer() override { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    SIZE_T GetBufferSize() override { return m_bytes.size(); }

private:
    ULONG m_refs = 1;
    std::vector<uint8_t> m_bytes;
};

// The blobs the layer makes for itself (byte code, error text) come from
// here, past the call log and the forced results of the entry point.
HRESULT NewBlob(SIZE_T NumBytes, LPD3D10BLOB* ppBuffer) {
    if (!ppBuffer) return E_INVALIDARG;
    *ppBuffer = nullptr;
    if (NumBytes > SIZE_T(0x7FFFFFFF)) return E_OUTOFMEMORY;
    *ppBuffer = new VeBlob(NumBytes);
    return S_OK;
}

}  // namespace

HRESULT D3D10CreateBlob(SIZE_T NumBytes, LPD3D10BLOB* ppBuffer) {
    VE_CALL("D3D10CreateBlob", "%zu bytes", (size_t)NumBytes);
    if (ppBuffer) *ppBuffer = nullptr;
    VE_FORCED("D3D10CreateBlob");
    return NewBlob(NumBytes, ppBuffer);
}

namespace VeShaderInternal {

ID3D10Blob* MakeBlob(const void* data, size_t size) {
    ID3D10Blob* blob = nullptr;
    if (FAILED(NewBlob(size, &blob))) return nullptr;
    if (size) std::memcpy(blob->GetBufferPointer(), data, size);
    return blob;
}

ID3D10Blob* MakeTextBlob(const std::string& text) {
    // The text is NUL-terminated inside the blob, as the platform's error blobs are.
    return MakeBlob(text.c_str(), text.size() + 1);
}

}  // namespace VeShaderInternal
