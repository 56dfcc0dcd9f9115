#include "EffectManager/D3D10/VeD3D10EffectPass.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <d3d10shader.h>

#include "EffectManager/D3D10/VeD3D10Sampler.h"
#include "EffectManager/D3D10/VeD3D10StateValues.h"
#include "EffectManager/D3D10/VeD3D10Utils.h"
#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectTechnique.h"
#include "EffectManager/VeStreamMap.h"
#include "EffectManager/VeTextureSlot.h"
#include "EffectManager/VeVertexStreamDecl.h"
#include "foundation/VeLogManager.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/D3D10/VeD3D10GPUBuffer.h"
#include "graphics/D3D10/VeD3D10GPUResourceView.h"

namespace
{
// Stream-output slots of the device.
const uint32_t kStreamOutSlots = 4;

void LogError(const char* text)
{
    VeLogManager::GetRef()->Log(VeString(text), VE_LOG_ERROR, __FILE__, __LINE__);
}

void LogText(const VeString& text, VeLogMessageType level)
{
    VeLogManager::GetRef()->Log(text, level, __FILE__, __LINE__);
}

template <class T>
void SafeRelease(T*& object)
{
    if (object)
        object->Release();
    object = nullptr;
}

template <class T>
void Assign(T*& slot, T* object)
{
    if (object)
        object->AddRef();
    SafeRelease(slot);
    slot = object;
}

// Saturates instead of the undefined conversion of a value beyond 32 bits.
INT TruncateBias(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return INT(value);
}

bool WrongKind(const char* kind)
{
    VeString text;
    text.Format("Attempting to set %s value for an otherwise-typed render state!", kind);
    LogText(text, VE_LOG_ERROR);
    return false;
}

const char* const kReflectionFailure[VeD3D10EffectPass::STAGE_COUNT] = {
    "Error creating constant buffers, sampler lists and shader constant mapping for D3D10 vertex shader",
    "Error creating constant buffers, sampler lists and shader constant mapping for D3D10 geometry shader",
    "Error creating constant buffers, sampler list and shader constant mapping for D3D10 pixel shader"};
}  // namespace

VeD3D10EffectPass::VeD3D10EffectPass(const VeString& name, VeEffectTechnique* technique)
    : VeEffectPass(name, technique), vertexShader(nullptr), geometryShader(nullptr), pixelShader(nullptr),
      inputLayout(nullptr), final(false), vertexBuffers(nullptr), strides(nullptr), offsets(nullptr),
      streamCount(0), rasterizerA(nullptr), rasterizerB(nullptr), blendState(nullptr), depthStencilState(nullptr),
      sampleMask(255), stencilRef(0)
{
    for (int s = 0; s < STAGE_COUNT; ++s)
    {
        d3d9Compatible[s] = false;
        byteCode[s] = nullptr;
    }
    rasterizerDesc.FillMode = D3D10_FILL_SOLID;
    rasterizerDesc.CullMode = D3D10_CULL_NONE;
    rasterizerDesc.FrontCounterClockwise = TRUE;
    rasterizerDesc.DepthBias = 0;
    rasterizerDesc.DepthBiasClamp = 0.0f;
    rasterizerDesc.SlopeScaledDepthBias = 0.0f;
    rasterizerDesc.DepthClipEnable = TRUE;
    rasterizerDesc.ScissorEnable = TRUE;  // always on: no render state switches it
    rasterizerDesc.MultisampleEnable = TRUE;
    rasterizerDesc.AntialiasedLineEnable = FALSE;

    blendDesc.AlphaToCoverageEnable = FALSE;
    for (int i = 0; i < 8; ++i)
    {
        blendDesc.BlendEnable[i] = FALSE;
        blendDesc.RenderTargetWriteMask[i] = D3D10_COLOR_WRITE_ENABLE_ALL;
    }
    blendDesc.SrcBlend = blendDesc.SrcBlendAlpha = D3D10_BLEND_SRC_ALPHA;
    blendDesc.DestBlend = blendDesc.DestBlendAlpha = D3D10_BLEND_INV_SRC_ALPHA;
    blendDesc.BlendOp = blendDesc.BlendOpAlpha = D3D10_BLEND_OP_ADD;

    depthStencilDesc.DepthEnable = TRUE;
    depthStencilDesc.DepthWriteMask = D3D10_DEPTH_WRITE_MASK_ALL;
    depthStencilDesc.DepthFunc = D3D10_COMPARISON_LESS_EQUAL;
    depthStencilDesc.StencilEnable = FALSE;
    depthStencilDesc.StencilReadMask = 0xFF;
    depthStencilDesc.StencilWriteMask = 0x00;
    for (D3D10_DEPTH_STENCILOP_DESC* face : {&depthStencilDesc.FrontFace, &depthStencilDesc.BackFace})
    {
        face->StencilFailOp = face->StencilDepthFailOp = face->StencilPassOp = D3D10_STENCIL_OP_KEEP;
        face->StencilFunc = D3D10_COMPARISON_EQUAL;
    }
    for (float& f : blendFactor)
        f = 0.0f;
}

VeD3D10EffectPass::~VeD3D10EffectPass()
{
    ReleaseReflectedResources();
    for (int s = 0; s < STAGE_COUNT; ++s)
        ReleaseShader(Stage(s));
    SafeRelease(inputLayout);
    delete[] vertexBuffers;
    delete[] strides;
    delete[] offsets;
}

VeEffect* VeD3D10EffectPass::GetEffect() const
{
    return technique ? technique->GetEffect() : nullptr;
}

