// The engine's start-up, its frame and its shut-down: the order in which
// every manager is created, wired and destroyed.

#include "engine/VeEngine.h"

#include "EffectManager/VeEffectManager.h"
#include "engine/VeScriptManager.h"
#include "engine/VeScriptUpdateHandler.h"
#include "engine/VeTextureSlotBinders.h"
#include "foundation/VeArchive.h"
#include "foundation/VeFile.h"
#include "foundation/VeImageSaver.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeMemory.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeGPUTexture.h"
#include "graphics/VeRenderManager.h"
#include "graphics/VeWindowManager.h"
#include "lua.hpp"
#include "overlays/VeFlashMovie.h"
#include "tolua/VeFlash.h"
#include "overlays/VeAudioManager.h"
#include "overlays/VeFont.h"
#include "overlays/VeTextureVisualizer.h"
#include "scene/VeCameraManager.h"
#include "scene/VeLightManager.h"
#include "scene/VeLightUpdateHandler.h"
#include "scene/VeObjectLightTable.h"
#include "scene/VeObjectManager.h"
#include "tolua/VeAudio.h"
#include "tolua/VeEffects.h"
#include "tolua/VeGPUResources.h"
#include "tolua/VeHandles.h"
#include "tolua/VeMath.h"
#include "tolua/VeParticles.h"
#include "tolua/VeObjects.h"
#include "tolua/VeRender.h"
#include "tolua/VeUtil.h"
#include "tolua/VeWindow.h"

#include <windows.h>

#include <cstdlib>

namespace {

// These three numbers feed both the log banner and the version string given to Lua.
const int kVersionMajor = 3;
const int kVersionMinor = 0;
const int kBuildNumber = 98;

// Where the message about the missing graphics API sends the user.
const char* const kDriverDownloadAddress = "https://drivers.example.org/";
const char* const kRuntimeDownloadAddress = "https://runtime.example.org/";

// Information messages carry no source position, hence the null file and line -1.
void LogInfo(const char* message)
{
    VeLogManager::GetRef()->Log(message, VE_LOG_INFO, nullptr, -1);
}

// os.exit as Lua 5.1 has it: the status as LuaJIT reads it (true or none for
// success, false for failure, a number as it is), any further argument
// ignored, and the state left open, since the exit handlers still shut the
// engine down through it.
int LuaExit(lua_State* L)
{
    int status;
    // Booleans are tested first because luaL_optinteger raises a Lua error for them. No argument
    // or nil gives EXIT_SUCCESS, and os.exit(3) gives 3.
    if (lua_isboolean(L, 1))
        status = lua_toboolean(L, 1) ? EXIT_SUCCESS : EXIT_FAILURE;
    else
        status = (int)luaL_optinteger(L, 1, EXIT_SUCCESS);
    exit(status);
    // Not reached, since exit does not return; the signature of a Lua C function asks for a
    // result.
    return 0;
}

// Replaces the library's os.exit with LuaExit. If there is no os table nothing is replaced, and
// the final pop removes the one value that lua_getglobal pushed in either case.
void InstallExit(lua_State* L)
{
    lua_getglobal(L, "os");
    if (lua_istable(L, -1))
    {
        lua_pushcfunction(L, LuaExit);
        // The table is at -2 because the function lies on top of it; lua_setfield pops the
        // function again.
        lua_setfield(L, -2, "exit");
    }
    lua_pop(L, 1);
}

} // namespace

