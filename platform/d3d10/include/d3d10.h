// Stand-in for the Direct3D 10 interface: the device, its resources, views,
// state objects, shaders, asynchronous objects and the debug layer, as the
// engine uses them. Implemented over OpenGL 4.5.
#pragma once
#include "velko_win32/types.h"
#include "dxgi.h"

// Callers pass this as SDKVersion to the two creation functions at the end of the header, which
// lets an implementation refuse a caller built against a different interface.
#define D3D10_SDK_VERSION 29

// Slots count from 0, so the last shader resource slot is 127. A range set in one call must end
// inside the table: StartSlot 120 with 8 views fills 120 to 127, and a ninth view would run past
// the end.
#define D3D10_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT 128
#define D3D10_COMMONSHADER_SAMPLER_SLOT_COUNT 16
#define D3D10_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT 14
// D3D10_BLEND_DESC writes this limit as a plain 8 in its two per-target arrays, so the two places
// must stay equal.
#define D3D10_SIMULTANEOUS_RENDER_TARGET_COUNT 8
#define D3D10_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE 16
#define D3D10_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT 16
#define D3D10_SO_BUFFER_SLOT_COUNT 4
// With all 32 bits set no sample is masked out. It is the usual SampleMask for OMSetBlendState,
// where a mask of 0 would drop every write.
#define D3D10_DEFAULT_SAMPLE_MASK 0xffffffffu
// Used as an AlignedByteOffset, this places an element right after the previous one in the same
// input slot. After a three-float position at offset 0, which takes 12 bytes, the next element
// lands at 12. It shares its bit pattern with the default sample mask but not its meaning.
#define D3D10_APPEND_ALIGNED_ELEMENT 0xffffffffu
// The largest finite 32-bit float. As a sampler's MaxLOD it leaves the mip chain without an upper
// limit.
#define D3D10_FLOAT32_MAX 3.402823466e+38f
#define D3D10_REQ_TEXTURE2D_U_OR_V_DIMENSION 8192
#define D3D10_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION 512
#define D3D10_REQ_TEXTURE3D_U_V_OR_W_DIMENSION 2048
#define D3D10_REQ_TEXTURECUBE_DIMENSION 8192
// Follows from the 8192 limit: 8192 is 2 to the 13th, so 13 halvings reach 1, and with the top
// level that makes 14 levels. The two limits have to change together.
#define D3D10_REQ_MIP_LEVELS 14
// An element is four 32-bit values, or 16 bytes, so the largest constant buffer a shader can see
// is 4096 * 16 = 65536 bytes.
#define D3D10_REQ_CONSTANT_BUFFER_ELEMENT_COUNT 4096

// SOFTWARE is the type that goes with the Software module handle of the creation functions; with
// the other types that handle is expected to be null.
enum D3D10_DRIVER_TYPE {
    D3D10_DRIVER_TYPE_HARDWARE = 0,
    D3D10_DRIVER_TYPE_REFERENCE = 1,
    D3D10_DRIVER_TYPE_NULL = 2,
    D3D10_DRIVER_TYPE_SOFTWARE = 3
};

// Bit flags that are combined in the Flags argument at creation and read back with
// GetCreationFlags. In Direct3D 10 the debug interfaces further down are available only from a
// device made with the DEBUG bit.
enum D3D10_CREATE_DEVICE_FLAG {
    D3D10_CREATE_DEVICE_SINGLETHREADED = 0x1,
    D3D10_CREATE_DEVICE_DEBUG = 0x2,
    D3D10_CREATE_DEVICE_SWITCH_TO_REF = 0x4,
    D3D10_CREATE_DEVICE_PREVENT_INTERNAL_THREADING_OPTIMIZATIONS = 0x8
};

// Decides who may touch the memory. IMMUTABLE data must be supplied at creation because nothing
// can write it later, DYNAMIC is for frequent CPU writes through Map, and STAGING cannot be bound
// to the pipeline and serves copies to and from the CPU.
enum D3D10_USAGE {
    D3D10_USAGE_DEFAULT = 0,
    D3D10_USAGE_IMMUTABLE = 1,
    D3D10_USAGE_DYNAMIC = 2,
    D3D10_USAGE_STAGING = 3
};

// Bits are combined for a resource with several roles: a texture that is rendered to and then
// sampled needs 0x20 | 0x8 = 0x28. CONSTANT_BUFFER is the exception and may not be combined with
// another bind flag.
enum D3D10_BIND_FLAG {
    D3D10_BIND_VERTEX_BUFFER = 0x1,
    D3D10_BIND_INDEX_BUFFER = 0x2,
    D3D10_BIND_CONSTANT_BUFFER = 0x4,
    D3D10_BIND_SHADER_RESOURCE = 0x8,
    D3D10_BIND_STREAM_OUTPUT = 0x10,
    D3D10_BIND_RENDER_TARGET = 0x20,
    D3D10_BIND_DEPTH_STENCIL = 0x40
};

// Must agree with the usage: DYNAMIC takes WRITE alone, STAGING may take either or both (0x30000),
// while DEFAULT and IMMUTABLE take 0.
enum D3D10_CPU_ACCESS_FLAG {
    D3D10_CPU_ACCESS_WRITE = 0x10000,
    D3D10_CPU_ACCESS_READ = 0x20000
};

// GENERATE_MIPS also needs the render target and shader resource bind flags, since the levels are
// made by reading one and drawing the next. TEXTURECUBE goes with a 2D texture whose ArraySize is
// 6, one slice for each face.
enum D3D10_RESOURCE_MISC_FLAG {
    D3D10_RESOURCE_MISC_GENERATE_MIPS = 0x1,
    D3D10_RESOURCE_MISC_SHARED = 0x2,
    D3D10_RESOURCE_MISC_TEXTURECUBE = 0x4
};

// Compare these by equality, not by bit. READ_WRITE happens to be READ | WRITE, but
// WRITE_NO_OVERWRITE is 5, so a test for bit 1 would mistake it for a read. DISCARD leaves the old
// contents undefined; NO_OVERWRITE is the caller's promise not to touch data that earlier draws
// may still be reading.
enum D3D10_MAP {
    D3D10_MAP_READ = 1,
    D3D10_MAP_WRITE = 2,
    D3D10_MAP_READ_WRITE = 3,
    D3D10_MAP_WRITE_DISCARD = 4,
    D3D10_MAP_WRITE_NO_OVERWRITE = 5
};

// Makes Map return an error at once instead of blocking while the GPU still uses the resource, so
// a caller that passes it needs a retry path.
enum D3D10_MAP_FLAG { D3D10_MAP_FLAG_DO_NOT_WAIT = 0x100000 };

// A mask, so a depth and stencil clear in one call passes 0x1 | 0x2 = 3. A part whose bit is not
// set keeps its contents.
enum D3D10_CLEAR_FLAG { D3D10_CLEAR_DEPTH = 0x1, D3D10_CLEAR_STENCIL = 0x2 };

// Reported by ID3D10Resource::GetType, so that code holding just the base interface can tell which
// derived interface to ask for.
enum D3D10_RESOURCE_DIMENSION {
    D3D10_RESOURCE_DIMENSION_UNKNOWN = 0,
    D3D10_RESOURCE_DIMENSION_BUFFER = 1,
    D3D10_RESOURCE_DIMENSION_TEXTURE1D = 2,
    D3D10_RESOURCE_DIMENSION_TEXTURE2D = 3,
    D3D10_RESOURCE_DIMENSION_TEXTURE3D = 4
};

// Selects which member of the union in D3D10_SHADER_RESOURCE_VIEW_DESC is meaningful. A value that
// does not match the member that was filled in makes the view read another layout's fields.
enum D3D10_SRV_DIMENSION {
    D3D10_SRV_DIMENSION_UNKNOWN = 0,
    D3D10_SRV_DIMENSION_BUFFER = 1,
    D3D10_SRV_DIMENSION_TEXTURE1D = 2,
    D3D10_SRV_DIMENSION_TEXTURE1DARRAY = 3,
    D3D10_SRV_DIMENSION_TEXTURE2D = 4,
    D3D10_SRV_DIMENSION_TEXTURE2DARRAY = 5,
    D3D10_SRV_DIMENSION_TEXTURE2DMS = 6,
    D3D10_SRV_DIMENSION_TEXTURE2DMSARRAY = 7,
    D3D10_SRV_DIMENSION_TEXTURE3D = 8,
    D3D10_SRV_DIMENSION_TEXTURECUBE = 9
};

// Has no cube entry: cube faces are rendered to as slices of a 2D array, with FirstArraySlice
// picking the face.
enum D3D10_RTV_DIMENSION {
    D3D10_RTV_DIMENSION_UNKNOWN = 0,
    D3D10_RTV_DIMENSION_BUFFER = 1,
    D3D10_RTV_DIMENSION_TEXTURE1D = 2,
    D3D10_RTV_DIMENSION_TEXTURE1DARRAY = 3,
    D3D10_RTV_DIMENSION_TEXTURE2D = 4,
    D3D10_RTV_DIMENSION_TEXTURE2DARRAY = 5,
    D3D10_RTV_DIMENSION_TEXTURE2DMS = 6,
    D3D10_RTV_DIMENSION_TEXTURE2DMSARRAY = 7,
    D3D10_RTV_DIMENSION_TEXTURE3D = 8
};

