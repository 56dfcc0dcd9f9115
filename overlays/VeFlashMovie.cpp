/*
 * Runs a player movie inside the engine: it loads the movie, advances and draws it, feeds it key
 * and mouse events and connects it with Lua. CreateFromFile must succeed first, because most
 * methods use the definition and view without checking them. A movie's Lua handler lives in the
 * Lua registry under the movie's own address, where LuaSetFSCommandCallback stores it, OnFSCommand
 * finds it and the destructor removes it. The movie's code can delete the movie while the view
 * advances, handles an event or runs a called function, so those methods touch no member
 * afterwards.
 */
#include "overlays/VeFlashMovie.h"

#include <string>
#include <vector>

#include "EffectManager/VeEffectManager.h"
#include "engine/VeScriptManager.h"
#include "foundation/VeFile.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeToluaObjects.h"
#include "foundation/VeToluaSupport.h"
#include "gfx_player.h"
#include "graphics/VeWindowManager.h"
#include "overlays/VeFlashFile.h"
#include "overlays/VeFlashRenderer.h"

bool VeFlashMovie::ms_actionScriptErrorLog = false;

namespace {

void LogError(const VeString& text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

// The engine's Lua state while it is open; null without a script manager
// or while the manager closes its state (movies collected then leave the
// registry to the closing state).
lua_State* EngineLuaState()
{
    if (!VeScriptManager::HasInstance())
        return nullptr;
    return VeScriptManager::GetRef()->GetLuaState();
}

// The viewport record of a movie rectangle on the screen.
GViewport MakeViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    GViewport vp;
    vp.BufferWidth = width;
    vp.BufferHeight = height;
    vp.Left = x;
    vp.Top = y;
    vp.Width = width;
    vp.Height = height;
    vp.ScissorLeft = x;
    vp.ScissorTop = y;
    vp.ScissorWidth = width;
    vp.ScissorHeight = height;
    vp.Scale = 1.0f;
    vp.AspectRatio = 1.0f;
    vp.Flags = 4;
    return vp;
}

// The movie of a Lua function's first argument: the messages of the two
// functions for a value of another type and for a missing movie.
VeFlashMovie* CheckMovie(lua_State* L, const char* typeMessage, const char* function)
{
    // A missing or nil argument passes the type test on purpose and is reported below as an
    // invalid self. luaL_error does not return, so callers get a movie that is not null.
    tolua_Error err;
    if (!lua_isnoneornil(L, 1) && !tolua_isusertype(L, 1, "VeFlashMovie", 0, &err))
        luaL_error(L, "%s", typeMessage);
    VeFlashMovie* movie = lua_isnoneornil(L, 1) ? nullptr : (VeFlashMovie*)tolua_tousertype(L, 1, 0);
    if (!movie)
        luaL_error(L, "invalid 'self' in function '%s'", function);
    return movie;
}

}  // namespace

VeFlashMovie::VeFlashMovie()
    : definition(nullptr), view(nullptr), renderer(nullptr), viewportX(0), viewportY(0), viewportWidth(0),
      viewportHeight(0), firstUpdate(true), previousTime(0.0), ignoreKeyEvents(false), allowOverrideTechniques(false)
{
}

