// The binding run time: class registration (records, metatables, the
// super-class sets, box tables of hierarchies, collectors, modules,
// functions, constants and variables), the opening of a state, and the class
// and module events.
#include "foundation/VeToluaRuntimeInternal.h"

#include "foundation/VeLogManager.h"
#include "foundation/VeString.h"

namespace VeToluaDetail
{

// Makes the record of the new metatable at absolute index mt.
void AttachRecord(lua_State* L, int mt, const char* name)
{
    size_t length = strlen(name);
    ClassRecord* r = (ClassRecord*)lua_newuserdata(L, sizeof(ClassRecord) + length);
    memset(r, 0, sizeof(ClassRecord));
    memcpy(r->name, name, length + 1);
    r->nameLength = length;
    r->mt = lua_topointer(L, mt);
    r->seal = Seal(r, r->mt);
    r->isConst = strncmp(name, "const ", 6) == 0;
    r->ubox = LUA_NOREF;
    lua_getfield(L, LUA_REGISTRYINDEX, kRecords);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kRecords);
    }
    lua_pushvalue(L, mt);
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_rawseti(L, mt, kRecordKey);
    lua_pushvalue(L, mt);
    r->mtRef = luaL_ref(L, LUA_REGISTRYINDEX);
    // Until the class is given one of its hierarchy, the registry's box table.
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_ubox");
    r->ubox = luaL_ref(L, LUA_REGISTRYINDEX);
    r->slot = 0;
}

// Calls the function on top of the stack with the values below it (from
// index 1) as its arguments and returns `results`, the number of its results
// left on top. A plain C function (no upvalues: every bound function) is
// called directly, in the frame of the event, which saves a call through the
// Lua machine; anything else goes through lua_call.
int CallBound(lua_State* L, int results)
{
    lua_CFunction f = lua_tocfunction(L, -1);
    if (f)
    {
        if (!lua_getupvalue(L, -1, 1))
        {
            lua_pop(L, 1);
            int n = f(L);
            if (n < results)
            {
                for (int i = n; i < results; ++i)
                    lua_pushnil(L);
            }
            else if (n > results)
                lua_settop(L, lua_gettop(L) - n + results);
            return results;
        }
        lua_pop(L, 1);  // the upvalue
    }
    int argc = lua_gettop(L) - 1;
    lua_insert(L, 1);
    lua_call(L, argc, results);
    return results;
}

// An object's peer table (the fields a script stored in it) is its user
// datum's environment; the weak-keyed registry table kPeered lists the
// objects that have one, so that looking a method up needs no environment.
const char kPeered[] = "velko_peered";

