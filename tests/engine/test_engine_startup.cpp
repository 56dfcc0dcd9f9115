// Start-up failures of the engine in process, with the graphics layer told to
// fail, the managers that shut-down ends, and the command-line splitting.
#include "EffectManager/VeEffectManager.h"
#include "engine/VeEngine.h"
#include "engine/VeEngineMain.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/D3D10/VeD3D10RenderManager.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeRenderManager.h"
#include "overlays/VeTextureVisualizer.h"
#include "scene/VeLightManager.h"
#include "scene/VeLightUpdateHandler.h"
#include "scene/VeObjectLightTable.h"
#include "scene/VeObjectManager.h"
#include "tests/engine/stub_core_package.h"
#include "tests/scene/object_test_support.h"
#include "tests/foundation/file_test_support.h"
#include "tests/graphics/log_capture.h"
#include "tests/scene/object_test_support.h"

#include <d3d10_hooks.h>
#include <fmod_hooks.h>
#include <gtest/gtest.h>

#include "velko_win32/native.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The render manager, noting the sound-system calls made before it goes.
class ProbeRenderManager : public VeD3D10RenderManager
{
public:
    // The probe has to be in place before the engine starts, and the vector has to outlive the
    // manager, because the destructor writes to it during the engine's shut-down.
    static void Install(std::vector<std::string>* seen)
    {
        // Any render manager already present is ended first, so the probe takes its place as the
        // one instance.
        VeRenderManager::ShutDown();
        ProbeRenderManager* manager = new ProbeRenderManager();
        manager->seen = seen;
        SetInstance(manager);
    }
    // A derived destructor's body runs before the base class's destructor, so the copy holds the
    // sound calls made before the render manager begins its own teardown.
    ~ProbeRenderManager() override { *seen = VeFMODHooks::GetCallNames(); }

    std::vector<std::string>* seen = nullptr;
};

// Compares whole names by content: "System::init" does not count a longer name that merely starts
// with it.
size_t CountOf(const std::vector<std::string>& names, const char* name)
{
    return (size_t)std::count(names.begin(), names.end(), std::string(name));
}

// The cases fix the rules for quotes. They are dropped from the result, keep blanks inside them,
// and may open in the middle of a word. A closing quote ends the argument, so ab"cd ef"gh gives
// "abcd ef" and "gh". An unclosed quote runs to the end of the text. An empty pair yields an empty
// argument, but a single quote with nothing after it yields none.
TEST(EngineCommandLineText, SplitsOnBlanksOutsideQuotes)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"C:\\demo\\velko.exe \"two words\" \"\" word", {"C:\\demo\\velko.exe", "two words", "", "word"}},
        {"velko -config \"my demo.ini", {"velko", "-config", "my demo.ini"}},
        {"velko\t-debug \t -once", {"velko", "-debug", "-once"}},
        {"velko \"a\tb\"", {"velko", "a\tb"}},
        {"ab\"cd ef\"gh", {"abcd ef", "gh"}},
        {"  ", {}},
        {"\"", {}},
    };
    for (const Case& c : cases)
    {
        VeStringList list;
        // An old entry is put in first to show that splitting replaces the list's contents; the
        // blank text must leave it empty, not holding "stale".
        list.PushBack("stale");
        SplitCommandLine(c.text, list);
        std::vector<std::string> got;
        for (const VeString& argument : list)
            got.push_back(argument.GetText());
        EXPECT_EQ(got, c.arguments) << c.text;
    }
}

