/*
 * Turns the engine's draw, clear, viewport and render target calls into Direct3D 10 device calls,
 * and creates the query, counter and predicate objects. Draws go through PrepareDraw, which can
 * drop them. SetRenderTargets keeps references to the bound views and their resources along with
 * the raw device views, and Clear works on those device views. Viewport and scissor rectangles are
 * cached to skip repeated device calls, so the cache must be invalidated when other code changes
 * them on the device.
 */
#include "graphics/D3D10/VeD3D10RenderManager.h"

#include "foundation/VeLogManager.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/D3D10/VeD3D10GPUPerformanceCounter.h"
#include "graphics/D3D10/VeD3D10OcclusionQuery.h"
#include "graphics/D3D10/VeD3D10RenderingPredicate.h"
#include "graphics/D3D10/VeD3D10SOStatisticsQuery.h"
#include "graphics/D3D10/VeD3D10GPUResourceView.h"
#include "graphics/VeGPUTexture.h"

namespace {

void LogError(const char* text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

// Indexed directly by the engine's primitive type, so the order must follow that enumeration;
// entry 3, for example, is the triangle list. PrepareDraw checks the range before it reads the
// table.
const D3D10_PRIMITIVE_TOPOLOGY kTopologies[VeRenderManager::NUM_PRIM_TYPES] = {
    D3D10_PRIMITIVE_TOPOLOGY_POINTLIST,        D3D10_PRIMITIVE_TOPOLOGY_LINELIST,
    D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP,        D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
    D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP,    D3D10_PRIMITIVE_TOPOLOGY_LINELIST_ADJ,
    D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ,    D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ,
    D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ};

// The cast gives null for an empty pointer and for a view of another class alike, so both count as
// nothing bound.
ID3D10RenderTargetView* DeviceViewOf(const VeGPURenderableResourceViewPtr& view)
{
    auto* d3d10 = dynamic_cast<const VeD3D10GPURenderableResourceView*>(view.get());
    return d3d10 ? d3d10->GetD3D10View() : nullptr;
}

ID3D10DepthStencilView* DeviceViewOf(const VeGPUDepthStencilResourceViewPtr& view)
{
    auto* d3d10 = dynamic_cast<const VeD3D10GPUDepthStencilResourceView*>(view.get());
    return d3d10 ? d3d10->GetD3D10View() : nullptr;
}

const VeGPUTexture* TextureOf(const VeGPUResourceView* view)
{
    const VeGPUResource* resource = view ? view->GetResource() : nullptr;
    if (!resource)
        return nullptr;
    // Only these three kinds are cast to a texture. For any other resource, such as a buffer, the
    // result is null and the caller has no size to use.
    const int32_t type = resource->GetType();
    if (type != VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY && type != VeGPUResource::GPU_RESOURCE_TEXTURE_CUBE &&
        type != VeGPUResource::GPU_RESOURCE_TEXTURE_3D)
        return nullptr;
    return static_cast<const VeGPUTexture*>(resource);
}

}  // namespace

VeD3D10RenderManager::VeD3D10RenderManager() : m_boundDepthView(nullptr)
{
    for (ID3D10RenderTargetView*& view : m_boundTargetViews)
        view = nullptr;
    // Both caches start out invalid, so the first rectangle set is sent to the device even if it
    // is all zeros.
    m_viewportCache = RectangleCache{0, 0, 0, 0, false};
    m_scissorCache = RectangleCache{0, 0, 0, 0, false};
}

VeD3D10RenderManager::~VeD3D10RenderManager()
{
    // Views before their resources.
    for (VeGPURenderableResourceViewPtr& view : m_boundTargets)
        view = VeGPURenderableResourceViewPtr();
    m_boundDepth = VeGPUDepthStencilResourceViewPtr();
    for (VeGPUResourcePtr& resource : m_boundTargetResources)
        resource = VeGPUResourcePtr();
    m_boundDepthResource = VeGPUResourcePtr();
}

// ---------------------------------------------------------------------------
// Draws

ID3D10Device* VeD3D10RenderManager::PrepareDraw(int32_t primitiveType)
{
    // As an unsigned number a negative type becomes huge (-1 is 4294967295), so one comparison
    // covers both ends of the table.
    if ((uint32_t)primitiveType >= NUM_PRIM_TYPES)
    {
        LogError("Invalid primitive type for a draw call.", __LINE__);
        return nullptr;
    }
    // Blocked draws are dropped without a message. Callers treat the null as "do not draw", the
    // same as for a missing device.
    if (m_drawsBlocked)
        return nullptr;
    ID3D10Device* device = VeD3D10Device::GetDevice();
    if (device)
        device->IASetPrimitiveTopology(kTopologies[primitiveType]);
    return device;
}

void VeD3D10RenderManager::DrawIndexed(int32_t primitiveType, uint32_t baseVertex, uint32_t, uint32_t,
                                       uint32_t numIndices, uint32_t startIndex, uint32_t)
{
    // Counted before PrepareDraw, so a draw that is blocked or refused still shows up in the
    // statistics. The other counted draws keep this order.
    m_frameStats.IncrementValue(VE_STAT_DRAWINDEXED_CALLS, 1);
    CountPrimitives(primitiveType, numIndices);
    // The device adds a signed offset to each index, hence the cast. The unnamed parameters are
    // not needed by Direct3D 10.
    if (ID3D10Device* device = PrepareDraw(primitiveType))
        device->DrawIndexed(numIndices, startIndex, (INT)baseVertex);
}

void VeD3D10RenderManager::DrawNonIndexed(int32_t primitiveType, uint32_t numVertices, uint32_t startVertex)
{
    m_frameStats.IncrementValue(VE_STAT_DRAWNONINDEXED_CALLS, 1);
    CountPrimitives(primitiveType, numVertices);
    if (ID3D10Device* device = PrepareDraw(primitiveType))
        device->Draw(numVertices, startVertex);
}

void VeD3D10RenderManager::DrawIndexedInstanced(int32_t primitiveType, uint32_t baseVertex, uint32_t, uint32_t,
                                                uint32_t numIndices, uint32_t startIndex, uint32_t,
                                                uint32_t numInstances)
{
    m_frameStats.IncrementValue(VE_STAT_DRAWINDEXED_CALLS, 1);
    // Instances multiply the indices: 36 indices in 10 instances count as 360.
    CountPrimitives(primitiveType, numIndices * numInstances);
    if (ID3D10Device* device = PrepareDraw(primitiveType))
        device->DrawIndexedInstanced(numIndices, numInstances, startIndex, (INT)baseVertex, 0);
}

void VeD3D10RenderManager::DrawNonIndexedInstanced(int32_t primitiveType, uint32_t numVertices, uint32_t startVertex,
                                                   uint32_t numInstances)
{
    // Instanced draws count with the indexed ones.
    m_frameStats.IncrementValue(VE_STAT_DRAWINDEXED_CALLS, 1);
    CountPrimitives(primitiveType, numVertices * numInstances);
    if (ID3D10Device* device = PrepareDraw(primitiveType))
        device->DrawInstanced(numVertices, numInstances, startVertex, 0);
}

void VeD3D10RenderManager::DrawAuto(int32_t primitiveType)
{
    // Stream output writes its primitives as lists, strips included, so only list types fit the
    // data that DrawAuto reads.
    if (primitiveType != POINT_LIST && primitiveType != LINE_LIST && primitiveType != TRIANGLE_LIST)
    {
        LogError("Invalid primitive type specified for a DrawAuto call. The only supported types are point list, "
                 "triangle list or line list. ",
                 __LINE__);
        return;
    }
    // The vertex count comes from the stream output buffer and is known only to the GPU, so no
    // statistics are counted here.
    if (ID3D10Device* device = PrepareDraw(primitiveType))
        device->DrawAuto();
}

void VeD3D10RenderManager::DrawIndexedTessellated(int32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                                  uint32_t, float)
{
    LogError("DrawIndexedTessellated is not currently supported in D3D10 API and should not be used!", __LINE__);
}

// ---------------------------------------------------------------------------
// Viewport and scissor rectangle

void VeD3D10RenderManager::Viewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    if (m_viewportCache.Holds((int32_t)x, (int32_t)y, (int32_t)width, (int32_t)height))
        return;
    ID3D10Device* device = VeD3D10Device::GetDevice();
    // Leaves before the cache is updated, so the same rectangle is tried again once there is a
    // device.
    if (!device)
        return;
    // The whole array is sent, which sets the slots after the first to empty viewports. The first
    // one covers the full depth range from 0 to 1.
    D3D10_VIEWPORT viewports[MAX_RENDER_TARGETS] = {};
    viewports[0] = D3D10_VIEWPORT{(INT)x, (INT)y, width, height, 0.0f, 1.0f};
    device->RSSetViewports(MAX_RENDER_TARGETS, viewports);
    m_viewportCache = RectangleCache{(int32_t)x, (int32_t)y, (int32_t)width, (int32_t)height, true};
}

