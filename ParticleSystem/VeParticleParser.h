#pragma once
// Reading particle files and the one parse context of the process: the
// archive's name, the current line and the text being scanned, with the
// builder the scanner and the grammar serve. Problems found inside a file are
// reported through ReportParticleFileError, so that a log line names the
// archive as its source file and the problem's line as its line.

#include <cstdint>

#include "foundation/VeString.h"

class VeFile;
class VeParticleBuilderBase;

// The whole of an open file into contents (left as it was on failure).
bool ReadParticleFile(VeString* contents, VeFile& file);

// Opens the parse context over a private copy of text (up to its first NUL)
// at line 1, with builder as the current builder, and starts the scanner at
// the beginning in normal mode.
void BeginParticleFileScan(const VeString& fileName, const VeString& text, VeParticleBuilderBase* builder);
// Frees the context and its text and clears the current builder.
void EndParticleFileScan();
// The context's archive name, or "<none>" without a context.
VeString GetParticleFileName();
// The context's current line, 0 without a context.
int32_t GetParticleFileLine();
// The builder given to BeginParticleFileScan, until EndParticleFileScan.
VeParticleBuilderBase* GetParticleBuilder();

// The message, never taken as a format, at ERROR (or WARNING) with the
// archive name as source file and the current line.
void ReportParticleFileError(const VeString& message);
void ReportParticleFileError(const char* message);
void ReportParticleFileWarning(const VeString& message);

// Parses the context's text with the current builder: 0 when the text is a
// particle file and the builder accepted every call, 1 otherwise.
int ParseParticleFile();

// The scanner's view of the context: the scan text (NUL-terminated twice)
// and the line counter it advances. Null / ignored without a context.
const char* GetParticleScanText();
void CountParticleFileLine();
