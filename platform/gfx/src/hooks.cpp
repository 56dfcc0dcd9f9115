/*
 * Keeps the process-wide log sink, instruction budget and memory limit in plain globals. A script
 * state takes the limits when it is made and the budget again at each outermost call, so a new
 * budget reaches existing movies and a new memory limit does not.
 */
#include <cstdio>
#include <string>

#include "gfx_hooks.h"
#include "gfx_internal.h"

namespace {

const uint64_t kDefaultBudget = 10000000;
const size_t kDefaultMemory = 64u << 20;

GfxHooks::LogSink g_sink = nullptr;
void* g_sinkUser = nullptr;
uint64_t g_budget = kDefaultBudget;
size_t g_memory = kDefaultMemory;

}  // namespace

namespace GfxHooks {

void SetLogSink(LogSink sink, void* user)
{
    g_sink = sink;
    g_sinkUser = user;
}

void SetInstructionBudget(uint64_t instructions)
{
    g_budget = instructions;
}

uint64_t GetInstructionBudget()
{
    return g_budget;
}

void SetMemoryLimit(size_t bytes)
{
    g_memory = bytes;
}

size_t GetMemoryLimit()
{
    return g_memory;
}

void ResetLimits()
{
    g_budget = kDefaultBudget;
    g_memory = kDefaultMemory;
}

}  // namespace GfxHooks

namespace GfxInternal {

void Log(int level, const char* format, ...)
{
    // vsnprintf cuts a longer line to 1023 characters and a terminator.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    if (g_sink)
        g_sink(level, buffer, g_sinkUser);
    else
        fprintf(stderr, "gfx: %s\n", buffer);
}

}  // namespace GfxInternal
