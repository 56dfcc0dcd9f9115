#pragma once
// Translations driven by Direct3D 10 shader reflection: constant-buffer
// variables to effect parameters, an effect's stream declarations to input
// elements, and a stream-out map to a stream-output declaration checked
// against a shader's output signature. Every produced name is a heap copy
// that the matching Free function releases with its array.

#include <cstddef>
#include <cstdint>
#include <d3d10.h>
#include <d3d10shader.h>

#include "EffectManager/D3D10/VeD3D10ConstantMapping.h"

class VeEffect;
class VeEffectParameter;
class VeStreamMap;

namespace VeD3D10Utils
{
// One entry per variable of the buffer in variable order (new[]), or null
// with the reason logged; every variable needs an effect parameter.
VeD3D10ConstantMapping* BuildConstantMapping(ID3D10ShaderReflectionConstantBuffer* buffer, VeEffect* effect,
                                             uint32_t& entryCount);
// The effect's parameter of that name when its type and array size suit the
// variable, else null with the reason logged.
VeEffectParameter* FindParameterForVariable(const D3D10_SHADER_TYPE_DESC& type, const char* name, VeEffect* effect);

// Input element i of map stream s reads slot s; null when a stream of the
// map has no declaration in the effect.
D3D10_INPUT_ELEMENT_DESC* CreateInputElements(VeStreamMap* map, VeEffect* effect, uint32_t& elementCount);
void FreeInputElements(D3D10_INPUT_ELEMENT_DESC* elements, uint32_t elementCount);

// At most four streams; stride is the sum of the streams' strides.
D3D10_SO_DECLARATION_ENTRY* CreateStreamOutDeclaration(VeStreamMap* map, uint32_t& entryCount, uint32_t& stride);
void FreeStreamOutDeclaration(D3D10_SO_DECLARATION_ENTRY* entries, uint32_t entryCount);

// Every element of the map names an output of the byte code: its semantic
// name exactly, or that name followed by the decimal semantic index.
bool ValidateStreamOut(const void* byteCode, size_t byteCodeSize, VeStreamMap* map);

// Trailing decimal digits are the index (0 without any; saturated at the
// largest 32-bit value); the rest is the returned name (new[]).
char* SplitSemantic(const char* name, uint32_t& index);

// The pass's input layout for its vertex byte code, or null with the reason logged.
ID3D10InputLayout* CreateInputLayout(const void* vertexByteCode, size_t byteCodeSize, VeStreamMap* map,
                                     VeEffect* effect);
// A stream-output geometry shader over the byte code (of the geometry
// shader, or of the vertex shader when the pass has none), or null with the
// reason logged.
ID3D10GeometryShader* CreateStreamOutGeometryShader(const void* byteCode, size_t byteCodeSize, VeStreamMap* map);
}  // namespace VeD3D10Utils
