/*
 * Advances frame time and passes each step on to observers. FrameStep files the raw duration in a
 * bounded history, derives the smoothed one, adds it to the time and notifies last, so observers
 * read a finished step. The history must hold at least one value, because the average divides by
 * its count.
 */
#include "foundation/VeClock.h"

void VeTimeSubject::AddObserver(VeObserver* observer)
{
    if (observer)
        m_observers.PushBack(observer);
}

void VeTimeSubject::RemoveObserver(VeObserver* observer)
{
    m_observers.RemoveAll(observer);
}

void VeTimeSubject::NotifyObservers()
{
    for (VeObserver* observer : m_observers)
        observer->Notify();
}

VeClock::VeClock(VeTimeSource* source)
    : m_source(nullptr), m_time(0), m_previousTime(0), m_frameDuration(0), m_averageFrameDuration(0),
      m_frameNumber(0), m_started(false), m_startTime(0), m_lastSourceTime(0), m_smoothing(true), m_filterSize(10),
      m_initialFrameDuration(0.03)
{
    SetTimeSource(source);
    ResetHistory(m_initialFrameDuration);
    // The history is now 0.03 and 0, so a step straight after construction, with raw duration 0,
    // averages 0.03 / 3 = 0.01.
    m_history.PushBack(0.0);
}

void VeClock::ResetHistory(double value)
{
    m_history.Clear();
    m_history.PushBack(value);
}

void VeClock::SetTimeSource(VeTimeSource* source)
{
    m_source = source;
    m_started = false;
    ResetHistory(0.0);
    if (source)
        m_startTime = source->GetTime();
}

void VeClock::FrameStep()
{
    const double t = m_source ? m_source->GetTime() : 0.0;
    // The first step measures from its own reading, so the time between setting the source and
    // stepping is not counted.
    if (!m_started)
    {
        m_lastSourceTime = t;
        m_started = true;
    }
    const double raw = t - m_lastSourceTime;
    m_lastSourceTime = t;

    m_history.PushBack(raw);
    // Dropping one entry per step is enough, since each change of the size also restarts the
    // history.
    if (m_history.GetCount() > (uint32_t)m_filterSize)
        m_history.Erase(m_history.GetFirst());
    m_averageFrameDuration = GetAverageFrameDuration();
    m_frameDuration = m_smoothing ? m_averageFrameDuration : raw;
    ++m_frameNumber;
    m_previousTime = m_time;
    m_time += m_frameDuration;
    NotifyObservers();
}

double VeClock::GetAverageFrameDuration() const
{
    double sum = 0;
    for (double d : m_history)
        sum += d;
    return sum / (double)m_history.GetCount();
}

void VeClock::GetMinMaxFrameDuration(double* min, double* max) const
{
    double lowest = 1e20, highest = -1e20;
    for (double d : m_history)
    {
        if (d <= lowest)
            lowest = d;
        if (d >= highest)
            highest = d;
    }
    if (min)
        *min = lowest;
    if (max)
        *max = highest;
}

void VeClock::SetFiltering(int count, double initial)
{
    m_initialFrameDuration = initial;
    // A negative size would become a huge limit in FrameStep's unsigned comparison, and the
    // history would grow without end.
    m_filterSize = count < 1 ? 1 : count;
    ResetHistory(initial);
}

void VeClock::ClearFrameHistory()
{
    ResetHistory(0.0);
}
