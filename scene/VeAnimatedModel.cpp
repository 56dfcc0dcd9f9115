/*
 * Plays an animation set on a model and draws the result chunk by chunk. Set-up resolves curves,
 * bone animators, morph blenders and skinning passes by name; UpdateObject then wraps the time and
 * evaluates them into matrices, flags and boxes that this object owns. The model's chunks only
 * borrow these results: PrepareChunks lends them before a draw and ReleaseChunks takes back the
 * bindings afterwards. While a chunk draws, m_currentChunk must name it, because
 * UpdateBoneVariable reads that chunk's bone map to fill the shader's matrices.
 */
#include "scene/VeAnimatedModel.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "EffectManager/VeEffect.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeMatrix4.h"
#include "scene/VeAnimationSet.h"
#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeTextureSlot.h"
#include "EffectManager/VeVertexStreamDecl.h"
#include "scene/VeBoneAnimator.h"
#include "scene/VeCameraManager.h"
#include "scene/VeMorphTargetInfo.h"
#include "scene/VeModel.h"
#include "scene/VeModelChunk.h"
#include "graphics/VeGPUResourceManager.h"
#include "scene/VeBoundingVolumeVisualizer.h"
#include "scene/VeObjectManager.h"
#include "scene/VeSubChunkBoneSet.h"
#include "scene/VeSubChunkVisibility.h"

namespace
{

// The line is passed in so that the log names the caller's place rather than this function's.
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

// GetValue writes through an untyped pointer, so the curve must be of type BOOL.
// SetUpVisibilityCurves checks this once, which is why it is not tested on each read.
inline bool ReadBool(const VeAnimationCurve& curve, float t)
{
    uint8_t value = 0;
    curve.GetValue(t, &value);
    return value != 0;
}

} // namespace

// Both last times start at the lowest float value, so the first UpdateObject at an ordinary time
// does not take the early return for an unchanged time.
VeAnimatedModel::VeAnimatedModel(const VeString& name, VeModel* model, VeAnimationSet* animationSet)
    : VeObject(name), m_model(model), m_currentBones(nullptr), m_currentBonesInverseTranspose(nullptr),
      m_lastFrameBones(nullptr), m_lastFrameBonesInverseTranspose(nullptr), m_currentChunk(nullptr),
      m_animationSet(animationSet),
      m_animationLength(animationSet ? animationSet->GetMaxAnimationLength() : 0.0f),
      m_lastUpdateTime(-3.4028234663852886e38), m_lastWrappedTime(-3.4028234663852886e38f), m_hidden(false),
      m_boneWarningGiven(false), m_boneMapWarningGiven(false), m_subChunkBoneWarningGiven(false),
      m_sortingEnabled(false)
{
    // A missing model is logged but the object is still built: set-up then leaves empty lists and
    // an unbounded box, and the draws have nothing to do.
    if (!model)
        LogError("Animated model created without a model: " + name, __LINE__);
    SetUpModelState();
}

VeAnimatedModel::~VeAnimatedModel()
{
    // The set is not read here: when Lua closes, a set the script passed
    // may already be gone.
    ReleaseModelState();
    // ReleaseModelState only empties these arrays. They are allocated by the first UpdateBones, so
    // they may still be null here, which delete accepts.
    delete m_currentBones;
    delete m_currentBonesInverseTranspose;
    delete m_lastFrameBones;
    delete m_lastFrameBonesInverseTranspose;
}

bool VeAnimatedModel::IsMorphStream(const VeVertexStreamDecl& declaration)
{
    const VeAnnotationMap* annotations = declaration.GetAnnotations();
    return annotations && annotations->GetBool("Morph", false);
}

// Needs a model. Both names must match, so one stream name used by two effect files can have
// separate infos; the first match wins.
const VeMorphTargetInfo* VeAnimatedModel::FindMorphTargetInfo(const VeString& effectFile,
                                                              const VeString& streamName) const
{
    // Texts that did not parse left empty handles.
    for (const VeCountedPtr<VeMorphTargetInfo>& info : m_model->morphTargets)
        if (info.IsValid() && info->effectFileName == effectFile && info->streamName == streamName)
            return info.get();
    return nullptr;
}

// Null means that no texture slot asks for this stream, and SetUpMorphTargets then lets the
// blender write a vertex buffer instead of a texture. A slot without the annotation compares as
// "__UNDEFINED__".
VeTextureSlot* VeAnimatedModel::FindMorphStreamSlot(const VeEffect& effect, const VeString& streamName)
{
    VeTextureSlotMap::Iterator it = effect.GetTextureSlots().Begin();
    while (VeTextureSlotMap::Entry* entry = it.Next())
    {
        const VeAnnotationMap* annotations = entry->value->GetAnnotations();
        const VeString name = annotations ? annotations->GetString("MorphStreamName", "__UNDEFINED__")
                                          : VeString("__UNDEFINED__");
        if (name == streamName)
            return entry->value;
    }
    return nullptr;
}

