/*
 * Owns cameras by name, tracks the active one and hands out the handlers that feed camera values
 * to effect parameters. Initialize registers the names in the table with the effect manager;
 * CreateUpdateHandler then turns a name and data type into a kind and reuses a cached handler
 * where it can. Handlers carry a camera name and not a pointer, so cameras can be created and
 * destroyed without touching the handler cache.
 */
#include "scene/VeCameraManager.h"

#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffectManager.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeToluaObjects.h"
#include "scene/VeCamera.h"

VeCameraManager* VeCameraManager::ms_instance = nullptr;

namespace
{

// The camera app-update names, registered in this order, with their kinds
// and the data type a parameter must have to be served.
struct AppUpdate
{
    const char* name;
    int32_t kind;
    VeEffectParameter::ParameterDataType type;
};
const AppUpdate kAppUpdates[] = {
    {"ViewProjMatrix", VeCameraUpdateHandler::VIEW_PROJ_MATRIX, VeEffectParameter::MATRIX},
    {"ViewProjMatrixInverse", VeCameraUpdateHandler::VIEW_PROJ_MATRIX_INVERSE, VeEffectParameter::MATRIX},
    {"ViewProjTextureMatrix", VeCameraUpdateHandler::VIEW_PROJ_TEXTURE_MATRIX, VeEffectParameter::MATRIX},
    {"ViewMatrix", VeCameraUpdateHandler::VIEW_MATRIX, VeEffectParameter::MATRIX},
    {"ViewMatrixInverse", VeCameraUpdateHandler::VIEW_MATRIX_INVERSE, VeEffectParameter::MATRIX},
    {"ProjMatrix", VeCameraUpdateHandler::PROJ_MATRIX, VeEffectParameter::MATRIX},
    {"ProjMatrixInverse", VeCameraUpdateHandler::PROJ_MATRIX_INVERSE, VeEffectParameter::MATRIX},
    {"CameraPosition", VeCameraUpdateHandler::CAMERA_POSITION, VeEffectParameter::VECTOR},
    {"CameraProjParams", VeCameraUpdateHandler::CAMERA_PROJ_PARAMS, VeEffectParameter::VECTOR},
};

} // namespace

VeCameraManager* VeCameraManager::Create()
{
    // Construction registers nothing; the app-update names reach the effect manager only through
    // Initialize.
    ms_instance = new VeCameraManager();
    return ms_instance;
}

void VeCameraManager::ShutDown()
{
    // Forgotten first, so that the cameras dying below find no manager to
    // report to and nothing can reach a half-destroyed one.
    VeCameraManager* manager = ms_instance;
    ms_instance = nullptr;
    delete manager;
}

void VeCameraManager::CameraDestroyed(const VeCamera* camera)
{
    // Once ShutDown has cleared ms_instance, the first test fails and the dying manager's members
    // are not read.
    if (ms_instance && ms_instance->activeCamera == camera)
        ms_instance->activeCamera = nullptr;
}

VeCameraManager::VeCameraManager() : cameras(8, 0.5f), activeCamera(nullptr), updateHandlers(8, 0.5f) {}

VeCameraManager::~VeCameraManager()
{
    // A script keeps the manager; its Lua values read as missing from now on.
    VeToluaObjectDied(this);
    // The effect manager must not keep a factory that is about to die; it
    // is not created for this when it does not exist.
    if (VeEffectManager::HasInstance())
        VeEffectManager::GetPtr()->UnregisterUpdateHandlerFactory(this);
    activeCamera = nullptr;
    VeHashMap<VeString, VeCamera*>::Iterator it = cameras.Begin();
    // Each camera's destructor calls CameraDestroyed, which does not touch this map, so deleting
    // while iterating leaves the iteration intact. The entries dangle only until the Clear below.
    while (VeHashMap<VeString, VeCamera*>::Entry* entry = it.Next())
        delete entry->value;
    cameras.Clear();
    // Drops the manager's references only; a handler that a parameter still holds lives on.
    updateHandlers.Clear();
}