void VeD3D10EffectPass::ReleaseShader(Stage stage)
{
    switch (stage)
    {
    case VERTEX:
        SafeRelease(vertexShader);
        break;
    case GEOMETRY:
        SafeRelease(geometryShader);
        break;
    default:
        SafeRelease(pixelShader);
        break;
    }
    SafeRelease(byteCode[stage]);
}

void VeD3D10EffectPass::StageLists::Reset()
{
    recordIndices.Clear();
    textureBufferIndices.Clear();
    textureBufferPoints.Clear();
    bufferSlots.Clear();
    samplers.Clear();
    samplerPoints.Clear();
    textureSlots.Clear();
    texturePoints.Clear();
    delete[] samplerStates;
    delete[] bufferHandles;
    delete[] views;
    samplerStates = nullptr;
    bufferHandles = nullptr;
    views = nullptr;
    samplerCount = 0;
}

void VeD3D10EffectPass::ReleaseReflectedResources()
{
    SafeRelease(rasterizerA);
    SafeRelease(rasterizerB);
    SafeRelease(blendState);
    SafeRelease(depthStencilState);
    for (VeD3D10ConstantBufferBinding* record : records)
        delete record;
    records.Clear();
    for (StageLists& lists : stages)
        lists.Reset();
}

void VeD3D10EffectPass::SetStreamMap(VeStreamMap* map)
{
    if (map == streamMap)
        return;
    streamMap = map;
    delete[] vertexBuffers;
    delete[] strides;
    delete[] offsets;
    streamCount = map ? map->GetNumStreams() : 0;
    vertexBuffers = streamCount ? new ID3D10Buffer*[streamCount]() : nullptr;
    strides = streamCount ? new UINT[streamCount]() : nullptr;
    offsets = streamCount ? new UINT[streamCount]() : nullptr;
    SafeRelease(inputLayout);
}

void VeD3D10EffectPass::SetStreamOutMap(VeStreamMap* map)
{
    if (map == streamOutMap)
        return;
    streamOutMap = map;
    SafeRelease(geometryShader);
}

// Render states.

namespace
{
// The enumerated render states: the value list and the 32-bit field each sets.
struct EnumState
{
    uint32_t id;
    uint32_t first, last;  // the state's value ids
    int description;       // 0 rasterizer, 1 depth-stencil, 2 blend
    size_t offset;
};
using namespace VeD3D10StateValues;
const EnumState kEnumStates[] = {
    {VE_RS_FILL_MODE, FILL_FIRST, FILL_LAST, 0, offsetof(D3D10_RASTERIZER_DESC, FillMode)},
    {VE_RS_CULL_MODE, CULL_FIRST, CULL_LAST, 0, offsetof(D3D10_RASTERIZER_DESC, CullMode)},
    {VE_RS_Z_FUNC, COMPARISON_FIRST, COMPARISON_LAST, 1, offsetof(D3D10_DEPTH_STENCIL_DESC, DepthFunc)},
    {VE_RS_STENCIL_FAIL_OP, STENCIL_OP_FIRST, STENCIL_OP_LAST, 1,
     offsetof(D3D10_DEPTH_STENCIL_DESC, FrontFace.StencilFailOp)},
    {VE_RS_STENCIL_Z_FAIL_OP, STENCIL_OP_FIRST, STENCIL_OP_LAST, 1,
     offsetof(D3D10_DEPTH_STENCIL_DESC, FrontFace.StencilDepthFailOp)},
    {VE_RS_STENCIL_PASS_OP, STENCIL_OP_FIRST, STENCIL_OP_LAST, 1,
     offsetof(D3D10_DEPTH_STENCIL_DESC, FrontFace.StencilPassOp)},
    {VE_RS_STENCIL_FUNC, COMPARISON_FIRST, COMPARISON_LAST, 1,
     offsetof(D3D10_DEPTH_STENCIL_DESC, FrontFace.StencilFunc)},
    {VE_RS_BACK_STENCIL_FAIL_OP, STENCIL_OP_FIRST, STENCIL_OP_LAST, 1,
     offsetof(D3D10_DEPTH_STENCIL_DESC, BackFace.StencilFailOp)},
    {VE_RS_BACK_STENCIL_Z_FAIL_OP, STENCIL_OP_FIRST, STENCIL_OP_LAST, 1,
     offsetof(D3D10_DEPTH_STENCIL_DESC, BackFace.StencilDepthFailOp)},
    {VE_RS_BACK_STENCIL_PASS_OP, STENCIL_OP_FIRST, STENCIL_OP_LAST, 1,
     offsetof(D3D10_DEPTH_STENCIL_DESC, BackFace.StencilPassOp)},
    {VE_RS_BACK_STENCIL_FUNC, COMPARISON_FIRST, COMPARISON_LAST, 1,
     offsetof(D3D10_DEPTH_STENCIL_DESC, BackFace.StencilFunc)},
    {VE_RS_SRC_BLEND, BLEND_FIRST, BLEND_LAST, 2, offsetof(D3D10_BLEND_DESC, SrcBlend)},
    {VE_RS_DST_BLEND, BLEND_FIRST, BLEND_LAST, 2, offsetof(D3D10_BLEND_DESC, DestBlend)},
    {VE_RS_BLEND_OP, BLEND_OP_FIRST, BLEND_OP_LAST, 2, offsetof(D3D10_BLEND_DESC, BlendOp)},
    {VE_RS_SRC_BLEND_ALPHA, BLEND_FIRST, BLEND_LAST, 2, offsetof(D3D10_BLEND_DESC, SrcBlendAlpha)},
    {VE_RS_DST_BLEND_ALPHA, BLEND_FIRST, BLEND_LAST, 2, offsetof(D3D10_BLEND_DESC, DestBlendAlpha)},
    {VE_RS_BLEND_OP_ALPHA, BLEND_OP_FIRST, BLEND_OP_LAST, 2, offsetof(D3D10_BLEND_DESC, BlendOpAlpha)}};
}  // namespace

