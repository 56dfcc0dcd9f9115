#pragma once
// The Direct3D 10 constant of each value id of the enumerated render and
// sampler states (VeRenderStateTable.h). Samplers and passes translate
// through this one table; a state accepts only the value ids of its own list.

#include <cstdint>

#include "EffectManager/VeRenderStateTable.h"

namespace VeD3D10StateValues
{
// The first and last value id of each state's list.
enum Range : uint32_t
{
    FILL_FIRST = VE_FILL_POINT,
    FILL_LAST = VE_FILL_SOLID,
    CULL_FIRST = VE_CULL_NONE,
    CULL_LAST = VE_CULL_FRONT,
    COMPARISON_FIRST = VE_CMP_NEVER,
    COMPARISON_LAST = VE_CMP_ALWAYS,
    STENCIL_OP_FIRST = VE_STENCILOP_KEEP,
    STENCIL_OP_LAST = VE_STENCILOP_DECR,
    BLEND_FIRST = VE_BLEND_ZERO,
    BLEND_LAST = VE_BLEND_INVSRC1ALPHA,
    BLEND_OP_FIRST = VE_BLENDOP_ADD,
    BLEND_OP_LAST = VE_BLENDOP_MAX,
    FILTER_FIRST = VE_FILTER_MIN_MAG_MIP_POINT,
    FILTER_LAST = VE_FILTER_MONO_1BIT,
    ADDRESS_FIRST = VE_ADDRESS_WRAP,
    ADDRESS_LAST = VE_ADDRESS_MIRRORONCE
};

// The Direct3D 10 constant of value, when value lies in [first, last];
// otherwise false and out unchanged.
bool Translate(uint32_t value, uint32_t first, uint32_t last, uint32_t& out);
}  // namespace VeD3D10StateValues
