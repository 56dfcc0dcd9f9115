/*
 * Turns creation requests into registered GPU resources, and takes them apart again when they are
 * released or the manager shuts down. A texture request passes the mip and name checks, then the
 * content key look-up, and reaches the virtual backend only without a hit; a buffer request goes
 * straight to its backend. Both end in RegisterResource, which puts a counted handle in
 * m_resources. The name map, key map and texture array hold only raw pointers to nodes of that
 * list, so whatever removes a node has to remove those entries too. A null from a backend comes
 * out as an empty pointer.
 */
#include "graphics/VeGPUResourceManager.h"

#include <utility>

#include "foundation/VeLogManager.h"
#include "graphics/D3D10/VeD3D10GPUResourceManager.h"
#include "graphics/VeGPUBuffer.h"
#include "graphics/VeGPUTexture.h"

VeGPUResourceManager* VeGPUResourceManager::ms_instance = nullptr;
// Shared by all managers of the process, so a manager made after a shutdown gets a different
// number from the one before it.
uint32_t VeGPUResourceManager::ms_lastGeneration = 0;

namespace {

// Callers pass their own __LINE__, since expanding it in here would give the same line for every
// message. __FILE__ can stay here because all callers are in this file.
void LogManagerMessage(const VeString& text, VeLogMessageType level, int line)
{
    VeLogManager::GetRef()->Log(text, level, __FILE__, line);
}

}  // namespace

VeGPUResourceManager::VeGPUResourceManager()
    : m_names(8, 0.5f), m_keys(8, 0.5f), m_backBuffer(nullptr), m_depthBuffer(nullptr), m_shuttingDown(false)
{
    // Generation 0 is never given out: when the counter wraps from 4294967295 to 0, the second
    // increment moves it on to 1.
    if (++ms_lastGeneration == 0)
        ++ms_lastGeneration;
    m_generation = ms_lastGeneration;
}

// Also covers a manager deleted without ShutDown; no report of referenced resources is written on
// that path. The flag is set first so that a release arriving during the teardown returns at once
// from ReleaseSharedObject instead of searching lists that are being emptied.
VeGPUResourceManager::~VeGPUResourceManager()
{
    // ShutDown has normally emptied everything already.
    m_shuttingDown = true;
    ReleaseAll();
    // The views are dropped before the textures they were made from are deleted, the same order as
    // in SetBackBuffer.
    m_backBufferView = VeGPURenderableResourceViewPtr();
    m_depthBufferView = VeGPUDepthStencilResourceViewPtr();
    delete m_backBuffer;
    m_backBuffer = nullptr;
    delete m_depthBuffer;
    m_depthBuffer = nullptr;
    // The pointer is cleared only if it still names this manager, so deleting one that is no
    // longer installed leaves the current one in place.
    if (ms_instance == this)
        ms_instance = nullptr;
}

// Falls back to the Direct3D 10 manager when none was installed through SetInstance. A call after
// ShutDown finds a null instance and builds a new manager; code that must not cause this uses
// GetExistingPtr.
VeGPUResourceManager* VeGPUResourceManager::GetPtr()
{
    if (!ms_instance)
        ms_instance = new VeD3D10GPUResourceManager();
    return ms_instance;
}

// Only stores the pointer: a manager installed earlier is not deleted here.
void VeGPUResourceManager::SetInstance(VeGPUResourceManager* manager)
{
    ms_instance = manager;
}

