// The binding run time: boxes (the user datum of an object, its address and
// sealed record), the metatables of type names, pushes of objects, values
// kept inside their Lua value, ownership and the collector event.
#include "foundation/VeToluaRuntimeInternal.h"

namespace VeToluaDetail
{

void* g_collecting = nullptr;

// Metatables by type name: a read-only name's metatable and record are
// remembered for the state they were found in. A state's registry is its
// identity while it lives; g_stateEpoch changes when any state closes, which
// forgets everything remembered (a later state may reuse the addresses).
unsigned g_stateEpoch = 1;
const void* g_closingRegistry = nullptr;

struct TypeEntry
{
    const char* type;
    const void* registry;
    unsigned epoch;
    ClassRecord* record;
};
TypeEntry g_types[256];

TypeEntry& TypeSlot(const char* type)
{
    uintptr_t h = (uintptr_t)type;
    return g_types[(h ^ (h >> 9)) & 255];
}

// Pushes the metatable of the class type and returns its record; pushes
// nothing and returns null when there is none.
ClassRecord* PushClass(lua_State* L, const char* type)
{
    const void* registry = lua_topointer(L, LUA_REGISTRYINDEX);
    TypeEntry& e = TypeSlot(type);
    if (e.type == type && e.registry == registry && e.epoch == g_stateEpoch)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, e.record->mtRef);
        return e.record;
    }
    lua_getfield(L, LUA_REGISTRYINDEX, type);
    int mt = lua_gettop(L);
    ClassRecord* r = lua_istable(L, mt) ? RecordOf(L, mt) : nullptr;
    if (!r)
    {
        lua_pop(L, 1);
        return nullptr;
    }
    if (registry != g_closingRegistry && IsReadOnly(type))
        e = TypeEntry{type, registry, g_stateEpoch, r};
    return r;
}

// Gives the object at lo the class of the metatable at mt (record r).
void Retype(lua_State* L, int lo, int mt, ClassRecord* r)
{
    lua_pushvalue(L, mt);
    lua_setmetatable(L, lo);
    if (lua_objlen(L, lo) >= sizeof(VeToluaBox))
    {
        VeToluaBox* box = (VeToluaBox*)lua_touserdata(L, lo);
        SetBox(box, box->object, r);
    }
}

// A value kept inside its Lua value is in no box table: a pointer to it that a
// function returns (a method returning its own object) is found among the
// function's arguments, the values at 1 to top, when it is of the hierarchy
// of the record's class. Returns the index, or 0.
int InlineArgument(lua_State* L, int top, void* value, ClassRecord* r)
{
    for (int i = 1; i <= top && i <= 8; ++i)
    {
        if (lua_type(L, i) != LUA_TUSERDATA || !VeToluaIsInlineObject(L, i, value) ||
            *(void**)lua_touserdata(L, i) != value)
            continue;
        ClassRecord* own = ObjectRecord(L, i);
        if (!own)
            continue;
        lua_rawgeti(L, LUA_REGISTRYINDEX, own->ubox);
        lua_rawgeti(L, LUA_REGISTRYINDEX, r->ubox);
        bool same = lua_rawequal(L, -1, -2);
        lua_pop(L, 2);
        if (same)
            return i;
    }
    return 0;
}

}  // namespace VeToluaDetail

using namespace VeToluaDetail;

// ---------------------------------------------------------------------------
// Support code interface

bool VeToluaIsInline(lua_State* L, int lo)
{
    if (lua_type(L, lo) != LUA_TUSERDATA)
        return false;
    void** box = (void**)lua_touserdata(L, lo);
    return box && *box && VeToluaIsInlineObject(L, lo, *box);
}

bool VeToluaIsInlineObject(lua_State* L, int lo, const void* object)
{
    if (lua_type(L, lo) != LUA_TUSERDATA || !object)
        return false;
    const char* base = (const char*)lua_touserdata(L, lo);
    size_t size = lua_objlen(L, lo);
    const char* p = (const char*)object;
    return p >= base + sizeof(VeToluaBox) && p < base + size;
}

lua_CFunction VeToluaCollectorOf(lua_State* L, int lo)
{
    ClassRecord* r = ObjectRecord(L, AbsIndex(L, lo));
    return r ? r->collector : nullptr;
}

bool VeToluaPushBoxTableOf(lua_State* L, int mt)
{
    mt = AbsIndex(L, mt);
    ClassRecord* r = lua_istable(L, mt) ? RecordOf(L, mt) : nullptr;
    if (!r)
        return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, r->ubox);
    if (lua_istable(L, -1))
        return true;
    lua_pop(L, 1);
    return false;
}

