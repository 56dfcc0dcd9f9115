// The Lua dialect: the translated forms compile exactly as their plain Lua
// counterparts, errors keep Lua's own texts, and every loading function of
// the run time accepts the dialect while behaving as the stock one.
#include "engine/VeScriptDialect.h"

#include "lua.hpp"
#include "tests/foundation/file_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A state with the standard libraries; the dialect one keeps the stock
// loading functions as raw_load, raw_loadstring, raw_loadfile, raw_dofile and
// raw_require (require over the stock searcher).
class DialectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        Run("raw_load, raw_loadstring, raw_loadfile, raw_dofile = load, loadstring, loadfile, dofile "
            "local stock = package.loaders[2] "
            "function raw_require(name) package.loaders[2] = stock "
            "  local ok, result = pcall(require, name) package.loaders[2] = dialect_searcher "
            "  package.loaded[name] = nil if not ok then error(result, 0) end return result end");
        VeScriptDialect::InstallLoaders(L);
        Run("dialect_searcher = package.loaders[2]");
    }
    void TearDown() override { lua_close(L); }

    void Run(const std::string& code)
    {
        ASSERT_EQ(luaL_loadbuffer(L, code.data(), code.size(), "=test"), 0) << lua_tostring(L, -1);
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    }

    // The results of a plain Lua chunk (loaded untranslated), as strings
    // joined with "|".
    std::string Eval(const std::string& code)
    {
        int top = lua_gettop(L);
        if (luaL_loadbuffer(L, code.data(), code.size(), "=eval") != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
        {
            std::string error = std::string("error: ") + lua_tostring(L, -1);
            lua_settop(L, top);
            return error;
        }
        std::string out;
        for (int i = top + 1; i <= lua_gettop(L); ++i)
        {
            if (i > top + 1)
                out += "|";
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, i);
            lua_call(L, 1, 1);
            out += lua_tostring(L, -1);
            lua_pop(L, 1);
        }
        lua_settop(L, top);
        return out;
    }

    // Calls the global function name with text; the first result or the
    // second when the first is nil (a load's message).
    std::string Call(const char* name, const std::string& text, const char* chunkName = nullptr)
    {
        int top = lua_gettop(L);
        lua_getglobal(L, name);
        lua_pushlstring(L, text.data(), text.size());
        if (chunkName)
            lua_pushstring(L, chunkName);
        std::string out;
        if (lua_pcall(L, chunkName ? 2 : 1, 2, 0) != 0)
            out = std::string("error: ") + lua_tostring(L, -1);
        else if (lua_isnil(L, -2))
            out = lua_tostring(L, -1);
        else if (lua_isstring(L, -2))
            out = std::string(lua_tostring(L, -2), lua_objlen(L, -2));
        else
            out = luaL_typename(L, -2);
        lua_settop(L, top);
        return out;
    }

    // string.dump of text loaded through function loader as chunk "=t", or its
    // load message.
    std::string Dump(const char* loader, const std::string& text)
    {
        Run(std::string("function dump_with(s) local f, e = ") + loader +
            "(s, '=t') if not f then return nil, e end return string.dump(f) end");
        return Call("dump_with", text);
    }

    lua_State* L = nullptr;
};