// Works on ms_instance directly rather than through GetPtr, which would create a manager just to
// destroy it. Without an instance nothing happens, so a second call is harmless.
void VeGPUResourceManager::ShutDown()
{
    VeGPUResourceManager* manager = ms_instance;
    if (!manager)
        return;
    // Must run before ReleaseAll, which empties the list this report is built from. Each entry
    // contributes one line with its allocation number and name.
    if (!manager->m_resources.IsEmpty())
    {
        VeString text(" Possible resource leak:  Resources still referenced during GRM shutdown:\n");
        for (const VeGPUResourcePtr& resource : manager->m_resources)
            text.AppendFormat("AllocID: %u  Name: %s\n", resource->GetAllocID(), resource->GetName().GetText());
        LogManagerMessage(text, VE_LOG_WARNING, __LINE__);
    }
    manager->m_shuttingDown = true;
    manager->ReleaseAll();
    // The instance stays reachable while it is deleted: the back buffer and
    // the depth buffer take themselves out of its statistics.
    delete manager;
    ms_instance = nullptr;
}

void VeGPUResourceManager::ReleaseAll()
{
    // The name map and the texture array point at list nodes, so they are emptied while those
    // nodes still exist.
    m_names.Clear();
    m_textures.Clear();
    for (VeGPUResourcePtr& resource : m_resources)
    {
        // m_listedHandle is the address of the handle inside the list node. The node is freed by
        // the Clear below, and a resource that someone else still holds would otherwise keep a
        // dangling pointer.
        resource->m_listedHandle = nullptr;
        resource.DetachOwner();
    }
    // Gives up the manager's references. Resources with no other holder go away here, the rest
    // live on without an owner.
    m_resources.Clear();
    m_keys.Clear();
}

// The base class wraps nothing, so both buffers stay null and their views empty until a subclass
// calls SetBackBuffer.
void VeGPUResourceManager::Initialize(uint32_t, uint32_t)
{
}

void VeGPUResourceManager::WarmGPUCaches()
{
    // Without an API there are no render targets to bind.
}

// Decides which resources enter m_textures. Registering and releasing both ask it, so the answers
// must agree, and GetTexture relies on it for its unchecked cast to VeGPUTexture.
bool VeGPUResourceManager::IsTextureType(int32_t type)
{
    return type == VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY || type == VeGPUResource::GPU_RESOURCE_TEXTURE_CUBE ||
           type == VeGPUResource::GPU_RESOURCE_TEXTURE_3D;
}

void VeGPUResourceManager::ReleaseSharedObject(VeGPUResource* resource)
{
    if (m_shuttingDown || !resource)
        return;
    // A linear search by address. The node itself is needed, not just the resource, because the
    // texture array is matched against it and the list erases by it.
    ListPosition position = m_resources.GetFirst();
    while (position && position->value.get() != resource)
        position = position->next;
    if (!position)
        return;

    // Name, texture entry and key are all removed before the node, since the resource that
    // supplies them may not be touched once the list has let go of it.
    if (!resource->GetName().IsEmpty())
        m_names.Erase(resource->GetName());
    if (IsTextureType(resource->GetType()))
    {
        for (uint32_t i = 0; i < m_textures.GetCount(); ++i)
        {
            if (m_textures[i] == position)
            {
                // A node is added to the array once, at registration, so the loop can stop here
                // and never goes on over an array that has just changed.
                m_textures.Erase(&m_textures[i]);
                break;
            }
        }
    }
    if (resource->m_contentKey)
    {
        // The map entry goes first because the resource's own copy of the key is the argument of
        // the look-up; it is deleted only afterwards.
        m_keys.Erase(*resource->m_contentKey);
        delete resource->m_contentKey;
        resource->m_contentKey = nullptr;
    }
    resource->m_listedHandle = nullptr;
    // Releases the last reference: the resource is deleted here.
    m_resources.Erase(position);
}

