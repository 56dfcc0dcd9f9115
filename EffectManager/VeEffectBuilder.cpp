/*
 * Builds one effect from a sequence of calls, one for each declaration or block that is opened,
 * filled and closed. Top-level declarations go straight into the effect, which the first call that
 * needs it creates. Techniques, passes and samplers are first kept in currentTechnique,
 * currentPass and currentSampler, and the setters act on whichever of these is open. Closing a
 * block hands its object to its owner and clears the pointer. Names must be declared before they
 * are used, so textures precede samplers and base techniques precede derived ones. Finalize comes
 * last, and the destructor frees what is still open.
 */
#include "EffectManager/VeEffectBuilder.h"
#include "EffectManager/VeEffect.h"
#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffectCodeBlock.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectPass.h"
#include "EffectManager/VeEffectPassOverrideData.h"
#include "EffectManager/VeEffectTechnique.h"
#include "EffectManager/VeRenderStateTable.h"
#include "EffectManager/VeSampler.h"
#include "EffectManager/VeShaderCodePreprocessor.h"
#include "foundation/VeFile.h"
#include "EffectManager/VeVertexStreamDecl.h"
#include "EffectManager/VeEffectScanner.h"
#include "EffectManager/VeEffectUtils.h"
#include "EffectManager/VeStreamMap.h"
#include "EffectManager/VeTextureSlot.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeMatrix4.h"

#include <string>

namespace
{

// Compares pointers, not names, so a different pass with an equal name does not count as held.
bool Holds(const VeArray<VeEffectPass*>& passes, const VeEffectPass* pass)
{
    for (const VeEffectPass* p : passes)
        if (p == pass)
            return true;
    return false;
}

// Whether pass is one of technique's own or override passes.
bool TechniqueHolds(const VeEffectTechnique* technique, const VeEffectPass* pass)
{
    if (Holds(technique->GetOwnPasses(), pass))
        return true;
    // Override passes are kept in numbered lists apart from the technique's own passes, so a pass
    // missing from the first group may still be in one of these.
    for (uint32_t k = 0; k < technique->GetNumOverrideLists(); ++k)
        if (Holds(technique->GetOverridePasses(k), pass))
            return true;
    return false;
}

// Takes the pass out of the list without deleting it. A pass that is not in the list is ignored,
// so callers need not check first.
void Forget(VeArray<VeEffectPass*>& passes, const VeEffectPass* pass)
{
    for (uint32_t i = 0; i < passes.GetCount(); ++i)
        if (passes[i] == pass)
        {
            // Erasing changes the count and the positions that the loop relies on, so the search
            // ends here.
            passes.Erase(&passes[i]);
            return;
        }
}

// For mistakes in the effect source: the message goes through the scanner. Calls made in the wrong
// order and engine failures mostly go to LogEngineError instead.
void LogFileError(const VeString& message)
{
    VeEffectScanner::LogError(message);
}

// The caller passes its own __LINE__, because the macro expanded in here would give this
// function's line for every message.
void LogEngineError(const VeString& message, int line)
{
    VeLogManager::GetRef()->Log(message, VE_LOG_ERROR, __FILE__, line);
}

// Null when no manager exists. Callers must test for that and then do without the default pass,
// the default sampler and the override data.
VeEffectManager* Manager()
{
    return VeEffectManager::HasInstance() ? VeEffectManager::GetPtr() : nullptr;
}

} // namespace

// Makes no effect yet; that waits for the first operation that needs one. Null pointers mean that
// no block is open, and the start checks and the destructor both depend on this.
VeEffectBuilder::VeEffectBuilder(bool isDefaultEffect)
    : isDefaultEffect(isDefaultEffect), effect(nullptr), artNotesSet(false), optionsSet(false),
      currentTechnique(nullptr), currentTechniqueIsBase(false), currentPass(nullptr), binaryShaderPairSet(false),
      currentSampler(nullptr), samplerHasTexture(false), parseError(false),
      effectHandedOut(false)
{
}

// Frees what the builder still owns. The order matters: whether currentPass belongs to
// currentTechnique has to be asked while the technique still exists. A reopened pass is already in
// the technique and dies with it, while a new pass joins only in EndPass and needs its own delete.
VeEffectBuilder::~VeEffectBuilder()
{
    for (VeEffectCodeBlock* block : codeBlocks)
        delete block;
    // What a parse that failed inside a block left open: a pass its technique
    // does not hold yet, the technique (with its passes), and a sampler that
    // never reached the effect.
    if (currentPass && !(currentTechnique && TechniqueHolds(currentTechnique, currentPass)))
        delete currentPass;
    // Null after a completed EndTechnique, since the effect owns the technique from then on. The
    // same holds for currentSampler after EndSampler, so nothing is deleted twice.
    delete currentTechnique;
    delete currentSampler;
    // The effect of a failed parse dies with its builder.
    if (!effectHandedOut)
        delete effect;
}

