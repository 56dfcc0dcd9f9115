// Keyboard and mouse: device input to messages, key state, the US layout's
// characters, cursor, capture, focus, the low-level keyboard hook, and the
// translation of SDL events.
#include <algorithm>
#include "window_state.h"

namespace vewin32 {
namespace {

// Set-1 scan codes of a US keyboard by virtual key; 0x100 marks an extended key.
struct ScanEntry { BYTE vk; WORD scan; };
// Each key has one entry. Generic and left-hand keys share a code, as VK_SHIFT and VK_LSHIFT do
// with 0x2A. Some keys differ only in the 0x100 mark: VK_NUMPAD4 is 0x4B and VK_LEFT is 0x14B.
// ScanOf spreads the list into an array indexed by virtual key, where keys not listed give 0.
const ScanEntry kScans[] = {
    {VK_ESCAPE, 0x01}, {'1', 0x02}, {'2', 0x03}, {'3', 0x04}, {'4', 0x05}, {'5', 0x06}, {'6', 0x07},
    {'7', 0x08}, {'8', 0x09}, {'9', 0x0A}, {'0', 0x0B}, {VK_OEM_MINUS, 0x0C}, {VK_OEM_PLUS, 0x0D},
    {VK_BACK, 0x0E}, {VK_TAB, 0x0F}, {'Q', 0x10}, {'W', 0x11}, {'E', 0x12}, {'R', 0x13}, {'T', 0x14},
    {'Y', 0x15}, {'U', 0x16}, {'I', 0x17}, {'O', 0x18}, {'P', 0x19}, {VK_OEM_4, 0x1A}, {VK_OEM_6, 0x1B},
    {VK_RETURN, 0x1C}, {VK_CONTROL, 0x1D}, {VK_LCONTROL, 0x1D}, {'A', 0x1E}, {'S', 0x1F}, {'D', 0x20},
    {'F', 0x21}, {'G', 0x22}, {'H', 0x23}, {'J', 0x24}, {'K', 0x25}, {'L', 0x26}, {VK_OEM_1, 0x27},
    {VK_OEM_7, 0x28}, {VK_OEM_3, 0x29}, {VK_SHIFT, 0x2A}, {VK_LSHIFT, 0x2A}, {VK_OEM_5, 0x2B},
    {'Z', 0x2C}, {'X', 0x2D}, {'C', 0x2E}, {'V', 0x2F}, {'B', 0x30}, {'N', 0x31}, {'M', 0x32},
    {VK_OEM_COMMA, 0x33}, {VK_OEM_PERIOD, 0x34}, {VK_OEM_2, 0x35}, {VK_RSHIFT, 0x36},
    {VK_MULTIPLY, 0x37}, {VK_MENU, 0x38}, {VK_LMENU, 0x38}, {VK_SPACE, 0x39}, {VK_CAPITAL, 0x3A},
    {VK_F1, 0x3B}, {VK_F2, 0x3C}, {VK_F3, 0x3D}, {VK_F4, 0x3E}, {VK_F5, 0x3F}, {VK_F6, 0x40},
    {VK_F7, 0x41}, {VK_F8, 0x42}, {VK_F9, 0x43}, {VK_F10, 0x44}, {VK_NUMLOCK, 0x145}, {VK_SCROLL, 0x46},
    {VK_NUMPAD7, 0x47}, {VK_NUMPAD8, 0x48}, {VK_NUMPAD9, 0x49}, {VK_SUBTRACT, 0x4A}, {VK_NUMPAD4, 0x4B},
    {VK_NUMPAD5, 0x4C}, {VK_NUMPAD6, 0x4D}, {VK_ADD, 0x4E}, {VK_NUMPAD1, 0x4F}, {VK_NUMPAD2, 0x50},
    {VK_NUMPAD3, 0x51}, {VK_NUMPAD0, 0x52}, {VK_DECIMAL, 0x53}, {VK_OEM_102, 0x56}, {VK_F11, 0x57},
    {VK_F12, 0x58}, {VK_F13, 0x64}, {VK_F14, 0x65}, {VK_F15, 0x66}, {VK_F16, 0x67}, {VK_F17, 0x68},
    {VK_F18, 0x69}, {VK_F19, 0x6A}, {VK_F20, 0x6B}, {VK_F21, 0x6C}, {VK_F22, 0x6D}, {VK_F23, 0x6E},
    {VK_F24, 0x76}, {VK_RCONTROL, 0x11D}, {VK_DIVIDE, 0x135}, {VK_SNAPSHOT, 0x137}, {VK_RMENU, 0x138},
    {VK_PAUSE, 0x45}, {VK_HOME, 0x147}, {VK_UP, 0x148}, {VK_PRIOR, 0x149}, {VK_LEFT, 0x14B},
    {VK_RIGHT, 0x14D}, {VK_END, 0x14F}, {VK_DOWN, 0x150}, {VK_NEXT, 0x151}, {VK_INSERT, 0x152},
    {VK_DELETE, 0x153}, {VK_LWIN, 0x15B}, {VK_RWIN, 0x15C}, {VK_APPS, 0x15D},
};

// The side-specific key whose state follows a generic key message.
UINT SideOf(UINT vk, UINT scan, bool extended) {
    // The two Shift keys are told apart by scan code, 0x36 being the right one, since neither is
    // extended. Ctrl and Alt share their scan code between sides and differ in the extended flag.
    // 0 means the key has no sides.
    switch (vk) {
    case VK_SHIFT: return scan == 0x36 ? VK_RSHIFT : VK_LSHIFT;
    case VK_CONTROL: return extended ? VK_RCONTROL : VK_LCONTROL;
    case VK_MENU: return extended ? VK_RMENU : VK_LMENU;
    default: return 0;
    }
}

// Bit 0x80 of a state byte means held down; bit 0x01 is the toggle.
bool Down(const BYTE* keys, UINT vk) { return (keys[vk & 0xFF] & 0x80) != 0; }

// Updates one key of a state array; the toggle bit flips on each press.
void SetKey(BYTE* keys, UINT vk, bool down) {
    BYTE& k = keys[vk & 0xFF];
    // Flips only when the key was up, so auto-repeat leaves the toggle alone. From 0x00 a press
    // gives 0x81, the release 0x01, the next press 0x80 and its release 0x00.
    if (down && !(k & 0x80)) k ^= 0x01;
    k = static_cast<BYTE>(down ? (k | 0x80) : (k & ~0x80));
}

void SetKeyWithSide(BYTE* keys, UINT vk, UINT scan, bool extended, bool down) {
    UINT side = SideOf(vk, scan, extended);
    if (!side) {
        SetKey(keys, vk, down);
        return;
    }
    // The side key is updated first, because the generic key is worked out from both sides.
    SetKey(keys, side, down);
    UINT left = side == VK_LSHIFT || side == VK_RSHIFT ? VK_LSHIFT : side == VK_LCONTROL || side == VK_RCONTROL ? VK_LCONTROL : VK_LMENU;
    // Relies on each right-hand code being the left-hand one plus 1. With both Shift keys held,
    // releasing one leaves VK_SHIFT down.
    bool any = Down(keys, left) || Down(keys, left + 1);
    SetKey(keys, vk, any);
}

// Builds the button and modifier flags of a mouse message from the immediate key state, so a
// caller must update that state first.
WPARAM MouseKeys() {
    const BYTE* k = S().asyncKeys;
    WPARAM w = 0;
    if (Down(k, VK_LBUTTON)) w |= MK_LBUTTON;
    if (Down(k, VK_RBUTTON)) w |= MK_RBUTTON;
    if (Down(k, VK_MBUTTON)) w |= MK_MBUTTON;
    if (Down(k, VK_SHIFT)) w |= MK_SHIFT;
    if (Down(k, VK_CONTROL)) w |= MK_CONTROL;
    return w;
}

// Runs the hook chain from the newest hook; nonzero swallows the event.
LRESULT RunHooks(size_t from, int code, WPARAM wParam, LPARAM lParam) {
    auto& hooks = S().hooks;
    if (from >= hooks.size()) return 0;
    // Hooks are stored oldest first, while from counts from the newest: with three hooks, 0 picks
    // index 2 and 1 picks index 1. Just that one hook is called; older ones run only if it calls
    // CallNextHookEx.
    size_t idx = hooks.size() - 1 - from;
    return hooks[idx].proc(code, wParam, lParam);
}

// Works from the physical key position, not from the system's layout, to match the US characters
// of ToAscii. 0 means the key has no counterpart, and PumpSDL drops it.
UINT VkOfSDL(SDL_Scancode sc, bool* extended) {
    *extended = false;
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return 'A' + (sc - SDL_SCANCODE_A);
    // SDL puts 0 after 9 in both the digit row and the keypad, so the zeros are handled in the
    // switch.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return '1' + (sc - SDL_SCANCODE_1);
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return VK_F1 + (sc - SDL_SCANCODE_F1);
    // F13 to F24 are a separate run in SDL's numbering, so they need their own range.
    if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24) return VK_F13 + (sc - SDL_SCANCODE_F13);
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) return VK_NUMPAD1 + (sc - SDL_SCANCODE_KP_1);
    switch (sc) {
    case SDL_SCANCODE_0: return '0';
    case SDL_SCANCODE_RETURN: return VK_RETURN;
    case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
    case SDL_SCANCODE_BACKSPACE: return VK_BACK;
    case SDL_SCANCODE_TAB: return VK_TAB;
    case SDL_SCANCODE_SPACE: return VK_SPACE;
    case SDL_SCANCODE_MINUS: return VK_OEM_MINUS;
    case SDL_SCANCODE_EQUALS: return VK_OEM_PLUS;
    case SDL_SCANCODE_LEFTBRACKET: return VK_OEM_4;
    case SDL_SCANCODE_RIGHTBRACKET: return VK_OEM_6;
    case SDL_SCANCODE_BACKSLASH: return VK_OEM_5;
    case SDL_SCANCODE_NONUSHASH: return VK_OEM_5;
    case SDL_SCANCODE_SEMICOLON: return VK_OEM_1;
    case SDL_SCANCODE_APOSTROPHE: return VK_OEM_7;
    case SDL_SCANCODE_GRAVE: return VK_OEM_3;
    case SDL_SCANCODE_COMMA: return VK_OEM_COMMA;
    case SDL_SCANCODE_PERIOD: return VK_OEM_PERIOD;
    case SDL_SCANCODE_SLASH: return VK_OEM_2;
    case SDL_SCANCODE_CAPSLOCK: return VK_CAPITAL;
    case SDL_SCANCODE_PRINTSCREEN: return VK_SNAPSHOT;
    case SDL_SCANCODE_SCROLLLOCK: return VK_SCROLL;
    case SDL_SCANCODE_PAUSE: return VK_PAUSE;
    case SDL_SCANCODE_INSERT: return VK_INSERT;
    case SDL_SCANCODE_HOME: return VK_HOME;
    case SDL_SCANCODE_PAGEUP: return VK_PRIOR;
    case SDL_SCANCODE_DELETE: return VK_DELETE;
    case SDL_SCANCODE_END: return VK_END;
    case SDL_SCANCODE_PAGEDOWN: return VK_NEXT;
    case SDL_SCANCODE_RIGHT: return VK_RIGHT;
    case SDL_SCANCODE_LEFT: return VK_LEFT;
    case SDL_SCANCODE_DOWN: return VK_DOWN;
    case SDL_SCANCODE_UP: return VK_UP;
    case SDL_SCANCODE_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDL_SCANCODE_KP_DIVIDE: return VK_DIVIDE;
    case SDL_SCANCODE_KP_MULTIPLY: return VK_MULTIPLY;
    case SDL_SCANCODE_KP_MINUS: return VK_SUBTRACT;
    case SDL_SCANCODE_KP_PLUS: return VK_ADD;
    // Keypad Enter shares VK_RETURN with the main key. The flag is set here because the scan table
    // lists VK_RETURN as not extended.
    case SDL_SCANCODE_KP_ENTER: *extended = true; return VK_RETURN;
    case SDL_SCANCODE_KP_0: return VK_NUMPAD0;
    case SDL_SCANCODE_KP_PERIOD: return VK_DECIMAL;
    case SDL_SCANCODE_NONUSBACKSLASH: return VK_OEM_102;
    case SDL_SCANCODE_APPLICATION: return VK_APPS;
    case SDL_SCANCODE_LCTRL: return VK_LCONTROL;
    case SDL_SCANCODE_LSHIFT: return VK_LSHIFT;
    case SDL_SCANCODE_LALT: return VK_LMENU;
    case SDL_SCANCODE_LGUI: return VK_LWIN;
    case SDL_SCANCODE_RCTRL: return VK_RCONTROL;
    case SDL_SCANCODE_RSHIFT: return VK_RSHIFT;
    case SDL_SCANCODE_RALT: return VK_RMENU;
    case SDL_SCANCODE_RGUI: return VK_RWIN;
    default: return 0;
    }
}

