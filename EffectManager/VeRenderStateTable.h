#pragma once
// The names of the render states a pass sets and of the sampler states a
// sampler block sets, with their stable numeric ids, value kinds and, for
// enumerated states, the allowed value names with their global value ids.
// The effect builder, the override data and the Direct3D 10 pass and sampler
// all use these ids.

#include <cstdint>

// Value kinds of state rows.
enum VeStateValueKind
{
    VE_STATE_KIND_BOOL = 0,
    VE_STATE_KIND_INT = 1,
    VE_STATE_KIND_FLOAT = 2,
    VE_STATE_KIND_VECTOR = 3,
    VE_STATE_KIND_ENUM = 4
};

// State ids: render states 1 to 80, sampler states 81 to 90.
enum VeStateId : uint32_t
{
    VE_RS_FILL_MODE = 1,
    VE_RS_CULL_MODE = 2,
    VE_RS_Z_BIAS = 3,
    VE_RS_Z_BIAS_CLAMP = 4,
    VE_RS_SLOPE_SCALED_Z_BIAS = 5,
    VE_RS_DEPTH_Z_CLIP_ENABLE = 6,
    VE_RS_MULTISAMPLE_ENABLE = 7,
    VE_RS_ANTIALIASED_LINE_ENABLE = 8,
    VE_RS_SAMPLE_MASK = 9,
    VE_RS_Z_ENABLE = 10,
    VE_RS_Z_WRITE_ENABLE = 11,
    VE_RS_Z_FUNC = 12,
    VE_RS_STENCIL_ENABLE = 13,
    VE_RS_STENCIL_READ_MASK = 14,
    VE_RS_STENCIL_WRITE_MASK = 15,
    VE_RS_STENCIL_FAIL_OP = 16,
    VE_RS_STENCIL_Z_FAIL_OP = 17,
    VE_RS_STENCIL_PASS_OP = 18,
    VE_RS_STENCIL_FUNC = 19,
    VE_RS_BACK_STENCIL_FAIL_OP = 20,
    VE_RS_BACK_STENCIL_Z_FAIL_OP = 21,
    VE_RS_BACK_STENCIL_PASS_OP = 22,
    VE_RS_BACK_STENCIL_FUNC = 23,
    VE_RS_STENCIL_REF = 24,
    VE_RS_ALPHA_TO_COVERAGE = 25,
    // Blend enable of render target n: VE_RS_BLEND_ENABLE_0 + n.
    VE_RS_BLEND_ENABLE_0 = 26,
    VE_RS_BLEND_ENABLE_ALL = 34,
    VE_RS_SRC_BLEND = 35,
    VE_RS_DST_BLEND = 36,
    VE_RS_BLEND_OP = 37,
    VE_RS_SRC_BLEND_ALPHA = 38,
    VE_RS_DST_BLEND_ALPHA = 39,
    VE_RS_BLEND_OP_ALPHA = 40,
    // Channel c (R 0, G 1, B 2, A 3) of render target n's write mask:
    // VE_RS_COLOR_WRITE_ENABLE_0 + 4 n + c; of all targets: ..._ALL + c.
    VE_RS_COLOR_WRITE_ENABLE_0 = 41,
    VE_RS_COLOR_WRITE_ENABLE_ALL = 73,
    VE_RS_BLEND_FACTOR = 77,
    VE_RS_ALPHA_TEST_ENABLE = 78,
    VE_RS_ALPHA_REF = 79,
    VE_RS_ALPHA_FUNC = 80,

    VE_SS_FILTER = 81,
    VE_SS_ADDRESS_U = 82,
    VE_SS_ADDRESS_V = 83,
    VE_SS_ADDRESS_W = 84,
    VE_SS_MIN_LOD = 85,
    VE_SS_MAX_LOD = 86,
    VE_SS_MIP_LOD_BIAS = 87,
    VE_SS_MAX_ANISOTROPY = 88,
    VE_SS_COMPARISON_FUNC = 89,
    VE_SS_BORDER_COLOR = 90
};

// Value ids of the enumerated states, global over every list.
enum VeStateValueId : uint32_t
{
    VE_FILL_POINT = 1,
    VE_FILL_WIREFRAME,
    VE_FILL_SOLID,

