// What the files of the binding run time share (VeToluaClasses.cpp,
// VeToluaBoxes.cpp, VeToluaObjectIndex.cpp, VeToluaTypes.cpp,
// VeToluaLibrary.cpp): the run time of the generated Lua binding packages,
// the C API of tolua++.h written for the engine. Not for other code.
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
#pragma once

#include "foundation/VeToluaObjects.h"
#include "foundation/VeToluaRuntime.h"
#include "foundation/VeToluaSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace VeToluaDetail
{

// The per-metatable record, held by a user datum at key kRecordKey of the
// metatable and in the registry table kRecords (metatable -> record).
const int kRecordKey = 0;
const char kRecords[] = "velko_records";

struct ClassRecord
{
    const void* mt;            // the metatable this record belongs to
    uintptr_t seal;            // Seal(record, mt): only this run time writes it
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
extern unsigned g_epoch;

// The user datum being collected by the collector event (see VeToluaCollecting).
extern void* g_collecting;

// The seal of a box: only this process's run time writes one that matches, so
// a foreign user datum cannot pass for an object.
inline uintptr_t SealKey()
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

inline uintptr_t Seal(const void* object, const void* record)
{
    return ((uintptr_t)object ^ ((uintptr_t)record * 0x9E3779B97F4A7C15ull)) ^ SealKey();
}

inline void SetBox(VeToluaBox* box, void* object, const void* record)
{
    box->object = object;
    box->record = record;
    box->seal = Seal(object, record);
}

inline int AbsIndex(lua_State* L, int lo)
{
    return (lo < 0 && lo > LUA_REGISTRYINDEX) ? lua_gettop(L) + lo + 1 : lo;
}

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
    int held;              // held value -> count of its live holders
    int holders;           // holder's address -> the value it holds
};

// The state's data (null when the run time never opened it).
StateData* StateOf(lua_State* L);

// The registry table that is the truth of metatable -> record.
ClassRecord* RecordFromRegistry(lua_State* L, int mt);

// The record of the metatable at absolute index mt, or null.
inline ClassRecord* RecordOf(lua_State* L, int mt)
{
    // Key 0 of the class table is the script's to write: what is there is a
    // record only when it is a full user datum the size of one, sealed by
    // this run time for this metatable.
    lua_rawgeti(L, mt, kRecordKey);
    bool record = lua_type(L, -1) == LUA_TUSERDATA && lua_objlen(L, -1) >= sizeof(ClassRecord);
    ClassRecord* r = record ? (ClassRecord*)lua_touserdata(L, -1) : nullptr;
    lua_pop(L, 1);
    const void* table = lua_topointer(L, mt);
    if (r && r->mt == table && r->seal == Seal(r, table))
        return r;
    // The class table is the script's to change: the registry keeps the truth.
    return RecordFromRegistry(L, mt);
}

// The record of the object at lo (a user datum of a bound class), or null.
inline ClassRecord* ObjectRecord(lua_State* L, int lo)
{
    if (lua_type(L, lo) != LUA_TUSERDATA || !lua_getmetatable(L, lo))
        return nullptr;
    ClassRecord* r = RecordOf(L, lua_gettop(L));
    lua_pop(L, 1);
    return r;
}

// ---------------------------------------------------------------------------
// Shared between the files; each is described where it is defined.

// The object index (VeToluaObjectIndex.cpp).
void IndexAdd(lua_State* L, const void* object, int slot);
void IndexDrop(StateData* state, const void* object, int slot);
int NoteSlot(lua_State* L);
int StateClosing(lua_State* L);
void NewWeakTable(lua_State* L, const char* mode);
void NewState(lua_State* L);

// Type tests (VeToluaTypes.cpp).
bool IsReadOnly(const char* text);
bool Accepts(lua_State* L, ClassRecord* r, int mt, const char* type);
bool PushTableInstance(lua_State* L, int lo);
bool IsUserType(lua_State* L, int lo, const char* type);

// Metatables by type name (VeToluaBoxes.cpp).
extern unsigned g_stateEpoch;
extern const void* g_closingRegistry;
ClassRecord* PushClass(lua_State* L, const char* type);

// Classes and their events (VeToluaClasses.cpp).
extern const char kPeered[];
bool HasPeer(lua_State* L, int lo);
void MarkPeer(lua_State* L, int lo, bool has);
int ConstArray(lua_State* L);

// The "tolua" module (VeToluaLibrary.cpp).
int BndType(lua_State* L);
int BndTakeOwnership(lua_State* L);
int BndReleaseOwnership(lua_State* L);
int BndCast(lua_State* L);
int BndInherit(lua_State* L);
int BndSetPeer(lua_State* L);
int BndGetPeer(lua_State* L);

}  // namespace VeToluaDetail

// The class and module events (VeToluaClasses.cpp) and the collector
// event (VeToluaBoxes.cpp).
void tolua_classevents(lua_State* L);
void tolua_moduleevents(lua_State* L);
int class_gc_event(lua_State* L);