// Picks a receiver for an event whose SDL window is not known: the focus window, else the first in
// the map, else none.
HWND TargetOf(Uint32 windowID) {
    if (Window* w = FindBySDL(windowID)) return w->handle;
    if (S().focus) return S().focus;
    return S().windows.empty() ? nullptr : S().windows.begin()->second->handle;
}

}  // namespace

UINT ScanOf(UINT vk, bool* extended) {
    struct Table {
        WORD scan[256] = {};
        Table() {
            for (const ScanEntry& e : kScans) scan[e.vk] = e.scan;
        }
    };
    // Built once, on the first call, and only read after that.
    static const Table table;
    WORD scan = table.scan[vk & 0xFF];
    // Splits the entry: VK_RMENU, stored as 0x138, gives scan code 0x38 with extended true. The
    // caller may pass null if it does not need the flag.
    if (extended) *extended = (scan & 0x100) != 0;
    return scan & 0xFF;
}

// Brings the key state behind GetKeyState up to date with one removed message. The state behind
// GetAsyncKeyState was already changed by KeyInput or MouseButton when the input came in.
void ApplyInput(const MSG& m) {
    BYTE* keys = S().keys;
    switch (m.message) {
    case WM_KEYDOWN: case WM_SYSKEYDOWN: case WM_KEYUP: case WM_SYSKEYUP: {
        // Bit 31 is set for a release. It, the scan code and bit 24 are read back from the lParam
        // that KeyInput packed, which is how the side of Shift, Ctrl or Alt is recovered.
        bool down = !(m.lParam & 0x80000000L);
        UINT scan = static_cast<UINT>((m.lParam >> 16) & 0xFF);
        bool ext = (m.lParam & (1L << 24)) != 0;
        SetKeyWithSide(keys, static_cast<UINT>(m.wParam), scan, ext, down);
        break;
    }
    case WM_LBUTTONDOWN: SetKey(keys, VK_LBUTTON, true); break;
    case WM_LBUTTONUP: SetKey(keys, VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN: SetKey(keys, VK_RBUTTON, true); break;
    case WM_RBUTTONUP: SetKey(keys, VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN: SetKey(keys, VK_MBUTTON, true); break;
    case WM_MBUTTONUP: SetKey(keys, VK_MBUTTON, false); break;
    default: break;
    }
}

// Takes one key event through the hooks, then into the immediate key state, then into the queue of
// the focus window. Both PumpSDL and VeWin32InjectKey come here, so real and injected keys behave
// alike.
void KeyInput(UINT vk, UINT scan, bool extended, bool down) {
    State& s = S();
    vk &= 0xFF;
    // Side-specific keys arrive as the generic key with the side in the scan code.
    UINT generic = vk;
    if (vk == VK_LSHIFT || vk == VK_RSHIFT) generic = VK_SHIFT;
    else if (vk == VK_LCONTROL || vk == VK_RCONTROL) generic = VK_CONTROL;
    else if (vk == VK_LMENU || vk == VK_RMENU) generic = VK_MENU;
    UINT side = SideOf(generic, scan, extended);
    // Taken before the state changes and from the side key, so pressing the right Shift while the
    // left is held does not look like a repeat.
    bool wasDown = Down(s.asyncKeys, side ? side : generic);
    bool altDown = Down(s.asyncKeys, VK_MENU);
    bool ctrlDown = Down(s.asyncKeys, VK_CONTROL);
    // Alt itself, F10, and keys pressed with Alt but without Ctrl give the WM_SYSKEY messages;
    // Ctrl+Alt combinations give the plain ones.
    bool sys = generic == VK_MENU || generic == VK_F10 || (altDown && !ctrlDown);
    if (generic == VK_MENU && ctrlDown) sys = false;
    UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    // The stored Alt state is still the old one here, so for the Alt key itself the new state is
    // used: set on its press, clear on its release.
    bool altContext = (generic == VK_MENU) ? down : altDown;

    KBDLLHOOKSTRUCT kb = {};
    // The hook sees the key as it came in, side included, while the window message below carries
    // the generic key.
    kb.vkCode = vk;
    kb.scanCode = scan;
    kb.flags = (extended ? LLKHF_EXTENDED : 0) | (altContext ? LLKHF_ALTDOWN : 0) | (down ? 0 : LLKHF_UP);
    kb.time = Now();
    // A nonzero answer stops the event here, so neither the key state nor the queue learns of it.
    if (RunHooks(0, HC_ACTION, msg, reinterpret_cast<LPARAM>(&kb)) != 0) return;

    SetKeyWithSide(s.asyncKeys, generic, scan, extended, down);
    // Print Screen's press belongs to the system; only its release reaches the window.
    if (generic == VK_SNAPSHOT && down) return;
    // Without a focus window no message is posted, but the immediate key state has already
    // changed.
    if (!s.focus) return;
    // The low word is the repeat count, fixed at 1, and the scan code goes in bits 16 to 23.
    // Alt+F4 pressed gives 0x203E0001: count 1, scan code 0x3E and bit 29.
    LPARAM lParam = 1 | (static_cast<LPARAM>(scan & 0xFF) << 16);
    if (extended) lParam |= 1L << 24;
    if (altContext && sys) lParam |= 1L << 29;
    // Bit 30 says the key was down before the event, which holds for a repeat and is set for each
    // release. With bit 31 as well, releasing F4 under Alt gives 0xE03E0001.
    if (wasDown || !down) lParam |= 1L << 30;
    if (!down) lParam |= 1L << 31;
    Post(s.focus, msg, generic, lParam, true);
}

// The coordinates are relative to the window's client area, not to the screen.
void MouseMove(HWND window, int x, int y) {
    State& s = S();
    Window* w = Find(window);
    if (!w) return;
    POINT o = ClientOrigin(*w);
    // Stored before Post, which copies the cursor into the message.
    s.cursor = POINT{o.x + x, o.y + y};
    HWND target = window;
    // With capture in another window the point is given in that window's client area and may be
    // negative. With client origins (108, 81) and (200, 100), the point (10, 5) is (118, 86) on
    // the screen and reaches the capture window as (-82, -14).
    if (s.capture && s.capture != window) {
        if (Window* c = Find(s.capture)) {
            POINT co = ClientOrigin(*c);
            x = s.cursor.x - co.x;
            y = s.cursor.y - co.y;
            target = s.capture;
        }
    }
    Post(target, WM_MOUSEMOVE, MouseKeys(), MAKELPARAM(x, y), true);
}

void MouseButton(HWND window, int button, bool down) {
    static const UINT kDown[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    static const UINT kVk[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
    State& s = S();
    // Buttons are 0 left, 1 right and 2 middle, the order of both tables; other numbers are
    // ignored.
    if (button < 0 || button > 2) return;
    HWND target = s.capture && Find(s.capture) ? s.capture : window;
    Window* w = Find(target);
    if (!w) return;
    // Updated before MouseKeys reads it, so a press message includes its own button and a release
    // message does not.
    SetKey(s.asyncKeys, kVk[button], down);
    POINT o = ClientOrigin(*w);
    // Each button's up message is its down message plus 1. The position comes from the stored
    // cursor, so the caller must have set that first.
    Post(target, down ? kDown[button] : kDown[button] + 1, MouseKeys(),
         MAKELPARAM(s.cursor.x - o.x, s.cursor.y - o.y), true);
}

void MouseWheel(HWND window, int delta) {
    State& s = S();
    // The wheel goes to the focus window and not to the one under the pointer; the window passed
    // in is only the fallback.
    HWND target = s.focus && Find(s.focus) ? s.focus : window;
    if (!Find(target)) return;
    // The signed delta travels in the high word, so -120 becomes 0xFF88. Unlike the other mouse
    // messages, this one carries screen coordinates.
    Post(target, WM_MOUSEWHEEL, MAKEWPARAM(MouseKeys(), static_cast<WORD>(static_cast<SHORT>(delta))),
         MAKELPARAM(s.cursor.x, s.cursor.y), true);
}

void SetFocusTo(HWND window) {
    State& s = S();
    if (window && !Find(window)) return;
    HWND old = s.focus;
    // No change means no messages, so a repeated focus event from SDL does nothing.
    if (old == window) return;
    // Set before the messages, so a handler that calls GetFocus already sees the new window.
    s.focus = window;
    if (old && Find(old)) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    // The WM_KILLFOCUS handler may have moved the focus or destroyed the window. WM_SETFOCUS is
    // sent only if the focus is still where it was put.
    if (window && s.focus == window) SendMessageA(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
}

// Empties SDL's event queue and turns each event into queued messages or state changes.
// PeekMessageA calls it first. Focus changes send their messages at once, so a window procedure
// can run inside this loop.
void PumpSDL() {
    State& s = S();
    if (!s.videoReady) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            bool ext = false;
            UINT vk = VkOfSDL(e.key.keysym.scancode, &ext);
            if (!vk) break;
            bool tableExt = false;
            UINT scan = ScanOf(vk, &tableExt);
            // KeyInput posts nothing without a focus window, so the first key picks one.
            if (!s.focus)
                if (HWND t = TargetOf(e.key.windowID)) SetFocusTo(t);
            KeyInput(vk, scan, ext || tableExt, e.type == SDL_KEYDOWN);
            break;
        }
        case SDL_MOUSEMOTION:
            if (HWND t = TargetOf(e.motion.windowID)) MouseMove(t, e.motion.x, e.motion.y);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // Other buttons, such as the side buttons, become -1 and are skipped below.
            int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
                  : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
            HWND t = TargetOf(e.button.windowID);
            if (b >= 0 && t) {
                if (Window* w = Find(t)) {
                    POINT o = ClientOrigin(*w);
                    // MouseButton takes its position from the stored cursor, so the click's own
                    // position is put there first.
                    s.cursor = POINT{o.x + e.button.x, o.y + e.button.y};
                }
                MouseButton(t, b, e.type == SDL_MOUSEBUTTONDOWN);
            }
            break;
        }
        case SDL_MOUSEWHEEL: {
            int y = e.wheel.y;
            // A flipped wheel reports the opposite sign; turning it back keeps a positive value
            // meaning away from the user.
            if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
            if (y == 0) break;
            // SDL counts notches and the message counts in units of WHEEL_DELTA, 120, so two
            // notches become 240.
            if (HWND t = TargetOf(e.wheel.windowID)) MouseWheel(t, y * WHEEL_DELTA);
            break;
        }
        case SDL_WINDOWEVENT: {
            Window* w = FindBySDL(e.window.windowID);
            if (!w) break;
            switch (e.window.event) {
            // Only the flag is set; PeekMessageA makes the WM_PAINT once the queue holds nothing
            // that matches.
            case SDL_WINDOWEVENT_EXPOSED: w->needsPaint = true; break;
            case SDL_WINDOWEVENT_MOVED: {
                int b, c;
                FrameOf(w->style, false, &b, &c);
                LONG width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
                // SDL reports the client origin, so the frame is taken off to get the outer
                // corner, and the width and height saved above are put back around it.
                w->rect.left = e.window.data1 - b;
                w->rect.top = e.window.data2 - b - c;
                w->rect.right = w->rect.left + width;
                w->rect.bottom = w->rect.top + height;
                break;
            }
            case SDL_WINDOWEVENT_FOCUS_GAINED: SetFocusTo(w->handle); break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                // When focus passes between two of our windows, the gained event may come first.
                // The test keeps a late lost event from clearing the new focus.
                if (s.focus == w->handle) SetFocusTo(nullptr);
                break;
            // Posted and not carried out, so the window procedure decides whether to close.
            case SDL_WINDOWEVENT_CLOSE: Post(w->handle, WM_CLOSE, 0, 0, false); break;
            default: break;
            }
            break;
        }
        case SDL_QUIT:
            // Pushed by the system or a test: every window is asked to close.
            for (auto& kv : s.windows) Post(kv.second->handle, WM_CLOSE, 0, 0, false);
            break;
        default: break;
        }
    }
}

}  // namespace vewin32

