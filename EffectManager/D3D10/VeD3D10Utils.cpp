/*
 * Builds the tables and objects that connect an effect's parameters and vertex streams to Direct3D
 * 10 shaders. One path maps the variables of a reflected constant buffer to effect parameters and
 * checks their sizes up front. The other two turn a stream map into an array of element
 * descriptions, hand it to the device to make an input layout or a stream-output geometry shader,
 * and free the array right after the call. The array builders zero their output count first and
 * set it on success, so a null result comes with a count of zero.
 */
#include "EffectManager/D3D10/VeD3D10Utils.h"

#include <cstring>

#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectParameter.h"
#include "EffectManager/VeStreamMap.h"
#include "EffectManager/VeVertexStreamDecl.h"
#include "foundation/VeLogManager.h"
#include "graphics/D3D10/VeD3D10Device.h"

namespace
{
void Log(VeLogMessageType level, const char* text)
{
    VeLogManager::GetRef()->Log(VeString(text), level, __FILE__, __LINE__);
}

// The format must hold exactly one %s, which receives the name.
void LogNamed(VeLogMessageType level, const char* format, const char* name)
{
    VeString text;
    text.Format(format, name);
    VeLogManager::GetRef()->Log(text, level, __FILE__, __LINE__);
}

// By vertex element type: the input format (none for half3 and short3, so no
// input layout can be made with them) and the component count.
struct ElementFormat
{
    DXGI_FORMAT format;
    uint8_t components;
};
// Indexed directly by element type, so the rows must follow the order of the enum. A type added to
// the enum without a row here would read as an unknown format with zero components. Input layouts
// use the format, stream-output declarations the component count.
const ElementFormat kElementFormats[VeVertexElement::MAX_ELEMENT_TYPES] = {
    {DXGI_FORMAT_R32_FLOAT, 1},         {DXGI_FORMAT_R32G32_FLOAT, 2},       {DXGI_FORMAT_R32G32B32_FLOAT, 3},
    {DXGI_FORMAT_R32G32B32A32_FLOAT, 4}, {DXGI_FORMAT_R8G8B8A8_UINT, 4},      {DXGI_FORMAT_R10G10B10A2_UNORM, 3},
    {DXGI_FORMAT_R16_FLOAT, 1},         {DXGI_FORMAT_R16G16_FLOAT, 2},       {DXGI_FORMAT_UNKNOWN, 3},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, 4}, {DXGI_FORMAT_R10G10B10A2_UINT, 3},   {DXGI_FORMAT_R16_SINT, 1},
    {DXGI_FORMAT_R16G16_SINT, 2},       {DXGI_FORMAT_UNKNOWN, 3},            {DXGI_FORMAT_R16G16B16A16_SINT, 4}};

ElementFormat FormatOf(VeVertexElement::ElementType type)
{
    // The unsigned cast turns a negative value into a large one, so this single comparison guards
    // both ends of the table.
    if ((uint32_t)type < VeVertexElement::MAX_ELEMENT_TYPES)
        return kElementFormats[type];
    return ElementFormat{DXGI_FORMAT_UNKNOWN, 0};
}

