/*
 * Turns a chunk's sub-chunk records into a short list of index ranges to draw. Build must come
 * first: it stores the unmerged ranges and the boxes, which each Cull reads afresh to rewrite the
 * visible list. The draw methods then issue that list as it stands, so they repeat the result of
 * the last Cull until another one runs.
 */
#include "scene/VeSubChunkVisibility.h"

#include "graphics/VeRenderManager.h"
#include "scene/VeCamera.h"

namespace
{

// The frustum's box test reduced to its OUTSIDE answer: a box is outside
// when its corner nearest to some plane lies beyond it.
inline bool IsOutside(const VeFrustum& frustum, const VePoint3& mn, const VePoint3& mx)
{
    for (int i = 0; i < 6; ++i)
    {
        const VePlane& p = frustum.GetPlane(i);
        const VeVector3& n = p.GetNormal();
        // Normals point out of the frustum, so the nearest corner takes the minimum where the
        // normal is positive. With normal (1, 0, 0) and constant 5, a box from x = 6 to 8 gives 6
        // - 5 > 0 and is outside; one from 4 to 8 is kept. A box beyond no single plane is kept
        // even if it misses the frustum near an edge.
        const float x = n.x >= 0.0f ? mn.x : mx.x;
        const float y = n.y >= 0.0f ? mn.y : mx.y;
        const float z = n.z >= 0.0f ? mn.z : mx.z;
        if (n.x * x + n.y * y + n.z * z - p.GetConstant() > 0.0f)
            return true;
    }
    return false;
}

} // namespace

void VeSubChunkVisibility::Build(const VeArray<VeModelSubChunkDesc>& records)
{
    m_records.Clear();
    m_subChunkRanges.Clear();
    m_boxes.Clear();
    for (const VeModelSubChunkDesc& record : records)
    {
        m_records.PushBack(record);
        // Both index bounds are inclusive: 6 to 11 makes 6 indices.
        const VeSubChunkRange range = {static_cast<uint32_t>(record.firstIndex),
                                       static_cast<uint32_t>(record.lastIndex - record.firstIndex + 1),
                                       static_cast<uint32_t>(record.vbRange[0]),
                                       static_cast<uint32_t>(record.vbRange[1])};
        m_subChunkRanges.PushBack(range);
        const Box box = {record.bounds.GetMinCorner(), record.bounds.GetMaxCorner()};
        m_boxes.PushBack(box);
    }
    // Besides making everything visible, the copy gives the list its full size. Cull writes into
    // it by position and can produce no more ranges than there are sub-chunks.
    m_visibleRanges = m_subChunkRanges;
    m_visibleCount = m_subChunkRanges.GetCount();
}

void VeSubChunkVisibility::Cull(const VeArray<VeMatrix4>& placements, const VeArray<uint32_t>& slots,
                                const VeCamera& camera)
{
    Cull(placements, slots, camera.GetViewProjectionMatrix());
}

void VeSubChunkVisibility::Cull(const VeArray<VeMatrix4>& placements, const VeArray<uint32_t>& slots,
                                const VeMatrix4& viewProjection)
{
    if (m_frusta.GetCount() < placements.GetCount())
        m_frusta.Resize(placements.GetCount());
    // Including the placement in the matrix puts the planes in bind-pose space, so the boxes are
    // tested untransformed and sub-chunks with the same matrix share a frustum. Entries beyond the
    // current placements may be left from an earlier cull; the slot check below keeps them from
    // being read.
    for (uint32_t k = 0; k < placements.GetCount(); ++k)
        m_frusta[k].SetFromMatrixD3D(viewProjection * placements[k]);

    const uint32_t count = m_records.GetCount();
    m_visibleCount = 0;
    uint32_t j = 0;
    while (j < count)
    {
        // Extends a run from j up to the first sub-chunk that is outside. With just number 2 of 0
        // to 3 outside, the runs are 0 to 1 and 3. If j itself is outside, the run is empty and
        // adds no range.
        uint32_t end = j;
        for (; end < count; ++end)
        {
            const uint32_t slot = end < slots.GetCount() ? slots[end] : placements.GetCount();
            if (slot < placements.GetCount() && IsOutside(m_frusta[slot], m_boxes[end].lo, m_boxes[end].hi))
                break;
        }
        if (end > j)
        {
            // The merged range keeps the first start index and sums the counts, which relies on
            // neighbouring records being adjacent in the index buffer. The vertex bounds become
            // the smallest span covering the run.
            VeSubChunkRange range = m_subChunkRanges[j];
            for (uint32_t k = j + 1; k < end; ++k)
            {
                const VeSubChunkRange& next = m_subChunkRanges[k];
                range.indexCount += next.indexCount;
                if (next.firstVertex < range.firstVertex)
                    range.firstVertex = next.firstVertex;
                if (next.lastVertex > range.lastVertex)
                    range.lastVertex = next.lastVertex;
            }
            m_visibleRanges[m_visibleCount++] = range;
        }
        // The sub-chunk that ended the run is outside.
        j = end + 1;
    }
}

void VeSubChunkVisibility::Draw(int32_t primitiveType, uint8_t indexSize) const
{
    VeRenderManager* render = VeRenderManager::GetRef();
    for (uint32_t i = 0; i < m_visibleCount; ++i)
    {
        const VeSubChunkRange& r = m_visibleRanges[i];
        // The vertex bounds are inclusive, hence the + 1: vertices 10 to 19 are 10 vertices.
        render->DrawIndexed(primitiveType, 0, r.lastVertex - r.firstVertex + 1, r.firstVertex, r.indexCount,
                            r.startIndex, indexSize);
    }
}

void VeSubChunkVisibility::DrawTessellated(int32_t primitiveType, uint8_t indexSize, float tessellationFactor) const
{
    VeRenderManager* render = VeRenderManager::GetRef();
    for (uint32_t i = 0; i < m_visibleCount; ++i)
    {
        const VeSubChunkRange& r = m_visibleRanges[i];
        render->DrawIndexedTessellated(primitiveType, 0, r.lastVertex - r.firstVertex + 1, r.firstVertex,
                                       r.indexCount, r.startIndex, indexSize, tessellationFactor);
    }
}
