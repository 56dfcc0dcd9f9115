// The program: the argument list, the one engine, start-up, the message loop
// and shut-down, also when a script ends the process during a frame.
#pragma once

#include "engine/VeScriptManager.h"
#include "foundation/VeString.h"

// Runs the program on argv (argv[0] is token 0) with the package that brings
// in the framework (null: none). Returns 0 in every case.
int VeEngineMain(int argc, char** argv, VeLuaPackageOpen corePackage);

// Splits a command-line text into arguments: blanks and TABs separate them
// outside double quotes, and a closing quote ends an argument even when it is
// empty. The list is emptied first.
void SplitCommandLine(const char* commandLine, VeStringList& arguments);

// Registered with atexit once the engine has started: a process that ends
// through exit while the engine runs still shuts it down, once.
void EngineExitHandler();
