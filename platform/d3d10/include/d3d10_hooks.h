// Controls of the Direct3D 10 layer that the platform itself does not have:
// where the layer's log lines go, the data DXGI reports, and the hooks that
// tests use (a call log of the entry points with their arguments, and results
// forced onto the next call of a named entry point).
#pragma once
#include <cstddef>
#include <string>
#include <vector>
#include "d3d10.h"

namespace VeD3D10Hooks {

// Log sink of the layer (its notes about renderer choice, driver messages of a
// debug device). Default: standard error. level: 0 info, 2 warning, 3 error.
typedef void (*LogSink)(int level, const char* text, void* user);
void SetLogSink(LogSink sink, void* user);

// Call log. Entry point names are "Interface::Method" (for example
// "ID3D10Device::ClearRenderTargetView") or the free function's name
// ("D3D10CreateDevice"); an entry is the name followed by the arguments in
// parentheses. Off by default.
void SetCallLogging(bool enabled);
bool IsCallLogging();
void ClearCallLog();
const std::vector<std::string>& GetCallLog();
// Names only (the text before the parenthesis), in call order.
std::vector<std::string> GetCallNames();

// Makes the next call of the entry point return result instead of doing its
// work. entryPoint is the full name or the method name alone. For calls that
// return data (GetData of asynchronous objects), data/size is what the call
// writes. Each forced result is used once; several queue up in order.
void FailNextCall(const char* entryPoint, HRESULT result);
void SetNextCallResult(const char* entryPoint, HRESULT result, const void* data, size_t size);
void ClearForcedResults();

// DXGI data. Adapter description: null restores the default (the GL renderer
// string). Display modes: count 0 restores the default list (the display's
// modes when there is one, else the fixed list below).
void SetAdapterDescription(const wchar_t* description);
void SetDisplayModes(const DXGI_MODE_DESC* modes, UINT count);
// The fixed mode list used without a display: 640x480, 800x600, 1024x768,
// 1280x720, 1280x1024, 1600x900 and 1920x1080, each at 60/1 and 75/1 Hz.
std::vector<DXGI_MODE_DESC> GetDefaultDisplayModes();

// Result of ID3D10Device::CreateCounter for every counter kind
// (default DXGI_ERROR_UNSUPPORTED: GL has no such counters).
void SetCounterCreateResult(HRESULT result);

// Renderer of the layer's GL context ("" before the first context).
std::string GetRendererName();

}  // namespace VeD3D10Hooks