void VeD3D10RenderManager::GetViewport(uint32_t& x, uint32_t& y, uint32_t& width, uint32_t& height)
{
    // Asks the device rather than the cache, and for the first viewport only. Without a device all
    // four results are 0.
    D3D10_VIEWPORT viewport = {};
    UINT count = 1;
    if (ID3D10Device* device = VeD3D10Device::GetDevice())
        device->RSGetViewports(&count, &viewport);
    x = (uint32_t)viewport.TopLeftX;
    y = (uint32_t)viewport.TopLeftY;
    width = viewport.Width;
    height = viewport.Height;
}

void VeD3D10RenderManager::Scissor(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
{
    if (m_scissorCache.Holds((int32_t)x, (int32_t)y, (int32_t)width, (int32_t)height))
        return;
    ID3D10Device* device = VeD3D10Device::GetDevice();
    if (!device)
        return;
    // The device wants edges, not sizes: x 10 and width 100 give left 10 and right 110, where the
    // right edge is exclusive. As with the viewports, the other slots become empty.
    D3D10_RECT rects[MAX_RENDER_TARGETS] = {};
    rects[0].left = (LONG)x;
    rects[0].top = (LONG)y;
    rects[0].right = (LONG)(x + width);
    rects[0].bottom = (LONG)(y + height);
    device->RSSetScissorRects(MAX_RENDER_TARGETS, rects);
    m_scissorCache = RectangleCache{(int32_t)x, (int32_t)y, (int32_t)width, (int32_t)height, true};
}

void VeD3D10RenderManager::GetScissor(uint32_t& x, uint32_t& y, uint32_t& width, uint32_t& height)
{
    D3D10_RECT rect = {};
    UINT count = 1;
    if (ID3D10Device* device = VeD3D10Device::GetDevice())
        device->RSGetScissorRects(&count, &rect);
    x = (uint32_t)rect.left;
    y = (uint32_t)rect.top;
    // Turns the edges back into sizes, the reverse of Scissor: 110 - 10 gives width 100.
    width = (uint32_t)(rect.right - rect.left);
    height = (uint32_t)(rect.bottom - rect.top);
}

void VeD3D10RenderManager::InvalidateViewportCache()
{
    // Clearing the flags is enough: the next Viewport and Scissor calls go to the device whatever
    // rectangles they bring.
    m_viewportCache.valid = false;
    m_scissorCache.valid = false;
}

// ---------------------------------------------------------------------------
// Clears and render targets

void VeD3D10RenderManager::Clear(bool color, bool depth, bool stencil, uint32_t targetIndex)
{
    m_frameStats.IncrementValue(VE_STAT_CLEAR_CALLS, 1);
    ID3D10Device* device = VeD3D10Device::GetDevice();
    if (color)
    {
        // A bad index skips only the color clear; depth and stencil are still cleared below.
        if (targetIndex >= MAX_RENDER_TARGETS)
        {
            VeString text;
            text.Format("Clear target index %u is out of range (0 to %d).", targetIndex, MAX_RENDER_TARGETS - 1);
            VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, __LINE__);
        }
        else if (m_boundTargetViews[targetIndex] && device)
        {
            // Clears the entire view, as the device ignores viewport and scissor rectangle here.
            // One call clears one target, so several targets need several calls.
            const float rgba[4] = {m_clearColor.x, m_clearColor.y, m_clearColor.z, m_clearColor.w};
            device->ClearRenderTargetView(m_boundTargetViews[targetIndex], rgba);
        }
    }
    if ((depth || stencil) && m_boundDepthView && device)
    {
        // Depth and stencil share one call, and an aspect that was not asked for keeps its
        // contents.
        const UINT flags = (depth ? (UINT)D3D10_CLEAR_DEPTH : 0u) | (stencil ? (UINT)D3D10_CLEAR_STENCIL : 0u);
        device->ClearDepthStencilView(m_boundDepthView, flags, m_clearDepth, m_clearStencil);
    }
}

