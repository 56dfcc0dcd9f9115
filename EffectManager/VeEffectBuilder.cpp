#include "EffectManager/VeEffectBuilder.h"
#include "EffectManager/VeEffect.h"
#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffectCodeBlock.h"
#include "EffectManager/VeVertexStreamDecl.h"
#include "EffectManager/VeEffectScanner.h"
#include "EffectManager/VeEffectUtils.h"
#include "EffectManager/VeStreamMap.h"
#include "EffectManager/VeTextureSlot.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeMatrix4.h"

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

// Techniques, passes, states and samplers: refused (what they were given is
// deleted) until the builder gives them their behaviour.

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

// ---- Declarations ----------------------------------------------------------

namespace
{

void LogFileError(const VeString& message)
{
    VeEffectScanner::LogError(message);
}

void DeleteElements(const VeArray<VeVertexElement*>& elements)
{
    for (VeVertexElement* e : elements)
        delete e;
}

} // namespace

bool VeEffectBuilder::SetArtNotes(const VeString& text)
{
    VeEffect* target = RequireEffect("VeEffectBuilder::SetArtNotes");
    if (!target)
        return false;
    if (artNotesSet)
    {
        LogFileError("Art notes redefinition.");
        return false;
    }
    target->SetArtNotes(text);
    artNotesSet = true;
    return true;
}

bool VeEffectBuilder::SetOptions(VeAnnotationMap* annotations)
{
    VeEffect* target = RequireEffect("VeEffectBuilder::SetOptions");
    if (!target || optionsSet)
    {
        if (target)
            LogFileError("Redefinition of global options.");
        delete annotations;
        return false;
    }
    target->SetOptions(annotations);
    optionsSet = true;
    return true;
}

bool VeEffectBuilder::AddCodeBlock(VeEffectCodeBlock* block)
{
    if (!effect)
        effect = CreateEffect();
    if (!block)
        return false;
    if (block->name.IsEmpty())
    {
        VeLogManager::GetRef()->Log("Trying to add an anonymous code block", VE_LOG_ERROR, __FILE__, __LINE__);
        delete block;
        return false;
    }
    for (const VeEffectCodeBlock* kept : codeBlocks)
        if (kept->name == block->name && kept->fileName == block->fileName)
        {
            VeString message;
            message.Format("%s block redefinition: %s", block->language == VE_SHADING_LANGUAGE_GLSL ? "GLSL" : "HLSL",
                           block->name.GetText());
            LogFileError(message);
            delete block;
            return false;
        }
    codeBlocks.PushBack(block);
    return true;
}

bool VeEffectBuilder::AddTexture(const VeString& name, int32_t textureType, VeAnnotationMap* annotations)
{
    VeEffect* target = RequireEffect("VeEffectBuilder::AddTexture");
    if (!target || target->GetTextureSlot(name))
    {
        if (target)
        {
            VeString message;
            message.Format("Texture redefinition: %s", name.GetText());
            LogFileError(message);
        }
        delete annotations;
        return false;
    }
    VeTextureSlot* slot = new VeTextureSlot(name, (VeTextureSlot::TextureType)textureType, annotations);
    target->AddTextureSlot(slot);
    ChooseTextureSlotBinder(slot);
    return true;
}

// The checks every constant declaration passes; false after the message,
// with annotations deleted.
bool VeEffectBuilder::CheckConstant(const char* operation, const VeString& name,
                                    VeEffectParameter::ParameterDataType dataType, bool isArray, uint32_t arraySize,
                                    VeAnnotationMap* annotations)
{
    VeEffect* target = RequireEffect(operation);
    VeString message;
    if (!target)
    {
        delete annotations;
        return false;
    }
    if (target->GetParameter(name))
        message.Format("Effect parameter redefinition: %s", name.GetText());
    else if (isArray && arraySize == 0)
        message.Format("Invalid effect parameter array (size must be >0): %s", name.GetText());
    else if (isArray && !VeEffectParameter::SizeFitsIn32Bits(dataType, arraySize))
        message.Format("Effect parameter array too large: %s", name.GetText());
    else
        return true;
    if (!message.IsEmpty())
        LogFileError(message);
    delete annotations;
    return false;
}

