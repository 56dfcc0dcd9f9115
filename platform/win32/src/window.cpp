// Window classes, windows and their geometry, and the message queue.
#include <strings.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <time.h>
#include "window_state.h"

namespace vewin32 {

// Gives Win32 programs windows, geometry and a message queue on top of SDL. Classes, windows, the
// queue, focus and capture live in one State that the functions reach through S(). A window is
// made from a registered class and keeps its outer rectangle, from which FrameOf's metrics give
// the client area that SDL shows. Posted messages and device input wait in one queue until
// PeekMessageA or GetMessageA takes them and DispatchMessageA calls the window procedure, while
// SendMessageA calls it at once. A procedure may destroy its own window during a message, which
// ends the life of Window pointers taken before it.
State g_state;

// Picks the back end once: the SDL driver named in SDL_VIDEODRIVER, X11 when a
// display is set, else the offscreen driver. X11 that fails to open falls back
// to offscreen.
bool EnsureVideo() {
    State& s = S();
    // Only success is remembered. After a failure videoReady stays false, so the next call tries
    // the drivers again.
    if (s.videoReady) return true;
    // Keeps SDL from catching SIGINT and SIGTERM and turning them into quit events, which PumpSDL
    // would pass on as WM_CLOSE.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // SDL turns the screen saver off by default when video starts; this hint leaves it on.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    const char* forced = std::getenv("SDL_VIDEODRIVER");
    // A variable that is set but empty counts as no display.
    bool hasDisplay = (std::getenv("DISPLAY") && *std::getenv("DISPLAY")) ||
                      (std::getenv("WAYLAND_DISPLAY") && *std::getenv("WAYLAND_DISPLAY"));
    if (!(forced && *forced)) {
        // DISPLAY wins: with both variables set the driver is x11, with only WAYLAND_DISPLAY it is
        // wayland, and with neither it is offscreen.
        const char* drv = std::getenv("DISPLAY") && *std::getenv("DISPLAY") ? "x11"
                          : hasDisplay                                     ? "wayland"
                                                                           : "offscreen";
        SDL_SetHint(SDL_HINT_VIDEODRIVER, drv);
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "window layer: video driver failed (%s); using offscreen\n", SDL_GetError());
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "window layer: no video driver: %s\n", SDL_GetError());
            return false;
        }
    }
    const char* name = SDL_GetCurrentVideoDriver();
    // Code that touches the real pointer checks this flag first; on a headless driver the cursor
    // position is just the value kept in the state.
    s.headless = name && (std::strcmp(name, "offscreen") == 0 || std::strcmp(name, "dummy") == 0);
    if (name && std::strcmp(name, "x11") == 0) InstallXErrorHandler();
    // Characters come from TranslateMessage and ToAscii, not from SDL's text events, so SDL's text
    // input is not needed.
    SDL_StopTextInput();
    // Keep the GL library loaded for the whole run, so that windows can come and
    // go without loading and unloading the driver each time.
    // Contexts made for these windows are OpenGL 4.5 core unless asked otherwise.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    // A missing OpenGL library is only logged, and video still counts as ready.
    if (SDL_GL_LoadLibrary(nullptr) != 0)
        std::fprintf(stderr, "window layer: no OpenGL library: %s\n", SDL_GetError());
    s.videoReady = true;
    return true;
}

// Returns a borrowed pointer, or nullptr for an unknown handle. The map owns the Window, so the
// pointer dies with the map entry, which DestroyWindow may erase during any message sent to the
// procedure.
Window* Find(HWND window) {
    auto& ws = S().windows;
    auto it = ws.find(reinterpret_cast<uintptr_t>(window));
    return it == ws.end() ? nullptr : it->second.get();
}

// Maps an SDL event back to its window by a linear search. Windows without an SDL window are
// passed over, as they have no ID to compare.
Window* FindBySDL(Uint32 windowID) {
    for (auto& kv : S().windows)
        if (kv.second->sdl && SDL_GetWindowID(kv.second->sdl) == windowID) return kv.second.get();
    return nullptr;
}

// Milliseconds of the monotonic clock; the coarse clock is exact enough for
// message times and far cheaper to read.
DWORD Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    // The sum is made in 64 bits and then cut to 32, so the value wraps to 0 after about 49.7
    // days. Differences between two times stay right across the wrap if taken as unsigned.
    return static_cast<DWORD>(static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u);
}

