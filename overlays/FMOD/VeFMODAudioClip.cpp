/*
 * Plays one cached sound on FMOD and turns the seconds of the clip interface into the milliseconds
 * FMOD takes. Play starts a channel and stores its handle; seeking, stopping, position and volume
 * then act on that handle alone, so in PM_MULTIPLE mode earlier plays run on out of reach. The
 * sound and system are borrowed from the manager: the destructor tells the manager to forget the
 * clip, while Detach lets the manager cut the clip loose first.
 */
#include "overlays/FMOD/VeFMODAudioClip.h"

#include <fmod.hpp>

#include <climits>

#include "foundation/VeLogManager.h"
#include "overlays/FMOD/VeFMODErrors.h"
#include "overlays/FMOD/VeFMODAudioManager.h"

namespace
{

// Seconds as whole milliseconds, cut toward zero; a negative time or NaN is
// 0 and a time past the unsigned range saturates (scripts pass any number).
unsigned int ToMilliseconds(float seconds)
{
    const float ms = seconds * 1000.0f;
    if (!(ms > 0.0f))
        return 0;
    // The literal is rounded to 4294967296 as a float, and the largest float below that is
    // 4294967040, so a value that gets past this test fits the cast.
    if (ms >= 4294967295.0f)
        return UINT_MAX;
    return (unsigned int)ms;
}

} // namespace

VeFMODAudioClip::VeFMODAudioClip(VeFMODAudioManager* manager, int playMode, FMOD::Sound* sound,
                                 FMOD::System* system)
    : VeAudioClip(playMode), manager(manager), sound(sound), system(system), channel(nullptr)
{
}

VeFMODAudioClip::~VeFMODAudioClip()
{
    // A detached clip has a null manager, so it does not call one that is gone.
    if (manager)
        manager->ClipDestroyed(this);
    if (channel)
        channel->stop();
}

void VeFMODAudioClip::Detach()
{
    if (channel)
        channel->stop();
    manager = nullptr;
    sound = nullptr;
    system = nullptr;
    channel = nullptr;
}

bool VeFMODAudioClip::Play(float startTime, float second)
{
    if (!system)
        return false;
    if (GetPlayMode() == PM_EXCLUSIVE && channel)
    {
        // The old handle may be stale by now; its errors do not matter.
        channel->setPaused(true);
        channel->stop();
        channel = nullptr;
    }
    // In PM_MULTIPLE mode only the handle is dropped; the sound on it keeps playing.
    channel = nullptr;
    // Started paused so that loop count, volume and position are in place before anything is
    // heard; setPaused(false) below lets it go.
    FMOD_RESULT result = system->playSound(FMOD_CHANNEL_FREE, sound, true, &channel);
    if (result != FMOD_OK || !channel)
    {
        VeLogFMODError("Error playing sound: %s", result, __FILE__, __LINE__);
        return false;
    }
    // FMOD counts the repeats after the first run: -1 loops forever, 0 plays once.
    result = channel->setLoopCount(IsLooping() ? -1 : 0);
    if (result != FMOD_OK)
    {
        VeLogFMODError("Unable to set loop mode: %s", result, __FILE__, __LINE__);
        return false;
    }
    SetVolume(second > 0.0f ? 0.0f : 1.0f);
    if (channel->setPosition(ToMilliseconds(startTime), FMOD_TIMEUNIT_MS) != FMOD_OK)
        return false;
    channel->setPaused(false);
    return true;
}

bool VeFMODAudioClip::Seek(float time, bool absolute)
{
    if (GetPlayMode() == PM_MULTIPLE || !channel)
        return false;
    if (!absolute)
    {
        unsigned int position = 0;
        if (channel->getPosition(&position, FMOD_TIMEUNIT_MS) != FMOD_OK)
            return false;
        // With the channel at 2500 ms, a relative seek of -1 becomes 1.5 s and is set as 1500 ms;
        // one of -4 gives -1.5 s and is raised to 0.
        time += (float)position / 1000.0f;
    }
    if (time < 0.0f)
        time = 0.0f;
    return channel->setPosition(ToMilliseconds(time), FMOD_TIMEUNIT_MS) == FMOD_OK;
}

bool VeFMODAudioClip::Stop(float)
{
    if (!channel)
        return false;
    return channel->stop() == FMOD_OK;
}

float VeFMODAudioClip::GetLength()
{
    if (!sound)
        return -1.0f;
    unsigned int length = 0;
    FMOD_RESULT result = sound->getLength(&length, FMOD_TIMEUNIT_MS);
    if (result != FMOD_OK)
    {
        VeLogFMODError("Unable to get audio clip length: %s", result, __FILE__, __LINE__);
        return -1.0f;
    }
    return (float)length / 1000.0f;
}

float VeFMODAudioClip::GetCurrentPosition()
{
    // Several channels have no single position, so PM_MULTIPLE answers 0, as does a clip not
    // played yet; -1 is kept for an FMOD failure.
    if (GetPlayMode() == PM_MULTIPLE || !channel)
        return 0.0f;
    unsigned int position = 0;
    FMOD_RESULT result = channel->getPosition(&position, FMOD_TIMEUNIT_MS);
    if (result != FMOD_OK)
    {
        VeLogFMODError("Unable to get audio clip position: %s", result, __FILE__, __LINE__);
        return -1.0f;
    }
    return (float)position / 1000.0f;
}

float VeFMODAudioClip::GetVolume()
{
    if (!channel)
        return 0.0f;
    float volume = 0.0f;
    FMOD_RESULT result = channel->getVolume(&volume);
    if (result != FMOD_OK)
    {
        VeLogFMODError("Unable to get audio clip volume: %s", result, __FILE__, __LINE__);
        return -1.0f;
    }
    return volume;
}

bool VeFMODAudioClip::SetVolume(float volume)
{
    if (!channel)
        return false;
    FMOD_RESULT result = channel->setVolume(volume);
    if (result != FMOD_OK)
    {
        VeLogFMODError("Unable to set audio clip volume: %s", result, __FILE__, __LINE__);
        return false;
    }
    return true;
}

bool VeFMODAudioClip::IsPlaying()
{
    if (!channel)
        return false;
    bool playing = false;
    FMOD_RESULT result = channel->isPlaying(&playing);
    if (result != FMOD_OK)
    {
        VeLogFMODError("Unable to check if audio clip is playing: %s", result, __FILE__, __LINE__);
        return false;
    }
    return playing;
}
