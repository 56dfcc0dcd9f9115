/*
 * Holds the single render manager and the behaviour an API class falls back on when it does not
 * supply its own. GetPtr creates the Direct3D 10 manager on first use, and ShutDown deletes it.
 * The fallback draws and state calls do nothing or log an error, and the factories log and return
 * null, so callers must test their results. SetRenderTargets does real work: it records the bound
 * views, together with their resources, for GetRenderTargets and the destructor.
 */
#include "graphics/VeRenderManager.h"

#include "foundation/VeLogManager.h"
#include "graphics/D3D10/VeD3D10RenderManager.h"

VeRenderManager* VeRenderManager::ms_instance = nullptr;

namespace {

void LogError(const char* text, int line)
{
    // The line comes from the caller, because __LINE__ written here would name this line for every
    // message.
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

}  // namespace

void VeFrameStats::ReportBadIndex(int32_t index)
{
    VeString text;
    text.Format("Frame statistic index %d is out of range (0 to %d).", index, VE_FRAME_STAT_COUNT - 1);
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, __LINE__);
}

VeRenderManager* VeRenderManager::GetPtr()
{
    // Null before the first call and again after ShutDown, so a later call builds a fresh manager.
    if (!ms_instance)
        ms_instance = new VeD3D10RenderManager();
    return ms_instance;
}

void VeRenderManager::ShutDown()
{
    // The static is cleared before the delete, so it does not point at a manager that is half
    // destroyed. Without a manager this deletes null, which does nothing.
    VeRenderManager* manager = ms_instance;
    ms_instance = nullptr;
    delete manager;
}

VeRenderManager::VeRenderManager()
    : m_clearColor(0.0f, 0.0f, 0.0f, 0.0f), m_clearDepth(1.0f), m_clearStencil(0), m_drawsBlocked(false)
{
}

VeRenderManager::~VeRenderManager()
{
    // Views go before their resources, so that no resource dies while one of
    // its views is still held here.
    m_renderTargets.Clear();
    m_depthStencilTarget = VeGPUDepthStencilResourceViewPtr();
    m_renderTargetResources.Clear();
    m_depthStencilResource = VeGPUResourcePtr();
    // Covers a manager deleted without ShutDown. The comparison leaves the static alone when it
    // refers to another manager.
    if (ms_instance == this)
        ms_instance = nullptr;
}

void VeRenderManager::DrawIndexed(int32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
}

void VeRenderManager::DrawNonIndexed(int32_t, uint32_t, uint32_t)
{
}

void VeRenderManager::DrawAuto(int32_t)
{
}

void VeRenderManager::DrawIndexedTessellated(int32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                             float)
{
}

void VeRenderManager::DrawIndexedInstanced(int32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                           uint32_t)
{
    // Unlike the plain draws above, this reports that nothing was drawn.
    LogError("DrawIndexedInstanced() not implemented for this API!\n", __LINE__);
}

void VeRenderManager::DrawNonIndexedInstanced(int32_t, uint32_t, uint32_t, uint32_t)
{
    LogError("DrawNonIndexedInstanced() not implemented for this API!\n", __LINE__);
}

void VeRenderManager::Viewport(uint32_t, uint32_t, uint32_t, uint32_t)
{
}

void VeRenderManager::GetViewport(uint32_t& x, uint32_t& y, uint32_t& width, uint32_t& height)
{
    // All four outputs are written, so the caller does not read uninitialised values.
    x = y = width = height = 0;
}

void VeRenderManager::Scissor(uint32_t, uint32_t, uint32_t, uint32_t)
{
}

void VeRenderManager::GetScissor(uint32_t& x, uint32_t& y, uint32_t& width, uint32_t& height)
{
    x = y = width = height = 0;
}

void VeRenderManager::Clear(bool, bool, bool, uint32_t)
{
}

VeGPUResourcePtr VeRenderManager::ResourceOf(const VeGPUResourceView* view)
{
    // An empty handle results both for a null view and for a view without a resource.
    VeGPUResource* resource = view ? view->GetResource() : nullptr;
    return resource ? resource->GetSharedHandle() : VeGPUResourcePtr();
}

// Overwrites the slots already held, appends the missing ones and drops the surplus, keeping
// m_renderTargets and m_renderTargetResources equal in length and index. With 3 views held and a
// count of 1, slot 0 is replaced, then slots 2 and 1 are emptied and popped. A null views fills
// count slots with empty handles.
void VeRenderManager::SetRenderTargets(uint32_t count, const VeGPURenderableResourceViewPtr* views,
                                       VeGPUDepthStencilResourceViewPtr depthView)
{
    // Each replaced view is released before its resource.
    const uint32_t kept = m_renderTargets.GetCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        const VeGPURenderableResourceViewPtr view = views ? views[i] : VeGPURenderableResourceViewPtr();
        if (i < kept)
        {
            m_renderTargets[i] = view;
            m_renderTargetResources[i] = ResourceOf(view.get());
        }
        else
        {
            m_renderTargets.PushBack(view);
            m_renderTargetResources.PushBack(ResourceOf(view.get()));
        }
    }
    while (m_renderTargets.GetCount() > count)
    {
        // Popping leaves the element in the storage: empty it first.
        m_renderTargets.Back() = VeGPURenderableResourceViewPtr();
        m_renderTargets.PopBack();
        m_renderTargetResources.Back() = VeGPUResourcePtr();
        m_renderTargetResources.PopBack();
    }
    m_depthStencilTarget = depthView;
    m_depthStencilResource = ResourceOf(depthView.get());
    // Counts calls, not changes: setting the same targets again adds 1 as well.
    m_frameStats.IncrementValue(VE_STAT_RT_SWITCHES, 1);
}

void VeRenderManager::GetRenderTargets(VeArray<VeGPURenderableResourceViewPtr>* out,
                                       VeGPUDepthStencilResourceViewPtr* outDepth)
{
    // Appends without clearing out, so entries already there remain. Either pointer may be null to
    // skip that part.
    if (out)
        for (const VeGPURenderableResourceViewPtr& view : m_renderTargets)
            out->PushBack(view);
    if (outDepth)
        *outDepth = m_depthStencilTarget;
}

VeOcclusionQuery* VeRenderManager::CreateOcclusionQuery()
{
    LogError("Occlusion queries not implemented for this API", __LINE__);
    return nullptr;
}

VeSOStatisticsQuery* VeRenderManager::CreateSOStatisticsQuery()
{
    LogError("Stream out statistics queries not implemented for this API", __LINE__);
    return nullptr;
}

VeGPUPerformanceCounter* VeRenderManager::CreateGPUPerformanceCounter(int32_t)
{
    LogError("GPU Performance counters not implemented for this API", __LINE__);
    return nullptr;
}

VeRenderingPredicate* VeRenderManager::CreateRenderingPredicate(int32_t, bool)
{
    LogError("Rendering predicates not implemented for this API", __LINE__);
    return nullptr;
}

void VeRenderManager::SetPredication(VeRenderingPredicate* predicate, bool)
{
    // A null predicate requests no predication, so it passes without a message.
    if (predicate)
        LogError("Predication is not supported by this API!", __LINE__);
}
