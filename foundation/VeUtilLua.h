#pragma once
// Glue of the Lua package util, included only by its generated source.
//
// Scripts reach memory through indices and bare pointers, which the engine
// classes take on trust; the functions here check them first and raise the
// argument error of the Lua function they stand for. Clocks, timers and time
// sources that scripts make follow each other by pointer, so their lifetimes
// are taken over: an object that a script-made clock or timer still follows
// is destroyed only when its last follower goes.

#include "foundation/VeToluaSupport.h"

#include "foundation/VeBoundingVolume.h"
#include "foundation/VeClock.h"
#include "foundation/VeFile.h"
#include "foundation/VeFrustum.h"
#include "foundation/VeImageData2D.h"
#include "foundation/VeImageSaver.h"
#include "foundation/VeList.h"
#include "foundation/VeMatrix4.h"
#include "foundation/VeMemoryBuffer.h"
#include "foundation/VePlane.h"
#include "foundation/VeSHVector.h"
#include "foundation/VeTimeSource.h"
#include "foundation/VeTimer.h"
#include "foundation/VeVector.h"

#include <cstdint>

namespace VeUtilLua
{
// Read-only forms of calls the engine declares without const.
double GetFrameDuration(const VeClock* self);
double GetFrameDuration(const VeTimer* self);
double GetTime(const VeRealTimeSource* self);
int GetSize(const VeFile* self);

// The clock holds on to its new source and lets go of the old one.
void SetTimeSource(VeClock* self, VeTimeSource* source);

// Index 0 to 5.
const VePlane& GetPlane(const VeFrustum* self, int index, lua_State* L);

// The block, recorded for file reads and writes (VeMemoryBuffer::ExposeData).
void* GetData(const VeMemoryBuffer* self);

// Elements at data + offset + index x element size, little-endian and
// unaligned. Offsets and indices are truncated toward zero; the element must
// lie inside the buffer.
void SetUINT8(VeMemoryBuffer* self, double offset, double index, double value, lua_State* L);
void SetINT8(VeMemoryBuffer* self, double offset, double index, double value, lua_State* L);
void SetUINT16(VeMemoryBuffer* self, double offset, double index, double value, lua_State* L);
void SetINT16(VeMemoryBuffer* self, double offset, double index, double value, lua_State* L);
void SetUINT32(VeMemoryBuffer* self, double offset, double index, double value, lua_State* L);
void SetINT32(VeMemoryBuffer* self, double offset, double index, double value, lua_State* L);
void SetFloat32(VeMemoryBuffer* self, double offset, double index, double value, lua_State* L);
void SetFloat64(VeMemoryBuffer* self, double offset, double index, double value, lua_State* L);
double GetUINT8(const VeMemoryBuffer* self, double offset, double index, lua_State* L);
double GetINT8(const VeMemoryBuffer* self, double offset, double index, lua_State* L);
double GetUINT16(const VeMemoryBuffer* self, double offset, double index, lua_State* L);
double GetINT16(const VeMemoryBuffer* self, double offset, double index, lua_State* L);
double GetUINT32(const VeMemoryBuffer* self, double offset, double index, lua_State* L);
double GetINT32(const VeMemoryBuffer* self, double offset, double index, lua_State* L);
double GetFloat32(const VeMemoryBuffer* self, double offset, double index, lua_State* L);
double GetFloat64(const VeMemoryBuffer* self, double offset, double index, lua_State* L);

// The value at the clamped pixel, for a channel that exists.
float Pixel(const VeImageData2D* self, uint32_t x, uint32_t y, int channel, lua_State* L);

// Moves count bytes between the file and a block that a buffer exposed, at
// most as many as the block holds.
int Read(VeFile* self, void* buffer, int count, lua_State* L);
bool Write(VeFile* self, void* buffer, int count, lua_State* L);
// The whole file in a new block that lives to the end of the process: count
// bytes and a NUL, exposed like a buffer's block.
void* ReadFileToBuffer(VeFile* file, int& count);
bool ReadTextLines(VeFile* self, VeStringList& lines);

// Index 0 to the coefficient count - 1.
float GetCoefficient(const VeSHVector* self, int index, lua_State* L);
void SetCoefficient(VeSHVector* self, int index, float value, lua_State* L);
}  // namespace VeUtilLua

// Script-made clocks follow their time source and timers their subject: the
// followed object waits for its followers before it is destroyed.
template <>
struct VeToluaLifetime<VeClock>
{
    static VeClock* New(lua_State* L, const VeTimeSource* source);
    static void Delete(lua_State* L, VeClock* clock);
};

template <>
struct VeToluaLifetime<VeTimer>
{
    static VeTimer* New(lua_State* L, VeTimeSubject* source);
    static void Delete(lua_State* L, VeTimer* timer);
};

template <>
struct VeToluaLifetime<VeRealTimeSource>
{
    static VeRealTimeSource* New(lua_State* L);
    static void Delete(lua_State* L, VeRealTimeSource* source);
};