// Returns the effect, creating it on first use. When creation fails, the log names the operation
// that needed it and the result is null, so callers must test the result before using it. A later
// call tries the creation again.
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

bool VeEffectBuilder::AddIncludedFile(const VeString& path)
{
    VeEffect* target = RequireEffect("VeEffectBuilder::AddIncludedFile");
    if (!target)
        return false;
    target->AddIncludedFile(path);
    return true;
}

// False both for a file that is not listed and for a missing effect; only the second case is
// logged. Merely asking can create the effect.
bool VeEffectBuilder::IsFileIncluded(const VeString& path)
{
    VeEffect* target = RequireEffect("VeEffectBuilder::IsFileIncluded");
    return target && target->IsFileIncluded(path);
}

// Neither creates an effect nor changes effectHandedOut. The result is null before the first
// operation that creates one, and the builder's claim to delete the effect stays as it was.
VeEffect* VeEffectBuilder::GetEffect()
{
    return effect;
}

// ---- Declarations ----------------------------------------------------------

namespace
{

// Frees the elements of a refused stream declaration. The array itself belongs to the caller and
// keeps its now dangling pointers.
void DeleteElements(const VeArray<VeVertexElement*>& elements)
{
    for (VeVertexElement* e : elements)
        delete e;
}

} // namespace

// Accepts one text per effect. The flag records the call rather than the content, so a second call
// is refused even if the first text was empty, and the first text stays.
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

// Takes ownership of annotations in every case: they go to the effect, or are deleted when there
// is no effect or options were set before. The caller must not use the pointer after a false
// result.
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

// Takes ownership of the block: it is kept until the destructor runs, or deleted when refused.
// Kept blocks are what SetShader gives the preprocessor to work with, so a block has to be added
// before a shader that needs it.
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
    // A duplicate has the same name and the same file name. Blocks named "Common" in two files can
    // both stay, but within one file an HLSL and a GLSL block of that name collide, because the
    // language is not compared.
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

// Deletes annotations when it refuses and otherwise passes them to the slot. A name can be
// declared once; the first slot remains after a redefinition.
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
    // The effect owns the slot from here on, so the binder is chosen for a slot that is already
    // registered.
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
    // Creates the effect if needed. After a true result the callers can therefore use the effect
    // member without another test.
    VeEffect* target = RequireEffect(operation);
    VeString message;
    if (!target)
    {
        delete annotations;
        return false;
    }
    // The first failing test decides the message. Scalars come with isArray false and size 0,
    // which skips both size tests; an array of size 0 is refused before its fit in a constant
    // buffer is considered. On success annotations are left alone, because the caller then gives
    // them to the new parameter.
    if (target->GetParameter(name))
        message.Format("Effect parameter redefinition: %s", name.GetText());
    else if (isArray && arraySize == 0)
        message.Format("Invalid effect parameter array (size must be >0): %s", name.GetText());
    else if (isArray && !VeEffectParameter::SizeFitsConstantBuffer(dataType, arraySize))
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

// Reads a value or, past the end of the list, the type's zero value. A declaration may thus give
// fewer values than its type holds: a vector from {1, 2} becomes (1, 2, 0, 0), and an empty list
// gives all zeros or false.
template <class T>
T Value(const VeArray<T>& values, uint32_t i)
{
    return i < values.GetCount() ? values[i] : T();
}

// Chooses the constructor by data type and by whether an array is wanted; arraySize is read for
// arrays only. The new parameter receives annotations and belongs to the caller.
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
    // Unlike vectors, an incomplete matrix is not padded with zeros: 12 values give the identity,
    // just as none do.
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
    // Every type other than vector and matrix becomes a single float from the first value; further
    // values are ignored.
    default:
        return isArray ? new VeEffectParameter(Value(v, 0), arraySize, annotations)
                       : new VeEffectParameter(Value(v, 0), annotations);
    }
}

// The element type of v selects the integer constructors. Types other than VECTOR_INT use only the
// first value, so {7, 8} gives 7.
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

// Same scheme as for integers, with false for missing values: a bool vector from {true} becomes
// (true, false, false, false).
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

// The check has to come first: it creates the effect, refuses a name already in use and deletes
// annotations on refusal. Only then is a parameter allocated, so a refused declaration leaves
// nothing behind.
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

// Differs from the scalar form in passing the size to the check, which refuses 0 and sizes that do
// not fit a constant buffer. The values describe one element, not the whole array: for a float
// array of size 4, only the first value is read.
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

// Takes over the elements and annotations: they go into the new declaration, or are deleted when
// the name is taken or there is no effect. The array that carries the element pointers stays with
// the caller.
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

