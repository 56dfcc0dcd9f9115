/*
 * Gives tests plain functions that start parts of the engine, drive them and read back what
 * happened. The managers are shared singletons: the drawing and font helpers both add to the same
 * effect manager, but only the drawing stop shuts it down. Call lookups scan one shared log, which
 * starting a log empties, so counts cover what was logged since. The clock helpers share one
 * static clock and time source, while the font scene lives behind a file-level pointer from start
 * to stop.
 */
#include "tests/framework/CoreTestTypes.h"

#include <string>

#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParameter.h"
#include "foundation/VeClock.h"
#include "foundation/VeTimeSource.h"
#include "d3d10_hooks.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeMemory.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeRenderManager.h"
#include "graphics/VeWindowManager.h"
#include "overlays/D3D10/VeD3DX10Font.h"
#include "overlays/VeCustomFont.h"
#include "scene/VeCameraManager.h"
#include "scene/VeLight.h"
#include "scene/VeManualCameraController.h"
#include "scene/VeObjectLightTable.h"
#include "tests/framework/scene_fixture.h"
#include "tests/fixtures/FontArchiveBuilder.h"
#include "tests/foundation/file_test_support.h"
#include "tests/graphics/gpu_test_support.h"

// The search path has to be added before the load, which names the effect by a relative path. The
// result is false when the effect handle is not valid; the camera is active by then all the same.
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
// An entry matches when the name is followed directly by '('. So "ID3D10Device::Draw" does not
// match an "ID3D10Device::DrawIndexed(" entry, whose character at index 18 is 'I'.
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
    // Each match overwrites the one before, so the entry nearest the end of the log wins; without
    // a match the default-constructed string is returned.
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

// Compares the addresses behind the handles, so two lights that both lack a controller count as
// the same, while a null light gives false.
bool CoreTestSameController(const VeLight* a, const VeLight* b)
{
    return a && b && a->GetController().get() == b->GetController().get();
}

int32_t CoreTestControllerCount(const VeLight* light)
{
    if (!light)
        return 0;
    VeLightControllerPtr controller = light->GetController();
    // The local handle counts too and is taken off: a controller held by the light and one other
    // handle has a count of 3 here and yields 2.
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

// Building the clock calls Source() first, so the time source is complete before the clock and is
// destroyed after it.
VeClock& Clock()
{
    static VeClock clock(&Source());
    return clock;
}

// The writers take absolute paths only, so that the random-argument run of the
// test host writes nothing into its working directory.
bool Absolute(const VeString& path)
{
    return path.GetText()[0] == '/';
}
}  // namespace

