// The run time of the generated Lua binding packages: the C API of tolua++.h
// (registration of modules and classes, argument tests, conversions, pushes,
// the class events and the "tolua" module), written for the engine.
//
// Registry layout (shared with the support code): reg[name] = metatable and
// reg[metatable] = name for every class and its "const" form; "tolua_super"
// maps a metatable to the set of names its objects also are; "tolua_gc" maps
// the address of every heap object that Lua owns to the metatable it was
// owned as; box tables map addresses to their Lua values (weak values), one
// per class hierarchy. An object's Lua value is a user datum holding the
// object's address (its box); a peer table, when a script stores fields of
// its own in the object, is the user datum's environment. Borrowed results
// ("velko_views": result -> object) are also listed by the object they live
// in ("velko_view_children"), and a process-wide index maps (state, address)
// to the box tables holding a value there, so that an object's death looks
// only at the values that stand for it.
//
// What differs from the stock run time: every function a script can reach
// checks its arguments and raises a Lua error instead of reading past the
// stack or through a foreign user datum; a class's collector runs only from
// the collector event (a script calling ".collector" or "__gc" by hand does
// nothing to an object the collector will still see); objects are tested by
// their metatable's record, names only on the slow path; operator, call and
// variable events call the bound C function directly instead of through
// lua_call; value results of classes without a destructor live inside their
// Lua value.
#include "foundation/VeToluaRuntime.h"
#include "foundation/VeToluaSupport.h"
#include "foundation/VeToluaObjects.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <link.h>

const char kVeToluaViews[] = "velko_views";
const char kVeToluaMade[] = "velko_made";