// Expects a new object that is not yet listed. A null resource, as from a failed backend, gives an
// empty handle and leaves all containers unchanged, so the Create methods pass backend results on
// without testing them.
VeGPUResourcePtr VeGPUResourceManager::RegisterResource(VeGPUResource* resource, const VeString& name,
                                                        const VeMD5Hash* key)
{
    if (!resource)
        return VeGPUResourcePtr();
    // Binds the resource to this manager as its owner. The local handle and its copy in the list
    // both refer to it, so the resource stays referenced until the caller receives its pointer.
    VeGPUResourcePtr handle(resource, this);
    m_resources.PushBack(handle);
    ListPosition position = m_resources.GetLast();
    // The address of the handle stored in the node, not of the local one, which ends with this
    // call. It is valid as long as the node is, hence the resets to null in ReleaseSharedObject
    // and ReleaseAll.
    resource->m_listedHandle = &position->value;
    if (!name.IsEmpty())
    {
        resource->m_name = name;
        m_names.Set(name, position);
    }
    if (key)
    {
        delete resource->m_contentKey;
        // The resource keeps its own copy, because the caller's key need not outlive the call and
        // ReleaseSharedObject needs the value later to find the map entry.
        resource->m_contentKey = new VeMD5Hash(*key);
        m_keys.Set(*key, position);
    }
    if (IsTextureType(resource->GetType()))
        m_textures.PushBack(position);
    return handle;
}

VeGPUResourcePtr VeGPUResourceManager::GetNamedResource(const VeString& name) const
{
    VeHashMap<VeString, ListPosition>::Iterator it = m_names.Find(name);
    VeHashMap<VeString, ListPosition>::Entry* entry = it.Get();
    // The first value is the list node stored in the map, the second the counted handle in that
    // node. The caller gets a counted handle too, so the resource stays alive while it is held.
    return entry ? entry->value->value : VeGPUResourcePtr();
}

VeGPUResourcePtr VeGPUResourceManager::FindResourceByHash(const VeMD5Hash& key) const
{
    VeHashMap<VeMD5Hash, ListPosition>::Iterator it = m_keys.Find(key);
    VeHashMap<VeMD5Hash, ListPosition>::Entry* entry = it.Get();
    return entry ? entry->value->value : VeGPUResourcePtr();
}

VeCountedPtr<VeGPUTexture> VeGPUResourceManager::GetTexture(uint32_t index) const
{
    // The index is unsigned, so this one test covers all bad values: with 3 textures, 0 to 2 are
    // valid and 3 gives an empty pointer.
    if (index >= m_textures.GetCount())
        return VeCountedPtr<VeGPUTexture>();
    return VeCountedPtr<VeGPUTexture>::StaticCast(m_textures[index]->value);
}

// The two textures are owned through plain pointers and never enter m_resources, so the look-ups,
// GetTextureCount and the shutdown report do not include them. Either may be null, which leaves
// its view empty.
void VeGPUResourceManager::SetBackBuffer(VeGPUTexture2DArray* backBuffer, int32_t renderTargetFormat,
                                         VeGPUTexture2DArray* depthBuffer, int32_t depthFormat)
{
    m_backBufferView = VeGPURenderableResourceViewPtr();
    m_depthBufferView = VeGPUDepthStencilResourceViewPtr();
    // The comparison lets a caller pass the current texture again, for example to replace only the
    // depth buffer, without having it deleted under its own new view.
    if (m_backBuffer != backBuffer)
        delete m_backBuffer;
    if (m_depthBuffer != depthBuffer)
        delete m_depthBuffer;
    m_backBuffer = backBuffer;
    m_depthBuffer = depthBuffer;

    // Both views cover exactly one surface: mip level 0 of array slice 0.
    VeGPUResourceDescription range;
    range.Texture2D.nMipSlice = 0;
    range.Texture2D.nMipLevels = 1;
    range.Texture2D.nFirstArraySlice = 0;
    range.Texture2D.nArraySize = 1;
    if (m_backBuffer)
        m_backBufferView = m_backBuffer->GetRenderableView(VeGPUResourceViewDescription(
            VE_RENDERABLE_VIEW, renderTargetFormat, VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY, range));
    if (m_depthBuffer)
        m_depthBufferView = m_depthBuffer->GetDepthStencilView(VeGPUResourceViewDescription(
            VE_DEPTH_STENCIL_VIEW, depthFormat, VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY, range));
}