bool HasPeer(lua_State* L, int lo)
{
    lua_getfield(L, LUA_REGISTRYINDEX, kPeered);
    bool has = false;
    if (lua_istable(L, -1))
    {
        lua_pushvalue(L, lo);
        lua_rawget(L, -2);
        has = lua_toboolean(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return has;
}

void MarkPeer(lua_State* L, int lo, bool has)
{
    lo = AbsIndex(L, lo);
    lua_getfield(L, LUA_REGISTRYINDEX, kPeered);
    if (lua_istable(L, -1))
    {
        lua_pushvalue(L, lo);
        if (has)
            lua_pushboolean(L, 1);
        else
            lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

// Stores key/value (the two values on top) in the peer table of the object at
// lo, made on first use.
void StoreAtPeer(lua_State* L, int lo)
{
    if (HasPeer(L, lo))
        lua_getfenv(L, lo);
    else
    {
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfenv(L, lo);
        MarkPeer(L, lo, true);
    }
    lua_insert(L, -3);
    lua_settable(L, -3);
    lua_pop(L, 1);
}

int ClassIndex(lua_State* L);
int ModuleIndex(lua_State* L);

// True when the value at lo is a class table or a module table with variables.
bool IsBindingTable(lua_State* L, int lo)
{
    if (!lua_istable(L, lo))
        return false;
    lua_pushvalue(L, lo);
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool binding = lua_type(L, -1) == LUA_TSTRING;
    lua_pop(L, 1);
    if (!binding && lua_getmetatable(L, lo))
    {
        lua_pushstring(L, "__index");
        lua_rawget(L, -2);
        binding = lua_tocfunction(L, -1) == ModuleIndex;
        lua_pop(L, 2);
    }
    return binding;
}

// The events of objects and classes refuse anything else (a script calling
// them by hand).
void CheckEventTarget(lua_State* L, const char* event, bool object)
{
    if (!IsBindingTable(L, 1) && !(object && ObjectRecord(L, 1)))
        VeToluaArgumentError(L, event, 1, object ? "object or class of the binding" : "module or class of the binding");
}

// __index of module tables and of class tables: (table, key).
int ModuleIndex(lua_State* L)
{
    lua_settop(L, 2);
    CheckEventTarget(L, "__index", false);
    lua_pushstring(L, ".get");
    lua_rawget(L, 1);
    if (lua_istable(L, 3))
    {
        lua_pushvalue(L, 2);
        lua_rawget(L, 3);
        if (lua_iscfunction(L, -1))
        {
            // A variable of the module or a static one of the class: no object.
            lua_replace(L, 1);
            lua_settop(L, 1);
            lua_call(L, 0, 1);
            return 1;
        }
        if (lua_istable(L, -1))
            return 1;
    }
    lua_settop(L, 2);
    // The old index event of a module table that had one before.
    if (lua_getmetatable(L, 1))
    {
        lua_pushstring(L, "__index");
        lua_rawget(L, -2);
        bool module = lua_tocfunction(L, -1) == ModuleIndex;
        lua_pop(L, 1);
        if (module && lua_getmetatable(L, -1))
        {
            lua_pushstring(L, "__index");
            lua_rawget(L, -2);
            if (lua_istable(L, -1))
            {
                lua_pushvalue(L, 2);
                lua_gettable(L, -2);
                return 1;
            }
            lua_CFunction f = lua_tocfunction(L, -1);
            if (lua_isfunction(L, -1) && f != ModuleIndex && f != ClassIndex)
            {
                lua_pushvalue(L, 1);
                lua_pushvalue(L, 2);
                lua_call(L, 2, 1);
                return 1;
            }
        }
    }
    lua_settop(L, 2);
    lua_pushnil(L);
    return 1;
}

// __newindex of module tables and of class tables: (table, key, value).
int ModuleNewIndex(lua_State* L)
{
    lua_settop(L, 3);
    CheckEventTarget(L, "__newindex", false);
    lua_pushstring(L, ".set");
    lua_rawget(L, 1);
    if (lua_istable(L, 4))
    {
        lua_pushvalue(L, 2);
        lua_rawget(L, 4);
        if (lua_iscfunction(L, -1))
        {
            lua_pushvalue(L, 1);  // only for the same form as object variables
            lua_pushvalue(L, 3);
            lua_call(L, 2, 0);
            return 0;
        }
    }
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 0;
}

// Looks field up in the metatable at slot and, up the bases, in theirs: the
// first function found replaces the metatable at slot (everything above it
// goes) and true is returned; else the stack is as it was and false.
bool FindAlongBases(lua_State* L, int slot, const char* field, bool inAccessTable)
{
    lua_pushvalue(L, slot);
    for (;;)
    {
        int mt = lua_gettop(L);
        lua_pushstring(L, field);
        lua_rawget(L, mt);
        if (inAccessTable)
        {
            // A variable's accessor in the ".get" or ".set" table.
            if (lua_istable(L, -1))
            {
                lua_pushvalue(L, 2);
                lua_rawget(L, -2);
            }
            else
                lua_pushnil(L);
        }
        if (inAccessTable ? lua_iscfunction(L, -1) : lua_isfunction(L, -1))
        {
            lua_replace(L, slot);
            lua_settop(L, slot);
            return true;
        }
        lua_settop(L, mt);
        if (!lua_getmetatable(L, mt))
            break;
        lua_replace(L, mt);
    }
    lua_settop(L, slot);
    return false;
}

// An array variable of the object at 1 (key at 2, its metatable at 3): a
// table standing for it, made on first use and kept in the object's peer; or
// nil when the class has none of that name. Its accessors find the object
// through VeToluaArraySelf.
int ArrayVariable(lua_State* L)
{
    lua_pushvalue(L, 3);
    for (;;)
    {
        int mt = lua_gettop(L);
        lua_pushstring(L, ".get");
        lua_rawget(L, mt);
        if (lua_istable(L, -1))
        {
            lua_pushvalue(L, 2);
            lua_rawget(L, -2);
            if (lua_istable(L, -1))
            {
                // It holds the object's Lua value, which keeps the object
                // alive and reads as missing once the object is deleted.
                lua_newtable(L);
                lua_pushstring(L, ".self");
                lua_pushvalue(L, 1);
                lua_rawset(L, -3);
                lua_insert(L, -2);
                lua_setmetatable(L, -2);  // the array's accessors
                lua_pushvalue(L, 2);
                lua_pushvalue(L, -2);
                StoreAtPeer(L, 1);
                return 1;
            }
        }
        lua_settop(L, mt);
        if (!lua_getmetatable(L, mt))
            break;
        lua_replace(L, mt);
    }
    lua_pushnil(L);
    return 1;
}

int ClassIndex(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TTABLE)
        return ModuleIndex(L);
    lua_settop(L, 2);
    CheckEventTarget(L, "__index", true);
    // Fields a script stored in the object come first.
    if (HasPeer(L, 1))
    {
        lua_getfenv(L, 1);
        lua_pushvalue(L, 2);
        lua_gettable(L, 3);
        if (!lua_isnil(L, -1))
            return 1;
    }
    lua_settop(L, 2);
    if (!lua_getmetatable(L, 1))
    {
        lua_pushnil(L);
        return 1;
    }
    // 3: the object's metatable. operator[] for numbers.
    if (lua_isnumber(L, 2))
    {
        if (FindAlongBases(L, 3, ".geti", false))
            return CallBound(L, 1);
        lua_pushnil(L);
        return 1;
    }
    // A method (or any field), the first along the bases.
    lua_pushvalue(L, 3);
    for (;;)
    {
        int mt = lua_gettop(L);
        lua_pushvalue(L, 2);
        lua_rawget(L, mt);
        if (!lua_isnil(L, -1))
            return 1;
        lua_pop(L, 1);
        if (!lua_getmetatable(L, mt))
            break;
        lua_replace(L, mt);
    }
    lua_settop(L, 3);
    // A C++ variable.
    if (FindAlongBases(L, 3, ".get", true))
        return CallBound(L, 1);
    return ArrayVariable(L);
}

int ClassNewIndex(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TTABLE)
        return ModuleNewIndex(L);
    lua_settop(L, 3);
    CheckEventTarget(L, "__newindex", true);
    if (lua_getmetatable(L, 1))
    {
        // 4: the object's metatable.
        if (lua_isnumber(L, 2) ? FindAlongBases(L, 4, ".seti", false) : FindAlongBases(L, 4, ".set", true))
        {
            // operator[] takes object, key and value; a setter the object and the value.
            if (!lua_isnumber(L, 2))
                lua_remove(L, 2);
            CallBound(L, 0);
            return 0;
        }
        lua_settop(L, 3);
    }
    StoreAtPeer(L, 1);
    return 0;
}

// The events of every class metatable, installed by running this chunk's
// result with the metatable: method look-ups and variable reads in Lua, which
// the Lua machine runs (and compiles) without a call into C, with the C events
// above for everything else (peer fields, operator[], array variables,
// tables, errors). The operator closures are made for each metatable: Lua calls
// a comparison event only when both operands carry the same one.
const char kClassEventsChunk[] = R"LUA(
local peered, index, newindex = ...
local rawget, rawset, getmetatable, type, error = rawget, rawset, getmetatable, type, error

-- Looks k up in the class table t: a method (or any field), else a variable
-- (read through its getter). The walk up the bases is unrolled: the compiler
-- gives up on loops inside an event. Deeper bases go to the C event.
local function find(t, o, k)
  local v = rawget(t, k)
  if v ~= nil then return true, v end
  local get = rawget(t, ".get")
  if get ~= nil then
    v = rawget(get, k)
    if type(v) == "function" then return true, v(o, k) end
    if v ~= nil then return true, index(o, k) end
  end
  return false
end

local function findset(t, o, k, v)
  local set = rawget(t, ".set")
  if set ~= nil then
    local f = rawget(set, k)
    if type(f) == "function" then f(o, v) return true end
  end
  return false
end

local function operator(field, eq)
  return function(a, b)
    local t = type(a) == "userdata" and getmetatable(a)
    if t then
      local f = rawget(t, field)
      if type(f) == "function" then return f(a, b) end
      t = getmetatable(t)
      if t then
        f = rawget(t, field)
        if type(f) == "function" then return f(a, b) end
        t = getmetatable(t)
        while t do
          f = rawget(t, field)
          if type(f) == "function" then return f(a, b) end
          t = getmetatable(t)
        end
      end
    end
    if eq then return false end
    error("Attempt to perform operation on an invalid operand", 0)
  end
end

return function(class)
  rawset(class, "__index", function(o, k)
    if type(o) == "table" then
      -- A derived class table: its static variables.
      local get = rawget(o, ".get")
      if get ~= nil then
        local f = rawget(get, k)
        if type(f) == "function" then return (f()) end
      end
    elseif type(o) == "userdata" and type(k) ~= "number" and not peered[o] then
      local hit, v = find(class, o, k)
      if hit then return v end
      local t = getmetatable(class)
      if t ~= nil then
        hit, v = find(t, o, k)
        if hit then return v end
        t = getmetatable(t)
        if t ~= nil then
          hit, v = find(t, o, k)
          if hit then return v end
        end
      end
    end
    return index(o, k)
  end)
  rawset(class, "__newindex", function(o, k, v)
    if type(o) == "userdata" and type(k) ~= "number" then
      if findset(class, o, k, v) then return end
      local t = getmetatable(class)
      if t ~= nil then
        if findset(t, o, k, v) then return end
        t = getmetatable(t)
        if t ~= nil and findset(t, o, k, v) then return end
      end
    end
    return newindex(o, k, v)
  end)
  rawset(class, "__add", operator(".add"))
  rawset(class, "__sub", operator(".sub"))
  rawset(class, "__mul", operator(".mul"))
  rawset(class, "__div", operator(".div"))
  rawset(class, "__lt", operator(".lt"))
  rawset(class, "__le", operator(".le"))
  rawset(class, "__eq", operator(".eq", true))
  rawset(class, "__call", function(c, ...)
    if type(c) == "table" then
      local f = rawget(c, ".call")
      if type(f) == "function" then return (f(c, ...)) end
    end
    error("Attempt to call a non-callable object.", 0)
  end)
end
)LUA";

// Registry key of the installer the chunk returns.
const char kClassEvents[] = "velko_class_events";

void LoadClassEvents(lua_State* L)
{
    if (luaL_loadbuffer(L, kClassEventsChunk, sizeof(kClassEventsChunk) - 1, "=binding class events") != 0)
        lua_error(L);
    lua_getfield(L, LUA_REGISTRYINDEX, kPeered);
    lua_pushcfunction(L, ClassIndex);
    lua_pushcfunction(L, ClassNewIndex);
    lua_call(L, 3, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, kClassEvents);
}

// Makes and registers the metatable of name (with its record and the class
// events) unless it exists; true when it was made.
bool NewMetatable(lua_State* L, const char* name)
{
    int made = luaL_newmetatable(L, name);
    if (made)
    {
        int mt = lua_gettop(L);
        lua_pushvalue(L, mt);
        lua_pushstring(L, name);
        lua_rawset(L, LUA_REGISTRYINDEX);  // reg[mt] = name
        AttachRecord(L, mt, name);
        tolua_classevents(L);
    }
    lua_pop(L, 1);
    return made != 0;
}

// super[mt(name)][base] = true, and every super class of base.
void MapSuper(lua_State* L, const char* name, const char* base)
{
    int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_super");
    int super = top + 1;
    luaL_getmetatable(L, name);
    if (!lua_istable(L, -1) || !lua_istable(L, super))
    {
        lua_settop(L, top);
        return;
    }
    int mt = super + 1;
    lua_pushvalue(L, mt);
    lua_rawget(L, super);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, mt);
        lua_pushvalue(L, -2);
        lua_rawset(L, super);
    }
    int table = mt + 1;
    lua_pushstring(L, base);
    lua_pushboolean(L, 1);
    lua_rawset(L, table);
    luaL_getmetatable(L, base);
    if (lua_istable(L, -1))
    {
        lua_rawget(L, super);
        if (lua_istable(L, -1))
        {
            int baseTable = lua_gettop(L);
            lua_pushnil(L);
            while (lua_next(L, baseTable))
            {
                lua_pushvalue(L, -2);
                lua_insert(L, -2);
                lua_rawset(L, table);
            }
        }
    }
    ++g_epoch;
    lua_settop(L, top);
}

