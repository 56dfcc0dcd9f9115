/*
 * Loads scene objects, models, animation sets and particle groups through one search path and
 * keeps them in maps until the manager dies. Models and animation sets are keyed by resolved full
 * path, so several objects can share one; objects and particle groups are keyed by their own name.
 * A reload works on the cached instances, between a release and a rebuild of the animated models'
 * state. SetCurrentObject ties in the drawing: bone handlers read the object set there, and draw
 * tracking books statistics whenever it is called. Until Initialize has run, bone names and effect
 * reloads do not reach the manager.
 */
#include "scene/VeObjectManager.h"

#include "EffectManager/VeEffectManager.h"
#include "ParticleSystem/VeParticleBufferManager.h"
#include "ParticleSystem/VeParticleGroup.h"
#include "foundation/VeFile.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeToluaObjects.h"
#include "graphics/VeRenderManager.h"
#include "scene/VeAnimatedModel.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeModel.h"
#include "scene/VeObject.h"
#include "scene/VeObjectUpdateHandler.h"

// Null until the first GetPtr, and null again before the destructor runs in ShutDown. Code that
// may run during shut-down has to test HasInstance, since GetPtr would make a new manager.
VeObjectManager* VeObjectManager::ms_instance = nullptr;

namespace
{

// The five frame statistics booked per object, in the order of a record's
// totals.
const VeFrameStat kTrackedStats[VeObjectManager::DrawRecord::COUNT] = {
    VE_STAT_DRAWINDEXED_CALLS, VE_STAT_DRAWNONINDEXED_CALLS, VE_STAT_POINT_COUNT,
    VE_STAT_LINE_COUNT,        VE_STAT_TRIANGLE_COUNT,
};

// The tracked statistics now; zeros when there is no render manager.
void ReadStats(uint32_t out[VeObjectManager::DrawRecord::COUNT])
{
    // Without a render manager both snapshots of a draw are zero, so the booked difference is zero
    // too.
    VeRenderManager* render = VeRenderManager::GetExistingPtr();
    for (int i = 0; i < VeObjectManager::DrawRecord::COUNT; ++i)
        out[i] = render ? (uint32_t)render->GetFrameStats()->GetValue(kTrackedStats[i]) : 0u;
}

// The bone app-update names the manager serves, in registration order, with
// their handlers' kinds and layouts.
struct BoneAppUpdate
{
    // Compared with the effect's app-update name in CreateUpdateHandler; the shared handler is
    // stored under the same name.
    const char* name;
    // Picks the branch in VeObjectUpdateHandler::Update. A kind without a case there makes the
    // update return false without a log line.
    int32_t kind;
    // True for three float4 rows per bone. It picks both the parameter check in
    // CreateUpdateHandler and the layout the handler asks for, so it has to agree with the kind.
    bool is4x3;
};
const BoneAppUpdate kBoneAppUpdates[] = {
    {"Bones", VeObjectUpdateHandler::BONES, false},
    {"Bones4x3", VeObjectUpdateHandler::BONES_4X3, true},
    {"BonesInverseTranspose", VeObjectUpdateHandler::BONES_INVERSE_TRANSPOSE, false},
    {"LastFrameBones", VeObjectUpdateHandler::LAST_FRAME_BONES, false},
    {"LastFrameBones4x3", VeObjectUpdateHandler::LAST_FRAME_BONES_4X3, true},
    {"LastFrameBonesInverseTranspose", VeObjectUpdateHandler::LAST_FRAME_BONES_INVERSE_TRANSPOSE, false},
};

// The caller passes its own __LINE__, since __LINE__ in here would give this helper's line for
// every message.
void LogError(const VeString& text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

void LogWarning(const VeString& text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_WARNING, __FILE__, line);
}

// Reload progress: level 0, no source.
void LogProgress(const VeString& text)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_INFO);
}

} // namespace

// ms_instance is set only after the constructor returns, so a GetPtr call inside the constructor
// would come back here and recurse without end. The constructor therefore just sets up members,
// and registration with the effect manager waits for Initialize.
VeObjectManager* VeObjectManager::Create()
{
    ms_instance = new VeObjectManager();
    return ms_instance;
}

