// Windows stand-in: window classes and windows, the message queue, keyboard
// and mouse input in virtual-key codes, cursor, capture, focus, desktop
// metrics, the low-level keyboard hook, message boxes and the console.
// Message ids, virtual-key codes and flag values are the platform's own.
#pragma once
#include "velko_win32/types.h"

#ifndef WINAPI
#define WINAPI
#endif
#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef APIENTRY
#define APIENTRY
#endif

// Declares the part of the Win32 user interface through which a program is driven by messages. In
// that model a WNDCLASSEXA binds a class name to a window procedure, CreateWindowExA makes a
// window of that class, and a loop of PeekMessageA or GetMessageA, TranslateMessage and
// DispatchMessageA carries each queued MSG to the procedure. Whatever the procedure does not
// handle goes on to DefWindowProcA. The low-level keyboard hook sees keys ahead of that path, and
// the console calls stand apart from it.
typedef short SHORT;
typedef unsigned short ATOM;
typedef BYTE* PBYTE;
typedef BYTE* LPBYTE;
typedef WORD* LPWORD;
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;
typedef POINT* LPPOINT;
struct HMENU__; typedef HMENU__* HMENU;

// One procedure serves every window of its class; the HWND argument tells which window a message
// is for.
typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);

// --- Word and parameter helpers ------------------------------------------------
#define LOWORD(l) ((WORD)(((uintptr_t)(l)) & 0xffff))
// The cast through uintptr_t accepts integers and pointers alike. For 0x00780008, HIWORD gives
// 0x0078 and LOWORD 0x0008.
#define HIWORD(l) ((WORD)((((uintptr_t)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((uintptr_t)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((uintptr_t)(w)) >> 8) & 0xff))
// Both halves are masked to 16 bits first, so a negative low word cannot spill into the high one:
// MAKELONG(-5, 10) is 0x000AFFFB.
#define MAKELONG(a, b) ((LONG)(((WORD)(((uintptr_t)(a)) & 0xffff)) | ((DWORD)((WORD)(((uintptr_t)(b)) & 0xffff))) << 16))
// The DWORD cast comes before the widening. Without it a high word of 0x8000 or more would make
// the LONG negative and fill the upper 32 bits of a 64-bit parameter with ones.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
// The cast to short restores the sign: a low word of 0xFFFB is -5 here, but 65531 through LOWORD
// alone. Negative positions occur when the mouse is captured and left of or above the client area.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))
// Signed, like the coordinates: a high word of 0xFF88 is -120, one notch of WHEEL_DELTA towards
// the user.
#define GET_WHEEL_DELTA_WPARAM(wp) ((short)HIWORD(wp))
#define GET_KEYSTATE_WPARAM(wp) (LOWORD(wp))
// Packs a 16-bit id into a pointer-typed value. The result is a number, not an address, and must
// not be read as a string.
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#define WHEEL_DELTA 120

