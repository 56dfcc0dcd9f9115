// Direct3D 10 shader compiler and reflection stand-in: HLSL source in, shader
// byte code out, and reflection of what that byte code declares.
//
// The byte code is this layer's own container (a header, the reflection tables
// taken at compile time, then SPIR-V), so reflecting or creating a shader from
// cached bytes needs no compiler.
#pragma once
#include "velko_win32/types.h"
#include "d3d10.h"

// Compile flags (values as the platform defines them).
#define D3D10_SHADER_DEBUG                          (1 << 0)
#define D3D10_SHADER_SKIP_VALIDATION                (1 << 1)
#define D3D10_SHADER_SKIP_OPTIMIZATION              (1 << 2)
#define D3D10_SHADER_PACK_MATRIX_ROW_MAJOR          (1 << 3)
#define D3D10_SHADER_PACK_MATRIX_COLUMN_MAJOR       (1 << 4)
#define D3D10_SHADER_PARTIAL_PRECISION              (1 << 5)
#define D3D10_SHADER_FORCE_VS_SOFTWARE_NO_OPT       (1 << 6)
#define D3D10_SHADER_FORCE_PS_SOFTWARE_NO_OPT       (1 << 7)
#define D3D10_SHADER_NO_PRESHADER                   (1 << 8)
#define D3D10_SHADER_AVOID_FLOW_CONTROL             (1 << 9)
#define D3D10_SHADER_PREFER_FLOW_CONTROL            (1 << 10)
#define D3D10_SHADER_ENABLE_STRICTNESS              (1 << 11)
#define D3D10_SHADER_ENABLE_BACKWARDS_COMPATIBILITY (1 << 12)
#define D3D10_SHADER_IEEE_STRICTNESS                (1 << 13)
#define D3D10_SHADER_OPTIMIZATION_LEVEL0            (1 << 14)
#define D3D10_SHADER_OPTIMIZATION_LEVEL1            0
#define D3D10_SHADER_OPTIMIZATION_LEVEL2            ((1 << 14) | (1 << 15))
#define D3D10_SHADER_OPTIMIZATION_LEVEL3            (1 << 15)
#define D3D10_SHADER_WARNINGS_ARE_ERRORS            (1 << 18)

// Shader version word of D3D10_SHADER_DESC::Version.
enum D3D10_SHADER_VERSION_TYPE {
    D3D10_SHVER_PIXEL_SHADER = 0,
    D3D10_SHVER_VERTEX_SHADER = 1,
    D3D10_SHVER_GEOMETRY_SHADER = 2,
};
#define D3D10_SHVER_GET_TYPE(_Version)  (((_Version) >> 16) & 0xffff)
#define D3D10_SHVER_GET_MAJOR(_Version) (((_Version) >> 4) & 0xf)
#define D3D10_SHVER_GET_MINOR(_Version) (((_Version) >> 0) & 0xf)

struct D3D10_SHADER_MACRO {
    LPCSTR Name;
    LPCSTR Definition;
};
typedef D3D10_SHADER_MACRO* LPD3D10_SHADER_MACRO;

enum D3D10_INCLUDE_TYPE {
    D3D10_INCLUDE_LOCAL = 0,
    D3D10_INCLUDE_SYSTEM = 1,
};

// Include handler of the compiler (the layer accepts none; see D3D10CompileShader).
struct ID3D10Include {
    virtual HRESULT Open(D3D10_INCLUDE_TYPE IncludeType, LPCSTR pFileName, LPCVOID pParentData,
                         LPCVOID* ppData, UINT* pBytes) = 0;
    virtual HRESULT Close(LPCVOID pData) = 0;
protected:
    ~ID3D10Include() = default;
};
typedef ID3D10Include* LPD3D10INCLUDE;

