/*
 * Owns the objects of one effect, finds them by name and drives drawing as a small state machine.
 * A draw runs Begin, then BeginPass and EndPass for each pass, then End, with activeTechnique and
 * activePass recording the position. Begin lets the texture slot binders run, and BeginPass
 * publishes the pass to the manager before applying it. While an effect is being built, the Add
 * methods hand over ownership; Finalize then drops the base techniques and fills the property
 * index. Techniques live in an ordered array, with a hash map and a small scanned table as name
 * indexes.
 */
#include "EffectManager/VeEffect.h"

#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParameter.h"
#include "EffectManager/VeEffectPass.h"
#include "EffectManager/VeEffectTechnique.h"
#include "EffectManager/VeSampler.h"
#include "EffectManager/VeStreamMap.h"
#include "EffectManager/VeTextureSlot.h"
#include "EffectManager/VeVertexStreamDecl.h"
#include "foundation/VeLogManager.h"

namespace {

// "<format>" with one operation or name. Out of the way of the drawing calls.
__attribute__((cold, noinline)) void LogError(const char* format, const char* a, int line)
{
    VeString text;
    text.Format(format, a);
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

__attribute__((cold, noinline)) void LogError2(const char* format, const char* a, const char* b, int line)
{
    VeString text;
    text.Format(format, a, b);
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

template <class T>
T* FindIn(const VeHashMap<VeString, T*>& map, const VeString& name)
{
    // Null stands for a missing name as well as for a stored null pointer. Nothing is logged here,
    // so callers choose whether absence is an error.
    typename VeHashMap<VeString, T*>::Iterator it = map.Find(name);
    typename VeHashMap<VeString, T*>::Entry* entry = it.Get();
    return entry ? entry->value : nullptr;
}

// Whether the first n bytes (n <= 8) of a and b agree, read in a few
// fixed-size pieces rather than through a call.
inline bool SameShortBytes(const char* a, const char* b, int n)
{
    // Two four-byte reads cover four to eight bytes by overlapping: with n = 5 they take bytes 0-3
    // and 1-4, with n = 8 bytes 0-3 and 4-7.
    if (n >= 4)
    {
        uint32_t a0, b0, a1, b1;
        memcpy(&a0, a, 4);
        memcpy(&b0, b, 4);
        memcpy(&a1, a + n - 4, 4);
        memcpy(&b1, b + n - 4, 4);
        return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    // The first, middle and last bytes cover one to three: n = 2 tests indexes 0, 1, 1 and n = 3
    // tests 0, 1, 2. Zero is settled first because n - 1 would be -1.
    return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

template <class T>
void DeleteAll(VeHashMap<VeString, T*>& map)
{
    typename VeHashMap<VeString, T*>::Iterator it = map.Begin();
    while (typename VeHashMap<VeString, T*>::Entry* entry = it.Next())
        delete entry->value;
    map.Clear();
}

}  // namespace

VeEffect::VeEffect()
    : textureSlots(8, 0.5f), activeTechnique(nullptr), activePass(nullptr), scannedNameCount(0), samplers(8, 0.5f),
      parameters(8, 0.5f), vertexStreamDecls(8, 0.5f), indexBuffer(nullptr), techniquesByProperty(8, 0.5f),
      streamMaps(8, 0.5f), options(nullptr), techniquesByName(8, 0.5f), destroyContents(&DestroyContents)
{
}

void VeEffect::DestroyContents(VeEffect* effect)
{
    effect->DestroyOwned();
}

// HasInstance is asked first so that an effect destroyed after the manager does not call GetRef;
// the manager is reset only if it names this effect.
void VeEffect::DestroyOwned()
{
    // The manager must not keep naming a dead effect as the one being drawn.
    if (VeEffectManager::HasInstance() && VeEffectManager::GetRef()->GetCurrentEffect() == this)
        VeEffectManager::GetRef()->SetCurrentPass(0, nullptr);
    // Passes refer to samplers, slots and stream maps: they go first.
    for (VeEffectTechnique* technique : techniques)
        delete technique;
    techniques.Clear();
    DeleteAll(samplers);
    DeleteAll(textureSlots);
    DeleteAll(streamMaps);
    DeleteAll(vertexStreamDecls);
    DeleteAll(parameters);
    delete options;
}

bool VeEffect::Begin(const VeString& techniqueName, uint32_t* numPasses)
{
    if (activeTechnique)
    {
        LogError("Nested calls to %s not allowed", "VeEffect::Begin", __LINE__);
        return false;
    }
    VeEffectTechnique* technique = GetTechnique(techniqueName);
    if (!technique)
    {
        LogError("Technique %s not found", techniqueName.GetText(), __LINE__);
        return false;
    }
    return BeginTechnique(technique, numPasses);
}

bool VeEffect::Begin(VeEffectTechnique* technique, uint32_t* numPasses)
{
    if (activeTechnique)
    {
        LogError("Nested calls to %s not allowed", "VeEffect::Begin", __LINE__);
        return false;
    }
    if (!technique)
    {
        LogError("%s: no technique given", "VeEffect::Begin", __LINE__);
        return false;
    }
    // A technique of another effect could outlive its effect while begun here.
    if (technique->GetEffect() != this)
    {
        LogError2("%s: technique %s belongs to another effect", "VeEffect::Begin", technique->GetName().GetText(),
                  __LINE__);
        return false;
    }
    return BeginTechnique(technique, numPasses);
}

bool VeEffect::BeginTechnique(VeEffectTechnique* technique, uint32_t* numPasses)
{
    // Set before the binders run, so a binder that calls Begin on this effect is refused as
    // nested.
    activeTechnique = technique;
    if (numPasses)
        *numPasses = technique->GetNumPasses();
    if (textureSlots.GetCount() != 0)
        RunTextureSlotBinders();
    return true;
}

void VeEffect::RunTextureSlotBinders()
{
    VeTextureSlotMap::Iterator it = textureSlots.Begin();
    while (VeTextureSlotMap::Entry* entry = it.Next())
    {
        VeTextureSlot* slot = entry->value;
        // Held for the call: a binder that removes itself dies after it.
        VeTextureSlotBinderPtr binder = slot->GetBinder();
        // A slot without a binder keeps the texture it has; a binder may replace one set by an
        // earlier BindTexture at each Begin.
        if (binder.IsValid())
            binder->BindTexture(slot);
    }
}

bool VeEffect::BeginPass(uint32_t passIndex)
{
    if (!activeTechnique)
    {
        LogError("%s called without calling VeEffect::Begin first", "VeEffect::BeginPass", __LINE__);
        return false;
    }
    if (activePass)
    {
        LogError("Nested calls to %s not allowed", "VeEffect::BeginPass", __LINE__);
        return false;
    }
    VeEffectManager* manager = VeEffectManager::GetRef();
    VeEffectPass* pass = activeTechnique->GetPass(passIndex);
    if (!pass)
    {
        LogError("%s", "Invalid pass index", __LINE__);
        return false;
    }
    activePass = pass;
    // Published before Apply, so an update handler that runs during it and asks the manager, such
    // as the PassNumber one, reads this pass and effect.
    manager->SetCurrentPass(passIndex, this);
    if (pass->Apply())
        return true;
    // A failed pass is not left open: the caller may try BeginPass again, and EndPass would be
    // refused.
    activePass = nullptr;
    return false;
}

bool VeEffect::EndPass()
{
    if (!activeTechnique)
    {
        LogError("%s called without calling VeEffect::Begin first", "VeEffect::EndPass", __LINE__);
        return false;
    }
    if (!activePass)
    {
        LogError("%s called without calling VeEffect::BeginPass first", "VeEffect::EndPass", __LINE__);
        return false;
    }
    VeEffectPass* pass = activePass;
    // Cleared before End is called, so the pass counts as closed even when End returns false.
    activePass = nullptr;
    return pass->End();
}

bool VeEffect::End()
{
    if (!activeTechnique)
    {
        LogError("%s called without matching VeEffect::Begin", "VeEffect::End", __LINE__);
        return false;
    }
    activeTechnique = nullptr;
    return true;
}

bool VeEffect::BindVertexBuffer(const VeString& streamName, VeGPUVertexBuffer* buffer, uint32_t offset)
{
    VeVertexStreamDecl* decl = GetVertexStreamDecl(streamName);
    if (!decl)
    {
        LogError2("%s: Unknown stream name \"%s\"", "VeEffect::BindVertexBuffer", streamName.GetText(), __LINE__);
        return false;
    }
    decl->SetBoundBuffer(buffer, offset);
    return true;
}

bool VeEffect::BindVertexBuffer(VeVertexStreamDecl* decl, VeGPUVertexBuffer* buffer, uint32_t offset)
{
    if (!decl)
    {
        LogError("%s: no stream declaration given", "VeEffect::BindVertexBuffer", __LINE__);
        return false;
    }
    decl->SetBoundBuffer(buffer, offset);
    return true;
}

VeGPUVertexBuffer* VeEffect::GetBoundVertexBuffer(const VeString& streamName)
{
    VeVertexStreamDecl* decl = GetVertexStreamDecl(streamName);
    if (!decl)
    {
        LogError2("%s: Unknown stream name \"%s\"", "VeEffect::GetBoundVertexBuffer", streamName.GetText(), __LINE__);
        return nullptr;
    }
    return decl->GetBoundBuffer();
}

bool VeEffect::BindTexture(const VeString& slotName, VeGPUSamplingResourceViewPtr view)
{
    VeTextureSlot* slot = GetTextureSlot(slotName);
    if (!slot)
    {
        LogError2("%s: Unknown texture name \"%s\"", "VeEffect::BindTexture", slotName.GetText(), __LINE__);
        return false;
    }
    slot->SetBoundTexture(view);
    return true;
}

bool VeEffect::BindTexture(VeTextureSlot* slot, VeGPUSamplingResourceViewPtr view)
{
    if (!slot)
    {
        LogError("%s: no texture slot given", "VeEffect::BindTexture", __LINE__);
        return false;
    }
    slot->SetBoundTexture(view);
    return true;
}

VeGPUSamplingResourceViewPtr VeEffect::GetBoundTexture(const VeString& slotName)
{
    VeTextureSlot* slot = GetTextureSlot(slotName);
    if (!slot)
    {
        LogError2("%s: Unknown texture name \"%s\"", "VeEffect::GetBoundTexture", slotName.GetText(), __LINE__);
        return VeGPUSamplingResourceViewPtr();
    }
    return slot->GetBoundTexture();
}

VeTextureSlot* VeEffect::GetTextureSlot(const VeString& name) const
{
    return FindIn(textureSlots, name);
}

VeSampler* VeEffect::GetSampler(const VeString& name) const
{
    return FindIn(samplers, name);
}

VeEffectParameter* VeEffect::GetParameter(const VeString& name) const
{
    return FindIn(parameters, name);
}

VeVertexStreamDecl* VeEffect::GetVertexStreamDecl(const VeString& name) const
{
    return FindIn(vertexStreamDecls, name);
}

VeStreamMap* VeEffect::GetStreamMap(const VeString& name) const
{
    return FindIn(streamMaps, name);
}

VeEffectTechnique* VeEffect::GetTechnique(const VeString& name) const
{
    // A value above kScannedNames is a flag, not a count: the scanned table is then incomplete and
    // the hash map answers instead.
    const uint32_t count = scannedNameCount;
    if (count > kScannedNames)
        return FindIn(techniquesByName, name);
    const int length = name.GetLength();
    const char* text = name.GetText();
    if (length > 8)
        return FindLongName(scannedNames, scannedLengths, count, text, length);
    for (uint32_t i = 0; i < count; ++i)
        if (scannedLengths[i] == length && SameShortBytes(scannedNames[i].head, text, length))
            return scannedNames[i].technique;
    return nullptr;
}

VeEffectTechnique* VeEffect::FindLongName(const ScannedName* names, const uint8_t* lengths, uint32_t count,
                                          const char* text, int length)
{
    // Equal lengths keep memcmp inside both names. A 12-character name is matched on the 8 bytes
    // of its head and then on the 4 bytes from index 8, and the technique is touched only when the
    // head agrees.
    for (uint32_t i = 0; i < count; ++i)
        if (lengths[i] == length && SameShortBytes(names[i].head, text, 8) &&
            memcmp(names[i].technique->GetName().GetText() + 8, text + 8, length - 8) == 0)
            return names[i].technique;
    return nullptr;
}

void VeEffect::IndexTechniqueName(VeEffectTechnique* technique)
{
    bool inserted;
    techniquesByName.Insert(technique->GetName(), technique, &inserted);  // keeps the first of a name
    // Insertion comes before this return, so the hash map is complete when lookups switch to it. A
    // repeated name takes no place in the table, so both ways of searching give the first
    // technique.
    if (!inserted || scannedNameCount > kScannedNames)
        return;
    const VeString& name = technique->GetName();
    if (scannedNameCount == kScannedNames || name.GetLength() > 255)
    {
        // A length above 255 does not fit the byte kept per name. Such a name, or one distinct
        // name too many, turns the table off until Finalize resets the count.
        scannedNameCount = kScannedNames + 1;
        return;
    }
    const uint32_t i = scannedNameCount++;
    scannedLengths[i] = (uint8_t)name.GetLength();
    ScannedName& entry = scannedNames[i];
    memset(entry.head, 0, sizeof(entry.head));
    memcpy(entry.head, name.GetText(), name.GetLength() < 8 ? name.GetLength() : 8);
    entry.technique = technique;
}

bool VeEffect::IsFileIncluded(const VeString& fileName) const
{
    for (const VeString& name : includedFiles)
        if (name == fileName)
            return true;
    return false;
}

const VeString* VeEffect::GetMatchingTechniqueName(uint32_t count, const VeString* properties) const
{
    // The caller's order sets the priority: for properties A and B, a technique with A wins even
    // if one with B was added earlier. Within one property the first technique added wins.
    for (uint32_t i = 0; i < count; ++i)
    {
        VeHashMap<VeString, VeList<VeEffectTechnique*>>::Iterator it = techniquesByProperty.Find(properties[i]);
        VeHashMap<VeString, VeList<VeEffectTechnique*>>::Entry* entry = it.Get();
        // The result points at the technique's own name, so it lasts no longer than the technique.
        // Finalize fills these lists; before it runs nothing matches.
        if (entry && !entry->value.IsEmpty())
            return &entry->value.GetFirst()->value->GetName();
    }
    return nullptr;
}

void VeEffect::AddTextureSlot(VeTextureSlot* slot)
{
    textureSlots.Set(slot->GetName(), slot);
}

void VeEffect::AddSampler(VeSampler* sampler)
{
    samplers.Set(sampler->GetName(), sampler);
}

void VeEffect::AddParameter(const VeString& name, VeEffectParameter* parameter)
{
    // The key is given apart from the parameter. DestroyOwned deletes the value of each entry, so
    // one parameter must not be added under two names.
    parameters.Set(name, parameter);
}

void VeEffect::AddVertexStreamDecl(VeVertexStreamDecl* decl)
{
    vertexStreamDecls.Set(decl->GetName(), decl);
}

void VeEffect::AddStreamMap(const VeString& name, VeStreamMap* map)
{
    streamMaps.Set(name, map);
}

void VeEffect::AddTechnique(VeEffectTechnique* technique)
{
    techniques.PushBack(technique);
    IndexTechniqueName(technique);
}

void VeEffect::SetOptions(VeAnnotationMap* map)
{
    if (map != options)
        delete options;
    // The effect now owns the map. Handing in the current one again keeps it, thanks to the test
    // above, and null just removes the options.
    options = map;
}

void VeEffect::AddIncludedFile(const VeString& fileName)
{
    if (!IsFileIncluded(fileName))
        includedFiles.PushBack(fileName);
}

// Must run with no technique active, as base techniques are deleted here, and once per effect, as
// the property lists are appended to without being cleared.
void VeEffect::Finalize()
{
    VeEffectTechniqueArray kept;
    for (VeEffectTechnique* technique : techniques)
    {
        if (technique->IsBase())
            delete technique;
        else
            kept.PushBack(technique);
    }
    techniques = kept;
    // Both name indexes may still refer to deleted base techniques, so they are rebuilt. A
    // technique hidden behind a base of the same name becomes findable, and a table given up for
    // too many names may fit again.
    techniquesByName.Clear();
    scannedNameCount = 0;
    for (VeEffectTechnique* technique : techniques)
        IndexTechniqueName(technique);
    // Walking in array order puts the earliest technique at the head of each property's list, the
    // one GetMatchingTechniqueName returns.
    for (VeEffectTechnique* technique : techniques)
        for (const VeString& property : technique->GetProperties())
            techniquesByProperty[property].PushBack(technique);
}
