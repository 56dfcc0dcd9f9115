// The window under a real X server, used as a person would: a private Xvfb,
// keys and mouse moves sent with xdotool, a screenshot taken with import.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include "tests/fixtures/XvfbServer.h"
#include "window_fixture.h"

namespace {

// Runs a tool to its end and returns its standard output.
std::string RunTool(const std::vector<std::string>& args, int* status)
{
    // Returns an empty string if the pipe cannot be made, and then leaves the status alone. If the
    // tool cannot be started, the status is -1; otherwise it is the raw value from waitpid, not
    // the exit code.
    int out[2];
    if (pipe(out) != 0) return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = Spawn(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading. While it is open the pipe still has a
    // writer, and read would never report the end.
    close(out[1]);
    std::string text;
    char buf[256];
    ssize_t n;
    while (pid > 0 && (n = read(out[0], buf, sizeof(buf))) > 0) text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int st = -1;
    // Waiting comes after reading to the end, because a tool that fills the pipe would block, and
    // neither side could go on.
    if (pid > 0) waitpid(pid, &st, 0);
    if (status) *status = st;
    return text;
}

// Finds a match at any position, so these checks do not depend on the order of events or on extra
// ones.
bool Has(const std::vector<SeenEvent>& seen, char what, int32_t key, int32_t keyChar, int32_t modifiers)
{
    for (auto& e : seen)
        if (e.what == what && e.key == key && e.keyChar == keyChar && e.modifiers == modifiers) return true;
    return false;
}

bool HasMove(const std::vector<SeenEvent>& seen, int32_t x, int32_t y)
{
    for (auto& e : seen)
        if (e.what == 'm' && e.x == x && e.y == y) return true;
    return false;
}

// Width and height from a PNG file's header chunk.
bool PngSize(const std::string& path, uint32_t* w, uint32_t* h)
{
    std::ifstream f(path, std::ios::binary);
    // The 8-byte signature, chunk length and chunk type take 16 bytes; width and height follow,
    // four bytes each with the highest first. A width of 640 is 0, 0, 2, 128, read as 2 * 256 +
    // 128.
    unsigned char b[24];
    if (!f.read(reinterpret_cast<char*>(b), sizeof(b))) return false;
    if (b[1] != 'P' || b[2] != 'N' || b[3] != 'G') return false;
    *w = (uint32_t(b[16]) << 24) | (uint32_t(b[17]) << 16) | (uint32_t(b[18]) << 8) | b[19];
    *h = (uint32_t(b[20]) << 24) | (uint32_t(b[21]) << 16) | (uint32_t(b[22]) << 8) | b[23];
    return true;
}

}  // namespace

TEST(WindowOnX11, KeysMouseAndScreenshot)
{
    for (const char* tool : {"Xvfb", "xdotool", "import"})
        if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed";
    Xvfb server;
    ASSERT_TRUE(server.Start("1024x768x24")) << "Xvfb did not start";
    // The server is made current before the manager is set up, and the headless check below then
    // shows that the layer is using a display.
    server.MakeCurrent();

    TestWindowManager* manager = TestWindowManager::Install();
    ASSERT_FALSE(VeWin32IsHeadless());
    VeDisplaySettings settings;
    ASSERT_TRUE(manager->CreateMainWindow(settings, false, true));
    RecordingListener listener;
    manager->AddInputListener(&listener);

    int status = 0;
    // The search waits until the window is visible, and timeout ends it after 15 seconds if that
    // never happens.
    std::string found = RunTool({"timeout", "15", "xdotool", "search", "--sync", "--onlyvisible", "--name", "^Velko 3$"},
                            &status);
    // Takes the first line. Without a newline, find returns npos and substr keeps the whole text,
    // so empty output stays empty and fails the assertion.
    std::string id = found.substr(0, found.find('\n'));
    ASSERT_FALSE(id.empty()) << "no visible window named Velko 3";

    CountingRenderer renderer;
    manager->SetRenderListener(&renderer);
    pid_t driver = -1;
    auto start = std::chrono::steady_clock::now();
    auto done = [&] {
        return Has(listener.seen, 'p', VeKeyEvent::KEY_A, 'a', 0) &&
               Has(listener.seen, 'p', VeKeyEvent::KEY_B, 'B', VeKeyEvent::MODIFIER_SHIFT) &&
               Has(listener.seen, 'p', VeKeyEvent::KEY_ESCAPE, 0x1B, 0) && HasMove(listener.seen, 100, 50);
    };
    renderer.onFrame = [&](int frame) {
        // Started without waiting, because this loop has to keep running to receive what xdotool
        // sends.
        if (frame == 1)
            driver = Spawn({"xdotool", "windowfocus", "--sync", id, "sleep", "0.2", "key", "--delay", "30", "a",
                            "shift+b", "Escape", "mousemove", "--window", id, "100", "50"});
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The time limit turns missing input into failed checks below instead of an endless loop.
        if (done() || std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) manager->Exit();
    };
    EXPECT_TRUE(manager->RunMessageLoop());
    if (driver > 0) waitpid(driver, nullptr, 0);
    EXPECT_TRUE(Has(listener.seen, 'p', VeKeyEvent::KEY_A, 'a', 0));
    // The loop does not wait for this release, but it comes before shift+b is typed and so has
    // arrived by then.
    EXPECT_TRUE(Has(listener.seen, 'r', VeKeyEvent::KEY_A, -1, 0));
    EXPECT_TRUE(Has(listener.seen, 'p', VeKeyEvent::KEY_SHIFT, -1, VeKeyEvent::MODIFIER_SHIFT));
    EXPECT_TRUE(Has(listener.seen, 'p', VeKeyEvent::KEY_B, 'B', VeKeyEvent::MODIFIER_SHIFT));
    EXPECT_TRUE(Has(listener.seen, 'p', VeKeyEvent::KEY_ESCAPE, 0x1B, 0));
    EXPECT_TRUE(HasMove(listener.seen, 100, 50));
    int32_t mx = -1, my = -1;
    manager->GetMousePosition(&mx, &my);  // the server's pointer, in client pixels
    EXPECT_EQ(mx, 100);
    EXPECT_EQ(my, 50);

    // A writable array, since mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/velko_x11_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string shot = std::string(dir) + "/window.png";
    RunTool({"import", "-window", id, shot}, &status);
    uint32_t w = 0, h = 0;
    EXPECT_TRUE(PngSize(shot, &w, &h)) << "no screenshot";
    EXPECT_EQ(w, settings.windowWidth);
    EXPECT_EQ(h, settings.windowHeight);
    std::remove(shot.c_str());
    rmdir(dir);

    // Both listeners are local objects, so they are taken out before they go out of scope.
    manager->RemoveInputListener(&listener);
    manager->RemoveRenderListener(&renderer);
    VeWindowManager::ShutDown();
    VeWin32Reset();
}