// Checks all names before it creates the map, so a refused definition never leaves a half-filled
// map in the effect. Annotations are deleted on refusal.
bool VeEffectBuilder::AddStreamMap(const VeString& name, const VeArray<VeString>& streamNames,
                                   VeAnnotationMap* annotations)
{
    VeEffect* target = RequireEffect("VeEffectBuilder::AddStreamMap");
    VeString message;
    if (target && target->GetStreamMap(name))
        message.Format("Stream map redefinition: %s", name.GetText());
    // A non-empty message doubles as the failure flag and stops the loop, so only the first
    // undefined stream is reported. With streams {"pos", "uv"} and only "pos" declared, the loop
    // ends at index 1 with a message about "uv". A redefinition found above skips the loop.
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
    // The lookups below cannot fail, since each name was found in the loop above and nothing has
    // been removed since.
    VeStreamMap* map = new VeStreamMap(annotations);
    for (const VeString& stream : streamNames)
        map->AddStream(stream, target->GetVertexStreamDecl(stream));
    target->AddStreamMap(name, map);
    return true;
}

// Call this after the last technique has ended. The effect drops its base techniques here, so a
// technique started later could no longer derive from one of them.
bool VeEffectBuilder::Finalize()
{
    VeEffect* target = RequireEffect("VeEffectBuilder::Finalize");
    if (!target)
        return false;
    target->Finalize();
    return true;
}

// ---- Techniques ------------------------------------------------------------

void VeEffectBuilder::EnsureEffect()
{
    // Creates the effect without a message on failure. Operations that go on to use the effect
    // call RequireEffect, which tries again and logs.
    if (!effect)
        effect = CreateEffect();
}

// The checks shared by both StartTechnique forms: no technique may be open and the name must be
// new. Only ended techniques are in the effect, so an open one has to be caught by the first test.
// A true result also guarantees that the effect exists.
bool VeEffectBuilder::CheckTechniqueStart(const VeString& name)
{
    EnsureEffect();
    VeString message;
    if (currentTechnique)
    {
        message.Format("Nested techniques are not allowed. Currently active technique is \"%s\"",
                       currentTechnique->GetName().GetText());
        LogFileError(message);
        return false;
    }
    VeEffect* target = RequireEffect("VeEffectBuilder::StartTechnique");
    if (!target)
        return false;
    if (target->GetTechnique(name))
    {
        message.Format("Technique redefinition: %s", name.GetText());
        LogFileError(message);
        return false;
    }
    return true;
}

// Makes the technique current and lists the passes it was created with. If it came with two own
// passes and one override list of two, inheritedPasses holds four. Passes that are reopened or
// replaced leave the list; the rest get their resources in EndTechnique.
bool VeEffectBuilder::BeginTechnique(VeEffectTechnique* technique, const VeString& name, bool isBase)
{
    // Pointers left from an earlier technique must not be mistaken for passes of this one.
    inheritedPasses.Clear();
    if (!technique)
    {
        VeString message;
        message.Format("Cannot create technique %s", name.GetText());
        LogFileError(message);
        return false;
    }
    currentTechnique = technique;
    currentTechniqueIsBase = isBase;
    // The copies of the base's passes have no resources yet.
    for (VeEffectPass* pass : technique->GetOwnPasses())
        inheritedPasses.PushBack(pass);
    for (uint32_t k = 0; k < technique->GetNumOverrideLists(); ++k)
        for (VeEffectPass* pass : technique->GetOverridePasses(k))
            inheritedPasses.PushBack(pass);
    return true;
}

bool VeEffectBuilder::StartTechnique(const VeString& name, bool isBase)
{
    if (!CheckTechniqueStart(name))
        return false;
    return BeginTechnique(CreateTechnique(name, isBase, nullptr), name, isBase);
}

// The base must have been ended already, because only then does the effect know it. A technique
// that names itself as its base therefore fails as undefined.
bool VeEffectBuilder::StartTechnique(const VeString& name, const VeString& baseTechniqueName, bool isBase)
{
    if (!CheckTechniqueStart(name))
        return false;
    VeEffectTechnique* base = effect->GetTechnique(baseTechniqueName);
    if (!base)
    {
        VeString message;
        message.Format("Technique \"%s\" is trying to derive from undefined base technique \"%s\"", name.GetText(),
                       baseTechniqueName.GetText());
        LogFileError(message);
        return false;
    }
    return BeginTechnique(CreateTechnique(name, isBase, base), name, isBase);
}

// Gives resources to the passes that a derived technique took over unchanged. A failure is logged
// for that pass and the others still get their turn; it does not stop the technique from being
// added.
void VeEffectBuilder::CreateInheritedPassResources()
{
    // A base technique's passes are only copied again; they never draw.
    if (!currentTechniqueIsBase)
        for (VeEffectPass* pass : inheritedPasses)
        {
            // CreatePassResources takes no argument and works on currentPass, so each pass is made
            // current for the call.
            currentPass = pass;
            if (!CreatePassResources())
            {
                VeString message;
                message.Format("Error creating resources for pass %s of technique %s", pass->GetName().GetText(),
                               currentTechnique->GetName().GetText());
                LogFileError(message);
            }
        }
    // These passes belong to the technique, and none of them may look like an open pass block
    // afterwards. A base technique's list is cleared too, although it was not used.
    currentPass = nullptr;
    inheritedPasses.Clear();
}

