/*
 * Runs VeLogManager against real files, captured standard output, a debugger hook and recording
 * listeners, and compares the text that arrives. A message passed to Log gets its place, time and
 * level in front and then goes to the targets in use; the destructor logs one last line of its
 * own. That last line is why the tests take care over when a manager is destroyed and which
 * listeners are still attached. The fixture gives each test its own directory, in which the log
 * file is found by its bare name.
 */
#include "file_test_support.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <regex>
#include <thread>

using namespace velko_test;

namespace
{

// The hour is padded with a space, not a zero, so the time with its brackets and the space after
// it takes 11 characters. The indents of 11 and 18 expected in LineLayoutInTheFile rest on that.
const char* const kTime = "\\[[ 12]\\d:[0-5]\\d:[0-5]\\d\\] ";

// The lines of a log text, split after each newline.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
        {
            // The newline stays with its line, so a last line that was never ended looks different
            // from a complete one. Empty text gives no lines.
            lines.push_back(text.substr(start, i + 1 - start));
            start = i + 1;
        }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

bool Matches(const std::string& text, const std::string& pattern)
{
    return std::regex_match(text, std::regex(pattern));
}

// The hook is a plain function without a context argument, so the text is gathered in a global,
// which the test clears before use.
std::string g_debugText;
void CaptureDebugOutput(const char* text)
{
    g_debugText += text;
}

// Waits up to five seconds for a file to appear.
bool WaitForFile(const std::string& path)
{
    for (int i = 0; i < 500; ++i)
    {
        if (access(path.c_str(), F_OK) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class LogTest : public ::testing::Test
{
protected:
    // Cleared before and after, so an archive set by one test cannot reach the log of the next.
    void SetUp() override { VeArchive::SetGlobalArchive(nullptr); }
    void TearDown() override { VeArchive::SetGlobalArchive(nullptr); }

    TempDir dir{true};
};

} // namespace

TEST_F(LogTest, LineLayoutInTheFile)
{
    VeLogManager* log = new VeLogManager(true, false);
    EXPECT_TRUE(log->IsFileOpen());
    EXPECT_STREQ(log->GetFileName().GetText(), "VelkoLog.txt");
    log->Log("plain");
    log->Log("with line", VE_LOG_WARNING, "foundation/VeFile.cpp", 120);
    log->Log("no line", VE_LOG_DEBUG, "foundation/VeFile.cpp", 0);
    log->Log("negative line", VE_LOG_CRITICAL, "src.cpp", -3);
    // The seven calls give nine lines. This message continues under its own text: 11 characters of
    // time and 7 of "ERROR: " make 18 spaces. The next one ends in a newline, which leaves an
    // empty second line padded with 11 spaces.
    log->Log("a\nb", VE_LOG_ERROR);
    log->Log("ends\n", VE_LOG_INFO);
    log->Log("", VE_LOG_INFO);
    // Every line is on disk as soon as it is logged.
    std::vector<std::string> lines = SplitLines(ReadBytes("VelkoLog.txt"));
    delete log;

    const std::string t = kTime;
    const std::vector<std::string> patterns = {
        t + "plain\n",
        "foundation/VeFile\\.cpp\\(120\\) : " + t + "WARNING: with line\n",
        "foundation/VeFile\\.cpp : " + t + "DEBUG: no line\n",
        "src\\.cpp : " + t + "CRITICAL: negative line\n",
        t + "ERROR: a\n",
        std::string(18, ' ') + "b\n",
        t + "ends\n",
        std::string(11, ' ') + "\n",
        t + "\n",
    };
    ASSERT_EQ(lines.size(), patterns.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(Matches(lines[i], patterns[i])) << i << ": '" << lines[i] << "'";

    // Without CloseLog the destructor's line is the file's last.
    lines = SplitLines(ReadBytes("VelkoLog.txt"));
    EXPECT_TRUE(Matches(lines.back(), t + "Normal application exit\n")) << lines.back();
}

TEST_F(LogTest, ContinuationLinesStartUnderTheMessage)
{
    // Declared before the manager and so destroyed after it: the manager's destructor still logs
    // to this listener.
    RecordingListener listener;
    VeLogManager log(false, false);
    log.AddListener(&listener);
    log.Log("one\ntwo\n\nthree", VE_LOG_WARNING, "dir/file.cpp", 7);
    ASSERT_EQ(listener.lines.size(), 1u);
    std::vector<std::string> lines = SplitLines(listener.lines[0]);
    ASSERT_EQ(lines.size(), 4u);
    const size_t header = lines[0].find("one");
    // The place takes 18 characters, the time 11 and the level 9, so the following lines are
    // indented by 38, the empty one too.
    EXPECT_EQ(header, std::string("dir/file.cpp(7) : [hh:mm:ss] WARNING: ").size());
    EXPECT_EQ(lines[1], std::string(header, ' ') + "two\n");
    EXPECT_EQ(lines[2], std::string(header, ' ') + "\n");
    EXPECT_EQ(lines[3], std::string(header, ' ') + "three\n");
}

TEST_F(LogTest, EchoToStandardOutputAndDebugger)
{
    VeLogManager* log = new VeLogManager(false, true);
    EXPECT_FALSE(log->IsFileOpen());
    g_debugText.clear();
    VeWin32SetDebugOutputHook(CaptureDebugOutput);
    testing::internal::CaptureStdout();
    log->Log("to the console", VE_LOG_ERROR, "x.cpp", 3);
    log->LogRaw("raw text", VE_LOG_INFO);
    std::string out = testing::internal::GetCapturedStdout();
    VeWin32SetDebugOutputHook(nullptr);

    EXPECT_TRUE(Matches(out, std::string("x\\.cpp\\(3\\) : ") + kTime + "ERROR: to the console\nraw text")) << out;
    EXPECT_EQ(g_debugText, out);
    EXPECT_EQ(ReadBytes("VelkoLog.txt"), "<missing>");

    testing::internal::CaptureStdout();
    delete log;
    EXPECT_TRUE(Matches(testing::internal::GetCapturedStdout(), std::string(kTime) + "Normal application exit\n"));
}

TEST_F(LogTest, ListenersAndWarnings)
{
    RecordingListener a, b;
    VeLogManager log(false, false);
    log.AddListener(&a);
    // Adding a listener a second time has no effect: the two messages below reach it twice, not
    // four times.
    log.AddListener(&a);
    log.AddListener(&b);

    log.Log("debug", VE_LOG_DEBUG);
    EXPECT_FALSE(log.GetWarningsSeen());
    // An error sent through LogRaw does not count as a warning seen. A warning through Log does,
    // and a later information line does not reset it.
    log.LogRaw("raw error\n", VE_LOG_ERROR);
    EXPECT_FALSE(log.GetWarningsSeen());
    ASSERT_EQ(a.lines.size(), 2u);
    EXPECT_EQ(a.levels, (std::vector<VeLogMessageType>{VE_LOG_DEBUG, VE_LOG_ERROR}));
    EXPECT_EQ(a.lines[1], "raw error\n");
    EXPECT_EQ(b.lines, a.lines);

    log.RemoveListener(&a);
    log.Log("warning", VE_LOG_WARNING);
    EXPECT_TRUE(log.GetWarningsSeen());
    log.Log("info", VE_LOG_INFO);
    EXPECT_TRUE(log.GetWarningsSeen());
    EXPECT_EQ(a.lines.size(), 2u);
    EXPECT_EQ(b.lines.size(), 4u);
}

TEST_F(LogTest, CloseLogKeepsTheLastLineOutOfTheFile)
{
    VeLogManager* log = new VeLogManager(true, false);
    RecordingListener listener;
    log->AddListener(&listener);
    log->Log("kept");
    log->CloseLog();
    EXPECT_FALSE(log->IsFileOpen());
    // CloseLog ends only the output to the file. The listener still gets this line and the
    // destructor's, three in all.
    log->Log("after close");
    delete log;
    std::vector<std::string> lines = SplitLines(ReadBytes("VelkoLog.txt"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("kept"), std::string::npos);
    ASSERT_EQ(listener.lines.size(), 3u);
    EXPECT_NE(listener.lines[2].find("Normal application exit"), std::string::npos);
}

TEST_F(LogTest, TemporaryDirectoryFallback)
{
    // A directory in the way makes the log file impossible in the working directory.
    ASSERT_EQ(mkdir("VelkoLog.txt", 0777), 0);
    TempDir temp;
    // TEMP is given with backslashes, as on Windows, but the reported file name must come back
    // with forward slashes.
    std::string windowsStyle = temp.Path();
    for (char& c : windowsStyle)
        if (c == '/')
            c = '\\';

    {
        ScopedEnv tempVar("TEMP", windowsStyle.c_str());
        VeLogManager log(true, false);
        EXPECT_EQ(std::string(log.GetFileName().GetText()), temp.Path() + "/VelkoLog.txt");
        EXPECT_TRUE(log.IsFileOpen());
        log.Log("in temp");
        EXPECT_NE(ReadBytes(temp / "VelkoLog.txt").find("in temp\n"), std::string::npos);
    }
    {
        ScopedEnv tempVar("TEMP", nullptr);
        ScopedEnv tmpVar("TMP", temp.Path().c_str());
        VeLogManager log(true, false);
        EXPECT_EQ(std::string(log.GetFileName().GetText()), temp.Path() + "/VelkoLog.txt");
        EXPECT_TRUE(log.IsFileOpen());
    }
    {
        ScopedEnv tempVar("TEMP", nullptr);
        ScopedEnv tmpVar("TMP", nullptr);
        VeLogManager log(true, false);
        EXPECT_FALSE(log.IsFileOpen());
        EXPECT_STREQ(log.GetFileName().GetText(), "VelkoLog.txt");
        RecordingListener listener;
        log.AddListener(&listener);
        log.Log("still delivered");
        EXPECT_EQ(listener.lines.size(), 1u);
        // Needed here because the listener is declared after the manager and is destroyed first;
        // the destructor's message would otherwise go to a dead object.
        log.RemoveListener(&listener);
    }
}

TEST_F(LogTest, NeverWrittenIntoTheGlobalArchive)
{
    ASSERT_EQ(mkdir("VelkoLog.txt", 0777), 0);
    FakeArchive* archive = new FakeArchive;
    VeArchive::SetGlobalArchive(archive);
    ScopedEnv tempVar("TEMP", nullptr);
    ScopedEnv tmpVar("TMP", nullptr);
    {
        // The file cannot be opened in the working directory and no temporary directory is known.
        // Even then the archive must not be asked: it records no call at all.
        VeLogManager log(true, false);
        EXPECT_FALSE(log.IsFileOpen());
        log.Log("nowhere");
    }
    EXPECT_TRUE(archive->calls.empty());
    EXPECT_TRUE(archive->written.empty());
}

TEST_F(LogTest, ViewerOpensTheLogAfterWarnings)
{
    // A recorder in place of the text viewer writes its arguments to a file.
    const std::string recorder = dir / "viewer.sh";
    const std::string record = dir / "viewer_args.txt";
    // The script writes to a .part file and then renames it, so the record appears in one step
    // with its full content. WaitForFile checks only that the file exists and could otherwise
    // return on a half-written one.
    WriteBytes(recorder, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + ".part' && mv '" + record + ".part' '" +
                             record + "'\n");
    ASSERT_EQ(chmod(recorder.c_str(), 0755), 0);
    ScopedEnv viewer("VELKO_LOG_VIEWER", recorder.c_str());

    {
        VeLogManager log(true, false);
        log.Log("only information");
        log.CloseLog();
    }
    {
        VeLogManager log(true, false);
        log.Log("something odd", VE_LOG_WARNING);
        log.CloseLog();
    }
    ASSERT_TRUE(WaitForFile(record));
    EXPECT_EQ(ReadBytes(record), "VelkoLog.txt\n");

    // The process-wide switch-off: set but empty.
    unlink(record.c_str());
    {
        ScopedEnv off("VELKO_LOG_VIEWER", "");
        VeLogManager log(true, false);
        log.Log("bad", VE_LOG_ERROR);
        log.CloseLog();
    }
    // An absence cannot be waited for, so a viewer started by mistake gets 200 ms to leave its
    // record.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_NE(access(record.c_str(), F_OK), 0);
}

TEST_F(LogTest, ProcessWideLogAppendsAfterShutDown)
{
    // In a fresh child process: the process-wide log and the exit handler are
    // its own; it writes into this test's directory.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // (The child runs this test again from its start: it keeps the parent's directory.)
    const char* inherited = getenv("VELKO_TEST_LOG_DIR");
    // The child is a new process that builds its own fixture with another directory. The variable,
    // set by the parent before the child starts, makes it write where the parent will read.
    const std::string logDir = inherited ? inherited : dir.Path();
    ScopedEnv where("VELKO_TEST_LOG_DIR", logDir.c_str());
    EXPECT_EXIT(
        {
            if (chdir(getenv("VELKO_TEST_LOG_DIR")) != 0)
                exit(2);
            VeLogManager::GetRef()->Log("first");
            EXPECT_EQ(VeLogManager::GetPtr(), VeLogManager::GetRef());
            // An archive whose deletion at exit logs, after the log's shut-down.
            struct LoggingArchive : FakeArchive
            {
                ~LoggingArchive() override { VeLogManager::GetRef()->Log("closing the archive", VE_LOG_ERROR); }
            };
            VeArchive::SetGlobalArchive(new LoggingArchive);
            VeLogManager::ShutDown();
            VeLogManager::GetRef()->Log("late");
            fflush(stdout);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, "fast");

    std::vector<std::string> lines = SplitLines(ReadBytes("VelkoLog.txt"));
    const std::string t = kTime;
    // ShutDown writes the exit line. GetRef still works afterwards: the late message and the one
    // from the archive's destructor are added to the same file instead of replacing it, and no
    // second exit line follows.
    const std::vector<std::string> patterns = {t + "first\n", t + "Normal application exit\n", t + "late\n",
                                               t + "ERROR: closing the archive\n"};
    ASSERT_EQ(lines.size(), patterns.size()) << ReadBytes("VelkoLog.txt");
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(Matches(lines[i], patterns[i])) << i << ": '" << lines[i] << "'";
}
