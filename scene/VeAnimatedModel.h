#pragma once
// The scene object that puts a model on screen with an optional animation
// set. UpdateObject evaluates the animation at a time (object and chunk
// visibility, the animated bounding box); the draws make the model the
// object manager's current object, hand every chunk its per-draw state and
// draw the chunks one by one as the current chunk, so that app-update
// handlers find what is being drawn. Outside a draw there is no current
// chunk and the model is not current.
//
// The model and the animation set belong to others (the object manager's
// caches or the script): the animated model only points at them.

#include <cstdint>

#include "foundation/VeArray.h"
#include "foundation/VeCountedPtr.h"
#include "scene/VeAnimationCurve.h"
#include "scene/VeAutoDrawableObject.h"
#include "scene/VeModelChunk.h"
#include "scene/VeMorphTargetBlender.h"
#include "scene/VeObject.h"

class VeAnimationSet;
class VeBoneAnimator;
class VeMatrix4;
class VeModel;
class VeMorphTargetInfo;
class VeSkeleton;
class VeSubChunkBoneSet;
class VeTextureSlot;
class VeVertexStreamDecl;

class VeAnimatedModel : public VeObject, public VeAutoDrawableObject
{
public:
    // A null model is refused with an error: the object then has nothing to
    // draw and the widest box.
    VeAnimatedModel(const VeString& name, VeModel* model, VeAnimationSet* animationSet);
    ~VeAnimatedModel() override;

    bool Draw(uint32_t count, const VeString* techniqueProperties) override;
    bool Draw(const VeString& technique) override;
    bool Draw() override;
    bool DrawIndexedTessellated(const VeString& technique, float tessellationFactor) override;
    bool HasMatchingTechnique(uint32_t count, const VeString* techniqueProperties) override;
    VeObjectType GetObjectType() override { return VE_OBJECT_ANIMATED_MODEL; }
    bool UpdateObject(double time) override;
    // Every sub-chunk box in green under its bone, then the object's box in
    // white.
    void DrawBoundingVolumes(const VeBoundingVolumeVisualizer& visualizer) const override;
    // Runs every technique and pass of every chunk once.
    virtual void WarmGPUCache();

    bool DrawAuto(const VeString& technique) override;
    bool DrawAuto(uint32_t primitiveType, const VeString& technique) override;
    // The first chunk of every effect group draws its vertices as points
    // with the technique; true when every group succeeded.
    bool DrawVerticesAsPoints(const VeString& technique);
    // Every chunk draws its range instanceCount times; stops at the first
    // failure.
    bool DrawInstances(const VeString& technique, uint32_t instanceCount);

    // A stream-output skinning pass: the first chunk of an effect group whose
    // options name a "SkinningTechnique", and one skinned buffer per
    // skin-target stream of that chunk.
    struct SkinningPass
    {
        VeModelChunk* chunk;
        VeString technique;
        VeArray<VeCountedPtr<VeGPUVertexBuffer>> targets;
    };
    const VeArray<SkinningPass>& GetSkinningPasses() const { return m_skinningPasses; }
    // Runs every skinning pass with the model current (the updates call it);
    // the object that was current before is current again afterwards.
    void DoStreamOutSkinning();

    void OnEffectReload(VeEffectPtr oldEffect, VeEffectPtr newEffect) override;

    // Around an object reload: drop what was derived from the model and its
    // set, then derive it again and evaluate at the last update time.
    void ReleaseModelState();
    void RebuildModelState();

    bool IsVisible() const { return !m_hidden; }
    float GetAnimationLength() const { return m_animationLength; }
    const VeAnimationSet* GetAnimationSet() const { return m_animationSet; }
    const VeSkeleton* GetSkeleton() const;
    bool IsSortingEnabled() const { return m_sortingEnabled; }
    void SetSortingEnabled(bool enabled) { m_sortingEnabled = enabled; }
    const VeModel* GetModel() const { return m_model; }
    // The chunk being drawn, or null.
    VeModelChunk* GetCurrentChunk() const { return m_currentChunk; }
    double GetLastUpdateTime() const { return m_lastUpdateTime; }

    typedef VeMorphBinding MorphBinding;
    // The blenders made for the model's morph streams, in set-up order.
    const VeArray<VeCountedPtr<VeMorphTargetBlender>>& GetMorphBlenders() const { return m_morphBlenders; }
    // The bone bounding set of a chunk with sub-chunks, or null.
    const VeSubChunkBoneSet* GetSubChunkBoneSet(uint32_t chunkIndex) const;

