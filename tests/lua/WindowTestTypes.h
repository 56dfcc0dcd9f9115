// What the window package's Lua test needs besides the package: an engine
// object that implements the input-listener interface and records its calls,
// and access to the headless window layer (opening the window, feeding input,
// reading back message boxes and the cursor count).
#pragma once

#include "foundation/VeString.h"
#include "graphics/VeDisplaySettings.h"
#include "graphics/VeInputListener.h"

#include <cstdint>

class WindowTestListener : public VeInputListener
{
public:
    WindowTestListener() : accepts(false) {}

    void Focused() override { calls += "focused;"; }
    void FocusLost() override { calls += "lost;"; }
    void KeyPressed(VeKeyEvent* event) override { Key("pressed", event); }
    void KeyReleased(VeKeyEvent* event) override { Key("released", event); }
    void MouseMoved(VeMouseMoveEvent* event) override;

    // One "<what> <values>;" entry per call, in order.
    VeString calls;
    // Accept every event received.
    bool accepts;

private:
    void Key(const char* what, VeKeyEvent* event);
};

// Opens the main window of the process-wide manager with the settings.
bool WindowTestOpen(const VeDisplaySettings& settings);
// Handles every queued message; true when the quit message was among them.
bool WindowTestPump();
// The mouse moves to client position (x, y) of the main window.
void WindowTestMoveMouse(int32_t x, int32_t y);
// The message boxes shown so far, and the caption and text of the last one.
uint32_t WindowTestMessageBoxCount();
void WindowTestLastMessageBox(VeString& caption, VeString& text);
// The layer's display cursor count (negative: hidden).
int32_t WindowTestCursorCount();