// A reference-counted byte buffer: byte code, error text, cached shaders.
struct ID3D10Blob : public IUnknown {
    virtual LPVOID GetBufferPointer() = 0;
    virtual SIZE_T GetBufferSize() = 0;
};
VE_DECLARE_UUID(ID3D10Blob, 0x8ba5fb08, 0x5195, 0x40e2, 0xac, 0x58, 0x0d, 0x98, 0x9c, 0x3a, 0x01, 0x02)
typedef ID3D10Blob* LPD3D10BLOB;
typedef ID3D10Blob ID3D10ShaderBlob;

// Reflection enumerations.
enum D3D10_SHADER_VARIABLE_CLASS {
    D3D10_SVC_SCALAR = 0,
    D3D10_SVC_VECTOR = 1,
    D3D10_SVC_MATRIX_ROWS = 2,
    D3D10_SVC_MATRIX_COLUMNS = 3,
    D3D10_SVC_OBJECT = 4,
    D3D10_SVC_STRUCT = 5,
};

enum D3D10_SHADER_VARIABLE_TYPE {
    D3D10_SVT_VOID = 0,
    D3D10_SVT_BOOL = 1,
    D3D10_SVT_INT = 2,
    D3D10_SVT_FLOAT = 3,
    D3D10_SVT_STRING = 4,
    D3D10_SVT_TEXTURE = 5,
    D3D10_SVT_TEXTURE1D = 6,
    D3D10_SVT_TEXTURE2D = 7,
    D3D10_SVT_TEXTURE3D = 8,
    D3D10_SVT_TEXTURECUBE = 9,
    D3D10_SVT_SAMPLER = 10,
    D3D10_SVT_PIXELSHADER = 15,
    D3D10_SVT_VERTEXSHADER = 16,
    D3D10_SVT_UINT = 19,
    D3D10_SVT_UINT8 = 20,
    D3D10_SVT_GEOMETRYSHADER = 21,
    D3D10_SVT_RASTERIZER = 22,
    D3D10_SVT_DEPTHSTENCIL = 23,
    D3D10_SVT_BLEND = 24,
    D3D10_SVT_BUFFER = 25,
    D3D10_SVT_CBUFFER = 26,
    D3D10_SVT_TBUFFER = 27,
    D3D10_SVT_TEXTURE1DARRAY = 28,
    D3D10_SVT_TEXTURE2DARRAY = 29,
    D3D10_SVT_RENDERTARGETVIEW = 30,
    D3D10_SVT_DEPTHSTENCILVIEW = 31,
    D3D10_SVT_TEXTURE2DMS = 32,
    D3D10_SVT_TEXTURE2DMSARRAY = 33,
    D3D10_SVT_TEXTURECUBEARRAY = 34,
};

enum D3D10_SHADER_VARIABLE_FLAGS {
    D3D10_SVF_USERPACKED = 1,
    D3D10_SVF_USED = 2,
};

enum D3D10_SHADER_INPUT_TYPE {
    D3D10_SIT_CBUFFER = 0,
    D3D10_SIT_TBUFFER = 1,
    D3D10_SIT_TEXTURE = 2,
    D3D10_SIT_SAMPLER = 3,
};

enum D3D10_SHADER_INPUT_FLAGS {
    D3D10_SIF_USERPACKED = 1,
    D3D10_SIF_COMPARISON_SAMPLER = 2,
    D3D10_SIF_TEXTURE_COMPONENT_0 = 4,
    D3D10_SIF_TEXTURE_COMPONENT_1 = 8,
    D3D10_SIF_TEXTURE_COMPONENTS = 12,
};

enum D3D10_CBUFFER_TYPE {
    D3D10_CT_CBUFFER = 0,
    D3D10_CT_TBUFFER = 1,
};

enum D3D10_RESOURCE_RETURN_TYPE {
    D3D10_RETURN_TYPE_UNORM = 1,
    D3D10_RETURN_TYPE_SNORM = 2,
    D3D10_RETURN_TYPE_SINT = 3,
    D3D10_RETURN_TYPE_UINT = 4,
    D3D10_RETURN_TYPE_FLOAT = 5,
    D3D10_RETURN_TYPE_MIXED = 6,
};

