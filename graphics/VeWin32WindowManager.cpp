// The Windows window: class, creation with an exact client size, console,
// keyboard hook, message loop, window procedure and input translation.

#include "graphics/VeWin32WindowManager.h"

#include <cstdio>
#include <iostream>

// Puts one top-level window on screen and turns its messages into engine events. CreateMainWindow
// stores the settings, then builds the optional console, window class, window, device and keyboard
// hook in that order. RunMessageLoop feeds queued messages to WindowProc and sends it WM_PAINT
// when the queue is empty. The callbacks are static and reach the manager through
// VeWindowManager::GetPtr, so this object has to be the installed one for events and size limits
// to match the window.
const VeString VeWin32WindowManager::windowClassName("VELKO3");

namespace
{
// Gives null when the installed manager is not a Win32 one, so callers test the result. GetPtr
// makes a manager if there is none.
VeWin32WindowManager* Win32Manager()
{
    return dynamic_cast<VeWin32WindowManager*>(VeWindowManager::GetPtr());
}

// Sends mouse buttons and wheel steps down the same path as keys, with -1 for "no character". The
// event lives on the stack, so a listener must not keep the pointer.
void DispatchButton(int32_t key, int32_t kind)
{
    VeKeyEvent event(key, -1, VeWin32WindowManager::GetModifierState());
    VeWindowManager::GetPtr()->DispatchKeyEvent(&event, kind);
}
} // namespace

VeWin32WindowManager::VeWin32WindowManager()
    : windowWidth(640),
      windowHeight(480),
      fullScreen(false),
      instance(GetModuleHandleA(nullptr)),
      window(nullptr),
      keyboardHook(nullptr),
      consoleAllocated(false)
{
}

VeWin32WindowManager::~VeWin32WindowManager()
{
    if (consoleAllocated)
    {
        FreeConsole();
        consoleAllocated = false;
    }
    if (keyboardHook)
    {
        UnhookWindowsHookEx(keyboardHook);
        keyboardHook = nullptr;
    }
}

bool VeWin32WindowManager::CreateMainWindow(const VeDisplaySettings& settings, bool withConsole, bool show)
{
    windowTitle = settings.windowTitle;
    windowWidth = settings.windowWidth;
    windowHeight = settings.windowHeight;
    fullScreen = settings.fullScreen;
    if (!fullScreen && withConsole)
        CreateConsole();
    // The result is not tested: without a registered class CreateWindowExA fails in the next step,
    // while a class left from an earlier call makes registration fail but still serves.
    RegisterWindowClass();
    if (!CreateAppWindow())
        return false;
    // The device needs a live window handle, and it must exist before ShowWindow and UpdateWindow,
    // which can already cause a render request.
    if (!CreateDevice(settings, window, instance))
        return false;
    // Windows calls a low-level hook on the thread that installed it, while that thread fetches
    // messages, so this belongs on the thread that runs RunMessageLoop.
    keyboardHook = SetWindowsHookExA(WH_KEYBOARD_LL, KeyboardHookProc, instance, 0);
    if (show)
    {
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
    }
    return true;
}

bool VeWin32WindowManager::RegisterWindowClass()
{
    WNDCLASSEXA wc;
    wc.cbSize = sizeof(wc);
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = WindowProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(100));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = windowClassName.GetText();
    wc.hIconSm = wc.hIcon;
    return RegisterClassExA(&wc) != 0;
}

bool VeWin32WindowManager::CreateAppWindow()
{
    // The framed style has no WS_MAXIMIZEBOX, in line with the fixed size set in WindowProc. Full
    // screen gets a bare popup without a frame.
    DWORD style = fullScreen ? (WS_POPUP | WS_VISIBLE)
                             : (WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX);
    window = CreateWindowExA(0, windowClassName.GetText(), windowTitle.GetText(), style, CW_USEDEFAULT, 0,
                             static_cast<int>(windowWidth), static_cast<int>(windowHeight), nullptr, nullptr,
                             instance, nullptr);
    if (!window)
        return false;
    // Asks the size limits again, now that the frame is known: the client area
    // becomes exactly the requested size.
    SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE);
    return true;
}

