// Storage, assignment, appending, formatting and comparison of VeString.
//
// Whenever an operation needs a new block it builds the new text completely
// before it frees the old block, so a source that points into the string's own
// text (s.Append(s.GetText() + 1), s.Format("%s", s.GetText())) stays valid
// while it is read.

#include "foundation/VeString.h"
#include "foundation/VeStringWalks.h"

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

// Whether size bytes at x and size bytes at y each lie in one page: a block
// that crosses a page boundary changes bit 12 of its address on the way.
template <int size>
inline bool FitPages(const unsigned char* x, const unsigned char* y)
{
    uintptr_t a = reinterpret_cast<uintptr_t>(x), b = reinterpret_cast<uintptr_t>(y);
    return (((a ^ (a + (size - 1))) | (b ^ (b + (size - 1)))) & 4096) == 0;
}

// Order keys of the bytes: a NUL below every other byte, the rest as signed
// 8-bit values, after the ASCII fold in the folded set.
struct OrderKeys
{
    int16_t exact[256];
    int16_t folded[256];
    constexpr OrderKeys() : exact{}, folded{}
    {
        for (int c = 1; c < 256; ++c)
        {
            exact[c] = int16_t(c < 128 ? c : c - 256);
            int u = c >= 'a' && c <= 'z' ? c - 32 : c;
            folded[c] = int16_t(u < 128 ? u : u - 256);
        }
        exact[0] = folded[0] = -256;
    }
};
constexpr OrderKeys kOrderKeys;

// Sign at the first stop (x's NUL or a difference).
template <bool fold>
inline int OrderAscii(unsigned char cx, unsigned char cy)
{
    const int16_t* keys = fold ? kOrderKeys.folded : kOrderKeys.exact;
    int d = keys[cx] - keys[cy];
    return (d > 0) - (d < 0);
}

// The vector constants of the fold: adding 0x1F takes 'a'..'z' to -128..-103,
// the only values below -102; those lose the 0x20 bit.
alignas(32) const int8_t kFoldShift[32] = {0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F,
                                           0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F,
                                           0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F, 0x1F};
alignas(32) const int8_t kFoldBelow[32] = {-102, -102, -102, -102, -102, -102, -102, -102, -102, -102, -102,
                                           -102, -102, -102, -102, -102, -102, -102, -102, -102, -102, -102,
                                           -102, -102, -102, -102, -102, -102, -102, -102, -102, -102};
alignas(32) const int8_t kFoldBit[32] = {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                                         0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                                         0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};

// Mask of the stops in 16 bytes: x's NUL or a difference, after folding 'a'..'z'
// to upper case when fold is set. A byte of x is 0 in min(x, x == y) exactly
// at a stop (a folded NUL stays 0).
template <bool fold>
inline unsigned Stops(__m128i va, __m128i vb)
{
    if (fold)
    {
        const __m128i shift = _mm_load_si128(reinterpret_cast<const __m128i*>(kFoldShift));
        const __m128i below = _mm_load_si128(reinterpret_cast<const __m128i*>(kFoldBelow));
        const __m128i bit = _mm_load_si128(reinterpret_cast<const __m128i*>(kFoldBit));
        va = _mm_sub_epi8(va, _mm_and_si128(_mm_cmplt_epi8(_mm_add_epi8(va, shift), below), bit));
        vb = _mm_sub_epi8(vb, _mm_and_si128(_mm_cmplt_epi8(_mm_add_epi8(vb, shift), below), bit));
    }
    __m128i kept = _mm_min_epu8(va, _mm_cmpeq_epi8(va, vb));
    return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(kept, _mm_setzero_si128())));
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

// The walk of every block width: blocks of size bytes while both stay inside
// the pages that hold the texts (bytes past a NUL may be read but cannot
// fault, and the result depends only on the bytes up to the first stop), a
// block's worth of single bytes near a page end. STOPS is the stop mask of the
// blocks at x and y.
#define VE_WALK_BLOCKS(size, STOPS)                          \
    for (;;)                                                  \
    {                                                         \
        if (FitPages<size>(x, y))                             \
        {                                                     \
            unsigned stop = (STOPS);                          \
            if (stop)                                         \
            {                                                 \
                int i = __builtin_ctz(stop);                  \
                return OrderAscii<fold>(x[i], y[i]);          \
            }                                                 \
            x += size;                                        \
            y += size;                                        \
            continue;                                         \
        }                                                     \
        int r = CompareSome<fold>(x, y, size);                \
        if (r != -2)                                          \
            return r;                                         \
    }

// Sixteen bytes at a time.
template <bool fold>
__attribute__((no_sanitize_address)) int CompareBlocks(const char* text, const char* other)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(other);
    VE_WALK_BLOCKS(16, Stops<fold>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(y))))
}

