/*
 * Covers VeString's searching, number parsing, splitting and editing. Tables hold the inputs with
 * their expected results, and a loop runs each row on a new string. The edit tests check the
 * capacity too, because Replace, EraseFront and Insert are expected to work within the block while
 * the result fits. The last test passes pointers into the string's own text, where an edit could
 * overwrite what it still has to read.
 */
#include "foundation/VeList.h"
#include "foundation/VeString.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Pieces(const VeStringList& list)
{
    // Plain std::string copies let a whole list be compared in one step and printed when it
    // differs.
    std::vector<std::string> out;
    for (const VeString& s : list)
        out.push_back(s.GetText());
    return out;
}

} // namespace

TEST(StringEdit, SearchTable)
{
    enum Kind { FIND, FIND_STRING, WHOLE, FIRST_OF, LAST_OF };
    struct Case
    {
        Kind kind;
        const char* text;
        const char* arg;
        int start;
        bool caseSensitive;
        int expected;
    };
    // An empty or null argument gives -1, and so does a start past the end. A start of -1 finds
    // nothing with Find, but makes FindLastOf search backwards from the end. For whole words, the
    // neighbours '_', '`' and '{' continue a word just as letters do, while digits, spaces and '('
    // end it: "x" is found in "x1" but not in "x{".
    const Case cases[] = {
        {FIND, "abc", "b", 5, true, -1},
        {FIND, "abc", "", 0, true, -1},
        {FIND, "abc", nullptr, 0, true, -1},
        {FIND, "", "a", 0, true, -1},
        {FIND, "abc", "bc", 0, true, 1},
        {FIND, "abc", "B", 0, true, -1},
        {FIND, "abc", "B", 0, false, 1},
        {FIND, "abcabc", "abc", 1, true, 3},
        {FIND, "abc", "b", -1, true, -1},
        {FIND, "abc", "cd", 0, true, -1}, // the string's end stops a partial match
        {FIND, "a\xE9", "\xC9", 0, false, -1},
        {FIND_STRING, "path/Name.vefx", ".VEFX", 0, false, 9},
        {WHOLE, "x1", "x", 0, true, 0},
        {WHOLE, "xy", "x", 0, true, -1},
        {WHOLE, "xx", "x", 0, true, -1},
        {WHOLE, "_x y", "x", 0, true, -1},
        {WHOLE, "a x", "x", 0, true, 2},
        {WHOLE, "ab a", "a", 0, true, 3},
        {WHOLE, "float4 f;", "F", 0, false, 7},
        {WHOLE, "x`", "x", 0, true, -1},
        {WHOLE, "x{", "x", 0, true, -1},
        {WHOLE, "x(", "x", 0, true, 0},
        {FIRST_OF, "a/b\\c", "\\/", 0, true, 1},
        {FIRST_OF, "a/b\\c", "\\/", 2, true, 3},
        {FIRST_OF, "abc", "C", 0, true, -1},
        {FIRST_OF, "abc", "C", 0, false, 2},
        {FIRST_OF, "abc", "", 0, true, -1},
        {FIRST_OF, "abc", "a", 3, true, -1},
        {LAST_OF, "a/b\\c", "\\/", -1, true, 3},
        {LAST_OF, "a/b\\c", "\\/", 2, true, 1},
        {LAST_OF, "a/b\\c", "\\/", 0, true, -1},
        {LAST_OF, "Abc", "a", -1, false, 0},
        {LAST_OF, "", "a", -1, true, -1},
        {LAST_OF, "abc", nullptr, -1, true, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.kind << " '" << c.text << "' '" << (c.arg ? c.arg : "(null)") << "' from "
                                        << c.start << (c.caseSensitive ? "" : " nocase"));
        VeString s(c.text);
        // No row expects -2, so a kind that the switch did not handle would show up as a failure.
        int got = -2;
        switch (c.kind)
        {
        case FIND: got = s.Find(c.arg, c.start, c.caseSensitive); break;
        // Goes through the VeString overload, while FIND passes the plain pointer.
        case FIND_STRING: got = s.Find(VeString(c.arg), c.start, c.caseSensitive); break;
        case WHOLE: got = s.FindWholeWord(c.arg, c.start, c.caseSensitive); break;
        case FIRST_OF: got = s.FindFirstOf(c.arg, c.start, c.caseSensitive); break;
        case LAST_OF: got = s.FindLastOf(c.arg, c.start, c.caseSensitive); break;
        }
        EXPECT_EQ(got, c.expected);
    }
}

