// The engine's app-updates on parameters declared with "AppUpdate"
// annotations, the engine registered under its four names as start-up does.
#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffectParameter.h"
#include "tests/engine/engine_test_support.h"

#include <cstring>
#include <memory>

namespace {

// Checks how the engine feeds its frame count, times and viewport into effect parameters. A
// parameter built with an annotation map finds its handler through the factory registered under
// the annotated name, so the fixture registers the engine before a test builds one. RunAppUpdate
// then has the handler write into the parameter's value block, which the tests read back as raw
// bytes. Handlers can outlive the engine, so the last test deletes the engine while its parameters
// still exist.
typedef VeEffectParameter P;

VeAnnotationMap* AppUpdate(const char* name)
{
    VeAnnotationMap* map = new VeAnnotationMap;
    map->SetValue("AppUpdate", VeAnnotationValuePtr(new VeAnnotationValue(VeString(name))));
    return map;
}

class EngineAppUpdateTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        renderer = RecordingRenderManager::Install();
        for (const char* name : {"FrameNumber", "EngineTime", "DemoTime", "Viewport"})
            VeEffectManager::GetRef()->RegisterUpdateHandlerFactory(name, engine);
    }

    static int32_t IntOf(P& p)
    {
        int32_t v;
        memcpy(&v, p.GetValuePtr(), 4);
        return v;
    }
    // The index counts floats, not bytes: i = 3 reads bytes 12 to 15, the last component of a
    // vector. It must stay 0 for a FLOAT parameter, as the block's size is not checked here.
    static float FloatOf(P& p, int i = 0)
    {
        float v;
        memcpy(&v, (const char*)p.GetValuePtr() + 4 * i, 4);
        return v;
    }

    RecordingRenderManager* renderer = nullptr;
};

