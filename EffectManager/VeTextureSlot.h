#pragma once
// A texture declaration of an effect: a named place into which drawing code,
// a texture-slot binder or a script puts a sampling view of a GPU texture.
// Passes bind the slot's view to every shader stage that uses the texture.

#include <cstdint>

#include "EffectManager/VeTextureSlotBinder.h"
#include "foundation/VeString.h"
#include "graphics/VeGPUResourceView.h"

class VeAnnotationMap;

class VeTextureSlot
{
public:
    // A fixed underlying type: every number is a value (those outside 0-3
    // get no view).
    enum TextureType : int32_t
    {
        TEXTURE2D = 0,
        TEXTURE3D = 1,
        TEXTURECUBE = 2,
        TEXTURE2DARRAY = 3
    };

    // Takes ownership of annotations (may be null); no view, no binder.
    VeTextureSlot(const VeString& name, TextureType type, VeAnnotationMap* annotations);
    virtual ~VeTextureSlot();

    const VeString& GetName() const { return name; }
    TextureType GetTextureType() const { return type; }
    VeAnnotationMap* GetAnnotations() const { return annotations; }

    // The bound view; an empty pointer unbinds.
    VeGPUSamplingResourceViewPtr GetBoundTexture() const { return boundTexture; }
    void SetBoundTexture(const VeGPUSamplingResourceViewPtr& view) { boundTexture = view; }
    // The binder run at every begin of the effect; an empty pointer removes it.
    VeTextureSlotBinderPtr GetBinder() const { return binder; }
    void SetBinder(const VeTextureSlotBinderPtr& newBinder) { binder = newBinder; }

private:
    VeTextureSlot(const VeTextureSlot&) = delete;
    VeTextureSlot& operator=(const VeTextureSlot&) = delete;

    VeString name;
    TextureType type;
    VeAnnotationMap* annotations;
    VeGPUSamplingResourceViewPtr boundTexture;
    VeTextureSlotBinderPtr binder;
};
