// Support for the generated Lua binding packages: every generated source
// includes this header in place of tolua++.h (the build's hook file does that).
// It supplies the conversions the engine's bindings use where tolua++'s
// stock conventions differ: numbers narrowed through a 64-bit integer, object
// arrays checked element by element, objects forgotten on delete, borrowed
// results that keep their object alive, frees refused for objects the script
// did not make, object lifetimes a package can take over, values kept inside
// their Lua value, and VeString.
#pragma once

// LuaJIT's headers first: tolua++.h includes "lua.h", which must be LuaJIT's.
#include "lua.hpp"
#ifndef LUAI_MAXSTACK
#error "the Lua headers in use are not LuaJIT's"
#endif
#include "tolua++.h"

#include "foundation/VeCountedPtr.h"
#include "foundation/VeString.h"
#include "foundation/VeToluaRuntime.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

// Truncates toward zero into 64 bits. Values outside the 64-bit range keep the
// low 64 bits of their integer part; NaN and infinities give 0.
inline int64_t VeToluaTruncate(double value)
{
    if (value >= -9223372036854775808.0 && value < 9223372036854775808.0)
        return (int64_t)value;
    if (!std::isfinite(value))
        return 0;
    double low = std::fmod(value, 18446744073709551616.0);  // |value| >= 2^63: already integral
    if (low < 0.0)
        low += 18446744073709551616.0;
    return (int64_t)(uint64_t)low;
}

// A Lua number on its way to a parameter. The generated code casts it to the
// parameter's type: integers (and enumerations, through int) are truncated to
// that width keeping the low bits, floating-point types are converted as is.
struct VeToluaNumber
{
    lua_Number value;

    template <class T>
    operator T() const
    {
        static_assert(std::is_arithmetic<T>::value, "a Lua number converts to arithmetic types only");
        if constexpr (std::is_floating_point<T>::value)
            return (T)value;
        else if constexpr (std::is_same<T, bool>::value)
            return value != 0;
        else
            return (T)VeToluaTruncate(value);
    }
};

inline VeToluaNumber VeToluaToNumber(lua_State* L, int narg, lua_Number def)
{
    return VeToluaNumber{tolua_tonumber(L, narg, def)};
}

inline VeToluaNumber VeToluaToFieldNumber(lua_State* L, int lo, int index, lua_Number def)
{
    return VeToluaNumber{tolua_tofieldnumber(L, lo, index, def)};
}

// True when the table at lo holds objects of the type (or a type derived from
// it) at keys 1 to dim; nil, deleted objects, plain user data and objects of
// other types fail.
int VeToluaIsUserTypeArray(lua_State* L, int lo, const char* type, int dim, int def, tolua_Error* err);

// Called by delete before the object is destroyed: the object at stack index
// lo is no longer collected by Lua, and its Lua value no longer points at it,
// so a later use reports a missing object instead of reading freed memory.
// Borrowed results into the object (VeToluaPushView) are forgotten with it.
void VeToluaForget(lua_State* L, int lo);

// Called by every open function: registers the state for VeToluaObjectDied
// (foundation/VeToluaObjects.h) once, with a thread of its own that does the
// forgetting, and notes the box tables of the classes registered so far.
void VeToluaWatchObjects(lua_State* L);

// The stock nil test of objects read by reference or by value, which also
// refuses a deleted object: there is nothing left to read.
int VeToluaIsValueNil(lua_State* L, int lo, tolua_Error* err);

// Pushes a borrowed result that lives inside the object at stack index 1 (a
// reference result of a method, a base-class part): while Lua holds the
// result it keeps that object alive, and deleting the object forgets the
// result. A result that Lua owns, or the object itself, is pushed as is.
void VeToluaPushView(lua_State* L, void* value, const char* type);

// Pushes the Lua value that already stands for object as type (or a class of
// its hierarchy) and returns true; pushes nothing and returns false when Lua
// has none.
bool VeToluaPushExisting(lua_State* L, void* object, const char* type);

// An engine object (holder) that keeps a plain pointer to the object whose
// Lua value is at lo, without owning it: the value stays alive while holder
// lives, and neither delete nor tolua.takeownership may free its object
// meanwhile. Several holders may hold one value; each holder holds one.
// The holder's death (VeToluaObjectDied) lets go of its hold.
void VeToluaHold(lua_State* L, void* holder, int lo);
// True while a live holder holds the Lua value at lo.
bool VeToluaIsHeld(lua_State* L, int lo);

