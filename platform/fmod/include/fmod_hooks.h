// Controls of the sound-system layer that the platform itself does not have,
// for tests: a manual clock for the silent output, counts of sounds and
// channels, the mixer called directly, a call log of the entry points and
// results forced onto the next call of a named entry point.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "fmod.hpp"

namespace VeFMODHooks
{

// With the manual clock on, each System::update of the silent output advances
// its channels by exactly stepMilliseconds, and nothing advances by itself.
// Off (the default): by the real time since the previous update.
void SetManualClock(bool enabled, double stepMilliseconds = 0.0);

// Sounds created since the last ResetCounts, sounds alive, and channels in
// use (playing or paused) over every live system.
int GetSoundsCreated();
int GetSoundsAlive();
int GetChannelsInUse();
void ResetCounts();

// Largest decoded size a sound may have (default and most 1 GiB); larger
// sounds are refused with FMOD_ERR_MEMORY.
void SetDecodeLimit(uint64_t bytes);

// Mixes frames stereo 16-bit frames at rate into out, advancing the system's
// channels as the output device's callback does.
void Mix(FMOD::System* system, int16_t* out, int frames, int rate);

// Call log. Entry point names are "Class::method" ("System::init") or the
// free function's name ("FMOD_System_Create"); an entry is the name followed
// by the arguments in parentheses. Off by default.
void SetCallLogging(bool enabled);
void ClearCallLog();
const std::vector<std::string>& GetCallLog();
// Names only, in call order.
std::vector<std::string> GetCallNames();

// Makes the next call of the entry point (full name or method name alone)
// return result instead of doing its work. Each forced result is used once;
// several queue up in order.
void FailNextCall(const char* entryPoint, FMOD_RESULT result);
void ClearForcedResults();

} // namespace VeFMODHooks
