// SPIR-V edits made before a module is translated to GLSL.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace VeShaderInternal {

// A uniform block whose members mix float and integer types cannot be flattened
// into one vec4 array. This rewrites such blocks so every integer (and bool)
// member is held as a float of the same bits, and every load of one is followed
// by a bitcast back to its type; the bytes the block reads stay the same.
bool UnifyUniformBlockTypes(std::vector<uint32_t>& spirv, std::string& error);

// Validates the module with SPIRV-Tools; false with the validator's reason.
bool ValidateSpirv(const std::vector<uint32_t>& spirv, std::string& error);

}  // namespace VeShaderInternal
