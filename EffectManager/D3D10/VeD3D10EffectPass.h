#pragma once
// A pass on Direct3D 10: its shaders and their byte code, the input layout,
// the rasterizer, blend and depth-stencil states, and what reflection of its
// shaders gave (constant-buffer records, samplers and texture slots per
// stage). Apply updates the constant buffers from the effect's parameters and
// binds everything through the device module's redundant-state filter;
// vertex buffers and stream-output targets go to the device directly.

#include <cstdint>
#include <d3d10.h>

#include "EffectManager/D3D10/VeD3D10ConstantBufferCache.h"
#include "EffectManager/VeEffectPass.h"
#include "foundation/VeArray.h"

class VeD3D10Sampler;
class VeEffect;
class VeGPUVertexBuffer;
class VeTextureSlot;

class VeD3D10EffectPass : public VeEffectPass
{
public:
    enum Stage
    {
        VERTEX = 0,
        GEOMETRY = 1,
        PIXEL = 2,
        STAGE_COUNT = 3
    };

    // The default descriptions, no shaders, no objects.
    VeD3D10EffectPass(const VeString& name, VeEffectTechnique* technique);
    ~VeD3D10EffectPass() override;

    // A new map reallocates the per-stream arrays and drops the input layout.
    void SetStreamMap(VeStreamMap* map) override;
    // A new map drops the geometry shader object (it holds the declaration).
    void SetStreamOutMap(VeStreamMap* map) override;
    // Always true: what is missing is logged and left unbound.
    bool Apply() override;
    // Unbinds the stream-output targets of the stream-out map.
    bool End() override;
    // Enumerated values are taken only from the state's own list.
    bool AddRenderState(uint32_t stateId, VeStateValueId value) override;
    bool AddRenderState(uint32_t stateId, const VeVector4& value) override;
    bool AddRenderState(uint32_t stateId, float value) override;
    bool AddRenderState(uint32_t stateId, int32_t value) override;
    bool AddRenderState(uint32_t stateId, bool value) override;
    // Null for a final pass; otherwise shares the byte code, shader objects
    // and input layout, copies the descriptions, and builds the rest in its
    // own CreateResource.
    VeEffectPass* Clone(VeEffectTechnique* newTechnique) override;

    // Whole descriptions (after CreateResource: an error, copied anyway).
    void AddBlenderState(const D3D10_BLEND_DESC& description, uint32_t sampleMask, const float blendFactor[4]);
    void AddRasterizerState(const D3D10_RASTERIZER_DESC& description);
    void AddDepthStencilState(const D3D10_DEPTH_STENCIL_DESC& description, uint32_t stencilRef);

    // Release the stage's shader and byte code (the vertex stage also the
    // input layout) and keep the given ones, adding references. Always true.
    bool SetVertexShader(ID3D10Blob* byteCode, bool d3d9Compatible, ID3D10VertexShader* shader = nullptr);
    bool SetGeometryShader(ID3D10Blob* byteCode, bool d3d9Compatible, ID3D10GeometryShader* shader = nullptr);
    bool SetPixelShader(ID3D10Blob* byteCode, bool d3d9Compatible, ID3D10PixelShader* shader = nullptr);

    // Shaders, input layout, stream output, reflection of each stage and the
    // four state objects. A second run replaces (and releases) what the
    // first made, except shader objects and the input layout.
    bool CreateResource();
    // Releases the byte code; a final pass cannot be cloned.
    bool Finalize();

    // The constant-buffer update of Apply, and the write of one record.
    bool UpdateConstantBuffers();
    bool UpdateConstantBuffer(VeD3D10ConstantBufferBinding& record);
    // The input layout from the stream map and the vertex byte code.
    bool CreateInputLayout();
    // A stream-output geometry shader over byteCode replaces the geometry shader.
    bool CreateStreamOutGeometryShader(ID3D10Blob* byteCode);
    // Fills the stage's record indices, sampler and texture-slot lists.
    bool ReflectShader(Stage stage, ID3D10Blob* byteCode, bool d3d9Compatible);

