// A Win32 window manager without a graphics device, installed as the
// process-wide manager, and listeners that record what reaches them.
#pragma once
#include <gtest/gtest.h>
#include <functional>
#include <vector>
#include "tests/graphics/fake_window_manager.h"

struct SeenEvent
{
    char what;  // 'p' pressed, 'r' released, 'm' moved
    int32_t key, keyChar, modifiers;
    int32_t x, y;
};

class RecordingListener : public VeInputListener
{
public:
    explicit RecordingListener(bool accepts = false) : accepts(accepts) {}
    void Focused() override {}
    void FocusLost() override {}
    void KeyPressed(VeKeyEvent* e) override { Key('p', e); }
    void KeyReleased(VeKeyEvent* e) override { Key('r', e); }
    void MouseMoved(VeMouseMoveEvent* e) override
    {
        seen.push_back({'m', 0, 0, 0, e->GetX(), e->GetY()});
        if (onEvent) onEvent();
        if (accepts) e->Accept();
    }

    std::vector<SeenEvent> seen;
    std::function<void()> onEvent;
    bool accepts;

private:
    void Key(char what, VeKeyEvent* e)
    {
        seen.push_back({what, e->GetKey(), e->GetKeyChar(), e->GetModifiers(), 0, 0});
        if (onEvent) onEvent();
        if (accepts) e->Accept();
    }
};

class CountingRenderer : public VeRenderListener
{
public:
    void OnRender() override
    {
        ++frames;
        if (onFrame) onFrame(frames);
    }
    int frames = 0;
    std::function<void(int)> onFrame;
};