void VeObjectManager::ShutDown()
{
    VeObjectManager* manager = ms_instance;
    // With the pointer already null, ObjectDestroyed does nothing for the objects that the
    // destructor deletes, so none of them calls into a manager that is half torn down.
    ms_instance = nullptr;
    if (!manager)
        return;
    manager->currentObject = nullptr;
    delete manager;
}

// Keeps a dangling current object from being read by the next bone update or booking. An object
// that is not current changes nothing.
void VeObjectManager::ObjectDestroyed(VeObject* object)
{
    // Through SetCurrentObject, so that a tracked object's last draws are
    // booked while its name still stands.
    if (ms_instance && ms_instance->currentObject == object)
        ms_instance->SetCurrentObject(nullptr);
}

VeObjectManager::VeObjectManager()
    : objects(8, 0.5f), modelCache(8, 0.5f), animationSetCache(8, 0.5f), particleGroupCache(8, 0.5f), currentObject(nullptr),
      boneHandlers(8, 0.5f), drawTracking(false), drawRecords(8, 0.5f)
{
}

// The maps of objects, models and particle groups hold plain pointers, so their values are deleted
// by hand before each Clear. Animation sets and bone handlers are held by counted pointers and are
// let go with their maps, after this body has run.
VeObjectManager::~VeObjectManager()
{
    // A script keeps the manager; its Lua values read as missing from now on.
    VeToluaObjectDied(this);
    // The effect manager must keep no name or listener entry of a manager
    // about to die (Initialize may have added the listener more than once);
    // it is not created for this.
    if (VeEffectManager::HasInstance())
        VeEffectManager::GetPtr()->UnregisterUpdateHandlerFactory(this);
    currentObject = nullptr;
    // Objects first: animated models use their model.
    VeHashMap<VeString, VeObject*>::Iterator objectIt = objects.Begin();
    while (VeHashMap<VeString, VeObject*>::Entry* entry = objectIt.Next())
        delete static_cast<VeEffectReloadListener*>(entry->value);
    objects.Clear();
    VeHashMap<VeString, ModelEntry>::Iterator modelIt = modelCache.Begin();
    while (VeHashMap<VeString, ModelEntry>::Entry* entry = modelIt.Next())
        delete entry->value.model;
    modelCache.Clear();
    VeHashMap<VeString, ParticleGroupEntry>::Iterator groupIt = particleGroupCache.Begin();
    while (VeHashMap<VeString, ParticleGroupEntry>::Entry* entry = groupIt.Next())
        delete static_cast<VeEffectReloadListener*>(entry->value.group);
    particleGroupCache.Clear();
    if (VeEffectManager::HasInstance())
    {
        VeEffectManager* effects = VeEffectManager::GetPtr();
        // Removal changes the listener list, so it is scanned anew on each pass instead of being
        // changed while iterated. With two entries and one removed per call, the third scan finds
        // none and breaks. The loop relies on each call taking out at least one entry.
        for (;;)
        {
            const VeArray<VeEffectReloadListener*>& listeners = effects->GetEffectReloadListeners();
            bool listed = false;
            for (VeEffectReloadListener* listener : listeners)
                listed = listed || listener == this;
            if (!listed)
                break;
            effects->RemoveEffectReloadListener(this);
        }
    }
}

// The effect manager is handed this manager both as a factory and as a listener, so the destructor
// has to withdraw both.
void VeObjectManager::Initialize()
{
    AddSearchPath("./");
    VeEffectManager* effects = VeEffectManager::GetPtr();
    for (const BoneAppUpdate& update : kBoneAppUpdates)
        effects->RegisterUpdateHandlerFactory(update.name, this);
    effects->AddEffectReloadListener(this);
}

void VeObjectManager::AddSearchPath(const VeString& path)
{
    searchPath.AddArchive(path);
}

// Finds scene objects only: particle groups live in particleGroupCache and are not seen here.
VeObject* VeObjectManager::GetObjectByName(const VeString& name) const
{
    VeHashMap<VeString, VeObject*>::Iterator it = objects.Find(name);
    return it != objects.End() ? it.Get()->value : nullptr;
}

