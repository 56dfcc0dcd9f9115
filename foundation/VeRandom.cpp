/*
 * Draws random words from one shared state block, which Twist renews whenever Next has used it up.
 * g_position is the next word to hand out; kN means the block is spent and kN + 1 that it was
 * never seeded. Seed leaves it at kN, so the raw seed words are twisted before any is drawn.
 */
#include "foundation/VeRandom.h"

namespace {
const int kN = 624;
const int kM = 397;
const uint32_t kMatrixA = 0x9908b0dfu;
const uint32_t kUpper = 0x80000000u;
const uint32_t kLower = 0x7fffffffu;

uint32_t g_state[kN];
int g_position = kN + 1;   // never seeded

inline uint32_t Mix(uint32_t upper, uint32_t lower, uint32_t far) {
    const uint32_t y = (upper & kUpper) | (lower & kLower);
    return far ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
}

// The state's next 624 words, in three runs so that no index wraps.
void Twist() {
    int i = 0;
    for (; i < kN - kM; ++i)
        g_state[i] = Mix(g_state[i], g_state[i + 1], g_state[i + kM]);
    // From i = 227 on, the far word is one already renewed in this pass: 227 + 397 - 624 = 0. The
    // runs must therefore go in ascending order.
    for (; i < kN - 1; ++i)
        g_state[i] = Mix(g_state[i], g_state[i + 1], g_state[i + kM - kN]);
    g_state[kN - 1] = Mix(g_state[kN - 1], g_state[0], g_state[kM - 1]);
    g_position = 0;
}

inline uint32_t Next() {
    if (__builtin_expect(g_position >= kN, 0)) {
        if (g_position > kN) VeRandom::Seed(5489u);
        Twist();
    }
    uint32_t y = g_state[g_position++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}
}  // namespace

void VeRandom::Seed(uint32_t seed) {
    g_state[0] = seed;
    for (int i = 1; i < kN; ++i)
        g_state[i] = 1812433253u * (g_state[i - 1] ^ (g_state[i - 1] >> 30)) + static_cast<uint32_t>(i);
    g_position = kN;
}

uint32_t VeRandom::NextUInt32() {
    return Next();
}

double VeRandom::NextFloat() {
    return static_cast<double>(Next()) * (1.0 / 4294967295.0);
}

void VeRandom::Reset() { g_position = kN + 1; }
