// Keyboard and mouse input: message parameters, key state, characters, the
// low-level hook, capture, the cursor, and SDL's events turned into messages.
#include <SDL.h>
#include "win32_fixture.h"

namespace {

// inject is the code handed to VeWin32InjectKey and tells left from right; wParam is the code the
// message must carry. Right shift goes in as VK_RSHIFT and comes out as VK_SHIFT. scan and
// extended are what lParam must hold in bits 16 to 23 and in bit 24.
struct KeyCase {
    const char* name;
    UINT inject;
    UINT wParam;
    UINT scan;
    bool extended;
};

}  // namespace

TEST_F(Win32Test, KeyMessagesCarryScanExtendedRepeatAndReleaseBits) {
    MakeWindow();
    // Creating the window queues messages of its own; they are drained so that each case below
    // counts exactly its three key messages.
    Drain();
    const KeyCase cases[] = {
        {"letter", 'A', 'A', 0x1E, false},
        {"left shift", VK_LSHIFT, VK_SHIFT, 0x2A, false},
        {"right shift", VK_RSHIFT, VK_SHIFT, 0x36, false},
        {"right control", VK_RCONTROL, VK_CONTROL, 0x1D, true},
        {"arrow", VK_LEFT, VK_LEFT, 0x4B, true},
        {"F13", VK_F13, VK_F13, 0x64, false},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        VeWin32InjectKey(c.inject, true);
        VeWin32InjectKey(c.inject, true);  // auto-repeat
        VeWin32InjectKey(c.inject, false);
        auto msgs = Drain();
        ASSERT_EQ(msgs.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(msgs[i].message, i < 2 ? (UINT)WM_KEYDOWN : (UINT)WM_KEYUP);
            EXPECT_EQ(msgs[i].wParam, c.wParam);
            // Both control keys share scan code 0x1D, so for right control this field alone does
            // not name the side; the extended bit checked next does.
            EXPECT_EQ((msgs[i].lParam >> 16) & 0xFF, (LPARAM)c.scan);
            EXPECT_EQ(((msgs[i].lParam >> 24) & 1) != 0, c.extended);
            // The low word is the repeat count. An auto-repeat arrives as a message of its own
            // with count 1 and is not merged into the first press as a count of 2.
            EXPECT_EQ(msgs[i].lParam & 0xFFFF, 1);
        }
        // Bit 30 says whether the key was down before, bit 31 whether it is going up. Read
        // together they give 0 for a first press, 1 for a repeat and 3 for a release. The mask
        // also drops any sign extension from bit 31.
        EXPECT_EQ((msgs[0].lParam >> 30) & 3, 0);  // first press: was up, going down
        EXPECT_EQ((msgs[1].lParam >> 30) & 3, 1);  // repeat: was down
        EXPECT_EQ((msgs[2].lParam >> 30) & 3, 3);  // release
    }
}

TEST_F(Win32Test, AltMakesSystemKeysWithTheContextBit) {
    MakeWindow();
    Drain();
    // Alt's own press and release are system keys too, and X is released while Alt is still held,
    // so the first four messages are all of the WM_SYSKEY kind.
    VeWin32InjectKey(VK_MENU, true);
    VeWin32InjectKey('X', true);
    VeWin32InjectKey('X', false);
    VeWin32InjectKey(VK_MENU, false);
    VeWin32InjectKey(VK_F10, true);
    auto msgs = Drain();
    ASSERT_EQ(msgs.size(), 5u);
    const UINT expected[] = {WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_SYSKEYUP, WM_SYSKEYDOWN};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(msgs[i].message, expected[i]) << i;
    EXPECT_TRUE(msgs[1].lParam & (1 << 29));
    // F10 is a system key even without Alt. Its message kind is the same as for Alt+X, and only
    // the clear context bit 29 shows that Alt was up.
    EXPECT_FALSE(msgs[4].lParam & (1 << 29));
}

