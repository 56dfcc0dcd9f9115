// The binding run time's own view of a class, for the support code
// (VeToluaSupport.cpp). The run time itself is the C API of tolua++.h,
// implemented in the VeTolua*.cpp files of the run time; generated packages
// call only that API.
//
// Every class metatable (and its read-only form) carries a record the script
// cannot forge: the class name, its collector and its box table (address ->
// Lua value). Argument tests ask the record sealed into the object's box (or
// the metatable's) instead of looking names up, and only the record's
// collector ever frees an object.
#pragma once

#include "lua.hpp"

#include <cstddef>
#include <cstdint>

// The user datum of an object: its address first (null once the object is
// deleted), then the record of the class it was pushed as and a seal that
// ties the two to this process, so that an argument test can trust the record
// without looking the metatable up. Value results and Lua-owned constructions
// of classes that need no destructor live inside their Lua value, after the
// box: its address points into the same block, which Lua frees with the value.
struct VeToluaBox
{
    void* object;
    const void* record;
    uintptr_t seal;
};

// The box of the value at lo when it can be one: a full user datum that holds
// at least an address (a script's proxy or a foreign datum may hold less);
// null for anything else.
inline void** VeToluaBoxAt(lua_State* L, int lo)
{
    if (lua_type(L, lo) != LUA_TUSERDATA || lua_objlen(L, lo) < sizeof(void*))
        return nullptr;
    return (void**)lua_touserdata(L, lo);
}

// True when the user datum at lo holds its object inside itself.
bool VeToluaIsInline(lua_State* L, int lo);

// True when object lies inside the user datum at lo (a value stored inline).
bool VeToluaIsInlineObject(lua_State* L, int lo, const void* object);

// The collector the class of the object at lo registered (null: none, or lo is
// not an object of a bound class). Script changes to the class table's
// ".collector" field are ignored.
lua_CFunction VeToluaCollectorOf(lua_State* L, int lo);

// Pushes the box table of the class of the metatable at mt (the table that
// maps addresses to their Lua values) and returns true; pushes nothing and
// returns false when mt is not a class metatable.
bool VeToluaPushBoxTableOf(lua_State* L, int mt);

// True while the run time's collector is collecting the user datum at lo: a
// class's collector frees its object only then, and does nothing when a
// script calls it by hand.
bool VeToluaCollecting(lua_State* L, int lo);

// Pushes a new user datum of the class type that holds `size` bytes of object
// storage aligned to `align` after its box, and returns that storage; its box
// points at it. Raises a Lua error when the class is not registered. The
// caller constructs the object before anything else can run.
void* VeToluaNewInline(lua_State* L, const char* type, size_t size, size_t align);

// Registry keys of the tables of borrowed results (result -> the object it
// lives in) and of the Lua values of objects the script made (-> true); both
// have weak keys and exist in every state the run time opened.
extern const char kVeToluaViews[];
extern const char kVeToluaMade[];
// Registry keys of the held values (value -> count of live holders) and of
// their holders (holder's address -> the value it holds); strong, in every
// state the run time opened (see VeToluaHold).
extern const char kVeToluaHeld[];
extern const char kVeToluaHolders[];

// Notes that the Lua value at lo may be listed beyond its box table (made by
// the script, borrowed, lent or owned by Lua): when its object dies, every
// such list is cleared of it. Values not noted are forgotten by their box
// and box table alone.
void VeToluaNoteLinked(lua_State* L, int lo);

// Notes the Lua value at result as borrowed from the one at object: it keeps
// that value alive, and is forgotten with it.
void VeToluaNoteView(lua_State* L, int result, int object);