bool VeD3D10EffectPass::AddRenderState(uint32_t stateId, VeStateValueId value)
{
    const char* enumRefusal = "Attempting to set an enum value for an otherwise-typed render state!";
    if (stateId == VE_RS_ALPHA_FUNC)
    {
        LogError("Alpha func render state is not supported in DirectX10!");
        return true;
    }
    if (stateId == VE_RS_FILL_MODE && value == VE_FILL_POINT)
    {
        LogError("Fill mode value 'point' cannot be used in DirectX10!");
        return false;
    }
    const EnumState* state = nullptr;
    for (const EnumState& row : kEnumStates)
        if (row.id == stateId)
            state = &row;
    if (!state)
    {
        LogError(enumRefusal);
        return false;
    }
    uint32_t constant = 0;
    if (!Translate(value, state->first, state->last, constant))
    {
        LogError(enumRefusal);
        return false;
    }
    static_assert(sizeof(D3D10_FILL_MODE) == sizeof(uint32_t), "enumerations are 32-bit");
    uint8_t* descriptions[] = {(uint8_t*)&rasterizerDesc, (uint8_t*)&depthStencilDesc, (uint8_t*)&blendDesc};
    memcpy(descriptions[state->description] + state->offset, &constant, sizeof(constant));
    return true;
}

bool VeD3D10EffectPass::AddRenderState(uint32_t stateId, const VeVector4& value)
{
    if (stateId != VE_RS_BLEND_FACTOR)
        return WrongKind("a vector");
    blendFactor[0] = value.x;
    blendFactor[1] = value.y;
    blendFactor[2] = value.z;
    blendFactor[3] = value.w;
    return true;
}

bool VeD3D10EffectPass::AddRenderState(uint32_t stateId, float value)
{
    switch (stateId)
    {
    case VE_RS_Z_BIAS:
        rasterizerDesc.DepthBias = TruncateBias(value);
        return true;
    case VE_RS_Z_BIAS_CLAMP:
        rasterizerDesc.DepthBiasClamp = value;
        return true;
    case VE_RS_SLOPE_SCALED_Z_BIAS:
        rasterizerDesc.SlopeScaledDepthBias = value;
        return true;
    case VE_RS_ALPHA_REF:
        LogError("Alpha REF state is NOT supported in DirectX10");
        return true;
    default:
        return WrongKind("a float");
    }
}

bool VeD3D10EffectPass::AddRenderState(uint32_t stateId, int32_t value)
{
    switch (stateId)
    {
    case VE_RS_SAMPLE_MASK:
        sampleMask = uint32_t(value);
        return true;
    case VE_RS_STENCIL_READ_MASK:
        depthStencilDesc.StencilReadMask = BYTE(value & 0xFF);
        return true;
    case VE_RS_STENCIL_WRITE_MASK:
        depthStencilDesc.StencilWriteMask = BYTE(value & 0xFF);
        return true;
    case VE_RS_STENCIL_REF:
        stencilRef = uint32_t(value);
        return true;
    default:
        return WrongKind("an integer");
    }
}

bool VeD3D10EffectPass::AddRenderState(uint32_t stateId, bool value)
{
    BOOL on = value ? TRUE : FALSE;
    if (stateId >= VE_RS_BLEND_ENABLE_0 && stateId < VE_RS_BLEND_ENABLE_ALL)
    {
        blendDesc.BlendEnable[stateId - VE_RS_BLEND_ENABLE_0] = on;
        return true;
    }
    if (stateId >= VE_RS_COLOR_WRITE_ENABLE_0 && stateId < VE_RS_BLEND_FACTOR)
    {
        // Bits R 1, G 2, B 4, A 8, of one target or (from 73 on) of all eight.
        uint32_t first = 0, last = 8, channel = 0;
        if (stateId < VE_RS_COLOR_WRITE_ENABLE_ALL)
        {
            first = (stateId - VE_RS_COLOR_WRITE_ENABLE_0) / 4;
            last = first + 1;
            channel = (stateId - VE_RS_COLOR_WRITE_ENABLE_0) % 4;
        }
        else
            channel = stateId - VE_RS_COLOR_WRITE_ENABLE_ALL;
        BYTE bit = BYTE(1u << channel);
        for (uint32_t n = first; n < last; ++n)
            blendDesc.RenderTargetWriteMask[n] =
                value ? BYTE(blendDesc.RenderTargetWriteMask[n] | bit) : BYTE(blendDesc.RenderTargetWriteMask[n] & ~bit);
        return true;
    }
    switch (stateId)
    {
    case VE_RS_DEPTH_Z_CLIP_ENABLE:
        rasterizerDesc.DepthClipEnable = on;
        return true;
    case VE_RS_MULTISAMPLE_ENABLE:
        rasterizerDesc.MultisampleEnable = on;
        return true;
    case VE_RS_ANTIALIASED_LINE_ENABLE:
        rasterizerDesc.AntialiasedLineEnable = on;
        return true;
    case VE_RS_Z_ENABLE:
        depthStencilDesc.DepthEnable = on;
        return true;
    case VE_RS_Z_WRITE_ENABLE:
        depthStencilDesc.DepthWriteMask = value ? D3D10_DEPTH_WRITE_MASK_ALL : D3D10_DEPTH_WRITE_MASK_ZERO;
        return true;
    case VE_RS_STENCIL_ENABLE:
        depthStencilDesc.StencilEnable = on;
        return true;
    case VE_RS_ALPHA_TO_COVERAGE:
        blendDesc.AlphaToCoverageEnable = on;
        return true;
    case VE_RS_BLEND_ENABLE_ALL:
        for (BOOL& enable : blendDesc.BlendEnable)
            enable = on;
        return true;
    case VE_RS_ALPHA_TEST_ENABLE:
        LogError("Alpha test enable state is NOT supported in DirectX10");
        return true;
    default:
        return WrongKind("a boolean");
    }
}