TEST(StringEdit, ConversionTable)
{
    struct IntCase
    {
        const char* text;
        int base;
        bool ok;
        int value;
    };
    // One trailing l or L is accepted, a second is not, and blanks may lead but not trail. Values
    // out of range still succeed and are clamped: hexadecimal d41d8cd9 is above INT_MAX and gives
    // INT_MAX.
    const IntCase ints[] = {
        {"12", 10, true, 12},      {"12l", 10, true, 12},   {"12L", 10, true, 12},
        {"12ll", 10, false, 0},    {"12 ", 10, false, 0},   {" 12", 10, true, 12},
        {"", 10, false, 0},        {"-5", 10, true, -5},    {"+7", 10, true, 7},
        {"abc", 10, false, 0},     {"1.5", 10, false, 0},   {"ff", 16, true, 255},
        {"0x1A", 16, true, 26},    {"d41d8cd9", 16, true, INT_MAX},
        {"99999999999", 10, true, INT_MAX},                 {"-99999999999", 10, true, INT_MIN},
        {"2147483647", 10, true, INT_MAX},                  {"-2147483648", 10, true, INT_MIN},
    };
    for (const IntCase& c : ints)
    {
        SCOPED_TRACE(testing::Message() << "int '" << c.text << "' base " << c.base);
        // The marker value proves that a refused text leaves the output untouched.
        int out = 4242;
        EXPECT_EQ(VeString(c.text).ToInt(&out, c.base), c.ok);
        EXPECT_EQ(out, c.ok ? c.value : 4242);
    }
    // A null output is allowed, so a caller can ask just whether the text is a number.
    EXPECT_TRUE(VeString("3").ToInt(nullptr, 10));

    struct FloatCase
    {
        const char* text;
        bool ok;
        float value;
    };
    // The last pair relies on rounding by way of double. 3.4028235677973366e38 lies slightly below
    // the exact boundary 2^128 - 2^103, but the nearest double is that boundary, and narrowing the
    // tie to float gives infinity. Parsing directly to float would give FLT_MAX and break these
    // rows.
    const FloatCase floats[] = {
        {"1.5f", true, 1.5f},   {"1.5F", true, 1.5f},   {"1.5ff", false, 0},   {"1.5", true, 1.5f},
        {"-2e3", true, -2000},  {" .25", true, 0.25f},  {"", false, 0},        {"abc", false, 0},
        {"1,5", false, 0},      {"7", true, 7},         {"1e39", true, HUGE_VALF},
        {"-1e39", true, -HUGE_VALF},
        // FLT_MAX as printed (its decimal forms lie just above it), and the
        // rounding boundary half a unit above it: below it the value rounds
        // to FLT_MAX, from it on to an infinity.
        {"3.4028235e38", true, FLT_MAX},          {"3.40282347e+38", true, FLT_MAX},
        {"-3.4028235e38", true, -FLT_MAX},        {"3.4028235677973362e38", true, FLT_MAX},
        {"3.4028235677973366e38", true, HUGE_VALF}, {"-3.4028235677973366e38", true, -HUGE_VALF},
    };
    for (const FloatCase& c : floats)
    {
        SCOPED_TRACE(testing::Message() << "float '" << c.text << "'");
        float out = 42.0f;
        EXPECT_EQ(VeString(c.text).ToFloat(&out), c.ok);
        // The comparison is exact on purpose, as neighbouring floats matter at the FLT_MAX
        // boundary.
        EXPECT_EQ(out, c.ok ? c.value : 42.0f);
    }
}