// Refuses while a pass is open and then leaves the technique open as well. Otherwise it completes
// the inherited passes and gives the technique to the effect.
bool VeEffectBuilder::EndTechnique()
{
    EnsureEffect();
    if (!currentTechnique)
    {
        LogEngineError("EndTechnique() without corresponding StartTechnique()", __LINE__);
        return false;
    }
    VeEffect* target = RequireEffect("VeEffectBuilder::EndTechnique");
    if (!target)
        return false;
    if (currentPass)
    {
        // Ends only a technique whose pass block is closed.
        VeString message;
        message.Format("Nested passes are not allowed. Currently active pass is \"%s\"",
                       currentPass->GetName().GetText());
        LogFileError(message);
        return false;
    }
    // Has to run while currentTechnique is still set: the base test and the error messages belong
    // to the technique being closed.
    CreateInheritedPassResources();
    target->AddTechnique(currentTechnique);
    // The effect owns the technique now. A pointer kept here would make the destructor delete it
    // again and the next StartTechnique fail as nested.
    currentTechnique = nullptr;
    return true;
}

bool VeEffectBuilder::AddTechniqueProperty(const VeString& name)
{
    EnsureEffect();
    if (!currentTechnique)
    {
        LogFileError("Trying to add a technique property outside of a Technique {...} block");
        return false;
    }
    currentTechnique->AddProperty(name);
    return true;
}

// ---- Passes ----------------------------------------------------------------

bool VeEffectBuilder::StartPass(const VeString& name)
{
    EnsureEffect();
    VeString message;
    if (!currentTechnique)
    {
        LogFileError("Pass block cannot be outside a Technique block");
        return false;
    }
    if (currentPass)
    {
        message.Format("Nested passes are not allowed. Currently active pass is \"%s\"",
                       currentPass->GetName().GetText());
        LogFileError(message);
        return false;
    }
    // The limit of one binary shader pair applies to each opened pass block, so it starts afresh
    // here.
    binaryShaderPairSet = false;
    // A name the technique already holds, for instance from its base, reopens that pass, and the
    // block's settings are added on top of what it has. The technique goes on owning it.
    if (VeEffectPass* own = currentTechnique->GetPassByName(name))
    {
        currentPass = own;
        return true;
    }
    const VeEffectPassArray& own = currentTechnique->GetOwnPasses();
    VeEffectManager* manager = Manager();
    // A new pass starts as a copy of the technique's last own pass, else of the manager's default
    // pass, else as a plain new one. With P0 already ended, P1 begins with P0's settings, so the
    // order of passes in the source affects their content.
    VeEffectPass* source = own.GetCount() ? own[own.GetCount() - 1] : manager ? manager->GetDefaultPass() : nullptr;
    if (source)
    {
        currentPass = source->CloneAs(name, currentTechnique);
        if (!currentPass)
            message.Format("Cannot copy pass %s", source->GetName().GetText());
    }
    else
    {
        currentPass = CreatePass(name, currentTechnique);
        if (!currentPass)
            message.Format("Cannot create pass %s", name.GetText());
    }
    if (!currentPass)
    {
        LogFileError(message);
        return false;
    }
    return true;
}

// Completes the open pass, stores it in the technique and derives its override passes. If resource
// creation fails, the pass stays open: EndTechnique then refuses, and the destructor frees the
// pass if the technique does not hold it.
bool VeEffectBuilder::EndPass()
{
    EnsureEffect();
    if (!currentPass)
    {
        LogEngineError("EndPass() without corresponding StartPass()", __LINE__);
        return false;
    }
    if (!CreatePassResources())
        return false;
    VeEffectPass* pass = currentPass;
    // A reopened pass is in the technique already and must not be added a second time.
    if (!currentTechnique->GetPassByName(pass->GetName()))
        currentTechnique->AddPass(pass);
    // Its resources have just been made, so EndTechnique must not make them again.
    Forget(inheritedPasses, pass);
    // Cleared before the override passes are built, because MakeOverridePasses uses currentPass
    // for its copies. The default effect gets no override passes.
    currentPass = nullptr;
    if (!isDefaultEffect)
        MakeOverridePasses(pass);
    return true;
}

