// The engine's Lua dialect: "!=" is the same token as "~=", "//" starts a
// comment to the end of the line, and "/*" ... "*/" is a block comment that
// nests. Everything else is the Lua of the run time.
//
// The run time's lexer is not ours to change, so the dialect is a translation
// of the source text made before Lua sees it: "!=" becomes "~=" and every
// character of a dialect comment becomes a blank, except line breaks, which
// stay where they are. Positions and line numbers are those of the text as it
// was written, and so are Lua's own messages about it.
#pragma once

#include <cstddef>
#include <vector>

struct lua_State;

// One source text in its translated form. Holds a copy only where the text
// had something to translate.
class VeDialectText
{
public:
    VeDialectText(const char* text, size_t size);

    const char* GetData() const { return m_copy.empty() ? m_text : m_copy.data(); }
    size_t GetSize() const { return m_size; }
    // True when a block comment was still open at the end of the text.
    bool HasUnclosedComment() const { return m_unclosed; }
    // The translation followed by extra: the text Lua is given to find out
    // whether its lexer would have reached an unclosed comment.
    const char* GetProbeData(const char* extra, size_t extraSize);

private:
    void Translate();
    char* Writable();
    void Blank(size_t from, size_t to);

    const char* m_text;
    size_t m_size;
    std::vector<char> m_copy;
    bool m_unclosed;
};

class VeScriptDialect
{
public:
    // luaL_loadbufferx for the dialect: the function on top and 0, or the
    // message and the error status. Binary chunks load as they are. A block
    // comment left open ends in "<chunk>:<last line>: unfinished long
    // C-style comment near '<eof>'".
    static int LoadBuffer(lua_State* L, const char* text, size_t size, const char* chunkName,
                          const char* mode = nullptr);
    // luaL_loadfilex for the dialect: the named file (read as binary), or
    // standard input when fileName is null; LuaJIT's chunk names and messages.
    static int LoadFile(lua_State* L, const char* fileName, const char* mode = nullptr);
    // Replaces the globals load, loadstring, loadfile and dofile and the
    // Lua-file searcher of require (package.loaders[2]) with versions that
    // compile through LoadBuffer and otherwise behave as the run time's own.
    static void InstallLoaders(lua_State* L);
    // The number of the last line of text, as Lua counts lines (CR LF and
    // LF CR are one line break).
    static int CountLines(const char* text, size_t size);
};
