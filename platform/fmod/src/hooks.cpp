// The layer's call log, forced results, counts, manual clock and error texts.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

#include "fmod_errors.h"
#include "fmod_internal.h"

namespace VeFMOD
{

// Holds process-wide state through which a caller can watch and steer the sound layer: the VeFMOD
// functions feed and consult it, and the VeFMODHooks functions read or change the same globals.
// Forced results wait in a queue until a call with a matching name takes one, while counts of live
// sounds and channels are worked out by walking the registered systems. g_forcedPending mirrors
// whether the queue holds anything, so code that changes one must change the other.
bool g_callLogging = false;
bool g_forcedPending = false;

namespace
{

struct Forced
{
    std::string name;
    FMOD_RESULT result;
};

std::vector<std::string> g_calls;
std::deque<Forced> g_forced;
bool g_manualClock = false;
double g_manualStep = 0.0;
const uint64_t kMostDecoded = uint64_t(1) << 30;
uint64_t g_decodeLimit = kMostDecoded;
int g_soundsCreated = 0;
std::vector<SystemImpl*> g_systems;

// Accepts the full name or the part after the first "::", so "release" matches both
// "System::release" and "Sound::release", while "FMOD_System_Create" has no "::" and needs the
// full name.
bool NameMatches(const std::string& wanted, const char* name)
{
    if (wanted == name)
        return true;
    const char* method = std::strstr(name, "::");
    return method && wanted == method + 2;
}

} // namespace

void RecordCall(const char* name, const char* format, ...)
{
    // vsnprintf cuts longer argument text to 511 characters plus the terminator, so a log entry
    // can lose its tail but cannot overrun the buffer.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    g_calls.push_back(std::string(name) + "(" + text + ")");
}

bool TakeForcedResult(const char* name, FMOD_RESULT* result)
{
    // The oldest match wins and entries for other names stay queued, so two results queued for one
    // name come out in the order they went in.
    for (auto it = g_forced.begin(); it != g_forced.end(); ++it)
    {
        if (NameMatches(it->name, name))
        {
            *result = it->result;
            g_forced.erase(it);
            g_forcedPending = !g_forced.empty();
            return true;
        }
    }
    return false;
}

bool ManualClock(double* stepMilliseconds)
{
    *stepMilliseconds = g_manualStep;
    return g_manualClock;
}

uint64_t DecodeLimit() { return g_decodeLimit; }
void CountSoundCreated() { ++g_soundsCreated; }
void RegisterSystem(SystemImpl* system) { g_systems.push_back(system); }

void UnregisterSystem(SystemImpl* system)
{
    g_systems.erase(std::remove(g_systems.begin(), g_systems.end(), system), g_systems.end());
}

} // namespace VeFMOD

namespace VeFMODHooks
{

void SetManualClock(bool enabled, double stepMilliseconds)
{
    VeFMOD::g_manualClock = enabled;
    // Zero, negative and NaN steps all become 0, so the manual clock can stand still but cannot
    // run backward.
    VeFMOD::g_manualStep = stepMilliseconds > 0.0 ? stepMilliseconds : 0.0;
}

int GetSoundsCreated() { return VeFMOD::g_soundsCreated; }

int GetSoundsAlive()
{
    size_t n = 0;
    for (VeFMOD::SystemImpl* system : VeFMOD::g_systems)
        n += system->sounds.size();
    return (int)n;
}

int GetChannelsInUse()
{
    int n = 0;
    for (VeFMOD::SystemImpl* system : VeFMOD::g_systems)
    {
        // The device's callback can free a slot when its sound ends, hence the lock. Paused
        // channels still hold a sound and are counted.
        system->Lock();
        for (const VeFMOD::ChannelSlot& slot : system->slots)
            n += slot.sound != nullptr;
        system->Unlock();
    }
    return n;
}

void ResetCounts() { VeFMOD::g_soundsCreated = 0; }

void SetDecodeLimit(uint64_t bytes) { VeFMOD::g_decodeLimit = std::min(bytes, VeFMOD::kMostDecoded); }

void Mix(FMOD::System* system, int16_t* out, int frames, int rate)
{
    if (!system || !out || frames <= 0 || rate <= 0)
        return;
    VeFMOD::SystemImpl* impl = static_cast<VeFMOD::SystemImpl*>(system);
    impl->Lock();
    // out needs room for 2 * frames samples, and mixing moves the channels onward just as the
    // device's callback does.
    VeFMOD::MixChannels(*impl, out, frames, rate);
    impl->Unlock();
}

void SetCallLogging(bool enabled) { VeFMOD::g_callLogging = enabled; }
void ClearCallLog() { VeFMOD::g_calls.clear(); }
const std::vector<std::string>& GetCallLog() { return VeFMOD::g_calls; }

std::vector<std::string> GetCallNames()
{
    std::vector<std::string> names;
    // An entry such as "System::init(8, 0x0, null)" yields "System::init".
    for (const std::string& call : VeFMOD::g_calls)
        names.push_back(call.substr(0, call.find('(')));
    return names;
}

void FailNextCall(const char* entryPoint, FMOD_RESULT result)
{
    VeFMOD::g_forced.push_back(VeFMOD::Forced{entryPoint ? entryPoint : "", result});
    VeFMOD::g_forcedPending = true;
}

void ClearForcedResults()
{
    VeFMOD::g_forced.clear();
    VeFMOD::g_forcedPending = false;
}

} // namespace VeFMODHooks

const char* FMOD_ErrorString(FMOD_RESULT result)
{
    switch (result)
    {
    case FMOD_OK:
        return "No errors.";
    case FMOD_ERR_CHANNEL_ALLOC:
        return "No free channel is left to play the sound on.";
    case FMOD_ERR_FORMAT:
        return "The sound data is damaged or in a format that cannot be decoded.";
    case FMOD_ERR_INITIALIZED:
        return "The call is not allowed once the system is initialized.";
    case FMOD_ERR_INVALID_HANDLE:
        return "The channel handle is stale: its channel now plays another sound.";
    case FMOD_ERR_INVALID_PARAM:
        return "A parameter passed to the call is invalid.";
    case FMOD_ERR_INVALID_POSITION:
        return "The position lies beyond the end of the sound.";
    case FMOD_ERR_MEMORY:
        return "Not enough memory for the decoded sound.";
    case FMOD_ERR_OUTPUT_INIT:
        return "The audio output device could not be opened.";
    case FMOD_ERR_UNINITIALIZED:
        return "The sound system is not initialized.";
    }
    // The switch has no default, so a value without a case ends up here and the caller still gets
    // a static string instead of null.
    return "Unknown result code.";
}
