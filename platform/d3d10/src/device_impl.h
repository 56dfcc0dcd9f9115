// Internal state of the Direct3D 10 device over OpenGL: the object model
// (reference counts of device children), resources and views with their GL
// objects, the bound pipeline state and the device itself. Later parts of the
// layer (pipeline, shaders) extend what is declared here.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <type_traits>
#include <vector>
#include "context.h"
#include "d3d10.h"
#include "formats.h"
#include "gl.h"
#include "hooks_impl.h"

class VeD3D10DeviceImpl;
class VeSwapChain;

// Private data attached with SetPrivateData / SetPrivateDataInterface.
class VePrivateData {
public:
    ~VePrivateData();
    HRESULT Get(REFGUID guid, UINT* size, void* data) const;
    HRESULT Set(REFGUID guid, UINT size, const void* data);
    HRESULT SetInterface(REFGUID guid, const IUnknown* object);

private:
    struct Entry {
        GUID guid;
        std::vector<unsigned char> bytes;
        IUnknown* object = nullptr;
    };
    void Remove(REFGUID guid);
    std::vector<Entry> entries_;
};

// Counts of a device child. External references are the API's AddRef/Release;
// while there is one the child holds a reference to its device, so the device's
// count includes its live children. Internal references are the device's own
// bindings (bound views, states, buffers): they keep the child alive without
// keeping the device alive, as bindings do not count as outstanding references.
class VeChildBase {
public:
    explicit VeChildBase(VeD3D10DeviceImpl* device);
    virtual ~VeChildBase();
    void IntAddRef() { ++internal_; }
    void IntRelease() {
        // Only the last reference of either kind ends the object.
        if (internal_ > 1 || (internal_ == 1 && external_ != 0))
            --internal_;
        else
            IntReleaseLast();
    }
    ULONG ExtAddRef() {
        if (external_ == 0) return ExtAddRefFirst();
        return ++external_;
    }
    ULONG ExtRelease() {
        if (external_ > 1) return --external_;
        return ExtReleaseLast();
    }
    VeD3D10DeviceImpl* Device() const { return device_; }
    // Serial number for the call log and diagnostics.
    unsigned Serial() const { return serial_; }

protected:
    VeD3D10DeviceImpl* device_;
    VePrivateData private_;

private:
    void IntReleaseLast();
    ULONG ExtAddRefFirst();
    ULONG ExtReleaseLast();

    ULONG external_ = 1;
    ULONG internal_ = 0;
    unsigned serial_;
};

// The child object behind any interface pointer this layer handed out (null for null).
VeChildBase* VeChildOf(ID3D10DeviceChild* object);

// Implements IUnknown and ID3D10DeviceChild for one interface I.
template <class I>
class VeDeviceChild : public I, public VeChildBase {
public:
    explicit VeDeviceChild(VeD3D10DeviceImpl* device) : VeChildBase(device) {}

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = Cast(riid);
        if (!*object) return E_NOINTERFACE;
        ExtAddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ExtAddRef(); }
    ULONG Release() override { return ExtRelease(); }
    void GetDevice(ID3D10Device** device) override;
    HRESULT GetPrivateData(REFGUID guid, UINT* size, void* data) override { return private_.Get(guid, size, data); }
    HRESULT SetPrivateData(REFGUID guid, UINT size, const void* data) override {
        return private_.Set(guid, size, data);
    }
    HRESULT SetPrivateDataInterface(REFGUID guid, const IUnknown* object) override {
        return private_.SetInterface(guid, object);
    }

protected:
    // The interfaces this object answers to; derived classes add theirs.
    virtual void* Cast(REFIID riid) {
        if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D10DeviceChild) || riid == __uuidof(I))
            return static_cast<I*>(this);
        return nullptr;
    }
};

// Interfaces whose objects all derive from VeDeviceChild<I>, so the child is
// reached by a fixed offset rather than a run-time cast. The bases shared by
// several kinds (ID3D10DeviceChild, ID3D10Resource, ID3D10View,
// ID3D10Asynchronous) are not among them.
template <class I>
struct VeIsChildInterface : std::false_type {};
#define VE_CHILD_INTERFACE(I) \
    template <>               \
    struct VeIsChildInterface<I> : std::true_type {};
VE_CHILD_INTERFACE(ID3D10Buffer)
VE_CHILD_INTERFACE(ID3D10Texture2D)
VE_CHILD_INTERFACE(ID3D10Texture3D)
VE_CHILD_INTERFACE(ID3D10ShaderResourceView)
VE_CHILD_INTERFACE(ID3D10RenderTargetView)
VE_CHILD_INTERFACE(ID3D10DepthStencilView)
VE_CHILD_INTERFACE(ID3D10BlendState)
VE_CHILD_INTERFACE(ID3D10DepthStencilState)
VE_CHILD_INTERFACE(ID3D10RasterizerState)
VE_CHILD_INTERFACE(ID3D10SamplerState)
VE_CHILD_INTERFACE(ID3D10VertexShader)
VE_CHILD_INTERFACE(ID3D10GeometryShader)
VE_CHILD_INTERFACE(ID3D10PixelShader)
VE_CHILD_INTERFACE(ID3D10InputLayout)
VE_CHILD_INTERFACE(ID3D10Query)
VE_CHILD_INTERFACE(ID3D10Predicate)
VE_CHILD_INTERFACE(ID3D10Counter)
#undef VE_CHILD_INTERFACE

