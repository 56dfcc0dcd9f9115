/*
 * Builds two line figures once on the GPU and draws each light by setting effect parameters, so no
 * vertex is rewritten for a light. The first constructor loads the effect and fills the holder
 * behind Shared(); the destructor that brings the count to zero empties it. DrawLight picks the
 * figure by light type, the method for that type binds the buffers and sets position or matrices
 * and colour, and DrawMesh then runs the technique's passes.
 */
#include "scene/VeLightVisualizer.h"

#include <cmath>

#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParameter.h"
#include "foundation/VeMatrix4.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/VeGPUBuffer.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeRenderManager.h"
#include "scene/VeLight.h"

// Changes only in the constructor and destructor. Copying is deleted in the class, so no uncounted
// copy can release the shared resources early.
uint32_t VeLightVisualizer::ms_instanceCount = 0;

namespace
{

// These names have to match the effect: a stream it lacks makes BindFigure return false, and a
// technique that cannot begin makes DrawMesh draw nothing.
const char* const kEffectName = "Global/gLightVisualizer.vefx";
const char* const kSpotTechnique = "RenderSpotLight";
const char* const kSpotStream = "SpotLightStream";
const char* const kPointTechnique = "RenderPointLight";
const char* const kPointStream = "PointLightStream";

// pi / 360: half a degree in radians.
const float kHalfDegree = 0.008726646f;
const float kTwoPi = 6.283185307f;

// What every visualizer shares.
struct SharedResources
{
    VeEffectPtr effect;
    VeCountedPtr<VeGPUVertexBuffer> spotVertices;
    VeGPUIndexBufferPtr spotIndices;
    VeCountedPtr<VeGPUVertexBuffer> pointVertices;
    VeGPUIndexBufferPtr pointIndices;
};

// The holder is made at the first call and outlives the visualizers. Releasing only empties its
// pointers, so a visualizer made later can fill it again.
SharedResources& Shared()
{
    static SharedResources resources;
    return resources;
}

void CreateMeshBuffers(const VeArray<VeVector3>& vertices, const VeArray<uint16_t>& indices,
                       VeCountedPtr<VeGPUVertexBuffer>& vertexBuffer, VeGPUIndexBufferPtr& indexBuffer)
{
    VeGPUResourceManager* resources = VeGPUResourceManager::GetRef();
    // The byte counts take 12 bytes a vertex and 2 an index: the spot figure's 71 vertices need
    // 852 bytes, its 140 indices 280.
    VeCountedPtr<VeMemoryBuffer> vertexBytes(VeMemoryBuffer::Copy(vertices.GetData(), (int)vertices.GetCount() * 12));
    VeCountedPtr<VeMemoryBuffer> indexBytes(VeMemoryBuffer::Copy(indices.GetData(), (int)indices.GetCount() * 2));
    vertexBuffer = resources->CreateResourceVertex(VeGPUResource::GPU_RESOURCE_STATIC, sizeof(VeVector3),
                                                   vertices.GetCount(), vertexBytes);
    indexBuffer = resources->CreateResourceIndex(VeGPUResource::GPU_RESOURCE_STATIC, sizeof(uint16_t),
                                                 indices.GetCount(), indexBytes);
}

void AddLine(VeArray<uint16_t>& indices, uint32_t a, uint32_t b)
{
    // Narrowing is exact up to vertex 65535; the highest number used here is 70, the last vertex
    // of the spot figure.
    indices.PushBack((uint16_t)a);
    indices.PushBack((uint16_t)b);
}

// The colour a light is drawn with: its colour times its intensity.
VeVector4 DrawColor(const VeLight& light)
{
    return light.GetColor() * light.GetIntensity();
}

void SetVector(VeEffect& effect, const char* name, const VeVector4& value)
{
    // A parameter the effect does not have is skipped, and the figure is still drawn with the
    // others.
    if (VeEffectParameter* parameter = effect.GetParameter(name))
        parameter->SetFloatVector(value);
}

void SetMatrix(VeEffect& effect, const char* name, const VeMatrix4& value)
{
    if (VeEffectParameter* parameter = effect.GetParameter(name))
        parameter->SetFloatMatrix(value);
}

// Binds a figure's buffers to the effect; false when they are missing or
// the effect has no such stream, so that nothing is drawn.
bool BindFigure(VeEffect& effect, const char* stream, const VeCountedPtr<VeGPUVertexBuffer>& vertices,
                const VeGPUIndexBufferPtr& indices)
{
    // Tested left to right, so an empty pointer is never bound, and the index buffer follows only
    // when the vertex stream was accepted.
    if (!vertices.IsValid() || !indices.IsValid() || !effect.BindVertexBuffer(stream, vertices.get(), 0))
        return false;
    effect.BindIndexBuffer(indices.get());
    return true;
}

} // namespace

