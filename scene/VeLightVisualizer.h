#pragma once
// Draws lights as line figures so that one can see where they are: a point
// light as a star of spokes around its position, a spot light as a cone of
// spokes and two rings along its camera; directional lights are not drawn.
// Every visualizer shares one effect ("Global/gLightVisualizer.vefx") and the
// two figures' buffers: the first one made creates them, the last one gone
// releases them.

#include <cstdint>

#include "foundation/VeArray.h"
#include "foundation/VeVector.h"

class VeLight;
class VePointLight;
class VeSpotLight;

class VeLightVisualizer
{
public:
    VeLightVisualizer();
    virtual ~VeLightVisualizer();

    // Nothing for a null, invisible or directional light, or without the
    // effect (whose load failure the effect manager reported).
    void DrawLight(const VeLight* light) const;

    // The figures: vertices of three floats and 16-bit line-list indices.
    // Spot: (angle, ring, 0) with ring 0 at the apex, 1 at the near and 2 at
    // the far distance; 71 vertices, 140 indices. Point: unit spokes around
    // the origin; 33 vertices, 62 indices.
    static void MakeSpotLightFigure(VeArray<VeVector3>& vertices, VeArray<uint16_t>& indices);
    static void MakePointLightFigure(VeArray<VeVector3>& vertices, VeArray<uint16_t>& indices);

    // The number of visualizers alive.
    static uint32_t GetInstanceCount() { return ms_instanceCount; }

private:
    VeLightVisualizer(const VeLightVisualizer&) = delete;
    VeLightVisualizer& operator=(const VeLightVisualizer&) = delete;

    static void LoadEffect();
    static void CreateSpotLightMesh();
    static void CreatePointLightMesh();
    static void ReleaseSharedResources();

    void DrawPointLight(const VePointLight& light) const;
    void DrawSpotLight(const VeSpotLight& light) const;
    // One figure with the technique, override techniques held off.
    void DrawMesh(const char* technique, uint32_t vertexCount, uint32_t indexCount) const;

    static uint32_t ms_instanceCount;
};
