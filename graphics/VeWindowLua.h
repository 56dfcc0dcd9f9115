#pragma once
// Glue of the Lua package window, included only by its generated source.
//
// The listener calls are bound as free functions of the listener: a missing
// event (nil or a deleted object) raises the argument error in the script
// instead of reaching the listener as a null pointer. Their names are the Lua
// names, which the generated errors quote.

#include "foundation/VeToluaSupport.h"
#include "graphics/VeInputListener.h"

#include <cstdlib>

namespace VeWindowLua
{
// Raises "error in function '<name>'." for argument 2, which must be an object of <type>.
[[noreturn]] inline void MissingEvent(lua_State* L, const char* message, const char* type)
{
    tolua_Error err;
    err.index = 2;
    err.array = 0;
    err.type = type;
    tolua_error(L, message, &err);
    abort();  // tolua_error does not return
}
}  // namespace VeWindowLua

static inline void KeyPressed(VeInputListener* self, VeKeyEvent* event, lua_State* L)
{
    if (!event)
        VeWindowLua::MissingEvent(L, "#ferror in function 'KeyPressed'.", "VeKeyEvent");
    self->KeyPressed(event);
}

static inline void KeyReleased(VeInputListener* self, VeKeyEvent* event, lua_State* L)
{
    if (!event)
        VeWindowLua::MissingEvent(L, "#ferror in function 'KeyReleased'.", "VeKeyEvent");
    self->KeyReleased(event);
}

static inline void MouseMoved(VeInputListener* self, VeMouseMoveEvent* event, lua_State* L)
{
    if (!event)
        VeWindowLua::MissingEvent(L, "#ferror in function 'MouseMoved'.", "VeMouseMoveEvent");
    self->MouseMoved(event);
}