namespace
{
// The per-metatable record, held by a user datum at key kRecordKey of the
// metatable and in the registry table kRecords (metatable -> record).
const int kRecordKey = 0;
const char kRecords[] = "velko_records";

struct ClassRecord
{
    const void* mt;            // the metatable this record belongs to
    lua_CFunction collector;   // the registered collector, or null
    int ubox;                  // registry reference of the box table
    int mtRef;                 // registry reference of the metatable
    bool isConst;              // a "const X" metatable
    bool ownBox;               // ubox is its hierarchy's, not the registry's
    int slot;                  // the box table's number in its state's index
    unsigned epoch;            // g_epoch when the cache below was filled
    struct Seen
    {
        const char* type;
        bool accepted;
    } seen[6];
    unsigned next;
    size_t nameLength;
    char name[1];              // the class name, allocated to fit
};

// Bumped whenever the super-class sets change, which invalidates every
// record's cache of accepted type names.
unsigned g_epoch = 1;

// The user datum being collected by the collector event (see VeToluaCollecting).
void* g_collecting = nullptr;

// The seal of a box: only this process's run time writes one that matches, so
// a foreign user datum cannot pass for an object.
uintptr_t SealKey()
{
    static const uintptr_t key = [] {
        uintptr_t k = (uintptr_t)&g_collecting * 0x9E3779B97F4A7C15ull;
        FILE* f = fopen("/dev/urandom", "rb");
        if (f)
        {
            uintptr_t r = 0;
            if (fread(&r, sizeof(r), 1, f) == 1)
                k ^= r;
            fclose(f);
        }
        return k | 1;
    }();
    return key;
}

uintptr_t Seal(const void* object, const void* record)
{
    return ((uintptr_t)object ^ ((uintptr_t)record * 0x9E3779B97F4A7C15ull)) ^ SealKey();
}

void SetBox(VeToluaBox* box, void* object, const void* record)
{
    box->object = object;
    box->record = record;
    box->seal = Seal(object, record);
}

int AbsIndex(lua_State* L, int lo)
{
    return (lo < 0 && lo > LUA_REGISTRYINDEX) ? lua_gettop(L) + lo + 1 : lo;
}

// ---------------------------------------------------------------------------
// What the run time keeps for each open state, and the index of the addresses
// that have Lua values, so that an object's death touches only the values
// that stand for it.

// Registry key of the table object value -> set of the borrowed results
// into it (weak keys, both).
const char kChildrenKey[] = "velko_view_children";

struct StateData
{
    const void* registry;  // the state's identity while it is open
    lua_State* thread;     // the forgetting thread, once a package is open
    int boxes;             // registry reference: array slot + 1 -> box table
    int slots;             // box tables noted
    int views;             // borrowed result -> the object it lives in
    int made;              // values of objects the script made -> true
    int children;          // object -> set of the borrowed results into it
    int gc;                // "tolua_gc"
};

// The open states. Plain data that is never freed, so destructors that run
// during static destruction still find it.
struct States
{
    StateData** items;
    int count;
    int capacity;
};
States g_states;
StateData* g_lastState = nullptr;

StateData* StateOf(lua_State* L)
{
    const void* registry = lua_topointer(L, LUA_REGISTRYINDEX);
    if (g_lastState && g_lastState->registry == registry)
        return g_lastState;
    for (int i = 0; i < g_states.count; ++i)
    {
        if (g_states.items[i]->registry == registry)
            return g_lastState = g_states.items[i];
    }
    return nullptr;
}

// One (state, address) with Lua values: the box tables (by slot, the last bit
// standing for every slot from 63 on) that may hold a value at the address,
// and whether any value there may be listed elsewhere (made by the script,
// borrowed, lent, owned by Lua), which only a full forget clears. An entry
// may claim more than is there; never less.
struct IndexEntry
{
    const void* object;
    StateData* state;
    uint64_t slots;
    bool linked;
};

// Open addressing with linear probing and backward-shift deletion.
struct AddressIndex
{
    IndexEntry* items;
    size_t capacity;  // a power of two, or 0
    size_t count;
};
AddressIndex g_index;

size_t IndexHome(const void* object, const StateData* state)
{
    uint64_t h = ((uint64_t)(uintptr_t)object ^ ((uint64_t)(uintptr_t)state << 7)) * 0x9E3779B97F4A7C15ull;
    return (size_t)(h >> 32) & (g_index.capacity - 1);
}

IndexEntry* IndexFind(const StateData* state, const void* object)
{
    if (!g_index.count)
        return nullptr;
    for (size_t i = IndexHome(object, state);; i = (i + 1) & (g_index.capacity - 1))
    {
        IndexEntry& e = g_index.items[i];
        if (!e.object)
            return nullptr;
        if (e.object == object && e.state == state)
            return &e;
    }
}

void IndexPlace(const IndexEntry& entry)
{
    size_t i = IndexHome(entry.object, entry.state);
    while (g_index.items[i].object)
        i = (i + 1) & (g_index.capacity - 1);
    g_index.items[i] = entry;
}

// The entry of (state, object), made when missing; null when out of memory.
IndexEntry* IndexInsert(StateData* state, const void* object)
{
    if (IndexEntry* e = IndexFind(state, object))
        return e;
    if (2 * (g_index.count + 1) > g_index.capacity)
    {
        size_t capacity = g_index.capacity ? 2 * g_index.capacity : 256;
        IndexEntry* items = (IndexEntry*)calloc(capacity, sizeof(IndexEntry));
        if (!items)
            return nullptr;
        IndexEntry* old = g_index.items;
        size_t oldCapacity = g_index.capacity;
        g_index.items = items;
        g_index.capacity = capacity;
        for (size_t i = 0; i < oldCapacity; ++i)
        {
            if (old[i].object)
                IndexPlace(old[i]);
        }
        free(old);
    }
    IndexPlace(IndexEntry{object, state, 0, false});
    ++g_index.count;
    return IndexFind(state, object);
}

void IndexErase(IndexEntry* entry)
{
    size_t mask = g_index.capacity - 1;
    size_t hole = (size_t)(entry - g_index.items);
    g_index.items[hole].object = nullptr;
    --g_index.count;
    for (size_t i = (hole + 1) & mask; g_index.items[i].object; i = (i + 1) & mask)
    {
        size_t home = IndexHome(g_index.items[i].object, g_index.items[i].state);
        // Moves back an entry whose probe run passes through the hole.
        if (((i - home) & mask) >= ((i - hole) & mask))
        {
            g_index.items[hole] = g_index.items[i];
            g_index.items[i].object = nullptr;
            hole = i;
        }
    }
}

uint64_t SlotBit(int slot)
{
    return slot < 63 ? (uint64_t)1 << slot : (uint64_t)1 << 63;
}

// Notes that the box table of slot now holds a value at object.
void IndexAdd(lua_State* L, const void* object, int slot)
{
    StateData* state = StateOf(L);
    if (!state)
        return;
    IndexEntry* e = IndexInsert(state, object);
    if (e)
        e->slots |= SlotBit(slot);
    else
        luaL_error(L, "out of memory");
}

// Notes that the box table of slot holds no value at object any more.
void IndexDrop(StateData* state, const void* object, int slot)
{
    IndexEntry* e = IndexFind(state, object);
    if (!e || slot >= 63)
        return;  // the shared bit stays: other slots may still hold one
    e->slots &= ~SlotBit(slot);
    if (!e->slots)
        IndexErase(e);
}

// Forgets the state's entries (it closes).
void IndexPurge(StateData* state)
{
    for (size_t i = 0; i < g_index.capacity;)
    {
        if (g_index.items[i].object && g_index.items[i].state == state)
            IndexErase(&g_index.items[i]);  // the next entry may have moved here
        else
            ++i;
    }
}

// Gives the box table on top of the stack a slot in the state's index.
int NoteSlot(lua_State* L)
{
    StateData* state = StateOf(L);
    if (!state)
        return 0;
    lua_rawgeti(L, LUA_REGISTRYINDEX, state->boxes);
    lua_pushvalue(L, -2);
    lua_rawseti(L, -2, state->slots + 1);
    lua_pop(L, 1);
    return state->slots++;
}

// The record of the metatable at absolute index mt, or null.
ClassRecord* RecordOf(lua_State* L, int mt)
{
    lua_rawgeti(L, mt, kRecordKey);
    ClassRecord* r = (ClassRecord*)lua_touserdata(L, -1);
    lua_pop(L, 1);
    if (r && lua_type(L, mt) == LUA_TTABLE && r->mt == lua_topointer(L, mt))
        return r;
    // The class table is the script's to change: the registry keeps the truth.
    lua_getfield(L, LUA_REGISTRYINDEX, kRecords);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return nullptr;
    }
    lua_pushvalue(L, mt);
    lua_rawget(L, -2);
    r = (ClassRecord*)lua_touserdata(L, -1);
    lua_pop(L, 2);
    return r && r->mt == lua_topointer(L, mt) ? r : nullptr;
}

