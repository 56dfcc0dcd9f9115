// The movie player: loading through the callback, the sandbox and its
// limits, the stage, display items drawn through a recording renderer,
// scale modes, time, errors after load and lifetimes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "gfx_player_support.h"

using namespace gfx_test;

namespace {

// File names are appended to this prefix as they are, so the macro has to end with a path
// separator.
const std::string kMovies = VELKO_GFX_MOVIES;

// Gives a test a loader that opens files through OpenServed, a renderer that writes its calls down
// as text, and a capture of the reported lines. A test puts movie text into Served() under a path,
// gets a view of it from View, then compares what DisplayCalls returns or what sink collected. The
// tests own the views they get and release them before the fixture's renderer is destroyed.
class GfxPlayer : public ::testing::Test
{
protected:
    // Limits and served texts are reached through static calls, so they outlive a test. They are
    // reset here and again in TearDown, so that a lowered memory limit or instruction budget
    // cannot leak into the next test.
    void SetUp() override
    {
        GfxHooks::ResetLimits();
        Served().clear();
        loader.SetFileOpenCallback(OpenServed);
    }
    void TearDown() override
    {
        GfxHooks::ResetLimits();
        Served().clear();
    }

    // A view of the movie at path (ready to draw into the recorder), or null.
    GFxMovieView* View(const std::string& path)
    {
        GFxMovieDef* def = loader.CreateMovie(path.c_str(), 31);
        if (!def)
            return nullptr;
        GFxMovieView* view = def->CreateInstance(1);
        // The view keeps what it needs of the definition, so the loader's reference can go at
        // once. After this the view's own Release is the one call a test owes, and this Release
        // also covers the case where no view was made.
        def->Release();
        if (view)
        {
            GRendererCaps caps;
            recorder.GetCapabilities(&caps);
            view->SetRenderConfig(&recorder, caps);
        }
        return view;
    }
    // Clears the call list alone: recorder.textures, glyphBatches and liveTextures keep growing
    // over displays, which is why tests can count textures across two of them. Returns a copy, so
    // an earlier result survives the next display.
    std::vector<std::string> DisplayCalls(GFxMovieView* view)
    {
        recorder.calls.clear();
        view->Display();
        return recorder.calls;
    }

    GFxLoader loader;
    RecordingRenderer recorder;
    SinkCapture sink;
};

}  // namespace