// Frame metrics at 96 dots per inch: a sizing frame of 8 pixels, a fixed frame
// of 3, a thin border of 1, a caption of 23 and a menu bar of 20.
void FrameOf(DWORD style, bool menu, int* border, int* caption) {
    // The order of the tests matters. WS_CAPTION includes the WS_BORDER and WS_DLGFRAME bits, so a
    // captioned window without a sizing frame gets 3, and one with WS_THICKFRAME gets 8.
    int b = 0;
    if (style & WS_THICKFRAME) b = 8;
    else if (style & WS_DLGFRAME) b = 3;
    else if (style & WS_BORDER) b = 1;
    // Both bits of WS_CAPTION must be set; WS_BORDER alone gives no caption.
    int c = ((style & WS_CAPTION) == WS_CAPTION) ? 23 : 0;
    // The menu bar is added to the caption height, since both push the client area down.
    if (menu) c += 20;
    *border = b;
    *caption = c;
}

// Screen position of the client area's top left corner. With a sizing frame and a caption, a
// window at (100, 50) has its client origin at (108, 81): 8 across, and 8 + 23 down.
POINT ClientOrigin(const Window& w) {
    int b, c;
    FrameOf(w.style, false, &b, &c);
    return POINT{w.rect.left + b, w.rect.top + b + c};
}

// Takes the frame off both sides and the caption off the height. With a sizing frame and a
// caption, an outer 640 x 480 leaves 624 x 441. A window smaller than its frame gives 0, not a
// negative size.
SIZE ClientSize(const Window& w) {
    int b, c;
    FrameOf(w.style, false, &b, &c);
    LONG cw = w.rect.right - w.rect.left - 2 * b;
    LONG ch = w.rect.bottom - w.rect.top - 2 * b - c;
    return SIZE{std::max<LONG>(cw, 0), std::max<LONG>(ch, 0)};
}

// Appends a message stamped with the current time and cursor position, so callers that move the
// cursor must store it first. The window is not checked here. The input flag marks device
// messages, whose key state PeekMessageA applies when it removes them.
void Post(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, bool input) {
    State& s = S();
    QueuedMessage q;
    q.msg.hwnd = window;
    q.msg.message = msg;
    q.msg.wParam = wParam;
    q.msg.lParam = lParam;
    q.msg.time = Now();
    q.msg.pt = s.cursor;
    q.input = input;
    s.queue.push_back(q);
}

}  // namespace vewin32

using namespace vewin32;

namespace {

const LONG kMaxTrack = 16384;

// Asks the window procedure for its size limits, pre-filled with the defaults
// the default handling would leave, and clamps (width, height) to them.
void ClampToMinMax(Window& w, LONG* width, LONG* height) {
    int b, c;
    FrameOf(w.style, false, &b, &c);
    int dw = GetSystemMetrics(SM_CXSCREEN), dh = GetSystemMetrics(SM_CYSCREEN);
    MINMAXINFO mmi = {};
    // With a sizing frame on a 1920 x 1080 screen this is 1936 x 1096 at (-8, -8), so that the
    // frame lies just outside the screen. These two fields are only offered to the procedure; the
    // clamp below uses the track sizes.
    mmi.ptMaxSize = POINT{dw + 2 * b, dh + 2 * b};
    mmi.ptMaxPosition = POINT{-b, -b};
    mmi.ptMinTrackSize = POINT{136, 39};
    mmi.ptMaxTrackSize = POINT{kMaxTrack, kMaxTrack};
    // The test passes only if none of these bits is set, so a plain popup may shrink to nothing.
    if (!(w.style & (WS_THICKFRAME | WS_CAPTION))) mmi.ptMinTrackSize = POINT{0, 0};
    // The procedure may destroy the window here, so w is not used after this call; only the local
    // mmi is read. The upper limit is applied last and wins if the procedure sets a minimum above
    // the maximum.
    SendMessageA(w.handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    *width = std::min(std::max(*width, mmi.ptMinTrackSize.x), mmi.ptMaxTrackSize.x);
    *height = std::min(std::max(*height, mmi.ptMinTrackSize.y), mmi.ptMaxTrackSize.y);
}

// Brings the SDL window to the window's client rectangle.
void SyncSDL(Window& w, bool moved, bool sized) {
    // Called after w.rect has its new value, because both the size and the position are worked out
    // from it.
    if (!w.sdl) return;
    SIZE cs = ClientSize(w);
    // The client area may be 0 wide or high, but the SDL window is kept at 1 pixel or more.
    if (sized) SDL_SetWindowSize(w.sdl, std::max<int>(cs.cx, 1), std::max<int>(cs.cy, 1));
    if (moved) {
        POINT o = ClientOrigin(w);
        SDL_SetWindowPosition(w.sdl, o.x, o.y);
    }
}

// Class names are compared without regard to case. The result points into S().classes, so it must
// not be kept once that class can be unregistered.
const WindowClass* FindClass(LPCSTR name) {
    if (!name) return nullptr;
    for (auto& c : S().classes)
        if (strcasecmp(c.name.c_str(), name) == 0) return &c;
    return nullptr;
}

// Clears the pointer so that a second call does nothing. The map entry is left to the caller.
void DestroyWithoutMessages(Window& w) {
    if (w.sdl) SDL_DestroyWindow(w.sdl);
    w.sdl = nullptr;
}

// A handle of -1 accepts only messages without a window, a null handle accepts all windows, and
// another handle accepts just its own. The range is inclusive, and 0 to 0 means no range.
bool MatchesFilter(const MSG& m, HWND window, UINT lo, UINT hi) {
    if (window == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) {
        if (m.hwnd) return false;
    } else if (window && m.hwnd != window) {
        return false;
    }
    if (lo == 0 && hi == 0) return true;
    return m.message >= lo && m.message <= hi;
}

}  // namespace

// --- Classes -------------------------------------------------------------------------

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
    // Only the null name, meaning the program itself, is known; it gives a fixed handle that
    // stands for no loaded image.
    if (moduleName) return nullptr;
    return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x400000));
}

