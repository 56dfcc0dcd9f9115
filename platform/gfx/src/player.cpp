// The movie player: movies are Lua 5.1 text run in sandboxed script states
// (base with coroutines, string, math and table; no file, OS or loading
// functions; the JIT off; an instruction budget per call and a memory limit
// per state). A movie's top level calls stage{} once and builds display
// items; views advance the movie time and draw the items through the
// renderer with raw reads only, so no movie code runs during a display.
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
#include <luajit.h>
}

#include "gfx_hooks.h"
#include "gfx_internal.h"
#include "gfx_player.h"
#include "velko_text/text.h"

using GfxInternal::Log;

namespace {

const int32_t kMaxMovieBytes = 4 << 20;
const int kHookStep = 1000;
// Keeps vertex numbers within the 16-bit indices a polygon is drawn with: the highest is 1023.
const int kMaxPoints = 1024;
const char* const kDefaultFace = "DejaVu Sans";
const char* const kDisplayList = "gfx.displaylist";

enum ItemKind
{
    ITEM_RECT,
    ITEM_POLY,
    ITEM_LINE,
    ITEM_TEXT,
    ITEM_BITMAP
};

struct Stage
{
    bool set = false;
    int32_t width = 0, height = 0, frames = 1;
    double fps = 30.0;
    uint32_t background = 0xFF000000u;
};

// What the player keeps of an item beside its table: its kind and, for
// bitmaps and texts, the texture made from it and what it was made from.
struct ItemCache
{
    int kind = ITEM_RECT;
    GTexture* texture = nullptr;
    int sourceRef = LUA_NOREF;  // bitmaps: the pixels string the texture holds
    std::string key;            // texts: text, size, face and bold
    uint32_t width = 0, height = 0;
    std::vector<GGlyphRecord> glyphs;
    ItemCache() = default;
    ItemCache(const ItemCache&) = delete;
    ItemCache& operator=(const ItemCache&) = delete;
    // Releases the texture only; the registry reference goes when the state closes, or through
    // Forget before that.
    ~ItemCache()
    {
        if (texture)
            texture->Release();
    }
    // Drops the texture and what it was made from, so that the next display
    // makes it again.
    void Forget(lua_State* L)
    {
        if (texture)
            texture->Release();
        texture = nullptr;
        if (sourceRef != LUA_NOREF)
            luaL_unref(L, LUA_REGISTRYINDEX, sourceRef);
        sourceRef = LUA_NOREF;
        key.clear();
    }
};

// One script state with its allocator, budget and items.
class Script
{
public:
    // A state with the sandboxed libraries and the movie functions; null
    // (with the reason) when it cannot be made.
    static Script* Create(const std::string& path, std::string* error);
    ~Script();

    // Runs the movie text: false with the reason.
    bool RunChunk(const std::string& text, std::string* error);
    // Calls a global function of the movie, if it is defined, with numbers
    // as arguments; errors are reported unless suppressed.
    void CallHandler(const char* name, const double* args, int count);

    lua_State* L = nullptr;
    std::string path;
    Stage stage;
    size_t used = 0, limit = 0;
    uint64_t executed = 0, budget = 0;
    // Zero-based; Advance and GotoFrame keep it below stage.frames.
    uint32_t frame = 0;
    bool trace = false;
    bool suppressErrors = false;
    // Keyed by the address of the item's Lua table. The display list holds the table, so the
    // address cannot pass to another table while the entry stands; Remove drops both together.
    std::unordered_map<const void*, ItemCache> items;
    // Not owned. CreateInstance sets it after the top level has run, so an fscommand called there,
    // or in LoadMovie's scratch state, finds null and does nothing.
    GFxMovieView* view = nullptr;  // the view running this state, if any
    int depth = 0;                 // kit calls into movie code now running

    // Runs the function on the stack with its arguments; the first result
    // (or nil) is left on the stack on success.
    bool CallWithResult(int args, std::string* error);

private:
    static void* Allocate(void* ud, void* p, size_t osize, size_t nsize);
    static void Hook(lua_State* L, lua_Debug*);
    static int Open(lua_State* L);
    // Runs the function on the stack with its arguments in protected mode;
    // the outermost call starts a fresh budget, nested ones share it.
    bool ProtectedCall(int args, std::string* error, int results = 0);
};

// The allocator's user pointer belongs to the whole Lua state, not to one thread, so this finds
// the Script from inside a movie's coroutine too, where L is not the Script's own L.
Script* ScriptOf(lua_State* L)
{
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return static_cast<Script*>(ud);
}

// Lua's allocator, which allocates, resizes and frees while keeping used in step. Only growth is
// tested against the limit, because Lua assumes that shrinking a block never fails. With a limit
// of 67108864 and 67108000 bytes used, growing a block from 512 to 2048 bytes would give 67109536,
// so null comes back and Lua raises a memory error.
void* Script::Allocate(void* ud, void* p, size_t osize, size_t nsize)
{
    Script* s = static_cast<Script*>(ud);
    if (nsize == 0)
    {
        free(p);
        s->used -= p ? osize : 0;
        return nullptr;
    }
    const size_t old = p ? osize : 0;
    if (nsize > old && s->used + (nsize - old) > s->limit)
        return nullptr;
    void* q = realloc(p, nsize);
    // A failed realloc leaves the old block valid, so its size must stay counted.
    if (q)
        s->used = s->used - old + nsize;
    return q;
}

// Runs every 1000 VM instructions. With a budget of 10000000 the 10000th run only reaches it and
// the 10001st raises the error. If the movie catches that error with pcall, executed stays over
// the budget and the next run raises it again.
void Script::Hook(lua_State* L, lua_Debug*)
{
    Script* s = ScriptOf(L);
    s->executed += kHookStep;
    if (s->executed > s->budget)
        luaL_error(L, "instruction budget exceeded");
}

// --- movie functions -------------------------------------------------------

// A number as a 32-bit integer, kept within the type (NaN gives the lowest).
int32_t ToInt32(double v)
{
    // The negated comparison sends NaN out here. The bounds must come before the cast, since
    // casting a double outside the type's range is undefined; within it the cast cuts the
    // fraction, 2.9 to 2.
    if (!(v > -2147483648.0))
        return INT32_MIN;
    if (v > 2147483647.0)
        return INT32_MAX;
    return (int32_t)v;
}

// A number as a float, kept within a range every float holds.
float ToFloat(double v)
{
    return v > 1e30 ? 1e30f : v < -1e30 ? -1e30f : (float)v;
}

// Infinity equals its own floor, so the size bound is what refuses it; NaN fails the equality.
// Below 1e15 a double still holds whole numbers exactly.
bool IsInteger(double v)
{
    return std::floor(v) == v && std::fabs(v) < 1e15;
}

// Field name of t (at index 1) as an optional number; raises an error naming
// it when it is there and is not a number.
bool OptNumber(lua_State* L, const char* what, const char* name, double* out)
{
    lua_getfield(L, 1, name);
    // The exact type is compared, so a numeric string such as "12" is refused where lua_isnumber
    // would accept it.
    const int type = lua_type(L, -1);
    if (type == LUA_TNIL)
    {
        // *out stays as the caller set it, which is how StageFunction's defaults survive an absent
        // field.
        lua_pop(L, 1);
        return false;
    }
    // luaL_error does not return: it jumps out to the nearest protected call, which also drops
    // what is on the stack here.
    if (type != LUA_TNUMBER)
        luaL_error(L, "%s: field '%s' must be a number", what, name);
    *out = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return true;
}

double NeedNumber(lua_State* L, const char* what, const char* name)
{
    double v = 0;
    if (!OptNumber(L, what, name, &v))
        luaL_error(L, "%s: field '%s' is missing", what, name);
    return v;
}

void OptBoolean(lua_State* L, const char* what, const char* name)
{
    lua_getfield(L, 1, name);
    if (!lua_isnil(L, -1) && !lua_isboolean(L, -1))
        luaL_error(L, "%s: field '%s' must be a boolean", what, name);
    lua_pop(L, 1);
}

void OptString(lua_State* L, const char* what, const char* name)
{
    lua_getfield(L, 1, name);
    if (!lua_isnil(L, -1) && lua_type(L, -1) != LUA_TSTRING)
        luaL_error(L, "%s: field '%s' must be a string", what, name);
    lua_pop(L, 1);
}

void CheckColor(lua_State* L, const char* what, const char* name)
{
    double v;
    // v is set only when OptNumber returns true, so the order of the tests matters.
    if (OptNumber(L, what, name, &v) && (!IsInteger(v) || v < 0 || v > 4294967295.0))
        luaL_error(L, "%s: field '%s' must be an ARGB number", what, name);
}

// The fields every item has.
void CheckCommon(lua_State* L, const char* what)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    double v;
    for (const char* name : {"x", "y", "scaleX", "scaleY", "alpha"})
        OptNumber(L, what, name, &v);
    if (OptNumber(L, what, "blend", &v) && !IsInteger(v))
        luaL_error(L, "%s: field 'blend' must be a blend-mode number", what);
    OptBoolean(L, what, "visible");
}