namespace
{

template <class T>
T Value(const VeArray<T>& values, uint32_t i)
{
    return i < values.GetCount() ? values[i] : T();
}

VeEffectParameter* MakeFloatParameter(VeEffectParameter::ParameterDataType dataType, bool isArray,
                                      uint32_t arraySize, const VeArray<float>& v, VeAnnotationMap* annotations)
{
    switch (dataType)
    {
    case VeEffectParameter::VECTOR:
    {
        const VeVector4 value(Value(v, 0), Value(v, 1), Value(v, 2), Value(v, 3));
        return isArray ? new VeEffectParameter(value, arraySize, annotations)
                       : new VeEffectParameter(value, annotations);
    }
    case VeEffectParameter::MATRIX:
    {
        // Sixteen values row by row, or the identity.
        const VeMatrix4 value = v.GetCount() == 16
                                    ? VeMatrix4(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10],
                                                v[11], v[12], v[13], v[14], v[15])
                                    : VeMatrix4::IDENTITY;
        return isArray ? new VeEffectParameter(value, arraySize, annotations)
                       : new VeEffectParameter(value, annotations);
    }
    default:
        return isArray ? new VeEffectParameter(Value(v, 0), arraySize, annotations)
                       : new VeEffectParameter(Value(v, 0), annotations);
    }
}

VeEffectParameter* MakeIntParameter(VeEffectParameter::ParameterDataType dataType, bool isArray, uint32_t arraySize,
                                    const VeArray<int32_t>& v, VeAnnotationMap* annotations)
{
    if (dataType == VeEffectParameter::VECTOR_INT)
        return isArray ? new VeEffectParameter(Value(v, 0), Value(v, 1), Value(v, 2), Value(v, 3), arraySize,
                                               annotations)
                       : new VeEffectParameter(Value(v, 0), Value(v, 1), Value(v, 2), Value(v, 3), annotations);
    return isArray ? new VeEffectParameter(Value(v, 0), arraySize, annotations)
                   : new VeEffectParameter(Value(v, 0), annotations);
}

VeEffectParameter* MakeBoolParameter(VeEffectParameter::ParameterDataType dataType, bool isArray,
                                     uint32_t arraySize, const VeArray<bool>& v, VeAnnotationMap* annotations)
{
    if (dataType == VeEffectParameter::VECTOR_BOOL)
        return isArray ? new VeEffectParameter(Value(v, 0), Value(v, 1), Value(v, 2), Value(v, 3), arraySize,
                                               annotations)
                       : new VeEffectParameter(Value(v, 0), Value(v, 1), Value(v, 2), Value(v, 3), annotations);
    return isArray ? new VeEffectParameter(Value(v, 0), arraySize, annotations)
                   : new VeEffectParameter(Value(v, 0), annotations);
}

} // namespace

bool VeEffectBuilder::AddFloatParameter(const VeString& name, VeEffectParameter::ParameterDataType dataType,
                                        const VeArray<float>& values, VeAnnotationMap* annotations)
{
    if (!CheckConstant("VeEffectBuilder::AddFloatParameter", name, dataType, false, 0, annotations))
        return false;
    effect->AddParameter(name, MakeFloatParameter(dataType, false, 0, values, annotations));
    return true;
}

bool VeEffectBuilder::AddIntParameter(const VeString& name, VeEffectParameter::ParameterDataType dataType,
                                      const VeArray<int32_t>& values, VeAnnotationMap* annotations)
{
    if (!CheckConstant("VeEffectBuilder::AddIntParameter", name, dataType, false, 0, annotations))
        return false;
    effect->AddParameter(name, MakeIntParameter(dataType, false, 0, values, annotations));
    return true;
}

