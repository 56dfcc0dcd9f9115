#pragma once
// What the debug box and the debug sphere share: the class-wide record of
// GPU resources (the effect "Global/gSimple.vefx", the vertex buffer, the
// triangle and line index buffers and, for the box, the checkerboard
// texture), made by a class's first instance and freed by its last, and the
// drawing road both take.
//
// A VeDebugShapeClass is a namespace-scope object of the class's own source
// file. It is constant-initialised and trivially destructible: the record
// lives on the heap, so nothing of it runs at static destruction. A shape
// that is never destroyed keeps the record, and its counted handles, to the
// end of the process; the managers' shut-down reports name what it holds.

#include <cstdint>

#include "EffectManager/VeEffect.h"
#include "foundation/VeMatrix4.h"
#include "foundation/VeString.h"
#include "foundation/VeVector.h"

// A shape's geometry: vertices of 8 floats (position, normal, texture
// coordinate) and 16-bit triangle and line indices.
struct VeDebugShapeGeometry
{
    const float* vertices;
    uint32_t vertexCount;
    const uint16_t* triangles;
    uint32_t triangleIndexCount;
    const uint16_t* lines;
    uint32_t lineIndexCount;
};

class VeDebugShapeClass
{
public:
    // className names the class in its messages ("VeBox"); sourceFile is the
    // class's own source file, for its log lines; checkerboard says whether
    // the class binds the checkerboard texture to "testTexture".
    constexpr VeDebugShapeClass(const char* className, const char* sourceFile, bool checkerboard)
        : className(className), sourceFile(sourceFile), checkerboard(checkerboard), instances(0), resources(nullptr)
    {
    }

    // Counts an instance in or out. The last one out releases the record
    // (the checkerboard class first unbinds "testTexture" of its effect).
    void AddInstance() { ++instances; }
    void RemoveInstance();
    int GetInstanceCount() const { return instances; }

    // Whether any resource is missing.
    bool IsIncomplete() const;
    // Makes what is missing, in order: the effect, the vertex buffer, the
    // triangle and line index buffers, the checkerboard texture. Stops with
    // an error (or, for the texture, a warning) when the effect or the
    // texture cannot be made; true when everything exists.
    bool CreateSharedResources(const VeDebugShapeGeometry& geometry);

    // The drawing road: the effect's technique over every pass with the
    // class's buffers, the checkerboard, and "mMW", "vLightDir" (the active
    // camera's position) and "cColor" where the effect has them. Lines in
    // wireframe mode, else triangles.
    bool Draw(const VeString& technique, const VeMatrix4& modelToWorld, const VeVector3& colour,
              bool wireframe) const;
    // The warning "<className>::Draw(): Implement me!"; false.
    bool DrawWithProperties() const;
    // The error "DrawIndexedTessellated is not supported for <className>!"; true.
    bool DrawIndexedTessellated() const;
    bool HasMatchingTechnique(uint32_t count, const VeString* techniqueProperties) const;
    // Swaps the class's effect when it is the old one.
    void OnEffectReload(const VeEffectPtr& oldEffect, const VeEffectPtr& newEffect);

    // The 64 x 64 checkerboard: texel (x, y) is (c, c, c, 255) with c = 255
    // when bit 3 of y differs from bit 3 of x, else 0.
    static const uint32_t kCheckerboardSize = 64;
    static uint32_t CheckerboardTexel(uint32_t x, uint32_t y);

private:
    struct Resources;

    void LogMessage(const char* text, int level, int line) const;

    const char* className;
    const char* sourceFile;
    bool checkerboard;
    int instances;
    Resources* resources;
};