// Numbered without a buffer entry, so its values sit one below those of the other two view enums:
// TEXTURE2D is 3 here and 4 there. Casting between them would silently select a different kind of
// view.
enum D3D10_DSV_DIMENSION {
    D3D10_DSV_DIMENSION_UNKNOWN = 0,
    D3D10_DSV_DIMENSION_TEXTURE1D = 1,
    D3D10_DSV_DIMENSION_TEXTURE1DARRAY = 2,
    D3D10_DSV_DIMENSION_TEXTURE2D = 3,
    D3D10_DSV_DIMENSION_TEXTURE2DARRAY = 4,
    D3D10_DSV_DIMENSION_TEXTURE2DMS = 5,
    D3D10_DSV_DIMENSION_TEXTURE2DMSARRAY = 6
};

// Values 6 to 9 have no name here, so a check for 1 to 13 is not enough to validate a topology.
// The _ADJ forms carry neighbouring vertices for a geometry shader: a TRIANGLELIST_ADJ primitive
// takes 6 indices instead of 3.
enum D3D10_PRIMITIVE_TOPOLOGY {
    D3D10_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
    D3D10_PRIMITIVE_TOPOLOGY_POINTLIST = 1,
    D3D10_PRIMITIVE_TOPOLOGY_LINELIST = 2,
    D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP = 3,
    D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
    D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5,
    D3D10_PRIMITIVE_TOPOLOGY_LINELIST_ADJ = 10,
    D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ = 11,
    D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ = 12,
    D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ = 13
};

enum D3D10_INPUT_CLASSIFICATION {
    D3D10_INPUT_PER_VERTEX_DATA = 0,
    D3D10_INPUT_PER_INSTANCE_DATA = 1
};

// Neither this enum nor the next has a value 0, so a zero-filled D3D10_RASTERIZER_DESC is not a
// valid description; both modes have to be set.
enum D3D10_FILL_MODE { D3D10_FILL_WIREFRAME = 2, D3D10_FILL_SOLID = 3 };
enum D3D10_CULL_MODE { D3D10_CULL_NONE = 1, D3D10_CULL_FRONT = 2, D3D10_CULL_BACK = 3 };

// The new value is the left operand and the stored one the right, so LESS passes a fragment nearer
// than the depth buffer. The order is that of OpenGL's comparison constants, which start at 0x0200
// for GL_NEVER: LESS_EQUAL, 4 here, corresponds to GL_LEQUAL, 0x0203.
enum D3D10_COMPARISON_FUNC {
    D3D10_COMPARISON_NEVER = 1,
    D3D10_COMPARISON_LESS = 2,
    D3D10_COMPARISON_EQUAL = 3,
    D3D10_COMPARISON_LESS_EQUAL = 4,
    D3D10_COMPARISON_GREATER = 5,
    D3D10_COMPARISON_NOT_EQUAL = 6,
    D3D10_COMPARISON_GREATER_EQUAL = 7,
    D3D10_COMPARISON_ALWAYS = 8
};

// Separate from DepthEnable, so that transparent geometry can be tested against the depth buffer
// without changing it.
enum D3D10_DEPTH_WRITE_MASK { D3D10_DEPTH_WRITE_MASK_ZERO = 0, D3D10_DEPTH_WRITE_MASK_ALL = 1 };

// The _SAT forms stop at the ends of the 8-bit range and the plain ones wrap: from 255, INCR_SAT
// stays at 255 and INCR gives 0. REPLACE writes the StencilRef given to OMSetDepthStencilState.
enum D3D10_STENCIL_OP {
    D3D10_STENCIL_OP_KEEP = 1,
    D3D10_STENCIL_OP_ZERO = 2,
    D3D10_STENCIL_OP_REPLACE = 3,
    D3D10_STENCIL_OP_INCR_SAT = 4,
    D3D10_STENCIL_OP_DECR_SAT = 5,
    D3D10_STENCIL_OP_INVERT = 6,
    D3D10_STENCIL_OP_INCR = 7,
    D3D10_STENCIL_OP_DECR = 8
};

// The numbering skips 12 and 13, so a lookup table indexed by value needs holes there. The SRC1
// factors read the pixel shader's second colour output. The _COLOR factors are not allowed in the
// alpha fields of D3D10_BLEND_DESC.
enum D3D10_BLEND {
    D3D10_BLEND_ZERO = 1,
    D3D10_BLEND_ONE = 2,
    D3D10_BLEND_SRC_COLOR = 3,
    D3D10_BLEND_INV_SRC_COLOR = 4,
    D3D10_BLEND_SRC_ALPHA = 5,
    D3D10_BLEND_INV_SRC_ALPHA = 6,
    D3D10_BLEND_DEST_ALPHA = 7,
    D3D10_BLEND_INV_DEST_ALPHA = 8,
    D3D10_BLEND_DEST_COLOR = 9,
    D3D10_BLEND_INV_DEST_COLOR = 10,
    D3D10_BLEND_SRC_ALPHA_SAT = 11,
    D3D10_BLEND_BLEND_FACTOR = 14,
    D3D10_BLEND_INV_BLEND_FACTOR = 15,
    D3D10_BLEND_SRC1_COLOR = 16,
    D3D10_BLEND_INV_SRC1_COLOR = 17,
    D3D10_BLEND_SRC1_ALPHA = 18,
    D3D10_BLEND_INV_SRC1_ALPHA = 19
};

// SUBTRACT is source minus destination and REV_SUBTRACT is destination minus source. MIN and MAX
// compare the unscaled colours, so the blend factors have no effect with them.
enum D3D10_BLEND_OP {
    D3D10_BLEND_OP_ADD = 1,
    D3D10_BLEND_OP_SUBTRACT = 2,
    D3D10_BLEND_OP_REV_SUBTRACT = 3,
    D3D10_BLEND_OP_MIN = 4,
    D3D10_BLEND_OP_MAX = 5
};

// A mask held in the BYTE entries of RenderTargetWriteMask, with ALL = 1 + 2 + 4 + 8. A
// zero-filled mask writes no channel at all.
enum D3D10_COLOR_WRITE_ENABLE {
    D3D10_COLOR_WRITE_ENABLE_RED = 1,
    D3D10_COLOR_WRITE_ENABLE_GREEN = 2,
    D3D10_COLOR_WRITE_ENABLE_BLUE = 4,
    D3D10_COLOR_WRITE_ENABLE_ALPHA = 8,
    D3D10_COLOR_WRITE_ENABLE_ALL = 15
};

// The values are built from bits: 0x01 linear mip, 0x04 linear magnification, 0x10 linear
// minification, 0x40 anisotropic and 0x80 comparison. For example 0x94 = 0x80 + 0x10 + 0x04 is a
// comparison filter, linear for min and mag and point for mip. Code can test the bits instead of
// listing each name.
enum D3D10_FILTER {
    D3D10_FILTER_MIN_MAG_MIP_POINT = 0x00,
    D3D10_FILTER_MIN_MAG_POINT_MIP_LINEAR = 0x01,
    D3D10_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x04,
    D3D10_FILTER_MIN_POINT_MAG_MIP_LINEAR = 0x05,
    D3D10_FILTER_MIN_LINEAR_MAG_MIP_POINT = 0x10,
    D3D10_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x11,
    D3D10_FILTER_MIN_MAG_LINEAR_MIP_POINT = 0x14,
    D3D10_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
    D3D10_FILTER_ANISOTROPIC = 0x55,
    D3D10_FILTER_COMPARISON_MIN_MAG_MIP_POINT = 0x80,
    D3D10_FILTER_COMPARISON_MIN_MAG_POINT_MIP_LINEAR = 0x81,
    D3D10_FILTER_COMPARISON_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x84,
    D3D10_FILTER_COMPARISON_MIN_POINT_MAG_MIP_LINEAR = 0x85,
    D3D10_FILTER_COMPARISON_MIN_LINEAR_MAG_MIP_POINT = 0x90,
    D3D10_FILTER_COMPARISON_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x91,
    D3D10_FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT = 0x94,
    D3D10_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR = 0x95,
    D3D10_FILTER_COMPARISON_ANISOTROPIC = 0xd5,
    // The cast keeps the constant inside int, where the bit pattern becomes a negative number.
    // Test it with a mask; an ordered comparison would place it below MIN_MAG_MIP_POINT.
    D3D10_FILTER_TEXT_1BIT = (int)0x80000000
};

