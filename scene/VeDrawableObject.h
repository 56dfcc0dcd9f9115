#pragma once
// The interface of everything that draws itself with an effect: model
// chunks, animated models, particle groups and systems, the debug
// primitives, the screen quad and movies. Scripts call these operations
// through the Lua binding of the same names.
//
// There is no virtual destructor: an object is destroyed through another of
// its bases or its own class. The destructor is protected so that deleting
// through this interface does not compile.

#include <cstdint>

#include "foundation/VeString.h"

class VeDrawableObject
{
public:
    // Draws with the first technique of the object's effect that carries
    // one of the count technique properties, tried in the order given.
    virtual bool Draw(uint32_t count, const VeString* techniqueProperties) = 0;
    // Draws with the named technique.
    virtual bool Draw(const VeString& technique) = 0;
    // Draws with the implementation's default technique.
    virtual bool Draw() = 0;
    virtual bool DrawIndexedTessellated(const VeString& technique, float tessellationFactor) = 0;
    // Whether the first Draw would find a technique.
    virtual bool HasMatchingTechnique(uint32_t count, const VeString* techniqueProperties) = 0;

protected:
    VeDrawableObject() {}
    VeDrawableObject(const VeDrawableObject&) = default;
    VeDrawableObject& operator=(const VeDrawableObject&) = default;
    ~VeDrawableObject() {}
};