void VeD3D10EffectPass::AddBlenderState(const D3D10_BLEND_DESC& description, uint32_t mask, const float factor[4])
{
    if (blendState)
        LogError("AddBlenderState should not be called after CreateResource() was called for a pass.");
    blendDesc = description;
    sampleMask = mask;
    memcpy(blendFactor, factor, sizeof(blendFactor));
}

void VeD3D10EffectPass::AddRasterizerState(const D3D10_RASTERIZER_DESC& description)
{
    if (rasterizerA || rasterizerB)
        LogError("AddRasterizerState should not be called after CreateResource() was called for a pass.");
    rasterizerDesc = description;
}

void VeD3D10EffectPass::AddDepthStencilState(const D3D10_DEPTH_STENCIL_DESC& description, uint32_t reference)
{
    if (depthStencilState)
        LogError("AddDepthStencilState should not be called after CreateResource() was called for a pass.");
    depthStencilDesc = description;
    stencilRef = reference;
}

// Shaders.

template <class Shader>
bool VeD3D10EffectPass::SetShader(Stage stage, Shader*& slot, ID3D10Blob* code, bool d3d9, Shader* shader)
{
    ReleaseShader(stage);
    if (!code)
        return true;
    Assign(byteCode[stage], code);
    d3d9Compatible[stage] = d3d9;
    Assign(slot, shader);
    return true;
}

bool VeD3D10EffectPass::SetVertexShader(ID3D10Blob* code, bool d3d9, ID3D10VertexShader* shader)
{
    SafeRelease(inputLayout);
    return SetShader(VERTEX, vertexShader, code, d3d9, shader);
}

bool VeD3D10EffectPass::SetGeometryShader(ID3D10Blob* code, bool d3d9, ID3D10GeometryShader* shader)
{
    return SetShader(GEOMETRY, geometryShader, code, d3d9, shader);
}

bool VeD3D10EffectPass::SetPixelShader(ID3D10Blob* code, bool d3d9, ID3D10PixelShader* shader)
{
    return SetShader(PIXEL, pixelShader, code, d3d9, shader);
}

bool VeD3D10EffectPass::CreateInputLayout()
{
    ID3D10Blob* code = byteCode[VERTEX];
    SafeRelease(inputLayout);
    inputLayout = VeD3D10Utils::CreateInputLayout(code ? code->GetBufferPointer() : nullptr,
                                                  code ? code->GetBufferSize() : 0, streamMap, GetEffect());
    return inputLayout != nullptr;
}

bool VeD3D10EffectPass::CreateStreamOutGeometryShader(ID3D10Blob* code)
{
    // Without byte code the validation fails with its reflection message.
    ID3D10GeometryShader* shader = VeD3D10Utils::CreateStreamOutGeometryShader(
        code ? code->GetBufferPointer() : nullptr, code ? code->GetBufferSize() : 0, streamOutMap);
    if (!shader)
        return false;
    SafeRelease(geometryShader);
    geometryShader = shader;
    return true;
}

bool VeD3D10EffectPass::CreateResource()
{
    // A pass block written twice runs this again: what the first run made
    // from reflection and the state objects are replaced, not appended to.
    ReleaseReflectedResources();

    if (byteCode[VERTEX])
    {
        if (!vertexShader && FAILED(VeD3D10Device::CreateVertexShader(byteCode[VERTEX], &vertexShader)))
        {
            vertexShader = nullptr;
            LogError("D3D10 CreateVertexShader failed");
            return false;
        }
        if (!inputLayout)
        {
            if (streamMap)
            {
                if (!CreateInputLayout())
                {
                    LogError("Error creating D3D10 input layout");
                    return false;
                }
            }
            else if (!technique || !technique->IsBase())
            {
                LogError("Trying to specify a vertex shader without setting a stream map");
                return false;
            }
        }
        if (!ReflectShader(VERTEX, byteCode[VERTEX], d3d9Compatible[VERTEX]))
        {
            LogError(kReflectionFailure[VERTEX]);
            return false;
        }
    }

    if (byteCode[GEOMETRY])
    {
        if (!geometryShader)
        {
            if (streamOutMap)
            {
                if (!CreateStreamOutGeometryShader(byteCode[GEOMETRY]))
                    return false;
            }
            else if (FAILED(VeD3D10Device::CreateGeometryShader(byteCode[GEOMETRY], &geometryShader)))
            {
                geometryShader = nullptr;
                LogError("D3D10 CreateGeometryShader failed");
                return false;
            }
        }
        if (!ReflectShader(GEOMETRY, byteCode[GEOMETRY], d3d9Compatible[GEOMETRY]))
        {
            LogError(kReflectionFailure[GEOMETRY]);
            return false;
        }
    }
    else if (streamOutMap && !geometryShader && !CreateStreamOutGeometryShader(byteCode[VERTEX]))
        return false;  // stream output straight from the vertex shader

    if (byteCode[PIXEL])
    {
        if (!pixelShader && FAILED(VeD3D10Device::CreatePixelShader(byteCode[PIXEL], &pixelShader)))
        {
            pixelShader = nullptr;
            LogError("D3D10 CreatePixelShader failed");
            return false;
        }
        if (!ReflectShader(PIXEL, byteCode[PIXEL], d3d9Compatible[PIXEL]))
        {
            LogError(kReflectionFailure[PIXEL]);
            return false;
        }
    }
    return CreateStateObjects();
}

