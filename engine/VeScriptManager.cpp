#include "engine/VeScriptManager.h"

#include "engine/VeScriptDialect.h"
#include "foundation/VeFile.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeMemory.h"
#include "foundation/VeToluaSupport.h"

#include <cstring>

VeScriptManager* VeScriptManager::ms_instance = nullptr;
uint64_t VeScriptManager::ms_stateCount = 0;

namespace {

// The messages of one kind of run: the load's and the protected call's. With
// a subject (a file name, a function name) every message takes it as its
// first argument; a message that names no subject leaves it unused.
struct RunMessages
{
    const char* syntaxError;
    const char* loadMemory;
    const char* runtimeError;
    const char* runMemory;
    VeLogMessageType runMemoryLevel;
    const char* handlerError;
};

enum AccessOp
{
    ACCESS_WALK,
    ACCESS_GET,
    ACCESS_SET
};

void LogError(const VeString& message, VeLogMessageType level = VE_LOG_ERROR)
{
    VeLogManager::GetRef()->Log(message, level, __FILE__, __LINE__);
}

// The message of a failed load or call on top of the stack.
const char* ErrorText(lua_State* L)
{
    const char* text = lua_tostring(L, -1);
    return text ? text : "(error object is not a string)";
}

// The protected walk of a dotted name. Arguments: the operation, a value
// (stored by ACCESS_SET), then the pieces of the name. From the global _G,
// every piece but the last indexes the current value (metamethods apply; a
// value that cannot be indexed raises an error, which the caller's protected
// call turns into a failure). Results: ACCESS_WALK the owner and the last
// piece, ACCESS_GET true and the value, ACCESS_SET true; nothing (nils) when
// a piece on the way is nil.
// Indexes the value on top by the arguments first to last in turn, each
// replacing the one it indexed. False at a nil on the way (the value itself
// included), which is left on top.
bool WalkPieces(lua_State* L, int first, int last)
{
    for (int i = first; i <= last; ++i)
    {
        if (lua_isnil(L, -1))
            return false;
        lua_pushvalue(L, i);
        lua_gettable(L, -2);
        lua_remove(L, -2);
    }
    return !lua_isnil(L, -1);
}

int ProtectedAccess(lua_State* L)
{
    int op = (int)lua_tointeger(L, 1);
    int last = lua_gettop(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "_G");
    if (!WalkPieces(L, 3, last - 1))
        return 0;
    switch (op)
    {
    case ACCESS_WALK:
        lua_pushvalue(L, last);
        return 2;
    case ACCESS_GET:
        lua_pushboolean(L, 1);
        lua_pushvalue(L, last);
        lua_gettable(L, -3);
        return 2;
    default:
        lua_pushvalue(L, last);
        lua_pushvalue(L, 2);
        lua_settable(L, -3);
        lua_pushboolean(L, 1);
        return 1;
    }
}

// True when the value at index is a table without a metatable: indexing it
// is a raw access, which cannot raise an error.
bool IsPlainTable(lua_State* L, int index)
{
    if (!lua_istable(L, index))
        return false;
    if (!lua_getmetatable(L, index))
        return true;
    lua_pop(L, 1);
    return false;
}

// The walk of ProtectedAccess without a protected call, while every value on
// the way is a plain table (the usual case: nothing there can raise an
// error). 1: the owner and the last piece pushed; 0: a nil on the way,
// nothing pushed; -1: undecided (a metatable or another value on the way),
// nothing pushed: the protected walk decides.
int FastWalk(lua_State* L, const char* name, size_t length)
{
    int top = lua_gettop(L);
    if (!lua_checkstack(L, 4) || !IsPlainTable(L, LUA_GLOBALSINDEX))
        return -1;
    lua_pushliteral(L, "_G");
    lua_rawget(L, LUA_GLOBALSINDEX);
    const char* end = name + length;
    for (const char* piece = name;;)
    {
        if (lua_isnil(L, -1))
        {
            lua_settop(L, top);
            return 0;
        }
        if (!IsPlainTable(L, -1))
        {
            lua_settop(L, top);
            return -1;
        }
        const char* dot = (const char*)memchr(piece, '.', (size_t)(end - piece));
        if (!dot)
        {
            lua_pushlstring(L, piece, (size_t)(end - piece));
            return 1;
        }
        lua_pushlstring(L, piece, (size_t)(dot - piece));
        lua_rawget(L, -2);
        lua_remove(L, -2);
        piece = dot + 1;
    }
}

// The protected walk of PushPath. Arguments: the root's global name, then
// the pieces. Result: the value, or nothing (nil) when a nil is met.
int ProtectedPath(lua_State* L)
{
    int last = lua_gettop(L);
    lua_pushvalue(L, 1);
    lua_gettable(L, LUA_GLOBALSINDEX);
    WalkPieces(L, 2, last);
    return 1;
}

} // namespace