// Makes one blender for each morph stream of each effect group and collects the bindings under the
// group's first chunk. A stream whose info, texture or blender fails is logged and skipped, and
// the others still morph. PrepareChunks matches the records with a single forward cursor, so they
// have to stay in chunk order.
void VeAnimatedModel::SetUpMorphTargets()
{
    ReleaseMorphTargets();
    if (!m_model)
        return;
    for (const VeModel::EffectGroup& group : m_model->effectGroups)
    {
        if (!group.effect.IsValid() || group.chunkIndices.IsEmpty() ||
            group.chunkIndices[0] >= m_model->chunks.GetCount())
            continue;
        VeModelChunk* first = m_model->chunks[group.chunkIndices[0]];
        const VeString& effectFile = first->GetDescription()->effectFile;
        MorphRecord record;
        record.chunk = first;
        VeVertexStreamDeclMap::Iterator it = group.effect->GetVertexStreamDecls().Begin();
        while (VeVertexStreamDeclMap::Entry* entry = it.Next())
        {
            if (!entry->value || !IsMorphStream(*entry->value))
                continue;
            const VeString& stream = entry->value->GetName();
            const VeMorphTargetInfo* info = FindMorphTargetInfo(effectFile, stream);
            if (!info)
            {
                LogError("Missing morph target info for vertex stream " + stream, __LINE__);
                continue;
            }
            VeGPUTexturePtr texture = m_model->GetTextureByName(info->textureName);
            if (!texture.IsValid())
            {
                VeString text;
                text.AppendFormat("Can't find morph target texture \"%s\"", info->textureName.GetText());
                LogError(text, __LINE__);
                continue;
            }
            VeTextureSlot* slot = FindMorphStreamSlot(*group.effect, stream);
            VeCountedPtr<VeMorphTargetBlender> blender(new VeMorphTargetBlender());
            // The last argument is true when no slot was found. It has to agree with the binding
            // made below, which takes the output texture in one case and the output vertex buffer
            // in the other.
            if (!blender->Initialize(texture, *info, slot == nullptr))
            {
                VeString text;
                text.AppendFormat("Failed to initialize morph target blender.  Morphing for %s will not be done.",
                                  info->effectFileName.GetText());
                LogError(text, __LINE__);
                continue;
            }
            // Blenders and curve lists are parallel arrays: both grow once per blender, even if
            // the curve list is empty for lack of an animation set.
            m_morphBlenders.PushBack(blender);
            VeArray<CurvePtr> curves;
            // A curve that is not found is still stored, as an empty handle, so that position k in
            // the list remains target k of the info.
            if (m_animationSet)
                for (const VeMorphTargetInfo::Target& target : info->targets)
                    curves.PushBack(m_animationSet->GetCurve(target.curveName));
            m_morphWeightCurves.PushBack(curves);
            MorphBinding binding;
            if (slot)
            {
                binding.kind = MorphBinding::TEXTURE_SLOT;
                binding.name = slot->GetName();
                binding.view = blender->GetOutputTexture()->GetDefaultSamplingView();
            }
            else
            {
                binding.kind = MorphBinding::VERTEX_STREAM;
                binding.name = stream;
                binding.vertexBuffer = blender->GetOutputVertexBuffer();
            }
            record.bindings.PushBack(binding);
        }
        // A group without any binding leaves no record, and its first chunk is given null bindings
        // like the rest.
        if (!record.bindings.IsEmpty())
            m_morphRecords.PushBack(record);
    }
}

void VeAnimatedModel::ReleaseMorphTargets()
{
    m_morphRecords.Clear();
    m_morphBlenders.Clear();
    m_morphWeightCurves.Clear();
}

// A target whose curve is missing or not FLOAT gets weight 0. Without an animation set the curve
// lists are empty, so the weights stay as they are. Accumulate has to come after the weights,
// since it blends with them.
void VeAnimatedModel::UpdateMorphWeights(float t)
{
    for (uint32_t j = 0; j < m_morphBlenders.GetCount(); ++j)
    {
        VeArray<float>& weights = m_morphBlenders[j]->GetWeights();
        const VeArray<CurvePtr>& curves = m_morphWeightCurves[j];
        for (uint32_t k = 0; k < curves.GetCount() && k < weights.GetCount(); ++k)
        {
            float weight = 0.0f;
            // A weight curve of another type would write more than a float.
            if (curves[k].IsValid() && curves[k]->GetDataType() == VeAnimationCurve::FLOAT)
                curves[k]->GetValue(t, &weight);
            weights[k] = weight;
        }
        m_morphBlenders[j]->Accumulate();
    }
}

// The array gets one entry per bone in skeleton order, so animator i drives bone i. Null entries
// keep their place, and UpdateBones gives those bones the identity.
void VeAnimatedModel::SetUpBoneAnimators()
{
    DeleteBoneAnimators();
    const VeSkeleton* skeleton = GetSkeleton();
    if (!skeleton || !m_animationSet)
        return;
    for (uint32_t i = 0; i < skeleton->GetNumBones(); ++i)
        m_boneAnimators.PushBack(VeBoneAnimator::Create(*m_animationSet, skeleton->GetBoneByIndex(i)->GetName()));
}

