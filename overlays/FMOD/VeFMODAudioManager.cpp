/*
 * Owns the FMOD system, turns file names into cached sounds and wraps them in clips. LoadTrack
 * looks in the cache, then on the search path, reads the whole file into memory and has FMOD build
 * a sound from it; the clip it returns is also entered in a list. A clip leaves that list through
 * ClipDestroyed when it is deleted, or when the manager's destructor detaches it. If no system
 * could be created the manager still exists, but loading and updating fail.
 */
#include "overlays/FMOD/VeFMODAudioManager.h"

#include <fmod.hpp>

#include "foundation/VeFile.h"
#include "foundation/VeLogManager.h"
#include "overlays/FMOD/VeFMODErrors.h"
#include "overlays/FMOD/VeFMODAudioClip.h"

namespace
{

const int kChannelCount = 32;

void LogPlain(const VeString& text)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_INFO, nullptr, -1);
}

} // namespace

VeFMODAudioManager::VeFMODAudioManager() : system(nullptr)
{
    FMOD_RESULT result = FMOD_System_Create(&system);
    if (result != FMOD_OK)
    {
        system = nullptr;
        VeLogFMODError("Unable to create FMOD system object: %s", result, __FILE__, __LINE__);
        return;
    }
    result = system->init(kChannelCount, FMOD_INIT_NORMAL, nullptr);
    if (result != FMOD_OK)
    {
        VeString text;
        text.Format("Unable to init FMOD: %s", FMOD_ErrorString(result));
        LogPlain(text);
        LogPlain("Using dummy audio output device");
        // Set between the two attempts because init is what opens the output; with it, clips can
        // load and play silently on a machine without a sound device.
        system->setOutput(FMOD_OUTPUTTYPE_NOSOUND);
        result = system->init(kChannelCount, FMOD_INIT_NORMAL, nullptr);
        if (result != FMOD_OK)
            VeLogFMODError("Unable to init FMOD dummy audio device: %s", result, __FILE__, __LINE__);
    }
}

VeFMODAudioManager::~VeFMODAudioManager()
{
    // Clips the scripts still hold must not reach the system released below.
    while (!clips.IsEmpty())
    {
        VeFMODAudioClip* clip = clips.GetFirst()->value;
        // Taken off the list before Detach, which clears the clip's manager pointer; the holder
        // may then delete the clip later without a call back into this manager.
        clips.Erase(clips.GetFirst());
        clip->Detach();
    }
    // Sounds belong to the system, so they go before it, and after the channels playing them have
    // been stopped.
    VeHashMap<VeString, FMOD::Sound*>::Iterator it = sounds.Begin();
    while (VeHashMap<VeString, FMOD::Sound*>::Entry* entry = it.Next())
        entry->value->release();
    if (system)
        system->release();
}

VeAudioClip* VeFMODAudioManager::LoadTrack(const VeString& fileName, int playMode)
{
    if (VeHashMap<VeString, FMOD::Sound*>::Entry* cached = sounds.Find(fileName).Get())
    {
        VeFMODAudioClip* clip = new VeFMODAudioClip(this, playMode, cached->value, system);
        clips.PushBack(clip);
        return clip;
    }
    VeString fullPath;
    if (!searchPath.FileExists(fileName, &fullPath))
    {
        VeLogManager::GetRef()->Log("Can't find audio file " + fileName, VE_LOG_ERROR, __FILE__, __LINE__);
        return nullptr;
    }
    VeFile* file = VeFile::Open(fullPath, "rb");
    // A member of a zip archive on the search path has no path of its own
    // on disk: the archive opens it.
    if (!file)
        file = searchPath.OpenFile(fileName, "rb");
    if (!file)
    {
        VeString text;
        text.Format("Error opening file \"%s\"", fullPath.GetText());
        VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, __LINE__);
        return nullptr;
    }
    int size = 0;
    char* block = VeFile::ReadFileToBuffer(file, &size);
    delete file;

    FMOD::Sound* sound = nullptr;
    // Stays in place when there is no system, so the error path below reports it.
    FMOD_RESULT result = FMOD_ERR_UNINITIALIZED;
    if (system)
    {
        FMOD_CREATESOUNDEXINFO info = {};
        info.cbsize = sizeof(info);
        info.length = (unsigned int)size;
        result = system->createSound(block, FMOD_OPENMEMORY | FMOD_CREATECOMPRESSEDSAMPLE | FMOD_ACCURATETIME,
                                     &info, &sound);
    }
    // FMOD_OPENMEMORY makes FMOD copy the data, so the block can go whether or not the sound was
    // created.
    delete[] block;
    if (result != FMOD_OK)
    {
        VeString text;
        text.Format("Unable to load sound file %s (%s)", fileName.GetText(), FMOD_ErrorString(result));
        VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, __LINE__);
        return nullptr;
    }
    // Keyed by the name as passed in, not by the path found, so two spellings of one file load it
    // twice. The sound stays cached even when its last clip is gone.
    sounds.Set(fileName, sound);
    VeFMODAudioClip* clip = new VeFMODAudioClip(this, playMode, sound, system);
    clips.PushBack(clip);
    return clip;
}

bool VeFMODAudioManager::Update()
{
    return system && system->update() == FMOD_OK;
}

void VeFMODAudioManager::ClipDestroyed(VeFMODAudioClip* clip)
{
    clips.RemoveAll(clip);
}