void VeD3D10RenderManager::SetRenderTargets(uint32_t count, const VeGPURenderableResourceViewPtr* views,
                                            VeGPUDepthStencilResourceViewPtr depthView)
{
    // The base class is called first, even for a count that is refused just below. In that case
    // the targets held here stay as they were.
    VeRenderManager::SetRenderTargets(count, views, depthView);
    if (count > MAX_RENDER_TARGETS)
        return;

    // Each replaced view is released before its resource; slots at and above
    // count are emptied, so nothing unbound is ever cleared.
    for (uint32_t i = 0; i < MAX_RENDER_TARGETS; ++i)
    {
        // A null views array empties every slot, whatever the count.
        m_boundTargets[i] = i < count && views ? views[i] : VeGPURenderableResourceViewPtr();
        m_boundTargetResources[i] = ResourceOf(m_boundTargets[i].get());
        // The raw device view carries no reference of its own; it stays usable because
        // m_boundTargets in the same slot holds the engine view.
        m_boundTargetViews[i] = DeviceViewOf(m_boundTargets[i]);
    }
    m_boundDepth = depthView;
    m_boundDepthResource = ResourceOf(m_boundDepth.get());
    m_boundDepthView = DeviceViewOf(m_boundDepth);

    // Slots below count may hold null here, when a view was empty or belongs to another class.
    VeD3D10Device::SetRenderTargets(count, m_boundTargetViews, m_boundDepthView);

    // The first target sets the size, and the depth buffer does so when there is none: a
    // depth-only pass on a 1024 by 1024 buffer gets the rectangle 0, 0, 1024, 1024. If neither is
    // a texture, the current rectangles stay.
    const VeGPUTexture* sized = count > 0 ? TextureOf(m_boundTargets[0].get()) : nullptr;
    if (!sized)
        sized = TextureOf(m_boundDepth.get());
    if (sized)
        ViewportAndScissor(0, 0, sized->GetWidth(), sized->GetHeight());
}

