/*
 * Turns effect-file text into tokens, handling macros, conditionals, nested comments and includes
 * on the way. NextToken passes the top file of the include stack to the function of the current
 * mode, which consumes characters and returns a token or asks for another round. Modes, files,
 * macros and a half-captured code block live in one shared state, so only one scan can run at a
 * time. Start keeps macros defined earlier, while Reset drops them. An error is logged, stops the
 * input and marks the builder, because its end token is the same as that of a normal end.
 */
#include "EffectManager/VeEffectScanner.h"
#include "EffectManager/VeEffectBuilder.h"
#include "EffectManager/VeEffectCodeBlock.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParser.h"
#include "foundation/VeArray.h"
#include "foundation/VeFile.h"
#include "foundation/VeLogManager.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

namespace
{

// NextToken picks the scan function by mode. The include, define, undef and ifdef modes have no
// case there and reach ScanDirectiveMode through its default.
enum ScanMode
{
    MODE_DEFAULT,
    MODE_STRING,
    MODE_ART_HEAD,
    MODE_ART_TEXT,
    MODE_BLOCK_NAME,
    MODE_CAPTURE,
    MODE_COMMENT,
    MODE_INCLUDE_EXPECT,
    MODE_INCLUDE_NAME,
    MODE_DEFINE_NAME,
    MODE_UNDEF_NAME,
    MODE_IFDEF_NAME,
    MODE_SKIP
};

// A run of pushed-back macro text: active while the push-back buffer is
// longer than base.
struct Expansion
{
    int base;
    // Nesting level: 1 for a macro named in the file itself, 2 for one named inside that macro's
    // text.
    int depth;
};

// One file of the include stack. Macro text pushed back into the input sits
// in front of the file's position, reversed, so the next character is the
// last of back.
struct FileEntry
{
    VeString fileName;
    int32_t line = 1;
    VeString text;
    int position = 0;
    // Reversed so that consuming is a cheap cut at the end: the macro text abc is stored as cba,
    // and Peek(0) reads the a.
    std::string back;
    VeArray<Expansion> expansions;
    // Only blanks and tabs since the start of the line.
    bool lineStart = true;

    // Looks ahead through the push-back and then the file text as one sequence: with 2 characters
    // pushed back, Peek(2) is the one at position. Past the end of this file it gives -1, not a
    // character of the including file. Bytes come back as 0 to 255, so none can be taken for the
    // end.
    int Peek(int k) const
    {
        const int n = (int)back.size();
        if (k < n)
            return (unsigned char)back[n - 1 - k];
        const int i = position + k - n;
        return i < text.GetLength() ? (unsigned char)text[i] : -1;
    }
    // There is no bounds check: callers advance only over characters they have peeked. With 3
    // characters pushed back, Advance(5) drops those 3 and moves position by 2. Lines are not
    // counted here, so whoever consumes a line feed must raise line.
    void Advance(int count)
    {
        if (back.empty())
        {
            position += count;
            return;
        }
        const int fromBack = count < (int)back.size() ? count : (int)back.size();
        if (fromBack)
        {
            back.resize(back.size() - fromBack);
            while (!expansions.IsEmpty() && expansions.Back().base >= (int)back.size())
                expansions.PopBack();
        }
        position += count - fromBack;
    }
    int Depth() const { return expansions.IsEmpty() ? 0 : expansions.Back().depth; }
    // The file text from the position when nothing is pushed back (the
    // common case, read in place), else null.
    const char* Direct(int& available) const
    {
        if (!back.empty())
            return nullptr;
        available = text.GetLength() - position;
        return text.GetText() + position;
    }
    // Puts what is pushed back in front of the file text, so that the text
    // can be read in place.
    void Flatten()
    {
        if (back.empty())
            return;
        // With ba in back and cd left in the file, the text becomes abcd. The expansion runs are
        // dropped too, so Depth is 0 afterwards.
        std::string rest(back.rbegin(), back.rend());
        rest.append(text.GetText() + position, text.GetLength() - position);
        text = rest.c_str();
        position = 0;
        back.clear();
        expansions.Clear();
    }
};

struct ScannerState
{
    VeArray<FileEntry*> files;
    VeHashMap<VeString, VeString> macros;
    ScanMode mode = MODE_DEFAULT;
    int commentDepth = 0;
    int skipDepth = 0;
    bool negate = false;
    VeString endMarker;
    VeEffectCodeBlock* pending = nullptr;
    VeEffectBuilder* builder = nullptr;
    bool stopped = false;
    // The main file is used up.
    bool ended = false;
    // Macro text pushed back since Start. It has a limit of its own because macros that each name
    // the next one twice grow fast at a small depth.
    long long expandedText = 0;
    // Text collected by the string, art-notes and include-name modes.
    std::string collected;
    // The first characters of every macro name defined since Reset, so that
    // most identifiers need no lookup.
    uint64_t macroStarts[2] = {0, 0};

    void DefineMacro(const VeString& name, const VeString& value)
    {
        macros.Set(name, value);
        const unsigned char first = (unsigned char)name[0];
        // One bit per ASCII character in two words: A is 65, so it sets bit 1 of the second word.
        // A name starting with a byte above 127 gets no bit, which loses nothing, since no
        // identifier starts with one.
        if (first < 128)
            macroStarts[first >> 6] |= uint64_t(1) << (first & 63);
    }
    // Only a quick no: a set bit means the table must be asked. An #undef leaves the bit set, as
    // another macro may start with the same character.
    bool MayBeMacro(unsigned char first) const
    {
        return first < 128 && (macroStarts[first >> 6] >> (first & 63)) & 1;
    }

