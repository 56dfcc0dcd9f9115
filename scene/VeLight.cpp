/*
 * Builds the three kinds of light and decides whether each can reach a bounding box, by weighing
 * its luminance, attenuated by distance for point and spot lights, against a common threshold. A
 * spot light delegates its placement and view volume to its own camera, so its setters work by
 * updating that camera. Destruction tells the Lua side, the light tables and any followers, which
 * refer to the light by address.
 */
#include "scene/VeLight.h"

#include <cmath>

#include "foundation/VeToluaObjects.h"
#include "scene/VeObjectLightTable.h"
#include "scene/VeSpotLightCameraController.h"

const float VeLight::kIlluminationThreshold = 0.001f;

VeLight::VeLight(LightType lightType, const VeString& lightName)
    : type(lightType), name(lightName), visible(true), diffuse(true), specular(true), intensity(1.0f),
      color(1.0f, 1.0f, 1.0f, 1.0f), falloff(FALLOFF_NONE)
{
}

// This runs after the derived destructor, so a spot light's followers have already been told.
VeLight::~VeLight()
{
    VeToluaObjectDied(this);
    VeObjectLightTable::RemoveLightFromAllTables(this);
}

void VeLight::Update(double time)
{
    if (VeLightController* c = controller.get())
        c->Update(time, this);
}

VeDirectionalLight::VeDirectionalLight(const VeString& name)
    : VeLight(DIRECTIONAL_LIGHT, name), direction(0.0f, -1.0f, 0.0f)
{
}

bool VeDirectionalLight::IlluminatesBoundingBox(const VeBoundingBox&) const
{
    return IsVisible() && ComputeLuminance() >= kIlluminationThreshold;
}

VePointLight::VePointLight(const VeString& name) : VeLight(POINT_LIGHT, name), position(0.0f, 0.0f, 0.0f) {}

bool VePointLight::IlluminatesBoundingBox(const VeBoundingBox& box) const
{
    if (!IsVisible())
        return false;
    // The distance runs to the box centre, whatever the box's size. With linear falloff and
    // luminance 1, a distance of 500 gives 0.002 and passes, while 2000 gives 0.0005 and fails.
    const float distance = (box.GetCenter() - position).Length();
    return ComputeDistanceAttenuation(distance) * ComputeLuminance() >= kIlluminationThreshold;
}

VeSpotLight::VeSpotLight(const VeString& name)
    : VeLight(SPOT_LIGHT, name), dropOff(0.0f), coneAngle(90.0f), hotSpotAngle(45.0f)
{
    camera.SetFrustum(coneAngle, 1.0f, camera.GetNearPlaneDistance(), camera.GetFarPlaneDistance());
}

bool VeSpotLight::IlluminatesBoundingBox(const VeBoundingBox& box) const
{
    if (!IsVisible())
        return false;
    const float distance = (box.GetCenter() - camera.GetPosition()).Length();
    // Strictly above the threshold, unlike the other kinds.
    if (!(ComputeDistanceAttenuation(distance) * ComputeLuminance() > kIlluminationThreshold))
        return false;
    return camera.GetFrustum().CullAxisAlignedBox(box.GetMinCorner(), box.GetMaxCorner()) != VeFrustum::OUTSIDE;
}

void VeSpotLight::SetConeAngle(float degrees)
{
    coneAngle = degrees;
    camera.SetFrustum(coneAngle, 1.0f, camera.GetNearPlaneDistance(), camera.GetFarPlaneDistance());
}

void VeSpotLight::SetNearPlaneDistance(float distance)
{
    camera.SetFrustum(coneAngle, 1.0f, distance, camera.GetFarPlaneDistance());
}

void VeSpotLight::SetFarPlaneDistance(float distance)
{
    camera.SetFrustum(coneAngle, 1.0f, camera.GetNearPlaneDistance(), distance);
}

void VeSpotLight::SetDirection(const VeVector3& direction)
{
    VeVector3 d = direction;
    d.Normalize();
    VeVector3 c(0.0f, 1.0f, 0.0f);
    // A nearly vertical direction is almost parallel to +y, which would leave next to nothing to
    // normalise below.
    if (1.0f - std::fabs(d.y) < 0.000001f)
        c = VeVector3(1.0f, 0.0f, 0.0f);
    // Removing the part of c along d makes u perpendicular to it: d = (0, 0.6, 0.8) gives (0,
    // 0.64, -0.48), normalised to (0, 0.8, -0.6).
    VeVector3 u = c - d * c.Dot(d);
    u.Normalize();
    camera.SetOrientation(d, u, d.Cross(u));
}

void VeSpotLight::SetLookAt(const VePoint3& target)
{
    camera.SetLookAt(target, VeVector3(0.0f, 1.0f, 0.0f));
}

VeSpotLight::~VeSpotLight()
{
    // The followers are told in the destructor's body, while the camera member still exists.
    for (VeSpotLightCameraController* follower : followers)
        follower->LightDied();
    followers.Clear();
}
