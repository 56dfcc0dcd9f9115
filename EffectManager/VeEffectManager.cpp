/*
 * Loads effect files, keeps each result in a table by name and reloads it when its files change.
 * An ordinary load needs a default effect first: load one with LOAD_DEFAULT_EFFECT, then pass it
 * to SetDefaultEffect. A load asks CreateEffectBuilder for a builder, lets the static scanner and
 * parser drive it over the text, wraps the result in a counted handle owned by the manager and
 * records it with its file times. The search path and the defines are shared by all parses, and
 * override techniques are kept in a growing list found by index or name. When the table's handle
 * is the last one left, ReleaseSharedObject drops the record.
 */
#include "EffectManager/VeEffectManager.h"
#include "foundation/VeToluaObjects.h"

#include "EffectManager/D3D10/VeD3D10EffectManager.h"
#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEMUpdateHandler.h"
#include "EffectManager/VeEffectBuilder.h"
#include "EffectManager/VeEffectParser.h"
#include "EffectManager/VeEffectPass.h"
#include "EffectManager/VeEffectReloadListener.h"
#include "EffectManager/VeEffectScanner.h"
#include "EffectManager/VeEffectTechnique.h"
#include "EffectManager/VeOverrideTechniqueEffectBuilder.h"
#include "EffectManager/VeSampler.h"
#include "EffectManager/VeShaderCache.h"
#include "EffectManager/VeTextureSlotBinder.h"
#include "foundation/VeFile.h"
#include "foundation/VeFileSystemArchive.h"
#include "foundation/VeLogManager.h"

VeEffectManager* VeEffectManager::ms_instance = nullptr;

namespace {

void Log(const VeString& text, VeLogMessageType level, int line)
{
    // The line number comes from the caller because __LINE__ here would name this helper for each
    // message.
    VeLogManager::GetRef()->Log(text, level, __FILE__, line);
}

// Maps a name to a factory, warning first when the name is taken.
template <class Factory>
void RegisterFactory(VeHashMap<VeString, Factory*>& registry, const VeString& name, Factory* factory,
                     const char* repeatWarning, int line)
{
    if (registry.Find(name).Get())
        Log(repeatWarning + name, VE_LOG_WARNING, line);
    // The table holds plain pointers, so the replaced factory is forgotten, not deleted.
    registry.Set(name, factory);
}

// The factory mapped to a name, or fallback.
template <class Factory>
Factory* FindFactory(const VeHashMap<VeString, Factory*>& registry, const VeString& name, Factory* fallback)
{
    // The fallback stands in for a missing name only; a name registered with a null factory gives
    // null.
    typename VeHashMap<VeString, Factory*>::Iterator it = registry.Find(name);
    typename VeHashMap<VeString, Factory*>::Entry* entry = it.Get();
    return entry ? entry->value : fallback;
}

}  // namespace

VeEffectManager* VeEffectManager::Create()
{
    // The constructor sets ms_instance only when it is null; this assignment makes the new manager
    // current in either case.
    ms_instance = new VeD3D10EffectManager();
    return ms_instance;
}

void VeEffectManager::ShutDown()
{
    // A local copy is needed because the destructor clears ms_instance.
    VeEffectManager* manager = ms_instance;
    if (!manager)
        return;
    // The default effect's handle goes before the walk. If the table then holds the last
    // reference, ReleaseSharedObject erases the record and the effect is not reported below; what
    // is still in the table has a holder elsewhere.
    manager->defaultEffect = VeEffectPtr();
    VeHashMap<VeString, LoadedEffect>::Iterator it = manager->loadedEffects.Begin();
    while (VeHashMap<VeString, LoadedEffect>::Entry* entry = it.Next())
        Log("Dangling effect reference for " + entry->key, VE_LOG_ERROR, __LINE__);
    delete manager;
    ms_instance = nullptr;
}

// An activeOverrideTechnique of -1 means that no override is active; values from 0 up are indices
// into overrideData.
VeEffectManager::VeEffectManager()
    : defaultSampler(nullptr), defaultPass(nullptr), updateHandlerFactories(8, 0.5f), binderFactories(8, 0.5f),
      defaultBinderFactory(nullptr), appUpdatesEnabled(true), loadedEffects(8, 0.5f), frontCounterClockwise(true),
      shaderCache(nullptr), currentPassIndex(0), currentEffect(nullptr), activeOverrideTechnique(-1),
      overrideDisableCount(0), overrideIndices(8, 0.5f), shuttingDown(false)
{
    if (!ms_instance)
        ms_instance = this;
    searchPath.AddArchive("./");
    // The manager is its own factory for these two names, and CreateUpdateHandler compares against
    // the same spellings, so both places must change together.
    RegisterUpdateHandlerFactory("PassNumber", this);
    RegisterUpdateHandlerFactory("ResourceDimensions", this);
}

