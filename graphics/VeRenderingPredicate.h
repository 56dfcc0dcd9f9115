#pragma once
// A predicate that lets the GPU skip draws by an earlier visibility or
// stream-output overflow result. A hint predicate may be ignored by the GPU
// and its result cannot be read. Made by the render manager (which calls
// Create) and owned by the caller, who deletes it.

#include <cstdint>

enum VePredicateType
{
    VE_STREAMOUT_OVERFLOW_PREDICATE = 0,
    VE_VISIBILITY_PREDICATE = 1
};

class VeRenderingPredicate
{
public:
    VeRenderingPredicate(int32_t type, bool hint) : m_hint(hint), m_type(type) {}
    virtual ~VeRenderingPredicate() {}
    virtual bool Begin() = 0;
    virtual bool End() = 0;
    virtual bool Create() = 0;
    // Without waiting: false while the result is not ready, otherwise true
    // with the result in result when given.
    virtual bool CheckResult(bool* result) = 0;
    // Waits for the result.
    virtual bool GetResultSynchronized() = 0;

    bool IsPredicateHint() const { return m_hint; }
    // A VePredicateType value.
    int32_t GetPredicateType() const { return m_type; }

protected:
    bool m_hint;
    int32_t m_type;
};
