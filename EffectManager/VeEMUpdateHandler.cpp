/*
 * Fills caller-supplied buffers with values read through the effect manager. Both handlers check
 * the size first, look up the live state next and copy last, so a false return has logged a reason
 * and left the buffer as it was. Nothing is cached: each update reflects the pass, effect and
 * binding current at that moment.
 */
#include "EffectManager/VeEMUpdateHandler.h"

#include <cstring>

#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeTextureSlot.h"
#include "foundation/VeLogManager.h"
#include "graphics/VeGPUResource.h"
#include "graphics/VeGPUTexture.h"

namespace {

void LogError(const char* format, const VeString& name, int line)
{
    VeString text;
    text.Format(format, name.GetText());
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

}  // namespace

bool VeEMUpdateHandler::Update(void* buffer, uint32_t byteSize)
{
    if (kind != PASS_NUMBER)
    {
        VeLogManager::GetRef()->Log("UNKNOWN APP-UPDATE TYPE????", VE_LOG_ERROR, __FILE__, __LINE__);
        return false;
    }
    if (byteSize < 4)
    {
        VeLogManager::GetRef()->Log("Buffer for PASS_NUMBER app-update is too small.", VE_LOG_ERROR, __FILE__,
                                    __LINE__);
        return false;
    }
    int32_t pass = (int32_t)VeEffectManager::GetRef()->GetCurrentPassIndex();
    // memcpy makes no demand on the buffer's alignment; bytes past the fourth are left alone.
    memcpy(buffer, &pass, 4);
    return true;
}

bool VeResourceDimUpdateHandler::Update(void* buffer, uint32_t byteSize)
{
    if (byteSize < 16)
    {
        VeLogManager::GetRef()->Log("Buffer for 'ResourceDimensions' app-update is too small.", VE_LOG_ERROR,
                                    __FILE__, __LINE__);
        return false;
    }
    VeEffect* effect = VeEffectManager::GetRef()->GetCurrentEffect();
    // Without a current effect the slot is null too, so that case is reported as a slot not found.
    VeTextureSlot* slot = effect ? effect->GetTextureSlot(slotName) : nullptr;
    if (!slot)
    {
        LogError("Texture slot named: '%s' not found", slotName, __LINE__);
        return false;
    }
    // Holding the counted pointer keeps the view alive while its resource is read.
    VeGPUSamplingResourceViewPtr view = slot->GetBoundTexture();
    // A view outlives a destroyed resource, which it then no longer names.
    VeGPUResource* resource = view.IsValid() ? view->GetResource() : nullptr;
    if (!resource)
    {
        LogError("No texture bound to slot: '%s'.  Cannot retrieve resource dimensions.", slotName, __LINE__);
        return false;
    }
    float z;
    switch (resource->GetType())
    {
    case VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY:
        z = static_cast<VeGPUTexture2DArray*>(resource)->GetArraySize();
        break;
    case VeGPUResource::GPU_RESOURCE_TEXTURE_3D:
        z = static_cast<VeGPUTexture3D*>(resource)->GetDepth();
        break;
    case VeGPUResource::GPU_RESOURCE_TEXTURE_CUBE:
        z = 6.0f;
        break;
    // Refusing the types not listed above keeps them from reaching the unchecked cast to
    // VeGPUTexture below.
    default:
        LogError("Resource bound to slot: %s is not a texture.  Retrieval of dimensions for buffers is not supported.",
                 slotName, __LINE__);
        return false;
    }
    VeGPUTexture* texture = static_cast<VeGPUTexture*>(resource);
    // A 256 x 128 x 32 volume texture with 9 mip levels gives 256, 128, 32, 9; a cube map gives 6
    // as its third value whatever its size.
    float dims[4] = {(float)texture->GetWidth(), (float)texture->GetHeight(), z, (float)texture->GetNumMipLevels()};
    memcpy(buffer, dims, 16);
    return true;
}