// The steps build on each other: timers and light table exist before scripting publishes them to
// Lua, the configuration is read before the window is opened with its settings, and the window
// size is known before the GPU resources are set up. A missing graphics API, a failed first
// configuration file or a failed window ends start-up with false; later failures are logged or
// left to the called code, and loading goes on.
bool VeEngine::Initialize()
{
    // The result is not used: after a bad option start-up continues with the settings parsed
    // before it.
    config.ParseCommandLine(arguments ? *arguments : VeStringList());

    // The archive is optional, and it is set before the files opened further down.
    if (VeFile::Exists("Velko.karvo"))
        VeArchive::SetGlobalArchive(VeArchive::CreateArchive("Velko.karvo"));

    if (config.fileAccessLog)
    {
        VeFile::EnableFileAccessLogging("VelkoFileAccessLog.txt");
        // The access log starts with the program itself.
        char* programPath = nullptr;
        // _get_pgmptr returns 0 on success. The file is opened just to be recorded, so the handle
        // is deleted at once, and deleting null does no harm if the open failed.
        if (_get_pgmptr(&programPath) == 0 && programPath)
        {
            VeString path(programPath);
            path.Replace("\\", "/");
            delete VeFile::Open(path, "r");
        }
    }

    VeFont::AddSearchPath(".");

    // The table comes first because the light factory keeps working with the pointer it is given
    // here.
    objectLightTable = new VeObjectLightTable();
    lightUpdateHandlerFactory = new VeLightUpdateHandlerFactory(objectLightTable);
    scriptUpdateHandlerFactory = new VeScriptUpdateHandlerFactory(this);

    // InitializeScripting passes both timers to Lua, so they have to exist by then.
    CreateTimers();
    LogVersionBanner();
    InitializeScripting();
    VeAudioManager::GetRef();

    VeObjectManager::GetPtr()->Initialize();
    VeCameraManager::GetRef().Initialize();

    VeWindowManager* windows = VeWindowManager::GetRef();
    // This is checked before the configuration is read, so the message box appears without any
    // configuration file having run.
    if (!windows->IsAPIAvailable())
    {
        ShowAPIUnavailableMessage();
        return false;
    }

    // The files run in Velko.Config, where InitializeScripting has put displaySettings as the
    // display value, so they can change the window's settings before it is created.
    if (!LoadConfigFiles(config.iniFileName))
        return false;

    VeEffectManager* effects = VeEffectManager::GetRef();
    // An empty path leaves the effect manager's own setting alone.
    if (!config.shaderCachePath.IsEmpty())
        effects->SetShaderCachePath(config.shaderCachePath);
    effects->AddSearchPath(config.effectPath);
    effects->AddSearchPath("Effects/");

    VeNamedTextureSlotBinderFactory* namedBinders = new VeNamedTextureSlotBinderFactory();
    VeScriptVarTextureSlotBinderFactory* scriptBinders = new VeScriptVarTextureSlotBinderFactory();
    // The array owns both factories, and the engine's destructor deletes them; the effect manager
    // is handed plain pointers.
    textureSlotBinderFactories.PushBack(namedBinders);
    textureSlotBinderFactories.PushBack(scriptBinders);
    effects->SetDefaultTextureSlotBinderFactory(namedBinders);
    effects->RegisterTextureSlotBinderFactory("ScriptVariable", scriptBinders);

    // These names must match the ones CreateUpdateHandler compares, as any other name gets an
    // empty handler there. The destructor withdraws the registration.
    for (const char* name : {"FrameNumber", "EngineTime", "DemoTime", "Viewport"})
        effects->RegisterUpdateHandlerFactory(name, this);
    lightUpdateHandlerFactory->RegisterAppUpdates();
    scriptUpdateHandlerFactory->RegisterAppUpdates();

    if (config.forceRefRast)
    {
        LogInfo("Forcing use of D3D reference rasterizer.");
        // This must be set before CreateMainWindow, which receives the display settings.
        displaySettings.d3dRefRast = true;
    }

    if (!windows->CreateMainWindow(displaySettings, config.debug, true))
    {
        VeLogManager::GetRef()->Log("Error creating 3D window.", VE_LOG_CRITICAL, __FILE__, __LINE__);
        ShowAPIUnavailableMessage();
        return false;
    }
    windows->SetMousePositionRelative(0.5f, 0.5f);
    uint32_t width = windows->GetWindowWidth();
    uint32_t height = windows->GetWindowHeight();
    VeGPUResourceManager* resources = VeGPUResourceManager::GetRef();
    // The resource manager is initialized with the size the window really has, read back after its
    // creation.
    resources->Initialize(width, height);
    // The engine starts to listen here, when Lua is already up, because its input methods and
    // OnRender call into scripts.
    windows->AddInputListener(this);
    windows->SetRenderListener(this);

    // The counted pointers of start-up are let go before any script runs: a
    // script's exit leaves the stack as it is, and shut-down must find no
    // reference of it.
    VeRenderManager* render = VeRenderManager::GetRef();
    {
        // The inner block ends the life of this counted pointer before any of the scripts below
        // can run.
        VeGPURenderableResourceViewPtr backBuffer = resources->GetBackBufferView();
        render->SetRenderTargets(1, &backBuffer, resources->GetDefaultZBufferView());
    }
    render->Scissor(0, 0, width, height);
    render->Viewport(0, 0, width, height);

    {
        // A failure is only what the effect manager logs.
        VeEffectPtr defaultEffect =
            effects->LoadEffect("Global/gDefault.vefx", VeEffectManager::LOAD_DEFAULT_EFFECT);
        if (defaultEffect.IsValid())
            effects->SetDefaultEffect(defaultEffect);
    }

    VeScriptManager* scripts = VeScriptManager::GetRef();
    {
        // The configuration files may name another override file; the second argument is used when
        // they do not.
        VeString overrideFile =
            scripts->GetStringVariable("Velko.Config.overrideTechniqueEffectFile", "Global/gOverrides.vefx");
        if (!effects->LoadOverrideTechniqueEffect(overrideFile))
            VeLogManager::GetRef()->Log(
                VeString().Format("Error loading override shader techniques from %s", overrideFile.GetText()),
                VE_LOG_ERROR, __FILE__, __LINE__);
    }

    // A shot list that fails has been logged by LoadShotList and does not stop start-up.
    LoadShotList();

    // The mode flags are set before Velko.InitEngine() runs, so the framework can read them there.
    // If both modes were asked for, debug wins and EnterDebugMode clears launch.
    if (config.debug)
        EnterDebugMode();
    else if (config.launch)
        scripts->SetBoolVariable("Velko.Internal.bLaunchMode", true);
    if (config.fileAccessLog)
        scripts->SetBoolVariable("Velko.Internal.bFileAccessLog", true);
    if (config.benchmark)
        scripts->SetBoolVariable("Velko.Internal.bBenchmarkOnStartup", true);
    // Debug mode keeps the mouse visible even in full screen.
    if (!config.debug && displaySettings.fullScreen)
        windows->ShowMouse(false);

    scripts->ExecuteString("Velko.InitEngine()");
    // The assets are loaded after the framework's own initialization.
    LoadObjectList();

    // The visualizer is handed to Lua only when it has initialized; otherwise the variable is not
    // set here and the demo runs without it.
    if (VeTextureVisualizer::GetRef()->Initialize())
        scripts->SetUserTypeVariable("Velko.Internal.textureVisualizer", VeTextureVisualizer::GetRef(),
                                     "VeTextureVisualizer");
    else
        VeLogManager::GetRef()->Log("Errors occurred while initializing texture visualization module.  Texture "
                                    "visualization will not be available.",
                                    VE_LOG_ERROR, __FILE__, __LINE__);

    // Two attempts are made, first the custom font file and then a system font. If both fail, font
    // stays null and start-up still succeeds, so users of GetFont must check for null.
    font = VeFont::CreateCustomFont("defaultfont.vef2", 36, "Global/gCustomFont.vefx");
    if (!font)
    {
        VeLogManager::GetRef()->Log("Unable to load internal use only font.  Attempting fallback to D3DX fonts...",
                                    VE_LOG_WARNING, __FILE__, __LINE__);
        font = VeFont::CreateSystemFont("Ariel", 36, true, false);
        if (!font)
            VeLogManager::GetRef()->Log("Unable to create \"Internal Use Only\" font!", VE_LOG_ERROR, __FILE__,
                                        __LINE__);
    }

    // This is the last step, so the framework hears of it after assets, visualizer and font have
    // been tried.
    scripts->ExecuteString("Velko.OnFinishedLoading()");
    return true;
}

