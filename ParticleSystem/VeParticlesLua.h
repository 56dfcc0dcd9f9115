#pragma once
// Glue of the Lua package particles, included only by its generated source.
//
// What the engine leaves to its callers is checked here: a system made by a
// script cannot take a simulator or renderer that another system owns (both
// would delete it); byte counts and the step count are not negative (a
// negative number would become a huge unsigned one); and a buffer manager
// that the script made stays alive while a group takes buffers from it.

#include "foundation/VeToluaSupport.h"

#include "ParticleSystem/VeParticleBufferManager.h"
#include "ParticleSystem/VeParticleGroup.h"
#include "ParticleSystem/VeParticleRenderer.h"
#include "ParticleSystem/VeParticleSimulator.h"
#include "ParticleSystem/VeParticleSystem.h"
#include "foundation/VeString.h"
#include "graphics/VeGPUBuffer.h"
#include "scene/VeObjectsLua.h"

#include <cstdint>

// The kind of a system, a type of its own for Lua.
typedef VeParticleSystem::PsType PsType;

// A system made by a script takes its simulator and renderer: neither may
// already belong to a system. Refused with the argument error of 'new'
// before anything is made.
template <>
struct VeToluaLifetime<VeParticleSystem>
{
    static VeParticleSystem* New(lua_State* L, const VeString& name, PsType kind, VeParticleSimulator* simulator,
                                 VeParticleRenderer* renderer);
    static void Delete(lua_State*, VeParticleSystem* object) { delete object; }
};

namespace VeParticlesLua
{
// Declares the package's type names.
void DeclareTypeNames(lua_State* L);

void SetNumSimulationStepsPerFrame(int32_t steps, lua_State* L);

VeGPUVertexBufferPtr GetVB(const VeParticleSimulator* self);

// The group's simulators take their buffers from manager; a manager the
// script holds is kept alive by the group from then on.
void AllocDynamicBuffers(VeParticleGroup* self, VeParticleBufferManager* manager, lua_State* L);

void* AllocCPUBuffer(VeParticleBufferManager* self, int32_t bytes, lua_State* L);
VeGPUVertexBufferPtr AllocGPUVertexBuffer(VeParticleBufferManager* self, uint32_t vertexSize, uint32_t vertexCount);
void PreAllocCPUBuffer(VeFixedSetParticleBufferManager* self, int32_t bytes, lua_State* L);
void PreAllocGPUVertexBuffer(VeFixedSetParticleBufferManager* self, int32_t bytes, lua_State* L);
}  // namespace VeParticlesLua