VeEffectManager::~VeEffectManager()
{
    // Scripts holding the manager (Velko.EM) or its factory part see it gone.
    VeToluaObjectDied(this);
    // The factory base can lie at another address than the manager itself, so each pointer is
    // reported separately.
    VeToluaObjectDied(static_cast<VeUpdateHandlerFactory*>(this));
    // Handles that outlive the manager must not call back into it.
    shuttingDown = true;
    defaultEffect.DetachOwner();
    VeHashMap<VeString, LoadedEffect>::Iterator it = loadedEffects.Begin();
    while (VeHashMap<VeString, LoadedEffect>::Entry* entry = it.Next())
        entry->value.effect.DetachOwner();
    delete shaderCache;
    shaderCache = nullptr;
    if (ms_instance == this)
        ms_instance = nullptr;
}

void VeEffectManager::ReleaseSharedObject(VeEffect* effect)
{
    // While the manager is being destroyed its members release their own handles; erasing from
    // loadedEffects then would change a table that is being torn down.
    if (shuttingDown)
        return;
    // Only the cache still holds the effect: its first record goes, and with
    // it the last reference.
    VeHashMap<VeString, LoadedEffect>::Iterator it = loadedEffects.Begin();
    // Get looks at the current entry without moving on, whereas Next returns it and advances. The
    // iterator must still stand on the match when it is passed to Erase.
    while (VeHashMap<VeString, LoadedEffect>::Entry* entry = it.Get())
    {
        if (entry->value.effect.get() == effect)
        {
            loadedEffects.Erase(it);
            // The walk ends here because the iterator cannot be relied on after an erase, which
            // may rebuild the table.
            return;
        }
        it.Next();
    }
}

void VeEffectManager::SetShaderCachePath(const VeString& path)
{
    // The old cache is replaced as a whole, so a pointer to it kept elsewhere is dead after this
    // call.
    delete shaderCache;
    shaderCache = new VeShaderCache(new VeFileSystemArchive(path));
}

// Returns a bare effect that the caller must take over, or null after a failure. The scanner's
// state is static, so one parse must finish before the next starts, and the builder must live
// until Reset.
VeEffect* VeEffectManager::ParseEffectFile(const VeString& name, VeEffectBuilder* builder, VeString* fullPath)
{
    VeFile* file = searchPath.OpenFile(name, "r", fullPath);
    if (!file)
    {
        VeString text;
        text.Format("Error opening effect file \"%s\"", name.GetText());
        Log(text, VE_LOG_ERROR, __LINE__);
        return nullptr;
    }
    VeString contents;
    const bool read = VeEffectParser::ReadEffectFile(file, &contents);
    // The file is closed before the result is tested, so a failed read releases it too.
    delete file;
    if (!read)
        return nullptr;
    VeEffectScanner::Start(name, contents, builder);
    // Macros go in after Start and before Parse, the built-in one first and then the defines in
    // the order they were added.
    VeEffectScanner::DefineMacro("VE_3D_API_D3D10", "1");
    for (const VeStringPair& define : defines)
        VeEffectScanner::DefineMacro(define.first, define.second);
    VeEffect* effect = VeEffectParser::Parse();
    // Reset also follows a failed parse, so the next Start does not meet leftovers of this one.
    VeEffectScanner::Reset();
    return effect;
}

// Stores the time stamps that TimesUnchanged compares later. A file whose time cannot be read is
// stored as 0, and entry i of includedFileTimes belongs to entry i of the effect's included file
// names.
void VeEffectManager::RecordTimes(LoadedEffect& record, const VeString& fullPath)
{
    int64_t time = 0;
    record.fileTime = VeFile::GetTimeStamp(fullPath, time) ? time : 0;
    record.includedFileTimes.Clear();
    for (const VeString& included : record.effect->GetIncludedFileNames())
    {
        time = 0;
        record.includedFileTimes.PushBack(VeFile::GetTimeStamp(included, time) ? time : 0);
    }
}

