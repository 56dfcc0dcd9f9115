// The device module: shadow state with its filters, render-target hazards,
// the shader caches and the debug layer's message queue.

#include "graphics/D3D10/VeD3D10Device.h"

#include <cstdint>
#include "foundation/VeHashMap.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeMD5Hash.h"
#include "foundation/VeMemory.h"

namespace
{
// The inputs of one shader stage as last set through this module. Each non-null entry holds one
// reference, taken in Store and given back when the slot is replaced or cleared. Direct3D 10 has
// separate slots for each stage, hence one copy per stage.
struct StageShadow
{
    ID3D10ShaderResourceView* views[VeD3D10Device::SHADER_RESOURCE_SLOTS];
    ID3D10SamplerState* samplers[VeD3D10Device::SAMPLER_SLOTS];
    ID3D10Buffer* constantBuffers[VeD3D10Device::CONSTANT_BUFFER_SLOTS];
};

// The state the device is taken to have. The filtering setters compare their arguments with it and
// call the device only on a difference, so state set on the device past these setters makes the
// shadow stale, and a call that is needed can then be skipped.
struct Shadow
{
    ID3D10VertexShader* vertexShader;
    ID3D10GeometryShader* geometryShader;
    ID3D10PixelShader* pixelShader;
    ID3D10RasterizerState* rasterizerState;
    ID3D10DepthStencilState* depthStencilState;
    uint32_t stencilRef;
    ID3D10BlendState* blendState;
    float blendFactor[4];
    uint32_t sampleMask;
    ID3D10InputLayout* inputLayout;
    ID3D10Buffer* indexBuffer;
    DXGI_FORMAT indexFormat;
    uint32_t indexOffset;
    StageShadow vs, gs, ps;
};

// Null before Initialize and after ShutDown. The setters still update the shadow while it is null
// and leave out just the device call.
ID3D10Device* g_device = nullptr;
bool g_debugLayer = false;
Shadow g_shadow = {};

// Created shaders by the MD5 of their byte code, one map per stage. A map holds its own reference
// to each shader, so a shader lives until ShutDown even when no caller uses it any more.
VeHashMap<VeMD5Hash, ID3D10VertexShader*> g_vertexShaders(8, 0.5f);
VeHashMap<VeMD5Hash, ID3D10GeometryShader*> g_geometryShaders(8, 0.5f);
VeHashMap<VeMD5Hash, ID3D10PixelShader*> g_pixelShaders(8, 0.5f);

ID3D10ShaderResourceView* const g_nullViews[VeD3D10Device::SHADER_RESOURCE_SLOTS] = {};

void LogError(const char* text, int line)
{
    VeString msg;
    // The text is an argument and not the format, so a percent sign in it is printed as it stands.
    msg.Format("%s", text);
    VeLogManager::GetRef()->Log(msg, VE_LOG_ERROR, __FILE__, line);
}

void LogPlain(const char* text)
{
    VeString msg(text);
    VeLogManager::GetRef()->Log(msg, VE_LOG_INFO, nullptr, -1);
}

template <class T>
inline void Release(T*& object)
{
    // Nulling the pointer makes a repeated call harmless and, for a shadow slot, marks it as
    // empty.
    if (object)
    {
        object->Release();
        object = nullptr;
    }
}

// Replaces the stored object: the old one loses the module's reference, the
// new one gains it.
template <class T>
inline void Store(T*& slot, T* object)
{
    // The old object goes first. When only a value beside it changed, such as the stencil
    // reference, slot and object are the same, so the caller must hold its own reference during
    // the call.
    if (slot)
        slot->Release();
    slot = object;
    if (object)
        object->AddRef();
}

// Stores and commits the range from slot i on, where slots[i] differs: each
// maximal run of slots whose object differs from the shadow is stored and then
// committed with one device call for that run.
template <class T, void (ID3D10Device::*Call)(UINT, UINT, T* const*)>
__attribute__((noinline)) void CommitRange(T** slots, uint32_t startSlot, uint32_t i, uint32_t count,
                                           T* const* objects)
{
    // Example: with A B C D in the shadow and A X Y D wanted, slot 0 is skipped, slots 1 and 2
    // form one run, and the device gets startSlot + 1, a count of 2 and objects + 1. Slot 3 ends
    // the run and is skipped in turn.
    while (i < count)
    {
        if (slots[i] == objects[i])
        {
            ++i;
            continue;
        }
        uint32_t first = i;
        // The first slot of the run is already known to differ, so the test can wait until after
        // it is stored.
        do
        {
            Store(slots[i], objects[i]);
            ++i;
        } while (i < count && slots[i] != objects[i]);
        if (g_device)
            (g_device->*Call)(startSlot + first, i - first, objects + first);
    }
}

// The common case, an unchanged range, is a plain scan.
template <class T, void (ID3D10Device::*Call)(UINT, UINT, T* const*), uint32_t N>
inline void SetRange(T* (&shadow)[N], uint32_t startSlot, uint32_t count, T* const* objects)
{
    // A range that starts past the last slot is ignored, and one that runs over the end is cut:
    // with N = 16, slot 14 and a count of 4 become a count of 2. Comparing with N - startSlot also
    // avoids the overflow that startSlot + count could have.
    if (startSlot >= N)
        return;
    if (count > N - startSlot)
        count = N - startSlot;
    T** slots = shadow + startSlot;
    // Collects the differing bits of all pointer pairs; the result is zero only if every pair is
    // equal.
    uintptr_t differ = 0;
    for (uint32_t i = 0; i < count; ++i)
        differ |= reinterpret_cast<uintptr_t>(slots[i]) ^ reinterpret_cast<uintptr_t>(objects[i]);
    if (differ)
        CommitRange<T, Call>(slots, startSlot, 0, count, objects);
}

// Drops every shadowed shader-resource view whose resource is resource.
void ReleaseViewsOf(ID3D10Resource* resource, ID3D10ShaderResourceView** views)
{
    // Only the shadow changes here. Direct3D 10 unbinds an input by itself when its resource
    // becomes an output; if the shadow kept the view, setting it again later would look like no
    // change and never reach the device.
    for (uint32_t i = 0; i < VeD3D10Device::SHADER_RESOURCE_SLOTS; ++i)
    {
        ID3D10ShaderResourceView* view = views[i];
        if (!view)
            continue;
        ID3D10Resource* viewed = nullptr;
        // GetResource adds a reference, which is given back below whether or not the resource
        // matches.
        view->GetResource(&viewed);
        if (viewed == resource)
            Release(views[i]);
        if (viewed)
            viewed->Release();
    }
}

void ReleaseStageViews(StageShadow& stage)
{
    for (ID3D10ShaderResourceView*& view : stage.views)
        Release(view);
}

// Returns a shader for the byte code, creating it only when no equal byte code was seen since the
// cache was last cleared. The caller gets a reference of its own in either case and must release
// it.
template <class S, HRESULT (ID3D10Device::*Create)(const void*, SIZE_T, S**)>
HRESULT CreateCached(VeHashMap<VeMD5Hash, S*>& cache, ID3D10Blob* byteCode, S** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!byteCode || !g_device)
        return E_INVALIDARG;
    const void* code = byteCode->GetBufferPointer();
    SIZE_T size = byteCode->GetBufferSize();
    VeMD5Hash digest;
    // The digest alone is the key; the byte code itself is not kept or compared.
    VeMD5Hash::Compute(code, static_cast<int>(size), digest);
    typename VeHashMap<VeMD5Hash, S*>::Iterator found = cache.Find(digest);
    if (found != cache.End())
    {
        S* shader = found.Get()->value;
        shader->AddRef();
        *out = shader;
        return S_OK;
    }
    HRESULT hr = (g_device->*Create)(code, size, out);
    if (FAILED(hr))
        return hr;
    // Creation gives one reference, which becomes the map's, and the AddRef adds the caller's.
    // Without it the caller's Release would leave the map with a dead pointer.
    if (*out)
    {
        cache.Insert(digest, *out);
        (*out)->AddRef();
    }
    return hr;
}

