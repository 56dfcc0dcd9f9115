// Sound: decoding a 10-second stereo Ogg Vorbis file from memory against
// libsndfile read directly; the mixer against a plain summing loop over the
// same samples; and LoadTrack of a name already loaded.
#include <benchmark/benchmark.h>
#include <fmod.hpp>
#include <fmod_hooks.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "overlays/VeAudioClip.h"
#include "overlays/VeAudioManager.h"
#include "tests/fixtures/WavWriter.h"
#include "tests/foundation/file_test_support.h"

namespace
{

// Times three jobs, with a plain counterpart for decoding and mixing. The decode pair works on one
// shared Vorbis image, and the FMOD decode and mix share one system that has no sound output. The
// libsndfile side reads the same image through callbacks that move a cursor over memory. The
// mixing pair gives 32 voices the same volumes and starting offsets, once as FMOD channels and
// once as arrays summed in floats. The cached load goes through the audio manager instead, which
// it shuts down again afterwards.
const FMOD_MODE kEngineMode = FMOD_OPENMEMORY | FMOD_CREATECOMPRESSEDSAMPLE | FMOD_ACCURATETIME;

const std::string& VorbisFile()
{
    // Encoded on the first call, which both decoders make ahead of their timing loop; 441000
    // frames at 44100 Hz are the ten seconds.
    static const std::string bytes = velko_test::MakeSndfile(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, 441000,
                                                             velko_test::WavContent::TONE);
    return bytes;
}

FMOD::System* SilentSystem()
{
    // Kept for the life of the process, so repeated runs and both FMOD benchmarks reuse one
    // system.
    static FMOD::System* system = nullptr;
    if (!system)
    {
        VeFMODHooks::SetManualClock(true, 0.0);
        FMOD_System_Create(&system);
        system->setOutput(FMOD_OUTPUTTYPE_NOSOUND);
        // 32 channels, as many as kVoices below; raising kVoices means raising this too.
        system->init(32, FMOD_INIT_NORMAL, nullptr);
    }
    return system;
}

void SoundDecode_Velko(benchmark::State& state)
{
    const std::string& bytes = VorbisFile();
    FMOD::System* system = SilentSystem();
    bool done = true;
    for (auto _ : state)
    {
        FMOD_CREATESOUNDEXINFO info = {};
        info.cbsize = sizeof(info);
        // With FMOD_OPENMEMORY the pointer carries no size, so the length has to be given here.
        info.length = (unsigned int)bytes.size();
        FMOD::Sound* sound = nullptr;
        done &= system->createSound(bytes.data(), kEngineMode, &info, &sound) == FMOD_OK;
        if (sound)
            sound->release();
    }
    state.counters["done"] = done;
}
BENCHMARK(SoundDecode_Velko)->Name("SoundDecode/Velko")->Unit(benchmark::kMillisecond);

struct Memory
{
    const std::string* bytes;
    sf_count_t position;
};

sf_count_t PeerLength(void* user) { return (sf_count_t) static_cast<Memory*>(user)->bytes->size(); }
sf_count_t PeerSeek(sf_count_t offset, int whence, void* user)
{
    Memory* m = static_cast<Memory*>(user);
    // SEEK_SET is the remaining case and gives base 0. The result is not clamped; past the end,
    // PeerRead returns 0.
    sf_count_t base = whence == SEEK_CUR ? m->position : whence == SEEK_END ? (sf_count_t)m->bytes->size() : 0;
    m->position = base + offset;
    return m->position;
}
sf_count_t PeerRead(void* buffer, sf_count_t count, void* user)
{
    Memory* m = static_cast<Memory*>(user);
    // A read is cut to what is left: with 100 bytes, position 90 and count 32 it copies 10. At or
    // past the end, left is zero or negative and nothing is copied.
    sf_count_t left = (sf_count_t)m->bytes->size() - m->position;
    if (count > left)
        count = left;
    if (count <= 0)
        return 0;
    memcpy(buffer, m->bytes->data() + m->position, (size_t)count);
    m->position += count;
    return count;
}
sf_count_t PeerWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t PeerTell(void* user) { return static_cast<Memory*>(user)->position; }

void SoundDecode_Peer(benchmark::State& state)
{
    const std::string& bytes = VorbisFile();
    bool done = true;
    for (auto _ : state)
    {
        // A fresh cursor for each pass, so that each open starts at byte 0.
        Memory memory = {&bytes, 0};
        SF_VIRTUAL_IO io = {PeerLength, PeerSeek, PeerRead, PeerWrite, PeerTell};
        // libsndfile wants the format field zero when it opens an ordinary file for reading, and
        // fills the structure in itself.
        SF_INFO info = {};
        SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
        if (!file)
        {
            done = false;
            continue;
        }
        // One short per channel and frame: 441000 stereo frames need 882000. The read below counts
        // in frames, not in shorts.
        std::vector<short> samples((size_t)info.frames * info.channels);
        done &= sf_readf_short(file, samples.data(), info.frames) == info.frames;
        benchmark::DoNotOptimize(samples.data());
        sf_close(file);
    }
    state.counters["done"] = done;
}
BENCHMARK(SoundDecode_Peer)->Name("SoundDecode/Peer")->Unit(benchmark::kMillisecond);

const int kVoices = 32;
const int kMixFrames = 1024;
const uint32_t kSoundFrames = 44100;

// Runs from 0.2 for voice 0 to 0.975 for voice 31; both mixers call it, so their gains agree.
float VoiceVolume(int voice) { return 0.2f + 0.025f * (float)voice; }

void SoundMix_Velko(benchmark::State& state)
{
    FMOD::System* system = SilentSystem();
    velko_test::WavSpec spec;
    spec.channels = 2;
    spec.frames = kSoundFrames;
    spec.content = velko_test::WavContent::TONE;
    const std::string wav = velko_test::MakeWav(spec);
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof(info);
    info.length = (unsigned int)wav.size();
    FMOD::Sound* sound = nullptr;
    system->createSound(wav.data(), kEngineMode, &info, &sound);
    for (int v = 0; v < kVoices; ++v)
    {
        FMOD::Channel* channel = nullptr;
        // Starts paused so that loop count, volume and position are set before the channel
        // advances.
        system->playSound(FMOD_CHANNEL_FREE, sound, true, &channel);
        // -1 asks for endless looping; 44100 frames last only about 43 mixes of 1024.
        channel->setLoopCount(-1);
        channel->setVolume(VoiceVolume(v));
        // 10 ms is 441 frames at 44100 Hz, the step the peer uses for its positions.
        channel->setPosition(v * 10, FMOD_TIMEUNIT_MS);
        channel->setPaused(false);
    }
    std::vector<int16_t> out(2 * kMixFrames);
    for (auto _ : state)
    {
        VeFMODHooks::Mix(system, out.data(), kMixFrames, 44100);
        benchmark::DoNotOptimize(out.data());
    }
    // Read before the release, because releasing a sound stops the channels that play it.
    state.counters["done"] = VeFMODHooks::GetChannelsInUse() == kVoices;
    sound->release();
}
BENCHMARK(SoundMix_Velko)->Name("SoundMix/Velko");

void SoundMix_Peer(benchmark::State& state)
{
    std::vector<std::vector<int16_t>> voices(kVoices);
    std::vector<uint32_t> positions(kVoices);
    for (int v = 0; v < kVoices; ++v)
    {
        voices[v].resize(2 * kSoundFrames);
        // A 440 Hz sine at half of full scale, peaking near 16384, the same in the left and right
        // samples of each frame.
        for (uint32_t f = 0; f < kSoundFrames; ++f)
            voices[v][2 * f] = voices[v][2 * f + 1] =
                (int16_t)std::lrint(0.5 * std::sin(2.0 * M_PI * 440.0 * f / 44100) * 32767.0);
        positions[v] = (uint32_t)(v * 441);
    }
    std::vector<float> mix(2 * kMixFrames);
    std::vector<int16_t> out(2 * kMixFrames);
    for (auto _ : state)
    {
        // The voices add into this buffer, so each block must start from zero.
        std::fill(mix.begin(), mix.end(), 0.0f);
        for (int v = 0; v < kVoices; ++v)
        {
            const float volume = VoiceVolume(v);
            const int16_t* samples = voices[v].data();
            uint32_t position = positions[v];
            for (int f = 0; f < kMixFrames; ++f)
            {
                mix[2 * f] += (float)samples[2 * position] * volume;
                mix[2 * f + 1] += (float)samples[2 * position + 1] * volume;
                // A voice can wrap in the middle of a block: voice 31 starts at frame 13671 and
                // passes the end during its 30th mix.
                if (++position == kSoundFrames)
                    position = 0;
            }
            positions[v] = position;
        }
        for (int i = 0; i < 2 * kMixFrames; ++i)
        {
            const float s = mix[i];
            // The sum can leave the 16-bit range, so it is clamped before the cast: 40000 becomes
            // 32767, -33000 becomes -32768, and 12.6 rounds to 13.
            out[i] = s >= 32767.0f ? (int16_t)32767 : s <= -32768.0f ? (int16_t)-32768 : (int16_t)std::lrint(s);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["done"] = 1;
}
BENCHMARK(SoundMix_Peer)->Name("SoundMix/Peer");

void LoadTrackCached_Velko(benchmark::State& state)
{
    velko_test::TempDir dir(true);
    velko_test::WavSpec spec;
    spec.frames = 4410;
    velko_test::WriteBytes(dir / "cached.wav", velko_test::MakeWav(spec));
    VeFMODHooks::SetManualClock(true, 0.0);
    // Armed before the manager is asked for, since it applies to the next System::init.
    VeFMODHooks::FailNextCall("System::init", FMOD_ERR_OUTPUT_INIT);
    VeAudioManager* manager = VeAudioManager::GetRef();
    // The first load stays outside the loop, so the timed ones find the name already loaded. The
    // caller owns each clip and deletes it.
    delete manager->LoadTrack("cached.wav", VeAudioClip::PM_EXCLUSIVE);
    bool done = true;
    for (auto _ : state)
    {
        VeAudioClip* clip = manager->LoadTrack("cached.wav", VeAudioClip::PM_EXCLUSIVE);
        done &= clip != nullptr;
        delete clip;
    }
    state.counters["done"] = done;
    // The benchmark library may call this function several times while it picks an iteration
    // count, and each call arms the failure and asks for the manager anew.
    VeAudioManager::ShutDown();
}
BENCHMARK(LoadTrackCached_Velko)->Name("LoadTrackCached/Velko");

} // namespace
