// POSIX implementation of the Windows and C run-time services of system.h.
#include "velko_win32/system.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <unistd.h>

// Carries out the Windows and run-time calls with their POSIX counterparts and translates the
// results back into Windows' forms: FALSE, -1 or an error number. Functions that take a file path
// pass it through NativePath and stop if its Get answers null, before any system call sees the
// path. The settings for tests are file-wide variables that the related calls consult each time,
// so a change takes effect with the next call.
extern char** environ;

namespace
{

VeWin32DebugOutputHook g_debugOutputHook = nullptr;
bool g_zeroPerformanceFrequency = false;

// A path with every '\' turned into '/'. Long paths are refused (ENAMETOOLONG).
class NativePath
{
public:
    // Accepts a path only if it fits with its terminator: with a PATH_MAX of 4096, 4095 characters
    // pass and 4096 do not. A refused path leaves m_valid false, and Get reports the reason later.
    explicit NativePath(const char* path)
    {
        if (!path)
            return;
        size_t n = strlen(path);
        if (n >= sizeof(m_text))
        {
            m_tooLong = true;
            return;
        }
        // Runs to i == n so that the terminating zero is copied too.
        for (size_t i = 0; i <= n; ++i)
            m_text[i] = (path[i] == '\\') ? '/' : path[i];
        m_valid = true;
    }

    // Null (errno set) when the path cannot be used.
    const char* Get() const
    {
        if (!m_valid)
        {
            errno = m_tooLong ? ENAMETOOLONG : EINVAL;
            return nullptr;
        }
        return m_text;
    }

private:
    // Holds text only once m_valid is true. The pointer from Get leads here, so it must not
    // outlive the object.
    char m_text[PATH_MAX];
    bool m_valid = false;
    bool m_tooLong = false;
};

// A variable set to the empty string counts as not set.
bool IsSet(const char* name)
{
    const char* value = getenv(name);
    return value && *value;
}

} // namespace

void OutputDebugStringA(LPCSTR text)
{
    if (!text)
        return;
    // The hook receives the text whether or not the environment variable enables stderr.
    if (g_debugOutputHook)
        g_debugOutputHook(text);
    if (IsSet("VELKO_DEBUGGER_OUTPUT"))
    {
        fputs(text, stderr);
        fflush(stderr);
    }
}

void VeWin32SetDebugOutputHook(VeWin32DebugOutputHook hook)
{
    g_debugOutputHook = hook;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!frequency)
        return FALSE;
    if (g_zeroPerformanceFrequency)
    {
        frequency->QuadPart = 0;
        return FALSE;
    }
    frequency->QuadPart = 1000000000LL;
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    if (!count)
        return FALSE;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying, so the product is formed in 64 bits: 3 s and 5 ns give
    // 3000000005.
    count->QuadPart = (LONGLONG)now.tv_sec * 1000000000LL + now.tv_nsec;
    return TRUE;
}

void VeWin32ForceZeroPerformanceFrequency(bool force)
{
    g_zeroPerformanceFrequency = force;
}

errno_t fopen_s(FILE** file, const char* name, const char* mode)
{
    // Checked first because the next step stores through it; from then on every failure leaves
    // *file null.
    if (!file)
        return EINVAL;
    *file = nullptr;
    if (!name || !mode)
        return EINVAL;
    NativePath path(name);
    const char* native = path.Get();
    if (!native)
        return errno;
    FILE* stream = fopen(native, mode);
    // Falls back to EINVAL so that a failed open can never return 0, which means success.
    if (!stream)
        return errno ? errno : EINVAL;
    // glibc opens directories for reading; Windows never opens them as files.
    struct stat status;
    // Asks the open stream rather than the path, so the answer concerns the very file that was
    // opened.
    if (fstat(fileno(stream), &status) == 0 && S_ISDIR(status.st_mode))
    {
        fclose(stream);
        errno = EISDIR;
        return EISDIR;
    }
    *file = stream;
    return 0;
}

int _fileno(FILE* stream)
{
    return fileno(stream);
}

int64_t _filelengthi64(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0)
        return -1;
    // Pipes and devices have no length that st_size could give.
    if (!S_ISREG(status.st_mode))
    {
        errno = EINVAL;
        return -1;
    }
    return (int64_t)status.st_size;
}

int _access(const char* path, int mode)
{
    NativePath native(path);
    if (!native.Get())
        return -1;
    // F_OK is 0, so the permission bits can simply be added: mode 6 has both bit 2 and bit 4 and
    // asks for W_OK | R_OK.
    int how = F_OK;
    if (mode & 2)
        how |= W_OK;
    if (mode & 4)
        how |= R_OK;
    return access(native.Get(), how) == 0 ? 0 : -1;
}

int _mkdir(const char* path)
{
    NativePath native(path);
    if (!native.Get())
        return -1;
    // The process's umask reduces 0777. A missing parent or an existing directory gives -1.
    return mkdir(native.Get(), 0777) == 0 ? 0 : -1;
}