bool VeToluaCollecting(lua_State* L, int lo)
{
    return g_collecting && lua_touserdata(L, lo) == g_collecting;
}

void* VeToluaNewInline(lua_State* L, const char* type, size_t size, size_t align)
{
    ClassRecord* r = PushClass(L, type);
    if (!r)
        luaL_error(L, "class '%s' is not registered", type);
    if (align < alignof(VeToluaBox))
        align = alignof(VeToluaBox);
    size_t total = sizeof(VeToluaBox) + size + align - 1;
    char* u = (char*)lua_newuserdata(L, total);
    uintptr_t at = (uintptr_t)(u + sizeof(VeToluaBox));
    at = (at + align - 1) & ~(uintptr_t)(align - 1);
    void* storage = (void*)at;
    SetBox((VeToluaBox*)u, storage, r);
    // Not in the box table: nothing else is at the value's address, and
    // anything pushed at an address inside it is borrowed from it.
    lua_insert(L, -2);
    lua_setmetatable(L, -2);
    return storage;
}

// ---------------------------------------------------------------------------
// Pushes

void tolua_pushvalue(lua_State* L, int lo)
{
    lua_pushvalue(L, lo);
}

void tolua_pushboolean(lua_State* L, int value)
{
    lua_pushboolean(L, value);
}

void tolua_pushnumber(lua_State* L, lua_Number value)
{
    lua_pushnumber(L, value);
}

void tolua_pushstring(lua_State* L, const char* value)
{
    if (value)
        lua_pushstring(L, value);
    else
        lua_pushnil(L);
}

void tolua_pushuserdata(lua_State* L, void* value)
{
    if (value)
        lua_pushlightuserdata(L, value);
    else
        lua_pushnil(L);
}

void tolua_pushusertype(lua_State* L, void* value, const char* type)
{
    if (!value)
    {
        lua_pushnil(L);
        return;
    }
    int top = lua_gettop(L);
    ClassRecord* r = PushClass(L, type);
    if (!r)
    {
        lua_pushnil(L);
        return;
    }
    int mt = top + 1;
    int found = InlineArgument(L, top, value, r);
    if (found)
        lua_pushvalue(L, found);
    else
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, r->ubox);
        if (!lua_istable(L, -1))
        {
            lua_settop(L, top);
            lua_pushnil(L);
            return;
        }
        lua_pushlightuserdata(L, value);
        lua_rawget(L, -2);
    }
    found = lua_gettop(L);
    int ubox = found - 1;  // when looked up there
    void** box = VeToluaBoxAt(L, found);
    if (box && *box == value)
    {
        // The object's Lua value; it takes the more specialised class when the
        // one asked for is not one it already is.
        if (lua_getmetatable(L, found))
        {
            int current = found + 1;
            if (!lua_rawequal(L, current, mt))
            {
                ClassRecord* cr = RecordOf(L, current);
                if (!cr || !Accepts(L, cr, current, type))
                    Retype(L, found, mt, r);
            }
        }
        else
            Retype(L, found, mt, r);
        lua_settop(L, found);
        lua_replace(L, mt);
        lua_settop(L, mt);
        return;
    }
    if (!lua_istable(L, ubox))
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, r->ubox);
        lua_replace(L, ubox);
    }
    lua_settop(L, ubox);
    SetBox((VeToluaBox*)lua_newuserdata(L, sizeof(VeToluaBox)), value, r);
    int u = ubox + 1;
    lua_pushvalue(L, mt);
    lua_setmetatable(L, u);
    lua_pushlightuserdata(L, value);
    lua_pushvalue(L, u);
    lua_rawset(L, ubox);
    IndexAdd(L, value, r->slot);
    lua_replace(L, mt);
    lua_settop(L, mt);
}

void tolua_pushusertype_and_takeownership(lua_State* L, void* value, const char* type)
{
    tolua_pushusertype(L, value, type);
    tolua_register_gc(L, lua_gettop(L));
}

void tolua_pushfieldvalue(lua_State* L, int lo, int index, int v)
{
    lo = AbsIndex(L, lo);
    lua_pushnumber(L, index);
    lua_pushvalue(L, v);
    lua_settable(L, lo);
}

void tolua_pushfieldboolean(lua_State* L, int lo, int index, int v)
{
    lo = AbsIndex(L, lo);
    lua_pushnumber(L, index);
    lua_pushboolean(L, v);
    lua_settable(L, lo);
}

void tolua_pushfieldnumber(lua_State* L, int lo, int index, lua_Number v)
{
    lo = AbsIndex(L, lo);
    lua_pushnumber(L, index);
    lua_pushnumber(L, v);
    lua_settable(L, lo);
}

