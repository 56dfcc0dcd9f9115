/*
 * Owns one device query and turns its asynchronous result into plain booleans. Callers put their
 * work between Begin and End, then read with Poll or Wait. Both send failures through LogFailure,
 * which clears the caller's buffer, so a failed query gives a zero result and no endless polling.
 */
#include "graphics/D3D10/VeD3D10QueryObject.h"

#include <cstring>

#include "foundation/VeLogManager.h"
#include "graphics/D3D10/VeD3D10Device.h"

namespace {

void LogFailure(const char* function, void* data, UINT size, int line)
{
    VeString text;
    text.Format("Error in %s()", function);
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
    memset(data, 0, size);
}

}  // namespace

VeD3D10QueryObject::VeD3D10QueryObject(D3D10_QUERY kind) : m_query(nullptr)
{
    ID3D10Device* device = VeD3D10Device::GetDevice();
    D3D10_QUERY_DESC desc = {kind, 0};
    if (!device || FAILED(device->CreateQuery(&desc, &m_query)))
        m_query = nullptr;
}

VeD3D10QueryObject::~VeD3D10QueryObject()
{
    if (m_query)
        m_query->Release();
}

bool VeD3D10QueryObject::Begin()
{
    if (!m_query)
        return false;
    m_query->Begin();
    return true;
}

bool VeD3D10QueryObject::End()
{
    if (!m_query)
        return false;
    m_query->End();
    return true;
}

bool VeD3D10QueryObject::Poll(void* data, UINT size, const char* caller)
{
    if (!m_query)
        return false;
    HRESULT hr = m_query->GetData(data, size, D3D10_ASYNC_GETDATA_DONOTFLUSH);
    // S_FALSE means the GPU has not finished yet; it is not an error, so FAILED would miss it.
    if (hr == S_FALSE)
        return false;
    if (FAILED(hr))
        LogFailure(caller, data, size, __LINE__);
    return true;
}

bool VeD3D10QueryObject::Wait(void* data, UINT size, const char* caller)
{
    if (!m_query)
        return false;
    HRESULT hr;
    // With flags of 0 GetData may flush queued commands, so the awaited End reaches the GPU.
    do
        hr = m_query->GetData(data, size, 0);
    while (hr == S_FALSE);
    if (FAILED(hr))
        LogFailure(caller, data, size, __LINE__);
    return true;
}