int _stat64i32(const char* path, struct _stat64i32* status)
{
    NativePath native(path);
    if (!native.Get() || !status)
        return -1;
    struct stat s;
    if (stat(native.Get(), &s) != 0)
        return -1;
    memset(status, 0, sizeof(*status));
    status->st_dev = (unsigned int)s.st_dev;
    status->st_ino = (unsigned short)s.st_ino;
    status->st_mode = (unsigned short)s.st_mode;
    status->st_nlink = (short)s.st_nlink;
    status->st_uid = (short)s.st_uid;
    status->st_gid = (short)s.st_gid;
    status->st_rdev = (unsigned int)s.st_rdev;
    status->st_size = (int32_t)s.st_size;
    status->st_atime = (__time64_t)s.st_atime;
    status->st_mtime = (__time64_t)s.st_mtime;
    status->st_ctime = (__time64_t)s.st_ctime;
    return 0;
}

namespace
{
std::atomic<bool> g_time64Overridden(false);
std::atomic<__time64_t> g_time64Override(0);
std::atomic<uint32_t> g_randState(1);
}  // namespace

__time64_t _time64(__time64_t* out)
{
    __time64_t now = g_time64Overridden ? g_time64Override.load() : (__time64_t)time(nullptr);
    if (out)
        *out = now;
    return now;
}

void VeWin32SetTime64Override(__time64_t value)
{
    // The value goes in before the flag, so a reader that sees the flag set finds the new value.
    g_time64Override = value;
    g_time64Overridden = true;
}

void VeWin32ClearTime64Override()
{
    g_time64Overridden = false;
}

namespace velko_crt
{

void srand(unsigned int seed)
{
    g_randState = seed;
}

int rand()
{
    // Unsigned arithmetic supplies the modulo 2^32. From state 1 the next state is 214013 +
    // 2531011 = 2745024, and its upper half gives 41 as the first number.
    const uint32_t state = g_randState.load() * 214013u + 2531011u;
    g_randState = state;
    return (int)((state >> 16) & 0x7FFFu);
}

}  // namespace velko_crt

struct tm* _localtime64(const __time64_t* t)
{
    static struct tm result;
    if (!t)
        return nullptr;
    time_t value = (time_t)*t;
    // localtime_r fills the buffer of this function, leaving the one behind the C library's own
    // localtime untouched.
    return localtime_r(&value, &result);
}

errno_t _get_pgmptr(char** path)
{
    static char buffer[PATH_MAX];
    if (!path)
        return EINVAL;
    // An empty buffer means the path is not known yet. The link is read once and kept; after a
    // failure the buffer stays empty and the next call tries again.
    if (!buffer[0])
    {
        // readlink writes no terminator, so one byte is held back for the zero added below.
        ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
        if (n < 0)
            n = 0;
        buffer[n] = 0;
    }
    *path = buffer;
    return buffer[0] ? 0 : EINVAL;
}

int _getpid()
{
    return (int)getpid();
}

intptr_t _spawnlp(int mode, const char* cmdname, const char* arg0, ...)
{
    if (mode != _P_DETACH || !cmdname || !arg0)
    {
        errno = EINVAL;
        return -1;
    }

    const char* program = cmdname;
    // The name matches in any letter case; other names are started as given.
    if (strcasecmp(cmdname, "notepad.exe") == 0)
    {
        const char* viewer = getenv("VELKO_LOG_VIEWER");
        if (viewer)
        {
            if (!*viewer)
                return -1;
            program = viewer;
        }
        else if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY"))
            program = "xdg-open";
        else
            return -1;
    }

    // The argument list, with the program's own name first.
    const char* argv[64];
    // The program takes the first place and arg0 is not passed on. With xdg-open as viewer, the
    // arguments "notepad.exe", "log.txt" become "xdg-open", "log.txt". The last of the 64 slots is
    // kept for the closing null.
    int argc = 0;
    argv[argc++] = program;
    va_list args;
    va_start(args, arg0);
    for (const char* a = va_arg(args, const char*); a && argc < 63; a = va_arg(args, const char*))
        argv[argc++] = a;
    va_end(args);
    argv[argc] = nullptr;

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    if (posix_spawnattr_init(&attributes) != 0)
        return -1;
    if (posix_spawn_file_actions_init(&actions) != 0)
    {
        posix_spawnattr_destroy(&attributes);
        return -1;
    }
    // In a session of its own the child has no controlling terminal, so Ctrl+C in the parent's
    // terminal does not reach it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    // The child reads from /dev/null and so cannot take input meant for this program; its output
    // streams stay inherited.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid;
    // Looks the program up in PATH when the name has no slash, and returns an error number instead
    // of -1, hence the test against 0 below.
    int result = posix_spawnp(&pid, program, &actions, &attributes, (char* const*)argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return result == 0 ? 0 : -1;
}
