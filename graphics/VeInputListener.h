/*
 * Carries input to listeners as small event objects with public fields. An event starts out not
 * accepted; a listener receives a pointer to it and may set the flag, which the sender can read
 * after the call. One event class serves both pressing and releasing a key, and mouse buttons and
 * wheel steps have key codes too, so VeMouseMoveEvent has only a position to carry.
 */
#pragma once
// Input events as the window manager hands them to its listeners, the engine's
// key codes, and the listener interface.

#include <cstdint>

class VeKeyEvent
{
public:
    // Single bits that combine with OR in modifiers: Shift with Ctrl is 1 | 4 = 5, and each
    // Is...Pressed method tests its own bit.
    enum
    {
        MODIFIER_SHIFT = 1,
        MODIFIER_ALT = 2,
        MODIFIER_CTRL = 4
    };

    // Keys that print take their character as code (letters upper case); every
    // other key takes a small number shifted left by 16.
    enum
    {
        KEY_0 = '0', KEY_1 = '1', KEY_2 = '2', KEY_3 = '3', KEY_4 = '4',
        KEY_5 = '5', KEY_6 = '6', KEY_7 = '7', KEY_8 = '8', KEY_9 = '9',
        KEY_A = 'A', KEY_B = 'B', KEY_C = 'C', KEY_D = 'D', KEY_E = 'E', KEY_F = 'F', KEY_G = 'G',
        KEY_H = 'H', KEY_I = 'I', KEY_J = 'J', KEY_K = 'K', KEY_L = 'L', KEY_M = 'M', KEY_N = 'N',
        KEY_O = 'O', KEY_P = 'P', KEY_Q = 'Q', KEY_R = 'R', KEY_S = 'S', KEY_T = 'T', KEY_U = 'U',
        KEY_V = 'V', KEY_W = 'W', KEY_X = 'X', KEY_Y = 'Y', KEY_Z = 'Z',
        // A code names the key and not the text it typed; the character travels separately in
        // keyChar.
        KEY_SEMICOLON = ';',
        KEY_PLUS = '+',
        KEY_MINUS = '-',
        KEY_COMMA = ',',
        KEY_PERIOD = '.',
        KEY_SLASH = '/',
        KEY_TILDE = '~',
        KEY_LEFT_BRACKET = '[',
        KEY_RIGHT_BRACKET = ']',
        KEY_BACKSLASH = '\\',
        KEY_QUOTE = '"',
        KEY_SPACE = ' ',