    // Fills an effect parameter's buffer with the bone matrices (the last
    // frame's, inverse-transposed, as 48-byte rows or 64-byte matrices),
    // re-mapped by the drawing chunk's bone map. False after logging.
    bool UpdateBoneVariable(void* buffer, uint32_t byteCount, bool lastFrame, bool inverseTranspose, bool use4x3);
    // The skinning matrices of the last bone update (null before the first).
    const VeArray<VeMatrix4>* GetCurrentBones() const { return m_currentBones; }
    const VeArray<VeMatrix4>* GetLastFrameBones() const { return m_lastFrameBones; }
    const VeArray<VeMatrix4>* GetCurrentBonesInverseTranspose() const { return m_currentBonesInverseTranspose; }
    const VeArray<VeMatrix4>* GetLastFrameBonesInverseTranspose() const
    {
        return m_lastFrameBonesInverseTranspose;
    }

private:
    typedef VeCountedPtr<VeAnimationCurve> CurvePtr;
    // A chunk that has a visibility curve (held in the chunk's slot of the
    // chunk visibility curves), for the update's loop.
    struct ChunkCurve
    {
        const VeAnimationCurve* curve;
        uint32_t index;
    };

    // The bounding box, bone animators, visibility curves and morph targets
    // derived from the model and the set.
    void SetUpModelState();
    void SetUpBoundingBox();
    void SetUpBoneAnimators();
    void DeleteBoneAnimators();
    void SetUpVisibilityCurves();
    void SetUpMorphTargets();
    void ReleaseMorphTargets();
    // Weights from the curves at t, then every blender accumulates.
    void UpdateMorphWeights(float t);
    static bool IsMorphStream(const VeVertexStreamDecl& declaration);
    const VeMorphTargetInfo* FindMorphTargetInfo(const VeString& effectFile, const VeString& streamName) const;
    static VeTextureSlot* FindMorphStreamSlot(const VeEffect& effect, const VeString& streamName);
    // The visibility at the wrapped time t, then, when visible, the bones,
    // the morph weights and the box.
    void Evaluate(bool wasHidden, float t);
    // t is the update's wrapped time.
    void UpdateBones(bool wasHidden, float t);
    void UpdateVisibility(float t);
    void UpdateBoundingBox(float t);
    void SetUpSkinning();
    // The per-draw state that points into this object, taken back from the
    // chunks.
    void ReleaseChunks();
    // One bone bounding set per chunk that culls its sub-chunks.
    void SetUpSubChunkBounds();
    void ReleaseSubChunkBounds();
    // The sets' matrices become the current bone matrices.
    void UpdateSubChunkBounds();
    void PrepareChunks();
    // The time the curves are read at: time wrapped by the animation length,
    // 0 for a length of 0.
    float WrappedTime(double time) const;
    // Runs drawAll (when there is a model) with the model current and its
    // chunks prepared; afterwards nothing is current, whatever the result.
    template <class DrawAll>
    bool AsCurrentObject(DrawAll drawAll);
    // The loop of the draws: nothing when hidden, else (after sorting, when
    // sort is set) each chunk draws as the current chunk until one fails.
    template <class DrawChunk>
    bool DrawChunks(DrawChunk draw, bool sort);
    // While sorting is enabled, the model's sorters order its faces for the
    // active camera and the current bones; the result is not used.
    void SortGeometry();

    VeModel* m_model;
    VeArray<VeMatrix4>* m_currentBones;
    VeArray<VeMatrix4>* m_currentBonesInverseTranspose;
    VeArray<VeMatrix4>* m_lastFrameBones;
    VeArray<VeMatrix4>* m_lastFrameBonesInverseTranspose;
    VeModelChunk* m_currentChunk;
    VeAnimationSet* m_animationSet;
    VeArray<VeBoneAnimator*> m_boneAnimators; // owned; null for a bone without curves
    // The first chunk of an effect group and the morph results it binds.
    struct MorphRecord
    {
        VeModelChunk* chunk;
        VeArray<MorphBinding> bindings;
    };
    VeArray<MorphRecord> m_morphRecords;
    VeArray<SkinningPass> m_skinningPasses;
    VeArray<VeCountedPtr<VeMorphTargetBlender>> m_morphBlenders;
    // One list per blender, one curve per target (empty where the set lacks it).
    VeArray<VeArray<CurvePtr>> m_morphWeightCurves;
    CurvePtr m_boundingBoxMinCurve;
    CurvePtr m_boundingBoxMaxCurve;
    CurvePtr m_objectVisibilityCurve;
    VeArray<CurvePtr> m_chunkVisibilityCurves;
    VeArray<uint8_t> m_chunkVisibilityFlags;
    VeArray<ChunkCurve> m_chunkCurves;
    struct SubChunkBounds
    {
        uint32_t chunkIndex;
        VeSubChunkBoneSet* set; // owned
    };
    VeArray<SubChunkBounds> m_subChunkBounds;
    float m_animationLength;
    double m_lastUpdateTime;
    // The last update's time wrapped by the animation length: the bone
    // update compares its own wrapped time with it.
    float m_lastWrappedTime;
    bool m_hidden;
    bool m_boneWarningGiven;
    bool m_boneMapWarningGiven;
    bool m_subChunkBoneWarningGiven;
    bool m_sortingEnabled;
};
