#include "foundation/VeToluaSupport.h"

#include <cstdlib>
#include <cstring>

namespace
{
// The registry tables of borrowed results (result -> the object it lives in;
// weak keys: an entry goes with its result, and holds the object until then)
// and of the Lua values of objects the script made (-> true).
const char* const kViews = kVeToluaViews;
const char* const kMade = kVeToluaMade;

// Pushes the registry table name, made on first use with weak keys.
void PushWeakTable(lua_State* L, const char* name)
{
    lua_pushstring(L, name);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushstring(L, name);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void PushViews(lua_State* L)
{
    PushWeakTable(L, kViews);
}

// True when the Lua value at lo is a key of the registry table name.
bool IsListed(lua_State* L, const char* name, int lo)
{
    PushWeakTable(L, name);
    lua_pushvalue(L, lo);
    lua_rawget(L, -2);
    bool listed = !lua_isnil(L, -1);
    lua_pop(L, 2);
    return listed;
}

// True when Lua's collector frees the object at lo as the type it has: the
// object lives inside its Lua value, or the table of owned objects holds the
// object's class, as the collector checks.
bool IsOwnedValue(lua_State* L, int lo)
{
    void** box = VeToluaBoxAt(L, lo);
    if (!box || !*box)
        return false;
    if (VeToluaIsInline(L, lo))
        return true;
    if (!lua_getmetatable(L, lo))
        return false;
    int mt = lua_gettop(L);
    lua_pushstring(L, "tolua_gc");
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool owned = false;
    if (lua_istable(L, -1))
    {
        lua_pushlightuserdata(L, *box);
        lua_rawget(L, -2);
        owned = lua_rawequal(L, -1, mt);
        lua_pop(L, 1);
    }
    lua_settop(L, mt - 1);
    return owned;
}

// Lua's collector no longer frees object: it leaves the table of owned
// objects.
void ReleaseFromCollector(lua_State* L, void* object)
{
    lua_pushstring(L, "tolua_gc");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
    {
        lua_pushlightuserdata(L, object);
        lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

// True when the script may free the object at lo: it made the object, or Lua
// owns it, and it is not borrowed from another object.
bool IsScriptsToFree(lua_State* L, int lo)
{
    if (lua_type(L, lo) != LUA_TUSERDATA || IsListed(L, kViews, lo))
        return false;
    return IsListed(L, kMade, lo) || IsOwnedValue(L, lo);
}

// A tolua object whose object was deleted keeps a box holding null.
bool IsDeletedObject(lua_State* L, int lo)
{
    void** box = VeToluaBoxAt(L, lo);
    return box && !*box;
}

// With a metatable on top, pushes the box table that maps addresses to their
// Lua values: its class's, else the registry's (which may be absent).
void PushBoxTable(lua_State* L)
{
    if (VeToluaPushBoxTableOf(L, -1))
        return;
    lua_pushstring(L, "tolua_ubox");
    lua_rawget(L, LUA_REGISTRYINDEX);
}

int Absolute(lua_State* L, int lo)
{
    return (lo < 0 && lo > LUA_REGISTRYINDEX) ? lua_gettop(L) + lo + 1 : lo;
}
}  // namespace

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
        bool ok = !lua_isnil(L, base + 1) && !IsDeletedObject(L, base + 1) &&
                  tolua_isusertype(L, base + 1, type, 0, &elementErr);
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

int VeToluaIsValueNil(lua_State* L, int lo, tolua_Error* err)
{
    if (lua_gettop(L) < abs(lo))
        return 0;  // the argument count test reports it
    if (!lua_isnil(L, lo) && !IsDeletedObject(L, lo))
        return 0;
    err->index = lo;
    err->array = 0;
    err->type = "value";
    return 1;
}

void VeToluaPushView(lua_State* L, void* value, const char* type)
{
    tolua_pushusertype(L, value, type);
    if (!value || lua_type(L, 1) != LUA_TUSERDATA || lua_rawequal(L, 1, -1) || IsOwnedValue(L, -1))
        return;
    VeToluaNoteView(L, -1, 1);
}

bool VeToluaPushExisting(lua_State* L, void* object, const char* type)
{
    if (!object)
        return false;
    int top = lua_gettop(L);
    luaL_getmetatable(L, type);
    if (!lua_istable(L, -1))
    {
        lua_settop(L, top);
        return false;
    }
    PushBoxTable(L);
    if (lua_istable(L, -1))
    {
        lua_pushlightuserdata(L, object);
        lua_rawget(L, -2);
        if (lua_type(L, -1) == LUA_TUSERDATA)
        {
            lua_replace(L, top + 1);
            lua_settop(L, top + 1);
            return true;
        }
    }
    lua_settop(L, top);
    return false;
}

void VeToluaArgumentError(lua_State* L, const char* function, int index, const char* expected)
{
    tolua_Error err;
    err.index = index;
    err.array = 0;
    err.type = expected;
    lua_pushfstring(L, "#ferror in function '%s'.", function);
    tolua_error(L, lua_tostring(L, -1), &err);
    abort();  // tolua_error does not return
}

void VeToluaPushMade(lua_State* L, void* value, const char* type)
{
    tolua_pushusertype(L, value, type);
    if (lua_type(L, -1) != LUA_TUSERDATA)
        return;
    PushWeakTable(L, kMade);
    lua_pushvalue(L, -2);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    VeToluaNoteLinked(L, -1);
}

void VeToluaCheckDelete(lua_State* L, int lo)
{
    lo = Absolute(L, lo);
    if (IsListed(L, kViews, lo))
        VeToluaArgumentError(L, "delete", lo, "object that is not borrowed");
    if (!IsScriptsToFree(L, lo))
        VeToluaArgumentError(L, "delete", lo, "object that the script owns");
    if (VeToluaIsHeld(L, lo))
        VeToluaArgumentError(L, "delete", lo, "object that nothing holds");
}

void VeToluaGiveAway(lua_State* L, int lo, const char* function)
{
    lo = Absolute(L, lo);
    if (!IsScriptsToFree(L, lo) || VeToluaIsInline(L, lo))
        VeToluaArgumentError(L, function, lo, "object that the script made and still owns");
    void* object = *(void**)lua_touserdata(L, lo);
    ReleaseFromCollector(L, object);
    PushWeakTable(L, kMade);
    lua_pushvalue(L, lo);
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

namespace
{
// tolua.takeownership: the stock function (upvalue 1) for objects the script
// may free and for objects whose class frees nothing; anything else would be
// freed by the collector without being Lua's, and is refused.
int GuardedTakeOwnership(lua_State* L)
{
    lua_CFunction collector = VeToluaCollectorOf(L, 1);
    bool frees = collector && collector != VeToluaKeepObject;
    if (frees && !IsScriptsToFree(L, 1))
        VeToluaArgumentError(L, "takeownership", 1, "object that the script owns");
    if (VeToluaIsHeld(L, 1))
        VeToluaArgumentError(L, "takeownership", 1, "object that nothing holds");
    int base = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, base, LUA_MULTRET);
    return lua_gettop(L);
}
}  // namespace

void VeToluaGuardOwnership(lua_State* L)
{
    int top = lua_gettop(L);
    lua_getglobal(L, "tolua");
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "takeownership");
        if (lua_iscfunction(L, -1) && lua_tocfunction(L, -1) != GuardedTakeOwnership)
        {
            lua_pushcclosure(L, GuardedTakeOwnership, 1);
            lua_setfield(L, -2, "takeownership");
        }
    }
    lua_settop(L, top);
}

namespace
{
// The Lua value of object among the constructor's arguments, or 0.
int ObjectArgument(lua_State* L, void* object)
{
    void** box = VeToluaBoxAt(L, 2);
    return box && *box == object ? 2 : 0;
}

// The name of the class whose table is argument 1 ("" when it is none).
const char* ClassName(lua_State* L)
{
    lua_pushvalue(L, 1);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const char* name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);  // the registry keeps the string
    return name;
}
}  // namespace

