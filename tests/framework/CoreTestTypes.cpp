#include "tests/framework/CoreTestTypes.h"

#include <string>

#include "EffectManager/VeEffectManager.h"
#include "foundation/VeMemory.h"
#include "d3d10_hooks.h"
#include "graphics/VeWindowManager.h"
#include "scene/VeCameraManager.h"
#include "scene/VeManualCameraController.h"
#include "scene/VeLight.h"
#include "scene/VeObjectLightTable.h"

bool CoreTestStartDrawing()
{
    VeCameraManager* cameras = VeCameraManager::GetPtr();
    cameras->Initialize();
    cameras->SetActiveCamera(cameras->CreateCamera("Eye"));
    VeEffectManager::GetRef()->AddSearchPath(VELKO_DEMO_EFFECTS);
    return VeEffectManager::GetRef()->LoadEffect("Global/gLightVisualizer.vefx").IsValid();
}

void CoreTestStopDrawing()
{
    VeD3D10Hooks::SetCallLogging(false);
    VeCameraManager::ShutDown();
    VeEffectManager::ShutDown();
}

void CoreTestStartCallLog()
{
    VeD3D10Hooks::ClearCallLog();
    VeD3D10Hooks::SetCallLogging(true);
}

namespace
{
bool IsCallOf(const std::string& entry, const VeString& name)
{
    size_t length = name.GetLength();
    return entry.compare(0, length, name.GetText()) == 0 && entry.size() > length && entry[length] == '(';
}
}  // namespace

uint32_t CoreTestCountCalls(const VeString& name)
{
    uint32_t count = 0;
    for (const std::string& entry : VeD3D10Hooks::GetCallLog())
        count += IsCallOf(entry, name) ? 1 : 0;
    return count;
}

VeString CoreTestLastCall(const VeString& name)
{
    VeString last;
    for (const std::string& entry : VeD3D10Hooks::GetCallLog())
        if (IsCallOf(entry, name))
            last = entry.c_str();
    return last;
}

uint32_t CoreTestLightsOf(VeObjectLightTable* table, const VeObject* object)
{
    return table ? table->GetLights(object).GetCount() : 0;
}

VeLightControllerPtr CoreTestMakeController()
{
    VeAnimationCurvePtr none;
    return VeLightControllerPtr(
        new VeLightController(none, none, none, none, none, none, none, none, none, none, none));
}

bool CoreTestSameController(const VeLight* a, const VeLight* b)
{
    return a && b && a->GetController().get() == b->GetController().get();
}

int32_t CoreTestControllerCount(const VeLight* light)
{
    if (!light)
        return 0;
    VeLightControllerPtr controller = light->GetController();
    return controller.get() ? controller.GetCount() - 1 : 0;
}

bool CoreTestDispatchKey(int32_t key)
{
    VeKeyEvent event(key, -1, 0);
    VeWindowManager::GetRef()->DispatchKeyEvent(&event, VeWindowManager::KEY_EVENT_PRESSED);
    return event.IsAccepted();
}

void CoreTestPitchYaw(const VeCamera* camera, float& pitch, float& yaw)
{
    pitch = yaw = 0.0f;
    if (camera)
        VeManualCameraController::ComputePitchAndYaw(camera->GetViewMatrix(), pitch, yaw);
}
