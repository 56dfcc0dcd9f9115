#pragma once
// The factories registered with the effect manager under app-update names.
// A factory is owned by whoever registers it; the effect system never
// deletes one, but owners may delete theirs through this interface.

#include <cstdint>

#include "EffectManager/VeEffectParameter.h"
#include "EffectManager/VeUpdateHandler.h"
#include "foundation/VeString.h"

class VeAnnotationMap;

class VeUpdateHandlerFactory
{
public:
    virtual ~VeUpdateHandlerFactory() {}
    // The handler for a parameter whose "AppUpdate" annotation is
    // appUpdateName; annotations is the parameter's whole map (may be null).
    // Empty after logging why when the parameter does not qualify.
    virtual VeUpdateHandlerPtr CreateUpdateHandler(const VeString& appUpdateName,
                                                   VeEffectParameter::ParameterDataType dataType,
                                                   uint32_t arraySize, const VeAnnotationMap* annotations) = 0;
};