// Makes one variant of the finished pass for each of the manager's override data. The index k
// names both the override data and the technique's override list, so the two must keep the same
// order. A failure is logged and the loop goes on with the next one. Without a manager nothing is
// made.
void VeEffectBuilder::MakeOverridePasses(VeEffectPass* pass)
{
    VeEffectManager* manager = Manager();
    if (!manager)
        return;
    const VeArray<VeEffectPassOverrideDataPtr>& overrides = manager->GetEffectPassOverrideData();
    for (uint32_t k = 0; k < overrides.GetCount(); ++k)
    {
        const VeEffectPassOverrideData* data = overrides[k].get();
        // Pass "P0" with override data named "Depth" gives "P0_Depth". The same name later finds
        // the variant inherited from a base technique.
        const VeString overrideName = pass->GetName() + "_" + data->GetName();
        const auto report = [data]() {
            VeString message;
            message.Format("Error applying override technique %s", data->GetName().GetText());
            LogEngineError(message, __LINE__);
        };
        // The copy becomes the current pass because Apply receives this builder, whose pass
        // setters work on currentPass. It may set its own binary shader pair even if the source
        // pass had one, hence the reset.
        currentPass = pass->CloneAs(overrideName, currentTechnique);
        binaryShaderPairSet = false;
        if (!currentPass)
        {
            report();
            continue;
        }
        // A pass whose override data fails is kept as far as it was built;
        // one whose resources fail is dropped.
        const bool applied = data->Apply(this);
        if (!applied)
            report();
        if (!CreatePassResources())
        {
            // When Apply failed, the error is already logged; this keeps it to one message per
            // override.
            if (applied)
                report();
            delete currentPass;
            currentPass = nullptr;
            continue;
        }
        // A reopened inherited pass already has a variant of this name in list k, built from the
        // base's settings. The new one takes its place instead of standing beside it.
        if (VeEffectPass* old = currentTechnique->GetOverridePassByName(k, overrideName))
        {
            // The old variant leaves the list before it is replaced, so that EndTechnique does not
            // create resources through a pointer the technique no longer holds.
            Forget(inheritedPasses, old);
            currentTechnique->ReplaceOverridePass(k, old, currentPass);
        }
        else
            currentTechnique->AddOverridePass(k, currentPass);
        currentPass = nullptr;
    }
}

// Shared by the input and the stream-out form; streamOut picks the setter and the name used in the
// log. The map must be declared already. An undefined name leaves the pass with the map it had.
// The effect owns the map, and the pass only gets a pointer.
bool VeEffectBuilder::SetPassStreamMap(const VeString& name, bool streamOut)
{
    EnsureEffect();
    if (!currentPass)
    {
        LogFileError("SetStreamMap outside of a Pass {...} block");
        return false;
    }
    VeEffect* target = RequireEffect(streamOut ? "VeEffectBuilder::SetStreamOutMap" : "VeEffectBuilder::SetStreamMap");
    VeStreamMap* map = target ? target->GetStreamMap(name) : nullptr;
    if (!map)
    {
        if (target)
        {
            VeString message;
            message.Format("Undefined stream map: %s", name.GetText());
            LogFileError(message);
        }
        return false;
    }
    if (streamOut)
        currentPass->SetStreamOutMap(map);
    else
        currentPass->SetStreamMap(map);
    return true;
}

bool VeEffectBuilder::SetStreamMap(const VeString& name)
{
    return SetPassStreamMap(name, false);
}

bool VeEffectBuilder::SetStreamOutMap(const VeString& name)
{
    return SetPassStreamMap(name, true);
}

// Clears the stream-out map, which a pass may have received from the pass it was copied from or
// reopened with.
bool VeEffectBuilder::ResetStreamOutMap()
{
    EnsureEffect();
    if (!currentPass)
    {
        LogFileError("SetStreamMap outside of a Pass {...} block");
        return false;
    }
    currentPass->SetStreamOutMap(nullptr);
    return true;
}

// ---- Shaders ---------------------------------------------------------------

bool VeEffectBuilder::SetShader(int32_t stage, const VeEffectCodeBlock* code, const VeAnnotationMap* options)
{
    EnsureEffect();
    if (!currentPass)
    {
        LogFileError("Trying to create shader outside of a Pass {...} block");
        return false;
    }
    if (!code)
    {
        LogEngineError("VeEffectBuilder::SetShader: no shader code given", __LINE__);
        return false;
    }
    // Only a starting value: ParseShaderOptions fails unless the options name a language, so HLSL
    // is never assumed.
    int32_t language = VE_SHADING_LANGUAGE_HLSL;
    VeString entryPoint, dumpName;
    if (!ParseShaderOptions(stage, options, language, entryPoint, dumpName))
        return false;
    if (entryPoint.IsEmpty())
        entryPoint = "main";
    // The code record stays with the caller; the language goes with a copy.
    VeEffectCodeBlock shader(*code);
    shader.language = language;
    // The preprocessor turns the code and the kept code blocks into one text, and that text is
    // compiled. A failure in either step ends the call with false and leaves the pass open.
    VeShaderCodePreprocessor preprocessor;
    preprocessor.SetCodeBlocks(&codeBlocks);
    VeString text;
    if (!preprocessor.Process(&shader, &text))
        return false;
    return CompileShader(stage, text, entryPoint, language, options, VeEffectScanner::GetMacroTable());
}

