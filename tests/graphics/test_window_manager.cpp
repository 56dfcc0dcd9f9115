// The window manager's listener lists and dispatch, the singleton, the event
// value types, the key-code table and the display-settings defaults.
#include "window_fixture.h"

namespace {

// These tests drive the window manager through its listener lists: input events go to the
// listeners in order of registration until one accepts, and render requests go to a single render
// listener. The fixture installs a test manager before each test and shuts the singleton down
// afterwards. The remaining tests check event values, key codes and default settings. Listeners
// are local objects that the manager refers to by pointer, so one must not be used for dispatch
// after it has gone out of scope.
class ManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { manager = TestWindowManager::Install(); }
    void TearDown() override
    {
        VeWindowManager::ShutDown();
        VeWin32Reset();
    }
    void Press(int32_t key = VeKeyEvent::KEY_A)
    {
        VeKeyEvent e(key, -1, 0);
        manager->DispatchKeyEvent(&e, VeWindowManager::KEY_EVENT_PRESSED);
    }
    TestWindowManager* manager = nullptr;
};

}  // namespace

// An accepted event stops at the listener that took it; an ignored one goes on to the next. Key
// and mouse events follow the same rule.
TEST_F(ManagerTest, DispatchRunsInRegistrationOrderUntilOneAccepts)
{
    // secondSees is the number of times b receives each event: 0 if a accepts it, 1 if not.
    struct Case
    {
        bool firstAccepts;
        size_t secondSees;
    };
    for (Case c : {Case{true, 0}, Case{false, 1}})
    {
        RecordingListener a(c.firstAccepts), b;
        std::vector<char> order;
        a.onEvent = [&] { order.push_back('a'); };
        b.onEvent = [&] { order.push_back('b'); };
        manager->AddInputListener(&a);
        manager->AddInputListener(&b);
        VeKeyEvent key(VeKeyEvent::KEY_B, 'b', 0);
        manager->DispatchKeyEvent(&key, VeWindowManager::KEY_EVENT_RELEASED);
        VeMouseMoveEvent move(3, 4);
        manager->DispatchMouseMoveEvent(&move);
        EXPECT_EQ(a.seen.size(), 2u);
        // Two events are sent, one key and one mouse move, so b sees either 0 or 2.
        EXPECT_EQ(b.seen.size(), 2 * c.secondSees);
        if (c.secondSees)
        {
            EXPECT_EQ(order, (std::vector<char>{'a', 'b', 'a', 'b'}));
        }
        EXPECT_EQ(a.seen[0].what, 'r');
        EXPECT_EQ(key.IsAccepted(), c.firstAccepts);
        // Both listeners are destroyed at the end of this pass, so they have to leave the list
        // before the next one begins.
        manager->RemoveInputListener(&a);
        manager->RemoveInputListener(&b);
    }
}

// Adding a listener twice, adding null or removing an unknown one must leave the list usable, with
// one entry per listener. A single removal is therefore enough to silence a.
TEST_F(ManagerTest, ListenerListKeepsOneEntryPerListener)
{
    RecordingListener a, b;
    manager->AddInputListener(&a);
    manager->AddInputListener(&a);
    manager->AddInputListener(nullptr);
    manager->RemoveInputListener(&b);  // never added
    Press();
    EXPECT_EQ(a.seen.size(), 1u);
    manager->RemoveInputListener(&a);
    Press();
    EXPECT_EQ(a.seen.size(), 1u);

    // Kinds other than pressed and released reach nobody.
    manager->AddInputListener(&a);
    VeKeyEvent e(VeKeyEvent::KEY_A, -1, 0);
    // The kinds 2 and -1 are neither pressed nor released, so the event is dropped without
    // reaching a.
    manager->DispatchKeyEvent(&e, 2);
    manager->DispatchKeyEvent(&e, -1);
    EXPECT_EQ(a.seen.size(), 1u);
}

