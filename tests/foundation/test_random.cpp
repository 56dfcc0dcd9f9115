/*
 * Compares the process-wide random generator with fixed first draws and with std::mt19937, draw by
 * draw. Integer and float draws share one sequence, each using up one word.
 */
#include <gtest/gtest.h>
#include <random>
#include "foundation/VeRandom.h"

// The generator is process-wide: every test starts from a known state.

TEST(Random, FirstDrawsOfARunSeedWith5489) {
    VeRandom::Reset();
    EXPECT_EQ(VeRandom::NextUInt32(), 3499211612u);
    EXPECT_EQ(VeRandom::NextUInt32(), 581869302u);
    EXPECT_EQ(VeRandom::NextUInt32(), 3890346734u);
    VeRandom::Reset();
    // Dividing by 4294967295 makes the largest word give exactly 1.0, so the range includes both
    // ends.
    EXPECT_DOUBLE_EQ(VeRandom::NextFloat(), 3499211612.0 / 4294967295.0);
}

TEST(Random, MatchesTheReferenceTwisterAcrossRegenerations) {
    for (uint32_t seed : {5489u, 0u, 1u, 0xffffffffu, 20240601u}) {
        VeRandom::Seed(seed);
        std::mt19937 reference(seed);
        for (int i = 0; i < 1500; ++i) {   // past two regenerations of the 624 words
            if (i % 3 == 2) {
                // Multiplies by the reciprocal because the comparison is exact, and a division
                // could round differently.
                ASSERT_EQ(VeRandom::NextFloat(), reference() * (1.0 / 4294967295.0)) << seed << " draw " << i;
            } else {
                ASSERT_EQ(VeRandom::NextUInt32(), reference()) << seed << " draw " << i;
            }
        }
    }
    // Reseeding restarts the sequence.
    VeRandom::Seed(7);
    const uint32_t first = VeRandom::NextUInt32();
    // Moves the state on, so the repeat below must come from reseeding.
    VeRandom::NextUInt32();
    VeRandom::Seed(7);
    EXPECT_EQ(VeRandom::NextUInt32(), first);
}