// BORDER returns the sampler's BorderColor outside the texture. MIRROR_ONCE mirrors around 0 one
// time and then clamps, unlike MIRROR, which goes on repeating.
enum D3D10_TEXTURE_ADDRESS_MODE {
    D3D10_TEXTURE_ADDRESS_WRAP = 1,
    D3D10_TEXTURE_ADDRESS_MIRROR = 2,
    D3D10_TEXTURE_ADDRESS_CLAMP = 3,
    D3D10_TEXTURE_ADDRESS_BORDER = 4,
    D3D10_TEXTURE_ADDRESS_MIRROR_ONCE = 5
};

// The kind fixes what GetData writes: a UINT64 for OCCLUSION and TIMESTAMP, a BOOL for EVENT and
// the two predicates, and the matching D3D10_QUERY_DATA struct for the rest. EVENT and TIMESTAMP
// mark a single point, so they use End without Begin.
enum D3D10_QUERY {
    D3D10_QUERY_EVENT = 0,
    D3D10_QUERY_OCCLUSION = 1,
    D3D10_QUERY_TIMESTAMP = 2,
    D3D10_QUERY_TIMESTAMP_DISJOINT = 3,
    D3D10_QUERY_PIPELINE_STATISTICS = 4,
    D3D10_QUERY_OCCLUSION_PREDICATE = 5,
    D3D10_QUERY_SO_STATISTICS = 6,
    D3D10_QUERY_SO_OVERFLOW_PREDICATE = 7
};

// Lets the GPU go ahead and draw when the predicate's result is not ready, so results must not
// depend on the draw being skipped.
enum D3D10_QUERY_MISC_FLAG { D3D10_QUERY_MISC_PREDICATEHINT = 0x1 };
// Without this flag GetData may submit queued commands. A loop that polls with it and never
// flushes elsewhere can wait forever, because the End may still be sitting in the queue.
enum D3D10_ASYNC_GETDATA_FLAG { D3D10_ASYNC_GETDATA_DONOTFLUSH = 0x1 };

// Counters from DEVICE_DEPENDENT_0 upward are defined by the device. LastDeviceDependentCounter in
// D3D10_COUNTER_INFO gives the end of that range: 0x40000002 would mean three of them.
enum D3D10_COUNTER {
    D3D10_COUNTER_GPU_IDLE = 0,
    D3D10_COUNTER_VERTEX_PROCESSING = 1,
    D3D10_COUNTER_GEOMETRY_PROCESSING = 2,
    D3D10_COUNTER_PIXEL_PROCESSING = 3,
    D3D10_COUNTER_OTHER_GPU_PROCESSING = 4,
    D3D10_COUNTER_HOST_ADAPTER_BANDWIDTH_UTILIZATION = 5,
    D3D10_COUNTER_LOCAL_VIDMEM_BANDWIDTH_UTILIZATION = 6,
    D3D10_COUNTER_VERTEX_THROUGHPUT_UTILIZATION = 7,
    D3D10_COUNTER_TRIANGLE_SETUP_THROUGHPUT_UTILIZATION = 8,
    D3D10_COUNTER_FILLRATE_THROUGHPUT_UTILIZATION = 9,
    D3D10_COUNTER_VS_MEMORY_LIMITED = 10,
    D3D10_COUNTER_VS_COMPUTATION_LIMITED = 11,
    D3D10_COUNTER_GS_MEMORY_LIMITED = 12,
    D3D10_COUNTER_GS_COMPUTATION_LIMITED = 13,
    D3D10_COUNTER_PS_MEMORY_LIMITED = 14,
    D3D10_COUNTER_PS_COMPUTATION_LIMITED = 15,
    D3D10_COUNTER_POST_TRANSFORM_CACHE_HIT_RATE = 16,
    D3D10_COUNTER_TEXTURE_CACHE_HIT_RATE = 17,
    D3D10_COUNTER_DEVICE_DEPENDENT_0 = 0x40000000
};

enum D3D10_COUNTER_TYPE {
    D3D10_COUNTER_TYPE_FLOAT32 = 0,
    D3D10_COUNTER_TYPE_UINT16 = 1,
    D3D10_COUNTER_TYPE_UINT32 = 2,
    D3D10_COUNTER_TYPE_UINT64 = 3
};

// CheckFormatSupport returns these as a mask, and a caller has to check all the bits it needs
// together. A 2D texture that is sampled and rendered to needs 0x20 | 0x200 | 0x4000 = 0x4220, so
// the test is (support & 0x4220) == 0x4220; a plain nonzero test would accept partial support.
enum D3D10_FORMAT_SUPPORT {
    D3D10_FORMAT_SUPPORT_BUFFER = 0x1,
    D3D10_FORMAT_SUPPORT_IA_VERTEX_BUFFER = 0x2,
    D3D10_FORMAT_SUPPORT_IA_INDEX_BUFFER = 0x4,
    D3D10_FORMAT_SUPPORT_SO_BUFFER = 0x8,
    D3D10_FORMAT_SUPPORT_TEXTURE1D = 0x10,
    D3D10_FORMAT_SUPPORT_TEXTURE2D = 0x20,
    D3D10_FORMAT_SUPPORT_TEXTURE3D = 0x40,
    D3D10_FORMAT_SUPPORT_TEXTURECUBE = 0x80,
    D3D10_FORMAT_SUPPORT_SHADER_LOAD = 0x100,
    D3D10_FORMAT_SUPPORT_SHADER_SAMPLE = 0x200,
    D3D10_FORMAT_SUPPORT_SHADER_SAMPLE_COMPARISON = 0x400,
    D3D10_FORMAT_SUPPORT_SHADER_SAMPLE_MONO_TEXT = 0x800,
    D3D10_FORMAT_SUPPORT_MIP = 0x1000,
    D3D10_FORMAT_SUPPORT_MIP_AUTOGEN = 0x2000,
    D3D10_FORMAT_SUPPORT_RENDER_TARGET = 0x4000,
    D3D10_FORMAT_SUPPORT_BLENDABLE = 0x8000,
    D3D10_FORMAT_SUPPORT_DEPTH_STENCIL = 0x10000,
    D3D10_FORMAT_SUPPORT_CPU_LOCKABLE = 0x20000,
    D3D10_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE = 0x40000,
    D3D10_FORMAT_SUPPORT_DISPLAY = 0x80000,
    D3D10_FORMAT_SUPPORT_CAST_WITHIN_BIT_LAYOUT = 0x100000,
    D3D10_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET = 0x200000,
    D3D10_FORMAT_SUPPORT_MULTISAMPLE_LOAD = 0x400000
};

enum D3D10_DEBUG_FEATURE {
    D3D10_DEBUG_FEATURE_FLUSH_PER_RENDER_OP = 0x1,
    D3D10_DEBUG_FEATURE_FINISH_PER_RENDER_OP = 0x2,
    D3D10_DEBUG_FEATURE_PRESENT_PER_RENDER_OP = 0x4
};

enum D3D10_MESSAGE_CATEGORY {
    D3D10_MESSAGE_CATEGORY_APPLICATION_DEFINED = 0,
    D3D10_MESSAGE_CATEGORY_MISCELLANEOUS = 1,
    D3D10_MESSAGE_CATEGORY_INITIALIZATION = 2,
    D3D10_MESSAGE_CATEGORY_CLEANUP = 3,
    D3D10_MESSAGE_CATEGORY_COMPILATION = 4,
    D3D10_MESSAGE_CATEGORY_STATE_CREATION = 5,
    D3D10_MESSAGE_CATEGORY_STATE_SETTING = 6,
    D3D10_MESSAGE_CATEGORY_STATE_GETTING = 7,
    D3D10_MESSAGE_CATEGORY_RESOURCE_MANIPULATION = 8,
    D3D10_MESSAGE_CATEGORY_EXECUTION = 9
};

// A smaller number is more severe, so severity <= ERROR selects errors and corruption and leaves
// out warnings and information.
enum D3D10_MESSAGE_SEVERITY {
    D3D10_MESSAGE_SEVERITY_CORRUPTION = 0,
    D3D10_MESSAGE_SEVERITY_ERROR = 1,
    D3D10_MESSAGE_SEVERITY_WARNING = 2,
    D3D10_MESSAGE_SEVERITY_INFO = 3
};

// Message identifiers of this layer's own validation; messages that come from
// the GL driver are D3D10_MESSAGE_ID_DRIVER.
enum D3D10_MESSAGE_ID {
    D3D10_MESSAGE_ID_UNKNOWN = 0,
    D3D10_MESSAGE_ID_STRING_FROM_APPLICATION = 1,
    D3D10_MESSAGE_ID_DRIVER = 2,
    D3D10_MESSAGE_ID_CREATERESOURCE_INVALIDARG = 3,
    D3D10_MESSAGE_ID_CREATEVIEW_INVALIDARG = 4,
    D3D10_MESSAGE_ID_MAP_INVALIDARG = 5,
    D3D10_MESSAGE_ID_COPY_INVALIDARG = 6,
    D3D10_MESSAGE_ID_DEVICE_HAZARD = 7,
    D3D10_MESSAGE_ID_CREATESTATE_INVALIDARG = 8,
    D3D10_MESSAGE_ID_DEVICE_INVALIDARG = 9,
    D3D10_MESSAGE_ID_DEVICE_DRAW_VIEW_DIMENSION_MISMATCH = 10
};