bool VeEffectManager::TimesUnchanged(const LoadedEffect& record, const VeString& fullPath)
{
    int64_t time = 0;
    // Times are compared for equality, so a file replaced by an older copy counts as changed as
    // well.
    if ((VeFile::GetTimeStamp(fullPath, time) ? time : 0) != record.fileTime)
        return false;
    const VeStringArray& included = record.effect->GetIncludedFileNames();
    // Equal counts are required before the loop below may index both arrays with the same i.
    if (included.GetCount() != record.includedFileTimes.GetCount())
        return false;
    for (uint32_t i = 0; i < included.GetCount(); ++i)
    {
        time = 0;
        // An unreadable file reads as 0 here too. With stored times 100 and 0, a second file that
        // is still missing gives 0 and passes, but once it appears with time 250 the comparison
        // fails and the effect is reloaded.
        if ((VeFile::GetTimeStamp(included[i], time) ? time : 0) != record.includedFileTimes[i])
            return false;
    }
    return true;
}

// Failures are logged and give an invalid handle. A default load skips the table lookup, so it
// parses the file each time and replaces the record of that name.
VeEffectPtr VeEffectManager::LoadEffect(const VeString& name, uint32_t flags)
{
    const bool defaultLoad = (flags & LOAD_DEFAULT_EFFECT) != 0;
    if (!defaultLoad)
    {
        // All three are needed: a SetDefaultEffect call that failed can leave defaultEffect valid
        // while the sampler and pass are null.
        if (!defaultEffect.IsValid() || !defaultSampler || !defaultPass)
        {
            VeString text;
            text.Format("%s: Default effect is not set. Set a default effect using VeEffectManager::SetDefaultEffect ()\n"
                        "before loading an effect, or use the LOAD_DEFAULT_EFFECT load flag",
                        "VeEffectManager::LoadEffect");
            Log(text, VE_LOG_ERROR, __LINE__);
            return VeEffectPtr();
        }
        VeHashMap<VeString, LoadedEffect>::Iterator it = loadedEffects.Find(name);
        // A recorded effect is returned without a look at its file times; changes on disk are
        // picked up by ReloadEffects.
        if (VeHashMap<VeString, LoadedEffect>::Entry* entry = it.Get())
            return entry->value.effect;
    }

    // The file is found and opened in one walk of the search path, which
    // also gives the path its time stamps are read from.
    VeEffectBuilder* builder = CreateEffectBuilder(defaultLoad);
    VeString fullPath;
    VeEffect* parsed = builder ? ParseEffectFile(name, builder, &fullPath) : nullptr;
    // The builder can go at once: its destructor spares an effect that a successful parse has
    // handed out.
    delete builder;
    if (!parsed)
    {
        VeString text;
        text.Format("Invalid effect file \"%s\"", name.GetText());
        Log(text, VE_LOG_ERROR, __LINE__);
        return VeEffectPtr();
    }
    VeEffectPtr effect(parsed, this);
    if (fullPath.IsEmpty())
    {
        VeString text;
        text.Format("Effect file \"%s\" not found in search path", name.GetText());
        Log(text, VE_LOG_ERROR, __LINE__);
        return VeEffectPtr();
    }
    // The record takes its handle before any old one goes, and the returned
    // handle exists before the local one is released, so neither release
    // reaches the cache with a record that still counts.
    LoadedEffect record;
    record.effect = effect;
    RecordTimes(record, fullPath);
    // The lookup is made after the parse, and for a default load it is the first one, so an older
    // record may be found here.
    VeHashMap<VeString, LoadedEffect>::Iterator it = loadedEffects.Find(name);
    if (VeHashMap<VeString, LoadedEffect>::Entry* entry = it.Get())
    {
        // This releases the table's handle to the old effect. Other holders keep that effect
        // alive, and their later releases find no record for it.
        entry->value = record;
    }
    else
        loadedEffects.Set(name, record);
    return effect;
}