// The key is the resolved full path, so two file names that resolve to one path share a model. The
// manager owns it and callers must not delete it. A file that fails to load is not entered, so the
// next call tries it again.
VeModel* VeObjectManager::LoadModel(const VeString& fileName)
{
    VeString fullPath;
    if (!searchPath.FileExists(fileName, &fullPath))
    {
        LogError("Object archive file: " + fileName + " is missing.", __LINE__);
        return nullptr;
    }
    VeHashMap<VeString, ModelEntry>::Iterator it = modelCache.Find(fullPath);
    if (it != modelCache.End())
        return it.Get()->value.model;
    VeModel* model = VeModel::LoadFromFile(fullPath);
    if (!model)
    {
        LogError("Errors in model file: " + fullPath, __LINE__);
        return nullptr;
    }
    // ReloadObjects later compares this time with the file's. The result of the read is not
    // checked: a model whose time cannot be read is cached all the same.
    int64_t time = 0;
    VeFile::GetTimeStamp(fullPath, time);
    const ModelEntry entry = {model, time};
    modelCache.Insert(fullPath, entry);
    return model;
}

// Works like LoadModel, but a missing file is a warning instead of an error, and ownership is
// counted: the cache holds a count of its own, so a set outlives its last user.
VeCountedPtr<VeAnimationSet> VeObjectManager::LoadAnimationSet(const VeString& fileName)
{
    VeString fullPath;
    if (!searchPath.FileExists(fileName, &fullPath))
    {
        LogWarning("Animation file: " + fileName + " is missing.", __LINE__);
        return VeCountedPtr<VeAnimationSet>();
    }
    VeHashMap<VeString, AnimationSetEntry>::Iterator it = animationSetCache.Find(fullPath);
    if (it != animationSetCache.End())
        return it.Get()->value.set;
    VeAnimationSet* set = VeAnimationSet::CreateFromFile(fullPath);
    if (!set)
    {
        LogError("Errors in animation file: " + fullPath, __LINE__);
        return VeCountedPtr<VeAnimationSet>();
    }
    int64_t time = 0;
    VeFile::GetTimeStamp(fullPath, time);
    AnimationSetEntry entry;
    entry.set = VeCountedPtr<VeAnimationSet>(set);
    entry.fileTime = time;
    animationSetCache.Insert(fullPath, entry);
    return entry.set;
}

// The name decides before any file is looked at: if "hero" exists, a call with another model file
// returns the existing object unchanged. A model that cannot be loaded stops the creation with
// nothing entered, while a failed animation set just leaves the new object without one.
VeAnimatedModel* VeObjectManager::CreateAnimatedModel(const VeString& name, const VeString& modelFile,
                                                      const VeString& animationFile)
{
    // Only animated models are ever entered.
    if (VeObject* existing = GetObjectByName(name))
        return static_cast<VeAnimatedModel*>(existing);
    VeModel* model = LoadModel(modelFile);
    if (!model)
        return nullptr;
    VeCountedPtr<VeAnimationSet> set;
    if (!animationFile.IsEmpty())
    {
        set = LoadAnimationSet(animationFile);
        if (!set.IsValid())
            LogWarning("Unable to load animations for object named: " + name, __LINE__);
    }
    // The object is given a raw pointer to the set. The cache still holds a count, so the set is
    // not freed when the local pointer goes at the end of this function.
    VeAnimatedModel* object = new VeAnimatedModel(name, model, set.get());
    objects.Insert(name, object);
    return object;
}

VeParticleGroup* VeObjectManager::CreateParticleGroup(const VeString& name, const VeString& particleFile,
                                                      const VeString& animationFile)
{
    return CreateParticleGroup(name, particleFile, animationFile, VeDefaultParticleBufferManager::GetInstance());
}

