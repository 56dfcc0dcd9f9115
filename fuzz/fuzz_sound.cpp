// libFuzzer target: fuzzed bytes handed to createSound as the engine hands a
// sound file; a sound that decodes is played on the silent output for a few
// simulated seconds (looped or not, with seeks and a pause) and one buffer
// of it is mixed.
#include <fmod.hpp>
#include <fmod_hooks.h>

#include <cstdint>
#include <vector>

namespace
{

FMOD::System* g_system = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VeFMODHooks::SetManualClock(true, 350.0);
    // A fuzzed file may claim to decode to a great deal; keep each run small.
    VeFMODHooks::SetDecodeLimit(64u << 20);
    if (FMOD_System_Create(&g_system) != FMOD_OK || g_system->setOutput(FMOD_OUTPUTTYPE_NOSOUND) != FMOD_OK ||
        g_system->init(32, FMOD_INIT_NORMAL, nullptr) != FMOD_OK)
        return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!g_system || size == 0)
        return 0;
    // A block of exactly the input's size, so that a read past it is seen.
    std::vector<char> block(data, data + size);
    FMOD_CREATESOUNDEXINFO info = {};
    info.cbsize = sizeof(info);
    info.length = (unsigned int)size;
    FMOD::Sound* sound = nullptr;
    if (g_system->createSound(block.data(), FMOD_OPENMEMORY | FMOD_CREATECOMPRESSEDSAMPLE | FMOD_ACCURATETIME, &info,
                              &sound) != FMOD_OK)
        return 0;
    unsigned int length = 0;
    sound->getLength(&length, FMOD_TIMEUNIT_MS);
    const uint8_t flags = data[size - 1];
    FMOD::Channel* channels[2] = {nullptr, nullptr};
    for (FMOD::Channel*& channel : channels)
    {
        if (g_system->playSound(FMOD_CHANNEL_FREE, sound, true, &channel) != FMOD_OK)
            continue;
        channel->setLoopCount(flags & 1 ? -1 : (flags >> 1) & 3);
        channel->setVolume((float)(flags >> 3) / 16.0f);
        channel->setPosition(length / 3, FMOD_TIMEUNIT_MS);
        channel->setPaused(false);
    }
    for (int step = 0; step < 10; ++step)
    {
        g_system->update();
        if (FMOD::Channel* channel = channels[step & 1])
        {
            unsigned int position = 0;
            bool playing = false;
            channel->getPosition(&position, FMOD_TIMEUNIT_MS);
            channel->isPlaying(&playing);
            if (step == 4)
                channel->setPosition(length, FMOD_TIMEUNIT_MS);
            if (step == 6)
                channel->setPaused(true);
            if (step == 7)
                channel->setPaused(false);
        }
    }
    int16_t mixed[2 * 1024];
    VeFMODHooks::Mix(g_system, mixed, 1024, flags & 2 ? 44100 : 22050);
    sound->release();
    return 0;
}