void VeAnimatedModel::DeleteBoneAnimators()
{
    for (VeBoneAnimator* animator : m_boneAnimators)
        delete animator;
    m_boneAnimators.Clear();
}

// Evaluates the animators at the wrapped time t into bone-local matrices, then converts them to
// world space. When the model's shaders also read the previous frame, that pose is kept or
// rebuilt. The arrays are held by pointer so that the two frames can be exchanged without copying
// a matrix.
void VeAnimatedModel::UpdateBones(bool wasHidden, float t)
{
    if (!m_currentBones)
    {
        m_currentBones = new VeArray<VeMatrix4>();
        m_currentBonesInverseTranspose = new VeArray<VeMatrix4>();
        m_lastFrameBones = new VeArray<VeMatrix4>();
        m_lastFrameBonesInverseTranspose = new VeArray<VeMatrix4>();
    }
    const VeSkeleton* skeleton = m_model->GetSkeleton();
    // A model reloaded behind the manager's back may have lost its skeleton.
    if (!skeleton)
        return;
    const bool lastFrame = m_model->usesLastFrameBones || m_model->usesLastFrameBonesInverseTranspose;
    if (lastFrame)
    {
        // The pose of the last update becomes the previous frame, and its older array is reused
        // for the new pose. This must precede the evaluation below, which overwrites the current
        // array.
        std::swap(m_currentBones, m_lastFrameBones);
        std::swap(m_currentBonesInverseTranspose, m_lastFrameBonesInverseTranspose);
    }
    const uint32_t n = m_boneAnimators.GetCount();
    VeArray<VeMatrix4>& current = *m_currentBones;
    current.Resize(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        if (m_boneAnimators[i])
            m_boneAnimators[i]->GetBoneMatrix(current[i], t);
        else
            current[i] = VeMatrix4::IDENTITY;
    }
    if (lastFrame)
    {
        const float c = m_lastWrappedTime;
        VeArray<VeMatrix4>& last = *m_lastFrameBones;
        // The kept pose is no use as the previous frame after a hidden spell, a gap above half a
        // second, a step backwards or a change of bone count. A step backwards includes the loop:
        // with length 2, going from 1.95 to 0.01 gives t < c. On the first update the kept array
        // is empty, so the count differs unless there are no bones.
        bool recompute = wasHidden || t - c > 0.5f || t < c || last.GetCount() != n;
        // A cut in any one bone between the two times also forces the rebuild; otherwise the jump
        // would show up as motion. The loop stops at the first cut found.
        for (uint32_t i = 0; !recompute && i < n; ++i)
            recompute = m_boneAnimators[i] && m_boneAnimators[i]->HasCutInTimeInterval(c, t);
        if (recompute)
        {
            const float d = std::fabs(t - c);
            // A short gap is used as it is, so 0.1 seconds looks back 0.1. A long one, such as the
            // 1.94 seconds left by a loop from 1.95 to 0.01, is replaced by a thirtieth of a
            // second.
            const float step = d <= 0.5f ? d : (float)0.03333333333333333;
            last.Resize(n);
            for (uint32_t i = 0; i < n; ++i)
            {
                if (m_boneAnimators[i])
                    m_boneAnimators[i]->GetPreviousBoneMatrix(last[i], t, step);
                else
                    last[i] = current[i];
            }
            // Only a rebuilt pose is converted. One kept by the swap is in world space already,
            // and a second conversion would apply the parents twice.
            skeleton->ConvertBonesToWorldSpace(last);
        }
    }
    // Comes after the rebuild above, which copies entries of the current array while they are
    // still bone-local.
    skeleton->ConvertBonesToWorldSpace(current);
    // The inverse transpose is what keeps normals perpendicular under uneven scaling. It is taken
    // from the world matrices, so it has to follow the conversion.
    if (m_model->usesBonesInverseTranspose)
    {
        m_currentBonesInverseTranspose->Resize(n);
        for (uint32_t i = 0; i < n; ++i)
            (*m_currentBonesInverseTranspose)[i] = current[i].Inverse().Transpose();
    }
    if (m_model->usesLastFrameBonesInverseTranspose)
    {
        const VeArray<VeMatrix4>& last = *m_lastFrameBones;
        m_lastFrameBonesInverseTranspose->Resize(last.GetCount());
        for (uint32_t i = 0; i < last.GetCount(); ++i)
            (*m_lastFrameBonesInverseTranspose)[i] = last[i].Inverse().Transpose();
    }
}

namespace
{

// One matrix of a bone app-update's buffer: 48 bytes of rows or the 64
// bytes in storage order. The buffer need not be aligned for floats.
inline void WriteMatrix(uint8_t* to, const VeMatrix4& matrix, bool use4x3)
{
    // The matrix is built in an aligned local array and then copied as bytes, which works for an
    // output address of any alignment.
    float elements[16];
    if (use4x3)
    {
        matrix.Transpose3x4(elements);
        memcpy(to, elements, 48);
    }
    else
    {
        matrix.GetAsArray(elements);
        memcpy(to, elements, 64);
    }
}

} // namespace

