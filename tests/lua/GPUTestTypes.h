// What the Lua tests of the GPU and render packages need besides the
// packages: a Direct3D 10 device on the layer's windowless context and a
// capture of the log.
#pragma once

#include "foundation/VeString.h"

// Creates the device and hands it to the device module (once); everything is
// shut down when the process exits.
bool GPUTestOpenDevice();
// Starts capturing the log afresh; the text logged since then.
void GPUTestStartLog();
VeString GPUTestLog();