bool VeD3D10EffectPass::CreateStateObjects()
{
    ID3D10Device* device = VeD3D10Device::GetDevice();
    const char* rasterizerFailure =
        "DX10: Failed to create rasterizer state object during pass resource creation phase.";
    if (!device || FAILED(device->CreateRasterizerState(&rasterizerDesc, &rasterizerA)))
    {
        rasterizerA = nullptr;
        LogError(rasterizerFailure);
        return false;
    }
    rasterizerDesc.FrontCounterClockwise = FALSE;
    HRESULT hr = device->CreateRasterizerState(&rasterizerDesc, &rasterizerB);
    rasterizerDesc.FrontCounterClockwise = TRUE;
    if (FAILED(hr))
    {
        rasterizerB = nullptr;
        LogError(rasterizerFailure);
        return false;
    }
    if (FAILED(device->CreateBlendState(&blendDesc, &blendState)))
    {
        blendState = nullptr;
        LogError("DX10: Failed to create blend state object during pass resource creation phase.");
        return false;
    }
    if (FAILED(device->CreateDepthStencilState(&depthStencilDesc, &depthStencilState)))
    {
        depthStencilState = nullptr;
        LogError("DX10: Failed to create depth/stencil state object during pass resource creation phase.");
        return false;
    }
    return true;
}

// Reflection.

bool VeD3D10EffectPass::ReflectShader(Stage stage, ID3D10Blob* code, bool d3d9)
{
    StageLists& lists = stages[stage];
    lists.Reset();

    ID3D10ShaderReflection* reflection = nullptr;
    if (!code || FAILED(D3D10ReflectShader(code->GetBufferPointer(), code->GetBufferSize(), &reflection)) ||
        !reflection)
    {
        LogError("Error while creating D3D10 shader reflection interface");
        return false;
    }
    D3D10_SHADER_DESC desc;
    if (FAILED(reflection->GetDesc(&desc)))
    {
        reflection->Release();
        LogError("Error while getting D3D10 shader description");
        return false;
    }
    // The layer's compiler does not hold shaders to the device's slot counts:
    // more would overrun the per-draw arrays.
    if (desc.ConstantBuffers > VeD3D10Device::CONSTANT_BUFFER_SLOTS)
    {
        reflection->Release();
        return false;
    }
    if (!VeD3D10ConstantBuffers::BuildStageRecords(reflection, GetEffect(), records, lists.recordIndices,
                                                   lists.textureBufferIndices) ||
        !ReflectBufferSlots(stage, reflection, desc))
    {
        reflection->Release();
        return false;
    }
    bool samplersOk = ReflectSamplers(stage, reflection, desc.BoundResources);
    bool texturesOk = ReflectTextures(stage, reflection, desc.BoundResources, d3d9);
    reflection->Release();

    if (!lists.recordIndices.IsEmpty())
        lists.bufferHandles = new ID3D10Buffer*[lists.recordIndices.GetCount()]();
    if (!lists.textureSlots.IsEmpty())
        lists.views = new ID3D10ShaderResourceView*[lists.textureSlots.GetCount()]();
    return samplersOk && texturesOk;
}

namespace
{
// Reads bound resource i: -1 (logged) when its description fails, 0 when it
// is of another type, 1 otherwise, after warning when its bind point does not
// follow the previous one of its type. The layer numbers a shader's resources
// of each type from 0 in declaration order, so this warns only for explicit
// registers that leave gaps or go out of order.
int NextBinding(ID3D10ShaderReflection* reflection, uint32_t i, D3D10_SHADER_INPUT_TYPE type, int64_t& previous,
                D3D10_SHADER_INPUT_BIND_DESC& bind)
{
    if (FAILED(reflection->GetResourceBindingDesc(i, &bind)))
    {
        LogError("Error while retrieving resource description from DX10 shader");
        return -1;
    }
    if (bind.Type != type)
    {
        // tbuffers take t registers among the textures.
        if (type == D3D10_SIT_TEXTURE && bind.Type == D3D10_SIT_TBUFFER)
            previous = bind.BindPoint;
        return 0;
    }
    if (int64_t(bind.BindPoint) != previous + 1)
        LogText(VeString(type == D3D10_SIT_SAMPLER
                             ? "D3D10 sampler bind points are not sequential.  This will probably cause bugs!!"
                             : "D3D10 texture bind points are not sequential.  This will probably cause bugs!!"),
                VE_LOG_WARNING);
    previous = bind.BindPoint;
    return 1;
}

// Adds the device slot of the next kept resource of a kind, failing with a
// logged error when the shader puts it beyond the device's slots. Once every
// resource is added, the slots are kept only if they are not 0 to n-1, so the
// common case still binds with one ranged call from slot 0.
bool AddSlot(VeArray<uint32_t>& slots, bool& inOrder, uint32_t slot, uint32_t deviceSlots, const char* kind,
             const char* name, const char* beyond)
{
    if (slot >= deviceSlots)
    {
        LogText(VeString(kind) + (name ? name : "") + beyond, VE_LOG_ERROR);
        return false;
    }
    inOrder = inOrder && slot == slots.GetCount();
    slots.PushBack(slot);
    return true;
}

// Binds n items at their slots: one ranged call from 0 when slots is empty.
template <class Item>
void BindAtSlots(void (*set)(uint32_t, uint32_t, Item* const*), uint32_t n, Item* const* items,
                 const VeArray<uint32_t>& slots)
{
    if (slots.IsEmpty())
        set(0, n, items);
    else
        for (uint32_t i = 0; i < n; ++i)
            set(slots[i], 1, &items[i]);
}
}  // namespace

