// Events per second from injected device input through the message queue, the
// window procedure and the key translation to an input listener; the peer is
// SDL's own event queue round trip (push, poll, switch) for the same events.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include "graphics/VeWin32WindowManager.h"
#include "tests/graphics/fake_window_manager.h"
#include "velko_win32/native.h"

namespace {

// Both benchmarks feed the same repeating pattern of a key press, a key release and two mouse
// moves into a Counter, which adds up one field of each event so that the listener calls have a
// result. The Velko side registers it as an input listener and reaches it by dispatching window
// messages. The peer calls it directly from a switch over polled SDL events. Each iteration queues
// one batch and drains the queue before the next.
struct Counter : VeInputListener
{
    void Focused() override {}
    void FocusLost() override {}
    void KeyPressed(VeKeyEvent* e) override { sum += e->GetKeyChar(); }
    void KeyReleased(VeKeyEvent* e) override { sum += e->GetKey(); }
    void MouseMoved(VeMouseMoveEvent* e) override { sum += e->GetX(); }
    int64_t sum = 0;
};

// The last argument 0 keeps a driver already set in the environment. It has to run before SDL's
// video starts, as the variable is read then.
void Headless() { setenv("SDL_VIDEODRIVER", "offscreen", 0); }

// Keep this a multiple of 4: the loops run kBatch / 4 = 16 rounds of four events, while the item
// count adds kBatch per iteration.
const int kBatch = 64;  // events per batch: key down, key up, mouse move, repeated

void QueueToListener_Velko(benchmark::State& state)
{
    Headless();
    VeWin32Reset();
    TestWindowManager* m = TestWindowManager::Install();
    VeDisplaySettings settings;
    m->CreateMainWindow(settings, false, true);
    Counter counter;
    m->AddInputListener(&counter);
    HWND w = m->GetWindow();
    MSG msg;
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch / 4; ++i)
        {
            VeWin32InjectKey('A' + (i % 26), true);
            VeWin32InjectKey('A' + (i % 26), false);
            // Consecutive positions differ within a batch: (0,0), (1,0), (1,1), (2,1) and so on.
            VeWin32InjectMouseMove(w, i, i);
            VeWin32InjectMouseMove(w, i + 1, i);
        }
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            // Win32 keeps reporting WM_PAINT until the window's update region is empty, even with
            // PM_REMOVE, so without validating it this loop would not end.
            if (msg.message == WM_PAINT)
            {
                ValidateRect(msg.hwnd, nullptr);
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    benchmark::DoNotOptimize(counter.sum);
    state.SetItemsProcessed(state.iterations() * kBatch);
    // The listener lives on this stack frame, so it is taken off the manager before it goes out of
    // scope.
    m->RemoveInputListener(&counter);
    VeWindowManager::ShutDown();
    VeWin32Reset();
}

void QueueToListener_Peer(benchmark::State& state)
{
    Headless();
    VeWin32IsHeadless();  // video up, as for the other side
    Counter counter;
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    for (auto _ : state)
    {
        for (int i = 0; i < kBatch / 4; ++i)
        {
            SDL_Event e = {};
            e.type = SDL_KEYDOWN;
            e.key.keysym.scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_A + i % 26);
            SDL_PushEvent(&e);
            // SDL_PushEvent copies the event, so the same struct is reused and the release carries
            // the scancode of the press.
            e.type = SDL_KEYUP;
            SDL_PushEvent(&e);
            SDL_Event mv = {};
            mv.type = SDL_MOUSEMOTION;
            mv.motion.x = i;
            SDL_PushEvent(&mv);
            mv.motion.x = i + 1;
            SDL_PushEvent(&mv);
        }
        SDL_Event e;
        while (SDL_PollEvent(&e))
        {
            VeKeyEvent key(e.key.keysym.scancode, 'a', 0);
            VeMouseMoveEvent move(e.motion.x, e.motion.y);
            switch (e.type)
            {
            case SDL_KEYDOWN: counter.KeyPressed(&key); break;
            case SDL_KEYUP: counter.KeyReleased(&key); break;
            case SDL_MOUSEMOTION: counter.MouseMoved(&move); break;
            default: break;
            }
        }
    }
    benchmark::DoNotOptimize(counter.sum);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

}  // namespace

BENCHMARK(QueueToListener_Velko)->Name("QueueToListener/Velko");
BENCHMARK(QueueToListener_Peer)->Name("QueueToListener/Peer");