// Returns true only when the effect has the sampler, technique and pass under the required names.
// After a failure defaultEffect keeps the new handle but sampler and pass stay null, which makes
// LoadEffect refuse ordinary loads.
bool VeEffectManager::SetDefaultEffect(VeEffectPtr effect)
{
    defaultEffect = effect;
    // Both pointers lead into the previous default effect, which the assignment above may have
    // destroyed, so they are cleared before anything can fail.
    SetDefaultPassAndSampler(nullptr, nullptr);
    if (!effect.IsValid())
        return false;
    VeString text;
    VeSampler* sampler = effect->GetSampler("DEFAULT_SAMPLER");
    if (!sampler)
    {
        text.Format("Default effect doesn't contain required default sampler declaration named %s", "DEFAULT_SAMPLER");
        Log(text, VE_LOG_ERROR, __LINE__);
        return false;
    }
    VeEffectTechnique* technique = effect->GetTechnique("DEFAULT_TECHNIQUE");
    if (!technique)
    {
        text.Format("Default effect doesn't contain required default technique named %s", "DEFAULT_TECHNIQUE");
        Log(text, VE_LOG_ERROR, __LINE__);
        return false;
    }
    VeEffectPass* pass = technique->GetPassByName("DEFAULT_PASS");
    if (!pass)
    {
        text.Format("Default effect doesn't contain required default pass declaration named %s", "DEFAULT_PASS");
        Log(text, VE_LOG_ERROR, __LINE__);
        return false;
    }
    SetDefaultPassAndSampler(pass, sampler);
    pass->Apply();
    return true;
}

// Parses recorded effects again and swaps them in their records. With force the time stamps are
// ignored, which is needed after a change they cannot show, such as a new define.
void VeEffectManager::ReloadEffects(bool force)
{
    VeLogManager::GetRef()->Log("Starting effect re-load.....", VE_LOG_INFO);
    bool errors = false;
    // Listeners may load and release effects: the walk goes over the names
    // as they were and looks each one up again.
    VeStringArray names;
    VeHashMap<VeString, LoadedEffect>::Iterator walk = loadedEffects.Begin();
    while (VeHashMap<VeString, LoadedEffect>::Entry* entry = walk.Next())
        names.PushBack(entry->key);

    for (const VeString& name : names)
    {
        VeHashMap<VeString, LoadedEffect>::Iterator it = loadedEffects.Find(name);
        // A listener may have released the effect since the names were collected. The default
        // effect is passed over because defaultPass and defaultSampler point into that very
        // object.
        if (!it.Get() || it.Get()->value.effect == defaultEffect)
            continue;
        VeString fullPath;
        if (!searchPath.FileExists(name, &fullPath))
        {
            VeString text;
            text.Format("Effect file \"%s\" not found in search path", name.GetText());
            Log(text, VE_LOG_ERROR, __LINE__);
            continue;
        }
        if (!force && TimesUnchanged(it.Get()->value, fullPath))
        {
            VeLogManager::GetRef()->Log("Skipping unchanged effect: " + name, VE_LOG_INFO);
            continue;
        }
        VeLogManager::GetRef()->Log("Attempting reload of effect: " + name, VE_LOG_INFO);
        VeEffectBuilder* builder = CreateEffectBuilder(false);
        VeEffect* parsed = builder ? ParseEffectFile(name, builder) : nullptr;
        delete builder;
        if (!parsed)
        {
            Log("Effect load failure.", VE_LOG_ERROR, __LINE__);
            errors = true;
            // The record keeps the old effect and its old times, so users go on with the working
            // version and the next call tries the changed file again.
            continue;
        }
        VeEffectPtr newEffect(parsed, this);
        VeHashMap<VeString, LoadedEffect>::Entry* entry = it.Get();
        // The record takes the new effect before the old one is released.
        VeEffectPtr oldEffect = entry->value.effect;
        entry->value.effect = newEffect;

        // Listeners may add or remove listeners: the step walks the array as
        // it was and skips one that has gone by its turn.
        VeArray<VeEffectReloadListener*> listeners = reloadListeners;
        // A listener added during this step is not called for the current effect, but it is for
        // the following ones.
        for (VeEffectReloadListener* listener : listeners)
        {
            bool registered = false;
            for (VeEffectReloadListener* current : reloadListeners)
                if (current == listener)
                    registered = true;
            // Up to here the pointer has only been compared, so a listener that was removed and
            // deleted in the meantime is not touched.
            if (registered)
                listener->OnEffectReload(oldEffect, newEffect);
        }
        // The local handle accounts for one reference, as the record has moved on to the new
        // effect. If two users held the old effect and one switched, the count is 2 and the
        // message appears.
        if (oldEffect.GetCount() > 1)
            Log("Not all references to effect: " + name + " were updated during re-load.", VE_LOG_ERROR, __LINE__);
        // Listeners may have erased or replaced the record, so it is looked up afresh, and times
        // are stored only if it still holds this new effect. Without new times the next call would
        // reload it again.
        entry = loadedEffects.Find(name).Get();
        if (entry && entry->value.effect == newEffect)
            RecordTimes(entry->value, fullPath);
    }
    if (errors)
        Log("Finished effect re-load with ERRORS!!!", VE_LOG_ERROR, __LINE__);
    else
        VeLogManager::GetRef()->Log("Finished effect re-load", VE_LOG_INFO);
}

