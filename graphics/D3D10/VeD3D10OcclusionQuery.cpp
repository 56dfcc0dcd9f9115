#include "graphics/D3D10/VeD3D10OcclusionQuery.h"

#include "foundation/VeLogManager.h"
#include "graphics/D3D10/VeD3D10Device.h"

namespace {

void LogFailure(const char* function, int line)
{
    VeString text;
    text.Format("Error in %s()", function);
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

}  // namespace

VeD3D10OcclusionQuery::VeD3D10OcclusionQuery() : m_query(nullptr)
{
    ID3D10Device* device = VeD3D10Device::GetDevice();
    D3D10_QUERY_DESC desc = {D3D10_QUERY_OCCLUSION, 0};
    if (!device || FAILED(device->CreateQuery(&desc, &m_query)))
        m_query = nullptr;
}

VeD3D10OcclusionQuery::~VeD3D10OcclusionQuery()
{
    if (m_query)
        m_query->Release();
}

bool VeD3D10OcclusionQuery::Begin()
{
    if (!m_query)
        return false;
    m_query->Begin();
    return true;
}

bool VeD3D10OcclusionQuery::End()
{
    if (!m_query)
        return false;
    m_query->End();
    return true;
}

bool VeD3D10OcclusionQuery::CheckResult(uint32_t* samples)
{
    if (!m_query)
        return false;
    UINT64 count = 0;
    HRESULT hr = m_query->GetData(&count, sizeof(count), D3D10_ASYNC_GETDATA_DONOTFLUSH);
    if (hr == S_FALSE)
        return false;
    // A failure ends the polling too: callers wait for true.
    if (FAILED(hr))
    {
        LogFailure("VeD3D10OcclusionQuery::CheckResult", __LINE__);
        count = 0;
    }
    if (samples)
        *samples = (uint32_t)count;
    return true;
}

uint32_t VeD3D10OcclusionQuery::GetResultSynchronized()
{
    if (!m_query)
        return 0;
    UINT64 count = 0;
    HRESULT hr;
    do
        hr = m_query->GetData(&count, sizeof(count), 0);
    while (hr == S_FALSE);
    if (FAILED(hr))
    {
        LogFailure("VeD3D10OcclusionQuery::GetResultSynchronized", __LINE__);
        count = 0;
    }
    return (uint32_t)count;
}
