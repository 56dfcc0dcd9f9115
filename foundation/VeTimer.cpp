/*
 * Steps a timer by its source's frame duration times its scale, then passes the step to its own
 * observers.
 */
#include "foundation/VeTimer.h"

#include <cmath>

VeTimer::VeTimer(VeTimeSubject* source)
    : m_time(0), m_previousTime(0), m_frameDuration(0), m_source(source), m_paused(false), m_scale(1.0f)
{
    if (m_source)
        m_source->AddObserver(this);
}

VeTimer::~VeTimer()
{
    if (m_source)
        m_source->RemoveObserver(this);
    m_observers.Clear();
}

void VeTimer::Notify()
{
    if (m_paused || !m_source)
        return;
    const double d = m_source->GetFrameDuration() * m_scale;
    m_frameDuration = d;
    m_previousTime = m_time;
    m_time += d;
    // Comes last so that observers read the updated time and duration.
    NotifyObservers();
}

void VeTimer::SetTime(double t)
{
    m_previousTime = m_time;
    m_time = t;
    m_frameDuration = t - m_previousTime;
    if (std::fabs((float)m_frameDuration) > 1.0f)
    {
        // A jump from 2 to 10 reports a duration of 1 and a previous time of 9.
        m_frameDuration = m_frameDuration > 0 ? 1.0 : -1.0;
        m_previousTime = t - m_frameDuration;
    }
}

void VeTimer::SetTimeRelative(double dt)
{
    SetTime(m_time + dt);
}
