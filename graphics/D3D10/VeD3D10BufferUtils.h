#pragma once
// The Direct3D 10 side of every buffer: the mapping of the engine's
// behaviour, bind and CPU-access settings to a buffer description, and the
// map rules for buffers.

#include <cstdint>
#include <d3d10.h>

#include "foundation/VeCountedPtr.h"

class VeMemoryBuffer;

namespace VeD3D10BufferUtils {

// Creates the device buffer into *buffer. Initial data, when there is a
// buffer with data, must hold at least byteWidth bytes; only those are read.
// False after an error message.
bool CreateBuffer(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags, uint32_t byteWidth,
                  VeCountedPtr<VeMemoryBuffer> initialData, ID3D10Buffer** buffer);

// Maps a DYNAMIC buffer with an engine map type (MAP_*); the data pointer,
// or null on failure (a map type outside the engine's gives null silently).
void* MapBuffer(int32_t behavior, int32_t mapType, ID3D10Buffer* buffer);

// The Direct3D 10 map type of an engine map type; false for other values.
bool GetD3D10MapType(int32_t mapType, D3D10_MAP* d3dMapType);

}  // namespace VeD3D10BufferUtils