void* VeScriptManager::GetBoundObject(lua_State* L, int index)
{
    // Light userdata and other libraries' userdata are no objects: their
    // contents are not an object's address. A userdata too small to hold
    // one is none either, whatever metatable it was given.
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(void*))
        return nullptr;
    if (!lua_getmetatable(L, index))
        return nullptr;
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool registered = lua_type(L, -1) == LUA_TSTRING;
    lua_pop(L, 1);
    return registered ? tolua_tousertype(L, index, nullptr) : nullptr;
}

namespace {

// Whether the binding registered typeName (its metatable is in the registry).
bool IsUserType(lua_State* L, const char* typeName)
{
    if (!typeName)
        return false;
    lua_getfield(L, LUA_REGISTRYINDEX, typeName);
    bool known = lua_istable(L, -1);
    lua_pop(L, 1);
    return known;
}

// Pushes object as a user value of typeName that Lua does not own. False,
// with nothing pushed, when the binding has no class of that name (the run
// time would index a missing metatable).
bool PushUserType(lua_State* L, void* object, const char* typeName)
{
    if (!IsUserType(L, typeName))
    {
        LogError(VeString().Format("Unknown user type \"%s\"", typeName ? typeName : ""));
        return false;
    }
    tolua_pushusertype(L, object, typeName);
    return true;
}

const RunMessages kCommandMessages = {
    "Syntax error while executing command:\n%s",  "Out of memory while executing command",
    "Runtime error while executing command:\n%s", "Out of memory while calling command!",
    VE_LOG_CRITICAL,                              "Error while running the error handler!"};

const RunMessages kScriptFileMessages = {
    "Syntax error in \"%s\":\n%s",
    "Out of memory while loading script \"%s\"",
    "Runtime error while loading script \"%s\":\n%s",
    "Out of memory while initializing script \"%s\"",
    VE_LOG_ERROR,
    "Error in script \"%s\" while running the error handler"};

const RunMessages kInitializeMessages = {
    nullptr,
    nullptr,
    "Runtime error executing Initialize() of script \"%s\":\n%s",
    "Out of memory while executing Initialize() of script \"%s\"",
    VE_LOG_ERROR,
    "Error in script \"%s\" while running the error handler"};

const RunMessages kFunctionMessages = {
    nullptr, nullptr, "Runtime error while calling function \"%s\"\n%s\n", "Out of memory while calling function!",
    VE_LOG_CRITICAL, "Error while running the error handler!"};

// Loads source text in the dialect, logging a failure with the messages.
bool Load(lua_State* L, const char* text, size_t size, const char* chunkName,
          const RunMessages& messages, const char* subject)
{
    int status = VeScriptDialect::LoadBuffer(L, text, size, chunkName);
    if (status == 0)
        return true;
    if (status == LUA_ERRMEM)
        LogError(subject ? VeString().Format(messages.loadMemory, subject) : VeString(messages.loadMemory));
    else if (subject)
        LogError(VeString().Format(messages.syntaxError, subject, ErrorText(L)));
    else
        LogError(VeString().Format(messages.syntaxError, ErrorText(L)));
    return false;
}

// Runs the function below nargs arguments protected, logging a failure with
// the messages.
bool Run(lua_State* L, int nargs, const RunMessages& messages, const char* subject)
{
    int status = lua_pcall(L, nargs, 0, 0);
    if (status == 0)
        return true;
    const char* first = subject ? subject : ErrorText(L);
    switch (status)
    {
    case LUA_ERRRUN:
        LogError(VeString().Format(messages.runtimeError, first, ErrorText(L)));
        break;
    case LUA_ERRMEM:
        LogError(VeString().Format(messages.runMemory, first), messages.runMemoryLevel);
        break;
    default:
        LogError(VeString().Format(messages.handlerError, first));
        break;
    }
    return false;
}

} // namespace

