#pragma once
// A sound a script plays: one sound of the audio manager on a channel of its
// own, with a loop flag and a play mode. Times are seconds.

class VeAudioClip
{
public:
    enum PlayMode
    {
        // One channel: playing again restarts it.
        PM_EXCLUSIVE = 0,
        // Each play takes a new channel; the earlier ones play on.
        PM_MULTIPLE = 1
    };

    explicit VeAudioClip(int playMode) : loop(false), playMode(playMode) {}
    virtual ~VeAudioClip() {}

    // Moves the playing channel to time (from the start, or from the current
    // position when absolute is false).
    virtual bool Seek(float time, bool absolute = true) = 0;
    // Starts the sound at startTime; a positive second value starts it at
    // volume 0.
    virtual bool Play(float startTime = 0.0f, float second = 0.0f) = 0;
    virtual bool Stop(float unused = 0.0f) = 0;
    // -1 on failure.
    virtual float GetLength() = 0;
    // -1 on failure.
    virtual float GetCurrentPosition() = 0;
    // -1 on failure.
    virtual float GetVolume() = 0;
    virtual bool SetVolume(float volume) = 0;
    virtual bool IsPlaying() = 0;

    int GetPlayMode() const { return playMode; }
    void SetLoop(bool value) { loop = value; }
    bool IsLooping() const { return loop; }

private:
    VeAudioClip(const VeAudioClip&) = delete;
    VeAudioClip& operator=(const VeAudioClip&) = delete;

    bool loop;
    int playMode;
};
