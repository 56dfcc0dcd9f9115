/*
 * Keeps a resource's cache of views, checks whether it may be mapped or viewed, and books it in
 * the manager's statistics. A view request runs through GetCachedView, which has PrepareView
 * validate the description and search m_views, and calls the subclass's factory only on a miss.
 * Subclasses must pass RemoveFromStats the arguments they gave AddToStats; the recorded manager
 * generation ties the two calls together. The destructor detaches the remaining views before the
 * cache lets go of them.
 */
#include "graphics/VeGPUResource.h"

#include "foundation/VeLogManager.h"
#include "foundation/VeToluaObjects.h"
#include "graphics/VeGPUResourceManager.h"

uint32_t VeGPUResource::ms_nextAllocID = 0;

VeGPUResourceStats::VeGPUResourceStats()
{
    for (uint32_t& value : m_values)
        value = 0;
}

uint32_t VeGPUResourceStats::GetGPUMemoryUsage() const
{
    return m_values[VE_STAT_CBSIZE] + m_values[VE_STAT_VBSIZE] + m_values[VE_STAT_IBSIZE] +
           m_values[VE_STAT_TEX2DSIZE] + m_values[VE_STAT_TEXCUBESIZE] + m_values[VE_STAT_TEX3DSIZE];
}

// AllocIDs count up from 0 in order of construction. The statistics generation starts at 0,
// meaning not counted, because the byte size is not known here; the subclass constructors call
// AddToStats once they have it.
VeGPUResource::VeGPUResource(int32_t type, uint32_t bindFlags, int32_t behavior, uint32_t cpuAccessFlags)
    : m_behavior(behavior), m_type(type), m_bindFlags(bindFlags), m_cpuAccessFlags(cpuAccessFlags),
      m_contentKey(nullptr), m_allocID(ms_nextAllocID++), m_statsGeneration(0),
      m_listedHandle(nullptr)
{
}

VeCountedPtr<VeGPUResource> VeGPUResource::GetSharedHandle() const
{
    return m_listedHandle ? *m_listedHandle : VeCountedPtr<VeGPUResource>();
}

static const char* ViewTypeWord(int32_t viewType)
{
    switch (viewType)
    {
    case VE_RENDERABLE_VIEW:
        return "RENDERABLE";
    case VE_SAMPLING_VIEW:
        return "SAMPLING";
    case VE_DEPTH_STENCIL_VIEW:
        return "DEPTHSTENCIL";
    default:
        return "UNKNOWN??";
    }
}

VeGPUResource::~VeGPUResource()
{
    // Scripts hold resources without keeping them alive: their Lua values
    // read as missing objects from here on.
    VeToluaObjectDied(this);
    for (VeCountedPtr<VeGPUResourceView>& view : m_views)
    {
        // The cache's own handle accounts for a count of 1; more than that means somebody outside
        // still holds the view.
        if (view.GetCount() != 1)
        {
            VeString text;
            text.Format("A resource was destroyed while one of its views was still referenced.  View type: "
                        "%s\tResource AllocID: %u\tName: %s",
                        ViewTypeWord(view->GetDescription().GetViewType()), m_allocID, m_name.GetText());
            VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, __LINE__);
        }
        // A view that lives on must not lead anybody to this resource.
        view->m_resource = nullptr;
    }
    // Must follow the loop: views held only by the cache lose their last handle here, and those
    // that live on have already lost their pointer to this resource.
    m_views.Clear();
    delete m_contentKey;
}

// Takes the file and line from the caller so that the log names the failed check and not this
// helper.
void VeGPUResource::LogError(const char* text, const char* file, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, file, line);
}

bool VeGPUResource::CheckMapPermission(int32_t mapType) const
{
    if (m_behavior != GPU_RESOURCE_DYNAMIC)
    {
        LogError("Non-dynamic resources may not be mapped.", __FILE__, __LINE__);
        return false;
    }
    // MAP_READ_WRITE sets both flags and so needs both rights, while either read bit is enough for
    // reading. With access flags 0x10000 it fails the read test, as 0x10000 & 0x60000 is 0; with
    // 0x50000 it passes both.
    const bool reads = mapType == MAP_READ || mapType == MAP_READ_WRITE;
    const bool writes = mapType == MAP_WRITE || mapType == MAP_READ_WRITE || mapType == MAP_WRITE_DISCARD ||
                        mapType == MAP_WRITE_NO_OVERWRITE;
    if (reads && !QueryCPUAccess(CPU_ACCESS_READ | CPU_ACCESS_PERFORMANT_READ))
    {
        LogError("Attempted readable lock on a non-CPU-readable resource.", __FILE__, __LINE__);
        return false;
    }
    if (writes && !QueryCPUAccess(CPU_ACCESS_WRITE))
    {
        LogError("Attempted writeable lock on a non-CPU-writable resource.", __FILE__, __LINE__);
        return false;
    }
    return true;
}