// The child behind a typed interface pointer: a static conversion for the
// kinds above, the run-time cast for the shared bases.
template <class I>
inline VeChildBase* VeChildOfTyped(I* object) {
    if constexpr (VeIsChildInterface<I>::value)
        return object ? static_cast<VeDeviceChild<I>*>(object) : nullptr;
    else
        return VeChildOf(object);
}
template <class I>
inline void VeIntAddRef(I* object) {
    if (VeChildBase* child = VeChildOfTyped(object)) child->IntAddRef();
}
template <class I>
inline void VeIntRelease(I* object) {
    if (VeChildBase* child = VeChildOfTyped(object)) child->IntRelease();
}
// Stores value in an internally referenced slot.
template <class T>
inline void VeBindSlot(T*& slot, T* value) {
    if (slot == value) return;
    if (value) VeIntAddRef(value);
    T* old = slot;
    slot = value;
    if (old) VeIntRelease(old);
}

// CPU copy of one subresource (STAGING resources live in these; DYNAMIC ones
// are written here and uploaded at Unmap).
struct VeSubresourceMemory {
    std::vector<unsigned char> bytes;
    bool mapped = false;
    D3D10_MAP mapType = D3D10_MAP_READ;
};

// What 2D and 3D textures share.
struct VeTexture {
    D3D10_RESOURCE_DIMENSION dimension = D3D10_RESOURCE_DIMENSION_TEXTURE2D;
    UINT width = 0, height = 0, depth = 1, mipLevels = 1, arraySize = 1;
    UINT samples = 1, quality = 0;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    const VeFormatInfo* info = nullptr;
    D3D10_USAGE usage = D3D10_USAGE_DEFAULT;
    UINT bindFlags = 0, cpuAccess = 0, miscFlags = 0;

    // GL side (none for STAGING). A single 2D texture is a GL 2D texture;
    // arrays and cubes are 2D arrays, so that every view is a texture view of
    // one storage object.
    GLuint name = 0;
    GLenum target = 0;
    GLenum storage = 0;
    bool depthStorage = false;
    std::vector<VeSubresourceMemory> memory;  // STAGING and DYNAMIC: one per subresource
    UINT mappedCount = 0;

    UINT SubresourceCount() const { return mipLevels * arraySize; }
    UINT LevelWidth(UINT level) const { return width >> level ? width >> level : 1; }
    UINT LevelHeight(UINT level) const { return height >> level ? height >> level : 1; }
    UINT LevelDepth(UINT level) const { return depth >> level ? depth >> level : 1; }
    UINT RowPitch(UINT level) const { return VeRowPitch(*info, LevelWidth(level)); }
    UINT RowCount(UINT level) const { return VeRowCount(*info, LevelHeight(level)); }
    UINT DepthPitch(UINT level) const { return RowPitch(level) * RowCount(level); }
    size_t SubresourceSize(UINT level) const { return (size_t)DepthPitch(level) * LevelDepth(level); }
    // Transfer format and type that move this texture's bytes without conversion.
    void Transfer(GLenum* format, GLenum* type) const;
};

// GL image a view reads or renders: a texture name (the resource's own or a
// texture view made for the view) with the level and layer range within it.
struct VeGLImage {
    GLuint name = 0;
    GLenum target = 0;
    bool ownsName = false;   // a texture view this view made
    UINT level = 0;          // first level within name
    UINT levels = 1;
    UINT layer = 0;          // first layer within name
    UINT layers = 1;
    bool layered = false;    // attach all layers of name
};

class VeBuffer;
class VeTexture2D;
class VeTexture3D;

// Where stream output last wrote into a buffer: the capture that wrote it, the
// byte offset it started at and the bytes one vertex takes in this buffer
// (DrawAuto draws what the capture wrote). Kept by the pipeline.
struct VeStreamOutSession;
struct VeStreamOutFill {
    VeStreamOutSession* session = nullptr;
    UINT offset = 0;
    UINT stride = 0;
    VeStreamOutFill() = default;
    VeStreamOutFill(const VeStreamOutFill&) = delete;
    VeStreamOutFill& operator=(const VeStreamOutFill&) = delete;
    ~VeStreamOutFill();
};

// Resource lookup from an interface pointer (null when it is not that kind).
VeTexture* VeTextureOf(ID3D10Resource* resource);
VeBuffer* VeBufferOf(ID3D10Resource* resource);

class VeBuffer : public VeDeviceChild<ID3D10Buffer> {
public:
    VeBuffer(VeD3D10DeviceImpl* device, const D3D10_BUFFER_DESC& desc);
    ~VeBuffer() override;