// The record of the object at lo (a user datum of a bound class), or null.
ClassRecord* ObjectRecord(lua_State* L, int lo)
{
    if (lua_type(L, lo) != LUA_TUSERDATA || !lua_getmetatable(L, lo))
        return nullptr;
    ClassRecord* r = RecordOf(L, lua_gettop(L));
    lua_pop(L, 1);
    return r;
}

// Makes the record of the new metatable at absolute index mt.
void AttachRecord(lua_State* L, int mt, const char* name)
{
    size_t length = strlen(name);
    ClassRecord* r = (ClassRecord*)lua_newuserdata(L, sizeof(ClassRecord) + length);
    memset(r, 0, sizeof(ClassRecord));
    memcpy(r->name, name, length + 1);
    r->nameLength = length;
    r->mt = lua_topointer(L, mt);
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

// Pushes super[mt][type] as a boolean test: true when objects of the class of
// the metatable at absolute index mt are also of the class type.
bool SuperHas(lua_State* L, int mt, const char* type)
{
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_super");
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return false;
    }
    lua_pushvalue(L, mt);
    lua_rawget(L, -2);
    bool has = false;
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, type);
        has = lua_toboolean(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    return has;
}

// True when "const " + name == type.
bool IsConstName(const char* type, const ClassRecord* r)
{
    return strncmp(type, "const ", 6) == 0 && strcmp(type + 6, r->name) == 0;
}

// The read-only segments of the loaded program and libraries: a type name in
// one (a literal, as generated code passes) never changes, so its address
// alone identifies it.
struct ReadOnlyRanges
{
    uintptr_t lo[64];
    uintptr_t hi[64];
    int count = -1;
};
ReadOnlyRanges g_readOnly;

int NoteReadOnly(dl_phdr_info* info, size_t, void*)
{
    for (int i = 0; i < info->dlpi_phnum && g_readOnly.count < 64; ++i)
    {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_LOAD && !(ph.p_flags & PF_W))
        {
            g_readOnly.lo[g_readOnly.count] = info->dlpi_addr + ph.p_vaddr;
            g_readOnly.hi[g_readOnly.count] = info->dlpi_addr + ph.p_vaddr + ph.p_memsz;
            ++g_readOnly.count;
        }
    }
    return 0;
}

bool IsReadOnly(const char* text)
{
    if (g_readOnly.count < 0)
    {
        g_readOnly.count = 0;
        dl_iterate_phdr(NoteReadOnly, nullptr);
    }
    uintptr_t p = (uintptr_t)text;
    for (int i = 0; i < g_readOnly.count; ++i)
    {
        if (p >= g_readOnly.lo[i] && p < g_readOnly.hi[i])
            return true;
    }
    return false;
}

// True when objects of the record's class (metatable at absolute index mt)
// are of the class type. Answers for read-only names are remembered by
// address; other names are compared by text.
bool Accepts(lua_State* L, ClassRecord* r, int mt, const char* type)
{
    if (r->epoch != g_epoch)
    {
        for (auto& s : r->seen)
            s.type = nullptr;
        r->epoch = g_epoch;
    }
    for (const auto& s : r->seen)
    {
        if (s.type == type)
            return s.accepted;
    }
    bool accepted = strcmp(type, r->name) == 0 || (!r->isConst && IsConstName(type, r)) || SuperHas(L, mt, type);
    if (IsReadOnly(type))
    {
        auto& s = r->seen[r->next++ % (sizeof(r->seen) / sizeof(r->seen[0]))];
        s.type = type;
        s.accepted = accepted;
    }
    return accepted;
}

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

// The collector of the state's sentinel: the state is closing.
int StateClosing(lua_State* L)
{
    g_closingRegistry = lua_topointer(L, LUA_REGISTRYINDEX);
    ++g_stateEpoch;
    // The state is never touched again: its data and index entries go.
    for (int i = 0; i < g_states.count; ++i)
    {
        StateData* state = g_states.items[i];
        if (state->registry == g_closingRegistry)
        {
            IndexPurge(state);
            g_states.items[i] = g_states.items[--g_states.count];
            if (g_lastState == state)
                g_lastState = nullptr;
            delete state;
            break;
        }
    }
    return 0;
}

