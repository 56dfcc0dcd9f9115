// The binding run time: the states it keeps data for, the index from
// (state, address) to the box tables that hold a Lua value there, and the
// death of objects: forgetting every Lua value that stands for an object the
// engine destroys.
#include "foundation/VeToluaRuntimeInternal.h"

namespace VeToluaDetail
{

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
    state->held = NewStateTable(L, kVeToluaHeld, nullptr);
    state->holders = NewStateTable(L, kVeToluaHolders, nullptr);
    g_states.items[g_states.count++] = state;
}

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
    void** box = VeToluaBoxAt(L, lo);
    if (!box || !*box || !lua_checkstack(L, 8))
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

// Holds made and not yet released, in every state: while there are none, a
// dying object costs no look-up for them.
int g_holds = 0;

// The holder's death: the value it held counts one holder less, and is let
// go at none. Raw look-ups and sets of present keys only, on the state's own
// thread: nothing allocates, no collector and no Lua code runs.
void ReleaseHold(StateData* state, const void* holder)
{
    lua_State* T = state->thread;
    if (!T || !lua_checkstack(T, 6))
        return;
    int top = lua_gettop(T);
    lua_rawgeti(T, LUA_REGISTRYINDEX, state->holders);
    int holders = top + 1;
    lua_pushlightuserdata(T, (void*)holder);
    lua_rawget(T, holders);
    int value = top + 2;
    if (!lua_isnil(T, value))
    {
        lua_rawgeti(T, LUA_REGISTRYINDEX, state->held);
        int held = top + 3;
        lua_pushvalue(T, value);
        lua_rawget(T, held);
        lua_Number count = lua_isnumber(T, -1) ? lua_tonumber(T, -1) : 0;
        lua_pop(T, 1);
        lua_pushvalue(T, value);
        if (count > 1)
            lua_pushnumber(T, count - 1);
        else
            lua_pushnil(T);
        lua_rawset(T, held);
        lua_pushlightuserdata(T, (void*)holder);
        lua_pushnil(T);
        lua_rawset(T, holders);
        --g_holds;
    }
    lua_settop(T, top);
}

}  // namespace VeToluaDetail

using namespace VeToluaDetail;

const char kVeToluaHeld[] = "velko_held";
const char kVeToluaHolders[] = "velko_holders";

void VeToluaHold(lua_State* L, void* holder, int lo)
{
    lo = AbsIndex(L, lo);
    StateData* state = StateOf(L);
    if (!holder || !state || lua_type(L, lo) != LUA_TUSERDATA)
        return;
    // A holder holds one value: a second hold replaces the first.
    ReleaseHold(state, holder);
    lua_rawgeti(L, LUA_REGISTRYINDEX, state->held);
    int held = lua_gettop(L);
    lua_pushvalue(L, lo);
    lua_rawget(L, held);
    lua_Number count = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0;
    lua_pop(L, 1);
    lua_pushvalue(L, lo);
    lua_pushnumber(L, count + 1);
    lua_rawset(L, held);
    lua_rawgeti(L, LUA_REGISTRYINDEX, state->holders);
    lua_pushlightuserdata(L, holder);
    lua_pushvalue(L, lo);
    lua_rawset(L, -3);
    lua_settop(L, held - 1);
    ++g_holds;
}

bool VeToluaIsHeld(lua_State* L, int lo)
{
    lo = AbsIndex(L, lo);
    StateData* state = g_holds ? StateOf(L) : nullptr;
    if (!state || lua_type(L, lo) != LUA_TUSERDATA)
        return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, state->held);
    lua_pushvalue(L, lo);
    lua_rawget(L, -2);
    bool held = !lua_isnil(L, -1);
    lua_pop(L, 2);
    return held;
}

const char kVeToluaViews[] = "velko_views";
const char kVeToluaMade[] = "velko_made";

void VeToluaNoteLinked(lua_State* L, int lo)
{
    void** box = VeToluaBoxAt(L, lo);
    if (!box)
        return;
    void* object = *box;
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
    if (!object)
        return;
    if (g_holds)
    {
        for (int i = 0; i < g_states.count; ++i)
            ReleaseHold(g_states.items[i], object);
    }
    if (!g_index.count)
        return;
    // Nothing here runs a collector, which could close a state or open one,
    // but the count is read afresh all the same.
    for (int i = 0; i < g_states.count; ++i)
    {
        if (g_states.items[i]->thread)
            ForgetEverywhere(g_states.items[i], object);
    }
}
