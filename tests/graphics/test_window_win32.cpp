// The Win32 window manager on the headless window layer: creation, the key
// translation, input arriving as engine events, the hook, the cursor, the
// console and the message loop.
#include "window_fixture.h"

namespace {

// gtest builds a new fixture for each test and destroys it after TearDown, so the listener starts
// empty and is still alive while the manager shuts down.
class Win32ManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The reset comes before Install so that the manager starts on a layer without leftovers
        // from an earlier test.
        VeWin32Reset();
        manager = TestWindowManager::Install();
        manager->AddInputListener(&listener);
    }
    void TearDown() override
    {
        // The manager goes first, while the layer it was created on still has its state.
        VeWindowManager::ShutDown();
        VeWin32Reset();
    }
    // Returns what CreateMainWindow returns, which is false when the test makes the device step
    // fail. Tests that convert between relative and pixel positions rely on the 640 by 480
    // default.
    bool Open(uint32_t w = 640, uint32_t h = 480, bool fullScreen = false, bool console = false)
    {
        VeDisplaySettings s;
        s.windowWidth = w;
        s.windowHeight = h;
        s.fullScreen = fullScreen;
        return manager->CreateMainWindow(s, console, true);
    }
    // Retrieves and dispatches what is queued, as the loop would, without painting.
    void Pump()
    {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        {
            // The quit message belongs to no window, so there is nothing to dispatch. PM_REMOVE
            // has already taken it off the queue, so a loop run afterwards would not see it.
            if (m.message == WM_QUIT) break;
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    // Queues a press and a release. Tests run Pump or the message loop before they look at what
    // the listener recorded.
    void Tap(UINT vk)
    {
        VeWin32InjectKey(vk, true);
        VeWin32InjectKey(vk, false);
    }

    TestWindowManager* manager = nullptr;
    RecordingListener listener;
};

}  // namespace

