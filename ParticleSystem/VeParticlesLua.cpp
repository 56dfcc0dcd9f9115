/*
 * Stands between a script's Lua calls and the particle classes: arguments are tested first, then
 * handed to the matching engine call. A refused argument is reported with the function's name and
 * its Lua position, where the class table or the object itself counts as argument 1. Buffers go
 * back to Lua as return values, and a script's manager is tied to the group that allocates from
 * it.
 */
#include "ParticleSystem/VeParticlesLua.h"

namespace
{

const char* const kUnowned = "part that no particle system owns";
const char* const kNotNegative = "number that is not negative";

// The manager's Lua value at lo, when the script holds one, is kept alive by
// holder: the buffers it handed out live in it.
void HoldManager(lua_State* L, void* holder, int lo)
{
    if (lua_type(L, lo) == LUA_TUSERDATA)
        VeToluaHold(L, holder, lo);
}

}  // namespace

VeParticleSystem* VeToluaLifetime<VeParticleSystem>::New(lua_State* L, const VeString& name, PsType kind,
                                                         VeParticleSimulator* simulator,
                                                         VeParticleRenderer* renderer)
{
    // The class table is argument 1, the name 2 and the kind 3, so the simulator is 4 and the
    // renderer 5. A null part has no owner to ask and passes.
    if (simulator && simulator->GetOwner())
        VeToluaArgumentError(L, "new", 4, kUnowned);
    if (renderer && renderer->GetOwner())
        VeToluaArgumentError(L, "new", 5, kUnowned);
    return new VeParticleSystem(name, kind, simulator, renderer);
}

namespace VeParticlesLua
{

void DeclareTypeNames(lua_State* L)
{
    static const char* const names[] = {
        "VeParticleSimulator", "VeParticleRenderer", "VeObject",      "VeParticleGroup",
        "VeGPUVertexBufferPtr", "PsType", "VeFixedSetParticleBufferManager", "VeParticleBufferManager",
        "VeObjectType", "VeParticleSystem",
    };
    for (const char* name : names)
        VeToluaUserType(L, name);
}

void SetNumSimulationStepsPerFrame(int32_t steps, lua_State* L)
{
    // Class table first: the count is argument 2.
    if (steps < 0)
        VeToluaArgumentError(L, "SetNumSimulationStepsPerFrame", 2, kNotNegative);
    // Zero passes the test above; -1 would have arrived here as 4294967295 steps.
    VeParticleSystem::SetNumSimulationStepsPerFrame((uint32_t)steps);
}

VeGPUVertexBufferPtr GetVB(const VeParticleSimulator* self)
{
    return const_cast<VeParticleSimulator*>(self)->GetVB();
}

void AllocDynamicBuffers(VeParticleGroup* self, VeParticleBufferManager* manager, lua_State* L)
{
    self->AllocDynamicBuffers(manager);
    // The group is at stack index 1, so its manager is at 2; a nil there is not userdata and
    // nothing is held.
    HoldManager(L, self, 2);
}

void* AllocCPUBuffer(VeParticleBufferManager* self, int32_t bytes, lua_State* L)
{
    if (bytes < 0)
        VeToluaArgumentError(L, "AllocCPUBuffer", 2, kNotNegative);
    return self->AllocCPUBuffer((uint32_t)bytes);
}

VeGPUVertexBufferPtr AllocGPUVertexBuffer(VeParticleBufferManager* self, uint32_t vertexSize, uint32_t vertexCount)
{
    // The engine fills a handle passed by reference; the script gets that handle as the result
    // instead.
    VeGPUVertexBufferPtr buffer;
    self->AllocGPUVertexBuffer(buffer, vertexSize, vertexCount);
    return buffer;
}

void PreAllocCPUBuffer(VeFixedSetParticleBufferManager* self, int32_t bytes, lua_State* L)
{
    if (bytes < 0)
        VeToluaArgumentError(L, "PreAllocCPUBuffer", 2, kNotNegative);
    self->PreAllocCPUBuffer((uint32_t)bytes);
}

void PreAllocGPUVertexBuffer(VeFixedSetParticleBufferManager* self, int32_t bytes, lua_State* L)
{
    if (bytes < 0)
        VeToluaArgumentError(L, "PreAllocGPUVertexBuffer", 2, kNotNegative);
    self->PreAllocGPUVertexBuffer((uint32_t)bytes);
}

}  // namespace VeParticlesLua