// points: a table of 2 x count numbers, count in [least, kMaxPoints].
void CheckPoints(lua_State* L, const char* what, int least)
{
    lua_getfield(L, 1, "points");
    if (!lua_istable(L, -1))
        luaL_error(L, "%s: field 'points' must be a table", what);
    const int n = (int)lua_objlen(L, -1);
    // The count is of numbers, two per point: a triangle has 6, and 6 / 2 = 3 meets a least of 3,
    // while 5 or 7 numbers are refused as odd.
    if (n % 2 != 0 || n / 2 < least || n / 2 > kMaxPoints)
        luaL_error(L, "%s: field 'points' must hold %d to %d points", what, least, kMaxPoints);
    for (int i = 1; i <= n; ++i)
    {
        lua_rawgeti(L, -1, i);
        if (lua_type(L, -1) != LUA_TNUMBER)
            luaL_error(L, "%s: field 'points' must hold numbers", what);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

// Appends the item (at index 1) to the display list and returns it.
int AddItem(lua_State* L, int kind)
{
    Script* s = ScriptOf(L);
    lua_getfield(L, LUA_REGISTRYINDEX, kDisplayList);
    // Appending at n + 1 puts the item last, so it is drawn after the ones added before it.
    const int n = (int)lua_objlen(L, -1);
    lua_pushvalue(L, 1);
    lua_rawseti(L, -2, n + 1);
    lua_pop(L, 1);
    ItemCache& cache = s->items[lua_topointer(L, 1)];
    cache.kind = kind;
    lua_pushvalue(L, 1);
    return 1;
}

int Rect(lua_State* L)
{
    CheckCommon(L, "rect");
    for (const char* name : {"width", "height"})
        if (NeedNumber(L, "rect", name) < 0)
            luaL_error(L, "rect: field '%s' must not be negative", name);
    CheckColor(L, "rect", "fill");
    CheckColor(L, "rect", "line");
    return AddItem(L, ITEM_RECT);
}

int Poly(lua_State* L)
{
    CheckCommon(L, "poly");
    CheckPoints(L, "poly", 3);
    CheckColor(L, "poly", "fill");
    return AddItem(L, ITEM_POLY);
}

int Line(lua_State* L)
{
    CheckCommon(L, "line");
    CheckPoints(L, "line", 2);
    CheckColor(L, "line", "color");
    return AddItem(L, ITEM_LINE);
}

int Text(lua_State* L)
{
    CheckCommon(L, "text");
    lua_getfield(L, 1, "text");
    if (lua_type(L, -1) != LUA_TSTRING)
        luaL_error(L, "text: field 'text' must be a string");
    lua_pop(L, 1);
    double size;
    if (OptNumber(L, "text", "size", &size) && (size < 1 || size > 256))
        luaL_error(L, "text: field 'size' must be 1 to 256");
    CheckColor(L, "text", "color");
    OptString(L, "text", "face");
    OptBoolean(L, "text", "bold");
    return AddItem(L, ITEM_TEXT);
}

int Bitmap(lua_State* L)
{
    CheckCommon(L, "bitmap");
    const double w = NeedNumber(L, "bitmap", "width"), h = NeedNumber(L, "bitmap", "height");
    if (!IsInteger(w) || !IsInteger(h) || w < 1 || h < 1 || w > 32767 || h > 32767)
        luaL_error(L, "bitmap: fields 'width' and 'height' must be whole numbers of 1 to 32767");
    const double format = NeedNumber(L, "bitmap", "format");
    const int bpp = IsInteger(format) ? (int)GImage::BytesPerPixel(ToInt32(format)) : 0;
    if (!bpp)
        luaL_error(L, "bitmap: field 'format' must be 1, 2 or 9");
    lua_getfield(L, 1, "pixels");
    // Multiplied as size_t because 32767 x 32767 pixels at 4 bytes each are 4294705156 bytes, more
    // than an int holds. A 64 x 32 image at 4 bytes per pixel needs a string of exactly 8192
    // bytes.
    if (lua_type(L, -1) != LUA_TSTRING || lua_objlen(L, -1) != (size_t)w * (size_t)h * (size_t)bpp)
        luaL_error(L, "bitmap: field 'pixels' must be a string of width x height x %d bytes", bpp);
    lua_pop(L, 1);
    OptBoolean(L, "bitmap", "smooth");
    OptBoolean(L, "bitmap", "clamp");
    return AddItem(L, ITEM_BITMAP);
}

int Remove(lua_State* L)
{
    Script* s = ScriptOf(L);
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_getfield(L, LUA_REGISTRYINDEX, kDisplayList);
    const int n = (int)lua_objlen(L, -1);
    for (int i = 1; i <= n; ++i)
    {
        lua_rawgeti(L, -1, i);
        const bool found = lua_rawequal(L, -1, 1) != 0;
        lua_pop(L, 1);
        if (!found)
            continue;
        // Closes the gap, since lua_objlen gives a dependable length only for a list without
        // holes: taking 2 out of 4 moves 3 to 2 and 4 to 3, then clears 4.
        for (int j = i; j < n; ++j)
        {
            lua_rawgeti(L, -1, j + 1);
            lua_rawseti(L, -2, j);
        }
        lua_pushnil(L);
        lua_rawseti(L, -2, n);
        auto it = s->items.find(lua_topointer(L, 1));
        if (it != s->items.end())
        {
            // Erasing alone would leave the pixels string pinned in the registry for the life of
            // the state, as the destructor has no state to unref it with.
            it->second.Forget(L);
            s->items.erase(it);
        }
        break;
    }
    return 0;
}

int StageFunction(lua_State* L)
{
    Script* s = ScriptOf(L);
    luaL_checktype(L, 1, LUA_TTABLE);
    // stage.set turns true only after the last check, so a call that failed and was caught with
    // pcall can be followed by a correct one.
    if (s->stage.set)
        luaL_error(L, "stage: called a second time");
    const double w = NeedNumber(L, "stage", "width"), h = NeedNumber(L, "stage", "height");
    if (!IsInteger(w) || !IsInteger(h) || w < 1 || h < 1 || w > 32767 || h > 32767)
        luaL_error(L, "stage: fields 'width' and 'height' must be whole numbers of 1 to 32767");
    double frames = 1, fps = 30, background = 0xFF000000u;
    if (OptNumber(L, "stage", "frames", &frames) && (!IsInteger(frames) || frames < 1 || frames > 4294967295.0))
        luaL_error(L, "stage: field 'frames' must be a whole number of 1 or more");
    // The negated form refuses NaN too. GotoFrame divides by fps, so it must stay above 0.
    if (OptNumber(L, "stage", "fps", &fps) && !(fps > 0 && fps < 1e9))
        luaL_error(L, "stage: field 'fps' must be above 0");
    CheckColor(L, "stage", "background");
    OptNumber(L, "stage", "background", &background);
    s->stage.set = true;
    s->stage.width = (int32_t)w;
    s->stage.height = (int32_t)h;
    s->stage.frames = (int32_t)std::fmin(frames, 2147483647.0);
    s->stage.fps = fps;
    s->stage.background = (uint32_t)background;
    return 0;
}

int FSCommand(lua_State* L);

int CurrentFrame(lua_State* L)
{
    lua_pushnumber(L, ScriptOf(L)->frame);
    return 1;
}

// Runs inside lua_cpcall so that a memory error while the libraries load comes back to Create as a
// return code instead of reaching Lua's panic function, which ends the program.
int Script::Open(lua_State* L)
{
    const lua_CFunction libraries[] = {luaopen_base, luaopen_string, luaopen_math, luaopen_table};
    for (lua_CFunction open : libraries)
    {
        lua_pushcfunction(L, open);
        lua_call(L, 0, 0);
    }
    // Compiled traces do not check the count hook by default, so the budget would not hold with
    // the JIT on. Index 0 with the engine mode means the whole engine.
    luaJIT_setmode(L, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    // Has to follow the loop above: the libraries would define their names again if these were
    // cleared first.
    for (const char* name : {"dofile", "loadfile", "load", "loadstring", "print", "require", "module"})
    {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    lua_getglobal(L, "string");
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    lua_pop(L, 1);
    const luaL_Reg functions[] = {{"stage", StageFunction}, {"rect", Rect},     {"poly", Poly},
                                  {"line", Line},           {"text", Text},     {"bitmap", Bitmap},
                                  {"remove", Remove},       {"currentframe", CurrentFrame},
                                  {"fscommand", FSCommand}};
    for (const luaL_Reg& f : functions)
    {
        lua_pushcfunction(L, f.func);
        lua_setglobal(L, f.name);
    }
    // The list must exist before the top level runs, since the item functions append to it.
    lua_newtable(L);
    lua_setfield(L, LUA_REGISTRYINDEX, kDisplayList);
    return 0;
}

Script* Script::Create(const std::string& path, std::string* error)
{
    Script* s = new Script();
    s->path = path;
    // Set before lua_newstate, which already allocates through Allocate: with the limit still 0 it
    // would refuse the first block.
    s->limit = GfxHooks::GetMemoryLimit();
    s->budget = GfxHooks::GetInstructionBudget();
    s->L = lua_newstate(Allocate, s);
    if (!s->L)
    {
        *error = "the script state cannot be made";
        delete s;
        return nullptr;
    }
    lua_sethook(s->L, Hook, LUA_MASKCOUNT, kHookStep);
    if (lua_cpcall(s->L, Open, nullptr) != 0)
    {
        *error = "the script state cannot be made";
        delete s;
        return nullptr;
    }
    return s;
}

Script::~Script()
{
    // Textures go first, then the state. lua_close frees its blocks through Allocate, which still
    // writes to used, so it has to run in this body while the members exist.
    items.clear();
    if (L)
        lua_close(L);
}

bool Script::ProtectedCall(int args, std::string* error, int results)
{
    // ViewCall raises depth before movie code runs, so 1 is a view's outermost call and 0 a top
    // level run by RunChunk. If an fscommand handler called during Advance uses Invoke, depth is 2
    // and the count goes on from where it was, so nesting earns no fresh budget.
    if (depth <= 1)
    {
        executed = 0;
        budget = GfxHooks::GetInstructionBudget();
    }
    if (lua_pcall(L, args, results, 0) == 0)
        return true;
    // error() accepts a value of any type; for a table, lua_tostring gives null and the fixed text
    // is used. The copy is made before the pop, after which Lua may free the string.
    const char* message = lua_tostring(L, -1);
    *error = message ? message : "error object is not a string";
    lua_pop(L, 1);
    return false;
}

bool Script::RunChunk(const std::string& text, std::string* error)
{
    // Lua's precompiled chunks begin with byte 27 (escape), and luaL_loadbuffer would take them as
    // readily as text, so the test comes before loading.
    if (!text.empty() && text[0] == 27)
    {
        *error = "byte code is not accepted";
        return false;
    }
    // With a leading '=' Lua uses the name as it stands in messages, so an error in menu.lua reads
    // "menu.lua:12: ..." instead of beginning with [string "..."].
    const std::string name = "=" + path;
    const int loaded = luaL_loadbuffer(L, text.data(), text.size(), name.c_str());
    if (loaded != 0)
    {
        const char* message = lua_tostring(L, -1);
        *error = message ? message : "the movie cannot be read";
        lua_pop(L, 1);
        return false;
    }
    if (!ProtectedCall(0, error))
        return false;
    // GetVisibleRect divides by the stage's width and height, which are 0 until StageFunction has
    // run.
    if (!stage.set)
    {
        *error = "the movie has no stage";
        return false;
    }
    return true;
}

bool Script::CallWithResult(int args, std::string* error)
{
    return ProtectedCall(args, error, 1);
}

void Script::CallHandler(const char* name, const double* args, int count)
{
    lua_getglobal(L, name);
    // Handlers are optional, so an absent one is no error and leaves no trace line.
    if (!lua_isfunction(L, -1))
    {
        lua_pop(L, 1);
        return;
    }
    if (trace)
        Log(0, "%s: %s", path.c_str(), name);
    for (int i = 0; i < count; ++i)
        lua_pushnumber(L, args[i]);
    std::string error;
    if (!ProtectedCall(count, &error) && !suppressErrors)
        Log(3, "%s: %s", path.c_str(), error.c_str());
}

// The whole movie text through the callback, or false with the reason.
bool ReadMovie(GFxFileOpenCallback open, const char* path, std::string* text, std::string* error)
{
    if (!open)
    {
        *error = "no file-open callback is installed";
        return false;
    }
    GFile* file = open(path);
    if (!file)
    {
        *error = "the file cannot be opened";
        return false;
    }
    bool ok = false;
    const int64_t length = file->LGetLength();
    if (!file->IsValid())
        *error = "the file cannot be read";
    else if (length <= 0)
        *error = "the file is empty";
    else if (length > kMaxMovieBytes)
        *error = "the file is longer than 4 MiB";
    else
    {
        text->resize((size_t)length);
        // Reads from the start, whatever the position is after the length was asked for. A short
        // read counts as failure, so a movie is never run in part.
        file->LSeek(0, GFile::SEEK_FROM_START);
        ok = file->Read(&(*text)[0], (int32_t)length) == (int32_t)length;
        if (!ok)
            *error = "the file cannot be read";
    }
    file->Release();
    return ok;
}

}  // namespace

// --- definitions and the loader --------------------------------------------

struct GFxMovieDef::Data
{
    std::string path;
    // Kept whole, because each CreateInstance runs it again in a state of its own; views of one
    // movie therefore share no globals.
    std::string text;
    Stage stage;
};

namespace {

// Loads a movie in a scratch state: its data, or null after one sink line.
GFxMovieDef::Data* LoadMovie(GFxFileOpenCallback open, const char* path)
{
    const std::string name = path ? path : "";
    std::string text, error;
    if (!ReadMovie(open, name.c_str(), &text, &error))
    {
        Log(3, "%s: %s", name.c_str(), error.c_str());
        return nullptr;
    }
    // The top level has to run, as the stage is known only from the movie's own call to stage{}.
    // The items it builds are thrown away with this state; only the path, the text and the stage
    // survive.
    Script* script = Script::Create(name, &error);
    if (!script || !script->RunChunk(text, &error))
    {
        delete script;
        Log(3, "%s: %s", name.c_str(), error.c_str());
        return nullptr;
    }
    GFxMovieDef::Data* data = new GFxMovieDef::Data();
    data->path = name;
    data->text.swap(text);
    data->stage = script->stage;
    delete script;
    return data;
}

}  // namespace

bool GFxLoader::GetMovieInfo(const char* path, GFxMovieInfo* info, uint32_t, uint32_t)
{
    GFxMovieDef::Data* data = LoadMovie(m_openFile, path);
    if (!data)
        return false;
    // info may be null, and the call then only tells whether the movie loads.
    if (info)
    {
        info->Width = (float)data->stage.width;
        info->Height = (float)data->stage.height;
        info->FrameCount = (uint32_t)data->stage.frames;
        info->FrameRate = (float)data->stage.fps;
    }
    delete data;
    return true;
}

GFxMovieDef* GFxLoader::CreateMovie(const char* path, uint32_t)
{
    GFxMovieDef::Data* data = LoadMovie(m_openFile, path);
    // The definition takes over data and deletes it in its destructor.
    return data ? new GFxMovieDef(data) : nullptr;
}

GFxMovieDef::~GFxMovieDef()
{
    delete m_data;
}

float GFxMovieDef::GetWidth() const
{
    return (float)m_data->stage.width;
}

float GFxMovieDef::GetHeight() const
{
    return (float)m_data->stage.height;
}

uint32_t GFxMovieDef::GetFrameCount() const
{
    return (uint32_t)m_data->stage.frames;
}

float GFxMovieDef::GetFrameRate() const
{
    return (float)m_data->stage.fps;
}

const char* GFxMovieDef::GetPath() const
{
    return m_data->path.c_str();
}

// --- views -----------------------------------------------------------------

struct GFxMovieView::State
{
    Script* script = nullptr;
    // Not owned; null before SetRenderConfig and after Detach, and Display then does nothing.
    GRenderer* renderer = nullptr;
    GRendererCaps caps;
    GFxFSCommandHandler fscommand = nullptr;
    void* userData = nullptr;
    GViewport viewport;
    int32_t playState = 1;
    int32_t scaleMode = 1;
    int32_t backgroundAlpha = -1;  // -1: the stage's own
    double time = 0.0;
    bool displayed = false;
    float shown[4] = {0, 0, 0, 0};  // the visible rectangle of the last display
    ~State() { delete script; }
};

namespace {

const int kMaxCallDepth = 8;

// Holds the view while a kit call runs movie code in it, so that a release
// of its last outside reference from inside (through fscommand) destroys it
// only when the call returns. False when the calls are nested too deep.
class ViewCall
{
public:
    // Refuses the ninth nested call: depth runs from 0, and 8 is no longer below the limit. A
    // refused call takes neither a reference nor a level, so the destructor must leave both alone.
    explicit ViewCall(GFxMovieView* view, Script* script) : m_view(view), m_script(script)
    {
        m_ok = script->depth < kMaxCallDepth;
        if (!m_ok)
        {
            Log(3, "%s: calls into the movie nested deeper than %d", script->path.c_str(), kMaxCallDepth);
            return;
        }
        view->AddRef();
        ++script->depth;
    }
    ~ViewCall()
    {
        if (!m_ok)
            return;
        // The level must go before the reference. Release may destroy the view, and the script
        // goes with it, so touching m_script afterwards would use freed memory.
        --m_script->depth;
        m_view->Release();
    }
    bool IsOk() const { return m_ok; }

private:
    GFxMovieView* m_view;
    Script* m_script;
    bool m_ok;
};

}  // namespace

GFxMovieView* GFxMovieDef::CreateInstance(int32_t)
{
    std::string error;
    Script* script = Script::Create(m_data->path, &error);
    if (!script || !script->RunChunk(m_data->text, &error))
    {
        delete script;
        Log(3, "%s: %s", m_data->path.c_str(), error.c_str());
        return nullptr;
    }
    GFxMovieView::State* state = new GFxMovieView::State();
    state->script = script;
    state->viewport.Width = state->viewport.BufferWidth = script->stage.width;
    state->viewport.Height = state->viewport.BufferHeight = script->stage.height;
    GFxMovieView* view = new GFxMovieView(state);
    script->view = view;
    return view;
}

GFxMovieView::~GFxMovieView()
{
    delete m_state;
}

void GFxMovieView::SetScriptTrace(bool on)
{
    m_state->script->trace = on;
}

void GFxMovieView::SetScriptErrorsSuppressed(bool on)
{
    m_state->script->suppressErrors = on;
}

// Forget also clears the key and the pixels reference, so each item's next display builds its
// texture with the new renderer. A call with the same renderer keeps the textures and only
// replaces the caps.
void GFxMovieView::SetRenderConfig(GRenderer* renderer, const GRendererCaps& caps)
{
    // Textures belong to the renderer that made them.
    if (renderer != m_state->renderer)
        for (auto& item : m_state->script->items)
            item.second.Forget(m_state->script->L);
    m_state->renderer = renderer;
    m_state->caps = caps;
}

void GFxMovieView::SetFSCommandHandler(GFxFSCommandHandler handler)
{
    m_state->fscommand = handler;
}

GFxFSCommandHandler GFxMovieView::GetFSCommandHandler() const
{
    return m_state->fscommand;
}

void GFxMovieView::SetUserData(void* data)
{
    m_state->userData = data;
}

void* GFxMovieView::GetUserData() const
{
    return m_state->userData;
}

void GFxMovieView::SetViewport(const GViewport& viewport)
{
    m_state->viewport = viewport;
}

const GViewport& GFxMovieView::GetViewport() const
{
    return m_state->viewport;
}

void GFxMovieView::SetPlayState(int32_t state)
{
    m_state->playState = state;
}

int32_t GFxMovieView::GetPlayState() const
{
    return m_state->playState;
}

void GFxMovieView::SetViewScaleMode(int32_t mode)
{
    if (mode >= 0 && mode <= 3)
        m_state->scaleMode = mode;
}

int32_t GFxMovieView::GetViewScaleMode() const
{
    return m_state->scaleMode;
}

void GFxMovieView::SetBackgroundAlpha(float alpha)
{
    // 0.5 gives 127.5, which round takes to 128. Negative values and NaN end at 0, values above 1
    // at 255. The result is never -1, so one call replaces the stage's own alpha for good.
    const double a = std::round((double)alpha * 255.0);
    m_state->backgroundAlpha = !(a > 0) ? 0 : a > 255 ? 255 : (int32_t)a;
}

void GFxMovieView::Advance(float seconds, int32_t)
{
    if (m_state->playState != 1)
        return;
    Script* s = m_state->script;
    double time = m_state->time + (double)seconds;
    // A negative step cannot take the time below 0, and NaN also falls back to 0.
    m_state->time = time > 0 ? time : 0;
    const double frame = std::floor(m_state->time * s->stage.fps);
    // The clock runs on and only the frame wraps: 2.5 s at 30 fps is 75, and a movie of 60 frames
    // shows 75 mod 60 = 15. fmod works on doubles because the unwrapped number can outgrow 32
    // bits.
    s->frame = (uint32_t)std::fmod(frame, (double)s->stage.frames);
    const double args[2] = {(double)s->frame, (double)seconds};
    // Time and frame are settled before movie code runs, so currentframe() agrees with the frame
    // passed to onEnterFrame. Nothing may touch the view after this scope ends, since leaving it
    // can destroy the view.
    ViewCall call(this, s);
    if (call.IsOk())
        s->CallHandler("onEnterFrame", args, 2);
}

void GFxMovieView::GotoFrame(uint32_t frame)
{
    Script* s = m_state->script;
    const uint32_t last = (uint32_t)s->stage.frames - 1;
    s->frame = frame < last ? frame : last;
    // Moving the clock along lets the next Advance go on from here: frame 45 at 30 fps sets 1.5 s.
    // onEnterFrame is not called.
    m_state->time = s->frame / s->stage.fps;
}

uint32_t GFxMovieView::GetCurrentFrame() const
{
    return m_state->script->frame;
}

double GFxMovieView::GetTime() const
{
    return m_state->time;
}

// Gives the part of the stage plane that the viewport shows. Mode 0 maps one unit to one pixel
// from the stage's origin, 1 fits the whole stage in, 3 covers the viewport, and 2 stretches the
// stage to it by returning the stage's own rectangle. A viewport without area gives that rectangle
// as well.
void GFxMovieView::GetVisibleRect(float* x0, float* x1, float* y0, float* y1) const
{
    const double W = m_state->script->stage.width, H = m_state->script->stage.height;
    const double vw = m_state->viewport.Width, vh = m_state->viewport.Height;
    double rx0 = 0, rx1 = W, ry0 = 0, ry1 = H;
    if (vw > 0 && vh > 0)
    {
        switch (m_state->scaleMode)
        {
        case 0:
            rx1 = vw;
            ry1 = vh;
            break;
        case 1:
        case 3:
        {
            const double sx = vw / W, sy = vh / H;
            // For an 800 x 600 stage in a 1600 x 900 viewport sx is 2 and sy 1.5. Mode 1 takes
            // 1.5: 1066.7 units are visible across, from -133.3 to 933.3. Mode 3 takes 2: 450
            // units are visible down, from 75 to 525.
            const double s = m_state->scaleMode == 1 ? std::fmin(sx, sy) : std::fmax(sx, sy);
            const double w = vw / s, h = vh / s;
            rx0 = (W - w) / 2;
            rx1 = rx0 + w;
            ry0 = (H - h) / 2;
            ry1 = ry0 + h;
            break;
        }
        default:
            break;
        }
    }
    *x0 = (float)rx0;
    *x1 = (float)rx1;
    *y0 = (float)ry0;
    *y1 = (float)ry1;
}

// --- display ---------------------------------------------------------------

namespace {

int16_t ToShort(double v)
{
    return GToVertexCoordinate(v);
}

// Two triangles that share the edge between corners 1 and 2; FillQuad's corners have to come in
// the order (0, 0), (x1, 0), (0, y1), (x1, y1).
const uint16_t kRectIndices[6] = {0, 1, 2, 1, 2, 3};

// The field names a display reads, pushed once per display so that each
// read is a stack copy and a raw get.
enum Field
{
    // The order must match kFieldNames, because DisplayItems pushes the names in array order and
    // PushField finds one by its number here.
    F_X, F_Y, F_SCALEX, F_SCALEY, F_ALPHA, F_BLEND, F_VISIBLE, F_WIDTH, F_HEIGHT, F_FILL, F_LINE, F_POINTS,
    F_COLOR, F_FORMAT, F_PIXELS, F_CLAMP, F_SMOOTH, F_TEXT, F_SIZE, F_FACE, F_BOLD, F_COUNT
};
const char* const kFieldNames[F_COUNT] = {"x",      "y",     "scaleX", "scaleY", "alpha",  "blend", "visible",
                                          "width",  "height", "fill",  "line",   "points", "color", "format",
                                          "pixels", "clamp", "smooth", "text",   "size",   "face",  "bold"};
// Stack index of the name "x", with the others above it. DisplayItems sets it on each run, and the
// reads below work only inside that call.
int g_fieldBase = 0;

// Pushes the field of the item at the top of the stack.
inline void PushField(lua_State* L, Field f)
{
    // The name goes on top of the item, which is therefore at -2 for the raw get; the value then
    // replaces the name. Callers pop it, so the item is on top again for the next read.
    lua_pushvalue(L, g_fieldBase + f);
    lua_rawget(L, -2);
}

// Raw reads of the item at the top of the stack.
double RawNumber(lua_State* L, Field name, double fallback)
{
    PushField(L, name);
    const double v = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : fallback;
    lua_pop(L, 1);
    return v;
}

bool RawBoolean(lua_State* L, Field name, bool fallback)
{
    PushField(L, name);
    const bool v = lua_isboolean(L, -1) ? lua_toboolean(L, -1) != 0 : fallback;
    lua_pop(L, 1);
    return v;
}

bool RawColor(lua_State* L, Field name, uint32_t* color)
{
    PushField(L, name);
    const bool has = lua_type(L, -1) == LUA_TNUMBER;
    if (has)
    {
        // The colour was checked at construction but may have been changed since. A number outside
        // 32 bits gives 0 and still counts as present; a value of another type leaves *color as
        // the caller set it.
        const double v = lua_tonumber(L, -1);
        *color = v >= 0 && v <= 4294967295.0 ? (uint32_t)v : 0;
    }
    lua_pop(L, 1);
    return has;
}

// The item's points as vertices; false when they are not (or no longer) usable.
bool RawPoints(lua_State* L, int least, std::vector<int16_t>* vertices)
{
    PushField(L, F_POINTS);
    vertices->clear();
    // Repeats the checks of CheckPoints without raising errors, as the movie may have resized or
    // refilled the table since. The loop stops at the first value that is not a number, and the
    // vertices are then incomplete, so callers must look at the result.
    bool ok = lua_istable(L, -1);
    const int n = ok ? (int)lua_objlen(L, -1) : 0;
    ok = ok && n % 2 == 0 && n / 2 >= least && n / 2 <= kMaxPoints;
    for (int i = 1; ok && i <= n; ++i)
    {
        lua_rawgeti(L, -1, i);
        ok = lua_type(L, -1) == LUA_TNUMBER;
        vertices->push_back(ToShort(lua_tonumber(L, -1)));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return ok;
}

// The rectangle from the item's corner as two triangles, in the fill style
// that setFill sets.
template <class SetFill>
void FillQuad(GRenderer* r, int16_t x1, int16_t y1, SetFill setFill)
{
    const int16_t v[8] = {0, 0, x1, 0, 0, y1, x1, y1};
    r->SetVertices(v, 4, GVERTEX_XY16I, 0);
    r->SetIndices(kRectIndices, 6, GINDEX_16, 0);
    setFill();
    r->DrawTriangles(0, 0, 4, 0, 2);
}

void DrawRect(GRenderer* r, double w, double h, const uint32_t* fill, const uint32_t* line)
{
    const int16_t x1 = ToShort(w), y1 = ToShort(h);
    if (fill)
        FillQuad(r, x1, y1, [&] { r->SetFillColor(*fill); });
    if (line)
    {
        // Five points close the outline: the first corner comes again at the end, which makes 4
        // segments.
        const int16_t v[10] = {0, 0, x1, 0, x1, y1, 0, y1, 0, 0};
        r->SetVertices(v, 5, GVERTEX_XY16I, 0);
        r->SetLineColor(*line);
        r->DrawLines(0, 4);
    }
}

// Decodes UTF-8 (a bad byte stands for itself).
std::vector<uint32_t> CodePoints(const std::string& text)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < text.size();)
    {
        const unsigned char c = (unsigned char)text[i];
        // Number of continuation bytes the lead byte announces: 0xC3 gives 1, 0xE2 gives 2, 0xF0
        // gives 3. A stray continuation byte, 0x80 to 0xBF, gives 0 and so stands for itself.
        int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // A sequence cut off by the end of the text falls back to single bytes, which keeps the
        // loop below inside the string: for 0xE2 as the last byte but one, i + 2 equals the size.
        if (c < 0x80 || i + extra >= text.size() + (extra ? 0 : 1))
            extra = 0;
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 1, 2 or 3 more bytes. For
        // C3 A9, 0xC3 gives 3, and 3 << 6 | 0x29 is 0xE9.
        uint32_t cp = extra ? (c & (0x3F >> extra)) : c;
        bool ok = true;
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned char d = (unsigned char)text[i + k];
            ok = ok && (d & 0xC0) == 0x80;
            cp = cp << 6 | (d & 0x3F);
        }
        if (!ok)
        {
            // Only the lead byte is used up, so decoding resumes at the very next byte and a valid
            // character right after a bad one is kept.
            cp = c;
            extra = 0;
        }
        out.push_back(cp);
        i += 1 + extra;
    }
    return out;
}

}  // namespace

// Makes the texture of a text item: its glyphs packed into one alpha image.
static bool BuildText(ItemCache& cache, GRenderer* renderer, uint32_t maxSize, const std::string& text, int size,
                      const std::string& face, bool bold, const std::string& path)
{
    VeText::FaceMatch match;
    std::unique_ptr<VeText::Face> font;
    if (VeText::FindFace(face, bold, false, &match))
        font = VeText::Face::Open(match, bold, false, (unsigned)size);
    if (!font)
    {
        Log(2, "%s: no font face for \"%s\"", path.c_str(), face.c_str());
        return false;
    }
    struct Placed
    {
        VeText::Glyph glyph;
        int x, y;          // in the image
        float px, py;      // the glyph's top-left in item coordinates
    };
    std::vector<Placed> placed;
    const uint32_t rowLimit = maxSize < 1024 ? maxSize : 1024;
    // penX and line follow the text in item coordinates, atX and atY the free spot in the image.
    // The two are independent, so lines of text and rows of the image need not break together.
    int penX = 0, line = 0, atX = 1, atY = 1, rowHeight = 0, imageWidth = 1;
    for (uint32_t cp : CodePoints(text))
    {
        if (cp == '\n')
        {
            penX = 0;
            ++line;
            continue;
        }
        Placed p;
        if (!font->Render(cp, &p.glyph))
            continue;
        const int baseline = line * font->LineHeight() + font->Ascender();
        p.px = (float)(penX + p.glyph.left);
        p.py = (float)(baseline - p.glyph.top);
        penX += p.glyph.advance;
        // A glyph without pixels, such as a space, has moved the pen already and needs no place in
        // the image.
        if (p.glyph.width <= 0 || p.glyph.height <= 0)
            continue;
        // The extra 1 is the empty column kept between glyphs, so that filtered sampling at a
        // glyph's edge does not pick up its neighbour. A glyph 10 wide at 1 leaves the next one at
        // 12.
        if (atX + p.glyph.width + 1 > (int)rowLimit)
        {
            atX = 1;
            atY += rowHeight + 1;
            rowHeight = 0;
        }
        p.x = atX;
        p.y = atY;
        atX += p.glyph.width + 1;
        rowHeight = rowHeight > p.glyph.height ? rowHeight : p.glyph.height;
        imageWidth = imageWidth > atX ? imageWidth : atX;
        placed.push_back(std::move(p));
    }
    const int imageHeight = atY + rowHeight + 1;
    cache.glyphs.clear();
    // Text without visible glyphs is a success without a texture; DrawItem then draws nothing.
    if (placed.empty())
        return true;
    if ((uint32_t)imageWidth > maxSize || (uint32_t)imageHeight > maxSize)
    {
        Log(2, "%s: a text image of %d x %d is beyond the renderer's texture size", path.c_str(), imageWidth,
            imageHeight);
        return false;
    }
    std::vector<uint8_t> pixels((size_t)imageWidth * imageHeight, 0);
    for (const Placed& p : placed)
        for (int y = 0; y < p.glyph.height; ++y)
            memcpy(&pixels[(size_t)(p.y + y) * imageWidth + p.x], &p.glyph.coverage[(size_t)y * p.glyph.width],
                   (size_t)p.glyph.width);
    GImage image;
    image.Format = GImage::FORMAT_A8;
    image.Width = (uint32_t)imageWidth;
    image.Height = (uint32_t)imageHeight;
    image.Pitch = (uint32_t)imageWidth;
    image.pData = pixels.data();
    GTexture* texture = renderer->CreateTexture();
    if (!texture || !texture->InitFromImage(&image, 0, 0))
    {
        if (texture)
            texture->Release();
        Log(3, "%s: the texture of a text cannot be made", path.c_str());
        return false;
    }
    // The caller must have run Forget, as an older texture here would be overwritten without being
    // released.
    cache.texture = texture;
    const float iw = (float)imageWidth, ih = (float)imageHeight;
    // Each record holds the glyph's rectangle in item units and then its place as fractions of the
    // image: x 1 and width 10 in an image 128 wide give 0.0078 to 0.0859.
    for (const Placed& p : placed)
        cache.glyphs.push_back({p.px, p.py, p.px + p.glyph.width, p.py + p.glyph.height, p.x / iw, p.y / ih,
                                (p.x + p.glyph.width) / iw, (p.y + p.glyph.height) / ih});
    return true;
}

// Draws the item on top of the stack; shape is its matrix.
static void DrawItem(GFxMovieView::State& st, ItemCache& cache, const GMatrix2D& shape)
{
    lua_State* L = st.script->L;
    GRenderer* r = st.renderer;
    const std::string& path = st.script->path;
    switch (cache.kind)
    {
    case ITEM_RECT:
    {
        uint32_t fill, line;
        const bool hasFill = RawColor(L, F_FILL, &fill), hasLine = RawColor(L, F_LINE, &line);
        DrawRect(r, RawNumber(L, F_WIDTH, 0), RawNumber(L, F_HEIGHT, 0), hasFill ? &fill : nullptr,
                 hasLine ? &line : nullptr);
        break;
    }
    case ITEM_POLY:
    {
        std::vector<int16_t> v;
        uint32_t fill;
        if (!RawColor(L, F_FILL, &fill) || !RawPoints(L, 3, &v))
            break;
        const int n = (int)v.size() / 2;
        std::vector<uint16_t> indices;
        // A fan from point 0: five points give (0,1,2), (0,2,3) and (0,3,4), which is the n - 2
        // triangles drawn below.
        for (int i = 1; i + 1 < n; ++i)
            indices.insert(indices.end(), {0, (uint16_t)i, (uint16_t)(i + 1)});
        r->SetVertices(v.data(), n, GVERTEX_XY16I, 0);
        r->SetIndices(indices.data(), (int32_t)indices.size(), GINDEX_16, 0);
        r->SetFillColor(fill);
        r->DrawTriangles(0, 0, n, 0, n - 2);
        break;
    }
    case ITEM_LINE:
    {
        std::vector<int16_t> v;
        uint32_t color = 0xFF000000u;
        RawColor(L, F_COLOR, &color);
        if (!RawPoints(L, 2, &v))
            break;
        const int n = (int)v.size() / 2;
        r->SetVertices(v.data(), n, GVERTEX_XY16I, 0);
        r->SetLineColor(color);
        r->DrawLines(0, n - 1);
        break;
    }
    case ITEM_BITMAP:
    {
        const double w = RawNumber(L, F_WIDTH, 0), h = RawNumber(L, F_HEIGHT, 0);
        const double format = RawNumber(L, F_FORMAT, 0);
        PushField(L, F_PIXELS);
        const int bpp = (int)GImage::BytesPerPixel(ToInt32(format));
        // Bitmap's checks are repeated because the movie can alter the fields, and InitFromImage
        // is given a bare pointer: the string must really hold width x height x bpp bytes.
        const bool usable = lua_type(L, -1) == LUA_TSTRING && bpp && w >= 1 && h >= 1 && w <= 32767 &&
                            h <= 32767 && lua_objlen(L, -1) == (size_t)w * (size_t)h * (size_t)bpp;
        bool same = false;
        if (usable && cache.sourceRef != LUA_NOREF)
        {
            // The cached string is pushed above the current one, hence -1 against -2. Lua interns
            // strings, so comparing them costs no walk through the pixels. The sizes are compared
            // too, since 4 x 8 and 8 x 4 fit one string.
            lua_rawgeti(L, LUA_REGISTRYINDEX, cache.sourceRef);
            same = lua_rawequal(L, -1, -2) && cache.width == (uint32_t)w && cache.height == (uint32_t)h;
            lua_pop(L, 1);
        }
        if (!usable)
        {
            lua_pop(L, 1);
            break;
        }
        if (!same)
        {
            // The string and sizes are recorded before the texture is tried. If that fails, the
            // next display finds them the same with a null texture, and skips the item without
            // another attempt or log line. The reference also keeps the string from being
            // collected, so the comparison stays valid.
            cache.Forget(L);
            lua_pushvalue(L, -1);
            cache.sourceRef = luaL_ref(L, LUA_REGISTRYINDEX);
            cache.width = (uint32_t)w;
            cache.height = (uint32_t)h;
            if (w > st.caps.MaxTextureSize || h > st.caps.MaxTextureSize)
                Log(2, "%s: a bitmap of %g x %g is beyond the renderer's texture size", path.c_str(), w, h);
            else
            {
                GImage image;
                image.Format = ToInt32(format);
                image.Width = (uint32_t)w;
                image.Height = (uint32_t)h;
                image.Pitch = (uint32_t)w * (uint32_t)bpp;
                image.pData = reinterpret_cast<const uint8_t*>(lua_tostring(L, -1));
                cache.texture = r->CreateTexture();
                if (!cache.texture || !cache.texture->InitFromImage(&image, 0, 0))
                {
                    if (cache.texture)
                        cache.texture->Release();
                    cache.texture = nullptr;
                    Log(3, "%s: the texture of a bitmap cannot be made", path.c_str());
                }
            }
        }
        lua_pop(L, 1);
        if (!cache.texture)
            break;
        GBitmapFill fill;
        fill.pTexture = cache.texture;
        fill.WrapMode = RawBoolean(L, F_CLAMP, true) ? GBitmapFill::WRAP_CLAMP : GBitmapFill::WRAP_REPEAT;
        fill.SampleMode = RawBoolean(L, F_SMOOTH, true) ? GBitmapFill::SAMPLE_FILTERED : GBitmapFill::SAMPLE_POINT;
        FillQuad(r, ToShort(w), ToShort(h), [&] { r->SetFillBitmap(&fill); });
        break;
    }
    case ITEM_TEXT:
    {
        PushField(L, F_TEXT);
        if (lua_type(L, -1) != LUA_TSTRING)
        {
            lua_pop(L, 1);
            break;
        }
        size_t length = 0;
        const char* chars = lua_tolstring(L, -1, &length);
        const std::string text(chars, length);
        lua_pop(L, 1);
        double size = RawNumber(L, F_SIZE, 12);
        // NaN and values below 1 become 1. The size is later cut to a whole number, so 12.7 and
        // 12.2 share one texture key.
        size = !(size >= 1) ? 1 : size > 256 ? 256 : size;
        PushField(L, F_FACE);
        const std::string face = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : kDefaultFace;
        lua_pop(L, 1);
        const bool bold = RawBoolean(L, F_BOLD, false);
        uint32_t color = 0xFF000000u;
        RawColor(L, F_COLOR, &color);
        // The zero bytes keep the parts apart: text "a1" at size 2 and text "a" at size 12 would
        // otherwise both begin "a12". Colour and matrix are left out, as they go to DrawGlyphs at
        // each display and need no new texture.
        const std::string key = text + '\0' + std::to_string((int)size) + '\0' + face + (bold ? "\1" : "\0");
        if (key != cache.key)
        {
            cache.Forget(L);
            // Stored before BuildText so that a text that cannot be built is tried and reported
            // once, not at every display.
            cache.key = key;
            BuildText(cache, r, st.caps.MaxTextureSize, text, (int)size, face, bold, path);
        }
        // The glyph matrix is the item's own.
        if (cache.texture && !cache.glyphs.empty())
            r->DrawGlyphs(cache.glyphs.data(), (int32_t)cache.glyphs.size(), 0, (int32_t)cache.glyphs.size(),
                          cache.texture, shape, color);
        break;
    }
    default:
        break;
    }
}

static int DisplayItems(lua_State* L)
{
    GFxMovieView::State& st = *static_cast<GFxMovieView::State*>(lua_touserdata(L, 1));
    Script* s = st.script;
    GRenderer* r = st.renderer;
    g_fieldBase = lua_gettop(L) + 1;
    for (const char* name : kFieldNames)
        lua_pushstring(L, name);
    lua_getfield(L, LUA_REGISTRYINDEX, kDisplayList);
    const int n = (int)lua_objlen(L, -1);
    for (int i = 1; i <= n; ++i)
    {
        lua_rawgeti(L, -1, i);
        auto it = s->items.find(lua_topointer(L, -1));
        // The order of the tests matters: RawBoolean reads a field, so the value must be known to
        // be a table first.
        if (!lua_istable(L, -1) || it == s->items.end() || !RawBoolean(L, F_VISIBLE, true))
        {
            lua_pop(L, 1);
            continue;
        }
        // The matrix by rows: scaleX, 0, x and 0, scaleY, y. A width of 100 at scaleX 2 and x 10
        // runs from 10 to 210.
        const GMatrix2D shape(ToFloat(RawNumber(L, F_SCALEX, 1)), 0, ToFloat(RawNumber(L, F_X, 0)), 0,
                              ToFloat(RawNumber(L, F_SCALEY, 1)), ToFloat(RawNumber(L, F_Y, 0)));
        r->SetShapeTransform(shape);
        GColorTransform transform;
        transform.AMultiply = ToFloat(RawNumber(L, F_ALPHA, 1));
        r->SetColorTransform(transform);
        PushField(L, F_BLEND);
        const bool blend = lua_type(L, -1) == LUA_TNUMBER;
        const int32_t mode = blend ? ToInt32(lua_tonumber(L, -1)) : 0;
        lua_pop(L, 1);
        if (blend)
            r->PushBlendMode(mode);
        DrawItem(st, it->second, shape);
        if (blend)
            r->PopBlendMode();
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return 0;
}

void GFxMovieView::Display()
{
    State& st = *m_state;
    if (!st.renderer)
        return;
    float x0, x1, y0, y1;
    GetVisibleRect(&x0, &x1, &y0, &y1);
    // HandleEvent places mouse events by what was last shown, even if the viewport or scale mode
    // changes before they arrive.
    st.displayed = true;
    st.shown[0] = x0;
    st.shown[1] = x1;
    st.shown[2] = y0;
    st.shown[3] = y1;
    uint32_t background = st.script->stage.background;
    if (st.backgroundAlpha >= 0)
        background = (background & 0x00FFFFFFu) | (uint32_t)st.backgroundAlpha << 24;
    // BeginFrame and EndFrame stay outside the protected call, so a frame that stops at a Lua
    // error is still ended.
    st.renderer->BeginFrame(background, st.viewport, x0, x1, y0, y1);
    // Raw reads only; the protected call turns a memory error into a line.
    if (lua_cpcall(st.script->L, DisplayItems, &st) != 0)
    {
        Log(3, "%s: %s", st.script->path.c_str(), lua_tostring(st.script->L, -1));
        lua_pop(st.script->L, 1);
    }
    st.renderer->EndFrame();
}

// --- events, invoke and fscommand -------------------------------------------

namespace {

// A value as tostring shows it.
std::string ToText(lua_State* L, int index)
{
    switch (lua_type(L, index))
    {
    case LUA_TNONE:
        return "";
    case LUA_TNIL:
        return "nil";
    case LUA_TBOOLEAN:
        return lua_toboolean(L, index) ? "true" : "false";
    case LUA_TNUMBER:
    case LUA_TSTRING:
    {
        // lua_tolstring turns a number into a string in place; working on a copy leaves the
        // caller's value as it was. The length is passed on, so text with zero bytes is kept
        // whole.
        lua_pushvalue(L, index);
        size_t n = 0;
        const char* text = lua_tolstring(L, -1, &n);
        std::string out(text, n);
        lua_pop(L, 1);
        return out;
    }
    default:
    {
        char buffer[64];
        snprintf(buffer, sizeof buffer, "%s: %p", lua_typename(L, lua_type(L, index)), lua_topointer(L, index));
        return buffer;
    }
    }
}

// The movie's fscommand (command, arguments): the view's handler at once.
int FSCommand(lua_State* L)
{
    Script* s = ScriptOf(L);
    const std::string command = ToText(L, 1), arguments = lua_gettop(L) >= 2 ? ToText(L, 2) : "";
    GFxMovieView* view = s->view;
    if (!view)
        return 0;
    // Only the kit's own holds left: the owner let go, so nothing of its is touched.
    if (view->GetRefCount() <= s->depth)
        view->Detach();
    GFxFSCommandHandler handler = view->GetFSCommandHandler();
    if (handler)
        handler(view, command.c_str(), arguments.c_str());
    // The handler may have released the owner's reference. With one owner, the count during
    // Advance is 2 at depth 1; after that release it is 1, and the owner's pointers are dropped
    // before the movie runs on. The view itself lives until ViewCall lets go.
    if (view->GetRefCount() <= s->depth)
        view->Detach();
    return 0;
}

}  // namespace

void GFxMovieView::Detach()
{
    // With these gone, fscommand calls no handler and Display returns at once, though the view
    // still exists.
    m_state->fscommand = nullptr;
    m_state->userData = nullptr;
    m_state->renderer = nullptr;
}

void GFxMovieView::HandleEvent(const GFxEvent& event)
{
    State& st = *m_state;
    Script* s = st.script;
    const char* name;
    switch (event.EventType)
    {
    case GFxEvent::MOUSE_MOVE:
        name = "onMouseMove";
        break;
    case GFxEvent::MOUSE_DOWN:
        name = "onMouseDown";
        break;
    case GFxEvent::MOUSE_UP:
        name = "onMouseUp";
        break;
    case GFxEvent::MOUSE_WHEEL:
        name = "onMouseWheel";
        break;
    case GFxEvent::KEY_DOWN:
        name = "onKeyDown";
        break;
    case GFxEvent::KEY_UP:
        name = "onKeyUp";
        break;
    default:
        return;
    }
    double args[3];
    // Relies on the mouse types being numbered up to MOUSE_WHEEL and the key types after it.
    if (event.EventType <= GFxEvent::MOUSE_WHEEL)
    {
        float rect[4];
        if (st.displayed)
            memcpy(rect, st.shown, sizeof rect);
        else
            GetVisibleRect(&rect[0], &rect[1], &rect[2], &rect[3]);
        const double vw = st.viewport.Width > 0 ? st.viewport.Width : 1;
        const double vh = st.viewport.Height > 0 ? st.viewport.Height : 1;
        // From viewport pixels to stage units: if 0 to 800 is shown across 1600 pixels, X 400
        // gives 200.
        args[0] = rect[0] + event.X * (double)(rect[1] - rect[0]) / vw;
        args[1] = rect[2] + event.Y * (double)(rect[3] - rect[2]) / vh;
        args[2] = event.EventType == GFxEvent::MOUSE_WHEEL ? event.WheelDelta : event.MouseButton;
    }
    else
    {
        args[0] = event.KeyCode;
        args[1] = event.AsciiCode;
        args[2] = event.Modifiers;
    }
    ViewCall call(this, s);
    if (call.IsOk())
        s->CallHandler(name, args, event.EventType == GFxEvent::MOUSE_MOVE ? 2 : 3);
}

bool GFxMovieView::Invoke(const char* name, const GFxValue* args, uint32_t count, std::string* result)
{
    Script* s = m_state->script;
    lua_State* L = s->L;
    // Cleared up front, so a failed call leaves an empty result and not an old one.
    if (result)
        result->clear();
    ViewCall call(this, s);
    if (!call.IsOk())
        return false;
    // The exits below go back to this height, which matters when Invoke is nested inside a running
    // movie call that has its own values on the stack.
    const int top = lua_gettop(L);
    // Each dotted part from the globals with raw reads: tables, then a function.
    const char* path = name ? name : "";
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    bool found = *path != 0;
    // For "hud.setScore" the first round replaces the globals table by hud and the second replaces
    // hud by setScore; without another dot the loop ends. One value is on the stack after each
    // round. An empty part, as in "a..b" or after a trailing dot, counts as not found.
    for (const char* part = path; found;)
    {
        const char* dot = strchr(part, '.');
        const size_t length = dot ? (size_t)(dot - part) : strlen(part);
        if (!lua_istable(L, -1) || length == 0)
        {
            found = false;
            break;
        }
        lua_pushlstring(L, part, length);
        lua_rawget(L, -2);
        lua_remove(L, -2);
        if (!dot)
            break;
        part = dot + 1;
    }
    if (!found || !lua_isfunction(L, -1))
    {
        lua_settop(L, top);
        if (!s->suppressErrors)
            Log(3, "%s: no function \"%s\" to invoke", s->path.c_str(), path);
        return false;
    }
    if (s->trace)
        Log(0, "%s: %s", s->path.c_str(), path);
    // More than 200 arguments are refused before one is pushed. The count is capped first so that
    // a huge value does not overflow the int.
    if (!lua_checkstack(L, (int)(count < 200 ? count : 200) + 4) || count > 200)
    {
        lua_settop(L, top);
        Log(3, "%s: too many arguments for \"%s\"", s->path.c_str(), path);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const GFxValue& v = args[i];
        if (v.ValueType == GFxValue::BOOLEAN)
            lua_pushboolean(L, v.BooleanValue);
        else if (v.ValueType == GFxValue::STRING)
            lua_pushstring(L, v.StringValue ? v.StringValue : "");
        else
            lua_pushnumber(L, v.NumberValue);
    }
    std::string error;
    if (!s->CallWithResult((int)count, &error))
    {
        lua_settop(L, top);
        if (!s->suppressErrors)
            Log(3, "%s: %s", s->path.c_str(), error.c_str());
        return false;
    }
    const int type = lua_type(L, -1);
    // Tables, functions and nil leave the result empty while the call still returns true.
    if (result && (type == LUA_TSTRING || type == LUA_TNUMBER || type == LUA_TBOOLEAN))
        *result = ToText(L, -1);
    lua_settop(L, top);
    return true;
}