void* VeToluaHandleOf(lua_State* L, void* object)
{
    int arg = ObjectArgument(L, object);
    if (!arg)
        return nullptr;
    PushViews(L);
    lua_pushvalue(L, arg);
    lua_rawget(L, -2);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 2);
        // An object the script may not free is held by the engine; a value
        // kept inside its Lua value can only be freed by Lua.
        if (!IsScriptsToFree(L, arg) || VeToluaIsInline(L, arg))
            VeToluaArgumentError(L, "new", arg, "object that nothing else holds");
        // A fresh object: the handle frees it from now on.
        ReleaseFromCollector(L, object);
        return nullptr;
    }
    const char* holder = tolua_typename(L, -1);
    if (strncmp(holder, "const ", 6) == 0)
        holder += 6;
    bool same = strcmp(holder, ClassName(L)) == 0;
    lua_pop(L, 1);  // the type name
    void* handle = same ? *(void**)lua_touserdata(L, -1) : nullptr;
    lua_pop(L, 2);
    if (!handle)
        VeToluaArgumentError(L, "new", arg, "object that nothing else holds");
    return handle;
}

void VeToluaCheckOwner(lua_State* L, void* owner)
{
    const int arg = 3;
    void** box = VeToluaBoxAt(L, arg);
    if (!box || *box != owner)
        return;
    // Follow the views to the object they live in (views of views are few).
    int top = lua_gettop(L);
    lua_pushvalue(L, arg);
    PushViews(L);
    for (int step = 0; step < 64; ++step)
    {
        lua_pushvalue(L, -2);
        lua_rawget(L, -2);
        if (lua_isnil(L, -1))
            break;
        lua_replace(L, -3);
    }
    const bool scripts = IsScriptsToFree(L, top + 1);
    lua_settop(L, top);
    if (scripts)
        VeToluaArgumentError(L, "new", arg, "owner that the script did not make");
}

void VeToluaAdoptObject(lua_State* L, void* object, void* handle)
{
    int arg = ObjectArgument(L, object);
    if (!arg)
        return;
    // The handle's Lua value, which the constructor pushes again as its result.
    tolua_pushusertype(L, handle, ClassName(L));
    VeToluaNoteView(L, arg, -1);
    lua_pop(L, 1);
}

int VeToluaKeepObject(lua_State*)
{
    return 0;
}

void VeToluaUserType(lua_State* L, const char* type)
{
    tolua_usertype(L, type);
}

void* VeToluaArraySelf(lua_State* L, const char* type)
{
    void* self = nullptr;
    if (lua_istable(L, 1))
    {
        lua_pushstring(L, ".self");
        lua_rawget(L, 1);
        tolua_Error err;
        int at = lua_gettop(L);
        if (!lua_isnil(L, at) && tolua_isusertype(L, at, type, 0, &err))
            self = tolua_tousertype(L, at, nullptr);
        lua_pop(L, 1);
    }
    if (!self)
        luaL_error(L, "invalid 'self' in accessing an array variable (%s expected)", type);
    return self;
}

void* VeToluaToSelf(lua_State* L, const char* type)
{
    tolua_Error err;
    if (lua_gettop(L) < 1 || lua_isnil(L, 1) || !tolua_isusertype(L, 1, type, 0, &err))
        return nullptr;
    return tolua_tousertype(L, 1, nullptr);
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
