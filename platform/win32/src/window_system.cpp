// Desktop metrics, message boxes and the console.
#include <sys/ioctl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include "window_state.h"

using namespace vewin32;

namespace {

// Falls back to 1024x768 at 60 Hz when video cannot start, SDL fails or it reports an empty size,
// so callers get a positive width and height.
SDL_DisplayMode Desktop() {
    SDL_DisplayMode mode = {};
    if (!EnsureVideo() || SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0) {
        mode.w = 1024;
        mode.h = 768;
        mode.refresh_rate = 60;
    }
    return mode;
}

// The descriptor is encoded in the handle itself: 0, 1 and 2 become 0x50000, 0x50001 and 0x50002.
// FdOf reverses this by comparison.
HANDLE StdHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x50000 + fd)); }

// Gives -1 for a handle that StdHandle did not make. The screen buffer functions test for less
// than 1, which refuses both such handles and standard input.
int FdOf(HANDLE h) {
    for (int fd = 0; fd <= 2; ++fd)
        if (h == StdHandle(fd)) return fd;
    return -1;
}

}  // namespace

// --- Desktop ------------------------------------------------------------------------------

HDC WINAPI GetDC(HWND window) {
    // A null window is accepted and yields 0x60000; window 0x10010 yields 0x70010. The value is
    // only a token with no object behind it, so ReleaseDC has nothing to free.
    if (window && !Find(window)) return nullptr;
    return reinterpret_cast<HDC>(static_cast<uintptr_t>(0x60000) + reinterpret_cast<uintptr_t>(window));
}

int WINAPI ReleaseDC(HWND, HDC dc) { return dc ? 1 : 0; }

int WINAPI GetDeviceCaps(HDC dc, int index) {
    if (!dc) return 0;
    SDL_DisplayMode mode = Desktop();
    switch (index) {
    case HORZRES: return mode.w;
    case VERTRES: return mode.h;
    case BITSPIXEL: return 32;
    // SDL gives a rate of 0 when it does not know it.
    case VREFRESH: return mode.refresh_rate > 0 ? mode.refresh_rate : 60;
    default: return 0;
    }
}

int WINAPI GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN: return Desktop().w;
    case SM_CYSCREEN: return Desktop().h;
    default: return 0;
    }
}

// --- Message boxes ----------------------------------------------------------------------------

// Every box is recorded. With a display it is shown and blocks until closed; without
// one it is written to standard error and returns at once with its first button.
int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    State& s = S();
    std::string t = text ? text : "", c = caption ? caption : "Error";
    // Recorded before anything is shown, so the entry exists even while the box blocks.
    s.messageBoxes.push_back(VeWin32MessageBoxRecord{owner, c, t, type});
    // The low four bits select the buttons and the next four the icon: 0x14 splits into 4,
    // MB_YESNO, and 0x10, MB_ICONERROR.
    int first = ((type & 0xF) == MB_YESNO) ? IDYES : IDOK;
    if (VeWin32IsHeadless()) {
        std::fprintf(stderr, "[%s] %s\n", c.c_str(), t.c_str());
        return first;
    }
    Uint32 flags = SDL_MESSAGEBOX_INFORMATION;
    if ((type & 0xF0) == MB_ICONERROR) flags = SDL_MESSAGEBOX_ERROR;
    else if ((type & 0xF0) == MB_ICONWARNING) flags = SDL_MESSAGEBOX_WARNING;
    SDL_ShowSimpleMessageBox(flags, c.c_str(), t.c_str(), VeWin32GetSDLWindow(owner));
    return first;
}

// The reference is to the live list: another box or a clear can invalidate references to its
// elements.
const std::vector<VeWin32MessageBoxRecord>& VeWin32MessageBoxes() { return S().messageBoxes; }
void VeWin32ClearMessageBoxes() { S().messageBoxes.clear(); }

// --- Console ----------------------------------------------------------------------------------

BOOL WINAPI AllocConsole() {
    State& s = S();
    if (s.consoleAllocated) return FALSE;
    s.consoleAllocated = true;
    return TRUE;
}

BOOL WINAPI FreeConsole() {
    State& s = S();
    if (!s.consoleAllocated) return FALSE;
    s.consoleAllocated = false;
    return TRUE;
}

HANDLE WINAPI GetStdHandle(DWORD stdHandle) {
    switch (stdHandle) {
    case STD_INPUT_HANDLE: return StdHandle(0);
    case STD_OUTPUT_HANDLE: return StdHandle(1);
    case STD_ERROR_HANDLE: return StdHandle(2);
    default: return INVALID_HANDLE_VALUE;
    }
}

BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE console, PCONSOLE_SCREEN_BUFFER_INFO info) {
    int fd = FdOf(console);
    if (fd < 1 || !info) return FALSE;
    State& s = S();
    // Used when output is redirected or the terminal reports no size.
    SHORT cols = 80, rows = 25;
    struct winsize ws = {};
    if (isatty(fd) && ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        cols = static_cast<SHORT>(ws.ws_col);
        rows = static_cast<SHORT>(ws.ws_row);
    }
    *info = CONSOLE_SCREEN_BUFFER_INFO{};
    info->dwSize = s.consoleBuffer;
    info->wAttributes = 0x07;
    // The window's edges are inclusive, so 80 columns and 25 rows end at 79 and 24.
    info->srWindow = SMALL_RECT{0, 0, static_cast<SHORT>(cols - 1), static_cast<SHORT>(rows - 1)};
    info->dwMaximumWindowSize = COORD{cols, rows};
    return TRUE;
}

BOOL WINAPI SetConsoleScreenBufferSize(HANDLE console, COORD size) {
    if (FdOf(console) < 1 || size.X <= 0 || size.Y <= 0) return FALSE;
    S().consoleBuffer = size;
    return TRUE;
}

BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    auto& hs = S().ctrlHandlers;
    if (!handler) return TRUE;
    if (add) {
        hs.push_back(handler);
        return TRUE;
    }
    // Searches from the back, so a handler added twice loses its newest entry first. A reverse
    // iterator's base lies one element further on, hence the step before base().
    auto it = std::find(hs.rbegin(), hs.rend(), handler);
    if (it == hs.rend()) return FALSE;
    hs.erase(std::next(it).base());
    return TRUE;
}

BOOL WINAPI SetConsoleTitleA(LPCSTR) { return TRUE; }

BOOL VeWin32RaiseConsoleCtrlEvent(DWORD ctrlType) {
    // Iterates over a copy, because a handler may add or remove handlers while it runs. The newest
    // is asked first, and the first to return nonzero ends the search.
    auto hs = S().ctrlHandlers;
    for (auto it = hs.rbegin(); it != hs.rend(); ++it)
        if ((*it)(ctrlType)) return TRUE;
    return FALSE;
}