static_assert(sizeof(VeVector3) == 12, "figure vertices are three packed floats");

VeLightVisualizer::VeLightVisualizer()
{
    // Tested before the increment, so only a visualizer made while no other is alive creates the
    // resources.
    if (ms_instanceCount == 0)
    {
        LoadEffect();
        CreateSpotLightMesh();
        CreatePointLightMesh();
    }
    // Counted even when the effect failed to load: further visualizers do not retry, and DrawLight
    // draws nothing until all are gone and a new one is made.
    ++ms_instanceCount;
}

VeLightVisualizer::~VeLightVisualizer()
{
    // The first test keeps the unsigned count from wrapping below zero.
    if (ms_instanceCount > 0 && --ms_instanceCount == 0)
        ReleaseSharedResources();
}

void VeLightVisualizer::LoadEffect()
{
    Shared().effect = VeEffectManager::GetRef()->LoadEffect(kEffectName, 0);
}

void VeLightVisualizer::MakeSpotLightFigure(VeArray<VeVector3>& vertices, VeArray<uint16_t>& indices)
{
    vertices.Clear();
    indices.Clear();
    // The apex, and six spokes from it to the far ring.
    vertices.PushBack(VeVector3(0, 0, 0));
    for (uint32_t k = 0; k < 6; ++k)
    {
        // x is an angle around the cone and y a ring number, not a position. Spoke k = 1 gets 2 pi
        // / 6, which is 60 degrees, on ring 2.
        vertices.PushBack(VeVector3(kTwoPi * k / 6, 2, 0));
        AddLine(indices, 0, vertices.GetCount() - 1);
    }
    // A closed ring of 32 at the near distance, then one at the far.
    for (float ring = 1; ring <= 2; ++ring)
    {
        // Read before the ring is added, so it is the number of the ring's first vertex: 7 for the
        // near ring, 39 for the far one.
        const uint32_t first = vertices.GetCount();
        for (uint32_t k = 0; k < 32; ++k)
            vertices.PushBack(VeVector3(kTwoPi * k / 32, ring, 0));
        // The modulo closes the ring: at k = 31 the line runs from first + 31 back to first.
        for (uint32_t k = 0; k < 32; ++k)
            AddLine(indices, first + k, first + (k + 1) % 32);
    }
}

void VeLightVisualizer::MakePointLightFigure(VeArray<VeVector3>& vertices, VeArray<uint16_t>& indices)
{
    vertices.Clear();
    indices.Clear();
    // Spokes of length 1 at latitudes -60 to 60 degrees, six around each.
    vertices.PushBack(VeVector3(0, 0, 0));
    for (uint32_t i = 1; i <= 5; ++i)
    {
        // i = 3 gives the horizontal spokes; i = 1 gives -60 degrees and the spoke (0.5, -0.866,
        // 0).
        const float theta = i * 3.14159265f / 6 - 3.14159265f / 2;
        const VeVector3 spoke(cosf(theta), sinf(theta), 0);
        for (uint32_t k = 0; k < 6; ++k)
        {
            VeMatrix4 turn;
            // Turning about the vertical axis keeps a spoke's height and length, so the six spokes
            // of a latitude differ only in heading.
            turn.MakeFromArbitraryAxis(VeVector3(0, 1, 0), kTwoPi * k / 6);
            vertices.PushBack(turn * spoke);
            AddLine(indices, 0, vertices.GetCount() - 1);
        }
    }
    // And the vertical axis.
    vertices.PushBack(VeVector3(0, 1, 0));
    vertices.PushBack(VeVector3(0, -1, 0));
    // The centre is vertex 0 and the 5 x 6 spokes take 1 to 30, which leaves 31 and 32 for the two
    // poles. Changing either loop count shifts these numbers.
    AddLine(indices, 31, 32);
}

void VeLightVisualizer::CreateSpotLightMesh()
{
    VeArray<VeVector3> vertices;
    VeArray<uint16_t> indices;
    MakeSpotLightFigure(vertices, indices);
    CreateMeshBuffers(vertices, indices, Shared().spotVertices, Shared().spotIndices);
}