enum D3D10_NAME {
    D3D10_NAME_UNDEFINED = 0,
    D3D10_NAME_POSITION = 1,
    D3D10_NAME_CLIP_DISTANCE = 2,
    D3D10_NAME_CULL_DISTANCE = 3,
    D3D10_NAME_RENDER_TARGET_ARRAY_INDEX = 4,
    D3D10_NAME_VIEWPORT_ARRAY_INDEX = 5,
    D3D10_NAME_VERTEX_ID = 6,
    D3D10_NAME_PRIMITIVE_ID = 7,
    D3D10_NAME_INSTANCE_ID = 8,
    D3D10_NAME_IS_FRONT_FACE = 9,
    D3D10_NAME_SAMPLE_INDEX = 10,
    D3D10_NAME_TARGET = 64,
    D3D10_NAME_DEPTH = 65,
    D3D10_NAME_COVERAGE = 66,
};

enum D3D10_REGISTER_COMPONENT_TYPE {
    D3D10_REGISTER_COMPONENT_UNKNOWN = 0,
    D3D10_REGISTER_COMPONENT_UINT32 = 1,
    D3D10_REGISTER_COMPONENT_SINT32 = 2,
    D3D10_REGISTER_COMPONENT_FLOAT32 = 3,
};

// Reflection descriptions.
struct D3D10_SHADER_DESC {
    UINT Version;
    LPCSTR Creator;
    UINT Flags;
    UINT ConstantBuffers;
    UINT BoundResources;
    UINT InputParameters;
    UINT OutputParameters;
    UINT InstructionCount;
    UINT TempRegisterCount;
    UINT TempArrayCount;
    UINT DefCount;
    UINT DclCount;
    UINT TextureNormalInstructions;
    UINT TextureLoadInstructions;
    UINT TextureCompInstructions;
    UINT TextureBiasInstructions;
    UINT TextureGradientInstructions;
    UINT FloatInstructionCount;
    UINT IntInstructionCount;
    UINT UintInstructionCount;
    UINT StaticFlowControlCount;
    UINT DynamicFlowControlCount;
    UINT MacroInstructionCount;
    UINT ArrayInstructionCount;
    UINT CutInstructionCount;
    UINT EmitInstructionCount;
    D3D10_PRIMITIVE_TOPOLOGY GSOutputTopology;
    UINT GSMaxOutputVertexCount;
};

struct D3D10_SHADER_BUFFER_DESC {
    LPCSTR Name;
    D3D10_CBUFFER_TYPE Type;
    UINT Variables;
    UINT Size;
    UINT uFlags;
};

struct D3D10_SHADER_VARIABLE_DESC {
    LPCSTR Name;
    UINT StartOffset;
    UINT Size;
    UINT uFlags;
    LPVOID DefaultValue;
};

struct D3D10_SHADER_TYPE_DESC {
    D3D10_SHADER_VARIABLE_CLASS Class;
    D3D10_SHADER_VARIABLE_TYPE Type;
    UINT Rows;
    UINT Columns;
    UINT Elements;
    UINT Members;
    UINT Offset;
};

struct D3D10_SHADER_INPUT_BIND_DESC {
    LPCSTR Name;
    D3D10_SHADER_INPUT_TYPE Type;
    UINT BindPoint;
    UINT BindCount;
    UINT uFlags;
    D3D10_RESOURCE_RETURN_TYPE ReturnType;
    D3D10_SRV_DIMENSION Dimension;
    UINT NumSamples;
};

struct D3D10_SIGNATURE_PARAMETER_DESC {
    LPCSTR SemanticName;
    UINT SemanticIndex;
    UINT Register;
    D3D10_NAME SystemValueType;
    D3D10_REGISTER_COMPONENT_TYPE ComponentType;
    BYTE Mask;
    BYTE ReadWriteMask;
};