VeFlashMovie::~VeFlashMovie()
{
    // A deleted movie must not stay among the listeners: the next event
    // would reach freed memory.
    if (VeWindowManager* windows = VeWindowManager::GetExistingPtr())
        windows->RemoveInputListener(this);
    // Reported under both addresses, since the listener base may lie at a different address than
    // the movie itself.
    VeToluaObjectDied(static_cast<VeInputListener*>(this));
    VeToluaObjectDied(this);
    if (lua_State* L = EngineLuaState())
    {
        // Storing nil removes the handler. Left in place, it would be picked up by a later movie
        // allocated at the same address.
        lua_pushlightuserdata(L, this);
        lua_pushnil(L);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    // Each pointer is tested because CreateFromFile also deletes movies that got no view, or not
    // even a definition. The view goes first, as it was made from the definition and configured
    // with the renderer.
    if (view)
    {
        // The kit forgets the handler and user data first, so that a call
        // into the view still running sees no movie.
        view->Detach();
        view->Release();
    }
    if (definition)
        definition->Release();
    if (renderer)
        renderer->Release();
}

void VeFlashMovie::EnableActionScriptErrorLog(bool enable)
{
    // CreateFromFile reads the flag once for each movie, so a change does not reach movies that
    // already exist.
    ms_actionScriptErrorLog = enable;
}

VeFlashMovie* VeFlashMovie::CreateFromFile(const VeString& path)
{
    GFxLoader* loader = new GFxLoader();
    // Opened only to see whether the file exists, which gives a missing file its own message
    // before the player tries to parse it.
    VeFile* probe = VeFile::Open(path, "r");
    if (!probe)
    {
        VeString text;
        text.Format("Can't open file \"%s\"", path.GetText());
        LogError(text, __LINE__);
        loader->Release();
        return nullptr;
    }
    delete probe;
    // Must be set before the loader reads anything, so that the movie's data comes through
    // VeOpenFlashFile.
    loader->SetFileOpenCallback(VeOpenFlashFile);

    GFxMovieInfo info;
    if (!loader->GetMovieInfo(path.GetText(), &info, 0, 256))
    {
        VeString text;
        text.Format("Failed to get info about %s", path.GetText());
        LogError(text, __LINE__);
        loader->Release();
        return nullptr;
    }

    VeFlashMovie* movie = new VeFlashMovie();
    movie->definition = loader->CreateMovie(path.GetText(), 31);
    // If there is no definition the view keeps the null from the constructor, so the single test
    // of view below covers both failures.
    if (movie->definition)
        movie->view = movie->definition->CreateInstance(1);
    // The loader is needed only up to here; releasing it before the test serves success and
    // failure alike.
    loader->Release();
    if (!movie->view)
    {
        // A definition whose movie fails in its own state is no movie either.
        VeString text;
        text.Format("Failed to create a movie from '%s'", path.GetText());
        LogError(text, __LINE__);
        delete movie;
        return nullptr;
    }

    GFxMovieView* view = movie->view;
    view->SetScriptTrace(false);
    view->SetScriptErrorsSuppressed(!ms_actionScriptErrorLog);
    movie->renderer = new VeFlashRenderer();
    GRendererCaps caps;
    movie->renderer->GetCapabilities(&caps);
    view->SetRenderConfig(movie->renderer, caps);
    view->SetFSCommandHandler(OnFSCommand);
    // OnFSCommand is static and gets its movie back from this pointer.
    view->SetUserData(movie);
    int32_t width = (int32_t)movie->definition->GetWidth();
    int32_t height = (int32_t)movie->definition->GetHeight();
    // Starts at the movie's own size in the corner of the screen. viewportX and viewportY are
    // still 0, so mouse positions already match before SetDimensions is called.
    view->SetViewport(MakeViewport(0, 0, width, height));
    view->SetPlayState(1);
    return movie;
}

void VeFlashMovie::Update(double time)
{
    // The first call only records the time, as there is no earlier one to measure from. Calls at
    // 100.0 and 100.5 advance the movie once, by 0.5.
    if (firstUpdate)
    {
        firstUpdate = false;
        previousTime = time;
        return;
    }
    // Subtracted as doubles and narrowed afterwards, so a large running time does not cost the
    // small step its precision.
    float step = (float)(time - previousTime);
    previousTime = time;
    // Last: the movie's code may delete the movie.
    view->Advance(step, 1);
}

uint32_t VeFlashMovie::GetNativeWidth() const
{
    return (uint32_t)definition->GetWidth();
}

uint32_t VeFlashMovie::GetNativeHeight() const
{
    return (uint32_t)definition->GetHeight();
}

void VeFlashMovie::SetDimensions(int32_t x, int32_t y, int32_t width, int32_t height)
{
    view->SetViewport(MakeViewport(x, y, width, height));
    // HandleMouseKey and MouseMoved subtract this corner from mouse positions, so it has to follow
    // the view's viewport.
    viewportX = x;
    viewportY = y;
    viewportWidth = width;
    viewportHeight = height;
}

void VeFlashMovie::SetScaleMode(int32_t mode)
{
    // A mode outside the range is logged and the view keeps its present one.
    if (mode < FLASH_SM_NOSCALE || mode > FLASH_SM_NOBORDER)
    {
        LogError("Illegal scale mode.", __LINE__);
        return;
    }
    view->SetViewScaleMode(mode);
}

void VeFlashMovie::SetBackgroundAlpha(float alpha)
{
    view->SetBackgroundAlpha(alpha);
}

uint32_t VeFlashMovie::GetNumFrames() const
{
    return definition->GetFrameCount();
}

void VeFlashMovie::GotoFrame(int32_t frame)
{
    view->GotoFrame((uint32_t)frame);
}

bool VeFlashMovie::Display()
{
    if (!view)
        return false;
    // Read before the display: nothing of the movie is touched after it.
    bool force = !allowOverrideTechniques;
    VeEffectManager* effects = VeEffectManager::GetRef();
    // Override techniques are switched off just for this movie's drawing, unless it allows them.
    // Both calls test the same local, so they stay paired.
    if (force)
        effects->ForceDisableOverrideTechniques(true);
    view->Display();
    if (force)
        effects->ForceDisableOverrideTechniques(false);
    return true;
}

bool VeFlashMovie::Draw(uint32_t, const VeString*)
{
    return Display();
}

bool VeFlashMovie::Draw(const VeString&)
{
    return Display();
}

bool VeFlashMovie::Draw()
{
    return Display();
}

bool VeFlashMovie::DrawIndexedTessellated(const VeString&, float)
{
    LogError("DrawIndexedTessellated is not supported for VeFlashMovie!\n", __LINE__);
    return true;
}

// Every technique matches, in keeping with the Draw overloads, which ignore the names they are
// given and show the whole movie.
bool VeFlashMovie::HasMatchingTechnique(uint32_t, const VeString*)
{
    return true;
}

// Turns an engine key into the player's key code. 0 means there is none, and HandleKey relies on
// that to pass mouse keys on.
uint32_t VeFlashMovie::TranslateKey(int32_t key)
{
    // Digits and letters have the same code on both sides.
    if ((key >= VeKeyEvent::KEY_0 && key <= VeKeyEvent::KEY_9) || (key >= VeKeyEvent::KEY_A && key <= VeKeyEvent::KEY_Z))
        return (uint32_t)key;
    // The shift takes neighbouring keys to be 0x10000 apart: a key 0x30000 above KEY_NUMPAD0 gives
    // 96 + 3 = 99. The function keys below work the same way from 112.
    if (key >= VeKeyEvent::KEY_NUMPAD0 && key <= VeKeyEvent::KEY_NUMPAD9)
        return 96 + (uint32_t)((key - VeKeyEvent::KEY_NUMPAD0) >> 16);
    if (key >= VeKeyEvent::KEY_F1 && key <= VeKeyEvent::KEY_F12)
        return 112 + (uint32_t)((key - VeKeyEvent::KEY_F1) >> 16);
    switch (key)
    {
    case VeKeyEvent::KEY_SPACE: return 32;
    case VeKeyEvent::KEY_SEMICOLON: return 186;
    case VeKeyEvent::KEY_PLUS: return 187;
    case VeKeyEvent::KEY_MINUS: return 189;
    case VeKeyEvent::KEY_SLASH: return 191;
    case VeKeyEvent::KEY_LEFT_BRACKET: return 219;
    case VeKeyEvent::KEY_BACKSLASH: return 220;
    case VeKeyEvent::KEY_RIGHT_BRACKET: return 221;
    case VeKeyEvent::KEY_QUOTE: return 222;
    case VeKeyEvent::KEY_BACKSPACE: return 8;
    case VeKeyEvent::KEY_TAB: return 9;
    case VeKeyEvent::KEY_ENTER: return 13;
    case VeKeyEvent::KEY_ESCAPE: return 27;
    case VeKeyEvent::KEY_SHIFT: return 16;
    case VeKeyEvent::KEY_CONTROL: return 17;
    case VeKeyEvent::KEY_ALT: return 18;
    case VeKeyEvent::KEY_CAPS_LOCK: return 20;
    case VeKeyEvent::KEY_PAGE_UP: return 33;
    case VeKeyEvent::KEY_PAGE_DOWN: return 34;
    case VeKeyEvent::KEY_END: return 35;
    case VeKeyEvent::KEY_HOME: return 36;
    case VeKeyEvent::KEY_LEFT: return 37;
    case VeKeyEvent::KEY_UP: return 38;
    case VeKeyEvent::KEY_RIGHT: return 39;
    case VeKeyEvent::KEY_DOWN: return 40;
    case VeKeyEvent::KEY_INSERT: return 45;
    case VeKeyEvent::KEY_DELETE: return 46;
    case VeKeyEvent::KEY_MULTIPLY: return 106;
    case VeKeyEvent::KEY_ADD: return 107;
    case VeKeyEvent::KEY_SUBTRACT: return 109;
    case VeKeyEvent::KEY_DECIMAL: return 110;
    case VeKeyEvent::KEY_DIVIDE: return 111;
    case VeKeyEvent::KEY_NUM_LOCK: return 144;
    case VeKeyEvent::KEY_SCROLL_LOCK: return 145;
    default: return 0;
    }
}

void VeFlashMovie::HandleKey(VeKeyEvent* event, bool down)
{
    int32_t key = event->GetKey();
    bool mouseKey = key == VeKeyEvent::KEY_MOUSE_LEFT || key == VeKeyEvent::KEY_MOUSE_RIGHT ||
                    key == VeKeyEvent::KEY_MOUSE_MIDDLE || key == VeKeyEvent::KEY_MOUSE_WHEEL_UP ||
                    key == VeKeyEvent::KEY_MOUSE_WHEEL_DOWN;
    // Mouse buttons and the wheel arrive as key events too, and ignoreKeyEvents must not block
    // them.
    if (ignoreKeyEvents && !mouseKey)
        return;
    // With Ctrl or Alt held the movie gets neither keys nor mouse buttons, and the event stays
    // unaccepted.
    if (event->IsCtrlPressed() || event->IsAltPressed())
        return;
    uint32_t code = TranslateKey(key);
    // Mouse keys have no code in TranslateKey and end up here along with unknown keys, which
    // HandleMouseKey drops.
    if (code == 0)
    {
        HandleMouseKey(event, down);
        return;
    }
    GFxEvent e;
    e.EventType = down ? GFxEvent::KEY_DOWN : GFxEvent::KEY_UP;
    e.KeyCode = code;
    // An event without a character (-1) sends none.
    e.AsciiCode = event->GetKeyChar() < 0 ? 0 : (uint8_t)event->GetKeyChar();
    if (event->IsShiftPressed())
        e.Modifiers |= GFxEvent::MOD_SHIFT;
    // 20, 144 and 145 are what TranslateKey returns for the caps, num and scroll lock keys.
    if (code == 20)
        e.Modifiers |= GFxEvent::MOD_CAPS_LOCK;
    else if (code == 144)
        e.Modifiers |= GFxEvent::MOD_NUM_LOCK;
    else if (code == 145)
        e.Modifiers |= GFxEvent::MOD_SCROLL_LOCK;
    event->Accept();
    // Last: the movie's code may delete the movie.
    view->HandleEvent(e);
}

void VeFlashMovie::HandleMouseKey(VeKeyEvent* event, bool down)
{
    GFxEvent e;
    switch (event->GetKey())
    {
    case VeKeyEvent::KEY_MOUSE_LEFT: e.MouseButton = GFxEvent::BUTTON_LEFT; break;
    case VeKeyEvent::KEY_MOUSE_RIGHT: e.MouseButton = GFxEvent::BUTTON_RIGHT; break;
    case VeKeyEvent::KEY_MOUSE_MIDDLE: e.MouseButton = GFxEvent::BUTTON_MIDDLE; break;
    case VeKeyEvent::KEY_MOUSE_WHEEL_UP: e.WheelDelta = -1; break;
    case VeKeyEvent::KEY_MOUSE_WHEEL_DOWN: e.WheelDelta = 1; break;
    // Not a mouse key: returning before Accept leaves the event unaccepted.
    default: return;
    }
    int32_t x = 0, y = 0;
    if (VeWindowManager* windows = VeWindowManager::GetExistingPtr())
        windows->GetMousePosition(&x, &y);
    // The movie expects positions relative to its own corner: a mouse at (300, 200) over a
    // viewport at (100, 50) is sent as (200, 150). Without a window manager the mouse counts as
    // being at (0, 0).
    e.X = x - viewportX;
    e.Y = y - viewportY;
    if (e.WheelDelta != 0)
        e.EventType = GFxEvent::MOUSE_WHEEL;
    else
        e.EventType = down ? GFxEvent::MOUSE_DOWN : GFxEvent::MOUSE_UP;
    event->Accept();
    // Kept last for the same reason as in HandleKey.
    view->HandleEvent(e);
}

// The position comes from the event itself, and ignoreKeyEvents has no say here.
void VeFlashMovie::MouseMoved(VeMouseMoveEvent* event)
{
    GFxEvent e;
    e.EventType = GFxEvent::MOUSE_MOVE;
    e.X = event->GetX() - viewportX;
    e.Y = event->GetY() - viewportY;
    event->Accept();
    view->HandleEvent(e);
}

void VeFlashMovie::OnFSCommand(GFxMovieView* view, const char* command, const char* arguments)
{
    VeFlashMovie* movie = (VeFlashMovie*)view->GetUserData();
    lua_State* L = EngineLuaState();
    if (!movie || !L)
        return;
    // The stack height is restored on each path below, so a command leaves nothing behind on the
    // engine's shared Lua stack.
    int top = lua_gettop(L);
    lua_pushlightuserdata(L, movie);
    lua_rawget(L, LUA_REGISTRYINDEX);
    // No handler was set for this movie, so the command is dropped silently.
    if (lua_isnil(L, -1))
    {
        lua_settop(L, top);
        return;
    }
    lua_pushstring(L, command ? command : "");
    lua_pushstring(L, arguments ? arguments : "");
    // The protected call keeps a script error from jumping out through the player's own running
    // code. The handler may delete the movie, so only L and top are used afterwards.
    int status = lua_pcall(L, 2, 0, 0);
    if (status != 0)
    {
        VeString value;
        // lua_tostring gives null for values such as tables, so those are described by their type
        // name instead.
        if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
            value = lua_tostring(L, -1);
        else
            value.Format("(error value of type %s)", lua_typename(L, lua_type(L, -1)));
        VeString text;
        if (status == LUA_ERRMEM)
            text.Format("Memory allocation error while calling fscommand() handler:\n%s", value.GetText());
        else if (status == LUA_ERRERR)
            text = "Runtime error while calling fscommand() handler: Error while calling error handler";
        else
            text.Format("Runtime error while calling fscommand() handler:\n%s", value.GetText());
        LogError(text, __LINE__);
    }
    lua_settop(L, top);
}

int VeFlashMovie::LuaSetFSCommandCallback(lua_State* L)
{
    VeFlashMovie* movie =
        CheckMovie(L, "Type of 1st argument to SetFSCommandCallback is not VeFlashMovie", "SetFSCommandCallback");
    // Exactly two slots: a missing second argument becomes nil, which removes the handler when
    // stored.
    lua_settop(L, 2);
    lua_pushlightuserdata(L, movie);
    // The old handler is fetched before the new one replaces it. lua_rawset pops its key and
    // value, which leaves the old one on top as the result, nil if there was none.
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, movie);
    lua_pushvalue(L, 2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return 1;
}

int VeFlashMovie::LuaCallFunction(lua_State* L)
{
    VeFlashMovie* movie = CheckMovie(L, "Type of 1st argument to Call is not VeFlashMovie", "CallFunction");
    const char* name = luaL_checkstring(L, 2);
    int top = lua_gettop(L);
    std::vector<GFxValue> args;
    // The movie and the function name take the first two slots: a call with 5 values passes 3
    // arguments.
    args.reserve(top > 2 ? (size_t)(top - 2) : 0);
    for (int i = 3; i <= top; ++i)
    {
        switch (lua_type(L, i))
        {
        case LUA_TBOOLEAN: args.push_back(GFxValue::Boolean(lua_toboolean(L, i) != 0)); break;
        case LUA_TNUMBER: args.push_back(GFxValue::Number(lua_tonumber(L, i))); break;
        // The strings stay on the stack for the call.
        case LUA_TSTRING: args.push_back(GFxValue::String(lua_tostring(L, i))); break;
        default: return luaL_error(L, "Unsupported parameter type in Call()");
        }
    }
    if (!movie->view)
    {
        lua_pushnil(L);
        return 1;
    }
    // The movie may be deleted during the call: only locals after it.
    GFxMovieView* view = movie->view;
    std::string result;
    bool ok = view->Invoke(name, args.data(), (uint32_t)args.size(), &result);
    // An empty result gives nil just as a failed call does, so the script cannot tell them apart.
    // The explicit length keeps any zero bytes in the text.
    if (ok && !result.empty())
        lua_pushlstring(L, result.data(), result.size());
    else
        lua_pushnil(L);
    return 1;
}

// Makes both functions global in Lua; each takes the movie as its first argument. Returning 0
// tells Lua that there are no results.
int VeFlashMovie::RegisterScriptCallbacks(lua_State* L)
{
    lua_pushcfunction(L, LuaSetFSCommandCallback);
    lua_setglobal(L, "SetFSCommandCallback");
    lua_pushcfunction(L, LuaCallFunction);
    lua_setglobal(L, "CallFunction");
    return 0;
}
