// Internal interface of the shader third of the Direct3D 10 layer: blob helpers
// and the translation of container byte code into GLSL for the GL device.
#pragma once
#include "d3d10shader.h"
#include "shader_container.h"

#include <cstring>
#include <string>
#include <vector>

namespace VeShaderInternal {

// A new blob holding a copy of the bytes (reference count 1).
ID3D10Blob* MakeBlob(const void* data, size_t size);
// A new blob holding the text and a terminating zero byte.
ID3D10Blob* MakeTextBlob(const std::string& text);

// GL binding spaces. A pipeline combines one program per stage, and GL's binding
// points are shared by all of them, so each stage gets its own range.
constexpr uint32_t kConstantBufferSlots = 14;      // per stage, as in Direct3D 10
constexpr uint32_t kTextureUnitsPerStage = 16;
inline uint32_t UniformBlockBinding(VeShaderContainer::Stage stage, uint32_t slot) {
    return uint32_t(stage) * kConstantBufferSlots + slot;
}
inline uint32_t TextureUnitBase(VeShaderContainer::Stage stage) {
    return uint32_t(stage) * kTextureUnitsPerStage;
}

using VeShaderContainer::GlslTextureUnit;
using VeShaderContainer::GlslUniformBlock;

// A translation and the stage it is for.
struct GlslShader : VeShaderContainer::Glsl {
    VeShaderContainer::Stage stage = VeShaderContainer::STAGE_VERTEX;
};

// Translates the shader's SPIR-V into GLSL 450: combined image-samplers on GL
// units, constant buffers as std140 uniform blocks holding the same bytes as
// the Direct3D 10 buffer. The SPIR-V is validated first unless validated says
// the caller has just validated it as it stands (the compiler, whose module is
// final once it passed).
bool TranslateToGlsl(const VeShaderContainer::Shader& shader, GlslShader& out, std::string& error,
                     bool validated = false);

// Stream output of a translated vertex or geometry shader: the transform-feedback
// varyings that capture the declaration (interleaved, "gl_NextBuffer" between
// slots, "gl_SkipComponentsN" for gaps and padding) and the bytes one vertex
// takes in each slot. Entries that capture part of an output, or an output a
// second time, get an output of their own added to the GLSL.
struct StreamOutput {
    std::vector<std::string> varyings;
    uint32_t slotStrides[4] = {0, 0, 0, 0};
};
bool AddStreamOutput(const VeShaderContainer::Shader& shader, GlslShader& glsl,
                     const D3D10_SO_DECLARATION_ENTRY* entries, UINT count, UINT stride,
                     StreamOutput& out, std::string& error);

}  // namespace VeShaderInternal
