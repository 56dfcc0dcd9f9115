// The log displayer: colours by level, the fade over time, the display
// duration, the drawn line, a draw that logs, the font it makes and leaving
// the log's listeners.
#include "overlays/VeLogDisplayer.h"

#include <memory>
#include <unistd.h>
#include <vector>

#include "graphics/VeWindowManager.h"
#include "overlays/VeCustomFont.h"
#include "tests/fixtures/FontArchiveBuilder.h"
#include "tests/overlays/font_test_fixture.h"

namespace
{

// A time source whose steps the test sets.
class StepClock : public VeTimeSubject
{
public:
    double GetFrameDuration() override { return step; }
    // The step is stored before observers are notified, so an observer that calls GetFrameDuration
    // from its update reads the new step and not the last one.
    void Advance(double seconds)
    {
        step = seconds;
        NotifyObservers();
    }

private:
    double step = 0;
};

struct Drawn
{
    // An owned copy of the text, so a record stays readable after the displayer's message has been
    // replaced.
    std::string text;
    VeVector4 color;
    int32_t width;
    int32_t height;
};

// Records what RenderText is asked; optionally logs an error while drawing.
class RecordingFont : public VeFont
{
public:
    explicit RecordingFont(std::vector<Drawn>* drawn) : drawn(drawn) {}
    bool RenderText(int32_t x, int32_t y, int32_t width, int32_t height, const VeString& text,
                    const VeVector4& color) override
    {
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
        // Logging comes before the text is copied below. If the log call replaced the storage
        // behind the text reference, the record would show it.
        if (failAndLog)
            VeLogManager::GetRef()->Log("the draw failed", VE_LOG_ERROR);
        drawn->push_back({text.GetText(), color, width, height});
        return !failAndLog;
    }
    bool failAndLog = false;

private:
    // Not owned; it points at the fixture's vector, which must outlive every draw.
    std::vector<Drawn>* drawn;
};

class LogDisplayerTest : public FontTest
{
protected:
    void SetUp() override
    {
        FontTest::SetUp();
        // The archive has to exist before the displayer is constructed, because the constructor
        // looks for its font then and falls back with a warning without it.
        ASSERT_TRUE(velko_test::FontArchive().WriteZip(dir / "defaultfont.vef2"));
        displayer.reset(new VeLogDisplayer(&clock));
        // The fixture keeps a plain pointer to switch failAndLog on and never deletes the font
        // itself.
        font = new RecordingFont(&drawn);
        displayer->SetFont(font);
        drawn.clear();
    }
    void TearDown() override
    {
        // The displayer goes first, while the clock it was given and the base fixture's state
        // still exist.
        displayer.reset();
        FontTest::TearDown();
    }
    // Displays once; the alpha drawn, or -1 when nothing was drawn.
    float DisplayedAlpha()
    {
        // Emptying the records first means that an empty vector afterwards proves this one Display
        // call drew nothing.
        drawn.clear();
        displayer->Display();
        return drawn.empty() ? -1.0f : drawn.back().color.w;
    }

