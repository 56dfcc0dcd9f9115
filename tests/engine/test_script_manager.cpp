// The script manager: runs of strings, code chunks and files with their
// messages, include and Initialize, dotted-name reads, writes and calls, the
// globals include and print, packages, and Lua memory in the global counters.
#include "engine/VeScriptManager.h"

#include "foundation/VeMemory.h"
#include "foundation/VeVector.h"
#include "lua.hpp"
#include "tests/foundation/file_test_support.h"
#include "tests/engine/engine_test_support.h"

#include <gtest/gtest.h>

#include <string>

// Runs the script manager through its public calls and checks what comes back: the returned bool,
// the values Lua then holds, and the lines caught by the log. The fixture takes the manager and
// its Lua state before each test and shuts the manager down after it, so no Lua global passes from
// one test to the next. Values are mostly read back with Eval, which runs on the same state as the
// code under test. The height of the Lua stack is noted at the start and must be the same at the
// end. The last test needs no fixture, as it calls the static allocator directly.
int tolua_VeMath_open(lua_State* L);

namespace {

class ScriptManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        manager = VeScriptManager::GetPtr();
        L = manager->GetLuaState();
        top = lua_gettop(L);
    }
    void TearDown() override
    {
        // Checked before ShutDown, because L belongs to the manager and must not be touched once
        // that is gone.
        EXPECT_EQ(lua_gettop(L), top) << "the Lua stack was not restored";
        VeScriptManager::ShutDown();
    }

    std::string Eval(const std::string& code) { return LuaEval(L, code); }

    // Message i as logged, without the indentation of its continuation lines.
    std::string Msg(size_t i) const { return Unindent(log.Messages().at(i)); }
    // Every message, for failure output.
    std::string Logged() const
    {
        std::string out;
        for (size_t i = 0; i < log.lines.size(); ++i)
            out += Msg(i) + "\n";
        return out;
    }

    // Built with the fixture, before SetUp runs, so it also catches whatever the manager logs
    // while it is created.
    LogCapture log;
    VeScriptManager* manager = nullptr;
    lua_State* L = nullptr;
    int top = 0;
};

TEST_F(ScriptManagerTest, StartsWithTheOptimizerAndNoMessage)
{
    // Nothing has run yet, so a line here could only come from creating the manager in SetUp.
    EXPECT_TRUE(log.lines.empty()) << Logged();
    EXPECT_EQ(Eval("return type(jit.opt.start)"), "function");
    EXPECT_EQ(manager, VeScriptManager::GetRef());
}

TEST_F(ScriptManagerTest, ExecuteStringReportsEachOutcome)
{
    struct Case
    {
        const char* text;
        bool result;
        const char* message;  // the one line logged, or null
        VeLogMessageType level;
    };
    const Case cases[] = {
        {"x = 1 != 2 // dialect", true, nullptr, VE_LOG_INFO},
        {"x = = 1", false, "Syntax error while executing command:\n[string \"ExecuteDrawScript\"]:1: unexpected symbol",
         VE_LOG_ERROR},
        {"\n\n/* open", false,
         "Syntax error while executing command:\n[string \"ExecuteDrawScript\"]:3: unfinished long C-style comment",
         VE_LOG_ERROR},
        {"error('boom')", false, "Runtime error while executing command:\n[string \"ExecuteDrawScript\"]:1: boom",
         VE_LOG_ERROR},
        {"error({})", false, "Runtime error while executing command:\n(error object is not a string)", VE_LOG_ERROR},
        {"error('%s %d')", false, "Runtime error while executing command:\n[string \"ExecuteDrawScript\"]:1: %s %d",
         VE_LOG_ERROR},
    };
    // The second round runs what the first one compiled.
    for (int round = 0; round < 2; ++round)
    for (const Case& c : cases)
    {
        // Each row counts its own lines, so those of the row before must go first.
        log.Clear();
        EXPECT_EQ(manager->ExecuteString(c.text), c.result) << c.text;
        EXPECT_EQ(lua_gettop(L), top) << c.text;
        if (!c.message)
        {
            EXPECT_TRUE(log.lines.empty()) << Logged();
            continue;
        }
        ASSERT_EQ(log.lines.size(), 1u) << c.text << "\n" << Logged();
        // rfind with position 0 finds the text only at the very start, so this is a prefix test;
        // the end of a syntax error, such as the token it names, is left open.
        EXPECT_EQ(Msg(0).rfind(c.message, 0), 0u) << Logged();
        EXPECT_EQ(log.lines[0].second, c.level);
    }
    EXPECT_EQ(Eval("return x"), "true");
}

