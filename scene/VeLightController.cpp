#include "scene/VeLightController.h"

#include <cfloat>
#include <cmath>

#include "foundation/VeMatrix4.h"
#include "foundation/VeQuat.h"
#include "scene/VeKeyframeCurve.h"
#include "scene/VeLight.h"

namespace
{

// Whether evaluating the curve writes a value: a keyframe curve without keys
// writes nothing (and logs that it was asked).
bool HasValues(const VeAnimationCurve& curve)
{
    if (curve.GetCurveClass() == VeAnimationCurve::KEYFRAME_CURVE)
        return static_cast<const VeKeyframeCurve&>(curve).GetNumKeys() > 0;
    return true;
}

// The light-set colour is gamma encoded: R, G and B to the power 2.2.
VeVector4 DecodeColor(const VeVector4& value)
{
    return VeVector4(powf(value.x, 2.2f), powf(value.y, 2.2f), powf(value.z, 2.2f), value.w);
}

// The curve's value at t over a preset that stays when nothing is written.
float ReadFloat(const VeAnimationCurve& curve, float t, float preset)
{
    curve.GetValueFloat(t, preset);
    return preset;
}

bool ReadBool(const VeAnimationCurve& curve, float t)
{
    bool value = true;
    curve.GetValueBool(t, value);
    return value;
}

VePoint3 ReadPosition(const VeAnimationCurve& curve, float t, const VePoint3& current)
{
    VeVector3 value(current.x, current.y, current.z);
    curve.GetValueVec3(t, value);
    return VePoint3(value);
}

// The direction the orientation at t turns (0, 0, -1) to.
VeVector3 ReadDirection(const VeAnimationCurve& curve, float t)
{
    VeQuat value(0.0f, 0.0f, 0.0f, 1.0f);
    curve.GetValueQuat(t, value);
    VeMatrix4 rotation;
    value.ToRotationMatrix(rotation);
    return rotation * VeVector3(0.0f, 0.0f, -1.0f);
}

} // namespace

VeLightController::VeLightController(VeAnimationCurvePtr colorCurve, VeAnimationCurvePtr intensityCurve,
                                     VeAnimationCurvePtr emitDiffuseCurve, VeAnimationCurvePtr emitSpecularCurve,
                                     VeAnimationCurvePtr decayRateCurve, VeAnimationCurvePtr positionCurve,
                                     VeAnimationCurvePtr orientationCurve, VeAnimationCurvePtr coneAngleCurve,
                                     VeAnimationCurvePtr penumbraAngleCurve, VeAnimationCurvePtr dropOffCurve,
                                     VeAnimationCurvePtr visibilityCurve)
    : animationLength(0.0f), lastUpdateTime(-(double)FLT_MAX), lastLight(nullptr), color(colorCurve),
      intensity(intensityCurve), emitDiffuse(emitDiffuseCurve), emitSpecular(emitSpecularCurve),
      decayRate(decayRateCurve), position(positionCurve), orientation(orientationCurve),
      coneAngle(coneAngleCurve), penumbraAngle(penumbraAngleCurve), dropOff(dropOffCurve),
      visibility(visibilityCurve)
{
    ComputeAnimationLength();
}

VeLightController::~VeLightController() {}

void VeLightController::ComputeAnimationLength()
{
    const VeAnimationCurvePtr* curves[] = {&color,    &intensity,   &emitDiffuse,   &emitSpecular,
                                           &decayRate, &position,   &orientation,   &coneAngle,
                                           &penumbraAngle, &dropOff, &visibility};
    animationLength = 0.0f;
    for (const VeAnimationCurvePtr* curve : curves)
    {
        if (!curve->IsValid())
            continue;
        // Written so that a length that is not a number never wins.
        const float length = (*curve)->GetAnimationLength();
        if (length > animationLength)
            animationLength = length;
    }
}

void VeLightController::Update(double time, VeLight* light)
{
    if (!light || (time == lastUpdateTime && light == lastLight))
        return;
    lastUpdateTime = time;
    lastLight = light;

    // With no length to wrap to (no curve, or only one-key curves) the
    // curves are read at their start.
    const float t = animationLength > 0.0f ? (float)fmod(time, (double)animationLength) : 0.0f;

    if (color.IsValid())
    {
        VeVector4 value(0.0f, 0.0f, 0.0f, 1.0f);
        color->GetValueVec4(t, value);
        light->SetColor(DecodeColor(value));
    }
    if (intensity.IsValid())
        light->SetIntensity(ReadFloat(*intensity, t, 0.0f));
    if (emitDiffuse.IsValid())
        light->SetDiffuse(ReadBool(*emitDiffuse, t));
    if (emitSpecular.IsValid())
        light->SetSpecular(ReadBool(*emitSpecular, t));
    // The decay rate, the position, the orientation and the cone angle have
    // no preset: a curve that writes nothing leaves the light's value.
    if (decayRate.IsValid() && HasValues(*decayRate))
    {
        int32_t value = light->GetFalloff();
        decayRate->GetValueInt(t, value);
        light->SetFalloff(value);
    }
    if (visibility.IsValid())
        light->SetVisible(ReadBool(*visibility, t));

    const bool hasPosition = position.IsValid() && HasValues(*position);
    const bool hasOrientation = orientation.IsValid() && HasValues(*orientation);
    switch (light->GetType())
    {
    case VeLight::POINT_LIGHT:
    {
        VePointLight* point = static_cast<VePointLight*>(light);
        if (hasPosition)
            point->SetPosition(ReadPosition(*position, t, point->GetPosition()));
        break;
    }
    case VeLight::DIRECTIONAL_LIGHT:
        if (hasOrientation)
            static_cast<VeDirectionalLight*>(light)->SetDirection(ReadDirection(*orientation, t));
        break;
    case VeLight::SPOT_LIGHT:
    {
        VeSpotLight* spot = static_cast<VeSpotLight*>(light);
        if (hasPosition)
            spot->SetPosition(ReadPosition(*position, t, spot->GetPosition()));
        if (hasOrientation)
            spot->SetDirection(ReadDirection(*orientation, t));
        if (dropOff.IsValid())
            spot->SetDropOff(ReadFloat(*dropOff, t, 0.0f));
        float cone = spot->GetConeAngle();
        if (coneAngle.IsValid() && HasValues(*coneAngle))
        {
            cone = ReadFloat(*coneAngle, t, cone);
            spot->SetConeAngle(cone);
        }
        if (penumbraAngle.IsValid())
            spot->SetHotSpotAngle(ReadFloat(*penumbraAngle, t, 0.0f) + cone);
        break;
    }
    }
}
