#include "foundation/VeToluaSupport.h"

#include <cstring>

int VeToluaIsUserTypeArray(lua_State* L, int lo, const char* type, int dim, int def, tolua_Error* err)
{
    if (!tolua_istable(L, lo, def, err))
        return 0;
    if (lo < 0 && lo > LUA_REGISTRYINDEX)
        lo = lua_gettop(L) + lo + 1;
    for (int i = 1; i <= dim; ++i)
    {
        int base = lua_gettop(L);
        lua_rawgeti(L, lo, i);
        // The type test looks the element up by index while it pushes values,
        // so the element is given by its absolute index.
        tolua_Error elementErr;
        bool ok = !lua_isnil(L, base + 1) && tolua_isusertype(L, base + 1, type, 0, &elementErr);
        lua_settop(L, base);
        if (!ok)
        {
            err->index = lo;
            err->array = 1;
            err->type = type;
            return 0;
        }
    }
    return 1;
}

void VeToluaForget(lua_State* L, int lo)
{
    void** box = (void**)lua_touserdata(L, lo);
    if (!box || !*box)
        return;
    void* object = *box;

    // No longer owned: the collector must not free it again.
    lua_pushstring(L, "tolua_gc");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
    {
        lua_pushlightuserdata(L, object);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);

    // The box table maps addresses to their Lua values; a new object at the
    // same address must get a Lua value of its own.
    if (lua_getmetatable(L, lo))
    {
        lua_pushstring(L, "tolua_ubox");
        lua_rawget(L, -2);
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            lua_pushstring(L, "tolua_ubox");
            lua_rawget(L, LUA_REGISTRYINDEX);
        }
        if (lua_istable(L, -1))
        {
            lua_pushlightuserdata(L, object);
            lua_rawget(L, -2);
            bool same = lua_touserdata(L, -1) == (void*)box;
            lua_pop(L, 1);
            if (same)
            {
                lua_pushlightuserdata(L, object);
                lua_pushnil(L);
                lua_rawset(L, -3);
            }
        }
        lua_pop(L, 2);
    }
    *box = nullptr;
}

int VeToluaKeepObject(lua_State*)
{
    return 0;
}

void VeToluaShareComparisons(lua_State* L)
{
    static const char* const kEvents[] = {"__eq", "__lt", "__le"};
    int top = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, LUA_REGISTRYINDEX))
    {
        int mt = lua_gettop(L);
        if (lua_type(L, mt - 1) == LUA_TSTRING && lua_istable(L, mt))
        {
            const char* name = lua_tostring(L, mt - 1);
            // A class metatable of the binding layer maps back to its name.
            lua_pushvalue(L, mt);
            lua_rawget(L, LUA_REGISTRYINDEX);
            bool isClass = lua_type(L, -1) == LUA_TSTRING && strcmp(lua_tostring(L, -1), name) == 0 &&
                           strncmp(name, "const ", 6) != 0;
            lua_pop(L, 1);
            if (isClass)
            {
                lua_pushfstring(L, "const %s", name);
                lua_rawget(L, LUA_REGISTRYINDEX);
                int constMt = lua_gettop(L);
                if (lua_istable(L, constMt))
                {
                    for (const char* e : kEvents)
                    {
                        lua_pushstring(L, e);
                        lua_pushstring(L, e);
                        lua_rawget(L, mt);
                        if (lua_isfunction(L, -1))
                            lua_rawset(L, constMt);
                        else
                            lua_pop(L, 2);
                    }
                }
                lua_settop(L, mt);
            }
        }
        lua_settop(L, mt - 1);
    }
    lua_settop(L, top);
}