// Listeners may change the list, or dispatch again, while an event is being delivered. Removal
// takes effect at once, an added listener waits for the next event, and no remaining listener is
// skipped.
TEST_F(ManagerTest, ListenersChangingTheListDuringDispatch)
{
    RecordingListener a, b, c, d;
    manager->AddInputListener(&a);
    manager->AddInputListener(&b);
    manager->AddInputListener(&c);
    // a removes b and itself, and adds d; then b is not called, c still is, and
    // d waits for the next event.
    a.onEvent = [&] {
        manager->RemoveInputListener(&b);
        manager->RemoveInputListener(&a);
        manager->AddInputListener(&d);
        // The second add comes while the first is still pending and must not create a second
        // entry; d sees exactly one event at the next press.
        manager->AddInputListener(&d);
    };
    Press();
    EXPECT_EQ(a.seen.size(), 1u);
    EXPECT_EQ(b.seen.size(), 0u);
    EXPECT_EQ(c.seen.size(), 1u);
    EXPECT_EQ(d.seen.size(), 0u);
    a.onEvent = nullptr;
    Press();
    EXPECT_EQ(a.seen.size(), 1u);
    EXPECT_EQ(b.seen.size(), 0u);
    EXPECT_EQ(c.seen.size(), 2u);
    EXPECT_EQ(d.seen.size(), 1u);

    // A listener that dispatches again from inside, then removes everything.
    int depth = 0;
    // Only c and d are registered now. The outer press reaches c, which presses again; the inner
    // call to c removes both, so neither dispatch goes on to d. That adds 2 to the 2 events c had
    // seen, giving 4, while d stays at 1.
    c.onEvent = [&] {
        if (depth++ == 0)
        {
            Press(VeKeyEvent::KEY_C);
            return;
        }
        manager->RemoveInputListener(&c);
        manager->RemoveInputListener(&d);
    };
    Press();
    EXPECT_EQ(c.seen.size(), 4u);
    EXPECT_EQ(d.seen.size(), 1u);  // removed by the inner dispatch before its turn in either
    c.onEvent = nullptr;
    Press();
    EXPECT_EQ(c.seen.size(), 4u);

    // Re-adding a listener removed during the same dispatch keeps it.
    manager->AddInputListener(&a);
    a.onEvent = [&] {
        manager->RemoveInputListener(&a);
        manager->AddInputListener(&a);
    };
    Press();
    a.onEvent = nullptr;
    Press();
    // One event had been seen before this part. The first press adds one and must not deliver
    // again through the new entry; the second adds one more because the re-added listener is still
    // registered.
    EXPECT_EQ(a.seen.size(), 3u);
}

// There is one render listener at a time: setting another replaces it, and removing one that is
// not the current one changes nothing.
TEST_F(ManagerTest, RenderListener)
{
    manager->RequestRender();  // none set: nothing happens
    CountingRenderer r, other;
    manager->SetRenderListener(&r);
    manager->RemoveRenderListener(&other);
    manager->RequestRender();
    EXPECT_EQ(r.frames, 1);
    manager->SetRenderListener(&other);
    manager->RequestRender();
    EXPECT_EQ(r.frames, 1);
    EXPECT_EQ(other.frames, 1);
    manager->RemoveRenderListener(&other);
    manager->RequestRender();
    EXPECT_EQ(other.frames, 1);
}

// After ShutDown the next GetPtr creates a new manager, and later calls return that same object.
TEST_F(ManagerTest, SingletonAndShutDown)
{
    EXPECT_EQ(VeWindowManager::GetPtr(), manager);
    EXPECT_EQ(VeWindowManager::GetRef(), manager);
    VeWindowManager::ShutDown();
    VeWindowManager* fresh = VeWindowManager::GetPtr();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(VeWindowManager::GetPtr(), fresh);
    EXPECT_EQ(fresh->GetWindowWidth(), 640u);
    // ShutDown has ended the life of the installed manager, so the pointer is cleared. TearDown
    // does not use it and shuts down the new singleton instead.
    manager = nullptr;
}