TEST_F(Win32ManagerTest, WindowHasTheExactClientSizeTitleAndClass)
{
    ASSERT_TRUE(Open(800, 600));
    HWND w = manager->GetWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(manager->deviceWindow, w);
    EXPECT_EQ(manager->deviceInstance, GetModuleHandleA(nullptr));
    RECT cr;
    // A client rectangle starts at 0,0, so right and bottom are the width and height themselves.
    GetClientRect(w, &cr);
    EXPECT_EQ(cr.right, 800);
    EXPECT_EQ(cr.bottom, 600);
    char title[64];
    GetWindowTextA(w, title, sizeof(title));
    EXPECT_STREQ(title, "Velko 3");
    EXPECT_EQ(manager->GetWindowID(), (uint32_t)reinterpret_cast<uintptr_t>(w));
    EXPECT_NE(manager->GetHook(), nullptr);
    EXPECT_EQ(GetFocus(), w);

    // The size limits pin the outer size to the client size plus the frame.
    RECT wr;
    GetWindowRect(w, &wr);
    // SendMessageA calls the window procedure directly, so the structure is filled in when it
    // returns. The width is compared with the minimum and the height with the maximum, which
    // touches both limits and both axes.
    MINMAXINFO mmi = {};
    SendMessageA(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    EXPECT_EQ(mmi.ptMinTrackSize.x, wr.right - wr.left);
    EXPECT_EQ(mmi.ptMaxTrackSize.y, wr.bottom - wr.top);
    // The frame makes the outer width larger than 800, so the comparisons above cannot pass by
    // reporting the client size.
    EXPECT_GT(wr.right - wr.left, 800);

    // The class is registered under its name.
    WNDCLASSEXA again = {};
    // A class name that is already taken cannot be registered again, so the 0 returned below shows
    // that creating the window registered it.
    again.cbSize = sizeof(again);
    again.lpfnWndProc = VeWin32WindowManager::WindowProc;
    again.lpszClassName = "VELKO3";
    EXPECT_EQ(RegisterClassExA(&again), 0);
}

TEST_F(Win32ManagerTest, FullScreenWindowHasNoFrameAndNoConsole)
{
    // A console is asked for here, and the last check shows that full screen overrides the
    // request. Outer and client width are both 1024, which leaves no room for a frame.
    ASSERT_TRUE(Open(1024, 768, true, true));
    RECT wr, cr;
    GetWindowRect(manager->GetWindow(), &wr);
    GetClientRect(manager->GetWindow(), &cr);
    EXPECT_EQ(wr.right - wr.left, 1024);
    EXPECT_EQ(cr.right, 1024);
    EXPECT_EQ(cr.bottom, 768);
    EXPECT_FALSE(manager->IsConsoleAllocated());
}

TEST_F(Win32ManagerTest, DeviceFailureKeepsTheWindowAndInstallsNoHook)
{
    // Creation reports failure, but the window made before the device step stays, so a caller that
    // gets false still has a window to deal with.
    manager->deviceResult = false;
    EXPECT_FALSE(Open());
    EXPECT_TRUE(IsWindow(manager->GetWindow()));
    EXPECT_EQ(manager->GetHook(), nullptr);
}

TEST(Win32KeyTranslation, VirtualKeysToEngineKeys)
{
    // Left and right Shift and Control fold into one engine key each, but VK_LMENU and VK_RMENU
    // keep their own codes, 0xA4 and 0xA5. VK_F13 likewise comes back as its own value, 124: a
    // code without an engine key passes through unchanged.
    const struct
    {
        WPARAM vk;
        int32_t key;
    } rows[] = {
        {VK_BACK, VeKeyEvent::KEY_BACKSPACE}, {VK_TAB, VeKeyEvent::KEY_TAB}, {VK_RETURN, VeKeyEvent::KEY_ENTER},
        {VK_SHIFT, VeKeyEvent::KEY_SHIFT}, {VK_LSHIFT, VeKeyEvent::KEY_SHIFT}, {VK_RSHIFT, VeKeyEvent::KEY_SHIFT},
        {VK_CONTROL, VeKeyEvent::KEY_CONTROL}, {VK_LCONTROL, VeKeyEvent::KEY_CONTROL},
        {VK_RCONTROL, VeKeyEvent::KEY_CONTROL}, {VK_MENU, VeKeyEvent::KEY_ALT}, {VK_LMENU, 0xA4}, {VK_RMENU, 0xA5},
        {VK_PAUSE, VeKeyEvent::KEY_PAUSE}, {VK_CAPITAL, VeKeyEvent::KEY_CAPS_LOCK},
        {VK_ESCAPE, VeKeyEvent::KEY_ESCAPE}, {VK_SPACE, VeKeyEvent::KEY_SPACE},
        {VK_PRIOR, VeKeyEvent::KEY_PAGE_UP}, {VK_NEXT, VeKeyEvent::KEY_PAGE_DOWN}, {VK_END, VeKeyEvent::KEY_END},
        {VK_HOME, VeKeyEvent::KEY_HOME}, {VK_LEFT, VeKeyEvent::KEY_LEFT}, {VK_UP, VeKeyEvent::KEY_UP},
        {VK_RIGHT, VeKeyEvent::KEY_RIGHT}, {VK_DOWN, VeKeyEvent::KEY_DOWN},
        {VK_PRINT, VeKeyEvent::KEY_PRINTSCREEN}, {VK_SNAPSHOT, VeKeyEvent::KEY_PRINTSCREEN},
        {VK_INSERT, VeKeyEvent::KEY_INSERT}, {VK_DELETE, VeKeyEvent::KEY_DELETE}, {VK_LWIN, VeKeyEvent::KEY_META},
        {VK_RWIN, VeKeyEvent::KEY_META}, {VK_NUMPAD0, VeKeyEvent::KEY_NUMPAD0}, {VK_NUMPAD9, VeKeyEvent::KEY_NUMPAD9},
        {VK_MULTIPLY, VeKeyEvent::KEY_MULTIPLY}, {VK_ADD, VeKeyEvent::KEY_ADD},
        {VK_SUBTRACT, VeKeyEvent::KEY_SUBTRACT}, {VK_DECIMAL, VeKeyEvent::KEY_DECIMAL},
        {VK_DIVIDE, VeKeyEvent::KEY_DIVIDE}, {VK_F1, VeKeyEvent::KEY_F1}, {VK_F12, VeKeyEvent::KEY_F12},
        {VK_F13, 124}, {VK_NUMLOCK, VeKeyEvent::KEY_NUM_LOCK}, {VK_SCROLL, VeKeyEvent::KEY_SCROLL_LOCK},
        {VK_OEM_1, VeKeyEvent::KEY_SEMICOLON}, {VK_OEM_PLUS, VeKeyEvent::KEY_PLUS},
        {VK_OEM_COMMA, VeKeyEvent::KEY_COMMA}, {VK_OEM_MINUS, VeKeyEvent::KEY_MINUS},
        {VK_OEM_PERIOD, VeKeyEvent::KEY_PERIOD}, {VK_OEM_2, VeKeyEvent::KEY_SLASH},
        {VK_OEM_3, VeKeyEvent::KEY_TILDE}, {VK_OEM_4, VeKeyEvent::KEY_LEFT_BRACKET},
        {VK_OEM_5, VeKeyEvent::KEY_BACKSLASH}, {VK_OEM_6, VeKeyEvent::KEY_RIGHT_BRACKET},
        {VK_OEM_7, VeKeyEvent::KEY_QUOTE}, {'A', VeKeyEvent::KEY_A}, {'Z', VeKeyEvent::KEY_Z},
        {'0', VeKeyEvent::KEY_0}, {'9', VeKeyEvent::KEY_9},
    };
    for (auto& r : rows) EXPECT_EQ(VeWin32WindowManager::TranslateVirtualKey(r.vk), r.key) << "vk " << r.vk;
    // Virtual codes in a run are 1 apart, while the engine's are 0x10000 apart. For n = 3,
    // VK_NUMPAD0 + 3 must become KEY_NUMPAD0 + 0x30000, so adding a plain offset would give the
    // wrong key.
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(VeWin32WindowManager::TranslateVirtualKey(VK_NUMPAD0 + n), VeKeyEvent::KEY_NUMPAD0 + (n << 16));
    for (int n = 0; n < 12; ++n)
        EXPECT_EQ(VeWin32WindowManager::TranslateVirtualKey(VK_F1 + n), VeKeyEvent::KEY_F1 + (n << 16));
}

TEST_F(Win32ManagerTest, KeysArriveWithCharactersAndModifiers)
{
    ASSERT_TRUE(Open());
    // Handles the messages left by creating the window. The listener is not cleared afterwards, so
    // the exact count below also requires that creation records no input.
    Pump();
    Tap('A');
    VeWin32InjectKey(VK_SHIFT, true);
    Tap('A');
    VeWin32InjectKey(VK_SHIFT, false);
    Tap(VK_CAPITAL);
    Tap('A');
    Tap(VK_CAPITAL);
    VeWin32InjectKey(VK_CONTROL, true);
    VeWin32InjectKey(VK_MENU, true);
    VeWin32InjectKey(VK_F13, true);
    VeWin32InjectKey(VK_F13, true);  // auto-repeat: a second press
    VeWin32InjectKey(VK_CONTROL, false);
    VeWin32InjectKey(VK_MENU, false);
    VeWin32InjectKey(VK_F13, false);
    Pump();

    auto& s = listener.seen;
    // The taps and single injections add up as 2 + 4 + 2 + 2 + 2 + 7 = 19. The assertion stops the
    // test here on a mismatch, because the loop below indexes by the expected rows.
    ASSERT_EQ(s.size(), 19u);
    const int shift = VeKeyEvent::MODIFIER_SHIFT, alt = VeKeyEvent::MODIFIER_ALT, ctrl = VeKeyEvent::MODIFIER_CTRL;
    // Modifiers describe the state after the event: pressing Shift already reports shift, and
    // releasing it reports 0. Caps Lock turns 'a' into 'A' without setting a modifier. When
    // Control is released with Alt still down, alt alone remains. A keyChar of -1 means no
    // character.
    const SeenEvent expected[] = {
        {'p', 'A', 'a', 0, 0, 0},
        {'r', 'A', -1, 0, 0, 0},  // a released key produces no character
        {'p', VeKeyEvent::KEY_SHIFT, -1, shift, 0, 0},
        {'p', 'A', 'A', shift, 0, 0},
        {'r', 'A', -1, shift, 0, 0},
        {'r', VeKeyEvent::KEY_SHIFT, -1, 0, 0, 0},
        {'p', VeKeyEvent::KEY_CAPS_LOCK, -1, 0, 0, 0},
        {'r', VeKeyEvent::KEY_CAPS_LOCK, -1, 0, 0, 0},
        {'p', 'A', 'A', 0, 0, 0},
        {'r', 'A', -1, 0, 0, 0},
        {'p', VeKeyEvent::KEY_CAPS_LOCK, -1, 0, 0, 0},
        {'r', VeKeyEvent::KEY_CAPS_LOCK, -1, 0, 0, 0},
        {'p', VeKeyEvent::KEY_CONTROL, -1, ctrl, 0, 0},
        {'p', VeKeyEvent::KEY_ALT, -1, ctrl | alt, 0, 0},
        {'p', 124, -1, ctrl | alt, 0, 0},
        {'p', 124, -1, ctrl | alt, 0, 0},
        {'r', VeKeyEvent::KEY_CONTROL, -1, alt, 0, 0},
        {'r', VeKeyEvent::KEY_ALT, -1, 0, 0, 0},
        {'r', 124, -1, 0, 0, 0},
    };
    for (size_t i = 0; i < sizeof(expected) / sizeof(expected[0]); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(s[i].what, expected[i].what);
        EXPECT_EQ(s[i].key, expected[i].key);
        EXPECT_EQ(s[i].keyChar, expected[i].keyChar);
        EXPECT_EQ(s[i].modifiers, expected[i].modifiers);
    }
}

TEST_F(Win32ManagerTest, WheelButtonsAndCapture)
{
    ASSERT_TRUE(Open());
    HWND w = manager->GetWindow();
    Pump();
    listener.seen.clear();
    // The size of the turn does not matter, just its sign: 360 is three notches of 120 but gives
    // one wheel-up event. The three turns therefore give three presses and no releases.
    for (int delta : {120, 360, -120})
        VeWin32InjectMouseWheel(w, delta);
    PostMessageA(w, WM_MOUSEWHEEL, 0, 0);  // no turn: no event
    Pump();
    ASSERT_EQ(listener.seen.size(), 3u);
    const int32_t wheel[] = {VeKeyEvent::KEY_MOUSE_WHEEL_UP, VeKeyEvent::KEY_MOUSE_WHEEL_UP,
                             VeKeyEvent::KEY_MOUSE_WHEEL_DOWN};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(listener.seen[i].what, 'p');
        EXPECT_EQ(listener.seen[i].key, wheel[i]);
        EXPECT_EQ(listener.seen[i].keyChar, -1);
    }

    const struct
    {
        int button;
        int32_t key;
    } buttons[] = {{0, VeKeyEvent::KEY_MOUSE_LEFT}, {1, VeKeyEvent::KEY_MOUSE_RIGHT}, {2, VeKeyEvent::KEY_MOUSE_MIDDLE}};
    // Each round records four events: Shift down, button down, button up, Shift up. The button's
    // own events are therefore at 1 and 2.
    for (auto& b : buttons)
    {
        listener.seen.clear();
        VeWin32InjectKey(VK_SHIFT, true);
        VeWin32InjectMouseButton(w, b.button, true);
        // The capture is taken when the window handles the press, so the press has to be
        // dispatched before GetCapture is checked. The capture lets the window hear of a release
        // outside its area.
        Pump();
        EXPECT_EQ(GetCapture(), w);
        VeWin32InjectMouseButton(w, b.button, false);
        VeWin32InjectKey(VK_SHIFT, false);
        Pump();
        EXPECT_EQ(GetCapture(), nullptr);
        ASSERT_EQ(listener.seen.size(), 4u);
        EXPECT_EQ(listener.seen[1].what, 'p');
        EXPECT_EQ(listener.seen[1].key, b.key);
        EXPECT_EQ(listener.seen[1].keyChar, -1);
        EXPECT_EQ(listener.seen[1].modifiers, VeKeyEvent::MODIFIER_SHIFT);
        EXPECT_EQ(listener.seen[2].what, 'r');
        EXPECT_EQ(listener.seen[2].key, b.key);
    }
}

