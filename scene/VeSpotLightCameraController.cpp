/*
 * Mirrors a spot light's camera into the controlled camera at each new time. The controller
 * registers with the light as a follower for its whole life, so that whichever dies first can drop
 * the link.
 */
#include "scene/VeSpotLightCameraController.h"

#include "scene/VeCamera.h"
#include "scene/VeLight.h"

VeSpotLightCameraController::VeSpotLightCameraController(VeSpotLight* light)
    : spotLight(light), lastTime(-3.4028234663852886e38)
{
    if (spotLight)
        spotLight->AddFollower(this);
}

VeSpotLightCameraController::~VeSpotLightCameraController()
{
    if (spotLight)
        spotLight->RemoveFollower(this);
}

void VeSpotLightCameraController::Update(double time)
{
    if (time == lastTime)
        return;
    // Recorded before the checks below, so an update without a camera still uses up its time.
    lastTime = time;
    if (!m_camera || !spotLight)
        return;
    // Must precede the copy, or the camera would lag behind the light.
    spotLight->Update(time);
    const VeCamera* source = spotLight->GetCamera();
    m_camera->SetPosition(source->GetPosition());
    m_camera->SetOrientation(source->GetDirection(), source->GetUpVector(), source->GetRightVector());
    float left, right, bottom, top, nearDistance, farDistance;
    source->GetFrustum(left, right, bottom, top, nearDistance, farDistance);
    m_camera->SetFrustum(left, right, bottom, top, nearDistance, farDistance);
}
