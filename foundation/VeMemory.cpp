// Allocation helpers over the counting operators, and the small utilities.

#include "foundation/VeMemory.h"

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