bool VeEffectBuilder::ResetShader(int32_t stage)
{
    EnsureEffect();
    if (!currentPass)
    {
        LogFileError("Trying to reset a shader outside of a Pass {...} block");
        return false;
    }
    return ResetPassShader(stage);
}

// Loads a file and makes the pass's shaders from its bytes. The pass is marked only after success,
// so a failed attempt may be followed by another in the same pass block.
bool VeEffectBuilder::SetBinaryShaderPair(const VeString& fileName)
{
    EnsureEffect();
    VeString message;
    if (!currentPass)
    {
        LogFileError("Trying to create binary shader pair outside of a Pass {...} block");
        return false;
    }
    if (binaryShaderPairSet)
    {
        message.Format("Binary shader pair redefinition in pass \"%s\"", currentPass->GetName().GetText());
        LogFileError(message);
        return false;
    }
    // Beside the effect file; only '/' separates directories.
    const std::string current = VeEffectScanner::GetCurrentFileName().GetText();
    // The directory is kept with its slash: for "fx/water.fx" the slash is at 2, substr(0, 3)
    // gives "fx/", and "a.bin" becomes "fx/a.bin". A current file name without a slash leaves
    // fileName as given.
    const size_t slash = current.rfind('/');
    const VeString path =
        slash == std::string::npos ? fileName : VeString(current.substr(0, slash + 1).c_str()) + fileName;
    VeFile* file = VeFile::Open(path, "rb");
    if (!file || !file->IsValid())
    {
        delete file;
        message.Format("Error opening binary shader file \"%s\"", path.GetText());
        LogFileError(message);
        return false;
    }
    const int size = file->GetSize();
    // No buffer is allocated for an empty file or a negative size. The null pointer makes read
    // false, and the size then selects the message: 0 means no data, anything else a read error.
    char* data = size > 0 ? new char[size] : nullptr;
    // Fewer bytes than the size is a failed read, never a partly filled buffer.
    const bool read = data && file->Read(data, size) == size;
    file->Close();
    delete file;
    if (!read)
    {
        delete[] data;
        message.Format(size == 0 ? "No data in binary shader file \"%s\""
                                 : "Error reading data in binary shader file \"%s\"",
                       path.GetText());
        LogEngineError(message, __LINE__);
        return false;
    }
    const bool made = CreateBinaryShaderPair(data, (uint32_t)size);
    // The buffer lives only for the duration of the call above and is freed whether or not the
    // pair was made.
    delete[] data;
    if (made)
        binaryShaderPairSet = true;
    return made;
}

// Reads language, entry point and dump name from the options; the stage is not used. A language
// counts by its key alone, whatever its value. Options with HLSL and EntryPoint = "vsMain" give
// HLSL and "vsMain". Unknown keys are skipped here, and the caller passes the full options on to
// CompileShader.
bool VeEffectBuilder::ParseShaderOptions(int32_t, const VeAnnotationMap* options, int32_t& language,
                                         VeString& entryPoint, VeString& dumpName)
{
    bool languageSet = false;
    if (options)
    {
        VeAnnotationMap::ValueMap::Iterator it = options->GetValues().Begin();
        while (VeAnnotationMap::ValueMap::Entry* entry = it.Next())
        {
            const VeString& key = entry->key;
            const VeAnnotationValue* value = entry->value.get();
            const bool hlsl = key.Compare("HLSL", false) == 0;
            if (hlsl || key.Compare("GLSL", false) == 0)
            {
                // Naming both HLSL and GLSL is an error, since the map's order would otherwise
                // decide which of them wins.
                if (languageSet)
                {
                    LogFileError("Shading language redefinition in shader options");
                    return false;
                }
                language = hlsl ? VE_SHADING_LANGUAGE_HLSL : VE_SHADING_LANGUAGE_GLSL;
                languageSet = true;
            }
            else if (key.Compare("EntryPoint", false) == 0 || key.Compare("Dump", false) == 0)
            {
                const bool isEntry = key.Compare("EntryPoint", false) == 0;
                if (!value || value->GetType() != VeAnnotationValue::STRING)
                {
                    LogFileError(isEntry ? "Shader option \"EntryPoint\" must be a string"
                                         : "Shader option \"Dump\" must be a string");
                    return false;
                }
                (isEntry ? entryPoint : dumpName) = *value->GetString();
            }
        }
    }
    // Null options arrive here as well, so a shader without options is refused.
    if (!languageSet)
    {
        LogFileError("Shading language undefined for this shader");
        return false;
    }
    return true;
}

// ---- Render states ---------------------------------------------------------