// Shift and Ctrl are combined as bits, 1 | 4 = 5, so the Alt bit with value 2 must read as off. A
// new event starts out as not accepted.
TEST_F(ManagerTest, EventValues)
{
    VeKeyEvent k(VeKeyEvent::KEY_A, 'a', VeKeyEvent::MODIFIER_SHIFT | VeKeyEvent::MODIFIER_CTRL);
    EXPECT_FALSE(k.IsAccepted());
    EXPECT_TRUE(k.IsShiftPressed());
    EXPECT_FALSE(k.IsAltPressed());
    EXPECT_TRUE(k.IsCtrlPressed());
    k.Accept();
    EXPECT_TRUE(k.IsAccepted());
    k.Ignore();
    EXPECT_FALSE(k.IsAccepted());
    k.SetAccepted(true);
    EXPECT_TRUE(k.IsAccepted());

    VeMouseMoveEvent m(320, 120);
    EXPECT_FALSE(m.IsAccepted());
    // The relative position is a fraction of the 640 x 480 window: 320 / 640 = 0.5 and 120 / 480 =
    // 0.25.
    EXPECT_FLOAT_EQ(m.GetRelativeX(), 0.5f);
    EXPECT_FLOAT_EQ(m.GetRelativeY(), 0.25f);
}

// Pins the numeric key codes, so that inserting or reordering enumerators cannot shift them
// unnoticed.
TEST(KeyCodes, PrintableKeysAreTheirCharactersAndTheRestCountUpInSixteenBitSteps)
{
    EXPECT_EQ(VeKeyEvent::KEY_0, 48);
    EXPECT_EQ(VeKeyEvent::KEY_9, 57);
    EXPECT_EQ(VeKeyEvent::KEY_A, 65);
    EXPECT_EQ(VeKeyEvent::KEY_Z, 90);
    const int printable[][2] = {
        {VeKeyEvent::KEY_SEMICOLON, 59}, {VeKeyEvent::KEY_PLUS, 43}, {VeKeyEvent::KEY_MINUS, 45},
        {VeKeyEvent::KEY_COMMA, 44}, {VeKeyEvent::KEY_PERIOD, 46}, {VeKeyEvent::KEY_SLASH, 47},
        {VeKeyEvent::KEY_TILDE, 126}, {VeKeyEvent::KEY_LEFT_BRACKET, 91}, {VeKeyEvent::KEY_RIGHT_BRACKET, 93},
        {VeKeyEvent::KEY_BACKSLASH, 92}, {VeKeyEvent::KEY_QUOTE, 34}, {VeKeyEvent::KEY_SPACE, 32},
    };
    for (auto& p : printable) EXPECT_EQ(p[0], p[1]);

    // The order of this array is part of the check: the entry at position n, counted from 1, must
    // have the value n << 16. A new key therefore belongs at the end, together with a new count
    // below.
    const int shifted[] = {
        VeKeyEvent::KEY_ADD, VeKeyEvent::KEY_ALT, VeKeyEvent::KEY_BACKSPACE, VeKeyEvent::KEY_CAPS_LOCK,
        VeKeyEvent::KEY_CONTROL, VeKeyEvent::KEY_DECIMAL, VeKeyEvent::KEY_DELETE, VeKeyEvent::KEY_DIVIDE,
        VeKeyEvent::KEY_DOWN, VeKeyEvent::KEY_END, VeKeyEvent::KEY_ENTER, VeKeyEvent::KEY_ESCAPE,
        VeKeyEvent::KEY_F1, VeKeyEvent::KEY_F2, VeKeyEvent::KEY_F3, VeKeyEvent::KEY_F4, VeKeyEvent::KEY_F5,
        VeKeyEvent::KEY_F6, VeKeyEvent::KEY_F7, VeKeyEvent::KEY_F8, VeKeyEvent::KEY_F9, VeKeyEvent::KEY_F10,
        VeKeyEvent::KEY_F11, VeKeyEvent::KEY_F12, VeKeyEvent::KEY_HOME, VeKeyEvent::KEY_INSERT,
        VeKeyEvent::KEY_LEFT, VeKeyEvent::KEY_META, VeKeyEvent::KEY_MULTIPLY, VeKeyEvent::KEY_NUM_LOCK,
        VeKeyEvent::KEY_NUMPAD0, VeKeyEvent::KEY_NUMPAD1, VeKeyEvent::KEY_NUMPAD2, VeKeyEvent::KEY_NUMPAD3,
        VeKeyEvent::KEY_NUMPAD4, VeKeyEvent::KEY_NUMPAD5, VeKeyEvent::KEY_NUMPAD6, VeKeyEvent::KEY_NUMPAD7,
        VeKeyEvent::KEY_NUMPAD8, VeKeyEvent::KEY_NUMPAD9, VeKeyEvent::KEY_PAGE_DOWN, VeKeyEvent::KEY_PAGE_UP,
        VeKeyEvent::KEY_PAUSE, VeKeyEvent::KEY_PRINTSCREEN, VeKeyEvent::KEY_RIGHT, VeKeyEvent::KEY_SCROLL_LOCK,
        VeKeyEvent::KEY_SHIFT, VeKeyEvent::KEY_SUBTRACT, VeKeyEvent::KEY_TAB, VeKeyEvent::KEY_UP,
        VeKeyEvent::KEY_MOUSE_LEFT, VeKeyEvent::KEY_MOUSE_RIGHT, VeKeyEvent::KEY_MOUSE_MIDDLE,
        VeKeyEvent::KEY_MOUSE_WHEEL_UP, VeKeyEvent::KEY_MOUSE_WHEEL_DOWN,
    };
    ASSERT_EQ(sizeof(shifted) / sizeof(shifted[0]), 55u);
    // KEY_ADD is 1 << 16 = 0x10000 and KEY_ALT is 0x20000, up to 55 << 16 = 0x370000. The low 16
    // bits stay zero, so these codes cannot collide with the character codes above.
    for (int n = 1; n <= 55; ++n) EXPECT_EQ(shifted[n - 1], n << 16) << n;
    EXPECT_EQ(VeKeyEvent::KEY_MOUSE_WHEEL_DOWN, 0x370000);
    // The modifiers are separate bits and can be combined with OR.
    EXPECT_EQ(VeKeyEvent::MODIFIER_SHIFT, 1);
    EXPECT_EQ(VeKeyEvent::MODIFIER_ALT, 2);
    EXPECT_EQ(VeKeyEvent::MODIFIER_CTRL, 4);
}

