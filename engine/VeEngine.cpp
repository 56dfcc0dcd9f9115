/*
 * Handles input, feeds engine values to effect parameters and runs the Lua files that set up a
 * demo. Key presses pass the debug sequence and the Alt+F4 check before PassToScript hands what is
 * left to Lua, while mouse moves go there directly. CreateUpdateHandler gives out shared handlers
 * that point back to the engine and read its frame counter, timers and the viewport at each
 * Update, so the destructor detaches them. CreateTimers has to run before the timers are used,
 * since they are null until then. LoadConfigFiles runs scripts in one environment table and copies
 * names from it into config.
 */
#include "engine/VeEngine.h"

#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeTextureSlotBinder.h"
#include "engine/VeEngineUpdateHandler.h"
#include "engine/VeScriptManager.h"
#include "engine/VeScriptUpdateHandler.h"
#include "foundation/VeFile.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeToluaObjects.h"
#include "graphics/VeRenderManager.h"
#include "overlays/VeFont.h"
#include "scene/VeLightUpdateHandler.h"
#include "scene/VeObjectLightTable.h"

#include <cstring>

namespace {

void LogError(const VeString& message)
{
    // The file and line logged are those of this helper, so the message text itself has to tell
    // which caller failed.
    VeLogManager::GetRef()->Log(message, VE_LOG_ERROR, __FILE__, __LINE__);
}

// The sequence: Pause, then these five letters.
const int32_t kDebugSequence[5] = {VeKeyEvent::KEY_D, VeKeyEvent::KEY_E, VeKeyEvent::KEY_B, VeKeyEvent::KEY_U,
                                   VeKeyEvent::KEY_G};

// Calls the framework's handler with event, which Lua holds only for the
// call: afterwards every Lua value of the event reads as a missing object.
bool PassToScript(const VeString& function, void* event, const char* typeName)
{
    // The result is kept in a local so that the event is marked dead whether or not the call
    // succeeded.
    bool passed = VeScriptManager::GetRef()->CallFunction(function, event, typeName);
    VeToluaObjectDied(event);
    return passed;
}

} // namespace

// Timers, font, light table and factories stay null until CreateTimers and Initialize make them,
// so the destructor can also run on an engine that was never started.
VeEngine::VeEngine(VeStringList* arguments)
    : arguments(arguments),
      clock(nullptr),
      fixedTimeSource(nullptr),
      engineTimer(nullptr),
      demoTimer(nullptr),
      objectLightTable(nullptr),
      font(nullptr),
      lightUpdateHandlerFactory(nullptr),
      scriptUpdateHandlerFactory(nullptr),
      frameCounter(0),
      corePackage(nullptr),
      debugSequenceState(0),
      previousDemoTime(0.0)
{
}

VeEngine::~VeEngine()
{
    // A registration must not outlive the factory.
    if (VeEffectManager::HasInstance())
        VeEffectManager::GetRef()->UnregisterUpdateHandlerFactory(this);
    // The light factory was built with a pointer to objectLightTable, so it goes before the table.
    delete scriptUpdateHandlerFactory;
    scriptUpdateHandlerFactory = nullptr;
    delete lightUpdateHandlerFactory;
    lightUpdateHandlerFactory = nullptr;
    delete objectLightTable;
    objectLightTable = nullptr;
    delete demoTimer;
    demoTimer = nullptr;
    delete engineTimer;
    engineTimer = nullptr;
    delete fixedTimeSource;
    fixedTimeSource = nullptr;
    // ShutDown normally has deleted the font and set it to null already, which makes this delete
    // do nothing.
    delete font;
    font = nullptr;
    for (uint32_t i = 0; i < textureSlotBinderFactories.GetCount(); ++i)
        delete textureSlotBinderFactories[i];
    textureSlotBinderFactories.Clear();
    // Parameters may still hold the handlers: they must not reach this engine.
    for (VeUpdateHandlerPtr& handler : engineUpdateHandlers)
    {
        // A slot is empty when no parameter ever asked for that kind of value.
        if (handler.get())
            static_cast<VeEngineUpdateHandler*>(handler.get())->DetachEngine();
        // This drops the engine's own reference. A handler that a parameter still holds lives on,
        // and its Update returns false because it has no owner engine.
        handler = VeUpdateHandlerPtr();
    }
}

void VeEngine::CreateTimers()
{
    // The real-time source is a member and needs no delete; the fixed source is allocated here and
    // freed by the destructor.
    VeTimeSource* source = &realTimeSource;
    if (config.fixedUpdateInterval > 0.0f)
    {
        // The interval is in seconds: 0.02 gives 50 frames for each second of engine time, however
        // long the frames really take.
        fixedTimeSource = new VeFixedTimeSource(config.fixedUpdateInterval);
        source = fixedTimeSource;
        // Every frame lasts the interval from the first one on: smoothing
        // would start from the clock's empty history and stretch the first
        // frames.
        clock.SetSmoothTime(false);
    }
    // The source is set before the two timers are built on the clock.
    clock.SetTimeSource(source);
    engineTimer = new VeTimer(&clock);
    demoTimer = new VeTimer(&clock);
}

