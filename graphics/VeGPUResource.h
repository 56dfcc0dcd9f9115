#pragma once
// The API-independent base of every object in GPU memory (buffers and
// textures), the codes all resource code shares, and the resource statistics.
// Resources are made only by the GPU resource manager, which hands them out as
// counted pointers and deletes each one when its last outside handle goes.

#include <cstdint>

#include "foundation/VeArray.h"
#include "foundation/VeCountedPtr.h"
#include "foundation/VeMD5Hash.h"
#include "foundation/VeString.h"
#include "graphics/VeGPUResourceView.h"

// Texture and buffer formats. 0 to 88 carry the DXGI numbers; the rest are
// the engine's own.
enum VeFormat
{
    VE_FORMAT_UNKNOWN = 0,
    VE_FORMAT_R32G32B32A32_TYPELESS,
    VE_FORMAT_R32G32B32A32_FLOAT,
    VE_FORMAT_R32G32B32A32_UINT,
    VE_FORMAT_R32G32B32A32_SINT,
    VE_FORMAT_R32G32B32_TYPELESS,
    VE_FORMAT_R32G32B32_FLOAT,
    VE_FORMAT_R32G32B32_UINT,
    VE_FORMAT_R32G32B32_SINT,
    VE_FORMAT_R16G16B16A16_TYPELESS,
    VE_FORMAT_R16G16B16A16_FLOAT,
    VE_FORMAT_R16G16B16A16_UNORM,
    VE_FORMAT_R16G16B16A16_UINT,
    VE_FORMAT_R16G16B16A16_SNORM,
    VE_FORMAT_R16G16B16A16_SINT,
    VE_FORMAT_R32G32_TYPELESS,
    VE_FORMAT_R32G32_FLOAT,
    VE_FORMAT_R32G32_UINT,
    VE_FORMAT_R32G32_SINT,
    VE_FORMAT_R32G8X24_TYPELESS,
    VE_FORMAT_D32_FLOAT_S8X24_UINT,
    VE_FORMAT_R32_FLOAT_X8X24_TYPELESS,
    VE_FORMAT_X32_TYPELESS_G8X24_UINT,
    VE_FORMAT_R10G10B10A2_TYPELESS,
    VE_FORMAT_R10G10B10A2_UNORM,
    VE_FORMAT_R10G10B10A2_UINT,
    VE_FORMAT_R11G11B10_FLOAT,
    VE_FORMAT_R8G8B8A8_TYPELESS,
    VE_FORMAT_R8G8B8A8_UNORM,
    VE_FORMAT_R8G8B8A8_UNORM_SRGB,
    VE_FORMAT_R8G8B8A8_UINT,
    VE_FORMAT_R8G8B8A8_SNORM,
    VE_FORMAT_R8G8B8A8_SINT,
    VE_FORMAT_R16G16_TYPELESS,
    VE_FORMAT_R16G16_FLOAT,
    VE_FORMAT_R16G16_UNORM,
    VE_FORMAT_R16G16_UINT,
    VE_FORMAT_R16G16_SNORM,
    VE_FORMAT_R16G16_SINT,
    VE_FORMAT_R32_TYPELESS,
    VE_FORMAT_D32_FLOAT,
    VE_FORMAT_R32_FLOAT,
    VE_FORMAT_R32_UINT,
    VE_FORMAT_R32_SINT,
    VE_FORMAT_R24G8_TYPELESS,
    VE_FORMAT_D24_UNORM_S8_UINT,
    VE_FORMAT_R24_UNORM_X8_TYPELESS,
    VE_FORMAT_X24_TYPELESS_G8_UINT,
    VE_FORMAT_R8G8_TYPELESS,
    VE_FORMAT_R8G8_UNORM,
    VE_FORMAT_R8G8_UINT,
    VE_FORMAT_R8G8_SNORM,
    VE_FORMAT_R8G8_SINT,
    VE_FORMAT_R16_TYPELESS,
    VE_FORMAT_R16_FLOAT,
    VE_FORMAT_D16_UNORM,
    VE_FORMAT_R16_UNORM,
    VE_FORMAT_R16_UINT,
    VE_FORMAT_R16_SNORM,
    VE_FORMAT_R16_SINT,
    VE_FORMAT_R8_TYPELESS,
    VE_FORMAT_R8_UNORM,
    VE_FORMAT_R8_UINT,
    VE_FORMAT_R8_SNORM,
    VE_FORMAT_R8_SINT,
    VE_FORMAT_A8_UNORM,
    VE_FORMAT_R1_UNORM,
    VE_FORMAT_R9G9B9E5_SHAREDEXP,
    VE_FORMAT_R8G8_B8G8_UNORM,
    VE_FORMAT_G8R8_G8B8_UNORM,
    VE_FORMAT_BC1_TYPELESS,
    VE_FORMAT_BC1_UNORM,
    VE_FORMAT_BC1_UNORM_SRGB,
    VE_FORMAT_BC2_TYPELESS,
    VE_FORMAT_BC2_UNORM,
    VE_FORMAT_BC2_UNORM_SRGB,
    VE_FORMAT_BC3_TYPELESS,
    VE_FORMAT_BC3_UNORM,
    VE_FORMAT_BC3_UNORM_SRGB,
    VE_FORMAT_BC4_TYPELESS,
    VE_FORMAT_BC4_UNORM,
    VE_FORMAT_BC4_SNORM,
    VE_FORMAT_BC5_TYPELESS,
    VE_FORMAT_BC5_UNORM,
    VE_FORMAT_BC5_SNORM,
    VE_FORMAT_B5G6R5_UNORM,
    VE_FORMAT_B5G5R5A1_UNORM,
    VE_FORMAT_B8G8R8A8_UNORM,
    VE_FORMAT_B8G8R8X8_UNORM,
    VE_FORMAT_KARVOTC_RGB,
    VE_FORMAT_KARVOTC_RGBA,
    VE_FORMAT_ETC1,
    VE_FORMAT_ETC3,
    VE_FORMAT_ETC5,
    VE_FORMAT_D24_COMPARISON_S8_UINT,
    VE_FORMAT_D16_COMPARISON,
    VE_FORMAT_COUNT
};

