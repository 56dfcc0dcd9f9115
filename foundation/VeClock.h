// The frame clock and the subject/observer pair through which it drives
// timers. The clock is stepped once per frame: it measures the raw frame
// duration from its time source, smooths it over the last frames, adds it up
// and tells its observers.
#pragma once
#include "foundation/VeList.h"
#include "foundation/VeTimeSource.h"

#include <cstdint>

class VeObserver
{
public:
    // Called by the subject after each of its steps.
    virtual void Notify() = 0;
};

// A source of frame steps: the clock or a timer.
class VeTimeSubject
{
public:
    virtual ~VeTimeSubject() {}
    virtual double GetFrameDuration() = 0;

    // Appends; null is ignored, duplicates are kept. Observers are not owned.
    void AddObserver(VeObserver* observer);
    // Removes every occurrence.
    void RemoveObserver(VeObserver* observer);
    // In the order they were added.
    void NotifyObservers();

protected:
    VeList<VeObserver*> m_observers;
};

class VeClock : public VeTimeSubject
{
public:
    // source (not owned) may be null: the clock then stands still.
    explicit VeClock(VeTimeSource* source);
    ~VeClock() override {}

    // Restarts the measurement: reads the source once, and the next step has
    // a raw duration of 0.
    void SetTimeSource(VeTimeSource* source);
    void FrameStep();

    double GetTime() const { return m_time; }
    double GetPreviousTime() const { return m_previousTime; }
    // Smoothed or raw, as the last step measured it.
    double GetFrameDuration() override { return m_frameDuration; }
    int GetFrameNumber() const { return m_frameNumber; }
    // 1 / the average frame duration of the last step, smoothing on or off.
    double GetFrameRate() const { return 1.0 / m_averageFrameDuration; }
    // The mean of the history now.
    double GetAverageFrameDuration() const;
    // Extremes of the history; either pointer may be null.
    void GetMinMaxFrameDuration(double* min, double* max) const;

    void SetSmoothTime(bool smooth) { m_smoothing = smooth; }
    bool IsSmoothTimeEnabled() const { return m_smoothing; }
    // Keeps count raw durations (at least 1); the history restarts as initial.
    void SetFiltering(int count, double initial);
    // The history becomes the single value 0.
    void ClearFrameHistory();

private:
    void ResetHistory(double value);

    VeTimeSource* m_source;
    double m_time;
    double m_previousTime;
    double m_frameDuration;
    double m_averageFrameDuration;
    int32_t m_frameNumber;
    bool m_started;
    double m_startTime;
    double m_lastSourceTime;
    bool m_smoothing;
    int32_t m_filterSize;
    double m_initialFrameDuration;
    VeList<double> m_history; // the latest raw durations, oldest first; never empty
};
