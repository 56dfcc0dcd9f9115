#pragma once
// The base of everything that moves a camera once per frame: fly-paths,
// manual and arc-ball controllers, spot lights. The camera is not owned; a
// camera that dies clears the pointer of every controller that drives it,
// so a controller whose camera went has none and its Update does nothing.

class VeCamera;

class VeCameraController
{
public:
    VeCameraController() : m_camera(nullptr) {}
    // Leaves its camera's list of controllers; the camera itself stays.
    virtual ~VeCameraController();
    virtual void Update(double time) = 0;

    VeCamera* GetCamera() const { return m_camera; }
    // Null is allowed; the camera is not owned.
    void SetCamera(VeCamera* camera);

protected:
    VeCamera* m_camera;

    // Holds the camera's view-projection rebuild for the length of an update
    // that moves it more than once (see VeCamera::HoldViewProjection).
    // A camera that goes during the update is not touched again.
    class HeldViewProjection
    {
    public:
        explicit HeldViewProjection(VeCameraController& controller);
        ~HeldViewProjection();
        HeldViewProjection(const HeldViewProjection&) = delete;
        HeldViewProjection& operator=(const HeldViewProjection&) = delete;

    private:
        VeCameraController& controller;
        VeCamera* camera;
    };

private:
    VeCameraController(const VeCameraController&) = delete;
    VeCameraController& operator=(const VeCameraController&) = delete;

    friend class VeCamera;
    // Called by the camera's destructor.
    void CameraDied() { m_camera = nullptr; }
};
