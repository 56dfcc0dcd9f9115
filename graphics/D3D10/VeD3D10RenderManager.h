#pragma once
// The Direct3D 10 render manager: draws, clears, viewports, scissor
// rectangles and render targets on the device of the device module, with
// the frame statistics counted whether or not draws are blocked.

#include <cstdint>
#include <d3d10.h>

#include "graphics/VeRenderManager.h"

class VeD3D10RenderManager : public VeRenderManager
{
public:
    enum
    {
        MAX_RENDER_TARGETS = D3D10_SIMULTANEOUS_RENDER_TARGET_COUNT
    };

    VeD3D10RenderManager();
    ~VeD3D10RenderManager() override;

    void DrawIndexed(int32_t primitiveType, uint32_t baseVertex, uint32_t numVertices, uint32_t minVertexIndex,
                     uint32_t numIndices, uint32_t startIndex, uint32_t indexSize) override;
    void DrawNonIndexed(int32_t primitiveType, uint32_t numVertices, uint32_t startVertex) override;
    void DrawAuto(int32_t primitiveType) override;
    void DrawIndexedTessellated(int32_t primitiveType, uint32_t baseVertex, uint32_t numVertices,
                                uint32_t minVertexIndex, uint32_t numIndices, uint32_t startIndex, uint32_t indexSize,
                                float tessellationFactor) override;
    void DrawIndexedInstanced(int32_t primitiveType, uint32_t baseVertex, uint32_t numVertices,
                              uint32_t minVertexIndex, uint32_t numIndices, uint32_t startIndex, uint32_t indexSize,
                              uint32_t numInstances) override;
    void DrawNonIndexedInstanced(int32_t primitiveType, uint32_t numVertices, uint32_t startVertex,
                                 uint32_t numInstances) override;

    // Skipped when the rectangle is the one last set (and nobody has set
    // another one on the device since).
    void Viewport(uint32_t x, uint32_t y, uint32_t width, uint32_t height) override;
    void GetViewport(uint32_t& x, uint32_t& y, uint32_t& width, uint32_t& height) override;
    void Scissor(uint32_t x, uint32_t y, uint32_t width, uint32_t height) override;
    void GetScissor(uint32_t& x, uint32_t& y, uint32_t& width, uint32_t& height) override;

    // Always counted. Colour clears only a bound target (an index of 8 or
    // more is an error); depth and stencil clear the bound depth target.
    void Clear(bool color, bool depth, bool stencil, uint32_t targetIndex = 0) override;

    // Keeps and counts the targets like the base; up to 8 are bound (more
    // bind nothing), then viewport and scissor cover the first colour
    // target's texture, or the depth target's when there is no first colour
    // target, or stay as they are when there is neither.
    void SetRenderTargets(uint32_t count, const VeGPURenderableResourceViewPtr* views,
                          VeGPUDepthStencilResourceViewPtr depthView) override;

    void InvalidateViewportCache() override;

    // Queries, counters and predicates on the device; null when the device
    // cannot make one.
    VeOcclusionQuery* CreateOcclusionQuery() override;
    VeSOStatisticsQuery* CreateSOStatisticsQuery() override;
    VeGPUPerformanceCounter* CreateGPUPerformanceCounter(int32_t type) override;
    VeRenderingPredicate* CreateRenderingPredicate(int32_t type, bool hint) override;
    // Draws are skipped while the predicate's result differs from value; a
    // null predicate switches predication off.
    void SetPredication(VeRenderingPredicate* predicate, bool value) override;

private:
    struct RectangleCache
    {
        int32_t x, y, width, height;
        bool valid;

        bool Holds(int32_t ax, int32_t ay, int32_t aw, int32_t ah) const
        {
            return valid && x == ax && y == ay && width == aw && height == ah;
        }
    };

    // Sets the topology and gives the device to draw on; null when draws are
    // blocked (or the type is not one).
    ID3D10Device* PrepareDraw(int32_t primitiveType);

    // The device views of what is bound: null at and above the bound count.
    ID3D10RenderTargetView* m_boundTargetViews[MAX_RENDER_TARGETS];
    ID3D10DepthStencilView* m_boundDepthView;
    RectangleCache m_viewportCache;
    RectangleCache m_scissorCache;

    // The bound views and their resources, held while they are bound: the
    // kept targets of the base may change without binding (more than 8).
    VeGPURenderableResourceViewPtr m_boundTargets[MAX_RENDER_TARGETS];
    VeGPUResourcePtr m_boundTargetResources[MAX_RENDER_TARGETS];
    VeGPUDepthStencilResourceViewPtr m_boundDepth;
    VeGPUResourcePtr m_boundDepthResource;
};