bool VeEffectManager::LoadOverrideTechniqueEffect(const VeString& fileName)
{
    VeOverrideTechniqueEffectBuilder builder;
    // The returned pointer serves only as a test of success; what is kept is the override data
    // taken from the builder, and nothing enters loadedEffects.
    if (!ParseEffectFile(fileName, &builder))
    {
        VeString text;
        text.Format("Error loading override technique effect file %s", fileName.GetText());
        Log(text, VE_LOG_ERROR, __LINE__);
        return false;
    }
    // Each record is handed over once, out of the builder's hands.
    for (VeEffectPassOverrideData* data : builder.TakeOverrideData())
        AppendOverrideTechnique(data->GetName(), data);
    return true;
}

void VeEffectManager::ListLoadedEffects()
{
    VeString text = "Loaded effect files:\n";
    VeHashMap<VeString, LoadedEffect>::Iterator it = loadedEffects.Begin();
    while (VeHashMap<VeString, LoadedEffect>::Entry* entry = it.Next())
        text += entry->key + "\n";
    VeLogManager::GetRef()->Log(text, VE_LOG_INFO);
}

void VeEffectManager::AddSearchPath(const VeString& path)
{
    searchPath.AddArchive(path);
}

void VeEffectManager::AddDefine(const VeString& name, const VeString& value)
{
    // A define affects parses that start later. A repeated name is appended, not replaced, so the
    // scanner receives both definitions in order.
    defines.PushBack(VeStringPair(name, value));
}

void VeEffectManager::SetDefaultPassAndSampler(VeEffectPass* pass, VeSampler* sampler)
{
    // These are borrowed pointers; the effect they come from must stay alive, which
    // SetDefaultEffect ensures by holding it in defaultEffect.
    defaultPass = pass;
    defaultSampler = sampler;
}

// An empty name switches the override off. An unknown name is logged and leaves the active
// technique as it was.
void VeEffectManager::SetOverrideTechnique(const VeString& name)
{
    if (name.IsEmpty())
    {
        activeOverrideTechnique = -1;
        return;
    }
    VeHashMap<VeString, uint32_t>::Iterator it = overrideIndices.Find(name);
    if (VeHashMap<VeString, uint32_t>::Entry* entry = it.Get())
    {
        activeOverrideTechnique = (int32_t)entry->value;
        return;
    }
    VeString text;
    text.Format("Unknown override technique: %s", name.GetText());
    Log(text, VE_LOG_ERROR, __LINE__);
}

VeString VeEffectManager::GetActiveOverrideTechniqueName() const
{
    // The sign is tested before the cast, which would turn -1 into 4294967295.
    if (activeOverrideTechnique < 0 || (uint32_t)activeOverrideTechnique >= overrideData.GetCount())
        return VeString();
    return overrideData[(uint32_t)activeOverrideTechnique]->GetName();
}

VeString VeEffectManager::GetOverrideTechniqueName(uint32_t index) const
{
    if (index >= overrideData.GetCount())
    {
        VeString text;
        text.Format("%s(): Index out of bounds", "VeEffectManager::GetOverrideTechniqueName");
        Log(text, VE_LOG_ERROR, __LINE__);
        return VeString();
    }
    return overrideData[index]->GetName();
}

// Takes over data and returns its index, or -1 for null. A repeated name leads to the newest
// record afterwards, while the older one stays in the list and can be reached by index.
int VeEffectManager::AppendOverrideTechnique(const VeString& name, VeEffectPassOverrideData* data)
{
    if (!data)
    {
        VeString text;
        text.Format("VeEffectManager::AppendOverrideTechnique: no override data given for %s", name.GetText());
        Log(text, VE_LOG_ERROR, __LINE__);
        return -1;
    }
    // The count before the push is the new record's index: with two records present the new one
    // gets 2.
    uint32_t index = overrideData.GetCount();
    overrideData.PushBack(VeEffectPassOverrideDataPtr(data));
    overrideIndices.Set(name, index);
    return (int)index;
}

// Requests nest: after two disables and one enable the count is 1 and overrides stay off. An
// enable at 0 is ignored, so it cannot cancel a later disable.
void VeEffectManager::ForceDisableOverrideTechniques(bool disable)
{
    if (disable)
        ++overrideDisableCount;
    else if (overrideDisableCount > 0)
        --overrideDisableCount;
}