TEST_F(Win32Test, KeyStateFollowsRetrievedMessagesAndCapsLockToggles) {
    MakeWindow();
    Drain();
    VeWin32InjectKey(VK_RSHIFT, true);
    EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);  // not yet retrieved
    // The asynchronous state changes at injection, while GetKeyState changes when the message is
    // taken from the queue. Between injection and Drain the two disagree.
    EXPECT_TRUE(GetAsyncKeyState(VK_SHIFT) & 0x8000);
    Drain();
    EXPECT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);
    EXPECT_TRUE(GetKeyState(VK_RSHIFT) & 0x8000);
    EXPECT_FALSE(GetKeyState(VK_LSHIFT) & 0x8000);
    // The left key goes down before the right one comes up, so VK_SHIFT has to be the union of
    // both sides; clearing it on any shift release would fail below.
    VeWin32InjectKey(VK_LSHIFT, true);
    VeWin32InjectKey(VK_RSHIFT, false);
    Drain();
    EXPECT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);  // the left one is still down
    VeWin32InjectKey(VK_LSHIFT, false);
    Drain();
    EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);

    for (int i = 0; i < 3; ++i) {
        VeWin32InjectKey(VK_CAPITAL, true);
        VeWin32InjectKey(VK_CAPITAL, true);  // repeats do not toggle
        VeWin32InjectKey(VK_CAPITAL, false);
        Drain();
        // Bit 0 is the toggle state. The three rounds give 1, 0, 1, so the lock is left on for the
        // GetKeyboardState check that follows.
        EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, (i + 1) % 2) << i;
    }
    BYTE keys[256];
    GetKeyboardState(keys);
    EXPECT_EQ(keys[VK_CAPITAL] & 1, 1);
}

TEST_F(Win32Test, ToAsciiUsLayout) {
    struct Case {
        UINT vk;
        bool shift, caps, ctrl, alt;
        int result;  // -1: no character
    };
    // Shift and Caps Lock cancel out on letters, and Caps Lock leaves digits alone. Ctrl keeps the
    // low five bits of the character: 'A' is 0x41 and gives 1, '[' is 0x5B and gives 0x1B. Alt
    // alone changes nothing, but Ctrl with Alt gives no character.
    const Case cases[] = {
        {'A', false, false, false, false, 'a'},
        {'A', true, false, false, false, 'A'},
        {'A', false, true, false, false, 'A'},
        {'A', true, true, false, false, 'a'},
        {'A', false, false, true, false, 1},
        {'A', false, false, true, true, -1},
        {'A', false, false, false, true, 'a'},
        {'1', false, false, false, false, '1'},
        {'1', true, false, false, false, '!'},
        {'0', true, false, false, false, ')'},
        {'1', false, true, false, false, '1'},
        {VK_OEM_1, false, false, false, false, ';'},
        {VK_OEM_1, true, false, false, false, ':'},
        {VK_OEM_PLUS, true, false, false, false, '+'},
        {VK_OEM_3, true, false, false, false, '~'},
        {VK_OEM_7, true, false, false, false, '"'},
        {VK_OEM_4, false, false, true, false, 0x1B},
        {VK_SPACE, false, false, false, false, ' '},
        {VK_RETURN, false, false, false, false, '\r'},
        {VK_BACK, false, false, false, false, '\b'},
        {VK_ESCAPE, false, false, false, false, 0x1B},
        {VK_NUMPAD7, false, false, false, false, '7'},
        {VK_MULTIPLY, false, false, false, false, '*'},
        {VK_F1, false, false, false, false, -1},
        {VK_F13, false, false, false, false, -1},
        {VK_LEFT, false, false, false, false, -1},
        {VK_SHIFT, true, false, false, false, -1},
    };
    for (const Case& c : cases) {
        BYTE keys[256] = {};
        // In a key state array the high bit means held down and the low bit means toggled on, so
        // Caps Lock is marked with 0x01 and the held keys with 0x80.
        if (c.shift) keys[VK_SHIFT] = 0x80;
        if (c.caps) keys[VK_CAPITAL] = 0x01;
        if (c.ctrl) keys[VK_CONTROL] = 0x80;
        if (c.alt) keys[VK_MENU] = 0x80;
        // Preset to a value that no row expects, so a call that reports a character without
        // storing one is noticed.
        WORD ch = 0xFFFF;
        int n = ToAscii(c.vk, 0x10, keys, &ch, 0);
        SCOPED_TRACE(testing::Message() << "vk " << c.vk << " shift " << c.shift << " caps " << c.caps << " ctrl "
                                        << c.ctrl << " alt " << c.alt);
        // ToAscii itself does not return -1 here; that is the table's mark for a return value of
        // 0, no character.
        if (c.result < 0) {
            EXPECT_EQ(n, 0);
        } else {
            EXPECT_EQ(n, 1);
            EXPECT_EQ(ch, c.result);
        }
    }
    BYTE none[256] = {};
    WORD ch = 0;
    // 0x801E is scan code 0x1E with bit 15 set, the mark of a key going up. The same key without
    // that bit yields 'a' in the table above.
    EXPECT_EQ(ToAscii('A', 0x801E, none, &ch, 0), 0);  // a released key
    EXPECT_EQ(MapVirtualKeyA('A', MAPVK_VK_TO_VSC), 0x1Eu);
    EXPECT_EQ(MapVirtualKeyA(0x1E, MAPVK_VSC_TO_VK), (UINT)'A');
    EXPECT_EQ(MapVirtualKeyA(VK_OEM_2, MAPVK_VK_TO_CHAR), (UINT)'/');
}