// Reached from Initialize for -debug and from KeyPressed when the hidden sequence is complete. The
// Lua flags and the config fields are set together, so that scripts and engine agree on the mode.
void VeEngine::EnterDebugMode()
{
    VeScriptManager* scripts = VeScriptManager::GetRef();
    scripts->SetBoolVariable("Velko.Internal.bDebugMode", true);
    scripts->SetBoolVariable("Velko.Internal.bLaunchMode", false);
    VeWindowManager::GetRef()->ShowMouse(true);
    // This also ends the watch for the hidden sequence, because KeyPressed looks for it only while
    // debug is off.
    config.debug = true;
    config.launch = false;
    VeLogManager::GetRef()->Log("Engine is now in debug mode...", VE_LOG_INFO, nullptr, -1);
}

// The state is the number of sequence keys typed so far: Pause sets 1, then D, E, B and U raise it
// to 2, 3, 4 and 5, and G at 5 enters debug mode. A sequence letter other than G typed out of turn
// resets it to 0, while a key outside the sequence leaves it as it is.
void VeEngine::KeyPressed(VeKeyEvent* event)
{
    if (!config.debug)
    {
        int32_t key = event->key;
        if (key == VeKeyEvent::KEY_PAUSE)
            debugSequenceState = 1;
        else if (key == kDebugSequence[4])
        {
            // Outside debug mode the five letters are accepted even when no sequence is running,
            // so they do not reach Velko.KeyPressed.
            event->Accept();
            if (debugSequenceState == 5)
                EnterDebugMode();
        }
        else
        {
            for (int k = 1; k <= 4; ++k)
            {
                if (key != kDebugSequence[k - 1])
                    continue;
                event->Accept();
                // Letter k needs state k. With state 3, B (k = 3) moves on to 4, but D (k = 1)
                // gives 0 and the user must start again with Pause.
                debugSequenceState = debugSequenceState == k ? k + 1 : 0;
                break;
            }
        }
    }
    // This check stands outside the debug test, so Alt+F4 works in both modes.
    if (event->key == VeKeyEvent::KEY_F4 && event->IsAltPressed())
    {
        VeWindowManager::GetRef()->Exit();
        event->Accept();
    }
    // The name is built once, at the first key press, and reused for later events.
    static const VeString kFunction("Velko.KeyPressed");
    if (!event->accepted && !PassToScript(kFunction, event, "VeKeyEvent"))
        LogError("Error passing key press event to scripting layer");
}

void VeEngine::KeyReleased(VeKeyEvent* event)
{
    static const VeString kFunction("Velko.KeyReleased");
    if (!event->accepted && !PassToScript(kFunction, event, "VeKeyEvent"))
        LogError("Error passing key release event to scripting layer");
}

void VeEngine::MouseMoved(VeMouseMoveEvent* event)
{
    static const VeString kFunction("Velko.MouseMoved");
    if (!PassToScript(kFunction, event, "VeMouseMoveEvent"))
        LogError("Error passing mouse move event to scripting layer");
}

// The type is checked before the cache is used, so a parameter of the wrong type gets an empty
// pointer even when a handler of that kind exists. The array size and the annotations play no
// part.
VeUpdateHandlerPtr VeEngine::CreateUpdateHandler(const VeString& appUpdateName,
                                                 VeEffectParameter::ParameterDataType dataType, uint32_t,
                                                 const VeAnnotationMap*)
{
    int kind;
    if (appUpdateName == "FrameNumber")
    {
        if (dataType != VeEffectParameter::INT)
        {
            LogError("Type mismatch for app-updatable parameter.");
            return VeUpdateHandlerPtr();
        }
        kind = UPDATE_FRAME_NUMBER;
    }
    else if (appUpdateName == "EngineTime" || appUpdateName == "DemoTime")
    {
        if (dataType != VeEffectParameter::FLOAT)
        {
            LogError(VeString().Format("Type mismatch for app-updatable parameter '%s'", appUpdateName.GetText()));
            return VeUpdateHandlerPtr();
        }
        kind = appUpdateName == "EngineTime" ? UPDATE_ENGINE_TIME : UPDATE_DEMO_TIME;
    }
    else if (appUpdateName == "Viewport")
    {
        if (dataType != VeEffectParameter::VECTOR)
        {
            LogError("Viewport parameter must be of type Vector");
            return VeUpdateHandlerPtr();
        }
        kind = UPDATE_VIEWPORT;
    }
    else
    {
        LogError("Unknown app-update annotation.");
        return VeUpdateHandlerPtr();
    }
    // The handler is made at the first request and shared afterwards, which works because it holds
    // no data of its parameter: Update receives the buffer each time.
    if (!engineUpdateHandlers[kind].get())
        engineUpdateHandlers[kind] = VeUpdateHandlerPtr(new VeEngineUpdateHandler(this, kind));
    return engineUpdateHandlers[kind];
}

