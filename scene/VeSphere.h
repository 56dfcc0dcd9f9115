#pragma once
// A debug sphere of radius 0.5 around the origin, 9 rings of 13 vertices,
// drawn with the shared effect "Global/gSimple.vefx" shaded (technique
// "NdotV") or as its rings and meridians (technique "WireFrame"), in a
// colour and under a model-to-world transform. Every sphere shares one set
// of GPU resources, made by the first sphere and released by the last.

#include <cstdint>

#include "EffectManager/VeEffectReloadListener.h"
#include "foundation/VeMatrix4.h"
#include "foundation/VeVector.h"
#include "scene/VeDrawableObject.h"

struct VeDebugShapeGeometry;

class VeSphere : public VeDrawableObject, public VeEffectReloadListener
{
public:
    static const uint32_t kRings = 9;
    static const uint32_t kColumns = 13;
    static const uint32_t kVertexCount = kRings * kColumns;
    static const uint32_t kTriangleIndexCount = 576;
    static const uint32_t kLineIndexCount = 360;

    // White, untransformed, shaded. Makes the shared resources that are
    // missing and listens for effect reloads.
    VeSphere();
    ~VeSphere() override;

    void SetColor(const VeVector3& colour) { m_colour = colour; }
    const VeVector3& GetColor() const { return m_colour; }
    void SetModelToWorldTransform(const VeMatrix4& transform) { m_transform = transform; }
    const VeMatrix4& GetModelToWorldTransform() const { return m_transform; }
    // transform = translation (centre) x scaling (2 radius on every axis).
    void SetBoundingSphereTransform(const VePoint3& centre, float radius);
    void EnableWireFrame(bool enable) { m_wireframe = enable; }
    bool IsWireFrameEnabled() const { return m_wireframe; }

    // Not supported: a warning and false.
    bool Draw(uint32_t count, const VeString* techniqueProperties) override;
    bool Draw(const VeString& technique) override;
    // "WireFrame" in wireframe mode, else "NdotV".
    bool Draw() override;
    // Not supported: an error, nothing drawn, true.
    bool DrawIndexedTessellated(const VeString& technique, float tessellationFactor) override;
    bool HasMatchingTechnique(uint32_t count, const VeString* techniqueProperties) override;
    // The first sphere that sees its class's effect reloaded swaps it for all.
    void OnEffectReload(VeEffectPtr oldEffect, VeEffectPtr newEffect) override;

    // Makes the class's missing resources; false when one cannot be made.
    static bool CreateSharedResources();

    // The geometry: vertices of 8 floats (position, normal, texture
    // coordinate), ring i and column j at index 13 i + j; triangle and line
    // indices.
    static void GenerateVertices(float vertices[kVertexCount * 8]);
    static void GenerateTriangleIndices(uint16_t indices[kTriangleIndexCount]);
    static void GenerateLineIndices(uint16_t indices[kLineIndexCount]);

private:
    VeSphere(const VeSphere&) = delete;
    VeSphere& operator=(const VeSphere&) = delete;

    VeVector3 m_colour;
    VeMatrix4 m_transform;
    bool m_wireframe;
};
