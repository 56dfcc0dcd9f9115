// The movie player: a loader that reads movies through the installed
// file-open callback, movie definitions, and movie views that run a movie
// and draw it through the renderer they are given. Movies are Lua text in
// the layer's own format (FORMAT.md beside this layer); each view runs its
// movie in a script state of its own, within the limits of gfx_hooks.h.
#pragma once
#include <cstdint>
#include <string>

#include "gfx_types.h"

class GFxMovieDef;
class GFxMovieView;

// What a movie's stage says.
struct GFxMovieInfo
{
    float Width = 0.0f;
    float Height = 0.0f;
    uint32_t FrameCount = 0;
    float FrameRate = 0.0f;
};

class GFxLoader : public GRefCounted
{
public:
    GFxLoader() {}

    // Every file the loader reads comes through callback.
    void SetFileOpenCallback(GFxFileOpenCallback callback) { m_openFile = callback; }
    GFxFileOpenCallback GetFileOpenCallback() const { return m_openFile; }

    // Runs the movie in a scratch state to read its stage. The flags mean
    // nothing to this player. False (one sink line) when it cannot load.
    bool GetMovieInfo(const char* path, GFxMovieInfo* info, uint32_t flags = 0, uint32_t moreFlags = 0);
    // A definition holding one reference for the caller, or null (one sink line).
    GFxMovieDef* CreateMovie(const char* path, uint32_t flags = 0);

private:
    GFxFileOpenCallback m_openFile = nullptr;
};

class GFxMovieDef : public GRefCounted
{
public:
    ~GFxMovieDef() override;

    float GetWidth() const;
    float GetHeight() const;
    uint32_t GetFrameCount() const;
    float GetFrameRate() const;
    const char* GetPath() const;

    // A view holding one reference, running the movie in its own state, or
    // null when the state cannot be made or the movie fails in it.
    GFxMovieView* CreateInstance(int32_t flag = 1);

    struct Data;
    explicit GFxMovieDef(Data* data) : m_data(data) {}

private:
    Data* m_data;
};

class GFxMovieView : public GRefCounted
{
public:
    ~GFxMovieView() override;

    // When on, every call the player makes into movie code is written to
    // the sink by name. Off at creation.
    void SetScriptTrace(bool on);
    // When on, errors of movie code after load write nothing; when off, each
    // is one sink line. Either way the failing call ends and the movie goes on.
    void SetScriptErrorsSuppressed(bool on);

    // The renderer is borrowed: never referenced or released by the player.
    // Bitmaps and text images beyond the maximum texture size are not drawn.
    void SetRenderConfig(GRenderer* renderer, const GRendererCaps& caps);
    void SetFSCommandHandler(GFxFSCommandHandler handler);
    GFxFSCommandHandler GetFSCommandHandler() const;
    void SetUserData(void* data);
    void* GetUserData() const;

    void SetViewport(const GViewport& viewport);
    const GViewport& GetViewport() const;
    // 1 plays, 0 stops.
    void SetPlayState(int32_t state);
    int32_t GetPlayState() const;
    // 0 no scale, 1 show all (the default), 2 exact fit, 3 no border.
    void SetViewScaleMode(int32_t mode);
    int32_t GetViewScaleMode() const;
    // The stage background's alpha byte becomes alpha x 255.
    void SetBackgroundAlpha(float alpha);

    // While playing: the movie time grows by seconds (never below 0), the
    // frame follows, and onEnterFrame runs.
    void Advance(float seconds, int32_t flag = 1);
    // The frame clamped to the movie's, the time set to match; no handler.
    void GotoFrame(uint32_t frame);
    uint32_t GetCurrentFrame() const;
    double GetTime() const;
    // Draws the display list through the renderer (nothing without one).
    void Display();
    // The movie rectangle (x0, x1, y0, y1) the viewport shows.
    void GetVisibleRect(float* x0, float* x1, float* y0, float* y1) const;

    // An input event: a position in pixels from the viewport's corner is
    // taken to stage units through the visible rectangle of the last display
    // (before any, of the current viewport and scale mode); then the movie's
    // onMouseMove (x, y), onMouseDown/onMouseUp (x, y, button),
    // onMouseWheel (x, y, delta), onKeyDown/onKeyUp (code, char, modifiers).
    void HandleEvent(const GFxEvent& event);
    // Calls the movie function at the dotted name (raw reads from the
    // globals) with the arguments alone. True when it returned without error;
    // result receives its first result as text when that is a string, number
    // or boolean, else "".
    bool Invoke(const char* name, const GFxValue* args, uint32_t count, std::string* result);

    // Forgets the handler, the user data and the renderer: the player's
    // calls touch nothing of the owner's from then on. The player does this
    // itself when the owner lets go of the view during a call into it.
    void Detach();

    struct State;
    explicit GFxMovieView(State* state) : m_state(state) {}

private:
    State* m_state;
};
