#pragma once
// The window half of the window manager on Windows: the window class and the
// one top-level window with an exact client size, an optional console, the
// Print Screen keyboard hook, the message loop that paints when the queue is
// empty, and the translation of window messages into input events. The
// graphics device is left to the subclass (CreateDevice).

#include <windows.h>
#include "graphics/VeWindowManager.h"

class VeWin32WindowManager : public VeWindowManager
{
public:
    ~VeWin32WindowManager() override;

    bool CreateMainWindow(const VeDisplaySettings& settings, bool withConsole, bool show) override;
    bool RunMessageLoop() override;
    void Exit() override;
    void ShowMouse(bool show) override;
    void GetMousePosition(int32_t* x, int32_t* y) override;
    void GetMousePositionRelative(float* x, float* y) override;
    void SetMousePosition(int32_t x, int32_t y) override;
    void SetMousePositionRelative(float x, float y) override;
    uint32_t GetWindowID() const override;
    uint32_t GetWindowWidth() const override { return windowWidth; }
    uint32_t GetWindowHeight() const override { return windowHeight; }
    float GetDesktopAspectRatio() const override;
    uint32_t GetDesktopWidth() const override;
    uint32_t GetDesktopHeight() const override;
    void ShowMessageBox(VeString& title, VeString& message) override;

    virtual bool CreateDevice(const VeDisplaySettings& settings, HWND window, HINSTANCE instance) = 0;

    HWND GetWindow() const { return window; }
    bool IsFullScreen() const { return fullScreen; }
    bool IsConsoleAllocated() const { return consoleAllocated; }

    // The key translation of the window procedure.
    static int32_t GetModifierState();
    static int32_t TranslateKeyChar(LPARAM lParam, WPARAM virtualKey);
    static int32_t TranslateVirtualKey(WPARAM virtualKey);

    static LRESULT CALLBACK WindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK KeyboardHookProc(int code, WPARAM wParam, LPARAM lParam);
    static BOOL WINAPI ConsoleCtrlHandler(DWORD ctrlType);

    static const VeString windowClassName;

protected:
    VeWin32WindowManager();

    bool RegisterWindowClass();
    bool CreateAppWindow();
    void CreateConsole();

    VeString windowTitle;
    uint32_t windowWidth;
    uint32_t windowHeight;
    bool fullScreen;
    HINSTANCE instance;
    HWND window;
    HHOOK keyboardHook;
    bool consoleAllocated;
};
