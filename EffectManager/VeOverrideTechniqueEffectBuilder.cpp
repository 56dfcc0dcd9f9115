/*
 * Takes the calls made while an override-technique file is read and turns each completed pass into
 * a data record. StartTechnique keeps the name, StartPass opens a record under it, the render
 * state and shader setters fill that record, and EndPass moves it to the finished list, from which
 * TakeOverrideData hands it on. The open record is the shared state that tells whether a setting
 * stands inside a pass. Unsupported declarations return false, and annotations, code blocks or
 * vertex elements handed over with them are deleted first, because the builder owns them by then.
 */
#include "EffectManager/VeOverrideTechniqueEffectBuilder.h"

#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffectCodeBlock.h"
#include "EffectManager/VeEffectPassOverrideData.h"
#include "EffectManager/VeEffectScanner.h"
#include "EffectManager/VeVertexStreamDecl.h"

namespace {

// Logged at the file and line being read; the parse then stops.
bool Refuse(const char* message)
{
    // The false result lets a caller log and fail in a single return statement.
    VeEffectScanner::LogError(message);
    return false;
}

// Common end of the six parameter methods. The annotations belong to the builder even when the
// declaration is refused, so they are freed here; deleting null does nothing.
bool RefuseParameter(VeAnnotationMap* annotations)
{
    delete annotations;
    return Refuse("Effect parameter declarations not supported for override technique effect files.");
}

// What GetEffect gives: the parse reports success by a non-null effect.
// Never dereferenced, never deleted.
char g_effectMarker;

}  // namespace

VeOverrideTechniqueEffectBuilder::VeOverrideTechniqueEffectBuilder()
    : VeEffectBuilder(false), passCount(0), current(nullptr)
{
}

VeOverrideTechniqueEffectBuilder::~VeOverrideTechniqueEffectBuilder()
{
    // A record is held by current or by finished, not by both, so nothing is deleted twice.
    // current is non-null here when reading stopped inside a pass.
    delete current;
    for (VeEffectPassOverrideData* data : finished)
        delete data;
}

VeArray<VeEffectPassOverrideData*> VeOverrideTechniqueEffectBuilder::TakeOverrideData()
{
    // Copying the pointers and then clearing the list moves ownership to the caller; without the
    // clear, the destructor would delete records the caller still holds. A pass that is still open
    // is not included.
    VeArray<VeEffectPassOverrideData*> out = finished;
    finished.Clear();
    return out;
}

VeEffectPassOverrideData* VeOverrideTechniqueEffectBuilder::Current()
{
    // Null before the first StartPass and again after EndPass, which is how a setting outside a
    // pass block is noticed.
    if (!current)
        Refuse("Trying to set a pass setting outside of a Pass {...} block");
    return current;
}

// Art notes and options mean nothing for override techniques; a repeat is
// reported as in any effect file.
bool VeOverrideTechniqueEffectBuilder::SetArtNotes(const VeString&)
{
    if (artNotesSet)
        return Refuse("Art notes redefinition.");
    artNotesSet = true;
    return true;
}

bool VeOverrideTechniqueEffectBuilder::SetOptions(VeAnnotationMap* annotations)
{
    // Deleted ahead of the repeat check, so the accepted and the refused call both free them.
    delete annotations;
    if (optionsSet)
        return Refuse("Redefinition of global options.");
    optionsSet = true;
    return true;
}

bool VeOverrideTechniqueEffectBuilder::AddCodeBlock(VeEffectCodeBlock* block)
{
    // The block is owned here once passed in, unlike the const block given to SetShader, which is
    // left alone.
    delete block;
    return Refuse("Code blocks not supported for override technique effect files.");
}

bool VeOverrideTechniqueEffectBuilder::AddTexture(const VeString&, int32_t, VeAnnotationMap* annotations)
{
    delete annotations;
    return Refuse("Texture declarations not supported for override technique effect files.");
}

bool VeOverrideTechniqueEffectBuilder::AddBoolParameter(const VeString&, VeEffectParameter::ParameterDataType,
                                                        const VeArray<bool>&, VeAnnotationMap* annotations)
{
    return RefuseParameter(annotations);
}

bool VeOverrideTechniqueEffectBuilder::AddIntParameter(const VeString&, VeEffectParameter::ParameterDataType,
                                                       const VeArray<int32_t>&, VeAnnotationMap* annotations)
{
    return RefuseParameter(annotations);
}

bool VeOverrideTechniqueEffectBuilder::AddFloatParameter(const VeString&, VeEffectParameter::ParameterDataType,
                                                         const VeArray<float>&, VeAnnotationMap* annotations)
{
    return RefuseParameter(annotations);
}