// Raises the argument error of a bound function: "#ferror in function
// '<function>'." for argument index, naming what was expected.
[[noreturn]] void VeToluaArgumentError(lua_State* L, const char* function, int index, const char* expected);

// Every object that generated code makes (constructors, value results) and
// frees (delete, collectors) goes through VeToluaLifetime<T>. A package
// specialises it for classes whose objects need more than new and delete:
// objects that others follow, handles that take objects over.
template <class T>
struct VeToluaLifetime
{
    template <class... A>
    static T* New(lua_State*, A&&... args)
    {
        return new T(std::forward<A>(args)...);
    }
    static void Delete(lua_State*, T* object) { delete object; }
    // Only this form may keep objects inside their Lua values.
    using Plain = void;
};

// Objects of a class that needs no destructor and whose lifetime no package
// specialises are kept inside their Lua value when Lua owns them (value
// results, new_local and the class call): no heap object, no entry in the
// table of owned objects, nothing for the collector to do.
template <class T, class = void>
struct VeToluaKeepsInline : std::false_type
{
};
template <class T>
struct VeToluaKeepsInline<T, typename VeToluaLifetime<T>::Plain>
    : std::integral_constant<bool, std::is_trivially_destructible<T>::value>
{
};

// delete (self at stack index 1): an object kept inside its Lua value has
// nothing to free.
template <class T>
inline void VeToluaDelete(lua_State* L, T* object)
{
    if constexpr (VeToluaKeepsInline<T>::value)
    {
        if (VeToluaIsInlineObject(L, 1, object))
            return;
    }
    VeToluaLifetime<T>::Delete(L, object);
}

// The body of every class's collector: frees the object only while the run
// time's collector event collects it, so a script that calls ".collector" by
// hand does nothing to an object Lua still holds.
template <class T>
inline void VeToluaCollect(lua_State* L, T* object)
{
    if (object && VeToluaCollecting(L, 1))
        VeToluaDelete(L, object);
}

// Pushes a value result that Lua owns.
template <class T>
inline void VeToluaPushValue(lua_State* L, const T& value, const char* type)
{
    if constexpr (VeToluaKeepsInline<T>::value)
    {
        new (VeToluaNewInline(L, type, sizeof(T), alignof(T))) T(value);
    }
    else
    {
        void* object = VeToluaLifetime<T>::New(L, value);
        tolua_pushusertype(L, object, type);
        tolua_register_gc(L, lua_gettop(L));
    }
}

// The self of a variable's getter: the object at stack index 1 when it is one
// of the class type, else null (the getter then reports an invalid self).
void* VeToluaToSelf(lua_State* L, const char* type);

// The object of an array variable's accessor: the object that the table at
// stack index 1 stands for, when it is one of the class type; raises the self
// error otherwise (a table made by a script, a deleted object). The stock
// accessor read any light user datum it found there as the object.
void* VeToluaArraySelf(lua_State* L, const char* type);

// Pushes an object the script made (a constructor's, or a factory's result
// declared ve_new): the script may delete it or hand it to the collector.
void VeToluaPushMade(lua_State* L, void* value, const char* type);

// new_local and the class call: constructs an object that Lua owns and pushes it.
template <class T, class... A>
inline void VeToluaPushLocal(lua_State* L, const char* type, A&&... args)
{
    if constexpr (VeToluaKeepsInline<T>::value)
    {
        new (VeToluaNewInline(L, type, sizeof(T), alignof(T))) T(std::forward<A>(args)...);
    }
    else
    {
        T* object = VeToluaLifetime<T>::New(L, std::forward<A>(args)...);
        VeToluaPushMade(L, (void*)object, type);
        tolua_register_gc(L, lua_gettop(L));
    }
}

// Called by delete before VeToluaForget. Only an object the script made
// (VeToluaPushMade) or one that Lua owns may be deleted; a borrowed object
// (VeToluaPushView) belongs to the object it came from, and engine objects,
// constants and borrowed pointers to the engine: these raise the argument
// error and stay as they are.
void VeToluaCheckDelete(lua_State* L, int lo);

// An object the script hands to the engine for good (a bone given to a
// skeleton): only one it made or that Lua owns, and not kept inside its Lua
// value; anything else raises function's argument error at lo. From then on
// Lua's collector lets it go, and its Lua value is borrowed: the script may
// neither delete it nor give it again.
void VeToluaGiveAway(lua_State* L, int lo, const char* function);

