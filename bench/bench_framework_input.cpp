// The framework's input routing and screenshots on the engine playing the
// built sample demo headless at 640 by 360 with the real core package.
//
// KeyRouting: 1,000 key presses per iteration, the events made in Lua
// beforehand. Velko: Velko.KeyPressed, which sums the key identifier, offers
// the event to three responders in the chain that leave it, and runs the
// key's bound function. Peer: a plain Lua function doing the same
// identifier sum, the same three responder calls and the same table look-up
// and call.
//
// ScreenShot: the back buffer of a drawn frame written as an RGBA PNG.
// Velko: Velko.SaveBackBufferToFile. Peer: glReadPixels of the back buffer's
// GL texture through a framebuffer of its own and libpng writing the same
// RGBA rows with the same filter and the default compression level, as the
// engine's image saver does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_demo_engine.h"
#include "bench_lua_loop.h"
#include "device_impl.h"
#include "gl_peer_util.h"
#include "png_peer.h"
#include "graphics/D3D10/VeD3D10GPUTexture.h"
#include "graphics/VeGPUResourceManager.h"

namespace {

const int kEvents = 1000;

// Three responders that leave every key, a bound key (F9 with CTRL, not one
// of the default bindings) whose function counts, and the events.
const char kRoutingSetUp[] =
    "local function Responder()\n"
    "  local r = {}\n"
    "  function r:KeyPressed(event) end\n"
    "  function r:KeyReleased(event) end\n"
    "  function r:MouseMoved(event) end\n"
    "  function r:Focused() end\n"
    "  function r:FocusLost() end\n"
    "  return r\n"
    "end\n"
    "benchResponders = { Responder(), Responder(), Responder() }\n"
    "for _, r in ipairs(benchResponders) do Velko.SetFocus(r) end\n"
    "benchCount = 0\n"
    "Velko.BindKey(CTRL + VeKeyEvent.KEY_F9, function() benchCount = benchCount + 1 end, 'Benchmark', true)\n"
    "benchEvents = {}\n"
    "for i = 1, 1000 do benchEvents[i] = VeKeyEvent(VeKeyEvent.KEY_F9, -1, VeKeyEvent.MODIFIER_CTRL) end\n";

const char kVelkoLoop[] =
    "local press, events = Velko.KeyPressed, benchEvents\n"
    "return function(n) for i = 1, n do press(events[i]) end return benchCount end";

// The same work as a plain function: the chain as a list, the bindings as
// a table of the same shape.
const char kPeerLoop[] =
    "local responders, events = benchResponders, benchEvents\n"
    "local bindings = { [CTRL + VeKeyEvent.KEY_F9] = { action = function() benchCount = benchCount + 1 end } }\n"
    "local function press(event)\n"
    "  local id = event:GetKey()\n"
    "  if event:IsAltPressed() then id = id + ALT end\n"
    "  if event:IsCtrlPressed() then id = id + CTRL end\n"
    "  if event:IsShiftPressed() then id = id + SHIFT end\n"
    "  for i = 3, 1, -1 do\n"
    "    local r = responders[i]\n"
    "    r:KeyPressed(event)\n"
    "    if event:IsAccepted() then return end\n"
    "  end\n"
    "  local binding = bindings[id]\n"
    "  if binding then binding.action() end\n"
    "end\n"
    "return function(n) for i = 1, n do press(events[i]) end return benchCount end";

void KeyRouting(benchmark::State& state, const char* loop)
{
    DemoEngine host;
    if (!host.L)
    {
        state.SkipWithError("the engine did not start");
        return;
    }
    if (!host.Run(state, kRoutingSetUp))
        return;
    lua_State* L = host.L;
    if (luaL_loadstring(L, loop) != 0 || lua_pcall(L, 0, 1, 0) != 0)
    {
        state.SkipWithError(lua_tostring(L, -1));
        return;
    }
    RunLuaLoop(state, L, kEvents);
    lua_pop(L, 1);
    luaL_dostring(L, "return benchCount");
    state.counters["bound"] = lua_tonumber(L, -1) / (double)(state.iterations() * kEvents);
    lua_pop(L, 1);
}

void KeyRouting_Velko(benchmark::State& state) { KeyRouting(state, kVelkoLoop); }
BENCHMARK(KeyRouting_Velko)->Name("KeyRouting/Velko")->Unit(benchmark::kMicrosecond);

void KeyRouting_Peer(benchmark::State& state) { KeyRouting(state, kPeerLoop); }
BENCHMARK(KeyRouting_Peer)->Name("KeyRouting/Peer")->Unit(benchmark::kMicrosecond);

// The engine with one frame of the demo drawn into its back buffer.
bool DrawnFrame(DemoEngine& host, benchmark::State& state)
{
    if (!host.L)
    {
        state.SkipWithError("the engine did not start");
        return false;
    }
    host.engine->OnRender();
    return true;
}

void ScreenShot_Velko(benchmark::State& state)
{
    DemoEngine host;
    if (!DrawnFrame(host, state))
        return;
    bool saved = true;
    for (auto _ : state)
    {
        luaL_dostring(host.L, "return Velko.SaveBackBufferToFile('shot.png')");
        saved &= lua_toboolean(host.L, -1) != 0;
        lua_pop(host.L, 1);
    }
    state.counters["saved"] = saved;
}
BENCHMARK(ScreenShot_Velko)->Name("ScreenShot/Velko")->Unit(benchmark::kMillisecond);

void ScreenShot_Peer(benchmark::State& state)
{
    DemoEngine host;
    if (!DrawnFrame(host, state))
        return;
    VeGPUTexture2DArray* back = VeGPUResourceManager::GetRef()->GetBackBuffer();
    ID3D10Texture2D* d3d = static_cast<VeD3D10GPUTexture2DArray*>(back)->GetD3D10Texture();
    const VeTexture& texture = static_cast<VeTexture2D*>(d3d)->tex;
    const int width = (int)texture.width, height = (int)texture.height;
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    GLuint fbo = 0;
    glCreateFramebuffers(1, &fbo);
    glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, texture.name, 0);
    glNamedFramebufferReadBuffer(fbo, GL_COLOR_ATTACHMENT0);
    std::vector<unsigned char> rgba((size_t)width * height * 4);
    bool saved = true;
    for (auto _ : state)
    {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        saved &= SavePngPeer("shot.png", rgba.data(), (uint32_t)width, (uint32_t)height);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, (GLuint)previous);
    glDeleteFramebuffers(1, &fbo);
    state.counters["saved"] = saved;
    state.counters["width"] = width;
}
BENCHMARK(ScreenShot_Peer)->Name("ScreenShot/Peer")->Unit(benchmark::kMillisecond);

}  // namespace
