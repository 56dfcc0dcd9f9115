#include "engine/VeScriptDialect.h"

#include "lua.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const size_t kNone = (size_t)-1;

inline bool IsLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

// The characters that may start something the translation must know about:
// a "--" comment, a long bracket, a short string, "!=" or a dialect comment.
struct SpecialTable
{
    bool special[256];
    constexpr SpecialTable() : special()
    {
        special[(unsigned char)'-'] = true;
        special[(unsigned char)'['] = true;
        special[(unsigned char)'"'] = true;
        special[(unsigned char)'\''] = true;
        special[(unsigned char)'!'] = true;
        special[(unsigned char)'/'] = true;
    }
};
constexpr SpecialTable kSpecial;

// Past the line break at i: CR LF and LF CR are one.
inline size_t SkipLineBreak(const char* s, size_t n, size_t i)
{
    char c = s[i++];
    if (i < n && IsLineBreak(s[i]) && s[i] != c)
        ++i;
    return i;
}

// The first line break at or after i, or n.
inline size_t LineEnd(const char* s, size_t n, size_t i)
{
    while (i < n && !IsLineBreak(s[i]))
        ++i;
    return i;
}

// The level of a long bracket "[" "="* "[" opening at i, with *body the
// position after it; -1 when the "[" opens none.
inline long LongBracketLevel(const char* s, size_t n, size_t i, size_t* body)
{
    size_t j = i + 1;
    while (j < n && s[j] == '=')
        ++j;
    if (j < n && s[j] == '[')
    {
        *body = j + 1;
        return (long)(j - i - 1);
    }
    return -1;
}

// Past the "]" "="* "]" of the level, searched from i; kNone when the text
// ends first. As in the run time's lexer, a "]" that does not close is looked
// at again as the start of a closing bracket.
size_t LongBracketEnd(const char* s, size_t n, size_t i, long level)
{
    while (i < n)
    {
        const void* close = memchr(s + i, ']', n - i);
        if (!close)
            return kNone;
        i = (size_t)((const char*)close - s) + 1;
        size_t j = i;
        while (j < n && s[j] == '=')
            ++j;
        if (j < n && s[j] == ']' && (long)(j - i) == level)
            return j + 1;
        i = j;
    }
    return kNone;
}

inline bool IsLuaSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Past the closing quote of the short string opening at i; kNone when the
// string is unfinished. Escapes as the run time reads them: a backslash
// takes the next character, a line break (one, as Lua counts them) or, after
// "\z", every blank that follows.
size_t StringEnd(const char* s, size_t n, size_t i)
{
    char quote = s[i++];
    while (i < n)
    {
        char c = s[i];
        if (c == quote)
            return i + 1;
        if (IsLineBreak(c))
            return kNone;
        if (c != '\\')
        {
            ++i;
            continue;
        }
        if (++i >= n)
            return kNone;
        c = s[i];
        if (IsLineBreak(c))
            i = SkipLineBreak(s, n, i);
        else if (c == 'z')
        {
            ++i;
            while (i < n && IsLuaSpace(s[i]))
                ++i;
        }
        else
            ++i;
    }
    return kNone;
}

} // namespace

VeDialectText::VeDialectText(const char* text, size_t size) : m_text(text), m_size(size), m_unclosed(false)
{
    Translate();
}

char* VeDialectText::Writable()
{
    if (m_copy.empty())
    {
        m_copy.reserve(m_size + 1);
        m_copy.assign(m_text, m_text + m_size);
    }
    return m_copy.data();
}

void VeDialectText::Blank(size_t from, size_t to)
{
    char* out = Writable();
    for (size_t i = from; i < to; ++i)
        if (!IsLineBreak(out[i]))
            out[i] = ' ';
}

const char* VeDialectText::GetProbeData(const char* extra, size_t extraSize)
{
    Writable();
    m_copy.resize(m_size);
    m_copy.insert(m_copy.end(), extra, extra + extraSize);
    return m_copy.data();
}

