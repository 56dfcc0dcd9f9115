/*
 * Owns the lights in a name map that deletes them, beside an array of the same pointers in
 * creation order. Loading a light set reduces its curve names to pairs of light name and kind,
 * creates a light for each pair and gives it a controller holding the matching curves. The file
 * name is kept in a record, so that a reload can read the same file again and swap new controllers
 * into the lights that already exist. Curves are held by counted handles, so the set itself is
 * deleted as soon as its controllers are built.
 */
#include "scene/VeLightManager.h"

#include "foundation/VeLogManager.h"
#include "foundation/VeToluaObjects.h"
#include "scene/VeAnimationSet.h"

VeLightManager* VeLightManager::ms_instance = nullptr;

namespace
{

// The line is passed in by the caller, because __LINE__ written here would name this helper
// instead of the place that reports.
void Log(const VeString& text, VeLogMessageType level, int line)
{
    VeLogManager::GetRef()->Log(text, level, __FILE__, line);
}

// A line with no level tag and no source.
void LogPlain(const VeString& text)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_INFO, nullptr, -1);
}

// Indexed by the light type. The same words are matched against the first piece of a curve name
// and used to build the lookup prefix, so order and spelling must fit both the light types and the
// set files.
const char* const kKindNames[3] = {"point", "directional", "spot"};

// The channels of a light set, in the order a controller's curves are
// looked up, with the data type each must have.
enum Channel
{
    CHANNEL_COLOR,
    CHANNEL_INTENSITY,
    CHANNEL_EMIT_DIFFUSE,
    CHANNEL_EMIT_SPECULAR,
    CHANNEL_DECAY_RATE,
    CHANNEL_VISIBILITY,
    CHANNEL_POSITION,
    CHANNEL_ORIENTATION,
    CHANNEL_CONE_ANGLE,
    CHANNEL_PENUMBRA_ANGLE,
    CHANNEL_DROP_OFF,
    NUM_CHANNELS
};

// A row ties the last piece of a curve name to the data type its reader expects and to the light
// types that look it up.
struct ChannelInfo
{
    const char* name;
    VeAnimationCurve::DataType type;
    // Bit k set: read for lights of type k.
    unsigned kinds;
};

const unsigned kAllKinds = 1u << VeLight::POINT_LIGHT | 1u << VeLight::DIRECTIONAL_LIGHT | 1u << VeLight::SPOT_LIGHT;

// Rows must stand in Channel order, since one index serves both this table and the curve array.
// The mask of vPosition is 1 | 4 = 5: shifted right by 1 for a directional light it gives 2, whose
// lowest bit is 0, so that channel is skipped.
const ChannelInfo kChannels[NUM_CHANNELS] = {
    {"vColor", VeAnimationCurve::VECTOR4, kAllKinds},
    {"fIntensity", VeAnimationCurve::FLOAT, kAllKinds},
    {"bEmitDiffuse", VeAnimationCurve::BOOL, kAllKinds},
    {"bEmitSpecular", VeAnimationCurve::BOOL, kAllKinds},
    {"nDecayRate", VeAnimationCurve::INT, kAllKinds},
    {"visibility", VeAnimationCurve::BOOL, kAllKinds},
    {"vPosition", VeAnimationCurve::VECTOR3, 1u << VeLight::POINT_LIGHT | 1u << VeLight::SPOT_LIGHT},
    {"qOrientation", VeAnimationCurve::QUATERNION, 1u << VeLight::DIRECTIONAL_LIGHT | 1u << VeLight::SPOT_LIGHT},
    {"fConeAngle", VeAnimationCurve::FLOAT, 1u << VeLight::SPOT_LIGHT},
    {"fPenumbraAngle", VeAnimationCurve::FLOAT, 1u << VeLight::SPOT_LIGHT},
    {"fDropOff", VeAnimationCurve::FLOAT, 1u << VeLight::SPOT_LIGHT},
};

} // namespace

// Overwrites the pointer without looking at it, so it may only run while there is no manager,
// which GetPtr makes sure of.
VeLightManager* VeLightManager::Create()
{
    ms_instance = new VeLightManager();
    return ms_instance;
}

// Does nothing when no manager exists, as deleting null has no effect. While the destructor runs
// HasInstance is already false, and a GetPtr call from there would create a second manager.
void VeLightManager::ShutDown()
{
    // Forgotten first, so that nothing reaches a half-destroyed manager.
    VeLightManager* manager = ms_instance;
    ms_instance = nullptr;
    delete manager;
}

VeLightManager::VeLightManager() : lights(8, 0.5f) {}

