// The run-time library's random generator and the settable clock of the
// Windows stand-in.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include <windows.h>

// Runs before any other user of the generator in this program.
TEST(Win32RunTimeTest, BeforeAnySrandTheStateIsOne)
{
    EXPECT_EQ(velko_crt::rand(), 41);
    EXPECT_EQ(velko_crt::rand(), 18467);
}

TEST(Win32RunTimeTest, RandomGeneratorFollowsTheOriginalSequence)
{
    // The sequence users of the original run-time know after srand (1).
    const std::vector<int> known = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    velko_crt::srand(1);
    std::vector<int> values;
    for (size_t i = 0; i < known.size(); ++i)
        values.push_back(velko_crt::rand());
    EXPECT_EQ(values, known);

    // The generator stepped by hand, written apart from the layer's code.
    velko_crt::srand(0xDEADBEEFu);
    uint64_t state = 0xDEADBEEFu;
    for (int i = 0; i < 100000; ++i)
    {
        state = (state * 214013u + 2531011u) % 4294967296u;
        const int value = velko_crt::rand();
        ASSERT_EQ(value, (int)((state / 65536u) % 32768u)) << i;
        ASSERT_GE(value, 0);
        ASSERT_LE(value, velko_crt::RAND_MAX_VALUE);
    }

    // The C library's generator is untouched.
    ::srand(1);
    const int first = ::rand(), second = ::rand();
    ::srand(1);
    EXPECT_EQ(::rand(), first);
    velko_crt::srand(7);
    velko_crt::rand();
    EXPECT_EQ(::rand(), second);
    EXPECT_EQ(RAND_MAX, 2147483647);
}

TEST(Win32RunTimeTest, Time64CanBeFixed)
{
    VeWin32SetTime64Override(1234567890123LL);
    __time64_t stored = 0;
    EXPECT_EQ(_time64(&stored), 1234567890123LL);
    EXPECT_EQ(stored, 1234567890123LL);
    EXPECT_EQ(_time64(nullptr), 1234567890123LL);
    VeWin32ClearTime64Override();
    const __time64_t now = (__time64_t)time(nullptr);
    EXPECT_NEAR((double)_time64(nullptr), (double)now, 2.0);
}
