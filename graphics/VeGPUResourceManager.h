#pragma once
// The one owner of every GPU resource. All buffers and textures are created
// through it: it checks the request, lets the API backend build the object,
// registers it and hands it out as a counted pointer whose owner it is. It
// finds resources by name, content key and texture index, deletes a resource
// as soon as nobody else refers to it, holds the back buffer and the default
// depth buffer with their views, keeps the resource statistics, and at
// shut-down reports the resources still referenced.
//
// The class is API-independent; the API subclass wraps the swap chain's
// buffers and implements the creation backends.

#include <cstdint>

#include "foundation/VeArray.h"
#include "foundation/VeCountedPtr.h"
#include "foundation/VeHashMap.h"
#include "foundation/VeList.h"
#include "foundation/VeMD5Hash.h"
#include "foundation/VeString.h"
#include "graphics/VeGPUResource.h"
#include "graphics/VeGPUResourceView.h"

class VeMemoryBuffer;
class VeGPUTexture;
class VeGPUTexture2DArray;
class VeGPUTextureCube;
class VeGPUTexture3D;
class VeGPUVertexBuffer;
class VeGPUIndexBuffer;
class VeConstantBuffer;

class VeGPUResourceManager : public VeSharedObjectOwner<VeGPUResource>
{
public:
    // Drops a resource that only the manager still refers to (ignored while
    // shutting down, and for resources the manager does not hold).
    void ReleaseSharedObject(VeGPUResource* resource) override;
    virtual ~VeGPUResourceManager();
    // The API subclass wraps the back buffer and the depth buffer here.
    virtual void Initialize(uint32_t width, uint32_t height);
    // Binds and clears every render-target texture once.
    virtual void WarmGPUCaches();

    // The process-wide manager, created on the first call.
    static VeGPUResourceManager* GetPtr();
    static VeGPUResourceManager* GetRef() { return GetPtr(); }
    // The manager if one exists; never creates one.
    static VeGPUResourceManager* GetExistingPtr() { return ms_instance; }
    // Reports the resources still referenced, drops the manager's references
    // and deletes the manager. Resources that others still hold survive it,
    // owned by nobody.
    static void ShutDown();

    // Creation. Initial data is released before the call returns; an empty
    // name means no name, a null key no content key.
    VeCountedPtr<VeGPUVertexBuffer> CreateRenderableVB(int32_t format, uint16_t width, uint16_t height,
                                                       uint32_t count = 1, const VeString& name = VeString());
    VeCountedPtr<VeGPUVertexBuffer> CreateResourceVertex(int32_t behavior, uint32_t nVertexSize,
                                                         uint32_t nVertexCount,
                                                         VeCountedPtr<VeMemoryBuffer> initialData,
                                                         uint32_t bindFlags = VeGPUResource::BIND_VERTEX_BUFFER,
                                                         const VeString& name = VeString());
    VeCountedPtr<VeGPUIndexBuffer> CreateResourceIndex(int32_t behavior, uint32_t elementSize, uint32_t indexCount,
                                                       VeCountedPtr<VeMemoryBuffer> initialData);
    VeCountedPtr<VeConstantBuffer> CreateConstantBuffer(int32_t behavior, uint32_t size,
                                                        VeCountedPtr<VeMemoryBuffer> initialData,
                                                        bool shadowCopies);
    // Textures: nMipLevels 0 asks for the full chain. A taken name is
    // refused; a content key that is already registered gives that texture.
    VeCountedPtr<VeGPUTexture2DArray> CreateTexture2DArray(
        int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags, int32_t format, int32_t mipType,
        uint8_t nMipLevels, uint16_t nWidth, uint16_t nHeight, uint16_t nArraySize, uint8_t nMultiSampleTaps,
        uint8_t multiSampleQuality, VeCountedPtr<VeMemoryBuffer> initialData = VeCountedPtr<VeMemoryBuffer>(),
        const VeString& name = VeString(), const VeMD5Hash* contentKey = nullptr);
    VeCountedPtr<VeGPUTextureCube> CreateCubemap(
        int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags, int32_t format, int32_t mipType,
        uint8_t nMipLevels, uint16_t nSize, uint8_t nMultiSampleTaps, uint8_t multiSampleQuality,
        VeCountedPtr<VeMemoryBuffer> initialData = VeCountedPtr<VeMemoryBuffer>(), const VeString& name = VeString(),
        const VeMD5Hash* contentKey = nullptr);
    VeCountedPtr<VeGPUTexture3D> CreateTexture3D(
        int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags, int32_t format, int32_t mipType,
        uint8_t nMipLevels, uint16_t nWidth, uint16_t nHeight, uint16_t nDepth,
        VeCountedPtr<VeMemoryBuffer> initialData = VeCountedPtr<VeMemoryBuffer>(), const VeString& name = VeString(),
        const VeMD5Hash* contentKey = nullptr);

    // Look-ups; empty when nothing is found.
    VeGPUResourcePtr GetNamedResource(const VeString& name) const;
    VeGPUResourcePtr FindResourceByHash(const VeMD5Hash& key) const;
    uint32_t GetTextureCount() const { return m_textures.GetCount(); }
    // Empty for an index at or beyond the count.
    VeCountedPtr<VeGPUTexture> GetTexture(uint32_t index) const;

