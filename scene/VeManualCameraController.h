#pragma once
// Flies a camera with the keyboard and the mouse: the mouse turns it while
// the controller has the input focus, the mouse buttons move it forward and
// back, the arrow keys sideways and up and down, the wheel changes the flying
// speed, Insert and Delete the field of view. Turning and moving go through
// velocities that build up and decay; a frame far longer than the recent ones
// is skipped, so that a pause does not throw the camera away.
//
// Also home of the two conversions between a camera's orientation and a pitch
// and yaw in degrees that every turning controller shares.

#include "foundation/VeMatrix4.h"
#include "foundation/VeVector.h"
#include "graphics/VeInputListener.h"
#include "scene/VeCameraController.h"

class VeCamera;

class VeManualCameraController : public VeCameraController, public VeInputListener
{
public:
    VeManualCameraController();
    // Leaves the window manager's input listeners (when a manager exists).
    ~VeManualCameraController() override;

    // The frame at time (seconds): the spike filter, then UpdateRotation and
    // UpdateTranslation with the frame time.
    void Update(double time) override;
    virtual void UpdateRotation(float dt);
    virtual void UpdateTranslation(float dt);

    // Hide the cursor and centre it; show it again.
    void Focused() override;
    void FocusLost() override;
    // The key map: a handled key is accepted; KeyPressed marks every other
    // key not accepted, KeyReleased leaves them as they are. A null event
    // does nothing.
    void KeyPressed(VeKeyEvent* event) override;
    void KeyReleased(VeKeyEvent* event) override;
    // Takes nothing: the mouse is read at each update.
    void MouseMoved(VeMouseMoveEvent* event) override;

    // Stops both velocities at once.
    void FreezeCamera();
    void SetTranslationSpeed(float speed) { translationSpeed = speed; }
    void SetRotationSpeed(float speed) { rotationSpeed = speed; }
    void SetMouseTranslationAccel(float accel) { mouseTranslationAccel = accel; }
    void SetMouseRotationAccel(float accel) { mouseRotationAccel = accel; }

    float GetTranslationSpeed() const { return translationSpeed; }
    float GetRotationSpeed() const { return rotationSpeed; }
    const VeVector3& GetTranslationVelocity() const { return translationVelocity; }
    float GetYawVelocity() const { return yawVelocity; }
    float GetPitchVelocity() const { return pitchVelocity; }
    bool IsFocused() const { return focused; }

    // Pitch and yaw in degrees of a view matrix: positive pitch looks up,
    // positive yaw turns to the left of -z.
    static void ComputePitchAndYaw(const VeMatrix4& view, float& pitch, float& yaw);
    // Orients camera by yaw about +y after pitch about +x (degrees).
    static void MakePitchYawRotation(VeCamera* camera, float pitch, float yaw);

protected:
    // The mouse offset from the window centre, scaled, when focused (the
    // mouse is put back at the centre); zero otherwise.
    void GetMouseRotationInput(float& x, float& y);
    // The held keys in view space (x right, y up, z backwards).
    VeVector3 GetKeyTranslationInput() const;
    void ChangeFieldOfView(float step);

    bool mouseLeft;
    bool mouseRight;
    bool keyLeft;
    bool keyRight;
    bool keyUp;
    bool keyDown;
    bool firstUpdate;
    double lastTime;
    double averageFrameTime;
    VeVector3 translationVelocity;  // world space, length at most 1
    float yawVelocity;
    float pitchVelocity;
    float translationSpeed;  // units per second
    float rotationSpeed;     // degrees per second
    bool focused;
    float mouseTranslationAccel;
    float mouseRotationAccel;
};