TEST_F(ScriptManagerTest, ExecuteStringRunsAKeptChunkAsANewOne)
{
    // A chunk that leaves its environment changed runs in the globals again.
    const char* count = "n = (n or 0) + 1 setfenv(1, {n = 100})";
    // The chunk adds 1 to the global n and then gives itself a private environment where n is 100.
    // If a kept chunk ran again in that environment, the second run would make 101 there and the
    // global n would stay 1. Three runs in the globals give 3.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(manager->ExecuteString(count));
    EXPECT_EQ(Eval("return n"), "3");
    // More texts than are kept: each still runs, the first one too.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(manager->ExecuteString(("m" + std::to_string(i) + " = " + std::to_string(i)).c_str()));
    // Run once more after 200 other texts, whether or not its compiled form is still kept: n goes
    // from 3 to 4. Below, m0 and m199 show that the first and the last of those texts ran too.
    ASSERT_TRUE(manager->ExecuteString(count));
    EXPECT_EQ(Eval("return n .. ' ' .. m0 .. ' ' .. m199"), "4 0 199");
    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_TRUE(log.lines.empty()) << Logged();
}

TEST_F(ScriptManagerTest, ExecuteCodeRunsInItsEnvironment)
{
    ASSERT_TRUE(manager->ExecuteString("Velko = {Config = {base = 41}, number = 3} fallback = 'global'"));
    // base is read from Velko.Config as 41, and the result 42 is written back to the same table.
    // The global cardName stays nil, so nothing leaks out of the environment.
    EXPECT_TRUE(manager->ExecuteCode("cardName = base + 1 /* free names read from the table */", "Velko.Config"));
    EXPECT_EQ(Eval("return Velko.Config.cardName"), "42");
    EXPECT_EQ(Eval("return cardName"), "nil");

    // Reads go on through the table's metatable.
    ASSERT_TRUE(manager->ExecuteString("Velko.Env = setmetatable({}, {__index = _G})"));
    // Velko.Env has no field fallback, so the read goes on to _G through __index. The metatable
    // has no __newindex, so seen is stored in Velko.Env itself.
    EXPECT_TRUE(manager->ExecuteCode("seen = fallback", "Velko.Env"));
    EXPECT_EQ(Eval("return Velko.Env.seen"), "global");

    // A null environment name means the globals.
    EXPECT_TRUE(manager->ExecuteCode("plain = 1", nullptr));
    EXPECT_EQ(Eval("return plain"), "1");
    EXPECT_TRUE(log.lines.empty()) << Logged();

    struct Case
    {
        const char* text;
        const char* environment;
        const char* message;
    };
    // Two different failures: with Velko.Missing.Env and Velko.number.Env the path itself cannot
    // be followed, as nil and 3 have no fields, while Velko.number and Velko.Nothing can be read
    // but give no table. In the last row the environment has no metatable, so even the built-in
    // error is nil there and the call to it is what fails.
    const Case cases[] = {
        {"x = 1", "Velko.Missing.Env", "Error using Velko.Missing.Env as a function environment"},
        {"x = 1", "Velko.number.Env", "Error using Velko.number.Env as a function environment"},
        {"x = 1", "Velko.number", "Trying to use Velko.number as a function environment, but it is not a table"},
        {"x = 1", "Velko.Nothing", "Trying to use Velko.Nothing as a function environment, but it is not a table"},
        {"x = = 1", "Velko.Config", "Syntax error while executing command:\n[string \"ExecuteCode\"]:1:"},
        {"error('e')", "Velko.Config",
         "Runtime error while executing command:\n[string \"ExecuteCode\"]:1: attempt to call global 'error'"},
    };
    for (const Case& c : cases)
    {
        log.Clear();
        EXPECT_FALSE(manager->ExecuteCode(c.text, c.environment)) << c.environment;
        ASSERT_EQ(log.lines.size(), 1u) << Logged();
        EXPECT_EQ(Msg(0).rfind(c.message, 0), 0u) << Logged();
    }
}

