#include "engine/VeScriptProfiler.h"

#include "engine/VeScriptManager.h"
#include "foundation/VeLogManager.h"
#include "lua.hpp"
#include "luajit.h"

#include <algorithm>
#include <vector>

VeScriptProfiler* VeScriptProfiler::ms_instance = nullptr;

namespace {

// The number of active frames of L: the depth of the function a hook event
// is about. Found by doubling and halving, so deep stacks stay cheap.
int StackDepth(lua_State* L)
{
    lua_Debug ar;
    int low = 0, high = 1;  // level low exists (the hooked function); high is tried
    while (lua_getstack(L, high, &ar))
    {
        low = high;
        high *= 2;
    }
    while (high - low > 1)
    {
        int middle = low + (high - low) / 2;
        if (lua_getstack(L, middle, &ar))
            low = middle;
        else
            high = middle;
    }
    return low + 1;
}

} // namespace

VeScriptProfiler* VeScriptProfiler::GetPtr()
{
    if (!ms_instance)
        ms_instance = new VeScriptProfiler();
    return ms_instance;
}

VeScriptProfiler::VeScriptProfiler()
    : profiling(false), records(8, 0.5f), clock(&timeSource), startTime(0.0), hookedState(nullptr)
{
}

VeScriptProfiler::~VeScriptProfiler()
{
    // No hook may call into a deleted profiler; a closed state is left alone.
    if (profiling && hookedState && VeScriptManager::HasInstance() &&
        VeScriptManager::GetRef()->GetLuaState() == hookedState)
        lua_sethook(hookedState, nullptr, 0, 0);
    ClearRecords();
    if (ms_instance == this)
        ms_instance = nullptr;
}

void VeScriptProfiler::StartProfiling()
{
    if (profiling)
    {
        VeLogManager::GetRef()->Log("VeScriptProfiler::StartProfiling() called twice.", VE_LOG_ERROR, __FILE__,
                                    __LINE__);
        return;
    }
    profiling = true;
    VeLogManager::GetRef()->Log("Profiling started", VE_LOG_INFO, nullptr, -1);
    hookedState = VeScriptManager::GetRef()->GetLuaState();
    lua_sethook(hookedState, Hook, LUA_MASKCALL | LUA_MASKRET, 0);
    // Compiled code calls no hooks: it goes, and what runs from now on reports.
    luaJIT_setmode(hookedState, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_FLUSH);
    startTime = Now();
}

void VeScriptProfiler::EndProfiling()
{
    if (!profiling)
    {
        VeLogManager::GetRef()->Log("VeScriptManager::EndProfiling() called when not profiling.", VE_LOG_ERROR,
                                    __FILE__, __LINE__);
        return;
    }
    double total = Now() - startTime;
    profiling = false;
    VeLogManager::GetRef()->Log("Profiling stopped", VE_LOG_INFO, nullptr, -1);
    if (hookedState && VeScriptManager::HasInstance() && VeScriptManager::GetRef()->GetLuaState() == hookedState)
        lua_sethook(hookedState, nullptr, 0, 0);
    hookedState = nullptr;

    std::vector<FunctionRecord*> sorted;
    auto it = records.Begin();
    while (auto* entry = it.Next())
        sorted.push_back(entry->value);
    std::sort(sorted.begin(), sorted.end(),
              [](const FunctionRecord* a, const FunctionRecord* b) { return a->selfTime > b->selfTime; });
    VeString report("\nPROFILE RESULTS\n");
    report += "Self \tTotal\tFunction Name\n";
    report += "-----\t-----\t-----------------------------------\n";
    // A period that measured nothing gives 0 everywhere, not a division by 0.
    double scale = total != 0.0 ? 100.0 / total : 0.0;
    for (const FunctionRecord* record : sorted)
    {
        report.AppendFormat("%.2f,\t%.2f,\t", record->selfTime * scale, (record->selfTime + record->childTime) * scale);
        report += record->name;
        report += '\n';
    }
    VeLogManager::GetRef()->Log(report, VE_LOG_INFO, nullptr, -1);
    ClearRecords();
}

