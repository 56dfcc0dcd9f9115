// Inside view of the layer's hooks: log lines, the call log and forced results.
#pragma once
#include <string>
#include <vector>
#include "d3d10_hooks.h"

namespace VeHooks {

extern bool g_callLogging;    // read on every entry point: kept a plain flag
extern bool g_forcedPending;  // some forced result is queued

void Log(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void RecordCall(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A forced result for the entry point, when one is queued (taken off the queue).
bool TakeForcedResult(const char* name, HRESULT* result, std::vector<unsigned char>* data);

const wchar_t* AdapterDescription();  // null: none configured
const std::vector<DXGI_MODE_DESC>* DisplayModes();  // null: none configured
HRESULT CounterCreateResult();
void SetRendererName(const char* name);

}  // namespace VeHooks

// Records an entry point in the call log when logging is on.
#define VE_CALL(name, ...)                                                   \
    do {                                                                     \
        if (VeHooks::g_callLogging) VeHooks::RecordCall(name, __VA_ARGS__); \
    } while (0)

// Returns a result forced onto this entry point, if any.
#define VE_FORCED(name)                                                            \
    do {                                                                           \
        HRESULT veForcedHr_;                                                       \
        if (VeHooks::g_forcedPending && VeHooks::TakeForcedResult(name, &veForcedHr_, nullptr)) \
            return veForcedHr_;                                                    \
    } while (0)
