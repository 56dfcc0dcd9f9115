// Where Lua time goes: while profiling, a call-and-return hook charges the
// elapsed time to the running Lua function (its own, "self") and to its
// callers ("child"); stopping writes a table of every function, sorted by
// self time, to the log as percentages of the profiling period. Functions
// are told apart by the name Lua gives the call.
#pragma once

#include "foundation/VeArray.h"
#include "foundation/VeHashMap.h"
#include "foundation/VeString.h"
#include "foundation/VeTimeSource.h"

#include <cstdint>

struct lua_State;
struct lua_Debug;

class VeScriptProfiler
{
public:
    struct FunctionRecord
    {
        VeString name;
        uint32_t callCount;
        double selfTime;
        double childTime;
    };

    static VeScriptProfiler* GetPtr();
    static VeScriptProfiler* GetRef() { return GetPtr(); }
    // Removes the hook when it is set, and forgets the singleton.
    ~VeScriptProfiler();

    // On the script manager's Lua state.
    void StartProfiling();
    // Logs the report and forgets the records.
    void EndProfiling();
    bool IsProfiling() const { return profiling; }
    void ClearRecords();
    // The record of name while profiling; null when it has none.
    const FunctionRecord* FindRecord(const char* name) const;

    // The clock of the measurements (not owned); null gives real time.
    void SetTimeSource(VeTimeSource* source) { clock = source ? source : &timeSource; }

    // The lua_Hook.
    static void Hook(lua_State* L, lua_Debug* ar);
    // A call of name by thread at stack depth; a return at depth.
    void EnterFunction(const char* name, lua_State* thread, int depth);
    // A call of a C or built-in function, which has no return event: counted,
    // with no frame of its own, so its time stays its caller's.
    void CountCall(const char* name, lua_State* thread, int depth);
    void LeaveFunction(lua_State* thread, int depth);

private:
    VeScriptProfiler();
    VeScriptProfiler(const VeScriptProfiler&) = delete;
    VeScriptProfiler& operator=(const VeScriptProfiler&) = delete;

    double Now() { return clock->GetTime(); }
    // What every call event does: ends the frames the call shows have ended
    // and counts the call in name's record, which it returns.
    FunctionRecord* BeginCall(const char* name, lua_State* thread, int depth, double now);
    // Ends the innermost running function at time now.
    void Pop(double now);
    // Ends the functions of other threads above thread's innermost one.
    void EndOtherThreads(lua_State* thread, double now);

    bool profiling;
    VeHashMap<const char*, FunctionRecord*> records;  // keyed by each record's own name
    VeRealTimeSource timeSource;
    VeTimeSource* clock;
    double startTime;
    VeArray<FunctionRecord*> callStack;
    VeArray<double> timeStack;
    VeArray<lua_State*> threadStack;
    VeArray<int> depthStack;
    lua_State* hookedState;

    static VeScriptProfiler* ms_instance;
};