const VeStateRow* VeEffectBuilder::FindStateRow(const VeString& state, bool sampler)
{
    EnsureEffect();
    if (sampler ? !currentSampler : !currentPass)
    {
        LogFileError(sampler ? "Trying to set sampler state outside of a Sampler {...} block"
                             : "Trying to set render state outside of a Pass {...} block");
        return nullptr;
    }
    const VeStateRow* row = sampler ? VeRenderStateTable::FindSamplerState(state.GetText())
                                    : VeRenderStateTable::FindRenderState(state.GetText());
    if (!row)
    {
        VeString message;
        message.Format(sampler ? "Unknown sampler state: %s" : "Unknown render state: %s", state.GetText());
        LogFileError(message);
    }
    return row;
}

// Returns false in each case, so that a setter can report a wrong value kind and leave in one
// statement.
bool VeEffectBuilder::RefuseKind(const VeString& state, bool sampler, const char* kind)
{
    VeString message;
    message.Format("%s state %s does not take %s parameter", sampler ? "Sampler" : "Render", state.GetText(), kind);
    LogFileError(message);
    return false;
}

// The type of the value selects the overload, and the row's kind must agree with it. On a mismatch
// the pass is left unchanged.
bool VeEffectBuilder::SetRenderState(const VeString& state, const VeVector4& value)
{
    const VeStateRow* row = FindStateRow(state, false);
    if (!row)
        return false;
    if (row->kind != VE_STATE_KIND_VECTOR)
        return RefuseKind(state, false, "a vector");
    currentPass->AddRenderState(row->id, value);
    return true;
}

bool VeEffectBuilder::SetRenderState(const VeString& state, float value)
{
    const VeStateRow* row = FindStateRow(state, false);
    if (!row)
        return false;
    if (row->kind != VE_STATE_KIND_FLOAT)
        return RefuseKind(state, false, "a float");
    currentPass->AddRenderState(row->id, value);
    return true;
}

// Whole numbers are accepted for float states too, so a source may write 2 where 2.0 is meant; the
// value is converted before it is stored. Unlike the sampler form, an enum state does not take a
// number here.
bool VeEffectBuilder::SetRenderState(const VeString& state, int32_t value)
{
    const VeStateRow* row = FindStateRow(state, false);
    if (!row)
        return false;
    if (row->kind == VE_STATE_KIND_INT)
        currentPass->AddRenderState(row->id, value);
    else if (row->kind == VE_STATE_KIND_FLOAT)
        currentPass->AddRenderState(row->id, (float)value);
    else
        return RefuseKind(state, false, "an int or float");
    return true;
}

bool VeEffectBuilder::SetRenderState(const VeString& state, bool value)
{
    const VeStateRow* row = FindStateRow(state, false);
    if (!row)
        return false;
    if (row->kind != VE_STATE_KIND_BOOL)
        return RefuseKind(state, false, "a bool");
    currentPass->AddRenderState(row->id, value);
    return true;
}

bool VeEffectBuilder::SetRenderState(const VeString& state, const VeString& enumValue)
{
    const VeStateRow* row = FindStateRow(state, false);
    if (!row)
        return false;
    if (row->kind != VE_STATE_KIND_ENUM)
        return RefuseKind(state, false, "an enum");
    // Enum names are looked up within this state's row, so a name that is valid for another state
    // only is refused.
    uint32_t valueId = 0;
    if (!VeRenderStateTable::FindValue(row, enumValue.GetText(), valueId))
    {
        VeString message;
        message.Format("Invalid parameter for render state %s: %s", state.GetText(), enumValue.GetText());
        LogFileError(message);
        return false;
    }
    // The cast marks the number as an enum value, so that it is not stored as a plain integer.
    currentPass->AddRenderState(row->id, (VeStateValueId)valueId);
    return true;
}

// ---- Samplers --------------------------------------------------------------

bool VeEffectBuilder::StartSampler(const VeString& name, VeAnnotationMap* annotations)
{
    EnsureEffect();
    if (currentTechnique || currentPass || currentSampler)
    {
        LogEngineError("Sampler declaration must be outside pass and technique blocks", __LINE__);
        delete annotations;
        return false;
    }
    VeEffect* target = RequireEffect("VeEffectBuilder::StartSampler");
    if (!target || target->GetSampler(name))
    {
        if (target)
        {
            VeString message;
            message.Format("Sampler redefinition: %s", name.GetText());
            LogFileError(message);
        }
        delete annotations;
        return false;
    }
    VeEffectManager* manager = Manager();
    currentSampler = CreateSampler(name, target, annotations, manager ? manager->GetDefaultSampler() : nullptr);
    samplerHasTexture = false;
    if (!currentSampler)
    {
        VeString message;
        message.Format("Cannot create sampler %s", name.GetText());
        LogFileError(message);
        return false;
    }
    return true;
}