void VeEffectManager::RegisterUpdateHandlerFactory(const VeString& appUpdateName, VeUpdateHandlerFactory* factory)
{
    RegisterFactory(updateHandlerFactories, appUpdateName, factory,
                    "Second update handler factory defined for AppUpdate: ", __LINE__);
}

VeUpdateHandlerFactory* VeEffectManager::GetUpdateHandlerFactory(const VeString& appUpdateName) const
{
    return FindFactory(updateHandlerFactories, appUpdateName, (VeUpdateHandlerFactory*)nullptr);
}

// Removes each name the factory is registered under. The table does not own factories, so one that
// dies before the manager must be taken out first.
void VeEffectManager::UnregisterUpdateHandlerFactory(VeUpdateHandlerFactory* factory)
{
    // Erasing may rebuild the table, so the names are collected first.
    VeStringArray names;
    VeHashMap<VeString, VeUpdateHandlerFactory*>::Iterator it = updateHandlerFactories.Begin();
    while (VeHashMap<VeString, VeUpdateHandlerFactory*>::Entry* entry = it.Next())
        if (entry->value == factory)
            names.PushBack(entry->key);
    for (const VeString& name : names)
        updateHandlerFactories.Erase(name);
}

void VeEffectManager::RegisterTextureSlotBinderFactory(const VeString& binderType,
                                                       VeTextureSlotBinderFactory* factory)
{
    RegisterFactory(binderFactories, binderType, factory, "Second texture binder factory defined for binder type: ",
                    __LINE__);
}

VeTextureSlotBinderFactory* VeEffectManager::GetTextureSlotBinderFactory(const VeString& binderType) const
{
    // An unknown type yields the default factory, which is null until one has been set.
    return FindFactory(binderFactories, binderType, defaultBinderFactory);
}

void VeEffectManager::AddEffectReloadListener(VeEffectReloadListener* listener)
{
    // Duplicates are not filtered: a listener added twice is called twice per reloaded effect and
    // must be removed twice.
    reloadListeners.PushBack(listener);
}

void VeEffectManager::RemoveEffectReloadListener(VeEffectReloadListener* listener)
{
    for (VeEffectReloadListener** p = reloadListeners.Begin(); p != reloadListeners.End(); ++p)
    {
        if (*p == listener)
        {
            // Only the first match goes, and the loop ends because the erase changes the array
            // that p walks.
            reloadListeners.Erase(p);
            return;
        }
    }
}

// Makes the handlers for the two names registered in the constructor. A wrong data type, a bad
// annotation or another name is logged and gives an invalid handle.
VeUpdateHandlerPtr VeEffectManager::CreateUpdateHandler(const VeString& appUpdateName,
                                                        VeEffectParameter::ParameterDataType dataType,
                                                        uint32_t arraySize, const VeAnnotationMap* annotations)
{
    (void)arraySize;
    if (appUpdateName == "PassNumber")
    {
        if (dataType != VeEffectParameter::INT)
        {
            Log("PassNumber app-update can only be applied to an integer parameter.", VE_LOG_ERROR, __LINE__);
            return VeUpdateHandlerPtr();
        }
        // One handler, made at the first request, is shared by the PassNumber parameters; it takes
        // nothing from the individual parameter.
        if (!passNumberHandler.IsValid())
            passNumberHandler = VeUpdateHandlerPtr(new VeEMUpdateHandler(VeEMUpdateHandler::PASS_NUMBER));
        return passNumberHandler;
    }
    if (appUpdateName == "ResourceDimensions")
    {
        if (dataType != VeEffectParameter::VECTOR)
        {
            Log("ResourceDimensions app-update can only be applied to a vector parameter.", VE_LOG_ERROR, __LINE__);
            return VeUpdateHandlerPtr();
        }
        // Null annotations are treated like a missing Slot, so both end in the same message.
        VeAnnotationValuePtr slot = annotations ? annotations->FindKey("Slot") : VeAnnotationValuePtr();
        if (!slot.IsValid() || slot->GetType() != VeAnnotationValue::STRING)
        {
            Log("ResourceDimensions app-update must have a string-valued 'Slot' annotation.", VE_LOG_ERROR, __LINE__);
            return VeUpdateHandlerPtr();
        }
        // Each request gets its own handler here because each is built with its own slot name.
        return VeUpdateHandlerPtr(new VeResourceDimUpdateHandler(*slot->GetString()));
    }
    Log("Unsupported app-update type", VE_LOG_ERROR, __LINE__);
    return VeUpdateHandlerPtr();
}
