#pragma once
// Helpers that binders, models and the effect builder share: the sampling
// view of a texture suited to a slot, and the choice of a slot's binder.

#include "graphics/VeGPUResourceView.h"

class VeGPUResource;
class VeTextureSlot;

// A view of all mips of the texture, in its sampling format, of the kind the
// slot's type takes (a cube in a 2D slot is six 2D slices); empty after an
// error when the texture does not suit the slot, and empty without a message
// for a slot type outside the table.
VeGPUSamplingResourceViewPtr CreateTextureSlotView(VeTextureSlot* slot, VeGPUResource* texture);

// Gives a newly declared slot the binder that its "BindRT" annotation (a
// dotted path) asks for: the factory of that exact binder type, else the
// default factory. No annotation: no binder.
void ChooseTextureSlotBinder(VeTextureSlot* slot);