void VeEngine::LogVersionBanner()
{
    VeString banner;
    banner.Format("=== Velko %d.%d Build %d (Compiled on %s %s)\n\n", kVersionMajor, kVersionMinor, kBuildNumber,
                  __DATE__, __TIME__);
    VeLogManager::GetRef()->LogRaw(banner, VE_LOG_INFO);
}

const VeLuaPackageOpen* VeEngine::GetBindingPackages()
{
    // InitializeScripting walks the table up to the null entry, so a new package must be placed
    // before it.
    static const VeLuaPackageOpen packages[] = {tolua_VeMath_open,
                                                tolua_VeWindow_open,
                                                tolua_VeEffects_open,
                                                tolua_VeRender_open,
                                                tolua_VeGPUResources_open,
                                                tolua_VeObjects_open,
                                                tolua_VeUtil_open,
                                                tolua_VeHandles_open,
                                                tolua_VeParticles_open,
                                                tolua_VeAudio_open,
                                                VeFlashMovie::RegisterScriptCallbacks,
                                                tolua_VeFlash_open,
                                                nullptr};
    return packages;
}

void VeEngine::InitializeScripting()
{
    VeScriptManager* scripts = VeScriptManager::GetRef();
    // The exit function is replaced before any package is opened, so code that a package runs
    // already finds the engine's version.
    InstallExit(scripts->GetLuaState());

    for (const VeLuaPackageOpen* open = GetBindingPackages(); *open; ++open)
        scripts->RegisterPackage(*open);
    if (corePackage)
        scripts->RegisterPackage(corePackage);

    // Lua receives pointers to objects the engine owns, so changes made by a script act directly
    // on the engine's settings and timers.
    scripts->SetUserTypeVariable("Velko.Config.display", &displaySettings, "VeDisplaySettings");
    scripts->SetUserTypeVariable("Velko.engineTimer", engineTimer, "VeTimer");
    scripts->SetUserTypeVariable("Velko.demoTimer", demoTimer, "VeTimer");
    // The framework's per-object lights; a host without the core package has
    // no class for the table and no place for it.
    if (scripts->HasUserType("VeObjectLightTable"))
        scripts->SetUserTypeVariable("Velko.objToLightMapping", objectLightTable, "VeObjectLightTable");
    VeString version;
    // With the present numbers the text is "3.0 (Build 98)".
    version.Format("%d.%d (Build %d)", kVersionMajor, kVersionMinor, kBuildNumber);
    scripts->SetStringVariable("Velko.Internal.engineVersion", version.GetText());
    scripts->SetStringVariable("Velko.Config.API", "D3D10");
}