    void GetType(D3D10_RESOURCE_DIMENSION* type) override;
    void SetEvictionPriority(UINT priority) override { eviction_ = priority; }
    UINT GetEvictionPriority() override { return eviction_; }
    HRESULT Map(D3D10_MAP mapType, UINT mapFlags, void** data) override;
    void Unmap() override;
    void GetDesc(D3D10_BUFFER_DESC* desc) override;

    D3D10_BUFFER_DESC desc;
    GLuint name = 0;                    // GL buffer (none for STAGING)
    std::vector<unsigned char> memory;  // STAGING contents
    bool mapped = false;
    D3D10_MAP mapType = D3D10_MAP_READ;
    VeStreamOutFill soFill;

protected:
    void* Cast(REFIID riid) override;

private:
    UINT eviction_ = 0;
};

class VeTexture2D : public VeDeviceChild<ID3D10Texture2D> {
public:
    explicit VeTexture2D(VeD3D10DeviceImpl* device) : VeDeviceChild(device) {}
    ~VeTexture2D() override;
    void GetType(D3D10_RESOURCE_DIMENSION* type) override { *type = D3D10_RESOURCE_DIMENSION_TEXTURE2D; }
    void SetEvictionPriority(UINT priority) override { eviction_ = priority; }
    UINT GetEvictionPriority() override { return eviction_; }
    HRESULT Map(UINT subresource, D3D10_MAP mapType, UINT mapFlags, D3D10_MAPPED_TEXTURE2D* mapped) override;
    void Unmap(UINT subresource) override;
    void GetDesc(D3D10_TEXTURE2D_DESC* desc) override;

    VeTexture tex;

protected:
    void* Cast(REFIID riid) override;

private:
    UINT eviction_ = 0;
};

class VeTexture3D : public VeDeviceChild<ID3D10Texture3D> {
public:
    explicit VeTexture3D(VeD3D10DeviceImpl* device) : VeDeviceChild(device) {}
    ~VeTexture3D() override;
    void GetType(D3D10_RESOURCE_DIMENSION* type) override { *type = D3D10_RESOURCE_DIMENSION_TEXTURE3D; }
    void SetEvictionPriority(UINT priority) override { eviction_ = priority; }
    UINT GetEvictionPriority() override { return eviction_; }
    HRESULT Map(UINT subresource, D3D10_MAP mapType, UINT mapFlags, D3D10_MAPPED_TEXTURE3D* mapped) override;
    void Unmap(UINT subresource) override;
    void GetDesc(D3D10_TEXTURE3D_DESC* desc) override;

    VeTexture tex;

protected:
    void* Cast(REFIID riid) override;

private:
    UINT eviction_ = 0;
};

// Views keep their resource alive with an internal reference, so a view that
// is only bound on the device does not count as an outstanding reference.
template <class I>
class VeViewBase : public VeDeviceChild<I> {
public:
    VeViewBase(VeD3D10DeviceImpl* device, ID3D10Resource* resource) : VeDeviceChild<I>(device), resource(resource) {
        VeIntAddRef(resource);
        tex = VeTextureOf(resource);
        buffer = VeBufferOf(resource);
    }
    ~VeViewBase() override {
        if (image.ownsName) glDeleteTextures(1, &image.name);
        VeIntRelease(resource);
    }
    void GetResource(ID3D10Resource** out) override {
        resource->AddRef();
        *out = resource;
    }

    ID3D10Resource* resource;
    VeTexture* tex = nullptr;
    VeBuffer* buffer = nullptr;
    VeGLImage image;

protected:
    void* Cast(REFIID riid) override {
        if (riid == __uuidof(ID3D10View)) return static_cast<I*>(this);
        return VeDeviceChild<I>::Cast(riid);
    }
};

class VeShaderResourceView : public VeViewBase<ID3D10ShaderResourceView> {
public:
    VeShaderResourceView(VeD3D10DeviceImpl* device, ID3D10Resource* resource) : VeViewBase(device, resource) {}
    ~VeShaderResourceView() override;
    void GetDesc(D3D10_SHADER_RESOURCE_VIEW_DESC* out) override { *out = desc; }
    D3D10_SHADER_RESOURCE_VIEW_DESC desc = {};
    bool readsStencil = false;
    GLuint bufferTexture = 0;  // buffer views: a GL buffer texture
    // The image a shader declaring target reads. A 2D view read as an array
    // is an array of one slice and an array view read as 2D its first slice,
    // as Direct3D 10 drivers read them; GL samples neither through a sampler
    // of the other type, so those read a texture view made on first use.
    // Other mismatches get the view's own image.
    GLuint ImageFor(GLenum target);

private:
    GLuint reshaped_ = 0;
};

