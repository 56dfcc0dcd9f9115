#pragma once
// Error lines of the sound classes: a message with the sound system's text
// for a result, logged at ERROR with the caller's source location.

#include <fmod_errors.h>

#include "foundation/VeLogManager.h"

// format holds one %s, for the result's text.
inline void VeLogFMODError(const char* format, FMOD_RESULT result, const char* file, int line)
{
    VeString text;
    text.Format(format, FMOD_ErrorString(result));
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, file, line);
}
