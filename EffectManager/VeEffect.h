#pragma once
// A loaded effect. The effect manager hands effects out as
// VeCountedPtr<VeEffect> and names itself the handles' owner
// (VeSharedObjectOwner<VeEffect>): when a release leaves only the manager's
// own count, the manager may drop the effect from its cache. The last release
// deletes the effect through its virtual destructor.

#include "foundation/VeCountedPtr.h"

class VeEffect
{
public:
    virtual ~VeEffect() {}
};
