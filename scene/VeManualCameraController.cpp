/*
 * Turns held keys and mouse offsets into camera motion, one step per Update. Key events only set
 * flags, the flying speed or the field of view; Update reads the flags and the mouse, drives the
 * velocities and moves the camera. Orientation is not stored here: each turn reads pitch and yaw
 * back from the view matrix, changes them and writes them to the camera. The time step has to be
 * positive, which Update ensures before it calls the two steps.
 */
#include "scene/VeManualCameraController.h"

#include <algorithm>
#include <cmath>

#include "graphics/VeWindowManager.h"
#include "scene/VeCamera.h"

VeManualCameraController::VeManualCameraController()
    : mouseLeft(false),
      mouseRight(false),
      keyLeft(false),
      keyRight(false),
      keyUp(false),
      keyDown(false),
      firstUpdate(true),
      lastTime(0.0),
      averageFrameTime(0.0),
      translationVelocity(0.0f, 0.0f, 0.0f),
      yawVelocity(0.0f),
      pitchVelocity(0.0f),
      translationSpeed(100.0f),
      rotationSpeed(120.0f),
      focused(false),
      mouseTranslationAccel(2.0f),
      mouseRotationAccel(100.0f)
{
}

VeManualCameraController::~VeManualCameraController()
{
    // A controller deleted while it listens is never called again.
    if (VeWindowManager* windows = VeWindowManager::GetExistingPtr())
        windows->RemoveInputListener(this);
}

void VeManualCameraController::Update(double time)
{
    // The first call has no earlier time to measure from, so it only records the time.
    if (firstUpdate)
    {
        lastTime = time;
        firstUpdate = false;
        averageFrameTime = 0.0;
        return;
    }
    double dt = time - lastTime;
    // Stored before the tests below, so the time of a skipped frame is dropped and not added to
    // the next one.
    lastTime = time;
    // A frame of no time (or of a clock that went back) moves nothing and is
    // kept out of the average, like a spike: the mouse scale 1 / (dt x 30)
    // would be infinite, and a negative average would skip every frame after.
    if (dt <= 0.0)
        return;
    // With an average of 0.016 s, a frame above 0.16 s is skipped. A zero average means no history
    // yet, and the frame is accepted whatever its length.
    if (dt > 10.0 * averageFrameTime && averageFrameTime != 0.0)
        return;
    averageFrameTime = 0.5 * dt + 0.5 * averageFrameTime;
    if (!m_camera)
    {
        // Without a camera the velocities are cleared, so one attached later starts from rest.
        FreezeCamera();
        return;
    }
    // Both steps move the camera; its view-projection is rebuilt once.
    const HeldViewProjection held(*this);
    // The turn comes first because UpdateTranslation uses the view matrix to find the directions
    // of the keys.
    UpdateRotation((float)dt);
    UpdateTranslation((float)dt);
}

void VeManualCameraController::GetMouseRotationInput(float& x, float& y)
{
    x = y = 0.0f;
    if (!focused)
        return;
    VeWindowManager* windows = VeWindowManager::GetRef();
    float mx = 0.5f, my = 0.5f;
    windows->GetMousePositionRelative(&mx, &my);
    // Recentring makes the next reading an offset since this one. A reading of 0.6 gives 0.1,
    // times the default 100 is 10.
    windows->SetMousePositionRelative(0.5f, 0.5f);
    x = std::min(std::max(mx - 0.5f, -1.0f), 1.0f) * mouseRotationAccel;
    y = std::min(std::max(my - 0.5f, -1.0f), 1.0f) * mouseRotationAccel;
}

VeVector3 VeManualCameraController::GetKeyTranslationInput() const
{
    // Opposite keys cancel out. The left mouse button gives negative z, which is forward in view
    // space.
    return VeVector3(((keyRight ? 1.0f : 0.0f) - (keyLeft ? 1.0f : 0.0f)) * 2.0f,
                     ((keyUp ? 1.0f : 0.0f) - (keyDown ? 1.0f : 0.0f)) * 2.0f,
                     ((mouseRight ? 1.0f : 0.0f) - (mouseLeft ? 1.0f : 0.0f)) * mouseTranslationAccel);
}

