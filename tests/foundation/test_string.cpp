/*
 * Pins down what VeString operations leave behind: the text, the length, the capacity and whether
 * the block is a new one. Many tests are tables whose rows pair an input or operation with its
 * result, and the loop below builds fresh strings for each row, so rows do not affect each other.
 * Capacity counts the terminating NUL, so a tight block for four characters is 5. Comparison is
 * checked by a table of fixed results, then by running Compare and the block walks against a plain
 * byte loop on systematic and pseudo-random texts.
 */
#include "foundation/VeMemory.h"
#include "foundation/VeString.h"
#include "foundation/VeStringWalks.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <sys/mman.h>
#include <string>
#include <wchar.h>

namespace {

// A string holding text in a block of the given capacity.
struct Reserved : VeString
{
    Reserved(const char* text, int capacity)
    {
        // Reserve has to come first: with false it drops the text, while the assignment after it
        // keeps a block that is large enough.
        Reserve(capacity, false);
        // The qualified name is needed because the implicit operator= of Reserved hides the
        // inherited ones and takes no const char*.
        VeString::operator=(text);
    }
};

// Takes over the block of a freshly made string, whose capacity is then read.
void Take(VeString& s, VeString made)
{
    // Swapping hands over the block together with its capacity, where an assignment would reuse
    // the block s already has if the text fits. The old block of s goes away with made.
    s.Swap(made);
}

} // namespace