// The process's standard streams already are the console here: it is made
// unbuffered and the library's streams are kept in step with it.
void VeWin32WindowManager::CreateConsole()
{
    if (consoleAllocated)
        return;
    AllocConsole();
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    // Fails when the handle is not a console screen buffer; the size is then left alone. Otherwise
    // only the height changes.
    if (GetConsoleScreenBufferInfo(out, &info))
    {
        info.dwSize.Y = 500;
        SetConsoleScreenBufferSize(out, info.dwSize);
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::ios::sync_with_stdio();
    SetConsoleCtrlHandler(ConsoleCtrlHandler, TRUE);
    consoleAllocated = true;
}

// Windows runs this on a separate thread. Clearing the flag makes the destructor skip FreeConsole.
// FALSE passes the signal to the next handler, by default the one that ends the process.
BOOL WINAPI VeWin32WindowManager::ConsoleCtrlHandler(DWORD)
{
    if (VeWin32WindowManager* manager = Win32Manager())
        manager->consoleAllocated = false;
    return FALSE;
}

// Print Screen normally reaches a window only as a key release, so the press is caught here and
// posted as WM_KEYDOWN with VK_PRINT. The hook also sees keys typed into other programs, hence the
// focus test. The scan code goes to bits 16 to 23, where TranslateKeyChar reads it: 0x37 becomes
// 0x370000.
LRESULT CALLBACK VeWin32WindowManager::KeyboardHookProc(int code, WPARAM wParam, LPARAM lParam)
{
    VeWin32WindowManager* manager = Win32Manager();
    if (code == HC_ACTION && manager && manager->window && GetFocus() == manager->window)
    {
        const KBDLLHOOKSTRUCT* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
        if (key->vkCode == VK_SNAPSHOT && !(key->flags & LLKHF_UP))
            PostMessageA(manager->window, WM_KEYDOWN, VK_PRINT, static_cast<LPARAM>(key->scanCode & 0xFF) << 16);
    }
    return CallNextHookEx(manager ? manager->keyboardHook : nullptr, code, wParam, lParam);
}

// Runs until WM_QUIT. Waiting messages go first; each time the queue is empty a frame is
// requested, so the loop never sleeps.
bool VeWin32WindowManager::RunMessageLoop()
{
    MSG msg;
    for (;;)
    {
        // There is no window filter because WM_QUIT belongs to the thread, and filtering by window
        // would miss it.
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            if (msg.message == WM_QUIT)
                return true;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        else
        {
            SendMessageA(window, WM_PAINT, 0, 0);
        }
    }
}

void VeWin32WindowManager::Exit()
{
    PostQuitMessage(0);
}

// Windows keeps a display counter and shows the cursor while it is 0 or more. The loops run until
// the sign is right: from -2, showing takes two calls (-1, then 0).
void VeWin32WindowManager::ShowMouse(bool show)
{
    if (show)
        while (ShowCursor(TRUE) < 0)
        {
        }
    else
        while (ShowCursor(FALSE) >= 0)
        {
        }
}

void VeWin32WindowManager::GetMousePosition(int32_t* x, int32_t* y)
{
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(window, &p);
    if (x)
        *x = p.x;
    if (y)
        *y = p.y;
}

// Fraction of the client size: 160 in a 640 wide window gives 0.25. Outside the client area it
// leaves 0 to 1.
void VeWin32WindowManager::GetMousePositionRelative(float* x, float* y)
{
    int32_t px = 0, py = 0;
    GetMousePosition(&px, &py);
    if (x)
        *x = static_cast<float>(px) / static_cast<float>(GetWindowWidth());
    if (y)
        *y = static_cast<float>(py) / static_cast<float>(GetWindowHeight());
}

void VeWin32WindowManager::SetMousePosition(int32_t x, int32_t y)
{
    POINT p = {x, y};
    ClientToScreen(window, &p);
    SetCursorPos(p.x, p.y);
}

// Inverse of GetMousePositionRelative; the cast drops part pixels, so 0.25 of a width of 642 is
// 160.5 and becomes 160.
void VeWin32WindowManager::SetMousePositionRelative(float x, float y)
{
    SetMousePosition(static_cast<int32_t>(x * static_cast<float>(GetWindowWidth())),
                     static_cast<int32_t>(y * static_cast<float>(GetWindowHeight())));
}

// Window handles have 32 significant bits even in a 64-bit process, so the narrowing loses
// nothing.
uint32_t VeWin32WindowManager::GetWindowID() const
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}