TEST_F(EngineAppUpdateTest, FrameNumberSharedAndCounted)
{
    // Starting from -1 proves the update wrote the value, since the first frame's number is 0 and
    // a default of 0 would hide a handler that did nothing.
    P first(int32_t(-1), AppUpdate("FrameNumber"));
    P second(int32_t(-1), AppUpdate("FrameNumber"));
    ASSERT_NE(first.GetUpdateHandler().get(), nullptr);
    EXPECT_EQ(first.GetUpdateHandler().get(), second.GetUpdateHandler().get());
    engine->CreateTimers();
    // What the first frame's passes see, and the tenth's.
    EXPECT_TRUE(first.RunAppUpdate());
    EXPECT_EQ(IntOf(first), 0);
    for (int i = 0; i < 9; ++i)
        engine->OnRender();
    EXPECT_TRUE(first.RunAppUpdate());
    EXPECT_TRUE(second.RunAppUpdate());
    EXPECT_EQ(IntOf(first), 9);
    EXPECT_EQ(IntOf(second), 9);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(EngineAppUpdateTest, TimesFollowTheFixedInterval)
{
    P engineTime(0.0f, AppUpdate("EngineTime"));
    P demoTime(0.0f, AppUpdate("DemoTime"));
    // Before the timers exist there is nothing to read.
    EXPECT_FALSE(engineTime.RunAppUpdate());
    // Real time is smoothed.
    VeEngine realTime(nullptr);
    // A separate engine without the interval option shows the default clock, leaving the fixture's
    // engine without timers until its options are parsed.
    realTime.CreateTimers();
    EXPECT_TRUE(realTime.GetClock().IsSmoothTimeEnabled());

    VeStringList options;
    options.PushBack("velko");
    options.PushBack("-fixedUpdateInterval");
    options.PushBack("0.25");
    // The interval has to be in the configuration before CreateTimers, which sets up the clock
    // from it.
    ASSERT_TRUE(engine->GetConfig().ParseCommandLine(options));
    engine->CreateTimers();
    // Each step after the first lasts the interval, unsmoothed.
    EXPECT_FALSE(engine->GetClock().IsSmoothTimeEnabled());
    for (int i = 0; i < 4; ++i)
        engine->OnRender();
    // The first OnRender adds no time, so four calls give 3 * 0.25 = 0.75 on both timers. The new
    // scale touches only the step after it: engine time becomes 0.75 + 0.25 = 1.0, demo time 0.75
    // + 2 * 0.25 = 1.25.
    engine->GetDemoTimer()->SetScale(2.0f);
    engine->OnRender();
    EXPECT_TRUE(engineTime.RunAppUpdate());
    EXPECT_TRUE(demoTime.RunAppUpdate());
    EXPECT_FLOAT_EQ(FloatOf(engineTime), 1.0f);
    EXPECT_FLOAT_EQ(FloatOf(demoTime), 1.25f);
}

TEST_F(EngineAppUpdateTest, ViewportAndMismatches)
{
    renderer->Viewport(0, 0, 640, 480);
    // The nines differ from every expected component, so one left unwritten would show. The order
    // is x, y, width, height.
    P viewport(VeVector4(9.0f, 9.0f, 9.0f, 9.0f), AppUpdate("Viewport"));
    EXPECT_TRUE(viewport.RunAppUpdate());
    EXPECT_EQ(FloatOf(viewport, 0), 0.0f);
    EXPECT_EQ(FloatOf(viewport, 1), 0.0f);
    EXPECT_EQ(FloatOf(viewport, 2), 640.0f);
    EXPECT_EQ(FloatOf(viewport, 3), 480.0f);
    renderer->Viewport(10, 20, 30, 40);
    EXPECT_TRUE(viewport.RunAppUpdate());
    EXPECT_EQ(FloatOf(viewport, 0), 10.0f);
    EXPECT_EQ(FloatOf(viewport, 3), 40.0f);
    EXPECT_TRUE(log.lines.empty());

    struct Case
    {
        const char* name;
        P::ParameterDataType type;
        const char* message;
    };
    // Each row pairs a name with a type it refuses, except the last: names are case-sensitive, so
    // "viewport" is unknown even with the right type.
    const Case cases[] = {
        {"FrameNumber", P::FLOAT, "Type mismatch for app-updatable parameter."},
        {"EngineTime", P::INT, "Type mismatch for app-updatable parameter 'EngineTime'"},
        {"DemoTime", P::VECTOR, "Type mismatch for app-updatable parameter 'DemoTime'"},
        {"Viewport", P::FLOAT, "Viewport parameter must be of type Vector"},
        {"viewport", P::VECTOR, "Unknown app-update annotation."},
    };
    for (const Case& c : cases)
    {
        log.Clear();
        EXPECT_EQ(engine->CreateUpdateHandler(c.name, c.type, 1, nullptr).get(), nullptr) << c.name;
        EXPECT_EQ(Messages(), std::vector<std::string>{c.message}) << c.name;
        EXPECT_EQ(log.lines[0].second, VE_LOG_ERROR);
    }
    // Through a parameter: no handler, the value stays the default.
    P mismatched(int32_t(5), AppUpdate("EngineTime"));
    EXPECT_EQ(mismatched.GetUpdateHandler().get(), nullptr);
    // With no handler there is nothing to fail, so the update reports success; false is kept for a
    // handler that cannot deliver a value.
    EXPECT_TRUE(mismatched.RunAppUpdate());
    EXPECT_EQ(IntOf(mismatched), 5);
}

TEST_F(EngineAppUpdateTest, HandlersOutliveTheEngine)
{
    engine->CreateTimers();
    std::unique_ptr<P> frame(new P(int32_t(0), AppUpdate("FrameNumber")));
    std::unique_ptr<P> time(new P(0.0f, AppUpdate("EngineTime")));
    VeUpdateHandler* handler = frame->GetUpdateHandler().get();
    // A buffer too small is refused without a message.
    char small[2];
    EXPECT_FALSE(handler->Update(small, 2));
    EXPECT_TRUE(log.lines.empty());

    // The engine goes first (unregistering itself); the parameters keep
    // their handlers, which no longer reach it.
    delete engine;
    // The fixture's pointer is cleared so that nothing later uses or deletes the destroyed engine.
    engine = nullptr;
    EXPECT_EQ(VeEffectManager::GetRef()->GetUpdateHandlerFactory("FrameNumber"), nullptr);
    EXPECT_FALSE(frame->RunAppUpdate());
    EXPECT_FALSE(time->RunAppUpdate());
    EXPECT_TRUE(log.lines.empty());
}

} // namespace