using namespace vewin32;

// --- Key state -----------------------------------------------------------------------------

SHORT WINAPI GetKeyState(int virtualKey) {
    BYTE k = S().keys[virtualKey & 0xFF];
    // A held key gives a negative SHORT and the toggle sits in bit 0: held and toggled on is
    // 0xFF81, released but toggled on is 0x0001.
    return static_cast<SHORT>(((k & 0x80) ? 0xFF80 : 0) | (k & 0x01));
}

SHORT WINAPI GetAsyncKeyState(int virtualKey) {
    BYTE k = S().asyncKeys[virtualKey & 0xFF];
    // Reports only whether the key is down now, from the state that changes as soon as input
    // arrives, whether or not its message has been read.
    return static_cast<SHORT>((k & 0x80) ? 0x8000 : 0);
}

BOOL WINAPI GetKeyboardState(PBYTE keyState) {
    if (!keyState) return FALSE;
    std::memcpy(keyState, S().keys, 256);
    return TRUE;
}

BOOL WINAPI SetKeyboardState(PBYTE keyState) {
    if (!keyState) return FALSE;
    // Replaces only the state that follows the messages; GetAsyncKeyState does not see the change.
    std::memcpy(S().keys, keyState, 256);
    return TRUE;
}

// The US layout: letters follow Shift and Caps Lock, Ctrl gives control codes,
// Ctrl+Alt gives nothing; a released key (bit 15 of the scan code) gives nothing.
int WINAPI ToAscii(UINT vk, UINT scanCode, const BYTE* keys, LPWORD chars, UINT) {
    if (!keys || !chars) return 0;
    if (scanCode & 0x8000) return 0;
    // Shift counts while held (0x80), Caps Lock while toggled on (0x01).
    bool shift = keys[VK_SHIFT] & 0x80, caps = keys[VK_CAPITAL] & 0x01;
    bool ctrl = keys[VK_CONTROL] & 0x80, alt = keys[VK_MENU] & 0x80;
    if (ctrl && alt) return 0;
    // Negative means no character; the branches below change it only if the key gives one.
    int ch = -1;
    vk &= 0xFF;
    if (vk >= 'A' && vk <= 'Z') {
        // Ctrl+A gives 1 and Ctrl+Z gives 26. Shift and Caps Lock cancel each other, so with both
        // on 'A' gives 'a', 65 + 32 = 97.
        ch = ctrl ? static_cast<int>(vk - 'A' + 1) : (shift != caps) ? static_cast<int>(vk) : static_cast<int>(vk + 32);
    } else if (vk >= '0' && vk <= '9') {
        // The string is indexed by the digit, so Shift+2 gives '@'. Digits with Ctrl give nothing.
        if (!ctrl) ch = shift ? ")!@#$%^&*("[vk - '0'] : static_cast<int>(vk);
    } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
        if (!ctrl) ch = '0' + static_cast<int>(vk - VK_NUMPAD0);
    } else {
        // A 0 in a column means that the key gives no character in that state; VK_CANCEL, for
        // instance, gives one only with Ctrl.
        struct Oem { UINT vk; char plain, shifted, control; };
        static const Oem kOem[] = {
            {VK_OEM_1, ';', ':', 0}, {VK_OEM_PLUS, '=', '+', 0}, {VK_OEM_COMMA, ',', '<', 0},
            {VK_OEM_MINUS, '-', '_', 0}, {VK_OEM_PERIOD, '.', '>', 0}, {VK_OEM_2, '/', '?', 0},
            {VK_OEM_3, '`', '~', 0}, {VK_OEM_4, '[', '{', 0x1B}, {VK_OEM_5, '\\', '|', 0x1C},
            {VK_OEM_6, ']', '}', 0x1D}, {VK_OEM_7, '\'', '"', 0}, {VK_OEM_102, '\\', '|', 0x1C},
            {VK_MULTIPLY, '*', '*', 0}, {VK_ADD, '+', '+', 0}, {VK_SUBTRACT, '-', '-', 0},
            {VK_DECIMAL, '.', '.', 0}, {VK_DIVIDE, '/', '/', 0}, {VK_SPACE, ' ', ' ', ' '},
            {VK_RETURN, '\r', '\r', '\n'}, {VK_BACK, '\b', '\b', 0x7F}, {VK_TAB, '\t', '\t', 0},
            {VK_ESCAPE, 0x1B, 0x1B, 0x1B}, {VK_CANCEL, 0, 0, 0x03},
        };
        for (const Oem& o : kOem) {
            if (o.vk != vk) continue;
            // Ctrl is looked at before Shift, so Ctrl+Shift+[ gives 0x1B like Ctrl+[.
            char c = ctrl ? o.control : shift ? o.shifted : o.plain;
            if (c) ch = static_cast<unsigned char>(c);
            break;
        }
    }
    if (ch < 0) return 0;
    *chars = static_cast<WORD>(ch);
    return 1;
}

