#pragma once
// The scanner of the particle-file language. It reads the scan text of the
// parse context front to back, counts its lines and delivers one token at a
// time; an unusable character or an unterminated string ends the input.

#include "ParticleSystem/VeParticleTokens.h"

namespace VeParticleScanner
{
// Points the scanner at text (null: no text) in normal mode.
void Start(const char* text);
}

// The next token's code (0: end of input) and its value.
int NextParticleToken(VeParticleTokens::Value& value);