// ---------------------------------------------------------------------------
// Queries, counters and predicates

VeOcclusionQuery* VeD3D10RenderManager::CreateOcclusionQuery()
{
    VeD3D10OcclusionQuery* query = new VeD3D10OcclusionQuery();
    // The constructor cannot return an error, so validity is asked afterwards. The caller owns the
    // returned query; a failed one is deleted here and null is returned.
    if (query->IsValid())
        return query;
    delete query;
    LogError("Error creating D3D10 occlusion query object", __LINE__);
    return nullptr;
}

VeSOStatisticsQuery* VeD3D10RenderManager::CreateSOStatisticsQuery()
{
    VeD3D10SOStatisticsQuery* query = new VeD3D10SOStatisticsQuery();
    if (query->IsValid())
        return query;
    delete query;
    LogError("Error creating D3D10 stream out statistics query object", __LINE__);
    return nullptr;
}

VeGPUPerformanceCounter* VeD3D10RenderManager::CreateGPUPerformanceCounter(int32_t type)
{
    VeD3D10GPUPerformanceCounter* counter = new VeD3D10GPUPerformanceCounter(type);
    // Counters and predicates get their device objects in Create, after construction, and its
    // result decides between handing over and deleting. This method logs nothing itself on
    // failure.
    if (counter->Create())
        return counter;
    delete counter;
    return nullptr;
}

VeRenderingPredicate* VeD3D10RenderManager::CreateRenderingPredicate(int32_t type, bool hint)
{
    VeD3D10RenderingPredicate* predicate = new VeD3D10RenderingPredicate(type, hint);
    if (predicate->Create())
        return predicate;
    delete predicate;
    LogError("Error creating D3D10 predicate object", __LINE__);
    return nullptr;
}

void VeD3D10RenderManager::SetPredication(VeRenderingPredicate* predicate, bool value)
{
    // A null predicate, or one of another class, turns predication off, so later draws run
    // unconditionally.
    auto* d3d10 = dynamic_cast<VeD3D10RenderingPredicate*>(predicate);
    // The device skips draws while the predicate's result equals the value it is given, so the
    // value is inverted: true passes FALSE, and the draws run when the result is true.
    if (ID3D10Device* device = VeD3D10Device::GetDevice())
        device->SetPredication(d3d10 ? d3d10->GetD3D10Predicate() : nullptr, value ? FALSE : TRUE);
}
