#include "EffectManager/VeEffectBuilder.h"
#include "EffectManager/VeEffect.h"
#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffectCodeBlock.h"
#include "EffectManager/VeVertexStreamDecl.h"
#include "foundation/VeLogManager.h"

VeEffectBuilder::VeEffectBuilder(bool isDefaultEffect)
    : isDefaultEffect(isDefaultEffect), effect(nullptr), artNotesSet(false), optionsSet(false),
      currentTechnique(nullptr), currentTechniqueIsBase(false), currentPass(nullptr), binaryShaderPairSet(false),
      currentSampler(nullptr), samplerHasTexture(false), parseError(false),
      effectHandedOut(false)
{
}

VeEffectBuilder::~VeEffectBuilder()
{
    for (VeEffectCodeBlock* block : codeBlocks)
        delete block;
    // The effect of a failed parse dies with its builder.
    if (!effectHandedOut)
        delete effect;
}

VeEffect* VeEffectBuilder::RequireEffect(const char* operation)
{
    if (!effect)
        effect = CreateEffect();
    if (!effect)
    {
        VeString message;
        message.Format("%s: the builder has no effect to build", operation);
        VeLogManager::GetRef()->Log(message, VE_LOG_ERROR, __FILE__, __LINE__);
    }
    return effect;
}

// Declarations, techniques, passes, states and samplers: refused (what they
// were given is deleted) until the builder gives them their behaviour.
bool VeEffectBuilder::SetArtNotes(const VeString&) { return false; }
bool VeEffectBuilder::AddCodeBlock(VeEffectCodeBlock* block)
{
    delete block;
    return false;
}
bool VeEffectBuilder::AddTexture(const VeString&, int32_t, VeAnnotationMap* annotations)
{
    delete annotations;
    return false;
}
bool VeEffectBuilder::SetOptions(VeAnnotationMap* annotations)
{
    delete annotations;
    return false;
}
bool VeEffectBuilder::AddBoolParameter(const VeString&, VeEffectParameter::ParameterDataType, const VeArray<bool>&,
                                       VeAnnotationMap* annotations)
{
    delete annotations;
    return false;
}
bool VeEffectBuilder::AddIntParameter(const VeString&, VeEffectParameter::ParameterDataType,
                                      const VeArray<int32_t>&, VeAnnotationMap* annotations)
{
    delete annotations;
    return false;
}
bool VeEffectBuilder::AddFloatParameter(const VeString&, VeEffectParameter::ParameterDataType, const VeArray<float>&,
                                        VeAnnotationMap* annotations)
{
    delete annotations;
    return false;
}
bool VeEffectBuilder::AddBoolParameterArray(const VeString&, VeEffectParameter::ParameterDataType, uint32_t,
                                            const VeArray<bool>&, VeAnnotationMap* annotations)
{
    delete annotations;
    return false;
}
bool VeEffectBuilder::AddIntParameterArray(const VeString&, VeEffectParameter::ParameterDataType, uint32_t,
                                           const VeArray<int32_t>&, VeAnnotationMap* annotations)
{
    delete annotations;
    return false;
}
bool VeEffectBuilder::AddFloatParameterArray(const VeString&, VeEffectParameter::ParameterDataType, uint32_t,
                                             const VeArray<float>&, VeAnnotationMap* annotations)
{
    delete annotations;
    return false;
}
bool VeEffectBuilder::AddVertexStream(const VeString&, const VeArray<VeVertexElement*>& elements,
                                      VeAnnotationMap* annotations)
{
    for (VeVertexElement* e : elements)
        delete e;
    delete annotations;
    return false;
}
bool VeEffectBuilder::AddStreamMap(const VeString&, const VeArray<VeString>&, VeAnnotationMap* annotations)
{
    delete annotations;
    return false;
}
bool VeEffectBuilder::StartTechnique(const VeString&, bool) { return false; }
bool VeEffectBuilder::StartTechnique(const VeString&, const VeString&, bool) { return false; }
bool VeEffectBuilder::EndTechnique() { return false; }
bool VeEffectBuilder::AddTechniqueProperty(const VeString&) { return false; }
bool VeEffectBuilder::StartPass(const VeString&) { return false; }
bool VeEffectBuilder::EndPass() { return false; }
bool VeEffectBuilder::SetStreamMap(const VeString&) { return false; }
bool VeEffectBuilder::SetStreamOutMap(const VeString&) { return false; }
bool VeEffectBuilder::ResetStreamOutMap() { return false; }
bool VeEffectBuilder::SetRenderState(const VeString&, const VeVector4&) { return false; }
bool VeEffectBuilder::SetRenderState(const VeString&, float) { return false; }
bool VeEffectBuilder::SetRenderState(const VeString&, int32_t) { return false; }
bool VeEffectBuilder::SetRenderState(const VeString&, bool) { return false; }
bool VeEffectBuilder::SetRenderState(const VeString&, const VeString&) { return false; }
bool VeEffectBuilder::SetShader(int32_t, const VeEffectCodeBlock*, const VeAnnotationMap*) { return false; }
bool VeEffectBuilder::ResetShader(int32_t) { return false; }
bool VeEffectBuilder::SetBinaryShaderPair(const VeString&) { return false; }
bool VeEffectBuilder::StartSampler(const VeString&, VeAnnotationMap* annotations)
{
    delete annotations;
    return false;
}
bool VeEffectBuilder::EndSampler() { return false; }
bool VeEffectBuilder::SetSamplerTexture(const VeString&) { return false; }
bool VeEffectBuilder::AddSamplerState(const VeString&, const VeVector4&) { return false; }
bool VeEffectBuilder::AddSamplerState(const VeString&, float) { return false; }
bool VeEffectBuilder::AddSamplerState(const VeString&, int32_t) { return false; }
bool VeEffectBuilder::AddSamplerState(const VeString&, bool) { return false; }
bool VeEffectBuilder::AddSamplerState(const VeString&, const VeString&) { return false; }
bool VeEffectBuilder::Finalize() { return false; }
bool VeEffectBuilder::ParseShaderOptions(int32_t, const VeAnnotationMap*, int32_t&, VeString&, VeString&)
{
    return false;
}

bool VeEffectBuilder::AddIncludedFile(const VeString& path)
{
    VeEffect* target = RequireEffect("VeEffectBuilder::AddIncludedFile");
    if (!target)
        return false;
    target->AddIncludedFile(path);
    return true;
}

bool VeEffectBuilder::IsFileIncluded(const VeString& path)
{
    VeEffect* target = RequireEffect("VeEffectBuilder::IsFileIncluded");
    return target && target->IsFileIncluded(path);
}

VeEffect* VeEffectBuilder::GetEffect()
{
    return effect;
}