    FileEntry* Top() { return files.IsEmpty() ? nullptr : files.Back(); }
    void PopFile()
    {
        delete files.Back();
        files.PopBack();
    }
    void ClearFiles()
    {
        while (!files.IsEmpty())
            PopFile();
    }
};

ScannerState* g_state = nullptr;

__attribute__((noinline)) ScannerState& CreateState()
{
    g_state = new ScannerState;
    return *g_state;
}

inline ScannerState& State()
{
    return g_state ? *g_state : CreateState();
}

// The plain strtof follows the process locale, where the decimal sign may be a comma; this locale
// keeps the point. newlocale runs once and may give null, which ScanNumber checks for.
locale_t CLocale()
{
    static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

struct Keyword
{
    const char* name;
    int token;
    // Returned as the token's boolean: it tells BaseTechnique from Technique and true from false,
    // which share a token.
    int value;
};

int KeywordLength(const Keyword& k)
{
    return (int)strlen(k.name);
}

// Matched by exact case, so Float is a constant type and float a stream type. A name longer than
// KeywordTable's kMaxLength would not be found.
const Keyword kKeywords[] = {
    {"ArtNotes", T_ART_NOTES, 0},
    {"Options", T_OPTIONS, 0},
    {"Stream", T_STREAM, 0},
    {"StreamMap", T_STREAM_MAP, 0},
    {"StreamOutMap", T_STREAM_OUT_MAP, 0},
    {"StartHLSL", T_START_HLSL, 0},
    {"EndHLSL", T_END_HLSL, 0},
    {"StartGLSL", T_START_GLSL, 0},
    {"EndGLSL", T_END_GLSL, 0},
    {"Technique", T_TECHNIQUE, 0},
    {"BaseTechnique", T_TECHNIQUE, 1},
    {"Pass", T_PASS, 0},
    {"Properties", T_PROPERTIES, 0},
    {"VertexShader", T_VERTEX_SHADER, 0},
    {"EndVertexShader", T_END_VERTEX_SHADER, 0},
    {"GeometryShader", T_GEOMETRY_SHADER, 0},
    {"EndGeometryShader", T_END_GEOMETRY_SHADER, 0},
    {"PixelShader", T_PIXEL_SHADER, 0},
    {"EndPixelShader", T_END_PIXEL_SHADER, 0},
    {"BinaryShaderPair", T_BINARY_SHADER_PAIR, 0},
    {"Matrix", T_CONSTANT_TYPE_MATRIX, 0},
    {"Vector", T_CONSTANT_TYPE_VECTOR, 0},
    {"Float", T_CONSTANT_TYPE_FLOAT, 0},
    {"Int", T_CONSTANT_TYPE_INT, 0},
    {"Bool", T_CONSTANT_TYPE_BOOL, 0},
    {"VectorI", T_CONSTANT_TYPE_VECTOR_INT, 0},
    {"VectorB", T_CONSTANT_TYPE_VECTOR_BOOL, 0},
    {"Texture2D", T_TEXTURE_2D, 0},
    {"Texture3D", T_TEXTURE_3D, 0},
    {"TextureCUBE", T_TEXTURE_CUBE, 0},
    {"Texture2DArray", T_TEXTURE_2D_ARRAY, 0},
    {"Sampler", T_SAMPLER, 0},
    {"Texture", T_TEXTURE, 0},
    {"float", T_STREAM_TYPE_FLOAT, 0},
    {"float2", T_STREAM_TYPE_FLOAT2, 0},
    {"float3", T_STREAM_TYPE_FLOAT3, 0},
    {"float4", T_STREAM_TYPE_FLOAT4, 0},
    {"ubyte4", T_STREAM_TYPE_UBYTE4, 0},
    {"dec3n", T_STREAM_TYPE_DEC3N, 0},
    {"udec3", T_STREAM_TYPE_UDEC3, 0},
    {"half", T_STREAM_TYPE_HALF, 0},
    {"half2", T_STREAM_TYPE_HALF2, 0},
    {"half3", T_STREAM_TYPE_HALF3, 0},
    {"half4", T_STREAM_TYPE_HALF4, 0},
    {"short", T_STREAM_TYPE_SHORT, 0},
    {"short2", T_STREAM_TYPE_SHORT2, 0},
    {"short3", T_STREAM_TYPE_SHORT3, 0},
    {"short4", T_STREAM_TYPE_SHORT4, 0},
    {"true", T_BOOL, 1},
    {"false", T_BOOL, 0},
    {"NULL", T_NULL, 0},
};

// Keywords by length and first character, so that an identifier is compared
// with a few candidates only.
class KeywordTable
{
public:
    KeywordTable()
    {
        memset(m_heads, -1, sizeof(m_heads));
        const int n = int(sizeof(kKeywords) / sizeof(kKeywords[0]));
        // Runs backwards because each keyword is put at the head of its chain; the chains then
        // follow the table order.
        for (int i = n - 1; i >= 0; --i)
        {
            m_lengths[i] = KeywordLength(kKeywords[i]);
            const int slot = Slot(kKeywords[i].name, m_lengths[i]);
            m_next[i] = m_heads[slot];
            m_heads[slot] = i;
        }
    }
    const Keyword* Find(const char* word, int length) const
    {
        if (length > kMaxLength)
            return nullptr;
        for (int i = m_heads[Slot(word, length)]; i >= 0; i = m_next[i])
            if (m_lengths[i] == length && memcmp(kKeywords[i].name, word, length) == 0)
                return &kKeywords[i];
        return nullptr;
    }

private:
    static const int kMaxLength = 17;
    // Pass has length 4 and starts with P (80): 4 * 31 + 80 = 204, and 204 & 127 = 76. Different
    // words can share a slot, so Find still compares length and text.
    static int Slot(const char* word, int length) { return (length * 31 + (unsigned char)word[0]) & 127; }
    int m_heads[128];
    int m_next[sizeof(kKeywords) / sizeof(kKeywords[0])];
    int m_lengths[sizeof(kKeywords) / sizeof(kKeywords[0])];
};

const KeywordTable& Keywords()
{
    static KeywordTable table;
    return table;
}

bool IsIdentifierStart(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsIdentifierChar(int c)
{
    return IsIdentifierStart(c) || (c >= '0' && c <= '9');
}

bool IsDigit(int c)
{
    return c >= '0' && c <= '9';
}

bool IsHexDigit(int c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The characters that are tokens of their own.
bool IsPunctuation(int c)
{
    switch (c)
    {
    case '(': case ')': case '*': case '+': case ',': case '-': case '/': case ':':
    case '<': case '=': case '>': case '[': case ']': case '{': case '}':
        return true;
    default:
        return false;
    }
}

bool IsBlank(int c)
{
    return c == ' ' || c == '\t';
}

// The identifier at the position, without consuming it.
std::string PeekIdentifier(const FileEntry& f)
{
    std::string word;
    for (int c = f.Peek(0); IsIdentifierChar(c); c = f.Peek((int)word.size()))
        word += (char)c;
    return word;
}

// True when word stands at k and is followed by a blank or tab.
bool MatchWord(const FileEntry& f, int k, const char* word, bool needBlank)
{
    int i = 0;
    for (; word[i]; ++i)
        if (f.Peek(k + i) != (unsigned char)word[i])
            return false;
    return !needBlank || IsBlank(f.Peek(k + i));
}

// Skips up to the line feed, which stays.
void SkipToLineEnd(FileEntry& f)
{
    int available = 0;
    if (const char* direct = f.Direct(available))
    {
        const char* feed = (const char*)memchr(direct, '\n', available);
        f.Advance(feed ? int(feed - direct) : available);
        return;
    }
    int k = 0;
    while (f.Peek(k) >= 0 && f.Peek(k) != '\n')
        ++k;
    f.Advance(k);
}

// The characters that reach no rule of a name or directive mode.
void Echo(int c)
{
    putchar(c);
}

// Ends the input after an error.
void Stop()
{
    // The file stack stays, so a later error still has a file and line to name. The builder's mark
    // is what tells a failed scan from a finished one, as both give VE_TOKEN_END.
    ScannerState& s = State();
    s.stopped = true;
    s.mode = MODE_DEFAULT;
    if (s.builder)
        s.builder->SetParseError();
}

int Fail(const VeString& message)
{
    VeEffectScanner::LogError(message);
    Stop();
    return VE_TOKEN_END;
}

// A token value that NextToken returns; NO_TOKEN means scan on.
const int NO_TOKEN = -1;

// Called only where a digit comes first or follows a minus, a point or both, so at least one digit
// is there. Hex and binary take no sign. No exponent is read: 1.5e3 gives the float 1.5 and then
// the identifier e3.
int ScanNumber(FileEntry& f, VeEffectTokenValue& value)
{
    const bool negative = f.Peek(0) == '-';
    int i = negative ? 1 : 0;
    int digits = 0;
    while (IsDigit(f.Peek(i + digits)))
        ++digits;
    if (!negative && digits == 1 && f.Peek(0) == '0' && f.Peek(1) == 'x' && IsHexDigit(f.Peek(2)))
    {
        // 0x1F gives 1 * 16 + 15 = 31. Unsigned arithmetic drops bits above the 32nd, and the cast
        // keeps the pattern, so 0xFFFFFFFF becomes -1. Setting bit 0x20 makes a letter lower case,
        // so F and f both give 15.
        uint32_t bits = 0;
        int k = 2;
        for (int c = f.Peek(k); IsHexDigit(c); c = f.Peek(++k))
            bits = bits * 16u + uint32_t(IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
        f.Advance(k);
        value.integer = (int32_t)bits;
        return T_INTEGER;
    }
    if (!negative && digits == 1 && f.Peek(0) == '0' && f.Peek(1) == 'b' && (f.Peek(2) == '0' || f.Peek(2) == '1'))
    {
        uint32_t bits = 0;
        int k = 2;
        for (int c = f.Peek(k); c == '0' || c == '1'; c = f.Peek(++k))
            bits = bits * 2u + uint32_t(c - '0');
        f.Advance(k);
        value.integer = (int32_t)bits;
        return T_INTEGER;
    }
    // A point needs a digit on at least one side: 1. and -.5 are floats.
    if (f.Peek(i + digits) == '.' && (digits > 0 || IsDigit(f.Peek(i + 1))))
    {
        int end = i + digits + 1;
        while (IsDigit(f.Peek(end)))
            ++end;
        std::string literal;
        for (int k = 0; k < end; ++k)
            literal += (char)f.Peek(k);
        f.Advance(end);
        // Beyond the float range strtof gives an infinity of the sign.
        value.number = CLocale() ? strtof_l(literal.c_str(), nullptr, CLocale()) : strtof(literal.c_str(), nullptr);
        return T_FLOAT;
    }
    // Decimal: saturates at the 32-bit limits.
    long long magnitude = 0;
    // Clamping at each digit keeps the next multiplication far inside 64 bits, however long the
    // number is. The cap is one above INT_MAX so that -2147483648 survives exactly; 4294967296
    // ends as 2147483647 and -4294967296 as -2147483648.
    for (int k = 0; k < digits; ++k)
    {
        magnitude = magnitude * 10 + (f.Peek(i + k) - '0');
        if (magnitude > 2147483648LL)
            magnitude = 2147483648LL;
    }
    f.Advance(i + digits);
    const long long v = negative ? -magnitude : magnitude;
    value.integer = v > INT_MAX ? INT_MAX : (int32_t)v;
    return T_INTEGER;
}

// An identifier in the default mode: a keyword, a macro to expand, or T_ID.
int ScanIdentifier(FileEntry& f, VeEffectTokenValue& value)
{
    // Keywords are looked up before macros, so a macro with a keyword's name is not expanded here.
    ScannerState& s = State();
    // Taken before the name is consumed, because Advance may end the run the name stands in. A
    // macro whose text is its own name would otherwise start at depth 1 each time and never reach
    // the depth limit.
    const int depth = f.Depth();
    int available = 0;
    const char* direct = f.Direct(available);
    std::string copy;
    const char* word;
    int length = 0;
    if (direct)
    {
        while (length < available && IsIdentifierChar((unsigned char)direct[length]))
            ++length;
        word = direct;
    }
    else
    {
        copy = PeekIdentifier(f);
        word = copy.data();
        length = (int)copy.size();
    }
    if (const Keyword* k = Keywords().Find(word, length))
    {
        f.Advance(length);
        // The new mode takes effect with the next round: art notes wait for their brace, and a
        // shader block reads its name up to the line end before capture begins. The marker depends
        // on the start keyword, so EndGLSL inside a StartHLSL block is just code.
        if (k->token == T_ART_NOTES)
            s.mode = MODE_ART_HEAD;
        else if (k->token == T_START_HLSL || k->token == T_START_GLSL)
        {
            s.mode = MODE_BLOCK_NAME;
            s.endMarker = k->token == T_START_HLSL ? "EndHLSL" : "EndGLSL";
        }
        value.boolean = k->value != 0;
        return k->token;
    }
    VeString* id;
    char buffer[256];
    if (length < (int)sizeof(buffer))
    {
        memcpy(buffer, word, length);
        buffer[length] = 0;
        id = new VeString(buffer);
    }
    else
    {
        id = new VeString(std::string(word, length).c_str());
    }
    f.Advance(length);
    const VeString& name = *id;
    if (s.MayBeMacro((unsigned char)word[0]))
    {
        if (auto* macro = s.macros.Find(name).Get())
        {
            const VeString& text = macro->value;
            if (depth + 1 > VeEffectScanner::kMaxExpansionDepth)
            {
                // Built before the delete, because name refers to the string that is freed.
                const VeString message = "Macro expansion nested too deeply: " + name;
                delete id;
                return Fail(message);
            }
            s.expandedText += text.GetLength();
            if (s.expandedText > VeEffectScanner::kMaxExpansionText)
            {
                const VeString message = "Macro expansion too large: " + name;
                delete id;
                return Fail(message);
            }
            delete id;
            Expansion e = {(int)f.back.size(), depth + 1};
            f.expansions.PushBack(e);
            // Appended forwards, then reversed in place: for the text 16 the buffer ends in 61,
            // and the next Peek(0) gives the 1. The text is then scanned like file text, so macros
            // inside it expand in turn.
            f.back.append(text.GetText(), text.GetLength());
            std::reverse(f.back.end() - text.GetLength(), f.back.end());
            // A macro with empty text adds no character whose consumption could end its run, so
            // the run is removed at once.
            while (!f.expansions.IsEmpty() && f.expansions.Back().base >= (int)f.back.size())
                f.expansions.PopBack();
            return NO_TOKEN;
        }
    }
    value.text = id;
    return T_ID;
}

// A '#' in the default mode.
int ScanDirective(FileEntry& f)
{
    ScannerState& s = State();
    // #include is taken anywhere in a line, the directives below only behind blanks at its start.
    // Those followed by a name consume just the word and set the mode that reads the rest.
    if (MatchWord(f, 0, "#include", true))
    {
        f.Advance(8);
        s.mode = MODE_INCLUDE_EXPECT;
        return NO_TOKEN;
    }
    if (f.lineStart)
    {
        struct Directive
        {
            const char* word;
            ScanMode mode;
            bool negate;
        } directives[] = {
            {"#define", MODE_DEFINE_NAME, false},
            {"#undef", MODE_UNDEF_NAME, false},
            {"#ifdef", MODE_IFDEF_NAME, false},
            {"#ifndef", MODE_IFDEF_NAME, true},
        };
        for (const Directive& d : directives)
            if (MatchWord(f, 0, d.word, true))
            {
                f.Advance((int)strlen(d.word));
                s.mode = d.mode;
                s.negate = d.negate;
                return NO_TOKEN;
            }
        // Reached for a conditional whose text was scanned. Only skipped text keeps a nesting
        // count, so there is nothing to undo here.
        if (MatchWord(f, 0, "#endif", false))
        {
            f.Advance(6);
            return NO_TOKEN;
        }
        if (MatchWord(f, 0, "#error", true))
        {
            // The whole directive through its closing quote, as written.
            int k = 6;
            while (IsBlank(f.Peek(k)))
                ++k;
            if (f.Peek(k) == '"')
            {
                // A backslash takes the next character with it, so \" does not close the text.
                // Without a closing quote on the line, control falls through to the
                // invalid-character error.
                for (++k;; ++k)
                {
                    const int c = f.Peek(k);
                    if (c < 0 || c == '\n')
                        break;
                    if (c == '\\' && f.Peek(k + 1) >= 0 && f.Peek(k + 1) != '\n')
                    {
                        ++k;
                        continue;
                    }
                    if (c == '"')
                    {
                        std::string text;
                        if (f.back.empty())
                        {
                            // The blanks in front of the # were consumed already and are fetched
                            // back from the file text for the message. This works only with
                            // nothing pushed back, when position is the place of the #.
                            int start = f.position;
                            while (start > 0 && IsBlank(f.text[start - 1]))
                                --start;
                            text.assign(f.text.GetText() + start, f.position - start);
                        }
                        for (int i = 0; i <= k; ++i)
                            text += (char)f.Peek(i);
                        return Fail(VeString(text.c_str()));
                    }
                }
            }
        }
    }
    VeString message;
    message.Format("Invalid character: %c (ASCII: %d)", '#', '#');
    return Fail(message);
}

int ScanDefault(FileEntry& f, VeEffectTokenValue& value)
{
    ScannerState& s = State();
    int c = f.Peek(0);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
    {
        // A run of blanks and line feeds at once where the text is read in place.
        int available = 0;
        const char* direct = f.Direct(available);
        if (!direct)
        {
            // With macro text pushed back, the loop takes just the one character already in c;
            // further blanks wait for the next round.
            direct = "";
            available = 0;
        }
        int n = 0;
        int line = f.line;
        bool lineStart = f.lineStart;
        for (char d = (char)c; d == ' ' || d == '\t' || d == '\r' || d == '\n'; d = n < available ? direct[n] : 0)
        {
            if (d == '\n')
            {
                ++line;
                lineStart = true;
            }
            ++n;
            if (!available)
                break;
        }
        f.line = line;
        f.lineStart = lineStart;
        f.Advance(n);
        // Straight on to the token behind the blanks.
        c = f.Peek(0);
        // At the end of a file NextToken has to pop it or finish, so the tests below must not see
        // -1.
        if (c < 0 || c == ' ' || c == '\t' || c == '\r' || c == '\n')
            return NO_TOKEN;
    }
    if (c == '#')
    {
        // ScanDirective still needs the old lineStart, so it is cleared only after the call.
        const int token = ScanDirective(f);
        f.lineStart = false;
        return token;
    }
    f.lineStart = false;
    if (c == '/' && f.Peek(1) == '/')
    {
        SkipToLineEnd(f);
        return NO_TOKEN;
    }
    if (c == '/' && f.Peek(1) == '*')
    {
        f.Advance(2);
        s.commentDepth = 1;
        s.mode = MODE_COMMENT;
        return NO_TOKEN;
    }
    if (c == ';')
    {
        f.Advance(1);
        return T_SEMICOLON;
    }
    if (IsIdentifierStart(c))
        return ScanIdentifier(f, value);
    const int next = f.Peek(1);
    // Tested before punctuation, so a minus directly in front of a number belongs to it: 3-1 gives
    // the integers 3 and -1, while 3 - 1 gives 3, the minus and 1.
    if (IsDigit(c) || (c == '.' && IsDigit(next)) ||
        (c == '-' && (IsDigit(next) || (next == '.' && IsDigit(f.Peek(2))))))
        return ScanNumber(f, value);
    if (c == '"')
    {
        f.Advance(1);
        s.collected.clear();
        s.mode = MODE_STRING;
        return NO_TOKEN;
    }
    if (IsPunctuation(c))
    {
        f.Advance(1);
        return c;
    }
    VeString message;
    // The code is printed as a signed byte, so 0xE9 appears as -23.
    message.Format("Invalid character: %c (ASCII: %d)", (char)c, (int)(int8_t)(uint8_t)c);
    return Fail(message);
}

// The closing character of a string or of art notes: the text collected is
// the token's value, and the default mode goes on.
int EndCollected(FileEntry& f, int token, VeEffectTokenValue& value)
{
    ScannerState& s = State();
    f.Advance(1);
    s.mode = MODE_DEFAULT;
    value.text = new VeString(s.collected.c_str());
    return token;
}

int ScanString(FileEntry& f, VeEffectTokenValue& value)
{
    ScannerState& s = State();
    const int c = f.Peek(0);
    if (c == '"')
        return EndCollected(f, T_STRING, value);
    if (c == '\n')
        return Fail("Unterminated string!");
    if (c == '\\')
    {
        const int e = f.Peek(1);
        if (e == '\n')
            return Fail("Unterminated string!");
        if (e < 0)
        {
            f.Advance(1);
            return NO_TOKEN;
        }
        f.Advance(2);
        switch (e)
        {
        case 'n': s.collected += '\n'; break;
        case 't': s.collected += '\t'; break;
        case 'r': s.collected += '\r'; break;
        case 'b': s.collected += '\b'; break;
        case 'f': s.collected += '\f'; break;
        default: s.collected += (char)e; break;
        }
        return NO_TOKEN;
    }
    f.Advance(1);
    s.collected += (char)c;
    return NO_TOKEN;
}

// Waits for the opening brace. Blanks, line feeds and line comments in front of it vanish, and
// other characters go to standard output instead of becoming tokens.
int ScanArtHead(FileEntry& f)
{
    ScannerState& s = State();
    const int c = f.Peek(0);
    if (c == '{')
    {
        f.Advance(1);
        s.collected.clear();
        s.mode = MODE_ART_TEXT;
        return NO_TOKEN;
    }
    if (c == '/' && f.Peek(1) == '/')
    {
        SkipToLineEnd(f);
        return NO_TOKEN;
    }
    f.Advance(1);
    if (c == '\n')
        ++f.line;
    else if (!IsBlank(c))
        Echo(c);
    return NO_TOKEN;
}

int ScanArtText(FileEntry& f, VeEffectTokenValue& value)
{
    ScannerState& s = State();
    int c = f.Peek(0);
    if (c == '}')
        return EndCollected(f, T_TEXT_BLOCK, value);
    if (c == '\\')
    {
        // The next character whatever it is; a backslash at the end of a
        // file stays unterminated.
        if (f.Peek(1) < 0)
            return Fail("Unterminated art notes!");
        // Steps over the backslash, so \} puts a brace into the text instead of ending it. Unlike
        // in a string, \n gives the letter n here.
        f.Advance(1);
        c = f.Peek(0);
    }
    f.Advance(1);
    if (c == '\n')
        ++f.line;
    s.collected += (char)c;
    return NO_TOKEN;
}

// Returns each identifier on the rest of the line as T_ID, without a macro lookup. The line feed
// gives no token but starts the capture on the next line.
int ScanBlockName(FileEntry& f, VeEffectTokenValue& value)
{
    ScannerState& s = State();
    const int c = f.Peek(0);
    if (c == '\n')
    {
        f.Advance(1);
        ++f.line;
        f.lineStart = true;
        s.mode = MODE_CAPTURE;
        return NO_TOKEN;
    }
    if (c == '/' && f.Peek(1) == '/')
    {
        SkipToLineEnd(f);
        return NO_TOKEN;
    }
    if (IsIdentifierStart(c))
    {
        const std::string word = PeekIdentifier(f);
        f.Advance((int)word.size());
        value.text = new VeString(word.c_str());
        return T_ID;
    }
    f.Advance(1);
    if (!IsBlank(c) && c != '\r')
        Echo(c);
    return NO_TOKEN;
}

// One line of code capture: the block is returned at the line holding the
// end marker, whose keyword and the rest of the line the default mode scans.
int ScanCapture(FileEntry& f, VeEffectTokenValue& value)
{
    ScannerState& s = State();
    // Capture reads text and position directly, so pushed-back characters must be merged into the
    // text first.
    f.Flatten();
    if (!s.pending)
    {
        s.pending = new VeEffectCodeBlock;
        s.pending->fileName = f.fileName;
        s.pending->startLine = f.line;
    }
    VeEffectCodeBlock* block = s.pending;
    const char* text = f.text.GetText() + f.position;
    const int left = f.text.GetLength() - f.position;
    const char* feed = (const char*)memchr(text, '\n', left);
    if (!feed)
    {
        // A last line without a line feed is never examined for the marker.
        block->code.Append(f.text, f.position, left);
        f.position += left;
        return NO_TOKEN;
    }
    const int lineLength = int(feed - text) + 1;
    // memmem finds an empty string at once, so an empty marker is kept away from it; otherwise the
    // first line would end the block.
    const void* marker = s.endMarker.IsEmpty()
                             ? nullptr
                             : memmem(text, lineLength, s.endMarker.GetText(), s.endMarker.GetLength());
    if (marker)
    {
        // What stands in front of the marker is still code: with a marker indented by 4 blanks,
        // those 4 are appended and counted as a line. At the start of a line nothing is added.
        const int before = int((const char*)marker - text);
        if (before > 0)
        {
            block->code.Append(f.text, f.position, before);
            ++block->lineCount;
        }
        // The marker stays in the input and line is not raised, because the default mode reads the
        // rest of this line and counts its feed.
        f.position += before;
        f.lineStart = false;
        s.mode = MODE_DEFAULT;
        s.pending = nullptr;
        value.codeBlock = block;
        return T_CODE_BLOCK;
    }
    block->code.Append(f.text, f.position, lineLength);
    ++block->lineCount;
    ++f.line;
    f.position += lineLength;
    return NO_TOKEN;
}

int ScanComment(FileEntry& f)
{
    ScannerState& s = State();
    const int c = f.Peek(0);
    const int next = f.Peek(1);
    if (c == '/' && next == '*')
    {
        f.Advance(2);
        ++s.commentDepth;
        return NO_TOKEN;
    }
    if (c == '*' && next == '/')
    {
        f.Advance(2);
        if (--s.commentDepth == 0)
            s.mode = MODE_DEFAULT;
        return NO_TOKEN;
    }
    if (c == '\n')
    {
        f.Advance(1);
        ++f.line;
        return NO_TOKEN;
    }
    int available = 0;
    const char* direct = f.Direct(available);
    // Starts at 1 because the current character may be a lone / or * that formed no mark. The run
    // stops in front of the next character that could matter; with macro text pushed back it is
    // one character a round.
    int n = 1;
    while (direct && n < available && direct[n] != '\n' && direct[n] != '/' && direct[n] != '*')
        ++n;
    f.Advance(n);
    return NO_TOKEN;
}

int ScanSkip(FileEntry& f)
{
    ScannerState& s = State();
    const int c = f.Peek(0);
    if (c == '#')
    {
        // A nested conditional raises the depth, so its #endif does not end the outer one. These
        // words are found anywhere in a line. Six characters cover #ifdef; the f left over from
        // #ifndef is skipped as plain text.
        if (MatchWord(f, 0, "#ifdef", false) || MatchWord(f, 0, "#ifndef", false))
        {
            ++s.skipDepth;
            f.Advance(6);
            return NO_TOKEN;
        }
        if (MatchWord(f, 0, "#endif", false))
        {
            f.Advance(6);
            if (--s.skipDepth == 0)
            {
                s.mode = MODE_DEFAULT;
                f.lineStart = false;
            }
            return NO_TOKEN;
        }
    }
    f.Advance(1);
    if (c == '\n')
    {
        ++f.line;
        f.lineStart = true;
    }
    return NO_TOKEN;
}

// The directive modes after #include, #define, #undef, #ifdef and #ifndef.
int ScanDirectiveMode(FileEntry& f)
{
    ScannerState& s = State();
    const int c = f.Peek(0);
    if (s.mode == MODE_INCLUDE_NAME)
    {
        if (c == '\n')
            return Fail("Unterminated string");
        if (c == '\\' && (f.Peek(1) == '"' || f.Peek(1) == '\\'))
        {
            s.collected += (char)f.Peek(1);
            f.Advance(2);
            return NO_TOKEN;
        }
        f.Advance(1);
        if (c != '"')
        {
            s.collected += (char)c;
            return NO_TOKEN;
        }
        // Set first, because the included file goes on top of the stack and is scanned in this
        // mode. The rest of this line follows once that file is popped.
        s.mode = MODE_DEFAULT;
        VeEffectScanner::IncludeFile(VeString(s.collected.c_str()));
        return NO_TOKEN;
    }
    if (IsBlank(c) || c == '\r')
    {
        f.Advance(1);
        return NO_TOKEN;
    }
    switch (s.mode)
    {
    case MODE_INCLUDE_EXPECT:
        if (c != '"')
            return Fail("Missing file name string after #include");
        f.Advance(1);
        s.collected.clear();
        s.mode = MODE_INCLUDE_NAME;
        return NO_TOKEN;
    case MODE_DEFINE_NAME:
    {
        if (!IsIdentifierStart(c))
            return Fail("Missing identifier after #define");
        const std::string name = PeekIdentifier(f);
        f.Advance((int)name.size());
        while (IsBlank(f.Peek(0)))
            f.Advance(1);
        // The value runs to the end of the line, cut in front of a comment.
        std::string text;
        // #define SIZE 16 // x stores SIZE with the text 16 and the blank behind it. The text is
        // kept unexpanded, so macros inside it are looked up when it is used. There are no
        // parameters: after #define F(x) the text of F begins at the bracket.
        for (int d = f.Peek(0); d >= 0 && d != '\n' && !(d == '/' && f.Peek(1) == '/'); d = f.Peek(0))
        {
            text += (char)d;
            f.Advance(1);
        }
        s.DefineMacro(VeString(name.c_str()), VeString(text.c_str()));
        s.mode = MODE_DEFAULT;
        return NO_TOKEN;
    }
    case MODE_UNDEF_NAME:
    {
        if (!IsIdentifierStart(c))
            return Fail("Missing identifier after #undef");
        const std::string name = PeekIdentifier(f);
        f.Advance((int)name.size());
        s.macros.Erase(VeString(name.c_str()));
        s.mode = MODE_DEFAULT;
        return NO_TOKEN;
    }
    case MODE_IFDEF_NAME:
    {
        if (!IsIdentifierStart(c))
        {
            f.Advance(1);
            if (c == '\n')
                ++f.line;
            Echo(c);
            return NO_TOKEN;
        }
        const std::string name = PeekIdentifier(f);
        f.Advance((int)name.size());
        const bool defined = s.macros.Find(VeString(name.c_str())).Get() != nullptr;
        // Scans on for a defined name after #ifdef and for an undefined one after #ifndef.
        // Skipping starts at depth 1, so the first #endif outside a nested conditional ends it.
        if (defined != s.negate)
            s.mode = MODE_DEFAULT;
        else
        {
            s.mode = MODE_SKIP;
            s.skipDepth = 1;
        }
        return NO_TOKEN;
    }
    default:
        return NO_TOKEN;
    }
}

// The top file is used up: an error in the modes that cannot end there,
// else the file is popped and scanning goes on in the including file.
bool EndOfFile()
{
    // Errors are raised before the pop, so that they name the file that ended. A false result
    // makes NextToken return the end token.
    ScannerState& s = State();
    switch (s.mode)
    {
    case MODE_ART_TEXT: Fail("Unterminated art notes!"); return false;
    case MODE_COMMENT: Fail("Unterminated block comment!"); return false;
    case MODE_INCLUDE_NAME: Fail("Unterminated string"); return false;
    case MODE_SKIP: Fail("Unterminated #ifdef/#ifndef block!"); return false;
    default: break;
    }
    // The main file stays, so that errors at the end of input name its
    // last line.
    if (s.files.GetCount() == 1)
    {
        s.ended = true;
        return false;
    }
    s.PopFile();
    return true;
}

} // namespace

// Leaves the macros alone, so those from DefineMacro or an earlier scan still apply. A scan that
// stopped early may have left files and a half-captured block, which are freed here. collected
// needs no clearing, as it is cleared on entry to each mode that fills it.
void VeEffectScanner::Start(const VeString& fileName, const VeString& contents, VeEffectBuilder* builder)
{
    ScannerState& s = State();
    s.ClearFiles();
    delete s.pending;
    s.pending = nullptr;
    s.builder = builder;
    s.endMarker.Clear();
    s.commentDepth = 0;
    s.skipDepth = 0;
    s.mode = MODE_DEFAULT;
    s.stopped = false;
    s.ended = false;
    s.expandedText = 0;
    FileEntry* entry = new FileEntry;
    entry->fileName = fileName;
    entry->text = contents;
    s.files.PushBack(entry);
}

// Forgets the macros and, with them, the two words of first characters, which must not lack a bit
// for a macro still in the table. With no file on the stack, NextToken returns the end token until
// the next Start.
void VeEffectScanner::Reset()
{
    ScannerState& s = State();
    s.ClearFiles();
    s.endMarker.Clear();
    s.builder = nullptr;
    s.macros.Clear();
    s.macroStarts[0] = s.macroStarts[1] = 0;
    delete s.pending;
    s.pending = nullptr;
    s.mode = MODE_DEFAULT;
    s.commentDepth = 0;
    s.skipDepth = 0;
    s.stopped = false;
    s.ended = false;
    s.collected.clear();
}

void VeEffectScanner::DefineMacro(const VeString& name, const VeString& value)
{
    State().DefineMacro(name, value);
}

// Loops until a mode function yields a token; strings and code blocks in value are new objects
// that the scanner keeps no pointer to. Once stopped or ended, it returns VE_TOKEN_END until the
// next Start.
int VeEffectScanner::NextToken(VeEffectTokenValue& value)
{
    ScannerState& s = State();
    value = VeEffectTokenValue();
    while (!s.stopped && !s.ended)
    {
        // Fetched anew each round, because an include or the end of a file changes the top.
        FileEntry* f = s.Top();
        if (!f)
            return VE_TOKEN_END;
        // Mode functions are not called at the end of a file, so they can rely on Peek(0) being a
        // character.
        if (f->Peek(0) < 0)
        {
            if (!EndOfFile())
                return VE_TOKEN_END;
            continue;
        }
        int token = NO_TOKEN;
        switch (s.mode)
        {
        case MODE_DEFAULT: token = ScanDefault(*f, value); break;
        case MODE_STRING: token = ScanString(*f, value); break;
        case MODE_ART_HEAD: token = ScanArtHead(*f); break;
        case MODE_ART_TEXT: token = ScanArtText(*f, value); break;
        case MODE_BLOCK_NAME: token = ScanBlockName(*f, value); break;
        case MODE_CAPTURE: token = ScanCapture(*f, value); break;
        case MODE_COMMENT: token = ScanComment(*f); break;
        case MODE_SKIP: token = ScanSkip(*f); break;
        default: token = ScanDirectiveMode(*f); break;
        }
        if (token != NO_TOKEN)
            return token;
    }
    return VE_TOKEN_END;
}

// Capture starts at the current position, not on the next line, so what is left of this line
// belongs to the code. The call must come before another token is read.
void VeEffectScanner::BeginCodeBlock(const VeString& endMarker)
{
    ScannerState& s = State();
    s.endMarker = endMarker;
    s.mode = MODE_CAPTURE;
    delete s.pending;
    s.pending = nullptr;
}

VeString VeEffectScanner::GetCurrentFileName()
{
    FileEntry* f = State().Top();
    return f ? f->fileName : VeString("<none>");
}

int32_t VeEffectScanner::GetCurrentLine()
{
    FileEntry* f = State().Top();
    return f ? f->line : 0;
}

// Reports the place in the effect text where scanning stands, not a place in this source.
void VeEffectScanner::LogError(const VeString& message)
{
    const VeString file = GetCurrentFileName();
    VeLogManager::GetRef()->Log(message, VE_LOG_ERROR, file.GetText(), GetCurrentLine());
}

const VeHashMap<VeString, VeString>& VeEffectScanner::GetMacroTable()
{
    return State().macros;
}

VeEffectBuilder* VeEffectScanner::GetBuilder()
{
    return State().builder;
}

// Puts the file on top of the stack, so its text is scanned before the rest of the including file.
// The result is also true when the file was passed over because it had been included before.
bool VeEffectScanner::IncludeFile(const VeString& name)
{
    ScannerState& s = State();
    VeSearchPath& searchPath = VeEffectManager::GetRef()->GetSearchPath();
    VeString fullPath;
    if (!searchPath.FileExists(name, &fullPath))
    {
        VeString message;
        message.Format("Cannot find include file \"%s\"", name.GetText());
        Fail(message);
        return false;
    }
    // The path is recorded below before the file's text is scanned, so files that include each
    // other do not stack up endlessly. Without a builder there is no such check.
    if (s.builder && s.builder->IsFileIncluded(fullPath))
        return true;
    VeFile* file = searchPath.OpenFile(name, "r");
    if (!file)
    {
        VeString message;
        message.Format("Error opening include file \"%s\"", name.GetText());
        Fail(message);
        return false;
    }
    VeString text;
    const bool read = VeEffectParser::ReadEffectFile(file, &text);
    delete file;
    if (!read)
    {
        // ReadEffectFile has already logged the reason, so the scan is only stopped.
        Stop();
        return false;
    }
    if (s.builder)
        s.builder->AddIncludedFile(fullPath);
    FileEntry* entry = new FileEntry;
    entry->fileName = fullPath;
    entry->text = text;
    s.files.PushBack(entry);
    return true;
}
