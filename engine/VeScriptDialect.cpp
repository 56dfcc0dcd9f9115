#include "engine/VeScriptDialect.h"

#include "lua.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

inline bool IsLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

inline bool IsLuaSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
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

// Lines as Lua counts them, over pieces: CR LF and LF CR are one break.
struct LineCounter
{
    int lines = 1;
    char previous = 0;  // the line break just counted, waiting for its pair

    void Feed(const char* s, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
        {
            char c = s[i];
            if (!IsLineBreak(c))
                previous = 0;
            else if (previous && previous != c)
                previous = 0;
            else
            {
                ++lines;
                previous = c;
            }
        }
    }
};

} // namespace

VeDialectTranslator::VeDialectTranslator()
    : m_state(START), m_bracketIsComment(false), m_level(0), m_closeLevel(0), m_quote(0), m_lineBreak(0),
      m_blockPrevious(0), m_depth(0), m_pendingAt(0), m_unclosed(false), m_piece(nullptr), m_size(0),
      m_hasHeld(false), m_held(0), m_copied(false)
{
}

void VeDialectTranslator::Materialize()
{
    if (m_copied)
        return;
    m_out.clear();
    m_out.reserve(m_size + 1);
    if (m_hasHeld)
        m_out.push_back(m_held);
    m_out.insert(m_out.end(), m_piece, m_piece + m_size);
    m_copied = true;
}

void VeDialectTranslator::Put(ptrdiff_t at, char c)
{
    Materialize();
    m_out[(size_t)(at + (m_hasHeld ? 1 : 0))] = c;
}

