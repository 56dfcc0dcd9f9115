#pragma once
// Glue of the core package where its Lua form differs from the engine's.

#include "foundation/VeVector.h"
#include "scene/VeArcBallCameraController.h"

namespace VeCoreLua
{

// Scripts give the orbit centre as a vector.
inline void SetLookAt(VeArcBallCameraController* self, const VeVector3& centre)
{
    self->SetLookAt(VePoint3(centre));
}

}  // namespace VeCoreLua
