// A fresh window layer per test, with a window class whose procedure records
// every message it receives.
#pragma once
#include <gtest/gtest.h>
#include <functional>
#include <vector>
#include <windows.h>
#include "velko_win32/native.h"

// Gives each test a reset window layer and the "TEST" window class, and logs what its windows
// receive. Proc stores each message in the static list first, then offers it to handler, and falls
// back to DefWindowProcA. SetUp registers the class, so it must run before MakeWindow; Drain
// dispatches queued messages back into Proc.
struct RecordedMessage {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

class Win32Test : public ::testing::Test {
public:
    static std::vector<RecordedMessage> received;
    // Runs before the default handling; return true to swallow the message.
    static std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> handler;

    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        received.push_back({h, m, w, l});
        LRESULT r = 0;
        // A handler that swallows a message without writing the result makes Proc return 0.
        if (handler && handler(h, m, w, l, &r)) return r;
        return DefWindowProcA(h, m, w, l);
    }

protected:
    void SetUp() override {
        VeWin32Reset();
        received.clear();
        handler = nullptr;
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof(wc);
        wc.style = CS_OWNDC;
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "TEST";
        ASSERT_NE(RegisterClassExA(&wc), 0);
    }
    void TearDown() override {
        // Cleared before the reset, so messages sent while windows go down cannot reach a lambda
        // that captured locals of the finished test.
        handler = nullptr;
        VeWin32Reset();
    }

    HWND MakeWindow(DWORD style = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX,
                    int w = 640, int h = 480) {
        HWND wnd = CreateWindowExA(0, "TEST", "title", style, CW_USEDEFAULT, 0, w, h, nullptr, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
        EXPECT_NE(wnd, nullptr);
        return wnd;
    }

    // Retrieves every pending queued message (not paints), dispatching each.
    std::vector<MSG> Drain(bool translate = false) {
        std::vector<MSG> out;
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            // Windows keeps reporting WM_PAINT until the region is validated, so without this the
            // loop would not end.
            if (m.message == WM_PAINT) {
                ValidateRect(m.hwnd, nullptr);
                continue;
            }
            out.push_back(m);
            if (m.message == WM_QUIT) break;
            if (translate) TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        return out;
    }
};