void VeManualCameraController::UpdateRotation(float dt)
{
    float mx, my;
    GetMouseRotationInput(mx, my);
    // Multiplied by dt in the next lines, this cancels the frame time: an offset of 10 adds 10 /
    // 30 = 0.333 to the velocity in a frame of any length. Only the damping of 2.5 per second
    // depends on dt.
    float s = 1.0f / (dt * 30.0f);
    yawVelocity += (mx * s - yawVelocity * 2.5f) * dt;
    pitchVelocity += (my * s - pitchVelocity * 2.5f) * dt;
    float pitch, yaw;
    ComputePitchAndYaw(m_camera->GetViewMatrix(), pitch, yaw);
    // Subtracted because positive pitch looks up and positive yaw turns left, while a positive
    // mouse offset is to lower both.
    pitch -= pitchVelocity * rotationSpeed * dt;
    yaw -= yawVelocity * rotationSpeed * dt;
    // Past 90 degrees the camera would tip over backwards and be upside down.
    if (pitch > 90.0f)
        pitch = 90.0f;
    if (pitch < -90.0f)
        pitch = -90.0f;
    while (yaw >= 360.0f)
        yaw -= 360.0f;
    while (yaw <= -360.0f)
        yaw += 360.0f;
    MakePitchYawRotation(m_camera, pitch, yaw);
}

void VeManualCameraController::UpdateTranslation(float dt)
{
    VeVector3 world = m_camera->GetViewMatrix().RigidInverse() * GetKeyTranslationInput();
    VeVector3 d = world - translationVelocity * 0.75f;
    // The velocity grows at the higher rate and shrinks at the lower. With no key held and a
    // velocity of length 1, d has length 0.75, and a step of 0.1 s leaves about 0.912.
    if ((translationVelocity + d).SquaredLength() > translationVelocity.SquaredLength())
        translationVelocity = translationVelocity + d * (dt * 1.3333334f);
    else
        translationVelocity = translationVelocity + d * (dt * 1.1764705f);
    // The cap makes translationSpeed the top speed: at 100, a frame of 0.016 s moves the camera at
    // most 1.6 units.
    if (translationVelocity.SquaredLength() > 1.0f)
        translationVelocity.Normalize();
    m_camera->SetPosition(m_camera->GetPosition() + translationVelocity * (translationSpeed * dt));
}

void VeManualCameraController::ChangeFieldOfView(float step)
{
    // Without a camera the key is taken and nothing changes.
    if (!m_camera)
        return;
    float f = m_camera->GetFOV() + step;
    // Kept within 1 to 179 degrees, as a perspective frustum degenerates at 0 and 180.
    if (f > 179.0f)
        f = 179.0f;
    if (f < 1.0f)
        f = 1.0f;
    m_camera->SetFrustum(f, m_camera->GetAspectRatio(), m_camera->GetNearPlaneDistance(),
                         m_camera->GetFarPlaneDistance());
}

void VeManualCameraController::FreezeCamera()
{
    // The key flags stay set, so a key still held accelerates the camera again at the next update
    // with a camera.
    translationVelocity = VeVector3(0.0f, 0.0f, 0.0f);
    yawVelocity = 0.0f;
    pitchVelocity = 0.0f;
}

void VeManualCameraController::Focused()
{
    focused = true;
    VeWindowManager* windows = VeWindowManager::GetRef();
    windows->ShowMouse(false);
    // Centred at once, so that the first reading does not turn the camera by wherever the cursor
    // happened to be.
    windows->SetMousePositionRelative(0.5f, 0.5f);
}

void VeManualCameraController::FocusLost()
{
    focused = false;
    VeWindowManager::GetRef()->ShowMouse(true);
}