// --- Window messages ------------------------------------------------------------
#define WM_NULL            0x0000
#define WM_CREATE          0x0001
#define WM_DESTROY         0x0002
#define WM_MOVE            0x0003
#define WM_SIZE            0x0005
#define WM_ACTIVATE        0x0006
#define WM_SETFOCUS        0x0007
#define WM_KILLFOCUS       0x0008
#define WM_PAINT           0x000F
// A request only: the window goes away when the procedure passes this on to DefWindowProcA or
// calls DestroyWindow itself.
#define WM_CLOSE           0x0010
// Ends the message loop rather than reaching a window: PostQuitMessage asks for it and GetMessageA
// answers 0 when it retrieves it.
#define WM_QUIT            0x0012
#define WM_ERASEBKGND      0x0014
#define WM_SHOWWINDOW      0x0018
#define WM_ACTIVATEAPP     0x001C
#define WM_GETMINMAXINFO   0x0024
// Comes before WM_CREATE, with lParam pointing to the CREATESTRUCTA, so it is the usual place to
// attach an object to the window.
#define WM_NCCREATE        0x0081
// Comes after WM_DESTROY, as the last message of a window; state attached to the window can be
// dropped here.
#define WM_NCDESTROY       0x0082
// Shares its value with WM_KEYDOWN. With WM_KEYLAST it forms a filter range, 0x0100 to 0x0109,
// that takes in key presses, releases and characters.
#define WM_KEYFIRST        0x0100
#define WM_KEYDOWN         0x0100
#define WM_KEYUP           0x0101
// Produced by TranslateMessage from a key press; wParam is a character code here, not a
// virtual-key code.
#define WM_CHAR            0x0102
#define WM_SYSKEYDOWN      0x0104
#define WM_SYSKEYUP        0x0105
#define WM_SYSCHAR         0x0106
#define WM_KEYLAST         0x0109
#define WM_SYSCOMMAND      0x0112
#define WM_MOUSEFIRST      0x0200
#define WM_MOUSEMOVE       0x0200
#define WM_LBUTTONDOWN     0x0201
#define WM_LBUTTONUP       0x0202
#define WM_LBUTTONDBLCLK   0x0203
#define WM_RBUTTONDOWN     0x0204
#define WM_RBUTTONUP       0x0205
#define WM_RBUTTONDBLCLK   0x0206
#define WM_MBUTTONDOWN     0x0207
#define WM_MBUTTONUP       0x0208
#define WM_MBUTTONDBLCLK   0x0209
// The position in lParam is in screen coordinates, unlike the other mouse messages above, which
// use client coordinates.
#define WM_MOUSEWHEEL      0x020A
#define WM_MOUSELAST       0x020A
#define WM_CAPTURECHANGED  0x0215
#define WM_USER            0x0400

// System commands (wParam of WM_SYSCOMMAND; the low four bits are the system's).
#define SC_SIZE         0xF000
// Mask wParam with 0xFFF0 before comparing: 0xF012 becomes 0xF010, which is SC_MOVE.
#define SC_MOVE         0xF010
#define SC_MINIMIZE     0xF020
#define SC_MAXIMIZE     0xF030
#define SC_CLOSE        0xF060
#define SC_KEYMENU      0xF100
#define SC_RESTORE      0xF120
#define SC_SCREENSAVE   0xF140
#define SC_MONITORPOWER 0xF170

// Mouse key-state flags (wParam of mouse messages).
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT   0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// --- Window classes and styles -----------------------------------------------------
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_OWNDC   0x0020

#define WS_OVERLAPPED   0x00000000L
// This is bit 31, so a popup's style is negative when read from the signed style member of
// CREATESTRUCTA.
#define WS_POPUP        0x80000000L
#define WS_CHILD        0x40000000L
#define WS_MINIMIZE     0x20000000L
#define WS_VISIBLE      0x10000000L
#define WS_DISABLED     0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE     0x01000000L
#define WS_BORDER       0x00800000L
#define WS_DLGFRAME     0x00400000L
// Equals WS_BORDER | WS_DLGFRAME. A test for a caption must compare (style & WS_CAPTION) with
// WS_CAPTION, since a border alone already gives a non-zero result.
#define WS_CAPTION      0x00C00000L
#define WS_SYSMENU      0x00080000L
#define WS_THICKFRAME   0x00040000L
#define WS_MINIMIZEBOX  0x00020000L
#define WS_MAXIMIZEBOX  0x00010000L
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_EX_TOPMOST   0x00000008L
#define WS_EX_APPWINDOW 0x00040000L

// A marker, not a coordinate: it is the smallest int, so it must be recognised before any
// arithmetic on positions or sizes.
#define CW_USEDEFAULT ((int)0x80000000)
#define COLOR_WINDOW 5
// The same number as IDI_APPLICATION; whether it means a cursor or an icon depends on calling
// LoadCursorA or LoadIconA.
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)

#define SW_HIDE       0
#define SW_SHOWNORMAL 1
#define SW_NORMAL     1
#define SW_SHOW       5
#define SW_MINIMIZE   6
#define SW_RESTORE    9

