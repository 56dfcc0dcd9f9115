#pragma once
// The process-wide owner of effects: it finds effect files through its own
// search path, predefines macros for the effect-file preprocessor, caches
// loaded effects by name, keeps the default pass and sampler that new passes
// and samplers start from, keeps the override techniques and which one is
// active, keeps the registries of app-update and texture-binder factories and
// the reload listeners, and publishes the pass being begun for the
// app-updates that need it. VeD3D10EffectManager is its only subclass.

#include <cstdint>

#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectPassOverrideData.h"
#include "EffectManager/VeUpdateHandlerFactory.h"
#include "foundation/VeArray.h"
#include "foundation/VeCountedPtr.h"
#include "foundation/VeHashMap.h"
#include "foundation/VeList.h"
#include "foundation/VeSearchPath.h"
#include "foundation/VeString.h"

class VeEffectBuilder;
class VeEffectPass;
class VeEffectReloadListener;
class VeSampler;
class VeShaderCache;
class VeTextureSlot;
class VeTextureSlotBinderFactory;

class VeEffectManager : public VeSharedObjectOwner<VeEffect>, public VeUpdateHandlerFactory
{
public:
    enum EffectLoadFlags : uint32_t
    {
        LOAD_DEFAULT_EFFECT = 1,
        EFFECT_LOAD_FLAGS_FORCE_UINT32 = 0xFFFFFFFF
    };

    // A cached effect: the effect, the modification time of its file, and
    // one time per entry of its included-file list, in the same order.
    struct LoadedEffect
    {
        LoadedEffect() : fileTime(0) {}
        VeEffectPtr effect;
        int64_t fileTime;
        VeArray<int64_t> includedFileTimes;
    };

    // The manager, a VeD3D10EffectManager made on the first call.
    static VeEffectManager* GetPtr() { return ms_instance ? ms_instance : Create(); }
    static VeEffectManager* GetRef() { return GetPtr(); }
    // Whether the manager exists; never creates it. Managers that register
    // app-update names and shut down earlier unregister only when it does.
    static bool HasInstance() { return ms_instance != nullptr; }
    // Releases the default effect, reports every effect still cached
    // ("Dangling effect reference for "), deletes the manager and clears
    // the singleton.
    static void ShutDown();

    void ReleaseSharedObject(VeEffect* effect) override;
    virtual void SetFrontCounterClockwise(bool ccw) { frontCounterClockwise = ccw; }
    ~VeEffectManager() override;
    // A builder for one effect file; the caller deletes it.
    virtual VeEffectBuilder* CreateEffectBuilder(bool isDefaultEffect) = 0;

    // Set-up.
    // Replaces the shader cache by one over a directory archive at path.
    void SetShaderCachePath(const VeString& path);
    VeShaderCache* GetShaderCache() const { return shaderCache; }
    // Appends an archive for path (zip for ".zip"/".karvo", else a
    // directory); earlier paths win.
    void AddSearchPath(const VeString& path);
    // Appends a macro for every effect file; no duplicate check.
    void AddDefine(const VeString& name, const VeString& value);
    const VeList<VeStringPair>& GetDefines() const { return defines; }
    // Where effect files are found and opened.
    VeSearchPath& GetSearchPath() { return searchPath; }

    // Effects.
    // The cached effect of that exact name, or the file parsed and cached;
    // empty on failure. Unless flags hold LOAD_DEFAULT_EFFECT, a default
    // effect with its sampler and pass must be set; such a load parses again
    // and replaces a cached record.
    VeEffectPtr LoadEffect(const VeString& name, uint32_t flags = 0);
    // Stores the default effect and takes its "DEFAULT_SAMPLER" and the pass
    // "DEFAULT_PASS" of "DEFAULT_TECHNIQUE", applying that pass once. False,
    // with the pass and sampler cleared, when a part is missing or effect is
    // empty.
    bool SetDefaultEffect(VeEffectPtr effect);
    // Parses again every cached effect but the default one whose file or
    // included files changed (every one with force) and tells the reload
    // listeners about each replaced effect.
    void ReloadEffects(bool force);
    // Logs the cached names.
    void ListLoadedEffects();
    // Appends the override techniques of the file, each after those loaded
    // before; false, with nothing appended, when the file does not parse.
    bool LoadOverrideTechniqueEffect(const VeString& fileName);
    // The effect the builder makes of the file, or null after an error.
    // fullPath (when not null) receives the path under which the search
    // path found the file, empty when the file was not opened.
    VeEffect* ParseEffectFile(const VeString& name, VeEffectBuilder* builder, VeString* fullPath = nullptr);

    // The default sampler and pass inside the default effect, from which new
    // samplers and passes start. Stored, not owned (the default effect owns
    // them); null clears one; nothing is applied.
    void SetDefaultPassAndSampler(VeEffectPass* pass, VeSampler* sampler);
    VeSampler* GetDefaultSampler() const { return defaultSampler; }
    VeEffectPass* GetDefaultPass() const { return defaultPass; }

    bool IsFrontCounterClockwise() const { return frontCounterClockwise; }