TEST(StringEdit, SplitTable)
{
    struct Case
    {
        const char* text;
        const char* separator;
        bool caseSensitive;
        std::vector<std::string> pieces;
    };
    // A text with n separators gives n + 1 pieces, empty ones included, so "one--two--" ends with
    // an empty third piece. An empty text gives one empty piece, and an empty separator returns
    // the text whole.
    const Case cases[] = {
        {"a,,b", ",", true, {"a", "", "b"}},
        {"", ",", true, {""}},
        {"a,", ",", true, {"a", ""}},
        {",a", ",", true, {"", "a"}},
        {"abc", "", true, {"abc"}},
        {"one--two--", "--", true, {"one", "two", ""}},
        {"aXbxc", "x", true, {"aXb", "c"}},
        {"aXbxc", "x", false, {"a", "b", "c"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "'" << c.text << "' at '" << c.separator << "'");
        VeStringList list = VeString(c.text).Split(VeString(c.separator), c.caseSensitive);
        EXPECT_EQ(Pieces(list), c.pieces);
        // Pieces are expected in tight blocks, with no room beyond the NUL.
        for (const VeString& piece : list)
            EXPECT_EQ(piece.GetCapacity(), piece.GetLength() + 1);
    }
}

TEST(StringEdit, ReplaceTable)
{
    struct Case
    {
        const char* text;
        const char* find;
        const char* with;
        // An end of 0 means no limit. Otherwise a match at end itself still counts: with end 1,
        // the b at index 1 of "abcb" is replaced and the one at index 3 stays.
        int start, end;
        bool caseSensitive, wholeWord;
        const char* expected;
        int capacity; // 0: unchanged
    };
    // Matches are taken from left to right without overlap, so "aaaa" holds "aa" twice. A null
    // replacement deletes the match like an empty one. Shorter results keep the block, while
    // "position posX position" needs 22 characters and the NUL, hence 23.
    const Case cases[] = {
        {"a\\b\\c", "\\", "/", 0, 0, true, false, "a/b/c", 0},
        {"abcb", "b", "xyz", 0, 0, true, false, "axyzcxyz", 9},
        {"axyzcxyz", "xyz", "b", 0, 0, true, false, "abcb", 0},
        {"abcb", "b", "x", 0, 1, true, false, "axcb", 0},
        {"abcb", "b", "x", 2, 0, true, false, "abcx", 0},
        {"abcb", "B", "x", 0, 0, true, false, "abcb", 0},
        {"abcb", "B", "x", 0, 0, false, false, "axcx", 0},
        {"aaaa", "aa", "b", 0, 0, true, false, "bb", 0},
        {"abc", "", "x", 0, 0, true, false, "abc", 0},
        {"abc", nullptr, "x", 0, 0, true, false, "abc", 0},
        {"a-b-c", "-", nullptr, 0, 0, true, false, "abc", 0},
        {"a-b-c", "-", "", 0, 0, true, false, "abc", 0},
        {"pos posX pos", "pos", "p", 0, 0, true, true, "p posX p", 0},
        {"pos posX pos", "pos", "position", 0, 0, true, true, "position posX position", 23},
        {"abcabc", "abc", "xyz", 0, 0, true, false, "xyzxyz", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "'" << c.text << "' '" << (c.find ? c.find : "(null)") << "' -> '"
                                        << (c.with ? c.with : "(null)") << "'");
        VeString s(c.text);
        // Read before the edit, since rows with capacity 0 expect this value again.
        int before = s.GetCapacity();
        s.Replace(c.find, c.with, c.start, c.end, c.caseSensitive, c.wholeWord);
        EXPECT_STREQ(s.GetText(), c.expected);
        EXPECT_EQ(s.GetLength(), int(strlen(c.expected)));
        EXPECT_EQ(s.GetCapacity(), c.capacity ? c.capacity : before);
    }
}

// Growing by exactly the room that is left keeps the block; one more byte
// reallocates to exactly the new length + 1.
TEST(StringEdit, ReplaceGrowthEdge)
{
    VeString s;
    s.Reserve(6, false);
    s = "a.b";
    // Uses 5 of the 6 bytes, so one byte of room is left for the next replacement.
    s.Replace(".", "xy");
    EXPECT_STREQ(s.GetText(), "axyb");
    EXPECT_EQ(s.GetCapacity(), 6);
    s.Replace("y", "yz");
    EXPECT_STREQ(s.GetText(), "axyzb");
    EXPECT_EQ(s.GetCapacity(), 6);
    // The result has 6 characters and needs 7 bytes, one more than the block holds.
    s.Replace("z", "zw");
    EXPECT_STREQ(s.GetText(), "axyzwb");
    EXPECT_EQ(s.GetCapacity(), 7);
}

TEST(StringEdit, InPlaceEdits)
{
    VeString s;
    s.Reserve(7, false);
    s = "ab";
    // The numbers are the position and the count of characters. Both inserts stay within the 7
    // bytes reserved above.
    s.Insert(1, "XYZ", 3);
    EXPECT_STREQ(s.GetText(), "aXYZb");
    EXPECT_EQ(s.GetLength(), 5);
    // Position 5 equals the length, so this insert acts as an append and fills the block to its
    // last byte.
    s.Insert(5, "!", 1);
    EXPECT_STREQ(s.GetText(), "aXYZb!");

    // The rest moves to the front of the same block, and the capacity stays at 7.
    s.EraseFront(2);
    EXPECT_STREQ(s.GetText(), "YZb!");
    EXPECT_EQ(s.GetCapacity(), 7);
    // Erasing the full length is allowed and leaves an empty string that still has its block.
    s.EraseFront(s.GetLength());
    EXPECT_STREQ(s.GetText(), "");
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.GetCapacity(), 7);

    VeString mixed("MiXeD_09\xC9");
    // Only ASCII capitals change: digits, '_' and the byte 0xC9 stay as they are.
    mixed.ToLower();
    EXPECT_STREQ(mixed.GetText(), "mixed_09\xC9");
}

// Sources inside the string's own text.
TEST(StringEdit, EditsFromTheOwnText)
{
    VeString s("a\\b");
    // The replacement is the whole old text, so "a" and "b" end up around a copy of a\b. It must
    // be read as it was before the edit.
    s.Replace("\\", s.GetText());
    EXPECT_STREQ(s.GetText(), "aa\\bb");

    VeString t("x-y");
    // The pattern pointer runs to the NUL, so it means "-y" and not just "-". Pattern and
    // replacement both lie in the text being changed.
    t.Replace(t.GetText() + 1, t.GetText());
    EXPECT_STREQ(t.GetText(), "xx-y");

    VeString u;
    // The room keeps the insert below in the same block, so the source is moved by the edit
    // itself.
    u.Reserve(16, false);
    u = "abcd";
    // Opening a gap of 2 at index 1 moves "bcd" to index 3. Reading the source only then would
    // find "cb" at index 2 and give "acbbcd", so the original "cd" has to be preserved or followed
    // to its new place.
    u.Insert(1, u.GetText() + 2, 2);
    EXPECT_STREQ(u.GetText(), "acdbcd");
}
