// MovieDisplay: one display of a movie of 200 rectangles, 50 polygons and 20
// texts into a renderer that does nothing, against replaying the same
// renderer calls from arrays recorded once from the player, so the figure is
// the player's own cost of walking its items. MovieLoad: movie information,
// definition and view of a 30-item movie, against one luaL_loadbuffer and
// call of the same text in a fresh state opened with the same four libraries.
// MovieInvoke: Invoke ("echo", 1, "x", true) with its text result, against
// the same call made directly in a second state (push the values, lua_pcall,
// lua_tolstring). MovieMouseMove: a mouse move into an onMouseMove that
// stores its arguments, against the direct call of that handler with the
// same stage coordinates.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "platform/gfx_player_support.h"

using namespace gfx_test;

namespace {

// Times the movie player's display, loading, script calls and mouse events, each against a peer
// that does only the bare work. The player draws into a renderer stub: NullRenderer drops its
// calls, while TapeRenderer stores them as closures that can be replayed. MakeView puts the script
// text into the map behind Served, loads it by name through OpenServed and attaches the renderer
// to the new view. The Lua peers leave out the player and run the same text in a state of their
// own. A view keeps using its renderer, so the benchmarks declare the renderer first and release
// the view themselves.
class NullTexture : public GTexture
{
public:
    bool InitFromImage(const GImage*, uint32_t, uint32_t) override { return true; }
    bool InitTextureFromFile(const char*, int32_t, int32_t) override { return false; }
    GRenderer* GetRenderer() const override { return nullptr; }
    bool IsDataValid() const override { return true; }
    uint32_t GetUserData() const override { return 0; }
    void SetUserData(uint32_t) override {}
    void AddUser(void*) override {}
    void RemoveUser(void*) override {}
};

// A renderer that does nothing with what it is given.
class NullRenderer : public GRenderer
{
public:
    bool GetCapabilities(GRendererCaps* caps) override
    {
        // A texture limit has to be reported even though nothing is stored, because MakeView hands
        // these values to the view.
        caps->MaxTextureSize = 2048;
        return true;
    }
    // A new object for each call, handed over to the caller; nothing here keeps track of it.
    GTexture* CreateTexture() override { return new NullTexture(); }
    void BeginFrame(uint32_t, const GViewport&, float, float, float, float) override {}
    void EndFrame() override {}
    void SetShapeTransform(const GMatrix2D&) override {}
    void SetViewTransform(const GMatrix2D&) override {}
    void SetColorTransform(const GColorTransform&) override {}
    void PushBlendMode(int32_t) override {}
    void PopBlendMode() override {}
    // Marks the pointer as used, so the compiler cannot drop the work that produced it.
    void SetVertices(const void* v, int32_t, int32_t, int32_t) override { benchmark::DoNotOptimize(v); }
    void SetIndices(const void* v, int32_t, int32_t, int32_t) override { benchmark::DoNotOptimize(v); }
    void ReleaseCache(const void*) override {}
    void DrawTriangles(int32_t, int32_t, int32_t, int32_t, int32_t) override {}
    void DrawLines(int32_t, int32_t) override {}
    void DisableLineStyle() override {}
    void SetLineColor(uint32_t) override {}
    void DisableFillStyle() override {}
    void SetFillColor(uint32_t) override {}
    void SetFillBitmap(const GBitmapFill*) override {}
    void SetFillVertexColors(int32_t, const GBitmapFill*, const GBitmapFill*, const GBitmapFill*) override {}
    void DrawGlyphs(const GGlyphRecord* r, int32_t, int32_t, int32_t, GTexture*, const GMatrix2D&, uint32_t) override
    {
        benchmark::DoNotOptimize(r);
    }
    void BeginMask(int32_t) override {}
    void EndMask() override {}
    void ClearMask() override {}
    void GetStatistics(GRenderStats*, bool) override {}
};

// Writes every call down as a replayable step with copies of its arrays.
class TapeRenderer : public NullRenderer
{
public:
    // One closure per recorded call, in call order. Calls that are not overridden below, such as
    // SetViewTransform or ReleaseCache, fall through to the base class and leave no step.
    std::vector<std::function<void(GRenderer*)>> steps;