static_assert(VE_FORMAT_B8G8R8X8_UNORM == 88 && VE_FORMAT_COUNT == 96, "format numbering");

// Indexes of the resource statistics.
enum VeResourceStat
{
    VE_STAT_CBCOUNT = 0,
    VE_STAT_CBSIZE,
    VE_STAT_VBCOUNT,
    VE_STAT_VBSIZE,
    VE_STAT_IBCOUNT,
    VE_STAT_IBSIZE,
    VE_STAT_TEX2DCOUNT,
    VE_STAT_TEX2DSIZE,
    VE_STAT_TEXCUBECOUNT,
    VE_STAT_TEXCUBESIZE,
    VE_STAT_TEX3DCOUNT,
    VE_STAT_TEX3DSIZE,
    VE_STAT_DEPTHCOUNT,
    VE_STAT_DEPTHSIZE,
    VE_STAT_RENDERABLECOUNT,
    VE_STAT_RENDERABLESIZE,
    VE_RESOURCE_STAT_COUNT
};

// Counters of live resources and their bytes by kind. Values wrap modulo
// 2^32; an index outside the table reads 0 and changes nothing.
class VeGPUResourceStats
{
public:
    VeGPUResourceStats();

    uint32_t GetValue(int32_t index) const
    {
        return (uint32_t)index < VE_RESOURCE_STAT_COUNT ? m_values[index] : 0;
    }
    void IncrementValue(int32_t index, uint32_t amount = 1)
    {
        if ((uint32_t)index < VE_RESOURCE_STAT_COUNT)
            m_values[index] += amount;
    }
    void DecrementValue(int32_t index, uint32_t amount = 1)
    {
        if ((uint32_t)index < VE_RESOURCE_STAT_COUNT)
            m_values[index] -= amount;
    }
    // The bytes of all kinds; the depth and renderable sizes are already
    // part of their kind's size.
    uint32_t GetGPUMemoryUsage() const;

private:
    uint32_t m_values[VE_RESOURCE_STAT_COUNT];
};

class VeGPUResourceManager;

class VeGPUResource
{
public:
    enum
    {
        GPU_RESOURCE_STATIC = 0,
        GPU_RESOURCE_DYNAMIC = 1
    };
    enum
    {
        GPU_RESOURCE_UNKNOWN = 0,
        GPU_RESOURCE_BUFFER = 1,
        GPU_RESOURCE_TEXTURE_2D_ARRAY = 2,
        GPU_RESOURCE_TEXTURE_CUBE = 3,
        GPU_RESOURCE_TEXTURE_3D = 4
    };
    enum : uint32_t
    {
        BIND_VERTEX_BUFFER = 1,
        BIND_INDEX_BUFFER = 2,
        BIND_CONSTANT_BUFFER = 4,
        BIND_SHADER_RESOURCE = 8,
        BIND_STREAM_OUTPUT = 16,
        BIND_RENDER_TARGET = 32,
        BIND_DEPTH_STENCIL = 64
    };
    enum : uint32_t
    {
        CPU_ACCESS_WRITE = 0x10000,
        CPU_ACCESS_READ = 0x20000,
        CPU_ACCESS_PERFORMANT_READ = 0x40000
    };
    enum
    {
        MAP_READ = 0,
        MAP_WRITE = 1,
        MAP_READ_WRITE = 2,
        MAP_WRITE_DISCARD = 3,
        MAP_WRITE_NO_OVERWRITE = 4
    };

    // Reports views that outlive the resource and detaches them; Lua values
    // of the resource read as missing objects afterwards.
    virtual ~VeGPUResource();
    // Releases the API object early.
    virtual bool Destroy() = 0;
    // The API object as a number; 0 when there is none.
    virtual int64_t GetHandle() const = 0;
    virtual bool Unmap() = 0;
    // The sampling view of the whole resource.
    virtual VeGPUSamplingResourceViewPtr GetDefaultSamplingView() = 0;
    // The bind-flag rule: the view type needs its bind flag. Resource classes
    // put their own checks in front of it.
    virtual bool ValidateViewDescription(const VeGPUResourceViewDescription& description);

