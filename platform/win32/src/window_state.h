// Internal state of the window layer, shared by its source files.
#pragma once
#include <SDL.h>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "velko_win32/native.h"

namespace vewin32 {

struct WindowClass {
    WNDCLASSEXA desc;
    std::string name;
    std::string menuName;
    ATOM atom;
};

struct Window {
    HWND handle = nullptr;
    WNDPROC proc = nullptr;
    std::string className;
    std::string title;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect = {0, 0, 0, 0};  // outer rectangle in screen coordinates
    SDL_Window* sdl = nullptr;
    bool visible = false;
    bool needsPaint = false;
};

struct QueuedMessage {
    MSG msg;
    bool input;  // came from a device: retrieving it updates the key state
};

struct Hook {
    HHOOK handle;
    HOOKPROC proc;
};

struct State {
    bool videoReady = false;
    bool headless = false;

    std::vector<WindowClass> classes;
    ATOM nextAtom = 0xC000;
    std::map<uintptr_t, std::unique_ptr<Window>> windows;
    uintptr_t nextHandle = 0x10010;

    std::deque<QueuedMessage> queue;
    bool quitPosted = false;
    int quitCode = 0;

    BYTE keys[256] = {};       // key state as of the last retrieved message
    BYTE asyncKeys[256] = {};  // key state as the devices report it now

    int cursorCount = 0;
    POINT cursor = {0, 0};
    HWND capture = nullptr;
    HWND focus = nullptr;

    std::vector<Hook> hooks;  // in installation order; the newest runs first
    uintptr_t nextHook = 0x20010;

    std::vector<VeWin32MessageBoxRecord> messageBoxes;
    std::map<UINT, unsigned> defaultCounts;

    bool consoleAllocated = false;
    COORD consoleBuffer = {80, 300};
    std::vector<PHANDLER_ROUTINE> ctrlHandlers;
};

extern State g_state;
inline State& S() { return g_state; }
bool EnsureVideo();
Window* Find(HWND window);
Window* FindBySDL(Uint32 windowID);
DWORD Now();
// Frame thickness of a style: left/right/bottom border and extra top (caption).
void FrameOf(DWORD style, bool menu, int* border, int* caption);
POINT ClientOrigin(const Window& w);
SIZE ClientSize(const Window& w);
void Post(HWND window, UINT msg, WPARAM wParam, LPARAM lParam, bool input);
// Applies a retrieved device message to the key state.
void ApplyInput(const MSG& msg);
// Translates pending SDL events into queued messages.
void PumpSDL();
// Raw key input: hooks, then the focus window's message.
void KeyInput(UINT vk, UINT scan, bool extended, bool down);
void MouseMove(HWND window, int x, int y);
void MouseButton(HWND window, int button, bool down);
void MouseWheel(HWND window, int delta);
void SetFocusTo(HWND window);
UINT ScanOf(UINT vk, bool* extended);
// Makes X protocol errors of every connection of the process logged and
// counted instead of fatal (Xlib's default ends the process).
void InstallXErrorHandler();

}  // namespace vewin32