VeClock* CoreTestManualClock()
{
    // Setup runs once per process; later calls return the clock at the time it has reached, not
    // back at zero.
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

// The source must move before the step that reads it. CoreTestManualClock has to be called first,
// or this would be the clock's first step and the seconds would not count as an advance.
void CoreTestStepClock(double seconds)
{
    Source().now += seconds;
    Clock().FrameStep();
}

bool CoreTestWriteSquareModel(const VeString& path, const VeString& effect, const VeString& technique, float x,
                              float y)
{
    return Absolute(path) && velko_test::WriteSquareModel(path.GetText(), effect.GetText(), technique.GetText(), x, y);
}

bool CoreTestWriteFlypath(const VeString& path, float length, float fromX, float toX, float z)
{
    // The path runs along x at height 0: fromX -5, toX 5 and z 3 give (-5, 0, 3) to (5, 0, 3).
    return Absolute(path) && velko_test::WriteFlypath(path.GetText(), length, {fromX, 0, z}, {toX, 0, z});
}

bool CoreTestWriteLightSet(const VeString& path, const VeString& name, float x, float y, float z)
{
    return Absolute(path) && velko_test::WriteLightSet(path.GetText(), name.GetText(), {1, 1, 1, 1}, {x, y, z});
}

bool CoreTestWriteCameraCurves(const VeString& path, float length)
{
    return Absolute(path) && velko_test::AnimSetBuilder::Write(path.GetText(),
                                             velko_test::AnimSetBuilder::Packed(velko_test::AnimSetBuilder::FlyPath(length)));
}

namespace
{
struct FontScene
{
    velko_test::TempDir dir;
    VeGPUTexture2DArrayPtr target;
};
// Owned here; null means that no font scene is set up.
FontScene* g_fonts = nullptr;
}  // namespace

bool CoreTestStartFonts()
{
    // Ends an earlier scene, including one left by a start that returned false partway, since
    // those returns keep g_fonts set.
    CoreTestStopFonts();
    g_fonts = new FontScene;
    if (!velko_test::FontArchive().WriteZip(g_fonts->dir / "luafont.vef2") ||
        !velko_test::FontArchive().WriteZip(g_fonts->dir / "defaultfont.vef2"))
        return false;
    VeFont::AddSearchPath(g_fonts->dir.Path().c_str());
    VeEffectManager* effects = VeEffectManager::GetRef();
    effects->AddSearchPath(VELKO_DEMO_EFFECTS);
    // The effect manager's default effect, as the engine loads one before
    // any other (each test ends the manager again).
    {
        velko_test::WriteBytes(g_fonts->dir / "default.vefx", "Texture2D defaultTexture <>\n"
                                                              "Sampler DEFAULT_SAMPLER { Texture = defaultTexture }\n"
                                                              "Technique DEFAULT_TECHNIQUE { Pass DEFAULT_PASS { } }\n");
        effects->AddSearchPath((g_fonts->dir.Path() + "/").c_str());
        if (!effects->SetDefaultEffect(effects->LoadEffect("default.vefx", VeEffectManager::LOAD_DEFAULT_EFFECT)))
            return false;
    }
    g_fonts->target = VeGPUResourceManager::GetRef()->CreateTexture2DArray(
        VeGPUResource::GPU_RESOURCE_DYNAMIC, VeGPUResource::BIND_RENDER_TARGET, 0, VE_FORMAT_R8G8B8A8_UNORM,
        VeGPUTexture::MIP_NONE, 1, 320, 200, 1, 1, 0);
    if (!g_fonts->target.IsValid())
        return false;
    VeGPURenderableResourceViewPtr view = g_fonts->target->GetRenderableView(
        ViewDesc(VE_RENDERABLE_VIEW, VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY, 0, 1, 0, 1));
    if (!view.IsValid())
        return false;
    VeRenderManager::GetRef()->SetRenderTargets(1, &view, VeGPUDepthStencilResourceViewPtr());
    VeRenderManager::GetRef()->ViewportAndScissor(0, 0, 320, 200);
    return true;
}

void CoreTestStopFonts()
{
    if (!g_fonts)
        return;
    // Unbinds the target before the scene that holds its handle is deleted.
    VeRenderManager::GetRef()->SetRenderTargets(0, nullptr, VeGPUDepthStencilResourceViewPtr());
    delete g_fonts;
    g_fonts = nullptr;
}

VeVector4 CoreTestFontColor(VeFont* font)
{
    // The cast gives null for a null font as well as for another type, so both end in the -1
    // vector, as does an effect without the parameter.
    VeCustomFont* custom = dynamic_cast<VeCustomFont*>(font);
    VeEffectParameter* color = custom ? custom->GetEffect()->GetParameter("vFontColor") : nullptr;
    if (!color)
        return VeVector4(-1, -1, -1, -1);
    VeVector4 value;
    // Copies a whole VeVector4, so the parameter's storage must be at least that large.
    memcpy(&value, color->GetValuePtr(), sizeof(value));
    return value;
}

VeString CoreTestFontKind(VeFont* font)
{
    if (dynamic_cast<VeCustomFont*>(font))
        return "custom";
    if (dynamic_cast<VeD3DX10Font*>(font))
        return "system";
    // A null font ends here too, as both casts fail on it.
    return "base";
}

uint32_t CoreTestLogListenerCount()
{
    return VeLogManager::GetRef()->GetListenerCount();
}

void CoreTestLog(const VeString& text)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_WARNING);
}

bool CoreTestDispatchKey(int32_t key)
{
    // The event lives on the stack and is passed by pointer, so the acceptance read after the
    // dispatch is that of this same object.
    VeKeyEvent event(key, -1, 0);
    VeWindowManager::GetRef()->DispatchKeyEvent(&event, VeWindowManager::KEY_EVENT_PRESSED);
    return event.IsAccepted();
}

void CoreTestPitchYaw(const VeCamera* camera, float& pitch, float& yaw)
{
    // Zeroed first so that a null camera still leaves both outputs defined.
    pitch = yaw = 0.0f;
    if (camera)
        VeManualCameraController::ComputePitchAndYaw(camera->GetViewMatrix(), pitch, yaw);
}
