// Keys and mouse moves through the engine: Alt+F4, the hidden debug-mode
// sequence, and everything else passed to the framework's handlers.
#include "tests/engine/engine_test_support.h"

namespace {

typedef VeKeyEvent K;

class EngineInputTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_TRUE(scripts->ExecuteString(
            "pressed, released = {}, {} "
            "function Velko.KeyPressed(e) pressed[#pressed + 1] = e:GetKey() kept = e end "
            "function Velko.KeyReleased(e) released[#released + 1] = e:GetKey() end "
            "function Velko.MouseMoved(e) moved = e:GetX() .. ',' .. e:GetY() keptMove = e e:Accept() end"));
    }

    // Presses each key (with modifiers) through the engine; returns which
    // were accepted, as "1" and "0".
    std::string Press(const std::vector<int32_t>& keys, int32_t modifiers = 0)
    {
        std::string accepted;
        for (int32_t key : keys)
        {
            VeKeyEvent event(key, -1, modifiers);
            engine->KeyPressed(&event);
            accepted += event.accepted ? "1" : "0";
        }
        return accepted;
    }
    // The keys Lua saw, as a comma-separated list; the record starts afresh.
    std::string Pressed() { return Eval("local s = table.concat(pressed, ',') pressed = {} return s"); }
    static std::string List(const std::vector<int32_t>& keys)
    {
        std::string s;
        for (int32_t key : keys)
            s += (s.empty() ? "" : ",") + std::to_string(key);
        return s;
    }
};

const std::vector<int32_t> kSequence = {K::KEY_PAUSE, K::KEY_D, K::KEY_E, K::KEY_B, K::KEY_U, K::KEY_G};

TEST_F(EngineInputTest, AltF4QuitsAndOtherKeysReachLua)
{
    EXPECT_EQ(Press({K::KEY_F4}, K::MODIFIER_ALT), "1");
    EXPECT_EQ(window->exits, 1);
    EXPECT_EQ(Press({K::KEY_F4, K::KEY_A, K::KEY_ESCAPE}), "000");
    EXPECT_EQ(Pressed(), List({K::KEY_F4, K::KEY_A, K::KEY_ESCAPE}));
    EXPECT_EQ(window->exits, 1);
    engine->EnterDebugMode();
    EXPECT_EQ(Press({K::KEY_F4}, K::MODIFIER_ALT | K::MODIFIER_SHIFT), "1");
    EXPECT_EQ(window->exits, 2);
    EXPECT_EQ(Pressed(), "");
    EXPECT_TRUE(log.Count("Error passing") == 0);
}

TEST_F(EngineInputTest, HiddenSequenceSwitchesDebugModeOn)
{
    // Its letters never reach Lua outside debug mode, even one by one;
    // Pause does.
    EXPECT_EQ(Press({K::KEY_G, K::KEY_U, K::KEY_PAUSE, K::KEY_D, K::KEY_E, K::KEY_D}), "110111");
    EXPECT_EQ(Pressed(), List({K::KEY_PAUSE}));
    // A repeated first letter starts over: G now does nothing.
    EXPECT_EQ(Press({K::KEY_B, K::KEY_U, K::KEY_G}), "111");
    EXPECT_FALSE(engine->GetConfig().debug);
    // Other keys in between do not break it; modifiers do not matter.
    EXPECT_EQ(Press({K::KEY_PAUSE, K::KEY_D, K::KEY_X, K::KEY_E, K::KEY_SPACE, K::KEY_B, K::KEY_U}, K::MODIFIER_SHIFT),
              "0101011");
    EXPECT_FALSE(engine->GetConfig().debug);
    engine->GetConfig().launch = true;
    EXPECT_EQ(Press({K::KEY_F1, K::KEY_G}), "01");
    EXPECT_EQ(Pressed(), List({K::KEY_PAUSE, K::KEY_X, K::KEY_SPACE, K::KEY_F1}));

    EXPECT_TRUE(engine->GetConfig().debug);
    EXPECT_FALSE(engine->GetConfig().launch);
    EXPECT_EQ(Eval("return Velko.Internal.bDebugMode"), "true");
    EXPECT_EQ(Eval("return Velko.Internal.bLaunchMode"), "false");
    EXPECT_EQ(window->mouseShown, std::vector<bool>{true});
    ASSERT_EQ(log.Count("Engine is now in debug mode..."), 1u);
    EXPECT_EQ(log.lines.back().second, VE_LOG_INFO);
    EXPECT_EQ(log.lines.back().first[0], '[');  // no source

    // In debug mode every key reaches Lua.
    EXPECT_EQ(Press(kSequence), "000000");
    EXPECT_EQ(Pressed(), List(kSequence));
}

TEST_F(EngineInputTest, ReleasesMovesAndMissingHandlers)
{
    for (int32_t key : kSequence)
    {
        VeKeyEvent event(key, -1, 0);
        engine->KeyReleased(&event);
    }
    VeKeyEvent taken(K::KEY_A, 'a', 0);
    taken.Accept();
    engine->KeyReleased(&taken);
    EXPECT_EQ(Eval("return table.concat(released, ',')"), List(kSequence));

    VeMouseMoveEvent move(12, 34);
    engine->MouseMoved(&move);
    EXPECT_EQ(Eval("return moved"), "12,34");
    EXPECT_TRUE(move.accepted);
    EXPECT_TRUE(log.lines.empty());

    // A script that keeps an event reads a missing object later.
    EXPECT_NE(Eval("return kept or keptMove"), "nil");
    Press({K::KEY_A});
    EXPECT_EQ(Eval("return (pcall(function() return keptMove:GetX() end))"), "false");
    EXPECT_EQ(Eval("return (pcall(function() return kept:GetKey() end))"), "false");

    ASSERT_TRUE(scripts->ExecuteString("Velko.KeyPressed, Velko.KeyReleased, Velko.MouseMoved = nil, nil, nil"));
    log.Clear();
    Press({K::KEY_A, K::KEY_C});
    VeKeyEvent release(K::KEY_A, 'a', 0);
    engine->KeyReleased(&release);
    engine->MouseMoved(&move);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Error passing key press event to scripting layer",
                                                    "Error passing key press event to scripting layer",
                                                    "Error passing key release event to scripting layer",
                                                    "Error passing mouse move event to scripting layer"}));
    for (const auto& line : log.lines)
        EXPECT_EQ(line.second, VE_LOG_ERROR);
}

} // namespace
