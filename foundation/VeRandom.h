// The process-wide random generator: a 32-bit Mersenne Twister (MT19937). It seeds
// itself with 5489 on its first draw, so every run draws the same sequence.
#ifndef VE_RANDOM_H
#define VE_RANDOM_H

#include <cstdint>

namespace VeRandom {
// Standard MT19937 initialisation of the state from seed.
void Seed(uint32_t seed);
uint32_t NextUInt32();
// NextUInt32() / 4294967295: a value in [0, 1], both ends reachable.
double NextFloat();
// Returns the generator to its never-seeded start: the next draw seeds with 5489.
void Reset();
}

#endif
