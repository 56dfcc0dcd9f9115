// The particle-file scanner: one token-dump table over keywords, numbers,
// identifiers, strings, comments, line ends and the scanner's errors.

#include <clocale>

#include "particle_file_support.h"

namespace {

using velko_test::Logged;
using velko_test::Scan;

// The token dump holds each token's name with its value, "@n" where the line number has changed
// since the last token, and END. An "@n" can stand before END too, when the text finishes with a
// line feed.
struct ScanCase
{
    const char* text;
    const char* tokens;
    // The one log message expected, or null for none.
    const char* message;
};

// Tokens take the longest text that fits and the rest starts anew: "1.5.5" gives 1.5 and then .5,
// and "1e" gives the integer 1 and the name e. Integers out of range are clamped, so 99999999999
// becomes 2147483647. An invalid character ends the scan, which is why "- 5" never yields the 5.
// Its code is printed as a signed char: byte E9 is 233 - 256 = -23.
const ScanCase kScanCases[] = {
    // Keywords only as whole words, case-sensitive.
    {"True False effect Effect Effects Effect1 KeyFrame keyframe",
     "T_ID True T_ID False T_ID effect T_SHADER T_ID Effects T_ID Effect1 T_KEYFRAMED T_ID keyframe END", nullptr},
    {"true TRUE false FALSE True", "T_BOOL true T_BOOL true T_BOOL false T_BOOL false T_ID True END", nullptr},
    {"EndParticleSystems EndParticleSystem", "T_ID EndParticleSystems T_END_PARTICLE_SYSTEM END", nullptr},
    {"KFNonUniformRandom KeyFramedNonUniformRandom",
     "T_KEYFRAMED_NON_UNIFORM_RANDOM T_KEYFRAMED_NON_UNIFORM_RANDOM END", nullptr},
    // Numbers: a point or an exponent makes a float, never a plus sign.
    {"1e+5", "T_INTEGER 1 T_ID e END", "Invalid character: + (ASCII: 43)"},
    {"1e", "T_INTEGER 1 T_ID e END", nullptr},
    {"-5. -.5 .5e3 1.5.5", "T_FLOAT -5 T_FLOAT -0.5 T_FLOAT 500 T_FLOAT 1.5 T_FLOAT 0.5 END", nullptr},
    {"1E-2 3e4 5.e1 -7 0", "T_FLOAT 0.00999999978 T_FLOAT 30000 T_FLOAT 50 T_INTEGER -7 T_INTEGER 0 END", nullptr},
    {"- 5", "END", "Invalid character: - (ASCII: 45)"},
    {"-. 1", "END", "Invalid character: - (ASCII: 45)"},
    {". .x", "'.' '.' T_ID x END", nullptr},
    {"99999999999 -99999999999 2147483647 -2147483648",
     "T_INTEGER 2147483647 T_INTEGER -2147483648 T_INTEGER 2147483647 T_INTEGER -2147483648 END", nullptr},
    // Identifiers take colons and bars after their first character.
    {"a:b|c : _x9", "T_ID a:b|c ':' T_ID _x9 END", nullptr},
    {"a |", "T_ID a END", "Invalid character: | (ASCII: 124)"},
    {"{ } ( ) , < = > [ ] :", "'{' '}' '(' ')' ',' '<' '=' '>' '[' ']' ':' END", nullptr},
    {"a / b", "T_ID a END", "Invalid character: / (ASCII: 47)"},
    {"a \x01", "T_ID a END", "Invalid character: \x01 (ASCII: 1)"},
    // The header: four words with one blank between each.
    {"Velko Particle Editor Project 1.0", "T_HEADER T_FLOAT 1 END", nullptr},
    {"Velko  Particle Editor Project", "T_ID Velko T_ID Particle T_ID Editor T_ID Project END", nullptr},
    {"Velko\tParticle Editor Project", "T_ID Velko T_ID Particle T_ID Editor T_ID Project END", nullptr},
    {"Velko Particle Editor Projects", "T_HEADER T_ID s END", nullptr},
    {"VelkoParticle", "T_ID VelkoParticle END", nullptr},
    // Strings and their escapes.
    {"\"a\\qb\" \"a\\\"b\" \"\\n\\t\\r\\b\\f\\\\\" \"\"",
     "T_STRING aqb T_STRING a\"b T_STRING \n\t\r\b\f\\ T_STRING  END", nullptr},
    {"\"a // b\" c", "T_STRING a // b T_ID c END", nullptr},
    // Bytes above 127: invalid outside a string or comment.
    {"ab\xE9", "T_ID ab END", "Invalid character: \xE9 (ASCII: -23)"},
    {"\"x\xE9y\"", "T_STRING x\xE9y END", nullptr},
    {"// \xE9\nok", "@2 T_ID ok END", nullptr},
    // Comments and line ends: lines are counted by line feeds.
    {"a // last line", "T_ID a END", nullptr},
    {"a\r\nb\rc\nd\n", "T_ID a @2 T_ID b T_ID c @3 T_ID d @4 END", nullptr},
    {"x\n\"abc\ndef\"", "T_ID x @2 END", "Unterminated string!"},
    {"\"a\\\nb\"", "END", "Unterminated string!"},
    {"x \"abc", "T_ID x END", nullptr},
    {"x \"abc\\", "T_ID x END", nullptr},
};

}  // namespace

