// The program's one Lua state, and the only way the engine runs Lua: binding
// packages, strings, files and code chunks with an environment table, calls
// of Lua functions and reads and writes of Lua values by dotted name
// ("Velko.Config.cardName", walked from _G).
//
// Every chunk and function runs in a protected call without a message
// handler; failures are logged and returned as false (or the caller's
// default), and every operation leaves the Lua stack as it found it. All
// source text is compiled in the engine's dialect (engine/VeScriptDialect.h).
#pragma once

#include "foundation/VeList.h"
#include "foundation/VeString.h"

#include <cstddef>
#include <cstdint>

struct lua_State;

// A path's root and pieces kept as Lua strings in the state's registry, so
// a walk repeated every frame need not make them again. Made by the first
// walk that is given it in a state, and made again in a new state.
struct VeLuaPathKeys
{
    uint64_t state = 0;  // the serial of the state that holds them; 0: none
    int ref = 0;
};

class VeFile;

typedef int (*VeLuaPackageOpen)(lua_State* L);

class VeScriptManager
{
public:
    static VeScriptManager* GetPtr();
    static VeScriptManager* GetRef() { return GetPtr(); }
    // Whether the manager exists; never creates it.
    static bool HasInstance() { return ms_instance != nullptr; }
    // Deletes the manager, which closes the Lua state.
    static void ShutDown();

    virtual ~VeScriptManager();

    lua_State* GetLuaState() const { return luaState; }

    // Registers a binding package once and runs it at once. Always true.
    bool RegisterPackage(VeLuaPackageOpen open);
    // Runs every registered package again, in registration order.
    bool ReopenPackages();

    // Runs text as the chunk "ExecuteDrawScript". A text that compiled is
    // kept compiled and run again in the globals (the frame runs the same
    // command every frame).
    bool ExecuteString(const char* text);
    bool ExecuteString(const VeString& text) { return ExecuteString(text.GetText()); }
    // Runs text as the chunk "ExecuteCode"; with an environment (a dotted
    // name, or null for none), its free names are read from and assigned into
    // that table.
    bool ExecuteCode(const char* text, const char* environment);
    // Loads and runs a file in the global environment, the file name as chunk name.
    bool LoadScriptFile(const VeString& fileName);
    // The whole text of an open file, which is closed and deleted; a NUL
    // follows the text. Null when it cannot be read.
    static char* ReadScriptText(VeFile* file, int& size);
    // Runs a file found through the include paths once, then its Initialize.
    bool IncludeFile(const VeString& name);
    // An include directory; "/" is added unless it ends in "/" or "\".
    void AddIncludePath(const VeString& path);
    // Moves a global Initialize function to the file's own name and runs it.
    bool RunScriptInitialize(const VeString& fileName);
    // Each ".", "/", ":" and "\" becomes "_" and its character code.
    static VeString MangleFileName(const VeString& fileName);

    // Pushes the table that holds the named value and the value's key (two
    // values): ready for lua_gettable or lua_settable. False when the walk
    // fails; the caller restores the stack.
    bool PushNestedVariable(const VeString& name);
    // Calls the named function with object (a user value of typeName that Lua
    // does not own) or with no argument. A missing function gives false silently.
    bool CallFunction(const VeString& name, void* object, const char* typeName);
    // Whether a binding package declared the user type (a host without the
    // package that binds a class has none of its type).
    bool HasUserType(const char* typeName) const;
    // Setters store into existing tables only; they create none.
    bool SetUserTypeVariable(const VeString& name, void* object, const char* typeName);
    bool SetStringVariable(const VeString& name, const char* text);
    bool SetBoolVariable(const VeString& name, bool value);
    // A string, or a number as its text; otherwise a copy of defaultValue.
    VeString GetStringVariable(const VeString& name, const VeString& defaultValue);
    // The object of a bound user value, and its Lua type name in typeName.
    // Null for anything else (the type name is still stored unless the value
    // is nil or the walk failed): only objects of the binding run time count.
    void* GetUserTypeVariable(const VeString& name, VeString& typeName);
    // A full garbage collection.
    void CollectGarbage();

    // Pushes the value of the global root indexed by each piece in turn (Lua
    // indexing, metamethods included), walked protected. False, with nothing
    // pushed, when a nil is met (the value itself included) or a value on
    // the way cannot be indexed.
    // With keys, the strings are kept there for the next walk of the same
    // root and pieces.
    bool PushPath(const char* root, const VeStringList& pieces, VeLuaPathKeys* keys = nullptr);
    // Frees what keys hold in the state, if they belong to it.
    void ReleasePathKeys(VeLuaPathKeys& keys);
    // The object of the value at index when the binding run time made it (a
    // full userdata whose metatable is a class the run time registered),
    // else null.
    static void* GetBoundObject(lua_State* L, int index);

    // The globals include and print.
    static int LuaInclude(lua_State* L);
    static int LuaPrint(lua_State* L);
    // The state's allocator: all Lua memory goes through the global allocator.
    static void* LuaAlloc(void* userData, void* block, size_t oldSize, size_t newSize);

private:
    VeScriptManager();
    VeScriptManager(const VeScriptManager&) = delete;
    VeScriptManager& operator=(const VeScriptManager&) = delete;

    bool Initialize();
    bool InitializeJIT();
    // LoadScriptFile of a file found open; the file is closed and deleted.
    bool RunOpenedScript(const VeString& fileName, VeFile* file);
    // Walks name protected and reads (op GET), writes the value on top (op
    // SET) or leaves the owner and key (op WALK). See the source.
    bool Access(int op, const VeString& name, int values);

    lua_State* luaState;
    VeStringList includedFiles;
    VeStringList includePaths;
    VeList<VeLuaPackageOpen> packages;
    int accessRef;
    int pathRef;
    // Command text -> its compiled chunk; emptied when it grows too big.
    int commandCacheRef;
    int commandCacheCount;
    // Tells this state apart from earlier ones (path keys).
    uint64_t stateSerial;

    static VeScriptManager* ms_instance;
    static uint64_t ms_stateCount;
};