// Fills a shader's matrix array from one of four sources, chosen by frame and by plain or inverse
// transpose. The chunk being drawn decides the layout: with a bone map slot k takes bone map[k],
// without one it takes bone k. False is returned only if no chunk is set or the buffer size does
// not fit.
bool VeAnimatedModel::UpdateBoneVariable(void* buffer, uint32_t byteCount, bool lastFrame, bool inverseTranspose,
                                         bool use4x3)
{
    if (!m_currentChunk)
    {
        LogError("Tried to handle app-update with no chunk set!", __LINE__);
        return false;
    }
    const VeArray<VeMatrix4>* source = lastFrame ? (inverseTranspose ? m_lastFrameBonesInverseTranspose
                                                                      : m_lastFrameBones)
                                                 : (inverseTranspose ? m_currentBonesInverseTranspose
                                                                     : m_currentBones);
    const uint32_t m = use4x3 ? 48u : 64u;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    if (!source || source->IsEmpty())
    {
        // Writes as many whole identities as fit: 200 bytes at 48 each take 4, and the last 8
        // bytes stay untouched. The result is still true, so missing bones alone do not fail the
        // update.
        for (uint32_t k = 0; k < byteCount / m; ++k)
            WriteMatrix(out + k * m, VeMatrix4::IDENTITY, use4x3);
        if (!m_boneWarningGiven)
        {
            VeString text;
            text.AppendFormat("Object: %s handling bone app-update has no bones, or its animations are missing.",
                              GetName().GetText());
            VeLogManager::GetRef()->Log(text, VE_LOG_WARNING, __FILE__, __LINE__);
            m_boneWarningGiven = true;
        }
        return true;
    }
    const VeArray<int32_t>* boneMap = m_currentChunk->GetDescription()->boneMap;
    if (boneMap)
    {
        const uint32_t n = boneMap->GetCount();
        // The product is formed in 64 bits, so a large map cannot wrap around and pass the test.
        if ((uint64_t)byteCount < (uint64_t)n * m)
        {
            LogError("Buffer for bone app-update is too small!!", __LINE__);
            return false;
        }
        // With the map {5, 2} and 48-byte matrices, bone 5 goes to bytes 0 to 47 and bone 2 to
        // bytes 48 to 95.
        for (uint32_t k = 0; k < n; ++k)
        {
            const int32_t bone = (*boneMap)[k];
            if (bone >= 0 && (uint32_t)bone < source->GetCount())
            {
                WriteMatrix(out + k * m, (*source)[(uint32_t)bone], use4x3);
                continue;
            }
            // Outside the bones: the identity, with one warning per model.
            WriteMatrix(out + k * m, VeMatrix4::IDENTITY, use4x3);
            if (!m_boneMapWarningGiven)
            {
                VeString text;
                text.AppendFormat("Object: %s, chunk %s: bone map entry %d is not one of its %u bones; the identity "
                                  "is used.",
                                  GetName().GetText(), m_currentChunk->GetDescription()->name.GetText(), bone,
                                  source->GetCount());
                VeLogManager::GetRef()->Log(text, VE_LOG_WARNING, __FILE__, __LINE__);
                m_boneMapWarningGiven = true;
            }
        }
        return true;
    }
    // Without a map a buffer smaller than the skeleton is accepted if it holds whole matrices: 60
    // bones need 2880 bytes at 48 each, and a buffer of 2400 receives the first 50. In a larger
    // buffer the bytes past the last bone are left alone.
    uint32_t n = source->GetCount();
    if ((uint64_t)byteCount < (uint64_t)n * m)
    {
        if (byteCount % m != 0)
        {
            LogError("Buffer for bone app-update has inappropriate size! (Not a multiple of matrix size)", __LINE__);
            return false;
        }
        n = byteCount / m;
    }
    for (uint32_t k = 0; k < n; ++k)
        WriteMatrix(out + k * m, (*source)[k], use4x3);
    return true;
}

const VeSkeleton* VeAnimatedModel::GetSkeleton() const
{
    return m_model ? m_model->GetSkeleton() : nullptr;
}

// The remainder is taken in double and only then narrowed, which keeps the fraction exact at large
// times: 7.5 with length 2 gives 1.5. A negative time gives a result that is negative or zero, as
// fmod keeps the sign. Without a length the time is 0.
float VeAnimatedModel::WrappedTime(double time) const
{
    return m_animationLength > 0.0f ? (float)std::fmod(time, (double)m_animationLength) : 0.0f;
}

// The curves are dropped first, so that every way out leaves either a valid pair or none. A model
// without a box becomes unbounded and ignores box curves even if the set has them.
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
        // The two curves are used only as a pair of equal length. Both must be VECTOR3, because
        // UpdateBoundingBox lets GetValue write straight into two points.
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

