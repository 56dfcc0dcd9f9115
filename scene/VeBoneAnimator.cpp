/*
 * Turns the curves of one bone into local matrices. Create does everything that can fail or log:
 * it finds the curves, checks their types, fixes the length and decides which curves may be asked
 * for a gradient. The evaluation methods then only read that state: they wrap the time and either
 * take the matrix curve's value directly or compose translation, rotation and scale in Parts. A
 * matrix curve takes precedence, and when one is found the part curves are not even looked up.
 */
#include "scene/VeBoneAnimator.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "foundation/VeLogManager.h"
#include "foundation/VeQuat.h"
#include "foundation/VeVector.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeKeyframeCurve.h"

namespace
{

// The caller passes its own line, so the log points at the check that failed and not at this
// helper.
void LogError(const VeString& text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

// Keyframe curves in SLERP mode refuse gradients (with an error at every
// call); they are never asked.
bool GivesGradients(const VeAnimationCurve& curve)
{
    // The class test has to come first: the cast is valid only for a keyframe curve, and the &&
    // stops before it for the others.
    return !(curve.GetCurveClass() == VeAnimationCurve::KEYFRAME_CURVE &&
             static_cast<const VeKeyframeCurve&>(curve).GetInterpolationMode() == VeKeyframeCurve::SLERP);
}

// value -= gradient at t scaled by step, over count floats.
void SubtractGradient(const VeAnimationCurve& curve, float t, float step, float* value, uint32_t count)
{
    // Sized for the largest value, the 16 floats of a matrix, so count must not exceed 16. The
    // zeros make elements the curve does not write leave the value as it is.
    float gradient[16] = {};
    // The step goes into the call, so the loop subtracts the result without scaling it again.
    curve.GetGradient(t, gradient, step);
    for (uint32_t i = 0; i < count; ++i)
        value[i] -= gradient[i];
}

} // namespace

VeBoneAnimator* VeBoneAnimator::Create(const VeAnimationSet& set, const VeString& boneName)
{
    // Frees the half-built animator on every early return; the caller owns the pointer that is
    // finally released.
    std::unique_ptr<VeBoneAnimator> animator(new VeBoneAnimator());
    const VeString base = "bone." + boneName;
    CurvePtr bone = set.GetCurve(base);
    if (bone.IsValid())
    {
        // A matrix curve of the wrong type ends the creation; there is no fallback to the part
        // curves.
        if (bone->GetDataType() != VeAnimationCurve::MATRIX)
        {
            LogError("Wrong data type for bone curve for bone named: " + boneName, __LINE__);
            return nullptr;
        }
        animator->m_bone.curve = bone;
        animator->m_length = bone->GetAnimationLength();
    }
    else
    {
        struct Part
        {
            const char* suffix;
            VeAnimationCurve::DataType type;
            const char* message;
            Channel* channel;
        } parts[] = {
            {".translate", VeAnimationCurve::VECTOR3, "Wrong data type for translation curve for bone named: ",
             &animator->m_translation},
            {".rotate", VeAnimationCurve::QUATERNION, "Wrong data type for rotation curve for bone named: ",
             &animator->m_rotation},
            {".scale", VeAnimationCurve::VECTOR3, "Wrong data type for scale curve for bone named: ",
             &animator->m_scale},
        };
        // A missing part is skipped and later takes its neutral value, but a part of the wrong
        // type fails the whole bone.
        for (const Part& part : parts)
        {
            CurvePtr curve = set.GetCurve(base + part.suffix);
            if (!curve.IsValid())
                continue;
            if (curve->GetDataType() != part.type)
            {
                LogError(part.message + boneName, __LINE__);
                return nullptr;
            }
            part.channel->curve = curve;
            // The longest part sets the length: a translation of 2 and a rotation of 3 give 3, so
            // the translation curve is also asked for times between 2 and 3.
            if (curve->GetAnimationLength() > animator->m_length)
                animator->m_length = curve->GetAnimationLength();
        }
        if (!animator->m_translation.curve.IsValid() && !animator->m_rotation.curve.IsValid() &&
            !animator->m_scale.curve.IsValid())
        {
            LogError("Unable to create animator for bone named: " + boneName +
                         ".  The appropriate curves could not be found.",
                     __LINE__);
            return nullptr;
        }
    }
    static const char* const kChannelNames[] = {"matrix", "translation", "rotation", "scale"};
    // Must stay in the order of kChannelNames, as one index reads both.
    Channel* channels[] = {&animator->m_bone, &animator->m_translation, &animator->m_rotation, &animator->m_scale};
    for (int i = 0; i < 4; ++i)
    {
        Channel& channel = *channels[i];
        if (!channel.curve.IsValid())
            continue;
        // Decided once here, so a SLERP curve costs one warning at creation and not an error at
        // every evaluation.
        channel.gradients = GivesGradients(*channel.curve);
        if (!channel.gradients)
            VeLogManager::GetRef()->Log(VeString("The ") + kChannelNames[i] + " curve of bone " + boneName +
                                            " is interpolated by SLERP and gives no gradients: its last-frame "
                                            "value is its current one.",
                                        VE_LOG_WARNING, __FILE__, __LINE__);
    }
    return animator.release();
}

float VeBoneAnimator::Wrap(float time) const
{
    // With a length of 3, a time of 7.5 gives 1.5 and a time of 3 gives 0. fmod keeps the sign, so
    // -1 stays -1. The test avoids fmod by zero, which would give NaN.
    return m_length > 0.0f ? std::fmod(time, m_length) : 0.0f;
}

void VeBoneAnimator::Parts(float t, float step, bool previous, VeMatrix4& out) const
{
    // These neutral values stand in for the parts without a curve; together they make an identity
    // transform.
    VeVector3 translation(0.0f, 0.0f, 0.0f);
    VeQuat rotation(0.0f, 0.0f, 0.0f, 1.0f);
    VeVector3 scale(1.0f, 1.0f, 1.0f);
    // The curves write through untyped pointers and SubtractGradient walks on from the first
    // component, so padding or another component type would corrupt the values.
    static_assert(sizeof(VeVector3) == 12 && sizeof(VeQuat) == 16, "curve values are packed floats");
    if (m_translation.curve.IsValid())
    {
        m_translation.curve->GetValue(t, &translation);
        if (previous && m_translation.gradients)
            SubtractGradient(*m_translation.curve, t, step, &translation.x, 3);
    }
    if (m_rotation.curve.IsValid())
    {
        m_rotation.curve->GetValue(t, &rotation);
        if (previous && m_rotation.gradients)
            SubtractGradient(*m_rotation.curve, t, step, reinterpret_cast<float*>(&rotation), 4);
    }
    if (m_scale.curve.IsValid())
    {
        m_scale.curve->GetValue(t, &scale);
        if (previous && m_scale.gradients)
            SubtractGradient(*m_scale.curve, t, step, &scale.x, 3);
    }
    out.MakeTransform(translation, rotation, scale);
}

void VeBoneAnimator::GetBoneMatrix(VeMatrix4& out, float time) const
{
    const float t = Wrap(time);
    // The matrix curve writes straight into out. For the parts the step of 0 is unused, because
    // previous is false.
    if (m_bone.curve.IsValid())
        m_bone.curve->GetValue(t, &out);
    else
        Parts(t, 0.0f, false, out);
}

void VeBoneAnimator::GetPreviousBoneMatrix(VeMatrix4& out, float time, float step) const
{
    const float t = Wrap(time);
    if (!m_bone.curve.IsValid())
    {
        Parts(t, step, true, out);
        return;
    }
    m_bone.curve->GetValue(t, &out);
    if (m_bone.gradients)
    {
        // The gradient is subtracted from plain floats, so the matrix goes out to an array and
        // back. This relies on the curve giving its gradient in the element order of GetAsArray.
        float elements[16];
        out.GetAsArray(elements);
        SubtractGradient(*m_bone.curve, t, step, elements, 16);
        out.SetFromArray(elements);
    }
}

bool VeBoneAnimator::HasCutInTimeInterval(float start, float end) const
{
    if (m_bone.curve.IsValid())
        return m_bone.curve->HasCutInTimeInterval(start, end);
    // A cut in one part counts as a cut of the whole bone, and the search stops at the first one
    // found.
    for (const Channel* channel : {&m_translation, &m_rotation, &m_scale})
        if (channel->curve.IsValid() && channel->curve->HasCutInTimeInterval(start, end))
            return true;
    return false;
}
