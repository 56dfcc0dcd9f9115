// The binding run time: type tests and conversions. Objects are tested by
// the record of their metatable (or the one sealed into their box), names
// only on the slow path; the argument tests and conversions of the C API,
// type names and the argument error.
#include "foundation/VeToluaRuntimeInternal.h"

#include <link.h>

namespace VeToluaDetail
{

unsigned g_epoch = 1;

ClassRecord* RecordFromRegistry(lua_State* L, int mt)
{
    lua_getfield(L, LUA_REGISTRYINDEX, kRecords);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return nullptr;
    }
    lua_pushvalue(L, mt);
    lua_rawget(L, -2);
    ClassRecord* r = lua_type(L, -1) == LUA_TUSERDATA ? (ClassRecord*)lua_touserdata(L, -1) : nullptr;
    lua_pop(L, 2);
    return r && r->mt == lua_topointer(L, mt) ? r : nullptr;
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

}  // namespace VeToluaDetail

using namespace VeToluaDetail;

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
