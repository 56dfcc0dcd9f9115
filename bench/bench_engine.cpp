// A mouse move through the engine to the framework's Lua handler, against
// the same call made with the plain Lua API.
#include <benchmark/benchmark.h>

#include "engine/VeEngine.h"
#include "engine/VeScriptManager.h"
#include "foundation/VeToluaSupport.h"

int tolua_VeWindow_open(lua_State* L);

namespace {

void MouseMove(benchmark::State& state, bool engine)
{
    VeScriptManager* scripts = VeScriptManager::GetPtr();
    scripts->RegisterPackage(tolua_VeWindow_open);
    scripts->ExecuteString("Velko = {MouseMoved = function(e) e:Accept() end}");
    lua_State* L = scripts->GetLuaState();
    VeEngine* velko = new VeEngine(nullptr);
    VeMouseMoveEvent event(10, 20);
    for (auto _ : state)
    {
        event.accepted = false;
        if (engine)
            velko->MouseMoved(&event);
        else
        {
            lua_getglobal(L, "Velko");
            lua_getfield(L, -1, "MouseMoved");
            tolua_pushusertype(L, &event, "VeMouseMoveEvent");
            lua_pcall(L, 1, 0, 0);
            lua_settop(L, 0);
        }
        if (!event.accepted)
            state.SkipWithError("the event was not accepted");
    }
    delete velko;
    VeScriptManager::ShutDown();
}
BENCHMARK_CAPTURE(MouseMove, Velko, true)->Name("MouseMoveToLua/Velko");
BENCHMARK_CAPTURE(MouseMove, Peer, false)->Name("MouseMoveToLua/Peer");

} // namespace
