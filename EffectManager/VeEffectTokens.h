#pragma once
// The token codes of the effect-file language, shared by the scanner and the
// grammar: 0 is the end of input, a single character is its own code, and the
// named tokens count up from 258 in the grammar's declaration order (which is
// also the order of the expected tokens in its syntax-error messages).

#include "foundation/VeString.h"

#include <cstdint>

#include "EffectManager/VeEffectCodeBlock.h"

enum VeEffectTokenCode
{
    VE_TOKEN_END = 0,
    T_ART_NOTES = 258,
    T_OPTIONS,
    T_STREAM,
    T_STREAM_MAP,
    T_STREAM_OUT_MAP,
    T_START_HLSL,
    T_END_HLSL,
    T_START_GLSL,
    T_END_GLSL,
    T_TECHNIQUE,
    T_PASS,
    T_PROPERTIES,
    T_VERTEX_SHADER,
    T_END_VERTEX_SHADER,
    T_GEOMETRY_SHADER,
    T_END_GEOMETRY_SHADER,
    T_PIXEL_SHADER,
    T_END_PIXEL_SHADER,
    T_BINARY_SHADER_PAIR,
    T_NULL,
    T_SEMICOLON,
    T_TEXT_BLOCK,
    T_CODE_BLOCK,
    T_ID,
    T_FLOAT,
    T_STRING,
    T_BOOL,
    T_INTEGER,
    T_CONSTANT_TYPE_MATRIX,
    T_CONSTANT_TYPE_FLOAT,
    T_CONSTANT_TYPE_INT,
    T_CONSTANT_TYPE_BOOL,
    T_CONSTANT_TYPE_VECTOR,
    T_CONSTANT_TYPE_VECTOR_INT,
    T_CONSTANT_TYPE_VECTOR_BOOL,
    T_TEXTURE_2D,
    T_TEXTURE_3D,
    T_TEXTURE_CUBE,
    T_TEXTURE_2D_ARRAY,
    T_SAMPLER,
    T_TEXTURE,
    T_STREAM_TYPE_FLOAT,
    T_STREAM_TYPE_FLOAT2,
    T_STREAM_TYPE_FLOAT3,
    T_STREAM_TYPE_FLOAT4,
    T_STREAM_TYPE_UBYTE4,
    T_STREAM_TYPE_DEC3N,
    T_STREAM_TYPE_HALF,
    T_STREAM_TYPE_HALF2,
    T_STREAM_TYPE_HALF3,
    T_STREAM_TYPE_HALF4,
    T_STREAM_TYPE_UDEC3,
    T_STREAM_TYPE_SHORT,
    T_STREAM_TYPE_SHORT2,
    T_STREAM_TYPE_SHORT3,
    T_STREAM_TYPE_SHORT4
};

// The value of the token last returned. Only the member of the token's kind
// is set: integer (T_INTEGER), number (T_FLOAT), boolean (T_BOOL, and for
// T_TECHNIQUE whether it is a base technique), text (T_ID, T_STRING,
// T_TEXT_BLOCK: a new string the receiver owns) and codeBlock (T_CODE_BLOCK:
// a new block the receiver owns).
struct VeEffectTokenValue
{
    int32_t integer = 0;
    float number = 0.0f;
    bool boolean = false;
    VeString* text = nullptr;
    VeEffectCodeBlock* codeBlock = nullptr;
};