float VeWin32WindowManager::GetDesktopAspectRatio() const
{
    HDC dc = GetDC(nullptr);
    float ratio = static_cast<float>(GetDeviceCaps(dc, HORZRES)) / static_cast<float>(GetDeviceCaps(dc, VERTRES));
    ReleaseDC(nullptr, dc);
    return ratio;
}

uint32_t VeWin32WindowManager::GetDesktopWidth() const
{
    return static_cast<uint32_t>(GetSystemMetrics(SM_CXSCREEN));
}

uint32_t VeWin32WindowManager::GetDesktopHeight() const
{
    return static_cast<uint32_t>(GetSystemMetrics(SM_CYSCREEN));
}

void VeWin32WindowManager::ShowMessageBox(VeString& title, VeString& message)
{
    MessageBoxA(nullptr, message.GetText(), title.GetText(), MB_OK);
}

// GetKeyState reports the keys as of the message being handled, not of this instant; bit 0x8000
// means the key is down.
int32_t VeWin32WindowManager::GetModifierState()
{
    int32_t modifiers = 0;
    if (GetKeyState(VK_SHIFT) & 0x8000)
        modifiers |= VeKeyEvent::MODIFIER_SHIFT;
    if (GetKeyState(VK_MENU) & 0x8000)
        modifiers |= VeKeyEvent::MODIFIER_ALT;
    if (GetKeyState(VK_CONTROL) & 0x8000)
        modifiers |= VeKeyEvent::MODIFIER_CTRL;
    return modifiers;
}

// Character for the key under the current layout and modifiers, or -1 if there is none; a dead key
// makes ToAscii negative and so also gives -1. An lParam of 0x001E0001 gives scan code 0x1E; a
// release with 0xC01E0001 gives 0x801E, whose high bit tells ToAscii that the key is up.
int32_t VeWin32WindowManager::TranslateKeyChar(LPARAM lParam, WPARAM virtualKey)
{
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    // The scan code with the release flag in its high bit.
    UINT scan = static_cast<UINT>(((lParam >> 16) & 0xFF) | ((lParam >> 16) & 0x8000));
    WORD chars = 0;
    if (ToAscii(static_cast<UINT>(virtualKey), scan, keys, &chars, 0) >= 1)
        return static_cast<int32_t>(chars);
    return -1;
}