void tolua_pushfieldstring(lua_State* L, int lo, int index, const char* v)
{
    lo = AbsIndex(L, lo);
    lua_pushnumber(L, index);
    tolua_pushstring(L, v);
    lua_settable(L, lo);
}

void tolua_pushfielduserdata(lua_State* L, int lo, int index, void* v)
{
    lo = AbsIndex(L, lo);
    lua_pushnumber(L, index);
    tolua_pushuserdata(L, v);
    lua_settable(L, lo);
}

void tolua_pushfieldusertype(lua_State* L, int lo, int index, void* v, const char* type)
{
    lo = AbsIndex(L, lo);
    lua_pushnumber(L, index);
    tolua_pushusertype(L, v, type);
    lua_settable(L, lo);
}

void tolua_pushfieldusertype_and_takeownership(lua_State* L, int lo, int index, void* v, const char* type)
{
    lo = AbsIndex(L, lo);
    lua_pushnumber(L, index);
    tolua_pushusertype(L, v, type);
    tolua_register_gc(L, lua_gettop(L));
    lua_settable(L, lo);
}

// ---------------------------------------------------------------------------
// Ownership

int tolua_register_gc(lua_State* L, int lo)
{
    lo = AbsIndex(L, lo);
    void** box = VeToluaBoxAt(L, lo);
    if (!box || VeToluaIsInline(L, lo))
        return 0;
    void* value = *box;
    if (!value || !lua_getmetatable(L, lo))
        return 0;
    int mt = lua_gettop(L);
    int success = 0;
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
    if (lua_istable(L, -1))
    {
        lua_pushlightuserdata(L, value);
        lua_rawget(L, -2);
        if (lua_isnil(L, -1))
        {
            lua_pushlightuserdata(L, value);
            lua_pushvalue(L, mt);
            lua_rawset(L, -4);
            success = 1;
            VeToluaNoteLinked(L, lo);
        }
    }
    lua_settop(L, mt - 1);
    return success;
}

int tolua_default_collect(lua_State* L)
{
    if (VeToluaCollecting(L, 1))
        free(tolua_tousertype(L, 1, 0));
    return 0;
}

void* tolua_copy(lua_State* L, void* value, unsigned int size)
{
    void* clone = malloc(size);
    if (!clone)
        luaL_error(L, "out of memory");
    memcpy(clone, value, size);
    return clone;
}

// The collector event of every class: (object). Upvalue 1 is the table of
// owned objects ("tolua_gc"), upvalue 2 the super-class table.
int class_gc_event(lua_State* L)
{
    void** box = VeToluaBoxAt(L, 1);
    if (!box)
        return 0;
    lua_settop(L, 1);
    void* u = *box;
    // A deleted object, or a value inside its Lua value (Lua frees the memory
    // and the class needs no destructor).
    if (!u || VeToluaIsInlineObject(L, 1, u) || !lua_getmetatable(L, 1))
        return 0;
    int mt = 2;
    ClassRecord* r = RecordOf(L, mt);
    if (!r)
        return 0;
    // The box table drops a value the collector finalizes. A value still in
    // it is being closed with its state (on the main thread, no Lua caller
    // below) or called by a script, which is no reason to free the object:
    // the collector will.
    lua_rawgeti(L, LUA_REGISTRYINDEX, r->ubox);
    bool boxed = false;
    bool vacant = false;
    if (lua_istable(L, -1))
    {
        lua_pushlightuserdata(L, u);
        lua_rawget(L, -2);
        boxed = lua_rawequal(L, -1, 1);
        vacant = lua_isnil(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (boxed)
    {
        lua_Debug ar;
        bool closing = !lua_getstack(L, 1, &ar) && lua_pushthread(L);
        lua_settop(L, 2);
        if (!closing)
            return 0;
    }
    else if (vacant)
    {
        // The value goes and its table holds nothing at the address: a new
        // value there would note itself again.
        if (StateData* state = StateOf(L))
            IndexDrop(state, u, r->slot);
    }
    lua_pushvalue(L, lua_upvalueindex(1));  // 3: owned objects
    if (!lua_istable(L, 3))
        return 0;
    lua_pushlightuserdata(L, u);
    lua_rawget(L, 3);  // 4: the metatable it is owned as
    if (lua_istable(L, 4) && tolua_fast_isa(L, mt, 4, lua_upvalueindex(2)))
    {
        lua_pushlightuserdata(L, u);
        lua_pushnil(L);
        lua_rawset(L, 3);
        if (r->collector)
        {
            // The collector frees the object it finds in the box.
            lua_settop(L, 1);
            void* outer = g_collecting;
            g_collecting = box;
            r->collector(L);
            g_collecting = outer;
        }
        *box = nullptr;
    }
    return 0;
}
