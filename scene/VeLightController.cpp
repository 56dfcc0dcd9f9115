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

// The direction the orientation turns (0, 0, -1) to.
VeVector3 TurnedForward(const VeQuat& orientation)
{
    VeMatrix4 rotation;
    orientation.ToRotationMatrix(rotation);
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
    {
        float value = 0.0f;
        intensity->GetValueFloat(t, value);
        light->SetIntensity(value);
    }
    if (emitDiffuse.IsValid())
    {
        bool value = true;
        emitDiffuse->GetValueBool(t, value);
        light->SetDiffuse(value);
    }
    if (emitSpecular.IsValid())
    {
        bool value = true;
        emitSpecular->GetValueBool(t, value);
        light->SetSpecular(value);
    }
    // The decay rate, the position, the orientation and the cone angle have
    // no preset: a curve that writes nothing leaves the light's value.
    if (decayRate.IsValid() && HasValues(*decayRate))
    {
        int32_t value = light->GetFalloff();
        decayRate->GetValueInt(t, value);
        light->SetFalloff(value);
    }
    if (visibility.IsValid())
    {
        bool value = true;
        visibility->GetValueBool(t, value);
        light->SetVisible(value);
    }

    const bool hasPosition = position.IsValid() && HasValues(*position);
    const bool hasOrientation = orientation.IsValid() && HasValues(*orientation);
    switch (light->GetType())
    {
    case VeLight::POINT_LIGHT:
    {
        VePointLight* point = static_cast<VePointLight*>(light);
        if (hasPosition)
        {
            VeVector3 value(point->GetPosition().x, point->GetPosition().y, point->GetPosition().z);
            position->GetValueVec3(t, value);
            point->SetPosition(VePoint3(value));
        }
        break;
    }
    case VeLight::DIRECTIONAL_LIGHT:
    {
        VeDirectionalLight* directional = static_cast<VeDirectionalLight*>(light);
        if (hasOrientation)
        {
            VeQuat value(0.0f, 0.0f, 0.0f, 1.0f);
            orientation->GetValueQuat(t, value);
            directional->SetDirection(TurnedForward(value));
        }
        break;
    }
    case VeLight::SPOT_LIGHT:
    {
        VeSpotLight* spot = static_cast<VeSpotLight*>(light);
        if (hasPosition)
        {
            VeVector3 value(spot->GetPosition().x, spot->GetPosition().y, spot->GetPosition().z);
            position->GetValueVec3(t, value);
            spot->SetPosition(VePoint3(value));
        }
        if (hasOrientation)
        {
            VeQuat value(0.0f, 0.0f, 0.0f, 1.0f);
            orientation->GetValueQuat(t, value);
            spot->SetDirection(TurnedForward(value));
        }
        if (dropOff.IsValid())
        {
            float value = 0.0f;
            dropOff->GetValueFloat(t, value);
            spot->SetDropOff(value);
        }
        // The cone angle has no preset either.
        float cone = spot->GetConeAngle();
        if (coneAngle.IsValid() && HasValues(*coneAngle))
        {
            coneAngle->GetValueFloat(t, cone);
            spot->SetConeAngle(cone);
        }
        if (penumbraAngle.IsValid())
        {
            float value = 0.0f;
            penumbraAngle->GetValueFloat(t, value);
            spot->SetHotSpotAngle(value + cone);
        }
        break;
    }
    }
}