// The SWP_NO flags switch parts of SetWindowPos off. With flags 0 the call moves, resizes,
// reorders and activates the window, so arguments that should be ignored need their flag.
#define SWP_NOSIZE       0x0001
#define SWP_NOMOVE       0x0002
#define SWP_NOZORDER     0x0004
#define SWP_NOACTIVATE   0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW   0x0040
#define SWP_HIDEWINDOW   0x0080
#define HWND_TOP     ((HWND)0)
// A special value for the insertAfter argument, not a window. Going through LONG_PTR spreads the
// -1 over the full pointer width.
#define HWND_TOPMOST ((HWND)(LONG_PTR)-1)

// Leaves the message in the queue, so a loop that only peeks this way meets the same message
// again.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE   0x0001

// Set cbSize to sizeof(WNDCLASSEXA) before registering. lpszClassName is the key by which
// CreateWindowExA and UnregisterClassA find the class.
struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

// Reached through lParam of WM_GETMINMAXINFO and changed in place by the procedure. Track sizes
// are for the whole window, so a limit on the client area needs the frame added first.
struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

// lpCreateParams is the last argument of CreateWindowExA. The size and position run backwards, cy,
// cx, y, x, which matters to anyone filling the struct by position.
struct CREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy, cx, y, x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

// --- Virtual-key codes -----------------------------------------------------------
#define VK_LBUTTON   0x01
#define VK_RBUTTON   0x02
#define VK_CANCEL    0x03
#define VK_MBUTTON   0x04
#define VK_BACK      0x08
#define VK_TAB       0x09
#define VK_CLEAR     0x0C
#define VK_RETURN    0x0D
// VK_SHIFT, VK_CONTROL and VK_MENU do not tell left from right; the codes from VK_LSHIFT to
// VK_RMENU do. Key messages carry the former, the low-level hook the latter.
#define VK_SHIFT     0x10
#define VK_CONTROL   0x11
#define VK_MENU      0x12
#define VK_PAUSE     0x13
#define VK_CAPITAL   0x14
#define VK_ESCAPE    0x1B
#define VK_SPACE     0x20
#define VK_PRIOR     0x21
#define VK_NEXT      0x22
#define VK_END       0x23
#define VK_HOME      0x24
#define VK_LEFT      0x25
#define VK_UP        0x26
#define VK_RIGHT     0x27
#define VK_DOWN      0x28
#define VK_SELECT    0x29
#define VK_PRINT     0x2A
#define VK_EXECUTE   0x2B
#define VK_SNAPSHOT  0x2C
#define VK_INSERT    0x2D
#define VK_DELETE    0x2E
#define VK_HELP      0x2F
#define VK_LWIN      0x5B
#define VK_RWIN      0x5C
#define VK_APPS      0x5D
// The digits are consecutive, so VK_NUMPAD0 + n is the key for n: 0x60 + 9 is VK_NUMPAD9.
#define VK_NUMPAD0   0x60
#define VK_NUMPAD1   0x61
#define VK_NUMPAD2   0x62
#define VK_NUMPAD3   0x63
#define VK_NUMPAD4   0x64
#define VK_NUMPAD5   0x65
#define VK_NUMPAD6   0x66
#define VK_NUMPAD7   0x67
#define VK_NUMPAD8   0x68
#define VK_NUMPAD9   0x69
#define VK_MULTIPLY  0x6A
#define VK_ADD       0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT  0x6D
#define VK_DECIMAL   0x6E
#define VK_DIVIDE    0x6F
// Consecutive up to VK_F24, so VK_F1 + (n - 1) is key Fn: 0x70 + 11 = 0x7B is F12.
#define VK_F1        0x70
#define VK_F2        0x71
#define VK_F3        0x72
#define VK_F4        0x73
#define VK_F5        0x74
#define VK_F6        0x75
#define VK_F7        0x76
#define VK_F8        0x77
#define VK_F9        0x78
#define VK_F10       0x79
#define VK_F11       0x7A
#define VK_F12       0x7B
#define VK_F13       0x7C
#define VK_F14       0x7D
#define VK_F15       0x7E
#define VK_F16       0x7F
#define VK_F17       0x80
#define VK_F18       0x81
#define VK_F19       0x82
#define VK_F20       0x83
#define VK_F21       0x84
#define VK_F22       0x85
#define VK_F23       0x86
#define VK_F24       0x87
#define VK_NUMLOCK   0x90
#define VK_SCROLL    0x91
#define VK_LSHIFT    0xA0
#define VK_RSHIFT    0xA1
#define VK_LCONTROL  0xA2
#define VK_RCONTROL  0xA3
#define VK_LMENU     0xA4
#define VK_RMENU     0xA5
// The characters on the numbered OEM keys depend on the keyboard layout; use ToAscii or
// MapVirtualKeyA for the character instead of assuming one.
#define VK_OEM_1     0xBA
#define VK_OEM_PLUS  0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2     0xBF
#define VK_OEM_3     0xC0
#define VK_OEM_4     0xDB
#define VK_OEM_5     0xDC
#define VK_OEM_6     0xDD
#define VK_OEM_7     0xDE
#define VK_OEM_102   0xE2