bool VeEngineUpdateHandler::Update(void* buffer, uint32_t byteSize)
{
    // The owner is gone once the engine's destructor has detached the handler.
    if (!ownerEngine)
        return false;
    switch (kind)
    {
    case VeEngine::UPDATE_FRAME_NUMBER:
    {
        // A buffer too small for the value is left untouched and reported as a failure.
        if (byteSize < 4)
            return false;
        int32_t frame = (int32_t)ownerEngine->GetFrameCounter();
        memcpy(buffer, &frame, 4);
        return true;
    }
    case VeEngine::UPDATE_ENGINE_TIME:
    case VeEngine::UPDATE_DEMO_TIME:
    {
        VeTimer* timer = kind == VeEngine::UPDATE_ENGINE_TIME ? ownerEngine->GetEngineTimer()
                                                               : ownerEngine->GetDemoTimer();
        // The timers are null until CreateTimers has run.
        if (!timer || byteSize < 4)
            return false;
        float time = (float)timer->GetTime();
        memcpy(buffer, &time, 4);
        return true;
    }
    case VeEngine::UPDATE_VIEWPORT:
    {
        // Four floats of 4 bytes each are written, in the order x, y, width, height.
        if (byteSize < 16)
            return false;
        uint32_t x, y, width, height;
        VeRenderManager::GetRef()->GetViewport(x, y, width, height);
        float viewport[4] = {(float)x, (float)y, (float)width, (float)height};
        memcpy(buffer, viewport, sizeof(viewport));
        return true;
    }
    default:
        LogError("Unknown app-update type.");
        return false;
    }
}

bool VeEngine::RunScriptFile(const VeString& fileName, const VeString& environment)
{
    VeFile* file = VeFile::Open(fileName, "r");
    if (!file)
    {
        LogError(VeString().Format("Error file \"%s\"", fileName.GetText()));
        return false;
    }
    int size = 0;
    // The result may be null, in which case an empty chunk is run instead; delete[] accepts null
    // as well.
    char* data = VeScriptManager::ReadScriptText(file, size);
    // The text ends at its first NUL (the buffer always carries one).
    bool run = VeScriptManager::GetRef()->ExecuteCode(data ? data : "",
                                                      environment.IsEmpty() ? nullptr : environment.GetText());
    delete[] data;
    if (!run)
    {
        LogError(VeString().Format("Error processing file \"%s\"", fileName.GetText()));
        return false;
    }
    return true;
}

bool VeEngine::LoadConfigFiles(const VeString& firstFile)
{
    // The first file is required, and its failure stops start-up through Initialize.
    if (!RunScriptFile(firstFile, "Velko.Config"))
        return false;
    // The optional files run in the same environment after the first one, so a value they assign
    // replaces the earlier one. Their failures are logged by RunScriptFile and do not stop the
    // load.
    for (const char* optional : {"Velko2.ini", "Velko3.ini"})
        if (VeFile::Exists(optional))
            RunScriptFile(optional, "Velko.Config");
    VeScriptManager* scripts = VeScriptManager::GetRef();
    config.objectListFileName = scripts->GetStringVariable("Velko.Config.objectListFileName", "");
    config.shotListFileName = scripts->GetStringVariable("Velko.Config.shotListFileName", "");
    // The fallback here replaces the default set by the VeEngineConfig constructor when no file
    // names the demo.
    config.demoName = scripts->GetStringVariable("Velko.Config.demoName", "Demo");
    return true;
}

bool VeEngine::LoadObjectList()
{
    // Without an object list the framework's asset loading is skipped too.
    if (config.objectListFileName.Compare("") == 0)
        return true;
    // A failed list is logged, and LoadAssets still runs with whatever the script set before it
    // failed.
    if (!RunScriptFile(config.objectListFileName, "Velko.ObjectIniEnv"))
        LogError(VeString().Format("Error reading ini file \"%s\"", config.objectListFileName.GetText()));
    VeScriptManager::GetRef()->ExecuteString("Velko.Internal.LoadAssets()");
    return true;
}

bool VeEngine::LoadShotList()
{
    if (config.shotListFileName.Compare("") == 0)
        return true;
    if (!RunScriptFile(config.shotListFileName, "Velko.Internal.ShotIniEnv"))
    {
        LogError(VeString().Format("Error processing shot list file \"%s\"", config.shotListFileName.GetText()));
        return false;
    }
    return true;
}
