/*
 * Carries out the script calls that need more than plain forwarding: deletes are refused, indices
 * are tested before the engine sees them, and references become the pointers the engine methods
 * take. Ending the manager is the call with a strict order, because the Lua values are looked up
 * by object address and those addresses come from the live manager.
 */
#include "graphics/VeGPUResourcesLua.h"

namespace
{
// Forgets the Lua value standing for object, when there is one.
void ForgetObject(lua_State* L, void* object, const char* type)
{
    // A value is on the stack only when the push reports true, so the pop belongs inside this
    // branch and the stack ends at the height it started with.
    if (object && VeToluaPushExisting(L, object, type))
    {
        VeToluaForget(L, -1);
        lua_pop(L, 1);
    }
}

void CheckStatIndex(lua_State* L, const char* function, int32_t index)
{
    // The index is signed, so both ends are tested. The message spells the range out and has to
    // change together with VE_RESOURCE_STAT_COUNT. Argument 2 is the index because self is
    // argument 1.
    if (index < 0 || index >= VE_RESOURCE_STAT_COUNT)
        VeToluaArgumentError(L, function, 2, "statistic index 0 to 15");
}

}  // namespace

void VeGPUResourcesLua::delete_(VeGPUResource*, lua_State* L)
{
    luaL_error(L, "delete refused: a GPU resource is released through its counted pointers, "
                  "the resource manager deletes it");
}

void VeGPUResourcesLua::delete_(VeGPUResourceManager*, lua_State* L)
{
    luaL_error(L, "delete refused: the GPU resource manager is ended with ShutDown");
}

void VeGPUResourcesLua::ShutDown(lua_State* L)
{
    VeGPUResourceManager* manager = VeGPUResourceManager::GetExistingPtr();
    if (manager)
    {
        // Has to happen before the shutdown below, while the manager can still be asked for the
        // objects it owns.
        ForgetObject(L, manager->GetBackBuffer(), "VeGPUTexture2DArray");
        ForgetObject(L, manager->GetDefaultZBuffer(), "VeGPUTexture2DArray");
        ForgetObject(L, &manager->GetResourceStats(), "VeGPUResourceStats");
        ForgetObject(L, manager, "VeGPUResourceManager");
    }
    // Called even when no manager was found above.
    VeGPUResourceManager::ShutDown();
}

VeCountedPtr<VeGPUTexture> VeGPUResourcesLua::GetTexture(const VeGPUResourceManager* self, uint32_t index,
                                                        lua_State* L)
{
    // The index is unsigned, so one comparison is enough; with no textures, every index is
    // refused.
    if (index >= self->GetTextureCount())
        VeToluaArgumentError(L, "GetTexture", 2, "texture index below GetTextureCount()");
    return self->GetTexture(index);
}

bool VeGPUResourcesLua::Blit(VeGPUTexture2DArray* self, VeGPUTexture2DArray& destination, uint32_t sourceSlice,
                             uint32_t sourceMip, uint32_t destinationSlice, uint32_t destinationMip,
                             int32_t resolveFormat)
{
    return self->Blit(&destination, sourceSlice, sourceMip, destinationSlice, destinationMip, resolveFormat);
}

bool VeGPUResourcesLua::CopyToArray(VeGPUTextureCube* self, VeGPUTexture2DArray& destination)
{
    return self->CopyToArray(&destination);
}

uint32_t VeGPUResourcesLua::GetValue(const VeGPUResourceStats* self, int32_t index, lua_State* L)
{
    CheckStatIndex(L, "GetValue", index);
    return self->GetValue(index);
}

void VeGPUResourcesLua::IncrementValue(VeGPUResourceStats* self, int32_t index, uint32_t amount, lua_State* L)
{
    CheckStatIndex(L, "IncrementValue", index);
    self->IncrementValue(index, amount);
}

void VeGPUResourcesLua::DecrementValue(VeGPUResourceStats* self, int32_t index, uint32_t amount, lua_State* L)
{
    CheckStatIndex(L, "DecrementValue", index);
    self->DecrementValue(index, amount);
}