    // The pass being begun and its effect, published by VeEffect::BeginPass
    // just before the pass is applied.
    void SetCurrentPass(uint32_t passIndex, VeEffect* effect)
    {
        currentPassIndex = passIndex;
        currentEffect = effect;
    }
    uint32_t GetCurrentPassIndex() const { return currentPassIndex; }
    VeEffect* GetCurrentEffect() const { return currentEffect; }

    // Override techniques. "" clears the active one; an unknown name is
    // logged and keeps it.
    void SetOverrideTechnique(const VeString& name);
    int32_t GetActiveOverrideTechnique() const { return activeOverrideTechnique; }
    VeString GetActiveOverrideTechniqueName() const;
    uint32_t GetNumOverrideTechniques() const { return overrideData.GetCount(); }
    // Empty, with an error, for an index out of range.
    VeString GetOverrideTechniqueName(uint32_t index) const;
    // Appends an override technique's pass data and maps name (the data's
    // GetName) to the new index (a name already mapped is remapped); returns
    // that index. The manager owns data from then on: it must be a record no
    // handle holds yet. Null is logged and gives -1, appending nothing.
    int AppendOverrideTechnique(const VeString& name, VeEffectPassOverrideData* data);
    // One record per override technique, in loading order.
    const VeArray<VeEffectPassOverrideDataPtr>& GetEffectPassOverrideData() const { return overrideData; }
    // true adds one to the disable count, false takes one off (never below 0).
    void ForceDisableOverrideTechniques(bool disable);
    bool AreOverrideTechniquesDisabled() const { return overrideDisableCount > 0; }
    // An override technique is active and not disabled.
    bool IsOverrideInForce() const { return activeOverrideTechnique >= 0 && overrideDisableCount == 0; }

    // Registries. Factories and listeners are not owned.
    void RegisterUpdateHandlerFactory(const VeString& appUpdateName, VeUpdateHandlerFactory* factory);
    VeUpdateHandlerFactory* GetUpdateHandlerFactory(const VeString& appUpdateName) const;
    // Takes out, silently, every app-update name mapped to factory.
    // Parameters keep the handlers they already hold.
    void UnregisterUpdateHandlerFactory(VeUpdateHandlerFactory* factory);
    void RegisterTextureSlotBinderFactory(const VeString& binderType, VeTextureSlotBinderFactory* factory);
    // The factory of that exact type, else the default factory (may be null).
    VeTextureSlotBinderFactory* GetTextureSlotBinderFactory(const VeString& binderType) const;
    void SetDefaultTextureSlotBinderFactory(VeTextureSlotBinderFactory* factory) { defaultBinderFactory = factory; }
    VeTextureSlotBinderFactory* GetDefaultTextureSlotBinderFactory() const { return defaultBinderFactory; }
    void EnableAppUpdates(bool enable) { appUpdatesEnabled = enable; }
    bool AreAppUpdatesEnabled() const { return appUpdatesEnabled; }
    // Duplicates are allowed; removing takes out the first equal entry.
    void AddEffectReloadListener(VeEffectReloadListener* listener);
    void RemoveEffectReloadListener(VeEffectReloadListener* listener);
    const VeArray<VeEffectReloadListener*>& GetEffectReloadListeners() const { return reloadListeners; }

    // The manager's own app-updates, "PassNumber" and "ResourceDimensions".
    VeUpdateHandlerPtr CreateUpdateHandler(const VeString& appUpdateName,
                                           VeEffectParameter::ParameterDataType dataType, uint32_t arraySize,
                                           const VeAnnotationMap* annotations) override;

protected:
    // Starts with the search path "./" and the manager's two app-update names.
    // The first manager made becomes the singleton.
    VeEffectManager();

    VeSearchPath searchPath;
    VeEffectPtr defaultEffect;
    VeSampler* defaultSampler;
    VeEffectPass* defaultPass;
    VeUpdateHandlerPtr passNumberHandler;

    VeHashMap<VeString, VeUpdateHandlerFactory*> updateHandlerFactories;
    VeHashMap<VeString, VeTextureSlotBinderFactory*> binderFactories;
    VeTextureSlotBinderFactory* defaultBinderFactory;
    VeArray<VeEffectReloadListener*> reloadListeners;
    bool appUpdatesEnabled;

    VeHashMap<VeString, LoadedEffect> loadedEffects;
    VeList<VeStringPair> defines;
    bool frontCounterClockwise;
    // None until a shader-cache path is set.
    VeShaderCache* shaderCache;

    uint32_t currentPassIndex;
    VeEffect* currentEffect;

    int32_t activeOverrideTechnique;
    int32_t overrideDisableCount;
    // The override techniques; an index is a position in the list.
    VeArray<VeEffectPassOverrideDataPtr> overrideData;
    VeHashMap<VeString, uint32_t> overrideIndices;
    // Set while the destructor runs: releases no longer reach the cache.
    bool shuttingDown;

private:
    VeEffectManager(const VeEffectManager&) = delete;
    // The record's time stamps from the file at fullPath and the effect's
    // included files; a time that cannot be read counts as 0.
    static void RecordTimes(LoadedEffect& record, const VeString& fullPath);
    static bool TimesUnchanged(const LoadedEffect& record, const VeString& fullPath);

    static VeEffectManager* Create();
    VeEffectManager& operator=(const VeEffectManager&) = delete;

    static VeEffectManager* ms_instance;
};
