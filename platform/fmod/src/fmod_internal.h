// Inside view of the sound-system layer: the system with its channel table,
// decoded sounds, channel handles, the mixer and the hooks' state.
#pragma once
#include <SDL2/SDL.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "fmod.hpp"
#include "fmod_hooks.h"

namespace VeFMOD
{

const int kMaxChannels = 32;

struct SystemImpl;

struct SoundImpl : FMOD::Sound
{
    SystemImpl* system = nullptr;
    std::vector<int16_t> samples;  // interleaved 16-bit PCM
    int channels = 1;              // 1 or 2
    int rate = 0;                  // frames per second
    uint64_t frames = 0;

    unsigned int LengthMilliseconds() const;
};

// One entry of the channel table. A channel holds its sound while playing or
// paused; once it ends or is stopped it keeps its last position and volume
// (readable through its handle) until it is given to another play.
struct ChannelSlot
{
    uint32_t generation = 0;
    SoundImpl* sound = nullptr;  // null: free
    bool paused = false;
    int loopsLeft = 0;           // -1: for ever
    double position = 0.0;       // in source frames
    float volume = 1.0f;
    int rate = 0;                // the last sound's rate, for reading an ended position
    uint64_t frames = 0;         // the last sound's length in frames
    uint64_t freedAt = 0;        // order of freeing, for choosing a free channel
};

struct ChannelHandle : FMOD::Channel
{
    SystemImpl* system;
    int index;
    uint32_t generation;
    ChannelHandle(SystemImpl* s, int i, uint32_t g) : system(s), index(i), generation(g) {}
};

struct SystemImpl : FMOD::System
{
    FMOD_OUTPUTTYPE output = FMOD_OUTPUTTYPE_AUTODETECT;
    bool initialized = false;
    int channelCount = 0;
    ChannelSlot slots[kMaxChannels];
    uint64_t freeSequence = kMaxChannels;
    std::vector<SoundImpl*> sounds;
    // Handles live as long as the system, so that a stale one still answers.
    std::vector<std::unique_ptr<ChannelHandle>> handles;
    SDL_AudioDeviceID device = 0;
    int deviceRate = 0;
    bool audioSubsystem = false;
    std::chrono::steady_clock::time_point lastUpdate;

    // Every change to the channel table and the sounds is made under the
    // device's lock, since the device's callback mixes from them.
    void Lock() const
    {
        if (device)
            SDL_LockAudioDevice(device);
    }
    void Unlock() const
    {
        if (device)
            SDL_UnlockAudioDevice(device);
    }
    void Free(ChannelSlot& slot);
};

// Advances a playing slot by frames of its sound, wrapping loops and ending
// the channel at the end of its last play.
void Advance(SystemImpl& system, ChannelSlot& slot, double frames);

// Mixes every unpaused channel into frames stereo frames at rate.
void MixChannels(SystemImpl& system, int16_t* out, int frames, int rate);

// Decodes a whole memory block; FMOD_OK with the sound's samples filled in.
FMOD_RESULT Decode(const void* data, unsigned int size, SoundImpl& sound);

// Hooks' state, read by the entry points.
extern bool g_callLogging;
extern bool g_forcedPending;
void RecordCall(const char* name, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool TakeForcedResult(const char* name, FMOD_RESULT* result);
bool ManualClock(double* stepMilliseconds);
uint64_t DecodeLimit();
void CountSoundCreated();
void RegisterSystem(SystemImpl* system);
void UnregisterSystem(SystemImpl* system);

} // namespace VeFMOD

#define VE_FMOD_CALL(name, ...)                                              \
    do                                                                       \
    {                                                                        \
        if (VeFMOD::g_callLogging)                                           \
            VeFMOD::RecordCall(name, __VA_ARGS__);                           \
    } while (0)

#define VE_FMOD_FORCED(name)                                                                 \
    do                                                                                       \
    {                                                                                        \
        FMOD_RESULT veForced_;                                                               \
        if (VeFMOD::g_forcedPending && VeFMOD::TakeForcedResult(name, &veForced_))           \
            return veForced_;                                                                \
    } while (0)