// A group already cached under the name is returned whatever files or buffer manager are passed.
// As groups are keyed by name, two names with the same particle file get two groups, each loaded
// on its own.
VeParticleGroup* VeObjectManager::CreateParticleGroup(const VeString& name, const VeString& particleFile,
                                                      const VeString& animationFile,
                                                      VeParticleBufferManager* bufferManager)
{
    if (GetObjectByName(name))
    {
        LogError("An object named: " + name + " already exists, and it is a different kind of object.", __LINE__);
        return nullptr;
    }
    // A group made once under a name is the group of that name: a second
    // load would leave the first one unreloaded and never deleted.
    VeHashMap<VeString, ParticleGroupEntry>::Iterator cached = particleGroupCache.Find(name);
    if (cached != particleGroupCache.End())
        return cached.Get()->value.group;
    VeString fullPath;
    if (!searchPath.FileExists(particleFile, &fullPath))
    {
        LogError("Particle file: " + particleFile + " is missing.", __LINE__);
        return nullptr;
    }
    VeCountedPtr<VeAnimationSet> set;
    if (!animationFile.IsEmpty())
    {
        VeString animationPath;
        // This look-up tells a missing file, which refuses the group, from one that exists but
        // does not load, which gives a group without animations. LoadAnimationSet takes the
        // search-path name and resolves it again.
        if (!searchPath.FileExists(animationFile, &animationPath))
        {
            LogWarning("Animation file: " + animationFile + " is missing.", __LINE__);
            return nullptr;
        }
        set = LoadAnimationSet(animationFile);
        if (!set.IsValid())
            LogWarning("Unable to load animations for particle system named: " + name, __LINE__);
    }
    VeParticleGroup* group = VeParticleGroup::CreateFromFile(bufferManager, name, fullPath, set);
    if (!group)
        return nullptr;
    // The full path and the set are stored with the group because ReloadObjects has to pass both
    // to its Reload.
    ParticleGroupEntry entry;
    entry.group = group;
    entry.particleFile = fullPath;
    entry.set = set;
    entry.fileTime = 0;
    VeFile::GetTimeStamp(fullPath, entry.fileTime);
    particleGroupCache.Set(name, entry);
    return group;
}

// The order matters: animated models first release their model state, then sets, models and groups
// are reloaded, and last the animated models build their state again. A file that fails is skipped
// with continue and not with a return, so the rebuild loop is still reached and no animated model
// stays released.
void VeObjectManager::ReloadObjects(bool force)
{
    LogProgress("Starting object reload.");
    VeHashMap<VeString, VeObject*>::Iterator objectIt = objects.Begin();
    while (VeHashMap<VeString, VeObject*>::Entry* entry = objectIt.Next())
        if (entry->value && entry->value->GetObjectType() == VE_OBJECT_ANIMATED_MODEL)
            static_cast<VeAnimatedModel*>(entry->value)->ReleaseModelState();

    VeHashMap<VeString, AnimationSetEntry>::Iterator setIt = animationSetCache.Begin();
    while (VeHashMap<VeString, AnimationSetEntry>::Entry* entry = setIt.Next())
    {
        const VeString& path = entry->key;
        int64_t time = 0;
        if (!VeFile::GetTimeStamp(path, time))
        {
            LogError("Animation file: " + path + " is missing.", __LINE__);
            continue;
        }
        // With a stored time of 100, a file time of 100 is skipped and 101 is loaded; force loads
        // both.
        if (!force && time <= entry->value.fileTime)
        {
            LogProgress("Skipping unchanged animation set: " + path);
            continue;
        }
        // The file is read into a separate set first, so one that fails to load leaves the cached
        // curves and the stored time as they were, and the next reload tries again.
        VeAnimationSet* newSet = VeAnimationSet::CreateFromFile(path);
        if (!newSet)
        {
            LogError("Failed to reload animation set from file: " + path, __LINE__);
            continue;
        }
        // In place: every holder of the set sees the new curves.
        entry->value.fileTime = time;
        entry->value.set->Clear();
        entry->value.set->AddCurvesFromSet(*newSet);
        LogProgress("Re-loaded animation set: " + path);
        // No counted pointer ever took newSet, so it is deleted by hand once its curves have been
        // added to the cached set.
        delete newSet;
    }

    VeHashMap<VeString, ModelEntry>::Iterator modelIt = modelCache.Begin();
    while (VeHashMap<VeString, ModelEntry>::Entry* entry = modelIt.Next())
    {
        const VeString& path = entry->key;
        int64_t time = 0;
        if (!VeFile::GetTimeStamp(path, time))
        {
            LogError("Model file: " + path + " is missing.", __LINE__);
            continue;
        }
        if (!force && time <= entry->value.fileTime)
        {
            LogProgress("Skipping unchanged model: " + path);
            continue;
        }
        // A failed reload keeps the old time, so the next reload tries again.
        if (!entry->value.model->Reload())
        {
            LogError("Failed to reload model from file: " + path, __LINE__);
            continue;
        }
        entry->value.fileTime = time;
        LogProgress("Re-loaded model: " + path);
    }

    // Each group on its own: a failed reload leaves that group empty.
    VeHashMap<VeString, ParticleGroupEntry>::Iterator groupIt = particleGroupCache.Begin();
    while (VeHashMap<VeString, ParticleGroupEntry>::Entry* entry = groupIt.Next())
    {
        const VeString& name = entry->key;
        ParticleGroupEntry& group = entry->value;
        int64_t time = 0;
        // Unlike a set or a model, a group whose file time cannot be read is not skipped: the
        // reload is tried anyway.
        const bool timeRead = VeFile::GetTimeStamp(group.particleFile, time);
        if (timeRead && !force && time <= group.fileTime)
        {
            LogProgress("Skipping unchanged particle group: " + name);
            continue;
        }
        if (!group.group->Reload(group.particleFile, group.set))
        {
            LogError("Failed to reload particle group from file: " + name, __LINE__);
            // The stored time stays as it was, so the next reload does not take this group for
            // unchanged.
            continue;
        }
        // A time that could not be read leaves the stored one.
        if (timeRead)
            group.fileTime = time;
        LogProgress("Re-loaded paritcle group: " + name);
    }

    objectIt = objects.Begin();
    while (VeHashMap<VeString, VeObject*>::Entry* entry = objectIt.Next())
        if (entry->value && entry->value->GetObjectType() == VE_OBJECT_ANIMATED_MODEL)
            static_cast<VeAnimatedModel*>(entry->value)->RebuildModelState();
    LogProgress("Object re-load complete.");
}

