/*
 * Turns the text of a particle file into tokens for the parser, one per call. Start sets a single
 * file-wide position; NextParticleToken skips blanks, newlines and comments from there, and the
 * first character left picks the routine for words, numbers or strings, which moves the position
 * past what it took. Two tables built at program start, character classes and keywords by first
 * letter, reduce those choices to array lookups. The position is shared without a lock, so only
 * one text can be scanned at a time.
 */
#include "ParticleSystem/VeParticleScanner.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

#include "ParticleSystem/VeParticleParser.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeString.h"

using namespace VeParticleTokens;

namespace
{

// Where the scanner stands; null once the input has ended.
const char* g_position = nullptr;

struct Keyword
{
    const char* name;
    int length;
    int token;
    bool value;
};

#define VE_KEYWORD(text, token) {text, (int)sizeof(text) - 1, token, false}
// Matching is case-sensitive and by whole word, so "True" is a T_ID, not a T_BOOL. Two spellings
// may share a token, as Shader and Effect do, and the parser cannot tell them apart. KeywordIndex
// stores positions in this table as signed char, which limits it to 128 entries.
const Keyword kKeywords[] = {
    VE_KEYWORD("TexturePath", T_TEXTURE_PATH),
    VE_KEYWORD("ObjectPath", T_OBJECT_PATH),
    VE_KEYWORD("ClearColor", T_CLEAR_COLOR),
    VE_KEYWORD("NearClipPlane", T_NEAR_CLIP_PLANE),
    VE_KEYWORD("FarClipPlane", T_FAR_CLIP_PLANE),
    VE_KEYWORD("GridUnitSize", T_GRID_UNIT_SIZE),
    VE_KEYWORD("GridSize", T_GRID_SIZE),
    VE_KEYWORD("CameraPos", T_CAMERA_POS),
    VE_KEYWORD("CoordinateFrameSize", T_COORDINATE_FRAME_SIZE),
    VE_KEYWORD("ParticleSystem", T_PARTICLE_SYSTEM),
    VE_KEYWORD("EndParticleSystem", T_END_PARTICLE_SYSTEM),
    VE_KEYWORD("ParticleObject", T_PARTICLE_OBJECT),
    VE_KEYWORD("TextureTile", T_TEXTURE_TILE),
    VE_KEYWORD("Action", T_ACTION),
    VE_KEYWORD("EndAction", T_END_ACTION),
    VE_KEYWORD("Param", T_PARAM),
    VE_KEYWORD("EndParam", T_END_PARAM),
    VE_KEYWORD("Fixed", T_FIXED),
    VE_KEYWORD("Random", T_RANDOM),
    VE_KEYWORD("NonUniformRandom", T_NON_UNIFORM_RANDOM),
    VE_KEYWORD("KeyFrame", T_KEYFRAMED),
    VE_KEYWORD("KeyFramedNonUniformRandom", T_KEYFRAMED_NON_UNIFORM_RANDOM),
    VE_KEYWORD("KFNonUniformRandom", T_KEYFRAMED_NON_UNIFORM_RANDOM),
    VE_KEYWORD("KeyFrameChannel", T_KEYFRAME_CHANNEL),
    VE_KEYWORD("EndKeyFrameChannel", T_END_KEYFRAME_CHANNEL),
    VE_KEYWORD("KeyFrameTexSize", T_KEYFRAME_TEX_SIZE),
    VE_KEYWORD("Emitter", T_EMITTER),
    VE_KEYWORD("EndEmitter", T_END_EMITTER),
    VE_KEYWORD("Shape", T_SHAPE),
    VE_KEYWORD("EndShape", T_END_SHAPE),
    VE_KEYWORD("Transform", T_TRANSFORM),
    VE_KEYWORD("Rotation", T_ROTATION),
    VE_KEYWORD("Translation", T_TRANSLATION),
    VE_KEYWORD("Scale", T_SCALE),
    VE_KEYWORD("Shear", T_SHEAR),
    VE_KEYWORD("Animation", T_ANIMATION),
    VE_KEYWORD("EndTransform", T_END_TRANSFORM),
    VE_KEYWORD("World", T_WORLD),
    VE_KEYWORD("WorldRotCamPos", T_WORLD_ROT_CAM_POS),
    VE_KEYWORD("Camera", T_CAMERA),
    VE_KEYWORD("Shader", T_SHADER),
    VE_KEYWORD("Effect", T_SHADER),
    VE_KEYWORD("Texture", T_TEXTURE),
    VE_KEYWORD("EffectParam", T_EFFECT_PARAM),
    {"true", 4, T_BOOL, true},
    {"TRUE", 4, T_BOOL, true},
    {"false", 5, T_BOOL, false},
    {"FALSE", 5, T_BOOL, false},
};
#undef VE_KEYWORD

const char kHeader[] = "Velko Particle Editor Project";
const int kHeaderLength = (int)sizeof(kHeader) - 1;

// Keywords by first character, each list ending with -1.
struct KeywordIndex
{
    signed char first[128][16];
    KeywordIndex()
    {
        memset(first, -1, sizeof(first));
        for (int i = 0; i < (int)(sizeof(kKeywords) / sizeof(kKeywords[0])); ++i)
        {
            signed char* list = first[(unsigned char)kKeywords[i].name[0]];
            int n = 0;
            // A list has 16 slots and the search stops at the last one, so a seventeenth keyword
            // with the same first letter would overwrite the sixteenth. The fullest list is 'E'
            // with ten.
            while (n < 15 && list[n] >= 0)
                ++n;
            list[n] = (signed char)i;
        }
    }
};
const KeywordIndex g_index;

// Character classes of the bytes.
enum : uint8_t
{
    kLetter = 1,      // starts an identifier
    kIdentifier = 2,  // continues one
    kDigit = 4,
    kBlank = 8,       // skipped, no line counted
};

struct CharClasses
{
    uint8_t of[256];
    CharClasses()
    {
        memset(of, 0, sizeof(of));
        for (int c = 0; c < 256; ++c)
        {
            const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
            const bool digit = c >= '0' && c <= '9';
            if (letter)
                of[c] |= kLetter | kIdentifier;
            if (digit)
                of[c] |= kDigit | kIdentifier;
            // Both only continue a word: "a:b" is one T_ID, while at the start of a token a colon
            // is delivered as ':' and a bar is an invalid character.
            if (c == ':' || c == '|')
                of[c] |= kIdentifier;
            // The newline is left out because NextParticleToken has to count it. The carriage
            // return is in, so a "\r\n" ending counts as one line.
            if (c == ' ' || c == '\t' || c == '\r')
                of[c] |= kBlank;
        }
    }
};
const CharClasses g_classes;

inline bool Is(char c, uint8_t cls)
{
    // The cast keeps bytes above 127 from indexing below the table where char is signed. The
    // terminating zero has no class, so loops running on these tests stop at the end of the text.
    return (g_classes.of[(unsigned char)c] & cls) != 0;
}

inline bool IsDigit(char c)
{
    return Is(c, kDigit);
}

inline bool IsLetter(char c)
{
    return Is(c, kLetter);
}

inline bool IsIdentifierChar(char c)
{
    return Is(c, kIdentifier);
}

locale_t CLocale()
{
    static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

// Ends the input: from here on only end of input is delivered.
int EndInput()
{
    g_position = nullptr;
    return END;
}

int InvalidCharacter(char c)
{
    VeString message;
    // The signed cast prints bytes above 127 as negative numbers: 0xE9 appears as -23.
    message.Format("Invalid character: %c (ASCII: %d)", c, (int)(signed char)c);
    VeLogManager::GetRef()->Log(message, VE_LOG_ERROR, __FILE__, __LINE__);
    return EndInput();
}

// An identifier, keyword or the header at p (a letter or underscore).
int ScanWord(const char* p, Value& value)
{
    // The header contains spaces, so it must be tried before the word loop, which would stop after
    // "Velko". strncmp stops at a terminating zero, so a short text is not read past its end.
    if (*p == 'V' && strncmp(p, kHeader, kHeaderLength) == 0)
    {
        g_position = p + kHeaderLength;
        return T_HEADER;
    }
    int length = 1;
    while (IsIdentifierChar(p[length]))
        ++length;
    g_position = p + length;
    const signed char* list = g_index.first[(unsigned char)*p & 127];
    for (int n = 0; n < 16 && list[n] >= 0; ++n)
    {
        const Keyword& k = kKeywords[list[n]];
        if (k.length == length && memcmp(k.name, p, length) == 0)
        {
            value.boolean = k.value;
            return k.token;
        }
    }
    // The scanner keeps no pointer to this string, so whoever receives the token has to delete it.
    // The same holds for T_STRING.
    value.text = new VeString;
    value.text->Assign(p, 0, length);
    return T_ID;
}

// A number at p (a digit, a point or a minus sign), or the one-character
// token '.', or the invalid minus sign.
int ScanNumber(const char* p, Value& value)
{
    const char* q = p;
    const bool negative = *q == '-';
    if (negative)
        ++q;
    const char* digits = q;
    while (IsDigit(*q))
        ++q;
    const int wholeDigits = (int)(q - digits);
    bool isFloat = false;
    const char* end = q;
    if (*q == '.')
    {
        const char* f = q + 1;
        while (IsDigit(*f))
            ++f;
        // A point needs a digit on at least one side: "5." and ".5" are floats, "." alone is the
        // token '.', and "-." ends up as the invalid minus sign.
        if (wholeDigits > 0 || f > q + 1)
        {
            isFloat = true;
            end = f;
        }
    }
    if (wholeDigits > 0 || isFloat)
    {
        if (*end == 'e' || *end == 'E')
        {
            const char* e = end + 1;
            if (*e == '-')
                ++e;
            // An exponent counts only with a digit after it, and a plus sign is not accepted:
            // "2e-3" is a float, but "2e+3" gives the integer 2 and then the word "e".
            if (IsDigit(*e))
            {
                while (IsDigit(*e))
                    ++e;
                isFloat = true;
                end = e;
            }
        }
    }
    if (isFloat)
    {
        const int length = (int)(end - p);
        char small[64];
        std::string large;
        const char* literal = small;
        if (length < (int)sizeof(small))
        {
            // The conversion works on a copy cut at the token's end. On the text itself strtod
            // could read further: in "1.5e+3" it would find 1500 where the scanner took 1.5.
            memcpy(small, p, length);
            small[length] = '\0';
        }
        else
        {
            large.assign(p, length);
            literal = large.c_str();
        }
        const locale_t c = CLocale();
        // The "C" locale fixes the decimal point; under a locale with a decimal comma, strtod
        // would read "1.5" as 1. It is the fallback only when newlocale failed.
        value.number = (float)(c ? strtod_l(literal, nullptr, c) : strtod(literal, nullptr));
        g_position = end;
        return T_FLOAT;
    }
    if (wholeDigits > 0)
    {
        // Beyond 32 bits the value saturates.
        long long magnitude = 0;
        for (const char* d = digits; d < q; ++d)
        {
            magnitude = magnitude * 10 + (*d - '0');
            // The cap is one above INT_MAX so that -2147483648 keeps its value; the positive case
            // is cut to 2147483647 below. Capping after each digit keeps the product far inside 64
            // bits, however long the number is.
            if (magnitude > 2147483648LL)
                magnitude = 2147483648LL;
        }
        const long long v = negative ? -magnitude : magnitude;
        value.integer = v > INT_MAX ? INT_MAX : (int32_t)v;
        g_position = q;
        return T_INTEGER;
    }
    if (*p == '.')
    {
        g_position = p + 1;
        return '.';
    }
    return InvalidCharacter(*p);
}

// A string literal after its opening quote at p.
int ScanString(const char* p, Value& value)
{
    std::string text;
    for (;;)
    {
        const char c = *p;
        // The partial text is dropped and value stays untouched, here and at a newline, but only
        // the newline is reported.
        if (c == '\0')
            return EndInput();
        if (c == '\n')
        {
            ReportParticleFileError("Unterminated string!");
            return EndInput();
        }
        if (c == '"')
        {
            g_position = p + 1;
            value.text = new VeString;
            value.text->Assign(text.data(), 0, (int)text.size());
            return T_STRING;
        }
        if (c == '\\' && p[1] != '\0' && p[1] != '\n')
        {
            switch (p[1])
            {
            case 'n': text += '\n'; break;
            case 't': text += '\t'; break;
            case 'r': text += '\r'; break;
            case 'b': text += '\b'; break;
            case 'f': text += '\f'; break;
            default: text += p[1]; break;
            }
            p += 2;
            continue;
        }
        text += c;
        ++p;
    }
}

}  // namespace

void VeParticleScanner::Start(const char* text)
{
    // Only the pointer is kept, so the text must be zero-terminated and stay alive until END has
    // been delivered.
    g_position = text;
}

int NextParticleToken(Value& value)
{
    const char* p = g_position;
    if (!p)
        return END;
    for (;;)
    {
        while (Is(*p, kBlank))
            ++p;
        const char c = *p;
        switch (c)
        {
        case '\0':
            return EndInput();
        case '\n':
            CountParticleFileLine();
            ++p;
            continue;
        case '/':
            if (p[1] != '/')
                return InvalidCharacter(c);
            p += 2;
            while (*p != '\n' && *p != '\0')
                ++p;
            // The newline that ends the comment is left unread, so the next round counts it.
            continue;
        case '"':
            return ScanString(p + 1, value);
        case '{':
        case '}':
        case '(':
        case ')':
        case ',':
        case '<':
        case '=':
        case '>':
        case '[':
        case ']':
        case ':':
            g_position = p + 1;
            return c;
        case '-':
        case '.':
            // A minus sign has no token of its own; it has to lead into a number such as "-3" or
            // "-.5".
            return ScanNumber(p, value);
        default:
            if (IsDigit(c))
                return ScanNumber(p, value);
            if (IsLetter(c))
                return ScanWord(p, value);
            return InvalidCharacter(c);
        }
    }
}
