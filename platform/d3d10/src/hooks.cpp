// The layer's log sink, call log, forced results and configurable DXGI data.
#include "hooks_impl.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>

namespace VeHooks {

// Holds the layer's test and configuration state in file-level variables with two sets of
// functions around them. VeD3D10Hooks is the side that sets log sink, forced results and DXGI data
// and reads the call log; VeHooks is the side the layer calls to log, record and pick up what was
// set. A forced result waits in a queue until a call with a matching name takes it, once. The two
// flags here let callers skip the work when logging is off or no result is waiting; RecordCall
// does not test its flag itself.
bool g_callLogging = false;
// Kept equal to "g_forced is not empty" by each function that changes the queue.
bool g_forcedPending = false;

namespace {

// One result waiting for a call. data holds optional bytes for the taker, and is empty when none
// were given.
struct Forced {
    std::string name;
    HRESULT result;
    std::vector<unsigned char> data;
};

VeD3D10Hooks::LogSink g_sink = nullptr;
void* g_sinkUser = nullptr;
std::vector<std::string> g_calls;
std::deque<Forced> g_forced;
// A separate flag tells a description set to empty text from none set at all.
bool g_haveAdapterText = false;
std::wstring g_adapterText;
bool g_haveModes = false;
std::vector<DXGI_MODE_DESC> g_modes;
HRESULT g_counterResult = DXGI_ERROR_UNSUPPORTED;
std::string g_renderer;

// Formats into the stack buffer first and goes to the heap only for long text. A result of 600
// characters does not fit in 512, so a 601 byte string is filled, terminator included, and cut
// back to 600.
std::string VFormat(const char* format, va_list args) {
    char small[512];
    va_list copy;
    // The first vsnprintf uses up the list it is given, so it gets a copy and args stays good for
    // the second pass.
    va_copy(copy, args);
    int n = vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if ((size_t)n < sizeof(small)) return std::string(small, (size_t)n);
    std::string big((size_t)n + 1, '\0');
    vsnprintf(&big[0], big.size(), format, args);
    big.resize((size_t)n);
    return big;
}

// Accepts the full name or just the part after "::", so both "ID3DX10Font::DrawText" and
// "DrawText" match that call.
bool NameMatches(const std::string& wanted, const char* name) {
    if (wanted == name) return true;
    const char* method = std::strstr(name, "::");
    return method && wanted == method + 2;
}

}  // namespace

void Log(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = VFormat(format, args);
    va_end(args);
    if (g_sink) {
        // The text is freed when Log returns, so a sink that wants to keep it must copy it.
        g_sink(level, text.c_str(), g_sinkUser);
    } else {
        std::fprintf(stderr, "D3D10 layer: %s\n", text.c_str());
    }
}

void RecordCall(const char* name, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = name;
    text += '(';
    text += VFormat(format, args);
    text += ')';
    va_end(args);
    g_calls.push_back(std::move(text));
}

// Takes the oldest entry that matches and leaves the others in order, so several results for one
// name come out in the order they were set. result is written only when true is returned.
bool TakeForcedResult(const char* name, HRESULT* result, std::vector<unsigned char>* data) {
    for (auto it = g_forced.begin(); it != g_forced.end(); ++it) {
        if (NameMatches(it->name, name)) {
            *result = it->result;
            if (data) *data = std::move(it->data);
            g_forced.erase(it);
            g_forcedPending = !g_forced.empty();
            return true;
        }
    }
    return false;
}

const wchar_t* AdapterDescription() { return g_haveAdapterText ? g_adapterText.c_str() : nullptr; }
const std::vector<DXGI_MODE_DESC>* DisplayModes() { return g_haveModes ? &g_modes : nullptr; }
HRESULT CounterCreateResult() { return g_counterResult; }
void SetRendererName(const char* name) { g_renderer = name ? name : ""; }

}  // namespace VeHooks

namespace VeD3D10Hooks {

void SetLogSink(LogSink sink, void* user) {
    VeHooks::g_sink = sink;
    VeHooks::g_sinkUser = user;
}

void SetCallLogging(bool enabled) { VeHooks::g_callLogging = enabled; }
bool IsCallLogging() { return VeHooks::g_callLogging; }
void ClearCallLog() { VeHooks::g_calls.clear(); }
// A reference to the live log: later calls and ClearCallLog change what the holder sees.
const std::vector<std::string>& GetCallLog() { return VeHooks::g_calls; }

std::vector<std::string> GetCallNames() {
    std::vector<std::string> names;
    names.reserve(VeHooks::g_calls.size());
    // RecordCall puts "(" right after the name, so cutting at the first one turns
    // "ID3DX10Font::DrawText(0, 0" and the rest into the bare name.
    for (const std::string& call : VeHooks::g_calls) names.push_back(call.substr(0, call.find('(')));
    return names;
}

void FailNextCall(const char* entryPoint, HRESULT result) { SetNextCallResult(entryPoint, result, nullptr, 0); }

void SetNextCallResult(const char* entryPoint, HRESULT result, const void* data, size_t size) {
    VeHooks::Forced forced;
    forced.name = entryPoint ? entryPoint : "";
    forced.result = result;
    // The bytes are copied, so the caller's buffer need not outlive this call.
    if (data && size) forced.data.assign((const unsigned char*)data, (const unsigned char*)data + size);
    VeHooks::g_forced.push_back(std::move(forced));
    VeHooks::g_forcedPending = true;
}

void ClearForcedResults() {
    VeHooks::g_forced.clear();
    VeHooks::g_forcedPending = false;
}

void SetAdapterDescription(const wchar_t* description) {
    VeHooks::g_haveAdapterText = description != nullptr;
    VeHooks::g_adapterText = description ? description : L"";
}

void SetDisplayModes(const DXGI_MODE_DESC* modes, UINT count) {
    // Null modes or a zero count removes the override, and DisplayModes then returns null.
    VeHooks::g_haveModes = modes && count;
    VeHooks::g_modes.assign(modes, modes + (VeHooks::g_haveModes ? count : 0));
}

std::vector<DXGI_MODE_DESC> GetDefaultDisplayModes() {
    static const UINT sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720},
                                    {1280, 1024}, {1600, 900}, {1920, 1080}};
    std::vector<DXGI_MODE_DESC> modes;
    for (const auto& size : sizes) {
        // Seven sizes at two rates make 14 modes, with 60 Hz before 75 Hz at each size.
        for (UINT hz : {60u, 75u}) {
            DXGI_MODE_DESC mode = {};
            mode.Width = size[0];
            mode.Height = size[1];
            mode.RefreshRate = {hz, 1};
            mode.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
            mode.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE;
            mode.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
            modes.push_back(mode);
        }
    }
    return modes;
}

void SetCounterCreateResult(HRESULT result) { VeHooks::g_counterResult = result; }
std::string GetRendererName() { return VeHooks::g_renderer; }

}  // namespace VeD3D10Hooks
