// Movies of the player kit driven as the engine drives them: made from the
// echo movie (every handler sends an fscommand naming itself with its
// arguments), fed with key and mouse events as the window manager makes
// them, with a recording Lua callback in the engine's Lua state, whose
// packages are opened in the engine's order up to the Flash package.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/VeScriptManager.h"
#include "foundation/VeArchive.h"
#include "foundation/VeToluaSupport.h"
#include "lua.hpp"
#include "overlays/VeFlashMovie.h"
#include "tests/EffectManager/d3d10_effect_fixture.h"
#include "tests/EffectManager/d3d10_draw_support.h"
#include "tests/EffectManager/effect_start_support.h"
#include "foundation/VeZipArchive.h"
#include "tests/foundation/file_test_support.h"
#include "tests/scene/light_test_support.h"
#include "tests/graphics/fake_window_manager.h"
#include "tolua/VeEffects.h"
#include "tolua/VeFlash.h"
#include "tolua/VeGPUResources.h"
#include "tolua/VeHandles.h"
#include "tolua/VeMath.h"
#include "tolua/VeObjects.h"
#include "tolua/VeRender.h"
#include "tolua/VeUtil.h"
#include "tolua/VeWindow.h"

namespace {

using velko_test::TempDir;
using velko_test::WriteBytes;

// A window manager whose cursor stands where the test puts it.
class MouseWindowManager : public TestWindowManager
{
public:
    // The old instance is shut down before the new one takes its place. The singleton then holds
    // this object, and the returned pointer is borrowed until VeWindowManager::ShutDown.
    static MouseWindowManager* Install()
    {
        VeWindowManager::ShutDown();
        MouseWindowManager* m = new MouseWindowManager();
        SetInstance(m);
        return m;
    }
    // Either pointer may be null when the caller wants just one coordinate.
    void GetMousePosition(int32_t* x, int32_t* y) override
    {
        if (x)
            *x = mouseX;
        if (y)
            *y = mouseY;
    }
    int32_t mouseX = 0, mouseY = 0;
};

// The macro is a string literal joined to the name at compile time, so it has to end with a path
// separator.
const char* kEcho = VELKO_GFX_MOVIES "echo.movie";

// Brings up device, effects, window manager and script state in that order and takes them down in
// reverse. Movies are made through Lua, and what they send comes back through the Lua table
// "commands", which the C++ side reads and empties.
class FlashMovieTest : public D3D10EffectTest
{
protected:
    void SetUp() override
    {
        D3D10EffectTest::SetUp();
        // The effect files have to be in the directory before the effect manager starts on it.
        velko_test::WriteGlobalEffects(dir, velko_test::kFlatOverrideEffect);
        velko_test::StartEffectManager(dir, {VELKO_DEMO_EFFECTS});
        windows = MouseWindowManager::Install();
        VeScriptManager* scripts = VeScriptManager::GetRef();
        // The order matters: the packages that others build on come first, and the movie's own
        // callbacks are registered just before the Flash package.
        scripts->RegisterPackage(tolua_VeMath_open);
        scripts->RegisterPackage(tolua_VeWindow_open);
        scripts->RegisterPackage(tolua_VeEffects_open);
        scripts->RegisterPackage(tolua_VeRender_open);
        scripts->RegisterPackage(tolua_VeGPUResources_open);
        scripts->RegisterPackage(tolua_VeObjects_open);
        scripts->RegisterPackage(tolua_VeUtil_open);
        scripts->RegisterPackage(tolua_VeHandles_open);
        scripts->RegisterPackage(VeFlashMovie::RegisterScriptCallbacks);
        scripts->RegisterPackage(tolua_VeFlash_open);
        L = scripts->GetLuaState();
        // record looks up the global "commands" at each call, so replacing that table is enough to
        // start a new recording.
        Run("commands = {}\n"
            "function record(command, arguments) commands[#commands + 1] = command .. ' ' .. arguments end");
        log.Clear();
    }
    void TearDown() override
    {
        // The script's movie goes before the device.
        if (VeScriptManager::HasInstance())
            luaL_dostring(L, "pcall(function() VeFlashMovie:DeleteMovie(movie) end)");
        VeScriptManager::ShutDown();
        VeWindowManager::ShutDown();
        D3D10EffectTest::TearDown();
    }

