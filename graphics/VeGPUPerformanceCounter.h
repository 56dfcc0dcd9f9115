#pragma once
// A GPU performance counter of one of the engine's kinds, measured between
// Begin and End. Made by the render manager (which calls Create) and owned by
// the caller, who deletes it.

#include <cstdint>

enum VeGPUCounterType
{
    VE_GPU_IDLE_COUNTER = 0,
    VE_GPU_VS_COUNTER,
    VE_GPU_GS_COUNTER,
    VE_GPU_PS_COUNTER,
    VE_GPU_VS_ALU_COUNTER,
    VE_GPU_GS_ALU_COUNTER,
    VE_GPU_PS_ALU_COUNTER,
    VE_GPU_VCACHE_HIT_COUNTER,
    VE_GPU_TCACHE_HIT_COUNTER,
    VE_GPU_BUS_BW_COUNTER,
    VE_GPU_VRAM_BW_COUNTER,
    VE_GPU_VERTEX_THROUGHPUT_COUNTER,
    VE_GPU_SETUP_THROUGHPUT_COUNTER,
    VE_GPU_FILLRATE_THROUGHPUT_COUNTER,
    VE_GPU_COUNTER_TYPE_COUNT
};

class VeGPUPerformanceCounter
{
public:
    explicit VeGPUPerformanceCounter(int32_t type) : m_type(type) {}
    virtual ~VeGPUPerformanceCounter() {}
    virtual bool Create() = 0;
    virtual bool Begin() = 0;
    virtual bool End() = 0;
    // Waits for the value.
    virtual float GetResultSynchronized() = 0;
    // Without waiting: false while the value is not ready or on failure.
    virtual bool CheckResult(float* value) = 0;

    // A VE_GPU_*_COUNTER value.
    int32_t GetType() const { return m_type; }

protected:
    int32_t m_type;
};
