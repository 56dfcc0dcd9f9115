// Shader and input-layout objects of the GL device: what the pipeline needs to
// bind them.
//
// Every shader object owns one separable GL program made from the GLSL its
// byte code translates to (shader_internal.h has the binding conventions: one
// uniform-buffer binding per constant-buffer slot and stage, one texture unit
// per texture/sampler pair). A geometry shader with stream output made from
// vertex-shader byte code holds a vertex program that captures the outputs:
// bound, it takes the vertex stage's place and no geometry stage runs.
#pragma once
#include <string>
#include <vector>

#include "device_impl.h"
#include "shader_internal.h"

struct VeShaderProgram {
    GLuint program = 0;
    VeShaderContainer::Stage stage = VeShaderContainer::STAGE_VERTEX;   // GL stage of the program
    VeShaderInternal::GlslShader glsl;
    VeShaderContainer::Shader shader;   // the byte code's tables (its SPIR-V dropped once translated)
    unsigned clipDistances = 0;         // gl_ClipDistance values a vertex or geometry program writes
    // The GL target each texture unit of glsl.textureUnits is declared with
    // (0 where the dimension has no single target).
    std::vector<GLenum> unitTargets;

    VeShaderProgram() = default;
    VeShaderProgram(const VeShaderProgram&) = delete;
    VeShaderProgram& operator=(const VeShaderProgram&) = delete;
    ~VeShaderProgram() {
        if (program) glDeleteProgram(program);
    }
};

class VeVertexShader : public VeDeviceChild<ID3D10VertexShader> {
public:
    explicit VeVertexShader(VeD3D10DeviceImpl* device) : VeDeviceChild(device) {}
    VeShaderProgram program;
};

class VePixelShader : public VeDeviceChild<ID3D10PixelShader> {
public:
    explicit VePixelShader(VeD3D10DeviceImpl* device) : VeDeviceChild(device) {}
    VeShaderProgram program;
};

class VeGeometryShader : public VeDeviceChild<ID3D10GeometryShader> {
public:
    explicit VeGeometryShader(VeD3D10DeviceImpl* device) : VeDeviceChild(device) {}
    VeShaderProgram program;
    bool streamOutput = false;
    bool fromVertexShader = false;      // the program is a vertex program (see above)
    // Bytes one vertex takes in each stream-output slot (0: slot unused).
    UINT slotStrides[D3D10_SO_BUFFER_SLOT_COUNT] = {};
    // The transform-feedback varyings the program was linked with, in order
    // (interleaved, "gl_NextBuffer" between slots).
    std::vector<std::string> varyings;
};

// One vertex attribute of an input layout, in GL terms.
struct VeVertexAttribute {
    GLuint location;    // attribute location in the vertex shader
    UINT slot;          // vertex-buffer slot
    UINT offset;        // bytes from the start of a vertex
    GLint size;         // components (GL_BGRA for B8G8R8A8)
    GLenum type;
    bool normalized;
    bool integer;       // read with glVertexArrayAttribIFormat
    UINT divisor;       // 0: per vertex; otherwise instances per element
};

class VeInputLayout : public VeDeviceChild<ID3D10InputLayout> {
public:
    explicit VeInputLayout(VeD3D10DeviceImpl* device) : VeDeviceChild(device) {}
    std::vector<VeVertexAttribute> attributes;   // only the elements the shader reads
};