// Googletest builds a new fixture for each test, so the directory, arguments and recorded results
// start afresh. Each test writes its own Velko.ini before it initializes an engine.
class EngineStartUpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VeWin32Reset();
        VeD3D10Hooks::ClearForcedResults();
        arguments.PushBack("velko");
        arguments.PushBack("-noErrorLog");
    }
    void TearDown() override
    {
        VeD3D10Hooks::ClearForcedResults();
        VeWin32Reset();
    }

    // Initialize on an engine with the tests' core package; the log and the
    // message boxes it left; then shut-down.
    bool Start()
    {
        LogCapture capture;
        VeEngine* engine = new VeEngine(&arguments);
        engine->SetCorePackage(VeTestCorePackage_open);
        bool started = engine->Initialize();
        // Messages are copied before the shut-down, so Logged answers for start-up alone.
        lines = capture.Messages();
        for (const std::pair<std::string, VeLogMessageType>& line : capture.lines)
            if (line.first.find("Error creating 3D window.") != std::string::npos)
                windowErrorLevel = line.second;
        // ShutDown also runs when Initialize returned false, so the failure tests exercise ending
        // a partly started engine too.
        boxes = VeWin32MessageBoxes();
        engine->ShutDown();
        delete engine;
        return started;
    }
    // Finds the text anywhere within a message, so a fragment is enough. Before Start has run
    // there are no lines and the answer is false.
    bool Logged(const std::string& text) const
    {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    velko_test::TempDir dir{true};
    VeStringList arguments;
    std::vector<std::string> lines;
    std::vector<VeWin32MessageBoxRecord> boxes;
    // An int, not the enum, so that -1 can mean that the window error was not logged.
    int windowErrorLevel = -1;
};

TEST_F(EngineStartUpTest, MissingGraphicsApiShowsTheMessageAndStops)
{
    // This title must not appear in the message box; that is how the test shows that start-up
    // stopped before reading it.
    velko_test::WriteBytes(dir / "Velko.ini", "display.windowTitle = 'Never Read'\n");
    VeD3D10Hooks::FailNextCall("D3D10CreateDevice", E_FAIL);
    EXPECT_FALSE(Start());
    // ASSERT, not EXPECT, because boxes[0] is read next and would be out of range on an empty
    // vector.
    ASSERT_EQ(boxes.size(), 1u);
    // Before the configuration runs: the default title and card name.
    EXPECT_EQ(boxes[0].caption, "Velko 3");
    EXPECT_EQ(boxes[0].text,
              "This demo requires support for D3D 10. The graphics processor and/or drivers in this system do not "
              "meet these requirements.\n\nIf your graphics processor is an Karvo Lumetra or newer, please visit "
              "https://drivers.example.org/ to download the latest drivers. If you do not have DirectX installed, "
              "visit https://runtime.example.org/\n\nThis application will now exit.");
    EXPECT_FALSE(Logged("InitEngine"));
}

TEST_F(EngineStartUpTest, WindowThatCannotBeMadeIsCritical)
{
    velko_test::WriteBytes(dir / "Velko.ini",
                           "display.windowTitle = 'Failing Demo'\ncardName = 'Test Card 9'\n"
                           "display.windowWidth = 64\ndisplay.windowHeight = 48\n");
    // Only the call that also makes the swap chain fails. The earlier device check passes, so the
    // configuration has run and its title and card name show up in the box.
    VeD3D10Hooks::FailNextCall("D3D10CreateDeviceAndSwapChain", E_FAIL);
    EXPECT_FALSE(Start());
    EXPECT_EQ(windowErrorLevel, VE_LOG_CRITICAL);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Failing Demo");
    EXPECT_NE(boxes[0].text.find("is an Test Card 9 or newer"), std::string::npos) << boxes[0].text;
    EXPECT_FALSE(Logged("InitEngine"));
}

TEST_F(EngineStartUpTest, StartsWithoutAMessage)
{
    velko_test::WriteBytes(dir / "Velko.ini", "display.windowWidth = 64\ndisplay.windowHeight = 48\n");
    EXPECT_TRUE(Start());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(Logged("OnFinishedLoading"));
    EXPECT_FALSE(Logged("Error creating 3D window."));
}

TEST_F(EngineStartUpTest, ShutDownEndsTheObjectManager)
{
    velko_test::WriteBytes(dir / "Velko.ini", "display.windowWidth = 64\ndisplay.windowHeight = 48\n");
    // Declared before the engine and destroyed at the end of the test, so the current-object
    // pointer stays valid throughout the shut-down.
    velko_test::TestObject object("Current");
    VeEngine* engine = new VeEngine(&arguments);
    engine->SetCorePackage(VeTestCorePackage_open);
    ASSERT_TRUE(engine->Initialize());
    // Left set on purpose: the shut-down has to cope with an object that is still current.
    VeObjectManager::GetPtr()->SetCurrentObject(&object);
    engine->ShutDown();
    delete engine;
    EXPECT_FALSE(VeObjectManager::HasInstance());
}

