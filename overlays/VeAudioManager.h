#pragma once
// The process-wide audio manager: finds sound files on its search path,
// loads each file once and hands out clips that play it. The engine updates
// it once a frame and destroys it first of all managers.

#include "foundation/VeSearchPath.h"
#include "foundation/VeString.h"

class VeAudioClip;

class VeAudioManager
{
public:
    // The manager on the sound system, created on the first call.
    static VeAudioManager* GetPtr();
    static VeAudioManager* GetRef() { return GetPtr(); }
    // Deletes the manager; the next GetPtr makes a new one.
    static void ShutDown();

    virtual ~VeAudioManager();

    // A new clip owned by the caller, on the sound of fileName (loaded on
    // the first request for that exact name), or null.
    virtual VeAudioClip* LoadTrack(const VeString& fileName, int playMode) = 0;
    // The sound system's per-frame work; true when it succeeds.
    virtual bool Update() = 0;

    // Appends a directory, or a zip archive (".zip", ".karvo"), to the
    // search path, which starts with ".".
    void AddSearchPath(const VeString& path);
    bool Initialize() { return true; }
    bool FadeOutMasterVolume(float) { return true; }

protected:
    VeAudioManager();

    VeSearchPath searchPath;

private:
    VeAudioManager(const VeAudioManager&) = delete;
    VeAudioManager& operator=(const VeAudioManager&) = delete;

    static VeAudioManager* ms_instance;
};