VeLightManager::~VeLightManager()
{
    // A script that still holds the manager reads it as missing.
    VeToluaObjectDied(this);
    // The map alone deletes. The array and the light set records hold the same pointers, so they
    // are merely cleared, and nothing reads a light between its deletion and the clearing.
    LightMap::Iterator it = lights.Begin();
    while (LightMap::Entry* entry = it.Next())
        delete entry->value;
    lightSets.Clear();
    lightArray.Clear();
    lights.Clear();
}

// The name is tested before anything is allocated, so a refused name leaves the map and the array
// untouched.
template <class T> T* VeLightManager::AddLight(const VeString& name)
{
    if (lights.Find(name) != lights.End())
    {
        Log(VeString().Format("Light \"%s\" already exists", name.GetText()), VE_LOG_ERROR, __LINE__);
        return nullptr;
    }
    T* light = new T(name);
    // Both containers must grow together: GetNumLights counts the map while GetLightByIndex reads
    // the array.
    lights.Insert(name, light);
    lightArray.PushBack(light);
    return light;
}

VePointLight* VeLightManager::CreatePointLight(const VeString& name)
{
    return AddLight<VePointLight>(name);
}

VeDirectionalLight* VeLightManager::CreateDirectionalLight(const VeString& name)
{
    return AddLight<VeDirectionalLight>(name);
}

VeSpotLight* VeLightManager::CreateSpotLight(const VeString& name)
{
    return AddLight<VeSpotLight>(name);
}

VeLight* VeLightManager::GetLightByName(const VeString& name) const
{
    LightMap::Iterator it = lights.Find(name);
    LightMap::Entry* entry = it.Get();
    return entry ? entry->value : nullptr;
}

VeLight* VeLightManager::GetLightByIndex(int32_t index) const
{
    // The sign is tested before the cast, after which -1 would read as 4294967295.
    if (index < 0 || (uint32_t)index >= lightArray.GetCount())
        return nullptr;
    return lightArray[(uint32_t)index];
}

VeLight* VeLightManager::CreateControlledLight(const VeString& name, int32_t type, const VeAnimationSet& set)
{
    VeLight* light = nullptr;
    switch (type)
    {
    case VeLight::POINT_LIGHT:
        light = CreatePointLight(name);
        break;
    case VeLight::DIRECTIONAL_LIGHT:
        light = CreateDirectionalLight(name);
        break;
    case VeLight::SPOT_LIGHT:
        light = CreateSpotLight(name);
        break;
    default:
        Log("Unidentified light type!", VE_LOG_ERROR, __LINE__);
        return nullptr;
    }
    // The name was taken. AddLight has already logged that as an error; this warning adds which
    // kind was wanted. The type is 0 to 2 here, because the default case has returned, so it can
    // index the texts.
    if (!light)
    {
        static const char* const kFailures[3] = {"Unable to create point light!",
                                                 "Unable to create directional light!",
                                                 "Unable to create spot light!"};
        Log(kFailures[type], VE_LOG_WARNING, __LINE__);
        return nullptr;
    }
    // Reached only for a new light, so a name clash never replaces the controller of the light
    // that holds the name.
    light->SetController(CreateLightController(light, name, set));
    return light;
}

// Fills two parallel arrays: names[i] belongs to types[i]. A name used under two kinds appears
// twice, and since light names are unique across kinds, only the first of the two can then create
// a light.
void VeLightManager::CollectLightSetLights(const VeAnimationSet& set, VeArray<VeString>& names,
                                           VeArray<int32_t>& types)
{
    typedef VeHashMap<VeString, bool> NameSet;
    NameSet kinds[3] = {NameSet(8, 0.5f), NameSet(8, 0.5f), NameSet(8, 0.5f)};

    const VeStringList curveNames = set.GetAllCurveNames();
    for (const VeString& curveName : curveNames)
    {
        // A light name must not contain a dot: "spot.hall.lamp.vColor" splits into four pieces and
        // is skipped with a warning.
        const VeStringList pieces = curveName.Split(".", true);
        if (pieces.GetCount() != 3)
        {
            Log(VeString("Unrecognized animation in light set: ") + curveName, VE_LOG_WARNING, __LINE__);
            continue;
        }
        const VeString& kind = pieces.GetFirst()->value;
        int found = -1;
        for (int k = 0; k < 3 && found < 0; ++k)
            if (kind.Compare(kKindNames[k], true) == 0)
                found = k;
        if (found < 0)
        {
            Log(VeString("Unrecognized light type in light set: ") + kind, VE_LOG_WARNING, __LINE__);
            continue;
        }
        // A light has one curve per channel, so its name comes up repeatedly; the map folds
        // "spot.lamp.vPosition" and "spot.lamp.fConeAngle" into one entry. The channel piece is
        // not checked here.
        kinds[found].Insert(pieces.GetFirst()->next->value, true);
    }

    for (int k = 0; k < 3; ++k)
    {
        NameSet::Iterator it = kinds[k].Begin();
        while (NameSet::Entry* entry = it.Next())
        {
            names.PushBack(entry->key);
            types.PushBack(k);
        }
    }
}

