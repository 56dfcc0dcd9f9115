// Movie views: input events, Invoke, fscommand and calls into a view from
// inside its own calls, with the echo movie, the widget kit and the loading
// screen beside these tests.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gfx_player_support.h"

using namespace gfx_test;

namespace {

const std::string kMovies = VELKO_GFX_MOVIES;

// One fscommand as it arrived. The texts are copied because the handler gets bare pointers; the
// view is kept for comparison and not owned.
struct Command
{
    GFxMovieView* view;
    std::string command, arguments;
};
// Record is a plain function without a place for test state, so its log and the reaction to run
// live in globals that SetUp has to clear.
std::vector<Command> g_commands;
std::function<void(GFxMovieView*, const char*, const char*)> g_reaction;

// Logs the command first and reacts second. A reaction may call into the view again and so
// re-enter this function, and the log then still lists the outer command before the inner ones.
void Record(GFxMovieView* view, const char* command, const char* arguments)
{
    g_commands.push_back({view, command, arguments});
    if (g_reaction)
        g_reaction(view, command, arguments);
}

GFxEvent Mouse(int type, int x, int y, int button = 0, int wheel = 0)
{
    GFxEvent e;
    e.EventType = type;
    e.X = x;
    e.Y = y;
    e.MouseButton = button;
    e.WheelDelta = wheel;
    return e;
}

GFxEvent Key(int type, uint32_t code, uint8_t ascii, uint32_t modifiers)
{
    GFxEvent e;
    e.EventType = type;
    e.KeyCode = code;
    e.AsciiCode = ascii;
    e.Modifiers = modifiers;
    return e;
}

// Loads a movie, connects its fscommands to Record and lets a test drive it through HandleEvent
// and Invoke. What the movie answers is read from g_commands, from the text InvokeText returns,
// from recorder.calls after a display, or from the lines in sink.
class GfxView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GfxHooks::ResetLimits();
        g_commands.clear();
        g_reaction = nullptr;
        loader.SetFileOpenCallback(OpenServed);
    }
    void TearDown() override
    {
        // Reactions capture locals of the test by reference, and those are gone once its body has
        // ended.
        g_reaction = nullptr;
        GfxHooks::ResetLimits();
    }

    GFxMovieView* View(const std::string& name, int width = 0, int height = 0)
    {
        // A bare name is a test movie; the demo's movies come with their path.
        const std::string path = name.find('/') == std::string::npos ? kMovies + name : name;
        GFxMovieDef* def = loader.CreateMovie(path.c_str());
        if (!def)
            return nullptr;
        GFxMovieView* view = def->CreateInstance();
        def->Release();
        if (!view)
            return nullptr;
        GRendererCaps caps;
        recorder.GetCapabilities(&caps);
        view->SetRenderConfig(&recorder, caps);
        view->SetFSCommandHandler(Record);
        // A width of 0 leaves the view with the viewport it was made with; tests that send mouse
        // positions give a size, since the position on the stage depends on it.
        if (width)
        {
            GViewport vp;
            vp.BufferWidth = vp.Width = width;
            vp.BufferHeight = vp.Height = height;
            view->SetViewport(vp);
        }
        return view;
    }
    std::string InvokeText(GFxMovieView* view, const char* name, std::vector<GFxValue> args, bool* ok = nullptr)
    {
        // The marker shows up in a comparison if Invoke succeeds without writing a result. A
        // function that returns nothing is expected to give an empty text, not this one.
        std::string result = "<unset>";
        const bool done = view->Invoke(name, args.data(), (uint32_t)args.size(), &result);
        if (ok)
            *ok = done;
        return done ? result : "<failed>";
    }

    GFxLoader loader;
    RecordingRenderer recorder;
    SinkCapture sink;
};

}  // namespace