// A message has no fixed size because of its text. Callers of ID3D10InfoQueue::GetMessage
// therefore ask for the byte count first, allocate that much, and call again; a plain variable of
// this type has no room for the text.
struct D3D10_MESSAGE {
    D3D10_MESSAGE_CATEGORY Category;
    D3D10_MESSAGE_SEVERITY Severity;
    D3D10_MESSAGE_ID ID;
    const char* pDescription;
    SIZE_T DescriptionByteLength;  // including the terminating zero
};

// Holds edges, not a size: right and bottom lie one past the last pixel, so the width is right -
// left.
typedef RECT D3D10_RECT;

// Half open, like the rectangles: left 16 and right 48 cover 32 texels, and equal edges make an
// empty box. For a buffer, left and right are byte offsets and the other axes run from 0 to 1.
// Note the field order in initialisers: the three near edges come first, then the three far ones.
struct D3D10_BOX { UINT left, top, front, right, bottom, back; };

// Position and size are whole pixels, with TopLeftY counted down from the top edge of the target.
// MinDepth and MaxDepth must lie within 0 to 1.
struct D3D10_VIEWPORT {
    INT TopLeftX;
    INT TopLeftY;
    UINT Width;
    UINT Height;
    FLOAT MinDepth;
    FLOAT MaxDepth;
};

// Pitches are in bytes: a 256-texel row of a 4-byte format needs SysMemPitch 1024 when tightly
// packed. SysMemSlicePitch matters for 3D textures, and buffers use neither. A texture with
// several mips or slices takes an array of these, one for each subresource.
struct D3D10_SUBRESOURCE_DATA {
    const void* pSysMem;
    UINT SysMemPitch;
    UINT SysMemSlicePitch;
};

struct D3D10_BUFFER_DESC {
    // For a constant buffer this must be a multiple of 16, because shaders address it in
    // four-component registers: 20 bytes of data need a ByteWidth of 32.
    UINT ByteWidth;
    D3D10_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

struct D3D10_TEXTURE2D_DESC {
    UINT Width;
    UINT Height;
    // 0 asks for the full chain down to 1x1: a 256x128 texture gets 9 levels, 256, 128, 64, 32,
    // 16, 8, 4, 2 and 1 on the longer side.
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    // Count 1 means no multisampling; a zero-filled description has Count 0, which is not valid.
    // Multisampled textures have a single mip level.
    DXGI_SAMPLE_DESC SampleDesc;
    D3D10_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

struct D3D10_TEXTURE3D_DESC {
    UINT Width;
    UINT Height;
    // Halves with each mip level along with width and height, unlike the ArraySize of a 2D
    // texture: a depth of 64 is 32 at mip 1.
    UINT Depth;
    UINT MipLevels;
    DXGI_FORMAT Format;
    D3D10_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
};

// RowPitch is the distance in bytes from one row to the next and can exceed width times texel
// size. Copy row by row with it; a single block copy would shear the image when there is padding.
struct D3D10_MAPPED_TEXTURE2D { void* pData; UINT RowPitch; };
struct D3D10_MAPPED_TEXTURE3D { void* pData; UINT RowPitch; UINT DepthPitch; };

// Each union gives two names to the same four bytes, so writing ElementOffset after FirstElement
// replaces it. Set one name of each pair.
struct D3D10_BUFFER_SRV {
    union { UINT FirstElement; UINT ElementOffset; };
    union { UINT NumElements; UINT ElementWidth; };
};
// In these view structs a MipLevels of 0xffffffff means all levels from MostDetailedMip down: on a
// 10-level texture with MostDetailedMip 2 the view covers the 8 levels 2 to 9.
struct D3D10_TEX1D_SRV { UINT MostDetailedMip; UINT MipLevels; };
struct D3D10_TEX1D_ARRAY_SRV { UINT MostDetailedMip; UINT MipLevels; UINT FirstArraySlice; UINT ArraySize; };
struct D3D10_TEX2D_SRV { UINT MostDetailedMip; UINT MipLevels; };
struct D3D10_TEX2D_ARRAY_SRV { UINT MostDetailedMip; UINT MipLevels; UINT FirstArraySlice; UINT ArraySize; };
// Multisampled textures have no mip chain, so there is nothing to choose; the single field is
// filler and its value has no effect.
struct D3D10_TEX2DMS_SRV { UINT UnusedField_NothingToDefine; };
struct D3D10_TEX2DMS_ARRAY_SRV { UINT FirstArraySlice; UINT ArraySize; };
struct D3D10_TEX3D_SRV { UINT MostDetailedMip; UINT MipLevels; };
// No slice fields are needed, since a cube view takes in all six faces.
struct D3D10_TEXCUBE_SRV { UINT MostDetailedMip; UINT MipLevels; };

// ViewDimension says which union member counts, and the others share its memory. Format has to be
// a typed one when the resource was created with a typeless format. Passing no description to
// CreateShaderResourceView gives a view of the whole resource in its own format.
struct D3D10_SHADER_RESOURCE_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D10_SRV_DIMENSION ViewDimension;
    union {
        D3D10_BUFFER_SRV Buffer;
        D3D10_TEX1D_SRV Texture1D;
        D3D10_TEX1D_ARRAY_SRV Texture1DArray;
        D3D10_TEX2D_SRV Texture2D;
        D3D10_TEX2D_ARRAY_SRV Texture2DArray;
        D3D10_TEX2DMS_SRV Texture2DMS;
        D3D10_TEX2DMS_ARRAY_SRV Texture2DMSArray;
        D3D10_TEX3D_SRV Texture3D;
        D3D10_TEXCUBE_SRV TextureCube;
    };
};

struct D3D10_BUFFER_RTV {
    union { UINT FirstElement; UINT ElementOffset; };
    union { UINT NumElements; UINT ElementWidth; };
};
// A render target view names one MipSlice, not a range as shader resource views do, because
// drawing goes to one level at a time.
struct D3D10_TEX1D_RTV { UINT MipSlice; };
struct D3D10_TEX1D_ARRAY_RTV { UINT MipSlice; UINT FirstArraySlice; UINT ArraySize; };
struct D3D10_TEX2D_RTV { UINT MipSlice; };
struct D3D10_TEX2D_ARRAY_RTV { UINT MipSlice; UINT FirstArraySlice; UINT ArraySize; };
struct D3D10_TEX2DMS_RTV { UINT UnusedField_NothingToDefine; };
struct D3D10_TEX2DMS_ARRAY_RTV { UINT FirstArraySlice; UINT ArraySize; };
// FirstWSlice and WSize count depth slices of the chosen mip, not of the top level: a texture 32
// deep has 16 at MipSlice 1. A WSize of 0xffffffff takes in all slices from FirstWSlice on.
struct D3D10_TEX3D_RTV { UINT MipSlice; UINT FirstWSlice; UINT WSize; };

struct D3D10_RENDER_TARGET_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D10_RTV_DIMENSION ViewDimension;
    union {
        D3D10_BUFFER_RTV Buffer;
        D3D10_TEX1D_RTV Texture1D;
        D3D10_TEX1D_ARRAY_RTV Texture1DArray;
        D3D10_TEX2D_RTV Texture2D;
        D3D10_TEX2D_ARRAY_RTV Texture2DArray;
        D3D10_TEX2DMS_RTV Texture2DMS;
        D3D10_TEX2DMS_ARRAY_RTV Texture2DMSArray;
        D3D10_TEX3D_RTV Texture3D;
    };
};

struct D3D10_TEX1D_DSV { UINT MipSlice; };
struct D3D10_TEX1D_ARRAY_DSV { UINT MipSlice; UINT FirstArraySlice; UINT ArraySize; };
struct D3D10_TEX2D_DSV { UINT MipSlice; };
struct D3D10_TEX2D_ARRAY_DSV { UINT MipSlice; UINT FirstArraySlice; UINT ArraySize; };
struct D3D10_TEX2DMS_DSV { UINT UnusedField_NothingToDefine; };
struct D3D10_TEX2DMS_ARRAY_DSV { UINT FirstArraySlice; UINT ArraySize; };

// Has no buffer or 3D member, as neither can hold depth. There is also no read-only option, so a
// depth texture has to be unbound here before a shader samples it.
struct D3D10_DEPTH_STENCIL_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D10_DSV_DIMENSION ViewDimension;
    union {
        D3D10_TEX1D_DSV Texture1D;
        D3D10_TEX1D_ARRAY_DSV Texture1DArray;
        D3D10_TEX2D_DSV Texture2D;
        D3D10_TEX2D_ARRAY_DSV Texture2DArray;
        D3D10_TEX2DMS_DSV Texture2DMS;
        D3D10_TEX2DMS_ARRAY_DSV Texture2DMSArray;
    };
};

