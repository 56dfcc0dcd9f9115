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
#include "scene/VeObject.h"

class VeAnimationSet;
class VeModel;
class VeModelChunk;
class VeSkeleton;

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
    // Runs every technique and pass of every chunk once.
    virtual void WarmGPUCache();

    bool DrawAuto(const VeString& technique) override;
    bool DrawAuto(uint32_t primitiveType, const VeString& technique) override;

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

private:
    typedef VeCountedPtr<VeAnimationCurve> CurvePtr;
    // A chunk that has a visibility curve (held in the chunk's slot of the
    // chunk visibility curves), for the update's loop.
    struct ChunkCurve
    {
        const VeAnimationCurve* curve;
        uint32_t index;
    };

    void SetUpBoundingBox();
    void SetUpVisibilityCurves();
    void UpdateVisibility(float t);
    void UpdateBoundingBox(float t);
    void PrepareChunks();
    // The time the curves are read at: time wrapped by the animation length,
    // 0 for a length of 0.
    float WrappedTime(double time) const;
    // Runs drawAll (when there is a model) with the model current and its
    // chunks prepared; afterwards nothing is current, whatever the result.
    template <class DrawAll>
    bool AsCurrentObject(DrawAll drawAll);
    // The loop of the draws: nothing when hidden, else each chunk draws as
    // the current chunk until one fails.
    template <class DrawChunk>
    bool DrawChunks(DrawChunk draw);

    VeModel* m_model;
    VeModelChunk* m_currentChunk;
    VeAnimationSet* m_animationSet;
    CurvePtr m_boundingBoxMinCurve;
    CurvePtr m_boundingBoxMaxCurve;
    CurvePtr m_objectVisibilityCurve;
    VeArray<CurvePtr> m_chunkVisibilityCurves;
    VeArray<uint8_t> m_chunkVisibilityFlags;
    VeArray<ChunkCurve> m_chunkCurves;
    float m_animationLength;
    double m_lastUpdateTime;
    bool m_hidden;
    bool m_sortingEnabled;
};
