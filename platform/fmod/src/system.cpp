// The system, its sounds and channel handles, and the two outputs: SDL2 audio
// (the device's callback mixes) and the silent output (update advances).
#include <algorithm>
#include <climits>
#include <cmath>

#include "fmod_internal.h"

namespace VeFMOD
{

namespace
{

// Runs sound playback from system creation to release, with positions driven either by SDL's audio
// callback or, on the silent output, by update. A system must be initialized before it creates or
// plays sounds; playSound then claims a slot and returns a handle stamped with that slot's
// generation. Channel calls go through OnSlot, which compares the generations and locks the slot
// state shared with the audio thread. Both outputs move positions through Advance, which wraps
// loops and frees a slot when its sound ends.
const int kDeviceRate = 44100;

void SDLCALL DeviceCallback(void* user, Uint8* stream, int length)
{
    // length is in bytes and a stereo 16-bit frame takes 4 of them, so a 4096-byte buffer asks for
    // 1024 frames.
    SystemImpl* system = static_cast<SystemImpl*>(user);
    // SDL holds the device's lock while it calls back.
    MixChannels(*system, reinterpret_cast<int16_t*>(stream), length / (int)(2 * sizeof(int16_t)),
                system->deviceRate);
}

FMOD_RESULT OpenDevice(SystemImpl& system)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return FMOD_ERR_OUTPUT_INIT;
    SDL_AudioSpec wanted;
    SDL_zero(wanted);
    wanted.freq = kDeviceRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    wanted.samples = 1024;
    wanted.callback = DeviceCallback;
    wanted.userdata = &system;
    SDL_AudioSpec got;
    // Only the frequency may differ from the request. SDL converts anything else, so the callback
    // can rely on 16-bit stereo and needs just the rate from got.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!device || got.freq <= 0)
    {
        if (device)
            SDL_CloseAudioDevice(device);
        // SDL counts subsystem initializations, so each failure after SDL_InitSubSystem succeeded
        // has to give its one back.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return FMOD_ERR_OUTPUT_INIT;
    }
    system.deviceRate = got.freq;
    system.device = device;
    system.audioSubsystem = true;
    // SDL opens devices paused. The callback may run as soon as this call unpauses it, so
    // deviceRate has to be set before.
    SDL_PauseAudioDevice(device, 0);
    return FMOD_OK;
}

// Runs change on the slot a live handle designates, under the device's lock;
// a stale handle answers FMOD_ERR_INVALID_HANDLE. Generations change only on
// the engine's thread (playSound), so the check itself needs no lock.
template <class Change> FMOD_RESULT OnSlot(FMOD::Channel* channel, Change change)
{
    ChannelHandle* handle = static_cast<ChannelHandle*>(channel);
    SystemImpl& system = *handle->system;
    ChannelSlot& slot = system.slots[handle->index];
    // A slot keeps its generation when its sound ends or is stopped, so the handle stays valid
    // until playSound reuses the slot.
    if (slot.generation != handle->generation)
        return FMOD_ERR_INVALID_HANDLE;
    system.Lock();
    const FMOD_RESULT result = change(system, slot);
    system.Unlock();
    return result;
}

// A plain cast would wrap: 4294967296 would become 0, whereas this gives 4294967295.
unsigned int Saturate(uint64_t value) { return value > UINT_MAX ? UINT_MAX : (unsigned int)value; }

} // namespace

// Multiplying before dividing keeps the fraction of a second: 66150 frames at 44100 Hz give 1500
// ms. The rest is cut off, and rate must not be 0.
unsigned int SoundImpl::LengthMilliseconds() const { return Saturate(frames * 1000u / (uint64_t)rate); }

// Stamps the slot with a growing sequence number by which playSound finds the slot that has been
// free longest. Position, rate and frames are left alone, so a handle can still read them
// afterwards.
void SystemImpl::Free(ChannelSlot& slot)
{
    slot.sound = nullptr;
    slot.freedAt = freeSequence++;
}

