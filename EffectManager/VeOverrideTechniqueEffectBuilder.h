#pragma once
// The builder of the override-technique file: every technique of one pass
// becomes one VeEffectPassOverrideData named after the technique, holding the
// pass's render states (recorded unchecked) and its pixel shader. Everything
// else an effect file may declare is refused, except art notes, options and
// #include, which are accepted and have no effect. No effect is ever made:
// GetEffect gives a marker that only says the parse succeeded.

#include "EffectManager/VeEffectBuilder.h"
#include "foundation/VeArray.h"
#include "foundation/VeString.h"

class VeEffectPassOverrideData;

class VeOverrideTechniqueEffectBuilder : public VeEffectBuilder
{
public:
    VeOverrideTechniqueEffectBuilder();
    // Deletes the data not handed over yet.
    ~VeOverrideTechniqueEffectBuilder() override;

    bool SetArtNotes(const VeString& text) override;
    bool AddCodeBlock(VeEffectCodeBlock* block) override;
    bool AddTexture(const VeString& name, int32_t textureType, VeAnnotationMap* annotations) override;
    bool SetOptions(VeAnnotationMap* annotations) override;
    bool AddBoolParameter(const VeString& name, VeEffectParameter::ParameterDataType dataType,
                          const VeArray<bool>& values, VeAnnotationMap* annotations) override;
    bool AddIntParameter(const VeString& name, VeEffectParameter::ParameterDataType dataType,
                         const VeArray<int32_t>& values, VeAnnotationMap* annotations) override;
    bool AddFloatParameter(const VeString& name, VeEffectParameter::ParameterDataType dataType,
                           const VeArray<float>& values, VeAnnotationMap* annotations) override;
    bool AddBoolParameterArray(const VeString& name, VeEffectParameter::ParameterDataType dataType,
                               uint32_t arraySize, const VeArray<bool>& values, VeAnnotationMap* annotations) override;
    bool AddIntParameterArray(const VeString& name, VeEffectParameter::ParameterDataType dataType, uint32_t arraySize,
                              const VeArray<int32_t>& values, VeAnnotationMap* annotations) override;
    bool AddFloatParameterArray(const VeString& name, VeEffectParameter::ParameterDataType dataType,
                                uint32_t arraySize, const VeArray<float>& values,
                                VeAnnotationMap* annotations) override;
    bool AddVertexStream(const VeString& name, const VeArray<VeVertexElement*>& elements,
                         VeAnnotationMap* annotations) override;
    bool AddStreamMap(const VeString& name, const VeArray<VeString>& streamNames,
                      VeAnnotationMap* annotations) override;

    bool StartTechnique(const VeString& name, bool isBase) override;
    bool StartTechnique(const VeString& name, const VeString& baseTechniqueName, bool isBase) override;
    bool EndTechnique() override;
    bool AddTechniqueProperty(const VeString& name) override;
    bool StartPass(const VeString& name) override;
    bool EndPass() override;
    bool SetStreamMap(const VeString& name) override;
    bool SetStreamOutMap(const VeString& name) override;
    bool SetRenderState(const VeString& state, const VeVector4& value) override;
    bool SetRenderState(const VeString& state, float value) override;
    bool SetRenderState(const VeString& state, int32_t value) override;
    bool SetRenderState(const VeString& state, bool value) override;
    bool SetRenderState(const VeString& state, const VeString& enumValue) override;
    bool SetShader(int32_t stage, const VeEffectCodeBlock* code, const VeAnnotationMap* options) override;
    bool ResetShader(int32_t stage) override;

    bool StartSampler(const VeString& name, VeAnnotationMap* annotations) override;
    bool EndSampler() override;
    bool SetSamplerTexture(const VeString& textureName) override;
    bool AddSamplerState(const VeString& state, const VeVector4& value) override;
    bool AddSamplerState(const VeString& state, float value) override;
    bool AddSamplerState(const VeString& state, int32_t value) override;
    bool AddSamplerState(const VeString& state, bool value) override;
    bool AddSamplerState(const VeString& state, const VeString& enumValue) override;

    // The builder's own list: every file is still read once.
    bool AddIncludedFile(const VeString& path) override;
    bool IsFileIncluded(const VeString& path) override;
    bool Finalize() override;
    VeEffect* GetEffect() override;

    bool CompileShader(int32_t stage, const VeString& code, const VeString& entryPoint, int32_t language,
                       const VeAnnotationMap* options, const VeHashMap<VeString, VeString>& macros) override;
    bool CreateBinaryShaderPair(const void* data, uint32_t size) override;
    bool ResetPassShader(int32_t stage) override;
    VeEffect* CreateEffect() override;
    VeEffectTechnique* CreateTechnique(const VeString& name, bool isBase, VeEffectTechnique* base) override;
    VeEffectPass* CreatePass(const VeString& name, VeEffectTechnique* technique) override;
    bool CreatePassResources() override;
    VeSampler* CreateSampler(const VeString& name, VeEffect* effect, const VeAnnotationMap* annotations,
                             VeSampler* defaultSampler) override;

    // The finished records in file order. The caller takes each one; the
    // builder forgets them all.
    VeArray<VeEffectPassOverrideData*> TakeOverrideData();
    const VeArray<VeEffectPassOverrideData*>& GetOverrideData() const { return finished; }

private:
    // The current pass's record, or null after the message when there is none.
    VeEffectPassOverrideData* Current();

    uint32_t passCount;
    VeString techniqueName;
    VeEffectPassOverrideData* current;
    VeArray<VeEffectPassOverrideData*> finished;
    VeStringArray includedFiles;
};
