// The engine's start-up settings: defaults, then the command line, then what
// the configuration files set (read back by the engine).
#pragma once

#include "foundation/VeString.h"

#include <cstdint>

class VeEngineConfig
{
public:
    VeEngineConfig();

    // Options from token 1 on (token 0 is the program path), compared as
    // whole tokens without regard to case. Unknown tokens are logged and
    // skipped; a missing or malformed value is logged and ends parsing with
    // false, keeping what was set before it; so do the -launch conflicts.
    bool ParseCommandLine(const VeStringList& arguments);

    VeString iniFileName;
    VeString effectPath;
    VeString demoName;
    VeString shaderCachePath;
    VeString objectListFileName;
    VeString shotListFileName;
    bool benchmark;
    bool once;
    int32_t numFrames;          // -1: no limit
    float fixedUpdateInterval;  // seconds; 0 or below: real time
    bool dumpFrames;
    bool errorLog;
    bool forceRefRast;
    bool fileAccessLog;
    bool debug;
    bool launch;
};
