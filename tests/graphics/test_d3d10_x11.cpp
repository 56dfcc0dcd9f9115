// The Direct3D 10 window manager on a real X server, started in the engine's
// own order with nothing called before it: the manager (whose constructor
// reads the adapter description), the main window with its device and swap
// chain, a clear and a present, checked on a screenshot of the window. An X
// protocol error on the way is logged and the process goes on.
#include <gtest/gtest.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/D3D10/VeD3D10WindowManager.h"
#include "graphics/VeDisplaySettings.h"
#include "tests/fixtures/XvfbServer.h"
#include "velko_win32/native.h"
#include <X11/Xlib.h>

namespace {

void PumpMessages(int milliseconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end)
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The window's pixels as the X server shows them, as raw RGB (empty on failure).
std::vector<unsigned char> Screenshot(const std::string& display, HWND window, uint32_t w, uint32_t h)
{
    std::string path = ::testing::TempDir() + "/velko_d3d10_x11_" + std::to_string(getpid()) + ".rgb";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = Spawn({"import", "-display", display, "-window", "root", "-depth", "8", "rgb:" + path}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    if (pid > 0)
        waitpid(pid, &status, 0);
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> screen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    if (status != 0 || screen.size() != (size_t)640 * 480 * 3)
        return {};
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    std::vector<unsigned char> pixels;
    for (uint32_t y = 0; y < h; ++y)
    {
        const unsigned char* row = &screen[((size_t)(origin.y + y) * 640 + origin.x) * 3];
        pixels.insert(pixels.end(), row, row + w * 3);
    }
    return pixels;
}

// Clears the bound back buffer and presents it.
void ClearAndPresent(VeWindowManager* manager, const float color[4])
{
    ID3D10Device* device = VeD3D10Device::GetDevice();
    ID3D10RenderTargetView* target = nullptr;
    device->OMGetRenderTargets(1, &target, nullptr);
    ASSERT_NE(nullptr, target);
    device->ClearRenderTargetView(target, color);
    target->Release();
    manager->PresentWindow();
    PumpMessages(200);
}

bool AllPixels(const std::vector<unsigned char>& pixels, unsigned char r, unsigned char g, unsigned char b)
{
    for (size_t i = 0; i + 2 < pixels.size(); i += 3)
        if (pixels[i] != r || pixels[i + 1] != g || pixels[i + 2] != b)
            return false;
    return !pixels.empty();
}

TEST(D3D10WindowManagerOnX11, StartsInTheEngineOrderAndSurvivesXErrors)
{
    for (const char* tool : {"Xvfb", "import"})
        if (!OnPath(tool))
            GTEST_SKIP() << tool << " is not installed";
    Xvfb server;
    ASSERT_TRUE(server.Start("640x480x24")) << "Xvfb did not start";
    server.MakeCurrent();

    VeWindowManager* manager = VeWindowManager::GetPtr();
    EXPECT_STRNE("UNDEFINED", manager->GetGPUDescription().GetText());
    EXPECT_TRUE(manager->IsAPIAvailable());
    VeDisplaySettings settings;
    settings.windowWidth = 160;
    settings.windowHeight = 120;
    ASSERT_TRUE(manager->CreateMainWindow(settings, false, true));
    ASSERT_FALSE(VeWin32IsHeadless());
    ASSERT_NE(nullptr, VeD3D10Device::GetDevice());
    HWND window = (HWND)(uintptr_t)manager->GetWindowID();

    const float red[4] = {1, 0, 0, 1};
    ClearAndPresent(manager, red);
    std::vector<unsigned char> shot = Screenshot(server.display, window, settings.windowWidth, settings.windowHeight);
    ASSERT_FALSE(shot.empty()) << "import failed";
    EXPECT_TRUE(AllPixels(shot, 255, 0, 0));

    // A request that the server refuses, on a connection of this process: the
    // error is logged and counted, and drawing goes on.
    const unsigned errorsBefore = VeWin32XErrorCount();
    Display* connection = XOpenDisplay(server.display.c_str());
    ASSERT_NE(nullptr, connection);
    testing::internal::CaptureStderr();
    XMapWindow(connection, 0x7FFFFF);
    XSync(connection, False);
    const std::string logged = testing::internal::GetCapturedStderr();
    XCloseDisplay(connection);
    EXPECT_EQ(errorsBefore + 1, VeWin32XErrorCount());
    EXPECT_NE(std::string::npos, logged.find("X error: BadWindow")) << logged;

    const float blue[4] = {0, 0, 1, 1};
    ClearAndPresent(manager, blue);
    shot = Screenshot(server.display, window, settings.windowWidth, settings.windowHeight);
    ASSERT_FALSE(shot.empty()) << "import failed";
    EXPECT_TRUE(AllPixels(shot, 0, 0, 255));

    VeWindowManager::ShutDown();
    VeWin32Reset();
}

}  // namespace
