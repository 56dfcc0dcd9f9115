/*
 * Computes the MD5 digest of a memory block and converts digests to and from 32 hex digits.
 * Compute runs Init, Append and Finish in that order on a context that lives on the stack, so
 * calls share no state. Append cuts the input into 64-byte blocks for ProcessBlocks and keeps the
 * remainder in the context. Finish pads the message through Append as well, then writes the four
 * state words as 16 bytes.
 */
#include "foundation/VeMD5Hash.h"
#include "foundation/VeString.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// Incremental MD5 state: initialise, append bytes, finish.
struct MD5Context
{
    uint32_t a, b, c, d;
    uint64_t byteCount;
    // Holds the tail that does not yet fill a block; byteCount & 63 tells how many of its bytes
    // are valid.
    uint8_t pending[64];
};

// Built byte by byte, so neither the alignment of p nor the host's byte order matters: 78 56 34 12
// gives 0x12345678.
inline uint32_t LoadLE32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline void StoreLE32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// s must stay within 1 to 31, since a shift by 32 is undefined; the steps use 4 to 23.
inline uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// The four auxiliary functions; F and G in forms with fewer dependent operations.
#define VE_MD5_F(x, y, z) ((((y) ^ (z)) & (x)) ^ (z))
// F takes each bit from y where x is set and from z elsewhere; G takes it from x where z is set
// and from y elsewhere.
#define VE_MD5_G(x, y, z) ((((x) ^ (y)) & (z)) ^ (y))
#define VE_MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define VE_MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Only the first state argument changes. Each call below therefore passes the four words rotated
// by one place, instead of moving values between variables.
#define VE_MD5_STEP(f, a, b, c, d, x, t, s) \
    (a) += f((b), (c), (d)) + (x) + (uint32_t)(t); \
    (a) = Rotl((a), (s)) + (b);