TEST_F(EngineStartUpTest, ShutDownEndsTheTextureVisualizerBeforeTheResourceManager)
{
    velko_test::WriteBytes(dir / "Velko.ini", "display.windowWidth = 64\ndisplay.windowHeight = 48\n");
    VeEngine* engine = new VeEngine(&arguments);
    engine->SetCorePackage(VeTestCorePackage_open);
    ASSERT_TRUE(engine->Initialize());
    {
        // Only the visualizer's entry holds the texture after this block.
        VeGPUTexture2DArrayPtr shown = VeGPUResourceManager::GetRef()->CreateTexture2DArray(
            VeGPUResource::GPU_RESOURCE_STATIC, VeGPUResource::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8G8B8A8_UNORM,
            VeGPUTexture::MIP_NONE, 1, 8, 8, 1, 1, 0, VeCountedPtr<VeMemoryBuffer>(VeMemoryBuffer::Allocate(256)),
            "Shown");
        // The buffer's 256 bytes are 8 x 8 texels of four bytes each.
        ASSERT_TRUE(shown.IsValid());
        VeTextureVisualizer::GetPtr()->SyncWithGRM();
        // Without this entry nothing would hold the texture at shut-down, and the leak check below
        // would pass without proving anything.
        ASSERT_EQ(VeTextureVisualizer::GetPtr()->GetTextureEntries().GetCount(), 1u);
    }
    // Outlives the log manager, which the shut-down ends.
    static velko_test::RecordingListener shutDownLog;
    // Added after start-up, so it records only what is logged from here on.
    VeLogManager::GetRef()->AddListener(&shutDownLog);
    engine->ShutDown();
    delete engine;
    EXPECT_FALSE(VeTextureVisualizer::HasInstance());
    // The order of the two shut-downs is judged from the log: a texture still held by the
    // visualizer when the resource manager ends would be reported as a leak.
    for (const std::string& line : shutDownLog.lines)
        EXPECT_EQ(line.find("Possible resource leak"), std::string::npos) << line;
}

TEST_F(EngineStartUpTest, FullScreenHidesTheMouseOutsideDebugMode)
{
    velko_test::WriteBytes(dir / "Velko.ini", "display.fullScreen = true\n"
                                              "display.windowWidth = 640\ndisplay.windowHeight = 480\n");
    struct Case
    {
        const char* option;
        bool shown;
    };
    for (const Case& c : {Case{"-once", false}, Case{"-debug", true}})
    {
        // Puts the cursor count back, so the second pass does not inherit what the first one did
        // to it.
        VeWin32Reset();
        // Hides the fixture's list, so each pass has exactly one option of its own.
        VeStringList arguments;
        arguments.PushBack("velko");
        arguments.PushBack("-noErrorLog");
        arguments.PushBack(c.option);
        VeEngine* engine = new VeEngine(&arguments);
        engine->SetCorePackage(VeTestCorePackage_open);
        EXPECT_TRUE(engine->Initialize()) << c.option;
        // Windows shows the cursor while its display count is zero or more, so a count of -1 means
        // hidden.
        EXPECT_EQ(VeWin32CursorCount() >= 0, c.shown) << c.option;
        engine->ShutDown();
        delete engine;
    }
}

