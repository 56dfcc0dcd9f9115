#pragma once
// Animates a light from the curves of a light set: each update reads the
// curves at the time (wrapped to the animation length) and writes the values
// into the light. Several lights may share one controller; the curves are
// shared with the set they came from, so a controller outlives its set.

#include "foundation/VeCountedPtr.h"
#include "scene/VeAnimationCurve.h"

class VeLight;

typedef VeCountedPtr<VeAnimationCurve> VeAnimationCurvePtr;

class VeLightController
{
public:
    // The curve handles in field order; any may be empty.
    VeLightController(VeAnimationCurvePtr color, VeAnimationCurvePtr intensity, VeAnimationCurvePtr emitDiffuse,
                      VeAnimationCurvePtr emitSpecular, VeAnimationCurvePtr decayRate, VeAnimationCurvePtr position,
                      VeAnimationCurvePtr orientation, VeAnimationCurvePtr coneAngle,
                      VeAnimationCurvePtr penumbraAngle, VeAnimationCurvePtr dropOff,
                      VeAnimationCurvePtr visibility);
    virtual ~VeLightController();

    // Writes the curve values at time into light. A second update of the
    // same light at the same time changes nothing; a null light does
    // nothing.
    virtual void Update(double time, VeLight* light);

    // The largest length of the present curves, at least 0.
    float GetAnimationLength() const { return animationLength; }
    double GetLastUpdateTime() const { return lastUpdateTime; }

    const VeAnimationCurvePtr& GetColorCurve() const { return color; }
    const VeAnimationCurvePtr& GetIntensityCurve() const { return intensity; }
    const VeAnimationCurvePtr& GetEmitDiffuseCurve() const { return emitDiffuse; }
    const VeAnimationCurvePtr& GetEmitSpecularCurve() const { return emitSpecular; }
    const VeAnimationCurvePtr& GetDecayRateCurve() const { return decayRate; }
    const VeAnimationCurvePtr& GetPositionCurve() const { return position; }
    const VeAnimationCurvePtr& GetOrientationCurve() const { return orientation; }
    const VeAnimationCurvePtr& GetConeAngleCurve() const { return coneAngle; }
    const VeAnimationCurvePtr& GetPenumbraAngleCurve() const { return penumbraAngle; }
    const VeAnimationCurvePtr& GetDropOffCurve() const { return dropOff; }
    const VeAnimationCurvePtr& GetVisibilityCurve() const { return visibility; }

private:
    VeLightController(const VeLightController&) = delete;
    VeLightController& operator=(const VeLightController&) = delete;

    void ComputeAnimationLength();

    float animationLength;
    double lastUpdateTime;
    // The light of the last update, only compared, never dereferenced: a
    // shared controller updates every light that holds it.
    const VeLight* lastLight;
    VeAnimationCurvePtr color;
    VeAnimationCurvePtr intensity;
    VeAnimationCurvePtr emitDiffuse;
    VeAnimationCurvePtr emitSpecular;
    VeAnimationCurvePtr decayRate;
    VeAnimationCurvePtr position;
    VeAnimationCurvePtr orientation;
    VeAnimationCurvePtr coneAngle;
    VeAnimationCurvePtr penumbraAngle;
    VeAnimationCurvePtr dropOff;
    VeAnimationCurvePtr visibility;
};

typedef VeCountedPtr<VeLightController> VeLightControllerPtr;
