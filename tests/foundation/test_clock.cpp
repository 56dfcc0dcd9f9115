/*
 * Checks how a clock turns readings of a time source into frame durations, and how timers follow a
 * clock or another timer. A FrameStep takes the difference between two readings as the raw
 * duration, feeds it to the smoothing history and notifies the observers; timers scale that
 * duration and pass the call on. Scripted and fixed sources make the results predictable, while
 * the real source is checked just for order and size. The objects refer to each other by plain
 * pointer, so the tests declare a source before its clock and a clock before its timers.
 */
#include "file_test_support.h"
#include "foundation/VeClock.h"
#include "foundation/VeTimer.h"

#include <gtest/gtest.h>
#include <windows.h>

using namespace velko_test;

namespace
{

// Returns the given times in turn, then the last one again.
class ScriptedSource : public VeTimeSource
{
public:
    // The list needs at least one time, because GetTime reads an element before it looks at the
    // size.
    explicit ScriptedSource(std::vector<double> times) : m_times(std::move(times)) {}
    double GetTime() override
    {
        double t = m_times[m_next];
        // Stopping at the last index makes a clock that steps on past the script measure a raw
        // duration of 0.
        if (m_next + 1 < m_times.size())
            ++m_next;
        return t;
    }

private:
    std::vector<double> m_times;
    size_t m_next = 0;
};

std::vector<double> MinMax(const VeClock& clock)
{
    double min = 0, max = 0;
    clock.GetMinMaxFrameDuration(&min, &max);
    return {min, max};
}

// Records the order in which observers are told.
struct Recorder : VeObserver
{
    // The log is borrowed and shared between recorders, so it must outlive them.
    Recorder(std::vector<std::string>* log, const char* name) : log(log), name(name) {}
    void Notify() override { log->push_back(name); }
    std::vector<std::string>* log;
    std::string name;
};

// Notifies a recorder, then forwards to a timer.
struct NamedTimer : VeTimer
{
    NamedTimer(VeTimeSubject* source, std::vector<std::string>* log, const char* name)
        : VeTimer(source), recorder(log, name)
    {
    }
    void Notify() override
    {
        // The own name is logged first because VeTimer::Notify goes on to this timer's observers;
        // the reverse order would list followers before the timer they follow.
        recorder.Notify();
        VeTimer::Notify();
    }
    Recorder recorder;
};

} // namespace

TEST(ClockTest, FixedSourceAndRawDurations)
{
    VeFixedTimeSource fixed(0.02);
    EXPECT_DOUBLE_EQ(fixed.GetTime(), 0.0);
    EXPECT_DOUBLE_EQ(fixed.GetTime(), 0.02);
    EXPECT_DOUBLE_EQ(fixed.GetTime(), 0.04);

    VeFixedTimeSource source(0.02);
    VeClock clock(&source); // reads the source once
    clock.SetSmoothTime(false);
    EXPECT_FALSE(clock.IsSmoothTimeEnabled());
    // The constructor took the reading 0.0 and this step reads 0.02, yet the first duration is 0.
    // The next step measures 0.04 - 0.02 = 0.02.
    clock.FrameStep();
    EXPECT_DOUBLE_EQ(clock.GetFrameDuration(), 0.0);
    clock.FrameStep();
    EXPECT_DOUBLE_EQ(clock.GetFrameDuration(), 0.02);
    EXPECT_DOUBLE_EQ(clock.GetTime(), 0.02);
    EXPECT_DOUBLE_EQ(clock.GetPreviousTime(), 0.0);
    EXPECT_EQ(clock.GetFrameNumber(), 2);
    // The rate still comes from the average of 0.03, 0, 0 and 0.02.
    EXPECT_DOUBLE_EQ(clock.GetFrameRate(), 1.0 / (0.05 / 4));

    // A new source restarts the measurement: its first step is 0 again.
    ScriptedSource later({100.0, 250.0, 250.5});
    // Setting the source takes the reading 100, the first step reads 250 and reports 0, and the
    // second gives 250.5 - 250 = 0.5. The clock's own time runs on from 0.02 to 0.52 and does not
    // jump to the source's values.
    clock.SetTimeSource(&later);
    clock.FrameStep();
    EXPECT_DOUBLE_EQ(clock.GetFrameDuration(), 0.0);
    clock.FrameStep();
    EXPECT_DOUBLE_EQ(clock.GetFrameDuration(), 0.5);
    EXPECT_DOUBLE_EQ(clock.GetTime(), 0.52);
    EXPECT_EQ(MinMax(clock), (std::vector<double>{0.0, 0.5}));

    // Without a source every raw duration is 0.
    VeClock idle(nullptr);
    idle.FrameStep();
    idle.FrameStep();
    // Smoothing is on by default and the 0.03 in the initial history still counts: 0.03 / 3 = 0.01
    // on the first step, then 0.03 / 4 = 0.0075.
    EXPECT_DOUBLE_EQ(idle.GetTime(), 0.01 + 0.0075);
}

