#pragma once
// The description of one set of morph targets of an object archive (a text
// data block of usage "MorphTargetInfo"): the texture holding one slice per
// target, the effect file and vertex stream the targets morph, and each
// target's name with the curve that drives its weight. Target k is slice k.
//
// The text, lines separated by "\n":
//   [VeMorphTargetInfo v1]
//   texture item name / effect file name / stream name
//   an integer (the vertex count of a vertex-buffer output)
//   an integer n, then n lines "targetName curveName"

#include <cstdint>

#include "foundation/VeArray.h"
#include "foundation/VeString.h"

class VeMorphTargetInfo
{
public:
    struct Target
    {
        VeString name;
        VeString curveName;
    };

    virtual ~VeMorphTargetInfo() {}

    // Null after an error.
    static VeMorphTargetInfo* CreateFromText(const VeString& text);

    VeString textureName;
    VeString effectFileName;
    VeString streamName;
    int32_t vertexCount = 0;
    VeArray<Target> targets;
};
