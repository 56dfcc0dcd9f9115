#pragma once
// Glue of the Lua package objects, included only by its generated source.
//
// The table forms of Draw and HasMatchingTechnique test the count and every
// entry before anything is allocated. The raw key forms read and write only
// memory whose size is known to hold the curve's value: a math object or a
// live exposed block (a memory buffer's, an effect parameter's, a key's from
// GetKeyData). The number and boolean key forms refuse curves whose values
// are larger than theirs. A bone given to a skeleton is the skeleton's from
// then on.

#include "foundation/VeToluaSupport.h"

#include "foundation/VeArray.h"
#include "foundation/VeFile.h"
#include "foundation/VeFrustum.h"
#include "foundation/VeBoundingVolume.h"
#include "foundation/VeMatrix4.h"
#include "foundation/VeQuat.h"
#include "foundation/VeString.h"
#include "foundation/VeVector.h"
#include "ParticleSystem/VeParticleBufferManager.h"
#include "ParticleSystem/VeParticleGroup.h"
#include "scene/VeAnimatedModel.h"
#include "scene/VeAnimationCurve.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeAutoDrawableObject.h"
#include "scene/VeBoundingVolumeVisualizer.h"
#include "scene/VeBox.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraController.h"
#include "scene/VeCameraManager.h"
#include "scene/VeDrawableObject.h"
#include "scene/VeFlypathCameraController.h"
#include "scene/VeKeyframeCurve.h"
#include "scene/VeModel.h"
#include "scene/VeObject.h"
#include "scene/VeObjectManager.h"
#include "scene/VeQuad.h"
#include "scene/VeSkeleton.h"
#include "scene/VeSphere.h"

#include <cstdint>

// The technique names of a table form: count strings, owned.
struct VeTechniqueNames
{
    VeTechniqueNames() : names(nullptr), count(0) {}
    VeTechniqueNames(VeString* names, uint32_t count) : names(names), count(count) {}
    VeTechniqueNames(VeTechniqueNames&& other) noexcept : names(other.names), count(other.count)
    {
        other.names = nullptr;
        other.count = 0;
    }
    ~VeTechniqueNames() { delete[] names; }
    VeTechniqueNames(const VeTechniqueNames&) = delete;
    VeTechniqueNames& operator=(const VeTechniqueNames&) = delete;

    VeString* names;
    uint32_t count;
};

// The test of a table form's names at lo: the argument before is the count,
// which must not be negative, and entries 1 to count must be strings or
// numbers. Allocates nothing.
int tolua_istechniquenames(lua_State* L, int lo, int def, tolua_Error* err);
// The names of a table that passed the test.
VeTechniqueNames tolua_totechniquenames(lua_State* L, int lo, int def);

// An animated model made by a script holds the Lua value of its animation
// set (VeToluaHold): the model keeps only a pointer to the set.
template <>
struct VeToluaLifetime<VeAnimatedModel>
{
    static VeAnimatedModel* New(lua_State* L, const VeString& name, VeModel* model, VeAnimationSet* animationSet);
    static void Delete(lua_State*, VeAnimatedModel* object) { delete object; }
};

namespace VeObjectsLua
{
// Declares every type name the package's classes may meet.
void DeclareTypeNames(lua_State* L);
// Collectors for Lua-owned copies of types that no package registers as a
// class (they get no class table and no members).
void RegisterValueCollectors(lua_State* L);

bool Draw(VeDrawableObject* self, int32_t count, const VeTechniqueNames& names);
bool HasMatchingTechnique(VeDrawableObject* self, int32_t count, const VeTechniqueNames& names);
VeObjectType GetObjectType(const VeObject* self);

// The manager's group (none for null); a buffer manager the script holds is
// kept alive by the group, whose buffers live in it.
VeParticleGroup* CreateParticleGroup(VeObjectManager* self, VeString& name, VeString& particleFile,
                                     VeString& animationFile, VeParticleBufferManager* bufferManager, lua_State* L);

// The number-and-name forms of the debug shapes and the quad: an array of
// exactly that one name, the count clamped to 1 (0 for a count below 1).
bool Draw(VeDrawableObject* self, int32_t count, VeString& technique);
bool HasMatchingTechnique(VeDrawableObject* self, int32_t count, VeString& technique);
// Lua's argument order (minimum, maximum, transform) for the engine's
// (transform, minimum, maximum).
void SetBoundingBoxTransform(VeBox* self, const VePoint3& minimum, const VePoint3& maximum,
                             const VeMatrix4& transform);
// The visualizer's forms without a colour draw white.
void DrawBoundingBox(const VeBoundingVolumeVisualizer* self, const VeBoundingBox& box);
void DrawTransformedBoundingBox(const VeBoundingVolumeVisualizer* self, const VeBoundingBox& box,
                                const VeMatrix4& transform);
void DrawBoundingSphere(const VeBoundingVolumeVisualizer* self, const VeBoundingSphere& sphere);

VeStringList GetAllCurveNames(const VeAnimationSet* self, lua_State* L);

void AddKey(VeKeyframeCurve* self, float time, lua_Object value, lua_State* L);
void AddKey(VeKeyframeCurve* self, float time, float value, lua_State* L);
void AddKey(VeKeyframeCurve* self, float time, bool value, lua_State* L);
// Records the key's value as an exposed block; nil (after the curve's
// error) for an index out of range.
void* GetKeyData(const VeKeyframeCurve* self, uint32_t index);
void GetKeyValueRaw(const VeKeyframeCurve* self, uint32_t index, lua_Object value, lua_State* L);

VeSkeleton* ConstructFromFile(VeFile* file, lua_State* L);
bool SaveToFile(const VeSkeleton* self, VeFile* file, lua_State* L);
void AddBone(VeSkeleton* self, VeBone* bone, VeString& parentName, lua_State* L);
}  // namespace VeObjectsLua