TEST(ClockTest, SmoothingHistory)
{
    VeRealTimeSource real;
    VeClock fresh(&real);
    fresh.FrameStep(); // history 0.03, 0, 0
    EXPECT_DOUBLE_EQ(fresh.GetFrameDuration(), 0.01);
    EXPECT_DOUBLE_EQ(fresh.GetAverageFrameDuration(), 0.01);
    EXPECT_EQ(MinMax(fresh), (std::vector<double>{0.0, 0.03}));

    // Raw durations 0, 1, 2, ..., 11: after ten steps the history holds
    // exactly the ten raw values, and then it slides.
    std::vector<double> times = {0.0, 0.0};
    // The constructor and the first step each read a 0.0, so the raw durations begin with 0. The
    // later times are the running sums 1, 3, 6 and so on.
    for (int i = 1; i <= 11; ++i)
        times.push_back(times.back() + i);
    ScriptedSource source(times);
    VeClock clock(&source);
    for (int i = 0; i < 10; ++i)
        clock.FrameStep();
    EXPECT_DOUBLE_EQ(clock.GetFrameDuration(), 4.5); // mean of 0..9
    EXPECT_EQ(MinMax(clock), (std::vector<double>{0.0, 9.0}));
    clock.FrameStep();
    clock.FrameStep();
    EXPECT_DOUBLE_EQ(clock.GetFrameDuration(), 6.5); // mean of 2..11
    EXPECT_EQ(MinMax(clock), (std::vector<double>{2.0, 11.0}));
    double max = 0;
    clock.GetMinMaxFrameDuration(nullptr, &max);
    EXPECT_EQ(max, 11.0);

    clock.SetFiltering(0, 0.05);
    EXPECT_EQ(MinMax(clock), (std::vector<double>{0.05, 0.05}));
    // The 13 scripted times were used up by the constructor and twelve steps, so this step reads
    // the last time again and its raw duration is 0.
    clock.FrameStep(); // a filter of one: the smoothed duration is the raw one
    EXPECT_DOUBLE_EQ(clock.GetFrameDuration(), 0.0);
    EXPECT_EQ(MinMax(clock), (std::vector<double>{0.0, 0.0}));

    clock.SetFiltering(3, 0.5);
    clock.ClearFrameHistory();
    EXPECT_EQ(MinMax(clock), (std::vector<double>{0.0, 0.0}));
    EXPECT_DOUBLE_EQ(clock.GetAverageFrameDuration(), 0.0);
}

TEST(ClockTest, RealSourceIsMonotonicSeconds)
{
    VeRealTimeSource source;
    const double a = source.GetTime();
    const double b = source.GetTime();
    EXPECT_GT(a, 0.0);
    EXPECT_GE(b, a);
    EXPECT_LT(b - a, 1.0);
}

