/*
 * Gives renderable views their base behaviour and translates a view's description into a
 * render-target type number. The constructor logs a resource with the wrong behavior but does not
 * stop construction, while creation and destruction here only log and report success. The
 * translation reads the stored description and not the resource pointer, so it does not depend on
 * the resource still existing.
 */
#include "graphics/VeGPUResourceView.h"

#include "foundation/VeLogManager.h"
#include "graphics/VeGPUResource.h"

namespace {

// The render manager's render-target types.
enum
{
    RM_TARGET_TEXTURE_2D = 1,
    // The six cube faces take 2 to 7 in face order, which is why the volume target starts at 8.
    RM_TARGET_TEXTURE_CUBEMAP_POS_X = 2,
    RM_TARGET_TEXTURE_3D = 8,
    RM_TARGET_BUFFER = 9
};

}  // namespace

bool VeGPUResourceView::CheckFormatForViewType(int32_t, int32_t)
{
    VeLogManager::GetRef()->Log("IMPLEMENT ME!", VE_LOG_WARNING, __FILE__, __LINE__);
    return true;
}

VeGPURenderableResourceView::VeGPURenderableResourceView(const VeGPUResourceViewDescription& description,
                                                         VeGPUResource* resource)
    : VeGPUResourceView(description, resource)
{
    // A null resource skips the test, since there is no behavior to read.
    if (resource && resource->GetBehavior() != VeGPUResource::GPU_RESOURCE_DYNAMIC)
        VeLogManager::GetRef()->Log("Trying to create a renderable view for a static resource, not allowed.",
                                    VE_LOG_ERROR, __FILE__, __LINE__);
}

bool VeGPURenderableResourceView::Create()
{
    VeLogManager::GetRef()->Log("Calling renderable resource view creation function", VE_LOG_WARNING, __FILE__,
                                __LINE__);
    return true;
}

bool VeGPURenderableResourceView::Destroy()
{
    VeLogManager::GetRef()->Log("Calling renderable resource view destroy function", VE_LOG_WARNING, __FILE__,
                                __LINE__);
    return true;
}

uint32_t VeGPURenderableResourceView::GetRMTargetType() const
{
    switch (m_description.GetResourceType())
    {
    case VeGPUResource::GPU_RESOURCE_BUFFER:
        return RM_TARGET_BUFFER;
    case VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY:
        return RM_TARGET_TEXTURE_2D;
    case VeGPUResource::GPU_RESOURCE_TEXTURE_CUBE:
        // Face 3 gives 2 + 3 = 5. A cube described as a 2D array takes the case above instead and
        // yields 1.
        return RM_TARGET_TEXTURE_CUBEMAP_POS_X + m_description.GetResourceDescription().TextureCube.nFirstArraySlice;
    case VeGPUResource::GPU_RESOURCE_TEXTURE_3D:
        return RM_TARGET_TEXTURE_3D;
    default:
        VeLogManager::GetRef()->Log("Unknown resource type in renderable resource view.", VE_LOG_ERROR, __FILE__,
                                    __LINE__);
        return RM_TARGET_TEXTURE_2D;
    }
}