// The switch belongs to the effect manager and not to one object, so app-updates have to come back
// on after the loop, or later draws would get no bone data. They are switched on whatever their
// state was before.
void VeObjectManager::WarmGPUCaches()
{
    VeEffectManager* effects = VeEffectManager::GetPtr();
    effects->EnableAppUpdates(false);
    VeHashMap<VeString, VeObject*>::Iterator it = objects.Begin();
    while (VeHashMap<VeString, VeObject*>::Entry* entry = it.Next())
        if (entry->value && entry->value->GetObjectType() == VE_OBJECT_ANIMATED_MODEL)
            static_cast<VeAnimatedModel*>(entry->value)->WarmGPUCache();
    effects->EnableAppUpdates(true);
}

// The snapshot is not moved forward here, so a second call without a new one would count the same
// draws twice. SetCurrentObject avoids that by changing the current object or renewing its
// snapshot right after, EndDrawTracking by clearing the records.
void VeObjectManager::BookCurrentObject()
{
    if (!currentObject)
        return;
    VeHashMap<VeString, DrawRecord>::Iterator it = drawRecords.Find(currentObject->GetName());
    // This happens when tracking was switched on while the object was already current. There is no
    // snapshot to measure from, so its draws up to the next change go uncounted.
    if (it == drawRecords.End())
        return;
    DrawRecord& record = it.Get()->value;
    uint32_t now[DrawRecord::COUNT];
    ReadStats(now);
    // With start at 100 and now at 103, three are added. Unsigned subtraction also gives the right
    // difference when a counter has wrapped once since the snapshot.
    for (int i = 0; i < DrawRecord::COUNT; ++i)
        record.totals[i] += now[i] - record.start[i];
}

// The old object is booked before the pointer changes, because BookCurrentObject takes the
// record's name from currentObject. Setting the same object again books it and starts a new
// snapshot. After null, whatever the statistics move belongs to no object until the next one is
// set.
void VeObjectManager::SetCurrentObject(VeObject* object)
{
    if (drawTracking)
        BookCurrentObject();
    currentObject = object;
    if (!object || !drawTracking)
        return;
    const DrawRecord empty = {};
    VeHashMap<VeString, DrawRecord>::Iterator it = drawRecords.Insert(object->GetName(), empty);
    ReadStats(it.Get()->value.start);
}

