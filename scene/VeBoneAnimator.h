#pragma once
// Drives one skeleton bone from the curves of an animation set: either one
// matrix curve "bone.<name>" or up to three part curves "bone.<name>.translate"
// (VECTOR3), ".rotate" (QUATERNION) and ".scale" (VECTOR3). It gives the
// bone's local matrix at a time, the matrix one step earlier (for the
// last-frame bone app-updates) and whether its curves cut in an interval.
// The curves are shared with the set; evaluation allocates nothing.

#include "foundation/VeCountedPtr.h"
#include "foundation/VeMatrix4.h"
#include "foundation/VeString.h"
#include "scene/VeAnimationCurve.h"

class VeAnimationSet;

class VeBoneAnimator
{
public:
    // Null after an error when the set has no usable curves for the bone.
    static VeBoneAnimator* Create(const VeAnimationSet& set, const VeString& boneName);

    // At time wrapped by the animator's length (0 for a length of 0).
    void GetBoneMatrix(VeMatrix4& out, float time) const;
    // The value minus the gradient scaled by step, at the wrapped time. A
    // curve that cannot give gradients (a SLERP keyframe curve) keeps its
    // value.
    void GetPreviousBoneMatrix(VeMatrix4& out, float time, float step) const;
    // The times are taken as given.
    bool HasCutInTimeInterval(float start, float end) const;

    float GetLength() const { return m_length; }

private:
    typedef VeCountedPtr<VeAnimationCurve> CurvePtr;
    // A curve and whether it may be asked for a gradient.
    struct Channel
    {
        CurvePtr curve;
        bool gradients = false;
    };

    VeBoneAnimator() : m_length(0.0f) {}
    float Wrap(float time) const;
    void Parts(float t, float step, bool previous, VeMatrix4& out) const;

    float m_length;
    Channel m_bone;
    Channel m_translation;
    Channel m_rotation;
    Channel m_scale;
};
