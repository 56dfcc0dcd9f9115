// The audio package from Lua:
//   - ClipPosition: clip:GetCurrentPosition() 1,000 times per iteration
//     through the package (Velko), against a plain lua_CFunction that checks
//     its user value, asks the channel for its position and pushes the
//     seconds (Peer). Both on the sound stand-in's silent output, on a
//     playing channel of the same kind.
//   - SoundTrackLoad: Velko.AM:LoadTrack of the demo's Ogg Vorbis track under
//     a name the manager has not cached yet (Velko), against libsndfile
//     opening the same file and reading every frame as 16-bit samples (Peer).
#include <benchmark/benchmark.h>

#include <fmod.hpp>
#include <fmod_hooks.h>
#include <sndfile.h>
#include <unistd.h>

#include <string>
#include <vector>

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
    SetPlainObject(L, "clip", "Channel", "GetCurrentPosition", PlainPosition, channel);
    luaL_loadstring(L, kLoop);
    lua_call(L, 0, 1);
    RunLuaLoop(state, L, kCalls);
    lua_close(L);
    system->release();
}
BENCHMARK(ClipPosition_Peer)->Name("ClipPosition/Peer");

// The demo's track under kTrackNames names (links in a directory of its own,
// current while the benchmark runs): the manager caches sounds by name, so
// each load in a round uses a name it has not seen.
const int kTrackNames = 32;
struct TrackNames
{
    TrackNames() : dir(true)
    {
        for (int i = 0; i < kTrackNames; ++i)
        {
            names.push_back("Orrery" + std::to_string(i) + ".ogg");
            if (symlink(VELKO_DEMO_SOUND, names.back().c_str()) != 0)
                names.clear();
        }
    }
    velko_test::TempDir dir;
    std::vector<std::string> names;
};

TrackNames& TheTrackNames()
{
    static TrackNames names;
    return names;
}

void SoundTrackLoad_Velko(benchmark::State& state)
{
    const std::vector<std::string>& names = TheTrackNames().names;
    if (names.empty())
    {
        state.SkipWithError("no links to " VELKO_DEMO_SOUND);
        return;
    }
    VeFMODHooks::SetManualClock(true, 0.0);
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    tolua_VeAudio_open(L);
    lua_settop(L, 0);
    // The manager as the framework holds it; a new one after every round of
    // names, outside the timing, so that no name is cached.
    const char* kNewManager = "Velko = { AM = VeAudioManager:GetPtr() } tolua.releaseownership(Velko.AM)";
    const char* kDropManager = "Velko = nil VeAudioManager:ShutDown()";
    luaL_dostring(L, kNewManager);
    luaL_loadstring(L, "return function(name) return Velko.AM:LoadTrack(name) ~= nil end");
    lua_call(L, 0, 1);
    size_t next = 0;
    for (auto _ : state)
    {
        if (next == names.size())
        {
            state.PauseTiming();
            luaL_dostring(L, kDropManager);
            luaL_dostring(L, kNewManager);
            next = 0;
            state.ResumeTiming();
        }
        lua_pushvalue(L, -1);
        lua_pushstring(L, names[next++].c_str());
        lua_call(L, 1, 1);
        if (!lua_toboolean(L, -1))
        {
            state.SkipWithError("LoadTrack failed");
            break;
        }
        lua_pop(L, 1);
    }
    lua_close(L);
    VeAudioManager::ShutDown();
}
BENCHMARK(SoundTrackLoad_Velko)->Name("SoundTrackLoad/Velko")->Unit(benchmark::kMillisecond);

void SoundTrackLoad_Peer(benchmark::State& state)
{
    const std::vector<std::string>& names = TheTrackNames().names;
    if (names.empty())
    {
        state.SkipWithError("no links to " VELKO_DEMO_SOUND);
        return;
    }
    size_t next = 0;
    std::vector<short> samples;
    for (auto _ : state)
    {
        SF_INFO info = {};
        SNDFILE* file = sf_open(names[next++ % names.size()].c_str(), SFM_READ, &info);
        if (!file)
        {
            state.SkipWithError("sf_open failed");
            break;
        }
        samples.assign(size_t(info.frames) * info.channels, 0);
        const sf_count_t got = sf_readf_short(file, samples.data(), info.frames);
        sf_close(file);
        if (got != info.frames)
        {
            state.SkipWithError("short read");
            break;
        }
        benchmark::DoNotOptimize(samples.data());
    }
}
BENCHMARK(SoundTrackLoad_Peer)->Name("SoundTrackLoad/Peer")->Unit(benchmark::kMillisecond);

}  // namespace
