#pragma once
// A movie of the player kit shown as a screen overlay: made from a file,
// advanced with the demo time, drawn like any drawable object, fed with the
// window manager's key and mouse events when a script makes it an input
// listener, and talking to Lua both ways: the movie's fscommands reach a Lua
// function registered for it, and Lua calls movie functions by name.

#include <cstdint>

#include "foundation/VeString.h"
#include "graphics/VeInputListener.h"
#include "scene/VeDrawableObject.h"

class GFxMovieDef;
class GFxMovieView;
class VeFlashRenderer;
struct lua_State;

class VeFlashMovie : public VeDrawableObject, public VeInputListener
{
public:
    enum
    {
        FLASH_SM_NOSCALE = 0,
        FLASH_SM_SHOWALL = 1,
        FLASH_SM_EXACTFIT = 2,
        FLASH_SM_NOBORDER = 3
    };

    // A new movie owned by the caller, or null (one ERROR line).
    static VeFlashMovie* CreateFromFile(const VeString& path);
    // Movies made from now on log the errors of their movie code.
    static void EnableActionScriptErrorLog(bool enable);
    // Deletes a movie; null does nothing.
    static void DeleteMovie(VeFlashMovie* movie) { delete movie; }

    virtual ~VeFlashMovie();

    // The first call only takes the time; later calls advance the movie by
    // the time since the call before (which may be zero or negative).
    void Update(double time);
    uint32_t GetNativeWidth() const;
    uint32_t GetNativeHeight() const;
    // The movie's rectangle on the screen, in pixels; its corner is the
    // origin of the movie's mouse coordinates.
    void SetDimensions(int32_t x, int32_t y, int32_t width, int32_t height);
    void SetScaleMode(int32_t mode);
    void SetBackgroundAlpha(float alpha);
    uint32_t GetNumFrames() const;
    void GotoFrame(int32_t frame);
    void IgnoreKeyEvents(bool ignore) { ignoreKeyEvents = ignore; }
    void AllowOverrideTechniques(bool allow) { allowOverrideTechniques = allow; }

    // The three forms draw alike: the movie has its own techniques.
    bool Draw(uint32_t count, const VeString* techniqueProperties) override;
    bool Draw(const VeString& technique) override;
    bool Draw() override;
    bool DrawIndexedTessellated(const VeString& technique, float tessellationFactor) override;
    bool HasMatchingTechnique(uint32_t count, const VeString* techniqueProperties) override;

    void Focused() override {}
    void FocusLost() override {}
    void KeyPressed(VeKeyEvent* event) override { HandleKey(event, true); }
    void KeyReleased(VeKeyEvent* event) override { HandleKey(event, false); }
    void MouseMoved(VeMouseMoveEvent* event) override;

    // The Flash key code of an engine key code; 0 for none.
    static uint32_t TranslateKey(int32_t key);

    // The Lua functions SetFSCommandCallback (movie, function) and
    // CallFunction (movie, name, ...).
    static int LuaSetFSCommandCallback(lua_State* L);
    static int LuaCallFunction(lua_State* L);
    // Sets the two functions as the globals of the same names (the Flash
    // package moves them into its class table).
    static int RegisterScriptCallbacks(lua_State* L);

private:
    VeFlashMovie();
    VeFlashMovie(const VeFlashMovie&) = delete;
    VeFlashMovie& operator=(const VeFlashMovie&) = delete;

    bool Display();
    void HandleKey(VeKeyEvent* event, bool down);
    void HandleMouseKey(VeKeyEvent* event, bool down);
    static void OnFSCommand(GFxMovieView* view, const char* command, const char* arguments);

    GFxMovieDef* definition;
    GFxMovieView* view;
    VeFlashRenderer* renderer;
    int32_t viewportX, viewportY, viewportWidth, viewportHeight;
    bool firstUpdate;
    double previousTime;
    bool ignoreKeyEvents;
    bool allowOverrideTechniques;

    static bool ms_actionScriptErrorLog;
};