// ---------------------------------------------------------------------------
// Creation

bool VeGPUResourceManager::CheckTextureRequest(uint32_t largestDimension, uint8_t* mipLevels,
                                               const VeString& name) const
{
    // Counts the levels by halving the largest edge down to 1, rounding down. An edge of 256 takes
    // 8 halvings and gives 9 levels; 300 goes 150, 75, 37, 18, 9, 4, 2, 1 and also gives 9. An
    // edge of 0 is treated as 1 and gives one level. The 16-bit sizes of the callers give at most
    // 16, so the result fits in uint8_t.
    uint32_t m = largestDimension > 1 ? largestDimension : 1;
    uint32_t fullChain = 1;
    while (m > 1)
    {
        m >>= 1;
        ++fullChain;
    }
    if (*mipLevels == 0)
    {
        *mipLevels = (uint8_t)fullChain;
    }
    else if (*mipLevels > fullChain)
    {
        LogManagerMessage("Mip chain size requested is larger than maximum mip chain size for this texture size.",
                          VE_LOG_ERROR, __LINE__);
        return false;
    }
    // This comes before the key look-up, so a request that repeats both name and content key of a
    // live texture is refused rather than given that texture.
    if (!name.IsEmpty() && m_names.Find(name) != m_names.End())
    {
        LogManagerMessage("A resource with the name: " + name + " already exists.", VE_LOG_ERROR, __LINE__);
        return false;
    }
    return true;
}

// The result says whether creation may go on, not whether something was found. True with an empty
// hit means build a new texture, true with a hit means reuse it, and false means give up.
bool VeGPUResourceManager::FindKeyedTexture(const VeMD5Hash* key, int32_t type, VeGPUResourcePtr* hit) const
{
    if (!key)
        return true;
    VeGPUResourcePtr found = FindResourceByHash(*key);
    if (!found.IsValid())
        return true;
    // Handing out a texture of another kind under the requested type would
    // give the caller an object of the wrong class.
    if (found->GetType() != type)
    {
        LogManagerMessage("A resource of another kind is already registered with this content key "
                          "(" + key->ToHexString() + "); nothing was created.",
                          VE_LOG_ERROR, __LINE__);
        return false;
    }
    *hit = found;
    return true;
}

static uint32_t Largest(uint32_t a, uint32_t b)
{
    return a > b ? a : b;
}

// The checks run before make, so a refused or reused request never calls the backend. On a hit the
// new name is not registered and the initial data is not used; only key and type are compared, not
// size or format. The cast is unchecked and depends on the caller passing the type constant that
// belongs to Texture.
template <class Texture, class Make>
VeCountedPtr<Texture> VeGPUResourceManager::CreateCachedTexture(uint32_t largestDimension, uint8_t* mipLevels,
                                                                int32_t type, const VeString& name,
                                                                const VeMD5Hash* contentKey, Make make)
{
    if (!CheckTextureRequest(largestDimension, mipLevels, name))
        return VeCountedPtr<Texture>();
    VeGPUResourcePtr hit;
    if (!FindKeyedTexture(contentKey, type, &hit))
        return VeCountedPtr<Texture>();
    if (hit.IsValid())
        return VeCountedPtr<Texture>::StaticCast(hit);
    return VeCountedPtr<Texture>::StaticCast(RegisterResource(make(), name, contentKey));
}

