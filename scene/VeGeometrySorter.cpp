/*
 * Orders the triangles of an effect group by their distance from the camera and writes them to the
 * group's index buffer. Setup copies the vertices and indices to the CPU, makes one face range per
 * chunk and checks every number the sort will follow; Sort may run only after it has succeeded.
 * For each view, Sort derives a depth row per bone, keys the vertices and faces, orders the faces
 * inside each range and uploads the whole index list. Sorting moves only the small face records,
 * which point into the unchanging index copy. Their order lasts from one Sort to the next, so a
 * view that changes little starts from a nearly sorted list.
 */
#include "scene/VeGeometrySorter.h"

#include <algorithm>
#include <cstring>

#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffect.h"
#include "EffectManager/VeVertexStreamDecl.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/VeGPUResource.h"
#include "scene/VeCamera.h"
#include "scene/VeModelData.h"

namespace
{

// The line comes from the caller, since __LINE__ expanded here would give the same number for
// every message.
void Log(const VeString& text, int line, VeLogMessageType level = VE_LOG_ERROR)
{
    VeLogManager::GetRef()->Log(text, level, __FILE__, line);
}

// The items of one kind in manifest order (the model has loaded them).
template <class Item>
void CollectItems(const VeModelDataManifest* manifest, int32_t type, VeArray<const Item*>& out)
{
    // The manifest test is part of the loop condition, so a null manifest leaves the list empty
    // and the lookup by name then reports the failure.
    for (uint32_t i = 0; manifest && i < manifest->GetNumEntries(); ++i)
    {
        const VeModelDataManifestEntry* entry = manifest->GetEntry(i);
        if (entry->type == type && entry->item.IsValid())
            out.PushBack(static_cast<const Item*>(entry->item.get()));
    }
}

// Among items of the same name the first in manifest order wins.
template <class Item>
const Item* FindItem(const VeArray<const Item*>& items, const VeString& name)
{
    for (const Item* item : items)
        if (item->name == name)
            return item;
    return nullptr;
}

// The payload holds at least bytes bytes.
bool HoldsBytes(const VeMemoryBufferPtr& data, uint64_t bytes)
{
    return bytes == 0 || (data.IsValid() && data->GetData() && (uint64_t)data->GetSize() >= bytes);
}

// The largest finite float. As a starting value it lets the first comparison succeed whatever the
// key is; negated, it puts an unusable key at the near end.
const float kLargestKey = 3.4028235e38f;

} // namespace

VeSkinnedGeometrySorter::VeSkinnedGeometrySorter(const VeGPUIndexBufferPtr& indexBuffer)
    : VeGeometrySorter(indexBuffer), faceSize(0), indexSize(0), keyPass(0), missingBoneWarned(false)
{
    viewRow[0] = viewRow[1] = viewRow[2] = viewRow[3] = 0.0f;
}

VeSkinnedGeometrySorter::~VeSkinnedGeometrySorter() {}

bool VeSkinnedGeometrySorter::Setup(const VeEffect* effect, const VeModelData* modelData,
                                    const VeArray<uint32_t>& chunkIndices)
{
    // Only the first chunk number is checked here, because it is used below before BuildFaceRanges
    // checks them all.
    if (!effect || !modelData || chunkIndices.IsEmpty() || chunkIndices[0] >= modelData->chunks.GetCount())
    {
        Log("Sorter set up without an effect group.", __LINE__);
        return false;
    }
    VeArray<const VeModelVB*> vbItems;
    VeArray<const VeModelIB*> ibItems;
    CollectItems(modelData->manifest, VeModelDataItem::VB, vbItems);
    CollectItems(modelData->manifest, VeModelDataItem::IB, ibItems);

    // A missing options map and a missing annotation both end as an empty name, so one test covers
    // them.
    const VeAnnotationMap* options = effect->GetOptions();
    const VeString streamName = options ? options->GetString("RuntimeSort.SortStream", VeString()) : VeString();
    if (streamName.IsEmpty())
    {
        Log(" 'SortStream' is missing from runtime sort annotation.  Sorting will not be done.", __LINE__);
        return false;
    }
    const VeVertexStreamDecl* declaration = effect->GetVertexStreamDecl(streamName);
    if (!declaration)
    {
        Log("Sorting tream named: " + streamName + " not found in effect.", __LINE__);
        return false;
    }

    // The first chunk stands for the whole group: its stream binding and its index buffer name
    // decide which data is copied.
    const VeModelChunkDesc& first = *modelData->chunks[chunkIndices[0]];
    const VeModelVB* vbItem = nullptr;
    for (const VeStringPair& binding : first.streamBindings)
        if (binding.first == streamName)
        {
            vbItem = FindItem(vbItems, binding.second);
            break;
        }
    if (!vbItem)
    {
        Log("Couldn't find vertex buffer bound to sorting stream.", __LINE__);
        return false;
    }
    // Vertices, ranges and indices must all be in place before CheckRanges runs, since it follows
    // each range through the indices to the vertices and their bones.
    if (!ExtractVertices(declaration, vbItem) || !BuildFaceRanges(chunkIndices, modelData))
        return false;

    const VeModelIB* ibItem = FindItem(ibItems, first.ibName);
    if (!ibItem)
    {
        Log("Couldn't find index buffer for sorting.", __LINE__);
        return false;
    }
    return CopyIndices(ibItem) && CheckRanges();
}

