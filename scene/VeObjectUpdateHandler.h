#pragma once
// Fills an effect parameter with the bone matrices of the object being drawn
// (the object manager's current object): this frame's or the last frame's,
// as matrices, as three float4 rows per bone, or inverse-transposed. It
// keeps no state besides its kind: every parameter of one app-update name
// shares one handler.

#include <cstdint>

#include "EffectManager/VeUpdateHandler.h"

class VeObject;

class VeObjectUpdateHandler : public VeUpdateHandler
{
public:
    enum Kind
    {
        BONES = 0,                              // "Bones"
        BONES_4X3 = 1,                          // "Bones4x3"
        BONES_INVERSE_TRANSPOSE = 2,            // "BonesInverseTranspose"
        LAST_FRAME_BONES = 4,                   // "LastFrameBones"
        LAST_FRAME_BONES_4X3 = 5,               // "LastFrameBones4x3"
        LAST_FRAME_BONES_INVERSE_TRANSPOSE = 6  // "LastFrameBonesInverseTranspose"
    };

    VeObjectUpdateHandler(int32_t kind, bool is4x3) : kind(kind), is4x3(is4x3) {}

    bool Update(void* buffer, uint32_t byteSize) override;

    int32_t GetKind() const { return kind; }
    bool Is4x3() const { return is4x3; }

private:
    bool WriteBones(void* buffer, uint32_t byteSize, bool lastFrame, bool use4x3, VeObject* object) const;
    bool WriteInverseTransposeBones(void* buffer, uint32_t byteSize, bool lastFrame, VeObject* object) const;

    int32_t kind;
    bool is4x3;
};