VeCountedPtr<VeGPUTexture2DArray> VeGPUResourceManager::CreateTexture2DArray(
    int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags, int32_t format, int32_t mipType,
    uint8_t nMipLevels, uint16_t nWidth, uint16_t nHeight, uint16_t nArraySize, uint8_t nMultiSampleTaps,
    uint8_t multiSampleQuality, VeCountedPtr<VeMemoryBuffer> initialData, const VeString& name,
    const VeMD5Hash* contentKey)
{
    // The lambda captures by reference and runs only after the checks, so it reads the mip count
    // they completed through &nMipLevels. For 512 by 128 with a count of 0, the backend receives
    // 10. The array size plays no part in the chain length.
    return CreateCachedTexture<VeGPUTexture2DArray>(
        Largest(nWidth, nHeight), &nMipLevels, VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY, name, contentKey, [&] {
            return DoCreateTexture2DArray(behavior, bindFlags, cpuAccessFlags, format, mipType, nMipLevels, nWidth,
                                          nHeight, nArraySize, nMultiSampleTaps, multiSampleQuality,
                                          std::move(initialData));
        });
}

VeCountedPtr<VeGPUTextureCube> VeGPUResourceManager::CreateCubemap(int32_t behavior, uint32_t bindFlags,
                                                                   uint32_t cpuAccessFlags, int32_t format,
                                                                   int32_t mipType, uint8_t nMipLevels, uint16_t nSize,
                                                                   uint8_t nMultiSampleTaps,
                                                                   uint8_t multiSampleQuality,
                                                                   VeCountedPtr<VeMemoryBuffer> initialData,
                                                                   const VeString& name, const VeMD5Hash* contentKey)
{
    // The faces are square, so the one edge length decides the mip chain.
    return CreateCachedTexture<VeGPUTextureCube>(
        nSize, &nMipLevels, VeGPUResource::GPU_RESOURCE_TEXTURE_CUBE, name, contentKey, [&] {
            return DoCreateCubemap(behavior, bindFlags, cpuAccessFlags, format, mipType, nMipLevels, nSize,
                                   nMultiSampleTaps, multiSampleQuality, std::move(initialData));
        });
}

VeCountedPtr<VeGPUTexture3D> VeGPUResourceManager::CreateTexture3D(int32_t behavior, uint32_t bindFlags,
                                                                   uint32_t cpuAccessFlags, int32_t format,
                                                                   int32_t mipType, uint8_t nMipLevels,
                                                                   uint16_t nWidth, uint16_t nHeight, uint16_t nDepth,
                                                                   VeCountedPtr<VeMemoryBuffer> initialData,
                                                                   const VeString& name, const VeMD5Hash* contentKey)
{
    // Depth is halved along with width and height, so it counts for the chain: 64 by 32 by 128
    // allows 8 levels, where width and height alone would allow 7.
    return CreateCachedTexture<VeGPUTexture3D>(
        Largest(Largest(nWidth, nHeight), nDepth), &nMipLevels, VeGPUResource::GPU_RESOURCE_TEXTURE_3D, name,
        contentKey, [&] {
            return DoCreateTexture3D(behavior, bindFlags, cpuAccessFlags, format, mipType, nMipLevels, nWidth,
                                     nHeight, nDepth, std::move(initialData));
        });
}

VeCountedPtr<VeGPUVertexBuffer> VeGPUResourceManager::CreateRenderableVB(int32_t format, uint16_t width,
                                                                         uint16_t height, uint32_t count,
                                                                         const VeString& name)
{
    // Buffers have no mip chain and no content key, so they skip the texture checks and each call
    // asks the backend for a new object.
    VeGPUVertexBuffer* buffer = DoCreateRenderableVB(format, width, height, count);
    return VeCountedPtr<VeGPUVertexBuffer>::StaticCast(RegisterResource(buffer, name, nullptr));
}

VeCountedPtr<VeGPUVertexBuffer> VeGPUResourceManager::CreateResourceVertex(int32_t behavior, uint32_t nVertexSize,
                                                                           uint32_t nVertexCount,
                                                                           VeCountedPtr<VeMemoryBuffer> initialData,
                                                                           uint32_t bindFlags, const VeString& name)
{
    VeGPUVertexBuffer* buffer =
        DoCreateResourceVertex(behavior, nVertexSize, nVertexCount, std::move(initialData), bindFlags);
    return VeCountedPtr<VeGPUVertexBuffer>::StaticCast(RegisterResource(buffer, name, nullptr));
}

