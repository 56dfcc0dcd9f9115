// The Lua test host: creates a Lua state, opens the packages its build names,
// runs one test script and prints "N passed, N failed" as its last line. The
// exit code is 0 only when at least one test ran and none failed.
//
// Usage: lua_<name> <script.lua>
//
// The script sees:
//   test(name, fn)                      runs fn; an error in it fails the test
//   check(cond [, message])             fails unless cond
//   check_eq(actual, expected [, what]) fails unless actual == expected
//   check_near(actual, expected [, tolerance [, what]])
//   check_error(text, fn, ...)          calls fn(...), which must raise an error
//                                       whose message contains text; returns it
//   args(...)                           the arguments as a table, with n their count
//   check_errors(cases)                 each case {fn, args(...), text}: check_error
//   collect()                           several full collections, for finalizers
//   test_tmpdir()                       a directory of its own for this run
//   SCRIPT_DIR                          the directory of the script

#include "tests/lua/lua_test_host.h"

#include "lua.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{

const char kFramework[] = R"LUA(
local results = ...
local function describe(v)
  if type(v) == "string" then return string.format("%q", v) end
  return tostring(v)
end
function test(name, fn)
  local ok, err = xpcall(fn, debug.traceback)
  if ok then
    results.passed = results.passed + 1
  else
    results.failed = results.failed + 1
    io.write("FAILED: ", tostring(name), "\n", tostring(err), "\n")
  end
end
function check(cond, message)
  if not cond then error(message or "check failed", 2) end
end
function check_eq(actual, expected, what)
  if actual ~= expected then
    error(string.format("%s: expected %s, got %s", what or "value",
                        describe(expected), describe(actual)), 2)
  end
end
function check_near(actual, expected, tolerance, what)
  tolerance = tolerance or 1e-5
  if type(actual) ~= "number" or math.abs(actual - expected) > tolerance then
    error(string.format("%s: expected %s (within %g), got %s", what or "value",
                        describe(expected), tolerance, describe(actual)), 2)
  end
end
function check_error(text, fn, ...)
  local ok, err = pcall(fn, ...)
  if ok then
    error("expected an error containing " .. describe(text) .. ", got none", 2)
  end
  err = tostring(err)
  if not string.find(err, text, 1, true) then
    error("expected an error containing " .. describe(text) .. ", got " .. describe(err), 2)
  end
  return err
end
function args(...)
  return { n = select("#", ...), ... }
end
function check_errors(cases)
  for _, c in ipairs(cases) do
    check_error(c[3], c[1], unpack(c[2], 1, c[2].n))
  end
end
function collect()
  for _ = 1, 4 do collectgarbage() end
end
)LUA";

std::string g_tmpdir;

int TestTmpdir(lua_State* L)
{
    if (g_tmpdir.empty())
    {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/velko_lua_XXXXXX";
        if (!mkdtemp(&pattern[0]))
            return luaL_error(L, "cannot create a temporary directory");
        g_tmpdir = pattern;
    }
    lua_pushstring(L, g_tmpdir.c_str());
    return 1;
}

int Traceback(lua_State* L)
{
    lua_getglobal(L, "debug");
    lua_getfield(L, -1, "traceback");
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 2);
    lua_call(L, 2, 1);
    return 1;
}

int RunTests(const char* script)
{
    lua_State* L = luaL_newstate();
    if (!L)
    {
        printf("cannot create a Lua state\n0 passed, 1 failed\n");
        return 1;
    }
    luaL_openlibs(L);

    int failures = 0;
    for (const VeLuaTestPackage* p = kVeLuaTestPackages; p->name; ++p)
    {
        int top = lua_gettop(L);
        p->open(L);
        lua_settop(L, top);
    }

    lua_newtable(L);
    lua_pushinteger(L, 0);
    lua_setfield(L, -2, "passed");
    lua_pushinteger(L, 0);
    lua_setfield(L, -2, "failed");
    int results = lua_gettop(L);

    lua_register(L, "test_tmpdir", TestTmpdir);
    std::string dir = std::filesystem::path(script).parent_path().string();
    lua_pushstring(L, dir.c_str());
    lua_setglobal(L, "SCRIPT_DIR");

    if (luaL_loadbuffer(L, kFramework, sizeof(kFramework) - 1, "=test framework") != 0)
    {
        printf("%s\n", lua_tostring(L, -1));
        return 1;
    }
    lua_pushvalue(L, results);
    lua_call(L, 1, 0);

    lua_pushcfunction(L, Traceback);
    int handler = lua_gettop(L);
    if (luaL_loadfile(L, script) != 0 || lua_pcall(L, 0, 0, handler) != 0)
    {
        printf("FAILED: script %s\n%s\n", script, lua_tostring(L, -1));
        ++failures;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);

    lua_getfield(L, results, "passed");
    int passed = (int)lua_tointeger(L, -1);
    lua_getfield(L, results, "failed");
    failures += (int)lua_tointeger(L, -1);
    lua_pop(L, 2);

    // Collecting everything runs the packages' collectors under the test too.
    lua_close(L);

    if (passed + failures == 0)
    {
        printf("no tests ran\n");
        failures = 1;
    }
    printf("%d passed, %d failed\n", passed, failures);
    fflush(stdout);
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: %s <script.lua>\n", argv[0]);
        return 2;
    }
    int rc = RunTests(argv[1]);
    if (!g_tmpdir.empty())
    {
        std::error_code ec;
        std::filesystem::remove_all(g_tmpdir, ec);
    }
    return rc;
}
