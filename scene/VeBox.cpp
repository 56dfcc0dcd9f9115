/*
 * Draws a unit cube stretched and moved to fit a box. An instance holds only its colour, transform
 * and wireframe flag, while g_boxClass does the drawing and looks after the resources that all
 * boxes share. The constructor and destructor keep its instance count and the effect-reload
 * registration in balance, and the draw and reload methods hand their work on to it.
 */
#include "scene/VeBox.h"

#include "EffectManager/VeEffectManager.h"
#include "scene/VeDebugShape.h"

namespace
{

// Four vertices per face, faces in the order -y, +y, -z, +z, -x, +x:
// position, normal, texture coordinate.
const float kVertices[24 * 8] = {
    -0.5f, -0.5f, -0.5f, 0, -1, 0, 0, 0, //
    -0.5f, -0.5f, 0.5f,  0, -1, 0, 0, 1, //
    0.5f,  -0.5f, 0.5f,  0, -1, 0, 1, 1, //
    0.5f,  -0.5f, -0.5f, 0, -1, 0, 1, 0, //
    -0.5f, 0.5f,  -0.5f, 0, 1,  0, 1, 0, //
    -0.5f, 0.5f,  0.5f,  0, 1,  0, 1, 1, //
    0.5f,  0.5f,  0.5f,  0, 1,  0, 0, 1, //
    0.5f,  0.5f,  -0.5f, 0, 1,  0, 0, 0, //
    -0.5f, -0.5f, -0.5f, 0, 0, -1, 0, 0, //
    -0.5f, 0.5f,  -0.5f, 0, 0, -1, 0, 1, //
    0.5f,  0.5f,  -0.5f, 0, 0, -1, 1, 1, //
    0.5f,  -0.5f, -0.5f, 0, 0, -1, 1, 0, //
    -0.5f, -0.5f, 0.5f,  0, 0, 1,  0, 0, //
    -0.5f, 0.5f,  0.5f,  0, 0, 1,  0, 1, //
    0.5f,  0.5f,  0.5f,  0, 0, 1,  1, 1, //
    0.5f,  -0.5f, 0.5f,  0, 0, 1,  1, 0, //
    -0.5f, -0.5f, -0.5f, -1, 0, 0, 0, 0, //
    -0.5f, -0.5f, 0.5f,  -1, 0, 0, 0, 1, //
    -0.5f, 0.5f,  0.5f,  -1, 0, 0, 1, 1, //
    -0.5f, 0.5f,  -0.5f, -1, 0, 0, 1, 0, //
    0.5f,  -0.5f, -0.5f, 1,  0, 0, 0, 0, //
    0.5f,  -0.5f, 0.5f,  1,  0, 0, 0, 1, //
    0.5f,  0.5f,  0.5f,  1,  0, 0, 1, 1, //
    0.5f,  0.5f,  -0.5f, 1,  0, 0, 1, 0, //
};

// Two triangles per face, each face using its own four vertices: 0 to 3, then 4 to 7 and so on.
// The corners run counter-clockwise seen from outside in right-handed axes, so the cross product
// of a triangle's edges points along the face normal; keep that order when editing.
const uint16_t kTriangles[36] = {
    0,  2,  1,  0,  3,  2,  //
    4,  5,  6,  4,  6,  7,  //
    8,  9,  10, 8,  10, 11, //
    12, 15, 14, 12, 14, 13, //
    16, 17, 18, 16, 18, 19, //
    20, 23, 22, 20, 22, 21, //
};

// The twelve edges over the corners 0 to 7.
const uint16_t kLines[24] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};

// The counts are written by hand and must follow the arrays: 24 is vertices of 8 floats each, not
// floats, and the other two count indices.
const VeDebugShapeGeometry kGeometry = {kVertices, 24, kTriangles, 36, kLines, 24};

VeDebugShapeClass g_boxClass("VeBox", __FILE__, true);

} // namespace

VeBox::VeBox() : m_colour(1, 1, 1), m_transform(VeMatrix4::IDENTITY), m_wireframe(false)
{
    // Counted whether or not the resources can be made, since the result of the next call is
    // ignored; the destructor can therefore always remove one instance.
    g_boxClass.AddInstance();
    CreateSharedResources();
    VeEffectManager::GetRef()->AddEffectReloadListener(this);
}

VeBox::~VeBox()
{
    g_boxClass.RemoveInstance();
    // A box that outlives the effect manager makes no new one.
    if (VeEffectManager::HasInstance())
        VeEffectManager::GetRef()->RemoveEffectReloadListener(this);
}

bool VeBox::CreateSharedResources()
{
    return g_boxClass.CreateSharedResources(kGeometry);
}

const VeDebugShapeGeometry& VeBox::GetGeometry()
{
    // Refers to constant data of this file, so the caller frees nothing.
    return kGeometry;
}

void VeBox::SetBoundingBoxTransform(const VePoint3& minimum, const VePoint3& maximum)
{
    SetBoundingBoxTransform(VeMatrix4::IDENTITY, minimum, maximum);
}

void VeBox::SetBoundingBoxTransform(const VeMatrix4& transform, const VePoint3& minimum, const VePoint3& maximum)
{
    VeMatrix4 translation, scaling;
    translation.MakeTranslation((minimum.x + maximum.x) * 0.5f, (minimum.y + maximum.y) * 0.5f,
                                (minimum.z + maximum.z) * 0.5f);
    scaling.MakeScaling(maximum.x - minimum.x, maximum.y - minimum.y, maximum.z - minimum.z);
    // Applied from right to left: the cube is scaled, moved to the centre and then put through the
    // given transform. For corners (1, 0, 0) and (3, 2, 4) the scale is (2, 2, 4) and the centre
    // (2, 1, 2), so the cube's corner at 0.5 lands on (3, 2, 4) before that transform.
    m_transform = transform * translation * scaling;
}

bool VeBox::Draw(uint32_t, const VeString*)
{
    return g_boxClass.DrawWithProperties();
}

bool VeBox::Draw(const VeString& technique)
{
    // The technique name and the wireframe flag are passed separately and not compared here;
    // Draw() without arguments is what derives the one from the other.
    return g_boxClass.Draw(technique, m_transform, m_colour, m_wireframe);
}

bool VeBox::Draw()
{
    return Draw(VeString(m_wireframe ? "WireFrame" : "NdotV"));
}

bool VeBox::DrawIndexedTessellated(const VeString&, float)
{
    return g_boxClass.DrawIndexedTessellated();
}

bool VeBox::HasMatchingTechnique(uint32_t count, const VeString* techniqueProperties)
{
    return g_boxClass.HasMatchingTechnique(count, techniqueProperties);
}

void VeBox::OnEffectReload(VeEffectPtr oldEffect, VeEffectPtr newEffect)
{
    // Each living box is registered as a listener, so the shared class has to cope with hearing of
    // the same reload more than once.
    g_boxClass.OnEffectReload(oldEffect, newEffect);
}
