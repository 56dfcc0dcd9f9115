/*
 * Implements the shared part of scene objects: property look-up, bounds, frustum testing and
 * sign-off on destruction. SetBoundingBox keeps box and sphere in step, and IntersectsFrustum
 * relies on both enclosing the object.
 */
#include "scene/VeObject.h"

#include <cmath>

#include "foundation/VeToluaObjects.h"
#include "scene/VeBoundingVolumeVisualizer.h"
#include "scene/VeObjectManager.h"

// Until real bounds are set, the object has a unit cube about the origin and a sphere of radius 1,
// which encloses it (half diagonal about 0.87).
VeObject::VeObject(const VeString& name)
    : m_name(name), m_boundingBox(VePoint3(-0.5f, -0.5f, -0.5f), VePoint3(0.5f, 0.5f, 0.5f)),
      m_boundingSphere(VePoint3(0.0f, 0.0f, 0.0f), 1.0f)
{
}

VeObject::~VeObject()
{
    VeObjectManager::ObjectDestroyed(this);
    VeToluaObjectDied(this);
}

bool VeObject::HasProperty(const VeString& property) const
{
    for (const VeString& listed : m_properties)
        if (listed == property)
            return true;
    return false;
}

bool VeObject::IntersectsFrustum(const VeFrustum& frustum) const
{
    if (frustum.CullSphere(m_boundingSphere.GetCenter(), m_boundingSphere.GetRadius()) == VeFrustum::OUTSIDE)
        return false;
    return frustum.CullAxisAlignedBox(m_boundingBox.GetMinCorner(), m_boundingBox.GetMaxCorner()) !=
           VeFrustum::OUTSIDE;
}

void VeObject::SetBoundingBox(const VeBoundingBox& box)
{
    SetBoundingBox(box.GetMinCorner(), box.GetMaxCorner());
}

void VeObject::SetBoundingBox(const VePoint3& lo, const VePoint3& hi)
{
    m_boundingBox.SetMinCorner(lo);
    m_boundingBox.SetMaxCorner(hi);
    // Corners (0, 0, 0) and (2, 4, 4) give the centre (1, 2, 2) and a diagonal of 6, so the radius
    // is 3.
    m_boundingSphere.SetCenter(VePoint3((lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f));
    const float dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
    m_boundingSphere.SetRadius(0.5f * std::sqrt(dx * dx + dy * dy + dz * dz));
}

void VeObject::DrawBoundingVolumes(const VeBoundingVolumeVisualizer& visualizer) const
{
    visualizer.DrawBoundingBox(m_boundingBox, VeVector3(1, 1, 1));
}