// Gives the record a box table of its own unless it has one.
void OwnBox(lua_State* L, ClassRecord* r)
{
    if (r->ownBox)
        return;
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    r->slot = NoteSlot(L);
    luaL_unref(L, LUA_REGISTRYINDEX, r->ubox);
    r->ubox = luaL_ref(L, LUA_REGISTRYINDEX);
    r->ownBox = true;
}

// The class name's metatable inherits from base's (or the common class). A
// class hierarchy shares one box table, whichever class of it is registered
// first, so that an object has one Lua value whatever class it is pushed as.
void MapInheritance(lua_State* L, const char* name, const char* base)
{
    int top = lua_gettop(L);
    luaL_getmetatable(L, name);
    int mt = top + 1;
    ClassRecord* r = lua_istable(L, mt) ? RecordOf(L, mt) : nullptr;
    if (!r)
    {
        lua_settop(L, top);
        return;
    }
    if (base && *base)
        luaL_getmetatable(L, base);
    else
    {
        if (lua_getmetatable(L, mt))
        {
            // Named as a base before: its hierarchy is in place.
            OwnBox(L, r);
            lua_settop(L, top);
            return;
        }
        luaL_getmetatable(L, "tolua_commonclass");
    }
    int basemt = mt + 1;
    ClassRecord* br = lua_istable(L, basemt) ? RecordOf(L, basemt) : nullptr;
    if (br && base && *base)
    {
        OwnBox(L, br);
        if (r->ubox != br->ubox)
        {
            lua_rawgeti(L, LUA_REGISTRYINDEX, br->ubox);
            luaL_unref(L, LUA_REGISTRYINDEX, r->ubox);
            r->ubox = luaL_ref(L, LUA_REGISTRYINDEX);
            r->slot = br->slot;
        }
        r->ownBox = true;
    }
    else
        OwnBox(L, r);
    if (lua_istable(L, basemt))
    {
        lua_pushvalue(L, basemt);
        lua_setmetatable(L, mt);
    }
    lua_settop(L, top);
}