TEST_F(Win32ManagerTest, MouseMovesAndCursorPosition)
{
    ASSERT_TRUE(Open());
    HWND w = manager->GetWindow();
    Pump();
    listener.seen.clear();
    // On the 640 by 480 client area, 0.5 and 0.25 become 320 and 120. This also queues a mouse
    // move, which stays undelivered until the Pump further down.
    manager->SetMousePositionRelative(0.5f, 0.25f);
    int32_t x = -1, y = -1;
    manager->GetMousePosition(&x, &y);
    EXPECT_EQ(x, 320);
    EXPECT_EQ(y, 120);
    // Null for both outputs is allowed; the call just has to return.
    manager->GetMousePosition(nullptr, nullptr);
    float rx = 0, ry = 0;
    manager->GetMousePositionRelative(&rx, &ry);
    EXPECT_FLOAT_EQ(rx, 0.5f);
    EXPECT_FLOAT_EQ(ry, 0.25f);

    // Captured moves outside the window come with negative positions.
    SetCapture(w);
    // The client origin in screen coordinates, so that going 20 left and 30 up from it gives
    // client position -20, -30. A move message packs each coordinate into 16 bits, where -20 is
    // 65516, so the handler must extend the sign.
    POINT o = {0, 0};
    ClientToScreen(w, &o);
    SetCursorPos(o.x - 20, o.y - 30);
    Pump();
    // The first event is the move queued by SetMousePositionRelative, the second the one outside
    // the window.
    ASSERT_EQ(listener.seen.size(), 2u);
    EXPECT_EQ(listener.seen[0].what, 'm');
    EXPECT_EQ(listener.seen[0].x, 320);
    EXPECT_EQ(listener.seen[0].y, 120);
    EXPECT_EQ(listener.seen[1].x, -20);
    EXPECT_EQ(listener.seen[1].y, -30);
}

