// What the Lua tests of the objects package need besides the packages: scene
// objects and stream-output drawables that record the calls they get, a way
// to make an object current, and the member names of a zip archive.
#pragma once

#include "foundation/VeString.h"
#include "scene/VeAutoDrawableObject.h"
#include "scene/VeObject.h"

// The calls recorded by every test object, one line per call:
// "<name>.Draw(2:A,B)", "<name>.Draw(T)", "<name>.Draw()", "<name>.HasMatchingTechnique(1:A)",
// "<name>.DrawAuto(3,T)", ... ; cleared by ObjectsTestCalls.
VeString ObjectsTestCalls();

// A scene object of the given type owned by the test package (all go at
// exit, or with ObjectsTestDestroy). Its Draw() draws three triangle-list
// vertices through the render manager while current.
VeObject* ObjectsTestObject(const VeString& name, int type = 0);
void ObjectsTestDestroy(VeObject* object);
VeAutoDrawableObject* ObjectsTestAutoDrawable();
void ObjectsTestSetCurrent(VeObject* object);
// Draws are counted but not issued, as while warming caches.
void ObjectsTestBlockDraws(bool blocked);

// Shuts the effect manager and the shared constant buffers down, as the
// engine does before the device goes.
void ObjectsTestShutDownEffects();

// The member names of a zip archive, comma-separated ("" when unreadable).
VeString ObjectsTestZipMembers(const VeString& path);

// Writes "colour.vefx", the object archive "model.veo2" (one chunk of one
// triangle on that effect, with a bounding box) and the animation set
// "anim.vea" (4 seconds long) into dir.
void ObjectsTestWriteModelFiles(const VeString& dir);