// Nothing is loaded. The handle is made from the low 16 bits of the name, so resource 5 gives
// 0x30005. Cursors start at 0x40000, which keeps the two ranges apart.
HICON WINAPI LoadIconA(HINSTANCE, LPCSTR name) {
    return reinterpret_cast<HICON>(static_cast<uintptr_t>(0x30000) + (reinterpret_cast<uintptr_t>(name) & 0xFFFF));
}

HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR name) {
    return reinterpret_cast<HCURSOR>(static_cast<uintptr_t>(0x40000) + (reinterpret_cast<uintptr_t>(name) & 0xFFFF));
}

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc) {
    // The size field must match the structure exactly. A name pointer of 0xFFFF or less is an
    // integer atom rather than text, and is refused before it could be read as a string.
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXA) || !wc->lpfnWndProc || !wc->lpszClassName ||
        reinterpret_cast<uintptr_t>(wc->lpszClassName) <= 0xFFFF)
        return 0;
    if (FindClass(wc->lpszClassName)) return 0;
    State& s = S();
    WindowClass c;
    c.desc = *wc;
    c.name = wc->lpszClassName;
    // A menu given as an integer resource id is not text, so menuName is left as it was.
    if (wc->lpszMenuName && reinterpret_cast<uintptr_t>(wc->lpszMenuName) > 0xFFFF) c.menuName = wc->lpszMenuName;
    c.atom = s.nextAtom++;
    s.classes.push_back(c);
    // These pointers belong to the caller and may not outlive the call. The stored class relies on
    // its own name and menuName instead.
    s.classes.back().desc.lpszClassName = nullptr;
    s.classes.back().desc.lpszMenuName = nullptr;
    return c.atom;
}

BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE) {
    auto& cs = S().classes;
    for (auto it = cs.begin(); it != cs.end(); ++it) {
        if (className && strcasecmp(it->name.c_str(), className) == 0) {
            // A class stays registered while a window of it exists. The test goes by name, since
            // each window keeps its class name and not a pointer to the class.
            for (auto& kv : S().windows)
                if (strcasecmp(kv.second->className.c_str(), className) == 0) return FALSE;
            cs.erase(it);
            return TRUE;
        }
    }
    return FALSE;
}

