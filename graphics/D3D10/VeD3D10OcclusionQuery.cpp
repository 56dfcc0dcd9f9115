/*
 * Counts the samples that pass the depth and stencil tests between Begin and End, read by polling
 * or by waiting.
 */
#include "graphics/D3D10/VeD3D10OcclusionQuery.h"

VeD3D10OcclusionQuery::VeD3D10OcclusionQuery() : m_query(D3D10_QUERY_OCCLUSION) {}

VeD3D10OcclusionQuery::~VeD3D10OcclusionQuery() {}

bool VeD3D10OcclusionQuery::Begin()
{
    return m_query.Begin();
}

bool VeD3D10OcclusionQuery::End()
{
    return m_query.End();
}

bool VeD3D10OcclusionQuery::CheckResult(uint32_t* samples)
{
    UINT64 count = 0;
    if (!m_query.Poll(&count, sizeof(count), "VeD3D10OcclusionQuery::CheckResult"))
        return false;
    // A failed read gets here too, with a count of 0.
    if (samples)
        *samples = (uint32_t)count;
    return true;
}

uint32_t VeD3D10OcclusionQuery::GetResultSynchronized()
{
    UINT64 count = 0;
    m_query.Wait(&count, sizeof(count), "VeD3D10OcclusionQuery::GetResultSynchronized");
    // Keeps the low 32 bits; 0 without a query.
    return (uint32_t)count;
}
