#pragma once
// A Win32 window manager without a graphics device, installed as the
// process-wide manager; it records the window its device was asked for.
#include "graphics/VeWin32WindowManager.h"
#include "velko_win32/native.h"

class TestWindowManager : public VeWin32WindowManager
{
public:
    static TestWindowManager* Install()
    {
        VeWindowManager::ShutDown();
        TestWindowManager* m = new TestWindowManager();
        SetInstance(m);
        return m;
    }
    // The same, with a window of the given size in pixels.
    static TestWindowManager* Install(uint32_t width, uint32_t height)
    {
        TestWindowManager* m = Install();
        m->windowWidth = width;
        m->windowHeight = height;
        return m;
    }

    bool IsAPIAvailable() override { return true; }
    void PresentWindow() override {}
    const VeString& GetGPUDescription() const override { return text; }
    const VeString& GetGPUVendor() const override { return text; }
    const VeString& GetGPUDriverVersion() const override { return text; }
    bool CreateDevice(const VeDisplaySettings&, HWND w, HINSTANCE i) override
    {
        deviceWindow = w;
        deviceInstance = i;
        return deviceResult;
    }

    void CreateConsoleAgain() { CreateConsole(); }
    HHOOK GetHook() const { return keyboardHook; }

    bool deviceResult = true;
    HWND deviceWindow = nullptr;
    HINSTANCE deviceInstance = nullptr;
    VeString text;
};
