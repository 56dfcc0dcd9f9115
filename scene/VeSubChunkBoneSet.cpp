/*
 * Groups sub-chunks by bone, so that those moved by the same bone share one matrix, and draws
 * their boxes with those matrices.
 */
#include "scene/VeSubChunkBoneSet.h"

#include "foundation/VeVector.h"
#include "scene/VeBoundingVolumeVisualizer.h"
#include "scene/VeSubChunkVisibility.h"

VeSubChunkBoneSet::VeSubChunkBoneSet(const VeSubChunkVisibility& culler) : m_records(culler.GetRecords())
{
    for (const VeModelSubChunkDesc& record : m_records)
    {
        // A linear search for the bone; groups 5, 2, 5 give bone indices 5, 2 and slots 0, 1, 0.
        uint32_t slot = 0;
        while (slot < m_boneIndices.GetCount() && m_boneIndices[slot] != record.group)
            ++slot;
        if (slot == m_boneIndices.GetCount())
        {
            // Both arrays grow together: slot s refers to the same bone in each.
            m_boneIndices.PushBack(record.group);
            m_matrices.PushBack(VeMatrix4::IDENTITY);
        }
        m_slots.PushBack(slot);
    }
}

void VeSubChunkBoneSet::DrawBoxes(const VeBoundingVolumeVisualizer& visualizer) const
{
    for (uint32_t i = 0; i < m_records.GetCount() && i < m_slots.GetCount(); ++i)
        visualizer.DrawTransformedBoundingBox(m_records[i].bounds, m_matrices[m_slots[i]], VeVector3(0, 1, 0));
}