// Whether the parameter's type suits the variable's class, base type and shape.
bool TypeMatches(VeEffectParameter::ParameterDataType dataType, const D3D10_SHADER_TYPE_DESC& type)
{
    // Checks the kind of value, not its full size. The number of vector columns is left open, so a
    // float2 or float3 variable also suits a VECTOR parameter, and matrix dimensions are left to
    // FindParameterForVariable. Types without a case here match nothing.
    switch (dataType)
    {
    case VeEffectParameter::FLOAT:
        return type.Class == D3D10_SVC_SCALAR && type.Type == D3D10_SVT_FLOAT && type.Rows == 1 && type.Columns == 1;
    case VeEffectParameter::INT:
        return type.Class == D3D10_SVC_SCALAR && type.Type == D3D10_SVT_INT;
    case VeEffectParameter::BOOL:
        return type.Class == D3D10_SVC_SCALAR && type.Type == D3D10_SVT_BOOL;
    case VeEffectParameter::VECTOR:
        return type.Class == D3D10_SVC_VECTOR && type.Type == D3D10_SVT_FLOAT && type.Rows == 1;
    case VeEffectParameter::VECTOR_INT:
        return type.Class == D3D10_SVC_VECTOR && type.Type == D3D10_SVT_INT && type.Rows == 1;
    case VeEffectParameter::VECTOR_BOOL:
        return type.Class == D3D10_SVC_VECTOR && type.Type == D3D10_SVT_BOOL && type.Rows == 1;
    case VeEffectParameter::MATRIX:
        return (type.Class == D3D10_SVC_MATRIX_ROWS || type.Class == D3D10_SVC_MATRIX_COLUMNS) &&
               type.Type == D3D10_SVT_FLOAT;
    default:
        return false;
    }
}
}  // namespace

// Splits trailing decimal digits off a semantic name: "TEXCOORD12" gives "TEXCOORD" and index 12,
// while "POSITION" keeps its whole name and gets index 0. The name must not be null. The result is
// a new array that the caller releases with delete[], as the two Free functions below do.
char* VeD3D10Utils::SplitSemantic(const char* name, uint32_t& index)
{
    size_t length = strlen(name);
    size_t digits = length;
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
        --digits;
    uint64_t value = 0;
    for (size_t i = digits; i < length; ++i)
    {
        value = value * 10 + uint64_t(name[i] - '0');
        // Clamping inside the loop keeps value below 2^32 before the next multiplication by ten,
        // so the 64-bit sum cannot wrap however many digits follow.
        if (value > UINT32_MAX)
            value = UINT32_MAX;  // such a semantic index matches no shader input
    }
    index = uint32_t(value);
    char* semantic = new char[digits + 1];
    memcpy(semantic, name, digits);
    semantic[digits] = '\0';
    return semantic;
}

// Looks the parameter up by the variable's own name, then checks kind, matrix dimensions and array
// length in that order. A null result makes BuildConstantMapping give up the whole buffer, so a
// single unmatched variable is enough to fail it.
VeEffectParameter* VeD3D10Utils::FindParameterForVariable(const D3D10_SHADER_TYPE_DESC& type, const char* name,
                                                          VeEffect* effect)
{
    VeEffectParameter* parameter = effect ? effect->GetParameter(VeString(name)) : nullptr;
    if (!parameter)
    {
        LogNamed(VE_LOG_ERROR, "Can't find matching effect parameter for HLSL variable \"%s\"", name);
        return nullptr;
    }
    VeEffectParameter::ParameterDataType dataType = parameter->GetDataType();
    // A data type without a size has no bytes to copy into a constant buffer. This refusal is the
    // one that logs nothing here.
    if (VeEffectParameter::GetDataTypeSize(dataType) == 0)
        return nullptr;
    if (!TypeMatches(dataType, type))
    {
        LogNamed(VE_LOG_ERROR, "Type of HLSL variable \"%s\" doesn't match effect parameter type", name);
        return nullptr;
    }
    // TypeMatches accepts a float matrix of any shape, so a float3x3 variable gets this far and is
    // turned away here.
    if (dataType == VeEffectParameter::MATRIX && (type.Rows != 4 || type.Columns != 4))
    {
        VeString text;
        text.Format("Dimension of HLSL matrix \"%s\" is %ux%u, but Velko effects currently only support 4x4 matrices",
                    name, type.Rows, type.Columns);
        VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, __LINE__);
        return nullptr;
    }
    uint32_t arraySize = parameter->GetArraySize();
    // Array sizes 0 and 1 both count as a single value, and a variable declared with one element
    // passes as well. In the opposite case, a plain variable with an array parameter, the code
    // warns and maps one element.
    if (arraySize < 2)
    {
        if (type.Elements > 1)
        {
            LogNamed(VE_LOG_ERROR, "HLSL variable \"%s\" is an array, but the corresponding effect parameter isn't",
                     name);
            return nullptr;
        }
    }
    else if (type.Elements < arraySize)
    {
        // Only the variable's elements are written.
        LogNamed(VE_LOG_WARNING, "Array size mismatch between HLSL variable \"%s\" and corresponding effect parameter",
                 name);
    }
    else if (type.Elements > arraySize)
    {
        // Filling such a variable would read past the parameter's value, for instance eight
        // elements out of four. The shorter case above is harmless for the copy and so just warns.
        LogNamed(VE_LOG_ERROR, "HLSL array variable \"%s\" has more elements than corresponding effect parameter",
                 name);
        return nullptr;
    }
    return parameter;
}