// --- Windows -------------------------------------------------------------------------

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    const WindowClass* cls = FindClass(className);
    if (!cls || !EnsureVideo()) return nullptr;
    State& s = S();
    auto owned = std::make_unique<Window>();
    Window& w = *owned;
    w.handle = reinterpret_cast<HWND>(s.nextHandle);
    s.nextHandle += 2;
    w.proc = cls->desc.lpfnWndProc;
    w.className = cls->name;
    w.title = windowName ? windowName : "";
    w.style = style;
    w.exStyle = exStyle;
    // The window enters the map before its first message, because SendMessageA finds the procedure
    // through the handle. The reference w stays valid, as moving the unique_ptr does not move the
    // Window.
    s.windows[reinterpret_cast<uintptr_t>(w.handle)] = std::move(owned);

    // The first size query comes while the window rectangle is still empty.
    LONG cw = width == CW_USEDEFAULT ? 640 : width;
    // The width alone decides whether both sizes are defaults; the height passed in is then
    // ignored. These are outer sizes, frame included.
    LONG ch = width == CW_USEDEFAULT ? 480 : height;
    ClampToMinMax(w, &cw, &ch);
    if (!Find(w.handle)) return nullptr;

    // Only x is tested: with CW_USEDEFAULT there, y is ignored.
    bool defaultPos = x == CW_USEDEFAULT;
    LONG left = defaultPos ? 0 : x;
    LONG top = defaultPos ? 0 : y;
    w.rect = RECT{left, top, left + cw, top + ch};

    SIZE cs = ClientSize(w);
    // The SDL window starts hidden and appears only through ShowWindow.
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (!(style & (WS_CAPTION | WS_THICKFRAME))) flags |= SDL_WINDOW_BORDERLESS;
    POINT origin = ClientOrigin(w);
    int sx = defaultPos ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : origin.x;
    int sy = defaultPos ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : origin.y;
    w.sdl = SDL_CreateWindow(w.title.c_str(), sx, sy, std::max<int>(cs.cx, 1), std::max<int>(cs.cy, 1), flags);
    if (!w.sdl) {
        std::fprintf(stderr, "window layer: SDL_CreateWindow failed: %s\n", SDL_GetError());
        s.windows.erase(reinterpret_cast<uintptr_t>(w.handle));
        return nullptr;
    }
    if (defaultPos) {
        // Where the system placed it: keep the outer rectangle around that client origin.
        int px = 0, py = 0;
        SDL_GetWindowPosition(w.sdl, &px, &py);
        int b, c;
        FrameOf(style, false, &b, &c);
        // Turns the client origin back into the outer rectangle. With b = 8 and c = 23, a client
        // placed at (108, 81) gives a window at (100, 50). This comes before WM_CREATE so that the
        // procedure sees the real position.
        w.rect = RECT{px - b, py - b - c, px - b + cw, py - b - c + ch};
    }

    // CREATESTRUCTA lists height before width and y before x, hence the swapped order.
    CREATESTRUCTA create = {param, instance, menu, parent, static_cast<int>(ch), static_cast<int>(cw),
                            static_cast<int>(w.rect.top), static_cast<int>(w.rect.left), static_cast<LONG>(style),
                            windowName, className, exStyle};
    HWND handle = w.handle;
    // A procedure that answers WM_CREATE with -1 refuses the window, which is then destroyed with
    // the usual messages.
    if (SendMessageA(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    if (Window* live = Find(handle)) {
        if (style & WS_VISIBLE) {
            // The visible flag is still false here. The style bit is dropped until ShowWindow sets
            // both together and sends WM_SHOWWINDOW.
            live->style &= ~static_cast<DWORD>(WS_VISIBLE);
            ShowWindow(handle, SW_SHOW);
        }
    }
    // The messages above may have destroyed the window, so the handle is returned only if it still
    // exists.
    return Find(handle) ? handle : nullptr;
}

BOOL WINAPI DestroyWindow(HWND window) {
    Window* w = Find(window);
    if (!w) return FALSE;
    State& s = S();
    // Capture and focus are given up first, so the state no longer names this window when its
    // procedure gets WM_DESTROY. Losing focus this way sends no WM_KILLFOCUS.
    if (s.capture == window) ReleaseCapture();
    if (s.focus == window) s.focus = nullptr;
    SendMessageA(window, WM_DESTROY, 0, 0);
    SendMessageA(window, WM_NCDESTROY, 0, 0);
    // A nested DestroyWindow from the procedure may have removed the window already; the work is
    // then done.
    w = Find(window);
    if (!w) return TRUE;
    DestroyWithoutMessages(*w);
    // Messages still queued for the dead handle are dropped, so none is retrieved later.
    s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(),
                                 [window](const QueuedMessage& q) { return q.msg.hwnd == window; }),
                  s.queue.end());
    s.windows.erase(reinterpret_cast<uintptr_t>(window));
    return TRUE;
}