UINT WINAPI MapVirtualKeyA(UINT code, UINT mapType) {
    switch (mapType) {
    // The extended mark is lost here: VK_LEFT and VK_NUMPAD4 both give 0x4B.
    case MAPVK_VK_TO_VSC: return ScanOf(code, nullptr);
    case MAPVK_VSC_TO_VK:
        for (UINT vk = 1; vk < 256; ++vk) {
            bool ext = false;
            // Extended keys and the left-hand codes are passed over, so 0x4B gives VK_NUMPAD4 and
            // 0x2A gives the generic VK_SHIFT.
            if (ScanOf(vk, &ext) == code && !ext && vk != VK_LSHIFT && vk != VK_LCONTROL && vk != VK_LMENU) return vk;
        }
        return 0;
    case MAPVK_VK_TO_CHAR: {
        BYTE none[256] = {};
        WORD ch = 0;
        // Asks for the character with no key held and no toggle on, which makes letters lowercase;
        // the next line turns them into capitals.
        if (ToAscii(code, 0, none, &ch, 0) != 1) return 0;
        return (ch >= 'a' && ch <= 'z') ? ch - 32u : ch;
    }
    default: return 0;
    }
}

// --- Cursor, capture and focus ---------------------------------------------------------------

int WINAPI ShowCursor(BOOL show) {
    State& s = S();
    s.cursorCount += show ? 1 : -1;
    // The cursor shows while the count is 0 or more, so after two extra shows it takes three hides
    // to remove it. On a headless driver only the count changes.
    if (s.videoReady && !s.headless) SDL_ShowCursor(s.cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return s.cursorCount;
}

BOOL WINAPI GetCursorPos(LPPOINT point) {
    if (!point) return FALSE;
    State& s = S();
    // On a real display the pointer is read afresh and stored; otherwise the answer is the last
    // position set by a move, a click or SetCursorPos.
    if (s.videoReady && !s.headless) {
        int x = 0, y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        s.cursor = POINT{x, y};
    }
    *point = s.cursor;
    return TRUE;
}

// Moving the cursor gives the window under it a mouse-move message, as a move of
// the mouse would; the real display reports the warp itself.
BOOL WINAPI SetCursorPos(int x, int y) {
    State& s = S();
    s.cursor = POINT{x, y};
    if (s.videoReady && !s.headless) {
        SDL_WarpMouseGlobal(x, y);
        return TRUE;
    }
    // A window with capture gets the move wherever the point is.
    HWND target = s.capture && Find(s.capture) ? s.capture : nullptr;
    if (!target) {
        for (auto& kv : s.windows) {
            Window& w = *kv.second;
            POINT o = ClientOrigin(w);
            SIZE cs = ClientSize(w);
            // The left and top edges belong to the client area, the right and bottom edges do not.
            // If windows overlap, the first in the map gets the move.
            if (w.visible && x >= o.x && y >= o.y && x < o.x + cs.cx && y < o.y + cs.cy) {
                target = w.handle;
                break;
            }
        }
    }
    if (Window* w = Find(target)) {
        POINT o = ClientOrigin(*w);
        Post(target, WM_MOUSEMOVE, MouseKeys(), MAKELPARAM(x - o.x, y - o.y), true);
    }
    return TRUE;
}

HWND WINAPI SetCapture(HWND window) {
    State& s = S();
    HWND old = s.capture;
    // An unknown window leaves the capture as it is and returns the current holder.
    if (!Find(window)) return old;
    s.capture = window;
    if (s.videoReady && !s.headless) SDL_CaptureMouse(SDL_TRUE);
    // Sent after the state has changed, and only to a different window that still exists; taking
    // capture again in the same window is silent.
    if (old && old != window && Find(old)) SendMessageA(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    return old;
}

BOOL WINAPI ReleaseCapture() {
    State& s = S();
    HWND old = s.capture;
    if (!old) return TRUE;
    // Cleared before the message, so a handler that calls ReleaseCapture again returns at once.
    s.capture = nullptr;
    if (s.videoReady && !s.headless) SDL_CaptureMouse(SDL_FALSE);
    if (Find(old)) SendMessageA(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND WINAPI GetCapture() { return S().capture; }
HWND WINAPI GetFocus() { return S().focus; }
// One focus handle stands for the focus, active and foreground window alike.
HWND WINAPI GetActiveWindow() { return S().focus; }
HWND WINAPI GetForegroundWindow() { return S().focus; }

HWND WINAPI SetFocus(HWND window) {
    HWND old = S().focus;
    // A null window is allowed and takes the focus away; an unknown one changes nothing and
    // returns null.
    if (window && !Find(window)) return nullptr;
    SetFocusTo(window);
    return old;
}

BOOL WINAPI SetForegroundWindow(HWND window) {
    if (!Find(window)) return FALSE;
    if (Window* w = Find(window))
        if (w->sdl && S().videoReady && !S().headless) SDL_RaiseWindow(w->sdl);
    // The focus moves at once, without waiting for SDL. The later focus event for the same window
    // then has no effect.
    SetFocusTo(window);
    return TRUE;
}

// --- Hooks -------------------------------------------------------------------------------------

HHOOK WINAPI SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE, DWORD) {
    // Only the low-level keyboard hook is supported; other kinds get a null handle.
    if (idHook != WH_KEYBOARD_LL || !proc) return nullptr;
    State& s = S();
    HHOOK h = reinterpret_cast<HHOOK>(s.nextHook);
    s.nextHook += 2;
    // Added at the back, which RunHooks treats as the newest, so the latest hook sees a key first.
    s.hooks.push_back(Hook{h, proc});
    return h;
}

BOOL WINAPI UnhookWindowsHookEx(HHOOK hook) {
    auto& hooks = S().hooks;
    auto it = std::find_if(hooks.begin(), hooks.end(), [hook](const Hook& h) { return h.handle == hook; });
    if (it == hooks.end()) return FALSE;
    hooks.erase(it);
    return TRUE;
}

LRESULT WINAPI CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    auto& hooks = S().hooks;
    for (size_t i = 0; i < hooks.size(); ++i) {
        if (hooks[i].handle != hook) continue;
        // The next hook is the one installed before this one.
        return RunHooks(hooks.size() - i, code, wParam, lParam);
    }
    // A handle that is not in the chain gives 0, which lets the key through.
    return 0;
}

// --- Test and tool input ------------------------------------------------------------------------

void VeWin32InjectKey(UINT virtualKey, bool down) {
    bool ext = false;
    UINT scan = ScanOf(virtualKey & 0xFF, &ext);
    KeyInput(virtualKey, scan, ext, down);
}

// The position is in the window's client area, and MouseMove stores the screen position for later
// clicks.
void VeWin32InjectMouseMove(HWND window, int x, int y) { MouseMove(window, x, y); }
void VeWin32InjectMouseButton(HWND window, int button, bool down) { MouseButton(window, button, down); }
void VeWin32InjectMouseWheel(HWND window, int delta) { MouseWheel(window, delta); }
void VeWin32InjectFocus(HWND window) { SetFocusTo(window); }

void VeWin32InjectClose(HWND window) {
    // Posted like a click on the close button, so the window closes only after the message is read
    // and dispatched.
    if (Find(window)) Post(window, WM_CLOSE, 0, 0, false);
}

// Reads the count without changing it, which ShowCursor cannot do.
int VeWin32CursorCount() { return S().cursorCount; }
