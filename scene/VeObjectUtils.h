#pragma once
// Helpers that turn object-archive items into GPU resources.

#include "foundation/VeCountedPtr.h"
#include "foundation/VeString.h"
#include "graphics/VeGPUTexture.h"

class VeArchive;
class VeModelDataManifestEntry;

class VeObjectUtils
{
public:
    // The GPU texture of a texture item. A texture registered under the
    // entry's manifest digest is shared without loading the item; otherwise
    // the item is loaded and made into a static shader-resource texture named
    // prefix + "::" + item name (prefix + ":::::" + item name when that is
    // taken) with the digest as content key. Empty after logging.
    static VeGPUTexturePtr CreateGPUTexture(VeModelDataManifestEntry* entry, const VeString& prefix,
                                            VeArchive* archive);
};