// Moves a slot on by a possibly fractional number of frames and settles what happens at the end.
// While a device is open, callers must hold its lock, because the callback changes the same slot.
void Advance(SystemImpl& system, ChannelSlot& slot, double frames)
{
    if (!slot.sound)
        return;
    const double length = (double)slot.sound->frames;
    const double position = slot.position + frames;
    if (position < length)
    {
        slot.position = position;
        return;
    }
    if (length > 0.0 && slot.loopsLeft != 0)
    {
        // One step may pass the end several times. With length 100 and position 250, wraps is 2:
        // with two or more loops left, or endless ones, play goes on at 50; with one left, the
        // channel ends at 100.
        const double wraps = std::floor(position / length);
        if (slot.loopsLeft < 0 || wraps <= (double)slot.loopsLeft)
        {
            // A negative count means endless looping and is never used up. For the others, the
            // test above keeps wraps within loopsLeft, so the cast fits and the count cannot drop
            // below 0.
            if (slot.loopsLeft > 0)
                slot.loopsLeft -= (int)wraps;
            slot.position = std::fmod(position, length);
            return;
        }
    }
    slot.position = length;
    system.Free(slot);
}

} // namespace VeFMOD

using VeFMOD::ChannelSlot;
using VeFMOD::SoundImpl;
using VeFMOD::SystemImpl;

FMOD_RESULT FMOD_System_Create(FMOD::System** system)
{
    VE_FMOD_CALL("FMOD_System_Create", "%s", system ? "system" : "null");
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    *system = nullptr;
    VE_FMOD_FORCED("FMOD_System_Create");
    SystemImpl* impl = new SystemImpl();
    // Seeding the stamps with the index makes a new system hand out channels 0, 1, 2 and so on in
    // that order.
    for (int i = 0; i < VeFMOD::kMaxChannels; ++i)
        impl->slots[i].freedAt = (uint64_t)i;
    VeFMOD::RegisterSystem(impl);
    *system = impl;
    return FMOD_OK;
}

