#pragma once
// Glue of the Lua package render, included only by its generated source.
//
// The render manager belongs to the engine: delete from a script is refused,
// and ShutDown forgets the Lua objects that stand for the manager and for what
// it owns before it ends it. SetRenderTargets takes its colour views from a
// Lua table and writes them back as new objects. Indices are checked here and
// refused with the argument error of the Lua function, whose name these
// functions carry.

#include "foundation/VeToluaSupport.h"

#include "foundation/VeCountedPtr.h"
#include "foundation/VeVector.h"
#include "graphics/Ve3DAPIInfo.h"
#include "graphics/VeGPUPerformanceCounter.h"
#include "graphics/VeGPUResourceView.h"
#include "graphics/VeOcclusionQuery.h"
#include "graphics/VeRenderManager.h"
#include "graphics/VeRenderingPredicate.h"
#include "graphics/VeSOStatisticsQuery.h"

#include <cstdint>

namespace VeRenderLua
{
// delete (a C++ keyword, hence the underscore): refused with a Lua error; the manager is left as it is.
void delete_(VeRenderManager* self, lua_State* L);
// Ends the singleton; the Lua objects standing for the manager, its frame
// statistics and its clear colour read as missing objects afterwards.
void ShutDown(lua_State* L);

// Colour target index 0 to 7.
void Clear(VeRenderManager* self, bool color, bool depth, bool stencil, uint32_t targetIndex, lua_State* L);

// count entries 1 to count of the table at stack index views, each a
// VeCountedPtr<VeGPURenderableResourceView>; afterwards the table holds new
// objects sharing the same views.
void SetRenderTargets(VeRenderManager* self, uint32_t count, lua_Object views,
                      VeCountedPtr<VeGPUDepthStencilResourceView> depthView, lua_State* L);

// The factories: objects the caller owns (null when the API has none). They
// leave the manager as it is, so they take a read-only one.
VeOcclusionQuery* CreateOcclusionQuery(const VeRenderManager* self);
VeSOStatisticsQuery* CreateSOStatisticsQuery(const VeRenderManager* self);
VeGPUPerformanceCounter* CreateGPUPerformanceCounter(const VeRenderManager* self, int32_t type);
VeRenderingPredicate* CreateRenderingPredicate(const VeRenderManager* self, int32_t type, bool hint);
void SetPredication(const VeRenderManager* self, VeRenderingPredicate* predicate, bool value);

// Frame statistic index 0 to VE_FRAME_STAT_COUNT - 1.
uint32_t GetValue(const VeFrameStats* self, int32_t index, lua_State* L);
void IncrementValue(VeFrameStats* self, int32_t index, int32_t amount, lua_State* L);
}  // namespace VeRenderLua
