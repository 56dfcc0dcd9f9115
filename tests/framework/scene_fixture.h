// Scene data for the framework's tests, made by the fixture builders: a
// square model, a fly-path that slides its camera along a line and a light
// set of one point light.
#pragma once

#include "fixtures/AnimSetBuilder.h"
#include "fixtures/ObjectArchiveBuilder.h"

#include <cstdint>
#include <string>

namespace velko_test
{

// A square of two triangles at z = 0, 2 wide and centred at (x, y), whose
// box reaches from z = -1 to 1; its one chunk draws with the effect file and
// technique named.
inline bool WriteSquareModel(const std::string& path, const std::string& effect, const std::string& technique,
                             float x, float y)
{
    const float vertices[] = {x - 1, y - 1, 0, x + 1, y - 1, 0, x + 1, y + 1, 0, x - 1, y + 1, 0};
    const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    const float box[] = {x - 1, y - 1, -1, x + 1, y + 1, 1};
    ObjectArchiveBuilder model;
    model.AddItem(VBItem("Square", 12, std::string((const char*)vertices, sizeof(vertices))));
    model.AddItem(IBItem("Tris", 2, std::string((const char*)indices, sizeof(indices))));
    model.AddItem(ADBItem("Box", "BoundingBox", 1, std::string((const char*)box, sizeof(box))));
    ChunkRecord chunk;
    chunk.name = "Square";
    chunk.effect = effect;
    chunk.technique = technique;
    chunk.ib = "Tris";
    chunk.hasIBRange = true;
    chunk.ibRange[1] = 5;
    chunk.hasVBRange = true;
    chunk.vbRange[1] = 3;
    chunk.streams = {{"Geometry", "Square"}};
    model.AddChunk(chunk);
    return model.WriteZip(path);
}

// A fly-path of the given length whose camera moves from `from` to `to`
// looking down -z (the identity orientation), with no other curves.
inline bool WriteFlypath(const std::string& path, float length, std::initializer_list<float> from,
                         std::initializer_list<float> to)
{
    CurveStream position(4, 0);
    position.AddFloats(0, from).AddFloats(length, to);
    CurveStream orientation(6, 1);
    orientation.AddFloats(0, {1, 0, 0, 0}).AddFloats(length, {1, 0, 0, 0});
    return AnimSetBuilder::Write(
        path, AnimSetBuilder::Packed({{"vCameraWorldPosition", position}, {"qCameraWorldOrientation", orientation}}));
}

// A light set of one point light of that name, colour and intensity 1 at
// the position, the same over 4 seconds.
inline bool WriteLightSet(const std::string& path, const std::string& name, std::initializer_list<float> colour,
                          std::initializer_list<float> position)
{
    CurveStream c(5, 0);
    c.AddFloats(0, colour).AddFloats(4, colour);
    CurveStream intensity(0, 0);
    intensity.AddFloats(0, {1}).AddFloats(4, {1});
    CurveStream at(4, 0);
    at.AddFloats(0, position).AddFloats(4, position);
    return AnimSetBuilder::Write(path, AnimSetBuilder::Packed({{"point." + name + ".vColor", c},
                                                                {"point." + name + ".fIntensity", intensity},
                                                                {"point." + name + ".vPosition", at}}));
}

} // namespace velko_test