namespace FMOD
{

FMOD_RESULT System::setOutput(FMOD_OUTPUTTYPE output)
{
    VE_FMOD_CALL("System::setOutput", "%d", (int)output);
    VE_FMOD_FORCED("System::setOutput");
    SystemImpl* self = static_cast<SystemImpl*>(this);
    if (self->initialized)
        return FMOD_ERR_INITIALIZED;
    if (output != FMOD_OUTPUTTYPE_AUTODETECT && output != FMOD_OUTPUTTYPE_NOSOUND)
        return FMOD_ERR_INVALID_PARAM;
    self->output = output;
    return FMOD_OK;
}

FMOD_RESULT System::init(int maxchannels, FMOD_INITFLAGS flags, void* extradriverdata)
{
    VE_FMOD_CALL("System::init", "%d, 0x%X, %s", maxchannels, flags, extradriverdata ? "data" : "null");
    VE_FMOD_FORCED("System::init");
    SystemImpl* self = static_cast<SystemImpl*>(this);
    if (self->initialized)
        return FMOD_ERR_INITIALIZED;
    if (maxchannels < 1 || maxchannels > VeFMOD::kMaxChannels)
        return FMOD_ERR_INVALID_PARAM;
    // Set before the device opens, because the callback can start mixing at once and loops over
    // channelCount slots.
    self->channelCount = maxchannels;
    if (self->output == FMOD_OUTPUTTYPE_AUTODETECT)
    {
        FMOD_RESULT result = VeFMOD::OpenDevice(*self);
        // initialized is still false here, so the caller may choose another output or call init
        // again.
        if (result != FMOD_OK)
            return result;
    }
    // Gives the first update a starting point, so that it measures only the time since init.
    self->lastUpdate = std::chrono::steady_clock::now();
    self->initialized = true;
    return FMOD_OK;
}

FMOD_RESULT System::createSound(const char* name_or_data, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                                Sound** sound)
{
    VE_FMOD_CALL("System::createSound", "%s, 0x%X, %u", name_or_data ? "data" : "null", mode,
                 exinfo ? exinfo->length : 0u);
    if (sound)
        *sound = nullptr;
    VE_FMOD_FORCED("System::createSound");
    SystemImpl* self = static_cast<SystemImpl*>(this);
    if (!self->initialized)
        return FMOD_ERR_UNINITIALIZED;
    // Only sounds held in memory are accepted, and cbsize must match the structure size exactly.
    if (!sound || !name_or_data || !(mode & FMOD_OPENMEMORY) || !exinfo ||
        exinfo->cbsize != (int)sizeof(FMOD_CREATESOUNDEXINFO) || exinfo->length == 0)
        return FMOD_ERR_INVALID_PARAM;
    SoundImpl* created = new SoundImpl();
    created->system = self;
    FMOD_RESULT result = VeFMOD::Decode(name_or_data, exinfo->length, *created);
    if (result != FMOD_OK)
    {
        delete created;
        return result;
    }
    self->Lock();
    // From here the system owns the sound, until Sound::release or System::release deletes it.
    self->sounds.push_back(created);
    self->Unlock();
    VeFMOD::CountSoundCreated();
    *sound = created;
    return FMOD_OK;
}

FMOD_RESULT System::playSound(FMOD_CHANNELINDEX channelid, Sound* sound, bool paused, Channel** channel)
{
    VE_FMOD_CALL("System::playSound", "%d, %s, %s", (int)channelid, sound ? "sound" : "null",
                 paused ? "true" : "false");
    if (channel)
        *channel = nullptr;
    VE_FMOD_FORCED("System::playSound");
    SystemImpl* self = static_cast<SystemImpl*>(this);
    if (!self->initialized)
        return FMOD_ERR_UNINITIALIZED;
    SoundImpl* played = static_cast<SoundImpl*>(sound);
    // The search compares pointers without reading through them, so a sound of another system is
    // refused before any of its fields is used.
    if (!played || std::find(self->sounds.begin(), self->sounds.end(), played) == self->sounds.end())
        return FMOD_ERR_INVALID_PARAM;
    int index = -1;
    self->Lock();
    if (channelid == FMOD_CHANNEL_FREE)
    {
        // Takes the free slot with the lowest stamp: if slot 0 was freed at 70 and slot 2 at 65,
        // slot 2 is used. Handles of channels that ended recently thus stay valid longest.
        for (int i = 0; i < self->channelCount; ++i)
            if (!self->slots[i].sound && (index < 0 || self->slots[i].freedAt < self->slots[index].freedAt))
                index = i;
    }
    else if ((int)channelid >= 0 && (int)channelid < self->channelCount)
        index = (int)channelid;
    else
    {
        self->Unlock();
        return FMOD_ERR_INVALID_PARAM;
    }
    if (index < 0)
    {
        self->Unlock();
        return FMOD_ERR_CHANNEL_ALLOC;
    }
    ChannelSlot& slot = self->slots[index];
    // Makes every earlier handle to this slot stale, so old callers cannot steer the new sound.
    slot.generation += 1;
    slot.sound = played;
    slot.paused = paused;
    slot.loopsLeft = 0;
    slot.position = 0.0;
    slot.volume = 1.0f;
    // Copies of the sound's rate and length let position calls keep working after the slot has let
    // go of the sound.
    slot.rate = played->rate;
    slot.frames = played->frames;
    const uint32_t generation = slot.generation;
    self->Unlock();
    // The system keeps the handle, so the caller must not delete it. It is made even when the
    // caller passes no channel pointer.
    self->handles.emplace_back(new VeFMOD::ChannelHandle(self, index, generation));
    if (channel)
        *channel = self->handles.back().get();
    return FMOD_OK;
}

FMOD_RESULT System::update()
{
    VE_FMOD_CALL("System::update", "%s", "");
    VE_FMOD_FORCED("System::update");
    SystemImpl* self = static_cast<SystemImpl*>(this);
    if (!self->initialized)
        return FMOD_ERR_UNINITIALIZED;
    // With a device, the callback moves the channels; advancing them here too would count the time
    // twice.
    if (self->output != FMOD_OUTPUTTYPE_NOSOUND)
        return FMOD_OK;
    double milliseconds = 0.0;
    if (!VeFMOD::ManualClock(&milliseconds))
    {
        std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
        milliseconds = std::chrono::duration<double, std::milli>(now - self->lastUpdate).count();
        self->lastUpdate = now;
    }
    for (int i = 0; i < self->channelCount; ++i)
    {
        ChannelSlot& slot = self->slots[i];
        // 16 ms at 44100 Hz is 705.6 frames; the position keeps the fraction, so short updates do
        // not lose time.
        if (slot.sound && !slot.paused)
            VeFMOD::Advance(*self, slot, milliseconds * (double)slot.sound->rate / 1000.0);
    }
    return FMOD_OK;
}

FMOD_RESULT System::release()
{
    VE_FMOD_CALL("System::release", "%s", "");
    VE_FMOD_FORCED("System::release");
    SystemImpl* self = static_cast<SystemImpl*>(this);
    if (self->device)
    {
        // Closing waits for a callback that is running.
        SDL_CloseAudioDevice(self->device);
        self->device = 0;
    }
    if (self->audioSubsystem)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // The device is closed by now, so no callback can still be reading the samples deleted here.
    for (SoundImpl* sound : self->sounds)
        delete sound;
    // Must come before the delete, since the hooks walk the registered systems and read their
    // sounds and slots.
    VeFMOD::UnregisterSystem(self);
    delete self;
    return FMOD_OK;
}

FMOD_RESULT Sound::getLength(unsigned int* length, FMOD_TIMEUNIT lengthtype)
{
    VE_FMOD_CALL("Sound::getLength", "%u", lengthtype);
    VE_FMOD_FORCED("Sound::getLength");
    SoundImpl* self = static_cast<SoundImpl*>(this);
    if (!length)
        return FMOD_ERR_INVALID_PARAM;
    if (lengthtype == FMOD_TIMEUNIT_MS)
        *length = self->LengthMilliseconds();
    else if (lengthtype == FMOD_TIMEUNIT_PCM)
        *length = VeFMOD::Saturate(self->frames);
    else
        return FMOD_ERR_INVALID_PARAM;
    return FMOD_OK;
}

FMOD_RESULT Sound::release()
{
    VE_FMOD_CALL("Sound::release", "%s", "");
    VE_FMOD_FORCED("Sound::release");
    SoundImpl* self = static_cast<SoundImpl*>(this);
    SystemImpl* system = self->system;
    system->Lock();
    // Each slot playing this sound has to drop it under the lock before the delete, or the mixer
    // would read freed samples. Handles to those slots remain valid and report that nothing is
    // playing.
    for (ChannelSlot& slot : system->slots)
        if (slot.sound == self)
            system->Free(slot);
    system->sounds.erase(std::remove(system->sounds.begin(), system->sounds.end(), self), system->sounds.end());
    system->Unlock();
    delete self;
    return FMOD_OK;
}

FMOD_RESULT Channel::setPaused(bool paused)
{
    VE_FMOD_CALL("Channel::setPaused", "%s", paused ? "true" : "false");
    VE_FMOD_FORCED("Channel::setPaused");
    return VeFMOD::OnSlot(this, [&](SystemImpl&, ChannelSlot& slot) {
        slot.paused = paused;
        return FMOD_OK;
    });
}

FMOD_RESULT Channel::stop()
{
    VE_FMOD_CALL("Channel::stop", "%s", "");
    VE_FMOD_FORCED("Channel::stop");
    return VeFMOD::OnSlot(this, [](SystemImpl& system, ChannelSlot& slot) {
        // Without this test, stopping an ended channel again would renew its stamp and send the
        // slot to the back of the reuse order.
        if (slot.sound)
            system.Free(slot);
        return FMOD_OK;
    });
}

FMOD_RESULT Channel::setLoopCount(int loopcount)
{
    VE_FMOD_CALL("Channel::setLoopCount", "%d", loopcount);
    VE_FMOD_FORCED("Channel::setLoopCount");
    return VeFMOD::OnSlot(this, [&](SystemImpl&, ChannelSlot& slot) {
        // -1 loops forever, 0 plays once and 2 plays three times in all. playSound resets the
        // count to 0, so it has to be set after the sound is started.
        if (loopcount < -1)
            return FMOD_ERR_INVALID_PARAM;
        slot.loopsLeft = loopcount;
        return FMOD_OK;
    });
}

FMOD_RESULT Channel::setPosition(unsigned int position, FMOD_TIMEUNIT postype)
{
    VE_FMOD_CALL("Channel::setPosition", "%u, %u", position, postype);
    VE_FMOD_FORCED("Channel::setPosition");
    return VeFMOD::OnSlot(this, [&](SystemImpl&, ChannelSlot& slot) {
        uint64_t frame;
        if (postype == FMOD_TIMEUNIT_MS)
        {
            if (position > VeFMOD::Saturate(slot.frames * 1000u / (uint64_t)slot.rate))
                return FMOD_ERR_INVALID_POSITION;
            // 1500 ms at 44100 Hz becomes frame 66150; a fraction of a frame is dropped.
            frame = (uint64_t)position * (uint64_t)slot.rate / 1000u;
        }
        else if (postype == FMOD_TIMEUNIT_PCM)
            frame = position;
        else
            return FMOD_ERR_INVALID_PARAM;
        // The exact end is allowed: the next advance of the unpaused channel then wraps it or ends
        // it.
        if (frame > slot.frames)
            return FMOD_ERR_INVALID_POSITION;
        slot.position = (double)frame;
        return FMOD_OK;
    });
}

FMOD_RESULT Channel::getPosition(unsigned int* position, FMOD_TIMEUNIT postype)
{
    VE_FMOD_CALL("Channel::getPosition", "%u", postype);
    VE_FMOD_FORCED("Channel::getPosition");
    return VeFMOD::OnSlot(this, [&](SystemImpl&, ChannelSlot& slot) {
        if (!position || (postype != FMOD_TIMEUNIT_MS && postype != FMOD_TIMEUNIT_PCM))
            return FMOD_ERR_INVALID_PARAM;
        // Cuts off the fraction, so position 705.6 reads as 705. After a natural end this returns
        // the sound's length, where Advance left the position.
        if (postype == FMOD_TIMEUNIT_PCM)
            *position = VeFMOD::Saturate((uint64_t)slot.position);
        else
            // A hair of tolerance, so that a position reached in whole
            // milliseconds reads back as itself.
            *position = VeFMOD::Saturate((uint64_t)(slot.position * 1000.0 / (double)slot.rate + 1e-6));
        return FMOD_OK;
    });
}

FMOD_RESULT Channel::setVolume(float volume)
{
    VE_FMOD_CALL("Channel::setVolume", "%g", (double)volume);
    VE_FMOD_FORCED("Channel::setVolume");
    return VeFMOD::OnSlot(this, [&](SystemImpl&, ChannelSlot& slot) {
        // Clamps to 0 through 1, so 1.5 is stored as 1 and getVolume returns the clamped value.
        slot.volume = volume > 0.0f ? (volume < 1.0f ? volume : 1.0f) : 0.0f;  // NaN gives 0
        return FMOD_OK;
    });
}

FMOD_RESULT Channel::getVolume(float* volume)
{
    VE_FMOD_CALL("Channel::getVolume", "%s", "");
    VE_FMOD_FORCED("Channel::getVolume");
    return VeFMOD::OnSlot(this, [&](SystemImpl&, ChannelSlot& slot) {
        if (!volume)
            return FMOD_ERR_INVALID_PARAM;
        *volume = slot.volume;
        return FMOD_OK;
    });
}

FMOD_RESULT Channel::isPlaying(bool* isplaying)
{
    VE_FMOD_CALL("Channel::isPlaying", "%s", "");
    VE_FMOD_FORCED("Channel::isPlaying");
    return VeFMOD::OnSlot(this, [&](SystemImpl&, ChannelSlot& slot) {
        // A paused channel counts as playing because it still holds its sound. One that has ended
        // gives false with FMOD_OK until its slot is reused; after that the handle is stale and
        // isplaying is not written.
        if (!isplaying)
            return FMOD_ERR_INVALID_PARAM;
        *isplaying = slot.sound != nullptr;
        return FMOD_OK;
    });
}

} // namespace FMOD