// Returns one entry per variable, in reflection order, in an array the caller must release with
// delete[]. A buffer without variables gives an empty array that is not null, so null means
// failure. Each failure inside the loop frees the array before it returns.
VeD3D10ConstantMapping* VeD3D10Utils::BuildConstantMapping(ID3D10ShaderReflectionConstantBuffer* buffer,
                                                           VeEffect* effect, uint32_t& entryCount)
{
    entryCount = 0;
    D3D10_SHADER_BUFFER_DESC bufferDesc;
    if (!buffer || FAILED(buffer->GetDesc(&bufferDesc)))
    {
        Log(VE_LOG_ERROR, "Error while getting D3D10 constant buffer description");
        return nullptr;
    }
    // The layer lists every variable of the buffer, unused ones included (as
    // the Direct3D 10 compiler does for "$Globals"), so each HLSL global
    // needs an effect parameter. Offsets and shapes are HLSL's.
    VeD3D10ConstantMapping* entries = new VeD3D10ConstantMapping[bufferDesc.Variables]();
    for (uint32_t i = 0; i < bufferDesc.Variables; ++i)
    {
        ID3D10ShaderReflectionVariable* variable = buffer->GetVariableByIndex(i);
        D3D10_SHADER_VARIABLE_DESC variableDesc;
        if (!variable || FAILED(variable->GetDesc(&variableDesc)))
        {
            Log(VE_LOG_ERROR, "Error while getting D3D10 shader variable description");
            delete[] entries;
            return nullptr;
        }
        ID3D10ShaderReflectionType* reflectedType = variable->GetType();
        D3D10_SHADER_TYPE_DESC type;
        if (!reflectedType || FAILED(reflectedType->GetDesc(&type)))
        {
            Log(VE_LOG_ERROR, "Error while getting D3D10 shader variable type description");
            delete[] entries;
            return nullptr;
        }
        VeD3D10ConstantMapping& entry = entries[i];
        // The offset is the byte position in the constant buffer as reflection reports it, so HLSL
        // packing does not have to be worked out here.
        entry.offset = variableDesc.StartOffset;
        entry.parameter = FindParameterForVariable(type, variableDesc.Name, effect);
        if (!entry.parameter)
        {
            delete[] entries;
            return nullptr;
        }
        // A single value is copied as one block of the size reflection gives, for example 64 bytes
        // for a float4x4, so size and stride are the same.
        if (type.Elements < 2)
        {
            entry.elementCount = 1;
            entry.elementSize = variableDesc.Size;
            entry.elementStride = variableDesc.Size;
        }
        else
        {
            entry.elementCount = type.Elements;
            // Components take four bytes each, so this is the size of one element without padding:
            // 4 for a float, 12 for a float3, 64 for a 4x4 matrix.
            entry.elementSize = type.Rows * type.Columns * 4;
            // HLSL starts each array element on a 16-byte register. A float[3] thus has elements
            // of 4 bytes placed 16 apart, while a matrix element of 64 bytes already fills whole
            // registers and needs no padding.
            entry.elementStride = entry.elementSize <= 16 ? 16 : entry.elementSize;
        }
        // Updates copy these bytes without further checks: each must lie
        // inside the buffer and inside the parameter's value.
        uint64_t end = uint64_t(entry.offset) + uint64_t(entry.elementCount - 1) * entry.elementStride +
                       entry.elementSize;
        // The distance between elements on the parameter's side. Where the buffer pads its
        // elements, the parameter's values lie one data type size apart instead of one stride
        // apart.
        uint32_t elementStep = entry.elementSize == entry.elementStride
                                   ? entry.elementSize
                                   : VeEffectParameter::GetDataTypeSize(entry.parameter->GetDataType());
        // The last element counts with its own size, not a full step. Four float3 elements read at
        // a step of 16 need 3 * 16 + 12 = 60 bytes.
        uint64_t read = uint64_t(entry.elementCount - 1) * elementStep + entry.elementSize;
        // Both sums are taken in 64 bits, so large offsets or counts cannot wrap around and pass.
        // A float3[4] at offset 16 ends at 16 + 3 * 16 + 12 = 76, and that must not exceed the
        // buffer's size.
        if (end > bufferDesc.Size || read > entry.parameter->GetParameterSize())
        {
            LogNamed(VE_LOG_ERROR, "HLSL variable \"%s\" does not fit its constant buffer or its effect parameter",
                     variableDesc.Name);
            delete[] entries;
            return nullptr;
        }
    }
    entryCount = bufferDesc.Variables;
    return entries;
}