VeScriptManager* VeScriptManager::GetPtr()
{
    if (!ms_instance)
        ms_instance = new VeScriptManager();
    return ms_instance;
}

void VeScriptManager::ShutDown()
{
    VeScriptManager* manager = ms_instance;
    ms_instance = nullptr;
    delete manager;
}

VeScriptManager::VeScriptManager()
    : luaState(nullptr), accessRef(LUA_NOREF), pathRef(LUA_NOREF), commandCacheRef(LUA_NOREF), commandCacheCount(0),
      stateSerial(0)
{
    AddIncludePath("");
    Initialize();
}

VeScriptManager::~VeScriptManager()
{
    if (luaState)
        lua_close(luaState);
    luaState = nullptr;
    packages.Clear();
    includePaths.Clear();
    includedFiles.Clear();
    if (ms_instance == this)
        ms_instance = nullptr;
}

void* VeScriptManager::LuaAlloc(void*, void* block, size_t oldSize, size_t newSize)
{
    if (newSize == 0)
    {
        if (block)
            VeFree(block);
        return nullptr;
    }
    if (block && oldSize == newSize)
        return block;
    void* moved = VeAlloc(newSize);
    if (block && oldSize)
        memcpy(moved, block, oldSize < newSize ? oldSize : newSize);
    if (block)
        VeFree(block);
    return moved;
}

bool VeScriptManager::Initialize()
{
    luaState = lua_newstate(LuaAlloc, nullptr);
    if (!luaState)
    {
        LogError("Error initializing scripting engine");
        return false;
    }
    stateSerial = ++ms_stateCount;
    luaL_openlibs(luaState);
    VeScriptDialect::InstallLoaders(luaState);
    lua_pushcfunction(luaState, ProtectedAccess);
    accessRef = luaL_ref(luaState, LUA_REGISTRYINDEX);
    lua_pushcfunction(luaState, ProtectedPath);
    pathRef = luaL_ref(luaState, LUA_REGISTRYINDEX);
    lua_newtable(luaState);
    commandCacheRef = luaL_ref(luaState, LUA_REGISTRYINDEX);
    InitializeJIT();
    lua_register(luaState, "include", LuaInclude);
    lua_register(luaState, "print", LuaPrint);
    ReopenPackages();
    return true;
}

bool VeScriptManager::InitializeJIT()
{
    // LuaJIT 2.1 carries its optimizer module built in.
    return ExecuteString("require('jit.opt').start()");
}

bool VeScriptManager::RegisterPackage(VeLuaPackageOpen open)
{
    if (VeFind(packages.Begin(), packages.End(), open) != packages.End())
        return true;
    packages.PushBack(open);
    VeLuaStackGuard guard(luaState);
    open(luaState);
    return true;
}

bool VeScriptManager::ReopenPackages()
{
    for (VeLuaPackageOpen open : packages)
    {
        VeLuaStackGuard guard(luaState);
        open(luaState);
    }
    return true;
}

bool VeScriptManager::ExecuteString(const char* text)
{
    lua_State* L = luaState;
    VeLuaStackGuard guard(L);
    size_t length = strlen(text);
    lua_rawgeti(L, LUA_REGISTRYINDEX, commandCacheRef);
    lua_pushlstring(L, text, length);
    lua_rawget(L, -2);
    if (lua_isfunction(L, -1))
    {
        // A chunk may have changed its own environment: it runs in the
        // globals, as a freshly compiled one would.
        lua_pushvalue(L, LUA_GLOBALSINDEX);
        lua_setfenv(L, -2);
        return Run(L, 0, kCommandMessages, nullptr);
    }
    lua_pop(L, 1);
    if (!Load(L, text, length, "ExecuteDrawScript", kCommandMessages, nullptr))
        return false;
    const int kMaxCachedCommands = 64;
    if (++commandCacheCount > kMaxCachedCommands)
    {
        lua_newtable(L);
        lua_replace(L, -3);
        lua_pushvalue(L, -2);
        lua_rawseti(L, LUA_REGISTRYINDEX, commandCacheRef);
        commandCacheCount = 1;
    }
    lua_pushlstring(L, text, length);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    return Run(L, 0, kCommandMessages, nullptr);
}

