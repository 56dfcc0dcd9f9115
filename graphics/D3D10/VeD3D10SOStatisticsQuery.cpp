/*
 * Counts stream-output primitives by forwarding to a device query object. Begin and End bracket
 * the draws; afterwards CheckResult polls, or a getter blocks until the numbers arrive. The
 * single-value getters wait separately, while GetSOStatisticsResults takes both numbers from one
 * wait.
 */
#include "graphics/D3D10/VeD3D10SOStatisticsQuery.h"

VeD3D10SOStatisticsQuery::VeD3D10SOStatisticsQuery() : m_query(D3D10_QUERY_SO_STATISTICS) {}

VeD3D10SOStatisticsQuery::~VeD3D10SOStatisticsQuery() {}

bool VeD3D10SOStatisticsQuery::Begin()
{
    return m_query.Begin();
}

bool VeD3D10SOStatisticsQuery::End()
{
    return m_query.End();
}

bool VeD3D10SOStatisticsQuery::CheckResult(uint32_t* primitivesWritten, uint32_t* storageNeeded)
{
    D3D10_QUERY_DATA_SO_STATISTICS data = {0, 0};
    // While this is false, neither output is written.
    if (!m_query.Poll(&data, sizeof(data), "VeD3D10SOStatisticsQuery::CheckResult"))
        return false;
    // The device counts in 64 bits and the low 32 are handed on. A null pointer skips that output.
    if (primitivesWritten)
        *primitivesWritten = (uint32_t)data.NumPrimitivesWritten;
    if (storageNeeded)
        *storageNeeded = (uint32_t)data.PrimitivesStorageNeeded;
    return true;
}

D3D10_QUERY_DATA_SO_STATISTICS VeD3D10SOStatisticsQuery::WaitForResult(const char* caller)
{
    // These zeros are what the caller gets when Wait writes nothing.
    D3D10_QUERY_DATA_SO_STATISTICS data = {0, 0};
    m_query.Wait(&data, sizeof(data), caller);
    return data;
}

uint32_t VeD3D10SOStatisticsQuery::GetNumPrimitivesWritten()
{
    return (uint32_t)WaitForResult("VeD3D10SOStatisticsQuery::GetNumPrimitivesWritten").NumPrimitivesWritten;
}

// Exceeds the written count when the output buffers were too small.
uint32_t VeD3D10SOStatisticsQuery::GetPrimitivesStorageNeeded()
{
    return (uint32_t)WaitForResult("VeD3D10SOStatisticsQuery::GetPrimitivesStorageNeeded").PrimitivesStorageNeeded;
}

void VeD3D10SOStatisticsQuery::GetSOStatisticsResults(uint32_t* primitivesWritten, uint32_t* storageNeeded)
{
    D3D10_QUERY_DATA_SO_STATISTICS data = WaitForResult("VeD3D10SOStatisticsQuery::GetSOStatisticsResults");
    if (primitivesWritten)
        *primitivesWritten = (uint32_t)data.NumPrimitivesWritten;
    if (storageNeeded)
        *storageNeeded = (uint32_t)data.PrimitivesStorageNeeded;
}
