// What lies behind the Windows stand-in: the SDL window of a window handle,
// the back end in use, and the hooks through which tests and tools feed input
// as the devices would deliver it and read what the layer recorded.
#pragma once
#include <string>
#include <vector>
#include "velko_win32/window.h"

struct SDL_Window;

// The SDL window (created with SDL_WINDOW_OPENGL) behind a window handle; null
// for a handle that is no window.
SDL_Window* VeWin32GetSDLWindow(HWND window);

// True when the layer runs without a display (SDL's offscreen driver): chosen
// when SDL_VIDEODRIVER says so, or when neither DISPLAY nor WAYLAND_DISPLAY is set.
bool VeWin32IsHeadless();

// X protocol errors seen so far. On X11 an error never ends the process: it is
// written to the error stream, counted here, and the request that caused it fails.
unsigned VeWin32XErrorCount();

// --- Input as the devices deliver it -------------------------------------------------
// A key goes down or up. The low-level keyboard hooks see it first (and may swallow
// it); then the focus window receives WM_KEYDOWN/WM_SYSKEYDOWN or the key-up message
// with the key's scan code, extended, context, previous-state and transition bits.
// A key that is already down goes down again as an auto-repeat. Side-specific codes
// (VK_LSHIFT, VK_RCONTROL, VK_RMENU...) arrive as the generic code with the side's scan
// code or extended bit, as on the platform. Print Screen's press reaches only the hooks.
void VeWin32InjectKey(UINT virtualKey, bool down);
// The mouse moves to client position (x, y) of the window (the capture window, when
// one has the capture, receives the message; coordinates stay relative to `window`).
void VeWin32InjectMouseMove(HWND window, int x, int y);
// Button 0 left, 1 right, 2 middle, at the current cursor position.
void VeWin32InjectMouseButton(HWND window, int button, bool down);
// The wheel turns by delta (WHEEL_DELTA = one notch forward).
void VeWin32InjectMouseWheel(HWND window, int delta);
// The user closes the window (WM_CLOSE is queued for it).
void VeWin32InjectClose(HWND window);
// The keyboard focus moves to the window (null: to another application).
void VeWin32InjectFocus(HWND window);

// --- What the layer recorded -------------------------------------------------------------
struct VeWin32MessageBoxRecord {
    HWND owner;
    std::string caption;
    std::string text;
    UINT type;
};
// Every message box shown since the last clear (headless boxes return at once).
const std::vector<VeWin32MessageBoxRecord>& VeWin32MessageBoxes();
void VeWin32ClearMessageBoxes();
// How many times DefWindowProcA received the message since the last reset.
unsigned VeWin32DefaultHandledCount(UINT msg);
// Runs the console control handlers, most recent first, as the console would for
// the event; TRUE when one of them handled it. (Unhandled, the system's default
// handler would end the process; here the caller decides.)
BOOL VeWin32RaiseConsoleCtrlEvent(DWORD ctrlType);
// The layer's display cursor count (ShowCursor).
int VeWin32CursorCount();

// Destroys every window without messages and clears classes, hooks, the queue, key
// state, cursor, capture, focus, records and the console: a fresh start for a test.
void VeWin32Reset();