VeCountedPtr<VeGPUIndexBuffer> VeGPUResourceManager::CreateResourceIndex(int32_t behavior, uint32_t elementSize,
                                                                         uint32_t indexCount,
                                                                         VeCountedPtr<VeMemoryBuffer> initialData)
{
    VeGPUIndexBuffer* buffer = DoCreateResourceIndex(behavior, elementSize, indexCount, std::move(initialData));
    // Registered without name or key, so neither look-up can return it; the list entry still
    // serves its release and the shutdown report.
    return VeCountedPtr<VeGPUIndexBuffer>::StaticCast(RegisterResource(buffer, VeString(), nullptr));
}

VeCountedPtr<VeConstantBuffer> VeGPUResourceManager::CreateConstantBuffer(int32_t behavior, uint32_t size,
                                                                          VeCountedPtr<VeMemoryBuffer> initialData,
                                                                          bool shadowCopies)
{
    VeConstantBuffer* buffer = DoCreateConstantBuffer(behavior, size, std::move(initialData), shadowCopies);
    return VeCountedPtr<VeConstantBuffer>::StaticCast(RegisterResource(buffer, VeString(), nullptr));
}

// ---------------------------------------------------------------------------
// Backends of an API without resources

void VeGPUResourceManager::LogNotImplemented(int line)
{
    LogManagerMessage("THIS RESOURCE CREATION FUNCTION IS NOT IMPLEMENTED FOR THIS API.", VE_LOG_ERROR, line);
}

// Like the other base backends below, it logs and returns null, which RegisterResource turns into
// an empty pointer for the caller. A subclass can therefore override just the kinds of resource it
// supports.
VeGPUVertexBuffer* VeGPUResourceManager::DoCreateRenderableVB(int32_t, uint16_t, uint16_t, uint32_t)
{
    LogNotImplemented(__LINE__);
    return nullptr;
}

VeGPUVertexBuffer* VeGPUResourceManager::DoCreateResourceVertex(int32_t, uint32_t, uint32_t,
                                                                VeCountedPtr<VeMemoryBuffer>, uint32_t)
{
    LogNotImplemented(__LINE__);
    return nullptr;
}

VeGPUIndexBuffer* VeGPUResourceManager::DoCreateResourceIndex(int32_t, uint32_t, uint32_t,
                                                              VeCountedPtr<VeMemoryBuffer>)
{
    LogNotImplemented(__LINE__);
    return nullptr;
}

VeConstantBuffer* VeGPUResourceManager::DoCreateConstantBuffer(int32_t, uint32_t, VeCountedPtr<VeMemoryBuffer>, bool)
{
    LogNotImplemented(__LINE__);
    return nullptr;
}

VeGPUTexture2DArray* VeGPUResourceManager::DoCreateTexture2DArray(int32_t, uint32_t, uint32_t, int32_t, int32_t,
                                                                  uint8_t, uint16_t, uint16_t, uint16_t, uint8_t,
                                                                  uint8_t, VeCountedPtr<VeMemoryBuffer>)
{
    LogNotImplemented(__LINE__);
    return nullptr;
}

VeGPUTextureCube* VeGPUResourceManager::DoCreateCubemap(int32_t, uint32_t, uint32_t, int32_t, int32_t, uint8_t,
                                                        uint16_t, uint8_t, uint8_t, VeCountedPtr<VeMemoryBuffer>)
{
    LogNotImplemented(__LINE__);
    return nullptr;
}

VeGPUTexture3D* VeGPUResourceManager::DoCreateTexture3D(int32_t, uint32_t, uint32_t, int32_t, int32_t, uint8_t,
                                                        uint16_t, uint16_t, uint16_t, VeCountedPtr<VeMemoryBuffer>)
{
    LogNotImplemented(__LINE__);
    return nullptr;
}
