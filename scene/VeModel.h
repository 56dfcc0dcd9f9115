#pragma once
// The drawable content of one object archive: its chunks, the vertex
// buffers, index buffers and textures they draw from, the effects they draw
// with (grouped into runs of consecutive chunks that share one effect
// object), the skeleton and the bounding-volume data blocks. A model loads
// its archive through the model-data loader, turns the items into GPU
// resources and chunks, and then discards the model data.

#include "EffectManager/VeEffectReloadListener.h"
#include "foundation/VeArray.h"
#include "foundation/VeCountedPtr.h"
#include "foundation/VeHashMap.h"
#include "foundation/VeList.h"
#include "foundation/VeString.h"
#include "foundation/VeVector.h"
#include "graphics/VeGPUBuffer.h"
#include "graphics/VeGPUTexture.h"
#include "scene/VeModelDataItem.h"
#include "scene/VeMorphTargetInfo.h"
#include "scene/VeSkeleton.h"

class VeArchive;
class VeCamera;
class VeGeometrySorter;
class VeMatrix4;
class VeModelChunk;
class VeModelData;

class VeModel : public VeEffectReloadListener
{
public:
    struct EffectGroup
    {
        VeEffectPtr effect;
        VeArray<uint32_t> chunkIndices; // ascending
    };

    VeModel();
    // Clears the model.
    ~VeModel() override;

    // Opens the file as a zip archive (whatever its extension) and loads it;
    // null after logging.
    static VeModel* LoadFromFile(const VeString& fileName);
    // The load road; false after logging. Resources made before a failing
    // step stay until the model is cleared or deleted.
    static bool Load(VeModel* model, VeArchive* archive);
    // Re-reads the model's archive in place, keeping its effects alive
    // meanwhile. A failed reload leaves the model cleared (its archive name
    // stays) and returns false.
    bool Reload();
    // Deletes the sorters and the chunks and releases the groups, buffers,
    // textures, bounding blocks and skeleton; the archive name stays.
    void Clear();
    // Sorts the faces of every sorted effect group for the camera, skinned by
    // the bone matrices (may be null), in group order; false at the first
    // sorter that fails (the rest do not run) and, without a camera, before
    // any.
    bool SortGeometry(const VeCamera* camera, const VeArray<VeMatrix4>* bones);
    // True when the effect's options hold a "RuntimeSort" entry.
    static bool HasRuntimeSort(const VeEffect* effect);

    VeCountedPtr<VeGPUVertexBuffer> GetVBByName(const VeString& name) const;
    VeGPUIndexBufferPtr GetIBByName(const VeString& name) const;
    VeGPUTexturePtr GetTextureByName(const VeString& name) const;
    VeSkeleton* GetSkeleton() const { return skeleton.get(); }
    VeString GetArchiveName() const { return archiveName; }
    // The "BoundingBox" block's six floats; false without one.
    bool GetBoundingBox(VePoint3& minCorner, VePoint3& maxCorner) const;
    // True when a parameter of an effect-group effect has an "AppUpdate"
    // string annotation equal to name.
    bool HasAppUpdate(const VeString& name) const;

    void OnEffectReload(VeEffectPtr oldEffect, VeEffectPtr newEffect) override;

    VeCountedPtr<VeModelADB> boundingBoxADB;
    VeCountedPtr<VeModelADB> boundingSphereADB;
    VeList<EffectGroup> effectGroups;
    VeHashMap<VeString, VeCountedPtr<VeGPUVertexBuffer>> vertexBuffers;
    VeHashMap<VeString, VeGPUIndexBufferPtr> indexBuffers;
    VeHashMap<VeString, VeGPUTexturePtr> textures;
    VeString archiveName;
    VeArray<VeModelChunk*> chunks; // owned
    // One per "MorphTargetInfo" block in manifest order; empty where the
    // text did not parse.
    VeArray<VeCountedPtr<VeMorphTargetInfo>> morphTargets;
    VeCountedPtr<VeSkeleton> skeleton;
    bool usesBonesInverseTranspose;
    bool usesLastFrameBones;
    bool usesLastFrameBonesInverseTranspose;
    VeArray<VeGeometrySorter*> sorters; // owned; one per sorted effect group

private:
    VeModel(const VeModel&) = delete;
    VeModel& operator=(const VeModel&) = delete;

    bool LoadEffects(VeModelData* data);
    bool CreateVertexBuffers(VeModelData* data, VeArchive* archive);
    bool CreateIndexBuffers(VeModelData* data, VeArchive* archive);
    bool CreateTextures(VeModelData* data, VeArchive* archive);
    bool CreateChunks(VeModelData* data);
    bool LoadBoundingVolumes(VeModelData* data, VeArchive* archive);
    bool LoadMorphTargets(VeModelData* data, VeArchive* archive);
    // Never fails the load: a group whose sorter cannot be made draws
    // unsorted.
    void CreateSorters(VeModelData* data);
    void UpdateAppUpdateFlags();
    void CheckChunkIndexRanges();
};
