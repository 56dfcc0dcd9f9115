/*
 * Gives texture slots two separate services: a view that matches the slot's declared type, and a
 * binder looked up from an annotation. The view path switches on the slot type, checks the
 * resource type against it, and only then casts to the concrete texture class to read its depth or
 * array size. Mismatches are logged and end in an empty view or an unchanged slot, while null
 * arguments end the same way without a message.
 */
#include "EffectManager/VeEffectUtils.h"

#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeTextureSlot.h"
#include "foundation/VeLogManager.h"
#include "graphics/VeGPUResource.h"
#include "graphics/VeGPUTexture.h"

namespace {

// Callers pass their own __LINE__, since one expanded here would give the same line for every
// message. __FILE__ can stay here because the callers share this file.
void LogError(const VeString& text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

}  // namespace

VeGPUSamplingResourceViewPtr CreateTextureSlotView(VeTextureSlot* slot, VeGPUResource* texture)
{
    if (!slot || !texture)
        return VeGPUSamplingResourceViewPtr();
    const int32_t resourceType = texture->GetType();
    int32_t viewType;
    uint16_t slices;
    switch (slot->GetTextureType())
    {
    case VeTextureSlot::TEXTURE3D:
        if (resourceType != VeGPUResource::GPU_RESOURCE_TEXTURE_3D)
        {
            LogError("Cannot bind another resource type to a Texture3D texture slot.", __LINE__);
            return VeGPUSamplingResourceViewPtr();
        }
        viewType = VeGPUResource::GPU_RESOURCE_TEXTURE_3D;
        // The depth stands in for the array size, so the range below spans the whole volume. The
        // cast is valid only after the type check above.
        slices = static_cast<VeGPUTexture3D*>(texture)->GetDepth();
        break;
    case VeTextureSlot::TEXTURECUBE:
        if (resourceType != VeGPUResource::GPU_RESOURCE_TEXTURE_CUBE)
        {
            LogError("Cannot bind a non-cubemap to a TextureCube texture slot.", __LINE__);
            return VeGPUSamplingResourceViewPtr();
        }
        viewType = VeGPUResource::GPU_RESOURCE_TEXTURE_CUBE;
        // A cube counts as one slice here, whereas the same cube in a 2D slot counts its faces.
        slices = 1;
        break;
    case VeTextureSlot::TEXTURE2D:
    case VeTextureSlot::TEXTURE2DARRAY:
        // Both slot types get a 2D array view: an array of 5 gives 5 slices, a cube gives
        // CUBE_FACE_COUNT, and other resource types are refused.
        if (resourceType == VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY)
            slices = static_cast<VeGPUTexture2DArray*>(texture)->GetArraySize();
        else if (resourceType == VeGPUResource::GPU_RESOURCE_TEXTURE_CUBE)
            slices = VeGPUTextureCube::CUBE_FACE_COUNT;
        else
        {
            LogError("Can only bind cubemaps and tex2D arrays to a 2D texture slot.", __LINE__);
            return VeGPUSamplingResourceViewPtr();
        }
        viewType = VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY;
        break;
    default:
        return VeGPUSamplingResourceViewPtr();
    }
    // Every branch above holds a texture.
    VeGPUTexture* t = static_cast<VeGPUTexture*>(texture);
    // The Texture2D fields carry the range for all three view kinds, volumes and cubes included.
    VeGPUResourceDescription range;
    range.Texture2D.nMipSlice = 0;
    range.Texture2D.nMipLevels = t->GetNumMipLevels();
    range.Texture2D.nFirstArraySlice = 0;
    range.Texture2D.nArraySize = slices;
    VeGPUResourceViewDescription description(VE_SAMPLING_VIEW, VeGPUTexture::GetDefaultSamplingFormat(t->GetFormat()),
                                             viewType, range);
    return texture->GetSamplingView(description);
}

void ChooseTextureSlotBinder(VeTextureSlot* slot)
{
    if (!slot || !slot->GetAnnotations())
        return;
    VeAnnotationValuePtr value = slot->GetAnnotations()->FindValue("BindRT");
    if (!value.IsValid())
        return;
    if (value->GetType() != VeAnnotationValue::STRING)
    {
        LogError("Value of 'BindRT' annotation must be a non-empty STRING", __LINE__);
        return;
    }
    const VeString& binderType = *value->GetString();
    VeTextureSlotBinderFactory* factory = VeEffectManager::GetRef()->GetTextureSlotBinderFactory(binderType);
    if (!factory)
    {
        VeString text;
        text.Format("Error creating texture slot binder for BindRT value: '%s'.  No factory is set!\n",
                    binderType.GetText());
        LogError(text, __LINE__);
        return;
    }
    // Reached only with a factory in hand; the earlier returns leave the slot's present binder as
    // it was.
    slot->SetBinder(factory->CreateTextureSlotBinder(slot));
}