    // The assert leaves just this helper, so a test goes on after a chunk that failed; the failure
    // is still recorded.
    void Run(const std::string& code)
    {
        ASSERT_EQ(0, luaL_dostring(L, code.c_str())) << lua_tostring(L, -1);
    }
    // The error a chunk raises ("" when it runs).
    std::string Fails(const std::string& code)
    {
        // The message is copied before the pop, because Lua may free the string once it is off the
        // stack.
        if (luaL_dostring(L, code.c_str()) == 0)
            return "";
        std::string message = lua_tostring(L, -1);
        lua_pop(L, 1);
        return message;
    }
    std::string Eval(const std::string& expression)
    {
        // tostring turns nil, booleans and numbers into text, so the tests can compare every kind
        // of result as a string. When the expression yields several values, the first one counts.
        std::string code = "return tostring(" + expression + ")";
        EXPECT_EQ(0, luaL_dostring(L, code.c_str())) << lua_tostring(L, -1);
        std::string value = lua_tostring(L, -1);
        lua_pop(L, 1);
        return value;
    }
    // The commands recorded since the last call.
    std::vector<std::string> Commands()
    {
        std::vector<std::string> out;
        lua_getglobal(L, "commands");
        // Lua arrays start at 1. Each entry is popped after copying, so the table stays at the top
        // of the stack for the next round.
        for (int i = 1; i <= (int)lua_objlen(L, -1); ++i)
        {
            lua_rawgeti(L, -1, i);
            out.push_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        // Emptying the list here lets every check see just the commands of its own step.
        Run("commands = {}");
        return out;
    }
    // The movie made in Lua as "movie", with the recording callback.
    VeFlashMovie* MakeMovie()
    {
        Run(std::string("movie = VeFlashMovie:CreateFromFile('") + kEcho + "')\n"
            "movie:SetFSCommandCallback(record)");
        lua_getglobal(L, "movie");
        VeFlashMovie* movie = (VeFlashMovie*)tolua_tousertype(L, -1, 0);
        lua_pop(L, 1);
        return movie;
    }

    TempDir dir;
    // Borrowed; the window manager singleton holds the object.
    MouseWindowManager* windows = nullptr;
    // Valid until VeScriptManager::ShutDown, which closes the state.
    lua_State* L = nullptr;
};

TEST_F(FlashMovieTest, KeysArriveWithTheirFlashCodes)
{
    VeFlashMovie* movie = MakeMovie();
    ASSERT_NE(nullptr, movie);
    // The expected command lists the movie's key code, the character and the modifier bits. KEY_A
    // with 'a' becomes "65,97,0": the code names the key and the character tells the case. A
    // character of -1, meaning none, arrives as 0.
    struct Case
    {
        int32_t key, keyChar, modifiers;
        bool accepted;
        const char* command;  // "" when the movie sees nothing
    };
    const int shift = VeKeyEvent::MODIFIER_SHIFT, ctrl = VeKeyEvent::MODIFIER_CTRL, alt = VeKeyEvent::MODIFIER_ALT;
    // Shift sets bit 1. A lock key reports a bit of its own (8, 16 or 32) although the event has
    // no modifiers, and the bit does not stay: num lock right after caps lock gives 16, not 24,
    // and page up then gives 0. Events with ctrl or alt are refused, even a mouse click, and so
    // are the keys in the last three rows. A refused event must stay unaccepted, so that others
    // can still take it.
    const Case cases[] = {
        {VeKeyEvent::KEY_0, '0', 0, true, "onKeyDown 48,48,0"},
        {VeKeyEvent::KEY_9, '9', 0, true, "onKeyDown 57,57,0"},
        {VeKeyEvent::KEY_A, 'a', 0, true, "onKeyDown 65,97,0"},
        {VeKeyEvent::KEY_Z, 'z', 0, true, "onKeyDown 90,122,0"},
        {VeKeyEvent::KEY_B, 'B', shift, true, "onKeyDown 66,66,1"},
        {VeKeyEvent::KEY_SPACE, ' ', 0, true, "onKeyDown 32,32,0"},
        {VeKeyEvent::KEY_SEMICOLON, ';', 0, true, "onKeyDown 186,59,0"},
        {VeKeyEvent::KEY_PLUS, '=', 0, true, "onKeyDown 187,61,0"},
        {VeKeyEvent::KEY_MINUS, '-', 0, true, "onKeyDown 189,45,0"},
        {VeKeyEvent::KEY_SLASH, '/', 0, true, "onKeyDown 191,47,0"},
        {VeKeyEvent::KEY_LEFT_BRACKET, '[', 0, true, "onKeyDown 219,91,0"},
        {VeKeyEvent::KEY_BACKSLASH, '\\', 0, true, "onKeyDown 220,92,0"},
        {VeKeyEvent::KEY_RIGHT_BRACKET, ']', 0, true, "onKeyDown 221,93,0"},
        {VeKeyEvent::KEY_QUOTE, '\'', 0, true, "onKeyDown 222,39,0"},
        {VeKeyEvent::KEY_BACKSPACE, 8, 0, true, "onKeyDown 8,8,0"},
        {VeKeyEvent::KEY_TAB, 9, 0, true, "onKeyDown 9,9,0"},
        {VeKeyEvent::KEY_ENTER, 13, 0, true, "onKeyDown 13,13,0"},
        {VeKeyEvent::KEY_ESCAPE, 27, 0, true, "onKeyDown 27,27,0"},
        {VeKeyEvent::KEY_SHIFT, -1, shift, true, "onKeyDown 16,0,1"},
        {VeKeyEvent::KEY_CAPS_LOCK, -1, 0, true, "onKeyDown 20,0,8"},
        {VeKeyEvent::KEY_NUM_LOCK, -1, 0, true, "onKeyDown 144,0,16"},
        {VeKeyEvent::KEY_SCROLL_LOCK, -1, 0, true, "onKeyDown 145,0,32"},
        {VeKeyEvent::KEY_PAGE_UP, -1, 0, true, "onKeyDown 33,0,0"},
        {VeKeyEvent::KEY_PAGE_DOWN, -1, 0, true, "onKeyDown 34,0,0"},
        {VeKeyEvent::KEY_END, -1, 0, true, "onKeyDown 35,0,0"},
        {VeKeyEvent::KEY_HOME, -1, 0, true, "onKeyDown 36,0,0"},
        {VeKeyEvent::KEY_LEFT, -1, 0, true, "onKeyDown 37,0,0"},
        {VeKeyEvent::KEY_UP, -1, 0, true, "onKeyDown 38,0,0"},
        {VeKeyEvent::KEY_RIGHT, -1, 0, true, "onKeyDown 39,0,0"},
        {VeKeyEvent::KEY_DOWN, -1, 0, true, "onKeyDown 40,0,0"},
        {VeKeyEvent::KEY_INSERT, -1, 0, true, "onKeyDown 45,0,0"},
        {VeKeyEvent::KEY_DELETE, 127, 0, true, "onKeyDown 46,127,0"},
        {VeKeyEvent::KEY_NUMPAD0, '0', 0, true, "onKeyDown 96,48,0"},
        {VeKeyEvent::KEY_NUMPAD9, '9', 0, true, "onKeyDown 105,57,0"},
        {VeKeyEvent::KEY_MULTIPLY, '*', 0, true, "onKeyDown 106,42,0"},
        {VeKeyEvent::KEY_ADD, '+', 0, true, "onKeyDown 107,43,0"},
        {VeKeyEvent::KEY_SUBTRACT, '-', 0, true, "onKeyDown 109,45,0"},
        {VeKeyEvent::KEY_DECIMAL, '.', 0, true, "onKeyDown 110,46,0"},
        {VeKeyEvent::KEY_DIVIDE, '/', 0, true, "onKeyDown 111,47,0"},
        {VeKeyEvent::KEY_F1, -1, 0, true, "onKeyDown 112,0,0"},
        {VeKeyEvent::KEY_F12, -1, 0, true, "onKeyDown 123,0,0"},
        {VeKeyEvent::KEY_A, 1, ctrl, false, ""},
        {VeKeyEvent::KEY_A, 'a', alt, false, ""},
        {VeKeyEvent::KEY_MOUSE_LEFT, -1, ctrl, false, ""},
        {VeKeyEvent::KEY_COMMA, ',', 0, false, ""},
        {VeKeyEvent::KEY_PAUSE, -1, 0, false, ""},
        {VeKeyEvent::KEY_PRINTSCREEN, -1, 0, false, ""},
    };
    for (const Case& c : cases)
    {
        VeKeyEvent event(c.key, c.keyChar, c.modifiers);
        movie->KeyPressed(&event);
        EXPECT_EQ(c.accepted, event.IsAccepted()) << c.command << " key " << c.key;
        // Taken before the checks, so that a stray command is charged to the key that caused it.
        std::vector<std::string> seen = Commands();
        if (*c.command)
            EXPECT_EQ(std::vector<std::string>{c.command}, seen) << "key " << c.key;
        else
            EXPECT_TRUE(seen.empty()) << "key " << c.key << ": " << (seen.empty() ? "" : seen[0]);
    }
    VeKeyEvent up(VeKeyEvent::KEY_A, 'a', 0);
    movie->KeyReleased(&up);
    EXPECT_TRUE(up.IsAccepted());
    EXPECT_EQ(std::vector<std::string>{"onKeyUp 65,97,0"}, Commands());

    // Ignored keys: the mouse still reaches the movie, letters do not.
    Run("movie:IgnoreKeyEvents(true)");
    // New event objects are needed, because an event keeps its accepted mark once it has been
    // handled.
    VeKeyEvent letter(VeKeyEvent::KEY_A, 'a', 0);
    movie->KeyPressed(&letter);
    EXPECT_FALSE(letter.IsAccepted());
    VeKeyEvent click(VeKeyEvent::KEY_MOUSE_LEFT, -1, 0);
    movie->KeyPressed(&click);
    VeKeyEvent wheel(VeKeyEvent::KEY_MOUSE_WHEEL_DOWN, -1, 0);
    movie->KeyPressed(&wheel);
    EXPECT_TRUE(click.IsAccepted() && wheel.IsAccepted());
    // Both mouse commands carry 0,0 because the cursor has not been moved yet. The wheel turned
    // down reports 1.
    EXPECT_EQ((std::vector<std::string>{"onMouseDown 0,0,0", "onMouseWheel 0,0,1"}), Commands());
}

TEST_F(FlashMovieTest, MouseCoordinatesStartAtTheMovieCorner)
{
    VeFlashMovie* movie = MakeMovie();
    ASSERT_NE(nullptr, movie);
    // Without dimensions movie coordinates are window coordinates.
    windows->mouseX = 40;
    windows->mouseY = 30;
    // A key event has no position of its own, so for a click the movie asks the window manager
    // where the cursor stands.
    VeKeyEvent first(VeKeyEvent::KEY_MOUSE_LEFT, -1, 0);
    movie->KeyPressed(&first);
    EXPECT_EQ(std::vector<std::string>{"onMouseDown 40,30,0"}, Commands());

    // The stage is 400 x 300: at 400 x 300 pixels units are pixels.
    movie->SetDimensions(10, 20, 400, 300);
    windows->mouseX = 110;
    windows->mouseY = 70;
    // The last number is the button (0 left, 1 right, 2 middle) or the wheel's direction (-1 up, 1
    // down).
    const struct
    {
        int32_t key;
        bool down;
        const char* command;
    } cases[] = {
        {VeKeyEvent::KEY_MOUSE_LEFT, true, "onMouseDown 100,50,0"},
        {VeKeyEvent::KEY_MOUSE_LEFT, false, "onMouseUp 100,50,0"},
        {VeKeyEvent::KEY_MOUSE_RIGHT, true, "onMouseDown 100,50,1"},
        {VeKeyEvent::KEY_MOUSE_MIDDLE, false, "onMouseUp 100,50,2"},
        {VeKeyEvent::KEY_MOUSE_WHEEL_UP, true, "onMouseWheel 100,50,-1"},
        {VeKeyEvent::KEY_MOUSE_WHEEL_DOWN, true, "onMouseWheel 100,50,1"},
    };
    for (const auto& c : cases)
    {
        VeKeyEvent event(c.key, -1, 0);
        if (c.down)
            movie->KeyPressed(&event);
        else
            movie->KeyReleased(&event);
        EXPECT_TRUE(event.IsAccepted());
        EXPECT_EQ(std::vector<std::string>{c.command}, Commands());
    }
    // A move event brings its own position: (60, 120) less (10, 20) is (50, 100). The cursor still
    // stands at (110, 70), so using it instead would give 100,50.
    VeMouseMoveEvent move(60, 120);
    movie->MouseMoved(&move);
    EXPECT_TRUE(move.IsAccepted());
    EXPECT_EQ(std::vector<std::string>{"onMouseMove 50,100"}, Commands());
}

// Covers the calls that need no input: the size taken from the stage, the defaults for drawing,
// and what is logged when a call is refused or a movie cannot be loaded.
TEST_F(FlashMovieTest, LifeOfAMovie)
{
    VeFlashMovie* movie = MakeMovie();
    ASSERT_NE(nullptr, movie);
    EXPECT_EQ(400u, movie->GetNativeWidth());
    EXPECT_EQ(300u, movie->GetNativeHeight());
    EXPECT_EQ(1u, movie->GetNumFrames());
    // The scale modes run from 0 to 3, so 4 is the first value out of range.
    movie->SetScaleMode(4);
    EXPECT_TRUE(log.Has("Illegal scale mode.", VE_LOG_ERROR));
    EXPECT_TRUE(movie->Draw());
    EXPECT_TRUE(movie->HasMatchingTechnique(0, nullptr));
    log.Clear();
    // The call reports success although it is not supported; the error line is the one sign that
    // nothing was drawn.
    EXPECT_TRUE(movie->DrawIndexedTessellated("t", 1.0f));
    EXPECT_TRUE(log.Has("DrawIndexedTessellated is not supported for VeFlashMovie!\n", VE_LOG_ERROR));

    log.Clear();
    EXPECT_EQ(nullptr, VeFlashMovie::CreateFromFile("x"));
    EXPECT_TRUE(log.Has("Can't open file \"x\"", VE_LOG_ERROR));
    // The file exists but its stage width is not a number, so the failure comes from reading the
    // movie and not from opening the file. The two cases log different messages.
    WriteBytes(dir / "broken.movie", "stage {width = 'wide'}");
    log.Clear();
    VeString broken((dir / "broken.movie").c_str());
    EXPECT_EQ(nullptr, VeFlashMovie::CreateFromFile(broken));
    EXPECT_TRUE(log.Has(std::string("Failed to get info about ") + broken.GetText(), VE_LOG_ERROR));
}

// Update takes an absolute time in seconds. The first call has nothing to measure from and sets
// the start, so the frame handler is not run; the second gets 1.25 - 1.0 = 0.25.
TEST_F(FlashMovieTest, UpdateAdvancesByTheTimeBetweenCalls)
{
    // A movie of its own that reports the time its frame handler is given.
    WriteBytes(dir / "clock.movie", "stage {width = 10, height = 10}\n"
                                    "function onEnterFrame(frame, dt) fscommand('dt', string.format('%g', dt)) end\n");
    Run(std::string("movie = VeFlashMovie:CreateFromFile('") + (dir / "clock.movie").c_str() + "')\n"
        "movie:SetFSCommandCallback(record)\n"
        "movie:Update(1.0)");
    EXPECT_TRUE(Commands().empty());
    Run("movie:Update(1.25)");
    EXPECT_EQ(std::vector<std::string>{"dt 0.25"}, Commands());
    Run("VeFlashMovie:DeleteMovie(movie)");
}

TEST_F(FlashMovieTest, DrawsWithItsOwnTechniquesUnlessOverridesAreAllowed)
{
    // The fill is given as alpha, red, green, blue, so this is opaque red. The override technique
    // paints blue, so one pixel tells which of the two has drawn.
    WriteBytes(dir / "red.movie", "stage {width = 64, height = 64}\n"
                                  "rect {x = 0, y = 0, width = 64, height = 64, fill = 0xFFFF0000}\n");
    velko_test::Target target(manager, Device());
    VeFlashMovie* movie = VeFlashMovie::CreateFromFile((dir / "red.movie").c_str());
    ASSERT_NE(nullptr, movie);
    VeEffectManager* effects = VeEffectManager::GetRef();
    effects->SetOverrideTechnique("Flat");
    // Without this check a red pixel could also mean that the override never took effect.
    ASSERT_TRUE(effects->IsOverrideInForce());
    target.Clear();
    EXPECT_TRUE(movie->Draw());
    velko_test::ExpectColour(target.Pixel(32, 32), 255, 0, 0, 255);
    // The movie holds the override back just for its own draw; afterwards it must be in force
    // again for everything else.
    EXPECT_TRUE(effects->IsOverrideInForce());

    movie->AllowOverrideTechniques(true);
    target.Clear();
    // With overrides allowed the pixel turns blue, and the technique name passed in makes no
    // difference.
    EXPECT_TRUE(movie->Draw("ignored"));
    velko_test::ExpectColour(target.Pixel(32, 32), 0, 0, 255, 255);
    effects->SetOverrideTechnique("");
    // This movie was made from C++ and Lua knows nothing of it, so it is deleted here, while the
    // device still exists.
    delete movie;
}

TEST_F(FlashMovieTest, MovieInsideTheGlobalArchive)
{
    // The command changes into the test's directory first, so the path of the echo movie has to be
    // absolute. Inside the archive the movie gets the name UI/echo.movie, which does not exist on
    // disk.
    const std::string command = std::string("cd '") + dir.Path() + "' && '" VELKO_PYTHON3 "' -c \"import zipfile; " +
                                "z = zipfile.ZipFile('movies.zip', 'w', zipfile.ZIP_DEFLATED); z.write('" + kEcho +
                                "', 'UI/echo.movie'); z.close()\"";
    ASSERT_EQ(system(command.c_str()), 0);
    VeArchive::SetGlobalArchive(new VeZipArchive((dir / "movies.zip").c_str()));
    VeFlashMovie* movie = VeFlashMovie::CreateFromFile("UI/echo.movie");
    ASSERT_NE(nullptr, movie);
    EXPECT_EQ(400u, movie->GetNativeWidth());
    EXPECT_EQ(0u, log.Count("", VE_LOG_ERROR));
    // The movie goes before the archive it was loaded from.
    delete movie;
    VeArchive::SetGlobalArchive(nullptr);
}

TEST_F(FlashMovieTest, ScriptCallbacks)
{
    // The two functions must be in the class table and not be left behind as globals. rawget
    // bypasses the metatables, so a function inherited from elsewhere would not count.
    EXPECT_EQ("nil", Eval("SetFSCommandCallback"));
    EXPECT_EQ("nil", Eval("CallFunction"));
    EXPECT_EQ("function", Eval("type(rawget(VeFlashMovie, 'SetFSCommandCallback'))"));
    EXPECT_EQ("function", Eval("type(rawget(VeFlashMovie, 'CallFunction'))"));
    VeFlashMovie* movie = MakeMovie();
    ASSERT_NE(nullptr, movie);

    // Setting a callback returns the one it replaces: first record, then nil. A nil callback
    // switches delivery off, so the key press that follows records nothing.
    EXPECT_EQ("true", Eval("movie:SetFSCommandCallback(nil) == record"));
    EXPECT_EQ("nil", Eval("movie:SetFSCommandCallback(nil)"));
    VeKeyEvent ignored(VeKeyEvent::KEY_A, 'a', 0);
    movie->KeyPressed(&ignored);
    EXPECT_TRUE(Commands().empty());
    Run("movie:SetFSCommandCallback(record)");

    // Calling with a dot instead of a colon lets the test choose the first argument. A value of
    // the wrong type and a nil get different messages, and both are raised as Lua errors.
    EXPECT_NE(std::string::npos, Fails("VeFlashMovie.SetFSCommandCallback(1, record)")
                                     .find("Type of 1st argument to SetFSCommandCallback is not VeFlashMovie"));
    EXPECT_NE(std::string::npos,
              Fails("VeFlashMovie.SetFSCommandCallback(nil, record)").find("invalid 'self' in function 'SetFSCommandCallback'"));
    EXPECT_NE(std::string::npos,
              Fails("VeFlashMovie.CallFunction({}, 'echo')").find("Type of 1st argument to Call is not VeFlashMovie"));
    EXPECT_NE(std::string::npos, Fails("VeFlashMovie.CallFunction(nil, 'echo')").find("invalid 'self' in function 'CallFunction'"));

    // Numbers, strings and booleans reach the movie with their types. A table raises an error, an
    // unknown function gives nil without one, and a dotted path leads to nested values.
    EXPECT_EQ("number 1, string x, boolean true", Eval("movie:CallFunction('echo', 1, 'x', true)"));
    EXPECT_NE(std::string::npos, Fails("movie:CallFunction('echo', {})").find("Unsupported parameter type in Call()"));
    EXPECT_EQ("nil", Eval("movie:CallFunction('nothing')"));
    EXPECT_EQ("deep", Eval("movie:CallFunction('nested.deeper.value')"));

    // A callback that raises is logged and the movie goes on.
    Run("movie:SetFSCommandCallback(function(c, a) error('no ' .. c) end)");
    log.Clear();
    EXPECT_EQ("nil", Eval("movie:CallFunction('command', 'go', 'on')"));
    EXPECT_TRUE(log.Has("Runtime error while calling fscommand() handler:\n", VE_LOG_ERROR));
    EXPECT_TRUE(log.Has("no go", VE_LOG_ERROR));
    // An error value need not be a string. For a table the log gets a text naming its type, where
    // a plain conversion to a string would give null.
    Run("movie:SetFSCommandCallback(function() error({}) end)");
    log.Clear();
    Eval("movie:CallFunction('command', 'go', 'on')");
    EXPECT_TRUE(log.Has("(error value of type table)", VE_LOG_ERROR));
    Run("movie:SetFSCommandCallback(record)");
    // The movie still answers after two failed callbacks.
    EXPECT_EQ("number 2", Eval("movie:CallFunction('echo', 2)"));
}

TEST_F(FlashMovieTest, Package)
{
    // From Lua, string parameters come back as extra results: the call returns the movie, here
    // nil, and then the name it was given. The inner parentheses cut the results to the first one.
    EXPECT_EQ("nil x", Eval("select('#', VeFlashMovie:CreateFromFile('x')) == 2 and "
                            "(tostring((VeFlashMovie:CreateFromFile('x'))) .. ' ' .. "
                            "select(2, VeFlashMovie:CreateFromFile('x')))"));
    MakeMovie();
    // Without a technique name there is one result; with a name, as in the lines below, the name
    // follows as the second. The booleans go through tostring because table.concat takes just
    // strings and numbers.
    EXPECT_EQ("1 true", Eval("select('#', movie:Draw()) .. ' ' .. tostring(movie:Draw())"));
    EXPECT_EQ("true t", Eval("table.concat({tostring(movie:Draw('t')), select(2, movie:Draw('t'))}, ' ')"));
    EXPECT_EQ("true t", Eval("table.concat({tostring(movie:Draw(1, 't')), select(2, movie:Draw(1, 't'))}, ' ')"));
    EXPECT_EQ("true t", Eval("table.concat({tostring(movie:DrawIndexedTessellated('t', 1)), "
                             "select(2, movie:DrawIndexedTessellated('t', 1))}, ' ')"));
    EXPECT_EQ("true t", Eval("table.concat({tostring(movie:HasMatchingTechnique(3, 't')), "
                             "select(2, movie:HasMatchingTechnique(3, 't'))}, ' ')"));
    EXPECT_EQ("0 1 2 3", Eval("VeFlashMovie.FLASH_SM_NOSCALE .. ' ' .. VeFlashMovie.FLASH_SM_SHOWALL .. ' ' .. "
                              "VeFlashMovie.FLASH_SM_EXACTFIT .. ' ' .. VeFlashMovie.FLASH_SM_NOBORDER"));
    // Deleting nil is allowed and does nothing.
    Run("VeFlashMovie:DeleteMovie(nil)");
    // The input-listener part goes in and out of the window manager.
    Run("local w = VeWindowManager:GetPtr() w:AddInputListener(movie.__VeInputListener__)");
    VeKeyEvent key(VeKeyEvent::KEY_A, 'a', 0);
    windows->DispatchKeyEvent(&key, VeWindowManager::KEY_EVENT_PRESSED);
    EXPECT_EQ(std::vector<std::string>{"onKeyDown 65,97,0"}, Commands());
    Run("local w = VeWindowManager:GetPtr() w:RemoveInputListener(movie.__VeInputListener__)");
    VeKeyEvent later(VeKeyEvent::KEY_A, 'a', 0);
    windows->DispatchKeyEvent(&later, VeWindowManager::KEY_EVENT_PRESSED);
    EXPECT_TRUE(Commands().empty());

    // delete, then a collection: freed once; a movie given to the collector
    // goes when unreferenced.
    Run("movie:delete() collectgarbage() collectgarbage()");
    // takeownership makes the collector responsible for the movie, and clearing the global drops
    // the last reference. Two collections are run because Lua calls the finalizer in one and frees
    // the memory in a later one.
    Run("movie = VeFlashMovie:CreateFromFile('" + std::string(kEcho) + "') tolua.takeownership(movie) movie = nil "
        "collectgarbage() collectgarbage()");
}

TEST_F(FlashMovieTest, DeletedMoviesAreSafe)
{
    // Deleted while an input listener: the next event does not reach it.
    VeFlashMovie* movie = MakeMovie();
    ASSERT_NE(nullptr, movie);
    // The listener is registered from C++, so the deletion that follows has to take it off the
    // window manager's list by itself. The pointer is dead after that.
    windows->AddInputListener(movie);
    Run("VeFlashMovie:DeleteMovie(movie)");
    // A Lua variable that still names the deleted movie raises an error naming the method, rather
    // than reaching freed memory.
    EXPECT_NE(std::string::npos, Fails("movie:GetNumFrames()").find("GetNumFrames"));
    VeKeyEvent key(VeKeyEvent::KEY_A, 'a', 0);
    windows->DispatchKeyEvent(&key, VeWindowManager::KEY_EVENT_PRESSED);
    EXPECT_FALSE(key.IsAccepted());

    // Deleted in its own fscommand callback during KeyPressed.
    movie = MakeMovie();
    // The movie is destroyed while its own KeyPressed is still running, so on the way back that
    // method must not touch the members any more.
    Run("movie:SetFSCommandCallback(function(c, a) record(c, a) VeFlashMovie:DeleteMovie(movie) end)");
    VeKeyEvent own(VeKeyEvent::KEY_B, 'b', 0);
    movie->KeyPressed(&own);
    EXPECT_EQ(std::vector<std::string>{"onKeyDown 66,98,0"}, Commands());

    // Deleted during CallFunction from that callback: the second command of
    // the call is not delivered.
    movie = MakeMovie();
    // Here the deletion goes through movie:delete() and happens inside CallFunction, which must
    // then return nil instead of reading a result from the dead movie.
    Run("movie:SetFSCommandCallback(function(c, a) record(c, a) movie:delete() end)");
    EXPECT_EQ("nil", Eval("movie:CallFunction('command', 'x', 'y')"));
    EXPECT_EQ(std::vector<std::string>{"x y"}, Commands());

    // Still referenced by Lua at shut-down: collected as the state closes,
    // with no error line.
    MakeMovie();
    // The collector now owns the movie, so closing the Lua state has to free it.
    Run("tolua.takeownership(movie)");
    log.Clear();
    // This comes before TearDown, while the device and window manager are still there for the
    // movie's destructor. L is invalid from here on, which TearDown allows for.
    VeScriptManager::ShutDown();
    EXPECT_EQ(0u, log.Count("", VE_LOG_ERROR));
}

}  // namespace
