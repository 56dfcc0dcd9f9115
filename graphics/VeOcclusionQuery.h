#pragma once
// Counts the samples that pass the depth test between Begin and End. Made by
// the render manager and owned by the caller, who deletes it.

#include <cstdint>

class VeOcclusionQuery
{
public:
    virtual ~VeOcclusionQuery() {}
    virtual bool Begin() = 0;
    virtual bool End() = 0;
    // Without waiting: false while the result is not ready (samples is left
    // as it is), otherwise true with the count in samples when given.
    virtual bool CheckResult(uint32_t* samples) = 0;
    // Waits for the result.
    virtual uint32_t GetResultSynchronized() = 0;
};