const VeScriptProfiler::FunctionRecord* VeScriptProfiler::FindRecord(const char* name) const
{
    auto found = records.Find(name);
    auto* entry = found.Get();
    return entry ? entry->value : nullptr;
}

void VeScriptProfiler::ClearRecords()
{
    auto it = records.Begin();
    while (auto* entry = it.Next())
        delete entry->value;
    records = VeHashMap<const char*, FunctionRecord*>(8, 0.5f);
    callStack.Clear();
    timeStack.Clear();
    threadStack.Clear();
    depthStack.Clear();
}

void VeScriptProfiler::Hook(lua_State* L, lua_Debug* ar)
{
    VeScriptProfiler* profiler = ms_instance;
    if (!profiler || !profiler->profiling)
        return;
    if (ar->event == LUA_HOOKCALL)
    {
        lua_getinfo(L, "nf", ar);
        // C and built-in functions get no return event: they are counted, and
        // the Lua function that called them keeps running on the stack.
        bool native = lua_iscfunction(L, -1) != 0;
        lua_pop(L, 1);
        const char* name = ar->name ? ar->name : "(UNNAMED FUNCTION)";
        if (native)
            profiler->CountCall(name, L, StackDepth(L));
        else
            profiler->EnterFunction(name, L, StackDepth(L));
    }
    else if (ar->event == LUA_HOOKRET)
        profiler->LeaveFunction(L, StackDepth(L));
}

void VeScriptProfiler::Pop(double now)
{
    uint32_t top = callStack.GetCount() - 1;
    callStack[top]->selfTime += now - timeStack[top];
    callStack.PopBack();
    timeStack.PopBack();
    threadStack.PopBack();
    depthStack.PopBack();
    if (top > 0)
    {
        callStack[top - 1]->childTime += now - timeStack[top - 1];
        timeStack[top - 1] = now;
    }
}

void VeScriptProfiler::EndOtherThreads(lua_State* thread, double now)
{
    uint32_t count = threadStack.GetCount();
    uint32_t innermost = count;
    for (uint32_t i = count; i-- > 0;)
        if (threadStack[i] == thread)
        {
            innermost = i;
            break;
        }
    if (innermost == count)
        return;  // the thread's first event: it runs above what is there
    while (callStack.GetCount() > innermost + 1)
        Pop(now);
}

VeScriptProfiler::FunctionRecord* VeScriptProfiler::BeginCall(const char* name, lua_State* thread, int depth,
                                                              double now)
{
    EndOtherThreads(thread, now);
    // A function at this depth or deeper has ended without a return event
    // (a tail call, frames unwound by an error).
    while (!callStack.IsEmpty() && threadStack.Back() == thread && depthStack.Back() >= depth)
        Pop(now);

    FunctionRecord* record;
    auto found = records.Find(name);
    if (auto* entry = found.Get())
        record = entry->value;
    else
    {
        record = new FunctionRecord{name, 0, 0.0, 0.0};
        records.Insert(record->name.GetText(), record);
    }
    record->callCount += 1;
    return record;
}

void VeScriptProfiler::CountCall(const char* name, lua_State* thread, int depth)
{
    BeginCall(name, thread, depth, Now());
}

void VeScriptProfiler::EnterFunction(const char* name, lua_State* thread, int depth)
{
    double now = Now();
    FunctionRecord* record = BeginCall(name, thread, depth, now);
    if (!callStack.IsEmpty())
    {
        callStack.Back()->selfTime += now - timeStack.Back();
        timeStack.Back() = now;
    }
    callStack.PushBack(record);
    timeStack.PushBack(now);
    threadStack.PushBack(thread);
    depthStack.PushBack(depth);
}

void VeScriptProfiler::LeaveFunction(lua_State* thread, int depth)
{
    double now = Now();
    EndOtherThreads(thread, now);
    while (!callStack.IsEmpty() && threadStack.Back() == thread && depthStack.Back() > depth)
        Pop(now);
    // A return that matches no entry (its call came before profiling) is ignored.
    if (!callStack.IsEmpty() && threadStack.Back() == thread && depthStack.Back() == depth)
        Pop(now);
}