TEST_F(ScriptManagerTest, DottedNamesReadWriteAndCall)
{
    tolua_VeMath_open(L);
    // Drops anything the open function left on the stack, which TearDown would report as not
    // restored.
    lua_settop(L, top);
    // Guarded raises an error on every read or write of a missing field, and Logged stores what it
    // is given as text with an exclamation mark. They show whether the manager goes through
    // metatables and survives errors raised there.
    ASSERT_TRUE(manager->ExecuteString(
        "Velko = {Config = {cardName = 9700, text = 'a\\0b', list = {}}, Internal = {}, number = 5}"
        "Velko.Guarded = setmetatable({}, {__index = function() error('no') end, "
        "                                  __newindex = function() error('no') end})"
        "Velko.Logged = setmetatable({}, {__newindex = function(t, k, v) rawset(t, k, tostring(v) .. '!') end})"));
    const char* def = "default";
    struct Read
    {
        const char* name;
        std::string value;
    };
    // The number 9700 comes back as text and a zero byte inside a string is kept. The default
    // stands in for anything else: a path through a number, a table as the value, a missing name,
    // or an __index that raises an error.
    const Read reads[] = {
        {"Velko.Config.cardName", "9700"},  {"Velko.Config.text", std::string("a\0b", 3)},
        {"Velko.number.x.y", def},          {"Velko.Config.list", def},
        {"Velko.Missing.cardName", def},    {"Velko.Config.none", def},
        {"Velko.Guarded.x", def},           {"Velko..x", def},
        {"", def},
    };
    for (const Read& r : reads)
    {
        VeString value = manager->GetStringVariable(r.name, def);
        // Built from pointer and length, since a comparison of C strings would stop at the zero
        // byte and see only the a.
        EXPECT_EQ(std::string(value.GetText(), value.GetLength()), r.value) << r.name;
    }

    // A write creates the last name of the path but never the tables before it, so Velko.Missing
    // is still nil afterwards. It goes through __newindex, which turns false into the text false!
    // in Velko.Logged, and an error raised there makes the call return false.
    EXPECT_TRUE(manager->SetStringVariable("Velko.Config.demoName", "Demo"));
    EXPECT_TRUE(manager->SetBoolVariable("Velko.Internal.bDebugMode", true));
    EXPECT_TRUE(manager->SetBoolVariable("Velko.Logged.flag", false));
    EXPECT_FALSE(manager->SetBoolVariable("Velko.Missing.bDebugMode", true));
    EXPECT_FALSE(manager->SetBoolVariable("Velko.number.flag", true));
    EXPECT_FALSE(manager->SetStringVariable("Velko.Guarded.x", "y"));
    EXPECT_EQ(Eval("return Velko.Config.demoName"), "Demo");
    EXPECT_EQ(Eval("return Velko.Internal.bDebugMode"), "true");
    EXPECT_EQ(Eval("return rawget(Velko.Logged, 'flag')"), "false!");
    EXPECT_EQ(Eval("return Velko.Missing"), "nil");

    // Calls: a missing function is silently false.
    log.Clear();
    // Three ways to have no function: the last name is missing, the table before it is missing, or
    // the value is the number 5. The log must stay empty for all of them.
    EXPECT_FALSE(manager->CallFunction("Velko.KeyPressed", nullptr, nullptr));
    EXPECT_FALSE(manager->CallFunction("Nothing.KeyPressed", nullptr, nullptr));
    EXPECT_FALSE(manager->CallFunction("Velko.number", nullptr, nullptr));
    EXPECT_TRUE(log.lines.empty()) << Logged();

    // Passed by pointer together with its type name, which lets the script see it as a VeVector3
    // and read e.y as 2.
    VeVector3 event(1.0f, 2.0f, 3.0f);
    ASSERT_TRUE(manager->ExecuteString("function Velko.KeyPressed(e) Velko.got = e and e.y end "
                                       "function Velko.Fails() error('broken') end"));
    EXPECT_TRUE(manager->CallFunction("Velko.KeyPressed", &event, "VeVector3"));
    EXPECT_EQ(Eval("return Velko.got"), "2");
    // Without an argument e is nil, so got changes from 2 to nil; this also proves that the
    // function ran again.
    EXPECT_TRUE(manager->CallFunction("Velko.KeyPressed", nullptr, nullptr));
    EXPECT_EQ(Eval("return Velko.got"), "nil");
    EXPECT_FALSE(manager->CallFunction("Velko.Fails", nullptr, nullptr));
    ASSERT_EQ(log.lines.size(), 1u) << Logged();
    // The chunk name is that of ExecuteString, because the function was compiled there;
    // CallFunction adds only the first line with the dotted name.
    EXPECT_EQ(Msg(0), "Runtime error while calling function \"Velko.Fails\"\n"
                                 "[string \"ExecuteDrawScript\"]:1: broken\n");
    EXPECT_EQ(log.lines[0].second, VE_LOG_ERROR);
    log.Clear();
    // A type name unknown to the binding is an error that gets logged, unlike a missing function.
    EXPECT_FALSE(manager->CallFunction("Velko.KeyPressed", &event, "NoSuchType"));
    EXPECT_TRUE(log.Has("NoSuchType", VE_LOG_ERROR)) << Logged();
}

