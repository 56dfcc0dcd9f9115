// Window classes, creation and geometry, the message queue and default handling.
#include <SDL.h>
#include "win32_fixture.h"

namespace {

// Shared by window creation and AdjustWindowRect below, since the frame size depends on the style
// and the two must agree.
const DWORD kWindowed = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;

// The pinning an application does to get an exact client size: frame = outer - client.
bool PinClient(HWND h, UINT m, LPARAM l, LONG cw, LONG ch, LRESULT* r) {
    if (m != WM_GETMINMAXINFO) return false;
    RECT wr, cr;
    GetWindowRect(h, &wr);
    GetClientRect(h, &cr);
    // During creation the window has no size yet, so no frame can be measured. Returning false
    // leaves the message unhandled and the limits untouched.
    if (wr.left == 0 && wr.top == 0 && wr.right == 0 && wr.bottom == 0) return false;
    auto* mmi = reinterpret_cast<MINMAXINFO*>(l);
    // A client rectangle starts at 0, 0, so its right and bottom are its size. With an outer width
    // of 800 and a client width of 784, fw is 16 and a wanted client width of 800 needs an outer
    // width of 816.
    LONG fw = wr.right - wr.left - cr.right, fh = wr.bottom - wr.top - cr.bottom;
    // Equal minimum and maximum leave one permitted size, whatever size is asked for.
    mmi->ptMinTrackSize = mmi->ptMaxTrackSize = POINT{cw + fw, ch + fh};
    *r = 0;
    return true;
}

}  // namespace

TEST_F(Win32Test, ClassRegistrationAndUnknownClass) {
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "test";  // class names ignore case
    // Registration returns 0 on failure. The name clashes with a class that is already registered
    // and differs only in case.
    EXPECT_EQ(RegisterClassExA(&wc), 0);
    wc.lpszClassName = "OTHER";
    // The name is new this time, so the refusal comes from the wrong structure size.
    wc.cbSize = 0;
    EXPECT_EQ(RegisterClassExA(&wc), 0);
    EXPECT_EQ(CreateWindowExA(0, "NOPE", "", kWindowed, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_NE(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(100)), nullptr);
    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

TEST_F(Win32Test, CreationAsksSizeLimitsFirstWithAnEmptyRectangleThenPinsTheClientSize) {
    std::vector<RECT> seen;
    handler = [&](HWND h, UINT m, WPARAM, LPARAM l, LRESULT* r) {
        if (m == WM_GETMINMAXINFO) {
            RECT wr;
            GetWindowRect(h, &wr);
            // Recorded before PinClient runs, so seen holds the rectangle the pinning had to work
            // with.
            seen.push_back(wr);
        }
        return PinClient(h, m, l, 800, 600, r);
    };
    HWND w = MakeWindow(kWindowed, 800, 600);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].right - seen[0].left, 0);
    RECT cr;
    GetClientRect(w, &cr);
    EXPECT_LT(cr.right, 800);  // the frame is inside the requested outer size for now
    // SWP_NOSIZE is not given, so this really asks for a size of 0 by 0. The limits are asked for
    // again, now with a measurable frame, and the pinned minimum raises the result to an 800 by
    // 600 client.
    ASSERT_TRUE(SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE));
    GetClientRect(w, &cr);
    EXPECT_EQ(cr.right, 800);
    EXPECT_EQ(cr.bottom, 600);

    RECT adjusted = {0, 0, 800, 600};
    AdjustWindowRect(&adjusted, kWindowed, FALSE);
    RECT wr;
    GetWindowRect(w, &wr);
    // AdjustWindowRect works out the frame from the style alone, which checks PinClient's measured
    // frame by a second route.
    EXPECT_EQ(wr.right - wr.left, adjusted.right - adjusted.left);
    EXPECT_EQ(wr.bottom - wr.top, adjusted.bottom - adjusted.top);

    SDL_Window* sdl = VeWin32GetSDLWindow(w);
    ASSERT_NE(sdl, nullptr);
    int sw = 0, sh = 0;
    SDL_GetWindowSize(sdl, &sw, &sh);
    // The SDL window has the client size, not the outer size with the frame.
    EXPECT_EQ(sw, 800);
    EXPECT_EQ(sh, 600);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL);
    EXPECT_TRUE(VeWin32IsHeadless());

    // Client and screen coordinates differ by the client origin.
    POINT p = {10, 20};
    ClientToScreen(w, &p);
    // The adjusted rectangle began at 0, 0, so its left is minus the left border width. With a
    // border of 8 and a window at 100, the client origin is 100 + 8 and the point lands at 118.
    EXPECT_EQ(p.x, wr.left - adjusted.left + 10);
    EXPECT_EQ(p.y, wr.top - adjusted.top + 20);
    ScreenToClient(w, &p);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 20);
}

