// A sound system on the silent output with the manual clock, for the layer's
// tests, and sounds made from file bytes held in a block of their exact size.
#pragma once
#include <fmod.hpp>
#include <fmod_hooks.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

class FmodTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VeFMODHooks::ClearForcedResults();
        VeFMODHooks::SetManualClock(true, 0.0);
        ASSERT_EQ(FMOD_System_Create(&system), FMOD_OK);
        ASSERT_EQ(system->setOutput(FMOD_OUTPUTTYPE_NOSOUND), FMOD_OK);
        ASSERT_EQ(system->init(32, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    }
    void TearDown() override
    {
        if (system)
        {
            EXPECT_EQ(system->release(), FMOD_OK);
        }
        VeFMODHooks::SetManualClock(false);
        VeFMODHooks::SetCallLogging(false);
        VeFMODHooks::ClearCallLog();
        VeFMODHooks::ClearForcedResults();
        VeFMODHooks::SetDecodeLimit(UINT64_MAX);
    }

    // createSound as the engine calls it, over a copy of bytes in a block of
    // exactly its size (so that a read past it is caught).
    FMOD_RESULT Create(const std::string& bytes, FMOD::Sound** sound,
                       FMOD_MODE mode = FMOD_OPENMEMORY | FMOD_CREATECOMPRESSEDSAMPLE | FMOD_ACCURATETIME,
                       bool withInfo = true, int cbsize = (int)sizeof(FMOD_CREATESOUNDEXINFO))
    {
        std::vector<char> block(bytes.begin(), bytes.end());
        FMOD_CREATESOUNDEXINFO info = {};
        info.cbsize = cbsize;
        info.length = (unsigned int)block.size();
        return system->createSound(block.data(), mode, withInfo ? &info : nullptr, sound);
    }
    FMOD::Channel* Play(FMOD::Sound* sound, bool paused = false)
    {
        FMOD::Channel* channel = nullptr;
        EXPECT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, paused, &channel), FMOD_OK);
        return channel;
    }
    // One update of the silent output that advances by milliseconds.
    void Step(double milliseconds)
    {
        VeFMODHooks::SetManualClock(true, milliseconds);
        EXPECT_EQ(system->update(), FMOD_OK);
    }
    static unsigned int Position(FMOD::Channel* channel)
    {
        unsigned int ms = 12345678;
        EXPECT_EQ(channel->getPosition(&ms, FMOD_TIMEUNIT_MS), FMOD_OK);
        return ms;
    }
    static bool Playing(FMOD::Channel* channel)
    {
        bool playing = false;
        EXPECT_EQ(channel->isPlaying(&playing), FMOD_OK);
        return playing;
    }

    FMOD::System* system = nullptr;
};