TEST_F(ScriptManagerTest, UserValuesOnlyFromTheBinding)
{
    tolua_VeMath_open(L);
    lua_settop(L, top);
    // One value of each kind: an object made by the script, a plain number, a userdata of the io
    // library, and a newproxy, which is a userdata of size zero with a metatable of its own.
    ASSERT_TRUE(manager->ExecuteString("DrawScriptEnv = {made = VeVector3(4, 5, 6), number = 1, "
                                       "file = io.stdout, proxy = newproxy(true)}"));
    VeVector3 engineVector(1.0f, 2.0f, 3.0f);
    ASSERT_TRUE(manager->SetUserTypeVariable("DrawScriptEnv.vector", &engineVector, "VeVector3"));
    // The light userdata holds the very address of engineVector, so if it is refused, that is for
    // its kind and not for a bad pointer.
    lua_pushlightuserdata(L, &engineVector);
    lua_setfield(L, LUA_GLOBALSINDEX, "light");
    // Only debug.setmetatable can change the metatable of a userdata from Lua. The proxy now looks
    // like a VeVector3 by its metatable but has no room for an object pointer.
    ASSERT_TRUE(manager->ExecuteString("DrawScriptEnv.light = light "
                                       "debug.setmetatable(DrawScriptEnv.proxy, getmetatable(DrawScriptEnv.made))"));

    VeString type = "unchanged";
    // The same address comes back, so the script refers to the engine's own object and not to a
    // copy.
    EXPECT_EQ(manager->GetUserTypeVariable("DrawScriptEnv.vector", type), &engineVector);
    EXPECT_STREQ(type.GetText(), "VeVector3");
    VeVector3* made = static_cast<VeVector3*>(manager->GetUserTypeVariable("DrawScriptEnv.made", type));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->y, 5.0f);

    struct Case
    {
        const char* name;
        const char* type;
    };
    // The type name is filled in even when the pointer is null, so a caller has to test the
    // pointer and not the name. It keeps its old text, here before, only when there is no value at
    // all.
    const Case cases[] = {
        {"DrawScriptEnv.light", "userdata"},   // a light userdata is no object
        {"DrawScriptEnv.file", "[undefined]"}, // another library's userdata
        {"DrawScriptEnv.proxy", "VeVector3"},  // too small to hold an object, whatever its metatable
        {"DrawScriptEnv.number", "number"},   {"DrawScriptEnv.missing", "before"},
        {"Nothing.at.all", "before"},
    };
    for (const Case& c : cases)
    {
        type = "before";
        EXPECT_EQ(manager->GetUserTypeVariable(c.name, type), nullptr) << c.name;
        EXPECT_STREQ(type.GetText(), c.type) << c.name;
    }
    EXPECT_FALSE(manager->SetUserTypeVariable("Missing.vector", &engineVector, "VeVector3"));
}