void VeEngine::ShowAPIUnavailableMessage()
{
    // The card name is read at the time of the call. After a failed window creation the
    // configuration files have run and may have set it; at the earlier API check they have not.
    VeString card = VeScriptManager::GetRef()->GetStringVariable("Velko.Config.cardName", "Karvo Lumetra");
    VeString message;
    message.Format("This demo requires support for D3D 10. The graphics processor and/or drivers in this system do "
                   "not meet these requirements.\n\nIf your graphics processor is an %s or newer, please visit %s to "
                   "download the latest drivers. If you do not have DirectX installed, visit %s\n\nThis application "
                   "will now exit.",
                   card.GetText(), kDriverDownloadAddress, kRuntimeDownloadAddress);
    VeString title = displaySettings.windowTitle;
    VeWindowManager::GetRef()->ShowMessageBox(title, message);
}

void VeEngine::OnRender()
{
    // The clock advances before the demo timer is read and before the scripts draw, so they work
    // with the time of the new frame. It also advances in a call that ends the program.
    clock.FrameStep();

    VeWindowManager* windows = VeWindowManager::GetRef();
    // The counter holds the frames already finished. With a limit of 3, frames 0, 1 and 2 are
    // drawn and the fourth call exits; a limit of 0 exits before drawing, and a negative one is
    // skipped, which also keeps the cast valid.
    if (config.numFrames >= 0 && frameCounter >= (uint32_t)config.numFrames)
    {
        windows->Exit();
        return;
    }
    if (config.once)
    {
        // The demo time going back is the framework restarting the demo.
        double time = demoTimer->GetTime();
        // For example, a time of 0.02 after 59.98 means a restart, and the program exits without
        // drawing that frame. Equal times, as with a paused demo, do not count.
        if (previousDemoTime > time)
        {
            windows->Exit();
            return;
        }
        previousDemoTime = time;
    }

    // The lights of the previous frame are removed before Velko.DrawFrame() runs, so that they do
    // not mix with the new ones.
    if (objectLightTable)
        objectLightTable->Clear();
    VeAudioManager::GetRef()->Update();

    VeRenderManager* render = VeRenderManager::GetRef();
    render->BeginScene();
    VeScriptManager::GetRef()->ExecuteString("Velko.DrawFrame()");
    render->EndScene();

    if (config.dumpFrames)
    {
        VeString name;
        // The number is padded to four digits: frame 12 gives Frame0012.png, and frame 10000
        // simply gets a longer name.
        name.Format("Frame%04u.png", frameCounter);
        // The image is taken after EndScene and before PresentWindow, while the back buffer holds
        // the finished frame. A failed save does not stop the program.
        SaveFrameImage(name);
    }

    windows->PresentWindow();
    // Clearing after the present lets the statistics start afresh for the next frame.
    render->GetFrameStats()->Clear();
    // Counted at the end, so FrameNumber and the image name are 0 during the first frame, and a
    // call that exits early is not counted.
    frameCounter += 1;
}