bool VeOverrideTechniqueEffectBuilder::AddBoolParameterArray(const VeString&, VeEffectParameter::ParameterDataType,
                                                             uint32_t, const VeArray<bool>&,
                                                             VeAnnotationMap* annotations)
{
    return RefuseParameter(annotations);
}

bool VeOverrideTechniqueEffectBuilder::AddIntParameterArray(const VeString&, VeEffectParameter::ParameterDataType,
                                                            uint32_t, const VeArray<int32_t>&,
                                                            VeAnnotationMap* annotations)
{
    return RefuseParameter(annotations);
}

bool VeOverrideTechniqueEffectBuilder::AddFloatParameterArray(const VeString&, VeEffectParameter::ParameterDataType,
                                                              uint32_t, const VeArray<float>&,
                                                              VeAnnotationMap* annotations)
{
    return RefuseParameter(annotations);
}

bool VeOverrideTechniqueEffectBuilder::AddVertexStream(const VeString&, const VeArray<VeVertexElement*>& elements,
                                                       VeAnnotationMap* annotations)
{
    // The array holds owned pointers, so each element has to be freed as well as the annotations.
    for (VeVertexElement* element : elements)
        delete element;
    delete annotations;
    return Refuse("Vertex stream declarations not supported for override technique effect files.");
}

bool VeOverrideTechniqueEffectBuilder::AddStreamMap(const VeString&, const VeArray<VeString>&,
                                                    VeAnnotationMap* annotations)
{
    delete annotations;
    return Refuse("Stream map declarations not supported for override technique effect files.");
}

bool VeOverrideTechniqueEffectBuilder::StartTechnique(const VeString& name, bool isBase)
{
    if (isBase)
        return Refuse("Base techniques not supported for override technique effect files.");
    // The name is kept for the record that StartPass makes. Resetting the count makes the one-pass
    // limit apply to each technique rather than to the whole file.
    techniqueName = name;
    passCount = 0;
    return true;
}

bool VeOverrideTechniqueEffectBuilder::StartTechnique(const VeString&, const VeString&, bool)
{
    return Refuse("Technique inheritance not supported for override technique effect files.");
}

bool VeOverrideTechniqueEffectBuilder::EndTechnique()
{
    // Only the state of this technique is reset; records already in finished stay there.
    techniqueName = VeString();
    passCount = 0;
    return true;
}

bool VeOverrideTechniqueEffectBuilder::AddTechniqueProperty(const VeString&)
{
    return Refuse("Technique properties not supported for override technique effect files.");
}

bool VeOverrideTechniqueEffectBuilder::StartPass(const VeString&)
{
    // The count rises before the test: the first pass makes it 1 and goes on, a second makes it 2
    // and is refused. The pass's own name is ignored, since the record goes by the technique's
    // name.
    if (++passCount > 1)
        return Refuse("Only one override pass per technique is allowed in override technique effect files.");
    // EndPass leaves current null, so this frees something only when an earlier pass was started
    // and never ended.
    delete current;
    current = new VeEffectPassOverrideData(techniqueName);
    return true;
}

bool VeOverrideTechniqueEffectBuilder::EndPass()
{
    // A pass without settings still yields a record, while an EndPass with no open pass adds
    // nothing and succeeds.
    if (current)
        finished.PushBack(current);
    // finished owns the record now. A pointer left here would be deleted a second time by the
    // destructor, and would let settings after the pass through.
    current = nullptr;
    return true;
}

bool VeOverrideTechniqueEffectBuilder::SetStreamMap(const VeString&)
{
    return Refuse("StreamMap setting not supported for override technique effect files.");
}

bool VeOverrideTechniqueEffectBuilder::SetStreamOutMap(const VeString&)
{
    return Refuse("StreamOutMap setting not supported for override technique effect files.");
}

// The five SetRenderState overloads follow one pattern: the type of the value picks the Add
// method, and the result is false only when no pass is open, after Current has logged the message.
bool VeOverrideTechniqueEffectBuilder::SetRenderState(const VeString& state, const VeVector4& value)
{
    VeEffectPassOverrideData* data = Current();
    if (data)
        data->AddVectorState(state, value.x, value.y, value.z, value.w);
    return data != nullptr;
}

bool VeOverrideTechniqueEffectBuilder::SetRenderState(const VeString& state, float value)
{
    VeEffectPassOverrideData* data = Current();
    if (data)
        data->AddFloatState(state, value);
    return data != nullptr;
}

bool VeOverrideTechniqueEffectBuilder::SetRenderState(const VeString& state, int32_t value)
{
    VeEffectPassOverrideData* data = Current();
    if (data)
        data->AddIntState(state, value);
    return data != nullptr;
}

bool VeOverrideTechniqueEffectBuilder::SetRenderState(const VeString& state, bool value)
{
    VeEffectPassOverrideData* data = Current();
    if (data)
        data->AddBoolState(state, value);
    return data != nullptr;
}

