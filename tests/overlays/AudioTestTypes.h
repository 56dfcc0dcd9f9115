// What the audio package's Lua test needs besides the packages: the sound
// stand-in's silent output on its manual clock, a directory of WAV files the
// fixture writer made, and the number of sounds alive.
#pragma once

#include <cstdint>

#include "foundation/VeString.h"

// Ends any audio manager, forces the silent output with a manual clock and
// writes "a.wav" (20 s, mono, 8,000 Hz) into a fresh directory; its path.
VeString AudioTestStart();
// The manual clock's step (milliseconds per Update).
void AudioTestSetStep(double milliseconds);
int32_t AudioTestSoundsAlive();
// Ends the manager and the clock, removes the directory.
void AudioTestStop();