// A class registered again without a collector (a package that only names a
// class another package binds) keeps the collector it has.
void SetCollector(lua_State* L, const char* type, lua_CFunction col)
{
    if (!col)
        return;
    luaL_getmetatable(L, type);
    if (lua_istable(L, -1))
    {
        ClassRecord* r = RecordOf(L, lua_gettop(L));
        if (r && col == VeToluaKeepObject && r->collector && r->collector != VeToluaKeepObject)
        {
            lua_pop(L, 1);
            return;
        }
        if (r)
            r->collector = col;
        lua_pushstring(L, ".collector");
        lua_pushcfunction(L, col);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

// Pushes the table field (".get" or ".set") of the module on top, made on first use.
void PushAccessTable(lua_State* L, const char* field)
{
    lua_pushstring(L, field);
    lua_rawget(L, -2);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, field);
        lua_pushvalue(L, -2);
        lua_rawset(L, -4);
    }
}

}  // namespace VeToluaDetail

using namespace VeToluaDetail;

void tolua_moduleevents(lua_State* L)
{
    lua_pushstring(L, "__index");
    lua_pushcfunction(L, ModuleIndex);
    lua_rawset(L, -3);
    lua_pushstring(L, "__newindex");
    lua_pushcfunction(L, ModuleNewIndex);
    lua_rawset(L, -3);
}

