#include "scene/VeAnimatedModel.h"

#include <cmath>

#include "EffectManager/VeEffect.h"
#include "foundation/VeLogManager.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeModel.h"
#include "scene/VeModelChunk.h"
#include "scene/VeObjectManager.h"

namespace
{

void LogError(const VeString& text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

// The widest box: an object without a box of its own is never culled.
const VeBoundingBox kUnboundedBox(VePoint3(-1e10f, -1e10f, -1e10f), VePoint3(1e10f, 1e10f, 1e10f));

// A curve's time wrapped by its own length; 0 for a length of 0.
inline float Wrap(float t, float length)
{
    return length > 0.0f ? std::fmod(t, length) : 0.0f;
}

inline bool ReadBool(const VeAnimationCurve& curve, float t)
{
    uint8_t value = 0;
    curve.GetValue(t, &value);
    return value != 0;
}

} // namespace

VeAnimatedModel::VeAnimatedModel(const VeString& name, VeModel* model, VeAnimationSet* animationSet)
    : VeObject(name), m_model(model), m_currentChunk(nullptr), m_animationSet(animationSet),
      m_animationLength(animationSet ? animationSet->GetMaxAnimationLength() : 0.0f),
      m_lastUpdateTime(-3.4028234663852886e38), m_hidden(false), m_sortingEnabled(false)
{
    if (!model)
        LogError("Animated model created without a model: " + name, __LINE__);
    SetUpBoundingBox();
    SetUpVisibilityCurves();
}

VeAnimatedModel::~VeAnimatedModel()
{
    // The set is not read here: when Lua closes, a set the script passed
    // may already be gone.
    ReleaseModelState();
}

const VeSkeleton* VeAnimatedModel::GetSkeleton() const
{
    return m_model ? m_model->GetSkeleton() : nullptr;
}

float VeAnimatedModel::WrappedTime(double time) const
{
    return m_animationLength > 0.0f ? (float)std::fmod(time, (double)m_animationLength) : 0.0f;
}

void VeAnimatedModel::SetUpBoundingBox()
{
    m_boundingBoxMinCurve = CurvePtr();
    m_boundingBoxMaxCurve = CurvePtr();
    VePoint3 lo, hi;
    if (!m_model || !m_model->GetBoundingBox(lo, hi))
    {
        SetBoundingBox(kUnboundedBox);
        return;
    }
    if (m_animationSet)
    {
        CurvePtr minCurve = m_animationSet->GetCurve("BoundingBoxMin");
        CurvePtr maxCurve = m_animationSet->GetCurve("BoundingBoxMax");
        if (minCurve.IsValid() && maxCurve.IsValid() &&
            minCurve->GetAnimationLength() == maxCurve->GetAnimationLength() &&
            minCurve->GetDataType() == VeAnimationCurve::VECTOR3 &&
            maxCurve->GetDataType() == VeAnimationCurve::VECTOR3)
        {
            m_boundingBoxMinCurve = minCurve;
            m_boundingBoxMaxCurve = maxCurve;
        }
    }
    SetBoundingBox(VeBoundingBox(lo, hi));
}

void VeAnimatedModel::SetUpVisibilityCurves()
{
    const uint32_t chunkCount = m_model ? m_model->chunks.GetCount() : 0;
    m_objectVisibilityCurve = CurvePtr();
    m_chunkVisibilityCurves.Clear();
    m_chunkCurves.Clear();
    m_chunkVisibilityFlags.Clear();
    for (uint32_t i = 0; i < chunkCount; ++i)
    {
        m_chunkVisibilityFlags.PushBack(1);
        m_chunkVisibilityCurves.PushBack(CurvePtr());
    }
    if (!m_animationSet)
        return;
    m_objectVisibilityCurve = m_animationSet->GetCurve("ObjectVisibility");
    if (m_objectVisibilityCurve.IsValid() && m_objectVisibilityCurve->GetDataType() != VeAnimationCurve::BOOL)
    {
        LogError("Object visibility curve isn't of type BOOL", __LINE__);
        m_objectVisibilityCurve = CurvePtr();
    }
    for (uint32_t i = 0; i < chunkCount; ++i)
    {
        const VeString& curveName = m_model->chunks[i]->GetDescription()->visibilityCurveName;
        if (curveName.IsEmpty())
            continue;
        CurvePtr curve = m_animationSet->GetCurve(curveName);
        VeString message;
        if (!curve.IsValid())
        {
            message.AppendFormat("Chunk visibility curve: '%s'  not found", curveName.GetText());
            LogError(message, __LINE__);
        }
        else if (curve->GetDataType() != VeAnimationCurve::BOOL)
        {
            // A curve of another type would write more than the one-byte flag.
            message.AppendFormat("Chunk visibility curve: '%s' isn't of type BOOL", curveName.GetText());
            LogError(message, __LINE__);
        }
        else
        {
            m_chunkVisibilityCurves[i] = curve;
            const ChunkCurve chunk = {curve.get(), i};
            m_chunkCurves.PushBack(chunk);
        }
    }
}

bool VeAnimatedModel::UpdateObject(double time)
{
    if (time == m_lastUpdateTime)
        return true;
    const float t = WrappedTime(time);
    UpdateVisibility(t);
    if (!m_hidden)
        UpdateBoundingBox(t);
    m_lastUpdateTime = time;
    return true;
}

void VeAnimatedModel::UpdateVisibility(float t)
{
    m_hidden = m_objectVisibilityCurve.IsValid() && !ReadBool(*m_objectVisibilityCurve, t);
    if (m_hidden)
        return;
    // Chunks without a curve keep the flag 1 they were set up with.
    for (const ChunkCurve& chunk : m_chunkCurves)
        m_chunkVisibilityFlags[chunk.index] =
            ReadBool(*chunk.curve, Wrap(t, chunk.curve->GetAnimationLength())) ? 1 : 0;
}

void VeAnimatedModel::UpdateBoundingBox(float t)
{
    if (!m_boundingBoxMinCurve.IsValid() || !m_boundingBoxMaxCurve.IsValid())
        return;
    VePoint3 lo, hi;
    static_assert(sizeof(VePoint3) == 12, "a VECTOR3 value is three packed floats");
    m_boundingBoxMinCurve->GetValue(t, &lo);
    m_boundingBoxMaxCurve->GetValue(t, &hi);
    SetBoundingBox(lo, hi);
}

void VeAnimatedModel::PrepareChunks()
{
    if (!m_model)
        return;
    const float time = (float)m_lastUpdateTime;
    for (uint32_t k = 0; k < m_model->chunks.GetCount(); ++k)
    {
        VeModelChunk* chunk = m_model->chunks[k];
        // A model reloaded outside the object manager may have gained chunks
        // that have no flag yet: they are visible.
        chunk->SetVisible(k < m_chunkVisibilityFlags.GetCount() ? m_chunkVisibilityFlags[k] != 0 : true);
        chunk->SetAnimationSet(m_animationSet);
        chunk->SetAnimationTime(time);
    }
}

template <class DrawAll>
bool VeAnimatedModel::AsCurrentObject(DrawAll drawAll)
{
    VeObjectManager* manager = VeObjectManager::GetPtr();
    manager->SetCurrentObject(this);
    PrepareChunks();
    const bool ok = !m_model || drawAll();
    m_currentChunk = nullptr;
    manager->SetCurrentObject(nullptr);
    return ok;
}

template <class DrawChunk>
bool VeAnimatedModel::DrawChunks(DrawChunk draw)
{
    if (m_hidden)
        return true;
    return AsCurrentObject([&] {
        for (VeModelChunk* chunk : m_model->chunks)
        {
            m_currentChunk = chunk;
            if (!draw(chunk))
                return false;
        }
        return true;
    });
}

bool VeAnimatedModel::Draw()
{
    return DrawChunks([](VeModelChunk* chunk) { return chunk->Draw(); });
}

bool VeAnimatedModel::Draw(const VeString& technique)
{
    return DrawChunks([&](VeModelChunk* chunk) { return chunk->Draw(technique); });
}

bool VeAnimatedModel::DrawIndexedTessellated(const VeString& technique, float tessellationFactor)
{
    return DrawChunks(
        [&](VeModelChunk* chunk) { return chunk->DrawIndexedTessellated(technique, tessellationFactor); });
}

bool VeAnimatedModel::DrawAuto(const VeString& technique)
{
    return DrawChunks([&](VeModelChunk* chunk) { return chunk->DrawAuto(technique); });
}

bool VeAnimatedModel::DrawAuto(uint32_t primitiveType, const VeString& technique)
{
    return DrawChunks([&](VeModelChunk* chunk) { return chunk->DrawAuto(primitiveType, technique); });
}

bool VeAnimatedModel::Draw(uint32_t count, const VeString* techniqueProperties)
{
    if (m_hidden)
        return true;
    return AsCurrentObject([&] {
        for (const VeModel::EffectGroup& group : m_model->effectGroups)
        {
            const VeString* technique =
                group.effect.IsValid() ? group.effect->GetMatchingTechniqueName(count, techniqueProperties) : nullptr;
            if (!technique)
                continue;
            // The name is copied: a chunk's draw may not keep the effect's
            // technique list as it is.
            const VeString name = *technique;
            for (uint32_t index : group.chunkIndices)
            {
                if (index >= m_model->chunks.GetCount())
                    continue;
                m_currentChunk = m_model->chunks[index];
                if (!m_currentChunk->Draw(name))
                    return false;
            }
        }
        return true;
    });
}

bool VeAnimatedModel::HasMatchingTechnique(uint32_t count, const VeString* techniqueProperties)
{
    if (!m_model)
        return false;
    for (const VeModel::EffectGroup& group : m_model->effectGroups)
        if (group.effect.IsValid() && group.effect->GetMatchingTechniqueName(count, techniqueProperties))
            return true;
    return false;
}

void VeAnimatedModel::WarmGPUCache()
{
    AsCurrentObject([&] {
        for (VeModelChunk* chunk : m_model->chunks)
        {
            m_currentChunk = chunk;
            chunk->WarmGPUCache();
        }
        return true;
    });
}

void VeAnimatedModel::OnEffectReload(VeEffectPtr, VeEffectPtr) {}

void VeAnimatedModel::ReleaseModelState()
{
    m_objectVisibilityCurve = CurvePtr();
    m_chunkVisibilityCurves.Clear();
    m_chunkCurves.Clear();
    m_chunkVisibilityFlags.Clear();
    m_boundingBoxMinCurve = CurvePtr();
    m_boundingBoxMaxCurve = CurvePtr();
}

void VeAnimatedModel::RebuildModelState()
{
    SetUpBoundingBox();
    SetUpVisibilityCurves();
    // At the wrapped time, as an update reads it: the time as stored would
    // clamp every curve at its end while the demo time stands still.
    const float t = WrappedTime(m_lastUpdateTime);
    UpdateVisibility(t);
    if (!m_hidden)
        UpdateBoundingBox(t);
}
