#include "tests/framework/CoreTestTypes.h"

#include <string>

#include "EffectManager/VeEffectManager.h"
#include "foundation/VeClock.h"
#include "foundation/VeMemory.h"
#include "foundation/VeTimeSource.h"
#include "d3d10_hooks.h"
#include "graphics/VeWindowManager.h"
#include "scene/VeCameraManager.h"
#include "scene/VeManualCameraController.h"
#include "scene/VeLight.h"
#include "scene/VeObjectLightTable.h"
#include "tests/framework/scene_fixture.h"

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

namespace
{
class ManualTimeSource : public VeTimeSource
{
public:
    double GetTime() override { return now; }
    double now = 0;
};

ManualTimeSource& Source()
{
    static ManualTimeSource source;
    return source;
}

VeClock& Clock()
{
    static VeClock clock(&Source());
    return clock;
}
}  // namespace

VeClock* CoreTestManualClock()
{
    static bool started = false;
    if (!started)
    {
        // A clock's first step only takes the source's time.
        Clock().SetSmoothTime(false);
        Clock().FrameStep();
        started = true;
    }
    return &Clock();
}

void CoreTestStepClock(double seconds)
{
    Source().now += seconds;
    Clock().FrameStep();
}

bool CoreTestWriteSquareModel(const VeString& path, const VeString& effect, const VeString& technique, float x,
                              float y)
{
    return velko_test::WriteSquareModel(path.GetText(), effect.GetText(), technique.GetText(), x, y);
}

bool CoreTestWriteFlypath(const VeString& path, float length, float fromX, float toX, float z)
{
    return velko_test::WriteFlypath(path.GetText(), length, {fromX, 0, z}, {toX, 0, z});
}

bool CoreTestWriteLightSet(const VeString& path, const VeString& name, float x, float y, float z)
{
    return velko_test::WriteLightSet(path.GetText(), name.GetText(), {1, 1, 1, 1}, {x, y, z});
}

bool CoreTestWriteCameraCurves(const VeString& path, float length)
{
    return velko_test::AnimSetBuilder::Write(path.GetText(),
                                             velko_test::AnimSetBuilder::Packed(velko_test::AnimSetBuilder::FlyPath(length)));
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
