// One frame's object drawing through the framework: Velko.DrawObjects
// ({ DrawProperty = "P" }) over 300 registered animated models (one small
// square model under 300 names, all in their windows and in view) with 8
// lights of the three kinds, draws blocked at the render manager. Peer: a
// plain Lua loop over a ready array of the same objects making the same
// engine calls: the object-light table cleared once, then per object
// UpdateObject, IsVisible, IntersectsFrustum, IlluminatesBoundingBox per
// light, AddActiveLightToObject for those that reach it, and Draw.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "bench/bench_effect_util.h"
#include "bench/bench_engine_packages.h"
#include "bench/bench_lua_loop.h"
#include "EffectManager/VeEffectManager.h"
#include "graphics/VeRenderManager.h"
#include "scene/VeCameraManager.h"
#include "scene/VeLightManager.h"
#include "scene/VeObjectManager.h"
#include "lua.hpp"
#include "tests/framework/scene_fixture.h"

namespace {

const char kEffect[] =
    "Stream Geometry { float3 POSITION }\n"
    "StreamMap Input { Geometry }\n"
    "Technique Main { Pass P {\n"
    "  StreamMap = Input CullMode = NONE\n"
    "  VertexShader(HLSL) float4 main(float3 p : POSITION) : SV_Position { return float4(p, 1); } EndVertexShader\n"
    "  PixelShader(HLSL) float4 main() : SV_Target { return float4(1, 1, 1, 1); } EndPixelShader\n"
    "} }\n";

// The scene both sides draw: the models, the lights, a camera in front of
// them, the demo timer and the object-light table.
const char kScene[] =
    "Velko.demoTimer = VeTimer(VeClock())\n"
    "Velko.objToLightMapping = VeObjectLightTable()\n"
    "Velko.OM:Initialize()\n"
    "Velko.OM:AddSearchPath(dir .. '/')\n"
    "Velko.CM:Initialize()\n"
    "local camera = Velko.CM:CreateCamera('Bench')\n"
    "camera:SetPosition(VePoint3(0, 0, 10))\n"
    "camera:SetLookAt(VePoint3(0, 0, 0), VeVector3(0, 1, 0))\n"
    "camera:SetFrustum(60, 16 / 9, 1, 1000)\n"
    "Velko.CM:SetActiveCamera(camera)\n"
    "objects, lights = {}, {}\n"
    "for i = 1, 300 do\n"
    "  objects[i] = Velko.LoadObject({ Name = 'M' .. i, Object = 'square.veo2', Properties = { 'P' } })\n"
    "  assert(objects[i], 'the model loads')\n"
    "end\n"
    "local white = VeVector4(1, 1, 1, 1)\n"
    "for i = 1, 3 do\n"
    "  local p = Velko.LM:CreatePointLight('Point' .. i)\n"
    "  p:SetPosition(VePoint3(i * 4 - 8, 0, 2)) p:SetFalloff(VeLight.FALLOFF_QUADRATIC)\n"
    "  lights[#lights + 1] = p\n"
    "  local s = Velko.LM:CreateSpotLight('Spot' .. i)\n"
    "  s:SetPosition(VePoint3(i * 4 - 8, 5, 5)) s:SetLookAt(VePoint3(0, 0, 0))\n"
    "  lights[#lights + 1] = s\n"
    "end\n"
    "for i = 1, 2 do lights[#lights + 1] = Velko.LM:CreateDirectionalLight('Sun' .. i) end\n"
    "for _, light in ipairs(lights) do light:SetColor(white) light:SetIntensity(1) end\n";

const char kVelko[] =
    "return function(n)\n"
    "  local selection = { DrawProperty = 'P' }\n"
    "  for i = 1, n do Velko.DrawObjects(selection) end\n"
    "  return n\n"
    "end\n";

const char kPeer[] =
    "local objects, lights, timer = objects, lights, Velko.demoTimer\n"
    "return function(n)\n"
    "  for i = 1, n do\n"
    "    local mapping = Velko.objToLightMapping\n"
    "    local frustum = Velko.CM:GetActiveCamera():GetFrustum()\n"
    "    local t = timer:GetTime()\n"
    "    mapping:Clear()\n"
    "    for j = 1, #objects do\n"
    "      local object = objects[j]\n"
    "      object:UpdateObject(t)\n"
    "      if object:IsVisible() and object:IntersectsFrustum(frustum) then\n"
    "        local box = object:GetBoundingBox()\n"
    "        for k = 1, #lights do\n"
    "          local light = lights[k]\n"
    "          if light:IlluminatesBoundingBox(box) then mapping:AddActiveLightToObject(object, light) end\n"
    "        end\n"
    "        object:Draw()\n"
    "      end\n"
    "    end\n"
    "  end\n"
    "  return n\n"
    "end\n";

// The packages in the engine's order (the core one runs the framework), the
// scene, and the loop of body on top of the stack.
lua_State* MakeState(const std::string& dir, const char* body)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    OpenEnginePackages(L);
    lua_pushstring(L, dir.c_str());
    lua_setglobal(L, "dir");
    if (luaL_dostring(L, kScene) != 0 || luaL_loadstring(L, body) != 0 || lua_pcall(L, 0, 1, 0) != 0)
    {
        fprintf(stderr, "%s\n", lua_tostring(L, -1));
        exit(1);
    }
    return L;
}

std::string SceneDir()
{
    static std::string dir;
    if (dir.empty())
    {
        char pattern[] = "/tmp/velko_bench_scene_XXXXXX";
        dir = mkdtemp(pattern);
        FILE* f = fopen((dir + "/bench.vefx").c_str(), "wb");
        fputs(kEffect, f);
        fclose(f);
        velko_test::WriteSquareModel(dir + "/square.veo2", "bench.vefx", "Main", 0, 0);
        StartDevice();
        VeEffectManager* effects = VeEffectManager::GetRef();
        effects->AddSearchPath((dir + "/").c_str());
        effects->AddSearchPath(VELKO_DEMO_EFFECTS);
        effects->SetDefaultEffect(
            effects->LoadEffect("Global/gDefault.vefx", VeEffectManager::LOAD_DEFAULT_EFFECT));
    }
    return dir;
}

void Run(benchmark::State& state, const char* body)
{
    lua_State* L = MakeState(SceneDir(), body);
    VeRenderManager::GetRef()->SetDrawBlocking(true);
    RunLuaLoop(state, L, 1);
    VeRenderManager::GetRef()->SetDrawBlocking(false);
    lua_close(L);
    VeObjectManager::ShutDown();
    VeLightManager::ShutDown();
    VeCameraManager::ShutDown();
}

void DrawObjectsVelko(benchmark::State& state) { Run(state, kVelko); }
void DrawObjectsPeer(benchmark::State& state) { Run(state, kPeer); }

}  // namespace

BENCHMARK(DrawObjectsVelko)->Name("DrawObjects/Velko");
BENCHMARK(DrawObjectsPeer)->Name("DrawObjects/Peer");
