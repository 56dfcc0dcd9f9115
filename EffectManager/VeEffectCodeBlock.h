#pragma once
// A captured block of shader source: a named StartHLSL/StartGLSL block of an
// effect file, or the shader body of a pass, with the place where it stands.

#include "foundation/VeString.h"

#include <cstdint>

// Shading languages of code blocks.
enum VeShadingLanguage
{
    VE_SHADING_LANGUAGE_HLSL = 0,
    VE_SHADING_LANGUAGE_GLSL = 1
};

struct VeEffectCodeBlock
{
    VeString fileName;
    // The effect-file line of the block's first code line.
    int32_t startLine = 0;
    VeString name;
    // A VeShadingLanguage.
    int32_t language = VE_SHADING_LANGUAGE_HLSL;
    VeString code;
    int32_t lineCount = 0;
};