TEST_F(EngineStartUpTest, AudioManagerStartsUpdatesEachFrameAndGoesFirst)
{
    velko_test::WriteBytes(dir / "Velko.ini", "display.windowWidth = 64\ndisplay.windowHeight = 48\n");
    VeFMODHooks::ClearCallLog();
    VeFMODHooks::SetCallLogging(true);
    std::vector<std::string> atRenderShutDown;
    // Done before the engine exists, so that the engine runs with the probe as its render manager.
    ProbeRenderManager::Install(&atRenderShutDown);
    VeEngine* engine = new VeEngine(&arguments);
    engine->SetCorePackage(VeTestCorePackage_open);
    EXPECT_TRUE(engine->Initialize());
    // Taken before the first frame: start-up alone must not update the sound system, so the three
    // updates counted later come from the three frames.
    std::vector<std::string> names = VeFMODHooks::GetCallNames();
    EXPECT_EQ(CountOf(names, "FMOD_System_Create"), 1u);
    EXPECT_GE(CountOf(names, "System::init"), 1u);
    EXPECT_EQ(CountOf(names, "System::update"), 0u);
    for (int i = 0; i < 3; ++i)
        engine->OnRender();
    EXPECT_EQ(CountOf(VeFMODHooks::GetCallNames(), "System::update"), 3u);
    engine->ShutDown();
    delete engine;
    VeFMODHooks::SetCallLogging(false);
    VeFMODHooks::ClearCallLog();
    // The probe's copy is separate from the log cleared above. A count of 0 would mean that the
    // render manager went before the sound system was released.
    EXPECT_EQ(CountOf(atRenderShutDown, "System::release"), 1u);
}

TEST_F(EngineStartUpTest, ObjectLightTableIsClearedEveryFrame)
{
    velko_test::WriteBytes(dir / "Velko.ini", "display.windowWidth = 64\ndisplay.windowHeight = 48\n");
    VeEngine* engine = new VeEngine(&arguments);
    engine->SetCorePackage(VeTestCorePackage_open);
    ASSERT_TRUE(engine->Initialize());
    VeObjectLightTable* table = engine->GetObjectLightTable();
    ASSERT_NE(table, nullptr);

    // Any address serves as an object: the table never reads it.
    const VeObject* object = reinterpret_cast<const VeObject*>(&arguments);
    VePointLight* light = VeLightManager::GetRef().CreatePointLight("Lamp");
    table->AddActiveLightToObject(object, light);
    EXPECT_EQ(table->GetLights(object).GetCount(), 1u);
    engine->OnRender();
    EXPECT_EQ(engine->GetFrameCounter(), 1u);
    EXPECT_EQ(table->GetLights(object).GetCount(), 0u);
    // Clearing empties the object's list of lights but keeps its entry, hence no lights and still
    // one object.
    EXPECT_EQ(table->GetNumObjects(), 1u);

    // The light app-updates are the engine's factory's, over its table.
    VeUpdateHandlerFactory* factory = VeEffectManager::GetRef()->GetUpdateHandlerFactory("NumLights");
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory, engine->GetLightUpdateHandlerFactory());
    // The object manager serves the bone app-updates from start-up on.
    for (const char* name : {"Bones", "Bones4x3", "BonesInverseTranspose", "LastFrameBones", "LastFrameBones4x3",
                             "LastFrameBonesInverseTranspose"})
        EXPECT_EQ(VeEffectManager::GetRef()->GetUpdateHandlerFactory(name), VeObjectManager::GetPtr()) << name;
    VeUpdateHandlerPtr numLights = factory->CreateUpdateHandler("NumLights", VeEffectParameter::INT, 1, nullptr);
    ASSERT_TRUE(numLights.IsValid());
    velko_test::TestObject drawn("Drawn");
    table->AddActiveLightToObject(&drawn, light);
    // The same light is added twice and counted twice, which gives the 2 expected below; the table
    // does not merge duplicates.
    table->AddActiveLightToObject(&drawn, light);
    VeObjectManager::GetPtr()->SetCurrentObject(&drawn);
    // Starts at a value no count can have, so a handler that writes nothing is noticed.
    int32_t count = -1;
    // The 4 is the size in bytes of the int32_t being filled.
    EXPECT_TRUE(numLights->Update(&count, 4));
    EXPECT_EQ(count, 2);
    VeObjectManager::GetPtr()->SetCurrentObject(nullptr);
    // Drops the handler while the engine's factory that made it still exists.
    numLights = VeUpdateHandlerPtr();

    engine->ShutDown();
    // Checked before the delete, so it is ShutDown and not the destructor that must have ended the
    // light manager.
    EXPECT_FALSE(VeLightManager::HasInstance());
    delete engine;
}

}  // namespace
