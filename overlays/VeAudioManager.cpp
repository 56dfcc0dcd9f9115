/*
 * Creates the audio manager on first use, as the FMOD one, and deletes it on ShutDown; the base
 * class keeps the search path for sound files.
 */
#include "overlays/VeAudioManager.h"

#include "foundation/VeToluaObjects.h"
#include "overlays/FMOD/VeFMODAudioManager.h"

VeAudioManager* VeAudioManager::ms_instance = nullptr;

VeAudioManager* VeAudioManager::GetPtr()
{
    if (!ms_instance)
        ms_instance = new VeFMODAudioManager();
    return ms_instance;
}

void VeAudioManager::ShutDown()
{
    VeAudioManager* manager = ms_instance;
    // Cleared first, so nothing reaches the manager through ms_instance while it is being
    // destroyed.
    ms_instance = nullptr;
    delete manager;
}

VeAudioManager::VeAudioManager()
{
    searchPath.AddArchive(".");
}

// Lua values of the manager read as missing from here on.
VeAudioManager::~VeAudioManager()
{
    VeToluaObjectDied(this);
}

void VeAudioManager::AddSearchPath(const VeString& path)
{
    searchPath.AddArchive(path);
}