// Processes count consecutive 64-byte blocks.
void ProcessBlocks(MD5Context& ctx, const uint8_t* p, size_t count)
{
    // Worked on in locals and written back once after the last block.
    uint32_t a = ctx.a, b = ctx.b, c = ctx.c, d = ctx.d;
    for (; count > 0; --count, p += 64)
    {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = LoadLE32(p + 4 * i);
        // The state before the block is added back after the 64 steps, which chains each block to
        // the ones before it.
        const uint32_t sa = a, sb = b, sc = c, sd = d;

        // Four rounds of 16 steps, one auxiliary function each. For i from 0 to 15 the rounds read
        // word i, (1 + 5i) mod 16, (5 + 3i) mod 16 and 7i mod 16, so each round uses every word
        // once. Order, constants and shifts are fixed by the MD5 standard; changing one changes
        // every digest.
        VE_MD5_STEP(VE_MD5_F, a, b, c, d, x[0], 0xd76aa478, 7)
        VE_MD5_STEP(VE_MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12)
        VE_MD5_STEP(VE_MD5_F, c, d, a, b, x[2], 0x242070db, 17)
        VE_MD5_STEP(VE_MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22)
        VE_MD5_STEP(VE_MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7)
        VE_MD5_STEP(VE_MD5_F, d, a, b, c, x[5], 0x4787c62a, 12)
        VE_MD5_STEP(VE_MD5_F, c, d, a, b, x[6], 0xa8304613, 17)
        VE_MD5_STEP(VE_MD5_F, b, c, d, a, x[7], 0xfd469501, 22)
        VE_MD5_STEP(VE_MD5_F, a, b, c, d, x[8], 0x698098d8, 7)
        VE_MD5_STEP(VE_MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12)
        VE_MD5_STEP(VE_MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17)
        VE_MD5_STEP(VE_MD5_F, b, c, d, a, x[11], 0x895cd7be, 22)
        VE_MD5_STEP(VE_MD5_F, a, b, c, d, x[12], 0x6b901122, 7)
        VE_MD5_STEP(VE_MD5_F, d, a, b, c, x[13], 0xfd987193, 12)
        VE_MD5_STEP(VE_MD5_F, c, d, a, b, x[14], 0xa679438e, 17)
        VE_MD5_STEP(VE_MD5_F, b, c, d, a, x[15], 0x49b40821, 22)

        VE_MD5_STEP(VE_MD5_G, a, b, c, d, x[1], 0xf61e2562, 5)
        VE_MD5_STEP(VE_MD5_G, d, a, b, c, x[6], 0xc040b340, 9)
        VE_MD5_STEP(VE_MD5_G, c, d, a, b, x[11], 0x265e5a51, 14)
        VE_MD5_STEP(VE_MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20)
        VE_MD5_STEP(VE_MD5_G, a, b, c, d, x[5], 0xd62f105d, 5)
        VE_MD5_STEP(VE_MD5_G, d, a, b, c, x[10], 0x02441453, 9)
        VE_MD5_STEP(VE_MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14)
        VE_MD5_STEP(VE_MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20)
        VE_MD5_STEP(VE_MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5)
        VE_MD5_STEP(VE_MD5_G, d, a, b, c, x[14], 0xc33707d6, 9)
        VE_MD5_STEP(VE_MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14)
        VE_MD5_STEP(VE_MD5_G, b, c, d, a, x[8], 0x455a14ed, 20)
        VE_MD5_STEP(VE_MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5)
        VE_MD5_STEP(VE_MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9)
        VE_MD5_STEP(VE_MD5_G, c, d, a, b, x[7], 0x676f02d9, 14)
        VE_MD5_STEP(VE_MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20)

        VE_MD5_STEP(VE_MD5_H, a, b, c, d, x[5], 0xfffa3942, 4)
        VE_MD5_STEP(VE_MD5_H, d, a, b, c, x[8], 0x8771f681, 11)
        VE_MD5_STEP(VE_MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16)
        VE_MD5_STEP(VE_MD5_H, b, c, d, a, x[14], 0xfde5380c, 23)
        VE_MD5_STEP(VE_MD5_H, a, b, c, d, x[1], 0xa4beea44, 4)
        VE_MD5_STEP(VE_MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11)
        VE_MD5_STEP(VE_MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16)
        VE_MD5_STEP(VE_MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23)
        VE_MD5_STEP(VE_MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4)
        VE_MD5_STEP(VE_MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11)
        VE_MD5_STEP(VE_MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16)
        VE_MD5_STEP(VE_MD5_H, b, c, d, a, x[6], 0x04881d05, 23)
        VE_MD5_STEP(VE_MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4)
        VE_MD5_STEP(VE_MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11)
        VE_MD5_STEP(VE_MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16)
        VE_MD5_STEP(VE_MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23)

        VE_MD5_STEP(VE_MD5_I, a, b, c, d, x[0], 0xf4292244, 6)
        VE_MD5_STEP(VE_MD5_I, d, a, b, c, x[7], 0x432aff97, 10)
        VE_MD5_STEP(VE_MD5_I, c, d, a, b, x[14], 0xab9423a7, 15)
        VE_MD5_STEP(VE_MD5_I, b, c, d, a, x[5], 0xfc93a039, 21)
        VE_MD5_STEP(VE_MD5_I, a, b, c, d, x[12], 0x655b59c3, 6)
        VE_MD5_STEP(VE_MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10)
        VE_MD5_STEP(VE_MD5_I, c, d, a, b, x[10], 0xffeff47d, 15)
        VE_MD5_STEP(VE_MD5_I, b, c, d, a, x[1], 0x85845dd1, 21)
        VE_MD5_STEP(VE_MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6)
        VE_MD5_STEP(VE_MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10)
        VE_MD5_STEP(VE_MD5_I, c, d, a, b, x[6], 0xa3014314, 15)
        VE_MD5_STEP(VE_MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21)
        VE_MD5_STEP(VE_MD5_I, a, b, c, d, x[4], 0xf7537e82, 6)
        VE_MD5_STEP(VE_MD5_I, d, a, b, c, x[11], 0xbd3af235, 10)
        VE_MD5_STEP(VE_MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15)
        VE_MD5_STEP(VE_MD5_I, b, c, d, a, x[9], 0xeb86d391, 21)

        a += sa;
        b += sb;
        c += sc;
        d += sd;
    }
    ctx.a = a;
    ctx.b = b;
    ctx.c = c;
    ctx.d = d;
}

#undef VE_MD5_F
#undef VE_MD5_G
#undef VE_MD5_H
#undef VE_MD5_I
#undef VE_MD5_STEP

void Init(MD5Context& ctx)
{
    // The standard's start values; stored low byte first, the first word reads 01 23 45 67. The
    // pending buffer needs no clearing, because a byteCount of 0 marks it empty.
    ctx.a = 0x67452301;
    ctx.b = 0xefcdab89;
    ctx.c = 0x98badcfe;
    ctx.d = 0x10325476;
    ctx.byteCount = 0;
}