bool VeEffectBuilder::AddBoolParameter(const VeString& name, VeEffectParameter::ParameterDataType dataType,
                                       const VeArray<bool>& values, VeAnnotationMap* annotations)
{
    if (!CheckConstant("VeEffectBuilder::AddBoolParameter", name, dataType, false, 0, annotations))
        return false;
    effect->AddParameter(name, MakeBoolParameter(dataType, false, 0, values, annotations));
    return true;
}

bool VeEffectBuilder::AddFloatParameterArray(const VeString& name, VeEffectParameter::ParameterDataType dataType,
                                             uint32_t arraySize, const VeArray<float>& values,
                                             VeAnnotationMap* annotations)
{
    if (!CheckConstant("VeEffectBuilder::AddFloatParameterArray", name, dataType, true, arraySize, annotations))
        return false;
    effect->AddParameter(name, MakeFloatParameter(dataType, true, arraySize, values, annotations));
    return true;
}

bool VeEffectBuilder::AddIntParameterArray(const VeString& name, VeEffectParameter::ParameterDataType dataType,
                                           uint32_t arraySize, const VeArray<int32_t>& values,
                                           VeAnnotationMap* annotations)
{
    if (!CheckConstant("VeEffectBuilder::AddIntParameterArray", name, dataType, true, arraySize, annotations))
        return false;
    effect->AddParameter(name, MakeIntParameter(dataType, true, arraySize, values, annotations));
    return true;
}

bool VeEffectBuilder::AddBoolParameterArray(const VeString& name, VeEffectParameter::ParameterDataType dataType,
                                            uint32_t arraySize, const VeArray<bool>& values,
                                            VeAnnotationMap* annotations)
{
    if (!CheckConstant("VeEffectBuilder::AddBoolParameterArray", name, dataType, true, arraySize, annotations))
        return false;
    effect->AddParameter(name, MakeBoolParameter(dataType, true, arraySize, values, annotations));
    return true;
}

bool VeEffectBuilder::AddVertexStream(const VeString& name, const VeArray<VeVertexElement*>& elements,
                                      VeAnnotationMap* annotations)
{
    VeEffect* target = RequireEffect("VeEffectBuilder::AddVertexStream");
    if (!target || target->GetVertexStreamDecl(name))
    {
        if (target)
        {
            VeString message;
            message.Format("Vertex stream redefinition: %s", name.GetText());
            LogFileError(message);
        }
        DeleteElements(elements);
        delete annotations;
        return false;
    }
    target->AddVertexStreamDecl(new VeVertexStreamDecl(name, elements, annotations));
    return true;
}

bool VeEffectBuilder::AddStreamMap(const VeString& name, const VeArray<VeString>& streamNames,
                                   VeAnnotationMap* annotations)
{
    VeEffect* target = RequireEffect("VeEffectBuilder::AddStreamMap");
    VeString message;
    if (target && target->GetStreamMap(name))
        message.Format("Stream map redefinition: %s", name.GetText());
    for (uint32_t i = 0; target && message.IsEmpty() && i < streamNames.GetCount(); ++i)
        if (!target->GetVertexStreamDecl(streamNames[i]))
            message.Format("Undefined vertex stream \"%s\" in stream map definition \"%s\"",
                           streamNames[i].GetText(), name.GetText());
    if (!target || !message.IsEmpty())
    {
        if (!message.IsEmpty())
            LogFileError(message);
        delete annotations;
        return false;
    }
    VeStreamMap* map = new VeStreamMap(annotations);
    for (const VeString& stream : streamNames)
        map->AddStream(stream, target->GetVertexStreamDecl(stream));
    target->AddStreamMap(name, map);
    return true;
}

bool VeEffectBuilder::Finalize()
{
    VeEffect* target = RequireEffect("VeEffectBuilder::Finalize");
    if (!target)
        return false;
    target->Finalize();
    return true;
}
