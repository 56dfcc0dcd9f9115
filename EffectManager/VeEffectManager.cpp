#include "EffectManager/VeEffectManager.h"

#include "EffectManager/D3D10/VeD3D10EffectManager.h"
#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEMUpdateHandler.h"
#include "EffectManager/VeEffectReloadListener.h"
#include "EffectManager/VeTextureSlotBinder.h"
#include "foundation/VeLogManager.h"

VeEffectManager* VeEffectManager::ms_instance = nullptr;

namespace {

void Log(const VeString& text, VeLogMessageType level, int line)
{
    VeLogManager::GetRef()->Log(text, level, __FILE__, line);
}

// Maps a name to a factory, warning first when the name is taken.
template <class Factory>
void RegisterFactory(VeHashMap<VeString, Factory*>& registry, const VeString& name, Factory* factory,
                     const char* repeatWarning, int line)
{
    if (registry.Find(name).Get())
        Log(repeatWarning + name, VE_LOG_WARNING, line);
    registry.Set(name, factory);
}

// The factory mapped to a name, or fallback.
template <class Factory>
Factory* FindFactory(const VeHashMap<VeString, Factory*>& registry, const VeString& name, Factory* fallback)
{
    typename VeHashMap<VeString, Factory*>::Iterator it = registry.Find(name);
    typename VeHashMap<VeString, Factory*>::Entry* entry = it.Get();
    return entry ? entry->value : fallback;
}

}  // namespace

VeEffectManager* VeEffectManager::Create()
{
    ms_instance = new VeD3D10EffectManager();
    return ms_instance;
}

void VeEffectManager::ShutDown()
{
    delete ms_instance;
    ms_instance = nullptr;
}

VeEffectManager::VeEffectManager()
    : defaultSampler(nullptr), defaultPass(nullptr), updateHandlerFactories(8, 0.5f), binderFactories(8, 0.5f),
      defaultBinderFactory(nullptr), appUpdatesEnabled(true), loadedEffects(8, 0.5f), frontCounterClockwise(true),
      shaderCache(nullptr), currentPassIndex(0), currentEffect(nullptr), activeOverrideTechnique(-1),
      overrideDisableCount(0), overrideIndices(8, 0.5f)
{
    searchPath.AddArchive("./");
    RegisterUpdateHandlerFactory("PassNumber", this);
    RegisterUpdateHandlerFactory("ResourceDimensions", this);
}

VeEffectManager::~VeEffectManager()
{
    // Handles that outlive the manager must not call back into it.
    defaultEffect.DetachOwner();
    VeHashMap<VeString, LoadedEffect>::Iterator it = loadedEffects.Begin();
    while (VeHashMap<VeString, LoadedEffect>::Entry* entry = it.Next())
        entry->value.effect.DetachOwner();
}

void VeEffectManager::ReleaseSharedObject(VeEffect* effect)
{
    // Only the cache still holds the effect: its first record goes, and with
    // it the last reference.
    VeHashMap<VeString, LoadedEffect>::Iterator it = loadedEffects.Begin();
    while (VeHashMap<VeString, LoadedEffect>::Entry* entry = it.Get())
    {
        if (entry->value.effect.get() == effect)
        {
            loadedEffects.Erase(it);
            return;
        }
        it.Next();
    }
}

void VeEffectManager::AddSearchPath(const VeString& path)
{
    searchPath.AddArchive(path);
}

void VeEffectManager::AddDefine(const VeString& name, const VeString& value)
{
    defines.PushBack(VeStringPair(name, value));
}

void VeEffectManager::SetDefaultPassAndSampler(VeEffectPass* pass, VeSampler* sampler)
{
    defaultPass = pass;
    defaultSampler = sampler;
}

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

int VeEffectManager::AppendOverrideTechnique(const VeString& name, VeEffectPassOverrideData* data)
{
    if (!data)
    {
        VeString text;
        text.Format("VeEffectManager::AppendOverrideTechnique: no override data given for %s", name.GetText());
        Log(text, VE_LOG_ERROR, __LINE__);
        return -1;
    }
    uint32_t index = overrideData.GetCount();
    overrideData.PushBack(VeEffectPassOverrideDataPtr(data));
    overrideIndices.Set(name, index);
    return (int)index;
}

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
    return FindFactory(binderFactories, binderType, defaultBinderFactory);
}

void VeEffectManager::AddEffectReloadListener(VeEffectReloadListener* listener)
{
    reloadListeners.PushBack(listener);
}

void VeEffectManager::RemoveEffectReloadListener(VeEffectReloadListener* listener)
{
    for (VeEffectReloadListener** p = reloadListeners.Begin(); p != reloadListeners.End(); ++p)
    {
        if (*p == listener)
        {
            reloadListeners.Erase(p);
            return;
        }
    }
}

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
        VeAnnotationValuePtr slot = annotations ? annotations->FindKey("Slot") : VeAnnotationValuePtr();
        if (!slot.IsValid() || slot->GetType() != VeAnnotationValue::STRING)
        {
            Log("ResourceDimensions app-update must have a string-valued 'Slot' annotation.", VE_LOG_ERROR, __LINE__);
            return VeUpdateHandlerPtr();
        }
        return VeUpdateHandlerPtr(new VeResourceDimUpdateHandler(*slot->GetString()));
    }
    Log("Unsupported app-update type", VE_LOG_ERROR, __LINE__);
    return VeUpdateHandlerPtr();
}
