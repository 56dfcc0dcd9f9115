/*
 * Wraps one device predicate whose Begin and End bracket a run of draws and which then yields a
 * boolean. Create must succeed first: until then Begin, End and both readers return false.
 * CheckResult polls once and GetResultSynchronized spins until the device answers; both refuse a
 * predicate made with the hint flag.
 */
#include "graphics/D3D10/VeD3D10RenderingPredicate.h"

#include "foundation/VeLogManager.h"
#include "graphics/D3D10/VeD3D10Device.h"

namespace {

void LogError(const VeString& text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

}  // namespace

VeD3D10RenderingPredicate::VeD3D10RenderingPredicate(int32_t type, bool hint)
    : VeRenderingPredicate(type, hint), m_predicate(nullptr)
{
}

VeD3D10RenderingPredicate::~VeD3D10RenderingPredicate()
{
    if (m_predicate)
        m_predicate->Release();
}

bool VeD3D10RenderingPredicate::Create()
{
    // A repeated call keeps the existing object, so no reference is lost.
    if (m_predicate)
        return true;
    D3D10_QUERY_DESC desc;
    if (m_type == VE_STREAMOUT_OVERFLOW_PREDICATE)
        desc.Query = D3D10_QUERY_SO_OVERFLOW_PREDICATE;
    else if (m_type == VE_VISIBILITY_PREDICATE)
        desc.Query = D3D10_QUERY_OCCLUSION_PREDICATE;
    else
    {
        LogError("Illegal predicate type???", __LINE__);
        return false;
    }
    desc.MiscFlags = m_hint ? (UINT)D3D10_QUERY_MISC_PREDICATEHINT : 0;
    ID3D10Device* device = VeD3D10Device::GetDevice();
    ID3D10Predicate* created = nullptr;
    if (!device || FAILED(device->CreatePredicate(&desc, &created)) || !created)
    {
        if (created)
            created->Release();
        LogError("Call to ID3D10Device::CreatePredicate() failed.", __LINE__);
        return false;
    }
    m_predicate = created;
    return true;
}

bool VeD3D10RenderingPredicate::Begin()
{
    if (!m_predicate)
        return false;
    m_predicate->Begin();
    return true;
}

bool VeD3D10RenderingPredicate::End()
{
    if (!m_predicate)
        return false;
    m_predicate->End();
    return true;
}

bool VeD3D10RenderingPredicate::CheckResult(bool* result)
{
    // The device returns no data for a hint predicate, so this is refused before the null test.
    if (m_hint)
    {
        LogError("Cannot use CheckResult() on a hint predicate under DX10.  If you need the results must use a "
                 "non-hint predicate.",
                 __LINE__);
        return false;
    }
    if (!m_predicate)
        return false;
    unsigned char value = 0;
    // DONOTFLUSH keeps a poll from submitting queued commands. S_FALSE means the device is not
    // finished, and result is then left untouched.
    HRESULT hr = m_predicate->GetData(&value, 1, D3D10_ASYNC_GETDATA_DONOTFLUSH);
    if (hr == S_FALSE)
        return false;
    // A failure ends the polling too: callers wait for true.
    if (FAILED(hr))
    {
        LogError("Error in VeD3D10RenderingPredicate::CheckResult()", __LINE__);
        value = 0;
    }
    if (result)
        *result = value != 0;
    return true;
}

bool VeD3D10RenderingPredicate::GetResultSynchronized()
{
    if (m_hint)
    {
        LogError("Cannot use GetResultSynchronized() on a hint predicate under DX10.  If you need the results must "
                 "use a non-hint predicate.",
                 __LINE__);
        return false;
    }
    if (!m_predicate)
        return false;
    unsigned char value = 0;
    HRESULT hr;
    // Flag 0 lets GetData flush the queued commands; otherwise End might stay unsubmitted and the
    // loop would wait on work not yet sent.
    do
        hr = m_predicate->GetData(&value, 1, 0);
    while (hr == S_FALSE);
    if (FAILED(hr))
    {
        LogError("Error in VeD3D10RenderingPredicate::GetResultSynchronized()", __LINE__);
        // The same false as a genuine false outcome; the log line tells them apart.
        return false;
    }
    return value != 0;
}
