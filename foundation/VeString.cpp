// Storage, assignment, appending, formatting and comparison of VeString.
//
// Whenever an operation needs a new block it builds the new text completely
// before it frees the old block, so a source that points into the string's own
// text (s.Append(s.GetText() + 1), s.Format("%s", s.GetText())) stays valid
// while it is read.

#include "foundation/VeString.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <new>

namespace
{
// Case folding through the run-time library, looked up once per byte value.
struct CaseTables
{
    unsigned char upper[256];
    unsigned char lower[256];
    CaseTables()
    {
        for (int c = 0; c < 256; ++c)
        {
            upper[c] = static_cast<unsigned char>(toupper(c));
            lower[c] = static_cast<unsigned char>(tolower(c));
        }
    }
};

const CaseTables& Tables()
{
    static const CaseTables tables;
    return tables;
}
} // namespace

const unsigned char* VeString::UpperTable()
{
    return Tables().upper;
}

const unsigned char* VeString::LowerTable()
{
    return Tables().lower;
}

char* VeString::NewBlock(int capacity, int length)
{
    char* block = static_cast<char*>(::operator new(size_t(unsigned(capacity)) + sizeof(Header)));
    new (block) Header{capacity, length};
    char* text = block + sizeof(Header);
    text[0] = 0;
    return text;
}

void VeString::FreeBlock(char* text)
{
    ::operator delete(text - sizeof(Header));
}

VeString::VeString() : m_text(NewBlock(1, 0))
{
}

VeString::VeString(const char* text)
{
    int n = text ? int(strlen(text)) : 0;
    m_text = NewBlock(n + 1, n);
    memcpy(m_text, text ? text : "", size_t(n) + 1);
}

VeString::VeString(const VeString& other)
{
    int n = other.GetLength();
    m_text = NewBlock(n + 1, n);
    memcpy(m_text, other.m_text, size_t(n));
    m_text[n] = 0;
}

VeString::VeString(int capacity, const char* a, int al, const char* b, int bl)
{
    m_text = NewBlock(capacity, al + bl);
    if (al > 0)
        memcpy(m_text, a, size_t(al));
    if (bl > 0)
        memcpy(m_text + al, b, size_t(bl));
    m_text[al + bl] = 0;
}

VeString::~VeString()
{
    FreeBlock(m_text);
}

void VeString::Reserve(int capacity, bool keep)
{
    char* old = m_text;
    if (capacity == 0)
    {
        m_text = NewBlock(1, 0);
    }
    else
    {
        // The length always describes the text that is really there: nothing
        // without keep, the part that fits with it.
        int kept = 0;
        if (keep)
        {
            kept = Head()->length;
            if (kept > capacity - 1)
                kept = capacity - 1;
        }
        m_text = NewBlock(capacity, kept);
        memcpy(m_text, old, size_t(kept));
        m_text[kept] = 0;
    }
    FreeBlock(old);
}

void VeString::Clear()
{
    FreeBlock(m_text);
    m_text = NewBlock(1, 0);
}

void VeString::Swap(VeString& other)
{
    char* t = m_text;
    m_text = other.m_text;
    other.m_text = t;
}

void VeString::AssignBytes(const char* bytes, int count)
{
    if (count <= 0)
    {
        m_text[0] = 0;
        Head()->length = 0;
        return;
    }
    if (GetCapacity() <= count)
    {
        char* old = m_text;
        m_text = NewBlock(count + 1, count);
        memcpy(m_text, bytes, size_t(count));
        FreeBlock(old);
    }
    else
    {
        memmove(m_text, bytes, size_t(count));
        Head()->length = count;
    }
    m_text[count] = 0;
}

VeString& VeString::operator=(const char* text)
{
    AssignBytes(text, text ? int(strlen(text)) : 0);
    return *this;
}

VeString& VeString::operator=(const VeString& other)
{
    if (&other != this)
        AssignBytes(other.m_text, other.GetLength());
    return *this;
}

void VeString::Assign(const char* text, int start, int count)
{
    if (!text || !*text)
    {
        AssignBytes(nullptr, 0);
        return;
    }
    if (count == 0)
        count = int(strlen(text)) - start;
    AssignBytes(text + start, count);
}

void VeString::Assign(const VeString& other, int start, int count)
{
    if (count == 0)
        count = other.GetLength() - start;
    AssignBytes(other.m_text + start, other.IsEmpty() ? 0 : count);
}

