#pragma once
// The visible parts of a chunk split into sub-chunks: each sub-chunk is a
// run of the chunk's indices with the vertices they use and a box in the
// chunk's bind pose. Cull tests every box against the camera frustum taken
// into the space of the matrix that places the sub-chunk and keeps the
// visible sub-chunks as index ranges, neighbours merged into one range, so
// that a chunk seen whole is still drawn with a single call.

#include <cstdint>

#include "foundation/VeArray.h"
#include "foundation/VeFrustum.h"
#include "foundation/VeMatrix4.h"
#include "scene/VeModelChunkDesc.h"

class VeCamera;

// A run of indices and the vertices it reads, both inclusive.
struct VeSubChunkRange
{
    uint32_t startIndex;
    uint32_t indexCount;
    uint32_t firstVertex;
    uint32_t lastVertex;
};

class VeSubChunkVisibility
{
public:
    VeSubChunkVisibility() : m_visibleCount(0) {}

    // Copies the records; every sub-chunk is visible until the first cull.
    void Build(const VeArray<VeModelSubChunkDesc>& records);

    // placements holds the matrices that move the sub-chunks from their bind
    // pose, slots the matrix of each sub-chunk (one per sub-chunk). A
    // sub-chunk whose slot names no matrix is kept.
    void Cull(const VeArray<VeMatrix4>& placements, const VeArray<uint32_t>& slots, const VeMatrix4& viewProjection);
    void Cull(const VeArray<VeMatrix4>& placements, const VeArray<uint32_t>& slots, const VeCamera& camera);

    // One indexed draw per visible range; indexSize is the bytes per index.
    void Draw(int32_t primitiveType, uint8_t indexSize) const;
    void DrawTessellated(int32_t primitiveType, uint8_t indexSize, float tessellationFactor) const;

    const VeArray<VeModelSubChunkDesc>& GetRecords() const { return m_records; }
    uint32_t GetVisibleCount() const { return m_visibleCount; }
    const VeSubChunkRange& GetVisibleRange(uint32_t i) const { return m_visibleRanges[i]; }

private:
    VeArray<VeModelSubChunkDesc> m_records;
    VeArray<VeSubChunkRange> m_visibleRanges;
    uint32_t m_visibleCount;
    VeArray<VeSubChunkRange> m_subChunkRanges;
    VeArray<VeFrustum> m_frusta; // one per placement; grows, never shrinks
    // The records' boxes, packed for the cull's loop.
    struct Box
    {
        VePoint3 lo, hi;
    };
    VeArray<Box> m_boxes;
};