bool VeD3D10EffectPass::ReflectBufferSlots(Stage stage, ID3D10ShaderReflection* reflection,
                                           const D3D10_SHADER_DESC& desc)
{
    StageLists& lists = stages[stage];
    VeArray<uint32_t> slots;
    bool inOrder = true;
    bool textureBuffersInOrder = true;
    for (uint32_t i = 0; i < desc.ConstantBuffers; ++i)
    {
        D3D10_SHADER_BUFFER_DESC buffer;
        if (FAILED(reflection->GetConstantBufferByIndex(i)->GetDesc(&buffer)))
            return false;
        bool textureBuffer = buffer.Type == D3D10_CT_TBUFFER;
        D3D10_SHADER_INPUT_TYPE type = textureBuffer ? D3D10_SIT_TBUFFER : D3D10_SIT_CBUFFER;
        int64_t slot = textureBuffer ? -1 : int64_t(slots.GetCount());
        for (uint32_t r = 0; r < desc.BoundResources; ++r)
        {
            D3D10_SHADER_INPUT_BIND_DESC bind;
            if (SUCCEEDED(reflection->GetResourceBindingDesc(r, &bind)) && bind.Type == type && bind.Name &&
                buffer.Name && strcmp(bind.Name, buffer.Name) == 0)
            {
                slot = bind.BindPoint;
                break;
            }
        }
        if (textureBuffer)
        {
            if (slot < 0)
            {
                LogText(VeString("Texture buffer ") + (buffer.Name ? buffer.Name : "") + " has no bound resource",
                        VE_LOG_ERROR);
                return false;
            }
            if (!AddSlot(lists.textureBufferPoints, textureBuffersInOrder, uint32_t(slot),
                         VeD3D10Device::SHADER_RESOURCE_SLOTS, "Texture buffer ", buffer.Name,
                         " is bound beyond the device's shader-resource slots"))
                return false;
            continue;
        }
        if (!AddSlot(slots, inOrder, uint32_t(slot), VeD3D10Device::CONSTANT_BUFFER_SLOTS, "Constant buffer ",
                     buffer.Name, " is bound beyond the device's constant-buffer slots"))
            return false;
    }
    if (!inOrder)
        lists.bufferSlots = slots;
    return true;
}

bool VeD3D10EffectPass::ReflectSamplers(Stage stage, ID3D10ShaderReflection* reflection, uint32_t resourceCount)
{
    StageLists& lists = stages[stage];
    VeEffect* effect = GetEffect();
    int64_t previous = -1;
    VeArray<uint32_t> slots;
    bool inOrder = true;
    for (uint32_t i = 0; i < resourceCount; ++i)
    {
        D3D10_SHADER_INPUT_BIND_DESC bind;
        int found = NextBinding(reflection, i, D3D10_SIT_SAMPLER, previous, bind);
        if (found < 0)
            return false;
        if (!found)
            continue;
        VeSampler* sampler = effect ? effect->GetSampler(VeString(bind.Name)) : nullptr;
        VeString text;
        if (!sampler)
        {
            text.Format("Unable to find sampler %s used by shader in pass %s from its parent effect", bind.Name,
                        name.GetText());
            LogText(text, VE_LOG_WARNING);
            continue;
        }
        VeD3D10Sampler* d3d10Sampler = dynamic_cast<VeD3D10Sampler*>(sampler);
        if (!d3d10Sampler)
        {
            text.Format("Invalid sampler declaration for sampler %s: doesn't match DX10 settings in pass %s",
                        bind.Name, name.GetText());
            LogText(text, VE_LOG_WARNING);
            continue;
        }
        if (!AddSlot(slots, inOrder, bind.BindPoint, VeD3D10Device::SAMPLER_SLOTS, "Sampler ", bind.Name,
                     " is bound beyond the device's sampler slots"))
            return false;
        lists.samplers.PushBack(d3d10Sampler);
    }
    if (lists.samplers.GetCount() > VeD3D10Device::SAMPLER_SLOTS)
        return false;
    if (!inOrder)
        lists.samplerPoints = slots;
    lists.samplerCount = uint16_t(lists.samplers.GetCount());
    if (lists.samplerCount)
    {
        // The allocator ends the process when memory runs out, so the array
        // is always made.
        lists.samplerStates = new ID3D10SamplerState*[lists.samplerCount];
        for (uint16_t k = 0; k < lists.samplerCount; ++k)
            lists.samplerStates[k] = lists.samplers[k]->GetSamplerState();
    }
    return true;
}

