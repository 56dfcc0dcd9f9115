#pragma once
// A clip on the sound system: a sound of the manager's cache played on a
// channel of the clip's own (none until the first successful play).

#include "overlays/VeAudioClip.h"

namespace FMOD
{
class System;
class Sound;
class Channel;
} // namespace FMOD

class VeFMODAudioManager;

class VeFMODAudioClip : public VeAudioClip
{
public:
    VeFMODAudioClip(VeFMODAudioManager* manager, int playMode, FMOD::Sound* sound, FMOD::System* system);
    // Stops the clip's channel.
    ~VeFMODAudioClip() override;

    bool Seek(float time, bool absolute = true) override;
    bool Play(float startTime = 0.0f, float second = 0.0f) override;
    bool Stop(float unused = 0.0f) override;
    float GetLength() override;
    float GetCurrentPosition() override;
    float GetVolume() override;
    bool SetVolume(float volume) override;
    bool IsPlaying() override;

    // Called by the manager before it releases the sound system: stops the
    // channel and drops sound, system and channel. A detached clip does
    // nothing and answers as a clip without a channel.
    void Detach();

private:
    VeFMODAudioManager* manager;
    FMOD::Sound* sound;
    FMOD::System* system;
    FMOD::Channel* channel;
};
