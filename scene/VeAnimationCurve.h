#pragma once
// A typed animation curve evaluated by time. Curves are shared as
// VeCountedPtr<VeAnimationCurve> without an owner; the last release deletes
// the curve through its virtual destructor.

#include "foundation/VeCountedPtr.h"

class VeAnimationCurve
{
public:
    virtual ~VeAnimationCurve() {}
};
