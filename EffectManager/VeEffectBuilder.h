#pragma once
// The interface through which the effect-file grammar builds an effect, one
// call per construct of the file. The base class holds what does not depend
// on the graphics interface; a platform builder supplies the factories,
// shader compilation and pass resources.
//
// A builder serves one parse of one effect file. It takes ownership of the
// annotation maps, stream elements and code blocks it is given; names and
// value lists stay with the caller.

#include "EffectManager/VeEffectParameter.h"
#include "foundation/VeArray.h"
#include "foundation/VeHashMap.h"
#include "foundation/VeString.h"
#include "foundation/VeVector.h"

#include <cstdint>

class VeAnnotationMap;
class VeEffect;
class VeEffectPass;
class VeEffectTechnique;
class VeSampler;
class VeVertexElement;
struct VeEffectCodeBlock;
struct VeStateRow;

class VeEffectBuilder
{
public:
    explicit VeEffectBuilder(bool isDefaultEffect);
    // Deletes the kept code blocks, the open technique, pass and sampler that
    // belong to nothing yet (a parse that failed inside their block), and the
    // effect it made unless a successful parse handed that out.
    virtual ~VeEffectBuilder();

    // Declarations.
    virtual bool SetArtNotes(const VeString& text);
    virtual bool AddCodeBlock(VeEffectCodeBlock* block);
    virtual bool AddTexture(const VeString& name, int32_t textureType, VeAnnotationMap* annotations);
    virtual bool SetOptions(VeAnnotationMap* annotations);
    virtual bool AddBoolParameter(const VeString& name, VeEffectParameter::ParameterDataType dataType,
                                  const VeArray<bool>& values, VeAnnotationMap* annotations);
    virtual bool AddIntParameter(const VeString& name, VeEffectParameter::ParameterDataType dataType,
                                 const VeArray<int32_t>& values, VeAnnotationMap* annotations);
    virtual bool AddFloatParameter(const VeString& name, VeEffectParameter::ParameterDataType dataType,
                                   const VeArray<float>& values, VeAnnotationMap* annotations);
    virtual bool AddBoolParameterArray(const VeString& name, VeEffectParameter::ParameterDataType dataType,
                                       uint32_t arraySize, const VeArray<bool>& values, VeAnnotationMap* annotations);
    virtual bool AddIntParameterArray(const VeString& name, VeEffectParameter::ParameterDataType dataType,
                                      uint32_t arraySize, const VeArray<int32_t>& values,
                                      VeAnnotationMap* annotations);
    virtual bool AddFloatParameterArray(const VeString& name, VeEffectParameter::ParameterDataType dataType,
                                        uint32_t arraySize, const VeArray<float>& values,
                                        VeAnnotationMap* annotations);
    virtual bool AddVertexStream(const VeString& name, const VeArray<VeVertexElement*>& elements,
                                 VeAnnotationMap* annotations);
    virtual bool AddStreamMap(const VeString& name, const VeArray<VeString>& streamNames,
                              VeAnnotationMap* annotations);

    // Techniques and passes.
    virtual bool StartTechnique(const VeString& name, bool isBase);
    virtual bool StartTechnique(const VeString& name, const VeString& baseTechniqueName, bool isBase);
    virtual bool EndTechnique();
    virtual bool AddTechniqueProperty(const VeString& name);
    virtual bool StartPass(const VeString& name);
    virtual bool EndPass();
    virtual bool SetStreamMap(const VeString& name);
    virtual bool SetStreamOutMap(const VeString& name);
    virtual bool ResetStreamOutMap();
    virtual bool SetRenderState(const VeString& state, const VeVector4& value);
    virtual bool SetRenderState(const VeString& state, float value);
    // An int or float state.
    virtual bool SetRenderState(const VeString& state, int32_t value);
    virtual bool SetRenderState(const VeString& state, bool value);
    virtual bool SetRenderState(const VeString& state, const VeString& enumValue);
    // The shader body and options stay with the caller.
    virtual bool SetShader(int32_t stage, const VeEffectCodeBlock* code, const VeAnnotationMap* options);
    virtual bool ResetShader(int32_t stage);
    virtual bool SetBinaryShaderPair(const VeString& fileName);

