// Movie texts loaded by the movie player with a small instruction budget and
// memory limit, made into a view, advanced and displayed into a recording
// renderer a few times. What follows "#EOF#" after the movie drives input
// events and invoke calls, eight bytes each.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/gfx_player_support.h"

using namespace gfx_test;

namespace
{
void Quiet(int, const char*, void*) {}

const char* const kNames[] = {"echo", "fail", "spin", "nested.deeper.value", "SetProgress", "SetVer", "history",
                              "DefaultContainer.s1.setSlider", "MakeSlider", "command", "missing.name", ""};

int g_reentry = 0;

// Records nothing; now and then calls back into the movie, as engine handlers may.
void Handler(GFxMovieView* view, const char* command, const char*)
{
    if (g_reentry < 3 && command[0] && (command[0] & 3) == 0)
    {
        ++g_reentry;
        GFxValue arg = GFxValue::String(command);
        std::string result;
        view->Invoke("echo", &arg, 1, &result);
        --g_reentry;
    }
}

// Events and invoke calls from the bytes after the movie.
void Drive(GFxMovieView* view, const std::string& actions)
{
    for (size_t at = 0; at + 8 <= actions.size() && at < 8 * 64; at += 8)
    {
        const uint8_t* b = reinterpret_cast<const uint8_t*>(actions.data() + at);
        const int16_t x = (int16_t)(b[1] | b[2] << 8), y = (int16_t)(b[3] | b[4] << 8);
        const int kind = b[0] % 9;
        if (kind < 7)
        {
            GFxEvent e;
            e.EventType = kind;
            e.X = x;
            e.Y = y;
            e.MouseButton = b[5] % 3;
            e.WheelDelta = (int8_t)b[6];
            e.KeyCode = b[5];
            e.AsciiCode = b[6];
            e.Modifiers = b[7] & 63;
            view->HandleEvent(e);
        }
        else
        {
            const std::string text(reinterpret_cast<const char*>(b + 5), 3);
            GFxValue args[3] = {GFxValue::Number(x), GFxValue::String(text.c_str()), GFxValue::Boolean(b[7] & 1)};
            std::string result;
            view->Invoke(kNames[b[5] % (sizeof kNames / sizeof kNames[0])], args, b[6] % 4, &result);
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GfxHooks::SetLogSink(Quiet, nullptr);
    GfxHooks::SetInstructionBudget(200000);
    GfxHooks::SetMemoryLimit(4u << 20);
    const std::vector<std::string> pieces =
        velko_fuzz::SplitPieces(std::string(reinterpret_cast<const char*>(data), size));
    Served()["fuzz.movie"] = pieces[0];
    std::string actions;
    for (size_t i = 1; i < pieces.size(); ++i)
        actions += pieces[i];
    GFxLoader loader;
    loader.SetFileOpenCallback(OpenServed);
    GFxMovieInfo info;
    loader.GetMovieInfo("fuzz.movie", &info);
    GFxMovieDef* def = loader.CreateMovie("fuzz.movie");
    if (!def)
        return 0;
    GFxMovieView* view = def->CreateInstance();
    def->Release();
    if (!view)
        return 0;
    RecordingRenderer recorder;
    GRendererCaps caps;
    recorder.GetCapabilities(&caps);
    caps.MaxTextureSize = 256;
    view->SetRenderConfig(&recorder, caps);
    GViewport vp;
    vp.BufferWidth = vp.Width = 64;
    vp.BufferHeight = vp.Height = 48;
    view->SetViewport(vp);
    view->SetFSCommandHandler(Handler);
    Drive(view, actions);
    for (int i = 0; i < 3; ++i)
    {
        view->SetViewScaleMode(i);
        view->Advance(0.05f * (float)i - 0.02f);
        view->Display();
        if (recorder.calls.size() > 100000)
            recorder.calls.clear();
    }
    Drive(view, actions);
    view->GotoFrame(3);
    view->Release();
    return 0;
}