bool SaveFrameImage(const VeString& fileName)
{
    VeGPUTexture2DArray* backBuffer = VeGPUResourceManager::GetRef()->GetBackBuffer();
    if (!backBuffer)
        return false;
    VeImageSaver saver;
    return saver.SaveImage(fileName, VE_IMAGE_PNG, backBuffer->ReadMipLevel(0, 0), VE_IMAGE_SAVEALPHA);
}

// The order matters: scripts get their last call while the managers still exist, then the engine
// stops listening, Lua's objects are collected, and the managers are taken down one by one. After
// a failed Initialize some members are still null, and the code here copes with that for the font.
void VeEngine::ShutDown()
{
    VeLogMemoryUsage();

    VeScriptManager* scripts = VeScriptManager::GetRef();
    scripts->ExecuteString("Velko.ShutDown()");
    VeWindowManager* windows = VeWindowManager::GetRef();
    windows->RemoveInputListener(this);
    windows->RemoveRenderListener(this);
    // Dropping this global lets the collection below reach what it alone kept alive.
    scripts->ExecuteString("DrawScriptEnv = nil");
    // Lua's engine objects go while every manager still exists.
    scripts->CollectGarbage();

    delete font;
    // Set to null because the destructor deletes font as well.
    font = nullptr;

    VeAudioManager::ShutDown();
    VeRenderManager::ShutDown();
    VeCameraManager::ShutDown();
    VeLightManager::ShutDown();
    VeObjectManager::ShutDown();
    // The script manager goes after render, camera, light and object managers, but before the
    // effect, GPU resource and window managers.
    VeScriptManager::ShutDown();
    VeTextureVisualizer::ShutDown();
    VeEffectManager::ShutDown();
    VeGPUResourceManager::ShutDown();
    VeWindowManager::ShutDown();

    // With -noErrorLog the explicit close is skipped. The log manager follows the other managers,
    // so it is still there while they shut down.
    if (config.errorLog)
        VeLogManager::GetRef()->CloseLog();
    VeLogManager::ShutDown();
    // The access log is closed last and stays open through all the steps above.
    VeFile::CloseFileAccessLog();
}