bool VeGPUResource::ValidateViewDescription(const VeGPUResourceViewDescription& description)
{
    switch (description.GetViewType())
    {
    case VE_SAMPLING_VIEW:
        if (!QueryUsage(BIND_SHADER_RESOURCE))
        {
            LogError("Tried to create sampling view of a resource without BIND_SHADER_RESOURCE usage flag.",
                     __FILE__, __LINE__);
            return false;
        }
        return true;
    case VE_RENDERABLE_VIEW:
        if (!QueryUsage(BIND_RENDER_TARGET))
        {
            LogError("Tried to create a renderable view of a resource without BIND_RENDER_TARGET usage flag.",
                     __FILE__, __LINE__);
            return false;
        }
        return true;
    case VE_DEPTH_STENCIL_VIEW:
        if (!QueryUsage(BIND_DEPTH_STENCIL))
        {
            LogError("Tried to create a depth-stencil view of a resource without BIND_DEPTH_STENCIL usage flag.",
                     __FILE__, __LINE__);
            return false;
        }
        return true;
    default:
        return true;
    }
}

// True with an empty handle in existing means that the description is valid but has no view yet,
// so the caller has to make one. False leaves existing untouched and ends the request.
bool VeGPUResource::PrepareView(const VeGPUResourceViewDescription& description, int32_t viewType,
                                VeCountedPtr<VeGPUResourceView>* existing)
{
    // A description of another view type would make (or find) a view of
    // another class than the one handed out.
    if (description.GetViewType() != viewType)
    {
        LogError("The view description's view type does not match the kind of view requested.", __FILE__,
                 __LINE__);
        return false;
    }
    if (!ValidateViewDescription(description))
        return false;
    *existing = FindExistingView(description);
    return true;
}

VeGPUSamplingResourceViewPtr VeGPUResource::GetSamplingView(const VeGPUResourceViewDescription& description)
{
    // The file and line given here make a failed creation show up under this function instead of
    // the shared template in the header.
    return GetCachedView<VeGPUSamplingResourceView>(
        description, VE_SAMPLING_VIEW, [this](const VeGPUResourceViewDescription& d) { return CreateSamplingView(d); },
        "Sampling view creation failed.", __FILE__, __LINE__);
}

VeGPURenderableResourceViewPtr VeGPUResource::GetRenderableView(const VeGPUResourceViewDescription& description)
{
    return GetCachedView<VeGPURenderableResourceView>(
        description, VE_RENDERABLE_VIEW,
        [this](const VeGPUResourceViewDescription& d) { return CreateRenderableView(d); },
        "Renderable view creation failed.", __FILE__, __LINE__);
}

VeCountedPtr<VeGPUResourceView> VeGPUResource::FindExistingView(const VeGPUResourceViewDescription& description) const
{
    // The handle returned shares the cached view, so a caller who keeps it raises the count that
    // the destructor checks.
    for (const VeCountedPtr<VeGPUResourceView>& view : m_views)
        if (view.IsValid() && view->GetDescription() == description)
            return view;
    return VeCountedPtr<VeGPUResourceView>();
}

bool VeGPUResource::AddView(const VeCountedPtr<VeGPUResourceView>& view)
{
    // The destructor dereferences each entry of m_views without a test, so an empty handle must
    // not get in.
    if (!view.IsValid())
    {
        LogError("Trying to add a resource view for a NULL resource view instance!", __FILE__, __LINE__);
        return false;
    }
    m_views.PushBack(view);
    return true;
}

// One routine serves both directions, so a removal touches the same counters as the addition. For
// a 2D texture of 4096 bytes with BIND_RENDER_TARGET, countIndex is 6: entries 6 and 14 change by
// 1, entries 7 and 15 by 4096.
void VeGPUResource::UpdateStats(VeGPUResourceStats& stats, int32_t countIndex, uint32_t bytes, bool depthCounts,
                                bool add) const
{
    auto change = [&stats, add](int32_t index, uint32_t amount) {
        if (add)
            stats.IncrementValue(index, amount);
        else
            stats.DecrementValue(index, amount);
    };
    change(countIndex, 1);
    change(countIndex + 1, bytes);
    if (depthCounts && QueryUsage(BIND_DEPTH_STENCIL))
    {
        change(VE_STAT_DEPTHCOUNT, 1);
        change(VE_STAT_DEPTHSIZE, bytes);
    }
    if (QueryUsage(BIND_RENDER_TARGET))
    {
        change(VE_STAT_RENDERABLECOUNT, 1);
        change(VE_STAT_RENDERABLESIZE, bytes);
    }
}

void VeGPUResource::AddToStats(int32_t countIndex, uint32_t bytes, bool depthCounts)
{
    VeGPUResourceManager* manager = VeGPUResourceManager::GetPtr();
    // Remembered so that RemoveFromStats can tell this manager from a later one, whose counters
    // never included this resource.
    m_statsGeneration = manager->GetGeneration();
    UpdateStats(manager->GetResourceStats(), countIndex, bytes, depthCounts, true);
}

void VeGPUResource::RemoveFromStats(int32_t countIndex, uint32_t bytes, bool depthCounts)
{
    VeGPUResourceManager* manager = VeGPUResourceManager::GetExistingPtr();
    if (manager && m_statsGeneration != 0 && manager->GetGeneration() == m_statsGeneration)
        UpdateStats(manager->GetResourceStats(), countIndex, bytes, depthCounts, false);
    // Back to not counted, so that a second call cannot subtract the resource twice.
    m_statsGeneration = 0;
}