// SemanticName and SemanticIndex together are matched to the vertex shader's input signature,
// which is why CreateInputLayout also takes byte code. "TEXCOORD" with index 1 feeds the input
// declared as TEXCOORD1.
struct D3D10_INPUT_ELEMENT_DESC {
    LPCSTR SemanticName;
    UINT SemanticIndex;
    DXGI_FORMAT Format;
    UINT InputSlot;
    UINT AlignedByteOffset;
    D3D10_INPUT_CLASSIFICATION InputSlotClass;
    // The number of instances drawn before the data moves on one element: with 2, instances 0 and
    // 1 share element 0, and 2 and 3 share element 1. It must be 0 for per-vertex data.
    UINT InstanceDataStepRate;
};

// StartComponent runs from 0 to 3 and the count must stay inside the four-component output: to
// write yzw use start 1 and count 3. Entries for one OutputSlot are packed in the order listed.
struct D3D10_SO_DECLARATION_ENTRY {
    LPCSTR SemanticName;
    UINT SemanticIndex;
    BYTE StartComponent;
    BYTE ComponentCount;
    BYTE OutputSlot;
};

struct D3D10_RASTERIZER_DESC {
    D3D10_FILL_MODE FillMode;
    D3D10_CULL_MODE CullMode;
    // FALSE makes clockwise triangles front-facing, the opposite of OpenGL's initial state. It
    // affects culling and also which of FrontFace and BackFace applies in the stencil test.
    BOOL FrontCounterClockwise;
    // Counted in the smallest steps of the depth format, not in depth units: on a 24-bit
    // normalised buffer a bias of 1 shifts depth by about 1 / 2^24. SlopeScaledDepthBias adds an
    // amount that grows with the triangle's slope, and a nonzero DepthBiasClamp limits the total.
    INT DepthBias;
    FLOAT DepthBiasClamp;
    FLOAT SlopeScaledDepthBias;
    // When FALSE, geometry beyond the near and far planes is kept and its depth clamped. OpenGL's
    // GL_DEPTH_CLAMP switch has the opposite sense. A zero-filled description therefore turns
    // clipping off.
    BOOL DepthClipEnable;
    BOOL ScissorEnable;
    BOOL MultisampleEnable;
    BOOL AntialiasedLineEnable;
};

// One of the three operations runs for each tested sample: StencilFailOp if the stencil test
// fails, StencilDepthFailOp if it passes but depth fails, and StencilPassOp if both pass.
struct D3D10_DEPTH_STENCILOP_DESC {
    D3D10_STENCIL_OP StencilFailOp;
    D3D10_STENCIL_OP StencilDepthFailOp;
    D3D10_STENCIL_OP StencilPassOp;
    D3D10_COMPARISON_FUNC StencilFunc;
};

// With DepthEnable FALSE depth is not written either, whatever DepthWriteMask says; to write
// without testing, enable depth with ALWAYS. StencilReadMask is applied to both the reference and
// the stored value before they are compared.
struct D3D10_DEPTH_STENCIL_DESC {
    BOOL DepthEnable;
    D3D10_DEPTH_WRITE_MASK DepthWriteMask;
    D3D10_COMPARISON_FUNC DepthFunc;
    BOOL StencilEnable;
    BYTE StencilReadMask;
    BYTE StencilWriteMask;
    D3D10_DEPTH_STENCILOP_DESC FrontFace;
    D3D10_DEPTH_STENCILOP_DESC BackFace;
};

// Factors and operations are shared by all eight targets; only the enable and the write mask vary
// by target. Two targets that need different equations cannot be drawn in one pass with this
// description.
struct D3D10_BLEND_DESC {
    BOOL AlphaToCoverageEnable;
    BOOL BlendEnable[8];
    D3D10_BLEND SrcBlend;
    D3D10_BLEND DestBlend;
    D3D10_BLEND_OP BlendOp;
    D3D10_BLEND SrcBlendAlpha;
    D3D10_BLEND DestBlendAlpha;
    D3D10_BLEND_OP BlendOpAlpha;
    BYTE RenderTargetWriteMask[8];
};

// Several fields depend on others: MaxAnisotropy (1 to 16) counts with the anisotropic filters,
// ComparisonFunc with the comparison filters, and BorderColor when an address mode is BORDER.
// MinLOD and MaxLOD are relative to the view's most detailed mip, not the texture's.
struct D3D10_SAMPLER_DESC {
    D3D10_FILTER Filter;
    D3D10_TEXTURE_ADDRESS_MODE AddressU;
    D3D10_TEXTURE_ADDRESS_MODE AddressV;
    D3D10_TEXTURE_ADDRESS_MODE AddressW;
    FLOAT MipLODBias;
    UINT MaxAnisotropy;
    D3D10_COMPARISON_FUNC ComparisonFunc;
    FLOAT BorderColor[4];
    FLOAT MinLOD;
    FLOAT MaxLOD;
};

struct D3D10_QUERY_DESC { D3D10_QUERY Query; UINT MiscFlags; };
// The output buffer overflowed when NumPrimitivesWritten is less than PrimitivesStorageNeeded; the
// difference is the number of primitives lost.
struct D3D10_QUERY_DATA_SO_STATISTICS { UINT64 NumPrimitivesWritten; UINT64 PrimitivesStorageNeeded; };
// Turns timestamps taken inside the query's Begin and End into time: 27000 ticks at a Frequency of
// 27000000 are 1 ms. If Disjoint is TRUE the clock was interrupted or changed rate, and the
// timestamps must be thrown away.
struct D3D10_QUERY_DATA_TIMESTAMP_DISJOINT { UINT64 Frequency; BOOL Disjoint; };
// Eight 64-bit counters, so GetData needs a 64-byte buffer for this query.
struct D3D10_QUERY_DATA_PIPELINE_STATISTICS {
    UINT64 IAVertices, IAPrimitives, VSInvocations, GSInvocations, GSPrimitives, CInvocations, CPrimitives,
        PSInvocations;
};
struct D3D10_COUNTER_DESC { D3D10_COUNTER Counter; UINT MiscFlags; };
struct D3D10_COUNTER_INFO {
    D3D10_COUNTER LastDeviceDependentCounter;
    UINT NumSimultaneousCounters;
    BYTE NumDetectableParallelUnits;
};

// Declared ahead because the child objects hand out their device, while the device's own methods
// take and return those children.
struct ID3D10Device;

// GetDevice returns a pointer with a reference added, as COM getters do, so the caller must
// Release it or the device stays alive.
struct ID3D10DeviceChild : public IUnknown {
    virtual void GetDevice(ID3D10Device** ppDevice) = 0;
    // pDataSize works both ways: it brings in the size of pData and returns the size of the stored
    // data. A null pData asks for the size alone.
    virtual HRESULT GetPrivateData(REFGUID guid, UINT* pDataSize, void* pData) = 0;
    virtual HRESULT SetPrivateData(REFGUID guid, UINT DataSize, const void* pData) = 0;
    // Unlike SetPrivateData, which stores plain bytes, this holds a reference on the object for as
    // long as it is attached, so nobody has to keep it alive separately.
    virtual HRESULT SetPrivateDataInterface(REFGUID guid, const IUnknown* pData) = 0;
};

struct ID3D10Resource : public ID3D10DeviceChild {
    virtual void GetType(D3D10_RESOURCE_DIMENSION* rType) = 0;
    virtual void SetEvictionPriority(UINT EvictionPriority) = 0;
    virtual UINT GetEvictionPriority() = 0;
};

// A buffer is a single subresource, so Map takes no index. The returned pointer is valid until
// Unmap, and the buffer must not be used by a draw while mapped.
struct ID3D10Buffer : public ID3D10Resource {
    virtual HRESULT Map(D3D10_MAP MapType, UINT MapFlags, void** ppData) = 0;
    virtual void Unmap() = 0;
    virtual void GetDesc(D3D10_BUFFER_DESC* pDesc) = 0;
};

struct ID3D10Texture2D : public ID3D10Resource {
    // Subresources are numbered mip first, then slice: mip + slice * MipLevels. With 5 levels, mip
    // 2 of slice 3 is 2 + 3 * 5 = 17. Each mapped subresource needs its own Unmap with the same
    // number.
    virtual HRESULT Map(UINT Subresource, D3D10_MAP MapType, UINT MapFlags, D3D10_MAPPED_TEXTURE2D* pMapped) = 0;
    virtual void Unmap(UINT Subresource) = 0;
    virtual void GetDesc(D3D10_TEXTURE2D_DESC* pDesc) = 0;
};

struct ID3D10Texture3D : public ID3D10Resource {
    // Volume textures have no array slices, so Subresource is simply the mip level. Depth slices
    // are reached through DepthPitch inside one mapping.
    virtual HRESULT Map(UINT Subresource, D3D10_MAP MapType, UINT MapFlags, D3D10_MAPPED_TEXTURE3D* pMapped) = 0;
    virtual void Unmap(UINT Subresource) = 0;
    virtual void GetDesc(D3D10_TEXTURE3D_DESC* pDesc) = 0;
};