TEST_F(GfxPlayer, ShapeMovieDisplay)
{
    GFxMovieInfo info;
    ASSERT_TRUE(loader.GetMovieInfo((kMovies + "shapes.movie").c_str(), &info, 0, 256));
    EXPECT_EQ(info.Width, 320.0f);
    EXPECT_EQ(info.Height, 180.0f);
    EXPECT_EQ(info.FrameCount, 1u);
    EXPECT_EQ(info.FrameRate, 30.0f);
    GFxMovieView* view = View(kMovies + "shapes.movie");
    ASSERT_NE(view, nullptr);
    const std::string identity = "SetColorTransform 1 0 1 0 1 0 1 0";
    const std::string rectIndices = "SetIndices 6 1 0 1 2 1 2 3";
    // One string per renderer call, in drawing order. The six transform numbers are two rows of
    // three with the offset last, so "1 0 10 0 1 10" moves an item to (10, 10). A filled rectangle
    // has 4 vertices and 2 triangles, 0 1 2 and 1 2 3. Its closed outline repeats the first
    // corner, which gives 5 vertices for 4 lines, while the open line of 3 points has 2. A blend
    // mode is pushed before the item's vertices and popped after its triangles. The last item's
    // alpha of one half shows in the seventh number of its colour transform.
    const std::vector<std::string> expected = {
        "BeginFrame FF202040 320 180 0 320 0 180",
        "SetShapeTransform 1 0 10 0 1 10", identity,
        "SetVertices 4 1 0 0 60 0 0 40 60 40", rectIndices, "SetFillColor FFFF0000", "DrawTriangles 0 0 4 0 2",
        "SetVertices 5 1 0 0 60 0 60 40 0 40 0 0", "SetLineColor FF00FF00", "DrawLines 0 4",
        "SetShapeTransform 1 0 0 0 1 0", identity,
        "SetVertices 3 1 100 10 160 10 130 60", "SetIndices 3 1 0 1 2", "SetFillColor FF0000FF",
        "DrawTriangles 0 0 3 0 1",
        "SetShapeTransform 1 0 0 0 1 0", identity,
        "SetVertices 3 1 10 100 60 100 60 150", "SetLineColor FFFFFF00", "DrawLines 0 2",
        "SetShapeTransform 1 0 100 0 1 100", identity,
        "CreateTexture", "DrawGlyphs 2 0 1 100 1 100 FFFFFFFF",
        "SetShapeTransform 1 0 200 0 1 10", identity,
        "CreateTexture", "SetVertices 4 1 0 0 4 0 0 4 4 4", rectIndices, "SetFillBitmap 1 1 0 0 0 1 0 1 0",
        "DrawTriangles 0 0 4 0 2",
        "SetShapeTransform 1 0 200 0 1 100", identity, "PushBlendMode 8",
        "SetVertices 4 1 0 0 40 0 0 40 40 40", rectIndices, "SetFillColor FF404040", "DrawTriangles 0 0 4 0 2",
        "PopBlendMode",
        "SetShapeTransform 1 0 260 0 1 100", "SetColorTransform 1 0 1 0 1 0 0.5 0",
        "SetVertices 4 1 0 0 40 0 0 40 40 40", rectIndices, "SetFillColor FFFFFFFF", "DrawTriangles 0 0 4 0 2",
        "EndFrame"};
    EXPECT_EQ(DisplayCalls(view), expected);

    // The text: two glyphs of the face in one alpha image, within a line of
    // 32 pixels from the item's corner, texture rectangles inside 0 to 1.
    ASSERT_EQ(recorder.textures.size(), 2u);
    EXPECT_EQ(recorder.textures[0]->format, GImage::FORMAT_A8);
    ASSERT_EQ(recorder.glyphBatches.size(), 1u);
    float right = 0;
    for (const GGlyphRecord& g : recorder.glyphBatches[0])
    {
        EXPECT_GE(g.x0, 0);
        EXPECT_GT(g.x1, g.x0);
        EXPECT_GE(g.y0, 0);
        EXPECT_LE(g.y1, 32);
        // Neighbouring glyph boxes may overlap by one pixel, so a box that ends at 12 allows the
        // next to start at 11. A larger step back would mean glyphs out of order.
        EXPECT_GE(g.x0, right - 1);  // left to right
        right = g.x1;
        for (float v : {g.s0, g.t0, g.s1, g.t1})
        {
            EXPECT_GE(v, 0);
            EXPECT_LE(v, 1);
        }
    }
    // The bitmap's pixels as given, rows from the top.
    EXPECT_EQ(recorder.textures[1]->format, GImage::FORMAT_ARGB32);
    EXPECT_EQ(recorder.textures[1]->width, 4u);
    // The length of 8 has to be given: the expected bytes begin with a zero, and a string built
    // from the bare literal would end there and be empty.
    EXPECT_EQ(recorder.textures[1]->pixels.substr(0, 8), std::string("\0\0\xff\xff\0\xff\0\xff", 8));

    // A second display makes no texture again.
    for (const std::string& call : DisplayCalls(view))
        EXPECT_NE(call, "CreateTexture");
    EXPECT_TRUE(sink.lines.empty()) << sink.lines[0];
    view->Release();
    // Releasing the last view also gives back the glyph image and the bitmap, so a renderer can be
    // destroyed afterwards with nothing of the movie left in it.
    EXPECT_EQ(recorder.liveTextures, 0);
}