class VeRenderTargetView : public VeViewBase<ID3D10RenderTargetView> {
public:
    VeRenderTargetView(VeD3D10DeviceImpl* device, ID3D10Resource* resource) : VeViewBase(device, resource) {}
    ~VeRenderTargetView() override;
    void GetDesc(D3D10_RENDER_TARGET_VIEW_DESC* out) override { *out = desc; }
    D3D10_RENDER_TARGET_VIEW_DESC desc = {};
    const VeFormatInfo* info = nullptr;
    GLuint fbo = 0;  // this view alone, for clears (made on first use)
};

class VeDepthStencilView : public VeViewBase<ID3D10DepthStencilView> {
public:
    VeDepthStencilView(VeD3D10DeviceImpl* device, ID3D10Resource* resource) : VeViewBase(device, resource) {}
    ~VeDepthStencilView() override;
    void GetDesc(D3D10_DEPTH_STENCIL_VIEW_DESC* out) override { *out = desc; }
    D3D10_DEPTH_STENCIL_VIEW_DESC desc = {};
    const VeFormatInfo* info = nullptr;
    GLuint fbo = 0;
};

// Attaches a view's image to a framebuffer attachment point.
void VeAttachImage(GLuint fbo, GLenum attachment, const VeGLImage& image);
// GL targets that have no layers (single 2D textures are stored as such).
inline bool VeIsLayerless(GLenum target) { return target == GL_TEXTURE_2D || target == GL_TEXTURE_2D_MULTISAMPLE; }
// Attaches one level and layer of a GL texture of the given target.
void VeAttachLayer(GLuint fbo, GLenum attachment, GLuint name, GLenum target, UINT level, UINT layer);
// Writes a region of one level from tight data (z: the layer, or the first 3D slice).
void VeTexSubImage(const VeTexture& t, UINT level, UINT x, UINT y, UINT z, UINT w, UINT h, UINT d, size_t size,
                   const void* data);
// Rotates packed depth-stencil words between D3D's layout (depth in the low
// 24 bits) and GL's (depth in the high 24 bits).
void VeRotateD24S8(void* data, size_t bytes, bool toGL);

// State objects keep their descriptions; the pipeline turns them into GL state.
template <class I, class Desc>
class VeStateObject : public VeDeviceChild<I> {
public:
    VeStateObject(VeD3D10DeviceImpl* device, const Desc& desc) : VeDeviceChild<I>(device), desc(desc) {}
    void GetDesc(Desc* out) override { *out = desc; }
    Desc desc;
};
typedef VeStateObject<ID3D10BlendState, D3D10_BLEND_DESC> VeBlendState;
typedef VeStateObject<ID3D10DepthStencilState, D3D10_DEPTH_STENCIL_DESC> VeDepthStencilState;
typedef VeStateObject<ID3D10RasterizerState, D3D10_RASTERIZER_DESC> VeRasterizerState;
typedef VeStateObject<ID3D10SamplerState, D3D10_SAMPLER_DESC> VeSamplerState;

// Shader resources, samplers, constant buffers and the shader of one stage.
struct VeStageBindings {
    ID3D10ShaderResourceView* views[D3D10_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT] = {};
    ID3D10SamplerState* samplers[D3D10_COMMONSHADER_SAMPLER_SLOT_COUNT] = {};
    ID3D10Buffer* constantBuffers[D3D10_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT] = {};
    ID3D10DeviceChild* shader = nullptr;
    bool dirty = true;  // the pipeline re-applies the stage to GL before the next draw
};