// Puts in place tolua.takeownership for the packages: it refuses, with the
// argument error, an object the script may not delete (see above) whose
// class has a collector that frees; otherwise it is the stock function.
void VeToluaGuardOwnership(lua_State* L);

// Handles made from an object (the constructor's argument 2, in the class of
// argument 1). VeToluaHandleOf returns the handle of that class whose object
// it is when the script got the object from one, so that both share one count;
// it raises the argument error when anything else holds the object (also an
// object the script may not delete), and otherwise takes the object from
// Lua's collector and returns null. The new
// handle then adopts the object's Lua value as a view (VeToluaAdoptObject).
void* VeToluaHandleOf(lua_State* L, void* object);
void VeToluaAdoptObject(lua_State* L, void* object, void* handle);

// The owner a handle is made with (the constructor's argument 3) is told of
// releases for as long as any handle shares the count, so it must outlive
// them: an owner that the script made (or a view into such an object), which
// the script may let go first, raises the argument error.
void VeToluaCheckOwner(lua_State* L, void* owner);

// Handles that a script makes from an object take the object over: a second
// count on an object another handle already counts would delete it twice.
template <class T>
struct VeToluaLifetime<VeCountedPtr<T> >
{
    static VeCountedPtr<T>* New(lua_State*) { return new VeCountedPtr<T>(); }
    static VeCountedPtr<T>* New(lua_State*, const VeCountedPtr<T>& other) { return new VeCountedPtr<T>(other); }
    static VeCountedPtr<T>* New(lua_State* L, T* object, VeSharedObjectOwner<T>* owner)
    {
        if (!object)
            return new VeCountedPtr<T>();
        if (owner)
            VeToluaCheckOwner(L, owner);
        if (void* held = VeToluaHandleOf(L, object))
            return new VeCountedPtr<T>(*static_cast<VeCountedPtr<T>*>(held));
        VeCountedPtr<T>* handle = new VeCountedPtr<T>(object, owner);
        VeToluaAdoptObject(L, object, handle);
        return handle;
    }
    static void Delete(lua_State*, VeCountedPtr<T>* handle) { delete handle; }
};

// Gives the type (and its read-only form) the collector col without binding a
// class: for types a package hands out by value but registers no class for
// (the $collector directive of the build's hook file).
void VeToluaSetCollector(lua_State* L, const char* type, lua_CFunction col);

// The collector of a class that Lua never owns: frees nothing.
int VeToluaKeepObject(lua_State* L);

// tolua_usertype. Until a package registers the class with its collector, the
// run time frees no object of it: an object that Lua owns but whose class is
// not open is left alone.
void VeToluaUserType(lua_State* L, const char* type);

// Gives the read-only form of every registered class the comparison events of
// the class itself, so that == < <= reach the class's operators when one
// operand is read-only (a constant) and the other is not. Lua only calls such
// an event when both operands carry the same one. Run by every open function.
void VeToluaShareComparisons(lua_State* L);

// The generator reads boolean table elements through this name, which the
// run time calls tolua_getfieldboolean.
inline int tolua_tofieldboolean(lua_State* L, int lo, int index, int def)
{
    return tolua_getfieldboolean(L, lo, index, def);
}

// VeString: tested as a Lua string (nil and numbers accepted, as for text),
// read with nil as the empty string, pushed from a VeString or from text.
#define tolua_isvestring tolua_isstring
#define tolua_isvestringarray tolua_isstringarray

inline const char* tolua_tovestring(lua_State* L, int narg, const char* def)
{
    const char* text = tolua_tostring(L, narg, def);
    return text ? text : "";
}

inline const char* tolua_tofieldvestring(lua_State* L, int lo, int index, const char* def)
{
    const char* text = tolua_tofieldstring(L, lo, index, def);
    return text ? text : "";
}

inline void tolua_pushvestring(lua_State* L, const char* text)
{
    tolua_pushstring(L, text);
}

inline void tolua_pushvestring(lua_State* L, const VeString& value)
{
    tolua_pushstring(L, value.GetText());
}

inline void tolua_pushfieldvestring(lua_State* L, int lo, int index, const char* text)
{
    tolua_pushfieldstring(L, lo, index, text);
}

inline void tolua_pushfieldvestring(lua_State* L, int lo, int index, const VeString& value)
{
    tolua_pushfieldstring(L, lo, index, value.GetText());
}
