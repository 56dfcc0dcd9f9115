/*
 * Drives the window layer from a script and turns what happens into text and numbers it can
 * compare. WindowTestOpen must come first, as mouse moves go to the manager's window.
 * WindowTestPump then dispatches the queued messages, and the listener appends each mouse or key
 * event it receives to calls.
 */
#include "tests/lua/WindowTestTypes.h"

#include "graphics/VeWin32WindowManager.h"
#include "velko_win32/native.h"

void WindowTestListener::MouseMoved(VeMouseMoveEvent* event)
{
    VeString entry;
    entry.Format("moved %d %d;", event->GetX(), event->GetY());
    // The entry is recorded whether or not the event is then accepted.
    calls += entry;
    if (accepts)
        event->Accept();
}

void WindowTestListener::Key(const char* what, VeKeyEvent* event)
{
    VeString entry;
    entry.Format("%s %d %d %d;", what, event->GetKey(), event->GetKeyChar(), event->GetModifiers());
    calls += entry;
    if (accepts)
        event->Accept();
}

namespace
{
VeWin32WindowManager* Manager()
{
    // Null when the current manager is not the Win32 one, so callers test the result.
    return dynamic_cast<VeWin32WindowManager*>(VeWindowManager::GetRef());
}
}  // namespace

bool WindowTestOpen(const VeDisplaySettings& settings)
{
    // One window per process: a second call keeps the one that is open.
    VeWin32WindowManager* manager = Manager();
    if (manager && manager->GetWindow())
        return true;
    return VeWindowManager::GetRef()->CreateMainWindow(settings, false, true);
}

bool WindowTestPump()
{
    bool quit = false;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
    {
        if (m.message == WM_QUIT)
        {
            quit = true;
            // WM_QUIT is not dispatched, but the loop goes on, so messages queued behind it are
            // still handled.
            continue;
        }
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
    return quit;
}

void WindowTestMoveMouse(int32_t x, int32_t y)
{
    VeWin32WindowManager* manager = Manager();
    if (manager)
        VeWin32InjectMouseMove(manager->GetWindow(), x, y);
}

uint32_t WindowTestMessageBoxCount()
{
    return (uint32_t)VeWin32MessageBoxes().size();
}

void WindowTestLastMessageBox(VeString& caption, VeString& text)
{
    const std::vector<VeWin32MessageBoxRecord>& boxes = VeWin32MessageBoxes();
    // With no box shown yet, both arguments keep the caller's values.
    if (boxes.empty())
        return;
    caption = boxes.back().caption.c_str();
    text = boxes.back().text.c_str();
}

int32_t WindowTestCursorCount()
{
    return VeWin32CursorCount();
}
