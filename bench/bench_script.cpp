// Script host costs: compiling a script written in the dialect against the
// same script in plain Lua loaded directly, and the per-frame call through
// the script manager against loading and calling the same text by hand.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "engine/VeScriptDialect.h"
#include "engine/VeScriptManager.h"
#include "lua.hpp"

namespace {

// A 5,000-line script: dialect comments and "!=" (dialect) or "--" comments
// and "~=" (plain), laid out alike.
std::string MakeScript(bool dialect)
{
    // Only these four marks differ between the two texts. Each pass of the loop adds ten lines, so
    // 500 passes give the 5,000 lines in either form.
    const std::string line = dialect ? "//" : "--";
    const std::string open = dialect ? "/*" : "--[[";
    const std::string close = dialect ? "*/" : "]]";
    const std::string ne = dialect ? "!=" : "~=";
    std::string s;
    for (int i = 0; i < 500; ++i)
    {
        std::string n = std::to_string(i);
        s += "function Steps.step" + n + "(a, b) " + line + " one step of the demo\n";
        s += "  if a " + ne + " b then return a / b end " + open + " the usual case\n";
        s += "     spans two lines " + close + "\n";
        // The slashes in the quoted string and the comment marks in the long bracket are data in
        // both forms. A dialect loader has to tell them from real comments and leave them as they
        // are.
        s += "  local t = {name = \"step // " + n + "\", value = a * b, text = [[ /* kept */ ]]}\n";
        s += "  for k = 1, 3 do t.value = t.value + k end\n";
        s += "  if t.value " + ne + " 0 and t.name " + ne + " '' then t.ok = true end\n";
        s += "  return t.value " + line + " done\n";
        s += "end\n";
        s += "Velko = Velko or {}\n";
        s += "Velko.step" + n + " = Steps.step" + n + "\n";
    }
    return s;
}

void DialectLoad(benchmark::State& state, bool dialect)
{
    std::string text = MakeScript(dialect);
    lua_State* L = luaL_newstate();
    for (auto _ : state)
    {
        // The text is only compiled, never run, so it does not matter that no Steps table exists
        // in this state.
        int status = dialect ? VeScriptDialect::LoadBuffer(L, text.data(), text.size(), "=script")
                             : luaL_loadbuffer(L, text.data(), text.size(), "=script");
        if (status != 0)
        {
            // On failure the message is on top of the stack, where the compiled function would
            // otherwise be.
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        // Drops the compiled function, so the stack does not grow with the number of iterations.
        lua_pop(L, 1);
    }
    lua_close(L);
}
BENCHMARK_CAPTURE(DialectLoad, Velko, true)->Name("DialectLoad5000Lines/Velko")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(DialectLoad, Peer, false)->Name("DialectLoad5000Lines/Peer")->Unit(benchmark::kMicrosecond);

void FrameCall(benchmark::State& state, bool manager)
{
    VeScriptManager* scripts = VeScriptManager::GetPtr();
    lua_State* L = scripts->GetLuaState();
    // The function is empty, so the loop measures compiling and calling the one-line text rather
    // than any drawing.
    scripts->ExecuteString("Velko = {DrawFrame = function() end}");
    const char* text = "Velko.DrawFrame()";
    for (auto _ : state)
    {
        if (manager)
            scripts->ExecuteString(text);
        else
        {
            // The text is compiled anew on each pass, in the manager's own Lua state, so both
            // sides look up the same global table.
            luaL_loadbuffer(L, text, strlen(text), "ExecuteDrawScript");
            lua_pcall(L, 0, 0, 0);
        }
    }
    VeScriptManager::ShutDown();
}
BENCHMARK_CAPTURE(FrameCall, Velko, true)->Name("ExecuteStringDrawFrame/Velko");
BENCHMARK_CAPTURE(FrameCall, Peer, false)->Name("ExecuteStringDrawFrame/Peer");

} // namespace
