// The script profiler with a clock whose every reading is known: the report
// of a known call tree, line for line.
#include "engine/VeScriptProfiler.h"
#include "tests/engine/engine_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

int tolua_VeMath_open(lua_State* L);

namespace {

// Returns the scripted times in turn, then the last one again; without a
// script, 0, 1, 2, ... (one second per reading: per hook event).
class ScriptedClock : public VeTimeSource
{
public:
    double GetTime() override
    {
        if (times.empty())
            return next++;
        double t = times[index < times.size() ? index : times.size() - 1];
        ++index;
        return t;
    }
    std::vector<double> times;
    size_t index = 0;
    double next = 0.0;
};

class ProfilerTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        profiler = VeScriptProfiler::GetPtr();
        profiler->SetTimeSource(&clock);
    }
    void TearDown() override
    {
        delete VeScriptProfiler::GetPtr();
        EngineTest::TearDown();
    }
    // Profiles one run of code; the report's lines after its header.
    std::vector<std::string> Profile(const char* code)
    {
        profiler->StartProfiling();
        EXPECT_TRUE(scripts->ExecuteString(code)) << code;
        log.Clear();
        profiler->EndProfiling();
        std::vector<std::string> messages = Messages();
        std::vector<std::string> lines;
        if (messages.size() != 2)
            return lines;
        const std::string& report = messages[1];
        size_t at = report.find("-----------------------------------\n");
        if (at == std::string::npos)
            return lines;
        std::string rest = report.substr(at + 36);
        for (size_t end; (end = rest.find('\n')) != std::string::npos; rest.erase(0, end + 1))
            lines.push_back(rest.substr(0, end));
        return lines;
    }

    ScriptedClock clock;
    VeScriptProfiler* profiler = nullptr;
};

int CFunction(lua_State*)
{
    return 0;
}

// The report's lines, as "self,\ttotal,\tname": the same lines (records of
// equal self time may come in any order), sorted by self time.
void ExpectReport(const std::vector<std::string>& lines, std::vector<std::string> expected, const char* code)
{
    std::vector<std::string> got = lines;
    for (size_t i = 1; i < got.size(); ++i)
        EXPECT_GE(atof(got[i - 1].c_str()), atof(got[i].c_str())) << code;
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << code;
}

TEST_F(ProfilerTest, ReportsOfKnownCallTrees)
{
    lua_register(scripts->GetLuaState(), "cfunc", CFunction);
    ASSERT_TRUE(scripts->ExecuteString("function inner() end function outer() inner() end "
                                       "function f(n) if n > 0 then return f(n - 1) end end "
                                       "function rec(n) if n > 0 then rec(n - 1) end end "
                                       "function callsC() cfunc() end "
                                       "function y() coroutine.yield() end "
                                       "function bad() error('x') end function guarded() pcall(bad) end"));
    // One second per hook event (see ScriptedClock): each line follows from
    // the events of the code.
    struct Case
    {
        const char* code;
        std::vector<std::string> report;
    };
    const Case cases[] = {
        {"outer()", {"28.57,\t71.43,\t(UNNAMED FUNCTION)", "28.57,\t42.86,\touter", "14.29,\t14.29,\tinner"}},
        // Tail calls: one return ends them all.
        {"f(2)", {"42.86,\t42.86,\tf", "28.57,\t71.43,\t(UNNAMED FUNCTION)"}},
        // A C function is counted but pushes no frame: its caller runs on.
        {"callsC()", {"33.33,\t66.67,\t(UNNAMED FUNCTION)", "33.33,\t33.33,\tcallsC", "0.00,\t0.00,\tcfunc"}},
        {"rec(3)", {"63.64,\t145.45,\trec", "18.18,\t81.82,\t(UNNAMED FUNCTION)"}},
        // Unnamed functions share one record with the chunk.
        {"(function() end)(); (function() end)()", {"71.43,\t100.00,\t(UNNAMED FUNCTION)"}},
        {"_G['50%s %d'] = function() end _G['50%s %d']()",
         {"40.00,\t60.00,\t(UNNAMED FUNCTION)", "20.00,\t20.00,\t50%s %d"}},
        // A coroutine's functions end when its resumer goes on; returns after
        // the resume that match nothing are ignored.
        {"local co = coroutine.create(function() y() end) function step() coroutine.resume(co) end step() step()",
         {"33.33,\t106.67,\t(UNNAMED FUNCTION)", "40.00,\t60.00,\tstep", "0.00,\t0.00,\tresume",
          "13.33,\t13.33,\ty", "0.00,\t0.00,\tyield", "0.00,\t0.00,\tcreate"}},
        // Frames unwound by an error end at the caller's next event.
        {"guarded()", {"50.00,\t100.00,\t(UNNAMED FUNCTION)", "0.00,\t0.00,\tpcall", "25.00,\t50.00,\tguarded",
                       "0.00,\t0.00,\terror"}},
    };
    for (const Case& c : cases)
    {
        clock.next = 0.0;
        ExpectReport(Profile(c.code), c.report, c.code);
    }
}

// The value of a report line: self and total share, its call count aside.
struct Share
{
    double self = -1.0;
    double total = -1.0;
};

Share ShareOf(const std::vector<std::string>& lines, const std::string& name)
{
    Share share;
    for (const std::string& line : lines)
        if (line.size() > name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0 &&
            line[line.size() - name.size() - 1] == '\t')
        {
            share.self = atof(line.c_str());
            share.total = atof(line.c_str() + line.find('\t') + 1);
        }
    return share;
}