// A view keeps its resource alive, so releasing the texture pointer after making the view is fine.
// GetResource adds a reference that the caller has to release.
struct ID3D10View : public ID3D10DeviceChild {
    virtual void GetResource(ID3D10Resource** ppResource) = 0;
};

struct ID3D10ShaderResourceView : public ID3D10View {
    virtual void GetDesc(D3D10_SHADER_RESOURCE_VIEW_DESC* pDesc) = 0;
};

struct ID3D10RenderTargetView : public ID3D10View {
    virtual void GetDesc(D3D10_RENDER_TARGET_VIEW_DESC* pDesc) = 0;
};

struct ID3D10DepthStencilView : public ID3D10View {
    virtual void GetDesc(D3D10_DEPTH_STENCIL_VIEW_DESC* pDesc) = 0;
};

// The shader and layout interfaces add no methods. They are separate types so that passing a pixel
// shader to VSSetShader fails to compile.
struct ID3D10VertexShader : public ID3D10DeviceChild {};
struct ID3D10GeometryShader : public ID3D10DeviceChild {};
struct ID3D10PixelShader : public ID3D10DeviceChild {};
struct ID3D10InputLayout : public ID3D10DeviceChild {};

// State objects cannot be changed after creation. To alter one setting, read the description with
// GetDesc, edit it and create another object.
struct ID3D10BlendState : public ID3D10DeviceChild {
    virtual void GetDesc(D3D10_BLEND_DESC* pDesc) = 0;
};
struct ID3D10DepthStencilState : public ID3D10DeviceChild {
    virtual void GetDesc(D3D10_DEPTH_STENCIL_DESC* pDesc) = 0;
};
struct ID3D10RasterizerState : public ID3D10DeviceChild {
    virtual void GetDesc(D3D10_RASTERIZER_DESC* pDesc) = 0;
};
struct ID3D10SamplerState : public ID3D10DeviceChild {
    virtual void GetDesc(D3D10_SAMPLER_DESC* pDesc) = 0;
};

// Used in the order Begin, the work to be measured, End, then GetData until it stops returning
// S_FALSE. Because S_FALSE is a success code, SUCCEEDED() does not show that the data has arrived;
// compare with S_OK.
struct ID3D10Asynchronous : public ID3D10DeviceChild {
    virtual void Begin() = 0;
    virtual void End() = 0;
    // S_OK: data written; S_FALSE: not ready yet.
    virtual HRESULT GetData(void* pData, UINT DataSize, UINT GetDataFlags) = 0;
    virtual UINT GetDataSize() = 0;
};
struct ID3D10Query : public ID3D10Asynchronous {
    virtual void GetDesc(D3D10_QUERY_DESC* pDesc) = 0;
};
// Being a query as well, a predicate can have its result read with GetData in addition to steering
// draws through SetPredication.
struct ID3D10Predicate : public ID3D10Query {};
struct ID3D10Counter : public ID3D10Asynchronous {
    virtual void GetDesc(D3D10_COUNTER_DESC* pDesc) = 0;
};

struct ID3D10Debug : public IUnknown {
    // Mask is a combination of D3D10_DEBUG_FEATURE bits and replaces the previous one, so to add a
    // bit start from GetFeatureMask.
    virtual HRESULT SetFeatureMask(UINT Mask) = 0;
    virtual UINT GetFeatureMask() = 0;
    virtual HRESULT SetPresentPerRenderOpDelay(UINT Milliseconds) = 0;
    virtual UINT GetPresentPerRenderOpDelay() = 0;
    virtual HRESULT SetSwapChain(IDXGISwapChain* pSwapChain) = 0;
    virtual HRESULT GetSwapChain(IDXGISwapChain** ppSwapChain) = 0;
    virtual HRESULT Validate() = 0;
};

// Messages are read by index from 0 to GetNumStoredMessages() - 1. Reading does not remove them,
// so a reader that drains the queue calls ClearStoredMessages afterwards, or it will see the same
// messages again.
struct ID3D10InfoQueue : public IUnknown {
    virtual HRESULT SetMessageCountLimit(UINT64 MessageCountLimit) = 0;
    virtual void ClearStoredMessages() = 0;
    // pMessage null: *pMessageByteLength receives the size the message needs.
    virtual HRESULT GetMessage(UINT64 MessageIndex, D3D10_MESSAGE* pMessage, SIZE_T* pMessageByteLength) = 0;
    virtual UINT64 GetNumMessagesAllowedByStorageFilter() = 0;
    virtual UINT64 GetNumMessagesDeniedByStorageFilter() = 0;
    virtual UINT64 GetNumStoredMessages() = 0;
    virtual UINT64 GetNumStoredMessagesAllowedByRetrievalFilter() = 0;
    // Counts messages lost because the queue was at its limit. A nonzero value means the stored
    // messages are not the full record.
    virtual UINT64 GetNumMessagesDiscardedByMessageCountLimit() = 0;
    virtual UINT64 GetMessageCountLimit() = 0;
    virtual HRESULT AddMessage(D3D10_MESSAGE_CATEGORY Category, D3D10_MESSAGE_SEVERITY Severity,
                               D3D10_MESSAGE_ID ID, LPCSTR pDescription) = 0;
    virtual HRESULT AddApplicationMessage(D3D10_MESSAGE_SEVERITY Severity, LPCSTR pDescription) = 0;
    // Asks for a debugger break as soon as a message of this severity is added, which stops the
    // program at the call that caused it. Each severity is switched separately.
    virtual HRESULT SetBreakOnSeverity(D3D10_MESSAGE_SEVERITY Severity, BOOL bEnable) = 0;
    virtual void SetMuteDebugOutput(BOOL bMute) = 0;
    virtual BOOL GetMuteDebugOutput() = 0;
};