TEST_F(Win32Test, PopupWindowHasNoFrameAndVisibleWindowTakesTheFocus) {
    HWND w = MakeWindow(WS_POPUP | WS_VISIBLE, 320, 200);
    RECT wr, cr;
    GetWindowRect(w, &wr);
    GetClientRect(w, &cr);
    EXPECT_EQ(wr.right - wr.left, 320);
    EXPECT_EQ(cr.right, 320);
    EXPECT_EQ(cr.bottom, 200);
    EXPECT_EQ(GetFocus(), w);
    // Created without WS_VISIBLE, so it leaves the focus alone until ShowWindow.
    HWND hidden = MakeWindow(WS_CAPTION, 100, 100);
    EXPECT_EQ(GetFocus(), w);
    ShowWindow(hidden, SW_SHOW);
    EXPECT_EQ(GetFocus(), hidden);
    // SetFocus returns the window that had the focus before.
    EXPECT_EQ(SetFocus(w), hidden);
}

TEST_F(Win32Test, RetrievalOrderPostedThenQuitThenPaint) {
    HWND w = MakeWindow();
    MSG m;
    // A freshly shown window needs painting; the paint stays until it is validated.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_PAINT);
    // PM_REMOVE does not take a paint request away; it is derived from the invalid area and comes
    // back until ValidateRect clears that.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_PAINT);
    ValidateRect(w, nullptr);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));

    InvalidateRect(w, nullptr, FALSE);
    // Posted before the other messages yet retrieved after them: quit is handed out only once the
    // posted messages are gone, and the paint comes after both.
    PostQuitMessage(3);
    PostMessageA(w, WM_USER + 1, 7, 8);
    // With a null window the message belongs to the thread and is retrieved with a null hwnd.
    PostMessageA(nullptr, WM_USER + 2, 0, 0);
    // A handle that names no window is refused, and nothing joins the queue.
    EXPECT_FALSE(PostMessageA(reinterpret_cast<HWND>(0x999), WM_USER, 0, 0));

    // PM_NOREMOVE only looks, so the next call has to return the same message.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, (UINT)WM_USER + 1);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_USER + 1);
    EXPECT_EQ(m.hwnd, w);
    EXPECT_EQ(m.wParam, 7u);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_USER + 2);
    EXPECT_EQ(m.hwnd, nullptr);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_QUIT);
    EXPECT_EQ(m.wParam, 3u);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_PAINT);

    // UpdateWindow paints synchronously only when something is invalid.
    received.clear();
    // The window is still invalid from InvalidateRect. The first call paints and leaves nothing
    // invalid, so the second one sends no message.
    UpdateWindow(w);
    UpdateWindow(w);
    int paints = 0;
    for (auto& r : received) paints += r.msg == WM_PAINT;
    EXPECT_EQ(paints, 1);
}

TEST_F(Win32Test, GetMessageReturnsFalseOnQuit) {
    MakeWindow();
    PostMessageA(nullptr, WM_USER, 0, 0);
    PostQuitMessage(0);
    MSG m;
    EXPECT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, (UINT)WM_USER);
    // The new window still needs painting, but quit ranks ahead of paint and ends the loop first.
    EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, (UINT)WM_QUIT);
}

