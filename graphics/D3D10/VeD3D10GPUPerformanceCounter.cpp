/*
 * Measures GPU work with a Direct3D 10 counter chosen by an engine counter kind. Create translates
 * the kind and makes the device object; Begin and End then bracket the measured calls, and the
 * result is fetched either by waiting for it or by polling. Every measuring method first checks
 * that Create has succeeded, and otherwise logs an error and returns false or zero.
 */
#include "graphics/D3D10/VeD3D10GPUPerformanceCounter.h"

#include "foundation/VeLogManager.h"
#include "graphics/D3D10/VeD3D10Device.h"

namespace {

// The table is indexed directly by the engine's counter kind, so its order must follow that
// enumeration: kind 0 reads D3D10_COUNTER_GPU_IDLE and kind 3 reads
// D3D10_COUNTER_PIXEL_PROCESSING.
const D3D10_COUNTER s_counters[VE_GPU_COUNTER_TYPE_COUNT] = {
    D3D10_COUNTER_GPU_IDLE,
    D3D10_COUNTER_VERTEX_PROCESSING,
    D3D10_COUNTER_GEOMETRY_PROCESSING,
    D3D10_COUNTER_PIXEL_PROCESSING,
    D3D10_COUNTER_VS_COMPUTATION_LIMITED,
    D3D10_COUNTER_GS_COMPUTATION_LIMITED,
    D3D10_COUNTER_PS_COMPUTATION_LIMITED,
    D3D10_COUNTER_POST_TRANSFORM_CACHE_HIT_RATE,
    D3D10_COUNTER_TEXTURE_CACHE_HIT_RATE,
    D3D10_COUNTER_HOST_ADAPTER_BANDWIDTH_UTILIZATION,
    D3D10_COUNTER_LOCAL_VIDMEM_BANDWIDTH_UTILIZATION,
    D3D10_COUNTER_VERTEX_THROUGHPUT_UTILIZATION,
    D3D10_COUNTER_TRIANGLE_SETUP_THROUGHPUT_UTILIZATION,
    D3D10_COUNTER_FILLRATE_THROUGHPUT_UTILIZATION,
};

void LogError(const VeString& text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

}  // namespace

VeD3D10GPUPerformanceCounter::VeD3D10GPUPerformanceCounter(int32_t type)
    : VeGPUPerformanceCounter(type), m_counter(nullptr)
{
}

VeD3D10GPUPerformanceCounter::~VeD3D10GPUPerformanceCounter()
{
    if (m_counter)
        m_counter->Release();
}

bool VeD3D10GPUPerformanceCounter::GetD3D10CounterType(int32_t type, D3D10_COUNTER* counter)
{
    // Both ends are checked because the type is signed and indexes the table. On false, *counter
    // is left unwritten.
    if (type < 0 || type >= VE_GPU_COUNTER_TYPE_COUNT)
        return false;
    *counter = s_counters[type];
    return true;
}

bool VeD3D10GPUPerformanceCounter::Create()
{
    // The kind may come from a script.
    D3D10_COUNTER counter;
    if (!GetD3D10CounterType(m_type, &counter))
    {
        VeString text;
        text.Format("Performance counter type: %d is not a valid counter type!", m_type);
        LogError(text, __LINE__);
        return false;
    }
    // A repeated Create keeps the existing counter, so no reference is lost.
    if (m_counter)
        return true;
    ID3D10Device* device = VeD3D10Device::GetDevice();
    if (!device)
    {
        LogError("D3D10 performance counter creation failed for no good reason!  Are we out of memory??", __LINE__);
        return false;
    }
    D3D10_COUNTER_DESC desc = {counter, 0};
    ID3D10Counter* created = nullptr;
    HRESULT hr = device->CreateCounter(&desc, &created);
    if (hr == S_OK && created)
    {
        m_counter = created;
        return true;
    }
    // An object delivered together with any code other than S_OK is given back before the failure
    // is reported.
    if (created)
        created->Release();
    if (hr == E_INVALIDARG)
    {
        LogError("D3D10 performance counter creation failed!!  Too many counters in use.", __LINE__);
    }
    else if (hr == DXGI_ERROR_UNSUPPORTED)
    {
        // The number logged here is the Direct3D value, not the engine kind that the message for
        // an invalid type prints.
        VeString text;
        text.Format("Performance counter type: %u is not supported!", (unsigned)counter);
        LogError(text, __LINE__);
    }
    else if (hr == DXGI_ERROR_NONEXCLUSIVE)
    {
        LogError("Another device is using performance counters, so you can't!! Performance counter creation fails.",
                 __LINE__);
    }
    else
    {
        LogError("D3D10 performance counter creation failed for no good reason!  Are we out of memory??", __LINE__);
    }
    return false;
}

// The line is passed in by the caller so that the log entry points at the method that was called
// too early.
bool VeD3D10GPUPerformanceCounter::IsCreated(int line) const
{
    if (m_counter)
        return true;
    LogError("Method called on uninitialized counter!!  Somebody forgot to call Create() first!!!", line);
    return false;
}

bool VeD3D10GPUPerformanceCounter::Begin()
{
    if (!IsCreated(__LINE__))
        return false;
    m_counter->Begin();
    return true;
}

bool VeD3D10GPUPerformanceCounter::End()
{
    if (!IsCreated(__LINE__))
        return false;
    m_counter->End();
    return true;
}

float VeD3D10GPUPerformanceCounter::GetResultSynchronized()
{
    if (!IsCreated(__LINE__))
        return 0.0f;
    float value = 0.0f;
    HRESULT hr;
    // S_FALSE means the GPU has not finished yet. Flags of 0 let GetData flush the command buffer,
    // without which the awaited End might never reach the GPU. The loop blocks the calling thread.
    do
        hr = m_counter->GetData(&value, sizeof(value), 0);
    while (hr == S_FALSE);
    if (FAILED(hr))
    {
        LogError("Error retrieving D3D10 counter data.", __LINE__);
        return 0.0f;
    }
    return value;
}

bool VeD3D10GPUPerformanceCounter::CheckResult(float* value)
{
    if (!IsCreated(__LINE__))
        return false;
    // A null value asks with size 0, which tests for completion without fetching data.
    // D3D10_ASYNC_GETDATA_DONOTFLUSH keeps the poll cheap, and a pending result returns false
    // without a log entry.
    HRESULT hr = m_counter->GetData(value, value ? sizeof(float) : 0, D3D10_ASYNC_GETDATA_DONOTFLUSH);
    if (hr == S_OK)
        return true;
    if (hr != S_FALSE)
        LogError("Error retrieving D3D10 counter data.", __LINE__);
    return false;
}