// Works in two passes: the first counts the elements and makes sure that each stream has a
// declaration, the second fills the array. A null map gives an empty array rather than null.
// Release the result with FreeInputElements, passing the same count.
D3D10_INPUT_ELEMENT_DESC* VeD3D10Utils::CreateInputElements(VeStreamMap* map, VeEffect* effect,
                                                            uint32_t& elementCount)
{
    elementCount = 0;
    uint32_t streams = map ? map->GetNumStreams() : 0;
    uint32_t total = 0;
    for (uint32_t s = 0; s < streams; ++s)
    {
        VeVertexStreamDecl* decl = effect ? effect->GetVertexStreamDecl(map->GetStreamName(s)) : nullptr;
        if (!decl)
        {
            Log(VE_LOG_ERROR, "Invalid stream name in stream map");
            return nullptr;
        }
        total += decl->GetElements().GetCount();
    }
    D3D10_INPUT_ELEMENT_DESC* elements = new D3D10_INPUT_ELEMENT_DESC[total]();
    uint32_t n = 0;
    for (uint32_t s = 0; s < streams; ++s)
    {
        // Needs no null checks on the effect or the declaration, because the first pass has
        // already returned if either was missing for a stream.
        VeVertexStreamDecl* decl = effect->GetVertexStreamDecl(map->GetStreamName(s));
        VeAnnotationMap* annotations = decl->GetAnnotations();
        // The annotation belongs to the stream's declaration, so it switches all elements of that
        // stream to per-instance data together.
        bool perInstance = annotations && annotations->FindValue(VeString("InstanceData")).IsValid();
        uint32_t offset = 0;
        for (VeVertexElement* element : decl->GetElements())
        {
            D3D10_INPUT_ELEMENT_DESC& desc = elements[n++];
            // The semantic is the element's name; its optional semantic
            // identifier is not used here.
            desc.SemanticName = SplitSemantic(element->GetName().GetText(), desc.SemanticIndex);
            desc.Format = FormatOf(element->GetType()).format;
            // The stream's index in the map is its input slot, so its vertex buffer has to be
            // bound at that same slot.
            desc.InputSlot = s;
            // Elements are packed in declaration order without gaps, and the count starts again at
            // 0 for each stream. Sizes of 12, 8 and 4 bytes give offsets 0, 12 and 20.
            desc.AlignedByteOffset = offset;
            desc.InputSlotClass = perInstance ? D3D10_INPUT_PER_INSTANCE_DATA : D3D10_INPUT_PER_VERTEX_DATA;
            // Direct3D 10 requires a step rate of 0 for per-vertex data; 1 moves on to the next
            // element after each instance.
            desc.InstanceDataStepRate = perInstance ? 1 : 0;
            offset += VeVertexElement::GetElementSize(element->GetType());
        }
    }
    elementCount = total;
    return elements;
}