// Every operation's growth rule, read back through the capacity accessor.
TEST(String, GrowthTable)
{
    struct Case
    {
        const char* name;
        const char* start;
        int startCapacity; // 0: as constructed from start
        std::function<void(VeString&)> op;
        const char* text;
        // Expected capacity in bytes, NUL included.
        int capacity;
    };
    // Two growth rules show in the rows. Text operations that need more room take exactly length +
    // 1, while appending a single char doubles the capacity: five chars added to an empty string
    // take it through 1, 2, 4, 4, 8, 8. Assignment, Assign and Append leave a block that is large
    // enough alone, whereas copying, Format and AppendFormat end at length + 1 even if there was
    // room to spare.
    const Case cases[] = {
        {"default", "", 0, [](VeString& s) { Take(s, VeString()); }, "", 1},
        {"from null", "", 0, [](VeString& s) { Take(s, VeString(static_cast<const char*>(nullptr))); }, "", 1},
        {"from empty text", "", 0, [](VeString& s) { Take(s, VeString("")); }, "", 1},
        {"from text", "", 0, [](VeString& s) { Take(s, VeString("abcd")); }, "abcd", 5},
        {"copy drops spare capacity", "abc", 100, [](VeString& s) { Take(s, VeString(s)); }, "abc", 4},
        {"char append on a copy doubles", "abc", 100,
         [](VeString& s) { Take(s, VeString(s)); s += 'd'; }, "abcd", 8},
        {"char append into room", "abc", 6, [](VeString& s) { s += 'd'; }, "abcd", 6},
        {"char append at the brim", "abc", 5, [](VeString& s) { s += 'd'; s += 'e'; }, "abcde", 10},
        {"chars from empty", "", 0, [](VeString& s) { for (char c : std::string("abcde")) s += c; }, "abcde", 8},
        {"text append on a copy", "abc", 100, [](VeString& s) { Take(s, VeString(s)); s += "de"; }, "abcde", 6},
        {"text append into room", "abc", 6, [](VeString& s) { s += "de"; }, "abcde", 6},
        {"text append to the brim", "abc", 5, [](VeString& s) { s += "de"; }, "abcde", 6},
        {"string append", "abc", 0, [](VeString& s) { s += VeString("xy"); }, "abcxy", 6},
        {"append start and count", "ab", 0, [](VeString& s) { s.Append("0123456", 2, 3); }, "ab234", 6},
        {"append count 0 runs to the end", "ab", 0, [](VeString& s) { s.Append("0123", 1); }, "ab123", 6},
        {"append string range", "ab", 0, [](VeString& s) { s.Append(VeString("wxyz"), 1, 2); }, "abxy", 5},
        {"append null and empty", "ab", 0,
         [](VeString& s) {
             // Null and empty sources are equal here: all six calls must leave "ab" in its 3
             // bytes.
             s += static_cast<const char*>(nullptr);
             s += "";
             s += VeString();
             s.Append(static_cast<const char*>(nullptr));
             s.Append("");
             s.Append(VeString());
         },
         "ab", 3},
        {"assign into room", "abcdef", 0, [](VeString& s) { s.Assign("0123456789", 2, 3); }, "234", 7},
        {"assign grows exactly", "abc", 0, [](VeString& s) { s.Assign("0123456789", 1, 3); }, "123", 4},
        {"assign at capacity", "abc", 0, [](VeString& s) { s.Assign("0123456789", 0, 4); }, "0123", 5},
        {"assign count 0 runs to the end", "abc", 0, [](VeString& s) { s.Assign("0123456789", 4); }, "456789", 7},
        {"assign string range", "", 0, [](VeString& s) { s.Assign(VeString("hello"), 1, 3); }, "ell", 4},
        {"assign empty keeps capacity", "abc", 50, [](VeString& s) { s.Assign(""); }, "", 50},
        {"assign null keeps capacity", "abc", 50, [](VeString& s) { s.Assign(static_cast<const char*>(nullptr)); },
         "", 50},
        {"assign empty string keeps capacity", "abc", 50, [](VeString& s) { s.Assign(VeString()); }, "", 50},
        {"assignment keeps capacity", "abc", 50, [](VeString& s) { s = "xy"; }, "xy", 50},
        {"assignment of null", "abc", 50, [](VeString& s) { s = static_cast<const char*>(nullptr); }, "", 50},
        {"assignment of empty string", "abc", 50, [](VeString& s) { s = VeString(); }, "", 50},
        {"assignment at exact fit", "abcd", 0, [](VeString& s) { s = "wxyz"; }, "wxyz", 5},
        {"assignment grows", "a", 0, [](VeString& s) { s = "abcd"; }, "abcd", 5},
        {"string assignment grows", "a", 0, [](VeString& s) { s = VeString("abc"); }, "abc", 4},
        {"format shrinks", "", 100, [](VeString& s) { s.Format("%d-%s", 12, "ab"); }, "12-ab", 6},
        {"format grows", "", 0, [](VeString& s) { s.Format("%d-%s", 12, "ab"); }, "12-ab", 6},
        {"format of empty", "abc", 0, [](VeString& s) { s.Format("%s", ""); }, "", 1},
        {"append format", "ab", 100, [](VeString& s) { s.AppendFormat("%03d", 7); }, "ab007", 6},
        {"append format of nothing", "ab", 100, [](VeString& s) { s.AppendFormat("%s", ""); }, "ab", 3},
        {"string plus text", "", 0, [](VeString& s) { Take(s, VeString("ab") + "cde"); }, "abcde", 6},
        {"text plus string", "", 0, [](VeString& s) { Take(s, "ab" + VeString("cde")); }, "abcde", 6},
        {"null plus string", "", 0, [](VeString& s) { Take(s, static_cast<const char*>(nullptr) + VeString("c")); },
         "c", 2},
        {"string plus string", "ab", 40, [](VeString& s) { Take(s, s + VeString("c")); }, "abc", 4},
        {"string plus empty", "ab", 40, [](VeString& s) { Take(s, s + ""); }, "ab", 3},
        {"string plus char doubles", "abc", 40, [](VeString& s) { Take(s, s + 'd'); }, "abcd", 8},
        {"reserve 0", "abc", 0, [](VeString& s) { s.Reserve(0, true); }, "", 1},
        {"clear", "abc", 40, [](VeString& s) { s.Clear(); }, "", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        VeString s(c.start);
        // Swapping puts the larger block into s, and r then frees the tight one that s was built
        // with.
        if (c.startCapacity)
        {
            Reserved r(c.start, c.startCapacity);
            s.Swap(r);
        }
        // Checks the starting point first, so that a mismatch after c.op comes from the operation
        // and not from the setup.
        ASSERT_EQ(s.GetCapacity(), c.startCapacity ? c.startCapacity : int(strlen(c.start)) + 1);
        c.op(s);
        EXPECT_STREQ(s.GetText(), c.text);
        EXPECT_EQ(s.GetLength(), int(strlen(c.text)));
        EXPECT_EQ(s.GetCapacity(), c.capacity);
    }
}

TEST(String, EmptyStringsOwnTheirBlocks)
{
    // The counter may already be above zero, so only differences from this reading are compared.
    uint32_t before = VeGetCurrentMemoryUsage();
    // Two empty strings of capacity 1 take 2 * (1 + 8) = 18 bytes.
    VeString a, b;
    EXPECT_NE(a.GetText(), b.GetText());
    // Each block is capacity + 8 bytes, counted by the allocator.
    EXPECT_EQ(VeGetCurrentMemoryUsage() - before, 18u);
    {
        // Three characters and the NUL plus 8 make 12 bytes, so the total goes from 18 to 30 and
        // must drop back once c is destroyed.
        VeString c("abc");
        EXPECT_EQ(VeGetCurrentMemoryUsage() - before, 30u);
    }
    EXPECT_EQ(VeGetCurrentMemoryUsage() - before, 18u);
}

// Reserve and Format always install a new block; Reserve keeps the text as far
// as it fits and leaves a length that matches it.
TEST(String, ReserveAndFormatReplaceTheBlock)
{
    VeString s("abcdef");
    // Kept only to compare addresses; the text behind it must not be read once the block has been
    // replaced.
    const char* before = s.GetText();
    // Seven is the capacity "abcdef" already has, so a Reserve that skipped equal sizes would keep
    // the old address.
    s.Reserve(7, true);
    EXPECT_NE(s.GetText(), before);
    EXPECT_STREQ(s.GetText(), "abcdef");
    EXPECT_EQ(s.GetLength(), 6);

    s.Reserve(20, true);
    EXPECT_EQ(s.GetCapacity(), 20);
    EXPECT_STREQ(s.GetText(), "abcdef");
    s += "gh";
    EXPECT_STREQ(s.GetText(), "abcdefgh");
    EXPECT_EQ(s.GetCapacity(), 20);

    // Three bytes hold two characters and the NUL, so "abcdef" is cut to "ab".
    s.Reserve(3, true);
    EXPECT_STREQ(s.GetText(), "ab");
    EXPECT_EQ(s.GetLength(), 2);
    // Shows that the length was cut as well: the new char goes to index 2, where a stale length of
    // 6 would place it beyond the text.
    s += 'c';
    EXPECT_STREQ(s.GetText(), "abc");

    // With false the text is dropped even though it would fit, and the next append starts at index
    // 0.
    s.Reserve(10, false);
    EXPECT_STREQ(s.GetText(), "");
    EXPECT_EQ(s.GetLength(), 0);
    s += "xy";
    EXPECT_STREQ(s.GetText(), "xy");

    before = s.GetText();
    // The text is the same as before and would fit in the 10 bytes, yet Format moves to a tight
    // block of 3.
    s.Format("xy");
    EXPECT_NE(s.GetText(), before);
    EXPECT_EQ(s.GetCapacity(), 3);
}

TEST(String, FormatLongAndFailingOutput)
{
    std::string big(1000, 'q');
    VeString s("head:");
    // The result has 5 + 1000 + 1 + 2 = 1008 characters, far more than the short rows of the
    // growth table produce.
    s.AppendFormat("%s|%d", big.c_str(), 42);
    EXPECT_EQ(std::string(s.GetText()), "head:" + big + "|42");
    EXPECT_EQ(s.GetCapacity(), s.GetLength() + 1);

    // Format returns the string's own text, which is the new block and not the one held before the
    // call.
    const char* r = s.Format("%s%s", big.c_str(), big.c_str());
    EXPECT_EQ(r, s.GetText());
    EXPECT_EQ(s.GetLength(), 2000);
    EXPECT_EQ(s.GetCapacity(), 2001);

    // A character the "C" locale cannot encode makes the formatter fail.
    static const wchar_t wide[] = {0x100, 0};
    // A failed Format does not bring back the old 2000 characters: the string ends up empty in a
    // one-byte block.
    s.Format("%ls", wide);
    EXPECT_STREQ(s.GetText(), "");
    EXPECT_EQ(s.GetCapacity(), 1);
    s = "ab";
    // A failed AppendFormat keeps the text it was to extend. The capacity of 3 comes from the
    // assignment before it, which had to grow the one-byte block.
    s.AppendFormat("%ls", wide);
    EXPECT_STREQ(s.GetText(), "ab");
    EXPECT_EQ(s.GetCapacity(), 3);
}

// Sources inside the string's own text, with and without a new block.
TEST(String, SourcesInsideTheOwnText)
{
    struct Case
    {
        const char* name;
        std::function<void(VeString&)> op;
        const char* expected;
    };
    // The numbers after the source are a start and a count, and without a count the range runs to
    // the end: start 2 and count 3 pick "cde", start 4 alone picks "ef".
    const Case cases[] = {
        {"append own tail", [](VeString& s) { s.Append(s.GetText() + 1); }, "abcdefbcdef"},
        {"append own range", [](VeString& s) { s.Append(s.GetText(), 2, 3); }, "abcdefcde"},
        {"add own text", [](VeString& s) { s += s.GetText(); }, "abcdefabcdef"},
        {"add itself", [](VeString& s) { s += s; }, "abcdefabcdef"},
        {"append itself", [](VeString& s) { s.Append(s, 4); }, "abcdefef"},
        {"assign own middle", [](VeString& s) { s.Assign(s.GetText(), 1, 3); }, "bcd"},
        {"assign own tail", [](VeString& s) { s.Assign(s.GetText(), 2); }, "cdef"},
        {"assign itself", [](VeString& s) { s.Assign(s, 3); }, "def"},
        {"assign own text", [](VeString& s) { s = s.GetText() + 2; }, "cdef"},
        {"assign to itself", [](VeString& s) { s = s; }, "abcdef"},
        {"format own text", [](VeString& s) { s.Format("%s-%s", s.GetText(), s.GetText() + 4); }, "abcdef-ef"},
        {"append format own text", [](VeString& s) { s.AppendFormat("[%s]", s.GetText()); }, "abcdef[abcdef]"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A tight block of 7 bytes, which the appends outgrow: the source must be copied before
        // the old block is released.
        VeString exact("abcdef");
        c.op(exact);
        EXPECT_STREQ(exact.GetText(), c.expected);
        EXPECT_EQ(exact.GetLength(), int(strlen(c.expected)));

        // Even the longest result, 14 characters, fits in 64 bytes, so Append and Assign have
        // overlapping source and target. In "add own text" the first byte written lands on the NUL
        // that ends the source, so the source length must be known beforehand. The Format rows get
        // a new block here too.
        Reserved roomy("abcdef", 64);
        c.op(roomy);
        EXPECT_STREQ(roomy.GetText(), c.expected);
    }
}

TEST(String, CompareTable)
{
    struct Case
    {
        const char* self;
        const char* arg;
        bool caseSensitive;
        // The sign tells where the argument stands relative to the string, the reverse of
        // strcmp(self, arg): "abc" compared with "ab" gives -1 because the argument sorts first.
        int expected;
    };
    // A null argument differs from an empty one: against an empty string, null gives 1 and ""
    // gives 0.
    const Case cases[] = {
        {"abc", "abc", true, 0},
        {"abc", "ab", true, -1},
        {"abc", "abd", true, 1},
        {"abd", "abc", true, -1},
        {"ab", "abc", true, 1},
        {"abc", "ABC", true, -1},
        {"abc", "ABC", false, 0},
        {"AbC", "aBc", false, 0},
        {"abc", "ABD", false, 1},
        {"", nullptr, true, 1},
        {"", "", true, 0},
        {"", "a", true, 1},
        {"a", "", true, -1},
        // Bytes above 0x7F are negative and sort before ASCII.
        {"a", "\xE9", true, -1},
        {"\xE9", "a", true, 1},
        // The "C" locale folds no byte above 0x7F.
        {"\xE9", "\xC9", false, -1},
        // Folding happens before the order is taken: 'A' < '[' < 'a'.
        {"[", "a", false, -1},
        {"[", "a", true, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.self) + " vs " + (c.arg ? c.arg : "(null)"));
        EXPECT_EQ(VeString(c.self).Compare(c.arg, c.caseSensitive), c.expected);
    }
}

namespace {
// The compare rule, one byte at a time.
int ReferenceCompare(const char* self, const char* arg, bool caseSensitive)
{
    // No length is needed, since the first NUL on either side ends the loop. Both texts must be
    // non-null.
    for (size_t i = 0;; ++i)
    {
        // The bytes are widened as unsigned because toupper accepts no negative value other than
        // EOF.
        int a = static_cast<unsigned char>(arg[i]), b = static_cast<unsigned char>(self[i]);
        // The end of the argument is tested first: both ending together means equal, and an
        // argument that is a proper prefix sorts before the string.
        if (a == 0)
            return b == 0 ? 0 : -1;
        if (b == 0)
            return 1;
        if (!caseSensitive)
        {
            a = toupper(a);
            b = toupper(b);
        }
        // The order uses signed bytes, so 0xE9 counts as -23 and sorts before 'a' at 97.
        if (a != b)
            return static_cast<signed char>(a) < static_cast<signed char>(b) ? -1 : 1;
    }
}

// Compare and every block walk this processor can run (Compare takes only
// the widest) agree with the byte rule.
void ExpectCompare(const VeString& self, const char* text, bool caseSensitive)
{
    const int expected = ReferenceCompare(self.GetText(), text, caseSensitive);
    EXPECT_EQ(self.Compare(text, caseSensitive), expected);
    static VeStringWalkPair walks[kVeStringBlockWalks];
    // Fills walks once, on the first call. Only the first count entries are used, as the array is
    // sized for the full set of walks.
    static const int count = VeStringBlockWalks(walks);
    for (int i = 0; i < count; ++i)
    {
        VeStringWalk walk = caseSensitive ? walks[i].exact : walks[i].folded;
        // A walk takes the argument first and the string second, opposite to ReferenceCompare;
        // swapping them would flip the sign of unequal results.
        EXPECT_EQ(walk(text, self.GetText()), expected) << walks[i].name;
    }
}
} // namespace

// Long texts with the first difference at every position, in every kind of
// byte, also where the argument ends right at a page boundary.
TEST(String, CompareAgreesWithTheByteRule)
{
    // The 0 does not replace a character but ends the argument early at that position.
    const char variants[] = {'a', 'A', 'b', 'B', '[', '`', '\xE9', '\x7F', 0};
    // The lengths lie just below, on and just above 16 and 32, and 70 adds a longer text that is a
    // multiple of neither.
    const int lengths[] = {1, 15, 16, 17, 31, 32, 33, 70};
    // Two pages, the second one unreadable: a read past the argument's page faults.
    char* page = static_cast<char*>(mmap(nullptr, 2 * 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(page, MAP_FAILED);
    ASSERT_EQ(mprotect(page + 4096, 4096, PROT_NONE), 0);
    for (int length : lengths)
        for (int at = 0; at <= length; ++at)
            for (char v : variants)
                for (int where = 0; where < 2; ++where)
                {
                    std::string base;
                    for (int i = 0; i < length; ++i)
                        base += char('a' + i % 26);
                    std::string other = base;
                    // At the position past the end the variant is appended, which makes the
                    // argument one longer; a 0 there leaves the two texts equal.
                    if (at < length)
                        other[at] = v;
                    else if (v)
                        other += v;
                    // Cuts at the planted NUL. Without one, find returns npos and substr keeps the
                    // whole text.
                    std::string arg = other.substr(0, other.find('\0'));
                    // The argument at the start of the page, or with its NUL as
                    // the page's last byte.
                    char* text = where == 0 ? page : page + 4096 - arg.size() - 1;
                    // With 15 characters and where at 1, the text starts at offset 4096 - 15 - 1 =
                    // 4080 and its NUL is byte 4095, the last readable one.
                    memcpy(text, arg.c_str(), arg.size() + 1);
                    VeString self(base.c_str());
                    for (bool cs : {true, false})
                    {
                        // The variant is printed as a number because NUL and 0xE9 are not readable
                        // as characters.
                        SCOPED_TRACE(testing::Message() << length << " at " << at << " v " << int(v) << " cs " << cs);
                        ExpectCompare(self, text, cs);
                        // The roles are reversed here, so the longer or changed text is also tried
                        // as the string itself.
                        ExpectCompare(VeString(text), base.c_str(), cs);
                    }
                }
    munmap(page, 2 * 4096);
}

TEST(String, Equality)
{
    // Spare capacity plays no part in equality: 4 bytes against 30.
    EXPECT_TRUE(VeString("abc") == Reserved("abc", 30));
    EXPECT_FALSE(VeString("abc") == VeString("abC"));
    EXPECT_FALSE(VeString("ab") == VeString("abc"));
    EXPECT_TRUE(VeString() == VeString(""));
    EXPECT_TRUE(VeString("a") != VeString("b"));
    // Bytes after a NUL inside the length count too.
    VeString a("x"), b("x");
    // The char overload stores a NUL like any other byte and counts it, so the lengths reach 3
    // although GetText read as a C string shows just "x" for both.
    a += '\0';
    a += 'y';
    b += '\0';
    b += 'z';
    EXPECT_EQ(a.GetLength(), 3);
    EXPECT_FALSE(a == b);
}

TEST(String, PairAndSwap)
{
    VeStringPair p(VeString("stream"), VeString("POSITION"));
    VeStringPair q = p;
    // Changing the copy must leave p alone, so the pair's strings cannot share a block.
    q.first += "2";
    EXPECT_STREQ(p.first.GetText(), "stream");
    EXPECT_STREQ(q.first.GetText(), "stream2");
    EXPECT_STREQ(q.second.GetText(), "POSITION");

    VeString a("one"), b("three");
    a.Swap(b);
    EXPECT_STREQ(a.GetText(), "three");
    EXPECT_STREQ(b.GetText(), "one");
    // Capacity travels with the block: b now has the 4 bytes made for "one", not the 6 made for
    // "three".
    EXPECT_EQ(b.GetCapacity(), 4);
}

// Random texts of letters of both cases, punctuation next to the letters and
// bytes above 0x7F, mostly equal up to a late difference so the compare runs
// over several blocks before it stops.
TEST(String, CompareAgreesOnRandomTexts)
{
    const char alphabet[] = "aAzZmM@[`{_\x7F\x80\xC9\xE9\xFF";
    // A fixed seed makes each run produce the same texts, so the n in a failure message can be
    // reproduced.
    unsigned seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        // The upper bits are used because the low bits of such a generator repeat after short
        // periods.
        return seed >> 16;
    };
    for (int n = 0; n < 3000; ++n)
    {
        int length = int(next() % 90);
        std::string a, b;
        for (int i = 0; i < length; ++i)
        {
            // The - 1 leaves out the literal's own NUL, which would end a text early.
            char c = alphabet[next() % (sizeof(alphabet) - 1)];
            a += c;
            // Mostly the same letter, sometimes in the other case, rarely another byte.
            unsigned pick = next() % 16;
            // Of 16 picks, 1 draws a fresh byte, 5 flip bit 0x20 and 10 keep the byte. The flip
            // swaps the case of letters but also turns '[' into '{' and '@' into '`', pairs that
            // folding must not treat as equal.
            b += pick == 0 ? alphabet[next() % (sizeof(alphabet) - 1)] : pick < 6 ? char(c ^ 0x20) : c;
        }
        // About one text in four is cut to a random length from 0 to its full size, so that the
        // ends differ too.
        if (next() % 4 == 0)
            b.resize(next() % (b.size() + 1));
        VeString self(a.c_str());
        for (bool cs : {true, false})
        {
            SCOPED_TRACE(testing::Message() << n << " cs " << cs);
            ExpectCompare(self, b.c_str(), cs);
        }
    }
}
