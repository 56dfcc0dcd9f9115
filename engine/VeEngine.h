// The one engine object: it holds the start-up settings, the display
// settings, the frame clock with the engine and demo timers, and the
// engine's app-update handlers; it is the window manager's first input
// listener and its render listener, and a factory of app-update handlers.
#pragma once

#include "EffectManager/VeUpdateHandlerFactory.h"
#include "engine/VeEngineConfig.h"
#include "engine/VeScriptManager.h"
#include "foundation/VeArray.h"
#include "foundation/VeClock.h"
#include "foundation/VeTimeSource.h"
#include "foundation/VeTimer.h"
#include "graphics/VeDisplaySettings.h"
#include "graphics/VeInputListener.h"
#include "graphics/VeWindowManager.h"

class VeLightUpdateHandlerFactory;
class VeObjectLightTable;
class VeScriptUpdateHandlerFactory;
class VeTextureSlotBinderFactory;

class VeFont;
class VeEngine : public VeInputListener, public VeRenderListener, public VeUpdateHandlerFactory
{
public:
    // The engine app-update kinds, the index of each cached handler.
    enum UpdateKind
    {
        UPDATE_FRAME_NUMBER = 0,
        UPDATE_ENGINE_TIME = 1,
        UPDATE_DEMO_TIME = 2,
        UPDATE_VIEWPORT = 3,
        NUM_UPDATE_KINDS = 4
    };

    // arguments: the program's argument list (not owned, may be null).
    explicit VeEngine(VeStringList* arguments);
    ~VeEngine() override;

    // Input: Alt+F4 quits; a hidden key sequence switches debug mode on;
    // everything else goes to the framework's Velko.KeyPressed,
    // Velko.KeyReleased and Velko.MouseMoved.
    void Focused() override {}
    void FocusLost() override {}
    void KeyPressed(VeKeyEvent* event) override;
    void KeyReleased(VeKeyEvent* event) override;
    void MouseMoved(VeMouseMoveEvent* event) override;

    // Start-up: every manager created and wired, the framework loaded, the
    // configuration read, the window opened. False: the program must stop.
    bool Initialize();
    // One frame.
    void OnRender() override;
    // Shut-down, also after a failed Initialize.
    void ShutDown();

    // "FrameNumber" (INT), "EngineTime" and "DemoTime" (FLOAT), "Viewport"
    // (VECTOR): one shared handler per kind.
    VeUpdateHandlerPtr CreateUpdateHandler(const VeString& appUpdateName,
                                           VeEffectParameter::ParameterDataType dataType, uint32_t arraySize,
                                           const VeAnnotationMap* annotations) override;

    // The clock's source (fixed when a fixed update interval is set) and the
    // engine and demo timers on the clock.
    void CreateTimers();
    // Debug mode: the Lua flags, the mouse shown, debug on and launch off.
    void EnterDebugMode();
    void LogVersionBanner();
    // The Lua state with every binding package, then the engine's values.
    void InitializeScripting();
    // The message box telling that the graphics API is missing.
    void ShowAPIUnavailableMessage();
    // The package that brings in the framework (none: no framework); it is
    // registered after every other package.
    void SetCorePackage(VeLuaPackageOpen open) { corePackage = open; }
    // The binding packages InitializeScripting opens, in its order, ending
    // with null (the core package is not among them).
    static const VeLuaPackageOpen* GetBindingPackages();

    // Runs a Lua file in the environment table named by environment (none
    // when it is empty).
    static bool RunScriptFile(const VeString& fileName, const VeString& environment);
    // The configuration files in Velko.Config, then the names read back.
    bool LoadConfigFiles(const VeString& firstFile);
    // The object-list file, then the framework's asset loading. Always true.
    bool LoadObjectList();
    bool LoadShotList();

    VeEngineConfig& GetConfig() { return config; }
    VeDisplaySettings& GetDisplaySettings() { return displaySettings; }
    VeClock& GetClock() { return clock; }
    VeTimer* GetEngineTimer() const { return engineTimer; }
    VeTimer* GetDemoTimer() const { return demoTimer; }
    uint32_t GetFrameCounter() const { return frameCounter; }
    // The lights acting on each object this frame; cleared every frame.
    VeObjectLightTable* GetObjectLightTable() const { return objectLightTable; }
    // The internal font (null when neither font could be made).
    VeFont* GetFont() const { return font; }
    VeLightUpdateHandlerFactory* GetLightUpdateHandlerFactory() const { return lightUpdateHandlerFactory; }

private:
    VeEngine(const VeEngine&) = delete;
    VeEngine& operator=(const VeEngine&) = delete;

    VeStringList* arguments;
    VeEngineConfig config;
    VeDisplaySettings displaySettings;
    VeClock clock;
    VeRealTimeSource realTimeSource;
    VeFixedTimeSource* fixedTimeSource;
    VeTimer* engineTimer;
    VeTimer* demoTimer;
    VeObjectLightTable* objectLightTable;
    VeFont* font;
    VeUpdateHandlerPtr engineUpdateHandlers[NUM_UPDATE_KINDS];
    VeArray<VeTextureSlotBinderFactory*> textureSlotBinderFactories;
    VeLightUpdateHandlerFactory* lightUpdateHandlerFactory;
    VeScriptUpdateHandlerFactory* scriptUpdateHandlerFactory;
    uint32_t frameCounter;
    VeLuaPackageOpen corePackage;
    // How much of the hidden debug-mode sequence has been typed: 0 to 5.
    int debugSequenceState;
    // The demo time seen by the last frame, for "-once".
    double previousDemoTime;
};

// Writes the back buffer as a PNG file; false also when there is none.
bool SaveFrameImage(const VeString& fileName);
