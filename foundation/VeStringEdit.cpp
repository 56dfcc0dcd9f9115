// Searching, in-place editing, splitting and number conversion of VeString.
// Everything works on bytes; letters fold only through toupper and tolower.

#include "foundation/VeArray.h"
#include "foundation/VeList.h"
#include "foundation/VeString.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace
{
// 'A'-'Z' and every byte from '_' to 0x7F; digits are not word characters.
inline bool IsWordChar(char c)
{
    // Bytes above 0x7F fail both ranges, so a multi-byte letter beside a match does not join it.
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 0x5F && u <= 0x7F);
}

// Numbers are read the "C" way whatever the process locale says.
locale_t CLocale()
{
    // Created on the first call and kept from then on. newlocale returns 0 when it fails, and
    // ToInt and ToFloat then use strtol and strtod, which follow the current locale.
    static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}
} // namespace

int VeString::Find(const VeString& text, int start, bool caseSensitive) const
{
    return Find(text.m_text, start, caseSensitive);
}

// Returns the lowest position at or after start where text matches, or -1. An empty or null text
// matches nowhere, so Split by an empty separator gives the whole string as one piece.
int VeString::Find(const char* text, int start, bool caseSensitive) const
{
    int len = GetLength();
    // As unsigned, a negative start becomes a huge value, so one comparison rejects both ends of
    // the range.
    if (len == 0 || !text || !*text || unsigned(start) >= unsigned(len))
        return -1;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(m_text);
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
    if (caseSensitive)
    {
        for (int p = start; p < len; ++p)
        {
            int i = 0;
            // The closing zero of the string differs from any non-zero t[i], so a match running
            // over the end stops there without a length test.
            while (t[i] && s[p + i] == t[i])
                ++i;
            if (!t[i])
                return p;
        }
        return -1;
    }
    const unsigned char* upper = UpperTable();
    for (int p = start; p < len; ++p)
    {
        int i = 0;
        while (t[i] && s[p + i] && upper[s[p + i]] == upper[t[i]])
            ++i;
        if (!t[i])
            return p;
    }
    return -1;
}

int VeString::FindWholeWord(const char* word, int start, bool caseSensitive) const
{
    if (!word)
        return -1;
    int len = GetLength();
    int wordLength = int(strlen(word));
    for (;;)
    {
        int p = Find(word, start, caseSensitive);
        if (p < 0)
            return -1;
        // The ends of the text count as word borders. For "cat" in "concat cat", position 3 is
        // rejected because 'n' stands before it; position 7 has a space before it and the end
        // after it, so it is returned.
        bool joinedBefore = p >= 1 && IsWordChar(m_text[p - 1]);
        bool joinedAfter = p + wordLength < len && IsWordChar(m_text[p + wordLength]);
        if (!joinedBefore && !joinedAfter)
            return p;
        start += wordLength;
        if (start >= len - 1)
            return -1;
    }
}

int VeString::FindFirstOf(const char* chars, int start, bool caseSensitive) const
{
    int len = GetLength();
    if (len == 0 || !chars || !*chars || unsigned(start) >= unsigned(len))
        return -1;
    const unsigned char* upper = UpperTable();
    // Each position is tried against the whole set before the next, so the order of chars does not
    // affect the result.
    for (int i = start; i < len; ++i)
    {
        unsigned char c = static_cast<unsigned char>(m_text[i]);
        for (const unsigned char* k = reinterpret_cast<const unsigned char*>(chars); *k; ++k)
            if (caseSensitive ? c == *k : upper[c] == upper[*k])
                return i;
    }
    return -1;
}

int VeString::FindLastOf(const char* chars, int start, bool caseSensitive) const
{
    int len = GetLength();
    if (len == 0 || !chars || !*chars)
        return -1;
    // Unlike in FindFirstOf, a start outside the text is no failure: the backward search then
    // begins at the last byte.
    if (start < 0 || start >= len)
        start = len - 1;
    const unsigned char* upper = UpperTable();
    for (int i = start; i >= 0; --i)
    {
        unsigned char c = static_cast<unsigned char>(m_text[i]);
        for (const unsigned char* k = reinterpret_cast<const unsigned char*>(chars); *k; ++k)
            if (caseSensitive ? c == *k : upper[c] == upper[*k])
                return i;
    }
    return -1;
}

bool VeString::ToInt(int* out, int base) const
{
    int len = GetLength();
    if (len == 0)
        return false;
    char* end = nullptr;
    locale_t c = CLocale();
    long value = c ? strtol_l(m_text, &end, base, c) : strtol(m_text, &end, base);
    const char* last = m_text + len;
    // The number must reach the very end of the text, save for one suffix letter: "12L" gives 12,
    // "12x" and "12 " fail. On failure out is left untouched; a null out only tests the text.
    if (end != last && !(end + 1 == last && (*end == 'l' || *end == 'L')))
        return false;
    // long is wider than int here: clamp the way a 32-bit strtol would.
    if (value > INT_MAX)
        value = INT_MAX;
    else if (value < INT_MIN)
        value = INT_MIN;
    if (out)
        *out = int(value);
    return true;
}

