#pragma once
// Glue of the Lua package GPU, included only by its generated source.
//
// Resources and the resource manager belong to the engine: a resource lives
// as long as the manager or a counted pointer refers to it, so delete from a
// script is refused, and the manager is ended only through ShutDown, which
// also forgets the Lua objects that stand for it and for what it owns. Indices
// and destination textures are checked here and refused with the argument
// error of the Lua function. The functions carry the Lua names, which the
// generated errors quote.

#include "foundation/VeToluaSupport.h"

#include <windows.h>

#include "foundation/VeImageData2D.h"
#include "foundation/VeMD5Hash.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/VeGPUBuffer.h"
#include "graphics/VeGPUResource.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeGPUResourceView.h"
#include "graphics/VeGPUTexture.h"

#include <cstdint>

// The generated view handle results are read through a cast to the read-only
// handle type, which the compiler notes has no effect on a number.
#pragma GCC diagnostic ignored "-Wignored-qualifiers"

namespace VeGPUResourcesLua
{
// delete (a C++ keyword, hence the underscore): refused with a Lua error; the object is left as it is.
void delete_(VeGPUResource* self, lua_State* L);
void delete_(VeGPUResourceManager* self, lua_State* L);

// Ends the manager singleton. The Lua objects standing for the manager, its
// statistics, the back buffer and the default depth buffer read as missing
// objects afterwards.
void ShutDown(lua_State* L);

// Index below GetTextureCount().
VeCountedPtr<VeGPUTexture> GetTexture(const VeGPUResourceManager* self, uint32_t index, lua_State* L);

// Copies with a destination that exists (nil is refused by the reference
// argument's test).
bool Blit(VeGPUTexture2DArray* self, VeGPUTexture2DArray& destination, uint32_t sourceSlice, uint32_t sourceMip,
          uint32_t destinationSlice, uint32_t destinationMip, int32_t resolveFormat);
bool CopyToArray(VeGPUTextureCube* self, VeGPUTexture2DArray& destination);

// Statistic index 0 to VE_RESOURCE_STAT_COUNT - 1.
uint32_t GetValue(const VeGPUResourceStats* self, int32_t index, lua_State* L);
void IncrementValue(VeGPUResourceStats* self, int32_t index, uint32_t amount, lua_State* L);
void DecrementValue(VeGPUResourceStats* self, int32_t index, uint32_t amount, lua_State* L);
}  // namespace VeGPUResourcesLua