// Left and right variants fold into one key. Codes not listed pass through unchanged, so letters
// and digits keep their Windows values: A stays 0x41.
int32_t VeWin32WindowManager::TranslateVirtualKey(WPARAM virtualKey)
{
    switch (virtualKey)
    {
    case VK_BACK: return VeKeyEvent::KEY_BACKSPACE;
    case VK_TAB: return VeKeyEvent::KEY_TAB;
    case VK_RETURN: return VeKeyEvent::KEY_ENTER;
    case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT: return VeKeyEvent::KEY_SHIFT;
    case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL: return VeKeyEvent::KEY_CONTROL;
    case VK_MENU: return VeKeyEvent::KEY_ALT;
    case VK_PAUSE: return VeKeyEvent::KEY_PAUSE;
    case VK_CAPITAL: return VeKeyEvent::KEY_CAPS_LOCK;
    case VK_ESCAPE: return VeKeyEvent::KEY_ESCAPE;
    case VK_SPACE: return VeKeyEvent::KEY_SPACE;
    case VK_PRIOR: return VeKeyEvent::KEY_PAGE_UP;
    case VK_NEXT: return VeKeyEvent::KEY_PAGE_DOWN;
    case VK_END: return VeKeyEvent::KEY_END;
    case VK_HOME: return VeKeyEvent::KEY_HOME;
    case VK_LEFT: return VeKeyEvent::KEY_LEFT;
    case VK_UP: return VeKeyEvent::KEY_UP;
    case VK_RIGHT: return VeKeyEvent::KEY_RIGHT;
    case VK_DOWN: return VeKeyEvent::KEY_DOWN;
    case VK_PRINT: case VK_SNAPSHOT: return VeKeyEvent::KEY_PRINTSCREEN;
    case VK_INSERT: return VeKeyEvent::KEY_INSERT;
    case VK_DELETE: return VeKeyEvent::KEY_DELETE;
    case VK_LWIN: case VK_RWIN: return VeKeyEvent::KEY_META;
    case VK_NUMPAD0: return VeKeyEvent::KEY_NUMPAD0;
    case VK_NUMPAD1: return VeKeyEvent::KEY_NUMPAD1;
    case VK_NUMPAD2: return VeKeyEvent::KEY_NUMPAD2;
    case VK_NUMPAD3: return VeKeyEvent::KEY_NUMPAD3;
    case VK_NUMPAD4: return VeKeyEvent::KEY_NUMPAD4;
    case VK_NUMPAD5: return VeKeyEvent::KEY_NUMPAD5;
    case VK_NUMPAD6: return VeKeyEvent::KEY_NUMPAD6;
    case VK_NUMPAD7: return VeKeyEvent::KEY_NUMPAD7;
    case VK_NUMPAD8: return VeKeyEvent::KEY_NUMPAD8;
    case VK_NUMPAD9: return VeKeyEvent::KEY_NUMPAD9;
    case VK_MULTIPLY: return VeKeyEvent::KEY_MULTIPLY;
    case VK_ADD: return VeKeyEvent::KEY_ADD;
    case VK_SUBTRACT: return VeKeyEvent::KEY_SUBTRACT;
    case VK_DECIMAL: return VeKeyEvent::KEY_DECIMAL;
    case VK_DIVIDE: return VeKeyEvent::KEY_DIVIDE;
    case VK_F1: return VeKeyEvent::KEY_F1;
    case VK_F2: return VeKeyEvent::KEY_F2;
    case VK_F3: return VeKeyEvent::KEY_F3;
    case VK_F4: return VeKeyEvent::KEY_F4;
    case VK_F5: return VeKeyEvent::KEY_F5;
    case VK_F6: return VeKeyEvent::KEY_F6;
    case VK_F7: return VeKeyEvent::KEY_F7;
    case VK_F8: return VeKeyEvent::KEY_F8;
    case VK_F9: return VeKeyEvent::KEY_F9;
    case VK_F10: return VeKeyEvent::KEY_F10;
    case VK_F11: return VeKeyEvent::KEY_F11;
    case VK_F12: return VeKeyEvent::KEY_F12;
    case VK_NUMLOCK: return VeKeyEvent::KEY_NUM_LOCK;
    case VK_SCROLL: return VeKeyEvent::KEY_SCROLL_LOCK;
    case VK_OEM_1: return VeKeyEvent::KEY_SEMICOLON;
    case VK_OEM_PLUS: return VeKeyEvent::KEY_PLUS;
    case VK_OEM_COMMA: return VeKeyEvent::KEY_COMMA;
    case VK_OEM_MINUS: return VeKeyEvent::KEY_MINUS;
    case VK_OEM_PERIOD: return VeKeyEvent::KEY_PERIOD;
    case VK_OEM_2: return VeKeyEvent::KEY_SLASH;
    case VK_OEM_3: return VeKeyEvent::KEY_TILDE;
    case VK_OEM_4: return VeKeyEvent::KEY_LEFT_BRACKET;
    case VK_OEM_5: return VeKeyEvent::KEY_BACKSLASH;
    case VK_OEM_6: return VeKeyEvent::KEY_RIGHT_BRACKET;
    case VK_OEM_7: return VeKeyEvent::KEY_QUOTE;
    default: return static_cast<int32_t>(virtualKey);
    }
}

