#pragma once
// Views: the forms in which a resource is bound to the pipeline (shader input,
// colour target, depth-stencil target), their descriptions, and the
// API-independent view classes. Each resource caches its views, one per
// distinct description; the API subclasses make the API view objects.

#include <cstdint>
#include <cstring>

#include "foundation/VeCountedPtr.h"
#include "foundation/VeToluaObjects.h"

class VeGPUResource;

enum VeGPUResourceViewType
{
    VE_RENDERABLE_VIEW = 0,
    VE_SAMPLING_VIEW = 1,
    VE_DEPTH_STENCIL_VIEW = 2
};

struct VeBufferResourceDesc
{
    uint32_t nElementOffset;
    uint32_t nElementWidth;
};

struct VeTexture2DArrayResourceDesc
{
    uint16_t nMipSlice;
    uint16_t nMipLevels;
    uint16_t nFirstArraySlice;
    uint16_t nArraySize;
};

struct VeTexture3DResourceDesc
{
    uint16_t nMipSlice;
    uint16_t nMipLevels;
    uint16_t nFirstWSlice;
    uint16_t nWSize;
};

struct VeTextureCubeResourceDesc
{
    uint16_t nMipSlice;
    uint16_t nMipLevels;
    uint16_t nFirstArraySlice;
    uint16_t nArraySize;
};

// Which part of the resource a view covers; the member that applies follows
// the resource type. The texture members share one layout.
union VeGPUResourceDescription
{
    VeGPUResourceDescription() { memset(static_cast<void*>(this), 0, sizeof(*this)); }

    VeBufferResourceDesc Buffer;
    VeTexture2DArrayResourceDesc Texture2D;
    VeTexture3DResourceDesc Texture3D;
    VeTextureCubeResourceDesc TextureCube;
};

static_assert(sizeof(VeGPUResourceDescription) == 8, "resource descriptions are 8 bytes");

// Equal descriptions give the same cached view, and equality is bytewise over
// all 20 bytes, so every byte is always defined: the default description is
// all zero.
class VeGPUResourceViewDescription
{
public:
    VeGPUResourceViewDescription() { memset(static_cast<void*>(this), 0, sizeof(*this)); }
    VeGPUResourceViewDescription(int32_t viewType, int32_t format, int32_t resourceType,
                                 const VeGPUResourceDescription& resourceDescription)
    {
        memset(static_cast<void*>(this), 0, sizeof(*this));
        m_viewType = viewType;
        m_format = format;
        m_resourceType = resourceType;
        memcpy(&m_resourceDescription, &resourceDescription, sizeof(m_resourceDescription));
    }

    int32_t GetViewType() const { return m_viewType; }
    int32_t GetResourceFormat() const { return m_format; }
    int32_t GetResourceType() const { return m_resourceType; }
    const VeGPUResourceDescription& GetResourceDescription() const { return m_resourceDescription; }

    bool operator==(const VeGPUResourceViewDescription& other) const
    {
        return memcmp(static_cast<const void*>(this), static_cast<const void*>(&other), sizeof(*this)) == 0;
    }
    bool operator!=(const VeGPUResourceViewDescription& other) const { return !(*this == other); }

private:
    int32_t m_viewType;
    int32_t m_format;
    int32_t m_resourceType;
    VeGPUResourceDescription m_resourceDescription;
};

static_assert(sizeof(VeGPUResourceViewDescription) == 20, "view descriptions are 20 bytes");

class VeGPUResourceView
{
public:
    // Lua values of the view read as missing objects from here on.
    virtual ~VeGPUResourceView() { VeToluaObjectDied(this); }
    // Makes and releases the API view object.
    virtual bool Create() = 0;
    virtual bool Destroy() = 0;

    const VeGPUResourceViewDescription& GetDescription() const { return m_description; }
    // The viewed resource; null once that resource has been destroyed (a view
    // that somebody still holds outlives its resource).
    VeGPUResource* GetResource() const { return m_resource; }
    int64_t GetHandle() const { return m_handle; }

    // Placeholder: accepts every format for every view type.
    static bool CheckFormatForViewType(int32_t format, int32_t viewType);

protected:
    VeGPUResourceView(const VeGPUResourceViewDescription& description, VeGPUResource* resource)
        : m_description(description), m_resource(resource), m_handle(0)
    {
    }

    VeGPUResourceViewDescription m_description;
    VeGPUResource* m_resource;
    int64_t m_handle;

private:
    friend class VeGPUResource; // detaches its views when it dies
};

class VeGPUSamplingResourceView : public VeGPUResourceView
{
public:
    VeGPUSamplingResourceView(const VeGPUResourceViewDescription& description, VeGPUResource* resource)
        : VeGPUResourceView(description, resource)
    {
    }
};

class VeGPURenderableResourceView : public VeGPUResourceView
{
public:
    // Reports a renderable view of a resource that is not dynamic; the view
    // is built all the same.
    VeGPURenderableResourceView(const VeGPUResourceViewDescription& description, VeGPUResource* resource);

    bool Create() override;
    bool Destroy() override;

    // The render manager's render-target type of the view's resource.
    uint32_t GetRMTargetType() const;
};

class VeGPUDepthStencilResourceView : public VeGPUResourceView
{
public:
    VeGPUDepthStencilResourceView(const VeGPUResourceViewDescription& description, VeGPUResource* resource)
        : VeGPUResourceView(description, resource)
    {
    }
};

typedef VeCountedPtr<VeGPUSamplingResourceView> VeGPUSamplingResourceViewPtr;
typedef VeCountedPtr<VeGPURenderableResourceView> VeGPURenderableResourceViewPtr;
typedef VeCountedPtr<VeGPUDepthStencilResourceView> VeGPUDepthStencilResourceViewPtr;
