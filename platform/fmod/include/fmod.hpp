// Stand-in for the FMOD Ex sound system's C++ interface: a system with a
// fixed table of channels, sounds decoded whole from memory, and channels
// addressed through handles that go stale once their channel is reused.
//
// Outputs: SDL2 audio (the default, opened by init; SDL picks the driver) and
// a silent output whose clock advances on update. Objects are made only by
// the layer: FMOD_System_Create, System::createSound and System::playSound.
#pragma once
#include "fmod.h"

namespace FMOD
{

class Sound;
class Channel;

class System
{
public:
    // Before init: FMOD_OUTPUTTYPE_AUTODETECT (SDL2 audio) or
    // FMOD_OUTPUTTYPE_NOSOUND. After a successful init: FMOD_ERR_INITIALIZED.
    FMOD_RESULT setOutput(FMOD_OUTPUTTYPE output);
    // maxchannels 1 to 32. FMOD_ERR_OUTPUT_INIT when the audio device does
    // not open; the system may then be given another output and init again.
    FMOD_RESULT init(int maxchannels, FMOD_INITFLAGS flags, void* extradriverdata);
    // From memory only: mode must hold FMOD_OPENMEMORY and exinfo its size
    // and the block's byte count. The sound keeps its own decoded copy.
    FMOD_RESULT createSound(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                            Sound** sound);
    // channelid FMOD_CHANNEL_FREE takes the channel freed longest ago.
    FMOD_RESULT playSound(FMOD_CHANNELINDEX channelid, Sound* sound, bool paused, Channel** channel);
    // The silent output advances its channels here.
    FMOD_RESULT update();
    // Closes the output and frees every sound and channel handle.
    FMOD_RESULT release();

protected:
    System() {}
    ~System() {}

private:
    System(const System&) = delete;
    System& operator=(const System&) = delete;
};

class Sound
{
public:
    FMOD_RESULT getLength(unsigned int* length, FMOD_TIMEUNIT lengthtype);
    // Stops every channel that plays the sound, then frees it.
    FMOD_RESULT release();

protected:
    Sound() {}
    ~Sound() {}

private:
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;
};

// A channel handle: every call checks that the channel still belongs to the
// play that returned the handle, else FMOD_ERR_INVALID_HANDLE.
class Channel
{
public:
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT stop();
    // -1 repeats for ever; n >= 0 plays n + 1 times in all.
    FMOD_RESULT setLoopCount(int loopcount);
    FMOD_RESULT setPosition(unsigned int position, FMOD_TIMEUNIT postype);
    FMOD_RESULT getPosition(unsigned int* position, FMOD_TIMEUNIT postype);
    // Clamped to 0..1.
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT getVolume(float* volume);
    FMOD_RESULT isPlaying(bool* isplaying);

protected:
    Channel() {}
    ~Channel() {}

private:
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
};

} // namespace FMOD

FMOD_RESULT FMOD_System_Create(FMOD::System** system);
