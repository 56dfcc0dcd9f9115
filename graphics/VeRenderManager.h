#pragma once
// The engine's drawing front end: draws, clears with the clear values, the
// render targets, viewport and scissor rectangle, a switch that blocks draws,
// and the per-frame statistics. An abstract process-wide object; the API
// subclass issues the device calls. The base class does what a platform
// without such support does: nothing, or an error for what it cannot do.

#include <cstdint>

#include "foundation/VeArray.h"
#include "foundation/VeCountedPtr.h"
#include "foundation/VeVector.h"
#include "graphics/VeGPUResource.h"
#include "graphics/VeGPUResourceView.h"

class VeOcclusionQuery;
class VeSOStatisticsQuery;
class VeGPUPerformanceCounter;
class VeRenderingPredicate;

// Indexes of the frame statistics.
enum VeFrameStat
{
    VE_STAT_POINT_COUNT = 0,
    VE_STAT_LINE_COUNT,
    VE_STAT_TRIANGLE_COUNT,
    // Indexed draws and all instanced draws.
    VE_STAT_DRAWINDEXED_CALLS,
    VE_STAT_DRAWNONINDEXED_CALLS,
    VE_STAT_CLEAR_CALLS,
    VE_STAT_VB_LOCKS,
    VE_STAT_IB_LOCKS,
    VE_STAT_CB_LOCKS,
    VE_STAT_RT_SWITCHES,
    VE_FRAME_STAT_COUNT
};

// Ten counters of one frame, cleared by the engine after each present. Values
// wrap modulo 2^32. An index outside the table is refused with a message
// (reads give 0).
class VeFrameStats
{
public:
    VeFrameStats() { Clear(); }

    int32_t GetValue(int32_t index) const
    {
        if ((uint32_t)index < VE_FRAME_STAT_COUNT)
            return m_values[index];
        ReportBadIndex(index);
        return 0;
    }
    void IncrementValue(int32_t index, int32_t amount)
    {
        if ((uint32_t)index < VE_FRAME_STAT_COUNT)
            m_values[index] = (int32_t)((uint32_t)m_values[index] + (uint32_t)amount);
        else
            ReportBadIndex(index);
    }
    void Clear()
    {
        for (int32_t& value : m_values)
            value = 0;
    }

private:
    static void ReportBadIndex(int32_t index);

    int32_t m_values[VE_FRAME_STAT_COUNT];
};

class VeRenderManager
{
public:
    enum
    {
        POINT_LIST = 0,
        LINE_LIST = 1,
        LINE_STRIP = 2,
        TRIANGLE_LIST = 3,
        TRIANGLE_STRIP = 4,
        LINE_LIST_ADJ = 5,
        LINE_STRIP_ADJ = 6,
        TRIANGLE_LIST_ADJ = 7,
        TRIANGLE_STRIP_ADJ = 8,
        NUM_PRIM_TYPES = 9
    };
    // What a renderable view reports as its target.
    enum
    {
        BACK_BUFFER = 0,
        TEXTURE_2D = 1,
        TEXTURE_CUBEMAP_POS_X = 2,
        TEXTURE_CUBEMAP_NEG_X = 3,
        TEXTURE_CUBEMAP_POS_Y = 4,
        TEXTURE_CUBEMAP_NEG_Y = 5,
        TEXTURE_CUBEMAP_POS_Z = 6,
        TEXTURE_CUBEMAP_NEG_Z = 7,
        TEXTURE_3D = 8,
        BUFFER = 9,
        NUM_RENDER_TARGET_TYPES = 10
    };

    // The process-wide manager, made (as the API subclass) on the first call.
    static VeRenderManager* GetPtr();
    static VeRenderManager* GetRef() { return GetPtr(); }
    // The manager if there is one; never makes one.
    static VeRenderManager* GetExistingPtr() { return ms_instance; }
    static void ShutDown();

    // Releases the kept targets.
    virtual ~VeRenderManager();

    virtual void BeginScene() {}
    virtual void EndScene() {}

    // baseVertex and startIndex are the device's base vertex and first index;
    // numVertices, minVertexIndex and indexSize describe the vertex range and
    // the index buffer for APIs that need them.
    virtual void DrawIndexed(int32_t primitiveType, uint32_t baseVertex, uint32_t numVertices,
                             uint32_t minVertexIndex, uint32_t numIndices, uint32_t startIndex, uint32_t indexSize);
    virtual void DrawNonIndexed(int32_t primitiveType, uint32_t numVertices, uint32_t startVertex);
    virtual void DrawAuto(int32_t primitiveType);
    virtual void DrawIndexedTessellated(int32_t primitiveType, uint32_t baseVertex, uint32_t numVertices,
                                        uint32_t minVertexIndex, uint32_t numIndices, uint32_t startIndex,
                                        uint32_t indexSize, float tessellationFactor);
    virtual void DrawIndexedInstanced(int32_t primitiveType, uint32_t baseVertex, uint32_t numVertices,
                                      uint32_t minVertexIndex, uint32_t numIndices, uint32_t startIndex,
                                      uint32_t indexSize, uint32_t numInstances);
    virtual void DrawNonIndexedInstanced(int32_t primitiveType, uint32_t numVertices, uint32_t startVertex,
                                         uint32_t numInstances);

