// The layer's shader byte code: a container holding a header, the reflection
// tables taken at compile time, the SPIR-V the compiler produced and the GL
// translation of that SPIR-V, so that a shader made from cached byte code
// needs no translation.
//
// Layout (every field a little-endian 32-bit word unless noted):
//   header     magic "VSHC", format version, shader version (D3D10_SHVER form),
//              compile flags, total size, tables offset, tables size,
//              SPIR-V offset, SPIR-V size (bytes), checksum (Checksum) of all bytes after the header
//   tables     entry point; geometry input primitive, output topology, max vertices;
//              constant buffers (with variables and their types), bound resources,
//              input signature, output signature
//   SPIR-V     the module's words
//   GLSL       from the end of the SPIR-V to the end of the container, empty when
//              the shader was not translated: the source; uniform blocks (slot,
//              binding, size); texture units (unit, texture slot, sampler slot,
//              comparison); output names; input locations
// Strings are a length word followed by the bytes, padded with zeros to 4 bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace VeShaderContainer {

constexpr uint32_t kMagic = 0x43485356;     // "VSHC"
constexpr uint32_t kFormatVersion = 3;   // 3: the GL translation kept
constexpr uint32_t kHeaderWords = 10;
constexpr uint32_t kNone = 0xFFFFFFFFu;

enum Stage : uint32_t { STAGE_VERTEX = 0, STAGE_GEOMETRY = 1, STAGE_PIXEL = 2 };

// The type of a constant-buffer variable, in HLSL's terms.
struct Type {
    uint32_t varClass = 0;      // D3D10_SHADER_VARIABLE_CLASS
    uint32_t varType = 0;       // D3D10_SHADER_VARIABLE_TYPE
    uint32_t rows = 0, columns = 0, elements = 0, offset = 0;
    std::vector<std::string> memberNames;
    std::vector<Type> members;
};

struct Variable {
    std::string name;
    uint32_t startOffset = 0, size = 0, flags = 0;
    Type type;
};

struct ConstantBuffer {
    std::string name;
    uint32_t type = 0;          // D3D10_CBUFFER_TYPE
    uint32_t size = 0;          // bytes, a multiple of 16
    uint32_t flags = 0;
    uint32_t bindPoint = 0;
    uint32_t spirvId = 0;       // the uniform block variable
    std::vector<Variable> variables;
};

struct BoundResource {
    std::string name;
    uint32_t type = 0;          // D3D10_SHADER_INPUT_TYPE
    uint32_t bindPoint = 0, bindCount = 1, flags = 0;
    uint32_t returnType = 0, dimension = 0, numSamples = 0;
    std::vector<uint32_t> spirvIds;   // every SPIR-V variable standing for it
};

struct Parameter {
    std::string semanticName;   // spelled as in the source
    uint32_t semanticIndex = 0, reg = 0;
    uint32_t systemValue = 0;   // D3D10_NAME
    uint32_t componentType = 0; // D3D10_REGISTER_COMPONENT_TYPE
    uint32_t mask = 0, readWriteMask = 0;
    uint32_t spirvId = 0;       // the interface variable
    uint32_t arrayElement = kNone;  // element of an arrayed interface variable
    uint32_t location = kNone;  // GL location, kNone for built-ins
    uint32_t builtIn = kNone;   // SPIR-V BuiltIn value, kNone for user semantics
};

// One GL texture unit the translated shader samples: the Direct3D 10 texture slot
// whose view goes on the unit and the sampler slot whose state goes with it
// (kNone: the shader only fetches texels, no sampler state is needed).
struct GlslTextureUnit {
    uint32_t unit;
    uint32_t textureSlot;
    uint32_t samplerSlot;
    bool comparison;    // sampled with a depth comparison
};

// A constant buffer of the translated shader: its Direct3D 10 slot, the GL
// uniform-buffer binding it reads and the bytes the block spans.
struct GlslUniformBlock {
    uint32_t slot;
    uint32_t binding;
    uint32_t size;
};

// The GL translation of a shader (an empty source: none).
struct Glsl {
    std::string source;
    std::vector<GlslUniformBlock> uniformBlocks;
    std::vector<GlslTextureUnit> textureUnits;
    // GLSL name of each output-signature element (in signature order), as
    // transform feedback names it: "gl_Position", "vo_TEXCOORD0", "vo_COLOR0[1]".
    std::vector<std::string> outputNames;
    // GL attribute location of each input-signature element of a vertex shader
    // (kNone for system values such as SV_VertexID).
    std::vector<uint32_t> inputLocations;
};

struct Shader {
    uint32_t version = 0;       // D3D10_SHVER form: type << 16 | major << 4 | minor
    uint32_t flags = 0;
    std::string entryPoint;
    uint32_t gsInputPrimitive = 0, gsOutputTopology = 0, gsMaxOutputVertices = 0;
    std::vector<ConstantBuffer> constantBuffers;
    std::vector<BoundResource> resources;
    std::vector<Parameter> inputs, outputs;
    std::vector<uint32_t> spirv;
    Glsl glsl;

    Stage GetStage() const;
};

// The container's checksum of size bytes: FNV-1a steps over 64-bit words in
// four lanes.
uint32_t Checksum(const void* data, size_t size);

// Serialises the shader into container bytes.
std::vector<uint8_t> Write(const Shader& shader);

// Reads container bytes; false (with a reason) for anything damaged or foreign.
// Without withGlsl the GL translation the bytes carry is left unread (the
// checksum still covers it): reflection needs only the tables.
bool Read(const void* data, size_t size, Shader& shader, std::string* error = nullptr, bool withGlsl = true);

// Stage of a container without parsing its tables; false when the header is invalid.
bool PeekStage(const void* data, size_t size, Stage& stage);

}  // namespace VeShaderContainer
