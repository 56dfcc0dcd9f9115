#pragma once
// The engine's string: a byte string with an explicit length, always
// NUL-terminated. The object is one pointer to the text, which follows an
// 8-byte header {int32 capacity including the NUL, int32 length} in the same
// heap block. Every string owns its block, the empty one included.
//
// Appends grow the block to exactly the size they need; only the
// single-character append doubles the capacity. Format and Reserve always
// install a new block.

#include <cstdarg>
#include <cstdint>
#include <cstring>

template <class T>
class VeList;
class VeString;
typedef VeList<VeString> VeStringList;

class VeString
{
public:
    VeString();
    VeString(const char* text);
    VeString(const VeString& other);
    ~VeString();

    // Text and header of the block.
    const char* GetText() const { return m_text; }
    int GetLength() const { return Head()->length; }
    int GetCapacity() const { return Head()->capacity; }
    bool IsEmpty() const { return Head()->length == 0; }
    char operator[](int i) const { return m_text[i]; }

    // Installs a new block of exactly 'capacity' bytes (a fresh empty block for
    // 0). With keep the old text is carried over as far as it fits.
    void Reserve(int capacity, bool keep);
    // Frees the block and installs a fresh empty one.
    void Clear();
    // Exchanges the blocks of two strings.
    void Swap(VeString& other);

    VeString& operator=(const char* text);
    VeString& operator=(const VeString& other);
    // Copies count characters from text + start (count 0: to the end).
    void Assign(const char* text, int start = 0, int count = 0);
    void Assign(const VeString& other, int start = 0, int count = 0);

    VeString& operator+=(const char* text);
    VeString& operator+=(const VeString& other);
    VeString& operator+=(char c)
    {
        Header* h = Head();
        int len = h->length;
        if (h->capacity > len + 1)
        {
            char* t = m_text;
            t[len] = c;
            t[len + 1] = 0;
            h->length = len + 1;
        }
        else
        {
            GrowAppend(c);
        }
        return *this;
    }
    // Appends count characters from text + start (count 0: to the end).
    void Append(const char* text, int start = 0, int count = 0);
    void Append(const VeString& other, int start = 0, int count = 0);

    // printf-style output replacing the text; returns the text.
    const char* Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // printf-style output appended to the text.
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool operator==(const VeString& other) const
    {
        int n = GetLength();
        return n == other.GetLength() && memcmp(m_text, other.m_text, n) == 0;
    }
    bool operator!=(const VeString& other) const { return !(*this == other); }
    // 0 when equal; otherwise the sign of "text minus this string", bytes taken
    // as signed 8-bit values. A null text gives 1.
    int Compare(const char* text, bool caseSensitive = true) const
    {
        return text ? s_compareWalks[caseSensitive](text, m_text) : 1;
    }

    // Searching, editing and conversion. Searches return -1 when nothing is
    // found; a negative or too large start finds nothing.
    int Find(const VeString& text, int start = 0, bool caseSensitive = true) const;
    int Find(const char* text, int start = 0, bool caseSensitive = true) const;
    // Like Find, but only occurrences not joined to a word character ('A'-'Z',
    // and 0x5F-0x7F, which holds '_' and 'a'-'z') on either side.
    int FindWholeWord(const char* word, int start = 0, bool caseSensitive = true) const;
    int FindFirstOf(const char* chars, int start = 0, bool caseSensitive = true) const;
    // Scans down from start (-1: the last character) to 0.
    int FindLastOf(const char* chars, int start = -1, bool caseSensitive = true) const;
    // The whole text as a number (an 'l'/'L' resp. 'f'/'F' suffix is allowed);
    // false leaves *out untouched. Out-of-range values are clamped.
    bool ToInt(int* out, int base = 10) const;
    bool ToFloat(float* out) const;
    // The pieces between separators, empty pieces included.
    VeStringList Split(const VeString& separator, bool caseSensitive = true) const;
    // Replaces the occurrences of find that start at or after start and not
    // beyond end (0: the length); grows to exactly the new length if needed.
    void Replace(const char* find, const char* with, int start = 0, int end = 0, bool caseSensitive = true,
                 bool wholeWord = false);
    // Opens count characters at index and copies them from text. The caller
    // makes sure that the capacity is at least length + count + 1.
    void Insert(int index, const char* text, int count);
    // Removes the first count characters (count <= length); the capacity stays.
    void EraseFront(int count);
    void ToLower();

private:
    struct Header
    {
        int32_t capacity;
        int32_t length;
    };

    Header* Head() const { return reinterpret_cast<Header*>(m_text) - 1; }
    // A new block of the given capacity with an empty text; the caller frees
    // the old block once it has copied what it needs from it.
    static char* NewBlock(int capacity, int length);
    static void FreeBlock(char* text);
    // Replaces the text after its first keep bytes with the formatted text.
    void FormatAfter(int keep, const char* format, va_list args);
    // toupper and tolower of every byte value.
    static const unsigned char* UpperTable();
    static const unsigned char* LowerTable();
    // A block of the given capacity holding a followed by b.
    VeString(int capacity, const char* a, int al, const char* b, int bl);
    friend VeString operator+(const VeString& a, const char* b);
    friend VeString operator+(const char* a, const VeString& b);
    friend VeString operator+(const VeString& a, const VeString& b);
    friend VeString operator+(const VeString& a, char c);

    // Whether p points into this string's block.
    bool InBlock(const char* p) const
    {
        uintptr_t at = reinterpret_cast<uintptr_t>(p), text = reinterpret_cast<uintptr_t>(m_text);
        return at >= text && at < text + uintptr_t(GetCapacity());
    }

    // The compare walks over two texts: [0] folds the case, [1] does not.
    typedef int (*CompareWalk)(const char* x, const char* y);
    static CompareWalk s_compareWalks[2];
    // Installs the block walks that the processor and the case tables allow;
    // run once during start-up.
    static bool ChooseCompareWalks();
    static const bool s_compareWalksChosen;

    void GrowAppend(char c);
    void AppendBytes(const char* bytes, int count);
    void AssignBytes(const char* bytes, int count);

    char* m_text;
};

VeString operator+(const VeString& a, const char* b);
VeString operator+(const char* a, const VeString& b);
VeString operator+(const VeString& a, const VeString& b);
VeString operator+(const VeString& a, char c);

// Two strings kept together: stream and texture bindings, morph names.
struct VeStringPair
{
    VeStringPair() {}
    VeStringPair(const VeString& a, const VeString& b) : first(a), second(b) {}
    VeString first;
    VeString second;
};

// Split's result type, complete for every user of this header.
#include "foundation/VeList.h"