void VeDialectText::Translate()
{
    const char* s = m_text;
    size_t n = m_size;
    if (n == 0 || s[0] == '\x1b')  // binary chunks pass as they are
        return;
    size_t i = 0;
    if (n >= 3 && (unsigned char)s[0] == 0xef && (unsigned char)s[1] == 0xbb && (unsigned char)s[2] == 0xbf)
        i = 3;
    // The lexer skips a first line that starts with '#'.
    if (i < n && s[i] == '#')
        i = LineEnd(s, n, i);
    while (i < n)
    {
        while (i < n && !kSpecial.special[(unsigned char)s[i]])
            ++i;
        if (i >= n)
            break;
        size_t body;
        long level;
        switch (s[i])
        {
        case '-':
            if (i + 1 < n && s[i + 1] == '-')
            {
                i += 2;
                if (i < n && s[i] == '[' && (level = LongBracketLevel(s, n, i, &body)) >= 0)
                    i = LongBracketEnd(s, n, body, level);
                else
                    i = LineEnd(s, n, i);
            }
            else
                ++i;
            break;
        case '[':
            if ((level = LongBracketLevel(s, n, i, &body)) >= 0)
                i = LongBracketEnd(s, n, body, level);
            else
                ++i;
            break;
        case '"':
        case '\'':
            i = StringEnd(s, n, i);
            break;
        case '!':
            if (i + 1 < n && s[i + 1] == '=')
            {
                Writable()[i] = '~';
                i += 2;
            }
            else
                ++i;
            break;
        case '/':
            if (i + 1 < n && s[i + 1] == '/')
            {
                size_t end = LineEnd(s, n, i);
                Blank(i, end);
                i = end;
            }
            else if (i + 1 < n && s[i + 1] == '*')
            {
                size_t start = i;
                int depth = 0;
                i += 2;
                for (;;)
                {
                    if (i >= n)
                    {
                        Blank(start, n);
                        m_unclosed = true;
                        return;
                    }
                    char c = s[i++];
                    if (c == '*' && i < n && s[i] == '/')
                    {
                        ++i;
                        if (depth == 0)
                            break;
                        --depth;
                    }
                    else if (c == '/' && i < n && s[i] == '*')
                    {
                        ++i;
                        ++depth;
                    }
                }
                Blank(start, i);
            }
            else
                ++i;
            break;
        }
        // An unfinished string or long bracket: the rest stays as it is, and
        // Lua reports it.
        if (i == kNone)
            return;
    }
}

int VeScriptDialect::CountLines(const char* text, size_t size)
{
    int line = 1;
    for (size_t i = 0; i < size;)
    {
        if (IsLineBreak(text[i]))
        {
            i = SkipLineBreak(text, size, i);
            ++line;
        }
        else
            ++i;
    }
    return line;
}

int VeScriptDialect::LoadBuffer(lua_State* L, const char* text, size_t size, const char* chunkName,
                                const char* mode)
{
    VeDialectText source(text, size);
    if (!source.HasUnclosedComment())
        return luaL_loadbufferx(L, source.GetData(), source.GetSize(), chunkName, mode);

    // The lexer cannot say "unfinished long C-style comment" itself. The
    // comment is blanked and an unfinished long string put after it: the
    // lexer fails on that string exactly when it would have read into the
    // comment (everything before the comment is lexically complete), so that
    // failure, on the last line, is the comment's. Any other failure comes
    // from the text before the comment and is Lua's own.
    static const char kProbe[] = "[[";
    int status = luaL_loadbufferx(L, source.GetProbeData(kProbe, sizeof(kProbe) - 1), size + sizeof(kProbe) - 1,
                                  chunkName, mode);
    if (status != 0 && status != LUA_ERRSYNTAX)
        return status;
    std::string message = status == 0 ? std::string() : std::string(lua_tostring(L, -1));
    lua_pop(L, 1);

    // The chunk id exactly as the run time shows this chunk name.
    lua_Debug ar;
    if (luaL_loadbufferx(L, "", 0, chunkName, nullptr) != 0)
        return LUA_ERRMEM;
    lua_getinfo(L, ">S", &ar);
    std::string prefix = std::string(ar.short_src) + ":" + std::to_string(CountLines(text, size)) + ": ";
    if (status == 0 || message == prefix + "unfinished long string near '<eof>'")
        message = prefix + "unfinished long C-style comment near '<eof>'";
    lua_pushlstring(L, message.data(), message.size());
    return LUA_ERRSYNTAX;
}

int VeScriptDialect::LoadFile(lua_State* L, const char* fileName, const char* mode)
{
    FILE* file = stdin;
    std::string chunkName = "=stdin";
    if (fileName)
    {
        file = fopen(fileName, "rb");
        if (!file)
        {
            lua_pushfstring(L, "cannot open %s: %s", fileName, strerror(errno));
            return LUA_ERRFILE;
        }
        chunkName = std::string("@") + fileName;
    }
    std::string text;
    char block[16384];
    size_t got;
    while ((got = fread(block, 1, sizeof(block), file)) > 0)
        text.append(block, got);
    bool failed = ferror(file) != 0;
    int error = errno;
    if (fileName)
        fclose(file);
    else
        clearerr(file);
    if (failed)
    {
        lua_pushfstring(L, "cannot read %s: %s", chunkName.c_str() + 1, strerror(error));
        return LUA_ERRFILE;
    }
    return LoadBuffer(L, text.data(), text.size(), chunkName.c_str(), mode);
}