// The device is both the factory for objects and the one holder of pipeline state. Set calls leave
// their bindings in place until replaced or cleared, and a draw uses whatever is bound at that
// moment. The two-letter prefix names the stage, and each stage has its own slot tables.
struct ID3D10Device : public IUnknown {
    // Vertex shader stage.
    virtual void VSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D10Buffer* const* ppConstantBuffers) = 0;
    // A null entry in the array unbinds its slot. That matters before a texture is bound as a
    // render target, because one subresource cannot be read and written by the pipeline at the
    // same time.
    virtual void VSSetShaderResources(UINT StartSlot, UINT NumViews,
                                      ID3D10ShaderResourceView* const* ppShaderResourceViews) = 0;
    virtual void VSSetShader(ID3D10VertexShader* pVertexShader) = 0;
    virtual void VSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D10SamplerState* const* ppSamplers) = 0;
    // The Get calls for bound objects add a reference to each non-null pointer they return. Code
    // that saves and restores state must release them afterwards, or the objects leak.
    virtual void VSGetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D10Buffer** ppConstantBuffers) = 0;
    virtual void VSGetShaderResources(UINT StartSlot, UINT NumViews, ID3D10ShaderResourceView** ppViews) = 0;
    virtual void VSGetShader(ID3D10VertexShader** ppVertexShader) = 0;
    virtual void VSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D10SamplerState** ppSamplers) = 0;

    // Geometry shader stage.
    virtual void GSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D10Buffer* const* ppConstantBuffers) = 0;
    virtual void GSSetShaderResources(UINT StartSlot, UINT NumViews,
                                      ID3D10ShaderResourceView* const* ppShaderResourceViews) = 0;
    // Null switches the stage off, and primitives go from the vertex shader straight to the
    // rasterizer.
    virtual void GSSetShader(ID3D10GeometryShader* pShader) = 0;
    virtual void GSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D10SamplerState* const* ppSamplers) = 0;
    virtual void GSGetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D10Buffer** ppConstantBuffers) = 0;
    virtual void GSGetShaderResources(UINT StartSlot, UINT NumViews, ID3D10ShaderResourceView** ppViews) = 0;
    virtual void GSGetShader(ID3D10GeometryShader** ppGeometryShader) = 0;
    virtual void GSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D10SamplerState** ppSamplers) = 0;

    // Pixel shader stage.
    virtual void PSSetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D10Buffer* const* ppConstantBuffers) = 0;
    virtual void PSSetShaderResources(UINT StartSlot, UINT NumViews,
                                      ID3D10ShaderResourceView* const* ppShaderResourceViews) = 0;
    virtual void PSSetShader(ID3D10PixelShader* pPixelShader) = 0;
    virtual void PSSetSamplers(UINT StartSlot, UINT NumSamplers, ID3D10SamplerState* const* ppSamplers) = 0;
    virtual void PSGetConstantBuffers(UINT StartSlot, UINT NumBuffers, ID3D10Buffer** ppConstantBuffers) = 0;
    virtual void PSGetShaderResources(UINT StartSlot, UINT NumViews, ID3D10ShaderResourceView** ppViews) = 0;
    virtual void PSGetShader(ID3D10PixelShader** ppPixelShader) = 0;
    virtual void PSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D10SamplerState** ppSamplers) = 0;

    // Input assembler.
    virtual void IASetInputLayout(ID3D10InputLayout* pInputLayout) = 0;
    // The three arrays run in parallel with NumBuffers entries each. Strides and offsets are in
    // bytes, and the stride is given here because the input layout does not hold it.
    virtual void IASetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D10Buffer* const* ppVertexBuffers,
                                    const UINT* pStrides, const UINT* pOffsets) = 0;
    // Format is the 16-bit or 32-bit unsigned integer format, and Offset is in bytes, unlike
    // StartIndexLocation in the draws, which counts indices.
    virtual void IASetIndexBuffer(ID3D10Buffer* pIndexBuffer, DXGI_FORMAT Format, UINT Offset) = 0;
    virtual void IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY Topology) = 0;
    virtual void IAGetInputLayout(ID3D10InputLayout** ppInputLayout) = 0;
    virtual void IAGetVertexBuffers(UINT StartSlot, UINT NumBuffers, ID3D10Buffer** ppVertexBuffers, UINT* pStrides,
                                    UINT* pOffsets) = 0;
    virtual void IAGetIndexBuffer(ID3D10Buffer** pIndexBuffer, DXGI_FORMAT* Format, UINT* Offset) = 0;
    virtual void IAGetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY* pTopology) = 0;

    // Draws.
    virtual void DrawIndexed(UINT IndexCount, UINT StartIndexLocation, INT BaseVertexLocation) = 0;
    virtual void Draw(UINT VertexCount, UINT StartVertexLocation) = 0;
    // BaseVertexLocation is added to each index after it is read: index 3 with a base of 100
    // fetches vertex 103. It may be negative. This lets several meshes share one vertex buffer
    // without rewriting their indices.
    virtual void DrawIndexedInstanced(UINT IndexCountPerInstance, UINT InstanceCount, UINT StartIndexLocation,
                                      INT BaseVertexLocation, UINT StartInstanceLocation) = 0;
    // StartInstanceLocation shifts where per-instance data is read, but the instance number seen
    // by the shader still starts at 0.
    virtual void DrawInstanced(UINT VertexCountPerInstance, UINT InstanceCount, UINT StartVertexLocation,
                               UINT StartInstanceLocation) = 0;
    // Takes the vertex count from what stream output last wrote to the buffer in vertex slot 0, so
    // the CPU never has to read that count back.
    virtual void DrawAuto() = 0;

    // Predication.
    virtual void SetPredication(ID3D10Predicate* pPredicate, BOOL PredicateValue) = 0;
    virtual void GetPredication(ID3D10Predicate** ppPredicate, BOOL* pPredicateValue) = 0;

    // Output merger.
    virtual void OMSetRenderTargets(UINT NumViews, ID3D10RenderTargetView* const* ppRenderTargetViews,
                                    ID3D10DepthStencilView* pDepthStencilView) = 0;
    // BlendFactor is used just by the two BLEND_FACTOR blend values. The array parameter is really
    // a pointer, so its length of 4 is not checked by the compiler. A null state object selects
    // the default of no blending.
    virtual void OMSetBlendState(ID3D10BlendState* pBlendState, const FLOAT BlendFactor[4], UINT SampleMask) = 0;
    // StencilRef is passed here and not stored in the state object, so one object serves draws
    // with different reference values.
    virtual void OMSetDepthStencilState(ID3D10DepthStencilState* pDepthStencilState, UINT StencilRef) = 0;
    virtual void OMGetRenderTargets(UINT NumViews, ID3D10RenderTargetView** ppRenderTargetViews,
                                    ID3D10DepthStencilView** ppDepthStencilView) = 0;
    virtual void OMGetBlendState(ID3D10BlendState** ppBlendState, FLOAT BlendFactor[4], UINT* pSampleMask) = 0;
    virtual void OMGetDepthStencilState(ID3D10DepthStencilState** ppDepthStencilState, UINT* pStencilRef) = 0;

    // Stream output.
    virtual void SOSetTargets(UINT NumBuffers, ID3D10Buffer* const* ppSOTargets, const UINT* pOffsets) = 0;
    virtual void SOGetTargets(UINT NumBuffers, ID3D10Buffer** ppSOTargets, UINT* pOffsets) = 0;

    // Rasterizer.
    virtual void RSSetState(ID3D10RasterizerState* pRasterizerState) = 0;
    // Replaces the whole set: viewports beyond NumViewports become unset, they do not keep their
    // earlier values.
    virtual void RSSetViewports(UINT NumViewports, const D3D10_VIEWPORT* pViewports) = 0;
    virtual void RSSetScissorRects(UINT NumRects, const D3D10_RECT* pRects) = 0;
    virtual void RSGetState(ID3D10RasterizerState** ppRasterizerState) = 0;
    // pViewports / pRects null: *pNum receives the bound count.
    virtual void RSGetViewports(UINT* NumViewports, D3D10_VIEWPORT* pViewports) = 0;
    virtual void RSGetScissorRects(UINT* NumRects, D3D10_RECT* pRects) = 0;

    // Copies, clears and mips.
    virtual void CopySubresourceRegion(ID3D10Resource* pDstResource, UINT DstSubresource, UINT DstX, UINT DstY,
                                       UINT DstZ, ID3D10Resource* pSrcResource, UINT SrcSubresource,
                                       const D3D10_BOX* pSrcBox) = 0;
    // Both resources must be different objects of the same type and dimensions, with compatible
    // formats. Use CopySubresourceRegion for parts or for unequal sizes.
    virtual void CopyResource(ID3D10Resource* pDstResource, ID3D10Resource* pSrcResource) = 0;
    // pSrcData points to the first texel of the box, not of the whole subresource, and the pitches
    // describe the source memory. A null pDstBox updates the whole subresource.
    virtual void UpdateSubresource(ID3D10Resource* pDstResource, UINT DstSubresource, const D3D10_BOX* pDstBox,
                                   const void* pSrcData, UINT SrcRowPitch, UINT SrcDepthPitch) = 0;
    // Clears the whole view; viewport, scissor and blend state have no influence. To clear part of
    // a target, draw a quad.
    virtual void ClearRenderTargetView(ID3D10RenderTargetView* pRenderTargetView, const FLOAT ColorRGBA[4]) = 0;
    virtual void ClearDepthStencilView(ID3D10DepthStencilView* pDepthStencilView, UINT ClearFlags, FLOAT Depth,
                                       BYTE Stencil) = 0;
    // Fills the levels below the view's most detailed one, each from the level above it. The
    // texture needs D3D10_RESOURCE_MISC_GENERATE_MIPS and both the render target and shader
    // resource bind flags.
    virtual void GenerateMips(ID3D10ShaderResourceView* pShaderResourceView) = 0;
    // Averages a multisampled source into a single-sampled destination of the same size. Format
    // says how to read the texels when the resources are typeless.
    virtual void ResolveSubresource(ID3D10Resource* pDstResource, UINT DstSubresource, ID3D10Resource* pSrcResource,
                                    UINT SrcSubresource, DXGI_FORMAT Format) = 0;

    // Device state.
    virtual HRESULT GetDeviceRemovedReason() = 0;
    virtual HRESULT SetExceptionMode(UINT RaiseFlags) = 0;
    virtual UINT GetExceptionMode() = 0;
    virtual HRESULT GetPrivateData(REFGUID guid, UINT* pDataSize, void* pData) = 0;
    virtual HRESULT SetPrivateData(REFGUID guid, UINT DataSize, const void* pData) = 0;
    virtual HRESULT SetPrivateDataInterface(REFGUID guid, const IUnknown* pData) = 0;
    // Unbinds everything and restores default state, which also drops the references the bindings
    // held. State must be set again before the next draw.
    virtual void ClearState() = 0;
    // Submits queued commands without waiting for them to finish. To wait for the GPU, End an
    // EVENT query and poll its GetData.
    virtual void Flush() = 0;

    // Resources and views.
    virtual HRESULT CreateBuffer(const D3D10_BUFFER_DESC* pDesc, const D3D10_SUBRESOURCE_DATA* pInitialData,
                                 ID3D10Buffer** ppBuffer) = 0;
    // pInitialData, when given, must point to MipLevels * ArraySize entries in subresource order,
    // so a cube with 4 mips needs 6 * 4 = 24. It may be null except for IMMUTABLE textures.
    virtual HRESULT CreateTexture2D(const D3D10_TEXTURE2D_DESC* pDesc, const D3D10_SUBRESOURCE_DATA* pInitialData,
                                    ID3D10Texture2D** ppTexture2D) = 0;
    virtual HRESULT CreateTexture3D(const D3D10_TEXTURE3D_DESC* pDesc, const D3D10_SUBRESOURCE_DATA* pInitialData,
                                    ID3D10Texture3D** ppTexture3D) = 0;
    virtual HRESULT CreateShaderResourceView(ID3D10Resource* pResource, const D3D10_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                             ID3D10ShaderResourceView** ppSRView) = 0;
    virtual HRESULT CreateRenderTargetView(ID3D10Resource* pResource, const D3D10_RENDER_TARGET_VIEW_DESC* pDesc,
                                           ID3D10RenderTargetView** ppRTView) = 0;
    virtual HRESULT CreateDepthStencilView(ID3D10Resource* pResource, const D3D10_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                           ID3D10DepthStencilView** ppDepthStencilView) = 0;

    // Shaders and input layouts (byte code is this layer's own shader container).
    virtual HRESULT CreateInputLayout(const D3D10_INPUT_ELEMENT_DESC* pInputElementDescs, UINT NumElements,
                                      const void* pShaderBytecodeWithInputSignature, SIZE_T BytecodeLength,
                                      ID3D10InputLayout** ppInputLayout) = 0;
    virtual HRESULT CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                       ID3D10VertexShader** ppVertexShader) = 0;
    virtual HRESULT CreateGeometryShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                         ID3D10GeometryShader** ppGeometryShader) = 0;
    // OutputStreamStride is the size in bytes of one vertex in the output buffer, and NumEntries
    // is the length of pSODeclaration. The buffers themselves are bound separately with
    // SOSetTargets.
    virtual HRESULT CreateGeometryShaderWithStreamOutput(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                         const D3D10_SO_DECLARATION_ENTRY* pSODeclaration,
                                                         UINT NumEntries, UINT OutputStreamStride,
                                                         ID3D10GeometryShader** ppGeometryShader) = 0;
    virtual HRESULT CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                      ID3D10PixelShader** ppPixelShader) = 0;

    // State objects.
    virtual HRESULT CreateBlendState(const D3D10_BLEND_DESC* pBlendStateDesc, ID3D10BlendState** ppBlendState) = 0;
    virtual HRESULT CreateDepthStencilState(const D3D10_DEPTH_STENCIL_DESC* pDepthStencilDesc,
                                            ID3D10DepthStencilState** ppDepthStencilState) = 0;
    virtual HRESULT CreateRasterizerState(const D3D10_RASTERIZER_DESC* pRasterizerDesc,
                                          ID3D10RasterizerState** ppRasterizerState) = 0;
    virtual HRESULT CreateSamplerState(const D3D10_SAMPLER_DESC* pSamplerDesc, ID3D10SamplerState** ppSamplerState) = 0;

    // Asynchronous objects.
    virtual HRESULT CreateQuery(const D3D10_QUERY_DESC* pQueryDesc, ID3D10Query** ppQuery) = 0;
    // Accepts the two predicate kinds of D3D10_QUERY, OCCLUSION_PREDICATE and
    // SO_OVERFLOW_PREDICATE; the others give a number or a struct, not the yes or no that
    // SetPredication needs.
    virtual HRESULT CreatePredicate(const D3D10_QUERY_DESC* pPredicateDesc, ID3D10Predicate** ppPredicate) = 0;
    virtual HRESULT CreateCounter(const D3D10_COUNTER_DESC* pCounterDesc, ID3D10Counter** ppCounter) = 0;

    // Capabilities.
    virtual HRESULT CheckFormatSupport(DXGI_FORMAT Format, UINT* pFormatSupport) = 0;
    // A count of 0 levels means the format cannot be used with that SampleCount. Otherwise valid
    // Quality values run from 0 to the count minus 1.
    virtual HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT Format, UINT SampleCount, UINT* pNumQualityLevels) = 0;
    virtual void CheckCounterInfo(D3D10_COUNTER_INFO* pCounterInfo) = 0;
    virtual UINT GetCreationFlags() = 0;
};