bool VeScriptManager::ExecuteCode(const char* text, const char* environment)
{
    VeLuaStackGuard guard(luaState);
    if (!Load(luaState, text, strlen(text), "ExecuteCode", kCommandMessages, nullptr))
        return false;
    if (environment)
    {
        if (!Access(ACCESS_GET, environment, 0) || !lua_toboolean(luaState, -2))
        {
            LogError(VeString().Format("Error using %s as a function environment", environment));
            return false;
        }
        if (!lua_istable(luaState, -1))
        {
            LogError(
                VeString().Format("Trying to use %s as a function environment, but it is not a table", environment));
            return false;
        }
        lua_remove(luaState, -2);
        if (!lua_setfenv(luaState, -2))
        {
            LogError("Failed call to lua_setfenv.");
            return false;
        }
    }
    return Run(luaState, 0, kCommandMessages, nullptr);
}

char* VeScriptManager::ReadScriptText(VeFile* file, int& size)
{
    size = 0;
    char* data = VeFile::ReadFileToBuffer(file, &size);
    file->Close();
    delete file;
    return data;
}

bool VeScriptManager::LoadScriptFile(const VeString& fileName)
{
    VeFile* file = VeFile::Open(fileName, "r");
    if (!file)
    {
        LogError(VeString().Format("Error loading script file \"%s\"", fileName.GetText()));
        return false;
    }
    return RunOpenedScript(fileName, file);
}

bool VeScriptManager::RunOpenedScript(const VeString& fileName, VeFile* file)
{
    VeLuaStackGuard guard(luaState);
    int size = 0;
    char* data = ReadScriptText(file, size);
    if (!data)
    {
        LogError(VeString().Format("Error reading data from script file \"%s\"", fileName.GetText()));
        return false;
    }
    bool loaded = Load(luaState, data, (size_t)size, fileName.GetText(), kScriptFileMessages, fileName.GetText());
    delete[] data;
    return loaded && Run(luaState, 0, kScriptFileMessages, fileName.GetText());
}

bool VeScriptManager::IncludeFile(const VeString& name)
{
    VeFile* file = nullptr;
    VeString fullName;
    for (const VeString& path : includePaths)
    {
        fullName = path + name;
        file = VeFile::Open(fullName, "r");
        if (file)
            break;
    }
    if (!file)
    {
        LogError(VeString().Format("Error: Did not find included script file \"%s\" in the include path",
                                   name.GetText()));
        return false;
    }
    if (VeFind(includedFiles.Begin(), includedFiles.End(), fullName) != includedFiles.End())
    {
        delete file;
        return true;
    }
    // Listed before it runs: a file that fails is not tried again.
    includedFiles.PushBack(fullName);
    return RunOpenedScript(fullName, file) && RunScriptInitialize(name);
}

void VeScriptManager::AddIncludePath(const VeString& path)
{
    VeString entry = path;
    int length = entry.GetLength();
    if (length > 0 && entry[length - 1] != '/' && entry[length - 1] != '\\')
        entry += '/';
    if (VeFind(includePaths.Begin(), includePaths.End(), entry) == includePaths.End())
        includePaths.PushBack(entry);
}

bool VeScriptManager::RunScriptInitialize(const VeString& fileName)
{
    // Globals are read and written raw: a guarding metatable on the globals
    // (one that refuses undeclared names) would raise outside a protected call.
    lua_State* L = luaState;
    VeLuaStackGuard guard(L);
    lua_pushstring(L, "Initialize");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_isnil(L, -1))
        return true;
    if (!lua_isfunction(L, -1))
    {
        LogError(VeString().Format("Error: Initialize() is not a function in \"%s\"", fileName.GetText()));
        return false;
    }
    VeString newName = MangleFileName(fileName) + "_Initialize";
    lua_pushstring(L, newName.GetText());
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
    lua_pushstring(L, "Initialize");
    lua_pushnil(L);
    lua_rawset(L, LUA_GLOBALSINDEX);
    lua_pushstring(L, newName.GetText());
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (!lua_isfunction(L, -1))
    {
        LogError(VeString().Format("Error: %s is not a function\n", newName.GetText()));
        return false;
    }
    return Run(luaState, 0, kInitializeMessages, fileName.GetText());
}

VeString VeScriptManager::MangleFileName(const VeString& fileName)
{
    VeString result;
    for (int i = 0; i < fileName.GetLength(); ++i)
    {
        char c = fileName[i];
        if (c == '.' || c == '/' || c == ':' || c == '\\')
            result.AppendFormat("_%02d", c);
        else
            result += c;
    }
    return result;
}