namespace {

// After a load: the function, given the table at envIndex (when it is one) as
// its environment; or nil and the message.
int LoadResult(lua_State* L, int status, int envIndex)
{
    if (status == 0)
    {
        if (lua_istable(L, envIndex))
        {
            lua_pushvalue(L, envIndex);
            lua_setfenv(L, -2);
        }
        return 1;
    }
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

// load (text or reader function [, chunk name [, mode [, environment]]]), and
// loadstring, which is the same function in the run time. A reader's pieces
// are collected first: the translation needs the whole text.
int LuaLoad(lua_State* L)
{
    const char* name = luaL_optstring(L, 2, nullptr);
    const char* mode = luaL_optstring(L, 3, nullptr);
    int type = lua_type(L, 1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
    {
        size_t size;
        const char* text = lua_tolstring(L, 1, &size);
        lua_settop(L, 4);
        return LoadResult(L, VeScriptDialect::LoadBuffer(L, text, size, name ? name : text, mode), 4);
    }
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 4);
    luaL_Buffer pieces;
    luaL_buffinit(L, &pieces);
    // The buffer may hold stack slots: the reader and its result go above.
    for (;;)
    {
        lua_pushvalue(L, 1);
        if (lua_pcall(L, 0, 1, 0) != 0)
            return LoadResult(L, LUA_ERRRUN, 4);
        if (lua_isnil(L, -1))
        {
            lua_pop(L, 1);
            break;
        }
        if (!lua_isstring(L, -1))
        {
            lua_pop(L, 1);
            luaL_where(L, 1);
            lua_pushstring(L, "reader function must return a string");
            lua_concat(L, 2);
            return LoadResult(L, LUA_ERRRUN, 4);
        }
        if (lua_objlen(L, -1) == 0)
        {
            lua_pop(L, 1);
            break;
        }
        luaL_addvalue(&pieces);
    }
    luaL_pushresult(&pieces);
    size_t size;
    const char* text = lua_tolstring(L, -1, &size);
    int status = VeScriptDialect::LoadBuffer(L, text, size, name ? name : "=(load)", mode);
    lua_remove(L, -2);
    return LoadResult(L, status, 4);
}

// loadfile ([file name [, mode [, environment]]])
int LuaLoadFile(lua_State* L)
{
    const char* name = luaL_optstring(L, 1, nullptr);
    const char* mode = luaL_optstring(L, 2, nullptr);
    lua_settop(L, 3);
    return LoadResult(L, VeScriptDialect::LoadFile(L, name, mode), 3);
}

// dofile ([file name]): runs the file and returns what it returns.
int LuaDoFile(lua_State* L)
{
    const char* name = luaL_optstring(L, 1, nullptr);
    lua_settop(L, 1);
    if (VeScriptDialect::LoadFile(L, name) != 0)
        lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

// require's searcher of Lua files (module name): the loaded chunk, or the
// "no file" list. Upvalues: the package table and the run time's own
// package.searchpath, which walks package.path as the stock searcher does.
int LuaSearchLuaFile(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    lua_getfield(L, lua_upvalueindex(1), "path");
    if (!lua_isstring(L, -1))
        luaL_error(L, "'package.path' must be a string");
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushstring(L, name);
    lua_pushvalue(L, -3);
    lua_call(L, 2, 2);
    if (lua_isnil(L, -2))
        return 1;  // the "no file" list
    lua_pop(L, 1);
    const char* fileName = lua_tostring(L, -1);
    if (VeScriptDialect::LoadFile(L, fileName) != 0)
        luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", lua_tostring(L, 1), fileName,
                   lua_tostring(L, -1));
    return 1;
}

} // namespace

void VeScriptDialect::InstallLoaders(lua_State* L)
{
    int top = lua_gettop(L);
    lua_pushcfunction(L, LuaLoad);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_GLOBALSINDEX, "load");
    lua_setfield(L, LUA_GLOBALSINDEX, "loadstring");
    lua_pushcfunction(L, LuaLoadFile);
    lua_setfield(L, LUA_GLOBALSINDEX, "loadfile");
    lua_pushcfunction(L, LuaDoFile);
    lua_setfield(L, LUA_GLOBALSINDEX, "dofile");

    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(L, -1, "package");
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "loaders");
        lua_getfield(L, -2, "searchpath");
        if (lua_istable(L, -2) && lua_isfunction(L, -1))
        {
            lua_pushvalue(L, -3);
            lua_insert(L, -2);
            lua_pushcclosure(L, LuaSearchLuaFile, 2);
            lua_rawseti(L, -2, 2);
        }
    }
    lua_settop(L, top);
}
