#pragma once
// The process-wide owner of named cameras. It keeps the active camera that
// drawing code reads (any camera, also one it does not own: a script's or a
// spot light's) and is the factory of the camera app-update names.

#include <cstdint>

#include "EffectManager/VeUpdateHandlerFactory.h"
#include "foundation/VeHashMap.h"
#include "foundation/VeString.h"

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

    // No camera app-update is served yet: every name gets no handler.
    VeUpdateHandlerPtr CreateUpdateHandler(const VeString& appUpdateName,
                                           VeEffectParameter::ParameterDataType dataType, uint32_t arraySize,
                                           const VeAnnotationMap* annotations) override;

private:
    VeCameraManager();
    VeCameraManager(const VeCameraManager&) = delete;
    VeCameraManager& operator=(const VeCameraManager&) = delete;
    static VeCameraManager* Create();

    VeHashMap<VeString, VeCamera*> cameras;
    VeCamera* activeCamera;

    static VeCameraManager* ms_instance;
};
