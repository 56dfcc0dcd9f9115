// Windows and C run-time services that the foundation calls, over POSIX:
// debugger output, the performance counter, file status and existence,
// directories, 64-bit time, the run-time library's random generator, the
// program path and process start.
#pragma once
#include "velko_win32/types.h"

#include <cstdio>
#include <ctime>
#include <sys/stat.h>

// --- Debugger output --------------------------------------------------------
// No debugger listens here: the text goes to stderr when VELKO_DEBUGGER_OUTPUT
// is set to a non-empty value, and is dropped otherwise.
void OutputDebugStringA(LPCSTR text);

// Receives every text passed to OutputDebugStringA (null: none). For tests.
typedef void (*VeWin32DebugOutputHook)(const char* text);
void VeWin32SetDebugOutputHook(VeWin32DebugOutputHook hook);

// --- Performance counter ----------------------------------------------------
// CLOCK_MONOTONIC in nanoseconds: the frequency is 1e9.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);

// Makes QueryPerformanceFrequency report no counter (frequency 0, FALSE),
// as on hardware without one. For tests.
void VeWin32ForceZeroPerformanceFrequency(bool force);

// --- Files ------------------------------------------------------------------
// Paths may use '\' or '/' as separator.
typedef int errno_t;

// fopen with Windows' rules: either separator, and a directory never opens
// as a file (EISDIR). On success *file is the stream and the result 0.
errno_t fopen_s(FILE** file, const char* name, const char* mode);

// The descriptor of a stream.
int _fileno(FILE* stream);
// The length of the open regular file fd in bytes, without moving its
// position; -1 (errno set) on failure and for anything but a regular file.
int64_t _filelengthi64(int fd);

// mode 0: existence; 2: write; 4: read; 6: read and write. 0 or -1.
int _access(const char* path, int mode);

// Creates one directory. 0 or -1.
int _mkdir(const char* path);

typedef int64_t __time64_t;

// File status with 32-bit size and 64-bit times. glibc spells the time
// members through macros (st_mtime is st_mtim.tv_sec), so the same spelling
// reaches the same members here.
struct _stat64i32
{
    unsigned int st_dev;
    unsigned short st_ino;
    unsigned short st_mode;
    short st_nlink;
    short st_uid;
    short st_gid;
    unsigned int st_rdev;
    int32_t st_size;
#ifdef st_mtime
    struct { __time64_t tv_sec; } st_atim, st_mtim, st_ctim;
#else
    __time64_t st_atime, st_mtime, st_ctime;
#endif
};
int _stat64i32(const char* path, struct _stat64i32* status);

// --- Time -------------------------------------------------------------------
// The current time in seconds; while an override is set, that value instead
// (also stored through out).
__time64_t _time64(__time64_t* out);
// Makes _time64 answer value until cleared. For tests.
void VeWin32SetTime64Override(__time64_t value);
void VeWin32ClearTime64Override();
// Local time in a buffer of the run-time library (overwritten by the next call); null on failure.
struct tm* _localtime64(const __time64_t* time);

// --- The run-time library's pseudo-random generator -------------------------
// The original generator of the Windows run-time library under names of its
// own, so that the C library's rand, srand and RAND_MAX stay as they are:
// one process-wide state, 1 before any srand; srand sets the state to the
// seed; rand steps state = state * 214013 + 2531011 (modulo 2^32) and answers
// (state >> 16) & 0x7FFF, a value from 0 to RAND_MAX_VALUE.
namespace velko_crt
{
constexpr int RAND_MAX_VALUE = 32767;
void srand(unsigned int seed);
int rand();
}  // namespace velko_crt

// --- The program ------------------------------------------------------------
// Full path of the running executable, in a buffer of the run-time library.
errno_t _get_pgmptr(char** path);

// --- Processes --------------------------------------------------------------
// The id of the running process.
int _getpid();

#define _P_WAIT    0
#define _P_NOWAIT  1
#define _P_OVERLAY 2
#define _P_NOWAITO 3
#define _P_DETACH  4

// Starts a program with the null-terminated argument list arg0, ...
// Only _P_DETACH is offered: the program starts in a session of its own, no
// shell is involved and nobody waits for it; the result is 0 or -1.
// "notepad.exe" names the desktop's text viewer: the program in
// VELKO_LOG_VIEWER when that is set (set but empty: none), else xdg-open when
// a display is present (DISPLAY or WAYLAND_DISPLAY), else none (-1).
intptr_t _spawnlp(int mode, const char* cmdname, const char* arg0, ...);