namespace {

// The hook procedures get no user pointer, so what they record and the handles they pass to
// CallNextHookEx live at file level. The test resets the records and the switch before it installs
// the hooks.
std::vector<KBDLLHOOKSTRUCT> hookSeen;
std::vector<WPARAM> hookKinds;
HHOOK firstHook = nullptr, secondHook = nullptr;
bool swallowZ = false;

// Records each event by value before passing it on. For a Print Screen press it also posts a
// VK_PRINT key-down to the focus window, which is how the window learns of a press it does not get
// directly.
LRESULT CALLBACK FirstHook(int code, WPARAM w, LPARAM l) {
    auto* kb = reinterpret_cast<KBDLLHOOKSTRUCT*>(l);
    if (code == HC_ACTION) {
        hookSeen.push_back(*kb);
        hookKinds.push_back(w);
        // The LLKHF_UP check keeps the release from posting a second key-down. Without the focus
        // check, PostMessageA would get a null window and queue a message that belongs to no
        // window.
        if (kb->vkCode == VK_SNAPSHOT && !(kb->flags & LLKHF_UP) && GetFocus())
            PostMessageA(GetFocus(), WM_KEYDOWN, VK_PRINT, (kb->scanCode & 0xFF) << 16);
    }
    return CallNextHookEx(firstHook, code, w, l);
}

// While swallowZ is set, both press and release of Z end here: returning nonzero without calling
// CallNextHookEx stops the chain.
LRESULT CALLBACK SecondHook(int code, WPARAM w, LPARAM l) {
    auto* kb = reinterpret_cast<KBDLLHOOKSTRUCT*>(l);
    if (swallowZ && kb->vkCode == 'Z') return 1;
    return CallNextHookEx(secondHook, code, w, l);
}

}  // namespace

TEST_F(Win32Test, LowLevelHookSeesPrintScreenWhoseOwnPressNeverReachesTheWindow) {
    HWND w = MakeWindow();
    Drain();
    hookSeen.clear();
    hookKinds.clear();
    swallowZ = false;
    firstHook = SetWindowsHookExA(WH_KEYBOARD_LL, FirstHook, GetModuleHandleA(nullptr), 0);
    // Installed last and therefore called first, which lets SecondHook keep a key from FirstHook.
    secondHook = SetWindowsHookExA(WH_KEYBOARD_LL, SecondHook, GetModuleHandleA(nullptr), 0);
    ASSERT_NE(firstHook, nullptr);
    // Hook type 2 is refused with a null handle.
    EXPECT_EQ(SetWindowsHookExA(2, FirstHook, nullptr, 0), nullptr);

    VeWin32InjectKey(VK_SNAPSHOT, true);
    VeWin32InjectKey(VK_SNAPSHOT, false);
    auto msgs = Drain();
    // Two keys go in and two messages come out, but they are not the same pair: the press is
    // replaced by the hook's VK_PRINT message, and only the release arrives as itself.
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0].message, (UINT)WM_KEYDOWN);  // posted by the hook
    EXPECT_EQ(msgs[0].wParam, (WPARAM)VK_PRINT);
    // 0x37 is the scan code the hook received; FirstHook shifted it to 0x370000 to place it in
    // bits 16 to 23.
    EXPECT_EQ((msgs[0].lParam >> 16) & 0xFF, 0x37);
    EXPECT_EQ(msgs[1].message, (UINT)WM_KEYUP);
    EXPECT_EQ(msgs[1].wParam, (WPARAM)VK_SNAPSHOT);
    ASSERT_EQ(hookSeen.size(), 2u);  // the newer hook passed both on
    EXPECT_EQ(hookKinds[0], (WPARAM)WM_KEYDOWN);
    EXPECT_TRUE(hookSeen[0].flags & LLKHF_EXTENDED);
    EXPECT_TRUE(hookSeen[1].flags & LLKHF_UP);

    // Focus elsewhere: the hook still runs but nothing reaches the window.
    VeWin32InjectFocus(nullptr);
    VeWin32InjectKey(VK_SNAPSHOT, true);
    // A plain key goes in beside Print Screen to show that the lack of focus holds back ordinary
    // presses as well.
    VeWin32InjectKey('K', true);
    EXPECT_TRUE(Drain().empty());
    VeWin32InjectFocus(w);

    // A hook that returns nonzero swallows the key; the older hook never sees it.
    swallowZ = true;
    hookSeen.clear();
    VeWin32InjectKey('Z', true);
    EXPECT_TRUE(Drain().empty());
    EXPECT_TRUE(hookSeen.empty());
    // A swallowed key does not even change the asynchronous state, so the hooks must run before
    // that state is updated.
    EXPECT_FALSE(GetAsyncKeyState('Z') & 0x8000);

    EXPECT_TRUE(UnhookWindowsHookEx(secondHook));
    EXPECT_FALSE(UnhookWindowsHookEx(secondHook));
    // swallowZ is still true, so Z gets through only because its hook has been removed.
    VeWin32InjectKey('Z', true);
    EXPECT_EQ(Drain().size(), 1u);
}