#if defined(__x86_64__) && defined(__GNUC__)
#define VE_STRING_AVX2 1
// Stops in 32 bytes, on processors that have AVX2.
template <bool fold>
__attribute__((target("avx2"), no_sanitize_address, always_inline)) inline unsigned StopsWide(
    const unsigned char* x, const unsigned char* y)
{
    __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
    __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
    if (fold)
    {
        const __m256i shift = _mm256_load_si256(reinterpret_cast<const __m256i*>(kFoldShift));
        const __m256i below = _mm256_load_si256(reinterpret_cast<const __m256i*>(kFoldBelow));
        const __m256i bit = _mm256_load_si256(reinterpret_cast<const __m256i*>(kFoldBit));
        va = _mm256_sub_epi8(va, _mm256_and_si256(_mm256_cmpgt_epi8(below, _mm256_add_epi8(va, shift)), bit));
        vb = _mm256_sub_epi8(vb, _mm256_and_si256(_mm256_cmpgt_epi8(below, _mm256_add_epi8(vb, shift)), bit));
    }
    __m256i kept = _mm256_min_epu8(va, _mm256_cmpeq_epi8(va, vb));
    return unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(kept, _mm256_setzero_si256())));
}

template <bool fold>
__attribute__((target("avx2"), no_sanitize_address)) int CompareBlocksWide(const char* text, const char* other)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(other);
    VE_WALK_BLOCKS(32, StopsWide<fold>(x, y))
}

// Stops in 32 bytes on processors with AVX-512 (byte and 256-bit forms): the
// fold and the stops come out as bit masks, without a movemask step.
template <bool fold>
__attribute__((target("avx2,avx512bw,avx512vl,bmi"), no_sanitize_address, always_inline)) inline unsigned
StopsMasked(const unsigned char* x, const unsigned char* y)
{
    __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
    __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
    if (fold)
    {
        const __m256i a = _mm256_set1_epi8('a');
        const __m256i last = _mm256_set1_epi8('z' - 'a');
        const __m256i bit = _mm256_set1_epi8(0x20);
        va = _mm256_mask_sub_epi8(va, _mm256_cmple_epu8_mask(_mm256_sub_epi8(va, a), last), va, bit);
        vb = _mm256_mask_sub_epi8(vb, _mm256_cmple_epu8_mask(_mm256_sub_epi8(vb, a), last), vb, bit);
    }
    // Bytes of x that are not NUL and equal their partner; the rest stop.
    return ~unsigned(_mm256_mask_cmpeq_epi8_mask(_mm256_test_epi8_mask(va, va), va, vb));
}

template <bool fold>
__attribute__((target("avx2,avx512bw,avx512vl,bmi"), no_sanitize_address)) int CompareBlocksMasked(const char* text,
                                                                                                    const char* other)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(other);
    VE_WALK_BLOCKS(32, StopsMasked<fold>(x, y))
}
#endif
#endif
#undef VE_WALK_BLOCKS

// The walks Compare takes. They start as the byte-wise walks (constant data,
// so a compare made during start-up is right too) and are chosen once when
// the case tables are built: the process runs in the "C" locale, which the
// engine never changes, so the fold is not looked up again per call.
int CompareExact(const char* x, const char* y)
{
    return CompareBytes(reinterpret_cast<const unsigned char*>(x), reinterpret_cast<const unsigned char*>(y), nullptr);
}

int CompareFolded(const char* x, const char* y)
{
    return CompareBytes(reinterpret_cast<const unsigned char*>(x), reinterpret_cast<const unsigned char*>(y),
                        Tables().upper);
}
} // namespace

VeString::CompareWalk VeString::s_compareWalks[2] = {CompareFolded, CompareExact};

int VeStringBlockWalks(VeStringWalkPair* out)
{
    int n = 0;
#if defined(__SSE2__)
#if defined(VE_STRING_AVX2)
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
        out[n++] = {"avx512", CompareBlocksMasked<false>, CompareBlocksMasked<true>};
    if (__builtin_cpu_supports("avx2"))
        out[n++] = {"avx2", CompareBlocksWide<false>, CompareBlocksWide<true>};
#endif
    out[n++] = {"sse2", CompareBlocks<false>, CompareBlocks<true>};
#endif
    return n;
}

// The widest block walk there is; its fold only where toupper is the plain
// ASCII one ('a'..'z' only).
bool VeString::ChooseCompareWalks()
{
    VeStringWalkPair walks[kVeStringBlockWalks];
    if (VeStringBlockWalks(walks) > 0)
    {
        s_compareWalks[1] = walks[0].exact;
        if (Tables().asciiUpper)
            s_compareWalks[0] = walks[0].folded;
    }
    return true;
}

const bool VeString::s_compareWalksChosen = ChooseCompareWalks();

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
