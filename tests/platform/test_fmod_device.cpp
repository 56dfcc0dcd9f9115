// The SDL output: with SDL's dummy driver (set for this process), init opens
// a device whose callback mixes in real time; with no driver that opens,
// init answers the output-initialisation error.
#include <fmod.hpp>
#include <fmod_hooks.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/fixtures/WavWriter.h"

namespace
{

TEST(FmodDevice, PlayingChannelAdvancesWithRealTime)
{
    FMOD::System* system = nullptr;
    ASSERT_EQ(FMOD_System_Create(&system), FMOD_OK);
    ASSERT_EQ(system->init(32, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    velko_test::WavSpec spec;
    spec.frames = 44100 * 3;
    spec.content = velko_test::WavContent::TONE;
    const std::string bytes = velko_test::MakeWav(spec);
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof(info);
    info.length = (unsigned int)bytes.size();
    FMOD::Sound* sound = nullptr;
    ASSERT_EQ(system->createSound(bytes.data(), FMOD_OPENMEMORY | FMOD_CREATECOMPRESSEDSAMPLE | FMOD_ACCURATETIME,
                                  &info, &sound),
              FMOD_OK);
    FMOD::Channel* channel = nullptr;
    ASSERT_EQ(system->playSound(FMOD_CHANNEL_FREE, sound, false, &channel), FMOD_OK);
    unsigned int position = 0;
    for (int i = 0; i < 100 && position == 0; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(system->update(), FMOD_OK);
        ASSERT_EQ(channel->getPosition(&position, FMOD_TIMEUNIT_MS), FMOD_OK);
    }
    EXPECT_GT(position, 0u);
    bool playing = false;
    EXPECT_EQ(channel->isPlaying(&playing), FMOD_OK);
    EXPECT_TRUE(playing);
    // Released while the callback plays the channel.
    EXPECT_EQ(system->release(), FMOD_OK);
}

TEST(FmodDevice, NoDeviceFailsInit)
{
    const char* previous = getenv("SDL_AUDIODRIVER");
    std::string saved = previous ? previous : "";
    setenv("SDL_AUDIODRIVER", "velko-no-such-driver", 1);
    FMOD::System* system = nullptr;
    ASSERT_EQ(FMOD_System_Create(&system), FMOD_OK);
    EXPECT_EQ(system->init(32, FMOD_INIT_NORMAL, nullptr), FMOD_ERR_OUTPUT_INIT);
    // The engine's fallback: the silent output.
    EXPECT_EQ(system->setOutput(FMOD_OUTPUTTYPE_NOSOUND), FMOD_OK);
    EXPECT_EQ(system->init(32, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
    EXPECT_EQ(system->release(), FMOD_OK);
    if (previous)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
}

} // namespace
