// Movies as scripts and the window manager drive them, on the echo movie.
// MovieCallFunction: movie:CallFunction ("echo", 1, "x", true) from a Lua
// loop, against a plain lua_CFunction that pushes the same three values into
// a second sandboxed state, calls the same function there and returns its
// text. MovieKeyPressed: VeFlashMovie::KeyPressed of KEY_A against
// HandleEvent of the already translated key event on a view of the same
// movie (both with a handler that finds no Lua callback).
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "EffectManager/VeEffectManager.h"
#include "bench_effect_util.h"
#include "bench_lua_loop.h"
#include "engine/VeScriptManager.h"
#include "gfx_player.h"
#include "lua.hpp"
#include "overlays/VeFlashFile.h"
#include "overlays/VeFlashMovie.h"
#include "tolua/VeFlash.h"
#include "tolua/VeMath.h"
#include "tolua/VeObjects.h"
#include "tolua/VeWindow.h"

namespace {

const char* kEcho = VELKO_GFX_MOVIES "echo.movie";

// The device, the effect manager over the demo's effects and a temporary
// default effect, and the script manager with the packages a movie needs.
struct MovieHost
{
    MovieHost()
    {
        StartDevice();
        dir = StartEffectsWithDefault(VELKO_DEMO_EFFECTS);
        VeScriptManager* scripts = VeScriptManager::GetRef();
        scripts->RegisterPackage(tolua_VeMath_open);
        scripts->RegisterPackage(tolua_VeWindow_open);
        scripts->RegisterPackage(tolua_VeObjects_open);
        scripts->RegisterPackage(VeFlashMovie::RegisterScriptCallbacks);
        scripts->RegisterPackage(tolua_VeFlash_open);
        L = scripts->GetLuaState();
    }
    ~MovieHost()
    {
        VeScriptManager::ShutDown();
        VeEffectManager::ShutDown();
        RemoveTempDir(dir);
    }
    std::string dir;
    lua_State* L = nullptr;
};

void MovieCallFunction_Velko(benchmark::State& state)
{
    MovieHost host;
    lua_State* L = host.L;
    const std::string code = std::string("movie = VeFlashMovie:CreateFromFile('") + kEcho +
                             "')\n"
                             "return function(n) local r for i = 1, n do r = movie:CallFunction('echo', 1, 'x', true) "
                             "end assert(r == 'number 1, string x, boolean true') return n end";
    if (luaL_dostring(L, code.c_str()) != 0)
    {
        state.SkipWithError(lua_tostring(L, -1));
        return;
    }
    RunLuaLoop(state, L, 1000);
    luaL_dostring(L, "VeFlashMovie:DeleteMovie(movie)");
}
BENCHMARK(MovieCallFunction_Velko)->Name("MovieCallFunction/Velko");

// The second state: base and string libraries only, with the movie's echo.
lua_State* g_peerState = nullptr;

int PeerCall(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    lua_State* P = g_peerState;
    int top = lua_gettop(P);
    lua_getglobal(P, name);
    int count = 0;
    for (int i = 2; i <= lua_gettop(L); ++i, ++count)
    {
        switch (lua_type(L, i))
        {
        case LUA_TBOOLEAN: lua_pushboolean(P, lua_toboolean(L, i)); break;
        case LUA_TNUMBER: lua_pushnumber(P, lua_tonumber(L, i)); break;
        case LUA_TSTRING: lua_pushstring(P, lua_tostring(L, i)); break;
        default: lua_settop(P, top); return luaL_error(L, "Unsupported parameter type in Call()");
        }
    }
    if (lua_pcall(P, count, 1, 0) == 0 && lua_isstring(P, -1))
    {
        size_t length = 0;
        const char* text = lua_tolstring(P, -1, &length);
        lua_pushlstring(L, text, length);
    }
    else
        lua_pushnil(L);
    lua_settop(P, top);
    return 1;
}

void MovieCallFunction_Peer(benchmark::State& state)
{
    lua_State* P = luaL_newstate();
    lua_pushcfunction(P, luaopen_base);
    lua_call(P, 0, 0);
    lua_pushcfunction(P, luaopen_string);
    lua_call(P, 0, 0);
    luaL_dostring(P, "function echo(...)\n"
                     "    local parts = {}\n"
                     "    for i = 1, select('#', ...) do\n"
                     "        local v = select(i, ...)\n"
                     "        parts[i] = type(v) .. ' ' .. tostring(v)\n"
                     "    end\n"
                     "    return table.concat(parts, ', ')\n"
                     "end\n");
    lua_pushcfunction(P, luaopen_table);
    lua_call(P, 0, 0);
    g_peerState = P;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "peer", PeerCall);
    luaL_dostring(L, "return function(n) local r for i = 1, n do r = peer('echo', 1, 'x', true) end "
                     "assert(r == 'number 1, string x, boolean true') return n end");
    RunLuaLoop(state, L, 1000);
    lua_close(L);
    lua_close(P);
    g_peerState = nullptr;
}
BENCHMARK(MovieCallFunction_Peer)->Name("MovieCallFunction/Peer");

void MovieKeyPressed_Velko(benchmark::State& state)
{
    MovieHost host;
    VeFlashMovie* movie = VeFlashMovie::CreateFromFile(kEcho);
    for (auto _ : state)
    {
        VeKeyEvent event(VeKeyEvent::KEY_A, 'a', 0);
        movie->KeyPressed(&event);
        benchmark::DoNotOptimize(event.accepted);
    }
    delete movie;
}
BENCHMARK(MovieKeyPressed_Velko)->Name("MovieKeyPressed/Velko");

// The movie's handler finds no callback in the registry; so does this one.
void PeerHandler(GFxMovieView* view, const char*, const char*)
{
    lua_State* L = VeScriptManager::GetRef()->GetLuaState();
    lua_pushlightuserdata(L, view->GetUserData());
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pop(L, 1);
}

void MovieKeyPressed_Peer(benchmark::State& state)
{
    MovieHost host;
    GFxLoader* loader = new GFxLoader();
    loader->SetFileOpenCallback(VeOpenFlashFile);
    GFxMovieDef* def = loader->CreateMovie(kEcho, 31);
    loader->Release();
    GFxMovieView* view = def->CreateInstance(1);
    view->SetFSCommandHandler(PeerHandler);
    view->SetUserData(view);
    view->SetPlayState(1);
    GFxEvent event;
    event.EventType = GFxEvent::KEY_DOWN;
    event.KeyCode = 65;
    event.AsciiCode = 'a';
    for (auto _ : state)
    {
        view->HandleEvent(event);
        benchmark::ClobberMemory();
    }
    view->Release();
    def->Release();
}
BENCHMARK(MovieKeyPressed_Peer)->Name("MovieKeyPressed/Peer");

}  // namespace