int tolua_ismodulemetatable(lua_State* L)
{
    int r = 0;
    if (lua_getmetatable(L, -1))
    {
        lua_pushstring(L, "__index");
        lua_rawget(L, -2);
        r = lua_tocfunction(L, -1) == ModuleIndex;
        lua_pop(L, 2);
    }
    return r;
}

void tolua_classevents(lua_State* L)
{
    // The events written in Lua (below), then the collector event.
    lua_getfield(L, LUA_REGISTRYINDEX, kClassEvents);
    if (lua_isfunction(L, -1))
    {
        lua_pushvalue(L, -2);
        lua_call(L, 1, 0);
    }
    else
        lua_pop(L, 1);
    lua_pushstring(L, "__gc");
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc_event");
    lua_rawset(L, -3);
}

void tolua_open(lua_State* L)
{
    int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_opened");
    bool opened = lua_isboolean(L, -1);
    lua_settop(L, top);
    if (opened)
        return;
    lua_pushboolean(L, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, "tolua_opened");
    if (g_closingRegistry == lua_topointer(L, LUA_REGISTRYINDEX))
        g_closingRegistry = nullptr;
    // Closing the state forgets the metatables remembered for it.
    lua_newuserdata(L, 1);
    lua_newtable(L);
    lua_pushcfunction(L, StateClosing);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, "velko_state_sentinel");

    NewState(L);
    NewWeakTable(L, "v");
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, "tolua_ubox");
    NoteSlot(L);  // slot 0
    lua_pop(L, 1);
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, "tolua_super");
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kRecords);

    NewWeakTable(L, "k");
    lua_setfield(L, LUA_REGISTRYINDEX, kPeered);

    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_gc");
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_super");
    lua_pushcclosure(L, class_gc_event, 2);
    lua_setfield(L, LUA_REGISTRYINDEX, "tolua_gc_event");
    LoadClassEvents(L);

    NewMetatable(L, "tolua_commonclass");

    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_module(L, "tolua", 0);
    tolua_beginmodule(L, "tolua");
    tolua_function(L, "type", BndType);
    tolua_function(L, "takeownership", BndTakeOwnership);
    tolua_function(L, "releaseownership", BndReleaseOwnership);
    tolua_function(L, "cast", BndCast);
    tolua_function(L, "inherit", BndInherit);
    tolua_function(L, "setpeer", BndSetPeer);
    tolua_function(L, "getpeer", BndGetPeer);
    tolua_endmodule(L);
    tolua_endmodule(L);
    lua_settop(L, top);
}