TEST_F(Win32Test, CloseDestroysAndDropsQueuedMessages) {
    HWND w = MakeWindow();
    // Returning false leaves default handling in place, and it is this that turns WM_CLOSE into
    // destruction and so brings on WM_DESTROY.
    handler = [](HWND, UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m == WM_DESTROY) PostQuitMessage(0);
        return false;
    };
    VeWin32InjectClose(w);
    // Queued behind the close. Handling the close destroys the window and drops this message, so
    // quit is the only one left to follow.
    PostMessageA(w, WM_USER, 0, 0);
    auto msgs = Drain();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].message, (UINT)WM_CLOSE);
    EXPECT_EQ(msgs[1].message, (UINT)WM_QUIT);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(VeWin32GetSDLWindow(w), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(Win32Test, SdlQuitAndWindowCloseBecomeWmClose) {
    HWND w = MakeWindow();
    SDL_Event e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = SDL_GetWindowID(VeWin32GetSDLWindow(w));
    SDL_PushEvent(&e);
    SDL_Event q = {};
    q.type = SDL_QUIT;
    // SDL_QUIT names no window, unlike the close event above.
    SDL_PushEvent(&q);
    auto msgs = Drain();
    ASSERT_EQ(msgs.size(), 1u);  // the second close went with the window
    EXPECT_EQ(msgs[0].message, (UINT)WM_CLOSE);
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(Win32Test, DefaultSystemCommandsAndAltF4) {
    HWND w = MakeWindow();
    // The screen saver command is swallowed by default handling: it is counted, and the window
    // lives on.
    SendMessageA(w, WM_SYSCOMMAND, SC_SCREENSAVE, 0);
    EXPECT_EQ(VeWin32DefaultHandledCount(WM_SYSCOMMAND), 1u);
    EXPECT_TRUE(IsWindow(w));
    // Bit 29 is the context bit that says Alt is held. The close runs inside SendMessageA, so the
    // window is gone when the call returns.
    SendMessageA(w, WM_SYSKEYDOWN, VK_F4, 1 << 29);
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(Win32Test, TranslateMessagePutsTheCharacterNext) {
    HWND w = MakeWindow();
    Drain();
    VeWin32InjectKey('Q', true);
    // Already queued before the key is translated, yet WM_CHAR must come out ahead of it;
    // appending the character at the end of the queue would fail here.
    PostMessageA(w, WM_USER, 0, 0);
    auto msgs = Drain(true);
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(msgs[0].message, (UINT)WM_KEYDOWN);
    EXPECT_EQ(msgs[1].message, (UINT)WM_CHAR);
    EXPECT_EQ(msgs[1].wParam, (WPARAM)'q');
    EXPECT_EQ(msgs[2].message, (UINT)WM_USER);
}

TEST_F(Win32Test, DesktopMetricsAndMessageBoxNeverBlocks) {
    // A null window asks for the whole screen, so its size must agree with the system metrics.
    HDC dc = GetDC(nullptr);
    EXPECT_GT(GetDeviceCaps(dc, HORZRES), 0);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), GetSystemMetrics(SM_CYSCREEN));
    ReleaseDC(nullptr, dc);

    // The box is recorded and answered with IDOK at once. Records stay until
    // VeWin32ClearMessageBoxes.
    EXPECT_EQ(MessageBoxA(nullptr, "body", "head", MB_OK), IDOK);
    ASSERT_EQ(VeWin32MessageBoxes().size(), 1u);
    EXPECT_EQ(VeWin32MessageBoxes()[0].caption, "head");
    EXPECT_EQ(VeWin32MessageBoxes()[0].text, "body");
    VeWin32ClearMessageBoxes();
    EXPECT_TRUE(VeWin32MessageBoxes().empty());
}

namespace {
int ctrlCalls = 0;
// FALSE hands the event to the next handler, while TRUE from Handles below ends the chain.
BOOL WINAPI Passes(DWORD) { ++ctrlCalls; return FALSE; }
BOOL WINAPI Handles(DWORD) { ++ctrlCalls; return TRUE; }
}  // namespace

TEST_F(Win32Test, ConsoleCallsAndControlHandlerChain) {
    EXPECT_TRUE(AllocConsole());
    // A process has at most one console, so a second request fails.
    EXPECT_FALSE(AllocConsole());
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    ASSERT_TRUE(GetConsoleScreenBufferInfo(out, &info));
    info.dwSize.Y = 500;
    EXPECT_TRUE(SetConsoleScreenBufferSize(out, info.dwSize));
    ASSERT_TRUE(GetConsoleScreenBufferInfo(out, &info));
    EXPECT_EQ(info.dwSize.Y, 500);
    // The input handle has no screen buffer to describe.
    EXPECT_FALSE(GetConsoleScreenBufferInfo(GetStdHandle(STD_INPUT_HANDLE), &info));

    ctrlCalls = 0;
    SetConsoleCtrlHandler(Handles, TRUE);
    SetConsoleCtrlHandler(Passes, TRUE);
    EXPECT_TRUE(VeWin32RaiseConsoleCtrlEvent(CTRL_CLOSE_EVENT));  // newest first, then the next
    // Passes was added last and runs first, then Handles. In the opposite order Handles would end
    // the chain and the count would be 1.
    EXPECT_EQ(ctrlCalls, 2);
    SetConsoleCtrlHandler(Handles, FALSE);
    // Only Passes is left, so no handler claims the event and the call reports FALSE.
    EXPECT_FALSE(VeWin32RaiseConsoleCtrlEvent(CTRL_CLOSE_EVENT));
    EXPECT_TRUE(FreeConsole());
}