// Replaces a table at lo that stands for an object (tolua.inherit) by that
// object; true when it did.
bool PushTableInstance(lua_State* L, int lo)
{
    if (!lua_istable(L, lo))
        return false;
    lua_pushstring(L, ".c_instance");
    lua_rawget(L, lo);
    if (lua_type(L, -1) == LUA_TUSERDATA)
    {
        lua_replace(L, lo);
        return true;
    }
    lua_pop(L, 1);
    return false;
}

// True when the value at lo is an object of the class type (or derived).
bool IsUserType(lua_State* L, int lo, const char* type)
{
    lo = AbsIndex(L, lo);
    if (lua_type(L, lo) != LUA_TUSERDATA && !PushTableInstance(L, lo))
        return false;
    if (!lua_getmetatable(L, lo))
        return false;
    int mt = lua_gettop(L);
    ClassRecord* r = RecordOf(L, mt);
    bool ok = r && Accepts(L, r, mt, type);
    lua_settop(L, mt - 1);
    return ok;
}

void SetError(tolua_Error* err, int lo, const char* type, int array = 0)
{
    err->index = lo;
    err->array = array;
    err->type = type;
}

bool Missing(lua_State* L, int lo)
{
    return lua_gettop(L) < abs(lo);
}

// The form of the simple argument tests: a missing argument that has a
// default passes, else ok decides, and a failure notes what was expected.
inline int Tested(lua_State* L, int lo, int def, tolua_Error* err, bool ok, const char* type)
{
    if (ok || (def && Missing(L, lo)))
        return 1;
    SetError(err, lo, type);
    return 0;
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
}  // namespace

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
// Type names and errors

const char* tolua_typename(lua_State* L, int lo)
{
    int tag = lo == 0 ? LUA_TNONE : lua_type(L, lo);
    if (tag == LUA_TNONE)
        lua_pushstring(L, "[no object]");
    else if (tag != LUA_TUSERDATA && tag != LUA_TTABLE)
        lua_pushstring(L, lua_typename(L, tag));
    else if (tag == LUA_TUSERDATA)
    {
        if (!lua_getmetatable(L, lo))
            lua_pushstring(L, lua_typename(L, tag));
        else
        {
            lua_rawget(L, LUA_REGISTRYINDEX);
            if (!lua_isstring(L, -1))
            {
                lua_pop(L, 1);
                lua_pushstring(L, "[undefined]");
            }
        }
    }
    else
    {
        lua_pushvalue(L, lo);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_type(L, -1) != LUA_TSTRING)
        {
            lua_pop(L, 1);
            lua_pushstring(L, "table");
        }
        else
        {
            lua_pushstring(L, "class ");
            lua_insert(L, -2);
            lua_concat(L, 2);
        }
    }
    return lua_tostring(L, -1);
}

void tolua_error(lua_State* L, const char* msg, tolua_Error* err)
{
    if (msg[0] == '#' && err)
    {
        const char* expected = err->type;
        const char* provided = tolua_typename(L, err->index);
        if (msg[1] == 'f')
        {
            int narg = err->index;
            if (err->array)
                luaL_error(L, "%s\n     argument #%d is array of '%s'; array of '%s' expected.\n", msg + 2, narg,
                           provided, expected);
            else
                luaL_error(L, "%s\n     argument #%d is '%s'; '%s' expected.\n", msg + 2, narg, provided, expected);
        }
        else if (msg[1] == 'v')
        {
            if (err->array)
                luaL_error(L, "%s\n     value is array of '%s'; array of '%s' expected.\n", msg + 2, provided,
                           expected);
            else
                luaL_error(L, "%s\n     value is '%s'; '%s' expected.\n", msg + 2, provided, expected);
        }
    }
    luaL_error(L, "%s", msg);
}

// ---------------------------------------------------------------------------
// Argument tests

int tolua_isnoobj(lua_State* L, int lo, tolua_Error* err)
{
    if (Missing(L, lo))
        return 1;
    SetError(err, lo, "[no object]");
    return 0;
}

int tolua_isvalue(lua_State* L, int lo, int def, tolua_Error* err)
{
    if (def || !Missing(L, lo))
        return 1;
    SetError(err, lo, "value");
    return 0;
}

int tolua_isvaluenil(lua_State* L, int lo, tolua_Error* err)
{
    if (Missing(L, lo) || !lua_isnil(L, lo))
        return 0;
    SetError(err, lo, "value");
    return 1;
}

int tolua_isboolean(lua_State* L, int lo, int def, tolua_Error* err)
{
    return Tested(L, lo, def, err, lua_isnil(L, lo) || lua_isboolean(L, lo), "boolean");
}

int tolua_isnumber(lua_State* L, int lo, int def, tolua_Error* err)
{
    return Tested(L, lo, def, err, lua_isnumber(L, lo), "number");
}

int tolua_isstring(lua_State* L, int lo, int def, tolua_Error* err)
{
    return Tested(L, lo, def, err, lua_isnil(L, lo) || lua_isstring(L, lo), "string");
}

