#pragma once
// Occlusion query on a Direct3D 10 occlusion query object.

#include <d3d10.h>
#include "graphics/D3D10/VeD3D10QueryObject.h"
#include "graphics/VeOcclusionQuery.h"

class VeD3D10OcclusionQuery : public VeOcclusionQuery
{
public:
    // Creates the device query; IsValid tells whether the device made it.
    VeD3D10OcclusionQuery();
    ~VeD3D10OcclusionQuery() override;

    bool Begin() override;
    bool End() override;
    bool CheckResult(uint32_t* samples) override;
    uint32_t GetResultSynchronized() override;

    bool IsValid() const { return m_query.IsValid(); }
    ID3D10Query* GetD3D10Query() const { return m_query.Get(); }

private:
    VeD3D10OcclusionQuery(const VeD3D10OcclusionQuery&) = delete;
    VeD3D10OcclusionQuery& operator=(const VeD3D10OcclusionQuery&) = delete;

    VeD3D10QueryObject m_query;
};