LRESULT CALLBACK VeWin32WindowManager::WindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg)
    {
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_PAINT:
        VeWindowManager::GetPtr()->RequestRender();
        // BeginPaint is not used, so the area is marked valid by hand; otherwise Windows would
        // keep producing WM_PAINT and the queue would never look empty.
        ValidateRect(window, nullptr);
        return 0;
    // Sets the smallest and largest outer size to the same value. With a configured width of 640,
    // an outer width of 640 and a client width of 624, the frame is 16 and both limits become 640
    // + 16 = 656.
    case WM_GETMINMAXINFO:
    {
        RECT windowRect, clientRect;
        GetWindowRect(window, &windowRect);
        GetClientRect(window, &clientRect);
        // An all-zero rectangle means the window has no size yet, so no frame can be computed and
        // the defaults stand.
        if (windowRect.left == 0 && windowRect.top == 0 && windowRect.right == 0 && windowRect.bottom == 0)
            break;
        VeWindowManager* manager = VeWindowManager::GetPtr();
        LONG frameWidth = windowRect.right - windowRect.left - clientRect.right;
        LONG frameHeight = windowRect.bottom - windowRect.top - clientRect.bottom;
        MINMAXINFO* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize.x = static_cast<LONG>(manager->GetWindowWidth()) + frameWidth;
        info->ptMinTrackSize.y = static_cast<LONG>(manager->GetWindowHeight()) + frameHeight;
        info->ptMaxTrackSize = info->ptMinTrackSize;
        return 0;
    }
    // The system keys also return 0, which keeps them from DefWindowProcA, where Alt and F10 would
    // activate the menu.
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYUP:
    {
        VeKeyEvent event(TranslateVirtualKey(wParam), TranslateKeyChar(lParam, wParam), GetModifierState());
        bool pressed = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN;
        VeWindowManager::GetPtr()->DispatchKeyEvent(&event, pressed ? KEY_EVENT_PRESSED : KEY_EVENT_RELEASED);
        return 0;
    }
    case WM_SYSCOMMAND:
    {
        VeWin32WindowManager* manager = Win32Manager();
        // Windows uses the low four bits itself, so they are masked off before comparing: 0xF142
        // becomes 0xF140.
        WPARAM command = wParam & 0xFFF0;
        if (manager && manager->fullScreen && (command == SC_SCREENSAVE || command == SC_MONITORPOWER))
            return 0;
        break;
    }
    case WM_MOUSEMOVE:
    {
        // The coordinates are read as signed: with the mouse captured, positions left of or above
        // the client area are negative.
        VeMouseMoveEvent event(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        VeWindowManager::GetPtr()->DispatchMouseMoveEvent(&event);
        return 0;
    }
    case WM_LBUTTONDOWN:
        DispatchButton(VeKeyEvent::KEY_MOUSE_LEFT, KEY_EVENT_PRESSED);
        // Capture keeps move and button-up messages coming when a drag leaves the window, so its
        // release is still seen.
        SetCapture(window);
        return 0;
    case WM_RBUTTONDOWN:
        DispatchButton(VeKeyEvent::KEY_MOUSE_RIGHT, KEY_EVENT_PRESSED);
        SetCapture(window);
        return 0;
    case WM_MBUTTONDOWN:
        DispatchButton(VeKeyEvent::KEY_MOUSE_MIDDLE, KEY_EVENT_PRESSED);
        SetCapture(window);
        return 0;
    case WM_LBUTTONUP:
        DispatchButton(VeKeyEvent::KEY_MOUSE_LEFT, KEY_EVENT_RELEASED);
        ReleaseCapture();
        return 0;
    case WM_RBUTTONUP:
        DispatchButton(VeKeyEvent::KEY_MOUSE_RIGHT, KEY_EVENT_RELEASED);
        ReleaseCapture();
        return 0;
    case WM_MBUTTONUP:
        DispatchButton(VeKeyEvent::KEY_MOUSE_MIDDLE, KEY_EVENT_RELEASED);
        ReleaseCapture();
        return 0;
    case WM_MOUSEWHEEL:
        // The signed wheel distance is in the high word: -120 is a step down. One message gives
        // one press, whatever the distance, and no release follows.
        if (wParam != 0)
            DispatchButton(GET_WHEEL_DELTA_WPARAM(wParam) < 0 ? VeKeyEvent::KEY_MOUSE_WHEEL_DOWN
                                                             : VeKeyEvent::KEY_MOUSE_WHEEL_UP,
                           KEY_EVENT_PRESSED);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, msg, wParam, lParam);
}