    VeGPUTexture2DArray* GetBackBuffer() const { return m_backBuffer; }
    VeGPUTexture2DArray* GetDefaultZBuffer() const { return m_depthBuffer; }
    VeGPURenderableResourceViewPtr GetBackBufferView() const { return m_backBufferView; }
    VeGPUDepthStencilResourceViewPtr GetDefaultZBufferView() const { return m_depthBufferView; }
    VeGPUResourceStats& GetResourceStats() { return m_stats; }

    // Tells apart the managers of one run, so that a resource takes itself
    // out of the statistics of the manager that counted it only.
    uint32_t GetGeneration() const { return m_generation; }

protected:
    VeGPUResourceManager();

    // Installs a manager as the process-wide one (the caller shuts the
    // previous one down first). API subclasses and tests use it.
    static void SetInstance(VeGPUResourceManager* manager);

    // Takes ownership of both textures and makes their views.
    void SetBackBuffer(VeGPUTexture2DArray* backBuffer, int32_t renderTargetFormat, VeGPUTexture2DArray* depthBuffer,
                       int32_t depthFormat);
    // Wraps and lists a new resource; empty for a null resource.
    VeGPUResourcePtr RegisterResource(VeGPUResource* resource, const VeString& name, const VeMD5Hash* key);

    // The API backends: a new unregistered object built from the settings
    // and the initial data (which they release), or null after their own
    // message. The base ones are not implemented.
    virtual VeGPUVertexBuffer* DoCreateRenderableVB(int32_t format, uint16_t width, uint16_t height, uint32_t count);
    virtual VeGPUVertexBuffer* DoCreateResourceVertex(int32_t behavior, uint32_t nVertexSize, uint32_t nVertexCount,
                                                      VeCountedPtr<VeMemoryBuffer> initialData, uint32_t bindFlags);
    virtual VeGPUIndexBuffer* DoCreateResourceIndex(int32_t behavior, uint32_t elementSize, uint32_t indexCount,
                                                    VeCountedPtr<VeMemoryBuffer> initialData);
    virtual VeConstantBuffer* DoCreateConstantBuffer(int32_t behavior, uint32_t size,
                                                     VeCountedPtr<VeMemoryBuffer> initialData, bool shadowCopies);
    virtual VeGPUTexture2DArray* DoCreateTexture2DArray(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags,
                                                        int32_t format, int32_t mipType, uint8_t nMipLevels,
                                                        uint16_t nWidth, uint16_t nHeight, uint16_t nArraySize,
                                                        uint8_t nMultiSampleTaps, uint8_t multiSampleQuality,
                                                        VeCountedPtr<VeMemoryBuffer> initialData);
    virtual VeGPUTextureCube* DoCreateCubemap(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags,
                                              int32_t format, int32_t mipType, uint8_t nMipLevels, uint16_t nSize,
                                              uint8_t nMultiSampleTaps, uint8_t multiSampleQuality,
                                              VeCountedPtr<VeMemoryBuffer> initialData);
    virtual VeGPUTexture3D* DoCreateTexture3D(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags,
                                              int32_t format, int32_t mipType, uint8_t nMipLevels, uint16_t nWidth,
                                              uint16_t nHeight, uint16_t nDepth,
                                              VeCountedPtr<VeMemoryBuffer> initialData);

private:
    typedef VeList<VeGPUResourcePtr> ResourceList;
    typedef ResourceList::Node* ListPosition;

    VeGPUResourceManager(const VeGPUResourceManager&) = delete;
    VeGPUResourceManager& operator=(const VeGPUResourceManager&) = delete;

    // The first two texture checks: completes a mip count of 0 to the full
    // chain and refuses a longer one; refuses a taken name.
    bool CheckTextureRequest(uint32_t largestDimension, uint8_t* mipLevels, const VeString& name) const;
    // A registered resource under the key, when there is one. A hit of
    // another type is refused (hit stays empty and the result is false).
    bool FindKeyedTexture(const VeMD5Hash* key, int32_t type, VeGPUResourcePtr* hit) const;
    // Both checks, then the keyed texture of the type when there is one, or
    // the one make returns, registered.
    template <class Texture, class Make>
    VeCountedPtr<Texture> CreateCachedTexture(uint32_t largestDimension, uint8_t* mipLevels, int32_t type,
                                              const VeString& name, const VeMD5Hash* contentKey, Make make);
    static void LogNotImplemented(int line);
    // Forgets every registered resource: owners detached first, so that
    // resources others still hold never call back into this manager.
    void ReleaseAll();
    static bool IsTextureType(int32_t type);

    ResourceList m_resources;
    VeArray<ListPosition> m_textures;
    VeHashMap<VeString, ListPosition> m_names;
    VeHashMap<VeMD5Hash, ListPosition> m_keys;
    VeGPUTexture2DArray* m_backBuffer;
    VeGPUTexture2DArray* m_depthBuffer;
    VeGPURenderableResourceViewPtr m_backBufferView;
    VeGPUDepthStencilResourceViewPtr m_depthBufferView;
    VeGPUResourceStats m_stats;
    bool m_shuttingDown;
    uint32_t m_generation;

    static VeGPUResourceManager* ms_instance;
    static uint32_t ms_lastGeneration;
};