void VeD3D10Utils::FreeInputElements(D3D10_INPUT_ELEMENT_DESC* elements, uint32_t elementCount)
{
    if (!elements)
        return;
    // The names come from SplitSemantic and are owned by the array's entries, so they must go
    // before the array that holds the pointers to them.
    for (uint32_t i = 0; i < elementCount; ++i)
        delete[] elements[i].SemanticName;
    delete[] elements;
}

// Takes the declarations from the map itself, not from an effect as CreateInputElements does. The
// stride returned is the sum over the map's streams: strides of 16 and 12 give 28. Release the
// result with FreeStreamOutDeclaration and the same count.
D3D10_SO_DECLARATION_ENTRY* VeD3D10Utils::CreateStreamOutDeclaration(VeStreamMap* map, uint32_t& entryCount,
                                                                     uint32_t& stride)
{
    entryCount = 0;
    stride = 0;
    uint32_t streams = map ? map->GetNumStreams() : 0;
    // Direct3D 10 has four stream-output slots, and each stream takes one.
    if (streams > 4)
    {
        Log(VE_LOG_ERROR, "Too many streams in Stream out StreamMap");
        return nullptr;
    }
    uint32_t total = 0;
    uint32_t bytes = 0;
    for (uint32_t s = 0; s < streams; ++s)
    {
        VeVertexStreamDecl* decl = map->GetStreamDecl(s);
        if (!decl)
        {
            Log(VE_LOG_ERROR, "Invalid stream name in stream map");
            return nullptr;
        }
        total += decl->GetElements().GetCount();
        bytes += decl->GetStride();
    }
    // The allocator ends the process when memory runs out: no null to report.
    D3D10_SO_DECLARATION_ENTRY* entries = new D3D10_SO_DECLARATION_ENTRY[total]();
    uint32_t n = 0;
    for (uint32_t s = 0; s < streams; ++s)
        for (VeVertexElement* element : map->GetStreamDecl(s)->GetElements())
        {
            D3D10_SO_DECLARATION_ENTRY& entry = entries[n++];
            entry.SemanticName = SplitSemantic(element->GetName().GetText(), entry.SemanticIndex);
            entry.StartComponent = 0;
            // Together with start component 0 this writes the leading components of the shader
            // output: a two-component type stores x and y.
            entry.ComponentCount = FormatOf(element->GetType()).components;
            entry.OutputSlot = BYTE(s);
        }
    entryCount = total;
    stride = bytes;
    return entries;
}

void VeD3D10Utils::FreeStreamOutDeclaration(D3D10_SO_DECLARATION_ENTRY* entries, uint32_t entryCount)
{
    if (!entries)
        return;
    for (uint32_t i = 0; i < entryCount; ++i)
        delete[] entries[i].SemanticName;
    delete[] entries;
}

