#pragma once
// GPU performance counter on a Direct3D 10 counter object.

#include <d3d10.h>
#include "graphics/VeGPUPerformanceCounter.h"

class VeD3D10GPUPerformanceCounter : public VeGPUPerformanceCounter
{
public:
    explicit VeD3D10GPUPerformanceCounter(int32_t type);
    ~VeD3D10GPUPerformanceCounter() override;

    bool Create() override;
    bool Begin() override;
    bool End() override;
    float GetResultSynchronized() override;
    bool CheckResult(float* value) override;

    ID3D10Counter* GetD3D10Counter() const { return m_counter; }

    // The Direct3D 10 counter of an engine kind; false for a value outside
    // the kinds.
    static bool GetD3D10CounterType(int32_t type, D3D10_COUNTER* counter);

private:
    VeD3D10GPUPerformanceCounter(const VeD3D10GPUPerformanceCounter&) = delete;
    VeD3D10GPUPerformanceCounter& operator=(const VeD3D10GPUPerformanceCounter&) = delete;

    // Logs the message for a counter that has not been created.
    bool IsCreated(int line) const;

    ID3D10Counter* m_counter;
};