void tolua_usertype(lua_State* L, const char* type)
{
    char ctype[128] = "const ";
    strncat(ctype, type, 120);
    if (NewMetatable(L, ctype) && NewMetatable(L, type))
        MapSuper(L, type, ctype);  // a "type" is also a "const type"
}

void tolua_beginmodule(lua_State* L, const char* name)
{
    if (name)
    {
        lua_pushstring(L, name);
        lua_rawget(L, -2);
    }
    else
        lua_pushvalue(L, LUA_GLOBALSINDEX);
}

void tolua_endmodule(lua_State* L)
{
    lua_pop(L, 1);
}

void tolua_module(lua_State* L, const char* name, int hasvar)
{
    if (name)
    {
        lua_pushstring(L, name);
        lua_rawget(L, -2);
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_pushstring(L, name);
            lua_pushvalue(L, -2);
            lua_rawset(L, -4);
        }
    }
    else
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    if (hasvar && !tolua_ismodulemetatable(L))
    {
        // A metatable to get and set C/C++ variables; the old one behind it.
        lua_newtable(L);
        tolua_moduleevents(L);
        if (lua_getmetatable(L, -2))
            lua_setmetatable(L, -2);
        lua_setmetatable(L, -2);
    }
    lua_pop(L, 1);
}

void tolua_cclass(lua_State* L, const char* lname, const char* name, const char* base, lua_CFunction col)
{
    char cname[128] = "const ";
    char cbase[128] = "const ";
    strncat(cname, name, 120);
    strncat(cbase, base, 120);

    MapInheritance(L, name, base);
    MapInheritance(L, cname, name);
    MapSuper(L, cname, cbase);
    MapSuper(L, name, base);

    lua_pushstring(L, lname);
    SetCollector(L, name, col);
    luaL_getmetatable(L, name);
    lua_rawset(L, -3);  // the class table in the module
    SetCollector(L, cname, col);
}