// Checks that each element of the map names an output of the shader, so that a mismatch is
// reported by name before the device is asked to create anything. Component counts and types are
// not compared. A null or empty map passes once the byte code reflects.
bool VeD3D10Utils::ValidateStreamOut(const void* byteCode, size_t byteCodeSize, VeStreamMap* map)
{
    ID3D10ShaderReflection* reflection = nullptr;
    D3D10_SHADER_DESC shaderDesc;
    if (!byteCode || FAILED(D3D10ReflectShader(byteCode, byteCodeSize, &reflection)) || !reflection ||
        FAILED(reflection->GetDesc(&shaderDesc)))
    {
        // Reflection may have succeeded and just the description failed, in which case there is
        // still a reference to give back.
        if (reflection)
            reflection->Release();
        Log(VE_LOG_ERROR, "D3D10ReflectShader failed.");
        return false;
    }
    // The layer reports the output semantics spelled as in the source, so
    // this case-sensitive check answers as on Direct3D 10.
    VeStringArray outputs;
    for (uint32_t i = 0; i < shaderDesc.OutputParameters; ++i)
    {
        D3D10_SIGNATURE_PARAMETER_DESC parameter;
        if (FAILED(reflection->GetOutputParameterDesc(i, &parameter)) || !parameter.SemanticName)
            continue;
        // Each output is listed both without and with its index, because an element may be spelled
        // either way. An output TEXCOORD with index 1 adds "TEXCOORD" and "TEXCOORD1", so a bare
        // "TEXCOORD" element matches whatever index the shader uses.
        outputs.PushBack(VeString(parameter.SemanticName));
        VeString indexed;
        indexed.Format("%s%u", parameter.SemanticName, parameter.SemanticIndex);
        outputs.PushBack(indexed);
    }
    reflection->Release();

    uint32_t streams = map ? map->GetNumStreams() : 0;
    for (uint32_t s = 0; s < streams; ++s)
    {
        VeVertexStreamDecl* decl = map->GetStreamDecl(s);
        // A stream without a declaration is passed over here; CreateStreamOutDeclaration, which
        // runs next, logs it and fails.
        if (!decl)
            continue;
        for (VeVertexElement* element : decl->GetElements())
        {
            bool found = false;
            for (const VeString& output : outputs)
                if (output == element->GetName())
                {
                    found = true;
                    break;
                }
            if (!found)
            {
                VeString text("Stream output element: ");
                text += element->GetName();
                text += " not found in shader output signature";
                VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, __LINE__);
                return false;
            }
        }
    }
    return true;
}

// The vertex shader's byte code is needed because Direct3D 10 checks the elements against the
// shader's input signature. The caller owns the one reference on the layout returned.
ID3D10InputLayout* VeD3D10Utils::CreateInputLayout(const void* vertexByteCode, size_t byteCodeSize, VeStreamMap* map,
                                                   VeEffect* effect)
{
    uint32_t count = 0;
    D3D10_INPUT_ELEMENT_DESC* elements = CreateInputElements(map, effect, count);
    if (!elements)
        return nullptr;
    // The layer matches semantics without regard to case and refuses
    // format 0, as Direct3D 10 does.
    ID3D10InputLayout* layout = nullptr;
    ID3D10Device* device = VeD3D10Device::GetDevice();
    // A missing device becomes E_FAIL instead of an early return, so the elements are still freed
    // on the next line and the failure is logged in one place.
    HRESULT hr = device ? device->CreateInputLayout(elements, count, vertexByteCode, byteCodeSize, &layout) : E_FAIL;
    FreeInputElements(elements, count);
    if (FAILED(hr) || !layout)
    {
        Log(VE_LOG_ERROR, "D3D10 Input layout creation failed");
        return nullptr;
    }
    return layout;
}

// Validates, builds the declaration, creates the shader and then frees the declaration whether or
// not creation worked. The caller owns the one reference on the shader returned.
ID3D10GeometryShader* VeD3D10Utils::CreateStreamOutGeometryShader(const void* byteCode, size_t byteCodeSize,
                                                                  VeStreamMap* map)
{
    if (!ValidateStreamOut(byteCode, byteCodeSize, map))
        return nullptr;
    uint32_t count = 0;
    uint32_t stride = 0;
    D3D10_SO_DECLARATION_ENTRY* entries = CreateStreamOutDeclaration(map, count, stride);
    if (!entries)
        return nullptr;
    ID3D10GeometryShader* shader = nullptr;
    ID3D10Device* device = VeD3D10Device::GetDevice();
    HRESULT hr = device ? device->CreateGeometryShaderWithStreamOutput(byteCode, byteCodeSize, entries, count, stride,
                                                                       &shader)
                        : E_FAIL;
    FreeStreamOutDeclaration(entries, count);
    if (FAILED(hr) || !shader)
    {
        Log(VE_LOG_ERROR, "D3D10 CreateGeometryShaderWithStreamOutput failed");
        return nullptr;
    }
    return shader;
}