#define MAPVK_VK_TO_VSC 0
#define MAPVK_VSC_TO_VK 1
#define MAPVK_VK_TO_CHAR 2

// --- Hooks -----------------------------------------------------------------------
#define WH_KEYBOARD_LL 13
// A hook procedure acts only on this code; a negative code goes straight to CallNextHookEx.
#define HC_ACTION 0
#define LLKHF_EXTENDED 0x01
#define LLKHF_INJECTED 0x10
#define LLKHF_ALTDOWN  0x20
#define LLKHF_UP       0x80

// What lParam of a WH_KEYBOARD_LL procedure points to. LLKHF_UP in flags marks a release, and a
// non-zero result from the procedure keeps the key from going further.
struct KBDLLHOOKSTRUCT {
    DWORD vkCode;
    DWORD scanCode;
    DWORD flags;
    DWORD time;
    ULONG_PTR dwExtraInfo;
};
typedef KBDLLHOOKSTRUCT* PKBDLLHOOKSTRUCT;
typedef KBDLLHOOKSTRUCT* LPKBDLLHOOKSTRUCT;

// --- Message boxes ---------------------------------------------------------------
#define MB_OK              0x00000000L
#define MB_OKCANCEL        0x00000001L
#define MB_YESNO           0x00000004L
#define MB_ICONERROR       0x00000010L
#define MB_ICONQUESTION    0x00000020L
// The icons are values of one field, not separate bits: 0x30 contains both 0x10 and 0x20, so mask
// with 0xF0 and compare.
#define MB_ICONWARNING     0x00000030L
#define MB_ICONINFORMATION 0x00000040L
#define IDOK     1
#define IDCANCEL 2
#define IDYES    6
#define IDNO     7

// --- Device caps and system metrics -----------------------------------------------
#define HORZRES   8
#define VERTRES   10
#define BITSPIXEL 12
#define VREFRESH  116
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

// --- Console ---------------------------------------------------------------------
#define STD_INPUT_HANDLE  ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE  ((DWORD)-12)
#ifndef INVALID_HANDLE_VALUE
// All ones rather than null, so a plain null test does not notice it.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#endif
#define CTRL_C_EVENT        0
#define CTRL_BREAK_EVENT    1
#define CTRL_CLOSE_EVENT    2
#define CTRL_LOGOFF_EVENT   5
#define CTRL_SHUTDOWN_EVENT 6

struct COORD { SHORT X, Y; };
// Right and Bottom are inclusive: Left 0 and Right 79 make 80 columns, unlike RECT, whose right
// and bottom lie just outside.
struct SMALL_RECT { SHORT Left, Top, Right, Bottom; };
struct CONSOLE_SCREEN_BUFFER_INFO {
    COORD dwSize;
    COORD dwCursorPosition;
    WORD wAttributes;
    SMALL_RECT srWindow;
    COORD dwMaximumWindowSize;
};
typedef CONSOLE_SCREEN_BUFFER_INFO* PCONSOLE_SCREEN_BUFFER_INFO;
typedef BOOL(WINAPI* PHANDLER_ROUTINE)(DWORD ctrlType);

