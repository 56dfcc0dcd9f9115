/*
 * Exercises the counting allocator behind the global new and delete operators, VeAlloc, VeRealloc
 * and VeFree, along with small numeric helpers, a Lua stack guard and the memory usage report.
 * Most allocation tests take a starting reading of the process-wide counter and check how far it
 * has moved, so nothing else may allocate and keep memory between that reading and the check. The
 * death tests cover requests that end the process, which would otherwise stop the whole run.
 */
#include "foundation/VeLogManager.h"
#include "foundation/VeMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

// GoogleTest allocates through the same operators, so every check is a delta.
struct Delta
{
    // Read when the object is created, so a Delta has to be declared before the allocations it
    // measures.
    uint32_t base = VeGetCurrentMemoryUsage();
    // Both readings are widened to signed 64 bits before subtracting. A drop below the base then
    // shows as a negative number and not as a huge unsigned one.
    int64_t operator()() const { return int64_t(VeGetCurrentMemoryUsage()) - int64_t(base); }
};

// An alignment of 64 exceeds what plain operator new promises on common platforms, so new Wide
// goes through the overloads taking std::align_val_t.
struct alignas(64) Wide
{
    char bytes[64];
};

// Keeps the compiler from eliding a new/delete pair.
void* volatile g_sink;

} // namespace