TEST_F(DialectTest, DialectFormsCompileAsTheirPlainLua)
{
    struct Case
    {
        const char* dialect;
        const char* plain;
    };
    const Case cases[] = {
        {"if a != b then x = 1 end", "if a ~= b then x = 1 end"},
        {"x = a!=b", "x = a~=b"},
        {"x = 1 // note\ny = 2", "x = 1 -- note\ny = 2"},
        {"x = 1 //\ny = 2 //", "x = 1\ny = 2"},
        {"a = 6 / 2 b = 6/2 c = x/ y //z", "a = 6 / 2 b = 6/2 c = x/ y"},
        {"x = 1 /* one\ntwo\nthree */ y = 2", "x = 1 --[[ one\ntwo\nthree ]] y = 2"},
        {"x = 1 /* a /* b */ still comment */ y = 2", "x = 1 y = 2"},
        {"x = 1 /** stars ***/ y = 2 /*/ z = 3 */", "x = 1 y = 2"},
        {"x = 1 /* -- and // have no effect\n */ y = 2", "x = 1\ny = 2"},
        {"x = 1 // /* starts nothing\ny = 2", "x = 1\ny = 2"},
        // Kept inside strings, long strings and -- comments.
        {"s = \"// /* */ !=\" t = '!= //' u = [[ /* // ]] v = [==[ */ ]] != ]==]",
         "s = \"// /* */ !=\" t = '!= //' u = [[ /* // ]] v = [==[ */ ]] != ]==]"},
        {"s = \"\\\"// still a string\" t = '\\'/*'", "s = \"\\\"// still a string\" t = '\\'/*'"},
        {"s = \"a\\\n/* b\" t = \"c\\z\n   /* d\" x = 1 // e", "s = \"a\\\n/* b\" t = \"c\\z\n   /* d\" x = 1"},
        {"x = 1 -- /* != \ny = 2 --[==[ /* ]] */ ]==] z = 3", "x = 1\ny = 2 z = 3"},
        {"x = 1 --[=x /* short\ny = 2", "x = 1\ny = 2"},
        {"x = [[ a [[ b ]] y = 1 // c", "x = [[ a [[ b ]] y = 1"},
        // A first line starting with '#' is the lexer's to skip.
        {"#!x '\nx = 1 // c", "#!x '\nx = 1"},
        {"\xef\xbb\xbf# /* '\nx = 1 /* c */", "\xef\xbb\xbf# /* '\nx = 1"},
        // Line ends as Lua counts them.
        {"x = 1 // a\r\ny = 2 /* b\r\n\n\r c */ z = 3\n\rw = (4 != 5)",
         "x = 1 -- a\r\ny = 2 --[[ b\r\n\n\r c ]] z = 3\n\rw = (4 ~= 5)"},
    };
    for (const Case& c : cases)
    {
        std::string plain = Dump("raw_loadstring", c.plain);
        ASSERT_NE(plain.find("\x1bLJ"), std::string::npos) << c.plain << ": " << plain;
        EXPECT_EQ(Dump("loadstring", c.dialect), plain) << c.dialect;
    }
    EXPECT_EQ(Eval("local f = loadstring('a = 6/2 // x\\nb = 8 / 2 /* y */ return a, b, 1 != 2') return f()"),
              "3|4|true");
}