    StepClock clock;
    std::unique_ptr<VeLogDisplayer> displayer;
    RecordingFont* font = nullptr;
    std::vector<Drawn> drawn;
};

TEST_F(LogDisplayerTest, ColoursByLevel)
{
    struct Case
    {
        int level;
        VeVector4 color;
    };
    // Level 7 lies outside the coloured levels 1 to 4 and is expected to come out white, like
    // level 0.
    const Case cases[] = {{0, {1, 1, 1, 1}}, {1, {0, 1, 0, 1}}, {2, {1, 1, 0, 1}},
                          {3, {1, 0, 0, 1}}, {4, {1, 0, 1, 1}}, {7, {1, 1, 1, 1}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.level);
        displayer->LogMessage("line\n", (VeLogMessageType)c.level);
        displayer->Display();
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(drawn.back().color.x, c.color.x);
        EXPECT_EQ(drawn.back().color.y, c.color.y);
        EXPECT_EQ(drawn.back().color.z, c.color.z);
        EXPECT_EQ(drawn.back().color.w, 1.0f);
    }
}

TEST_F(LogDisplayerTest, TheLineFadesOverTheLastSecond)
{
    // Nothing said yet: nothing drawn.
    EXPECT_EQ(DisplayedAlpha(), -1.0f);
    VeLogManager::GetRef()->Log("careful", VE_LOG_WARNING, "here.cpp", 12);
    ASSERT_EQ(DisplayedAlpha(), 1.0f);
    // The complete line the log hands its listeners, window-wide.
    const std::string& line = drawn.back().text;
    EXPECT_EQ(line.rfind("here.cpp(12) : ", 0), 0u) << line;
    EXPECT_GT(line.size(), 24u);
    // The 17 characters are "WARNING: " (9), "careful" (7) and the newline.
    EXPECT_EQ(line.substr(line.size() - 17), "WARNING: careful\n") << line;
    EXPECT_EQ(drawn.back().width, (int32_t)VeWindowManager::GetRef()->GetWindowWidth());
    EXPECT_EQ(drawn.back().height, (int32_t)VeWindowManager::GetRef()->GetWindowHeight());
    clock.Advance(3.9);
    EXPECT_EQ(DisplayedAlpha(), 1.0f);
    // The age is now 3.9 + 0.6 = 4.5 seconds. With a 5 second duration and a 1 second fade, the
    // alpha is (5 - 4.5) / 1 = 0.5.
    clock.Advance(0.6);
    EXPECT_NEAR(DisplayedAlpha(), 0.5f, 1e-5);
    // A new line during the fade shows at full opacity again.
    displayer->LogMessage("again\n", VE_LOG_INFO);
    EXPECT_EQ(DisplayedAlpha(), 1.0f);
    EXPECT_EQ(drawn.back().text, "again\n");
    // The new line started again at age 0, so these two steps bring it to 5.1 seconds, past its
    // end.
    clock.Advance(4.5);
    clock.Advance(0.6);
    EXPECT_EQ(DisplayedAlpha(), -1.0f);
}

TEST_F(LogDisplayerTest, DisplayDurations)
{
    struct Case
    {
        float set;
        float duration;
        float fade;
        double opaqueUntil;  // still opaque at this age
    };
    // The fade covers the end of the duration: 1.5 seconds with a 0.5 fade is opaque until 1.0,
    // and 10 with a fade of 1 until 9. A negative duration becomes 0, and its opaqueUntil of -1
    // selects the branch that expects no drawing.
    const Case cases[] = {{1.5f, 1.5f, 0.5f, 0.99}, {10, 10, 1, 8.99}, {-2, 0, 0, -1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.set);
        displayer->SetDisplayDuration(c.set);
        EXPECT_EQ(displayer->GetDisplayDuration(), c.duration);
        EXPECT_FLOAT_EQ(displayer->GetFadeTime(), c.fade);
        // All cases share one displayer, so each needs a new line to restart the age at 0.
        displayer->LogMessage("x\n", VE_LOG_INFO);
        if (c.opaqueUntil < 0)
        {
            EXPECT_EQ(DisplayedAlpha(), -1.0f) << "a duration of 0 shows nothing";
            continue;
        }
        clock.Advance(c.opaqueUntil);
        EXPECT_EQ(DisplayedAlpha(), 1.0f);
        // Brings the total age to the duration plus 0.01, for example 0.99 + 0.52 = 1.51 seconds
        // in the first case.
        clock.Advance(c.duration - c.opaqueUntil + 0.01);
        EXPECT_EQ(DisplayedAlpha(), -1.0f);
    }
}

TEST_F(LogDisplayerTest, ADrawThatLogsLeavesNoDanglingText)
{
    font->failAndLog = true;
    displayer->LogMessage(std::string(200, 'q').c_str(), VE_LOG_INFO);
    displayer->Display();
    // The line logged during the draw replaces the message but does not start a second draw.
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, std::string(200, 'q'));
    // The failure's line is now the one shown.
    EXPECT_NE(displayer->GetMessage().GetText(), drawn[0].text);
    EXPECT_EQ(displayer->GetColor().y, 0.0f);
}

TEST_F(LogDisplayerTest, ItsOwnFontAndTheListenerList)
{
    // The fixture's own displayer already exists, so counts are compared with this baseline and
    // not with zero.
    const uint32_t listeners = VeLogManager::GetRef()->GetListenerCount();
    log.Clear();
    {
        VeLogDisplayer custom(&clock);
        EXPECT_NE(dynamic_cast<VeCustomFont*>(custom.GetFont()), nullptr);
        EXPECT_EQ(static_cast<VeCustomFont*>(custom.GetFont())->GetSize(), 12u);
        EXPECT_FALSE(log.Has("WARNING"));
        EXPECT_EQ(VeLogManager::GetRef()->GetListenerCount(), listeners + 1);
    }
    EXPECT_EQ(VeLogManager::GetRef()->GetListenerCount(), listeners);
    // Removing the archive makes the next constructor take its fallback path; the fixture's
    // displayer was built earlier.
    unlink((dir / "defaultfont.vef2").c_str());
    log.Clear();
    {
        VeLogDisplayer fallback(&clock);
        EXPECT_TRUE(log.Has("WARNING: Unable to load font for log displayer.  Attempting fallback to D3DX fonts."));
        ASSERT_NE(fallback.GetFont(), nullptr);
        // A font that exists but fails this cast is of another class than the archive's font.
        EXPECT_EQ(dynamic_cast<VeCustomFont*>(fallback.GetFont()), nullptr);
    }
    // A line logged after the displayers went reaches none of them (ASan).
    VeLogManager::GetRef()->Log("after", VE_LOG_INFO);
    EXPECT_EQ(VeLogManager::GetRef()->GetListenerCount(), listeners);
}

} // namespace