    int32_t GetBehavior() const { return m_behavior; }
    int32_t GetType() const { return m_type; }
    uint32_t GetBindFlags() const { return m_bindFlags; }
    uint32_t GetCPUAccessFlags() const { return m_cpuAccessFlags; }
    const VeString& GetName() const { return m_name; }
    const VeGPUResourceViewArray& GetExistingViews() const { return m_views; }
    // Null when the resource has no content key.
    const VeMD5Hash* GetContentKey() const { return m_contentKey; }
    uint32_t GetAllocID() const { return m_allocID; }
    // A handle that shares the resource manager's count, so that holding it
    // keeps the resource alive; empty for a resource that no manager lists
    // (the back buffer, the depth buffer).
    VeCountedPtr<VeGPUResource> GetSharedHandle() const;

    bool QueryUsage(uint32_t mask) const { return (m_bindFlags & mask) != 0; }
    static bool QueryBindUsage(uint32_t flags, uint32_t mask) { return (flags & mask) != 0; }
    bool QueryCPUAccess(uint32_t mask) const { return (m_cpuAccessFlags & mask) != 0; }
    // Whether a mapping of the given type is allowed; logs why not.
    bool CheckMapPermission(int32_t mapType) const;

    // The view cache: the cached view for an equal description, or a new
    // validated one; empty on failure.
    VeGPUSamplingResourceViewPtr GetSamplingView(const VeGPUResourceViewDescription& description);
    VeGPURenderableResourceViewPtr GetRenderableView(const VeGPUResourceViewDescription& description);
    VeCountedPtr<VeGPUResourceView> FindExistingView(const VeGPUResourceViewDescription& description) const;
    bool AddView(const VeCountedPtr<VeGPUResourceView>& view);

protected:
    VeGPUResource(int32_t type, uint32_t bindFlags, int32_t behavior, uint32_t cpuAccessFlags);

    // The API view factories of the cache: a new view, or null (after
    // deleting a view whose API creation failed).
    virtual VeGPUSamplingResourceView* CreateSamplingView(const VeGPUResourceViewDescription& description) = 0;
    virtual VeGPURenderableResourceView* CreateRenderableView(const VeGPUResourceViewDescription& description) = 0;

    // Counts the resource in the manager's statistics (creating the manager
    // on first use): count + 1 and size + bytes at countIndex and the one
    // after it, and likewise the renderable pair for BIND_RENDER_TARGET and,
    // with depthCounts, the depth pair for BIND_DEPTH_STENCIL.
    void AddToStats(int32_t countIndex, uint32_t bytes, bool depthCounts);
    // Takes out what AddToStats put in, from the same manager only: when that
    // manager has been shut down there is nothing left to update.
    void RemoveFromStats(int32_t countIndex, uint32_t bytes, bool depthCounts);

    // The cache steps around a factory: validation, the view type the caller
    // asked for, a cached hit, then make, report failure, and cache.
    template <class View, class Make>
    VeCountedPtr<View> GetCachedView(const VeGPUResourceViewDescription& description, int32_t viewType, Make make,
                                     const char* failure, const char* file, int line)
    {
        VeCountedPtr<VeGPUResourceView> existing;
        if (!PrepareView(description, viewType, &existing))
            return VeCountedPtr<View>();
        if (existing.IsValid())
            return VeCountedPtr<View>::StaticCast(existing);
        View* view = make(description);
        if (!view)
        {
            LogError(failure, file, line);
            return VeCountedPtr<View>();
        }
        VeCountedPtr<View> handle(view);
        AddView(handle);
        return handle;
    }

private:
    friend class VeGPUResourceManager; // sets the name, the content key and the listed handle

    VeGPUResource(const VeGPUResource&) = delete;
    VeGPUResource& operator=(const VeGPUResource&) = delete;

    bool PrepareView(const VeGPUResourceViewDescription& description, int32_t viewType,
                     VeCountedPtr<VeGPUResourceView>* existing);
    static void LogError(const char* text, const char* file, int line);
    void UpdateStats(VeGPUResourceStats& stats, int32_t countIndex, uint32_t bytes, bool depthCounts,
                     bool add) const;

    int32_t m_behavior;
    int32_t m_type;
    uint32_t m_bindFlags;
    uint32_t m_cpuAccessFlags;
    VeGPUResourceViewArray m_views;
    VeString m_name;
    VeMD5Hash* m_contentKey;
    uint32_t m_allocID;
    // Which manager's statistics hold this resource (0: none).
    uint32_t m_statsGeneration;
    // The manager's own handle of the resource while it is listed.
    const VeCountedPtr<VeGPUResource>* m_listedHandle;

    static uint32_t ms_nextAllocID;
};

typedef VeCountedPtr<VeGPUResource> VeGPUResourcePtr;
