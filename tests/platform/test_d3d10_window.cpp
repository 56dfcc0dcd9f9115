// Presenting into a real window: a private Xvfb server, a window of the
// Windows stand-in, a swap chain on it, and a screenshot of what was shown.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <windows.h>
#include "test_d3d10_util.h"
#include "tests/fixtures/XvfbServer.h"
#include "velko_win32/native.h"

namespace {

// Keeps dispatching until the time is up, even when the queue is empty, because window events from
// the X server can arrive late. The short sleep between rounds keeps the wait from using a whole
// processor core.
void PumpMessages(int milliseconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

LRESULT CALLBACK Procedure(HWND window, UINT msg, WPARAM w, LPARAM l) { return DefWindowProcA(window, msg, w, l); }

TEST(D3D10Window, DisplayModesAndPresentTopRowFirst) {
    // Both tools are outside programs, so a machine without them skips the test instead of failing
    // it.
    for (const char* tool : {"Xvfb", "import"})
        if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    Xvfb server;
    ASSERT_TRUE(server.Start("640x480x24")) << "Xvfb did not start";
    // Has to come before the first device is created: the check below expects the layer to have
    // found this display and not to be headless.
    server.MakeCurrent();
    // As the engine does: the availability probe runs before any window exists,
    // with nothing asked of the window layer first.
    ID3D10Device* probe = nullptr;
    ASSERT_EQ(S_OK, D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION, &probe));
    probe->Release();
    ASSERT_FALSE(VeWin32IsHeadless());

    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = Procedure;
    wc.lpszClassName = "D3D10WindowTest";
    ASSERT_NE(0, RegisterClassExA(&wc));
    const int w = 160, h = 120;
    RECT frame = {0, 0, w, h};
    // Grows the wanted client area to the outer window size, so that the client area matches the
    // 160x120 back buffer. The left and top edges can become negative, which is why the window
    // size is taken as a difference.
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window = CreateWindowExA(0, "D3D10WindowTest", "present", WS_OVERLAPPEDWINDOW, 0, 0, frame.right - frame.left,
                                  frame.bottom - frame.top, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    ShowWindow(window, SW_SHOW);
    PumpMessages(200);

    // With a display, the output's modes are the display's.
    ComPtr<IDXGIFactory> factory;
    ASSERT_EQ(S_OK, CreateDXGIFactory(__uuidof(IDXGIFactory), (void**)factory.out()));
    ComPtr<IDXGIAdapter> adapter;
    ComPtr<IDXGIOutput> output;
    ASSERT_EQ(S_OK, factory->EnumAdapters(0, adapter.out()));
    ASSERT_EQ(S_OK, adapter->EnumOutputs(0, output.out()));
    UINT count = 0;
    // Called twice: with no array it only reports the count, then it fills an array of that size.
    ASSERT_EQ(S_OK, output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &count, nullptr));
    std::vector<DXGI_MODE_DESC> modes(count);
    ASSERT_EQ(S_OK, output->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &count, modes.data()));
    ASSERT_GE(count, 1u);
    // A list shorter than the built-in default one shows that the modes came from the display. The
    // last entry must be the 640x480 the server was started with.
    EXPECT_LT(count, VeD3D10Hooks::GetDefaultDisplayModes().size());
    EXPECT_EQ(640u, modes.back().Width);
    EXPECT_EQ(480u, modes.back().Height);

