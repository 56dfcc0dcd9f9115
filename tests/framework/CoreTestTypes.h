// What the core package's Lua test needs besides the packages: the memory in
// use, a scene to draw lights in (an active camera and the light visualizer's
// effect on the effect manager's path), the layer's call log, and looks into
// object-light tables and controller handles; for the framework's scene
// test a clock the test steps and scene data from the fixture builders.
#pragma once

#include <cstdint>

#include "foundation/VeString.h"
#include "foundation/VeVector.h"
#include "scene/VeLightController.h"

class VeClock;
class VeFont;
class VeCamera;
class VeLight;
class VeObject;
class VeObjectLightTable;

uint32_t VeGetCurrentMemoryUsage();
// An active camera and the visualizer's effect reachable (the device must be open).
bool CoreTestStartDrawing();
// Ends the camera and effect managers again (their GPU resources go first).
void CoreTestStopDrawing();
// Clears the call log and starts logging; the number of logged calls of the
// entry point named (e.g. "ID3D10Device::DrawIndexed") and the last one's text.
void CoreTestStartCallLog();
uint32_t CoreTestCountCalls(const VeString& name);
VeString CoreTestLastCall(const VeString& name);
// The number of lights the table lists for the object (null: the null key).
uint32_t CoreTestLightsOf(VeObjectLightTable* table, const VeObject* object);
// A controller without curves.
VeLightControllerPtr CoreTestMakeController();
// Whether both lights hold the same controller, and how many handles count
// the light's (0 without one).
bool CoreTestSameController(const VeLight* a, const VeLight* b);
int32_t CoreTestControllerCount(const VeLight* light);

// A clock on a time source that moves only by CoreTestStepClock, without
// smoothing; stepping advances it by that many seconds and notifies its
// timers.
VeClock* CoreTestManualClock();
void CoreTestStepClock(double seconds);
// The scene fixtures of tests/framework/scene_fixture.h at path.
bool CoreTestWriteSquareModel(const VeString& path, const VeString& effect, const VeString& technique, float x,
                              float y);
bool CoreTestWriteFlypath(const VeString& path, float length, float fromX, float toX, float z);
bool CoreTestWriteCameraCurves(const VeString& path, float length);
bool CoreTestWriteLightSet(const VeString& path, const VeString& name, float x, float y, float z);
// Fonts: fixture font archives "luafont.vef2" and "defaultfont.vef2" in a directory on the font
// search path, the demo's effects on the effect manager's path, and the
// viewport and scissor of a 320 by 200 render target bound (device open).
bool CoreTestStartFonts();
void CoreTestStopFonts();
// The "vFontColor" a custom font last set; (-1, -1, -1, -1) for another font.
VeVector4 CoreTestFontColor(VeFont* font);
// What kind the font is: "custom", "system" or "base".
VeString CoreTestFontKind(VeFont* font);
uint32_t CoreTestLogListenerCount();
// Logs the text as a WARNING.
void CoreTestLog(const VeString& text);
// A key press dispatched by the window manager to its listeners; whether one
// accepted it.
bool CoreTestDispatchKey(int32_t key);
// The camera's pitch and yaw in degrees.
void CoreTestPitchYaw(const VeCamera* camera, float& pitch, float& yaw);