int tolua_istable(lua_State* L, int lo, int def, tolua_Error* err)
{
    return Tested(L, lo, def, err, lua_istable(L, lo), "table");
}

int tolua_isusertable(lua_State* L, int lo, const char* type, int def, tolua_Error* err)
{
    if (def && Missing(L, lo))
        return 1;
    bool ok = false;
    if (lua_istable(L, lo))
    {
        lua_pushvalue(L, lo);
        lua_rawget(L, LUA_REGISTRYINDEX);
        if (lua_type(L, -1) == LUA_TSTRING)
        {
            const char* name = lua_tostring(L, -1);
            ok = strcmp(name, type) == 0 || (strncmp(type, "const ", 6) == 0 && strcmp(name, type + 6) == 0);
        }
        lua_pop(L, 1);
    }
    if (ok)
        return 1;
    SetError(err, lo, type);
    return 0;
}

int tolua_isuserdata(lua_State* L, int lo, int def, tolua_Error* err)
{
    return Tested(L, lo, def, err, lua_isnil(L, lo) || lua_isuserdata(L, lo), "userdata");
}

int tolua_isusertype(lua_State* L, int lo, const char* type, int def, tolua_Error* err)
{
    if (def && Missing(L, lo))
        return 1;
    // The common case: a sealed box, whose record answers for a read-only name
    // it has seen (a light user datum has no length).
    VeToluaBox* box = (VeToluaBox*)lua_touserdata(L, lo);
    if (box && lua_objlen(L, lo) >= sizeof(VeToluaBox) && box->seal == Seal(box->object, box->record))
    {
        ClassRecord* r = (ClassRecord*)box->record;
        if (r->epoch == g_epoch)
        {
            for (const auto& s : r->seen)
            {
                if (s.type == type)
                {
                    if (s.accepted)
                        return 1;
                    break;
                }
            }
        }
    }
    int t = lua_type(L, lo);
    if (t == LUA_TUSERDATA && lua_getmetatable(L, lo))
    {
        int mt = lua_gettop(L);
        ClassRecord* r = RecordOf(L, mt);
        bool ok = r && Accepts(L, r, mt, type);
        lua_settop(L, mt - 1);
        if (ok)
            return 1;
    }
    else if (t == LUA_TNIL || (t == LUA_TTABLE && IsUserType(L, lo, type)))
        return 1;
    SetError(err, lo, type);
    return 0;
}

namespace
{
// The array tests: the value at lo is a table whose elements 1 to dim pass
// test. Elements are read raw, as the conversions read them.
template <class Test>
int IsArray(lua_State* L, int lo, int dim, int def, tolua_Error* err, const char* type, Test test)
{
    if (!tolua_istable(L, lo, def, err))
        return 0;
    lo = AbsIndex(L, lo);
    for (int i = 1; i <= dim; ++i)
    {
        lua_rawgeti(L, lo, i);
        bool ok = test(lua_gettop(L)) || (def && lua_isnil(L, -1));
        lua_pop(L, 1);
        if (!ok)
        {
            SetError(err, lo, type, 1);
            return 0;
        }
    }
    return 1;
}
}  // namespace

int tolua_isvaluearray(lua_State* L, int lo, int, int def, tolua_Error* err)
{
    return tolua_istable(L, lo, def, err);
}

int tolua_isbooleanarray(lua_State* L, int lo, int dim, int def, tolua_Error* err)
{
    return IsArray(L, lo, dim, def, err, "boolean", [&](int i) { return lua_isnil(L, i) || lua_isboolean(L, i); });
}

int tolua_isnumberarray(lua_State* L, int lo, int dim, int def, tolua_Error* err)
{
    return IsArray(L, lo, dim, def, err, "number", [&](int i) { return lua_isnumber(L, i) != 0; });
}

int tolua_isstringarray(lua_State* L, int lo, int dim, int def, tolua_Error* err)
{
    return IsArray(L, lo, dim, def, err, "string", [&](int i) { return lua_isnil(L, i) || lua_isstring(L, i); });
}

int tolua_istablearray(lua_State* L, int lo, int dim, int def, tolua_Error* err)
{
    return IsArray(L, lo, dim, def, err, "table", [&](int i) { return lua_istable(L, i); });
}

int tolua_isuserdataarray(lua_State* L, int lo, int dim, int def, tolua_Error* err)
{
    return IsArray(L, lo, dim, def, err, "userdata",
                   [&](int i) { return lua_isnil(L, i) || lua_isuserdata(L, i); });
}

int tolua_isusertypearray(lua_State* L, int lo, const char* type, int dim, int def, tolua_Error* err)
{
    return IsArray(L, lo, dim, def, err, type, [&](int i) { return lua_isnil(L, i) || IsUserType(L, i, type); });
}