TEST(Memory, ZeroSizeGivesDistinctCountedBlocks)
{
    Delta d;
    void* a = ::operator new(0);
    void* b = ::operator new(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // A request for zero bytes is counted as one byte, so two of them add 2. That also gives each
    // block an address of its own.
    EXPECT_EQ(d(), 2);
    EXPECT_EQ(VeGetBlockSize(a), 1u);
    ::operator delete(a);
    ::operator delete(b);
    EXPECT_EQ(d(), 0);
}

TEST(Memory, PeakFollowsTheHighestCurrent)
{
    uint32_t cur = VeGetCurrentMemoryUsage();
    // Sized to end exactly 100 bytes above the old peak: cur + (peak - cur + 100) = peak + 100. A
    // fixed size might stay below a peak set by an earlier test.
    size_t big = VeGetPeakMemoryUsage() - cur + 100;
    void* p = ::operator new(big);
    EXPECT_EQ(VeGetPeakMemoryUsage(), cur + big);
    ::operator delete(p);
    EXPECT_EQ(VeGetCurrentMemoryUsage(), cur);
    void* q = ::operator new(40);
    EXPECT_EQ(VeGetCurrentMemoryUsage(), cur + 40);
    // The 40-byte block raises the current count only; the peak keeps the mark left by the larger
    // block already released.
    EXPECT_EQ(VeGetPeakMemoryUsage(), cur + big);
    ::operator delete(q);
}

// Every form counts exactly what it was asked for and gives it all back, and
// the aligned forms honour their alignment.
TEST(Memory, EveryOperatorFormIsCounted)
{
    // One row pairs an allocation form with its matching release. The lambdas capture nothing, so
    // they convert to plain function pointers, and release takes the size even where the form
    // ignores it.
    struct Form
    {
        const char* name;
        size_t size, align;
        void* (*alloc)(size_t);
        void (*release)(void*, size_t);
    };
    const Form forms[] = {
        {"scalar", 24, 16, [](size_t n) { return ::operator new(n); }, [](void* p, size_t) { ::operator delete(p); }},
        {"scalar sized", 24, 16, [](size_t n) { return ::operator new(n); },
         [](void* p, size_t n) { ::operator delete(p, n); }},
        {"array", 33, 16, [](size_t n) { return ::operator new[](n); },
         [](void* p, size_t) { ::operator delete[](p); }},
        {"array sized", 33, 16, [](size_t n) { return ::operator new[](n); },
         [](void* p, size_t n) { ::operator delete[](p, n); }},
        {"nothrow", 7, 16, [](size_t n) { return ::operator new(n, std::nothrow); },
         [](void* p, size_t) { ::operator delete(p, std::nothrow); }},
        {"array nothrow", 7, 16, [](size_t n) { return ::operator new[](n, std::nothrow); },
         [](void* p, size_t) { ::operator delete[](p, std::nothrow); }},
        {"aligned", 100, 64, [](size_t n) { return ::operator new(n, std::align_val_t{64}); },
         [](void* p, size_t) { ::operator delete(p, std::align_val_t{64}); }},
        {"aligned sized", 100, 64, [](size_t n) { return ::operator new(n, std::align_val_t{64}); },
         [](void* p, size_t n) { ::operator delete(p, n, std::align_val_t{64}); }},
        {"aligned array", 5, 4096, [](size_t n) { return ::operator new[](n, std::align_val_t{4096}); },
         [](void* p, size_t n) { ::operator delete[](p, n, std::align_val_t{4096}); }},
        {"aligned nothrow", 5, 64, [](size_t n) { return ::operator new(n, std::align_val_t{64}, std::nothrow); },
         [](void* p, size_t) { ::operator delete(p, std::align_val_t{64}, std::nothrow); }},
        {"aligned array nothrow", 5, 64,
         [](size_t n) { return ::operator new[](n, std::align_val_t{64}, std::nothrow); },
         [](void* p, size_t) { ::operator delete[](p, std::align_val_t{64}, std::nothrow); }},
    };
    for (const Form& f : forms)
    {
        SCOPED_TRACE(f.name);
        Delta d;
        char* p = static_cast<char*>(f.alloc(f.size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % f.align, 0u);
        EXPECT_EQ(d(), int64_t(f.size));
        // The block remembers the size asked for, not a rounded one: 5 bytes aligned to 4096 must
        // still read back as 5.
        EXPECT_EQ(VeGetBlockSize(p), f.size);
        // Writes to every requested byte, so bookkeeping that overlapped the block would be
        // damaged before the release has to rely on it.
        memset(p, 0xAB, f.size);
        f.release(p, f.size);
        EXPECT_EQ(d(), 0);
    }
}

TEST(Memory, NewExpressionsUseTheCountingOperators)
{
    Delta d;
    Wide* w = new Wide;
    g_sink = w;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u);
    EXPECT_EQ(d(), int64_t(sizeof(Wide)));
    delete w;
    int* v = new int[10];
    g_sink = v;
    EXPECT_EQ(d(), int64_t(10 * sizeof(int)));
    delete[] v;
    // Deleting a null pointer must leave the counter alone; the check below would show any change.
    delete static_cast<int*>(nullptr);
    EXPECT_EQ(d(), 0);
}

TEST(Memory, Realloc)
{
    Delta d;
    // Null block: a fresh block of the size.
    char* p = static_cast<char*>(VeRealloc(nullptr, 16));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(VeGetBlockSize(p), 16u);
    EXPECT_EQ(d(), 16);
    for (int i = 0; i < 16; ++i)
        p[i] = char('a' + i);

    // An unchanged size hands back the same block, so pointers into it stay valid. The other sizes
    // tried below move the contents.
    EXPECT_EQ(VeRealloc(p, 16), p);

    char* bigger = static_cast<char*>(VeRealloc(p, 40));
    EXPECT_NE(bigger, p);
    EXPECT_EQ(memcmp(bigger, "abcdefghijklmnop", 16), 0);
    // The old 16 bytes are given back during the move. If both blocks were still held, the
    // difference would be 56.
    EXPECT_EQ(d(), 40);

    char* smaller = static_cast<char*>(VeRealloc(bigger, 3));
    EXPECT_NE(smaller, bigger);
    EXPECT_EQ(memcmp(smaller, "abc", 3), 0);
    EXPECT_EQ(d(), 3);

    // Size zero releases the block and returns null, so smaller must not be used or freed
    // afterwards.
    EXPECT_EQ(VeRealloc(smaller, 0), nullptr);
    EXPECT_EQ(d(), 0);
    EXPECT_EQ(VeRealloc(nullptr, 0), nullptr);
    EXPECT_EQ(d(), 0);

    void* a = VeAlloc(8);
    EXPECT_EQ(d(), 8);
    VeFree(a);
    VeFree(nullptr);
    EXPECT_EQ(d(), 0);
}

TEST(Memory, MaxAbsAndRemainder)
{
    const double nan = std::nan("");
    int one_a = 1, one_b = 1;
    // On a tie the second argument is returned. Comparing addresses through the reference form
    // shows which one was picked, which equal values could not.
    EXPECT_EQ(&VeMax<const int&>(one_a, one_b), &one_b);
    // Comparisons with NaN are false, so the second argument wins whichever side the NaN is on:
    // (NaN, 2) gives 2 and (3, NaN) gives NaN.
    EXPECT_EQ(VeMax(nan, 2.0), 2.0);
    EXPECT_TRUE(std::isnan(VeMax(3.0, nan)));
    EXPECT_EQ(VeMax(3, 2), 3);
    EXPECT_EQ(VeMax(-1, 2), 2);

    EXPECT_EQ(VeAbs(-2.5), 2.5);
    EXPECT_EQ(VeAbs(7), 7);
    EXPECT_TRUE(std::isnan(VeAbs(nan)));
    // Negative zero keeps its sign bit, unlike with std::fabs, which clears it.
    EXPECT_TRUE(std::signbit(VeAbs(-0.0)));

    EXPECT_FLOAT_EQ(VeFmodf(5.5f, 2.0f), 1.5f);
    EXPECT_FLOAT_EQ(VeFmodf(-5.5f, 2.0f), -1.5f);
    EXPECT_TRUE(std::isnan(VeFmodf(1.0f, 0.0f)));
}

TEST(Memory, LuaStackGuardRestoresTheTop)
{
    lua_State* L = luaL_newstate();
    // This value sits below both guards, so the height to return to is 1 and not an empty stack.
    lua_pushinteger(L, 1);
    {
        VeLuaStackGuard guard(L);
        lua_pushinteger(L, 2);
        lua_pushstring(L, "x");
        EXPECT_EQ(lua_gettop(L), 3);
    }
    EXPECT_EQ(lua_gettop(L), 1);
    {
        VeLuaStackGuard guard(L);
        // The guard must also work upwards: the scope leaves the stack at 0 and the height has to
        // come back to 1. Only the height is checked, not the value in the slot.
        lua_pop(L, 1);
    }
    EXPECT_EQ(lua_gettop(L), 1);
    lua_close(L);
}

// The shut-down report: two lines at level 0 without a source, the counters
// in megabytes with two decimals, taken before the report allocates.
TEST(Memory, UsageReportLinesInMegabytes)
{
    struct Lines : VeLogListener
    {
        void LogMessage(const VeString& text, VeLogMessageType level) override
        {
            texts.push_back(text.GetText());
            levels.push_back(level);
        }
        std::vector<std::string> texts;
        std::vector<VeLogMessageType> levels;
    } lines;
    VeLogManager::GetRef()->AddListener(&lines);
    // 3.25 MB, or 3407872 bytes, so the megabyte figures are well above zero and the decimals
    // matter.
    void* block = ::operator new(3 * 1048576 + 1048576 / 4);
    // Both counters are read before the report runs, because the listener's own strings and
    // vectors allocate while it is being logged.
    const uint32_t current = VeGetCurrentMemoryUsage();
    const uint32_t peak = VeGetPeakMemoryUsage();
    VeLogMemoryUsage();
    // Removed before the assertions, since a failed ASSERT returns at once and would leave the
    // manager with a pointer to a dead local.
    VeLogManager::GetRef()->RemoveListener(&lines);
    ::operator delete(block);

    ASSERT_EQ(lines.texts.size(), 2u);
    const char* labels[] = {"Peak memory usage: ", "Current memory usage: "};
    // Same order as the labels: the peak line comes first.
    const uint32_t counts[] = {peak, current};
    for (int i = 0; i < 2; ++i)
    {
        const std::string& text = lines.texts[i];
        EXPECT_EQ(lines.levels[i], VE_LOG_INFO);
        // "[hh:mm:ss] " and the message: no source, no level tag.
        ASSERT_GT(text.size(), 11u) << text;
        // The time prefix takes 11 characters: two brackets, eight for hh:mm:ss and a space. The
        // time itself varies, so only the opening bracket is checked.
        EXPECT_EQ(text[0], '[') << text;
        EXPECT_EQ(text.compare(11, strlen(labels[i]), labels[i]), 0) << text;
        char expect[64];
        snprintf(expect, sizeof(expect), "%s%.2f MB\n", labels[i], counts[i] / 1048576.0);
        EXPECT_EQ(text.substr(11), expect);
    }
    EXPECT_GE(peak, 3u * 1048576);
}

// Sizes that can never be served end the process, whatever the form; a size
// whose header would wrap around must not sneak through as a tiny block.
TEST(MemoryDeathTest, ImpossibleSizesEndTheProcess)
{
    // The first two wrap around once a header is added; for example, SIZE_MAX - 8 plus 16 becomes
    // 7. SIZE_MAX / 2 does not wrap but is still far beyond what can be allocated.
    const size_t sizes[] = {SIZE_MAX, SIZE_MAX - 8, SIZE_MAX / 2};
    for (size_t size : sizes)
    {
        SCOPED_TRACE(size);
        // The statement runs in a child process, which has to exit with code 1 and print the
        // message to stderr; the test process itself carries on.
        EXPECT_EXIT((void)::operator new(size), testing::ExitedWithCode(1), "OUT OF MEMORY! ABORTING.");
        EXPECT_EXIT((void)::operator new[](size, std::nothrow), testing::ExitedWithCode(1), "OUT OF MEMORY! ABORTING.");
        EXPECT_EXIT((void)::operator new(size, std::align_val_t{64}), testing::ExitedWithCode(1),
                    "OUT OF MEMORY! ABORTING.");
    }
}

namespace {
int g_handlerCalls = 0;
// Frees nothing, so each retry fails again. On its second call it uninstalls itself, which ends
// what would otherwise be an endless loop of retries.
void GiveUpHandler()
{
    ++g_handlerCalls;
    fprintf(stderr, "handler %d\n", g_handlerCalls);
    if (g_handlerCalls == 2)
        std::set_new_handler(nullptr);
}
} // namespace

// The expected output traces the loop: the first failure calls the handler, the retry fails and
// calls it again, and the next failure finds no handler and ends the process. The handler is
// installed inside the child, so the test process keeps its own.
TEST(MemoryDeathTest, NewHandlerIsRetriedUntilRemoved)
{
    EXPECT_EXIT(
        {
            std::set_new_handler(GiveUpHandler);
            (void)::operator new(SIZE_MAX);
        },
        testing::ExitedWithCode(1), "handler 1\nhandler 2\nOUT OF MEMORY! ABORTING.");
}