bool VeScriptManager::Access(int op, const VeString& name, int values)
{
    lua_State* L = luaState;
    int valueIndex = lua_gettop(L);
    int fast = FastWalk(L, name.GetText(), (size_t)name.GetLength());
    if (fast == 0)
        return false;
    if (fast > 0)
    {
        // Owner and key on top; the owner is a table without a metatable, so
        // raw access is what indexing does.
        switch (op)
        {
        case ACCESS_WALK:
            return true;
        case ACCESS_GET:
            lua_rawget(L, -2);
            lua_pushboolean(L, 1);
            lua_replace(L, -3);
            return true;
        default:
            lua_pushvalue(L, valueIndex);
            lua_rawset(L, -3);
            lua_pushboolean(L, 1);
            lua_replace(L, -2);
            return true;
        }
    }

    VeStringList pieces = name.Split(".");
    if (pieces.IsEmpty())
    {
        LogError(VeString().Format("%s(): Empty variable name", "VeScriptManager::PushNestedVariable"));
        return false;
    }
    if (!lua_checkstack(L, (int)pieces.GetCount() + 8))
        return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, accessRef);
    lua_pushinteger(L, op);
    if (values)
        lua_pushvalue(L, valueIndex);
    else
        lua_pushnil(L);
    for (const VeString& piece : pieces)
        lua_pushlstring(L, piece.GetText(), (size_t)piece.GetLength());
    if (lua_pcall(L, 2 + (int)pieces.GetCount(), op == ACCESS_SET ? 1 : 2, 0) != 0)
        return false;
    return op == ACCESS_WALK ? !lua_isnil(L, -2) : true;
}

bool VeScriptManager::PushNestedVariable(const VeString& name)
{
    return Access(ACCESS_WALK, name, 0);
}

bool VeScriptManager::CallFunction(const VeString& name, void* object, const char* typeName)
{
    VeLuaStackGuard guard(luaState);
    if (!Access(ACCESS_GET, name, 0) || !lua_isfunction(luaState, -1))
        return false;
    int nargs = 0;
    if (object)
    {
        if (!PushUserType(luaState, object, typeName))
            return false;
        nargs = 1;
    }
    return Run(luaState, nargs, kFunctionMessages, name.GetText());
}

bool VeScriptManager::HasUserType(const char* typeName) const
{
    return IsUserType(luaState, typeName);
}

bool VeScriptManager::SetUserTypeVariable(const VeString& name, void* object, const char* typeName)
{
    VeLuaStackGuard guard(luaState);
    if (!PushUserType(luaState, object, typeName))
        return false;
    return Access(ACCESS_SET, name, 1) && lua_toboolean(luaState, -1);
}

bool VeScriptManager::SetStringVariable(const VeString& name, const char* text)
{
    VeLuaStackGuard guard(luaState);
    lua_pushstring(luaState, text);
    return Access(ACCESS_SET, name, 1) && lua_toboolean(luaState, -1);
}

bool VeScriptManager::SetBoolVariable(const VeString& name, bool value)
{
    VeLuaStackGuard guard(luaState);
    lua_pushboolean(luaState, value);
    return Access(ACCESS_SET, name, 1) && lua_toboolean(luaState, -1);
}

