#pragma once
// The placement of a chunk's sub-chunks by the bones that move them: one
// matrix per distinct bone the sub-chunks name (in order of first
// appearance) and, per sub-chunk, the slot of its bone's matrix. The
// animated model keeps the matrices equal to its current bone matrices;
// the chunk's culler reads them at every draw.

#include <cstdint>

#include "foundation/VeArray.h"
#include "foundation/VeMatrix4.h"
#include "scene/VeModelChunkDesc.h"

class VeBoundingVolumeVisualizer;
class VeSubChunkVisibility;

class VeSubChunkBoneSet
{
public:
    // The set keeps a copy of the culler's records, so that its boxes can be
    // drawn even after the model has replaced its chunks.
    explicit VeSubChunkBoneSet(const VeSubChunkVisibility& culler);

    // Every sub-chunk's box in green under its bone's matrix.
    void DrawBoxes(const VeBoundingVolumeVisualizer& visualizer) const;

    const VeArray<VeModelSubChunkDesc>& GetRecords() const { return m_records; }
    const VeArray<uint32_t>& GetSlots() const { return m_slots; }
    const VeArray<int32_t>& GetBoneIndices() const { return m_boneIndices; }
    const VeArray<VeMatrix4>& GetMatrices() const { return m_matrices; }
    VeArray<VeMatrix4>& GetMatrices() { return m_matrices; }

private:
    VeArray<VeModelSubChunkDesc> m_records;
    VeArray<uint32_t> m_slots;
    VeArray<int32_t> m_boneIndices;
    VeArray<VeMatrix4> m_matrices;
};