// A sampler takes one texture, which must have been declared before. The flag is set only on
// success, so an undefined name does not use up the sampler's one chance.
bool VeEffectBuilder::SetSamplerTexture(const VeString& textureName)
{
    EnsureEffect();
    VeString message;
    if (!currentSampler)
    {
        LogFileError("Trying to set sampler texture outside of a Sampler {...} block");
        return false;
    }
    if (samplerHasTexture)
    {
        message.Format("Sampler %s already has a texture", currentSampler->GetName().GetText());
        LogFileError(message);
        return false;
    }
    VeEffect* target = RequireEffect("VeEffectBuilder::SetSamplerTexture");
    VeTextureSlot* slot = target ? target->GetTextureSlot(textureName) : nullptr;
    if (!slot)
    {
        if (target)
        {
            message.Format("Trying to set undefined texture \"%s\" in sampler declaration \"%s\"",
                           textureName.GetText(), currentSampler->GetName().GetText());
            LogFileError(message);
        }
        return false;
    }
    currentSampler->SetTextureSlot(slot);
    samplerHasTexture = true;
    return true;
}

// The state's name and kind have been checked by the time this is called, so a failure here is
// logged as an engine error and not as a mistake in the source.
bool VeEffectBuilder::SamplerStateAdded(bool added)
{
    if (!added)
        LogEngineError("Failed to add sampler state to effect.", __LINE__);
    return added;
}

bool VeEffectBuilder::AddSamplerState(const VeString& state, const VeVector4& value)
{
    const VeStateRow* row = FindStateRow(state, true);
    if (!row)
        return false;
    if (row->kind != VE_STATE_KIND_VECTOR)
        return RefuseKind(state, true, "a vector");
    return SamplerStateAdded(currentSampler->AddSamplerState(row->id, value));
}

bool VeEffectBuilder::AddSamplerState(const VeString& state, float value)
{
    const VeStateRow* row = FindStateRow(state, true);
    if (!row)
        return false;
    if (row->kind != VE_STATE_KIND_FLOAT)
        return RefuseKind(state, true, "a float");
    return SamplerStateAdded(currentSampler->AddSamplerState(row->id, value));
}

// Accepts more kinds than the other overloads: an integer as it is, a float after conversion, and
// an enum by number. The number 3 for an enum state is stored as value id 3 without a lookup in
// the table, whereas the overload for names does look it up.
bool VeEffectBuilder::AddSamplerState(const VeString& state, int32_t value)
{
    const VeStateRow* row = FindStateRow(state, true);
    if (!row)
        return false;
    switch (row->kind)
    {
    case VE_STATE_KIND_INT:
        return SamplerStateAdded(currentSampler->AddSamplerState(row->id, value));
    case VE_STATE_KIND_FLOAT:
        return SamplerStateAdded(currentSampler->AddSamplerState(row->id, (float)value));
    case VE_STATE_KIND_ENUM:
        // The number itself, as the enum's value.
        return SamplerStateAdded(currentSampler->AddSamplerState(row->id, (VeStateValueId)(uint32_t)value));
    default:
        return RefuseKind(state, true, "an int or float");
    }
}

bool VeEffectBuilder::AddSamplerState(const VeString& state, bool value)
{
    const VeStateRow* row = FindStateRow(state, true);
    if (!row)
        return false;
    if (row->kind != VE_STATE_KIND_BOOL)
        return RefuseKind(state, true, "a bool");
    return SamplerStateAdded(currentSampler->AddSamplerState(row->id, value));
}

// Takes the enum value by name and resolves it in the state's row; an unknown name is logged and
// the sampler stays as it was.
bool VeEffectBuilder::AddSamplerState(const VeString& state, const VeString& enumValue)
{
    const VeStateRow* row = FindStateRow(state, true);
    if (!row)
        return false;
    if (row->kind != VE_STATE_KIND_ENUM)
        return RefuseKind(state, true, "an enum");
    uint32_t valueId = 0;
    if (!VeRenderStateTable::FindValue(row, enumValue.GetText(), valueId))
    {
        VeString message;
        message.Format("Invalid parameter for sampler state %s: %s", state.GetText(), enumValue.GetText());
        LogFileError(message);
        return false;
    }
    return SamplerStateAdded(currentSampler->AddSamplerState(row->id, (VeStateValueId)valueId));
}

// Hands the sampler to the effect before it checks for a texture. A sampler without one is
// therefore owned by the effect and can be found there, even though the result is false.
bool VeEffectBuilder::EndSampler()
{
    EnsureEffect();
    if (!currentSampler)
    {
        LogEngineError("EndSampler() without corresponding StartSampler()", __LINE__);
        return false;
    }
    VeEffect* target = RequireEffect("VeEffectBuilder::EndSampler");
    if (!target)
        return false;
    // The local pointer is still needed for the name in the message below, after currentSampler
    // has been cleared to close the block.
    VeSampler* sampler = currentSampler;
    target->AddSampler(sampler);
    currentSampler = nullptr;
    if (!samplerHasTexture)
    {
        VeString message;
        message.Format("Sampler %s doesn't have a texture associated with it", sampler->GetName().GetText());
        LogEngineError(message, __LINE__);
        return false;
    }
    return true;
}
