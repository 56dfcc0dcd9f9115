/*
 * Keeps a controller's camera pointer and the camera's list of controllers in step, and pairs each
 * hold of the view-projection rebuild with a release.
 */
#include "scene/VeCameraController.h"

#include "scene/VeCamera.h"

VeCameraController::~VeCameraController()
{
    SetCamera(nullptr);
}

void VeCameraController::SetCamera(VeCamera* camera)
{
    if (camera == m_camera)
        return;
    if (m_camera)
        m_camera->RemoveController(this);
    m_camera = camera;
    if (m_camera)
        m_camera->AddController(this);
}

VeCameraController::HeldViewProjection::HeldViewProjection(VeCameraController& controller)
    : controller(controller), camera(controller.m_camera)
{
    if (camera)
        camera->HoldViewProjection();
}

VeCameraController::HeldViewProjection::~HeldViewProjection()
{
    // A camera that died meanwhile has nulled m_camera, so the saved pointer is compared before
    // use.
    if (camera && controller.m_camera == camera)
        camera->ReleaseViewProjection();
}