BOOL WINAPI IsWindow(HWND window) { return Find(window) ? TRUE : FALSE; }

// Returns whether the window was visible before the call, not whether the call worked.
BOOL WINAPI ShowWindow(HWND window, int cmdShow) {
    Window* w = Find(window);
    if (!w) return FALSE;
    BOOL wasVisible = w->visible ? TRUE : FALSE;
    if (cmdShow == SW_HIDE) {
        w->visible = false;
        w->style &= ~static_cast<DWORD>(WS_VISIBLE);
        if (w->sdl) SDL_HideWindow(w->sdl);
        if (S().focus == window) SetFocusTo(nullptr);
        return wasVisible;
    }
    if (!w->visible) {
        w->visible = true;
        w->style |= WS_VISIBLE;
        // A newly shown window needs painting, so PeekMessageA will report WM_PAINT for it until
        // it is validated.
        w->needsPaint = true;
        if (w->sdl) SDL_ShowWindow(w->sdl);
        SendMessageA(window, WM_SHOWWINDOW, TRUE, 0);
    }
    // Other commands, such as SW_SHOWNOACTIVATE, show the window without moving the focus.
    if (cmdShow == SW_MINIMIZE) {
        if (w->sdl) SDL_MinimizeWindow(w->sdl);
    } else if (cmdShow == SW_SHOW || cmdShow == SW_SHOWNORMAL || cmdShow == SW_RESTORE) {
        if (Find(window)) SetFocusTo(window);
    }
    return wasVisible;
}

BOOL WINAPI UpdateWindow(HWND window) {
    Window* w = Find(window);
    if (!w) return FALSE;
    // Sends WM_PAINT straight to the procedure, past the queue. The flag is not cleared here; the
    // procedure does that through ValidateRect or the default handling.
    if (w->visible && w->needsPaint) SendMessageA(window, WM_PAINT, 0, 0);
    return TRUE;
}

// Damage is one flag for the whole window, so the rectangle is ignored. A null window validates
// all windows.
BOOL WINAPI ValidateRect(HWND window, const RECT*) {
    if (!window) {
        for (auto& kv : S().windows) kv.second->needsPaint = false;
        return TRUE;
    }
    Window* w = Find(window);
    if (!w) return FALSE;
    w->needsPaint = false;
    return TRUE;
}

BOOL WINAPI InvalidateRect(HWND window, const RECT*, BOOL) {
    if (!window) {
        for (auto& kv : S().windows) kv.second->needsPaint = true;
        return TRUE;
    }
    Window* w = Find(window);
    if (!w) return FALSE;
    w->needsPaint = true;
    return TRUE;
}

BOOL WINAPI SetWindowPos(HWND window, HWND, int x, int y, int cx, int cy, UINT flags) {
    Window* w = Find(window);
    if (!w) return FALSE;
    RECT old = w->rect;
    LONG left = (flags & SWP_NOMOVE) ? old.left : x;
    LONG top = (flags & SWP_NOMOVE) ? old.top : y;
    LONG width = old.right - old.left, height = old.bottom - old.top;
    if (!(flags & SWP_NOSIZE)) {
        width = cx;
        height = cy;
        ClampToMinMax(*w, &width, &height);
        // The size query runs the procedure, which may have destroyed the window, so the pointer
        // is fetched again.
        w = Find(window);
        if (!w) return FALSE;
    }
    // The rectangle is stored before SDL is updated and before the messages go out, so handlers
    // that ask for the geometry get the new one.
    w->rect = RECT{left, top, left + width, top + height};
    // Messages follow real changes only: setting the same position and size again sends neither
    // WM_SIZE nor WM_MOVE.
    bool moved = left != old.left || top != old.top;
    bool sized = width != old.right - old.left || height != old.bottom - old.top;
    SyncSDL(*w, moved, sized);
    if (sized) {
        w->needsPaint = true;
        SIZE cs = ClientSize(*w);
        SendMessageA(window, WM_SIZE, 0, MAKELPARAM(cs.cx, cs.cy));
    }
    if (moved) {
        // The WM_SIZE handler may have destroyed the window, so it is looked up once more.
        if (Window* live = Find(window)) {
            POINT o = ClientOrigin(*live);
            SendMessageA(window, WM_MOVE, 0, MAKELPARAM(o.x, o.y));
        }
    }
    if (flags & SWP_SHOWWINDOW) ShowWindow(window, SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
    return TRUE;
}

BOOL WINAPI GetWindowRect(HWND window, LPRECT rect) {
    Window* w = Find(window);
    if (!w || !rect) return FALSE;
    *rect = w->rect;
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND window, LPRECT rect) {
    Window* w = Find(window);
    if (!w || !rect) return FALSE;
    SIZE cs = ClientSize(*w);
    *rect = RECT{0, 0, cs.cx, cs.cy};
    return TRUE;
}

// Grows a client rectangle to the outer one. With a sizing frame and a caption, (0, 0, 640, 480)
// becomes (-8, -31, 648, 488); a menu moves the top to -51.
BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD) {
    if (!rect) return FALSE;
    int b, c;
    FrameOf(style, menu != FALSE, &b, &c);
    rect->left -= b;
    rect->right += b;
    rect->top -= b + c;
    rect->bottom += b;
    return TRUE;
}

BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text) {
    Window* w = Find(window);
    if (!w) return FALSE;
    w->title = text ? text : "";
    if (w->sdl) SDL_SetWindowTitle(w->sdl, w->title.c_str());
    return TRUE;
}

int WINAPI GetWindowTextA(HWND window, LPSTR text, int maxCount) {
    Window* w = Find(window);
    if (!w || !text || maxCount <= 0) return 0;
    // Leaves room for the terminator: a maxCount of 6 copies at most 5 characters. The result does
    // not count the terminator.
    int n = std::min<int>(static_cast<int>(w->title.size()), maxCount - 1);
    std::memcpy(text, w->title.data(), static_cast<size_t>(n));
    text[n] = '\0';
    return n;
}

BOOL WINAPI ClientToScreen(HWND window, LPPOINT point) {
    Window* w = Find(window);
    if (!w || !point) return FALSE;
    POINT o = ClientOrigin(*w);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL WINAPI ScreenToClient(HWND window, LPPOINT point) {
    Window* w = Find(window);
    if (!w || !point) return FALSE;
    POINT o = ClientOrigin(*w);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

// --- Window procedures ------------------------------------------------------------------

LRESULT WINAPI DefWindowProcA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Counts each message that reaches the default handling; VeWin32DefaultHandledCount reads the
    // totals.
    S().defaultCounts[msg]++;
    switch (msg) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_PAINT:
        // Marks the window as painted without drawing. Without this PeekMessageA would report the
        // same WM_PAINT again and again.
        ValidateRect(window, nullptr);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_NCCREATE:
        return TRUE;
    case WM_SYSKEYDOWN:
        // Alt+F4 becomes a close command. Bit 29 is the Alt flag that KeyInput sets.
        if (wParam == VK_F4 && (lParam & (1 << 29))) SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of the command are reserved for the system, so 0xF063 is handled as
        // SC_CLOSE, 0xF060.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            SendMessageA(window, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(window, SW_MINIMIZE);
            break;
        default:
            // The screen saver and monitor power-off have nothing to start here.
            break;
        }
        return 0;
    default:
        return 0;
    }
}

LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(window, msg, wParam, lParam) : 0;
}

// Calls the procedure directly on the caller's stack, without the queue. An unknown window gives
// 0, and the window may be gone when the call returns.
LRESULT WINAPI SendMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(window);
    if (!w || !w->proc) return 0;
    return w->proc(window, msg, wParam, lParam);
}

BOOL WINAPI PostMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (window && !Find(window)) return FALSE;
    Post(window, msg, wParam, lParam, false);
    return TRUE;
}

void WINAPI PostQuitMessage(int exitCode) {
    // Quit is a flag and not a queued message, so messages already waiting are delivered first. A
    // second call just replaces the exit code.
    S().quitPosted = true;
    S().quitCode = exitCode;
}

