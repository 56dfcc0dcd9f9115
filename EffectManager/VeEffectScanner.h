#pragma once
// The scanner of effect files (".vefx"), with its own preprocessor run while
// scanning: #include through the effect manager's search path (each file
// once per effect), #define/#undef macros expanded in the token stream,
// #ifdef/#ifndef/#endif and #error. It captures named HLSL/GLSL blocks and
// shader bodies verbatim and keeps the file and line being read, so that the
// errors of the scanner, the grammar and the builder name their place.
//
// There is one scanner in the process; it serves one parse at a time. Every
// scanner error is logged through LogError, marks the builder with
// SetParseError and ends the input.

#include "EffectManager/VeEffectTokens.h"
#include "foundation/VeHashMap.h"
#include "foundation/VeString.h"

class VeEffectBuilder;

class VeEffectScanner
{
public:
    // Takes a copy of contents as the main file, at line 1, in the default mode.
    static void Start(const VeString& fileName, const VeString& contents, VeEffectBuilder* builder);
    // Drops every file, the macros, the builder and a pending code block.
    static void Reset();
    // Inserts or replaces a macro.
    static void DefineMacro(const VeString& name, const VeString& value);
    // The next token's code (0: end of input) and its value.
    static int NextToken(VeEffectTokenValue& value);
    // Captures code from here up to endMarker, the keyword that ends it.
    static void BeginCodeBlock(const VeString& endMarker);
    // The file being read ("<none>" when none) and its line (0 when none).
    static VeString GetCurrentFileName();
    static int32_t GetCurrentLine();
    // Logs message at the error level at the current file and line.
    static void LogError(const VeString& message);
    static const VeHashMap<VeString, VeString>& GetMacroTable();
    // The builder given to Start, until Reset.
    static VeEffectBuilder* GetBuilder();
    // Reads the file name through the search path, once per effect, and
    // scans it next. False after an error (the input then ends).
    static bool IncludeFile(const VeString& name);

    // Limits on macro expansion: nesting depth, and the text all expansions
    // of one parse may push back into the input.
    static const int kMaxExpansionDepth = 64;
    static const int kMaxExpansionText = 16 * 1024 * 1024;
};