template <class S>
void ReleaseCache(VeHashMap<VeMD5Hash, S*>& cache)
{
    typename VeHashMap<VeMD5Hash, S*>::Iterator it = cache.Begin();
    while (typename VeHashMap<VeMD5Hash, S*>::Entry* entry = it.Next())
        if (entry->value)
            entry->value->Release();
    // A later device must not find shaders of this one.
    cache.Clear();
}

// The queue exists only on a device with the debug layer, so null also means that the layer is
// off. The caller must release what it gets.
ID3D10InfoQueue* QueryInfoQueue()
{
    ID3D10InfoQueue* queue = nullptr;
    if (!g_device || FAILED(g_device->QueryInterface(__uuidof(ID3D10InfoQueue), reinterpret_cast<void**>(&queue))))
        return nullptr;
    return queue;
}
} // namespace

namespace VeD3D10Device
{
ID3D10Device* GetDevice()
{
    return g_device;
}

bool IsDebugLayerActive()
{
    return g_debugLayer;
}

// Takes over the caller's reference to device, as there is no AddRef here and ShutDown releases
// it. The shadow is overwritten without releasing its objects, so an earlier device must go
// through ShutDown first.
void Initialize(ID3D10Device* device)
{
    g_shadow = Shadow();
    // A new device starts with a blend factor of all ones and a full sample mask. The shadow has
    // to start the same way, or the first setter call could be filtered wrongly.
    g_shadow.blendFactor[0] = g_shadow.blendFactor[1] = g_shadow.blendFactor[2] = g_shadow.blendFactor[3] = 1.0f;
    g_shadow.sampleMask = 0xFFFFFFFFu;
    g_shadow.indexFormat = DXGI_FORMAT_R32_UINT;
    g_device = device;
    g_debugLayer = false;

    ID3D10InfoQueue* queue = QueryInfoQueue();
    if (!queue)
        return;
    LogPlain("Using DX10 debug layer.");
    g_debugLayer = true;
    // Lifts the limit, so that older messages aren't dropped before DumpMessageQueue reads them.
    HRESULT hr = queue->SetMessageCountLimit(UINT64_MAX);
    queue->Release();
    if (FAILED(hr))
        LogError("Couldn't set message count limit for D3D10 info queue for some stupid reason", __LINE__);
}

// Gives up every reference the module holds, first the shadow's, then the caches', and the
// device's last. Device objects can keep the device alive, so this order is what makes the count
// checked at the end meaningful.
void ShutDown()
{
    Shadow& s = g_shadow;
    Release(s.vertexShader);
    Release(s.geometryShader);
    Release(s.pixelShader);
    Release(s.rasterizerState);
    Release(s.depthStencilState);
    Release(s.blendState);
    Release(s.indexBuffer);
    Release(s.inputLayout);
    for (uint32_t i = 0; i < SHADER_RESOURCE_SLOTS; ++i)
    {
        Release(s.vs.views[i]);
        Release(s.gs.views[i]);
        Release(s.ps.views[i]);
    }
    for (uint32_t i = 0; i < SAMPLER_SLOTS; ++i)
    {
        Release(s.vs.samplers[i]);
        Release(s.gs.samplers[i]);
        Release(s.ps.samplers[i]);
    }
    for (uint32_t i = 0; i < CONSTANT_BUFFER_SLOTS; ++i)
    {
        Release(s.vs.constantBuffers[i]);
        Release(s.gs.constantBuffers[i]);
        Release(s.ps.constantBuffers[i]);
    }
    ReleaseCache(g_vertexShaders);
    ReleaseCache(g_geometryShaders);
    ReleaseCache(g_pixelShaders);
    g_debugLayer = false;

    if (g_device)
    {
        ID3D10Device* device = g_device;
        // Cleared before the release, so GetDevice can't hand out a device that is going away.
        g_device = nullptr;
        ULONG remaining = device->Release();
        // Anything left is held outside this module, for example by a caller that still has a
        // buffer or a shader.
        if (remaining != 0)
        {
            VeString msg;
            msg.Format("%d outstanding references exist to the D3D10 device.", static_cast<int>(remaining));
            VeLogManager::GetRef()->Log(msg, VE_LOG_ERROR, __FILE__, __LINE__);
        }
    }
}

// Each stage is compared and set on its own, so changing just the pixel shader costs one device
// call. A null shader switches its stage off.
void SetShaders(ID3D10VertexShader* vertexShader, ID3D10GeometryShader* geometryShader,
                ID3D10PixelShader* pixelShader)
{
    Shadow& s = g_shadow;
    if (s.vertexShader != vertexShader)
    {
        Store(s.vertexShader, vertexShader);
        if (g_device)
            g_device->VSSetShader(vertexShader);
    }
    if (s.geometryShader != geometryShader)
    {
        Store(s.geometryShader, geometryShader);
        if (g_device)
            g_device->GSSetShader(geometryShader);
    }
    if (s.pixelShader != pixelShader)
    {
        Store(s.pixelShader, pixelShader);
        if (g_device)
            g_device->PSSetShader(pixelShader);
    }
}

void SetRasterizerState(ID3D10RasterizerState* state)
{
    if (g_shadow.rasterizerState == state)
        return;
    Store(g_shadow.rasterizerState, state);
    if (g_device)
        g_device->RSSetState(state);
}

void SetInputLayout(ID3D10InputLayout* layout)
{
    if (g_shadow.inputLayout == layout)
        return;
    Store(g_shadow.inputLayout, layout);
    if (g_device)
        g_device->IASetInputLayout(layout);
}

void SetDepthStencilState(ID3D10DepthStencilState* state, uint32_t stencilRef)
{
    Shadow& s = g_shadow;
    // State and reference value go to the device in one call, so a change of either sends both.
    if (s.depthStencilState == state && s.stencilRef == stencilRef)
        return;
    Store(s.depthStencilState, state);
    s.stencilRef = stencilRef;
    if (g_device)
        g_device->OMSetDepthStencilState(state, stencilRef);
}

void SetBlendState(ID3D10BlendState* state, const float factor[4], uint32_t sampleMask)
{
    // A null factor is the device's own default, (1, 1, 1, 1).
    static const float ones[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (!factor)
        factor = ones;
    Shadow& s = g_shadow;
    // The factor is compared by value, since callers may pass the same array with new contents.
    if (s.blendState == state && s.sampleMask == sampleMask && s.blendFactor[0] == factor[0] &&
        s.blendFactor[1] == factor[1] && s.blendFactor[2] == factor[2] && s.blendFactor[3] == factor[3])
        return;
    Store(s.blendState, state);
    s.blendFactor[0] = factor[0];
    s.blendFactor[1] = factor[1];
    s.blendFactor[2] = factor[2];
    s.blendFactor[3] = factor[3];
    s.sampleMask = sampleMask;
    if (g_device)
        g_device->OMSetBlendState(state, s.blendFactor, sampleMask);
}

void SetIndexBuffer(ID3D10Buffer* buffer, DXGI_FORMAT format, uint32_t offset)
{
    Shadow& s = g_shadow;
    // Format and offset belong to the binding: the same buffer with another offset is set again.
    if (s.indexBuffer == buffer && s.indexFormat == format && s.indexOffset == offset)
        return;
    Store(s.indexBuffer, buffer);
    s.indexFormat = format;
    s.indexOffset = offset;
    if (g_device)
        g_device->IASetIndexBuffer(buffer, format, offset);
}

// This and the other range setters differ only in the shadow array and the device method given to
// SetRange. The array must hold count entries; a null entry unbinds its slot.
void SetVSShaderResources(uint32_t startSlot, uint32_t count, ID3D10ShaderResourceView* const* views)
{
    SetRange<ID3D10ShaderResourceView, &ID3D10Device::VSSetShaderResources>(g_shadow.vs.views, startSlot, count,
                                                                            views);
}

void SetGSShaderResources(uint32_t startSlot, uint32_t count, ID3D10ShaderResourceView* const* views)
{
    SetRange<ID3D10ShaderResourceView, &ID3D10Device::GSSetShaderResources>(g_shadow.gs.views, startSlot, count,
                                                                            views);
}

void SetPSShaderResources(uint32_t startSlot, uint32_t count, ID3D10ShaderResourceView* const* views)
{
    SetRange<ID3D10ShaderResourceView, &ID3D10Device::PSSetShaderResources>(g_shadow.ps.views, startSlot, count,
                                                                            views);
}

void SetVSSamplers(uint32_t startSlot, uint32_t count, ID3D10SamplerState* const* samplers)
{
    SetRange<ID3D10SamplerState, &ID3D10Device::VSSetSamplers>(g_shadow.vs.samplers, startSlot, count, samplers);
}

void SetGSSamplers(uint32_t startSlot, uint32_t count, ID3D10SamplerState* const* samplers)
{
    SetRange<ID3D10SamplerState, &ID3D10Device::GSSetSamplers>(g_shadow.gs.samplers, startSlot, count, samplers);
}

void SetPSSamplers(uint32_t startSlot, uint32_t count, ID3D10SamplerState* const* samplers)
{
    SetRange<ID3D10SamplerState, &ID3D10Device::PSSetSamplers>(g_shadow.ps.samplers, startSlot, count, samplers);
}

void SetVSConstantBuffers(uint32_t startSlot, uint32_t count, ID3D10Buffer* const* buffers)
{
    SetRange<ID3D10Buffer, &ID3D10Device::VSSetConstantBuffers>(g_shadow.vs.constantBuffers, startSlot, count,
                                                                buffers);
}

void SetGSConstantBuffers(uint32_t startSlot, uint32_t count, ID3D10Buffer* const* buffers)
{
    SetRange<ID3D10Buffer, &ID3D10Device::GSSetConstantBuffers>(g_shadow.gs.constantBuffers, startSlot, count,
                                                                buffers);
}

void SetPSConstantBuffers(uint32_t startSlot, uint32_t count, ID3D10Buffer* const* buffers)
{
    SetRange<ID3D10Buffer, &ID3D10Device::PSSetConstantBuffers>(g_shadow.ps.constantBuffers, startSlot, count,
                                                                buffers);
}

// Drops, in all three stages, the shadowed views that read the resource behind view. The
// comparison is by resource, so views of its other mip levels or slices go too.
void ReleaseShaderResourcesOf(ID3D10View* view)
{
    if (!view)
        return;
    ID3D10Resource* resource = nullptr;
    view->GetResource(&resource);
    if (!resource)
        return;
    ReleaseViewsOf(resource, g_shadow.vs.views);
    ReleaseViewsOf(resource, g_shadow.gs.views);
    ReleaseViewsOf(resource, g_shadow.ps.views);
    resource->Release();
}

// Render targets aren't shadowed, so the device call is made every time. Before it, inputs that
// could conflict with the new outputs are taken out of the shadow, either by resource or, with the
// debug layer, all of them.
void SetRenderTargets(uint32_t count, ID3D10RenderTargetView* const* views, ID3D10DepthStencilView* depthView)
{
    if (!(g_debugLayer && g_device))
    {
        ReleaseShaderResourcesOf(depthView);
        // A null array is accepted whatever count says, and null entries are skipped by the
        // callee.
        for (uint32_t i = 0; views && i < count; ++i)
            ReleaseShaderResourcesOf(views[i]);
    }
    else
    {
        // The debug layer reports any input still bound while its resource is
        // an output: clear every input slot.
        g_device->VSSetShaderResources(0, SHADER_RESOURCE_SLOTS, g_nullViews);
        g_device->GSSetShaderResources(0, SHADER_RESOURCE_SLOTS, g_nullViews);
        g_device->PSSetShaderResources(0, SHADER_RESOURCE_SLOTS, g_nullViews);
        // The device calls above bypassed the filters, so the shadow has to be emptied as well.
        // Otherwise setting one of the old views again would be filtered out and its slot would
        // stay empty.
        ReleaseStageViews(g_shadow.vs);
        ReleaseStageViews(g_shadow.gs);
        ReleaseStageViews(g_shadow.ps);
    }
    if (g_device)
        g_device->OMSetRenderTargets(count, views, depthView);
}

// Equal byte code gives the same shader object, so SetShaders can filter by pointer even when two
// callers created their shaders separately.
HRESULT CreateVertexShader(ID3D10Blob* byteCode, ID3D10VertexShader** out)
{
    return CreateCached<ID3D10VertexShader, &ID3D10Device::CreateVertexShader>(g_vertexShaders, byteCode, out);
}

HRESULT CreateGeometryShader(ID3D10Blob* byteCode, ID3D10GeometryShader** out)
{
    return CreateCached<ID3D10GeometryShader, &ID3D10Device::CreateGeometryShader>(g_geometryShaders, byteCode, out);
}

HRESULT CreatePixelShader(ID3D10Blob* byteCode, ID3D10PixelShader** out)
{
    return CreateCached<ID3D10PixelShader, &ID3D10Device::CreatePixelShader>(g_pixelShaders, byteCode, out);
}

// Copies the stored messages to the log one by one. They stay in the queue, so a second dump
// writes them again.
void DumpMessageQueue()
{
    ID3D10InfoQueue* queue = QueryInfoQueue();
    if (!queue)
    {
        LogError("Unable to write D3D10 error log.  QueryInterface(ID3D10InfoQueue) failed.", __LINE__);
        return;
    }
    const char* stars = "*************************************************";
    LogPlain(stars);
    LogPlain("Dumping D3D10 message queue.....");
    LogPlain(stars);

    // Only a starting size: the buffer grows when a message needs more and is reused for the
    // following ones.
    SIZE_T capacity = 100;
    void* buffer = VeAlloc(capacity);
    UINT64 count = queue->GetNumStoredMessagesAllowedByRetrievalFilter();
    for (UINT64 i = 0; i < count; ++i)
    {
        const char* text = nullptr;
        SIZE_T size = 0;
        // With a null message GetMessage only reports the bytes needed, which cover the structure
        // and its texts.
        if (SUCCEEDED(queue->GetMessage(i, nullptr, &size)))
        {
            if (size > capacity)
            {
                // The old contents aren't needed, so this frees and allocates instead of copying.
                // A message of 260 bytes raises the capacity from 100 to 260.
                VeFree(buffer);
                capacity = size;
                buffer = VeAlloc(capacity);
            }
            D3D10_MESSAGE* message = static_cast<D3D10_MESSAGE*>(buffer);
            message->pDescription = nullptr;
            // size is input as well as output, so it must state the whole buffer before the second
            // call.
            size = capacity;
            // The description points into buffer, so it has to be logged before the next message
            // overwrites it.
            if (SUCCEEDED(queue->GetMessage(i, message, &size)))
                text = message->pDescription;
        }
        LogPlain(text ? text : "D3D10 Message with NULL description!!!");
    }
    VeFree(buffer);
    queue->Release();
}

void WriteToErrorLog(const VeString& text)
{
    // Without the debug layer this does nothing, not even log an error, so callers needn't check
    // first.
    if (!g_debugLayer)
        return;
    ID3D10InfoQueue* queue = QueryInfoQueue();
    if (!queue)
    {
        LogError("Unable to write to D3D10 error log.  QueryInterface(ID3D10InfoQueue) failed.", __LINE__);
        return;
    }
    // Puts the text among the device's own messages, where DumpMessageQueue later shows it in
    // order.
    queue->AddApplicationMessage(D3D10_MESSAGE_SEVERITY_INFO, text.GetText());
    queue->Release();
}
} // namespace VeD3D10Device
