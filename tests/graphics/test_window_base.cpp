// What the base window manager does for a platform that lacks an operation:
// a log message and a neutral result.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "foundation/VeLogManager.h"
#include "graphics/VeWindowManager.h"

namespace {

// The test calls the operations that the base window manager implements itself and checks their
// fallback values and log messages. This class overrides the other operations with empty bodies so
// that the base can be instantiated. A listener collects the messages while the calls run, and the
// test then compares them in call order.
class BareManager : public VeWindowManager
{
public:
    bool IsAPIAvailable() override { return false; }
    bool CreateMainWindow(const VeDisplaySettings&, bool, bool) override { return false; }
    void PresentWindow() override {}
    bool RunMessageLoop() override { return false; }
    void Exit() override {}
    void ShowMouse(bool) override {}
    void GetMousePosition(int32_t*, int32_t*) override {}
    void GetMousePositionRelative(float*, float*) override {}
    void SetMousePosition(int32_t, int32_t) override {}
    void SetMousePositionRelative(float, float) override {}
    uint32_t GetWindowID() const override { return 0; }
    uint32_t GetWindowWidth() const override { return 0; }
    uint32_t GetWindowHeight() const override { return 0; }
    const VeString& GetGPUDescription() const override { return none; }
    const VeString& GetGPUVendor() const override { return none; }
    const VeString& GetGPUDriverVersion() const override { return none; }
    // The three description getters return a reference, so the string has to be a member; a local
    // one would be gone by the time the caller reads it.
    VeString none;
};

// Keeps text and level of each message in order of arrival. The text is copied into a std::string,
// so it stays valid after the callback returns.
struct Capture : VeLogListener
{
    void LogMessage(const VeString& text, VeLogMessageType level) override
    {
        lines.emplace_back(text.GetText(), level);
    }
    std::vector<std::pair<std::string, VeLogMessageType>> lines;
};

}  // namespace

TEST(WindowManagerBase, MissingOperationsLogAndReturnNeutralValues)
{
    Capture capture;
    VeLogManager::GetRef()->AddListener(&capture);
    BareManager m;
    EXPECT_FLOAT_EQ(m.GetDesktopAspectRatio(), 1.3f);
    EXPECT_EQ(m.GetDesktopWidth(), 1280u);
    EXPECT_EQ(m.GetDesktopHeight(), 1024u);
    EXPECT_TRUE(m.IsDisplayModeSupported(1024, 768, 8, 0));
    VeString title("T"), message("the message");
    m.ShowMessageBox(title, message);
    // The listener lives on the stack, so it must be removed before the function ends. Removing it
    // here also keeps later messages out of the comparison.
    VeLogManager::GetRef()->RemoveListener(&capture);

    // One entry per call in the same order, except that the message box gives two: a warning, then
    // the message itself, so that its text is not lost.
    const std::pair<const char*, VeLogMessageType> expected[] = {
        {"GetDesktopAspectRatio()  not implemented on this platform!!!!  Returning 1.3", VE_LOG_ERROR},
        {"GetDesktopWidth() not implemented on this platform!!!  Returning 1280.", VE_LOG_ERROR},
        {"GetDesktopHeight() not implemented on this platform!!! Returning 1024.", VE_LOG_ERROR},
        {"IsDisplayModeSupported() not implemented for this platform or API", VE_LOG_ERROR},
        {"ShowMessageBox not implemented on this platform!!!", VE_LOG_WARNING},
        {"the message", VE_LOG_INFO},
    };
    ASSERT_EQ(capture.lines.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_NE(capture.lines[i].first.find(expected[i].first), std::string::npos) << capture.lines[i].first;
        EXPECT_EQ(capture.lines[i].second, expected[i].second);
        // The first five lines carry the class name in their text; the sixth is the caller's own
        // message and must come without it.
        bool hasSource = capture.lines[i].first.find("VeWindowManager") != std::string::npos;
        EXPECT_EQ(hasSource, i < 5) << capture.lines[i].first;
    }
}
