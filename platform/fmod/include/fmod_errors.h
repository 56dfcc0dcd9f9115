// Short English texts for the sound system's result codes.
#pragma once
#include "fmod.h"

// A static text for every result; unknown codes get a text saying so.
const char* FMOD_ErrorString(FMOD_RESULT result);
