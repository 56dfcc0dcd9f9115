#include "tests/engine/stub_core_package.h"

#include "foundation/VeLogManager.h"
#include "lua.hpp"
#include "tolua++.h"
#include "overlays/VeAudioClip.h"
#include "overlays/VeAudioManager.h"

namespace {

// Values the configuration file may set (read raw from Velko.Config):
//   resetDemoTimerAtFrame  frame in which the demo timer is set back to 0
//   exitAtFrame            frame in which DrawFrame calls os.exit(exitArgs)
//   exitInShutDown         Velko.ShutDown calls os.exit(exitArgs)
//   exitOnFinishedLoading  Velko.OnFinishedLoading calls os.exit(exitArgs)
//   exitArgs               the argument text of os.exit, "" by default
//   failAtFrame            frame in which DrawFrame raises an error
//   loadEffectAtFrame      frame in which DrawFrame loads "Frame.vefx" and
//                          keeps it (before any exit in that frame)
//   takeBlockAtFrame       frame in which DrawFrame makes an effect parameter
//                          and takes its value block, keeping both
//   holdSoundTrack         a sound file that InitEngine loads and plays; the
//                          clip stays in a global until the state closes
// DrawFrame prints "DemoTime <seconds>" and clears the back buffer to
// FrameColor(frame).
const char kFramework[] = R"lua(
Velko = {}
Velko.Config = setmetatable({}, {__index = _G})
Velko.Internal = {ShotIniEnv = {}}
DrawScriptEnv = {}

local function Setting(name)
  return rawget(Velko.Config, name)
end

local function Exit()
  local exit = assert(loadstring("os.exit(" .. (Setting("exitArgs") or "") .. ")"))
  exit()
end

function FrameColor(frame)
  return (20 + 40 * frame) / 255, (10 + 70 * frame) / 255, (200 - 50 * frame) / 255
end

local frame = 0

function Velko.InitEngine()
  Velko.ObjectIniEnv = {}
  local i = Velko.Internal
  if Setting("holdSoundTrack") then
    heldSoundTrack = TestPlayTrack(Setting("holdSoundTrack"))
    print("PlayTrack " .. (heldSoundTrack and "done" or "failed"))
  end
  print(string.format("InitEngine debug=%s launch=%s fileAccessLog=%s benchmark=%s", tostring(i.bDebugMode),
                      tostring(i.bLaunchMode), tostring(i.bFileAccessLog), tostring(i.bBenchmarkOnStartup)))
  -- The packages opened before this one, the objects package among them.
  print(string.format("Classes VeBox=%s VeCameraManager=%s VeKeyframeCurve=%s", type(VeBox), type(VeCameraManager),
                      type(VeKeyframeCurve)))
end

function Velko.Internal.LoadAssets()
  print("LoadAssets " .. tostring(Velko.ObjectIniEnv.objectMark))
end

function Velko.OnFinishedLoading()
  print("OnFinishedLoading")
  print("TextureVisualizer " .. tostring(Velko.Internal.textureVisualizer ~= nil))
  if Setting("exitOnFinishedLoading") then
    Exit()
  end
end

function Velko.DrawFrame()
  print("DrawFrame " .. frame)
  print(string.format("DemoTime %.6f", Velko.demoTimer:GetTime()))
  local r, g, b = FrameColor(frame)
  local render = VeRenderManager:GetRef()
  render:SetClearColor(VeVector4(r, g, b, 1))
  render:Clear(true, true, true)
  if Setting("resetDemoTimerAtFrame") == frame then
    Velko.demoTimer:SetTime(0)
  end
  if Setting("failAtFrame") == frame then
    frame = frame + 1
    error("frame failed")
  end
  if Setting("loadEffectAtFrame") == frame then
    keptEffect = VeEffectManager:GetRef():LoadEffect("Frame.vefx")
    print("LoadEffect " .. (keptEffect:get() and "done" or "failed"))
  end
  if Setting("takeBlockAtFrame") == frame then
    keptParameter = VeEffectParameter(VeEffectParameter.FLOAT)
    keptBlock = keptParameter:GetValuePtr()
    print("TakeBlock " .. type(keptBlock))
  end
  if Setting("exitAtFrame") == frame then
    Exit()
  end
  frame = frame + 1
end

function Velko.ShutDown()
  print("ShutDown")
  if Setting("exitInShutDown") then
    Exit()
  end
end

function Velko.KeyPressed(event) print("KeyPressed") end
function Velko.KeyReleased(event) print("KeyReleased") end
function Velko.MouseMoved(event) print("MouseMoved") end
)lua";

// TestPlayTrack(name): a clip of the audio manager, playing, owned by a Lua
// userdata that deletes it when collected; nil when it does not load.
int DeleteClip(lua_State* L)
{
    VeAudioClip** clip = static_cast<VeAudioClip**>(lua_touserdata(L, 1));
    delete *clip;
    *clip = nullptr;
    return 0;
}

int PlayTrack(lua_State* L)
{
    VeAudioClip* clip = VeAudioManager::GetRef()->LoadTrack(luaL_checkstring(L, 1), VeAudioClip::PM_EXCLUSIVE);
    if (!clip)
        return 0;
    clip->Play();
    VeAudioClip** slot = static_cast<VeAudioClip**>(lua_newuserdata(L, sizeof(VeAudioClip*)));
    *slot = clip;
    lua_newtable(L);
    lua_pushcfunction(L, DeleteClip);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    return 1;
}

} // namespace

int VeTestCorePackage_open(lua_State* L)
{
    lua_register(L, "TestPlayTrack", PlayTrack);
    // The one class of the core package the engine hands to the framework.
    tolua_open(L);
    tolua_usertype(L, "VeTextureVisualizer");
    tolua_module(L, nullptr, 0);
    tolua_beginmodule(L, nullptr);
    tolua_cclass(L, "VeTextureVisualizer", "VeTextureVisualizer", "", nullptr);
    tolua_endmodule(L);
    if (luaL_loadbuffer(L, kFramework, sizeof(kFramework) - 1, "=test core") != 0 || lua_pcall(L, 0, 0, 0) != 0)
    {
        VeLogManager::GetRef()->Log(lua_tostring(L, -1), VE_LOG_ERROR, __FILE__, __LINE__);
        lua_pop(L, 1);
    }
    return 0;
}