// Everything bound on the device (each non-null pointer holds an internal reference).
struct VePipelineState {
    VeStageBindings vs, gs, ps;
    ID3D10RenderTargetView* renderTargets[D3D10_SIMULTANEOUS_RENDER_TARGET_COUNT] = {};
    UINT numRenderTargets = 0;
    ID3D10DepthStencilView* depthStencil = nullptr;
    ID3D10BlendState* blendState = nullptr;
    FLOAT blendFactor[4] = {1, 1, 1, 1};
    UINT sampleMask = D3D10_DEFAULT_SAMPLE_MASK;
    ID3D10DepthStencilState* depthStencilState = nullptr;
    UINT stencilRef = 0;
    ID3D10RasterizerState* rasterizerState = nullptr;
    ID3D10InputLayout* inputLayout = nullptr;
    ID3D10Buffer* vertexBuffers[D3D10_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
    UINT strides[D3D10_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
    UINT offsets[D3D10_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
    ID3D10Buffer* indexBuffer = nullptr;
    DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
    UINT indexOffset = 0;
    D3D10_PRIMITIVE_TOPOLOGY topology = D3D10_PRIMITIVE_TOPOLOGY_UNDEFINED;
    ID3D10Buffer* soTargets[D3D10_SO_BUFFER_SLOT_COUNT] = {};
    UINT soOffsets[D3D10_SO_BUFFER_SLOT_COUNT] = {};
    D3D10_VIEWPORT viewports[D3D10_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
    UINT numViewports = 0;
    D3D10_RECT scissors[D3D10_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
    UINT numScissors = 0;
    ID3D10Predicate* predicate = nullptr;
    BOOL predicateValue = FALSE;
};

// GL state the device has set, so that operations which must ignore it
// (clears, copies) can switch it off and back.
struct VeGLStateCache {
    bool scissorTest = false;
    bool colorMaskAll = true;           // glColorMaski(i, 1,1,1,1) for every target
    GLboolean colorMask[8][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1},
                                 {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    bool depthMask = true;
    GLuint stencilWriteMask = 0xFFFFFFFFu;
    bool rasterizerDiscard = false;
    bool conditionalRender = false;
    GLuint drawFramebuffer = 0;         // the framebuffer of the bound render targets
};

// GL objects and caches of the pipeline (pipeline_*.cpp): made on first use,
// deleted with the device.
struct VePipelineGL;
struct VePipelineGLOwner {
    VePipelineGL* gl = nullptr;
    VePipelineGLOwner() = default;
    VePipelineGLOwner(const VePipelineGLOwner&) = delete;
    VePipelineGLOwner& operator=(const VePipelineGLOwner&) = delete;
    ~VePipelineGLOwner() { Reset(); }
    void Reset();  // deletes them while the device's context is current
};

struct VeStoredMessage {
    D3D10_MESSAGE_CATEGORY category;
    D3D10_MESSAGE_SEVERITY severity;
    D3D10_MESSAGE_ID id;
    std::string text;
};

class VeD3D10DeviceImpl : public ID3D10Device, public ID3D10Debug, public ID3D10InfoQueue {
public:
    VeD3D10DeviceImpl(VeGLContext* context, UINT flags, D3D10_DRIVER_TYPE driverType);

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // ID3D10Device: pipeline stages (device_pipeline.cpp)
    void VSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D10Buffer* const* ppConstantBuffers) override;
    void VSSetShaderResources(UINT StartSlot, UINT NumViews, ID3D10ShaderResourceView* const* ppViews) override;
    void VSSetShader(ID3D10VertexShader* pVertexShader) override;
    void VSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D10SamplerState* const* ppSamplers) override;
    void VSGetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D10Buffer** ppConstantBuffers) override;
    void VSGetShaderResources(UINT StartSlot, UINT NumViews, ID3D10ShaderResourceView** ppViews) override;
    void VSGetShader(ID3D10VertexShader** ppVertexShader) override;
    void VSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D10SamplerState** ppSamplers) override;
    void GSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D10Buffer* const* ppConstantBuffers) override;
    void GSSetShaderResources(UINT StartSlot, UINT NumViews, ID3D10ShaderResourceView* const* ppViews) override;
    void GSSetShader(ID3D10GeometryShader* pShader) override;
    void GSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D10SamplerState* const* ppSamplers) override;
    void GSGetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D10Buffer** ppConstantBuffers) override;
    void GSGetShaderResources(UINT StartSlot, UINT NumViews, ID3D10ShaderResourceView** ppViews) override;
    void GSGetShader(ID3D10GeometryShader** ppGeometryShader) override;
    void GSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D10SamplerState** ppSamplers) override;
    void PSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D10Buffer* const* ppConstantBuffers) override;
    void PSSetShaderResources(UINT StartSlot, UINT NumViews, ID3D10ShaderResourceView* const* ppViews) override;
    void PSSetShader(ID3D10PixelShader* pPixelShader) override;
    void PSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D10SamplerState* const* ppSamplers) override;
    void PSGetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D10Buffer** ppConstantBuffers) override;
    void PSGetShaderResources(UINT StartSlot, UINT NumViews, ID3D10ShaderResourceView** ppViews) override;
    void PSGetShader(ID3D10PixelShader** ppPixelShader) override;
    void PSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D10SamplerState** ppSamplers) override;
    void IASetInputLayout(ID3D10InputLayout* pInputLayout) override;
    void IASetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D10Buffer* const* ppVertexBuffers,
                            const UINT* pStrides, const UINT* pOffsets) override;
    void IASetIndexBuffer(ID3D10Buffer* pIndexBuffer, DXGI_FORMAT Format, UINT Offset) override;
    void IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY Topology) override;
    void IAGetInputLayout(ID3D10InputLayout** ppInputLayout) override;
    void IAGetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D10Buffer** ppVertexBuffers, UINT* pStrides,
                            UINT* pOffsets) override;
    void IAGetIndexBuffer(ID3D10Buffer** pIndexBuffer, DXGI_FORMAT* Format, UINT* Offset) override;
    void IAGetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY* pTopology) override;
    void DrawIndexed(UINT IndexCount, UINT StartIndexLocation, INT BaseVertexLocation) override;
    void Draw(UINT VertexCount, UINT StartVertexLocation) override;
    void DrawIndexedInstanced(UINT IndexCountPerInstance, UINT InstanceCount, UINT StartIndexLocation,
                              INT BaseVertexLocation, UINT StartInstanceLocation) override;
    void DrawInstanced(UINT VertexCountPerInstance, UINT InstanceCount, UINT StartVertexLocation,
                       UINT StartInstanceLocation) override;
    void DrawAuto() override;
    void SetPredication(ID3D10Predicate* pPredicate, BOOL PredicateValue) override;
    void GetPredication(ID3D10Predicate** ppPredicate, BOOL* pPredicateValue) override;
    void OMSetRenderTargets(UINT NumViews, ID3D10RenderTargetView* const* ppRenderTargetViews,
                            ID3D10DepthStencilView* pDepthStencilView) override;
    void OMSetBlendState(ID3D10BlendState* pBlendState, const FLOAT BlendFactor[4], UINT SampleMask) override;
    void OMSetDepthStencilState(ID3D10DepthStencilState* pDepthStencilState, UINT StencilRef) override;
    void OMGetRenderTargets(UINT NumViews, ID3D10RenderTargetView** ppRenderTargetViews,
                            ID3D10DepthStencilView** ppDepthStencilView) override;
    void OMGetBlendState(ID3D10BlendState** ppBlendState, FLOAT BlendFactor[4], UINT* pSampleMask) override;
    void OMGetDepthStencilState(ID3D10DepthStencilState** ppDepthStencilState, UINT* pStencilRef) override;
    void SOSetTargets(UINT NumBuffers, ID3D10Buffer* const* ppSOTargets, const UINT* pOffsets) override;
    void SOGetTargets(UINT NumBuffers, ID3D10Buffer** ppSOTargets, UINT* pOffsets) override;
    void RSSetState(ID3D10RasterizerState* pRasterizerState) override;
    void RSSetViewports(UINT NumViewports, const D3D10_VIEWPORT* pViewports) override;
    void RSSetScissorRects(UINT NumRects, const D3D10_RECT* pRects) override;
    void RSGetState(ID3D10RasterizerState** ppRasterizerState) override;
    void RSGetViewports(UINT* NumViewports, D3D10_VIEWPORT* pViewports) override;
    void RSGetScissorRects(UINT* NumRects, D3D10_RECT* pRects) override;

    // Copies, clears and mips (copies.cpp)
    void CopySubresourceRegion(ID3D10Resource* pDstResource, UINT DstSubresource, UINT DstX, UINT DstY, UINT DstZ,
                               ID3D10Resource* pSrcResource, UINT SrcSubresource, const D3D10_BOX* pSrcBox) override;
    void CopyResource(ID3D10Resource* pDstResource, ID3D10Resource* pSrcResource) override;
    void UpdateSubresource(ID3D10Resource* pDstResource, UINT DstSubresource, const D3D10_BOX* pDstBox,
                           const void* pSrcData, UINT SrcRowPitch, UINT SrcDepthPitch) override;
    void ClearRenderTargetView(ID3D10RenderTargetView* pRenderTargetView, const FLOAT ColorRGBA[4]) override;
    void ClearDepthStencilView(ID3D10DepthStencilView* pDepthStencilView, UINT ClearFlags, FLOAT Depth,
                               BYTE Stencil) override;
    void GenerateMips(ID3D10ShaderResourceView* pShaderResourceView) override;
    void ResolveSubresource(ID3D10Resource* pDstResource, UINT DstSubresource, ID3D10Resource* pSrcResource,
                            UINT SrcSubresource, DXGI_FORMAT Format) override;

    // Device state (device.cpp)
    HRESULT GetDeviceRemovedReason() override { return S_OK; }
    HRESULT SetExceptionMode(UINT RaiseFlags) override;
    UINT GetExceptionMode() override { return exceptionMode_; }
    HRESULT GetPrivateData(REFGUID guid, UINT* pDataSize, void* pData) override {
        return private_.Get(guid, pDataSize, pData);
    }
    HRESULT SetPrivateData(REFGUID guid, UINT DataSize, const void* pData) override {
        return private_.Set(guid, DataSize, pData);
    }
    HRESULT SetPrivateDataInterface(REFGUID guid, const IUnknown* pData) override {
        return private_.SetInterface(guid, pData);
    }
    void ClearState() override;
    void Flush() override;

    // Resources and views (resources.cpp, views.cpp)
    HRESULT CreateBuffer(const D3D10_BUFFER_DESC* pDesc, const D3D10_SUBRESOURCE_DATA* pInitialData,
                         ID3D10Buffer** ppBuffer) override;
    HRESULT CreateTexture2D(const D3D10_TEXTURE2D_DESC* pDesc, const D3D10_SUBRESOURCE_DATA* pInitialData,
                            ID3D10Texture2D** ppTexture2D) override;
    HRESULT CreateTexture3D(const D3D10_TEXTURE3D_DESC* pDesc, const D3D10_SUBRESOURCE_DATA* pInitialData,
                            ID3D10Texture3D** ppTexture3D) override;
    HRESULT CreateShaderResourceView(ID3D10Resource* pResource, const D3D10_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                     ID3D10ShaderResourceView** ppSRView) override;
    HRESULT CreateRenderTargetView(ID3D10Resource* pResource, const D3D10_RENDER_TARGET_VIEW_DESC* pDesc,
                                   ID3D10RenderTargetView** ppRTView) override;
    HRESULT CreateDepthStencilView(ID3D10Resource* pResource, const D3D10_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                   ID3D10DepthStencilView** ppDepthStencilView) override;

    // Shaders and input layouts (device_shaders.cpp)
    HRESULT CreateInputLayout(const D3D10_INPUT_ELEMENT_DESC* pInputElementDescs, UINT NumElements,
                              const void* pShaderBytecodeWithInputSignature, SIZE_T BytecodeLength,
                              ID3D10InputLayout** ppInputLayout) override;
    HRESULT CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                               ID3D10VertexShader** ppVertexShader) override;
    HRESULT CreateGeometryShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                 ID3D10GeometryShader** ppGeometryShader) override;
    HRESULT CreateGeometryShaderWithStreamOutput(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                 const D3D10_SO_DECLARATION_ENTRY* pSODeclaration, UINT NumEntries,
                                                 UINT OutputStreamStride,
                                                 ID3D10GeometryShader** ppGeometryShader) override;
    HRESULT CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                              ID3D10PixelShader** ppPixelShader) override;

    // State objects and asynchronous objects (device_pipeline.cpp)
    HRESULT CreateBlendState(const D3D10_BLEND_DESC* pBlendStateDesc, ID3D10BlendState** ppBlendState) override;
    HRESULT CreateDepthStencilState(const D3D10_DEPTH_STENCIL_DESC* pDepthStencilDesc,
                                    ID3D10DepthStencilState** ppDepthStencilState) override;
    HRESULT CreateRasterizerState(const D3D10_RASTERIZER_DESC* pRasterizerDesc,
                                  ID3D10RasterizerState** ppRasterizerState) override;
    HRESULT CreateSamplerState(const D3D10_SAMPLER_DESC* pSamplerDesc, ID3D10SamplerState** ppSamplerState) override;
    HRESULT CreateQuery(const D3D10_QUERY_DESC* pQueryDesc, ID3D10Query** ppQuery) override;
    HRESULT CreatePredicate(const D3D10_QUERY_DESC* pPredicateDesc, ID3D10Predicate** ppPredicate) override;
    HRESULT CreateCounter(const D3D10_COUNTER_DESC* pCounterDesc, ID3D10Counter** ppCounter) override;

    // Capabilities (device.cpp)
    HRESULT CheckFormatSupport(DXGI_FORMAT Format, UINT* pFormatSupport) override;
    HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT Format, UINT SampleCount, UINT* pNumQualityLevels) override;
    void CheckCounterInfo(D3D10_COUNTER_INFO* pCounterInfo) override;
    UINT GetCreationFlags() override { return flags_; }

    // ID3D10Debug
    HRESULT SetFeatureMask(UINT Mask) override;
    UINT GetFeatureMask() override { return featureMask_; }
    HRESULT SetPresentPerRenderOpDelay(UINT Milliseconds) override;
    UINT GetPresentPerRenderOpDelay() override { return presentDelay_; }
    HRESULT SetSwapChain(IDXGISwapChain* pSwapChain) override;
    HRESULT GetSwapChain(IDXGISwapChain** ppSwapChain) override;
    HRESULT Validate() override { return S_OK; }

    // ID3D10InfoQueue
    HRESULT SetMessageCountLimit(UINT64 MessageCountLimit) override;
    void ClearStoredMessages() override;
    HRESULT GetMessage(UINT64 MessageIndex, D3D10_MESSAGE* pMessage, SIZE_T* pMessageByteLength) override;
    UINT64 GetNumMessagesAllowedByStorageFilter() override { return allowedByStorage_; }
    UINT64 GetNumMessagesDeniedByStorageFilter() override { return 0; }
    UINT64 GetNumStoredMessages() override { return messages_.size(); }
    UINT64 GetNumStoredMessagesAllowedByRetrievalFilter() override { return messages_.size(); }
    UINT64 GetNumMessagesDiscardedByMessageCountLimit() override { return discarded_; }
    UINT64 GetMessageCountLimit() override { return messageLimit_; }
    HRESULT AddMessage(D3D10_MESSAGE_CATEGORY Category, D3D10_MESSAGE_SEVERITY Severity, D3D10_MESSAGE_ID ID,
                       LPCSTR pDescription) override;
    HRESULT AddApplicationMessage(D3D10_MESSAGE_SEVERITY Severity, LPCSTR pDescription) override;
    HRESULT SetBreakOnSeverity(D3D10_MESSAGE_SEVERITY Severity, BOOL bEnable) override;
    void SetMuteDebugOutput(BOOL bMute) override { mute_ = bMute != FALSE; }
    BOOL GetMuteDebugOutput() override { return mute_ ? TRUE : FALSE; }

    // ---- inside the layer ----
    // Makes the device's GL context current (cheap when it already is) and
    // carries out the clears still held back (below).
    void Bind() {
        BindKeepingClears();
        if (!pendingClears_.empty()) ResolveClears(nullptr);
    }
    // The same without the held-back clears, for the calls that keep them
    // or carry out only those they touch: target binding, clears, draws and
    // buffer maps.
    void BindKeepingClears() {
        context_->MakeCurrent();
        if (s_bound != this) BindSlow();
    }
    // Clears of bound views are held back until something uses what they
    // clear: a GL clear followed by a switch to other targets would make the
    // driver run a batch of work that only clears (a whole llvmpipe scene),
    // while held back it is done by the first draw into the view, at the
    // start of that draw's batch. Kept in call order.
    struct PendingClear {
        ID3D10View* view;           // a VeRenderTargetView or VeDepthStencilView
        ID3D10Resource* resource;
        bool depthView;
        FLOAT color[4];
        UINT flags;                 // D3D10_CLEAR_DEPTH / _STENCIL
        FLOAT depth;
        BYTE stencil;
    };
    // Carries out the held-back clears of resource (all of them for null),
    // in order.
    void ResolveClears(ID3D10Resource* resource);
    // Carries out those a draw with the bound state reads or writes.
    void ResolveClearsOfDraw();
    bool HasPendingClears() const { return !pendingClears_.empty(); }
    VeGLContext* Context() const { return context_; }
    bool IsDebug() const { return (flags_ & D3D10_CREATE_DEVICE_DEBUG) != 0; }
    ULONG RefCount() const { return refs_; }
    // A validation message: into the info queue (debug devices) and the layer's log.
    void Message(D3D10_MESSAGE_SEVERITY severity, D3D10_MESSAGE_CATEGORY category, D3D10_MESSAGE_ID id,
                 const char* format, ...) __attribute__((format(printf, 5, 6)));
    // Driver messages of the current debug device (KHR_debug callback).
    static void DriverMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                              const GLchar* text, const void* user);

    // Reads one subresource of a texture into memory laid out with the
    // texture's tight row and depth pitch (the GPU texture or its CPU copy).
    bool ReadSubresource(VeTexture& tex, UINT subresource, void* out);
    // Writes one whole subresource from memory with the given pitches.
    void WriteSubresource(VeTexture& tex, UINT subresource, const void* data, UINT rowPitch, UINT depthPitch);
    // Framebuffers made for a single image (clears, blits); cached by image.
    GLuint ScratchFramebuffer(int which);

    // Bound state, GL state cache and the framebuffer cache of the pipeline.
    VePipelineState state;
    VeGLStateCache gl;
    struct FramebufferKey {
        const void* views[9];
        bool operator<(const FramebufferKey& other) const;
    };
    std::map<FramebufferKey, GLuint> framebuffers;
    VePipelineGLOwner pipeline;
    // Drops every cached framebuffer that uses the view (its destructor calls this).
    void ForgetView(const void* view);
    // Unbinds shader-resource views of resource from every stage (output hazard).
    void UnbindShaderResourcesOf(ID3D10Resource* resource);
    // Whether the resource is bound as a render target or depth-stencil target.
    bool IsBoundAsOutput(ID3D10Resource* resource) const;
    // Applies the bound render targets to GL (creates or reuses their framebuffer).
    void ApplyRenderTargets();
    // Puts the GL state that clears and copies read (scissor test, write
    // masks, draw framebuffer, rasterizer discard) back to the state cache
    // and has the pipeline re-apply all bound state before its next draw:
    // for the layer's own drawing (system fonts) and for a context another
    // device used.
    void RestoreCachedGL();
    // The system fonts' GLSL program, shared by the device's fonts (which
    // hold the device) and deleted with it.
    GLuint fontProgram = 0;

    UINT featureMask() const { return featureMask_; }
    VeSwapChain* swapChain = nullptr;  // the swap chain made with the device, if any (not referenced)

    friend class VeSwapChain;