    void BeginFrame(uint32_t c, const GViewport& vp, float x0, float x1, float y0, float y1) override
    {
        // Capturing by value copies the viewport itself, although it arrives as a reference. The
        // step therefore stays usable after the player's own object has changed or gone; the
        // matrices and colour transforms below rely on the same rule.
        steps.push_back([=](GRenderer* r) { r->BeginFrame(c, vp, x0, x1, y0, y1); });
    }
    void EndFrame() override { steps.push_back([](GRenderer* r) { r->EndFrame(); }); }
    void SetShapeTransform(const GMatrix2D& m) override
    {
        steps.push_back([=](GRenderer* r) { r->SetShapeTransform(m); });
    }
    void SetColorTransform(const GColorTransform& t) override
    {
        steps.push_back([=](GRenderer* r) { r->SetColorTransform(t); });
    }
    void PushBlendMode(int32_t m) override { steps.push_back([=](GRenderer* r) { r->PushBlendMode(m); }); }
    void PopBlendMode() override { steps.push_back([](GRenderer* r) { r->PopBlendMode(); }); }
    void SetVertices(const void* v, int32_t n, int32_t f, int32_t x) override
    {
        // Each of the n vertices is a pair of 16-bit numbers, hence 2 * n values. The closure owns
        // its copy and passes that on, not the player's pointer.
        std::vector<int16_t> copy((const int16_t*)v, (const int16_t*)v + 2 * n);
        steps.push_back([=](GRenderer* r) { r->SetVertices(copy.data(), n, f, x); });
    }
    void SetIndices(const void* v, int32_t n, int32_t f, int32_t x) override
    {
        // Indices are single 16-bit numbers, so n of them are copied, without the factor of two
        // used for vertices.
        std::vector<uint16_t> copy((const uint16_t*)v, (const uint16_t*)v + n);
        steps.push_back([=](GRenderer* r) { r->SetIndices(copy.data(), n, f, x); });
    }
    void DrawTriangles(int32_t b, int32_t m, int32_t n, int32_t s, int32_t t) override
    {
        steps.push_back([=](GRenderer* r) { r->DrawTriangles(b, m, n, s, t); });
    }
    void DrawLines(int32_t b, int32_t n) override { steps.push_back([=](GRenderer* r) { r->DrawLines(b, n); }); }
    void SetLineColor(uint32_t c) override { steps.push_back([=](GRenderer* r) { r->SetLineColor(c); }); }
    void SetFillColor(uint32_t c) override { steps.push_back([=](GRenderer* r) { r->SetFillColor(c); }); }
    void DrawGlyphs(const GGlyphRecord* g, int32_t n, int32_t first, int32_t count, GTexture* t, const GMatrix2D& m,
                    uint32_t c) override
    {
        // Only the drawn range is copied, so the replay starts at 0. With first = 5 and count = 3,
        // glyphs 5 to 7 are stored and replayed as 0 to 2. The texture is kept as a bare pointer
        // and has to live as long as the steps are replayed.
        std::vector<GGlyphRecord> copy(g + first, g + first + count);
        steps.push_back([=](GRenderer* r) { r->DrawGlyphs(copy.data(), n, 0, count, t, m, c); });
    }
};

std::string DisplayMovie()
{
    std::string text = "stage {width = 640, height = 360}\n";
    // The decimal number is appended to the hex prefix, so rectangle 7 gets fill 0xFF100007 and
    // every rectangle its own colour. Each fourth one also has an outline, 50 in all.
    for (int i = 0; i < 200; ++i)
        text += "rect {x = " + std::to_string(i % 600) + ", y = " + std::to_string(i % 300) +
                ", width = 20, height = 10, fill = 0xFF" + std::to_string(100000 + i) + (i % 4 ? "" : ", line = 0xFFFFFFFF") + "}\n";
    for (int i = 0; i < 50; ++i)
        text += "poly {x = " + std::to_string(i * 10) + ", points = {0, 0, 10, 0, 12, 8, 5, 14, 0, 8}, fill = 0xFF00FF00}\n";
    for (int i = 0; i < 20; ++i)
        text += "text {y = " + std::to_string(i * 16) + ", text = 'Item number " + std::to_string(i) + "', size = 14}\n";
    return text;
}

GFxMovieView* MakeView(const std::string& text, GRenderer* renderer)
{
    // Must be in the map before CreateMovie, which asks for the file by this name. A later call
    // replaces the text.
    Served()["bench.movie"] = text;
    GFxLoader loader;
    loader.SetFileOpenCallback(OpenServed);
    GFxMovieDef* def = loader.CreateMovie("bench.movie");
    if (!def)
        return nullptr;
    // The definition is released as soon as the instance exists, whether or not one was made. The
    // view returned is the caller's to release, and it is null when either step failed.
    GFxMovieView* view = def->CreateInstance();
    def->Release();
    GRendererCaps caps;
    renderer->GetCapabilities(&caps);
    if (view)
        view->SetRenderConfig(renderer, caps);
    return view;
}

void MovieDisplay_Velko(benchmark::State& state)
{
    NullRenderer renderer;
    GFxMovieView* view = MakeView(DisplayMovie(), &renderer);
    if (!view)
    {
        state.SkipWithError("movie not loaded");
        return;
    }
    view->Display();  // the text images, made once
    for (auto _ : state)
        view->Display();
    view->Release();
}
BENCHMARK(MovieDisplay_Velko)->Name("MovieDisplay/Velko")->Unit(benchmark::kMicrosecond);

void MovieDisplay_Peer(benchmark::State& state)
{
    TapeRenderer tape;
    GFxMovieView* view = MakeView(DisplayMovie(), &tape);
    if (!view)
    {
        state.SkipWithError("movie not loaded");
        return;
    }
    // The first display also makes the text images, which the timed loop of the other side does
    // not include. Its steps are thrown away, so the tape holds exactly one settled frame.
    view->Display();
    tape.steps.clear();
    view->Display();
    // The replay needs a separate renderer: played into the tape itself, each step would append to
    // the vector being walked.
    NullRenderer renderer;
    for (auto _ : state)
        for (const auto& step : tape.steps)
            step(&renderer);
    // Released only after the replay, because recorded glyph steps may still point to textures
    // made for this view.
    view->Release();
}
BENCHMARK(MovieDisplay_Peer)->Name("MovieDisplay/Peer")->Unit(benchmark::kMicrosecond);

std::string LoadMovie()
{
    std::string text = "stage {width = 320, height = 180, frames = 10, fps = 30}\n";
    for (int i = 0; i < 30; ++i)
        text += "rect {x = " + std::to_string(i) + ", width = 5, height = 5, fill = 0xFF123456}\n";
    // An empty handler adds a function to compile without adding work to a frame.
    text += "function onEnterFrame(frame, dt) end\n";
    return text;
}

void MovieLoad_Velko(benchmark::State& state)
{
    Served()["load.movie"] = LoadMovie();
    GFxLoader loader;
    loader.SetFileOpenCallback(OpenServed);
    for (auto _ : state)
    {
        GFxMovieInfo info;
        loader.GetMovieInfo("load.movie", &info);
        GFxMovieDef* def = loader.CreateMovie("load.movie");
        // A null definition leads to a null view, so the one check below covers both failures. The
        // two releases are guarded separately, since a definition can exist without a view.
        GFxMovieView* view = def ? def->CreateInstance() : nullptr;
        if (!view)
            state.SkipWithError("movie not loaded");
        if (def)
            def->Release();
        if (view)
            view->Release();
    }
}
BENCHMARK(MovieLoad_Velko)->Name("MovieLoad/Velko")->Unit(benchmark::kMicrosecond);

// Stands in for the player's item functions so that the text runs to its end. Lua still builds
// each argument table before the call, and that cost stays in the measurement.
int Ignore(lua_State*)
{
    return 0;
}

void MovieLoad_Peer(benchmark::State& state)
{
    const std::string text = LoadMovie();
    for (auto _ : state)
    {
        lua_State* L = luaL_newstate();
        // The openers are Lua C functions that work on the stack, so they are pushed and run by
        // lua_call instead of being called directly.
        for (lua_CFunction open : {luaopen_base, luaopen_string, luaopen_math, luaopen_table})
        {
            lua_pushcfunction(L, open);
            lua_call(L, 0, 0);
        }
        // These are the only two outside functions the text calls. They have to exist before it
        // runs, or lua_pcall would report a call to a nil value.
        lua_register(L, "stage", Ignore);
        lua_register(L, "rect", Ignore);
        // Zero means success for both calls, and the text runs only if it compiled.
        if (luaL_loadbuffer(L, text.data(), text.size(), "load.movie") != 0 || lua_pcall(L, 0, 0, 0) != 0)
            state.SkipWithError("text not run");
        // Closing is part of each pass, as the releases are on the player's side.
        lua_close(L);
    }
}
BENCHMARK(MovieLoad_Peer)->Name("MovieLoad/Peer")->Unit(benchmark::kMicrosecond);

// The echo function names the type and value of each argument, so "x" and true come back as
// "string x, boolean true". The mouse handler writes to a global table, which gives every move a
// visible effect.
const char* const kInputMovie = "stage {width = 400, height = 300}\n"
                                "function echo(...)\n"
                                "  local parts = {}\n"
                                "  for i = 1, select('#', ...) do\n"
                                "    local v = select(i, ...)\n"
                                "    parts[i] = type(v) .. ' ' .. tostring(v)\n"
                                "  end\n"
                                "  return table.concat(parts, ', ')\n"
                                "end\n"
                                "last = {}\n"
                                "function onMouseMove(x, y) last.x = x; last.y = y end\n";

// A state as the player opens one, running the input movie.
lua_State* PlainState()
{
    lua_State* L = luaL_newstate();
    for (lua_CFunction open : {luaopen_base, luaopen_string, luaopen_math, luaopen_table})
    {
        lua_pushcfunction(L, open);
        lua_call(L, 0, 0);
    }
    lua_register(L, "stage", Ignore);
    // On failure the state is closed here and null returned, so callers have nothing to clean up.
    // Otherwise they must close it.
    if (luaL_loadstring(L, kInputMovie) != 0 || lua_pcall(L, 0, 0, 0) != 0)
    {
        lua_close(L);
        return nullptr;
    }
    return L;
}

void MovieInvoke_Velko(benchmark::State& state)
{
    NullRenderer renderer;
    GFxMovieView* view = MakeView(kInputMovie, &renderer);
    if (!view)
    {
        state.SkipWithError("movie not loaded");
        return;
    }
    const GFxValue args[3] = {GFxValue::Number(1), GFxValue::String("x"), GFxValue::Boolean(true)};
    // Kept outside the loop so its storage can be reused between passes, as in the peer.
    std::string result;
    for (auto _ : state)
    {
        if (!view->Invoke("echo", args, 3, &result))
            state.SkipWithError("invoke failed");
        benchmark::DoNotOptimize(result.data());
    }
    view->Release();
}
BENCHMARK(MovieInvoke_Velko)->Name("MovieInvoke/Velko")->Unit(benchmark::kMicrosecond);

void MovieInvoke_Peer(benchmark::State& state)
{
    lua_State* L = PlainState();
    if (!L)
    {
        state.SkipWithError("text not run");
        return;
    }
    std::string result;
    for (auto _ : state)
    {
        // The function goes on the stack first, then its arguments from left to right. lua_pcall
        // removes all four and leaves one result.
        lua_getglobal(L, "echo");
        lua_pushnumber(L, 1);
        lua_pushstring(L, "x");
        lua_pushboolean(L, 1);
        if (lua_pcall(L, 3, 1, 0) != 0)
            state.SkipWithError("call failed");
        size_t n = 0;
        const char* text = lua_tolstring(L, -1, &n);
        // The text belongs to the Lua value on the stack, so it is copied before the pop. Without
        // the pop the stack would grow by one value in each pass.
        result.assign(text, n);
        lua_pop(L, 1);
        benchmark::DoNotOptimize(result.data());
    }
    lua_close(L);
}
BENCHMARK(MovieInvoke_Peer)->Name("MovieInvoke/Peer")->Unit(benchmark::kMicrosecond);

void MovieMouseMove_Velko(benchmark::State& state)
{
    NullRenderer renderer;
    GFxMovieView* view = MakeView(kInputMovie, &renderer);
    if (!view)
    {
        state.SkipWithError("movie not loaded");
        return;
    }
    view->Display();
    GFxEvent e;
    e.EventType = GFxEvent::MOUSE_MOVE;
    int i = 0;
    for (auto _ : state)
    {
        // The position changes with every event: x counts from 0 to 255 and y goes up by one when
        // x wraps. Pass 300 gives x = 44 and y = 1.
        e.X = i & 255;
        e.Y = (i >> 8) & 255;
        ++i;
        view->HandleEvent(e);
    }
    view->Release();
}
BENCHMARK(MovieMouseMove_Velko)->Name("MovieMouseMove/Velko")->Unit(benchmark::kMicrosecond);

void MovieMouseMove_Peer(benchmark::State& state)
{
    lua_State* L = PlainState();
    if (!L)
    {
        state.SkipWithError("text not run");
        return;
    }
    int i = 0;
    for (auto _ : state)
    {
        lua_getglobal(L, "onMouseMove");
        // The same sequence of coordinates as on the player's side, pushed as numbers.
        lua_pushnumber(L, i & 255);
        lua_pushnumber(L, (i >> 8) & 255);
        ++i;
        // No results are requested, so a successful call leaves the stack as it was before the
        // pass.
        if (lua_pcall(L, 2, 0, 0) != 0)
            state.SkipWithError("call failed");
    }
    lua_close(L);
}
BENCHMARK(MovieMouseMove_Peer)->Name("MovieMouseMove/Peer")->Unit(benchmark::kMicrosecond);

}  // namespace
