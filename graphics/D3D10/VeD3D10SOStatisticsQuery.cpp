#include "graphics/D3D10/VeD3D10SOStatisticsQuery.h"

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

VeD3D10SOStatisticsQuery::VeD3D10SOStatisticsQuery() : m_query(nullptr)
{
    ID3D10Device* device = VeD3D10Device::GetDevice();
    D3D10_QUERY_DESC desc = {D3D10_QUERY_SO_STATISTICS, 0};
    if (!device || FAILED(device->CreateQuery(&desc, &m_query)))
        m_query = nullptr;
}

VeD3D10SOStatisticsQuery::~VeD3D10SOStatisticsQuery()
{
    if (m_query)
        m_query->Release();
}

bool VeD3D10SOStatisticsQuery::Begin()
{
    if (!m_query)
        return false;
    m_query->Begin();
    return true;
}

bool VeD3D10SOStatisticsQuery::End()
{
    if (!m_query)
        return false;
    m_query->End();
    return true;
}

bool VeD3D10SOStatisticsQuery::CheckResult(uint32_t* primitivesWritten, uint32_t* storageNeeded)
{
    if (!m_query)
        return false;
    D3D10_QUERY_DATA_SO_STATISTICS data = {0, 0};
    HRESULT hr = m_query->GetData(&data, sizeof(data), D3D10_ASYNC_GETDATA_DONOTFLUSH);
    if (hr == S_FALSE)
        return false;
    // A failure ends the polling too: callers wait for true.
    if (FAILED(hr))
    {
        LogFailure("VeD3D10SOStatisticsQuery::CheckResult", __LINE__);
        data.NumPrimitivesWritten = data.PrimitivesStorageNeeded = 0;
    }
    if (primitivesWritten)
        *primitivesWritten = (uint32_t)data.NumPrimitivesWritten;
    if (storageNeeded)
        *storageNeeded = (uint32_t)data.PrimitivesStorageNeeded;
    return true;
}

D3D10_QUERY_DATA_SO_STATISTICS VeD3D10SOStatisticsQuery::WaitForResult(const char* caller, int line)
{
    D3D10_QUERY_DATA_SO_STATISTICS data = {0, 0};
    if (!m_query)
        return data;
    HRESULT hr;
    do
        hr = m_query->GetData(&data, sizeof(data), 0);
    while (hr == S_FALSE);
    if (FAILED(hr))
    {
        LogFailure(caller, line);
        data.NumPrimitivesWritten = data.PrimitivesStorageNeeded = 0;
    }
    return data;
}

uint32_t VeD3D10SOStatisticsQuery::GetNumPrimitivesWritten()
{
    return (uint32_t)WaitForResult("VeD3D10SOStatisticsQuery::GetNumPrimitivesWritten", __LINE__)
        .NumPrimitivesWritten;
}

uint32_t VeD3D10SOStatisticsQuery::GetPrimitivesStorageNeeded()
{
    return (uint32_t)WaitForResult("VeD3D10SOStatisticsQuery::GetPrimitivesStorageNeeded", __LINE__)
        .PrimitivesStorageNeeded;
}

void VeD3D10SOStatisticsQuery::GetSOStatisticsResults(uint32_t* primitivesWritten, uint32_t* storageNeeded)
{
    D3D10_QUERY_DATA_SO_STATISTICS data =
        WaitForResult("VeD3D10SOStatisticsQuery::GetSOStatisticsResults", __LINE__);
    if (primitivesWritten)
        *primitivesWritten = (uint32_t)data.NumPrimitivesWritten;
    if (storageNeeded)
        *storageNeeded = (uint32_t)data.PrimitivesStorageNeeded;
}
