#pragma once
// The token codes of the particle-file language, shared by the scanner and
// the grammar: 0 is the end of input, a single character is its own code, and
// the named tokens count up from 258 in the grammar's declaration order
// (which is also the order of the expected tokens in its syntax errors).

#include <cstdint>

class VeString;

namespace VeParticleTokens
{

enum Code : int
{
    END = 0,
    T_HEADER = 258,
    T_TEXTURE_PATH,
    T_OBJECT_PATH,
    T_CLEAR_COLOR,
    T_NEAR_CLIP_PLANE,
    T_FAR_CLIP_PLANE,
    T_GRID_UNIT_SIZE,
    T_GRID_SIZE,
    T_CAMERA_POS,
    T_COORDINATE_FRAME_SIZE,
    T_PARTICLE_SYSTEM,
    T_END_PARTICLE_SYSTEM,
    T_PARTICLE_OBJECT,
    T_TEXTURE_TILE,
    T_ACTION,
    T_END_ACTION,
    T_PARAM,
    T_END_PARAM,
    T_FIXED,
    T_RANDOM,
    T_NON_UNIFORM_RANDOM,
    T_KEYFRAMED,
    T_KEYFRAMED_NON_UNIFORM_RANDOM,
    T_KEYFRAME_CHANNEL,
    T_END_KEYFRAME_CHANNEL,
    T_KEYFRAME_TEX_SIZE,
    T_EMITTER,
    T_END_EMITTER,
    T_SHAPE,
    T_END_SHAPE,
    T_TRANSFORM,
    T_ROTATION,
    T_TRANSLATION,
    T_SCALE,
    T_SHEAR,
    T_ANIMATION,
    T_END_TRANSFORM,
    T_WORLD,
    T_WORLD_ROT_CAM_POS,
    T_CAMERA,
    T_SHADER,
    T_TEXTURE,
    T_EFFECT_PARAM,
    T_ID,
    T_FLOAT,
    T_STRING,
    T_BOOL,
    T_INTEGER
};

// The value of the token just delivered: text for T_ID and T_STRING (a new
// string the receiver owns), integer, number or boolean for the others.
struct Value
{
    VeString* text;
    int32_t integer;
    float number;
    bool boolean;
};

}  // namespace VeParticleTokens