// The identifiers differ only in the number added to the first field, from 0x01 to 0x18, so a new
// interface needs a number not yet used. Two interfaces with the same identifier could not be told
// apart by QueryInterface, which would hand out a pointer of the wrong type.
VE_DECLARE_UUID(ID3D10DeviceChild, 0x5645D300 + 0x01, 0xD3D1, 0x4745, 0x8D, 0x10, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)
VE_DECLARE_UUID(ID3D10Resource, 0x5645D300 + 0x02, 0xD3D1, 0x4745, 0x8D, 0x10, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)
VE_DECLARE_UUID(ID3D10Buffer, 0x5645D300 + 0x03, 0xD3D1, 0x4745, 0x8D, 0x10, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)
VE_DECLARE_UUID(ID3D10Texture2D, 0x5645D300 + 0x04, 0xD3D1, 0x4745, 0x8D, 0x10, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)
VE_DECLARE_UUID(ID3D10Texture3D, 0x5645D300 + 0x05, 0xD3D1, 0x4745, 0x8D, 0x10, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)
VE_DECLARE_UUID(ID3D10View, 0x5645D300 + 0x06, 0xD3D1, 0x4745, 0x8D, 0x10, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)
VE_DECLARE_UUID(ID3D10ShaderResourceView, 0x5645D300 + 0x07, 0xD3D1, 0x4745, 0x8D, 0x10, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)
VE_DECLARE_UUID(ID3D10RenderTargetView, 0x5645D300 + 0x08, 0xD3D1, 0x4745, 0x8D, 0x10, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)
VE_DECLARE_UUID(ID3D10DepthStencilView, 0x5645D300 + 0x09, 0xD3D1, 0x4745, 0x8D, 0x10, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)
VE_DECLARE_UUID(ID3D10VertexShader, 0x5645D300 + 0x0A, 0xD3D1, 0x4745, 0x8D, 0x10, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)
VE_DECLARE_UUID(ID3D10GeometryShader, 0x5645D300 + 0x0B, 0xD3D1, 0x4745, 0x8D, 0x10, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)
VE_DECLARE_UUID(ID3D10PixelShader, 0x5645D300 + 0x0C, 0xD3D1, 0x4745, 0x8D, 0x10, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)
VE_DECLARE_UUID(ID3D10InputLayout, 0x5645D300 + 0x0D, 0xD3D1, 0x4745, 0x8D, 0x10, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)
VE_DECLARE_UUID(ID3D10BlendState, 0x5645D300 + 0x0E, 0xD3D1, 0x4745, 0x8D, 0x10, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)
VE_DECLARE_UUID(ID3D10DepthStencilState, 0x5645D300 + 0x0F, 0xD3D1, 0x4745, 0x8D, 0x10, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)
VE_DECLARE_UUID(ID3D10RasterizerState, 0x5645D300 + 0x10, 0xD3D1, 0x4745, 0x8D, 0x10, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)
VE_DECLARE_UUID(ID3D10SamplerState, 0x5645D300 + 0x11, 0xD3D1, 0x4745, 0x8D, 0x10, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)
VE_DECLARE_UUID(ID3D10Asynchronous, 0x5645D300 + 0x12, 0xD3D1, 0x4745, 0x8D, 0x10, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)
VE_DECLARE_UUID(ID3D10Query, 0x5645D300 + 0x13, 0xD3D1, 0x4745, 0x8D, 0x10, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)
VE_DECLARE_UUID(ID3D10Predicate, 0x5645D300 + 0x14, 0xD3D1, 0x4745, 0x8D, 0x10, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)
VE_DECLARE_UUID(ID3D10Counter, 0x5645D300 + 0x15, 0xD3D1, 0x4745, 0x8D, 0x10, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)
VE_DECLARE_UUID(ID3D10Debug, 0x5645D300 + 0x16, 0xD3D1, 0x4745, 0x8D, 0x10, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)
VE_DECLARE_UUID(ID3D10InfoQueue, 0x5645D300 + 0x17, 0xD3D1, 0x4745, 0x8D, 0x10, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)
VE_DECLARE_UUID(ID3D10Device, 0x5645D300 + 0x18, 0xD3D1, 0x4745, 0x8D, 0x10, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)

// Creates a device without a swap chain; with ppDevice null it only tests that one can be made.
HRESULT D3D10CreateDevice(IDXGIAdapter* pAdapter, D3D10_DRIVER_TYPE DriverType, HMODULE Software, UINT Flags,
                          UINT SDKVersion, ID3D10Device** ppDevice);
// Makes the device and its swap chain in one call. Each is returned through its own pointer with a
// reference the caller owns, so both have to be released.
HRESULT D3D10CreateDeviceAndSwapChain(IDXGIAdapter* pAdapter, D3D10_DRIVER_TYPE DriverType, HMODULE Software,
                                      UINT Flags, UINT SDKVersion, DXGI_SWAP_CHAIN_DESC* pSwapChainDesc,
                                      IDXGISwapChain** ppSwapChain, ID3D10Device** ppDevice);

// The shader compiler and reflection.
#if __has_include("d3d10shader.h")
#include "d3d10shader.h"
#endif