// Pins the values of a freshly constructed settings object, which callers get for any field they
// do not set.
TEST(DisplaySettings, Defaults)
{
    VeDisplaySettings s;
    EXPECT_STREQ(s.windowTitle.GetText(), "Velko 3");
    EXPECT_FALSE(s.fullScreen);
    EXPECT_EQ(s.windowWidth, 640u);
    EXPECT_EQ(s.windowHeight, 480u);
    EXPECT_EQ(s.multiSampleTaps, 1u);
    EXPECT_EQ(s.d3dMultiSampleQuality, 0u);
    EXPECT_EQ(s.backBufferColorBits, 8u);
    EXPECT_EQ(s.depthBits, 24u);
    EXPECT_EQ(s.stencilBits, 8u);
    // The default ratio matches the default window size, 640 / 480.
    EXPECT_FLOAT_EQ(s.screenAspectRatio, 1.3333334f);
    EXPECT_EQ(s.numBackBuffers, 2u);
    EXPECT_TRUE(s.waitForVSync);
    EXPECT_EQ(s.monitorRefreshRate, 0u);
    EXPECT_EQ(s.d3dPool, (int32_t)VeDisplaySettings::POOL_DEFAULT);
    EXPECT_TRUE(s.d3dUsePureDevice);
    EXPECT_FALSE(s.d3dRefRast);
    EXPECT_TRUE(s.d3dResourceShadowBuffers);
    EXPECT_FALSE(s.d3d10UseDebugLayer);
    EXPECT_FALSE(s.d3d10FlushOnDraw);
    EXPECT_EQ(VeDisplaySettings::POOL_MANAGED, 1);
}
