#pragma once
// An eye: a position and an orientation, a perspective or orthographic view
// volume, the view, projection and view-projection matrices that follow from
// them, the culling frustum of that volume, and four depth-of-field values
// that fly-paths set and draw scripts read.
//
// View space is right-handed: the camera looks along -z, x points right and
// y up. Projections map view-space depth -near to 0 and -far to 1. Every
// setter of position, orientation or view volume leaves the three matrices
// and the frustum consistent before it returns; a refused call changes
// nothing.

#include <cstdint>

#include "foundation/VeArray.h"
#include "foundation/VeFrustum.h"
#include "foundation/VeMatrix4.h"
#include "foundation/VeQuat.h"
#include "foundation/VeVector.h"

class VeCameraController;

class VeCamera
{
public:
    // At the origin looking down -z with up +y; field of view 90, aspect 1,
    // near 1, far 100000.
    VeCamera();
    // Clears the camera manager's active camera when it is this one, leaves
    // every controller that drives it without a camera, and makes the Lua
    // values that stand for it read as missing objects.
    virtual ~VeCamera();

    void SetPosition(const VePoint3& position);
    const VePoint3& GetPosition() const { return m_position; }

    // Each vector is normalised on its own; they are not made orthogonal.
    void SetOrientation(const VeVector3& direction, const VeVector3& up, const VeVector3& right);
    // The quaternion turns world space into view space: the rotation part of
    // the view matrix becomes its rotation matrix.
    void SetOrientation(const VeQuat& rotation);
    // Looks from the position at point, with up made orthogonal to the view
    // direction. Refused (logged) when point is at the position or up is
    // parallel to the view direction.
    void SetLookAt(const VePoint3& point, const VeVector3& up);
    const VeVector3& GetDirection() const { return m_direction; }
    const VeVector3& GetUpVector() const { return m_up; }
    const VeVector3& GetRightVector() const { return m_right; }

    // Perspective with a horizontal field of view in degrees (0 < fov <= 180)
    // and aspect ratio width / height (> 0); refused (logged) otherwise.
    void SetFrustum(float fieldOfView, float aspectRatio, float nearDistance, float farDistance);
    // Off-centre perspective; the extents lie on the near plane. The field
    // of view is kept.
    void SetFrustum(float left, float right, float bottom, float top, float nearDistance, float farDistance);
    void SetOrthoFrustum(float width, float aspectRatio, float nearDistance, float farDistance);
    void SetOrthoFrustum(float left, float right, float bottom, float top, float nearDistance,
                         float farDistance);
    void GetFrustum(float& left, float& right, float& bottom, float& top, float& nearDistance,
                    float& farDistance) const;
    const VeFrustum& GetFrustum() const
    {
        RefreshViewProjection();
        return m_frustum;
    }

    bool IsOrthogonalProjection() const { return m_orthographic; }
    float GetAspectRatio() const { return m_aspectRatio; }
    float GetFOV() const { return m_fieldOfView; }
    float GetNearPlaneDistance() const { return m_near; }
    float GetFarPlaneDistance() const { return m_far; }

    const VeMatrix4& GetViewMatrix() const { return m_view; }
    const VeMatrix4& GetProjectionMatrix() const { return m_projection; }
    const VeMatrix4& GetViewProjectionMatrix() const
    {
        RefreshViewProjection();
        return m_viewProjection;
    }

    // One face of a cube map seen from position: face 0-5 in the order +X,
    // -X, +Y, -Y, +Z, -Z, with a 90-degree square frustum. A face above 5 is
    // refused (logged).
    void SetCubemapCamera(uint32_t face, const VePoint3& position, float nearDistance, float farDistance);
    // Keeps the position, looks at the sphere's centre and fits the field of
    // view and the clip planes to the sphere.
    void ZoomOnSphere(const VePoint3& centre, float radius);

    // Depth of field: plain values, nothing inside the camera reads them.
    bool IsDOFEnabled() const { return m_dofEnabled; }
    void SetDOFEnabled(bool enabled) { m_dofEnabled = enabled; }
    float GetFocusDistance() const { return m_focusDistance; }
    void SetFocusDistance(float distance) { m_focusDistance = distance; }
    float GetFStop() const { return m_fStop; }
    void SetFStop(float fStop) { m_fStop = fStop; }
    float GetFocalLength() const { return m_focalLength; }
    void SetFocalLength(float length) { m_focalLength = length; }

private:
    friend class VeCameraController;
    // Kept by VeCameraController::SetCamera.
    void AddController(VeCameraController* controller) { m_controllers.PushBack(controller); }
    void RemoveController(VeCameraController* controller);
    // While held (by a controller's update, which moves the camera more
    // than once), the view-projection matrix and the frustum are rebuilt
    // once at the release instead of at every move; reading either rebuilds
    // it at once.
    void HoldViewProjection() { ++m_holds; }
    void ReleaseViewProjection()
    {
        if (m_holds > 0 && --m_holds == 0)
            RefreshViewProjection();
    }

    VeCamera(const VeCamera&) = delete;
    VeCamera& operator=(const VeCamera&) = delete;

    // Rebuilds the view matrix from the position and the three vectors, then
    // the view-projection matrix and the frustum.
    void UpdateViewMatrix();
    // Normalises the three orientation vectors, each on its own, then
    // updates the view.
    void NormaliseOrientation();
    // Rebuilds the projection matrix from the extents and distances, then
    // the view-projection matrix and the frustum.
    void UpdateProjectionMatrix();
    void UpdateViewProjection();
    // Rebuilds what a held update left stale.
    void RefreshViewProjection() const
    {
        if (m_stale)
            RebuildViewProjection();
    }
    void RebuildViewProjection() const;
    // Stores the extents, distances and form, then updates the projection.
    void SetViewVolume(float left, float right, float bottom, float top, float nearDistance, float farDistance,
                       bool orthographic);
    // SetLookAt's work; false (after logging) when refused.
    bool LookAt(const VePoint3& point, const VeVector3& up);

    VeMatrix4 m_view;
    VeMatrix4 m_projection;
    mutable VeMatrix4 m_viewProjection;
    VePoint3 m_position;
    VeVector3 m_direction;
    VeVector3 m_up;
    VeVector3 m_right;
    float m_aspectRatio;
    float m_fieldOfView;
    float m_fStop;
    float m_focusDistance;
    float m_focalLength;
    bool m_dofEnabled;
    float m_near;
    float m_far;
    float m_left;
    float m_rightExtent;
    float m_bottom;
    float m_top;
    bool m_orthographic;
    mutable VeFrustum m_frustum;
    mutable bool m_stale = false;
    uint32_t m_holds = 0;
    // The controllers that drive this camera, not owned.
    VeArray<VeCameraController*> m_controllers;
};