// Every chunk gets a flag and a curve handle at its own index, while m_chunkCurves lists only the
// chunks that do have a curve, so that updates visit no others. A missing or mistyped curve is
// logged, and its chunk stays visible.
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
    // The object's curve is read into a single byte. If it is dropped here, the object is treated
    // as visible at all times.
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
            // The pointer is not counted: it stays valid because m_chunkVisibilityCurves holds the
            // same curve. The two lists must therefore be cleared together.
            const ChunkCurve chunk = {curve.get(), i};
            m_chunkCurves.PushBack(chunk);
        }
    }
}

bool VeAnimatedModel::UpdateObject(double time)
{
    // An exact comparison: a repeated call with the same time costs nothing and leaves the
    // previous-frame pose in place.
    if (time == m_lastUpdateTime)
        return true;
    const float t = WrappedTime(time);
    // m_hidden is passed by value, before the evaluation changes it. The last times are stored
    // afterwards because UpdateBones still needs the wrapped time of the previous update.
    Evaluate(m_hidden, t);
    m_lastUpdateTime = time;
    m_lastWrappedTime = t;
    return true;
}

// Visibility comes first, and a hidden object skips all the rest, so its bones grow stale;
// wasHidden reports that to UpdateBones on return. Bones precede skinning and the sub-chunk
// bounds, since both read the new matrices.
void VeAnimatedModel::Evaluate(bool wasHidden, float t)
{
    UpdateVisibility(t);
    if (m_hidden)
        return;
    if (!m_boneAnimators.IsEmpty())
        UpdateBones(wasHidden, t);
    DoStreamOutSkinning();
    UpdateMorphWeights(t);
    UpdateBoundingBox(t);
    UpdateSubChunkBounds();
}