TEST_F(GfxView, EventsReachTheirHandlersInStageUnits)
{
    GFxMovieView* view = View("echo.movie", 800, 300);
    ASSERT_NE(view, nullptr);
    struct Case
    {
        int mode;
        GFxEvent event;
        const char* command;
        const char* arguments;
    };
    // The viewport is 800 x 300. In mode 1 the stage is centred at one unit per pixel, so x loses
    // 200: 400 becomes 200 and 0 becomes -200, outside the stage but still delivered. In mode 2 x
    // is halved, so 80 becomes 40, and y stays. The wheel delta is passed unscaled. For keys the
    // arguments are code, character and modifiers: 0x41 is 65, 'a' is 97, and the two modifier
    // bits together make 9.
    const Case cases[] = {
        {1, Mouse(GFxEvent::MOUSE_MOVE, 400, 150), "onMouseMove", "200,150"},
        {2, Mouse(GFxEvent::MOUSE_MOVE, 400, 150), "onMouseMove", "200,150"},
        {2, Mouse(GFxEvent::MOUSE_MOVE, 0, 0), "onMouseMove", "0,0"},
        {1, Mouse(GFxEvent::MOUSE_MOVE, 0, 0), "onMouseMove", "-200,0"},
        {2, Mouse(GFxEvent::MOUSE_DOWN, 800, 300, 1), "onMouseDown", "400,300,1"},
        {2, Mouse(GFxEvent::MOUSE_UP, 80, 30, 2), "onMouseUp", "40,30,2"},
        {2, Mouse(GFxEvent::MOUSE_WHEEL, 8, 3, 0, -120), "onMouseWheel", "4,3,-120"},
        {2, Key(GFxEvent::KEY_DOWN, 0x41, 'a', GFxEvent::MOD_SHIFT | GFxEvent::MOD_CAPS_LOCK), "onKeyDown", "65,97,9"},
        {2, Key(GFxEvent::KEY_UP, 0x1B, 27, 0), "onKeyUp", "27,27,0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.command) + " " + c.arguments);
        g_commands.clear();
        view->SetViewScaleMode(c.mode);
        view->Display();  // the mapping follows the last display
        view->HandleEvent(c.event);
        ASSERT_EQ(g_commands.size(), 1u);
        EXPECT_EQ(g_commands[0].view, view);
        EXPECT_EQ(g_commands[0].command, c.command);
        EXPECT_EQ(g_commands[0].arguments, c.arguments);
    }
    g_commands.clear();
    GFxEvent other;
    // A type with no handler is dropped without a command and without a reported line.
    other.EventType = 9;
    view->HandleEvent(other);
    EXPECT_TRUE(g_commands.empty());
    EXPECT_TRUE(sink.lines.empty());
    view->Release();
}

TEST_F(GfxView, Invoke)
{
    // Keeps "spin" short, which ends by running out of instructions.
    GfxHooks::SetInstructionBudget(200000);
    GFxMovieView* view = View("echo.movie");
    ASSERT_NE(view, nullptr);
    struct Case
    {
        const char* name;
        std::vector<GFxValue> args;
        const char* result;  // "<failed>" for a failure
    };
    // The order matters at the end: "echo" after "spin" shows that a call which used up its budget
    // leaves the view usable and the next call with a full budget. A dotted name is followed
    // through nested tables; a missing step, an empty name, a trailing dot or a table in place of
    // a function makes the call fail.
    const Case cases[] = {
        {"echo", {GFxValue::Number(1), GFxValue::String("x"), GFxValue::Boolean(true)},
         "number 1, string x, boolean true"},
        {"half", {GFxValue::Number(5)}, "2.5"},
        {"nothing", {}, ""},
        {"nested.deeper.value", {}, "deep"},
        {"nested.missing.value", {}, "<failed>"},
        {"missing", {}, "<failed>"},
        {"nested", {}, "<failed>"},
        {"", {}, "<failed>"},
        {"echo.", {}, "<failed>"},
        {"spin", {}, "<failed>"},
        {"echo", {GFxValue::String("after the budget")}, "string after the budget"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InvokeText(view, c.name, c.args), c.result);
    }
    // The failing cases above have left lines of their own, so the count starts again here.
    sink.lines.clear();
    EXPECT_EQ(InvokeText(view, "fail", {}), "<failed>");
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_NE(sink.lines[0].find("failing on purpose"), std::string::npos);
    // Suppression silences both a script error and a missing function, while the return value
    // still tells the caller of the failure.
    view->SetScriptErrorsSuppressed(true);
    EXPECT_EQ(InvokeText(view, "fail", {}), "<failed>");
    EXPECT_EQ(InvokeText(view, "missing", {}), "<failed>");
    EXPECT_EQ(sink.lines.size(), 1u);
    view->Release();
}

TEST_F(GfxView, FSCommandWithoutAHandlerAndItsTexts)
{
    GFxMovieView* view = View("echo.movie");
    ASSERT_NE(view, nullptr);
    // With no handler an fscommand goes nowhere, and the script that sent it carries on, so the
    // call counts as a success.
    view->SetFSCommandHandler(nullptr);
    bool ok = false;
    InvokeText(view, "command", {GFxValue::String("a")}, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(g_commands.empty());
    view->SetFSCommandHandler(Record);
    int data = 0;
    view->SetUserData(&data);
    EXPECT_EQ(view->GetUserData(), &data);
    InvokeText(view, "command", {GFxValue::String("go"), GFxValue::Number(3)});
    // The movie's "command" sends two fscommands per call, the given name and then the name with
    // ":again". Later tests rely on this pair.
    ASSERT_EQ(g_commands.size(), 2u);
    EXPECT_EQ(g_commands[0].command, "go");
    EXPECT_EQ(g_commands[0].arguments, "3");  // the number as tostring gives it
    EXPECT_EQ(g_commands[1].command, "go:again");
    view->Release();
}

TEST_F(GfxView, CallsFromInsideItsOwnCalls)
{
    GFxMovieView* view = View("echo.movie");
    ASSERT_NE(view, nullptr);
    // A handler that invokes the same view while handling its fscommand.
    std::string inner;
    g_reaction = [&](GFxMovieView* v, const char*, const char*) {
        std::string text;
        GFxValue arg = GFxValue::String("inside");
        if (v->Invoke("echo", &arg, 1, &text))
            inner = text;
    };
    view->HandleEvent(Mouse(GFxEvent::MOUSE_DOWN, 1, 1));
    EXPECT_EQ(inner, "string inside");

    // A chain of calls: each fscommand invokes "command" again, nine deep.
    int depth = 0, refused = 0;
    g_reaction = [&](GFxMovieView* v, const char* command, const char*) {
        // The second command of a pair is ignored; reacting to it as well would start a further
        // chain at each level.
        if (std::string(command).find(":again") != std::string::npos)
            return;
        ++depth;
        GFxValue args[2] = {GFxValue::String("chain"), GFxValue::String("")};
        if (!v->Invoke("command", args, 2, nullptr))
            ++refused;
    };
    sink.lines.clear();
    g_commands.clear();
    GFxValue args[2] = {GFxValue::String("chain"), GFxValue::String("")};
    EXPECT_TRUE(view->Invoke("command", args, 2, nullptr));
    // The Invoke below the loop of reactions is level 1 and sends the first command, and the
    // eighth level sends the eighth. The call it then tries would be level 9 and is refused with
    // one line. The refusal stays with that inner caller: the outer levels finish and return true.
    EXPECT_EQ(depth, 8);
    EXPECT_EQ(refused, 1);
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_NE(sink.lines[0].find("nested deeper than 8"), std::string::npos);

    // The owner releases its last reference during an fscommand: the call
    // finishes, and the second fscommand of the same call reaches nobody.
    g_commands.clear();
    g_reaction = [&](GFxMovieView* v, const char*, const char*) {
        // Cleared first, so that a further command would be logged without releasing the view a
        // second time.
        g_reaction = nullptr;
        v->Release();
    };
    GFxValue once[2] = {GFxValue::String("bye"), GFxValue::String("now")};
    // The view is given up inside this call, so it must not be touched afterwards, and the test
    // ends without a Release of its own.
    EXPECT_TRUE(view->Invoke("command", once, 2, nullptr));
    ASSERT_EQ(g_commands.size(), 1u);
    EXPECT_EQ(g_commands[0].command, "bye");
}

TEST_F(GfxView, WidgetKit)
{
    GFxMovieView* view = View(VELKO_DEMO_UI "ArtistUI.vmov", 640, 360);
    ASSERT_NE(view, nullptr);
    auto call = [&](const char* name, std::vector<GFxValue> args) {
        EXPECT_TRUE(view->Invoke(name, args.data(), (uint32_t)args.size(), nullptr)) << name;
    };
    // The container comes first because the widgets below name it as the place they go into.
    call("MakeContainer", {GFxValue::String("DefaultContainer")});
    call("MakeSlider", {GFxValue::String("DefaultContainer"), GFxValue::String("s1"), GFxValue::String("Gain"),
                        GFxValue::Number(10), GFxValue::Number(20), GFxValue::Number(100), GFxValue::Number(50),
                        GFxValue::String("0x00000000")});
    call("MakeTitle", {GFxValue::String("DefaultContainer"), GFxValue::String("t1"), GFxValue::String("Title"),
                       GFxValue::Number(300), GFxValue::Number(10), GFxValue::String("0xFFFFFF")});
    call("MakeButton", {GFxValue::String("DefaultContainer"), GFxValue::String("b1"), GFxValue::String("Go"),
                        GFxValue::Number(400), GFxValue::Number(100), GFxValue::String("0xFF0000")});
    // Mouse positions are mapped by the last display, so one is needed before the first event.
    // Building and drawing the widgets sends no command.
    view->Display();
    EXPECT_TRUE(g_commands.empty());

    // The knob (10 x 16) starts centred on the track's left end, (100, 70).
    view->HandleEvent(Mouse(GFxEvent::MOUSE_DOWN, 100, 78));
    view->HandleEvent(Mouse(GFxEvent::MOUSE_MOVE, 150, 78));
    view->HandleEvent(Mouse(GFxEvent::MOUSE_MOVE, 200, 90));
    view->HandleEvent(Mouse(GFxEvent::MOUSE_MOVE, 400, 78));
    view->HandleEvent(Mouse(GFxEvent::MOUSE_UP, 400, 78));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"sliderDrag:DefaultContainer.s1", "25"},
        {"sliderDrag:DefaultContainer.s1", "50"},
        {"sliderDrag:DefaultContainer.s1", "100"},
        {"sliderRelease:DefaultContainer.s1", "100"}};
    ASSERT_EQ(g_commands.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(g_commands[i].command, expected[i].first);
        EXPECT_EQ(g_commands[i].arguments, expected[i].second);
    }

    // setSlider moves the knob without a command.
    g_commands.clear();
    call("DefaultContainer.s1.setSlider", {GFxValue::Number(0)});
    // 150 is cut to 100, which puts the knob's centre at 100 + 200 = 300 and its left edge, half
    // of its 10 units further left, at 295.
    call("DefaultContainer.s1.setSlider", {GFxValue::Number(150)});
    EXPECT_TRUE(g_commands.empty());
    recorder.calls.clear();
    view->Display();
    bool atEnd = false;
    for (const std::string& c : recorder.calls)
        atEnd |= c == "SetShapeTransform 1 0 295 0 1 70";
    EXPECT_TRUE(atEnd);

    // The button, and a press outside every widget.
    view->HandleEvent(Mouse(GFxEvent::MOUSE_DOWN, 410, 110));
    view->HandleEvent(Mouse(GFxEvent::MOUSE_UP, 410, 110));
    view->HandleEvent(Mouse(GFxEvent::MOUSE_DOWN, 600, 300));
    view->HandleEvent(Mouse(GFxEvent::MOUSE_UP, 600, 300));
    // Two commands for four events: the press and release at (600, 300) hit no widget. The calls
    // searched below for black are still those of the last display.
    ASSERT_EQ(g_commands.size(), 2u);
    EXPECT_EQ(g_commands[0].command, "buttonPress:DefaultContainer.b1");
    EXPECT_EQ(g_commands[0].arguments, "");
    EXPECT_EQ(g_commands[1].command, "buttonRelease:DefaultContainer.b1");
    // The default colour "0x00000000" is opaque black.
    bool black = false;
    for (const std::string& c : recorder.calls)
        black |= c == "SetFillColor FF000000";
    EXPECT_TRUE(black);
    EXPECT_TRUE(sink.lines.empty()) << sink.lines[0];
    view->Release();
}

