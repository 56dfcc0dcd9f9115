// A mouse move through the engine to the framework's Lua handler, against
// the same call made with the plain Lua API.
#include <benchmark/benchmark.h>

#include "engine/VeEngine.h"
#include "engine/VeScriptManager.h"
#include "foundation/VeToluaSupport.h"

int tolua_VeWindow_open(lua_State* L);

namespace {

// Both sides share the same set-up, engine object included, and differ only in the branch inside
// the loop.
void MouseMove(benchmark::State& state, bool engine)
{
    VeScriptManager* scripts = VeScriptManager::GetPtr();
    scripts->RegisterPackage(tolua_VeWindow_open);
    // The handler does nothing but accept the event, which is how the loop can tell that the call
    // arrived in Lua.
    scripts->ExecuteString("Velko = {MouseMoved = function(e) e:Accept() end}");
    lua_State* L = scripts->GetLuaState();
    VeEngine* velko = new VeEngine(nullptr);
    VeMouseMoveEvent event(10, 20);
    for (auto _ : state)
    {
        // Cleared each time; otherwise one accepted event would hide every later call that failed.
        event.accepted = false;
        if (engine)
            velko->MouseMoved(&event);
        else
        {
            lua_getglobal(L, "Velko");
            lua_getfield(L, -1, "MouseMoved");
            // Lua receives a pointer to this very event, so Accept in the handler sets the flag
            // tested below.
            tolua_pushusertype(L, &event, "VeMouseMoveEvent");
            lua_pcall(L, 1, 0, 0);
            // Removes the Velko table, and also the error message lua_pcall leaves if the handler
            // fails. Without this the stack would grow with every iteration.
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

#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParameter.h"
#include "engine/VeScriptUpdateHandler.h"

namespace {

// A FLOAT parameter filled from DrawScriptEnv.Fog.density (Always), against
// the same value read with the plain Lua API.
void ScriptVariable(benchmark::State& state, bool engine)
{
    VeScriptManager* scripts = VeScriptManager::GetPtr();
    scripts->ExecuteString("DrawScriptEnv = {Fog = {density = 0.5}}");
    lua_State* L = scripts->GetLuaState();
    VeEngine* velko = new VeEngine(nullptr);
    VeScriptUpdateHandlerFactory* factory = new VeScriptUpdateHandlerFactory(velko);
    // The registration comes before the parameter is built, whose AppUpdate annotation asks for
    // "ScriptVar".
    factory->RegisterAppUpdates();
    VeAnnotationMap* notes = new VeAnnotationMap;
    notes->SetValue("AppUpdate", VeAnnotationValuePtr(new VeAnnotationValue(VeString("ScriptVar"))));
    // Table and Name together select Fog.density inside DrawScriptEnv, the same path the plain Lua
    // branch walks by hand.
    notes->SetValue("Table", VeAnnotationValuePtr(new VeAnnotationValue(VeString("Fog"))));
    notes->SetValue("Name", VeAnnotationValuePtr(new VeAnnotationValue(VeString("density"))));
    VeEffectParameter* parameter = new VeEffectParameter(0.0f, notes);
    float value = 0.0f;
    for (auto _ : state)
    {
        if (engine)
        {
            parameter->RunAppUpdate();
            memcpy(&value, parameter->GetValuePtr(), 4);
        }
        else
        {
            lua_getglobal(L, "DrawScriptEnv");
            lua_getfield(L, -1, "Fog");
            lua_getfield(L, -1, "density");
            value = (float)lua_tonumber(L, -1);
            // Drops the three values pushed above: the environment, the Fog table and the number.
            lua_settop(L, 0);
        }
        benchmark::DoNotOptimize(value);
    }
    // An exact comparison is fine, since 0.5 has an exact float representation. It tests the value
    // of the last iteration.
    if (value != 0.5f)
        state.SkipWithError("the value was not read");
    // Taken down in reverse order of dependence: the parameter, the effect manager, the factory,
    // the engine the factory points to, and the script manager last.
    delete parameter;
    VeEffectManager::ShutDown();
    delete factory;
    delete velko;
    VeScriptManager::ShutDown();
}
BENCHMARK_CAPTURE(ScriptVariable, Velko, true)->Name("ScriptVariableFloat/Velko");
BENCHMARK_CAPTURE(ScriptVariable, Peer, false)->Name("ScriptVariableFloat/Peer");

} // namespace

#include "engine/VeScriptProfiler.h"

int tolua_VeMath_open(lua_State* L);

namespace {

// One Lua workload (small functions, a recursion, a bound C function) with
// the profiler on (Velko) and off (Peer).
void ProfiledWorkload(benchmark::State& state, bool profiled)
{
    VeScriptManager* scripts = VeScriptManager::GetPtr();
    scripts->RegisterPackage(tolua_VeMath_open);
    // Only Work is global; v, add and fib stay reachable as its upvalues after the chunk ends. One
    // run makes 200 calls of add, 200 of Length and 177 of fib for fib(10) = 55.
    scripts->ExecuteString("local v = VeVector3(1, 2, 3) "
                           "local function add(a, b) return a + b end "
                           "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end "
                           "function Work() local s = 0 for i = 1, 200 do s = add(s, i) s = s + v:Length() end "
                           "return s + fib(10) end");
    VeScriptProfiler* profiler = VeScriptProfiler::GetPtr();
    if (profiled)
        profiler->StartProfiling();
    // Each iteration hands over the chunk as text, a cost that falls on both sides alike.
    for (auto _ : state)
        scripts->ExecuteString("Work()");
    if (profiled)
        profiler->EndProfiling();
    // The profiler is fetched in both cases, so it is deleted in both, before the script manager
    // goes.
    delete profiler;
    VeScriptManager::ShutDown();
}
BENCHMARK_CAPTURE(ProfiledWorkload, Velko, true)->Name("ProfilerOnOverOff/Velko")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ProfiledWorkload, Peer, false)->Name("ProfilerOnOverOff/Peer")->Unit(benchmark::kMicrosecond);

} // namespace