void VeAnimatedModel::UpdateVisibility(float t)
{
    // The object's curve is read at t as given, but each chunk's curve repeats by its own length:
    // at t = 4 a curve of length 1.5 is read at 1. A hidden object leaves its chunk flags as they
    // were, and DrawChunks tests m_hidden before they matter.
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

// Chunks without a culler get no entry. The chunk's index is stored instead of a pointer, so users
// can check it against the model's present chunk count.
void VeAnimatedModel::SetUpSubChunkBounds()
{
    ReleaseSubChunkBounds();
    if (!m_model)
        return;
    for (uint32_t k = 0; k < m_model->chunks.GetCount(); ++k)
        if (const VeSubChunkVisibility* culler = m_model->chunks[k]->GetSubChunkCuller())
        {
            const SubChunkBounds bounds = {k, new VeSubChunkBoneSet(*culler)};
            m_subChunkBounds.PushBack(bounds);
        }
}

// The sets are owned through plain pointers, so clearing the array without this loop would leak
// them.
void VeAnimatedModel::ReleaseSubChunkBounds()
{
    for (SubChunkBounds& bounds : m_subChunkBounds)
        delete bounds.set;
    m_subChunkBounds.Clear();
}

// Copies the world matrix of bone boneIndices[j] to matrices[j], so a set needs a matrix slot for
// each of its bone indices. Nothing happens until UpdateBones has run once, and the sets then keep
// the matrices they were created with.
void VeAnimatedModel::UpdateSubChunkBounds()
{
    if (!m_currentBones)
        return;
    const VeArray<VeMatrix4>& bones = *m_currentBones;
    for (SubChunkBounds& bounds : m_subChunkBounds)
    {
        const VeArray<int32_t>& boneIndices = bounds.set->GetBoneIndices();
        VeArray<VeMatrix4>& matrices = bounds.set->GetMatrices();
        for (uint32_t j = 0; j < boneIndices.GetCount(); ++j)
        {
            const int32_t bone = boneIndices[j];
            if (bone >= 0 && static_cast<uint32_t>(bone) < bones.GetCount())
            {
                matrices[j] = bones[static_cast<uint32_t>(bone)];
                continue;
            }
            // The bone number comes from the archive: one it does not have
            // leaves the sub-chunk in its bind pose.
            matrices[j] = VeMatrix4::IDENTITY;
            if (!m_subChunkBoneWarningGiven)
            {
                VeString text;
                text.Format("Sub-chunk bone %d of model %s is not one of its %u bones; the sub-chunk is culled "
                            "in its bind pose.",
                            static_cast<int>(bone), GetName().GetText(), bones.GetCount());
                VeLogManager::GetRef()->Log(text, VE_LOG_WARNING, __FILE__, __LINE__);
                m_subChunkBoneWarningGiven = true;
            }
        }
    }
}

// Null when the chunk has no culler or the index is not known.
const VeSubChunkBoneSet* VeAnimatedModel::GetSubChunkBoneSet(uint32_t chunkIndex) const
{
    for (const SubChunkBounds& bounds : m_subChunkBounds)
        if (bounds.chunkIndex == chunkIndex)
            return bounds.set;
    return nullptr;
}

void VeAnimatedModel::DrawBoundingVolumes(const VeBoundingVolumeVisualizer& visualizer) const
{
    for (const SubChunkBounds& bounds : m_subChunkBounds)
        bounds.set->DrawBoxes(visualizer);
    visualizer.DrawBoundingBox(GetBoundingBox(), VeVector3(1, 1, 1));
}

// Lends this object's results to every chunk of the model. The bindings point into arrays owned
// here, so they must be withdrawn by ReleaseChunks before those arrays change.
void VeAnimatedModel::PrepareChunks()
{
    if (!m_model)
        return;
    for (const SubChunkBounds& bounds : m_subChunkBounds)
        if (bounds.chunkIndex < m_model->chunks.GetCount())
            m_model->chunks[bounds.chunkIndex]->SetBoneBoundingSet(bounds.set);
    // Chunks receive the update time unwrapped, unlike the curves read in this class.
    const float time = (float)m_lastUpdateTime;
    // Both cursors move only forward, so passes and morph records must be in chunk order. With six
    // chunks and passes on chunks 0 and 4, chunks 0 to 3 use the first pass's targets and chunks 4
    // and 5 the second's; a morph record reaches only the chunk it names.
    uint32_t cursor = 0;
    uint32_t passCursor = 0;
    const SkinningPass* pass = nullptr;
    for (uint32_t k = 0; k < m_model->chunks.GetCount(); ++k)
    {
        VeModelChunk* chunk = m_model->chunks[k];
        // A chunk draws from the targets of the last skinning pass it has
        // reached; it binds those of its own skin-target streams.
        if (passCursor < m_skinningPasses.GetCount() && m_skinningPasses[passCursor].chunk == chunk)
            pass = &m_skinningPasses[passCursor++];
        chunk->SetSkinTargets(pass ? &pass->targets : nullptr);
        // Only the first chunk of a group binds the blended results.
        if (cursor < m_morphRecords.GetCount() && m_morphRecords[cursor].chunk == chunk)
            chunk->SetMorphBindings(&m_morphRecords[cursor++].bindings);
        else
            chunk->SetMorphBindings(nullptr);
        // A model reloaded outside the object manager may have gained chunks
        // that have no flag yet: they are visible.
        chunk->SetVisible(k < m_chunkVisibilityFlags.GetCount() ? m_chunkVisibilityFlags[k] != 0 : true);
        chunk->SetAnimationSet(m_animationSet);
        chunk->SetAnimationTime(time);
    }
}

// Brackets a draw: the object becomes current, lends its results, draws and takes them back, also
// when the draw fails. Without a model the callback is not called and the result is true, so
// callbacks may use m_model unchecked. Afterwards no object is current, whichever was before.
template <class DrawAll>
bool VeAnimatedModel::AsCurrentObject(DrawAll drawAll)
{
    VeObjectManager* manager = VeObjectManager::GetPtr();
    manager->SetCurrentObject(this);
    PrepareChunks();
    const bool ok = !m_model || drawAll();
    ReleaseChunks();
    m_currentChunk = nullptr;
    manager->SetCurrentObject(nullptr);
    return ok;
}

void VeAnimatedModel::ReleaseChunks()
{
    // The chunks hold no morph result, bone set or skin target past the
    // draw: they belong to this object, and a chunk drawn on its own
    // afterwards is drawn whole from its own buffers.
    for (MorphRecord& record : m_morphRecords)
        record.chunk->SetMorphBindings(nullptr);
    if (!m_model)
        return;
    for (const SubChunkBounds& bounds : m_subChunkBounds)
        if (bounds.chunkIndex < m_model->chunks.GetCount())
            m_model->chunks[bounds.chunkIndex]->SetBoneBoundingSet(nullptr);
    // All chunks are visited, not just those that start a pass, because PrepareChunks also lends a
    // pass's targets to the chunks after it.
    if (!m_skinningPasses.IsEmpty())
        for (VeModelChunk* chunk : m_model->chunks)
            chunk->SetSkinTargets(nullptr);
}

namespace
{

// The buffer is bound in two roles: the skinning pass writes it as stream output, and later draws
// read it as vertices. It starts without data.
VeCountedPtr<VeGPUVertexBuffer> CreateSkinTarget(const VeModelChunk::SkinTargetStream& record)
{
    return VeGPUResourceManager::GetRef()->CreateResourceVertex(
        VeGPUResource::GPU_RESOURCE_DYNAMIC, record.vertexSize, record.vertexCount, VeCountedPtr<VeMemoryBuffer>(),
        VeGPUResource::BIND_VERTEX_BUFFER | VeGPUResource::BIND_STREAM_OUTPUT, VeString());
}

} // namespace

// A group opts in through its effect's SkinningTechnique option. One pass, run on the group's
// first chunk, then produces the skinned vertices that its chunks draw from.
void VeAnimatedModel::SetUpSkinning()
{
    m_skinningPasses.Clear();
    if (!m_model)
        return;
    for (const VeModel::EffectGroup& group : m_model->effectGroups)
    {
        const VeAnnotationMap* options = group.effect.IsValid() ? group.effect->GetOptions() : nullptr;
        if (!options || group.chunkIndices.IsEmpty() || group.chunkIndices[0] >= m_model->chunks.GetCount())
            continue;
        const VeAnnotationValuePtr value = options->FindKey("SkinningTechnique");
        if (!value.IsValid())
            continue;
        if (value->GetType() != VeAnnotationValue::STRING || !value->GetString())
        {
            LogError("SkinningTechnique option must be string valued.", __LINE__);
            continue;
        }
        VeModelChunk* chunk = m_model->chunks[group.chunkIndices[0]];
        // A bone map belongs to a single chunk, whereas the targets of one pass serve several.
        if (chunk->GetDescription()->boneMap)
        {
            LogError("Cannot do stream out skinning if the model has bone re-maps.", __LINE__);
            continue;
        }
        SkinningPass pass;
        pass.chunk = chunk;
        pass.technique = *value->GetString();
        for (const VeModelChunk::SkinTargetStream& record : chunk->GetSkinTargetStreams())
        {
            // A target that could not be created keeps its place as an empty handle, so target k
            // still belongs to stream k. OnEffectReload tries such places again.
            pass.targets.PushBack(CreateSkinTarget(record));
            if (!pass.targets[pass.targets.GetCount() - 1].IsValid())
                LogError("Failed to create skin target vertex buffer.", __LINE__);
        }
        m_skinningPasses.PushBack(pass);
    }
}

// Runs each pass with this object current, since the skinning shader fetches its matrices through
// UpdateBoneVariable. On return the chunks are released again, so a caller in the middle of a draw
// has to prepare them anew.
void VeAnimatedModel::DoStreamOutSkinning()
{
    if (m_skinningPasses.IsEmpty())
        return;
    VeObjectManager* manager = VeObjectManager::GetPtr();
    // Remembered because this can run while an object is already current, as it does from
    // WarmGPUCache.
    VeObject* previous = manager->GetCurrentObject();
    manager->SetCurrentObject(this);
    PrepareChunks();
    for (SkinningPass& pass : m_skinningPasses)
    {
        m_currentChunk = pass.chunk;
        pass.chunk->DoSOSkinning(pass.technique);
    }
    m_currentChunk = nullptr;
    ReleaseChunks();
    manager->SetCurrentObject(previous);
}

bool VeAnimatedModel::DrawVerticesAsPoints(const VeString& technique)
{
    if (!m_model)
        return false;
    VeObjectManager* manager = VeObjectManager::GetPtr();
    VeObject* previous = manager->GetCurrentObject();
    manager->SetCurrentObject(this);
    PrepareChunks();
    bool ok = true;
    // Only the first chunk of each group is drawn.
    for (const VeModel::EffectGroup& group : m_model->effectGroups)
    {
        if (group.chunkIndices.IsEmpty() || group.chunkIndices[0] >= m_model->chunks.GetCount())
            continue;
        m_currentChunk = m_model->chunks[group.chunkIndices[0]];
        // The draw stands to the left of && so that it still runs after an earlier group has
        // failed; the result is true only if all succeeded.
        ok = m_currentChunk->DrawVBsAsPoints(technique) && ok;
    }
    m_currentChunk = nullptr;
    ReleaseChunks();
    manager->SetCurrentObject(previous);
    return ok;
}

// Stops at the first chunk that fails. Neither m_hidden nor sorting plays a part here, unlike in
// DrawChunks.
bool VeAnimatedModel::DrawInstances(const VeString& technique, uint32_t instanceCount)
{
    return AsCurrentObject([&] {
        for (VeModelChunk* chunk : m_model->chunks)
        {
            m_currentChunk = chunk;
            if (!chunk->DrawInstances(technique, instanceCount))
                return false;
        }
        return true;
    });
}

void VeAnimatedModel::SortGeometry()
{
    if (!m_sortingEnabled || !m_model)
        return;
    // Without an active camera there is no view to sort for: the index
    // buffers keep their last order.
    const VeCamera* camera = VeCameraManager::GetPtr()->GetActiveCamera();
    // The bones may be null, when no bone update has happened yet.
    if (camera)
        m_model->SortGeometry(camera, m_currentBones);
}

// Common path of the draws that treat all chunks alike. A hidden object counts as drawn, and the
// first failing chunk ends the draw with false. Sorting takes place inside the bracket, after the
// chunks are prepared and before the first is drawn.
template <class DrawChunk>
bool VeAnimatedModel::DrawChunks(DrawChunk draw, bool sort)
{
    if (m_hidden)
        return true;
    return AsCurrentObject([&] {
        if (sort)
            SortGeometry();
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
    return DrawChunks([](VeModelChunk* chunk) { return chunk->Draw(); }, true);
}

bool VeAnimatedModel::Draw(const VeString& technique)
{
    return DrawChunks([&](VeModelChunk* chunk) { return chunk->Draw(technique); }, true);
}

bool VeAnimatedModel::DrawIndexedTessellated(const VeString& technique, float tessellationFactor)
{
    return DrawChunks(
        [&](VeModelChunk* chunk) { return chunk->DrawIndexedTessellated(technique, tessellationFactor); }, true);
}

bool VeAnimatedModel::DrawAuto(const VeString& technique)
{
    // Sorting is off for both DrawAuto forms, so they leave the index buffers in their last order.
    return DrawChunks([&](VeModelChunk* chunk) { return chunk->DrawAuto(technique); }, false);
}

bool VeAnimatedModel::DrawAuto(uint32_t primitiveType, const VeString& technique)
{
    return DrawChunks([&](VeModelChunk* chunk) { return chunk->DrawAuto(primitiveType, technique); }, false);
}

// Each effect group picks its own technique by the given properties. A group without a match is
// skipped and is no failure, so true can mean that nothing was drawn; HasMatchingTechnique tells
// the two apart.
bool VeAnimatedModel::Draw(uint32_t count, const VeString* techniqueProperties)
{
    if (m_hidden)
        return true;
    return AsCurrentObject([&] {
        SortGeometry();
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

// One matching group is enough; the others may still be skipped by the draw.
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
        DoStreamOutSkinning();
        // Repeated because DoStreamOutSkinning released the chunks when it finished; without it
        // they would be warmed without their skin targets and morph bindings.
        PrepareChunks();
        // The weights at 0, accumulated while the model is current, as the
        // draws are.
        UpdateMorphWeights(0.0f);
        for (VeModelChunk* chunk : m_model->chunks)
        {
            m_currentChunk = chunk;
            chunk->WarmGPUCache();
        }
        return true;
    });
}

void VeAnimatedModel::OnEffectReload(VeEffectPtr, VeEffectPtr newEffect)
{
    // The chunks have rebuilt their skin-target streams against the new
    // effect: a target is made again only where it is missing, too small or
    // of another vertex size.
    for (SkinningPass& pass : m_skinningPasses)
    {
        if (pass.chunk->GetEffect().get() != newEffect.get())
            continue;
        // The lists are matched by position. Targets beyond the new stream count are kept and
        // simply not visited.
        const VeArray<VeModelChunk::SkinTargetStream>& records = pass.chunk->GetSkinTargetStreams();
        for (uint32_t k = 0; k < records.GetCount(); ++k)
        {
            // One push is enough, since k rises by one and so is at most equal to the count here.
            if (k >= pass.targets.GetCount())
                pass.targets.PushBack(VeCountedPtr<VeGPUVertexBuffer>());
            const VeCountedPtr<VeGPUVertexBuffer>& target = pass.targets[k];
            // A larger target is kept: one for 1000 vertices serves a stream of 800, provided the
            // vertex size is the same.
            if (target.IsValid() && target->GetNumVertices() >= records[k].vertexCount &&
                target->GetVertexSize() == records[k].vertexSize)
                continue;
            VeCountedPtr<VeGPUVertexBuffer> grown = CreateSkinTarget(records[k]);
            // On failure the old target remains in its place.
            if (grown.IsValid())
                pass.targets[k] = grown;
            else
                LogError("Failed to create a new skin target during effect reload.", __LINE__);
        }
    }
}

// Drops all that was derived from the model and the set, but keeps both pointers and the matrix
// arrays themselves. Emptied arrays make UpdateBoneVariable write identities, and make the next
// UpdateBones rebuild the previous frame. The warning flags are reset so that a changed model can
// warn once more.
void VeAnimatedModel::ReleaseModelState()
{
    m_skinningPasses.Clear();
    DeleteBoneAnimators();
    ReleaseSubChunkBounds();
    m_subChunkBoneWarningGiven = false;
    ReleaseMorphTargets();
    for (VeArray<VeMatrix4>* bones :
         {m_currentBones, m_currentBonesInverseTranspose, m_lastFrameBones, m_lastFrameBonesInverseTranspose})
        if (bones)
            bones->Clear();
    m_boneWarningGiven = false;
    m_boneMapWarningGiven = false;
    m_objectVisibilityCurve = CurvePtr();
    m_chunkVisibilityCurves.Clear();
    m_chunkCurves.Clear();
    m_chunkVisibilityFlags.Clear();
    m_boundingBoxMinCurve = CurvePtr();
    m_boundingBoxMaxCurve = CurvePtr();
}

// Every step clears its own results before filling them, so this can be repeated without
// ReleaseModelState in between.
void VeAnimatedModel::SetUpModelState()
{
    SetUpBoundingBox();
    SetUpBoneAnimators();
    SetUpVisibilityCurves();
    SetUpSkinning();
    SetUpMorphTargets();
    SetUpSubChunkBounds();
}

// Evaluates at once because the last update time is unchanged: an UpdateObject with that same time
// would return early and leave the new state unevaluated. Passing true for wasHidden keeps
// matrices of the old state from serving as the previous frame.
void VeAnimatedModel::RebuildModelState()
{
    SetUpModelState();
    // At the wrapped time, as an update reads it: the time as stored would
    // clamp every curve at its end while the demo time stands still.
    Evaluate(true, WrappedTime(m_lastUpdateTime));
}
