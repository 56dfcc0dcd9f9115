/*
 * Reuses one box and one sphere for every volume drawn, so each call overwrites the colour and
 * transform left by the one before. The draw methods are const only because they change the shapes
 * through pointers.
 */
#include "scene/VeBoundingVolumeVisualizer.h"

#include "scene/VeBox.h"
#include "scene/VeSphere.h"

VeBoundingVolumeVisualizer::VeBoundingVolumeVisualizer() : m_box(new VeBox()), m_sphere(new VeSphere())
{
    // VeBox::Draw() picks its technique from this flag, so setting it once here covers the later
    // draws.
    m_box->EnableWireFrame(true);
    m_sphere->EnableWireFrame(true);
}

VeBoundingVolumeVisualizer::~VeBoundingVolumeVisualizer()
{
    delete m_box;
    delete m_sphere;
}

void VeBoundingVolumeVisualizer::DrawBoundingBox(const VeBoundingBox& box, const VeVector3& colour) const
{
    m_box->SetColor(colour);
    m_box->SetBoundingBoxTransform(box.GetMinCorner(), box.GetMaxCorner());
    m_box->Draw();
}

void VeBoundingVolumeVisualizer::DrawTransformedBoundingBox(const VeBoundingBox& box, const VeMatrix4& transform,
                                                            const VeVector3& colour) const
{
    // The corners stay in the box's own space, so a rotated box is drawn rotated and not as a
    // larger axis-aligned one.
    m_box->SetColor(colour);
    m_box->SetBoundingBoxTransform(transform, box.GetMinCorner(), box.GetMaxCorner());
    m_box->Draw();
}

void VeBoundingVolumeVisualizer::DrawBoundingSphere(const VeBoundingSphere& sphere, const VeVector3& colour) const
{
    m_sphere->SetColor(colour);
    m_sphere->SetBoundingSphereTransform(sphere.GetCenter(), sphere.GetRadius());
    m_sphere->Draw();
}
