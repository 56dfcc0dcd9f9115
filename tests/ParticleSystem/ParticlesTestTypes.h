// What the Lua tests of the particles package need besides the packages: the
// files of a small particle archive, a kind value for the system constructor
// (no package makes one) and the number an object type holds.
#pragma once

#include "ParticleSystem/VeParticlesLua.h"
#include "foundation/VeString.h"
#include "scene/VeObject.h"

// Writes "billboard.vefx" (the CPU billboard effect of the particle tests)
// and the particle archive file into dir: CPU billboard systems of
// those names, the first of the list with a spray of up to 10 particles
// (100 a second, living 10 s); names is comma-separated.
bool ParticlesTestWriteFiles(const VeString& dir, const VeString& file, const VeString& names);

PsType ParticlesTestKind(int kind);
int ParticlesTestObjectType(VeObjectType type);
