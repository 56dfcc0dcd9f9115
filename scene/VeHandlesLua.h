#pragma once
// Glue of the Lua package handles, included only by its generated source: the
// element types of the fifteen handle classes and the handles' get, which
// hands the object out as a view that keeps its handle alive.

#include "foundation/VeToluaSupport.h"

#include "EffectManager/VeEffect.h"
#include "foundation/VeImageData2D.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/VeGPUBuffer.h"
#include "graphics/VeGPUResource.h"
#include "graphics/VeGPUResourceView.h"
#include "graphics/VeGPUTexture.h"
#include "scene/VeAnimationCurve.h"

#include <cstring>
#include <string>

namespace VeHandlesLua
{
// The element type of the handle at stack index 1, from its class name
// "VeCountedPtr<T>" (or its read-only form).
inline std::string ElementType(lua_State* L)
{
    std::string name = tolua_typename(L, 1);
    lua_pop(L, 1);
    const char* const prefixes[] = {"const ", "VeCountedPtr<"};
    for (const char* prefix : prefixes)
    {
        if (name.compare(0, strlen(prefix), prefix) == 0)
            name.erase(0, strlen(prefix));
    }
    if (!name.empty() && name.back() == '>')
        name.pop_back();
    return name;
}

// The object, or nil for an empty handle. While Lua holds the object it
// keeps the handle, and so its count, alive; deleting the handle forgets it.
template <class T>
lua_Object get(const VeCountedPtr<T>* self, lua_State* L)
{
    std::string type = ElementType(L);
    VeToluaPushView(L, self->get(), type.c_str());
    return lua_gettop(L);
}
}  // namespace VeHandlesLua
