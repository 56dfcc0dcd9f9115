// The binding run time: the functions of the "tolua" module that scripts
// call (type, takeownership, releaseownership, cast, inherit, setpeer,
// getpeer).
#include "foundation/VeToluaRuntimeInternal.h"

namespace VeToluaDetail
{

// The "tolua" module.

int BndType(lua_State* L)
{
    tolua_typename(L, lua_gettop(L));
    return 1;
}

// The object at 1 when it is one of a bound class with an object, else null.
void* BoundObject(lua_State* L, int lo)
{
    if (!ObjectRecord(L, lo) || lua_objlen(L, lo) < sizeof(void*))
        return nullptr;
    return *(void**)lua_touserdata(L, lo);
}

int BndTakeOwnership(lua_State* L)
{
    int success = 0;
    if (BoundObject(L, 1) && !VeToluaIsInline(L, 1))
    {
        // A full collection first, so that C++ cannot reuse the address of an
        // object about to be collected.
        lua_gc(L, LUA_GCCOLLECT, 0);
        if (BoundObject(L, 1))
            success = tolua_register_gc(L, 1);
    }
    lua_pushboolean(L, success != 0);
    return 1;
}

int BndReleaseOwnership(lua_State* L)
{
    int done = 0;
    if (void* u = BoundObject(L, 1))
    {
        lua_gc(L, LUA_GCCOLLECT, 0);
        lua_settop(L, 1);
        lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
        if (lua_istable(L, 2))
        {
            lua_pushlightuserdata(L, u);
            lua_rawget(L, 2);
            lua_getmetatable(L, 1);
            if (lua_rawequal(L, -1, -2))
            {
                lua_pushlightuserdata(L, u);
                lua_pushnil(L);
                lua_rawset(L, 2);
                done = 1;
            }
        }
    }
    lua_pushboolean(L, done);
    return 1;
}

// tolua.cast(object, "class"): the same object as another class of its
// hierarchy. Casts to unrelated classes, to unknown names, and of raw
// pointers are refused: they would read the object as what it is not.
int BndCast(lua_State* L)
{
    lua_settop(L, 2);
    if (lua_isnil(L, 1))
    {
        lua_pushnil(L);
        return 1;
    }
    const char* s = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    if (!s)
        VeToluaArgumentError(L, "cast", 2, "string");
    if (!ObjectRecord(L, 1))
        VeToluaArgumentError(L, "cast", 1, "object of a bound class");
    void* v = *(void**)lua_touserdata(L, 1);
    if (!v)
    {
        lua_pushnil(L);
        return 1;
    }
    luaL_getmetatable(L, s);
    int target = 3;
    ClassRecord* tr = lua_istable(L, target) ? RecordOf(L, target) : nullptr;
    if (!tr)
        VeToluaArgumentError(L, "cast", 2, "name of a bound class");
    lua_getmetatable(L, 1);
    int mt = 4;
    ClassRecord* r = RecordOf(L, mt);
    // Up the hierarchy, or down it; a value kept inline is exactly of its
    // class, so never down.
    bool up = r && Accepts(L, r, mt, s);
    bool related = up || (!VeToluaIsInline(L, 1) && Accepts(L, tr, target, r ? r->name : ""));
    if (!related)
        VeToluaArgumentError(L, "cast", 2, "class of the object's hierarchy");
    lua_settop(L, 2);
    tolua_pushusertype(L, v, s);
    return 1;
}

// tolua.inherit(table, object): the table stands for the object.
int BndInherit(lua_State* L)
{
    lua_settop(L, 2);
    if (!lua_istable(L, 1))
        VeToluaArgumentError(L, "inherit", 1, "table");
    if (!ObjectRecord(L, 2))
        VeToluaArgumentError(L, "inherit", 2, "object of a bound class");
    lua_pushstring(L, ".c_instance");
    lua_pushvalue(L, 2);
    lua_rawset(L, 1);
    return 0;
}

int BndSetPeer(lua_State* L)
{
    lua_settop(L, 2);
    if (!ObjectRecord(L, 1))
        VeToluaArgumentError(L, "setpeer", 1, "object of a bound class");
    bool has = !lua_isnil(L, 2);
    if (!has)
    {
        lua_pop(L, 1);
        lua_pushvalue(L, LUA_REGISTRYINDEX);
    }
    else if (!lua_istable(L, 2))
        VeToluaArgumentError(L, "setpeer", 2, "table");
    lua_setfenv(L, 1);
    MarkPeer(L, 1, has);
    return 0;
}

int BndGetPeer(lua_State* L)
{
    lua_settop(L, 1);
    if (!ObjectRecord(L, 1))
        VeToluaArgumentError(L, "getpeer", 1, "object of a bound class");
    if (HasPeer(L, 1))
        lua_getfenv(L, 1);
    else
        lua_pushnil(L);
    return 1;
}

int ConstArray(lua_State* L)
{
    return luaL_error(L, "value of const array cannot be changed");
}

}  // namespace VeToluaDetail

using namespace VeToluaDetail;
