#pragma once
// View-dependent face sorting. An effect asks for its triangles in order of
// distance from the camera with a "RuntimeSort" options annotation that
// names, in "SortStream", the vertex stream to sort by. The model makes one
// sorter per effect group of such an effect; before each draw the sorter
// orders the triangles of every chunk of the group from far to near and
// rewrites the group's (dynamic) index buffer in that order.

#include <cstdint>

#include "foundation/VeArray.h"
#include "foundation/VeCountedPtr.h"
#include "foundation/VeMatrix4.h"
#include "graphics/VeGPUBuffer.h"

class VeCamera;
class VeEffect;
class VeModelData;
class VeModelIB;
class VeModelVB;
class VeVertexStreamDecl;

class VeGeometrySorter
{
public:
    explicit VeGeometrySorter(const VeGPUIndexBufferPtr& indexBuffer) : indexBuffer(indexBuffer) {}
    virtual ~VeGeometrySorter() {}

    // Reorders and rewrites the index buffer for the camera's view; bones
    // are the current skinning matrices by bone number (null or empty: the
    // vertices stay unskinned). False when there is no camera or the buffer
    // cannot be locked; the buffer then keeps its contents.
    virtual bool Sort(const VeCamera* camera, const VeArray<VeMatrix4>* bones) = 0;

    const VeGPUIndexBufferPtr& GetIndexBuffer() const { return indexBuffer; }

protected:
    VeGPUIndexBufferPtr indexBuffer;

private:
    VeGeometrySorter(const VeGeometrySorter&) = delete;
    VeGeometrySorter& operator=(const VeGeometrySorter&) = delete;
};

// Sorts by the sort stream's positions, skinned by up to four bone
// influences per vertex when the stream carries blend weights and indices.
// Works from copies of the vertex-buffer and index-buffer items taken at
// set-up; everything the sort reads is checked there, so a sort never
// reads or reorders outside its arrays.
class VeSkinnedGeometrySorter : public VeGeometrySorter
{
public:
    struct SortFace
    {
        float key;
        const uint8_t* indices; // the triangle's three indices in indexData
    };
    struct SortVertex
    {
        float key;
        // The key is valid in the keying pass of this number (0: none).
        uint32_t keyPass;
        float position[3];
        // The influences whose weight is above 0, in component order.
        uint8_t influenceCount;
        float weights[4];
        uint8_t boneIndices[4];
    };
    // The triangles of one chunk of the group; empty holds for a chunk with
    // an empty index range, whose lastFace means nothing.
    struct FaceRange
    {
        const VeArray<int32_t>* boneMap; // the chunk description's; may be null
        uint32_t firstFace;
        uint32_t lastFace; // inclusive
        bool empty;
    };

    explicit VeSkinnedGeometrySorter(const VeGPUIndexBufferPtr& indexBuffer);
    ~VeSkinnedGeometrySorter() override;

    // Reads the sort stream, the vertices, the chunks' face ranges and the
    // indices; false after logging the reason, and the sorter is not to be
    // used.
    bool Setup(const VeEffect* effect, const VeModelData* modelData, const VeArray<uint32_t>& chunkIndices);
    bool Sort(const VeCamera* camera, const VeArray<VeMatrix4>* bones) override;

    const VeArray<SortFace>& GetFaces() const { return faces; }
    const VeArray<FaceRange>& GetRanges() const { return ranges; }
    const VeArray<SortVertex>& GetVertices() const { return vertices; }

private:
    bool ExtractVertices(const VeVertexStreamDecl* declaration, const VeModelVB* item);
    bool BuildFaceRanges(const VeArray<uint32_t>& chunkIndices, const VeModelData* modelData);
    bool CopyIndices(const VeModelIB* item);
    // The checks that keep Sort inside its arrays: ranges within the faces,
    // vertex numbers within the vertices, bone indices within bone maps.
    bool CheckRanges() const;
    uint32_t VertexNumber(const uint8_t* index) const;
    // Keys of the range's faces; true when they were already in
    // non-increasing order.
    template <class Index>
    bool ComputeFaceKeys(const FaceRange& range);
    float ComputeVertexKey(const SortVertex& vertex, const VeArray<int32_t>* boneMap);
    // row 2 of (view x bone matrix) for every bone matrix given.
    void ComputeBoneRows(const VeArray<VeMatrix4>* bones);

    uint32_t faceSize;
    VeArray<SortFace> faces;
    VeArray<uint8_t> indexData;
    VeArray<SortVertex> vertices;
    VeArray<FaceRange> ranges;
    uint32_t indexSize;
    // The view's depth row, and the same row carried through each bone.
    float viewRow[4];
    VeArray<float> boneRows;
    // One keying pass per range and sort.
    uint32_t keyPass;
    bool missingBoneWarned;
};