// --- Calls ---------------------------------------------------------------------------
HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);
HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wc);
BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance);

// Width and height include the frame. The creation messages reach the procedure before this
// returns, so it cannot yet rely on a handle that the caller stores from the result.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param);
BOOL WINAPI DestroyWindow(HWND window);
BOOL WINAPI IsWindow(HWND window);
BOOL WINAPI ShowWindow(HWND window, int cmdShow);
BOOL WINAPI UpdateWindow(HWND window);
BOOL WINAPI ValidateRect(HWND window, const RECT* rect);
BOOL WINAPI InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
// Turns a wanted client rectangle into the window rectangle, in place. Left and top may become
// negative, so take right - left and bottom - top as the size to create.
BOOL WINAPI AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text);
int WINAPI GetWindowTextA(HWND window, LPSTR text, int maxCount);
BOOL WINAPI ClientToScreen(HWND window, LPPOINT point);
BOOL WINAPI ScreenToClient(HWND window, LPPOINT point);

LRESULT WINAPI DefWindowProcA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg);
// Waits for a message, where PeekMessageA returns at once. The result can be -1 on failure, which
// a bare truth test would take for a message.
BOOL WINAPI GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
BOOL WINAPI TranslateMessage(const MSG* msg);
LRESULT WINAPI DispatchMessageA(const MSG* msg);
// Runs the window procedure and returns its result; PostMessageA only queues the message and
// returns before it is handled.
LRESULT WINAPI SendMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
void WINAPI PostQuitMessage(int exitCode);

// The top bit means held down, so the SHORT is negative then; the lowest bit is the toggle state
// of keys such as VK_CAPITAL.
SHORT WINAPI GetKeyState(int virtualKey);
SHORT WINAPI GetAsyncKeyState(int virtualKey);
BOOL WINAPI GetKeyboardState(PBYTE keyState);
BOOL WINAPI SetKeyboardState(PBYTE keyState);
int WINAPI ToAscii(UINT virtualKey, UINT scanCode, const BYTE* keyState, LPWORD chars, UINT flags);
UINT WINAPI MapVirtualKeyA(UINT code, UINT mapType);

// Moves a counter, not a switch: the cursor shows while the count is 0 or more, so two hides need
// two shows.
int WINAPI ShowCursor(BOOL show);
BOOL WINAPI GetCursorPos(LPPOINT point);
BOOL WINAPI SetCursorPos(int x, int y);
HWND WINAPI SetCapture(HWND window);
BOOL WINAPI ReleaseCapture();
HWND WINAPI GetCapture();
HWND WINAPI GetFocus();
HWND WINAPI SetFocus(HWND window);
HWND WINAPI GetActiveWindow();
HWND WINAPI GetForegroundWindow();
BOOL WINAPI SetForegroundWindow(HWND window);

// Pair each call with ReleaseDC on the same window.
HDC WINAPI GetDC(HWND window);
int WINAPI ReleaseDC(HWND window, HDC dc);
int WINAPI GetDeviceCaps(HDC dc, int index);
int WINAPI GetSystemMetrics(int index);

HHOOK WINAPI SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
BOOL WINAPI UnhookWindowsHookEx(HHOOK hook);
LRESULT WINAPI CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// The console: the process's standard streams already are the console here, so
// AllocConsole attaches nothing new and FreeConsole closes nothing.
BOOL WINAPI AllocConsole();
BOOL WINAPI FreeConsole();
HANDLE WINAPI GetStdHandle(DWORD stdHandle);
BOOL WINAPI GetConsoleScreenBufferInfo(HANDLE console, PCONSOLE_SCREEN_BUFFER_INFO info);
BOOL WINAPI SetConsoleScreenBufferSize(HANDLE console, COORD size);
BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);
BOOL WINAPI SetConsoleTitleA(LPCSTR title);