VeString VeScriptManager::GetStringVariable(const VeString& name, const VeString& defaultValue)
{
    VeLuaStackGuard guard(luaState);
    if (!Access(ACCESS_GET, name, 0))
        return defaultValue;
    int type = lua_type(luaState, -1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return defaultValue;
    VeString text;
    size_t length;
    const char* value = lua_tolstring(luaState, -1, &length);
    text.Assign(value, 0, (int)length);
    return text;
}

void* VeScriptManager::GetUserTypeVariable(const VeString& name, VeString& typeName)
{
    VeLuaStackGuard guard(luaState);
    if (!Access(ACCESS_GET, name, 0) || lua_isnil(luaState, -1))
        return nullptr;
    void* object = GetBoundObject(luaState, -1);
    typeName = tolua_typename(luaState, -1);
    return object;
}

bool VeScriptManager::PushPath(const char* root, const VeStringList& pieces, VeLuaPathKeys* keys)
{
    lua_State* L = luaState;
    int top = lua_gettop(L);
    if (!lua_checkstack(L, (int)pieces.GetCount() + 5))
        return false;
    // The strings: from keys (a table of root and pieces at names), else
    // made from the text.
    int names = 0;
    if (keys)
    {
        if (keys->state != stateSerial)
        {
            lua_createtable(L, (int)pieces.GetCount() + 1, 0);
            lua_pushstring(L, root);
            lua_rawseti(L, -2, 1);
            int slot = 2;
            for (const VeString& piece : pieces)
            {
                lua_pushlstring(L, piece.GetText(), (size_t)piece.GetLength());
                lua_rawseti(L, -2, slot++);
            }
            keys->ref = luaL_ref(L, LUA_REGISTRYINDEX);
            keys->state = stateSerial;
        }
        lua_rawgeti(L, LUA_REGISTRYINDEX, keys->ref);
        names = lua_gettop(L);
    }
    // Raw while every value on the way is a plain table: nothing there can
    // raise an error.
    if (IsPlainTable(L, LUA_GLOBALSINDEX))
    {
        if (names)
            lua_rawgeti(L, names, 1);
        else
            lua_pushstring(L, root);
        lua_rawget(L, LUA_GLOBALSINDEX);
        // Each value stays on the stack above its owner (room was checked);
        // the last one is moved down at the end.
        VeStringList::ConstIterator piece = pieces.Begin();
        for (int slot = 2; piece != pieces.End() && IsPlainTable(L, -1); ++piece, ++slot)
        {
            if (names)
                lua_rawgeti(L, names, slot);
            else
                lua_pushlstring(L, piece->GetText(), (size_t)piece->GetLength());
            lua_rawget(L, -2);
        }
        bool nil = lua_isnil(L, -1);
        if (piece == pieces.End() || nil)
        {
            if (!nil)
            {
                if (piece != pieces.Begin() || names)
                {
                    lua_replace(L, top + 1);
                    lua_settop(L, top + 1);
                }
                return true;
            }
            lua_settop(L, top);
            return false;
        }
        lua_settop(L, names ? names : top);
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, pathRef);
    if (names)
    {
        for (int slot = 1; slot <= (int)pieces.GetCount() + 1; ++slot)
            lua_rawgeti(L, names, slot);
    }
    else
    {
        lua_pushstring(L, root);
        for (const VeString& piece : pieces)
            lua_pushlstring(L, piece.GetText(), (size_t)piece.GetLength());
    }
    if (lua_pcall(L, 1 + (int)pieces.GetCount(), 1, 0) != 0 || lua_isnil(L, -1))
    {
        lua_settop(L, top);
        return false;
    }
    if (names)
        lua_replace(L, names);
    return true;
}

void VeScriptManager::ReleasePathKeys(VeLuaPathKeys& keys)
{
    if (luaState && keys.state == stateSerial)
        luaL_unref(luaState, LUA_REGISTRYINDEX, keys.ref);
    keys.state = 0;
}

void VeScriptManager::CollectGarbage()
{
    lua_gc(luaState, LUA_GCCOLLECT, 0);
}

int VeScriptManager::LuaInclude(lua_State* L)
{
    if (!lua_isstring(L, 1))
        return luaL_error(L, "Error in include() statement: string parameter expected.");
    bool included;
    {
        VeString name(lua_tostring(L, 1));
        included = GetRef()->IncludeFile(name);
    }
    if (!included)
        return luaL_error(L, "Error loading include file \"%s\"", lua_tostring(L, 1));
    return 0;
}

int VeScriptManager::LuaPrint(lua_State* L)
{
    int n = lua_gettop(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "tostring");
    int tostringIndex = n + 1;
    luaL_Buffer line;
    luaL_buffinit(L, &line);
    for (int i = 1; i <= n; ++i)
    {
        lua_pushvalue(L, tostringIndex);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        if (!lua_isstring(L, -1))
            return luaL_error(L, "'tostring' must return a string to 'print'");
        if (i > 1)
        {
            // The buffer takes the piece from the top; the TAB goes in first.
            lua_pushliteral(L, "\t");
            lua_insert(L, -2);
            lua_concat(L, 2);
        }
        luaL_addvalue(&line);
    }
    luaL_pushresult(&line);
    size_t length;
    const char* text = lua_tolstring(L, -1, &length);
    {
        VeString message;
        message.Assign(text, 0, (int)length);
        VeLogManager::GetRef()->Log(message, VE_LOG_INFO, nullptr, -1);
    }
    return 0;
}
