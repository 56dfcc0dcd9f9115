#pragma once
// Memory accounting and a few small utilities shared by every module.
//
// Every global operator new/delete form goes through a counting allocator
// (VeMemoryOperators.cpp) that keeps the exact requested size in a header in
// front of each block. Allocation never returns null: exhausted memory ends the
// process with "OUT OF MEMORY! ABORTING." on stderr and exit code 1.

#include <cstddef>
#include <cstdint>

struct lua_State;

// Bytes in live blocks, and the largest value that count has reached. Both are
// 32-bit and wrap above 4 GiB.
uint32_t VeGetCurrentMemoryUsage();
uint32_t VeGetPeakMemoryUsage();

// Logs both counters in megabytes (level 0, no source): "Peak memory usage:
// %.2f MB", then "Current memory usage: %.2f MB". The engine's shut-down
// report.
void VeLogMemoryUsage();

// Requested size of a block handed out by the global allocation operators
// (VeAlloc included); 0 for null.
size_t VeGetBlockSize(const void* block);

void* VeAlloc(size_t size);
void VeFree(void* block);
// Size 0 frees and returns null; the same size returns the same block; any
// other size moves the contents into a new block.
void* VeRealloc(void* block, size_t size);

// Remainder of a / b, computed in double precision.
float VeFmodf(float a, float b);

// b unless b < a: ties and unordered comparisons give b.
template <typename T>
inline T VeMax(T a, T b)
{
    return b < a ? a : b;
}

// The negation for everything that is not >= 0 (NaN stays NaN, -0.0 stays).
template <typename T>
inline T VeAbs(T x)
{
    return x >= 0 ? x : T(0) - x;
}

// Restores the Lua stack top on scope exit.
class VeLuaStackGuard
{
public:
    explicit VeLuaStackGuard(lua_State* L);
    ~VeLuaStackGuard();
    VeLuaStackGuard(const VeLuaStackGuard&) = delete;
    VeLuaStackGuard& operator=(const VeLuaStackGuard&) = delete;

private:
    lua_State* m_L;
    int m_top;
};