TEST_F(DialectTest, ErrorsKeepLuaTexts)
{
    struct Case
    {
        const char* text;
        const char* chunkName;
        const char* message;
    };
    const Case cases[] = {
        {"x = 1 !", nullptr, "[string \"x = 1 !\"]:1: unexpected symbol near '!'"},
        {"x = 1 /* a */ */", "=t", "t:1: unexpected symbol near '/'"},
        {"x = 1 /* a /* b */ c", "=t", "t:1: unfinished long C-style comment near '<eof>'"},
        {"x = 1\n/* open\n\n", nullptr, "[string \"x = 1...\"]:4: unfinished long C-style comment near '<eof>'"},
        {"x = 1\r\n\n\r/* open\r\n", "@dir/f.lua", "dir/f.lua:4: unfinished long C-style comment near '<eof>'"},
        // The blanked text alone would fail without reaching its end.
        {"goto nolabel\n/* open", "=t", "t:2: unfinished long C-style comment near '<eof>'"},
        {"goto inner local y = 2 ::inner:: /* open", "=t", "t:1: unfinished long C-style comment near '<eof>'"},
        {"local t = { /* open", "=t", "t:1: unfinished long C-style comment near '<eof>'"},
        {"local t = {a /* open", "=t", "t:1: unfinished long C-style comment near '<eof>'"},
        {"if x then /*", "=t", "t:1: unfinished long C-style comment near '<eof>'"},
        // An error before the comment is Lua's own.
        {"x = \"abc\n/* open", nullptr, "[string \"x = \"abc...\"]:1: unfinished string near '\"abc'"},
        {"x = = 1 /* open", "=t", "t:1: unexpected symbol near '='"},
        {"goto inner local y = 2 ::inner:: print(y) /* open", "=t",
         "t:1: <goto inner> jumps into the scope of local 'y'"},
        {"x = [[ abc /* open", "=t", "t:1: unfinished long string near '<eof>'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call("loadstring", c.text, c.chunkName), c.message) << c.text;

    // The same chunk written with "--[[" gives LuaJIT's own message, which
    // names the same chunk and line.
    const char* names[] = {nullptr, "=name", "@some/file.lua", "a rather long chunk name that the run time shortens"};
    for (const char* name : names)
    {
        std::string lua = Call("raw_loadstring", "x = 1\n--[[ open\n\n", name);
        std::string expected = lua.replace(lua.find("long comment"), 12, "long C-style comment");
        // Unnamed, the text is the chunk name; the stock one holds "--[[" there.
        std::string dialect = Call("loadstring", "x = 1\n/* open\n\n", name);
        EXPECT_EQ(dialect, expected) << (name ? name : "(text)");
    }
}

TEST_F(DialectTest, EveryLoadingFunctionAcceptsTheDialect)
{
    velko_test::TempDir dir(true);
    velko_test::WriteBytes("mod.lua", "local t = {} // module\nt.v = 1 != 2 /* x */ return t");
    velko_test::WriteBytes("run.lua", "#!/usr/bin/env lua\nreturn 40 + 2 // answer");
    struct Case
    {
        const char* code;
        const char* result;
    };
    const Case cases[] = {
        {"return load('return 1 != 2 // c')()", "true"},
        {"local parts = {'return 1 /', '* c */ + 1 !', '= 3'} local i = 0 "
         "return load(function() i = i + 1 return parts[i] end)()",
         "true"},
        {"return loadstring('return 7 // c')()", "7"},
        {"return loadfile('mod.lua')().v", "true"},
        {"return dofile('run.lua')", "42"},
        {"return require('mod').v", "true"},
        // Environment and mode arguments.
        {"return load('return x // c', 'n', 't', {x = 5})()", "5"},
        {"return loadfile('mod.lua', 't', {}) ~= nil", "true"},
        {"return select(2, load('return 1', 'n', 'b'))", "attempt to load chunk with wrong mode"},
        // Binary chunks load untranslated.
        {"local d = string.dump(function() return '//' .. '/*' end) return load(d)(), loadstring(d)()", "///*|///*"},
        {"local f = io.open('bin.luac', 'wb') f:write(string.dump(function() return 9 end)) f:close() "
         "return loadfile('bin.luac')(), dofile('bin.luac')",
         "9|9"},
        // The chunk names LuaJIT gives.
        {"return select(2, loadstring('x = = 1 // c'))", "[string \"x = = 1 // c\"]:1: unexpected symbol near '='"},
        {"local done = false return select(2, load(function() "
         "if done then return nil end done = true return 'x = = 1 // c' end))",
         "(load):1: unexpected symbol near '='"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(c.code), c.result) << c.code;
}

TEST_F(DialectTest, LoadingFunctionsFailAsLuaJITDoes)
{
    velko_test::TempDir dir(true);
    velko_test::WriteBytes("bad.lua", "x = = 1");
    // Each case runs with the stock functions ("$" read as "raw_") and with
    // the dialect's ("$" dropped).
    const char* cases[] = {
        "return select(2, $loadfile('nope.lua'))",
        "return select(2, pcall($dofile, 'nope.lua'))",
        "return select(2, pcall($require, 'nope.mod'))",
        "return select(2, pcall($require, 'bad'))",
        "return select(2, $load(function() return {} end))",
        "return select(2, $load(function() error('boom') end))",
        "return select(2, pcall($load, {}))",
        "return select(2, pcall($load, 'x', {}))",
        "return select(2, $loadfile('.'))",
        "return select(2, $loadstring('x = 1 --[[ open'))",
        "return select(2, $loadstring('return 1', '=n', 'b'))",
    };
    for (const char* code : cases)
    {
        std::string stock = code, dialect = code;
        stock.replace(stock.find('$'), 1, "raw_");
        dialect.erase(dialect.find('$'), 1);
        std::string expected = Eval(stock);
        EXPECT_NE(expected.find_first_not_of(' '), std::string::npos) << code;
        EXPECT_EQ(Eval(dialect), expected) << code;
    }
}

// load with a reader function: each piece is translated as it comes, and
// the reader is called exactly as often as the stock load calls it.
TEST_F(DialectTest, ReadersArePiecesOfOneText)
{
    Run("function reader_of(parts) local n = 0 "
        "  return function() n = n + 1 return parts[n] end, function() return n end end "
        // The calls a loader makes of the reader over parts, and its message.
        "function calls(loader, parts) local read, count = reader_of(parts) "
        "  local f, e = loader(read, '=t') return count(), e end "
        // Every split of text in two, and one byte at a time, against the whole text.
        "function splits_match(text) local whole = string.dump(assert(loadstring(text, '=t'))) "
        "  for at = 1, #text - 1 do "
        "    local f, e = load(reader_of({text:sub(1, at), text:sub(at + 1)}), '=t') "
        "    if not f or string.dump(f) ~= whole then return 'split at ' .. at .. ': ' .. tostring(e) end "
        "  end "
        "  local bytes = {} for i = 1, #text do bytes[i] = text:sub(i, i) end "
        "  local f, e = load(reader_of(bytes), '=t') "
        "  if not f or string.dump(f) ~= whole then return 'bytes: ' .. tostring(e) end "
        "  return 'same' end");
    const char* texts[] = {
        "x = 1 /* a\nb /* nested */ c */ y = 2",
        "x = (1 != 2) y = 3 !=4",
        "x = [==[ a /* ]] != ]=] // ]==] y = 2 // tail",
        "x = 1 --[==[ /* ]] */ != ]==] y = 2 --[=x // line\nz = 3",
        "s = \"a\\\r\n/* \\z \n  != \" t = 'b' // c\r\n\r\nw = 4 /**/",
        "#!/usr/bin/env lua /* '\nx = 1 // c",
        "local a = 8 / 2 // half\nreturn a // b",
    };
    for (const char* text : texts)
    {
        Run(std::string("test_text = ") + "'" + [&] {
            std::string quoted;
            for (const char* c = text; *c; ++c)
            {
                char escape[8];
                snprintf(escape, sizeof(escape), "\\%03d", (unsigned char)*c);
                quoted += escape;
            }
            return quoted;
        }() + "'");
        EXPECT_EQ(Eval("return splits_match(test_text)"), "same") << text;
    }

    struct Case
    {
        const char* parts;  // a Lua table of pieces
        const char* result; // calls and message, as the stock load gives them too
    };
    const Case cases[] = {
        {"{'*', 'a', ' = 1'}", "2|t:1: unexpected symbol near '*'"},
        {"{'x = 1 /', '* c */ y = = 2', 'z'}", "2|t:1: unexpected symbol near '='"},
        {"{'x = = 1', 'y', 'z'}", "1|t:1: unexpected symbol near '='"},
        {"{'x = 1 /* open', '\\n', ' still'}", "4|t:2: unfinished long C-style comment near '<eof>'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Eval(std::string("return calls(load, ") + c.parts + ")"), c.result) << c.parts;
    // The stock load reads as far (the comment aside, which it does not know).
    EXPECT_EQ(Eval("return calls(raw_load, {'*', 'a', ' = 1'})"), "2|t:1: unexpected symbol near '*'");
    EXPECT_EQ(Eval("return calls(raw_load, {'x = 1 /', '* c */ y = = 2', 'z'})"), "2|t:1: unexpected symbol near '*'");
    // A reader that never ends, after a syntax error: the load returns.
    EXPECT_EQ(Eval("return select(2, load(function() return 'x = = 1 ' end, '=t'))"),
              "t:1: unexpected symbol near '='");
    // A piece that ends in '!' or '/' waits for the next one.
    EXPECT_EQ(Eval("local read, count = reader_of({'return 1 !', '= 2 /', '/ c'}) "
                   "local f = load(read) return count(), f()"),
              "4|true");
    EXPECT_EQ(Eval("local read, count = reader_of({'return 1 ~', '= 2 -', '- c'}) "
                   "local f = raw_load(read) return count(), f()"),
              "4|true");
}

TEST_F(DialectTest, StandardInputWhenNoNameIsGiven)
{
    velko_test::TempDir dir(true);
    velko_test::WriteBytes("in.lua", "return 1 != 2 // from stdin");
    ASSERT_NE(freopen("in.lua", "r", stdin), nullptr);
    EXPECT_EQ(Eval("return loadfile()()"), "true");
    ASSERT_NE(freopen("in.lua", "r", stdin), nullptr);
    EXPECT_EQ(Eval("return dofile()"), "true");
    velko_test::WriteBytes("in.lua", "x = = 1");
    ASSERT_NE(freopen("in.lua", "r", stdin), nullptr);
    EXPECT_EQ(Eval("return select(2, loadfile())"), "stdin:1: unexpected symbol near '='");
    ASSERT_NE(freopen("/dev/null", "r", stdin), nullptr);
}

TEST(DialectLines, CountsLikeLua)
{
    struct Case
    {
        const char* text;
        int lines;
    };
    const Case cases[] = {{"", 1}, {"a", 1}, {"a\n", 2}, {"\r\n", 2}, {"\n\r", 2}, {"\n\n", 3}, {"\r\n\r\n", 3},
                          {"\n\r\n", 3}, {"\r\r", 3}};
    for (const Case& c : cases)
        EXPECT_EQ(VeScriptDialect::CountLines(c.text, strlen(c.text)), c.lines) << c.text;
}

} // namespace
