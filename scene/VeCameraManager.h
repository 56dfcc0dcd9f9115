#pragma once
// The process-wide owner of named cameras. It keeps the active camera that
// drawing code reads (any camera, also one it does not own: a script's or a
// spot light's) and is the factory of the camera app-update names.

#include <cstdint>

#include "EffectManager/VeUpdateHandlerFactory.h"
#include "foundation/VeHashMap.h"
#include "foundation/VeList.h"
#include "foundation/VeString.h"
#include "scene/VeCameraUpdateHandler.h"

class VeCamera;

class VeCameraManager : public VeUpdateHandlerFactory
{
public:
    // The manager, created empty on the first call.
    static VeCameraManager* GetPtr() { return ms_instance ? ms_instance : Create(); }
    static VeCameraManager& GetRef() { return *GetPtr(); }
    // Whether the manager exists; never creates it.
    static bool HasInstance() { return ms_instance != nullptr; }
    // Forgets the manager, then deletes it with every camera it owns.
    static void ShutDown();
    // Called by every camera's destructor: a destroyed camera is never
    // handed out as the active one. Creates no manager.
    static void CameraDestroyed(const VeCamera* camera);

    ~VeCameraManager() override;

    // Registers the manager with the effect manager under the camera
    // app-update names.
    void Initialize();

    // The camera of that name (unchanged) when there is one, else a new
    // default camera entered under the name. The active camera is kept.
    VeCamera* CreateCamera(const VeString& name);
    // The camera or null.
    VeCamera* GetCameraByName(const VeString& name) const;
    // The name the camera is entered under; empty, with a warning, when the
    // manager does not hold it.
    VeString GetCameraName(const VeCamera* camera) const;
    // Null is allowed; the camera is not owned.
    void SetActiveCamera(VeCamera* camera) { activeCamera = camera; }
    VeCamera* GetActiveCamera() const { return activeCamera; }
    // Deletes one of the manager's cameras; an unknown camera is an error
    // and nothing is deleted.
    void DestroyCamera(VeCamera* camera);

    // The camera app-updates: the handler of the name and the parameter's
    // "CameraName" annotation (none, or not a string: the active camera).
    // Parameters of one camera name and kind share one handler. A name with
    // the wrong data type gets no handler, silently.
    VeUpdateHandlerPtr CreateUpdateHandler(const VeString& appUpdateName,
                                           VeEffectParameter::ParameterDataType dataType, uint32_t arraySize,
                                           const VeAnnotationMap* annotations) override;

private:
    VeCameraManager();
    VeCameraManager(const VeCameraManager&) = delete;
    VeCameraManager& operator=(const VeCameraManager&) = delete;
    static VeCameraManager* Create();

    typedef VeCountedPtr<VeCameraUpdateHandler> HandlerPtr;
    typedef VeList<HandlerPtr> HandlerList;
    // The cached handler of the camera name and kind, or an empty pointer.
    HandlerPtr FindUpdateHandler(const VeString& cameraName, int32_t kind) const;

    VeHashMap<VeString, VeCamera*> cameras;
    VeCamera* activeCamera;
    // Camera name (empty: the active camera) -> the handlers made for it.
    VeHashMap<VeString, HandlerList> updateHandlers;

    static VeCameraManager* ms_instance;
};
