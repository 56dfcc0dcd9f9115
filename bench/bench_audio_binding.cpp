// The audio package from Lua: clip:GetCurrentPosition() 1,000 times per
// iteration through the package (Velko), against a plain lua_CFunction that
// checks its user value, asks the channel for its position and pushes the
// seconds (Peer). Both on the sound stand-in's silent output, on a playing
// channel of the same kind.
#include <benchmark/benchmark.h>

#include <fmod.hpp>
#include <fmod_hooks.h>

#include <string>

#include "bench/bench_lua_loop.h"
#include "overlays/VeAudioManager.h"
#include "tests/fixtures/WavWriter.h"
#include "tests/foundation/file_test_support.h"
#include "tolua/VeAudio.h"

namespace
{

const int kCalls = 1000;

// A ten-second WAV in a directory of its own, current while the benchmark runs.
struct Files
{
    Files() : dir(true)
    {
        velko_test::WavSpec spec;
        spec.rate = 22050;
        spec.frames = 10 * 22050;
        bytes = velko_test::MakeWav(spec);
        velko_test::WriteBytes(dir / "track.wav", bytes);
    }
    velko_test::TempDir dir;
    std::string bytes;
};

Files& TheFiles()
{
    static Files files;
    return files;
}

const char kLoop[] =
    "local clip = clip\n"
    "return function(n) local p for i = 1, n do p = clip:GetCurrentPosition() end return n end";

int PlainPosition(lua_State* L)
{
    FMOD::Channel** channel = static_cast<FMOD::Channel**>(luaL_checkudata(L, 1, "Channel"));
    unsigned int position = 0;
    if ((*channel)->getPosition(&position, FMOD_TIMEUNIT_MS) != FMOD_OK)
        return luaL_error(L, "no position");
    lua_pushnumber(L, position / 1000.0);
    return 1;
}

void ClipPosition_Velko(benchmark::State& state)
{
    TheFiles();
    VeFMODHooks::SetManualClock(true, 0.0);
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    tolua_VeAudio_open(L);
    lua_settop(L, 0);
    luaL_dostring(L, "clip = VeAudioManager:GetPtr():LoadTrack('track.wav') tolua.takeownership(clip) clip:Play()");
    luaL_loadstring(L, kLoop);
    lua_call(L, 0, 1);
    RunLuaLoop(state, L, kCalls);
    lua_close(L);
    VeAudioManager::ShutDown();
}
BENCHMARK(ClipPosition_Velko)->Name("ClipPosition/Velko");

void ClipPosition_Peer(benchmark::State& state)
{
    const std::string& bytes = TheFiles().bytes;
    VeFMODHooks::SetManualClock(true, 0.0);
    FMOD::System* system = nullptr;
    FMOD_System_Create(&system);
    system->setOutput(FMOD_OUTPUTTYPE_NOSOUND);
    system->init(32, FMOD_INIT_NORMAL, nullptr);
    FMOD::Sound* sound = nullptr;
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof(info);
    info.length = (unsigned int)bytes.size();
    system->createSound(bytes.data(), FMOD_OPENMEMORY | FMOD_CREATECOMPRESSEDSAMPLE | FMOD_ACCURATETIME, &info,
                        &sound);
    FMOD::Channel* channel = nullptr;
    system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel);
    if (!channel)
    {
        state.SkipWithError("no channel");
        system->release();
        return;
    }

    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_newmetatable(L, "Channel");
    lua_newtable(L);
    lua_pushcfunction(L, PlainPosition);
    lua_setfield(L, -2, "GetCurrentPosition");
    lua_setfield(L, -2, "__index");
    lua_pop(L, 1);
    *static_cast<FMOD::Channel**>(lua_newuserdata(L, sizeof(FMOD::Channel*))) = channel;
    luaL_getmetatable(L, "Channel");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "clip");
    luaL_loadstring(L, kLoop);
    lua_call(L, 0, 1);
    RunLuaLoop(state, L, kCalls);
    lua_close(L);
    system->release();
}
BENCHMARK(ClipPosition_Peer)->Name("ClipPosition/Peer");

}  // namespace