    virtual void Viewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    virtual void GetViewport(uint32_t& x, uint32_t& y, uint32_t& width, uint32_t& height);
    virtual void Scissor(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    virtual void GetScissor(uint32_t& x, uint32_t& y, uint32_t& width, uint32_t& height);

    virtual void SetClearColor(const VeVector4& color) { m_clearColor = color; }
    virtual void SetClearDepth(float depth) { m_clearDepth = depth; }
    virtual void SetClearStencil(uint8_t stencil) { m_clearStencil = stencil; }
    // targetIndex picks the colour target to clear (0 to 7).
    virtual void Clear(bool color, bool depth, bool stencil, uint32_t targetIndex = 0);

    // Keeps the colour targets and the depth target (views may be empty) and
    // counts a target switch; the API subclass binds them.
    virtual void SetRenderTargets(uint32_t count, const VeGPURenderableResourceViewPtr* views,
                                  VeGPUDepthStencilResourceViewPtr depthView);

    virtual VeOcclusionQuery* CreateOcclusionQuery();
    virtual VeSOStatisticsQuery* CreateSOStatisticsQuery();
    virtual VeGPUPerformanceCounter* CreateGPUPerformanceCounter(int32_t type);
    virtual VeRenderingPredicate* CreateRenderingPredicate(int32_t type, bool hint);
    virtual void SetPredication(VeRenderingPredicate* predicate, bool value);

    // For code that sets viewports or scissor rectangles on the device
    // directly: forgets what the manager last set, so that its next Viewport
    // and Scissor calls reach the device.
    virtual void InvalidateViewportCache() {}

    const VeVector4& GetClearColor() const { return m_clearColor; }
    float GetClearDepth() const { return m_clearDepth; }
    uint8_t GetClearStencil() const { return m_clearStencil; }
    // The manager's own counters.
    VeFrameStats* GetFrameStats() { return &m_frameStats; }
    bool AreDrawsBlocked() const { return m_drawsBlocked; }
    void SetDrawBlocking(bool blocked) { m_drawsBlocked = blocked; }
    void ViewportAndScissor(uint32_t x, uint32_t y, uint32_t width, uint32_t height)
    {
        Viewport(x, y, width, height);
        Scissor(x, y, width, height);
    }
    // Appends shared copies of the colour targets to out and assigns the
    // depth target to outDepth (either may be null).
    void GetRenderTargets(VeArray<VeGPURenderableResourceViewPtr>* out, VeGPUDepthStencilResourceViewPtr* outDepth);

protected:
    VeRenderManager();

    // Installs a manager as the process-wide one (the caller shuts the
    // previous one down first). API subclasses and tests use it.
    static void SetInstance(VeRenderManager* manager) { ms_instance = manager; }

    // Primitives of n elements counted under the primitive type: n points,
    // n / 2 lines of a list, n - 1 of a strip, n / 3 triangles of a list,
    // n - 2 of a strip (nothing when n is too small for one).
    void CountPrimitives(int32_t primitiveType, uint32_t n)
    {
        switch (primitiveType)
        {
        case POINT_LIST:
            m_frameStats.IncrementValue(VE_STAT_POINT_COUNT, (int32_t)n);
            break;
        case LINE_LIST:
        case LINE_LIST_ADJ:
            m_frameStats.IncrementValue(VE_STAT_LINE_COUNT, (int32_t)(n / 2));
            break;
        case LINE_STRIP:
        case LINE_STRIP_ADJ:
            m_frameStats.IncrementValue(VE_STAT_LINE_COUNT, n >= 2 ? (int32_t)(n - 1) : 0);
            break;
        case TRIANGLE_LIST:
        case TRIANGLE_LIST_ADJ:
            m_frameStats.IncrementValue(VE_STAT_TRIANGLE_COUNT, (int32_t)(n / 3));
            break;
        case TRIANGLE_STRIP:
        case TRIANGLE_STRIP_ADJ:
            m_frameStats.IncrementValue(VE_STAT_TRIANGLE_COUNT, n >= 3 ? (int32_t)(n - 2) : 0);
            break;
        default:
            break;
        }
    }

    // The resource of a view as a counted handle, so that a kept view never
    // outlives its resource; empty for an empty view and for resources that
    // nobody counts.
    static VeGPUResourcePtr ResourceOf(const VeGPUResourceView* view);

    VeFrameStats m_frameStats;
    VeVector4 m_clearColor;
    float m_clearDepth;
    uint8_t m_clearStencil;
    bool m_drawsBlocked;
    VeArray<VeGPURenderableResourceViewPtr> m_renderTargets;
    VeGPUDepthStencilResourceViewPtr m_depthStencilTarget;
    // The resources of the kept targets, index for index.
    VeArray<VeGPUResourcePtr> m_renderTargetResources;
    VeGPUResourcePtr m_depthStencilResource;

private:
    VeRenderManager(const VeRenderManager&) = delete;
    VeRenderManager& operator=(const VeRenderManager&) = delete;

    static VeRenderManager* ms_instance;
};