// Each row is scanned on its own, and both the dump and the log must match, so an unexpected
// message fails a row even when its tokens are right.
TEST(ParticleScannerTest, TokenDump)
{
    for (const ScanCase& c : kScanCases)
    {
        SCOPED_TRACE(c.text);
        // A new capture for each row keeps one row's messages out of the next row's count.
        LogCapture log;
        EXPECT_EQ(Scan(c.text), c.tokens);
        const std::vector<velko_test::LoggedLine> lines = Logged(log);
        if (!c.message)
        {
            // The first line is touched only if the expectation fails, and then the log has at
            // least one entry.
            EXPECT_TRUE(lines.empty()) << lines[0].message;
            continue;
        }
        // Stops the test before an empty log could be indexed.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, c.message);
        EXPECT_EQ(lines[0].level, VE_LOG_ERROR);
    }
}

TEST(ParticleScannerTest, ErrorsNameTheirPlace)
{
    // An unterminated string names the archive and the line it began on; an
    // invalid character names the scanner itself.
    LogCapture log;
    Scan("a\nb\n  \"open\nmore");
    Scan("a\nb\n  #");
    const std::vector<velko_test::LoggedLine> lines = Logged(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].source, "scan.zip");
    EXPECT_EQ(lines[0].line, 3);
    EXPECT_EQ(lines[0].message, "Unterminated string!");
    EXPECT_EQ(lines[1].source, "ParticleSystem/VeParticleScanner.cpp");
    // This number is a line of the scanner's source, which moves with each edit there, so it is
    // only required to be positive.
    EXPECT_GT(lines[1].line, 0);
    EXPECT_EQ(lines[1].message, "Invalid character: # (ASCII: 35)");
}

// Ties the keyword spellings to the token codes. A keyword added to the enumeration needs its word
// at the same place in this list, or the codes and words drift apart.
TEST(ParticleScannerTest, EveryKeywordInTableOrder)
{
    // The first four words make up the single header token, so they match one code; each later
    // word matches one code of its own.
    const std::string words =
        "Velko Particle Editor Project TexturePath ObjectPath ClearColor NearClipPlane FarClipPlane GridUnitSize "
        "GridSize CameraPos CoordinateFrameSize ParticleSystem EndParticleSystem ParticleObject TextureTile Action "
        "EndAction Param EndParam Fixed Random NonUniformRandom KeyFrame KeyFramedNonUniformRandom KeyFrameChannel "
        "EndKeyFrameChannel KeyFrameTexSize Emitter EndEmitter Shape EndShape Transform Rotation Translation Scale "
        "Shear Animation EndTransform World WorldRotCamPos Camera Shader Texture EffectParam";
    std::string expected;
    // Walks the codes as plain integers, which requires them to be consecutive from T_HEADER to
    // T_EFFECT_PARAM.
    for (int code = VeParticleTokens::T_HEADER; code <= VeParticleTokens::T_EFFECT_PARAM; ++code)
        expected += std::string(velko_test::TokenName(code)) + " ";
    EXPECT_EQ(Scan(words), expected + "END");
}

TEST(ParticleScannerTest, FloatsIgnoreTheProcessLocale)
{
    // Spellings of locale names differ between systems, so several are tried and the first one
    // installed is used.
    const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8",
                                "ru_RU.UTF-8", "de_DE", "fr_FR"};
    const char* chosen = nullptr;
    // A failed setlocale returns null and leaves the locale unchanged, so a skipped test has
    // nothing to restore.
    for (const char* name : candidates)
        if (setlocale(LC_NUMERIC, name))
        {
            chosen = name;
            break;
        }
    if (!chosen)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    // Under a decimal comma, a conversion that follows the locale, such as strtod, would stop at
    // the point and read 0.5 as 0.
    BeginParticleFileScan("locale.zip", "0.5 2.25e1", nullptr);
    float values[2] = {};
    // The values are stored and compared later. The check inside does not abort the test, so a
    // wrong token still lets the locale be reset below.
    for (float& v : values)
    {
        VeParticleTokens::Value value = {};
        EXPECT_EQ(NextParticleToken(value), VeParticleTokens::T_FLOAT);
        v = value.number;
    }
    EndParticleFileScan();
    // The numeric locale belongs to the whole process; left changed, it would affect the tests
    // that run after this one.
    setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(values[0], 0.5f) << chosen;
    EXPECT_EQ(values[1], 22.5f) << chosen;
}