TEST_F(GfxView, LoadingScreen)
{
    GFxMovieView* view = View(VELKO_DEMO_UI "LoadingScreen.vmov", 640, 360);
    ASSERT_NE(view, nullptr);
    std::vector<std::string> widths;
    const GFxValue version = GFxValue::String("Velko 1.0");
    ASSERT_TRUE(view->Invoke("SetVer", &version, 1, nullptr));
    for (double p : {0.0, 50.0, 100.0, 150.0})
    {
        const GFxValue value = GFxValue::Number(p);
        ASSERT_TRUE(view->Invoke("SetProgress", &value, 1, nullptr));
        recorder.calls.clear();
        view->Display();
        // The bar is the last item: its rectangle's vertices.
        std::string bar;
        for (const std::string& c : recorder.calls)
            if (c.compare(0, 11, "SetVertices") == 0)
                bar = c;
        widths.push_back(bar);
    }
    // The bar grows by 4 units per percent, from an empty rectangle that is still drawn at 0 to
    // 400 at 100. 150 is drawn like 100.
    EXPECT_EQ(widths[0], "SetVertices 4 1 0 0 0 0 0 16 0 16");
    EXPECT_EQ(widths[1], "SetVertices 4 1 0 0 200 0 0 16 200 16");
    EXPECT_EQ(widths[2], "SetVertices 4 1 0 0 400 0 0 16 400 16");
    EXPECT_EQ(widths[3], widths[2]);
    std::string history;
    ASSERT_TRUE(view->Invoke("history", nullptr, 0, &history));
    // The history keeps the values as they were passed, so 150 appears here although the bar
    // stopped at 100.
    EXPECT_EQ(history, "Velko 1.0,0,50,100,150");
    view->Release();
}
