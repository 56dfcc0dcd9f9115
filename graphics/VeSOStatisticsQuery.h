#pragma once
// Stream-output statistics between Begin and End: the primitives written and
// the storage the primitives would have needed. Made by the render manager
// and owned by the caller, who deletes it.

#include <cstdint>

class VeSOStatisticsQuery
{
public:
    virtual ~VeSOStatisticsQuery() {}
    virtual bool Begin() = 0;
    virtual bool End() = 0;
    // Without waiting: false while the result is not ready, otherwise true
    // with the values in the outputs that are given.
    virtual bool CheckResult(uint32_t* primitivesWritten, uint32_t* storageNeeded) = 0;
    // These wait for the result.
    virtual uint32_t GetNumPrimitivesWritten() = 0;
    virtual uint32_t GetPrimitivesStorageNeeded() = 0;
    virtual void GetSOStatisticsResults(uint32_t* primitivesWritten, uint32_t* storageNeeded) = 0;
};