        // The shift puts these codes above all the character codes: the smallest is 65536, while
        // '~' is 126. KEY_ADD therefore stays distinct from KEY_PLUS, which is 43.
        KEY_ADD = 1 << 16,
        KEY_ALT = 2 << 16,
        KEY_BACKSPACE = 3 << 16,
        KEY_CAPS_LOCK = 4 << 16,
        KEY_CONTROL = 5 << 16,
        KEY_DECIMAL = 6 << 16,
        KEY_DELETE = 7 << 16,
        KEY_DIVIDE = 8 << 16,
        KEY_DOWN = 9 << 16,
        KEY_END = 10 << 16,
        KEY_ENTER = 11 << 16,
        KEY_ESCAPE = 12 << 16,
        KEY_F1 = 13 << 16, KEY_F2 = 14 << 16, KEY_F3 = 15 << 16, KEY_F4 = 16 << 16,
        KEY_F5 = 17 << 16, KEY_F6 = 18 << 16, KEY_F7 = 19 << 16, KEY_F8 = 20 << 16,
        KEY_F9 = 21 << 16, KEY_F10 = 22 << 16, KEY_F11 = 23 << 16, KEY_F12 = 24 << 16,
        KEY_HOME = 25 << 16,
        KEY_INSERT = 26 << 16,
        KEY_LEFT = 27 << 16,
        KEY_META = 28 << 16,
        KEY_MULTIPLY = 29 << 16,
        KEY_NUM_LOCK = 30 << 16,
        // These differ from KEY_0 to KEY_9, so code that takes digits from either place must test
        // both. They are consecutive: digit n is KEY_NUMPAD0 + (n << 16).
        KEY_NUMPAD0 = 31 << 16, KEY_NUMPAD1 = 32 << 16, KEY_NUMPAD2 = 33 << 16, KEY_NUMPAD3 = 34 << 16,
        KEY_NUMPAD4 = 35 << 16, KEY_NUMPAD5 = 36 << 16, KEY_NUMPAD6 = 37 << 16, KEY_NUMPAD7 = 38 << 16,
        KEY_NUMPAD8 = 39 << 16, KEY_NUMPAD9 = 40 << 16,
        KEY_PAGE_DOWN = 41 << 16,
        KEY_PAGE_UP = 42 << 16,
        KEY_PAUSE = 43 << 16,
        KEY_PRINTSCREEN = 44 << 16,
        KEY_RIGHT = 45 << 16,
        KEY_SCROLL_LOCK = 46 << 16,
        KEY_SHIFT = 47 << 16,
        KEY_SUBTRACT = 48 << 16,
        KEY_TAB = 49 << 16,
        KEY_UP = 50 << 16,
        // Buttons and wheel directions share the number space of the keys, so GetKey can return
        // them like any other code.
        KEY_MOUSE_LEFT = 51 << 16,
        KEY_MOUSE_RIGHT = 52 << 16,
        KEY_MOUSE_MIDDLE = 53 << 16,
        KEY_MOUSE_WHEEL_UP = 54 << 16,
        KEY_MOUSE_WHEEL_DOWN = 55 << 16
    };

    // accepted is not a parameter: a new event is unclaimed until a listener says otherwise.
    VeKeyEvent(int32_t key, int32_t keyChar, int32_t modifiers)
        : key(key), keyChar(keyChar), modifiers(modifiers), accepted(false)
    {
    }

    int32_t GetKey() const { return key; }
    int32_t GetKeyChar() const { return keyChar; }
    int32_t GetModifiers() const { return modifiers; }
    bool IsShiftPressed() const { return (modifiers & MODIFIER_SHIFT) != 0; }
    bool IsAltPressed() const { return (modifiers & MODIFIER_ALT) != 0; }
    bool IsCtrlPressed() const { return (modifiers & MODIFIER_CTRL) != 0; }
    bool IsAccepted() const { return accepted; }
    void SetAccepted(bool value) { accepted = value; }
    void Accept() { accepted = true; }
    // Takes back an earlier Accept; whichever call comes last decides.
    void Ignore() { accepted = false; }

    int32_t key;
    int32_t keyChar;  // the character the key produced; -1 when none
    int32_t modifiers;
    bool accepted;
};

class VeMouseMoveEvent
{
public:
    VeMouseMoveEvent(int32_t x, int32_t y) : x(x), y(y), accepted(false) {}

    int32_t GetX() const { return x; }
    int32_t GetY() const { return y; }
    // The position as a fraction of the window manager's window size.
    float GetRelativeX() const;
    float GetRelativeY() const;
    bool IsAccepted() const { return accepted; }
    void SetAccepted(bool value) { accepted = value; }
    void Accept() { accepted = true; }
    void Ignore() { accepted = false; }

    int32_t x;  // client pixels
    int32_t y;
    bool accepted;
};

// Receives input from the window manager. A listener that accepts an event
// hides it from the listeners registered after it.
class VeInputListener
{
public:
    virtual void Focused() = 0;
    virtual void FocusLost() = 0;
    // The event comes by pointer so that Accept marks the sender's object and not a copy.
    virtual void KeyPressed(VeKeyEvent* event) = 0;
    virtual void KeyReleased(VeKeyEvent* event) = 0;
    virtual void MouseMoved(VeMouseMoveEvent* event) = 0;
};