void Append(MD5Context& ctx, const uint8_t* p, size_t size)
{
    // Taken before byteCount grows, as it must describe the bytes already waiting. Appending 100
    // bytes leaves 36 pending; 60 more use 28 to complete that block and leave 32.
    size_t used = (size_t)(ctx.byteCount & 63);
    ctx.byteCount += size;
    if (used != 0)
    {
        size_t take = 64 - used;
        if (take > size)
            take = size;
        memcpy(ctx.pending + used, p, take);
        p += take;
        size -= take;
        // Still short of a block: the bytes stay pending and the state words do not change.
        if (used + take < 64)
            return;
        ProcessBlocks(ctx, ctx.pending, 1);
    }
    if (size >= 64)
    {
        // Whole blocks are hashed straight from the input, without a copy through the pending
        // buffer.
        ProcessBlocks(ctx, p, size / 64);
        p += size & ~(size_t)63;
        size &= 63;
    }
    // By now the buffer is empty or its block has been processed, so the rest goes to its start.
    if (size > 0)
        memcpy(ctx.pending, p, size);
}

void Finish(MD5Context& ctx, uint8_t out[16])
{
    // Padding: one 0x80 byte, zeros up to 56 mod 64, then the bit count.
    uint64_t bitCount = ctx.byteCount * 8;
    // The longest padding is 64 bytes, when 56 are pending; with the 8 bytes of length that makes
    // 72.
    uint8_t tail[72];
    size_t used = (size_t)(ctx.byteCount & 63);
    // At least one byte is needed for the 0x80 mark. With 3 bytes pending the padding is 53, and 3
    // + 53 + 8 = 64. With 56 pending the length no longer fits, so padding of 64 runs into a
    // second block: 56 + 64 + 8 = 128.
    size_t padLength = (used < 56) ? (56 - used) : (120 - used);
    memset(tail, 0, sizeof(tail));
    tail[0] = 0x80;
    for (int i = 0; i < 8; ++i)
        tail[padLength + i] = (uint8_t)(bitCount >> (8 * i));
    // This call raises byteCount too, which is why the bit count was taken beforehand. The total
    // is now a multiple of 64, so the last block is processed and the state words are final.
    Append(ctx, tail, padLength + 8);
    StoreLE32(out, ctx.a);
    StoreLE32(out + 4, ctx.b);
    StoreLE32(out + 8, ctx.c);
    StoreLE32(out + 12, ctx.d);
}

} // namespace

void VeMD5Hash::Compute(const void* data, int size, VeMD5Hash& out)
{
    MD5Context ctx;
    Init(ctx);
    // A null pointer or a size of 0 or less is hashed as an empty message, not reported as an
    // error.
    if (size > 0 && data)
        Append(ctx, (const uint8_t*)data, (size_t)size);
    Finish(ctx, out.bytes);
}

VeString VeMD5Hash::ToHexString() const
{
    static const char digits[] = "0123456789abcdef";
    char text[33];
    for (int i = 0; i < 16; ++i)
    {
        // High half first: 0xa7 becomes "a7".
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }
    text[32] = 0;
    return VeString(text);
}

bool VeMD5Hash::FromHexString(const VeString& text, VeMD5Hash& out)
{
    // A wrong length leaves out untouched. A bad pair found later does not: the bytes before it
    // are already stored, so use out only after true.
    if (text.GetLength() != 32)
        return false;
    const char* p = text.GetText();
    for (int i = 0; i < 16; ++i)
    {
        // Each pair converts as the string's integer conversion does: used up
        // whole, or one digit followed by 'l' or 'L'.
        char pair[3] = {p[2 * i], p[2 * i + 1], 0};
        char* end = nullptr;
        // strtol takes both letter cases, skips leading white space and accepts a sign, so " 5"
        // gives 5 and "-1" ends up as 0xff after the cast to a byte.
        long value = strtol(pair, &end, 16);
        bool whole = (*end == 0) || ((end == pair + 1) && (*end == 'l' || *end == 'L'));
        // If end has not moved there was no digit at all. "0x" fails as well: only the 0 is used
        // and the x is left over.
        if (end == pair || !whole)
            return false;
        out.bytes[i] = (uint8_t)value;
    }
    return true;
}
