// Controls of the movie-player layer that a real player kit does not have:
// where the layer's lines go, and the limits every movie runs under.
#pragma once
#include <cstddef>
#include <cstdint>

namespace GfxHooks {

// Log sink of the layer (load failures, movie-code errors, the script
// trace). Default: standard error. level: 0 info, 2 warning, 3 error.
typedef void (*LogSink)(int level, const char* text, void* user);
// A null sink restores the default.
void SetLogSink(LogSink sink, void* user);

// Instructions one call into movie code may run (the chunk at load, a
// handler, an invoked function). Default 10,000,000.
void SetInstructionBudget(uint64_t instructions);
uint64_t GetInstructionBudget();

// Bytes one movie's script state may hold. Default 64 MiB.
void SetMemoryLimit(size_t bytes);
size_t GetMemoryLimit();

// Both limits back to their defaults.
void ResetLimits();

}  // namespace GfxHooks
