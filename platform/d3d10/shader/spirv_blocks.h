// SPIR-V edits of the constant buffers the compiler makes, and validation.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace VeShaderInternal {

// Lays out every uniform block (and the structures and arrays inside it) as
// Direct3D 10 packs a constant buffer, by rewriting its Offset and ArrayStride
// decorations: vectors never straddle a 16-byte register, arrays, structures
// and matrices start a register, array elements take a register each, and a
// value may follow an array or structure in its last register. placed names,
// per block type name, the top-level members whose offsets the source gave
// (packoffset, register(cN)): they keep them, and the others are laid out in
// declaration order in the space left.
bool PackConstantBuffers(std::vector<uint32_t>& spirv, const std::map<std::string, std::vector<bool>>& placed,
                         std::string& error);

// Turns every uniform block into an array of uvec4 registers holding the same
// bytes, and every read of a block member into reads of the words at its byte
// offset (dynamic indices become offset arithmetic), so that any access HLSL
// allows reads exactly the layout the decorations give.
bool LowerConstantBuffers(std::vector<uint32_t>& spirv, std::string& error);

// Gives HLSL's one-wide matrices (floatNx1, float1xN), which glslang makes
// as matrix types SPIR-V does not allow, the vector or scalar types holding
// the same values, with every use rewritten to match. Runs once the constant
// buffers are lowered.
bool RetypeOneWideMatrices(std::vector<uint32_t>& spirv, std::string& error);

// Inlines, resolves local copies, unrolls [unroll] loops and folds constants
// (the optimiser's legalisation passes); false with the optimiser's reason.
bool LegalizeSpirv(std::vector<uint32_t>& spirv, std::string& error);
// Whether glslang's module needs that to reach GL: textures or samplers
// passed to functions, texture offsets that are not constants.
bool NeedsLegalization(const std::vector<uint32_t>& spirv);

// Gives the inputs of a geometry shader that glslang split out of an array
// member of the input structure the primitive's vertex count as their
// per-vertex length.
bool FixGeometryInputs(std::vector<uint32_t>& spirv, std::string& error);

// Whether word k of an instruction of a function body is an id rather than a
// literal (extended-instruction numbers, component indices, operand masks,
// merge controls, switch literals).
bool IsIdOperand(uint32_t op, size_t k);

// Validates the module with SPIRV-Tools; false with the validator's reason.
bool ValidateSpirv(const std::vector<uint32_t>& spirv, std::string& error);

}  // namespace VeShaderInternal