void VeCameraManager::Initialize()
{
    VeEffectManager* effects = VeEffectManager::GetPtr();
    for (const AppUpdate& update : kAppUpdates)
        effects->RegisterUpdateHandlerFactory(update.name, this);
}

VeCamera* VeCameraManager::CreateCamera(const VeString& name)
{
    VeHashMap<VeString, VeCamera*>::Iterator it = cameras.Find(name);
    if (it != cameras.End())
        return it.Get()->value;
    VeCamera* camera = new VeCamera();
    cameras.Insert(name, camera);
    return camera;
}

VeCamera* VeCameraManager::GetCameraByName(const VeString& name) const
{
    VeHashMap<VeString, VeCamera*>::Iterator it = cameras.Find(name);
    return it != cameras.End() ? it.Get()->value : nullptr;
}

VeString VeCameraManager::GetCameraName(const VeCamera* camera) const
{
    // The map is keyed by name, so finding a camera by pointer means walking every entry until one
    // matches.
    VeHashMap<VeString, VeCamera*>::Iterator it = cameras.Begin();
    while (VeHashMap<VeString, VeCamera*>::Entry* entry = it.Next())
        if (entry->value == camera)
            return entry->key;
    VeLogManager::GetRef()->Log("Can't find name for camera", VE_LOG_WARNING, __FILE__, __LINE__);
    return VeString();
}

void VeCameraManager::DestroyCamera(VeCamera* camera)
{
    VeHashMap<VeString, VeCamera*>::Iterator it = cameras.Begin();
    while (VeHashMap<VeString, VeCamera*>::Entry* entry = it.Next())
    {
        // The argument is only compared until it matches an owned entry, so null or a camera owned
        // elsewhere ends at the error log and is not deleted.
        if (entry->value != camera)
            continue;
        // The key is copied: erasing frees the entry that holds it.
        const VeString name = entry->key;
        // If this is the active camera, its destructor clears activeCamera through
        // CameraDestroyed. Handlers cached under the name stay and will find a later camera
        // created with the same name.
        delete camera;
        cameras.Erase(name);
        return;
    }
    VeLogManager::GetRef()->Log("Couldn't find camera to be destroyed.", VE_LOG_ERROR, __FILE__, __LINE__);
}

VeUpdateHandlerPtr VeCameraManager::CreateUpdateHandler(const VeString& appUpdateName,
                                                        VeEffectParameter::ParameterDataType dataType, uint32_t,
                                                        const VeAnnotationMap* annotations)
{
    const VeString cameraName = annotations ? annotations->GetString("CameraName", "") : VeString();
    // Kinds start at 0, so -1 marks no match. "CameraPosition" with VECTOR gives kind 7; with
    // MATRIX the kind stays -1 and an empty pointer goes back.
    int32_t kind = -1;
    for (const AppUpdate& update : kAppUpdates)
        if (appUpdateName == update.name && dataType == update.type)
            kind = update.kind;
    if (kind < 0)
        return VeUpdateHandlerPtr();

    HandlerPtr handler = FindUpdateHandler(cameraName, kind);
    if (!handler.IsValid())
    {
        handler = HandlerPtr(new VeCameraUpdateHandler(kind, cameraName));
        updateHandlers[cameraName].PushBack(handler);
    }
    return handler;
}

// A list holds at most one handler of each kind, because CreateUpdateHandler adds one only after
// this search has failed.
VeCameraManager::HandlerPtr VeCameraManager::FindUpdateHandler(const VeString& cameraName, int32_t kind) const
{
    VeHashMap<VeString, HandlerList>::Iterator it = updateHandlers.Find(cameraName);
    if (it == updateHandlers.End())
        return HandlerPtr();
    for (const HandlerPtr& handler : it.Get()->value)
        if (handler->GetKind() == kind)
            return handler;
    return HandlerPtr();
}