void tolua_function(lua_State* L, const char* name, lua_CFunction func)
{
    lua_pushstring(L, name);
    lua_pushcfunction(L, func);
    lua_rawset(L, -3);
}

void tolua_constant(lua_State* L, const char* name, lua_Number value)
{
    lua_pushstring(L, name);
    lua_pushnumber(L, value);
    lua_rawset(L, -3);
}

void tolua_variable(lua_State* L, const char* name, lua_CFunction get, lua_CFunction set)
{
    PushAccessTable(L, ".get");
    lua_pushstring(L, name);
    lua_pushcfunction(L, get);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    if (set)
    {
        PushAccessTable(L, ".set");
        lua_pushstring(L, name);
        lua_pushcfunction(L, set);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
}

void tolua_array(lua_State* L, const char* name, lua_CFunction get, lua_CFunction set)
{
    PushAccessTable(L, ".get");
    lua_pushstring(L, name);
    lua_newtable(L);  // the array's metatable, its own metatable (for modules)
    lua_pushvalue(L, -1);
    lua_setmetatable(L, -2);
    lua_pushstring(L, "__index");
    lua_pushcfunction(L, get);
    lua_rawset(L, -3);
    lua_pushstring(L, "__newindex");
    lua_pushcfunction(L, set ? set : ConstArray);
    lua_rawset(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

void VeToluaSetCollector(lua_State* L, const char* type, lua_CFunction col)
{
    char cname[128] = "const ";
    strncat(cname, type, 120);
    SetCollector(L, type, col);
    SetCollector(L, cname, col);
}

// A package's embedded chunk. One that fails to load or raises an error is
// logged, so that a broken chunk does not pass unseen; what it assigned
// before the error stays, and the stack is left as it was.
void tolua_dobuffer(lua_State* L, char* B, unsigned int size, const char* name)
{
    int top = lua_gettop(L);
    const char* stage = "loading";
    int status = luaL_loadbuffer(L, B, size, name);
    if (status == 0)
    {
        stage = "running";
        status = lua_pcall(L, 0, 0, 0);
    }
    if (status != 0)
    {
        const char* message = lua_isstring(L, -1) ? lua_tostring(L, -1) : nullptr;
        VeString line;
        if (message)
            line.Format("Error %s Lua chunk \"%s\": %s", stage, name ? name : "", message);
        else
            line.Format("Error %s Lua chunk \"%s\": error value of type %s", stage, name ? name : "",
                        luaL_typename(L, -1));
        VeLogManager::GetRef()->Log(line, VE_LOG_ERROR, __FILE__, __LINE__);
    }
    lua_settop(L, top);
}