// The enum value is handed over as the text that was read; this builder does not turn it into a
// number.
bool VeOverrideTechniqueEffectBuilder::SetRenderState(const VeString& state, const VeString& enumValue)
{
    VeEffectPassOverrideData* data = Current();
    if (data)
        data->AddEnumState(state, enumValue);
    return data != nullptr;
}

bool VeOverrideTechniqueEffectBuilder::SetShader(int32_t stage, const VeEffectCodeBlock* code,
                                                 const VeAnnotationMap* options)
{
    // Stage 2 is the pixel shader. The stage is tested before Current is called, so another stage
    // gets this message even outside a pass.
    if (stage != 2)
        return Refuse("Only pixel shaders are supported for override technique effect files.");
    VeEffectPassOverrideData* data = Current();
    // A missing pass has already been logged by Current, whereas a null code block fails without a
    // message.
    if (!data || !code)
        return false;
    // The record gets the code by reference and the options by pointer; neither is deleted here,
    // so both remain the caller's to manage.
    data->SetPixelShader(*code, options);
    return true;
}

bool VeOverrideTechniqueEffectBuilder::ResetShader(int32_t)
{
    return Refuse("Setting shader stages to NULL isn't currently supported in override technique effect files.");
}

bool VeOverrideTechniqueEffectBuilder::StartSampler(const VeString&, VeAnnotationMap* annotations)
{
    delete annotations;
    return Refuse("Sampler declarations not supported for override technique effect files.");
}

// StartSampler has already logged and refused, so no sampler is ever open and the calls that
// belong inside one fail without a second message.
bool VeOverrideTechniqueEffectBuilder::EndSampler() { return false; }
bool VeOverrideTechniqueEffectBuilder::SetSamplerTexture(const VeString&) { return false; }
bool VeOverrideTechniqueEffectBuilder::AddSamplerState(const VeString&, const VeVector4&) { return false; }
bool VeOverrideTechniqueEffectBuilder::AddSamplerState(const VeString&, float) { return false; }
bool VeOverrideTechniqueEffectBuilder::AddSamplerState(const VeString&, int32_t) { return false; }
bool VeOverrideTechniqueEffectBuilder::AddSamplerState(const VeString&, bool) { return false; }
bool VeOverrideTechniqueEffectBuilder::AddSamplerState(const VeString&, const VeString&) { return false; }

bool VeOverrideTechniqueEffectBuilder::AddIncludedFile(const VeString& path)
{
    // A repeated path is accepted but not stored again: adding the same one twice leaves one entry
    // and returns true both times.
    if (!IsFileIncluded(path))
        includedFiles.PushBack(path);
    return true;
}

bool VeOverrideTechniqueEffectBuilder::IsFileIncluded(const VeString& path)
{
    // A linear search that compares paths as given, with no normalising here.
    for (const VeString& name : includedFiles)
        if (name == path)
            return true;
    return false;
}

// Nothing is left to complete, as each record is finished by its EndPass.
bool VeOverrideTechniqueEffectBuilder::Finalize() { return true; }

VeEffect* VeOverrideTechniqueEffectBuilder::GetEffect()
{
    // The same non-null address comes back on each call, whatever has been read, so it does not
    // tell whether there are records; GetOverrideData does.
    return reinterpret_cast<VeEffect*>(&g_effectMarker);
}

// No compiling happens in this builder, since SetShader only records the code, so a call here
// reports failure.
bool VeOverrideTechniqueEffectBuilder::CompileShader(int32_t, const VeString&, const VeString&, int32_t,
                                                     const VeAnnotationMap*, const VeHashMap<VeString, VeString>&)
{
    return false;
}

// Among the creation hooks, those that would have to produce an object or shader give false or
// null, while ResetPassShader and CreatePassResources report success because there is nothing for
// them to do.
bool VeOverrideTechniqueEffectBuilder::CreateBinaryShaderPair(const void*, uint32_t) { return false; }
bool VeOverrideTechniqueEffectBuilder::ResetPassShader(int32_t) { return true; }
VeEffect* VeOverrideTechniqueEffectBuilder::CreateEffect() { return nullptr; }

VeEffectTechnique* VeOverrideTechniqueEffectBuilder::CreateTechnique(const VeString&, bool, VeEffectTechnique*)
{
    return nullptr;
}

VeEffectPass* VeOverrideTechniqueEffectBuilder::CreatePass(const VeString&, VeEffectTechnique*) { return nullptr; }
bool VeOverrideTechniqueEffectBuilder::CreatePassResources() { return true; }

VeSampler* VeOverrideTechniqueEffectBuilder::CreateSampler(const VeString&, VeEffect*, const VeAnnotationMap* annotations,
                                                           VeSampler*)
{
    // The sampler would have owned them.
    delete annotations;
    return nullptr;
}