bool VeD3D10EffectPass::ReflectTextures(Stage stage, ID3D10ShaderReflection* reflection, uint32_t resourceCount,
                                        bool d3d9)
{
    StageLists& lists = stages[stage];
    VeEffect* effect = GetEffect();
    int64_t previous = -1;
    VeArray<uint32_t> slots;
    bool inOrder = true;
    for (uint32_t i = 0; i < resourceCount; ++i)
    {
        D3D10_SHADER_INPUT_BIND_DESC bind;
        int found = NextBinding(reflection, i, D3D10_SIT_TEXTURE, previous, bind);
        if (found < 0)
            return false;
        if (!found)
            continue;
        VeString resourceName(bind.Name);
        VeTextureSlot* slot = effect ? effect->GetTextureSlot(resourceName) : nullptr;
        if (!slot && !d3d9)
        {
            LogText(VeString("Texture slot named: ") + resourceName + " is missing from the effect.", VE_LOG_ERROR);
            return false;
        }
        if (!slot)
        {
            // Direct3D 9 style code names its textures after their samplers.
            VeSampler* sampler = effect ? effect->GetSampler(resourceName) : nullptr;
            slot = sampler ? sampler->GetTextureSlot() : nullptr;
            if (!slot)
            {
                LogText(VeString("Sampler named: ") + resourceName + " is missing from the effect.", VE_LOG_ERROR);
                return false;
            }
        }
        if (!AddSlot(slots, inOrder, bind.BindPoint, VeD3D10Device::SHADER_RESOURCE_SLOTS, "Texture ", bind.Name,
                     " is bound beyond the device's shader-resource slots"))
            return false;
        lists.textureSlots.PushBack(slot);
    }
    if (!inOrder)
        lists.texturePoints = slots;
    return lists.textureSlots.GetCount() <= VeD3D10Device::SHADER_RESOURCE_SLOTS;
}

// Drawing.

bool VeD3D10EffectPass::UpdateConstantBuffers()
{
    return VeD3D10ConstantBuffers::UpdateConstantBuffers(records);
}

bool VeD3D10EffectPass::UpdateConstantBuffer(VeD3D10ConstantBufferBinding& record)
{
    return VeD3D10ConstantBuffers::UpdateConstantBuffer(record);
}

void VeD3D10EffectPass::BindStage(Stage stage)
{
    typedef void (*SetBuffers)(uint32_t, uint32_t, ID3D10Buffer* const*);
    typedef void (*SetViews)(uint32_t, uint32_t, ID3D10ShaderResourceView* const*);
    typedef void (*SetSamplers)(uint32_t, uint32_t, ID3D10SamplerState* const*);
    static const SetBuffers setBuffers[STAGE_COUNT] = {VeD3D10Device::SetVSConstantBuffers,
                                                       VeD3D10Device::SetGSConstantBuffers,
                                                       VeD3D10Device::SetPSConstantBuffers};
    static const SetViews setViews[STAGE_COUNT] = {VeD3D10Device::SetVSShaderResources,
                                                   VeD3D10Device::SetGSShaderResources,
                                                   VeD3D10Device::SetPSShaderResources};
    static const SetSamplers setSamplers[STAGE_COUNT] = {VeD3D10Device::SetVSSamplers, VeD3D10Device::SetGSSamplers,
                                                         VeD3D10Device::SetPSSamplers};
    StageLists& lists = stages[stage];
    bool hasShader = stage == VERTEX ? vertexShader != nullptr
                                     : stage == GEOMETRY ? geometryShader != nullptr : pixelShader != nullptr;
    uint32_t buffers = lists.recordIndices.GetCount();
    if (hasShader && buffers && lists.bufferHandles)
    {
        for (uint32_t i = 0; i < buffers; ++i)
        {
            const VeConstantBufferPtr& buffer = records[lists.recordIndices[i]]->buffer;
            lists.bufferHandles[i] = buffer.IsValid() ? (ID3D10Buffer*)(intptr_t)buffer->GetHandle() : nullptr;
        }
        BindAtSlots(setBuffers[stage], buffers, lists.bufferHandles, lists.bufferSlots);
    }
    uint32_t textures = lists.textureSlots.GetCount();
    if (textures && lists.views)
    {
        for (uint32_t i = 0; i < textures; ++i)
        {
            VeGPUSamplingResourceViewPtr view = lists.textureSlots[i]->GetBoundTexture();
            lists.views[i] =
                view.IsValid() ? static_cast<VeD3D10GPUSamplingResourceView*>(view.get())->GetD3D10View() : nullptr;
        }
        BindAtSlots(setViews[stage], textures, lists.views, lists.texturePoints);
    }
    for (uint32_t i = 0; i < lists.textureBufferIndices.GetCount(); ++i)
    {
        ID3D10ShaderResourceView* view = records[lists.textureBufferIndices[i]]->textureBuffer->GetView();
        setViews[stage](lists.textureBufferPoints[i], 1, &view);
    }
    if (lists.samplerCount)
        BindAtSlots(setSamplers[stage], lists.samplerCount, lists.samplerStates, lists.samplerPoints);
}