void VeManualCameraController::KeyPressed(VeKeyEvent* event)
{
    if (!event)
        return;
    bool handled = true;
    switch (event->GetKey())
    {
    case VeKeyEvent::KEY_MOUSE_LEFT:
        mouseLeft = true;
        break;
    case VeKeyEvent::KEY_MOUSE_RIGHT:
        mouseRight = true;
        break;
    case VeKeyEvent::KEY_LEFT:
        keyLeft = true;
        break;
    case VeKeyEvent::KEY_RIGHT:
        keyRight = true;
        break;
    case VeKeyEvent::KEY_UP:
        keyUp = true;
        break;
    case VeKeyEvent::KEY_DOWN:
        keyDown = true;
        break;
    case VeKeyEvent::KEY_DELETE:
        ChangeFieldOfView(-1.0f);
        break;
    case VeKeyEvent::KEY_INSERT:
        ChangeFieldOfView(1.0f);
        break;
    case VeKeyEvent::KEY_MOUSE_WHEEL_UP:
        // Up and down factors are reciprocal, so one notch each way restores the speed: 100 to 110
        // and back to 100, or 180 and back with Alt.
        translationSpeed *= event->IsAltPressed() ? 1.8f : 1.1f;
        break;
    case VeKeyEvent::KEY_MOUSE_WHEEL_DOWN:
        translationSpeed *= event->IsAltPressed() ? 0.5555556f : 0.9090909f;
        break;
    default:
        handled = false;
    }
    event->SetAccepted(handled);
}

void VeManualCameraController::KeyReleased(VeKeyEvent* event)
{
    if (!event)
        return;
    bool* held = nullptr;
    switch (event->GetKey())
    {
    case VeKeyEvent::KEY_MOUSE_LEFT:
        held = &mouseLeft;
        break;
    case VeKeyEvent::KEY_MOUSE_RIGHT:
        held = &mouseRight;
        break;
    case VeKeyEvent::KEY_LEFT:
        held = &keyLeft;
        break;
    case VeKeyEvent::KEY_RIGHT:
        held = &keyRight;
        break;
    case VeKeyEvent::KEY_UP:
        held = &keyUp;
        break;
    case VeKeyEvent::KEY_DOWN:
        held = &keyDown;
        break;
    default:
        // Keys without a held state, such as Insert, Delete and the wheel, leave here before the
        // event is accepted.
        return;
    }
    *held = false;
    event->Accept();
}

void VeManualCameraController::MouseMoved(VeMouseMoveEvent*) {}

void VeManualCameraController::ComputePitchAndYaw(const VeMatrix4& view, float& pitch, float& yaw)
{
    // The third row of the view rotation is the camera's backward axis in world space. (0.5, 0,
    // 0.866) gives yaw 30 and pitch 0.
    VeVector3 b(view.Get(2, 0), view.Get(2, 1), view.Get(2, 2));
    b.Normalize();
    VeVector3 h(b.x, 0.0f, b.z);
    float yawRadians;
    if (h.Length() < 0.000001f)
    {
        // Straight up or down: the right vector gives the yaw.
        VeVector3 r(view.Get(0, 0), view.Get(0, 1), view.Get(0, 2));
        r.Normalize();
        // At pitch 90 and yaw 30 the right vector is (0.866, 0, -0.5); atan2 gives 120 degrees,
        // and taking off 90 restores the 30. The backward axis has no heading left to read there.
        yawRadians = std::atan2(r.x, r.z) - 1.5707964f;
    }
    else
        yawRadians = std::atan2(h.x, h.z);
    // The second argument is the length of the backward axis along the yaw heading, so the pitch
    // keeps its sign and reaches 90 without a division by zero.
    pitch = -std::atan2(b.y, std::sin(yawRadians) * b.x + std::cos(yawRadians) * b.z) * 57.29578f;
    yaw = yawRadians * 57.29578f;
}

void VeManualCameraController::MakePitchYawRotation(VeCamera* camera, float pitch, float yaw)
{
    VeMatrix4 ry, rx;
    ry.MakeFromAxisAngle(VeVector3(0.0f, 1.0f, 0.0f), yaw * 0.017453292f);
    rx.MakeFromAxisAngle(VeVector3(1.0f, 0.0f, 0.0f), pitch * 0.017453292f);
    // Pitch is applied first and yaw about the world's vertical after it, which keeps the right
    // vector level, so no roll builds up.
    VeMatrix4 r = ry * rx;
    // The camera looks along its negative z axis, so the third column is negated for the forward
    // direction.
    camera->SetOrientation(VeVector3(-r.Get(0, 2), -r.Get(1, 2), -r.Get(2, 2)),
                           VeVector3(r.Get(0, 1), r.Get(1, 1), r.Get(2, 1)),
                           VeVector3(r.Get(0, 0), r.Get(1, 0), r.Get(2, 0)));
}