    VE_CULL_NONE = 4,
    VE_CULL_BACK = 5,
    VE_CULL_FRONT = 6,

    VE_CMP_NEVER = 7,
    VE_CMP_LESS,
    VE_CMP_EQUAL,
    VE_CMP_LESSEQUAL,
    VE_CMP_GREATER,
    VE_CMP_NOTEQUAL,
    VE_CMP_GREATEREQUAL,
    VE_CMP_ALWAYS,

    VE_STENCILOP_KEEP = 15,
    VE_STENCILOP_ZERO,
    VE_STENCILOP_REPLACE,
    VE_STENCILOP_INCRSAT,
    VE_STENCILOP_DECRSAT,
    VE_STENCILOP_INVERT,
    VE_STENCILOP_INCR,
    VE_STENCILOP_DECR,

    VE_BLEND_ZERO = 23,
    VE_BLEND_ONE,
    VE_BLEND_SRCCOLOR,
    VE_BLEND_INVSRCCOLOR,
    VE_BLEND_SRCALPHA,
    VE_BLEND_INVSRCALPHA,
    VE_BLEND_DESTALPHA,
    VE_BLEND_INVDESTALPHA,
    VE_BLEND_DESTCOLOR,
    VE_BLEND_INVDESTCOLOR,
    VE_BLEND_SRCALPHASAT,
    VE_BLEND_BLENDFACTOR,
    VE_BLEND_INVBLENDFACTOR,
    VE_BLEND_SRC1COLOR,
    VE_BLEND_INVSRC1COLOR,
    VE_BLEND_SRC1ALPHA,
    VE_BLEND_INVSRC1ALPHA,

    VE_BLENDOP_ADD = 40,
    VE_BLENDOP_SUBTRACT,
    VE_BLENDOP_REVSUBTRACT,
    VE_BLENDOP_MIN,
    VE_BLENDOP_MAX,

    VE_FILTER_MIN_MAG_MIP_POINT = 45,
    VE_FILTER_MIN_MAG_POINT_MIP_LINEAR,
    VE_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT,
    VE_FILTER_MIN_POINT_MAG_MIP_LINEAR,
    VE_FILTER_MIN_LINEAR_MAG_MIP_POINT,
    VE_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR,
    VE_FILTER_MIN_MAG_LINEAR_MIP_POINT,
    VE_FILTER_MIN_MAG_MIP_LINEAR,
    VE_FILTER_ANISOTROPIC,
    VE_FILTER_COMPARISON_MIN_MAG_MIP_POINT,
    VE_FILTER_COMPARISON_MIN_MAG_POINT_MIP_LINEAR,
    VE_FILTER_COMPARISON_MIN_POINT_MAG_LINEAR_MIP_POINT,
    VE_FILTER_COMPARISON_MIN_POINT_MAG_MIP_LINEAR,
    VE_FILTER_COMPARISON_MIN_LINEAR_MAG_MIP_POINT,
    VE_FILTER_COMPARISON_MIN_LINEAR_MAG_POINT_MIP_LINEAR,
    VE_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT,
    VE_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR,
    VE_FILTER_COMPARISON_ANISOTROPIC,
    VE_FILTER_MONO_1BIT,

    VE_ADDRESS_WRAP = 64,
    VE_ADDRESS_MIRROR,
    VE_ADDRESS_CLAMP,
    VE_ADDRESS_BORDER,
    VE_ADDRESS_MIRRORONCE
};

// A value name of an enumerated state; a list ends with a null name.
struct VeStateValue
{
    const char* name;
    uint32_t id;
};

// A state name; a table ends with a row whose name is null.
struct VeStateRow
{
    const char* name;
    uint32_t id;
    int32_t kind;              // a VeStateValueKind
    const VeStateValue* values; // enumerated states only, else null
};

class VeRenderStateTable
{
public:
    // The first row of that name (exact, case-sensitive), or null.
    static const VeStateRow* FindRenderState(const char* name);
    static const VeStateRow* FindSamplerState(const char* name);
    // The value id of name in row's list (exact, case-sensitive); false when
    // the list lacks it or the row has none.
    static bool FindValue(const VeStateRow* row, const char* name, uint32_t& valueId);

    // The tables themselves, each ended by a row with a null name.
    static const VeStateRow* GetRenderStates();
    static const VeStateRow* GetSamplerStates();
};