TEST_F(GfxPlayer, ItemsFollowTheirTables)
{
    // The handler changes fields of tables that the top-level code made, with no call to announce
    // it. The next display has to notice both the moved box and the replaced pixels by reading the
    // tables again.
    Served()["m"] = "stage {width = 100, height = 100}\n"
                    "box = rect {width = 10, height = 10, fill = 0xFF112233}\n"
                    "pic = bitmap {width = 1, height = 1, format = 9, pixels = 'a'}\n"
                    "function onEnterFrame() box.x = 5; box.visible = (box.x == 5); pic.pixels = 'b' end\n";
    GFxMovieView* view = View("m");
    ASSERT_NE(view, nullptr);
    DisplayCalls(view);
    ASSERT_EQ(recorder.textures.size(), 1u);
    view->Advance(0.1f);
    const std::vector<std::string> calls = DisplayCalls(view);
    // Entry 0 is BeginFrame, so entry 1 is the transform of the first item, the box. Its being
    // there also shows that visible, set from a comparison that holds, kept the box drawn.
    EXPECT_EQ(calls[1], "SetShapeTransform 1 0 5 0 1 0");
    // New pixels, a new texture; the old one released.
    ASSERT_EQ(recorder.textures.size(), 2u);
    EXPECT_EQ(recorder.textures[1]->pixels, "b");
    EXPECT_EQ(recorder.liveTextures, 1);

    // Fields changed to numbers beyond every type are kept within them.
    Served()["huge"] = "stage {width = 10, height = 10}\n"
                       "local r = rect {width = 1, height = 1, fill = 1, blend = 3}\n"
                       "local t = text {text = 'a', size = 10}\n"
                       "function onEnterFrame() r.blend = 1e300; r.x = -1e300; r.width = 0/0; r.alpha = 1e300;"
                       " t.size = 0/0 end\n";
    GFxMovieView* huge = View("huge");
    ASSERT_NE(huge, nullptr);
    huge->Advance(0.1f);
    const std::vector<std::string> hugeCalls = DisplayCalls(huge);
    // The script's -1e300 does not fit a float and arrives as -1e30. In the same way the blend
    // mode 1e300 ends at 2147483647, the largest 32-bit int. The width and the text size become
    // NaN through 0/0; for these the test asks just that the display gets through.
    EXPECT_EQ(hugeCalls[1], "SetShapeTransform 1 0 -1e+30 0 1 0");
    EXPECT_EQ(hugeCalls[3], "PushBlendMode 2147483647");
    huge->Release();

    // Removed items are not drawn, and their textures go.
    Served()["n"] = "stage {width = 100, height = 100}\n"
                    "local a = bitmap {width = 1, height = 1, format = 9, pixels = 'a'}\n"
                    "local b = rect {width = 1, height = 1, fill = 1}\n"
                    "function onEnterFrame() remove(a) end\n";
    GFxMovieView* other = View("n");
    ASSERT_NE(other, nullptr);
    DisplayCalls(other);
    // One texture belongs to the first view, which is still alive, and one to this movie's bitmap.
    EXPECT_EQ(recorder.liveTextures, 2);
    other->Advance(0.1f);
    // Checked before the next display: remove(a) gives the texture back during Advance, and the
    // count falls to the one held by the first view.
    EXPECT_EQ(recorder.liveTextures, 1);
    for (const std::string& call : DisplayCalls(other))
        EXPECT_EQ(call.find("SetFillBitmap"), std::string::npos);
    other->Release();
    view->Release();
    EXPECT_EQ(recorder.liveTextures, 0);
}

TEST_F(GfxPlayer, ScaleModes)
{
    Served()["m"] = "stage {width = 400, height = 300}";
    GFxMovieView* view = View("m");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetViewScaleMode(), 1);
    struct Case
    {
        int width, height, mode;
        float x0, x1, y0, y1;
    };
    // The stage is 400 x 300. At 800 x 300, mode 0 shows one unit per pixel from the top left
    // corner, and mode 1 centres the whole stage, leaving (800 - 400) / 2 = 200 units on both
    // sides. Mode 2 stretches the stage over the viewport, so the visible part stays 400 x 300.
    // Mode 3 fills the viewport at the larger ratio, 2, which leaves 300 / 2 = 150 units of height
    // around the middle: 75 to 225. With a viewport of the stage's own size the four modes agree.
    const Case cases[] = {
        {800, 300, 0, 0, 800, 0, 300},    {800, 300, 1, -200, 600, 0, 300}, {800, 300, 2, 0, 400, 0, 300},
        {800, 300, 3, 0, 400, 75, 225},   {400, 600, 0, 0, 400, 0, 600},    {400, 600, 1, 0, 400, -150, 450},
        {400, 600, 2, 0, 400, 0, 300},    {400, 600, 3, 100, 300, 0, 300},  {400, 300, 0, 0, 400, 0, 300},
        {400, 300, 1, 0, 400, 0, 300},    {400, 300, 2, 0, 400, 0, 300},    {400, 300, 3, 0, 400, 0, 300},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " mode " + std::to_string(c.mode));
        GViewport vp;
        vp.BufferWidth = vp.Width = c.width;
        vp.BufferHeight = vp.Height = c.height;
        view->SetViewport(vp);
        view->SetViewScaleMode(c.mode);
        float x0, x1, y0, y1;
        view->GetVisibleRect(&x0, &x1, &y0, &y1);
        EXPECT_FLOAT_EQ(x0, c.x0);
        EXPECT_FLOAT_EQ(x1, c.x1);
        EXPECT_FLOAT_EQ(y0, c.y0);
        EXPECT_FLOAT_EQ(y1, c.y1);
    }
    view->SetBackgroundAlpha(0.5f);
    // Half of 255 is 127.5, rounded up to 128 or hex 80, in front of a black background since the
    // stage names no colour. The comparison stops after 19 characters because the rest of the line
    // is the visible rectangle, which depends on the last case above.
    EXPECT_EQ(DisplayCalls(view)[0].substr(0, 19), "BeginFrame 80000000");
    view->Release();
}

