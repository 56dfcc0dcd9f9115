#pragma once
// Makes a camera look through a spot light: each update lets the light's own
// controller animate it, then copies the light camera's position,
// orientation and frustum into the controlled camera. The light is not
// owned; one that dies is forgotten, after which the controller does nothing.

#include "scene/VeCameraController.h"

class VeSpotLight;

class VeSpotLightCameraController : public VeCameraController
{
public:
    // A null light gives a controller that does nothing.
    explicit VeSpotLightCameraController(VeSpotLight* light);
    ~VeSpotLightCameraController() override;

    // Nothing when time is that of the last update, without a camera or
    // without a light.
    void Update(double time) override;
    VeSpotLight* GetSpotLight() const { return spotLight; }

private:
    friend class VeSpotLight;
    // Called by the light's destructor.
    void LightDied() { spotLight = nullptr; }

    VeSpotLight* spotLight;
    double lastTime;
};
