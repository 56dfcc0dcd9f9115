// Sources of the current time in seconds: the high-resolution performance
// counter, or a fixed step per call that makes every frame one interval long.
#pragma once

class VeTimeSource
{
public:
    virtual ~VeTimeSource() {}
    virtual double GetTime() = 0;
};

// The performance counter in seconds. The counter frequency is read once per
// process; without a counter the first call logs an error and returns 0, and
// every later call the raw count.
class VeRealTimeSource : public VeTimeSource
{
public:
    double GetTime() override;
};

// 0, interval, 2 x interval, ... on successive calls.
class VeFixedTimeSource : public VeTimeSource
{
public:
    explicit VeFixedTimeSource(double interval) : m_interval(interval), m_accumulator(-interval) {}
    double GetTime() override
    {
        m_accumulator += m_interval;
        return m_accumulator;
    }

private:
    double m_interval;
    double m_accumulator;
};