const char* VeDialectTranslator::Translate(const char* piece, size_t size, bool final, size_t* outSize)
{
    const char* s = piece;
    const size_t n = size;
    m_piece = piece;
    m_size = size;
    m_copied = false;
    if (m_hasHeld)
        Materialize();  // the held character goes first

    size_t i = 0;
    if (m_state == START && n > 0)
    {
        if (s[0] == '\x1b')  // binary chunks pass as they are
            m_state = PASS;
        else
        {
            // The lexer skips a byte-order mark it has in its buffer, then a
            // first line that starts with '#'.
            if (n >= 3 && (unsigned char)s[0] == 0xef && (unsigned char)s[1] == 0xbb && (unsigned char)s[2] == 0xbf)
                i = 3;
            m_state = HEADER;
        }
    }
    while (i < n)
    {
        switch (m_state)
        {
        case START:
        case HEADER:
            if (s[i] == '#')
            {
                ++i;
                m_state = LINE;
            }
            else
                m_state = NORMAL;
            break;
        case NORMAL:
        {
            while (i < n && !kSpecial.special[(unsigned char)s[i]])
                ++i;
            if (i >= n)
                break;
            char c = s[i++];
            switch (c)
            {
            case '-':
                m_state = AFTER_MINUS;
                break;
            case '[':
                m_state = BRACKET;
                m_bracketIsComment = false;
                m_level = 0;
                break;
            case '"':
            case '\'':
                m_quote = c;
                m_state = STRING;
                break;
            case '!':
                m_state = AFTER_BANG;
                m_pendingAt = (ptrdiff_t)i - 1;
                break;
            default:  // '/'
                m_state = AFTER_SLASH;
                m_pendingAt = (ptrdiff_t)i - 1;
                break;
            }
            break;
        }
        case AFTER_MINUS:
            if (s[i] == '-')
            {
                ++i;
                m_state = COMMENT_OPEN;
            }
            else
                m_state = NORMAL;
            break;
        case COMMENT_OPEN:
            if (s[i] == '[')
            {
                ++i;
                m_state = BRACKET;
                m_bracketIsComment = true;
                m_level = 0;
            }
            else
                m_state = LINE;
            break;
        case BRACKET:
            if (s[i] == '=')
            {
                ++i;
                ++m_level;
            }
            else if (s[i] == '[')
            {
                ++i;
                m_state = LONG;
            }
            else  // no long bracket: a line comment, or code again
                m_state = m_bracketIsComment ? LINE : NORMAL;
            break;
        case LONG:
        {
            const void* close = memchr(s + i, ']', n - i);
            if (!close)
            {
                i = n;
                break;
            }
            i = (size_t)((const char*)close - s) + 1;
            m_closeLevel = 0;
            m_state = LONG_CLOSE;
            break;
        }
        case LONG_CLOSE:
            // As in the run time's lexer, a ']' that does not close is looked
            // at again as the start of a closing bracket.
            if (s[i] == '=')
            {
                ++i;
                ++m_closeLevel;
            }
            else if (s[i] == ']')
            {
                ++i;
                if (m_closeLevel == m_level)
                    m_state = NORMAL;
                m_closeLevel = 0;
            }
            else
                m_state = LONG;
            break;
        case STRING:
            // Escapes as the run time reads them: a backslash takes the next
            // character, a line break (one, as Lua counts them) or, after
            // "\z", every blank that follows.
            while (i < n)
            {
                char c = s[i];
                if (c == m_quote)
                {
                    ++i;
                    m_state = NORMAL;
                    break;
                }
                if (IsLineBreak(c))
                {
                    // An unfinished string: the rest stays as it is, and Lua
                    // reports it.
                    m_state = PASS;
                    break;
                }
                ++i;
                if (c == '\\')
                {
                    m_state = STRING_ESCAPE;
                    break;
                }
            }
            break;
        case STRING_ESCAPE:
        {
            char c = s[i++];
            if (IsLineBreak(c))
            {
                m_lineBreak = c;
                m_state = STRING_LINE;
            }
            else
                m_state = c == 'z' ? STRING_BLANKS : STRING;
            break;
        }
        case STRING_LINE:
            if (IsLineBreak(s[i]) && s[i] != m_lineBreak)
                ++i;
            m_state = STRING;
            break;
        case STRING_BLANKS:
            while (i < n && IsLuaSpace(s[i]))
                ++i;
            if (i < n)
                m_state = STRING;
            break;
        case LINE:
            while (i < n && !IsLineBreak(s[i]))
                ++i;
            if (i < n)
                m_state = NORMAL;
            break;
        case DIALECT_LINE:
            while (i < n && !IsLineBreak(s[i]))
                Put((ptrdiff_t)i++, ' ');
            if (i < n)
                m_state = NORMAL;
            break;
        case AFTER_SLASH:
            if (s[i] == '/' || s[i] == '*')
            {
                m_state = s[i] == '/' ? DIALECT_LINE : BLOCK;
                m_depth = 0;
                m_blockPrevious = 0;
                Put(m_pendingAt, ' ');
                Put((ptrdiff_t)i++, ' ');
            }
            else
                m_state = NORMAL;
            break;
        case AFTER_BANG:
            if (s[i] == '=')
            {
                Put(m_pendingAt, '~');
                ++i;
            }
            m_state = NORMAL;
            break;
        case BLOCK:
        {
            char c = s[i];
            if (!IsLineBreak(c))
                Put((ptrdiff_t)i, ' ');
            ++i;
            if (m_blockPrevious == '*' && c == '/')
            {
                m_blockPrevious = 0;
                if (m_depth == 0)
                    m_state = NORMAL;
                else
                    --m_depth;
            }
            else if (m_blockPrevious == '/' && c == '*')
            {
                m_blockPrevious = 0;
                ++m_depth;
            }
            else
                m_blockPrevious = c == '*' || c == '/' ? c : 0;
            break;
        }
        case PASS:
            i = n;
            break;
        }
    }

    size_t length = (m_hasHeld ? 1 : 0) + n;
    m_hasHeld = false;
    if (final)
        m_unclosed = m_state == BLOCK;
    else if (m_state == AFTER_SLASH || m_state == AFTER_BANG)
    {
        // The piece's last character waits for the next piece.
        m_held = s[n - 1];
        m_hasHeld = true;
        m_pendingAt = -1;
        --length;
    }
    *outSize = length;
    return m_copied ? m_out.data() : piece;
}

int VeScriptDialect::CountLines(const char* text, size_t size)
{
    LineCounter counter;
    counter.Feed(text, size);
    return counter.lines;
}