TEST_F(Win32Test, MouseMessagesSignedWordsWheelAndCapture) {
    HWND w = MakeWindow();
    Drain();
    VeWin32InjectMouseMove(w, 15, 25);
    VeWin32InjectMouseButton(w, 0, true);
    // Button and wheel calls take no position. The click is checked below to land at x 15, the
    // place of the last move.
    VeWin32InjectMouseWheel(w, -WHEEL_DELTA);
    VeWin32InjectMouseWheel(w, 3 * WHEEL_DELTA);
    auto msgs = Drain();
    ASSERT_EQ(msgs.size(), 4u);
    EXPECT_EQ(msgs[0].message, (UINT)WM_MOUSEMOVE);
    EXPECT_EQ(GET_X_LPARAM(msgs[0].lParam), 15);
    EXPECT_EQ(GET_Y_LPARAM(msgs[0].lParam), 25);
    EXPECT_EQ(msgs[1].message, (UINT)WM_LBUTTONDOWN);
    EXPECT_EQ(GET_X_LPARAM(msgs[1].lParam), 15);
    EXPECT_EQ(msgs[1].wParam & MK_LBUTTON, (WPARAM)MK_LBUTTON);
    EXPECT_EQ(msgs[2].message, (UINT)WM_MOUSEWHEEL);
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(msgs[2].wParam), -120);
    // Three notches injected at once stay one message with 3 * 120 = 360. The delta is a signed
    // high word, so turning the other way gives -120.
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(msgs[3].wParam), 360);
    EXPECT_TRUE(GetKeyState(VK_LBUTTON) & 0x8000);

    // With the capture, moves left of and above the window arrive as negative words.
    HWND other = MakeWindow(WS_CAPTION, 50, 50);
    EXPECT_EQ(SetCapture(w), nullptr);
    EXPECT_EQ(GetCapture(), w);
    POINT origin = {0, 0};
    ClientToScreen(w, &origin);
    POINT otherOrigin = {0, 0};
    ClientToScreen(other, &otherOrigin);
    // The wanted screen point is w's client origin less (5, 7). Subtracting the other window's
    // origin expresses it in that window's coordinates, so the move is aimed at other and only the
    // capture can bring it to w.
    VeWin32InjectMouseMove(other, origin.x - otherOrigin.x - 5, origin.y - otherOrigin.y - 7);
    msgs = Drain();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].hwnd, w);
    // GET_X_LPARAM sign-extends the word; read as unsigned, -5 would come out as 65531.
    EXPECT_EQ(GET_X_LPARAM(msgs[0].lParam), -5);
    EXPECT_EQ(GET_Y_LPARAM(msgs[0].lParam), -7);
    received.clear();
    SetCapture(other);
    ASSERT_FALSE(received.empty());
    // WM_CAPTURECHANGED goes straight to the procedure of the window losing the capture; no Drain
    // is needed before it shows up in received.
    EXPECT_EQ(received.back().msg, (UINT)WM_CAPTURECHANGED);
    EXPECT_EQ(received.back().hwnd, w);
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Win32Test, CursorCountAndPosition) {
    // Each call returns the new display count, not the old one. Hides and shows must balance, and
    // the test ends at 0 again.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_EQ(VeWin32CursorCount(), 0);

    HWND w = MakeWindow();
    Drain();
    POINT p = {100, 50};
    ClientToScreen(w, &p);
    SetCursorPos(p.x, p.y);
    POINT got;
    GetCursorPos(&got);
    EXPECT_EQ(got.x, p.x);
    EXPECT_EQ(got.y, p.y);
    ScreenToClient(w, &got);
    EXPECT_EQ(got.x, 100);
    // Moving the cursor over the window tells the window, as a mouse move would.
    auto msgs = Drain();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].message, (UINT)WM_MOUSEMOVE);
    EXPECT_EQ(GET_X_LPARAM(msgs[0].lParam), 100);
    EXPECT_EQ(GET_Y_LPARAM(msgs[0].lParam), 50);
    // This point is outside the window and nothing holds the capture, so no move message is made.
    SetCursorPos(-1000, -1000);
    EXPECT_TRUE(Drain().empty());
}

