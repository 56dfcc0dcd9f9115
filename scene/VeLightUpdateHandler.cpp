/*
 * Fills the buffers of effect parameters with light values. The factory registers itself for a
 * fixed list of names and turns a name, its data type and an optional "Name" annotation into a
 * handler whose kind says what to write. On each update the handler writes either one element, for
 * a light looked up by name, or an array for the lights that the table lists for the object being
 * drawn. Both forms share the same element writers, and the factory's type check is what makes the
 * layout they write fit the parameter.
 */
#include "scene/VeLightUpdateHandler.h"

#include <cmath>
#include <cstring>

#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffectManager.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeMatrix4.h"
#include "scene/VeCameraUpdateHandler.h"
#include "scene/VeLight.h"
#include "scene/VeLightManager.h"
#include "scene/VeObjectLightTable.h"
#include "scene/VeObjectManager.h"

namespace
{

// pi / 360: half a degree in radians.
const float kHalfDegree = 0.008726646f;

// Holds the named form of a kind; the array form is that number plus one. Names are compared
// whole, so a short and a long spelling of the same value each need a row, with the same kind in
// both.
struct AppUpdateName
{
    const char* name;
    int32_t kind; // the named kind (NumLights: 0)
    VeEffectParameter::ParameterDataType type;
    const char* typeError;
};

// In the order names are registered and compared.
const AppUpdateName kNames[] = {
    {"NumLights", VeLightUpdateHandler::NUM_LIGHTS, VeEffectParameter::INT,
     "Appupdate \"NumLights\" requires an integer effect parameter"},
    {"LightPosition", VeLightUpdateHandler::POSITION, VeEffectParameter::VECTOR,
     "Appupdate \"LightPosition\" requires a float vector effect parameter"},
    {"LightColor", VeLightUpdateHandler::COLOR, VeEffectParameter::VECTOR,
     "Appupdate \"LightColor\" requires a float vector effect parameter"},
    {"LightParams", VeLightUpdateHandler::PARAMS, VeEffectParameter::VECTOR,
     "Appupdate \"LightParams\" requires a float vector effect parameter"},
    {"LightDirection", VeLightUpdateHandler::DIRECTION, VeEffectParameter::VECTOR,
     "Appupdate \"LightDirection\" requires a float vector effect parameter"},
    {"LightConeAngles", VeLightUpdateHandler::CONE_ANGLES, VeEffectParameter::VECTOR,
     "Appupdate \"LightConeAngles\" requires a float vector effect parameter"},
    {"LightViewProjMatrix", VeLightUpdateHandler::VIEW_PROJ_MATRIX, VeEffectParameter::MATRIX,
     "Appupdate \"LightViewProjectionMatrix\" requires a float matrix effect parameter"},
    {"LightViewProjectionMatrix", VeLightUpdateHandler::VIEW_PROJ_MATRIX, VeEffectParameter::MATRIX,
     "Appupdate \"LightViewProjectionMatrix\" requires a float matrix effect parameter"},
    {"LightViewProjTexMatrix", VeLightUpdateHandler::VIEW_PROJ_TEXTURE_MATRIX, VeEffectParameter::MATRIX,
     "Appupdate \"LightViewProjTextureMatrix\" requires a float matrix effect parameter"},
    {"LightViewProjTextureMatrix", VeLightUpdateHandler::VIEW_PROJ_TEXTURE_MATRIX, VeEffectParameter::MATRIX,
     "Appupdate \"LightViewProjTextureMatrix\" requires a float matrix effect parameter"},
    {"LightViewMatrix", VeLightUpdateHandler::VIEW_MATRIX, VeEffectParameter::MATRIX,
     "Appupdate \"LightViewMatrix\" requires a float matrix effect parameter"},
    {"LightProjMatrix", VeLightUpdateHandler::PROJ_MATRIX, VeEffectParameter::MATRIX,
     "Appupdate \"LightProjectionMatrix\" requires a float matrix effect parameter"},
    {"LightProjectionMatrix", VeLightUpdateHandler::PROJ_MATRIX, VeEffectParameter::MATRIX,
     "Appupdate \"LightProjectionMatrix\" requires a float matrix effect parameter"},
};

void LogError(const VeString& text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

// The named kind of either form.
int32_t NamedKind(int32_t kind)
{
    // Kinds come in pairs, the odd number for the named form and the next even one for the array
    // form: 3 and 4 both give 3. NUM_LIGHTS has no pair and gives -1, which is no kind, so callers
    // must deal with it first.
    return kind % 2 == 1 ? kind : kind - 1;
}

bool IsMatrixKind(int32_t kind)
{
    // Relies on the matrix kinds being numbered after all vector kinds; a vector kind added behind
    // them would be sized and written as a matrix.
    return kind >= VeLightUpdateHandler::VIEW_PROJ_MATRIX;
}

void WriteVector(float* out, float x, float y, float z, float w)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

} // namespace

// The element count matters only to the array forms, and the light name only to the named ones.
VeLightUpdateHandler::VeLightUpdateHandler(int32_t kind, uint32_t elementCount, VeObjectLightTable* table,
                                           const VeString& lightName)
    : kind(kind), elementCount(elementCount), table(table), lightName(lightName)
{
}

VeLightUpdateHandler::~VeLightUpdateHandler() {}

namespace
{

// The element of a matrix value (the named kind) for light.
void WriteMatrixValue(int32_t value, const VeLight* light, float* out)
{
    const VeSpotLight* spot =
        light && light->GetType() == VeLight::SPOT_LIGHT ? static_cast<const VeSpotLight*>(light) : nullptr;
    // Only a spot light has these matrices; a missing light or one of another type gives the
    // identity. In the texture form the bias matrix stands on the left, so it acts on a column
    // vector after the view and projection.
    if (!spot)
        VeMatrix4::IDENTITY.GetAsArray(out);
    else if (value == VeLightUpdateHandler::VIEW_PROJ_MATRIX)
        spot->GetViewProjectionMatrix().GetAsArray(out);
    else if (value == VeLightUpdateHandler::VIEW_PROJ_TEXTURE_MATRIX)
        (VeTextureBiasMatrix() * spot->GetViewProjectionMatrix()).GetAsArray(out);
    else if (value == VeLightUpdateHandler::VIEW_MATRIX)
        spot->GetViewMatrix().GetAsArray(out);
    else
        spot->GetProjectionMatrix().GetAsArray(out);
}

// The element of a vector value (the named kind) for light. Inline: the
// per-object arrays write one per light.
inline __attribute__((always_inline)) void WriteVectorValue(int32_t value, const VeLight* light, float* out)
{
    // A missing light writes zeros, which makes its colour black. The position keeps w at 1, so
    // that it is still a point, the origin.
    if (!light)
    {
        WriteVector(out, 0, 0, 0, value == VeLightUpdateHandler::POSITION ? 1.0f : 0.0f);
        return;
    }
    const VeLight::LightType type = light->GetType();
    switch (value)
    {
    case VeLightUpdateHandler::COLOR:
    {
        const VeVector4& c = light->GetColor();
        const float i = light->GetIntensity();
        // The intensity scales all four components, w included: colour (0.5, 1, 0, 1) at intensity
        // 2 is written as (1, 2, 0, 2).
        WriteVector(out, c.x * i, c.y * i, c.z * i, c.w * i);
        break;
    }
    case VeLightUpdateHandler::POSITION:
    {
        // A directional light has no position and leaves the origin here.
        VePoint3 p(0, 0, 0);
        if (type == VeLight::POINT_LIGHT)
            p = static_cast<const VePointLight*>(light)->GetPosition();
        else if (type == VeLight::SPOT_LIGHT)
            p = static_cast<const VeSpotLight*>(light)->GetPosition();
        WriteVector(out, p.x, p.y, p.z, 1.0f);
        break;
    }
    case VeLightUpdateHandler::PARAMS:
        // Packs the type number, the falloff and two flags as floats: a spot light with falloff 2
        // that is diffuse but not specular gives (2, 2, 1, 0).
        WriteVector(out, (float)type, (float)light->GetFalloff(), light->IsDiffuse() ? 1.0f : 0.0f,
                    light->IsSpecular() ? 1.0f : 0.0f);
        break;
    case VeLightUpdateHandler::DIRECTION:
    {
        // A point light has no direction and leaves the zero vector, so a reader must not
        // normalise it unchecked. With w at 0 a translation does not move the value.
        VeVector3 d(0, 0, 0);
        if (type == VeLight::DIRECTIONAL_LIGHT)
            d = static_cast<const VeDirectionalLight*>(light)->GetDirection();
        else if (type == VeLight::SPOT_LIGHT)
            d = static_cast<const VeSpotLight*>(light)->GetDirection();
        WriteVector(out, d.x, d.y, d.z, 0.0f);
        break;
    }
    default: // CONE_ANGLES
        if (type == VeLight::SPOT_LIGHT)
        {
            const VeSpotLight* spot = static_cast<const VeSpotLight*>(light);
            // The light stores full angles in degrees; one factor both halves them and converts to
            // radians. A cone of 60 becomes cos 30 = 0.866 and a hot spot of 40 becomes cos 20 =
            // 0.940, so the narrower angle has the larger number. Cosines can be compared directly
            // with the dot product of two unit vectors.
            WriteVector(out, cosf(spot->GetConeAngle() * kHalfDegree), cosf(spot->GetHotSpotAngle() * kHalfDegree),
                        spot->GetDropOff(), 0.0f);
        }
        else
            WriteVector(out, 0, 0, 0, 0);
        break;
    }
}

typedef VeObjectLightTable::LightList::Node LightNode;

// The elements of n lights from node on, the value fixed, so that the
// choice of value is made once per array.
template <int32_t Value> void WriteVectorRun(const LightNode* node, uint32_t n, float* out)
{
    // The list must hold at least n nodes, as the links are followed without a test for null. With
    // n at 0 the node is not touched and may be null.
    for (uint32_t i = 0; i < n; ++i, node = node->next)
        WriteVectorValue(Value, node->value, out + (size_t)i * 4);
}

// Turns the runtime value into a template argument, so the switch inside the inlined writer can be
// settled at compile time. A new vector kind needs a case here and in WriteVectorValue, or both
// will treat it as cone angles.
void WriteVectorArray(int32_t value, const LightNode* node, uint32_t n, float* out)
{
    switch (value)
    {
    case VeLightUpdateHandler::COLOR:
        return WriteVectorRun<VeLightUpdateHandler::COLOR>(node, n, out);
    case VeLightUpdateHandler::POSITION:
        return WriteVectorRun<VeLightUpdateHandler::POSITION>(node, n, out);
    case VeLightUpdateHandler::PARAMS:
        return WriteVectorRun<VeLightUpdateHandler::PARAMS>(node, n, out);
    case VeLightUpdateHandler::DIRECTION:
        return WriteVectorRun<VeLightUpdateHandler::DIRECTION>(node, n, out);
    default:
        return WriteVectorRun<VeLightUpdateHandler::CONE_ANGLES>(node, n, out);
    }
}

} // namespace

// Takes either form of a kind and writes 16 floats for a matrix or 4 for a vector. The size of the
// buffer is not checked, so the caller must provide the room. NUM_LIGHTS must not be passed: it
// would be written as cone angles.
void VeLightUpdateHandler::WriteElement(int32_t kind, const VeLight* light, float* out)
{
    const int32_t value = NamedKind(kind);
    if (IsMatrixKind(value))
        WriteMatrixValue(value, light, out);
    else
        WriteVectorValue(value, light, out);
}

bool VeLightUpdateHandler::Update(void* buffer, uint32_t byteSize)
{
    if (kind < 0 || kind >= NUM_KINDS)
        return false;

    const bool named = kind % 2 == 1;
    // An integer takes 4 bytes, a matrix of 16 floats 64 and a vector of 4 floats 16. NUM_LIGHTS
    // is tested first because NamedKind has no answer for it.
    const uint32_t elementBytes = kind == NUM_LIGHTS ? 4u : IsMatrixKind(NamedKind(kind)) ? 64u : 16u;
    // The product is taken in 64 bits. In 32 bits, 67108864 matrices of 64 bytes would wrap to 0
    // and pass the size test below.
    const uint64_t needed = kind == NUM_LIGHTS || named ? elementBytes : (uint64_t)elementBytes * elementCount;
    // Tested before the first write, so a refused buffer keeps its contents.
    if (needed > byteSize)
    {
        LogError(VeString().Format("Light app-update given a buffer of %u bytes where it writes %llu", byteSize,
                                   (unsigned long long)needed),
                 __LINE__);
        return false;
    }

    float* out = static_cast<float*>(buffer);
    if (named)
    {
        // The light is looked up at each update instead of being kept, so one created after the
        // effect is found and no pointer outlives the manager. Asking HasInstance first keeps an
        // update from creating a manager. An unknown name still succeeds and writes the values for
        // a missing light.
        const VeLight* light = VeLightManager::HasInstance() ? VeLightManager::GetPtr()->GetLightByName(lightName)
                                                             : nullptr;
        WriteElement(kind, light, out);
        return true;
    }

    // The lights of the object being drawn; a table's entry is made on
    // first use.
    const VeObject* object = VeObjectManager::HasInstance() ? VeObjectManager::GetPtr()->GetCurrentObject() : nullptr;
    // Without a table the object counts as unlit: the count is 0 and array elements become zero.
    const VeObjectLightTable::LightList* lights = table ? &table->GetLights(object) : nullptr;
    const uint32_t count = lights ? lights->GetCount() : 0;
    if (kind == NUM_LIGHTS)
    {
        // The count covers every light in the list and is not limited to the length of an array
        // parameter, which this handler does not know. It is copied as bytes because the parameter
        // is an integer, not a float.
        const int32_t value = (int32_t)count;
        memcpy(buffer, &value, 4);
        return true;
    }

    const int32_t value = NamedKind(kind);
    // Lights beyond the array are dropped from the end of the list: with 6 lights and 4 elements
    // the first 4 are written.
    const uint32_t n = count < elementCount ? count : elementCount;
    const LightNode* node = lights ? lights->GetFirst() : nullptr;
    if (IsMatrixKind(value))
        for (uint32_t i = 0; i < n; ++i, node = node->next)
            WriteMatrixValue(value, node->value, out + (size_t)i * 16);
    else
        WriteVectorArray(value, node, n, out);
    const uint32_t written = n;
    // Clears the unused tail so that lights of an object drawn earlier do not remain. With 3
    // lights in an array of 8 vectors it starts 12 floats in and clears 5 * 16 = 80 bytes. These
    // elements are all zero, unlike those of a missing named light, which may be an identity
    // matrix or a position with w at 1.
    memset(out + (size_t)written * (elementBytes / 4), 0, (size_t)(elementCount - written) * elementBytes);
    return true;
}

// Construction registers nothing; RegisterAppUpdates has to be called before effects can reach
// this factory.
VeLightUpdateHandlerFactory::VeLightUpdateHandlerFactory(VeObjectLightTable* table) : table(table) {}

VeLightUpdateHandlerFactory::~VeLightUpdateHandlerFactory()
{
    // The effect manager must not keep a factory that is about to die.
    if (VeEffectManager::HasInstance())
        VeEffectManager::GetPtr()->UnregisterUpdateHandlerFactory(this);
}

// The same factory is entered under every name, so CreateUpdateHandler has to tell them apart
// again by name.
void VeLightUpdateHandlerFactory::RegisterAppUpdates()
{
    VeEffectManager* effects = VeEffectManager::GetPtr();
    for (const AppUpdateName& entry : kNames)
        effects->RegisterUpdateHandlerFactory(entry.name, this);
}

// Failure is reported as an empty handle after a logged error, so the caller must test the result.
VeUpdateHandlerPtr VeLightUpdateHandlerFactory::CreateUpdateHandler(const VeString& appUpdateName,
                                                                    VeEffectParameter::ParameterDataType dataType,
                                                                    uint32_t arraySize,
                                                                    const VeAnnotationMap* annotations)
{
    const AppUpdateName* entry = nullptr;
    for (const AppUpdateName& candidate : kNames)
        if (appUpdateName.Compare(candidate.name, true) == 0)
        {
            entry = &candidate;
            break;
        }
    if (!entry)
    {
        LogError("Unsupported light Appupdate type", __LINE__);
        return VeUpdateHandlerPtr();
    }
    // Update checks only the size of its buffer, so this is the one place where a parameter of the
    // wrong type is turned away.
    if (dataType != entry->type)
    {
        LogError(entry->typeError, __LINE__);
        return VeUpdateHandlerPtr();
    }

    int32_t kind = entry->kind;
    VeString lightName;
    // The light count belongs to the object being drawn, so a "Name" annotation on it is not read.
    if (kind != VeLightUpdateHandler::NUM_LIGHTS)
    {
        // The marker string stands for an absent annotation, and a null annotation map takes the
        // same path. With "Name" set to "lamp", LightColor keeps the COLOR kind and looks up that
        // light; without it the kind becomes COLOR + 1, the array form.
        const VeString name = annotations ? annotations->GetString("Name", "__NONE__") : VeString("__NONE__");
        if (name.Compare("__NONE__", true) != 0)
            lightName = name;
        else
            kind += 1;
    }
    return VeUpdateHandlerPtr(new VeLightUpdateHandler(kind, arraySize, table, lightName));
}