TEST_F(ScriptManagerTest, FilesIncludesAndInitialize)
{
    velko_test::TempDir dir(true);
    // Each script leaves a trace in a global; count grows with every run of once.lua, so it tells
    // how often the file really ran.
    velko_test::WriteBytes("once.lua", "count = (count or 0) + 1 // runs once");
    ASSERT_EQ(mkdir("x", 0755), 0);
    velko_test::WriteBytes("x/y.lua", "function Initialize() ran = (ran or 0) + 1 end /* dialect */");
    ASSERT_EQ(mkdir("lib", 0755), 0);
    velko_test::WriteBytes("lib/found.lua", "found = true");
    velko_test::WriteBytes("bad.lua", "x = = 1");
    velko_test::WriteBytes("fails.lua", "\nerror('at load')");
    velko_test::WriteBytes("badinit.lua", "Initialize = 5");
    velko_test::WriteBytes("initfails.lua", "function Initialize() error('in init') end");
    velko_test::WriteBytes("script.lua", "loaded = 1 != 2");

    EXPECT_TRUE(manager->LoadScriptFile("script.lua"));
    EXPECT_EQ(Eval("return loaded"), "true");
    // include returns nothing to the script. Two includes from Lua and one IncludeFile from C++
    // share one record of loaded files, so count stays 1.
    EXPECT_TRUE(manager->ExecuteString("assert(include('once.lua') == nil) include('once.lua')"));
    EXPECT_TRUE(manager->IncludeFile("once.lua"));
    EXPECT_EQ(Eval("return count"), "1");
    EXPECT_TRUE(manager->ExecuteString("include('x/y.lua')"));
    EXPECT_EQ(Eval("return ran"), "1");
    // After Initialize has run once, it is kept under the mangled file name and the global
    // Initialize is cleared, so the next file's Initialize cannot be mistaken for this one.
    EXPECT_EQ(Eval("return type(x_47y_46lua_Initialize)"), "function");
    EXPECT_EQ(Eval("return Initialize"), "nil");
    // found.lua exists only in lib, so it is found through the include path; the directory may be
    // given with or without a slash at its end.
    manager->AddIncludePath("lib");
    manager->AddIncludePath("lib/");
    EXPECT_TRUE(manager->IncludeFile("found.lua"));
    EXPECT_EQ(Eval("return found"), "true");
    EXPECT_TRUE(log.lines.empty()) << Logged();

    struct Case
    {
        const char* include;
        const char* message;
    };
    // One row for each stage that can stop an include: finding the file, compiling it, running it,
    // checking that Initialize is a function, and running Initialize.
    const Case cases[] = {
        {"nope.lua", "Error: Did not find included script file \"nope.lua\" in the include path"},
        {"bad.lua", "Syntax error in \"bad.lua\":\n[string \"bad.lua\"]:1: unexpected symbol near '='"},
        {"fails.lua", "Runtime error while loading script \"fails.lua\":\n[string \"fails.lua\"]:2: at load"},
        {"badinit.lua", "Error: Initialize() is not a function in \"badinit.lua\""},
        {"initfails.lua", "Runtime error executing Initialize() of script \"initfails.lua\":\n"
                          "[string \"initfails.lua\"]:1: in init"},
    };
    for (const Case& c : cases)
    {
        log.Clear();
        EXPECT_FALSE(manager->IncludeFile(c.include)) << c.include;
        ASSERT_GE(log.lines.size(), 1u);
        EXPECT_EQ(Msg(0), c.message);
        // A file that failed is not run again.
        log.Clear();
        // The second include of a file that was found returns true although the first one failed,
        // because the file already counts as included. nope.lua was never found, so it is looked
        // for again and fails again.
        EXPECT_EQ(manager->IncludeFile(c.include), std::string(c.include) != "nope.lua") << c.include;
    }

    // Through the global: errors of include are Lua errors of the caller.
    log.Clear();
    // The error reaches the calling chunk, so ExecuteString fails as well; a script could catch it
    // with pcall.
    EXPECT_FALSE(manager->ExecuteString("include('nope.lua')"));
    EXPECT_TRUE(log.Has("Error loading include file \"nope.lua\"", VE_LOG_ERROR)) << Logged();
    log.Clear();
    EXPECT_FALSE(manager->ExecuteString("include({})"));
    EXPECT_TRUE(log.Has("Error in include() statement: string parameter expected.")) << Logged();

    log.Clear();
    EXPECT_FALSE(manager->LoadScriptFile("missing.lua"));
    EXPECT_EQ(Msg(0), "Error loading script file \"missing.lua\"");
}

TEST_F(ScriptManagerTest, MangledNames)
{
    // Characters that do not fit a Lua name become an underscore and their decimal code: the slash
    // is 47, the dot 46, the colon 58 and the backslash 92. So x/y.lua turns into x_47y_46lua.
    const char* cases[][2] = {{"x/y.lua", "x_47y_46lua"},
                              {"C:\\demo\\a.b", "C_58_92demo_92a_46b"},
                              {"plain", "plain"},
                              {"", ""}};
    for (const auto& c : cases)
        EXPECT_STREQ(VeScriptManager::MangleFileName(c[0]).GetText(), c[1]);
}

