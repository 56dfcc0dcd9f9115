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

// Translates a source text piece by piece, as a reader hands it over: the
// lexical state (inside a string, a long bracket, a comment) carries from one
// piece to the next, and a '/' or '!' that ends a piece waits for the next
// one, which tells what it is. A whole text is one last piece.
class VeDialectTranslator
{
public:
    VeDialectTranslator();

    // The translation of the next piece (the last one when final), valid
    // until the next call: the piece itself where nothing had to change. It
    // is empty when the piece's only character waits for the next piece.
    const char* Translate(const char* piece, size_t size, bool final, size_t* outSize);
    // After the last piece: a block comment was still open.
    bool HasUnclosedComment() const { return m_unclosed; }

private:
    enum State
    {
        START,          // nothing read yet
        HEADER,         // after a byte-order mark: a '#' line may follow
        NORMAL,
        AFTER_MINUS,    // '-': a "--" comment may begin
        COMMENT_OPEN,   // "--": a long bracket or a line comment
        BRACKET,        // '[' '='*: a long bracket may open
        LONG,           // inside a long string or long comment
        LONG_CLOSE,     // ']' '='*: it may close
        STRING,         // inside a short string
        STRING_ESCAPE,  // after its backslash
        STRING_LINE,    // after an escaped line break: its pair may follow
        STRING_BLANKS,  // after "\z"
        LINE,           // a Lua comment or header line, to its end
        DIALECT_LINE,   // a "//" comment, blanked to its end
        AFTER_SLASH,    // '/', waiting for its next character
        AFTER_BANG,     // '!', waiting for its next character
        BLOCK,          // inside a "/*" comment, blanked
        PASS            // binary, or an unfinished string: the rest as it is
    };

    // The byte at position at of the piece (-1: the character held from the
    // piece before) becomes c in the output.
    void Put(ptrdiff_t at, char c);
    void Materialize();

    State m_state;
    bool m_bracketIsComment;  // the long bracket after "--"
    long m_level;             // '=' count of the long bracket
    long m_closeLevel;        // '=' count seen since its ']'
    char m_quote;
    char m_lineBreak;         // the escaped line break
    char m_blockPrevious;     // in a block comment: a '*' or '/' just read
    int m_depth;              // nesting of block comments
    ptrdiff_t m_pendingAt;    // the waiting '/' or '!'
    bool m_unclosed;

    // This call's piece and output.
    const char* m_piece;
    size_t m_size;
    bool m_hasHeld;           // the output starts with the character held
    char m_held;
    bool m_copied;
    std::vector<char> m_out;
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
    // lua_load for the dialect: reads through reader exactly as far as the
    // run time's lexer asks for text, each piece translated as it comes.
    static int Load(lua_State* L, const char* (*reader)(lua_State*, void*, size_t*), void* data,
                    const char* chunkName, const char* mode = nullptr);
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