void VeLightVisualizer::CreatePointLightMesh()
{
    VeArray<VeVector3> vertices;
    VeArray<uint16_t> indices;
    MakePointLightFigure(vertices, indices);
    CreateMeshBuffers(vertices, indices, Shared().pointVertices, Shared().pointIndices);
}

void VeLightVisualizer::ReleaseSharedResources()
{
    SharedResources& shared = Shared();
    shared.effect = VeEffectPtr();
    shared.spotVertices = VeCountedPtr<VeGPUVertexBuffer>();
    shared.spotIndices = VeGPUIndexBufferPtr();
    shared.pointVertices = VeCountedPtr<VeGPUVertexBuffer>();
    shared.pointIndices = VeGPUIndexBufferPtr();
}

void VeLightVisualizer::DrawLight(const VeLight* light) const
{
    // The effect is tested here because the two draw methods dereference it without asking again.
    if (!light || !light->IsVisible() || !Shared().effect.IsValid())
        return;
    // The type decides which cast is valid, so it has to be tested before the cast. A light of
    // another type falls through undrawn.
    if (light->GetType() == VeLight::POINT_LIGHT)
        DrawPointLight(*static_cast<const VePointLight*>(light));
    else if (light->GetType() == VeLight::SPOT_LIGHT)
        DrawSpotLight(*static_cast<const VeSpotLight*>(light));
}

void VeLightVisualizer::DrawPointLight(const VePointLight& light) const
{
    SharedResources& shared = Shared();
    VeEffect& effect = *shared.effect;
    if (!BindFigure(effect, kPointStream, shared.pointVertices, shared.pointIndices))
        return;
    const VePoint3& p = light.GetPosition();
    SetVector(effect, "vLightPos", VeVector4(p.x, p.y, p.z, 1));
    SetVector(effect, "cColor", DrawColor(light));
    DrawMesh(kPointTechnique, shared.pointVertices->GetNumVertices(), shared.pointIndices->GetIndexCount());
}

void VeLightVisualizer::DrawSpotLight(const VeSpotLight& light) const
{
    SharedResources& shared = Shared();
    VeEffect& effect = *shared.effect;
    if (!BindFigure(effect, kSpotStream, shared.spotVertices, shared.spotIndices))
        return;
    // The view matrix leads from world to light space; its inverse places the figure in the world.
    // A rigid inverse is right only for a matrix of rotation and translation without scale.
    SetMatrix(effect, "mLightViewToWorld", light.GetViewMatrix().RigidInverse());
    VeMatrix4 coneRotation;
    // The cone angle is the full opening in degrees, so half of it tilts a line off the axis: 60
    // becomes 0.5236 radians, or 30 degrees.
    coneRotation.MakeFromArbitraryAxis(VeVector3(1, 0, 0), light.GetConeAngle() * kHalfDegree);
    SetMatrix(effect, "mConeAngleRot", coneRotation);
    // The components stand in the order of the figure's ring numbers: 0 for the apex, 1 for near,
    // 2 for far.
    SetVector(effect, "vZeroNearFarPlane", VeVector4(0, light.GetNearPlaneDistance(), light.GetFarPlaneDistance(), 0));
    SetVector(effect, "cColor", DrawColor(light));
    DrawMesh(kSpotTechnique, shared.spotVertices->GetNumVertices(), shared.spotIndices->GetIndexCount());
}

void VeLightVisualizer::DrawMesh(const char* technique, uint32_t vertexCount, uint32_t indexCount) const
{
    VeEffectManager* effects = VeEffectManager::GetRef();
    VeEffect& effect = *Shared().effect;
    // The figures keep their own look whatever override is active; the
    // switch always comes back, also when the technique cannot begin.
    effects->ForceDisableOverrideTechniques(true);
    uint32_t passes = 0;
    // End is called only after a Begin that succeeded, just as EndPass below is called only after
    // its BeginPass.
    if (effect.Begin(technique, &passes))
    {
        VeRenderManager* render = VeRenderManager::GetRef();
        for (uint32_t i = 0; i < passes; ++i)
        {
            // A pass that cannot begin is left out; the remaining passes are still tried.
            if (!effect.BeginPass(i))
                continue;
            render->DrawIndexed(VeRenderManager::LINE_LIST, 0, vertexCount, 0, indexCount, 0, 2);
            effect.EndPass();
        }
        effect.End();
    }
    effects->ForceDisableOverrideTechniques(false);
}