TEST_F(GfxPlayer, AdvanceAndGotoFrame)
{
    GFxMovieView* view = View(kMovies + "clock.movie");
    ASSERT_NE(view, nullptr);
    // The movie runs 5 frames at 10 per second. After 0.25 s it is at 2.5, so frame 2; after 0.5 s
    // at 5, which wraps to frame 0; after 0.75 s at 7.5, so 7 - 5 = frame 2.
    const uint32_t frames[] = {2, 0, 2};
    for (uint32_t f : frames)
    {
        view->Advance(0.25f);
        EXPECT_EQ(view->GetCurrentFrame(), f);
    }
    // From 0.75 s a step of -1 would end before the start; the time stops at 0 and does not wrap
    // to the last frames.
    view->Advance(-1.0f);
    EXPECT_EQ(view->GetTime(), 0.0);
    EXPECT_EQ(view->GetCurrentFrame(), 0u);
    // Unlike playing, a jump past the end does not wrap: 7 becomes the last frame, 4, and the time
    // follows as 4 / 10 = 0.4 s. With the play state at 0 the next Advance leaves that frame in
    // place.
    view->GotoFrame(7);
    EXPECT_EQ(view->GetCurrentFrame(), 4u);
    EXPECT_DOUBLE_EQ(view->GetTime(), 0.4);
    view->SetPlayState(0);
    view->Advance(0.25f);
    EXPECT_EQ(view->GetCurrentFrame(), 4u);
    EXPECT_TRUE(sink.lines.empty());
    view->Release();

    // The handler's own record, read back through a movie that fails with it.
    Served()["seen"] = "stage {width = 1, height = 1, frames = 5, fps = 10}\n"
                       "n = 0\n"
                       "function onEnterFrame(frame, dt)\n"
                       "  n = n + 1\n"
                       "  if n == 3 then error(string.format('%d %g %d', frame, dt, currentframe())) end\n"
                       "end\n";
    view = View("seen");
    ASSERT_NE(view, nullptr);
    for (int i = 0; i < 3; ++i)
        view->Advance(0.25f);
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_NE(sink.lines[0].find("2 0.25 2"), std::string::npos) << sink.lines[0];
    view->Release();
}

TEST_F(GfxPlayer, LoadsOnlyThroughTheCallback)
{
    // The served text runs, whatever lies on disk under that path.
    const std::string path = kMovies + "shapes.movie";
    Served()[path] = "stage {width = 7, height = 9}";
    GFxMovieInfo info;
    ASSERT_TRUE(loader.GetMovieInfo(path.c_str(), &info));
    EXPECT_EQ(info.Width, 7.0f);
    EXPECT_EQ(info.Height, 9.0f);

    // A loader without a callback does not turn to the disk, although the path was served a moment
    // ago through the other loader. Both calls fail and report one line each, hence two lines.
    GFxLoader bare;
    EXPECT_FALSE(bare.GetMovieInfo(path.c_str(), &info));
    EXPECT_EQ(bare.CreateMovie(path.c_str()), nullptr);
    ASSERT_EQ(sink.lines.size(), 2u);
    EXPECT_NE(sink.lines[0].find(path), std::string::npos);
    EXPECT_NE(sink.lines[0].find("no file-open callback"), std::string::npos);
}