TEST(ClockTest, MissingPerformanceCounter)
{
    // A process of its own, so that the counter frequency is read afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child folds its findings into the exit code, since that is what the parent can check.
    // Code 0 needs a first reading of 0, a second above 1e6 and exactly one log line.
    EXPECT_EXIT(
        {
            RecordingListener log;
            VeLogManager::GetRef()->AddListener(&log);
            VeWin32ForceZeroPerformanceFrequency(true);
            VeRealTimeSource source;
            const double first = source.GetTime();
            const double second = source.GetTime(); // the raw count: nanoseconds
            const bool logged = log.lines.size() == 1 &&
                                log.lines[0].find("High-resolution performance counter unavailable!") !=
                                    std::string::npos;
            VeLogManager::GetRef()->RemoveListener(&log);
            exit(first == 0.0 && second > 1e6 && logged ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(TimerTest, ScaleAndPause)
{
    VeFixedTimeSource source(0.1);
    VeClock clock(&source);
    clock.SetSmoothTime(false);
    VeTimer fast(&clock), reverse(&clock), paused(&clock);
    fast.SetScale(2.0f);
    reverse.SetScale(-1.0f);
    EXPECT_EQ(fast.GetScale(), 2.0f);
    clock.FrameStep(); // 0
    clock.FrameStep(); // 0.1
    clock.FrameStep(); // 0.1
    // The first step adds 0, so three steps make 0.2 of clock time: 0.4 at scale 2 and -0.2 at
    // scale -1.
    EXPECT_NEAR(fast.GetTime(), 0.4, 1e-6);
    EXPECT_NEAR(fast.GetFrameDuration(), 0.2, 1e-6);
    EXPECT_NEAR(fast.GetPreviousTime(), 0.2, 1e-6);
    EXPECT_NEAR(reverse.GetTime(), -0.2, 1e-6);

    std::vector<std::string> told;
    NamedTimer follower(&paused, &told, "follower");
    paused.Pause(true);
    EXPECT_TRUE(paused.IsPaused());
    clock.FrameStep();
    EXPECT_NEAR(paused.GetTime(), 0.2, 1e-6);
    EXPECT_NEAR(paused.GetFrameDuration(), 0.1, 1e-6); // kept from its last step
    EXPECT_TRUE(told.empty());
    paused.Pause(false);
    clock.FrameStep();
    // Time lost in the pause is not made up: the clock stands at 0.4, while the timer goes from
    // 0.2 to 0.3.
    EXPECT_NEAR(paused.GetTime(), 0.3, 1e-6);
    EXPECT_EQ(told, std::vector<std::string>{"follower"});

    VeTimer orphan(nullptr);
    orphan.Notify();
    EXPECT_EQ(orphan.GetTime(), 0.0);
}

TEST(TimerTest, SetTimeClampsTheReportedDuration)
{
    VeFixedTimeSource source(0.1);
    VeClock clock(&source);
    VeTimer timer(&clock);
    std::vector<std::string> told;
    NamedTimer follower(&timer, &told, "follower");
    // Each case starts from the time the one before it left, so their order matters. The previous
    // time is the new time less the clamped duration: from 4.5 to 2.0 the change of -2.5 becomes
    // -1, and previous is 2 + 1 = 3.
    struct Case
    {
        double to, duration, previous;
    } cases[] = {
        {5.0, 1.0, 4.0},  // forward jump clamped
        {4.5, -0.5, 5.0}, // small jumps are reported as they are
        {2.0, -1.0, 3.0}, // backward jump clamped
        {3.0, 1.0, 2.0},  // exactly one second
        {3.0, 0.0, 3.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.to);
        timer.SetTime(c.to);
        EXPECT_DOUBLE_EQ(timer.GetTime(), c.to);
        EXPECT_DOUBLE_EQ(timer.GetFrameDuration(), c.duration);
        EXPECT_DOUBLE_EQ(timer.GetPreviousTime(), c.previous);
    }
    timer.SetTimeRelative(-0.25);
    EXPECT_DOUBLE_EQ(timer.GetTime(), 2.75);
    EXPECT_DOUBLE_EQ(timer.GetFrameDuration(), -0.25);
    EXPECT_TRUE(told.empty()); // jumps tell nobody
}

TEST(TimerTest, ObserversDepthFirstAndRemoval)
{
    VeFixedTimeSource source(0.1);
    VeClock clock(&source);
    std::vector<std::string> told;
    Recorder before(&told, "before"), after(&told, "after"), twice(&told, "twice");
    clock.AddObserver(&before);
    clock.AddObserver(nullptr);
    {
        NamedTimer first(&clock, &told, "first");
        // Chaining the timers sends the notification down to third before the clock moves on to
        // after.
        NamedTimer second(&first, &told, "second");
        NamedTimer third(&second, &told, "third");
        clock.AddObserver(&after);
        clock.AddObserver(&twice);
        clock.AddObserver(&twice);
        clock.FrameStep();
        EXPECT_EQ(told, (std::vector<std::string>{"before", "first", "second", "third", "after", "twice", "twice"}));
        // Destroying timers takes them off their sources.
    }
    told.clear();
    // One removal drops both registrations of twice.
    clock.RemoveObserver(&twice);
    clock.FrameStep();
    EXPECT_EQ(told, (std::vector<std::string>{"before", "after"}));
}
