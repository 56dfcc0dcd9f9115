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

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace
{
// Case folding through the run-time library, looked up once per byte value.
struct CaseTables
{
    unsigned char upper[256];
    unsigned char lower[256];
    bool asciiUpper; // toupper changes exactly 'a'..'z'
    CaseTables() : asciiUpper(true)
    {
        for (int c = 0; c < 256; ++c)
        {
            upper[c] = static_cast<unsigned char>(toupper(c));
            lower[c] = static_cast<unsigned char>(tolower(c));
            int ascii = c >= 'a' && c <= 'z' ? c - 32 : c;
            if (upper[c] != ascii)
                asciiUpper = false;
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
    va_list args;
    va_start(args, format);
    FormatAfter(0, format, args);
    va_end(args);
    return m_text;
}

void VeString::AppendFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatAfter(GetLength(), format, args);
    va_end(args);
}

void VeString::FormatAfter(int keep, const char* format, va_list args)
{
    char buffer[kFormatBuffer];
    va_list measure;
    va_copy(measure, args);
    int n = vsnprintf(buffer, sizeof(buffer), format, measure);
    va_end(measure);
    if (n < 0)
        n = 0;

    char* old = m_text;
    char* text = NewBlock(keep + n + 1, 0);
    memcpy(text, old, size_t(keep));
    text[keep] = 0;
    if (n > 0)
    {
        if (n < kFormatBuffer)
            memcpy(text + keep, buffer, size_t(n) + 1);
        else
            vsnprintf(text + keep, size_t(n) + 1, format, args);
    }
    m_text = text;
    Head()->length = int(strlen(text));
    FreeBlock(old);
}

namespace
{
// Whether toupper is the plain ASCII one ('a'..'z' only), as in the "C" locale
// the engine runs in; the block compare folds that way. Until start-up has set
// it (and in any other locale) the compare goes byte by byte through the table.
const bool g_asciiUpper = Tables().asciiUpper;

// Sign of "x minus y" at the first stop (x's NUL or a byte that differs), the
// bytes taken as signed 8-bit values after folding through upper, if given.
inline int Order(unsigned char cx, unsigned char cy, const unsigned char* upper)
{
    if (cx == 0)
        return cy == 0 ? 0 : -1;
    if (cy == 0)
        return 1;
    if (upper)
    {
        cx = upper[cx];
        cy = upper[cy];
    }
    return static_cast<signed char>(cx) < static_cast<signed char>(cy) ? -1 : 1;
}

int CompareBytes(const unsigned char* x, const unsigned char* y, const unsigned char* upper)
{
    for (;; ++x, ++y)
    {
        unsigned char cx = *x, cy = *y;
        if (cx == 0 || (cx != cy && (!upper || upper[cx] != upper[cy])))
            return Order(cx, cy, upper);
    }
}

#if defined(__SSE2__)
// toupper of the "C" locale.
inline unsigned char AsciiUpper(unsigned char c)
{
    return static_cast<unsigned char>(unsigned(c - 'a') < 26u ? c - 32 : c);
}

// Whether size bytes at p lie in one page.
template <int size>
inline bool FitsPage(const unsigned char* p)
{
    return (reinterpret_cast<uintptr_t>(p) & 4095) <= uintptr_t(4096 - size);
}

// Sign at the first stop (x's NUL or a difference), without branches: a NUL
// ranks below every other byte, the rest compare as signed 8-bit values.
template <bool fold>
inline int OrderAscii(unsigned char cx, unsigned char cy)
{
    if (fold)
    {
        cx = AsciiUpper(cx);
        cy = AsciiUpper(cy);
    }
    int kx = cx ? int(static_cast<signed char>(cx)) : -256;
    int ky = cy ? int(static_cast<signed char>(cy)) : -256;
    return (kx > ky) - (kx < ky);
}

// Mask of the stops in 16 bytes: x's NUL or a difference, after folding 'a'..'z'
// to upper case when fold is set.
template <bool fold>
inline unsigned Stops(__m128i va, __m128i vb)
{
    __m128i end = _mm_cmpeq_epi8(va, _mm_setzero_si128());
    if (fold)
    {
        const __m128i shift = _mm_set1_epi8(0x1F); // 'a'..'z' become -128..-103
        const __m128i below = _mm_set1_epi8(-102);
        const __m128i bit = _mm_set1_epi8(0x20);
        va = _mm_sub_epi8(va, _mm_and_si128(_mm_cmplt_epi8(_mm_add_epi8(va, shift), below), bit));
        vb = _mm_sub_epi8(vb, _mm_and_si128(_mm_cmplt_epi8(_mm_add_epi8(vb, shift), below), bit));
    }
    __m128i same = _mm_cmpeq_epi8(va, vb);
    // Stops are the bytes that differ or end x: ~same | end.
    return unsigned(_mm_movemask_epi8(_mm_or_si128(end, _mm_andnot_si128(same, _mm_set1_epi8(-1)))));
}

// Single bytes up to a stop, at most count of them; -2 when none was found.
template <bool fold>
inline int CompareSome(const unsigned char*& x, const unsigned char*& y, int count)
{
    for (int k = 0; k < count; ++k, ++x, ++y)
    {
        unsigned char cx = *x, cy = *y;
        if (cx == 0 || (cx != cy && (!fold || AsciiUpper(cx) != AsciiUpper(cy))))
            return OrderAscii<fold>(cx, cy);
    }
    return -2;
}

// Sixteen bytes at a time while both blocks stay inside the pages that hold
// the texts: bytes past a NUL may be read but cannot fault, and the result
// depends only on the bytes up to the first stop. Near a page end it takes a
// block's worth of single bytes.
template <bool fold>
__attribute__((no_sanitize_address)) int CompareBlocks(const unsigned char* x, const unsigned char* y)
{
    for (;;)
    {
        if (FitsPage<16>(x) & FitsPage<16>(y))
        {
            unsigned stop = Stops<fold>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(y)));
            if (stop)
            {
                int i = __builtin_ctz(stop);
                return OrderAscii<fold>(x[i], y[i]);
            }
            x += 16;
            y += 16;
            continue;
        }
        int r = CompareSome<fold>(x, y, 16);
        if (r != -2)
            return r;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VE_STRING_AVX2 1
// The same walk 32 bytes at a time, on processors that have AVX2.
template <bool fold>
__attribute__((target("avx2"), no_sanitize_address)) int CompareBlocksWide(const unsigned char* x,
                                                                         const unsigned char* y)
{
    for (;;)
    {
        if (FitsPage<32>(x) & FitsPage<32>(y))
        {
            __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
            __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
            __m256i end = _mm256_cmpeq_epi8(va, _mm256_setzero_si256());
            if (fold)
            {
                const __m256i shift = _mm256_set1_epi8(0x1F);
                const __m256i below = _mm256_set1_epi8(-102);
                const __m256i bit = _mm256_set1_epi8(0x20);
                va = _mm256_sub_epi8(va, _mm256_and_si256(_mm256_cmpgt_epi8(below, _mm256_add_epi8(va, shift)), bit));
                vb = _mm256_sub_epi8(vb, _mm256_and_si256(_mm256_cmpgt_epi8(below, _mm256_add_epi8(vb, shift)), bit));
            }
            __m256i same = _mm256_cmpeq_epi8(va, vb);
            unsigned stop = unsigned(_mm256_movemask_epi8(_mm256_or_si256(end, _mm256_andnot_si256(same, _mm256_set1_epi8(-1)))));
            if (stop)
            {
                int i = __builtin_ctz(stop);
                return OrderAscii<fold>(x[i], y[i]);
            }
            x += 32;
            y += 32;
            continue;
        }
        int r = CompareSome<fold>(x, y, 32);
        if (r != -2)
            return r;
    }
}

const bool g_wide = __builtin_cpu_supports("avx2");
#endif
#endif

// The toupper table in use when the case tables were built. The fast fold is
// taken only while the thread's locale still uses that table, so a later
// locale change sends the compare through the byte-wise path.
#if defined(__GLIBC__)
const int32_t* const g_upperAtStart = *__ctype_toupper_loc();
inline bool SameLocale()
{
    return *__ctype_toupper_loc() == g_upperAtStart;
}
#else
inline bool SameLocale()
{
    return true;
}
#endif
} // namespace

int VeString::Compare(const char* text, bool caseSensitive) const
{
    if (!text)
        return 1;
    const unsigned char* a = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(m_text);
#if defined(__SSE2__)
    if (caseSensitive)
    {
#if defined(VE_STRING_AVX2)
        if (g_wide)
            return CompareBlocksWide<false>(a, b);
#endif
        return CompareBlocks<false>(a, b);
    }
    if (g_asciiUpper && SameLocale())
    {
#if defined(VE_STRING_AVX2)
        if (g_wide)
            return CompareBlocksWide<true>(a, b);
#endif
        return CompareBlocks<true>(a, b);
    }
#endif
    return CompareBytes(a, b, caseSensitive ? nullptr : UpperTable());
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