bool VeSkinnedGeometrySorter::ExtractVertices(const VeVertexStreamDecl* declaration, const VeModelVB* item)
{
    VeVertexElementArray positions, weights, blendIndices;
    declaration->GetElementsBySemantic("Position", positions);
    declaration->GetElementsBySemantic("BlendWeights", weights);
    declaration->GetElementsBySemantic("BlendIndices", blendIndices);
    const char* problem = nullptr;
    // The order of the tests matters: an element's type is read only once its list is known to
    // hold exactly one. The blend elements may be absent, but when present they must have the
    // types that the copy below reads byte for byte.
    if (positions.IsEmpty())
        problem = "Sort stream is missing vertex positions.";
    else if (positions.GetCount() > 1)
        problem = "Multiple position elements found.";
    else if (weights.GetCount() > 1)
        problem = "Multiple blend weight elements found.";
    else if (blendIndices.GetCount() > 1)
        problem = "Multiple blend index elements found.";
    else if (positions[0]->GetType() != VeVertexElement::FLOAT3)
        problem = "Vertex position in sort stream must be FLOAT3.";
    else if (!weights.IsEmpty() && weights[0]->GetType() != VeVertexElement::FLOAT4)
        problem = "Blend weights in sort stream must be FLOAT4.";
    else if (!blendIndices.IsEmpty() && blendIndices[0]->GetType() != VeVertexElement::UBYTE4)
        problem = "Blend indices in sort stream must be UBYTE4.";
    if (problem)
    {
        Log(problem, __LINE__);
        return false;
    }

    // Every element read lies inside the item's vertices, and the item
    // holds all of its vertices.
    const uint64_t stride = item->vertexSize > 0 ? (uint64_t)item->vertexSize : 0;
    // A negative count or size becomes 0 instead of turning into a huge unsigned number.
    const uint64_t count = item->vertexCount > 0 ? (uint64_t)item->vertexCount : 0;
    const VeVertexElement* elements[3] = {positions[0], weights.IsEmpty() ? nullptr : weights[0],
                                          blendIndices.IsEmpty() ? nullptr : blendIndices[0]};
    uint64_t offsets[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
    {
        if (!elements[i])
            continue;
        offsets[i] = declaration->GetElementOffset(elements[i]);
        // An element may end exactly at the stride: with a stride of 32, 16 bytes of weights fit
        // at offset 16 but not at offset 20, where they would end at 36.
        if (offsets[i] + VeVertexElement::GetElementSize(elements[i]->GetType()) > stride)
        {
            Log("Sort stream element lies outside the vertex buffer's vertices.", __LINE__);
            return false;
        }
    }
    if (count > 0xFFFFFFFFu || !HoldsBytes(item->data, count * stride))
    {
        Log("Sort stream vertex buffer holds fewer vertices than it declares.", __LINE__);
        return false;
    }

    // Only with both blend elements are the vertices skinned.
    const bool skinned = elements[1] && elements[2];
    if (!vertices.Resize((uint32_t)count))
        return false;
    // With no vertices the payload may be missing, as HoldsBytes accepts that for 0 bytes, so it
    // must not be dereferenced.
    const uint8_t* data = count ? static_cast<const uint8_t*>(item->data->GetData()) : nullptr;
    for (uint64_t v = 0; v < count; ++v)
    {
        const uint8_t* vertex = data + v * stride;
        SortVertex& out = vertices[(uint32_t)v];
        out.key = 0.0f;
        out.keyPass = 0;
        out.influenceCount = 0;
        // Copied bytewise because the stride and offset need not leave the floats aligned.
        memcpy(out.position, vertex + offsets[0], sizeof(out.position));
        if (!skinned)
            continue;
        float w[4];
        memcpy(w, vertex + offsets[1], sizeof(w));
        const uint8_t* b = vertex + offsets[2];
        // Packs the influences that count to the front: weights 0.7, 0, 0.3, 0 with bones 5, 9, 2,
        // 0 become two influences, 0.7 of bone 5 and 0.3 of bone 2. The weights are not rescaled
        // to a sum of 1.
        for (int j = 0; j < 4; ++j)
            if (w[j] > 0.0f)
            {
                out.weights[out.influenceCount] = w[j];
                out.boneIndices[out.influenceCount] = b[j];
                ++out.influenceCount;
            }
    }
    return true;
}

// Turns each chunk's inclusive index range into inclusive face numbers. Indices 6 to 17 are 12
// indices, so the faces are 2 to 5. Ranges are appended, which expects the empty array of a new
// sorter.
bool VeSkinnedGeometrySorter::BuildFaceRanges(const VeArray<uint32_t>& chunkIndices, const VeModelData* modelData)
{
    for (uint32_t index : chunkIndices)
    {
        if (index >= modelData->chunks.GetCount())
        {
            Log("Sorter set up without an effect group.", __LINE__);
            return false;
        }
        const VeModelChunkDesc& chunk = *modelData->chunks[index];
        // Counted in 64 bits: an empty range (last = first - 1) has count 0.
        const int64_t firstIndex = chunk.ibRange[0];
        const int64_t count = (int64_t)chunk.ibRange[1] - firstIndex + 1;
        if (firstIndex % 3 != 0 || count % 3 != 0)
        {
            Log("Index ranges in chunk not aligned on face boundary.  WTF???", __LINE__);
            return false;
        }
        // The remainder test alone lets negative multiples of 3 through, such as a first index of
        // -3, so the sign is tested separately.
        if (firstIndex < 0 || count < 0)
        {
            Log("Sort index range of chunk: " + chunk.name + " lies outside the index buffer.", __LINE__);
            return false;
        }
        FaceRange range;
        // Only the pointer is kept, so the chunk's bone map must outlive the sorter's use of it.
        range.boneMap = chunk.boneMap;
        range.firstFace = (uint32_t)(firstIndex / 3);
        range.empty = count == 0;
        // For an empty range at face 0 the formula would give -1, which becomes the largest
        // unsigned number; firstFace is stored instead.
        range.lastFace = range.empty ? range.firstFace : (uint32_t)(firstIndex / 3 + count / 3 - 1);
        ranges.PushBack(range);
    }
    return true;
}

bool VeSkinnedGeometrySorter::CopyIndices(const VeModelIB* item)
{
    // Counts and sizes are worked out in 64 bits, so the product is not cut off before it is
    // compared with the payload and the buffer.
    const uint64_t count = item->indexCount > 0 ? (uint64_t)item->indexCount : 0;
    if (item->indexSize != 1 && item->indexSize != 2 && item->indexSize != 4)
    {
        Log("Sorted index buffer has an index size other than 1, 2 or 4.", __LINE__);
        return false;
    }
    const uint64_t bytes = count * (uint64_t)item->indexSize;
    if (count > 0xFFFFFFFFu || !HoldsBytes(item->data, bytes))
    {
        Log("Sorted index buffer holds fewer indices than it declares.", __LINE__);
        return false;
    }
    // The sort writes every byte of the item into the GPU buffer.
    if (!indexBuffer.IsValid() || (uint64_t)indexBuffer->GetBufferSize() < bytes)
    {
        Log("Couldn't find index buffer for sorting.", __LINE__);
        return false;
    }
    indexSize = (uint32_t)item->indexSize;
    if (!indexData.Resize((uint32_t)bytes))
        return false;
    if (bytes)
        memcpy(indexData.GetData(), item->data->GetData(), (size_t)bytes);
    faceSize = 3 * indexSize;
    // Division drops an incomplete last triangle: 8 indices make 2 faces, and Sort carries the
    // remaining 2 indices over itself.
    const uint32_t faceCount = (uint32_t)(count / 3);
    if (!faces.Resize(faceCount))
        return false;
    // The faces point into indexData, so that array must not be resized or reassigned after this
    // loop.
    for (uint32_t i = 0; i < faceCount; ++i)
    {
        faces[i].key = 0.0f;
        faces[i].indices = indexData.GetData() + (size_t)i * faceSize;
    }
    return true;
}

bool VeSkinnedGeometrySorter::CheckRanges() const
{
    // The index size is still 0 before CopyIndices has run, hence the guard against dividing by
    // it.
    const uint32_t indexCount = indexSize ? indexData.GetCount() / indexSize : 0;
    for (uint32_t r = 0; r < ranges.GetCount(); ++r)
    {
        const FaceRange& range = ranges[r];
        // An empty range may sit at the very end; any other lies in the faces.
        const bool inside = range.empty ? (uint64_t)range.firstFace * 3 <= indexCount
                                        : range.lastFace < faces.GetCount();
        if (!inside)
        {
            VeString text;
            text.Format("Sort index range %u lies outside the index buffer.", r);
            Log(text, __LINE__);
            return false;
        }
        if (range.empty)
            continue;
        for (uint32_t f = range.firstFace; f <= range.lastFace; ++f)
            for (uint32_t k = 0; k < 3; ++k)
            {
                const uint32_t v = VertexNumber(faces[f].indices + k * indexSize);
                if (v >= vertices.GetCount())
                {
                    Log("Sort index data refers to a vertex the sort stream does not have.", __LINE__);
                    return false;
                }
                // Without a bone map the vertex's bone index is used directly as the matrix
                // number. It can't be checked here, because the matrices arrive only with each
                // Sort; ComputeVertexKey compares it with their count.
                if (!range.boneMap)
                    continue;
                const SortVertex& vertex = vertices[v];
                for (uint32_t j = 0; j < vertex.influenceCount; ++j)
                    if (vertex.boneIndices[j] >= range.boneMap->GetCount())
                    {
                        Log("Sort vertex refers to a bone past its chunk's bone map.", __LINE__);
                        return false;
                    }
            }
    }
    return true;
}

// Reads through memcpy because the bytes carry no alignment promise. The default case means 4
// bytes, as CopyIndices admits only sizes 1, 2 and 4.
uint32_t VeSkinnedGeometrySorter::VertexNumber(const uint8_t* index) const
{
    switch (indexSize)
    {
    case 1:
        return *index;
    case 2:
    {
        uint16_t v;
        memcpy(&v, index, 2);
        return v;
    }
    default:
    {
        uint32_t v;
        memcpy(&v, index, 4);
        return v;
    }
    }
}

// Needs the viewRow of the current view. Storing one row of 4 floats per bone reduces the work for
// each influence to a single dot product. Without bones the array becomes empty, which sends
// ComputeVertexKey down its unskinned path.
void VeSkinnedGeometrySorter::ComputeBoneRows(const VeArray<VeMatrix4>* bones)
{
    const uint32_t n = bones ? bones->GetCount() : 0;
    boneRows.Resize(4 * n);
    for (uint32_t b = 0; b < n; ++b)
    {
        const VeMatrix4& m = (*bones)[b];
        for (int c = 0; c < 4; ++c)
            boneRows[4 * b + c] = viewRow[0] * m.Get(0, c) + viewRow[1] * m.Get(1, c) + viewRow[2] * m.Get(2, c) +
                                  viewRow[3] * m.Get(3, c);
    }
}

float VeSkinnedGeometrySorter::ComputeVertexKey(const SortVertex& vertex, const VeArray<int32_t>* boneMap)
{
    const float* p = vertex.position;
    float depth;
    if (boneRows.IsEmpty() || vertex.influenceCount == 0)
        depth = viewRow[0] * p[0] + viewRow[1] * p[1] + viewRow[2] * p[2] + viewRow[3];
    else
    {
        // The view's depth row carried through each bone: row . (M p) is
        // (row M) . p.
        const uint32_t boneCount = boneRows.GetCount() / 4;
        depth = 0.0f;
        for (uint32_t j = 0; j < vertex.influenceCount; ++j)
        {
            // Signed, so that -1 can mark an index past the bone map; the test below then rejects
            // it along with numbers that have no matrix.
            int64_t b = vertex.boneIndices[j];
            // Set-up checked the indices against the bone map; overlapping
            // ranges may still bring another chunk's faces here.
            if (boneMap)
                b = b < (int64_t)boneMap->GetCount() ? (*boneMap)[(uint32_t)b] : -1;
            // An influence without a matrix falls back to the plain view row, so its share of the
            // depth is that of the unmoved position.
            const float* row = viewRow;
            if (b >= 0 && b < (int64_t)boneCount)
                row = boneRows.GetData() + 4 * b;
            else if (!missingBoneWarned)
            {
                // Warned once per sorter, since the same bone would otherwise be reported for many
                // vertices at every sort.
                missingBoneWarned = true;
                VeString text;
                text.Format("Sorting found no matrix for bone %lld; its vertices are sorted unmoved.", (long long)b);
                Log(text, __LINE__, VE_LOG_WARNING);
            }
            depth += vertex.weights[j] * (row[0] * p[0] + row[1] * p[1] + row[2] * p[2] + row[3]);
        }
    }
    const float key = -depth;
    // A NaN would break the ordering the sort relies on.
    return key == key ? key : -kLargestKey;
}

// Index must be the type that indexSize stands for, as three of them are copied from each face. A
// vertex shared by several triangles of the range is keyed once, at its first use, and marked with
// the pass number.
template <class Index>
bool VeSkinnedGeometrySorter::ComputeFaceKeys(const FaceRange& range)
{
    // Must come before the loop: an empty range stores lastFace equal to firstFace, so the loop
    // would visit a face that isn't its own.
    if (range.empty)
        return true;
    // A new pass per range: a vertex shared with another range is keyed
    // again with that range's bone map.
    if (++keyPass == 0)
    {
        // The counter has wrapped to 0, the number reserved for no key. The old marks are cleared
        // so that none of them can match a pass number that is used again.
        for (SortVertex& vertex : vertices)
            vertex.keyPass = 0;
        keyPass = 1;
    }
    bool ordered = true;
    float previous = kLargestKey;
    SortVertex* const vertexData = vertices.GetData();
    for (uint32_t f = range.firstFace; f <= range.lastFace; ++f)
    {
        SortFace& face = faces[f];
        Index numbers[3];
        memcpy(numbers, face.indices, sizeof(numbers));
        float key = kLargestKey;
        for (uint32_t k = 0; k < 3; ++k)
        {
            SortVertex& vertex = vertexData[numbers[k]];
            if (vertex.keyPass != keyPass)
            {
                vertex.key = ComputeVertexKey(vertex, range.boneMap);
                vertex.keyPass = keyPass;
            }
            // The nearest corner decides: vertex keys 9, 4 and 7 give the face key 4.
            key = std::min(key, vertex.key);
        }
        face.key = key;
        // Equal neighbours still count as ordered: keys 8, 5, 5 need no sort, while 5, 8 do.
        if (key > previous)
            ordered = false;
        previous = key;
    }
    return ordered;
}

bool VeSkinnedGeometrySorter::Sort(const VeCamera* camera, const VeArray<VeMatrix4>* bones)
{
    if (!camera || !indexBuffer.IsValid())
        return false;
    // Row 2 of the view matrix yields a point's depth in view space, the only coordinate the keys
    // need.
    const VeMatrix4 view = camera->GetViewMatrix();
    for (int c = 0; c < 4; ++c)
        viewRow[c] = view.Get(2, c);
    ComputeBoneRows(bones);
    // Each range is sorted by itself, so a triangle never leaves the index range of its chunk and
    // is still drawn with that chunk's bone map.
    for (const FaceRange& range : ranges)
    {
        const bool ordered = indexSize == 1   ? ComputeFaceKeys<uint8_t>(range)
                             : indexSize == 2 ? ComputeFaceKeys<uint16_t>(range)
                                              : ComputeFaceKeys<uint32_t>(range);
        // Skipping is safe for the upload, which takes the faces in their present order either
        // way. When sorting, lastFace is inclusive and std::sort wants an end past the last
        // element, hence the + 1.
        if (ordered)
            continue;
        // Far to near; equal keys end in any order.
        std::sort(faces.GetData() + range.firstFace, faces.GetData() + range.lastFace + 1,
                  [](const SortFace& a, const SortFace& b) { return a.key > b.key; });
    }

    // Discarding drops the old contents, so the full list is written even when no range changed
    // its order. If the lock fails, the new order stays in faces and the next Sort goes on from
    // there.
    uint8_t* out = static_cast<uint8_t*>(indexBuffer->Lock(VeGPUResource::MAP_WRITE_DISCARD, false));
    if (!out)
    {
        Log("Failed to lock index buffer for view-dependent sorting.", __LINE__);
        return false;
    }
    // Goes over all faces, not only those in ranges, so faces that belong to no range keep their
    // place in the buffer.
    for (const SortFace& face : faces)
    {
        memcpy(out, face.indices, faceSize);
        out += faceSize;
    }
    // The indices after the last whole face go back unchanged: the discard
    // left them undefined.
    const uint32_t written = faces.GetCount() * faceSize;
    // With 8 indices of 2 bytes, 2 faces fill 12 of the 16 bytes and the last 4 are copied here.
    if (written < indexData.GetCount())
        memcpy(out, indexData.GetData() + written, indexData.GetCount() - written);
    indexBuffer->Unmap();
    return true;
}