    DXGI_SWAP_CHAIN_DESC desc = {};
    desc.BufferDesc = {w, h, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
                       DXGI_MODE_SCALING_UNSPECIFIED};
    desc.SampleDesc = {4, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 1;
    desc.OutputWindow = window;
    desc.Windowed = TRUE;
    ComPtr<IDXGISwapChain> chain;
    ComPtr<ID3D10Device> device;
    ASSERT_EQ(S_OK, D3D10CreateDeviceAndSwapChain(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION,
                                                  &desc, chain.out(), device.out()));
    // Top half red, bottom half blue, resolved into the 4x back buffer's place.
    std::vector<unsigned char> texels((size_t)w * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* t = &texels[((size_t)y * w + x) * 4];
            // Rows 0 to 59 become red and rows 60 to 119 blue. These texels are uploaded further
            // down, for the single-sampled chain; the 4x chain is cleared to green.
            t[0] = y < h / 2 ? 255 : 0;
            t[2] = y < h / 2 ? 0 : 255;
            t[3] = 255;
        }
    ComPtr<ID3D10Texture2D> back;
    ASSERT_EQ(S_OK, chain->GetBuffer(0, __uuidof(ID3D10Texture2D), (void**)back.out()));
    ComPtr<ID3D10RenderTargetView> rtv;
    ASSERT_EQ(S_OK, device->CreateRenderTargetView(back, nullptr, rtv.out()));
    const FLOAT green[4] = {0, 1, 0, 1};
    // A plain clear is enough for the 4x buffer. CopyResource needs equal sample counts, so a
    // single-sampled picture could not be copied into it.
    device->ClearRenderTargetView(rtv, green);
    EXPECT_EQ(S_OK, chain->Present(1, 0));
    PumpMessages(100);
    // The screen as the X server shows it, as raw RGB.
    auto screenshot = [&]() {
        // The process id in the name keeps test runs going on at the same time from overwriting
        // each other's screenshot.
        std::string path = ::testing::TempDir() + "/velko_d3d10_present_" + std::to_string(getpid()) + ".rgb";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = Spawn({"import", "-display", server.display, "-window", "root", "-depth", "8", "rgb:" + path},
                          &actions);
        posix_spawn_file_actions_destroy(&actions);
        // Starts as a failure, so a child that could not be spawned is treated like one that
        // exited with an error.
        int status = -1;
        if (pid > 0) waitpid(pid, &status, 0);
        std::ifstream in(path, std::ios::binary);
        std::vector<unsigned char> screen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::remove(path.c_str());
        // A failed tool or a file of any size but 640 * 480 * 3 = 921,600 bytes gives an empty
        // vector. Callers must check for that before taking a pixel from it.
        if (status != 0 || screen.size() != (size_t)640 * 480 * 3) screen.clear();
        return screen;
    };
    POINT origin = {0, 0};
    // The screenshot covers the whole root window, so client coordinates have to be moved by the
    // place of the client area on the screen.
    ClientToScreen(window, &origin);
    auto pixel = [&](const std::vector<unsigned char>& screen, int x, int y) {
        // With the client area at (10, 20), pixel (3, 3) is screen pixel (13, 23) and starts at
        // byte (23 * 640 + 13) * 3 = 44,199.
        return &screen[((size_t)(origin.y + y) * 640 + origin.x + x) * 3];
    };
    std::vector<unsigned char> resolved = screenshot();
    ASSERT_FALSE(resolved.empty()) << "import failed";
    EXPECT_EQ(0, pixel(resolved, 3, 3)[0]);
    EXPECT_EQ(255, pixel(resolved, 3, 3)[1]);

    // The same frame single-sampled, through a second swap chain of the device.
    desc.SampleDesc = {1, 0};
    ComPtr<IDXGISwapChain> plain;
    ASSERT_EQ(S_OK, factory->CreateSwapChain(device, &desc, plain.out()));
    ComPtr<ID3D10Texture2D> plainBack;
    ASSERT_EQ(S_OK, plain->GetBuffer(0, __uuidof(ID3D10Texture2D), (void**)plainBack.out()));
    D3D10_TEXTURE2D_DESC td = D3D10Test::Desc2D(w, h, DXGI_FORMAT_R8G8B8A8_UNORM);
    // An immutable texture gets its contents at creation and cannot be written later, so the
    // initial data is required. Its row pitch is 160 * 4 = 640 bytes.
    td.Usage = D3D10_USAGE_IMMUTABLE;
    D3D10_SUBRESOURCE_DATA init = {texels.data(), w * 4, 0};
    ComPtr<ID3D10Texture2D> halves;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&td, &init, halves.out()));
    device->CopyResource(plainBack, halves);
    EXPECT_EQ(S_OK, plain->Present(0, 0));
    PumpMessages(200);

    std::vector<unsigned char> screen = screenshot();
    ASSERT_FALSE(screen.empty()) << "import failed";
    // Rows 30 and 90 are the middles of the two halves, well away from the border between them. A
    // picture presented upside down would swap the two colours.
    const unsigned char* top = pixel(screen, w / 2, h / 4);
    const unsigned char* bottom = pixel(screen, w / 2, 3 * h / 4);
    EXPECT_EQ(255, top[0]);
    EXPECT_EQ(0, top[2]);
    EXPECT_EQ(0, bottom[0]);
    EXPECT_EQ(255, bottom[2]);

    // The buffers and the view go before their chains, the chains before the device, and the
    // window last, when no chain presents to it any more. The server was declared first, so it
    // outlives the COM objects still held here.
    plainBack.reset();
    back.reset();
    rtv.reset();
    plain.reset();
    chain.reset();
    device.reset();
    DestroyWindow(window);
}

}  // namespace