    // Inspection.
    bool IsFinal() const { return final; }
    ID3D10VertexShader* GetVertexShader() const { return vertexShader; }
    ID3D10GeometryShader* GetGeometryShader() const { return geometryShader; }
    ID3D10PixelShader* GetPixelShader() const { return pixelShader; }
    ID3D10InputLayout* GetInputLayout() const { return inputLayout; }
    ID3D10Blob* GetByteCode(Stage stage) const { return byteCode[stage]; }
    // A: front faces counter-clockwise; B: clockwise.
    ID3D10RasterizerState* GetRasterizerState(bool frontCounterClockwise) const
    {
        return frontCounterClockwise ? rasterizerA : rasterizerB;
    }
    ID3D10BlendState* GetBlendState() const { return blendState; }
    ID3D10DepthStencilState* GetDepthStencilState() const { return depthStencilState; }
    const D3D10_RASTERIZER_DESC& GetRasterizerDescription() const { return rasterizerDesc; }
    const D3D10_BLEND_DESC& GetBlendDescription() const { return blendDesc; }
    const D3D10_DEPTH_STENCIL_DESC& GetDepthStencilDescription() const { return depthStencilDesc; }
    uint32_t GetSampleMask() const { return sampleMask; }
    uint32_t GetStencilRef() const { return stencilRef; }
    const float* GetBlendFactor() const { return blendFactor; }
    const VeD3D10ConstantBufferBindingArray& GetConstantBufferRecords() const { return records; }
    const VeArray<uint32_t>& GetRecordIndices(Stage stage) const { return stages[stage].recordIndices; }
    // The records of the stage's tbuffers and the t register of each.
    const VeArray<uint32_t>& GetTextureBufferIndices(Stage stage) const { return stages[stage].textureBufferIndices; }
    const VeArray<uint32_t>& GetTextureBufferPoints(Stage stage) const { return stages[stage].textureBufferPoints; }
    const VeArray<VeD3D10Sampler*>& GetSamplers(Stage stage) const { return stages[stage].samplers; }
    const VeArray<VeTextureSlot*>& GetTextureSlots(Stage stage) const { return stages[stage].textureSlots; }

private:
    // What reflection gave one stage, with the arrays Apply fills per draw.
    struct StageLists
    {
        VeArray<uint32_t> recordIndices;
        // The records of the tbuffers and their shader-resource slots.
        VeArray<uint32_t> textureBufferIndices;
        VeArray<uint32_t> textureBufferPoints;
        // The device slot of each constant buffer when a shader's explicit
        // registers leave them out of order or with gaps; empty when buffer
        // i sits at slot i.
        VeArray<uint32_t> bufferSlots;
        VeArray<VeD3D10Sampler*> samplers;
        // Likewise the device slot of each sampler and each texture.
        VeArray<uint32_t> samplerPoints;
        ID3D10SamplerState** samplerStates = nullptr;
        uint16_t samplerCount = 0;
        VeArray<VeTextureSlot*> textureSlots;
        VeArray<uint32_t> texturePoints;
        ID3D10Buffer** bufferHandles = nullptr;
        ID3D10ShaderResourceView** views = nullptr;
        // Empties the lists and frees the arrays (before a reflection rerun).
        void Reset();
    };

    VeEffect* GetEffect() const;
    template <class Shader>
    bool SetShader(Stage stage, Shader*& slot, ID3D10Blob* code, bool d3d9, Shader* shader);
    // The buffer bound to the map's stream, or null after logging missing + its name.
    static VeGPUVertexBuffer* StreamBuffer(VeStreamMap* map, uint32_t index, const char* missing);
    void ReleaseShader(Stage stage);
    // Drops the state objects, records and stage lists (a CreateResource rerun).
    void ReleaseReflectedResources();
    bool ReflectBufferSlots(Stage stage, ID3D10ShaderReflection* reflection, const D3D10_SHADER_DESC& desc);
    bool ReflectSamplers(Stage stage, ID3D10ShaderReflection* reflection, uint32_t resourceCount);
    bool ReflectTextures(Stage stage, ID3D10ShaderReflection* reflection, uint32_t resourceCount,
                         bool d3d9Compatible);
    bool CreateStateObjects();
    void BindStage(Stage stage);
    void BindVertexBuffers();
    void BindStreamOutTargets();

    ID3D10VertexShader* vertexShader;
    ID3D10GeometryShader* geometryShader;
    ID3D10PixelShader* pixelShader;
    ID3D10InputLayout* inputLayout;
    bool d3d9Compatible[STAGE_COUNT];
    ID3D10Blob* byteCode[STAGE_COUNT];
    bool final;
    // Per input stream; allocated when the stream map is set.
    ID3D10Buffer** vertexBuffers;
    UINT* strides;
    UINT* offsets;
    uint32_t streamCount;
    VeD3D10ConstantBufferBindingArray records;
    ID3D10RasterizerState* rasterizerA;
    ID3D10RasterizerState* rasterizerB;
    D3D10_RASTERIZER_DESC rasterizerDesc;
    ID3D10BlendState* blendState;
    D3D10_BLEND_DESC blendDesc;
    ID3D10DepthStencilState* depthStencilState;
    D3D10_DEPTH_STENCIL_DESC depthStencilDesc;
    uint32_t sampleMask;
    uint32_t stencilRef;
    float blendFactor[4];
    StageLists stages[STAGE_COUNT];
};
