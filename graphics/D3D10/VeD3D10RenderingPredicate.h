/*
 * Owns a single ID3D10Predicate from a successful Create until destruction, and lends it out
 * through the getter without adding a reference.
 */
#pragma once
// Rendering predicate on a Direct3D 10 predicate object.

#include <d3d10.h>
#include "graphics/VeRenderingPredicate.h"

class VeD3D10RenderingPredicate : public VeRenderingPredicate
{
public:
    VeD3D10RenderingPredicate(int32_t type, bool hint);
    ~VeD3D10RenderingPredicate() override;

    bool Begin() override;
    bool End() override;
    bool Create() override;
    bool CheckResult(bool* result) override;
    bool GetResultSynchronized() override;

    // Null until Create succeeds.
    ID3D10Predicate* GetD3D10Predicate() const { return m_predicate; }

private:
    // A copy would release the same interface a second time.
    VeD3D10RenderingPredicate(const VeD3D10RenderingPredicate&) = delete;
    VeD3D10RenderingPredicate& operator=(const VeD3D10RenderingPredicate&) = delete;

    // Null before Create, then an owned reference.
    ID3D10Predicate* m_predicate;
};