// Retrieval order: queued (posted and device) messages, then the quit message,
// then a paint message for a window that needs painting (which stays until the
// window is validated).
BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg) {
    State& s = S();
    PumpSDL();
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        if (!MatchesFilter(it->msg, window, filterMin, filterMax)) continue;
        // Copied before the erase, which ends the life of the queue entry.
        QueuedMessage q = *it;
        if (removeMsg & PM_REMOVE) {
            if (it == s.queue.begin()) s.queue.pop_front();
            else s.queue.erase(it);
            // Key state moves only when an input message is removed, so GetKeyState matches the
            // messages read so far. Peeking without PM_REMOVE leaves it alone.
            if (q.input) ApplyInput(q.msg);
        }
        if (msg) *msg = q.msg;
        return TRUE;
    }
    if (s.quitPosted && (!window || window == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) &&
        ((filterMin == 0 && filterMax == 0) || (WM_QUIT >= filterMin && WM_QUIT <= filterMax))) {
        if (msg) *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(s.quitCode), 0, Now(), s.cursor};
        if (removeMsg & PM_REMOVE) s.quitPosted = false;
        return TRUE;
    }
    for (auto& kv : s.windows) {
        Window& w = *kv.second;
        if (!w.visible || !w.needsPaint) continue;
        MSG paint{w.handle, WM_PAINT, 0, 0, Now(), s.cursor};
        if (!MatchesFilter(paint, window, filterMin, filterMax)) continue;
        if (msg) *msg = paint;
        return TRUE;
    }
    return FALSE;
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
    MSG local;
    if (!msg) msg = &local;
    for (;;) {
        if (PeekMessageA(msg, window, filterMin, filterMax, PM_REMOVE)) return msg->message == WM_QUIT ? FALSE : TRUE;
        // With a null event pointer SDL waits but leaves the event in its queue for the next
        // PumpSDL. The 10 ms limit makes the loop look again at messages that did not come from
        // SDL.
        if (S().videoReady) SDL_WaitEventTimeout(nullptr, 10);
        else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
    if (!msg) return FALSE;
    if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) {
        // Key releases report TRUE but add no message.
        return msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP;
    }
    BYTE keys[256];
    // This is the state as of the last removed input message, so Shift counts as it stood when
    // this key was read.
    GetKeyboardState(keys);
    WORD ch = 0;
    UINT scan = static_cast<UINT>((msg->lParam >> 16) & 0xFF);
    if (ToAscii(static_cast<UINT>(msg->wParam), scan, keys, &ch, 0) >= 1) {
        QueuedMessage q;
        q.msg = *msg;
        q.msg.message = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
        q.msg.wParam = ch & 0xFF;
        q.input = false;
        // Goes to the front, so the character is the next queued message after its key press,
        // ahead of later input.
        S().queue.push_front(q);
    }
    return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// --- Hooks into the layer -------------------------------------------------------------------

SDL_Window* VeWin32GetSDLWindow(HWND window) {
    Window* w = Find(window);
    return w ? w->sdl : nullptr;
}

bool VeWin32IsHeadless() {
    // May start the video system, so the answer is right even before the first window. No working
    // driver counts as headless.
    if (!EnsureVideo()) return true;
    return S().headless;
}

unsigned VeWin32DefaultHandledCount(UINT msg) {
    auto& c = S().defaultCounts;
    // Uses find so that asking about a message does not add an entry.
    auto it = c.find(msg);
    return it == c.end() ? 0 : it->second;
}

// Closes all windows without sending messages. The video system stays up and the handle, atom and
// hook counters go on, so old handles are not given out again.
void VeWin32Reset() {
    State& s = S();
    for (auto& kv : s.windows) DestroyWithoutMessages(*kv.second);
    s.windows.clear();
    s.classes.clear();
    s.queue.clear();
    s.quitPosted = false;
    s.quitCode = 0;
    std::memset(s.keys, 0, sizeof(s.keys));
    std::memset(s.asyncKeys, 0, sizeof(s.asyncKeys));
    s.cursorCount = 0;
    if (s.videoReady && !s.headless) SDL_ShowCursor(SDL_ENABLE);
    s.cursor = POINT{0, 0};
    // The SDL capture is released before the handle that records it is cleared.
    if (s.capture && s.videoReady) SDL_CaptureMouse(SDL_FALSE);
    s.capture = nullptr;
    s.focus = nullptr;
    s.hooks.clear();
    s.messageBoxes.clear();
    s.defaultCounts.clear();
    s.consoleAllocated = false;
    s.consoleBuffer = COORD{80, 300};
    s.ctrlHandlers.clear();
    // Comes last, so that events caused by closing the windows are dropped too.
    if (s.videoReady) SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