int tolua_fast_isa(lua_State* L, int mt_indexa, int mt_indexb, int super_index)
{
    mt_indexa = AbsIndex(L, mt_indexa);
    mt_indexb = AbsIndex(L, mt_indexb);
    if (lua_rawequal(L, mt_indexa, mt_indexb))
        return 1;
    if (super_index)
        lua_pushvalue(L, super_index);
    else
        lua_getfield(L, LUA_REGISTRYINDEX, "tolua_super");
    int result = 0;
    if (lua_istable(L, -1))
    {
        lua_pushvalue(L, mt_indexa);
        lua_rawget(L, -2);
        if (lua_istable(L, -1))
        {
            lua_pushvalue(L, mt_indexb);
            lua_rawget(L, LUA_REGISTRYINDEX);
            if (lua_type(L, -1) == LUA_TSTRING)
            {
                lua_rawget(L, -2);
                result = lua_toboolean(L, -1);
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return result;
}

// ---------------------------------------------------------------------------
// Conversions

lua_Number tolua_tonumber(lua_State* L, int narg, lua_Number def)
{
    // A missing argument reads as nil, which is 0: the count matters only
    // for another default.
    if (def != 0 && Missing(L, narg))
        return def;
    return lua_tonumber(L, narg);
}

const char* tolua_tostring(lua_State* L, int narg, const char* def)
{
    return Missing(L, narg) ? def : lua_tostring(L, narg);
}

void* tolua_tousertype(lua_State* L, int narg, void* def)
{
    // A missing argument reads as nil, which is no object.
    if (def && Missing(L, narg))
        return def;
    void** box = (void**)lua_touserdata(L, narg);
    if (!box)
    {
        if (!PushTableInstance(L, AbsIndex(L, narg)))
            return nullptr;
        box = (void**)lua_touserdata(L, narg);
    }
    // A light user datum has no length: it is no object's box.
    return lua_objlen(L, narg) >= sizeof(void*) ? *box : nullptr;
}

void* tolua_touserdata(lua_State* L, int narg, void* def)
{
    if (Missing(L, narg))
        return def;
    if (lua_islightuserdata(L, narg))
        return lua_touserdata(L, narg);
    return tolua_tousertype(L, narg, def);
}

int tolua_tovalue(lua_State* L, int narg, int def)
{
    return Missing(L, narg) ? def : narg;
}

int tolua_toboolean(lua_State* L, int narg, int def)
{
    return Missing(L, narg) ? def : lua_toboolean(L, narg);
}

lua_Number tolua_tofieldnumber(lua_State* L, int lo, int index, lua_Number def)
{
    lua_rawgeti(L, AbsIndex(L, lo), index);
    lua_Number v = lua_isnil(L, -1) ? def : lua_tonumber(L, -1);
    lua_pop(L, 1);
    return v;
}

const char* tolua_tofieldstring(lua_State* L, int lo, int index, const char* def)
{
    // Read raw: the table keeps the string alive after the pop.
    lua_rawgeti(L, AbsIndex(L, lo), index);
    const char* v = lua_isnil(L, -1) ? def : lua_tostring(L, -1);
    lua_pop(L, 1);
    return v;
}

void* tolua_tofielduserdata(lua_State* L, int lo, int index, void* def)
{
    lua_rawgeti(L, AbsIndex(L, lo), index);
    void* v = lua_isnil(L, -1) ? def : lua_touserdata(L, -1);
    lua_pop(L, 1);
    return v;
}

void* tolua_tofieldusertype(lua_State* L, int lo, int index, void* def)
{
    lua_rawgeti(L, AbsIndex(L, lo), index);
    void* v = lua_isnil(L, -1) ? def : tolua_tousertype(L, lua_gettop(L), def);
    lua_pop(L, 1);
    return v;
}

int tolua_tofieldvalue(lua_State* L, int lo, int index, int def)
{
    lua_rawgeti(L, AbsIndex(L, lo), index);
    int v = lua_isnil(L, -1) ? def : index;
    lua_pop(L, 1);
    return v;
}

int tolua_getfieldboolean(lua_State* L, int lo, int index, int def)
{
    lua_rawgeti(L, AbsIndex(L, lo), index);
    int v = lua_isnil(L, -1) ? def : lua_toboolean(L, -1);
    lua_pop(L, 1);
    return v;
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

namespace
{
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
}  // namespace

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
    if (lua_type(L, found) == LUA_TUSERDATA && lua_objlen(L, found) >= sizeof(void*) &&
        *(void**)lua_touserdata(L, found) == value)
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
    if (lua_type(L, lo) != LUA_TUSERDATA || lua_objlen(L, lo) < sizeof(void*) || VeToluaIsInline(L, lo))
        return 0;
    void* value = *(void**)lua_touserdata(L, lo);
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

// ---------------------------------------------------------------------------
// Events

namespace
{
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
}  // namespace

// The collector event of every class: (object). Upvalue 1 is the table of
// owned objects ("tolua_gc"), upvalue 2 the super-class table.
int class_gc_event(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TUSERDATA || lua_objlen(L, 1) < sizeof(void*))
        return 0;
    lua_settop(L, 1);
    void** box = (void**)lua_touserdata(L, 1);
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

// ---------------------------------------------------------------------------
// Registration

namespace
{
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

void NewWeakTable(lua_State* L, const char* mode)
{
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, mode);
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
}

// A registry table under name (weak by mode, or strong), referenced by the
// state's data as well.
int NewStateTable(lua_State* L, const char* name, const char* mode)
{
    if (mode)
        NewWeakTable(L, mode);
    else
        lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, name);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Registers the opening state's data.
void NewState(lua_State* L)
{
    if (g_states.count == g_states.capacity)
    {
        int capacity = g_states.capacity ? 2 * g_states.capacity : 4;
        void* grown = realloc(g_states.items, capacity * sizeof(StateData*));
        if (!grown)
            luaL_error(L, "out of memory");
        g_states.items = (StateData**)grown;
        g_states.capacity = capacity;
    }
    StateData* state = new StateData();
    state->registry = lua_topointer(L, LUA_REGISTRYINDEX);
    lua_newtable(L);
    state->boxes = luaL_ref(L, LUA_REGISTRYINDEX);
    state->views = NewStateTable(L, kVeToluaViews, "k");
    state->made = NewStateTable(L, kVeToluaMade, "k");
    state->children = NewStateTable(L, kChildrenKey, "k");
    state->gc = NewStateTable(L, "tolua_gc", nullptr);
    g_states.items[g_states.count++] = state;
}
}  // namespace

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

namespace
{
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
}  // namespace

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

void tolua_dobuffer(lua_State* L, char* B, unsigned int size, const char* name)
{
    if (!luaL_loadbuffer(L, B, size, name))
        lua_pcall(L, 0, 0, 0);
}

// ---------------------------------------------------------------------------
// Objects that die

namespace
{
// Clears key (at stack index key) of the table at t when it is present: a
// table never grows for a key set to nil that it does not hold.
void ClearKey(lua_State* L, int t, int key)
{
    lua_pushvalue(L, key);
    lua_rawget(L, t);
    bool present = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (present)
    {
        lua_pushvalue(L, key);
        lua_pushnil(L);
        lua_rawset(L, t);
    }
}

// Pushes the state's table (by its reference, else by its registry name).
void PushStateTable(lua_State* L, const StateData* state, int StateData::*ref, const char* name)
{
    if (state)
        lua_rawgeti(L, LUA_REGISTRYINDEX, state->*ref);
    else
        lua_getfield(L, LUA_REGISTRYINDEX, name);
}

// Forgets the Lua value at the absolute index lo (see VeToluaForget). Only
// raw look-ups and clears of present keys: nothing here allocates or steps
// the collector, so no collector runs in the middle of the engine code that
// destroys an object.
void ForgetValue(lua_State* L, int lo)
{
    void** box = (void**)lua_touserdata(L, lo);
    if (!box || lua_type(L, lo) != LUA_TUSERDATA || !*box || !lua_checkstack(L, 8))
        return;
    void* object = *box;
    int top = lua_gettop(L);
    StateData* state = StateOf(L);

    // Borrowed results into the object go first; they may hold views in turn.
    PushStateTable(L, state, &StateData::views, kVeToluaViews);
    int views = top + 1;
    PushStateTable(L, state, &StateData::children, kChildrenKey);
    int children = top + 2;
    if (lua_istable(L, views))
    {
        ClearKey(L, views, lo);
        lua_pushvalue(L, lo);
        lua_rawget(L, children);
        int set = top + 3;
        if (lua_istable(L, set))
        {
            ClearKey(L, children, lo);
            // The results still borrowed from this object collect on the
            // stack below the traversal key.
            lua_pushnil(L);
            while (lua_next(L, set))
            {
                lua_pop(L, 1);
                lua_pushvalue(L, -1);
                lua_rawget(L, views);
                bool borrowed = lua_rawequal(L, -1, lo);
                lua_pop(L, 1);
                if (borrowed && lua_checkstack(L, 2))
                    lua_pushvalue(L, -1);
            }
            int last = lua_gettop(L);
            for (int i = set + 1; i <= last; ++i)
            {
                ClearKey(L, views, i);
                ForgetValue(L, i);
            }
        }
    }
    lua_settop(L, top);

    PushStateTable(L, state, &StateData::made, kVeToluaMade);
    if (lua_istable(L, -1))
        ClearKey(L, top + 1, lo);
    lua_settop(L, top);

    // No longer owned: the collector must not free it again.
    PushStateTable(L, state, &StateData::gc, "tolua_gc");
    if (lua_istable(L, -1))
    {
        lua_pushlightuserdata(L, object);
        ClearKey(L, top + 1, top + 2);
    }
    lua_settop(L, top);

    // The box tables map addresses to their Lua values; a new object at the
    // same address must get a Lua value of its own.
    if (state)
    {
        const IndexEntry* e = IndexFind(state, object);
        uint64_t slots = e ? e->slots : 0;
        lua_rawgeti(L, LUA_REGISTRYINDEX, state->boxes);
        int boxes = top + 1;
        for (int slot = 0; slots && slot < state->slots; ++slot)
        {
            if (!(slots & SlotBit(slot)))
                continue;
            lua_rawgeti(L, boxes, slot + 1);
            lua_pushlightuserdata(L, object);
            lua_rawget(L, -2);
            bool vacant = lua_isnil(L, -1);
            if (lua_rawequal(L, -1, lo))
            {
                lua_pushlightuserdata(L, object);
                lua_pushnil(L);
                lua_rawset(L, -4);
                vacant = true;
            }
            if (vacant)
                IndexDrop(state, object, slot);
            lua_settop(L, boxes);
        }
    }
    else if (lua_getmetatable(L, lo) && VeToluaPushBoxTableOf(L, -1))
    {
        // A state that is closing.
        lua_pushlightuserdata(L, object);
        lua_rawget(L, -2);
        bool same = lua_rawequal(L, -1, lo);
        lua_pop(L, 1);
        if (same)
        {
            lua_pushlightuserdata(L, object);
            lua_pushnil(L);
            lua_rawset(L, -3);
        }
    }
    lua_settop(L, top);
    *box = nullptr;
}

// Forgets every Lua value at object's address in the state.
void ForgetEverywhere(StateData* state, void* object)
{
    IndexEntry* e = IndexFind(state, object);
    lua_State* T = state->thread;
    if (!e || !lua_checkstack(T, 8))
        return;
    const uint64_t slots = e->slots;
    const bool linked = e->linked;
    int top = lua_gettop(T);
    lua_rawgeti(T, LUA_REGISTRYINDEX, state->boxes);
    int boxes = top + 1;
    for (int slot = 0; slot < state->slots; ++slot)
    {
        if (!(slots & SlotBit(slot)))
            continue;
        lua_rawgeti(T, boxes, slot + 1);
        lua_pushlightuserdata(T, object);
        lua_rawget(T, -2);
        // Box tables hold only boxes: full user data of the run time.
        if (void** box = (void**)lua_touserdata(T, -1))
        {
            // A value listed nowhere else needs only its box and its entry
            // cleared; a value forgotten before (its box holds null) goes too.
            if (linked)
                ForgetValue(T, lua_gettop(T));
            *box = nullptr;
            lua_pushlightuserdata(T, object);
            lua_pushnil(T);
            lua_rawset(T, boxes + 1);
        }
        lua_settop(T, boxes);
    }
    lua_settop(T, top);
    // Nothing above allocates, so the entry stays where it is unless a full
    // forget changed the index.
    if (linked)
        e = IndexFind(state, object);
    if (e)
        IndexErase(e);
}
}  // namespace

void VeToluaNoteLinked(lua_State* L, int lo)
{
    if (lua_type(L, lo) != LUA_TUSERDATA || lua_objlen(L, lo) < sizeof(void*))
        return;
    void* object = *(void**)lua_touserdata(L, lo);
    StateData* state = object ? StateOf(L) : nullptr;
    // A value in no box table (kept inline) has no entry: only a full forget
    // reaches it.
    if (IndexEntry* e = state ? IndexFind(state, object) : nullptr)
        e->linked = true;
}

void VeToluaNoteView(lua_State* L, int result, int object)
{
    result = AbsIndex(L, result);
    object = AbsIndex(L, object);
    StateData* state = StateOf(L);
    PushStateTable(L, state, &StateData::views, kVeToluaViews);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return;
    }
    lua_pushvalue(L, result);
    lua_pushvalue(L, object);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    PushStateTable(L, state, &StateData::children, kChildrenKey);
    if (lua_istable(L, -1))
    {
        int children = lua_gettop(L);
        lua_pushvalue(L, object);
        lua_rawget(L, children);
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            NewWeakTable(L, "k");
            lua_pushvalue(L, object);
            lua_pushvalue(L, -2);
            lua_rawset(L, children);
        }
        lua_pushvalue(L, result);
        lua_pushboolean(L, 1);
        lua_rawset(L, -3);
        lua_pop(L, 2);
    }
    else
        lua_pop(L, 1);
    VeToluaNoteLinked(L, result);
    VeToluaNoteLinked(L, object);
}

void VeToluaForget(lua_State* L, int lo)
{
    ForgetValue(L, AbsIndex(L, lo));
}

void VeToluaWatchObjects(lua_State* L)
{
    StateData* state = StateOf(L);
    if (!state || state->thread)
        return;
    // The thread is never run: the states' own threads may be running or
    // suspended when an object dies, and their stacks are theirs.
    lua_State* thread = lua_newthread(L);
    lua_checkstack(thread, 40);
    lua_setfield(L, LUA_REGISTRYINDEX, "velko_watcher");
    state->thread = thread;
}

void VeToluaObjectDied(void* object)
{
    if (!object || !g_index.count)
        return;
    // Nothing here runs a collector, which could close a state or open one,
    // but the count is read afresh all the same.
    for (int i = 0; i < g_states.count; ++i)
    {
        if (g_states.items[i]->thread)
            ForgetEverywhere(g_states.items[i], object);
    }
}
