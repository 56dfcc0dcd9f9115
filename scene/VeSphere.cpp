/*
 * Computes the geometry of a latitude and longitude sphere and passes it to one shape object
 * shared by all instances, which also does the drawing. The constructor registers with that
 * object, makes sure the shared resources exist and subscribes to effect reloads; the destructor
 * undoes the two registrations. An instance keeps just its colour, transform and wireframe flag,
 * handed over at each draw.
 */
#include "scene/VeSphere.h"

#include <cmath>

#include "EffectManager/VeEffectManager.h"
#include "scene/VeDebugShape.h"

namespace
{

VeDebugShapeClass g_sphereClass("VeSphere", __FILE__, false);

} // namespace

void VeSphere::GenerateVertices(float vertices[kVertexCount * 8])
{
    // The float constants of the design: u steps by the float nearest 1/12,
    // pi and 2 pi as floats; sines and cosines in extended precision.
    const float uStep = 0.083333336f;
    const float pi = 3.1415927f;
    const float twoPi = 6.2831855f;
    float* v = vertices;
    for (uint32_t i = 0; i < kRings; ++i)
        for (uint32_t j = 0; j < kColumns; ++j)
        {
            // Ring 0 is the top pole and ring 8 the bottom. Column 12 repeats the positions of
            // column 0 with u near 1 instead of 0, so that the texture coordinate does not run
            // backwards across the seam. Example: i = 4, j = 3 gives ringV 0.5 and u 0.25, hence a
            // normal of about (1, 0, 0) and a position of about (0.5, 0, 0).
            const float ringV = (float)i * 0.125f;
            const float u = (float)j * uStep;
            const long double theta = (long double)pi * ringV;
            const long double phi = (long double)twoPi * u;
            const long double sinTheta = sinl(theta);
            const float nx = (float)(sinl(phi) * sinTheta);
            const float ny = (float)cosl(theta);
            const float nz = (float)(cosl(phi) * sinTheta);
            *v++ = 0.5f * nx;
            *v++ = 0.5f * ny;
            *v++ = 0.5f * nz;
            *v++ = nx;
            *v++ = ny;
            *v++ = nz;
            *v++ = u;
            *v++ = ringV;
        }
}

void VeSphere::GenerateTriangleIndices(uint16_t indices[kTriangleIndexCount])
{
    uint16_t* out = indices;
    for (uint32_t i = 0; i < kRings - 1; ++i)
        for (uint32_t j = 0; j < kColumns - 1; ++j)
        {
            // Corner a and its right, lower and lower-right neighbours form one cell, cut along
            // the diagonal from a. The first cell gives 0, 13, 14 and 0, 14, 1. The 8 x 12 cells
            // of 6 indices fill the 576 entries exactly; at the poles one triangle of each cell
            // has no area.
            const uint16_t a = (uint16_t)(kColumns * i + j);
            *out++ = a;
            *out++ = (uint16_t)(a + kColumns);
            *out++ = (uint16_t)(a + kColumns + 1);
            *out++ = a;
            *out++ = (uint16_t)(a + kColumns + 1);
            *out++ = (uint16_t)(a + 1);
        }
}

void VeSphere::GenerateLineIndices(uint16_t indices[kLineIndexCount])
{
    // The pole rings are left out because they are single points, and column 12 because it
    // coincides with column 0. That leaves 7 x 12 ring segments and 12 x 8 meridian segments, 180
    // pairs or 360 indices.
    uint16_t* out = indices;
    // The seven inner rings, then the twelve meridians.
    for (uint32_t i = 1; i < kRings - 1; ++i)
        for (uint32_t j = 0; j < kColumns - 1; ++j)
        {
            *out++ = (uint16_t)(kColumns * i + j);
            *out++ = (uint16_t)(kColumns * i + j + 1);
        }
    for (uint32_t j = 0; j < kColumns - 1; ++j)
        for (uint32_t i = 0; i < kRings - 1; ++i)
        {
            *out++ = (uint16_t)(kColumns * i + j);
            *out++ = (uint16_t)(kColumns * (i + 1) + j);
        }
}

VeSphere::VeSphere() : m_colour(1, 1, 1), m_transform(VeMatrix4::IDENTITY), m_wireframe(false)
{
    g_sphereClass.AddInstance();
    CreateSharedResources();
    VeEffectManager::GetRef()->AddEffectReloadListener(this);
}

VeSphere::~VeSphere()
{
    g_sphereClass.RemoveInstance();
    // A sphere that outlives the effect manager makes no new one.
    if (VeEffectManager::HasInstance())
        VeEffectManager::GetRef()->RemoveEffectReloadListener(this);
}

bool VeSphere::CreateSharedResources()
{
    if (!g_sphereClass.IsIncomplete())
        return true;
    float vertices[kVertexCount * 8];
    uint16_t triangles[kTriangleIndexCount];
    uint16_t lines[kLineIndexCount];
    GenerateVertices(vertices);
    GenerateTriangleIndices(triangles);
    GenerateLineIndices(lines);
    // The description holds plain pointers into the local arrays, so it is valid just for the
    // duration of the call below.
    const VeDebugShapeGeometry geometry = {vertices,  kVertexCount,    triangles,
                                           kTriangleIndexCount, lines, kLineIndexCount};
    return g_sphereClass.CreateSharedResources(geometry);
}

void VeSphere::SetBoundingSphereTransform(const VePoint3& centre, float radius)
{
    // The mesh has radius 0.5, hence the doubling: radius 3 scales by 6, and 0.5 x 6 = 3. Scaling
    // stands on the right so that it acts before the translation; swapped, it would also scale the
    // centre.
    VeMatrix4 translation, scaling;
    translation.MakeTranslation(centre.x, centre.y, centre.z);
    scaling.MakeScaling(2 * radius, 2 * radius, 2 * radius);
    m_transform = translation * scaling;
}

bool VeSphere::Draw(uint32_t, const VeString*)
{
    return g_sphereClass.DrawWithProperties();
}

bool VeSphere::Draw(const VeString& technique)
{
    // The stored wireframe flag goes along whatever technique is named; passing "WireFrame" here
    // does not set it.
    return g_sphereClass.Draw(technique, m_transform, m_colour, m_wireframe);
}

bool VeSphere::Draw()
{
    return Draw(VeString(m_wireframe ? "WireFrame" : "NdotV"));
}

bool VeSphere::DrawIndexedTessellated(const VeString&, float)
{
    return g_sphereClass.DrawIndexedTessellated();
}

bool VeSphere::HasMatchingTechnique(uint32_t count, const VeString* techniqueProperties)
{
    return g_sphereClass.HasMatchingTechnique(count, techniqueProperties);
}

void VeSphere::OnEffectReload(VeEffectPtr oldEffect, VeEffectPtr newEffect)
{
    g_sphereClass.OnEffectReload(oldEffect, newEffect);
}