TEST_F(ScriptManagerTest, PrintJoinsWithTabsVerbatim)
{
    struct Case
    {
        const char* code;
        const char* line;
    };
    // Each call makes exactly one line, even without arguments. Percent signs pass through
    // unchanged, and __tostring is used for tables that have it.
    const Case cases[] = {
        {"print(1, nil, true)", "1\tnil\ttrue"},
        {"print('%s %d %n')", "%s %d %n"},
        {"print()", ""},
        {"print(setmetatable({}, {__tostring = function() return 'object' end}), 2.5)", "object\t2.5"},
    };
    for (const Case& c : cases)
    {
        log.Clear();
        EXPECT_TRUE(manager->ExecuteString(c.code)) << c.code;
        ASSERT_EQ(log.lines.size(), 1u) << Logged();
        EXPECT_EQ(Msg(0), c.line);
        EXPECT_EQ(log.lines[0].second, VE_LOG_INFO);
        // No source prefix: the line starts with the time stamp.
        EXPECT_EQ(log.lines[0].first[0], '[') << log.lines[0].first;
    }
    log.Clear();
    EXPECT_FALSE(manager->ExecuteString("print(setmetatable({}, {__tostring = function() return {} end}))"));
    EXPECT_TRUE(log.Has("'tostring' must return a string to 'print'")) << Logged();
}

// Counted in a global, because the package function is a plain C function pointer and cannot carry
// state.
int g_opened = 0;
int OpenCountingPackage(lua_State* L)
{
    ++g_opened;
    lua_pushinteger(L, g_opened);  // left on the stack: the manager restores it
    return 1;
}

TEST_F(ScriptManagerTest, PackagesRunOnce)
{
    g_opened = 0;
    EXPECT_TRUE(manager->RegisterPackage(OpenCountingPackage));
    // The same function a second time is not run again but still counts as success. ReopenPackages
    // then runs it once, for a total of 2, so the second registration added no entry.
    EXPECT_TRUE(manager->RegisterPackage(OpenCountingPackage));
    EXPECT_EQ(g_opened, 1);
    EXPECT_TRUE(manager->ReopenPackages());
    EXPECT_EQ(g_opened, 2);
}

TEST_F(ScriptManagerTest, LuaMemoryIsCounted)
{
    uint32_t before = VeGetCurrentMemoryUsage();
    ASSERT_TRUE(manager->ExecuteString("big = string.rep('x', 1048576)"));
    EXPECT_GE(VeGetCurrentMemoryUsage(), before + 1048576u);
    ASSERT_TRUE(manager->ExecuteString("big = nil"));
    // Setting big to nil only drops the reference; the megabyte is given back when the collector
    // runs. The last check is a bound and not an equality, since other Lua memory may have grown
    // meanwhile.
    manager->CollectGarbage();
    EXPECT_LT(VeGetCurrentMemoryUsage(), before + 1048576u);
}

TEST(ScriptManagerAlloc, FollowsTheAllocatorRules)
{
    // The arguments follow lua_Alloc: user data, block, old size, new size. A null block with a
    // new size allocates.
    char* block = static_cast<char*>(VeScriptManager::LuaAlloc(nullptr, nullptr, 0, 16));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(VeGetBlockSize(block), 16u);
    memcpy(block, "0123456789abcdef", 16);
    EXPECT_EQ(VeScriptManager::LuaAlloc(nullptr, block, 16, 16), block);
    // After a resize only the returned pointer may be used, as the block may have moved. Growing
    // from 16 to 64 keeps all 16 bytes, and shrinking to 4 keeps the first four.
    char* grown = static_cast<char*>(VeScriptManager::LuaAlloc(nullptr, block, 16, 64));
    EXPECT_EQ(std::string(grown, 16), "0123456789abcdef");
    char* shrunk = static_cast<char*>(VeScriptManager::LuaAlloc(nullptr, grown, 64, 4));
    EXPECT_EQ(std::string(shrunk, 4), "0123");
    // A new size of 0 frees the block and returns null; with a null block there is nothing to free
    // and the result is the same.
    EXPECT_EQ(VeScriptManager::LuaAlloc(nullptr, shrunk, 4, 0), nullptr);
    EXPECT_EQ(VeScriptManager::LuaAlloc(nullptr, nullptr, 0, 0), nullptr);
}

} // namespace
