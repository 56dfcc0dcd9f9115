#pragma once
// Lights: a name, a kind, a colour with an intensity, switches for
// visibility and for diffuse and specular emission, a distance falloff and
// an optional controller that animates the light from a light set.
//
// A point light has a position, a directional light a direction; a spot
// light keeps its position, orientation, view volume and matrices in a
// camera of its own, whose field of view is the cone angle and whose aspect
// is 1.

#include <cstdint>

#include "foundation/VeBoundingVolume.h"
#include "foundation/VeFrustum.h"
#include "foundation/VeList.h"
#include "foundation/VeMatrix4.h"
#include "foundation/VeString.h"
#include "foundation/VeVector.h"
#include "scene/VeCamera.h"
#include "scene/VeLightController.h"

class VeSpotLightCameraController;

class VeLight
{
public:
    enum LightType : int32_t
    {
        POINT_LIGHT = 0,
        DIRECTIONAL_LIGHT = 1,
        SPOT_LIGHT = 2
    };

    enum Falloff : int32_t
    {
        FALLOFF_NONE = 0,
        FALLOFF_LINEAR = 1,
        FALLOFF_QUADRATIC = 2
    };

    // The least attenuated luminance at which a light reaches an object.
    static const float kIlluminationThreshold;

    // Makes the Lua values that stand for the light read as missing objects.
    virtual ~VeLight();

    // Whether the light can reach an object with this box.
    virtual bool IlluminatesBoundingBox(const VeBoundingBox& box) const = 0;

    LightType GetType() const { return type; }
    const VeString& GetName() const { return name; }
    bool IsVisible() const { return visible; }
    void SetVisible(bool value) { visible = value; }
    bool IsDiffuse() const { return diffuse; }
    void SetDiffuse(bool value) { diffuse = value; }
    bool IsSpecular() const { return specular; }
    void SetSpecular(bool value) { specular = value; }
    float GetIntensity() const { return intensity; }
    void SetIntensity(float value) { intensity = value; }
    const VeVector4& GetColor() const { return color; }
    void SetColor(const VeVector4& value) { color = value; }
    // Any integer is stored; one outside the Falloff values attenuates to 0.
    int32_t GetFalloff() const { return falloff; }
    void SetFalloff(int32_t value) { falloff = value; }

    VeLightControllerPtr GetController() const { return controller; }
    // Holds a copy of the handle; an empty one removes the controller.
    void SetController(VeLightControllerPtr value) { controller = value; }
    // Lets the controller, when there is one, write its values at time.
    void Update(double time);

    // 1, 1 / d or 1 / d^2 by the falloff; 0 for any other falloff.
    float ComputeDistanceAttenuation(float distance) const
    {
        switch (falloff)
        {
        case FALLOFF_NONE:
            return 1.0f;
        case FALLOFF_LINEAR:
            return 1.0f / distance;
        case FALLOFF_QUADRATIC:
            return 1.0f / (distance * distance);
        default:
            return 0.0f;
        }
    }
    // intensity x (0.3 R + 0.59 G + 0.11 B); the alpha never counts.
    float ComputeLuminance() const
    {
        return intensity * (0.3f * color.x + 0.59f * color.y + 0.11f * color.z + 0.0f * color.w);
    }

protected:
    VeLight(LightType lightType, const VeString& lightName);

private:
    VeLight(const VeLight&) = delete;
    VeLight& operator=(const VeLight&) = delete;

    LightType type;
    VeString name;
    bool visible;
    bool diffuse;
    bool specular;
    float intensity;
    VeVector4 color;
    int32_t falloff;
    VeLightControllerPtr controller;
};

class VeDirectionalLight : public VeLight
{
public:
    explicit VeDirectionalLight(const VeString& name);

    // Visible with a luminance of at least the threshold; the box does not
    // count.
    bool IlluminatesBoundingBox(const VeBoundingBox& box) const override;

    // Stored as given, never normalised.
    const VeVector3& GetDirection() const { return direction; }
    void SetDirection(const VeVector3& value) { direction = value; }

private:
    VeVector3 direction;
};

class VePointLight : public VeLight
{
public:
    explicit VePointLight(const VeString& name);

    // Visible, with the luminance attenuated over the distance to the box
    // centre at least the threshold.
    bool IlluminatesBoundingBox(const VeBoundingBox& box) const override;

    const VePoint3& GetPosition() const { return position; }
    void SetPosition(const VePoint3& value) { position = value; }

private:
    VePoint3 position;
};

class VeSpotLight : public VeLight
{
public:
    // Cone 90, hot spot 45, drop-off 0; the camera's own near and far
    // distances.
    explicit VeSpotLight(const VeString& name);
    // Its followers forget it.
    ~VeSpotLight() override;

    // Visible, the attenuated luminance strictly above the threshold, and
    // the box not entirely outside the camera's frustum.
    bool IlluminatesBoundingBox(const VeBoundingBox& box) const override;

    // Plain values, read by effects only.
    float GetDropOff() const { return dropOff; }
    void SetDropOff(float value) { dropOff = value; }
    float GetHotSpotAngle() const { return hotSpotAngle; }
    void SetHotSpotAngle(float value) { hotSpotAngle = value; }

    // The full opening angle in degrees, also the camera's field of view. An
    // angle the camera refuses is stored while the camera keeps its frustum.
    float GetConeAngle() const { return coneAngle; }
    void SetConeAngle(float degrees);
    // Each resets the camera's field of view to the cone angle, aspect 1.
    void SetNearPlaneDistance(float distance);
    void SetFarPlaneDistance(float distance);

    // Points the camera along direction (normalised) with an up vector made
    // orthogonal to it: +y, or +x when the direction is nearly vertical.
    void SetDirection(const VeVector3& direction);
    void SetPosition(const VePoint3& position) { camera.SetPosition(position); }
    void SetOrientation(const VeVector3& direction, const VeVector3& up, const VeVector3& right)
    {
        camera.SetOrientation(direction, up, right);
    }
    // Looks at target with up +y.
    void SetLookAt(const VePoint3& target);

    const VePoint3& GetPosition() const { return camera.GetPosition(); }
    const VeVector3& GetDirection() const { return camera.GetDirection(); }
    const VeVector3& GetUpVector() const { return camera.GetUpVector(); }
    const VeVector3& GetRightVector() const { return camera.GetRightVector(); }
    float GetNearPlaneDistance() const { return camera.GetNearPlaneDistance(); }
    float GetFarPlaneDistance() const { return camera.GetFarPlaneDistance(); }
    const VeMatrix4& GetViewMatrix() const { return camera.GetViewMatrix(); }
    const VeMatrix4& GetProjectionMatrix() const { return camera.GetProjectionMatrix(); }
    const VeMatrix4& GetViewProjectionMatrix() const { return camera.GetViewProjectionMatrix(); }
    const VeFrustum& GetFrustum() const { return camera.GetFrustum(); }

    // The light's own camera, part of the light.
    VeCamera* GetCamera() { return &camera; }
    const VeCamera* GetCamera() const { return &camera; }

    // The camera controllers that follow the light; they forget it when it
    // dies.
    void AddFollower(VeSpotLightCameraController* follower) { followers.PushBack(follower); }
    void RemoveFollower(VeSpotLightCameraController* follower) { followers.RemoveAll(follower); }

private:
    float dropOff;
    float coneAngle;
    float hotSpotAngle;
    VeCamera camera;
    VeList<VeSpotLightCameraController*> followers;
};