void VeString::AppendBytes(const char* bytes, int count)
{
    if (count <= 0)
        return;
    int len = GetLength();
    int total = len + count;
    if (GetCapacity() <= total)
    {
        char* old = m_text;
        m_text = NewBlock(total + 1, total);
        memcpy(m_text, old, size_t(len));
        memcpy(m_text + len, bytes, size_t(count));
        FreeBlock(old);
    }
    else
    {
        memmove(m_text + len, bytes, size_t(count));
        Head()->length = total;
    }
    m_text[total] = 0;
}

void VeString::GrowAppend(char c)
{
    int len = GetLength();
    int cap = GetCapacity();
    char* old = m_text;
    m_text = NewBlock(cap ? 2 * cap : 2, len + 1);
    memcpy(m_text, old, size_t(len));
    m_text[len] = c;
    m_text[len + 1] = 0;
    FreeBlock(old);
}

VeString& VeString::operator+=(const char* text)
{
    if (text)
        AppendBytes(text, int(strlen(text)));
    return *this;
}

VeString& VeString::operator+=(const VeString& other)
{
    AppendBytes(other.m_text, other.GetLength());
    return *this;
}

void VeString::Append(const char* text, int start, int count)
{
    if (!text || !*text)
        return;
    if (count == 0)
        count = int(strlen(text)) - start;
    AppendBytes(text + start, count);
}

void VeString::Append(const VeString& other, int start, int count)
{
    if (other.IsEmpty())
        return;
    if (count == 0)
        count = other.GetLength() - start;
    AppendBytes(other.m_text + start, count);
}

namespace
{
// Short results are formatted once into this buffer; longer ones are measured
// here and formatted again into their block.
const int kFormatBuffer = 256;
} // namespace

const char* VeString::Format(const char* format, ...)
{
    char buffer[kFormatBuffer];
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    int n = vsnprintf(buffer, sizeof(buffer), format, measure);
    va_end(measure);

    char* old = m_text;
    char* text = NewBlock(n > 0 ? n + 1 : 1, 0);
    if (n > 0)
    {
        if (n < kFormatBuffer)
            memcpy(text, buffer, size_t(n) + 1);
        else
            vsnprintf(text, size_t(n) + 1, format, args);
    }
    va_end(args);
    m_text = text;
    Head()->length = int(strlen(text));
    FreeBlock(old);
    return m_text;
}

void VeString::AppendFormat(const char* format, ...)
{
    char buffer[kFormatBuffer];
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    int n = vsnprintf(buffer, sizeof(buffer), format, measure);
    va_end(measure);
    if (n < 0)
        n = 0;

    int len = GetLength();
    char* old = m_text;
    char* text = NewBlock(len + n + 1, 0);
    memcpy(text, old, size_t(len));
    text[len] = 0;
    if (n > 0)
    {
        if (n < kFormatBuffer)
            memcpy(text + len, buffer, size_t(n) + 1);
        else
            vsnprintf(text + len, size_t(n) + 1, format, args);
    }
    va_end(args);
    m_text = text;
    Head()->length = int(strlen(text));
    FreeBlock(old);
}

int VeString::Compare(const char* text, bool caseSensitive) const
{
    if (!text)
        return 1;
    const unsigned char* a = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(m_text);
    const unsigned char* upper = caseSensitive ? nullptr : UpperTable();
    for (;; ++a, ++b)
    {
        unsigned char ca = *a, cb = *b;
        if (ca == cb)
        {
            if (ca == 0)
                return 0;
            continue;
        }
        if (ca == 0)
            return -1;
        if (cb == 0)
            return 1;
        if (upper)
        {
            ca = upper[ca];
            cb = upper[cb];
            if (ca == cb)
                continue;
        }
        return static_cast<signed char>(ca) < static_cast<signed char>(cb) ? -1 : 1;
    }
}

VeString operator+(const VeString& a, const char* b)
{
    int bl = b ? int(strlen(b)) : 0;
    return VeString(a.GetLength() + bl + 1, a.GetText(), a.GetLength(), b, bl);
}

VeString operator+(const char* a, const VeString& b)
{
    int al = a ? int(strlen(a)) : 0;
    return VeString(al + b.GetLength() + 1, a, al, b.GetText(), b.GetLength());
}

VeString operator+(const VeString& a, const VeString& b)
{
    return VeString(a.GetLength() + b.GetLength() + 1, a.GetText(), a.GetLength(), b.GetText(), b.GetLength());
}

VeString operator+(const VeString& a, char c)
{
    // A copy of the left operand (capacity length + 1) that then takes one
    // character, which doubles it.
    return VeString(2 * (a.GetLength() + 1), a.GetText(), a.GetLength(), &c, 1);
}
