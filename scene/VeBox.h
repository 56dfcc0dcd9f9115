#pragma once
// A debug box: the unit cube from -0.5 to 0.5, drawn with the shared effect
// "Global/gSimple.vefx" shaded (technique "NdotV", the checkerboard texture
// on every face) or as its twelve edges (technique "WireFrame"), in a colour
// and under a model-to-world transform. Every box shares one set of GPU
// resources, made by the first box and released by the last.

#include <cstdint>

#include "EffectManager/VeEffectReloadListener.h"
#include "foundation/VeMatrix4.h"
#include "foundation/VeVector.h"
#include "scene/VeDrawableObject.h"

struct VeDebugShapeGeometry;

class VeBox : public VeDrawableObject, public VeEffectReloadListener
{
public:
    // White, untransformed, shaded. Makes the shared resources that are
    // missing (a box without them exists and refuses to draw) and listens
    // for effect reloads.
    VeBox();
    ~VeBox() override;

    void SetColor(const VeVector3& colour) { m_colour = colour; }
    const VeVector3& GetColor() const { return m_colour; }
    void SetModelToWorldTransform(const VeMatrix4& transform) { m_transform = transform; }
    const VeMatrix4& GetModelToWorldTransform() const { return m_transform; }
    // transform = translation (centre of the box) x scaling (its extent).
    void SetBoundingBoxTransform(const VePoint3& minimum, const VePoint3& maximum);
    // transform = given transform x translation x scaling.
    void SetBoundingBoxTransform(const VeMatrix4& transform, const VePoint3& minimum, const VePoint3& maximum);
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
    // The first box that sees its class's effect reloaded swaps it for all.
    void OnEffectReload(VeEffectPtr oldEffect, VeEffectPtr newEffect) override;

    // Makes the class's missing resources; false when one cannot be made.
    static bool CreateSharedResources();
    // The box's geometry: 24 vertices, 36 triangle and 24 line indices.
    static const VeDebugShapeGeometry& GetGeometry();

private:
    VeBox(const VeBox&) = delete;
    VeBox& operator=(const VeBox&) = delete;

    VeVector3 m_colour;
    VeMatrix4 m_transform;
    bool m_wireframe;
};
