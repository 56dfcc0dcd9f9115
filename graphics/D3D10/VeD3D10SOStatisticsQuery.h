#pragma once
// Stream-output statistics query on a Direct3D 10 query object.

#include <d3d10.h>
#include "graphics/D3D10/VeD3D10QueryObject.h"
#include "graphics/VeSOStatisticsQuery.h"

class VeD3D10SOStatisticsQuery : public VeSOStatisticsQuery
{
public:
    // Creates the device query; IsValid tells whether the device made it.
    VeD3D10SOStatisticsQuery();
    ~VeD3D10SOStatisticsQuery() override;

    bool Begin() override;
    bool End() override;
    bool CheckResult(uint32_t* primitivesWritten, uint32_t* storageNeeded) override;
    uint32_t GetNumPrimitivesWritten() override;
    uint32_t GetPrimitivesStorageNeeded() override;
    void GetSOStatisticsResults(uint32_t* primitivesWritten, uint32_t* storageNeeded) override;

    bool IsValid() const { return m_query.IsValid(); }
    ID3D10Query* GetD3D10Query() const { return m_query.Get(); }

private:
    VeD3D10SOStatisticsQuery(const VeD3D10SOStatisticsQuery&) = delete;
    VeD3D10SOStatisticsQuery& operator=(const VeD3D10SOStatisticsQuery&) = delete;

    // The blocking read; a failure is logged under the caller's name and
    // gives zeros.
    D3D10_QUERY_DATA_SO_STATISTICS WaitForResult(const char* caller);

    VeD3D10QueryObject m_query;
};
