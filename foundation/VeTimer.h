// A timer following the clock or another timer: its own time, scaled (a
// negative scale runs it backwards) and pausable. Timers following a timer
// step within that timer's step. The source must outlive the timer.
#pragma once
#include "foundation/VeClock.h"

class VeTimer : public VeTimeSubject, public VeObserver
{
public:
    // Registers with source; a timer without a source never steps.
    explicit VeTimer(VeTimeSubject* source);
    // Leaves the source; its own observers are not told.
    ~VeTimer() override;

    double GetFrameDuration() override { return m_frameDuration; }
    // Jumps to t without telling the observers; the frame duration reported
    // for the jump is clamped to +-1 second, the time is not.
    virtual void SetTime(double t);
    virtual void SetTimeRelative(double dt);

    double GetTime() const { return m_time; }
    double GetPreviousTime() const { return m_previousTime; }
    void Pause(bool paused) { m_paused = paused; }
    bool IsPaused() const { return m_paused; }
    void SetScale(float scale) { m_scale = scale; }
    float GetScale() const { return m_scale; }

    // One step of the source.
    void Notify() override;

private:
    VeTimer(const VeTimer&) = delete;
    VeTimer& operator=(const VeTimer&) = delete;

    double m_time;
    double m_previousTime;
    double m_frameDuration;
    VeTimeSubject* m_source;
    bool m_paused;
    float m_scale;
};
