// Movie texts loaded by the movie player with a small instruction budget and
// memory limit, made into a view, advanced and displayed into a recording
// renderer a few times.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gfx_player_support.h"

using namespace gfx_test;

namespace
{
void Quiet(int, const char*, void*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GfxHooks::SetLogSink(Quiet, nullptr);
    GfxHooks::SetInstructionBudget(200000);
    GfxHooks::SetMemoryLimit(4u << 20);
    Served()["fuzz.movie"] = std::string(reinterpret_cast<const char*>(data), size);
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
    for (int i = 0; i < 3; ++i)
    {
        view->SetViewScaleMode(i);
        view->Advance(0.05f * (float)i - 0.02f);
        view->Display();
        if (recorder.calls.size() > 100000)
            recorder.calls.clear();
    }
    view->GotoFrame(3);
    view->Release();
    return 0;
}