// Reflection interfaces. Only the shader reflection object is reference counted;
// the constant-buffer, variable and type objects live as long as it does. An
// index or name that does not exist gives an object whose GetDesc fails.
struct ID3D10ShaderReflectionType {
    virtual HRESULT GetDesc(D3D10_SHADER_TYPE_DESC* pDesc) = 0;
    virtual ID3D10ShaderReflectionType* GetMemberTypeByIndex(UINT Index) = 0;
    virtual ID3D10ShaderReflectionType* GetMemberTypeByName(LPCSTR Name) = 0;
    virtual LPCSTR GetMemberTypeName(UINT Index) = 0;
protected:
    ~ID3D10ShaderReflectionType() = default;
};

struct ID3D10ShaderReflectionVariable {
    virtual HRESULT GetDesc(D3D10_SHADER_VARIABLE_DESC* pDesc) = 0;
    virtual ID3D10ShaderReflectionType* GetType() = 0;
protected:
    ~ID3D10ShaderReflectionVariable() = default;
};

struct ID3D10ShaderReflectionConstantBuffer {
    virtual HRESULT GetDesc(D3D10_SHADER_BUFFER_DESC* pDesc) = 0;
    virtual ID3D10ShaderReflectionVariable* GetVariableByIndex(UINT Index) = 0;
    virtual ID3D10ShaderReflectionVariable* GetVariableByName(LPCSTR Name) = 0;
protected:
    ~ID3D10ShaderReflectionConstantBuffer() = default;
};

struct ID3D10ShaderReflection : public IUnknown {
    virtual HRESULT GetDesc(D3D10_SHADER_DESC* pDesc) = 0;
    virtual ID3D10ShaderReflectionConstantBuffer* GetConstantBufferByIndex(UINT Index) = 0;
    virtual ID3D10ShaderReflectionConstantBuffer* GetConstantBufferByName(LPCSTR Name) = 0;
    virtual HRESULT GetResourceBindingDesc(UINT ResourceIndex, D3D10_SHADER_INPUT_BIND_DESC* pDesc) = 0;
    virtual HRESULT GetInputParameterDesc(UINT ParameterIndex, D3D10_SIGNATURE_PARAMETER_DESC* pDesc) = 0;
    virtual HRESULT GetOutputParameterDesc(UINT ParameterIndex, D3D10_SIGNATURE_PARAMETER_DESC* pDesc) = 0;
};
VE_DECLARE_UUID(ID3D10ShaderReflection, 0xd40e20b6, 0xf8f7, 0x42ad, 0xab, 0x20, 0x4b, 0xaf, 0x8f, 0x15, 0xdf, 0xaa)
typedef ID3D10ShaderReflection* LPD3D10SHADERREFLECTION;
typedef ID3D10ShaderReflectionConstantBuffer* LPD3D10SHADERREFLECTIONCONSTANTBUFFER;
typedef ID3D10ShaderReflectionVariable* LPD3D10SHADERREFLECTIONVARIABLE;
typedef ID3D10ShaderReflectionType* LPD3D10SHADERREFLECTIONTYPE;

// Compiles HLSL (profile vs_4_x, gs_4_x or ps_4_x) into byte code. pFileName
// names the source in messages ("#line N \"file\"" lines inside it override it).
// pInclude must be null: the source is compiled as given, #include refused.
// On failure *ppErrorMsgs (when asked for) holds the compiler's text.
HRESULT D3D10CompileShader(LPCSTR pSrcData, SIZE_T SrcDataLen, LPCSTR pFileName,
                           const D3D10_SHADER_MACRO* pDefines, LPD3D10INCLUDE pInclude,
                           LPCSTR pFunctionName, LPCSTR pProfile, UINT Flags,
                           ID3D10Blob** ppShader, ID3D10Blob** ppErrorMsgs);

// A zero-filled blob of NumBytes bytes.
HRESULT D3D10CreateBlob(SIZE_T NumBytes, LPD3D10BLOB* ppBuffer);

// Reflection of byte code made by D3D10CompileShader (E_INVALIDARG for anything else).
HRESULT D3D10ReflectShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                           ID3D10ShaderReflection** ppReflector);