bool VeD3D10EffectPass::Apply()
{
    UpdateConstantBuffers();  // a failure does not stop the binding
    VeD3D10Device::SetInputLayout(inputLayout);
    VeD3D10Device::SetShaders(vertexShader, geometryShader, pixelShader);
    VeD3D10Device::SetRasterizerState(VeEffectManager::GetRef()->IsFrontCounterClockwise() ? rasterizerA
                                                                                          : rasterizerB);
    VeD3D10Device::SetDepthStencilState(depthStencilState, stencilRef);
    VeD3D10Device::SetBlendState(blendState, blendFactor, sampleMask);
    for (int s = 0; s < STAGE_COUNT; ++s)
        BindStage(Stage(s));
    if (streamMap)
        BindVertexBuffers();
    VeEffect* effect = GetEffect();
    VeGPUIndexBuffer* indexBuffer = effect ? effect->GetBoundIndexBuffer() : nullptr;
    if (indexBuffer)
    {
        VeD3D10GPUIndexBuffer* d3d10Buffer = static_cast<VeD3D10GPUIndexBuffer*>(indexBuffer);
        VeD3D10Device::SetIndexBuffer(d3d10Buffer->GetD3D10Buffer(), d3d10Buffer->GetIndexFormat(), 0);
    }
    if (streamOutMap)
        BindStreamOutTargets();
    return true;
}

VeGPUVertexBuffer* VeD3D10EffectPass::StreamBuffer(VeStreamMap* map, uint32_t index, const char* missing)
{
    VeVertexStreamDecl* decl = map->GetStreamDecl(index);
    VeGPUVertexBuffer* buffer = decl ? decl->GetBoundBuffer() : nullptr;
    if (!buffer)
        LogText(VeString(missing) + map->GetStreamName(index), VE_LOG_ERROR);
    return buffer;
}

void VeD3D10EffectPass::BindVertexBuffers()
{
    ID3D10Device* device = VeD3D10Device::GetDevice();
    uint32_t count = streamCount < streamMap->GetNumStreams() ? streamCount : streamMap->GetNumStreams();
    bool streamOutput = false;
    for (uint32_t i = 0; i < count; ++i)
    {
        VeGPUVertexBuffer* buffer = StreamBuffer(streamMap, i, "No VB bound for stream: ");
        if (!buffer)
            return;
        vertexBuffers[i] = (ID3D10Buffer*)(intptr_t)buffer->GetHandle();
        strides[i] = buffer->GetVertexSize();
        // Offset 0 whatever offset the effect stored: callers that bind with
        // an offset pass it as the draw's base or start vertex.
        offsets[i] = 0;
        streamOutput = streamOutput || buffer->QueryUsage(VeGPUResource::BIND_STREAM_OUTPUT);
    }
    if (!device || !count)
        return;
    if (streamOutput)
    {
        ID3D10Buffer* none[kStreamOutSlots] = {};
        UINT zero[kStreamOutSlots] = {};
        device->SOSetTargets(kStreamOutSlots, none, zero);
    }
    device->IASetVertexBuffers(0, count, vertexBuffers, strides, offsets);
}

void VeD3D10EffectPass::BindStreamOutTargets()
{
    ID3D10Buffer* targets[kStreamOutSlots] = {};
    UINT zero[kStreamOutSlots] = {};
    uint32_t count = streamOutMap->GetNumStreams();
    if (count > kStreamOutSlots)
        count = kStreamOutSlots;  // such a map never made a stream-output shader
    for (uint32_t i = 0; i < count; ++i)
    {
        VeGPUVertexBuffer* buffer = StreamBuffer(streamOutMap, i, "No Vertex buffer bound to stream out stream: ");
        if (!buffer)
            return;
        if (!buffer->QueryUsage(VeGPUResource::BIND_STREAM_OUTPUT))
        {
            LogText(VeString("Vertex buffer bound to stream: ") + streamOutMap->GetStreamName(i) +
                        " is not stream-out capable.",
                    VE_LOG_ERROR);
            return;
        }
        targets[i] = (ID3D10Buffer*)(intptr_t)buffer->GetHandle();
    }
    ID3D10Device* device = VeD3D10Device::GetDevice();
    if (device && count)
        device->SOSetTargets(count, targets, zero);
}

bool VeD3D10EffectPass::End()
{
    ID3D10Device* device = VeD3D10Device::GetDevice();
    if (!streamOutMap || !device)
        return true;
    ID3D10Buffer* none[kStreamOutSlots] = {};
    UINT zero[kStreamOutSlots] = {};
    uint32_t count = streamOutMap->GetNumStreams();
    device->SOSetTargets(count < kStreamOutSlots ? count : kStreamOutSlots, none, zero);
    return true;
}

// Copies.

VeEffectPass* VeD3D10EffectPass::Clone(VeEffectTechnique* newTechnique)
{
    if (final)
    {
        LogError("Trying to clone a finalized D3D10 effect pass object");
        return nullptr;
    }
    VeD3D10EffectPass* copy = new VeD3D10EffectPass(name, newTechnique);
    copy->SetStreamMap(streamMap);
    copy->SetStreamOutMap(streamOutMap);
    copy->SetVertexShader(byteCode[VERTEX], d3d9Compatible[VERTEX], vertexShader);
    copy->SetGeometryShader(byteCode[GEOMETRY], d3d9Compatible[GEOMETRY], geometryShader);
    copy->SetPixelShader(byteCode[PIXEL], d3d9Compatible[PIXEL], pixelShader);
    Assign(copy->inputLayout, inputLayout);
    copy->AddBlenderState(blendDesc, sampleMask, blendFactor);
    copy->AddDepthStencilState(depthStencilDesc, stencilRef);
    copy->AddRasterizerState(rasterizerDesc);
    return copy;
}

bool VeD3D10EffectPass::Finalize()
{
    for (ID3D10Blob*& code : byteCode)
        SafeRelease(code);
    final = true;
    return true;
}
