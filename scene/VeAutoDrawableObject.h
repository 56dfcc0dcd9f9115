#pragma once
// The interface of things drawn from stream-output data whose vertex count
// only the GPU knows (model chunks and animated models).
//
// As with VeDrawableObject, the destructor is protected and not virtual:
// objects are destroyed through another base or their own class.

#include <cstdint>

#include "foundation/VeString.h"

class VeAutoDrawableObject
{
public:
    virtual bool DrawAuto(const VeString& technique) = 0;
    // primitiveType is one of the render manager's primitive types
    // (POINT_LIST 0 to TRIANGLE_STRIP_ADJ 8).
    virtual bool DrawAuto(uint32_t primitiveType, const VeString& technique) = 0;
    virtual bool DrawIndexedTessellated(const VeString& technique, float tessellationFactor) = 0;

protected:
    VeAutoDrawableObject() {}
    VeAutoDrawableObject(const VeAutoDrawableObject&) = default;
    VeAutoDrawableObject& operator=(const VeAutoDrawableObject&) = default;
    ~VeAutoDrawableObject() {}
};