bool VeString::ToFloat(float* out) const
{
    int len = GetLength();
    if (len == 0)
        return false;
    char* end = nullptr;
    locale_t c = CLocale();
    double value = c ? strtod_l(m_text, &end, c) : strtod(m_text, &end);
    const char* last = m_text + len;
    if (end != last && !(end + 1 == last && (*end == 'f' || *end == 'F')))
        return false;
    if (out)
    {
        // The narrowing rounds to the nearest float: values up to half a unit
        // above the largest float still round to it (its printed forms lie
        // there), values from that boundary on give an infinity.
        const double largest = 3.4028234663852886e38;  // FLT_MAX
        const double boundary = 3.4028235677973366e38; // FLT_MAX + half its last unit
        const double magnitude = std::fabs(value);
        // Converting a double beyond the float range is not defined by the language, so both cases
        // above FLT_MAX are assigned by hand: 3.4028235e38 becomes FLT_MAX and 1e39 an infinity.
        // Infinities and NaN from strtod take the plain cast.
        if (std::isfinite(value) && magnitude >= boundary)
            *out = value > 0 ? HUGE_VALF : -HUGE_VALF;
        else if (std::isfinite(value) && magnitude > largest)
            *out = value > 0 ? FLT_MAX : -FLT_MAX;
        else
            *out = float(value);
    }
    return true;
}

VeStringList VeString::Split(const VeString& separator, bool caseSensitive) const
{
    VeStringList pieces;
    int len = GetLength();
    int sepLength = separator.GetLength();
    int p = 0;
    for (;;)
    {
        // Empty pieces are kept: "a,,b" gives "a", "" and "b". After a trailing separator p equals
        // len, Find returns -1 and a last empty piece is added, so there is one piece more than
        // separators found.
        int i = Find(separator, p, caseSensitive);
        bool last = i < 0;
        if (last)
            i = len;
        int n = i > p ? i - p : 0;
        pieces.PushBack(VeString(n + 1, m_text + p, n, nullptr, 0));
        if (last)
            return pieces;
        p = i + sepLength;
    }
}

void VeString::Replace(const char* find, const char* with, int start, int end, bool caseSensitive, bool wholeWord)
{
    // Texts inside this string's own block are copied first: the rewrite below
    // moves and may reallocate that block.
    VeString findCopy, withCopy;
    if (find && InBlock(find))
    {
        findCopy = find;
        find = findCopy.m_text;
    }
    if (with && InBlock(with))
    {
        withCopy = with;
        with = withCopy.m_text;
    }

    int len = GetLength();
    if (end == 0)
        end = len;
    int n = find ? int(strlen(find)) : 0;
    int m = with ? int(strlen(with)) : 0;

    // All matches are located before anything is written, because their number fixes the new
    // length and the direction of the moves.
    VeArray<int> found;
    for (int from = start;;)
    {
        int p = wholeWord ? FindWholeWord(find, from, caseSensitive) : Find(find, from, caseSensitive);
        // end limits where a match may begin, not where it finishes: one starting exactly at end
        // is still replaced.
        if (p < 0 || p > end)
            break;
        found.PushBack(p);
        // Matches never overlap: "aa" is found once in "aaa", at 0. The search sees only the old
        // text, so replacing "a" with "aa" does not feed on its own output.
        from = p + n;
    }
    int count = int(found.GetCount());
    if (count == 0)
        return;

    int newLength = len + (m - n) * count;
    // The capacity has to cover the closing zero too, hence >= and the extra byte. m_text is read
    // only afterwards, as Reserve may move the block.
    if (newLength >= GetCapacity())
        Reserve(newLength + 1, true);
    char* t = m_text;
    if (m <= n)
    {
        // Shorter or equal: first to last, each piece moving down.
        int w = 0, r = 0;
        // w is the write position and r the read position in the old text; w never passes r, so
        // unread bytes survive. Turning "--" into "+" in "a--b--c" finds 1 and 4, and w ends at 4,
        // where the tail "c" goes.
        for (int k = 0; k < count; ++k)
        {
            int p = found[uint32_t(k)];
            memmove(t + w, t + r, size_t(p - r));
            w += p - r;
            // A null replacement counts as empty and deletes the matches; the test keeps the null
            // pointer away from memcpy.
            if (m)
                memcpy(t + w, with, size_t(m));
            w += m;
            r = p + n;
        }
        memmove(t + w, t + r, size_t(len - r));
    }
    else
    {
        // Longer: last to first, each piece moving up.
        int w = newLength, r = len;
        // Going backwards, writes land only on bytes already moved. For "a-b" with "-" made "==",
        // w starts at 4, "b" moves to 3 and "==" goes to 1. w then equals the first match, so the
        // text before it stays put.
        for (int k = count - 1; k >= 0; --k)
        {
            int p = found[uint32_t(k)];
            int tail = r - (p + n);
            w -= tail;
            memmove(t + w, t + p + n, size_t(tail));
            w -= m;
            memcpy(t + w, with, size_t(m));
            r = p;
        }
    }
    t[newLength] = 0;
    Head()->length = newLength;
}

// The caller must pass an index from 0 to the length and have reserved room for the longer text
// and its closing zero; neither is checked here.
void VeString::Insert(int index, const char* text, int count)
{
    if (count <= 0)
        return;
    // A source inside the text would move with the tail.
    VeString copy;
    if (InBlock(text))
    {
        copy.AssignBytes(text, count);
        text = copy.m_text;
    }
    int len = GetLength();
    // The tail moves first to open the gap; the ranges may overlap, hence memmove.
    memmove(m_text + index + count, m_text + index, size_t(len - index));
    memcpy(m_text + index, text, size_t(count));
    m_text[len + count] = 0;
    Head()->length = len + count;
}

// count must lie between 0 and the length; the capacity is left as it is.
void VeString::EraseFront(int count)
{
    int len = GetLength();
    memmove(m_text, m_text + count, size_t(len - count));
    m_text[len - count] = 0;
    Head()->length = len - count;
}

void VeString::ToLower()
{
    const unsigned char* lower = LowerTable();
    int len = GetLength();
    // The mapping is byte for byte, so the length and the closing zero stay valid.
    for (int i = 0; i < len; ++i)
        m_text[i] = static_cast<char>(lower[static_cast<unsigned char>(m_text[i])]);
}