TEST_F(Win32ManagerTest, PrintScreenComesThroughTheHookOnlyWithTheFocus)
{
    ASSERT_TRUE(Open());
    Pump();
    listener.seen.clear();
    VeWin32InjectKey(VK_SNAPSHOT, true);
    Pump();
    ASSERT_EQ(listener.seen.size(), 1u);
    EXPECT_EQ(listener.seen[0].what, 'p');
    EXPECT_EQ(listener.seen[0].key, VeKeyEvent::KEY_PRINTSCREEN);
    // Injected while the window still has the focus, this release counts although it is pumped
    // later. The press and release after the focus is gone add nothing, so the total stops at 2.
    VeWin32InjectKey(VK_SNAPSHOT, false);
    VeWin32InjectFocus(nullptr);
    VeWin32InjectKey(VK_SNAPSHOT, true);
    VeWin32InjectKey(VK_SNAPSHOT, false);
    Pump();
    ASSERT_EQ(listener.seen.size(), 2u);
    EXPECT_EQ(listener.seen[1].what, 'r');
}

TEST_F(Win32ManagerTest, ScreenSaverIsSwallowedOnlyInFullScreen)
{
    for (bool fullScreen : {false, true})
    {
        // Each mode needs its own window, so the layer and manager are set up again. This manager
        // gets no listener, because the test just counts messages.
        VeWin32Reset();
        manager = TestWindowManager::Install();
        ASSERT_TRUE(Open(640, 480, fullScreen));
        for (WPARAM command : {(WPARAM)SC_SCREENSAVE, (WPARAM)SC_MONITORPOWER})
        {
            // The count runs on from earlier messages, so the difference is what matters: 1 means
            // the command went on to the default handling, 0 that it was swallowed.
            unsigned before = VeWin32DefaultHandledCount(WM_SYSCOMMAND);
            SendMessageA(manager->GetWindow(), WM_SYSCOMMAND, command, 0);
            EXPECT_EQ(VeWin32DefaultHandledCount(WM_SYSCOMMAND) - before, fullScreen ? 0u : 1u)
                << "full screen " << fullScreen << " command " << command;
        }
        // An ordinary command still reaches the default handling in both modes, so full screen
        // does not swallow system commands wholesale.
        unsigned before = VeWin32DefaultHandledCount(WM_SYSCOMMAND);
        SendMessageA(manager->GetWindow(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
        EXPECT_EQ(VeWin32DefaultHandledCount(WM_SYSCOMMAND) - before, 1u);
    }
}

TEST_F(Win32ManagerTest, ShowMouseReachesTheVisibleOrHiddenCountWhateverCameBefore)
{
    // Windows shows the cursor while its count is 0 or more. Two hides take it from 0 to -1 and
    // -2, and one show must climb back to 0.
    manager->ShowMouse(false);
    EXPECT_EQ(VeWin32CursorCount(), -1);
    manager->ShowMouse(false);  // each call hides at least once more
    EXPECT_EQ(VeWin32CursorCount(), -2);
    manager->ShowMouse(true);
    EXPECT_EQ(VeWin32CursorCount(), 0);
    // Three direct calls take the count from 0 to -3. A single step up would leave it at -2 and
    // the cursor hidden, so ShowMouse has to repeat until it reaches 0.
    ShowCursor(FALSE);
    ShowCursor(FALSE);
    ShowCursor(FALSE);
    manager->ShowMouse(true);
    EXPECT_EQ(VeWin32CursorCount(), 0);
    // The same the other way: the count is now 2, and hiding has to step down three times to reach
    // -1.
    ShowCursor(TRUE);
    ShowCursor(TRUE);
    manager->ShowMouse(false);
    EXPECT_EQ(VeWin32CursorCount(), -1);
}

TEST_F(Win32ManagerTest, ConsoleOnceAndItsCloseClearsTheFlag)
{
    ASSERT_TRUE(Open(640, 480, false, true));
    EXPECT_TRUE(manager->IsConsoleAllocated());
    CONSOLE_SCREEN_BUFFER_INFO info;
    ASSERT_TRUE(GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info));
    EXPECT_EQ(info.dwSize.Y, 500);
    manager->CreateConsoleAgain();
    // The handler clears the flag even though it reports the event as unhandled.
    EXPECT_FALSE(VeWin32RaiseConsoleCtrlEvent(CTRL_CLOSE_EVENT));  // passed on to the default
    EXPECT_FALSE(manager->IsConsoleAllocated());
}

TEST_F(Win32ManagerTest, DesktopAndMessageBox)
{
    // The desktop size depends on the machine, so the test asks for no particular numbers.
    EXPECT_GT(manager->GetDesktopWidth(), 0u);
    EXPECT_GT(manager->GetDesktopHeight(), 0u);
    EXPECT_FLOAT_EQ(manager->GetDesktopAspectRatio(),
                    (float)manager->GetDesktopWidth() / (float)manager->GetDesktopHeight());
    VeString title("Title"), message("Something happened");
    // ShowMessageBox takes the title first, while the Win32 call takes the text first, so the
    // caption and text checks below would catch a swap. The box has no owner and needs no main
    // window.
    manager->ShowMessageBox(title, message);
    ASSERT_EQ(VeWin32MessageBoxes().size(), 1u);
    EXPECT_EQ(VeWin32MessageBoxes()[0].caption, "Title");
    EXPECT_EQ(VeWin32MessageBoxes()[0].text, "Something happened");
    EXPECT_EQ(VeWin32MessageBoxes()[0].type, (UINT)MB_OK);
    EXPECT_EQ(VeWin32MessageBoxes()[0].owner, nullptr);
}

TEST_F(Win32ManagerTest, MessageLoopPaintsWhenIdleAndEndsOnExit)
{
    ASSERT_TRUE(Open());
    CountingRenderer renderer;
    manager->SetRenderListener(&renderer);
    HWND w = manager->GetWindow();
    std::vector<int> inputBeforeFrame;
    renderer.onFrame = [&](int frame) {
        // Recorded before this frame queues anything, so entry 1 is the count at the start of
        // frame 2 and is still 0. The tap and the move then add three events, which entry 2 must
        // show.
        inputBeforeFrame.push_back(static_cast<int>(listener.seen.size()));
        if (frame == 2)
        {
            Tap('K');
            VeWin32InjectMouseMove(w, 5, 6);
        }
        // No sixth frame may follow, as the count of 5 after the loop checks.
        if (frame == 5) manager->Exit();
    };
    EXPECT_TRUE(manager->RunMessageLoop());
    EXPECT_EQ(renderer.frames, 5);
    // Input queued during frame 2 is handled before frame 3 is drawn.
    ASSERT_EQ(inputBeforeFrame.size(), 5u);
    EXPECT_EQ(inputBeforeFrame[1], 0);
    EXPECT_EQ(inputBeforeFrame[2], 3);
    EXPECT_FALSE(GetKeyState('K') & 0x8000);

    // Closing the window destroys it, which ends the loop too.
    renderer.onFrame = [&](int frame) {
        // The frame counter runs on from 5, so frame 7 is the second frame of this run. That the
        // loop gets there shows that it can be started again after Exit.
        if (frame == 7) VeWin32InjectClose(w);
    };
    EXPECT_TRUE(manager->RunMessageLoop());
    EXPECT_FALSE(IsWindow(w));
}
