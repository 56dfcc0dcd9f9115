/*
 * Passes calls from Lua scripts on to the render manager, after checking or converting what the
 * script supplied. A bad index or table ends in a Lua error before the manager is called.
 * Functions that receive a read-only manager cast that away, because the manager's own methods are
 * not const. Shutting down has a fixed order: the Lua objects are forgotten first, then the
 * manager is deleted.
 */
#include "graphics/VeRenderLua.h"

#include "foundation/VeArray.h"

#include <climits>

namespace
{
const char kColorViewType[] = "VeCountedPtr<VeGPURenderableResourceView>";
// The colour targets a clear can name.
const uint32_t kMaxColorTargets = 8;

void ForgetObject(lua_State* L, void* object, const char* type)
{
    // Only an object that Lua already knows is handled. The lookup leaves it on the stack, and the
    // pop restores the balance.
    if (object && VeToluaPushExisting(L, object, type))
    {
        VeToluaForget(L, -1);
        lua_pop(L, 1);
    }
}

void CheckFrameStatIndex(lua_State* L, const char* function, int32_t index)
{
    // The index is argument 2 because self is argument 1. The message spells out the range by
    // hand, so it must follow a change of VE_FRAME_STAT_COUNT.
    if (index < 0 || index >= VE_FRAME_STAT_COUNT)
        VeToluaArgumentError(L, function, 2, "statistic index 0 to 9");
}
}  // namespace

void VeRenderLua::delete_(VeRenderManager*, lua_State* L)
{
    luaL_error(L, "delete refused: the render manager is ended with ShutDown");
}

void VeRenderLua::ShutDown(lua_State* L)
{
    // GetPtr would create a manager just to end it.
    VeRenderManager* manager = VeRenderManager::GetExistingPtr();
    if (manager)
    {
        // These addresses come from the manager, so they must be looked up while it still exists.
        ForgetObject(L, manager->GetFrameStats(), "VeFrameStats");
        ForgetObject(L, const_cast<VeVector4*>(&manager->GetClearColor()), "VeVector4");
        ForgetObject(L, manager, "VeRenderManager");
    }
    VeRenderManager::ShutDown();
}

void VeRenderLua::Clear(VeRenderManager* self, bool color, bool depth, bool stencil, uint32_t targetIndex,
                        lua_State* L)
{
    if (targetIndex >= kMaxColorTargets)
        VeToluaArgumentError(L, "Clear", 5, "colour target index 0 to 7");
    self->Clear(color, depth, stencil, targetIndex);
}

void VeRenderLua::SetRenderTargets(VeRenderManager* self, uint32_t count, lua_Object views,
                                   VeCountedPtr<VeGPUDepthStencilResourceView> depthView, lua_State* L)
{
    if (!lua_istable(L, views))
        VeToluaArgumentError(L, "SetRenderTargets", views, "table");
    // Every entry is tested before any is read. The test stops at the first
    // entry that is not a view, so a count beyond the table costs nothing.
    tolua_Error err;
    // INT_MAX is tested first, since a larger count would turn negative in the cast to int.
    if (count > (uint32_t)INT_MAX || !VeToluaIsUserTypeArray(L, views, kColorViewType, (int)count, 0, &err))
        VeToluaArgumentError(L, "SetRenderTargets", views, "table of VeCountedPtr<VeGPURenderableResourceView>");

    // These copies hold a count on each view, so the views outlive the table entries replaced
    // below.
    VeArray<VeGPURenderableResourceViewPtr> targets;
    for (uint32_t i = 0; i < count; ++i)
    {
        lua_rawgeti(L, views, (int)i + 1);
        targets.PushBack(*static_cast<VeGPURenderableResourceViewPtr*>(tolua_tousertype(L, -1, 0)));
        lua_pop(L, 1);
    }
    // With a count of 0 there is no first element to take the address of, so null is passed.
    self->SetRenderTargets(count, count ? &targets[0] : nullptr, depthView);

    // The table's entries become new objects, each holding one more count.
    for (uint32_t i = 0; i < count; ++i)
    {
        // Each handle is allocated separately and registered with the garbage collector, which
        // then destroys it. lua_rawseti pops the value, so the stack stays level through the loop.
        void* handle = VeToluaLifetime<VeGPURenderableResourceViewPtr>::New(L, targets[i]);
        tolua_pushusertype(L, handle, kColorViewType);
        tolua_register_gc(L, lua_gettop(L));
        lua_rawseti(L, views, (int)i + 1);
    }
}

VeOcclusionQuery* VeRenderLua::CreateOcclusionQuery(const VeRenderManager* self)
{
    return const_cast<VeRenderManager*>(self)->CreateOcclusionQuery();
}

VeSOStatisticsQuery* VeRenderLua::CreateSOStatisticsQuery(const VeRenderManager* self)
{
    return const_cast<VeRenderManager*>(self)->CreateSOStatisticsQuery();
}

VeGPUPerformanceCounter* VeRenderLua::CreateGPUPerformanceCounter(const VeRenderManager* self, int32_t type)
{
    return const_cast<VeRenderManager*>(self)->CreateGPUPerformanceCounter(type);
}

VeRenderingPredicate* VeRenderLua::CreateRenderingPredicate(const VeRenderManager* self, int32_t type, bool hint)
{
    return const_cast<VeRenderManager*>(self)->CreateRenderingPredicate(type, hint);
}

void VeRenderLua::SetPredication(const VeRenderManager* self, VeRenderingPredicate* predicate, bool value)
{
    const_cast<VeRenderManager*>(self)->SetPredication(predicate, value);
}

uint32_t VeRenderLua::GetValue(const VeFrameStats* self, int32_t index, lua_State* L)
{
    CheckFrameStatIndex(L, "GetValue", index);
    return (uint32_t)self->GetValue(index);
}

void VeRenderLua::IncrementValue(VeFrameStats* self, int32_t index, int32_t amount, lua_State* L)
{
    CheckFrameStatIndex(L, "IncrementValue", index);
    self->IncrementValue(index, amount);
}
