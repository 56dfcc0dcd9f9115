// Stand-in for the Windows API header: only what the engine calls.
#pragma once
#include "velko_win32/types.h"
#if __has_include("velko_win32/system.h")
#include "velko_win32/system.h"
#endif
#if __has_include("velko_win32/window.h")
#include "velko_win32/window.h"
#endif