private:
    ~VeD3D10DeviceImpl();
    void BindSlow();
    void ReleaseState();

    static VeD3D10DeviceImpl* s_bound;
    VeGLContext* context_;
    UINT flags_;
    D3D10_DRIVER_TYPE driverType_;
    ULONG refs_ = 1;
    UINT exceptionMode_ = 0;
    UINT featureMask_ = 0;
    UINT presentDelay_ = 0;
    IDXGISwapChain* debugSwapChain_ = nullptr;
    VePrivateData private_;
    std::deque<VeStoredMessage> messages_;
    UINT64 messageLimit_ = 1024;
    UINT64 discarded_ = 0;
    UINT64 allowedByStorage_ = 0;
    bool mute_ = false;
    GLuint scratch_[2] = {0, 0};
    std::vector<PendingClear> pendingClears_;
    // The clears themselves, done in GL now.
    void DoClearRenderTarget(ID3D10RenderTargetView* view, const FLOAT color[4]);
    void DoClearDepthStencil(ID3D10DepthStencilView* view, UINT flags, FLOAT depth, BYTE stencil);
};

// Releases a pointer handed out through an out parameter; AddRefs what is returned.
template <class T>
inline T* VeHandOut(T* object) {
    if (object) object->AddRef();
    return object;
}

// Name of an object in the call log.
std::string VeDescribe(const void* object);