    // Samplers.
    virtual bool StartSampler(const VeString& name, VeAnnotationMap* annotations);
    virtual bool EndSampler();
    virtual bool SetSamplerTexture(const VeString& textureName);
    virtual bool AddSamplerState(const VeString& state, const VeVector4& value);
    virtual bool AddSamplerState(const VeString& state, float value);
    // An int, float or enum state.
    virtual bool AddSamplerState(const VeString& state, int32_t value);
    virtual bool AddSamplerState(const VeString& state, bool value);
    virtual bool AddSamplerState(const VeString& state, const VeString& enumValue);

    // The files the effect file included, kept by the effect for reloading.
    virtual bool AddIncludedFile(const VeString& path);
    virtual bool IsFileIncluded(const VeString& path);
    virtual bool Finalize();
    // The effect being built; null before the first operation that needs it.
    virtual VeEffect* GetEffect();

    virtual bool ParseShaderOptions(int32_t stage, const VeAnnotationMap* options, int32_t& language,
                                    VeString& entryPoint, VeString& dumpName);

    // Platform operations.
    virtual bool CompileShader(int32_t stage, const VeString& code, const VeString& entryPoint, int32_t language,
                               const VeAnnotationMap* options, const VeHashMap<VeString, VeString>& macros) = 0;
    virtual bool CreateBinaryShaderPair(const void* data, uint32_t size) = 0;
    virtual bool ResetPassShader(int32_t stage) = 0;
    virtual VeEffect* CreateEffect() = 0;
    virtual VeEffectTechnique* CreateTechnique(const VeString& name, bool isBase, VeEffectTechnique* base) = 0;
    virtual VeEffectPass* CreatePass(const VeString& name, VeEffectTechnique* technique) = 0;
    // Acts on the current pass.
    virtual bool CreatePassResources() = 0;
    // annotations (may be null) pass to the platform builder: the sampler it
    // makes owns them; when it makes none it deletes them.
    virtual VeSampler* CreateSampler(const VeString& name, VeEffect* effect, const VeAnnotationMap* annotations,
                                     VeSampler* defaultSampler) = 0;

    // Set by the scanner's errors, read by the grammar.
    void SetParseError() { parseError = true; }
    bool HasParseError() const { return parseError; }
    // The effect now belongs to the caller of a successful parse.
    void HandOutEffect() { effectHandedOut = true; }

protected:
    // The effect, made by CreateEffect on first need. Null after an error
    // that names operation when the platform builder makes none.
    VeEffect* RequireEffect(const char* operation);
    // Refuses a constant whose name is taken or whose array size is 0 or
    // too large for a 32-bit byte size; deletes annotations then.
    bool CheckConstant(const char* operation, const VeString& name, VeEffectParameter::ParameterDataType dataType,
                       bool isArray, uint32_t arraySize, VeAnnotationMap* annotations);
    // Creates the effect silently when there is none yet.
    void EnsureEffect();
    // Shared steps of the technique and pass operations.
    bool CheckTechniqueStart(const VeString& name);
    bool BeginTechnique(VeEffectTechnique* technique, const VeString& name, bool isBase);
    // The input or stream-output map of the current pass.
    bool SetPassStreamMap(const VeString& name, bool streamOut);
    // One override pass per override technique, copied from pass.
    void MakeOverridePasses(VeEffectPass* pass);
    // Gives resources to the passes the technique copied from its base that
    // no pass block of it ended.
    void CreateInheritedPassResources();
    // The render-state row of state, or null after the message; with
    // sampler, the sampler-state row.
    const VeStateRow* FindStateRow(const VeString& state, bool sampler);
    // Logs that state does not take a value of that kind ("a float",
    // "an enum", ...); false.
    bool RefuseKind(const VeString& state, bool sampler, const char* kind);
    // The end of a sampler state: false with the message when the sampler
    // refused it.
    bool SamplerStateAdded(bool added);

    bool isDefaultEffect;
    VeEffect* effect;
    bool artNotesSet;
    bool optionsSet;
    VeEffectTechnique* currentTechnique;
    bool currentTechniqueIsBase;
    VeEffectPass* currentPass;
    bool binaryShaderPairSet;
    VeSampler* currentSampler;
    bool samplerHasTexture;
    VeArray<VeEffectCodeBlock*> codeBlocks;
    bool parseError;
    bool effectHandedOut;
    // The current technique's copies of its base's passes (own and override)
    // that no pass block of it has ended yet.
    VeArray<VeEffectPass*> inheritedPasses;

private:
    VeEffectBuilder(const VeEffectBuilder&) = delete;
    VeEffectBuilder& operator=(const VeEffectBuilder&) = delete;
};