// On the real clock: a function that spins in Lua after one call of a C,
// built-in or bound function is charged the spin; the C function, which has
// no return event, keeps none of it.
TEST_F(ProfilerTest, TheSpinningLuaFunctionKeepsItsTimeAfterCallingC)
{
    scripts->RegisterPackage(tolua_VeMath_open);
    ASSERT_TRUE(scripts->ExecuteString("function helper() return 1 end"));
    profiler->SetTimeSource(nullptr);
    struct Case
    {
        const char* call;  // what the spinning function calls first
        const char* name;  // the called function's record
        bool native;
    };
    const Case cases[] = {
        {"math.abs(1)", "abs", true},
        {"os.clock()", "clock", true},
        {"string.format('%d', 1)", "format", true},
        {"VeVector3(1, 2, 3):Length()", "Length", true},
        {"helper()", "helper", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        ASSERT_TRUE(scripts->ExecuteString(("function loopy() " + std::string(c.call) + " " + c.call +
                                            " local x = 0 for i = 1, 3e6 do x = x + i % 7 end return x end")
                                               .c_str()));
        // The clock is real: a run in which the machine took the thread away
        // while the called function ran is tried again. A profiler that
        // charges the caller's time to the callee fails every try.
        for (int attempt = 1;; ++attempt)
        {
            std::vector<std::string> lines = Profile("loopy()");
            ASSERT_FALSE(lines.empty());
            Share loopy = ShareOf(lines, "loopy"), called = ShareOf(lines, c.name);
            const bool first = lines[0].find("\tloopy") != std::string::npos;
            if (attempt < 3 && !(first && loopy.self > 90.0 && called.self >= 0.0 && called.self < 5.0 &&
                                 called.total < 5.0))
                continue;
            EXPECT_TRUE(first) << lines[0];
            EXPECT_GT(loopy.self, 90.0);
            EXPECT_GE(called.self, 0.0);
            EXPECT_LT(called.self, 5.0);
            EXPECT_LT(called.total, 5.0);
            break;
        }
    }
    profiler->SetTimeSource(&clock);
}

// Call counts: C functions are counted although they push no frame.
TEST_F(ProfilerTest, CallCountsOfCAndLuaFunctions)
{
    ASSERT_TRUE(scripts->ExecuteString("function two() math.abs(1) math.abs(2) math.floor(3) end "
                                       "function three() two() two() string.format('x') end"));
    profiler->StartProfiling();
    ASSERT_TRUE(scripts->ExecuteString("three() three()"));
    const struct
    {
        const char* name;
        uint32_t calls;
    } expected[] = {{"three", 2}, {"two", 4}, {"abs", 8}, {"floor", 4}, {"format", 2}};
    for (const auto& e : expected)
    {
        const VeScriptProfiler::FunctionRecord* record = profiler->FindRecord(e.name);
        ASSERT_NE(record, nullptr) << e.name;
        EXPECT_EQ(record->callCount, e.calls) << e.name;
    }
    profiler->EndProfiling();
    EXPECT_EQ(profiler->FindRecord("abs"), nullptr);
}

TEST_F(ProfilerTest, TheSplitOfTenSeconds)
{
    ASSERT_TRUE(scripts->ExecuteString("function inner() end function outer() inner() end"));
    // Start, the chunk, outer and inner called, inner, outer and the chunk
    // returning, End: inner runs 9 of 10 seconds, outer 1 on its own.
    clock.times = {0, 0, 0, 1, 10, 10, 10, 10};
    std::vector<std::string> lines = Profile("outer()");
    EXPECT_EQ(lines, (std::vector<std::string>{"90.00,\t90.00,\tinner", "10.00,\t100.00,\touter",
                                               "0.00,\t100.00,\t(UNNAMED FUNCTION)"}));
    // A clock that does not move.
    clock.times = {5};
    clock.index = 0;
    ExpectReport(Profile("outer()"),
                 {"0.00,\t0.00,\touter", "0.00,\t0.00,\tinner", "0.00,\t0.00,\t(UNNAMED FUNCTION)"}, "still");
}

TEST_F(ProfilerTest, CodeCompiledBeforeStartReportsEveryCall)
{
    ASSERT_TRUE(scripts->ExecuteString("function hot() end function run(n) for i = 1, n do hot() end end run(100000)"));
    clock.next = 0.0;
    ExpectReport(Profile("run(100)"),
                 {"49.27,\t98.05,\trun", "48.78,\t48.78,\thot", "0.98,\t99.02,\t(UNNAMED FUNCTION)"}, "run(100)");
}

TEST_F(ProfilerTest, MisuseAndDeletion)
{
    profiler->EndProfiling();
    EXPECT_EQ(Messages(), std::vector<std::string>{"VeScriptManager::EndProfiling() called when not profiling."});
    EXPECT_EQ(log.lines[0].second, VE_LOG_ERROR);
    log.Clear();
    profiler->StartProfiling();
    profiler->StartProfiling();
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Profiling started", "VeScriptProfiler::StartProfiling() called twice."}));
    EXPECT_TRUE(profiler->IsProfiling());
    // Deleted while profiling: no hook is left to call into it.
    delete profiler;
    EXPECT_EQ(lua_gethook(scripts->GetLuaState()), nullptr);
    EXPECT_TRUE(scripts->ExecuteString("local function f() end f()"));
    profiler = VeScriptProfiler::GetPtr();
    EXPECT_FALSE(profiler->IsProfiling());
}

} // namespace
