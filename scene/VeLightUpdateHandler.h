#pragma once
// Light app-updates: effect parameters filled from lights. A named handler
// ("Name" annotation) writes one value of the light of that name, looked up
// at every update; a per-object handler writes an array with the values of
// the lights that the object-light table lists for the object being drawn
// (the object manager's current object), zeros after the last light.
// "NumLights" writes how many lights that object has.

#include <cstdint>

#include "EffectManager/VeUpdateHandler.h"
#include "EffectManager/VeUpdateHandlerFactory.h"
#include "foundation/VeString.h"

class VeLight;
class VeObjectLightTable;

class VeLightUpdateHandler : public VeUpdateHandler
{
public:
    // Kind 0 is "NumLights"; then each value has a named (odd) and a
    // per-object (even) kind.
    enum Kind
    {
        NUM_LIGHTS = 0,
        POSITION = 1,
        COLOR = 3,
        PARAMS = 5,
        DIRECTION = 7,
        CONE_ANGLES = 9,
        VIEW_PROJ_MATRIX = 11,
        VIEW_PROJ_TEXTURE_MATRIX = 13,
        VIEW_MATRIX = 15,
        PROJ_MATRIX = 17,
        NUM_KINDS = 19
    };

    // table is not owned and may be null (every object then has no light).
    VeLightUpdateHandler(int32_t kind, uint32_t elementCount, VeObjectLightTable* table, const VeString& lightName);
    ~VeLightUpdateHandler() override;

    // False, writing nothing, for a kind outside the table or a buffer
    // smaller than what the kind writes (an error names both sizes).
    bool Update(void* buffer, uint32_t byteSize) override;

    int32_t GetKind() const { return kind; }
    uint32_t GetElementCount() const { return elementCount; }
    const VeString& GetLightName() const { return lightName; }

    // One element of a value kind for light (null: no light): 4 floats, or
    // 16 for the matrix kinds.
    static void WriteElement(int32_t kind, const VeLight* light, float* out);

private:
    int32_t kind;
    uint32_t elementCount;
    VeObjectLightTable* table;
    VeString lightName;
};

class VeLightUpdateHandlerFactory : public VeUpdateHandlerFactory
{
public:
    // table: the lights of each object, not owned; it must outlive the
    // handlers.
    explicit VeLightUpdateHandlerFactory(VeObjectLightTable* table);
    ~VeLightUpdateHandlerFactory() override;

    VeUpdateHandlerPtr CreateUpdateHandler(const VeString& appUpdateName,
                                           VeEffectParameter::ParameterDataType dataType, uint32_t arraySize,
                                           const VeAnnotationMap* annotations) override;

    // Registers this factory with the effect manager under the thirteen
    // light app-update names.
    void RegisterAppUpdates();

    VeObjectLightTable* GetObjectLightTable() const { return table; }

private:
    VeObjectLightTable* table;
};