// BookCurrentObject does not look at the tracking flag, so an object still current is counted up
// to this call. It also stays current afterwards, for the bone handlers.
void VeObjectManager::EndDrawTracking()
{
    drawTracking = false;
    BookCurrentObject();
    if (drawRecords.GetCount() > 0)
    {
        VeString text("\nObjects Drawn:   ( DrawIndexed:DrawNonIndexed\tPoints:Lines:Triangles )\n");
        VeHashMap<VeString, DrawRecord>::Iterator it = drawRecords.Begin();
        while (VeHashMap<VeString, DrawRecord>::Entry* entry = it.Next())
        {
            const DrawRecord& r = entry->value;
            // An object with 3 indexed calls and 1200 triangles gets its name, then 3:0, then
            // 0:0:1200.
            text.AppendFormat("%s\t: %u:%u\t%u:%u:%u\n", entry->key.GetText(), r.totals[DrawRecord::DRAW_INDEXED],
                              r.totals[DrawRecord::DRAW_NON_INDEXED], r.totals[DrawRecord::POINTS],
                              r.totals[DrawRecord::LINES], r.totals[DrawRecord::TRIANGLES]);
        }
        VeLogManager::GetRef()->Log(text, VE_LOG_INFO);
    }
    drawRecords.Clear();
}

// The parameter is checked before the shared handler is looked up, so a second parameter of a
// known name is checked as well. A name outside the table gives an empty pointer without a log
// line, while a wrong type or size is logged.
VeUpdateHandlerPtr VeObjectManager::CreateUpdateHandler(const VeString& appUpdateName,
                                                        VeEffectParameter::ParameterDataType dataType,
                                                        uint32_t arraySize, const VeAnnotationMap*)
{
    const BoneAppUpdate* update = nullptr;
    for (const BoneAppUpdate& candidate : kBoneAppUpdates)
        if (appUpdateName == candidate.name)
            update = &candidate;
    if (!update)
        return VeUpdateHandlerPtr();
    if (update->is4x3)
    {
        // Zero needs its own test because 0 % 3 is 0. A size of 210 passes and holds 70 bones; 211
        // is refused, as its last bone would lack two rows.
        if (dataType != VeEffectParameter::VECTOR || arraySize == 0 || arraySize % 3 != 0)
        {
            LogError("Bones4x3 app-update variable must be a vec4 array whose size is a multiple of 3", __LINE__);
            return VeUpdateHandlerPtr();
        }
    }
    else if (dataType != VeEffectParameter::MATRIX)
    {
        LogError("Bones app-update variables must be matrix-typed.", __LINE__);
        return VeUpdateHandlerPtr();
    }
    VeHashMap<VeString, VeUpdateHandlerPtr>::Iterator it = boneHandlers.Find(appUpdateName);
    if (it != boneHandlers.End())
        return it.Get()->value;
    // One handler can serve many parameters because it stores no object and asks for the current
    // one at each update.
    VeUpdateHandlerPtr handler(new VeObjectUpdateHandler(update->kind, update->is4x3));
    boneHandlers.Insert(appUpdateName, handler);
    return handler;
}

// Models are told before objects, so an animated model hears of the reload after the model it was
// made from.
void VeObjectManager::OnEffectReload(VeEffectPtr oldEffect, VeEffectPtr newEffect)
{
    VeHashMap<VeString, ModelEntry>::Iterator modelIt = modelCache.Begin();
    while (VeHashMap<VeString, ModelEntry>::Entry* entry = modelIt.Next())
        entry->value.model->OnEffectReload(oldEffect, newEffect);
    VeHashMap<VeString, ParticleGroupEntry>::Iterator groupIt = particleGroupCache.Begin();
    while (VeHashMap<VeString, ParticleGroupEntry>::Entry* entry = groupIt.Next())
        entry->value.group->OnEffectReload(oldEffect, newEffect);
    VeHashMap<VeString, VeObject*>::Iterator objectIt = objects.Begin();
    while (VeHashMap<VeString, VeObject*>::Entry* entry = objectIt.Next())
        if (entry->value)
            entry->value->OnEffectReload(oldEffect, newEffect);
}
