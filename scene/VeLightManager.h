#pragma once
// The process-wide owner of named lights. It creates point, directional and
// spot lights under names unique across kinds, finds them by name or in
// creation order, and loads light sets: animation sets whose curves, named
// "kind.light.channel", animate lights. Each light a set names is created
// with a controller holding its curves; reloading gives existing lights new
// controllers from the files again. No light is removed before shut-down.

#include <cstdint>

#include "foundation/VeArray.h"
#include "foundation/VeHashMap.h"
#include "foundation/VeList.h"
#include "foundation/VeString.h"
#include "scene/VeLight.h"
#include "scene/VeLightController.h"

class VeAnimationSet;

class VeLightManager
{
public:
    typedef VeHashMap<VeString, VeLight*> LightMap;

    // One record per LoadLightSet that could read its file: the lights the
    // set created (not owned) and the file name.
    struct LightSet
    {
        LightSet() : lights(8, 0.5f) {}
        LightMap lights;
        VeString fileName;
    };

    // The manager, created empty on the first call.
    static VeLightManager* GetPtr() { return ms_instance ? ms_instance : Create(); }
    static VeLightManager& GetRef() { return *GetPtr(); }
    // Whether the manager exists; never creates it.
    static bool HasInstance() { return ms_instance != nullptr; }
    // Deletes the manager with every light; a later GetPtr makes a new one.
    static void ShutDown();

    virtual ~VeLightManager();

    // A new light owned by the manager, or null (after an error) when the
    // name is taken by a light of any kind.
    VePointLight* CreatePointLight(const VeString& name);
    VeDirectionalLight* CreateDirectionalLight(const VeString& name);
    VeSpotLight* CreateSpotLight(const VeString& name);

    VeLight* GetLightByName(const VeString& name) const;
    uint32_t GetNumLights() const { return lights.GetCount(); }
    // The light at that position of the creation order; null outside 0 to
    // GetNumLights() - 1.
    VeLight* GetLightByIndex(int32_t index) const;

    // True when the set could be read. The set's lights are created with
    // their controllers; a name already taken keeps its light as it is.
    bool LoadLightSet(const VeString& fileName);
    // Reads every loaded set again. True when an error occurred.
    bool ReloadLightSets();

    // A light of that type (0 point, 1 directional, 2 spot) with a
    // controller built from the set; null after a message otherwise.
    VeLight* CreateControlledLight(const VeString& name, int32_t type, const VeAnimationSet& set);
    // The lights a set names: every point light, then every directional
    // light, then every spot light, each kind in the slot order of its own
    // name map; types holds their VeLight::LightType values.
    static void CollectLightSetLights(const VeAnimationSet& set, VeArray<VeString>& names,
                                      VeArray<int32_t>& types);
    // A controller with the curves the set holds for the light under name.
    static VeLightControllerPtr CreateLightController(const VeLight* light, const VeString& name,
                                                      const VeAnimationSet& set);

    const VeList<LightSet>& GetLightSets() const { return lightSets; }

private:
    VeLightManager();
    VeLightManager(const VeLightManager&) = delete;
    VeLightManager& operator=(const VeLightManager&) = delete;
    static VeLightManager* Create();

    // Enters the new light, or deletes it and gives null when the name is
    // taken.
    template <class T> T* AddLight(const VeString& name);

    LightMap lights;
    VeArray<VeLight*> lightArray;
    VeList<LightSet> lightSets;

    static VeLightManager* ms_instance;
};