VeLightControllerPtr VeLightManager::CreateLightController(const VeLight* light, const VeString& name,
                                                           const VeAnimationSet& set)
{
    const int32_t type = light->GetType();
    // The handles start empty and stay so for a channel that is absent, of the wrong type or not
    // meant for this kind. The controller leaves out what an empty handle would drive.
    VeAnimationCurvePtr curves[NUM_CHANNELS];
    if (type >= 0 && type < 3)
    {
        const VeString prefix = VeString(kKindNames[type]) + "." + name + ".";
        for (int c = 0; c < NUM_CHANNELS; ++c)
        {
            if (!(kChannels[c].kinds >> type & 1u))
                continue;
            const VeString curveName = prefix + kChannels[c].name;
            VeAnimationCurvePtr curve = set.GetCurve(curveName);
            // A light set is outside input: a curve of another type would be
            // read into a value of the wrong size.
            if (curve.IsValid() && curve->GetDataType() != kChannels[c].type)
            {
                Log(VeString("Light set curve has the wrong data type and is ignored: ") + curveName,
                    VE_LOG_WARNING, __LINE__);
                continue;
            }
            curves[c] = curve;
        }
    }
    // The order is that of the constructor, not of Channel: visibility comes last here but sixth
    // there. The parameters share one type, so a swap would still compile.
    return VeLightControllerPtr(new VeLightController(
        curves[CHANNEL_COLOR], curves[CHANNEL_INTENSITY], curves[CHANNEL_EMIT_DIFFUSE], curves[CHANNEL_EMIT_SPECULAR],
        curves[CHANNEL_DECAY_RATE], curves[CHANNEL_POSITION], curves[CHANNEL_ORIENTATION], curves[CHANNEL_CONE_ANGLE],
        curves[CHANNEL_PENUMBRA_ANGLE], curves[CHANNEL_DROP_OFF], curves[CHANNEL_VISIBILITY]));
}

bool VeLightManager::LoadLightSet(const VeString& fileName)
{
    VeAnimationSet* set = VeAnimationSet::CreateFromFile(fileName);
    if (!set)
        return false;

    VeArray<VeString> names;
    VeArray<int32_t> types;
    CollectLightSetLights(*set, names, types);

    // The record is appended first and filled in place. It stays even when no light could be
    // created, so the file still takes part in later reloads.
    lightSets.PushBack(LightSet());
    LightSet& record = lightSets.GetLast()->value;
    record.fileName = fileName;
    for (uint32_t i = 0; i < names.GetCount(); ++i)
        if (VeLight* light = CreateControlledLight(names[i], types[i], *set))
            record.lights.Insert(names[i], light);

    delete set;
    return true;
}

// The result is the reverse of LoadLightSet's: false means success here.
bool VeLightManager::ReloadLightSets()
{
    bool errors = false;
    for (LightSet& record : lightSets)
    {
        LogPlain(VeString().Format("Reloading light set from file: %s ", record.fileName.GetText()));
        VeAnimationSet* set = VeAnimationSet::CreateFromFile(record.fileName);
        // One unreadable file does not stop the rest, and its lights keep the controllers they
        // have.
        if (!set)
        {
            Log(VeString().Format("Unable to create animation set from file: %s ", record.fileName.GetText()),
                VE_LOG_ERROR, __LINE__);
            errors = true;
            continue;
        }

        VeArray<VeString> names;
        VeArray<int32_t> types;
        CollectLightSetLights(*set, names, types);
        for (uint32_t i = 0; i < names.GetCount(); ++i)
        {
            VeLight* light = GetLightByName(names[i]);
            // The light object is kept, so pointers to it stay valid. A new controller has no last
            // update time, so the new curves are applied at the next update even if the time has
            // not moved. A light that the file no longer names is not visited and keeps its old
            // controller.
            if (light && light->GetType() == types[i])
                light->SetController(CreateLightController(light, names[i], *set));
            else if (light)
                Log(VeString().Format("Light type in lightset '%s' for light named: '%s' does not match type of "
                                      "existing light.  To change light types, you must restart the demo.",
                                      record.fileName.GetText(), names[i].GetText()),
                    VE_LOG_ERROR, __LINE__);
            else if (VeLight* created = CreateControlledLight(names[i], types[i], *set))
                record.lights.Insert(names[i], created);
            else
                errors = true;
        }
        delete set;
    }

    if (errors)
        Log("Reloaded lightsets with errors!!!", VE_LOG_ERROR, __LINE__);
    else
        LogPlain("Reloaded lightsets.");
    return errors;
}
