#pragma once
// The interface of everything that draws itself with an effect. It has no
// virtual destructor: objects are deleted through another base or their own
// class, so deleting through this interface does not compile.

#include <cstdint>

#include "foundation/VeString.h"

class VeDrawableObject
{
public:
    // Draws with the first technique of the object's effect that carries one
    // of the properties, tried in the order given.
    virtual bool Draw(uint32_t count, const VeString* techniqueProperties) = 0;
    // Draws with the named technique.
    virtual bool Draw(const VeString& technique) = 0;
    // Draws with the object's default technique.
    virtual bool Draw() = 0;
    virtual bool DrawIndexedTessellated(const VeString& technique, float tessellationFactor) = 0;
    // Whether Draw (count, properties) would find a technique.
    virtual bool HasMatchingTechnique(uint32_t count, const VeString* techniqueProperties) = 0;

protected:
    ~VeDrawableObject() {}
};
