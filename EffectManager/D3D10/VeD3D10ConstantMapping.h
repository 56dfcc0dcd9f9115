#pragma once
// Where one HLSL constant-buffer variable's value comes from: the effect
// parameter whose value buffer is copied, and how its elements lie in the
// buffer (HLSL starts every array element of 16 bytes or less on its own
// 16-byte register, while parameter values are packed).

#include <cstdint>

class VeEffectParameter;

struct VeD3D10ConstantMapping
{
    uint32_t offset;        // byte offset of the variable in the buffer
    uint32_t elementCount;  // 1 for a variable that is not an array
    uint32_t elementSize;   // bytes of one element as the buffer holds it
    uint32_t elementStride; // bytes from one element to the next in the buffer
    VeEffectParameter* parameter;
};
