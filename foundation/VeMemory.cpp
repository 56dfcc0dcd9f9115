// Allocation helpers over the counting operators, and the small utilities.

#include "foundation/VeMemory.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeString.h"

#include <cmath>
#include <cstring>
#include <new>

extern "C" {
#include <lua.h>
}

void* VeAlloc(size_t size)
{
    return ::operator new(size);
}

void VeFree(void* block)
{
    if (block)
        ::operator delete(block);
}

void* VeRealloc(void* block, size_t size)
{
    if (size == 0)
    {
        VeFree(block);
        return nullptr;
    }
    size_t old = VeGetBlockSize(block);
    if (old == size)
        return block;
    void* moved = ::operator new(size);
    if (block)
    {
        memcpy(moved, block, old < size ? old : size);
        ::operator delete(block);
    }
    return moved;
}

void VeLogMemoryUsage()
{
    // Both counters are read before either line is formatted, so that the
    // report's own allocations do not show in it.
    const double peak = VeGetPeakMemoryUsage() / 1048576.0;
    const double current = VeGetCurrentMemoryUsage() / 1048576.0;
    VeString line;
    line.Format("Peak memory usage: %.2f MB", peak);
    VeLogManager::GetRef()->Log(line, VE_LOG_INFO);
    line.Format("Current memory usage: %.2f MB", current);
    VeLogManager::GetRef()->Log(line, VE_LOG_INFO);
}

float VeFmodf(float a, float b)
{
    return static_cast<float>(fmod(static_cast<double>(a), static_cast<double>(b)));
}

VeLuaStackGuard::VeLuaStackGuard(lua_State* L) : m_L(L), m_top(lua_gettop(L))
{
}

VeLuaStackGuard::~VeLuaStackGuard()
{
    lua_settop(m_L, m_top);
}