namespace {

// The text after a dialect text with an open block comment: an unfinished
// long string. The lexer fails on it exactly when it would have read into
// the comment (everything before the comment is lexically complete), so that
// failure, on the last line, is the comment's. Any other failure comes from
// the text before the comment and is Lua's own.
const char kProbe[] = "[[";
const size_t kProbeSize = sizeof(kProbe) - 1;

// After the load of a text whose block comment stayed open, lines long:
// "unfinished long C-style comment" in place of the probe's failure, which
// the lexer cannot say itself; any other status as it is.
int CommentResult(lua_State* L, int status, const char* chunkName, int lines)
{
    if (status != 0 && status != LUA_ERRSYNTAX)
        return status;
    std::string message = status == 0 ? std::string() : std::string(lua_tostring(L, -1));
    lua_pop(L, 1);

    // The chunk id exactly as the run time shows this chunk name.
    lua_Debug ar;
    if (luaL_loadbufferx(L, "", 0, chunkName, nullptr) != 0)
        return LUA_ERRMEM;
    lua_getinfo(L, ">S", &ar);
    std::string prefix = std::string(ar.short_src) + ":" + std::to_string(lines) + ": ";
    if (status == 0 || message == prefix + "unfinished long string near '<eof>'")
        message = prefix + "unfinished long C-style comment near '<eof>'";
    lua_pushlstring(L, message.data(), message.size());
    return LUA_ERRSYNTAX;
}

// What lua_load reads through VeScriptDialect::Load: the caller's reader,
// each piece translated, then the probe after an open block comment.
struct DialectReader
{
    const char* (*reader)(lua_State*, void*, size_t*);
    void* data;
    VeDialectTranslator translator;
    LineCounter lines;
    bool ended = false;
    bool probed = false;

    static const char* Read(lua_State* L, void* self, size_t* size)
    {
        DialectReader* r = static_cast<DialectReader*>(self);
        for (;;)
        {
            if (r->ended)
            {
                if (r->translator.HasUnclosedComment() && !r->probed)
                {
                    r->probed = true;
                    *size = kProbeSize;
                    return kProbe;
                }
                *size = 0;
                return nullptr;
            }
            size_t got = 0;
            const char* piece = r->reader(L, r->data, &got);
            if (!piece || got == 0)
            {
                r->ended = true;
                piece = nullptr;
                got = 0;
            }
            else
                r->lines.Feed(piece, got);
            const char* out = r->translator.Translate(piece, got, r->ended, size);
            // Empty: the piece's one character waits for the next piece.
            if (*size > 0)
                return out;
        }
    }
};

} // namespace

int VeScriptDialect::LoadBuffer(lua_State* L, const char* text, size_t size, const char* chunkName,
                                const char* mode)
{
    VeDialectTranslator translator;
    size_t translatedSize;
    const char* translated = translator.Translate(text, size, true, &translatedSize);
    if (!translator.HasUnclosedComment())
        return luaL_loadbufferx(L, translated, translatedSize, chunkName, mode);
    std::string probe(translated, translatedSize);
    probe.append(kProbe, kProbeSize);
    int status = luaL_loadbufferx(L, probe.data(), probe.size(), chunkName, mode);
    return CommentResult(L, status, chunkName, CountLines(text, size));
}

int VeScriptDialect::Load(lua_State* L, const char* (*reader)(lua_State*, void*, size_t*), void* data,
                          const char* chunkName, const char* mode)
{
    DialectReader dialect;
    dialect.reader = reader;
    dialect.data = data;
    int status = lua_loadx(L, DialectReader::Read, &dialect, chunkName, mode);
    if (!dialect.probed)
        return status;
    return CommentResult(L, status, chunkName ? chunkName : "?", dialect.lines.lines);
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

// The reader of load (reader function): one call of the function at stack
// index 1, its piece anchored in slot 5 while the lexer reads it. Errors of
// the function, and a piece that is not a string, end the load.
const char* CallReaderFunction(lua_State* L, void*, size_t* size)
{
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        *size = 0;
        return nullptr;
    }
    if (!lua_isstring(L, -1))
    {
        lua_pop(L, 1);
        luaL_where(L, 1);
        lua_pushstring(L, "reader function must return a string");
        lua_concat(L, 2);
        lua_error(L);
    }
    lua_replace(L, 5);
    return lua_tolstring(L, 5, size);
}

// load (text or reader function [, chunk name [, mode [, environment]]]), and
// loadstring, which is the same function in the run time. A reader is called
// only as long as the lexer asks for text.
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
    lua_settop(L, 5);
    return LoadResult(L, VeScriptDialect::Load(L, CallReaderFunction, nullptr, name ? name : "=(load)", mode), 4);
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
