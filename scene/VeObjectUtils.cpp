/*
 * Turns a texture entry of a model archive into a GPU texture, reusing one with the same digest
 * when it exists. Otherwise the entry's item is loaded, its type and dimensions are checked, a
 * free resource name is found and the creating call for its dimension is made. An empty pointer is
 * the result of any failure.
 */
#include "scene/VeObjectUtils.h"

#include "foundation/VeLogManager.h"
#include "graphics/VeGPUResourceManager.h"
#include "scene/VeModelData.h"

namespace
{

void LogError(const VeString& text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

// The first failing dimension check's message, or null.
const char* CheckDimensions(const VeModelTextureDesc& desc)
{
    // These checks guard what the creating calls leave out: the 2D call is given no depth, the 3D
    // call no array size, and the cubemap call just a width, so a 256 x 128 cube has to be stopped
    // here. An unknown dimension passes, and then fails in CreateGPUTexture because no call
    // matches it.
    switch (desc.dimension)
    {
    case VeModelTextureDesc::TEXTURE_2D_ARRAY:
        if (desc.depth != 1)
            return "Model data contains 2D texture array with depth > 1.";
        break;
    case VeModelTextureDesc::TEXTURE_3D:
        if (desc.arraySize != 1)
            return "Model data contains 3D texture with array size > 1.";
        break;
    case VeModelTextureDesc::TEXTURE_CUBE:
        if (desc.arraySize != 6)
            return "Model data contains Cube texture with array size != 6.";
        if (desc.depth != 1)
            return "Model data contains Cube texture with 3D images.";
        if (desc.width != desc.height)
            return "Model data contains Cube texture with width != height.";
        break;
    default:
        break;
    }
    return nullptr;
}

bool IsTexture(const VeGPUResource* resource)
{
    const int32_t type = resource->GetType();
    return type == VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY || type == VeGPUResource::GPU_RESOURCE_TEXTURE_CUBE ||
           type == VeGPUResource::GPU_RESOURCE_TEXTURE_3D;
}

} // namespace

VeGPUTexturePtr VeObjectUtils::CreateGPUTexture(VeModelDataManifestEntry* entry, const VeString& prefix,
                                                VeArchive* archive)
{
    if (!entry)
        return VeGPUTexturePtr();
    VeGPUResourceManager* manager = VeGPUResourceManager::GetRef();
    // Identical textures of several archives share one GPU texture.
    VeGPUResourcePtr shared = manager->FindResourceByHash(entry->digest);
    // The digest may belong to a resource that is no texture, and StaticCast does not check, so
    // the type is tested first.
    if (shared.IsValid() && IsTexture(shared.get()))
        return VeGPUTexturePtr::StaticCast(shared);

    if (!VeModelData::LoadItem(archive, entry))
        return VeGPUTexturePtr();
    // Has to come before the cast below, which would otherwise read another item type as a
    // texture.
    if (entry->item->GetType() != VeModelDataItem::TEX)
    {
        LogError("GPU Texture creation failed.", __LINE__);
        return VeGPUTexturePtr();
    }
    const VeModelTexture* item = static_cast<const VeModelTexture*>(entry->item.get());
    const VeModelTextureDesc& desc = item->desc;
    if (const char* problem = CheckDimensions(desc))
    {
        LogError(problem, __LINE__);
        return VeGPUTexturePtr();
    }

    // A name can be taken by a texture with other contents, since equal digests were handled
    // above. With prefix "ship" and item "hull", "ship::hull" is tried first, then
    // "ship:::::hull"; if both are taken, the texture is refused.
    VeString name = prefix + "::" + item->name;
    if (manager->GetNamedResource(name).IsValid())
    {
        name = prefix + ":::::" + item->name;
        if (manager->GetNamedResource(name).IsValid())
        {
            LogError("Name conflict for model texture named: " + item->name +
                         " couldn't generate a unique resource name.",
                     __LINE__);
            return VeGPUTexturePtr();
        }
    }

    const int32_t behavior = VeGPUResource::GPU_RESOURCE_STATIC;
    const uint32_t bind = VeGPUResource::BIND_SHADER_RESOURCE;
    const int32_t mipType = VeGPUTexture::MIP_SPECIFIED;
    VeGPUTexturePtr texture;
    // Each call is also given the digest, which FindResourceByHash is asked for when the same
    // texture turns up again.
    switch (desc.dimension)
    {
    case VeModelTextureDesc::TEXTURE_2D_ARRAY:
        texture = manager->CreateTexture2DArray(behavior, bind, 0, desc.format, mipType, desc.mipLevels, desc.width,
                                                desc.height, desc.arraySize, 1, 0, item->GetData(), name,
                                                &entry->digest);
        break;
    case VeModelTextureDesc::TEXTURE_3D:
        texture = manager->CreateTexture3D(behavior, bind, 0, desc.format, mipType, desc.mipLevels, desc.width,
                                           desc.height, desc.depth, item->GetData(), name, &entry->digest);
        break;
    case VeModelTextureDesc::TEXTURE_CUBE:
        texture = manager->CreateCubemap(behavior, bind, 0, desc.format, mipType, desc.mipLevels, desc.width, 1, 0,
                                         item->GetData(), name, &entry->digest);
        break;
    default:
        break;
    }
    if (!texture.IsValid())
        LogError("GPU Texture creation failed.", __LINE__);
    return texture;
}
