#pragma once
// The audio manager on the sound system: it owns the system and a cache of
// sounds by file name, and keeps a list of its live clips so that clips
// outliving it (scripts hold them until their state closes) are detached
// instead of reaching a released system.

#include "foundation/VeHashMap.h"
#include "foundation/VeList.h"
#include "overlays/VeAudioManager.h"

namespace FMOD
{
class System;
class Sound;
} // namespace FMOD

class VeFMODAudioClip;

class VeFMODAudioManager : public VeAudioManager
{
public:
    // Creates and starts the sound system; without an output device it
    // falls back to the silent output.
    VeFMODAudioManager();
    // Detaches every live clip, releases every cached sound, then the system.
    ~VeFMODAudioManager() override;

    VeAudioClip* LoadTrack(const VeString& fileName, int playMode) override;
    bool Update() override;

private:
    friend class VeFMODAudioClip;
    void ClipDestroyed(VeFMODAudioClip* clip);

    FMOD::System* system;
    VeHashMap<VeString, FMOD::Sound*> sounds;
    VeList<VeFMODAudioClip*> clips;
};