TEST_F(GfxPlayer, BrokenMovies)
{
    // Low enough that the endlessly growing table reaches it quickly, yet above the 4 MiB limit on
    // the text, so that the oversized file is refused for its length and not for memory.
    GfxHooks::SetMemoryLimit(8u << 20);
    const std::string stage = "stage {width = 10, height = 10}\n";
    struct Case
    {
        const char* what;
        // A std::string and not a C string, because byte code may hold zero bytes that would cut
        // it short.
        std::string text;
        const char* reason;
    };
    std::string dumped;
    {
        // Byte code as string.dump writes it, made by a plain state.
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        luaL_dostring(L, "return string.dump(function() stage{width = 1, height = 1} end)");
        size_t n = 0;
        const char* bytes = lua_tolstring(L, -1, &n);
        // The bytes belong to the Lua state, so they are copied, with their length, before
        // lua_close frees them.
        dumped.assign(bytes, n);
        lua_close(L);
    }
    const Case cases[] = {
        {"empty", "", "the file is empty"},
        {"syntax error", "stage {width = ", "unexpected symbol"},
        {"error at the top level", "error('broken on purpose')", "broken on purpose"},
        {"no stage", "local x = 1", "the movie has no stage"},
        {"two stages", stage + stage, "called a second time"},
        {"width 0", "stage {width = 0, height = 10}", "'width' and 'height'"},
        {"width 40000", "stage {width = 40000, height = 10}", "'width' and 'height'"},
        {"frames 0", "stage {width = 10, height = 10, frames = 0}", "'frames'"},
        {"byte code", dumped, "byte code is not accepted"},
        {"over 4 MiB", stage + "--" + std::string(4 << 20, 'x'), "longer than 4 MiB"},
        {"endless loop", "while true do end", "instruction budget exceeded"},
        {"endless growth", "local t = {} local i = 0 while true do i = i + 1 t[i] = string.rep('x', 1000) .. i end",
         "not enough memory"},
        {"io.open", "io.open('x')", "io"},
        {"os.exit", "os.exit(1)", "os"},
        {"require", "require('os')", "require"},
        {"loadstring", "loadstring('x = 1')()", "loadstring"},
        {"dofile", "dofile('x')", "dofile"},
        {"print", "print('x')", "print"},
        {"string width", stage + "rect {width = 'wide', height = 1}", "rect: field 'width' must be a number"},
        {"poly of two points", stage + "poly {points = {0, 0, 1, 1}, fill = 1}", "poly: field 'points'"},
        {"format beyond any integer", stage + "bitmap {width = 1, height = 1, format = 0xFFFFFFFF, pixels = 'a'}",
         "bitmap: field 'format'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        sink.lines.clear();
        Served()["broken.movie"] = c.text;
        const auto start = std::chrono::steady_clock::now();
        GFxMovieInfo info;
        EXPECT_FALSE(loader.GetMovieInfo("broken.movie", &info));
        // The time limit covers the endless loop and the endless growth above: they have to be
        // stopped by their limits soon enough not to hold up the host.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(loader.CreateMovie("broken.movie"), nullptr);
        // GetMovieInfo and CreateMovie both load the text afresh, so the same fault is reported
        // twice. The 13 characters compared next are the path and its colon.
        ASSERT_EQ(sink.lines.size(), 2u);
        EXPECT_EQ(sink.lines[0].compare(0, 13, "broken.movie:"), 0) << sink.lines[0];
        EXPECT_NE(sink.lines[0].find(c.reason), std::string::npos) << sink.lines[0];
    }
    Served().erase("broken.movie");
    sink.lines.clear();
    // No info structure is passed, which is allowed here since the load fails at opening the file.
    EXPECT_FALSE(loader.GetMovieInfo("missing.movie", nullptr));
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_NE(sink.lines[0].find("missing.movie: the file cannot be opened"), std::string::npos);
}

TEST_F(GfxPlayer, Sandbox)
{
    GFxMovieInfo info;
    // Loading is the whole test: an error raised by the movie's top-level code makes GetMovieInfo
    // fail, and the reported line then says which check it was.
    EXPECT_TRUE(loader.GetMovieInfo((kMovies + "sandbox.movie").c_str(), &info)) << sink.lines[0];
}

TEST_F(GfxPlayer, ErrorsAfterLoad)
{
    // The handler counts its calls before it fails, so the count lives on through errors and picks
    // the behaviour of the next call: 1 raises an error, 2 loops until this budget is spent, 3 and
    // 5 return normally, 4 raises again.
    GfxHooks::SetInstructionBudget(200000);
    Served()["m"] = "stage {width = 1, height = 1}\n"
                    "calls = 0\n"
                    "function onEnterFrame()\n"
                    "  calls = calls + 1\n"
                    "  if calls == 1 then error('first') end\n"
                    "  if calls == 2 then while true do end end\n"
                    "  if calls == 4 then error('fourth') end\n"
                    "end\n";
    GFxMovieView* view = View("m");
    ASSERT_NE(view, nullptr);
    view->Advance(0.1f);
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_NE(sink.lines[0].find("m:"), std::string::npos);
    EXPECT_NE(sink.lines[0].find("first"), std::string::npos);
    view->Advance(0.1f);
    ASSERT_EQ(sink.lines.size(), 2u);
    EXPECT_NE(sink.lines[1].find("instruction budget exceeded"), std::string::npos);
    view->Advance(0.1f);
    // The third call succeeds, so a failed handler stays installed and the budget spent by the
    // second call is full again.
    EXPECT_EQ(sink.lines.size(), 2u);
    view->SetScriptErrorsSuppressed(true);
    view->Advance(0.1f);
    // The fourth call does fail, but suppression keeps its line from the sink. The trace line
    // further down still arrives with suppression on.
    EXPECT_EQ(sink.lines.size(), 2u);
    // The trace names every call into movie code.
    view->SetScriptTrace(true);
    view->Advance(0.1f);
    ASSERT_EQ(sink.lines.size(), 3u);
    EXPECT_EQ(sink.lines[2], "m: onEnterFrame");
    view->Release();
}

TEST_F(GfxPlayer, Lifetimes)
{
    const std::string path = kMovies + "shapes.movie";
    // View released before the definition, and after it.
    GFxMovieDef* def = loader.CreateMovie(path.c_str());
    ASSERT_NE(def, nullptr);
    GFxMovieView* a = def->CreateInstance();
    GFxMovieView* b = def->CreateInstance();
    ASSERT_TRUE(a && b);
    // The order is view, definition, second view: b has to stay usable when its sibling and the
    // caller's reference to the definition are gone.
    a->Release();
    def->Release();
    GRendererCaps caps;
    recorder.GetCapabilities(&caps);
    b->SetRenderConfig(&recorder, caps);
    b->Display();
    EXPECT_EQ(recorder.liveTextures, 2);
    // Another renderer: the first one's textures go, and the text and the
    // bitmap are drawn with textures of the new one.
    RecordingRenderer other;
    b->SetRenderConfig(&other, caps);
    // The textures are released by SetRenderConfig itself, before a new display. The same matters
    // below for the second renderer, a local that is destroyed at the end of this test: the view
    // must have let go of it by then.
    EXPECT_EQ(recorder.liveTextures, 0);
    b->Display();
    EXPECT_EQ(other.liveTextures, 2);
    int drawn = 0;
    for (const std::string& call : other.calls)
        drawn += call.compare(0, 10, "DrawGlyphs") == 0 || call.compare(0, 13, "SetFillBitmap") == 0;
    EXPECT_EQ(drawn, 2);
    b->SetRenderConfig(&recorder, caps);
    EXPECT_EQ(other.liveTextures, 0);
    b->Release();
    EXPECT_EQ(recorder.liveTextures, 0);
    // A texture too large for the renderer is not drawn, with one line.
    Served()["big"] = "stage {width = 10, height = 10}\n"
                      "bitmap {width = 3000, height = 1, format = 9, pixels = string.rep('a', 3000)}\n";
    GFxMovieView* big = View("big");
    ASSERT_NE(big, nullptr);
    sink.lines.clear();
    for (const std::string& call : DisplayCalls(big))
        EXPECT_EQ(call.find("SetFillBitmap"), std::string::npos);
    DisplayCalls(big);
    EXPECT_EQ(sink.lines.size(), 1u);
    big->Release();
}
