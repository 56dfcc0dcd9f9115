// Shared by the layer's sources: the sink and the limits.
#pragma once
#include <cstdarg>

namespace GfxInternal {

// One line to the layer's sink.
void Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace GfxInternal
