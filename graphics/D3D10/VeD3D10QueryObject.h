#pragma once
// The device query behind the engine's query wrappers: made on the current
// device, begun, ended and read, either once without flushing or by waiting.

#include <d3d10.h>

class VeD3D10QueryObject
{
public:
    // Null (IsValid false) when there is no device or it refuses the query.
    explicit VeD3D10QueryObject(D3D10_QUERY kind);
    ~VeD3D10QueryObject();

    // False when there is no query.
    bool Begin();
    bool End();
    // One read without flushing into size bytes at data: false while the
    // result is pending or when there is no query. A failed read ends the
    // polling too: it is logged under caller's name and gives zeros.
    bool Poll(void* data, UINT size, const char* caller);
    // Waits for the result; a failure is logged as above and gives zeros.
    // False, leaving data alone, when there is no query.
    bool Wait(void* data, UINT size, const char* caller);

    bool IsValid() const { return m_query != nullptr; }
    ID3D10Query* Get() const { return m_query; }

private:
    VeD3D10QueryObject(const VeD3D10QueryObject&) = delete;
    VeD3D10QueryObject& operator=(const VeD3D10QueryObject&) = delete;

    ID3D10Query* m_query;
};
