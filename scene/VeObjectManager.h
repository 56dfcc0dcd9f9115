#pragma once
// The process-wide keeper of scene objects. It creates animated models by
// name from object archives and animation sets, caches every model and set
// it loaded (with the file's time) and reloads them in place when their
// files change, warms GPU caches by drawing every model once, and passes
// effect reloads on. It holds the object that is being drawn (the current
// object, which the bone and light app-updates and the draw tracking read)
// and, on request, counts the draw calls and primitives that each object
// issues in one frame and logs the list.

#include <cstdint>

#include "EffectManager/VeEffectReloadListener.h"
#include "EffectManager/VeUpdateHandlerFactory.h"
#include "foundation/VeCountedPtr.h"
#include "foundation/VeHashMap.h"
#include "foundation/VeSearchPath.h"
#include "foundation/VeString.h"

class VeAnimatedModel;
class VeAnimationSet;
class VeModel;
class VeObject;
class VeParticleBufferManager;
class VeParticleGroup;

class VeObjectManager : public VeUpdateHandlerFactory, public VeEffectReloadListener
{
public:
    // The draw counts of one object name: the totals, then the same five
    // frame statistics as they stood when the object last became current.
    struct DrawRecord
    {
        // Indexes of both halves, in this order.
        enum
        {
            DRAW_INDEXED = 0,
            DRAW_NON_INDEXED,
            POINTS,
            LINES,
            TRIANGLES,
            COUNT
        };
        uint32_t totals[COUNT];
        uint32_t start[COUNT];
    };

    struct ModelEntry
    {
        VeModel* model; // owned
        int64_t fileTime;
    };
    // The set is counted without an owner, so the cache keeps it until
    // shut-down.
    struct ParticleGroupEntry
    {
        VeParticleGroup* group; // owned
        VeString particleFile;  // full path
        VeCountedPtr<VeAnimationSet> set;
        int64_t fileTime;
    };
    struct AnimationSetEntry
    {
        VeCountedPtr<VeAnimationSet> set;
        int64_t fileTime;
    };

    // The manager, created empty on the first call.
    static VeObjectManager* GetPtr() { return ms_instance ? ms_instance : Create(); }
    static VeObjectManager* GetRef() { return GetPtr(); }
    // Whether the manager exists; never creates it.
    static bool HasInstance() { return ms_instance != nullptr; }
    // Forgets the manager and its current object, then deletes it, so that
    // objects destroyed on the way find no manager.
    static void ShutDown();
    // Called by every object's destructor: a destroyed object is current no
    // more. Creates no manager.
    static void ObjectDestroyed(VeObject* object);

    ~VeObjectManager() override;

    // Adds "./" to the search path, registers the six bone app-update names
    // and listens to effect reloads.
    void Initialize();
    // A zip archive or a directory, asked after those already there.
    void AddSearchPath(const VeString& path);
    VeObject* GetObjectByName(const VeString& name) const;
    // The object already made under name, else a new animated model of the
    // (cached) model and animation set; an empty animationFile means none.
    // Null after logging.
    VeAnimatedModel* CreateAnimatedModel(const VeString& name, const VeString& modelFile,
                                         const VeString& animationFile);
    // The particle group cached under name, else a new group loaded from the
    // particle archive with the (cached) animation set; an empty
    // animationFile means none, a missing one refuses the group. The first
    // form uses the process-wide default buffer manager. Null after logging.
    VeParticleGroup* CreateParticleGroup(const VeString& name, const VeString& particleFile,
                                         const VeString& animationFile);
    VeParticleGroup* CreateParticleGroup(const VeString& name, const VeString& particleFile,
                                         const VeString& animationFile, VeParticleBufferManager* bufferManager);
    const VeHashMap<VeString, ParticleGroupEntry>& GetParticleGroups() const { return particleGroupCache; }
    // Reloads the animation sets and models whose files are newer than
    // when they were read (all of them when forced), in place.
    void ReloadObjects(bool force = false);
    // Draws every animated model once with app-updates off.
    void WarmGPUCaches();
    // Cached loads by search-path name; null (empty) after logging.
    VeModel* LoadModel(const VeString& fileName);
    VeCountedPtr<VeAnimationSet> LoadAnimationSet(const VeString& fileName);

    // Drawing code makes an object current at the start of each draw and
    // sets null when it ends. While tracking, the frame statistics that
    // moved while an object was current are booked to its name.
    void SetCurrentObject(VeObject* object);
    VeObject* GetCurrentObject() const { return currentObject; }

    void StartDrawTracking() { drawTracking = true; }
    // Stops tracking, books the current object, logs the report when any
    // object was drawn and forgets every record.
    void EndDrawTracking();
    bool IsDrawTracking() const { return drawTracking; }
    const VeHashMap<VeString, DrawRecord>& GetDrawRecords() const { return drawRecords; }

    // The bone app-updates: the parameter is checked (matrices, or float4
    // arrays of a non-zero multiple of 3 for the 4x3 names) and every
    // parameter of one name shares one handler.
    VeUpdateHandlerPtr CreateUpdateHandler(const VeString& appUpdateName,
                                           VeEffectParameter::ParameterDataType dataType, uint32_t arraySize,
                                           const VeAnnotationMap* annotations) override;
    // Passes the reload on to everything the manager caches.
    void OnEffectReload(VeEffectPtr oldEffect, VeEffectPtr newEffect) override;

private:
    VeObjectManager();
    VeObjectManager(const VeObjectManager&) = delete;
    VeObjectManager& operator=(const VeObjectManager&) = delete;
    static VeObjectManager* Create();

    // Adds what the frame statistics moved since the current object's
    // snapshot to its record, when it has one.
    void BookCurrentObject();

    VeHashMap<VeString, VeObject*> objects; // owned
    VeHashMap<VeString, ModelEntry> modelCache;
    VeHashMap<VeString, AnimationSetEntry> animationSetCache;
    VeHashMap<VeString, ParticleGroupEntry> particleGroupCache;
    VeObject* currentObject;
    VeHashMap<VeString, VeUpdateHandlerPtr> boneHandlers;
    VeSearchPath searchPath;
    bool drawTracking;
    VeHashMap<VeString, DrawRecord> drawRecords;

    static VeObjectManager* ms_instance;
};