TEST_F(Win32Test, SdlEventsBecomeMessages) {
    HWND w = MakeWindow();
    Drain();
    Uint32 id = SDL_GetWindowID(VeWin32GetSDLWindow(w));
    // Only the type, window id and scancode are filled in. The translation therefore has to work
    // from the scancode, as the key symbol and modifiers stay zero.
    auto key = [&](SDL_Scancode sc, bool down) {
        SDL_Event e = {};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = id;
        e.key.keysym.scancode = sc;
        SDL_PushEvent(&e);
    };
    key(SDL_SCANCODE_RALT, true);
    key(SDL_SCANCODE_RALT, false);
    key(SDL_SCANCODE_KP_ENTER, true);
    key(SDL_SCANCODE_SLASH, true);
    key(SDL_SCANCODE_PRINTSCREEN, false);
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = 33;
    e.motion.y = 44;
    SDL_PushEvent(&e);
    // SDL_PushEvent copies the event, so the variable can be reused; clearing it keeps the motion
    // fields from showing through the union.
    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.windowID = id;
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.x = 34;
    e.button.y = 45;
    SDL_PushEvent(&e);
    e = {};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = id;
    e.wheel.y = -2;
    SDL_PushEvent(&e);

    auto msgs = Drain();
    // Five key events and three mouse events give one message each, in the order pushed.
    ASSERT_EQ(msgs.size(), 8u);
    EXPECT_EQ(msgs[0].message, (UINT)WM_SYSKEYDOWN);
    EXPECT_EQ(msgs[0].wParam, (WPARAM)VK_MENU);
    // Right Alt is reported as plain VK_MENU, and keypad Enter below as plain VK_RETURN; the
    // extended bit is what sets them apart from the main keys.
    EXPECT_TRUE(msgs[0].lParam & (1 << 24));
    EXPECT_EQ(msgs[1].message, (UINT)WM_SYSKEYUP);
    EXPECT_EQ(msgs[2].wParam, (WPARAM)VK_RETURN);
    EXPECT_TRUE(msgs[2].lParam & (1 << 24));
    EXPECT_EQ(msgs[3].wParam, (WPARAM)VK_OEM_2);
    // Only the release was pushed, and it is delivered without a press before it.
    EXPECT_EQ(msgs[4].message, (UINT)WM_KEYUP);
    EXPECT_EQ(msgs[4].wParam, (WPARAM)VK_SNAPSHOT);
    EXPECT_EQ(msgs[5].message, (UINT)WM_MOUSEMOVE);
    EXPECT_EQ(GET_X_LPARAM(msgs[5].lParam), 33);
    EXPECT_EQ(msgs[6].message, (UINT)WM_RBUTTONDOWN);
    EXPECT_EQ(GET_Y_LPARAM(msgs[6].lParam), 45);
    EXPECT_EQ(msgs[7].message, (UINT)WM_MOUSEWHEEL);
    // SDL counts whole notches: -2 * 120 = -240.
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(msgs[7].wParam), -240);
}
