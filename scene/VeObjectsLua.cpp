/*
 * Adapts calls from Lua scripts to the engine's scene classes where argument forms, sizes or
 * ownership differ. In the table forms a test first proves the count and the entries, then the
 * names are copied into an owned array that lasts for the engine call. The raw key forms pass
 * their Lua value through RawMemory, which gives an address with a byte size, and compare that
 * size with the curve's value size before any byte is read or written. Where an engine object
 * keeps a bare pointer to something the script holds, the glue ties the two lifetimes together or
 * takes the object away from Lua.
 */
#include "scene/VeObjectsLua.h"

#include "EffectManager/VeEffectsLua.h"
#include "foundation/VeMemoryBuffer.h"

#include <cstring>
#include <new>

namespace
{

// The count argument of a table form, narrowed as the generated code
// narrows it.
int32_t CountBefore(lua_State* L, int lo)
{
    // The count sits one stack place below the table. A value that is no number reads as 0 here,
    // so HasNames tests the argument's type separately.
    return (int32_t)VeToluaTruncate(lua_tonumber(L, lo - 1));
}

// Entries 1 to count of the table at lo, each a string or a number.
bool HasNames(lua_State* L, int lo, int32_t count)
{
    // A number written as a string, such as "3", also passes as the count.
    if (count < 0 || lo < 2 || !lua_isnumber(L, lo - 1) || !lua_istable(L, lo))
        return false;
    // The count decides how far the table is read, not the table's own length. With a count of 3
    // and two names, entry 3 is nil and the test fails; with a count of 0 any table passes.
    for (int32_t i = 1; i <= count; ++i)
    {
        lua_rawgeti(L, lo, i);
        // The type is noted before the pop, so the stack is level again on both ways out of the
        // loop.
        const int type = lua_type(L, -1);
        lua_pop(L, 1);
        if (type != LUA_TSTRING && type != LUA_TNUMBER)
            return false;
    }
    return true;
}

// Where a raw key form's value lives and how many bytes it holds there; a
// math object of the binding (source: const ones too) or a live exposed
// block.
struct Memory
{
    // Null whenever the value is refused, with a size of -1 or another negative number beside it.
    void* data;
    int size;
};

// Turns the Lua value at lo into an address and a size. With writable set, only the type names
// without const are tried, so a const object is refused as a destination.
Memory RawMemory(lua_State* L, int lo, bool writable)
{
    if (lua_islightuserdata(L, lo))
    {
        // A light userdata is a bare address without type or size. It counts only if one of the
        // two lookups knows it as the address of a block; a negative size from both leaves the
        // data null, and the callers refuse it.
        void* data = lua_touserdata(L, lo);
        int size = VeMemoryBuffer::FindExposedData(data);
        if (size < 0)
            size = VeEffectsLua::FindParameterBlock(data);
        return Memory{size < 0 ? nullptr : data, size};
    }
    struct MathType
    {
        const char* name;
        const char* constName;
        int size;
    };
    // The sizes come from sizeof, so the callers' comparison follows the real layout of each type.
    // A type missing from this table is refused, even when it is a valid userdata.
    static const MathType types[] = {
        {"VeVector2", "const VeVector2", (int)sizeof(VeVector2)},
        {"VeVector3", "const VeVector3", (int)sizeof(VeVector3)},
        {"VeVector4", "const VeVector4", (int)sizeof(VeVector4)},
        {"VePoint3", "const VePoint3", (int)sizeof(VePoint3)},
        {"VeQuat", "const VeQuat", (int)sizeof(VeQuat)},
        {"VeMatrix4", "const VeMatrix4", (int)sizeof(VeMatrix4)},
    };
    if (lua_type(L, lo) == LUA_TUSERDATA)
    {
        for (const MathType& type : types)
        {
            tolua_Error err;
            if (tolua_isusertype(L, lo, writable ? type.name : type.constName, 0, &err))
            {
                // The userdata may hold a null pointer. The size is then -1, which fails the
                // callers' test like a wrong type does.
                void* data = tolua_tousertype(L, lo, nullptr);
                return Memory{data, data ? type.size : -1};
            }
        }
    }
    // Numbers, strings, tables and nil end here, as do userdata of other types.
    return Memory{nullptr, -1};
}

const char* const kRawExpected = "math object or live exposed block holding the curve's value";

} // namespace

int tolua_istechniquenames(lua_State* L, int lo, int def, tolua_Error* err)
{
    // With def set, an argument that was left out passes, and the conversion then gives an empty
    // set of names.
    if (def && lua_gettop(L) < lo)
        return 1;
    if (HasNames(L, lo, CountBefore(L, lo)))
        return 1;
    // The error record is filled only on failure, with the table's position and not the count's,
    // even when the count was the bad argument.
    err->index = lo;
    err->array = 0;
    err->type = "table of technique names";
    return 0;
}

VeTechniqueNames tolua_totechniquenames(lua_State* L, int lo, int)
{
    // The test is repeated here, so a left-out table or a zero count gives null names and count 0
    // instead of an allocation.
    const int32_t count = CountBefore(L, lo);
    if (!HasNames(L, lo, count) || count == 0)
        return VeTechniqueNames();
    // The array is made with new[] because the destructor of VeTechniqueNames frees it with
    // delete[].
    VeString* names = new VeString[(size_t)count];
    for (int32_t i = 0; i < count; ++i)
    {
        // Lua entries start at 1 and the array at 0, so entry i + 1 fills names[i]. A number is
        // turned into text on the stack copy only, which leaves the script's table as it was. The
        // text is copied before the pop, since Lua may free the string afterwards.
        lua_rawgeti(L, lo, i + 1);
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        names[i] = VeString(text ? text : "");
        lua_pop(L, 1);
    }
    return VeTechniqueNames(names, (uint32_t)count);
}

VeAnimatedModel* VeToluaLifetime<VeAnimatedModel>::New(lua_State* L, const VeString& name, VeModel* model,
                                                         VeAnimationSet* animationSet)
{
    VeAnimatedModel* object = new VeAnimatedModel(name, model, animationSet);
    // The set is held only when it already has a Lua value to push. The pop belongs to this branch
    // alone, as it removes the value pushed by the test.
    if (animationSet && VeToluaPushExisting(L, animationSet, "VeAnimationSet"))
    {
        VeToluaHold(L, object, -1);
        lua_pop(L, 1);
    }
    return object;
}

namespace VeObjectsLua
{

void DeclareTypeNames(lua_State* L)
{
    static const char* const names[] = {
        "VeFile", "VeAnimationCurve", "VeGPUIndexBuffer", "VeModel", "VeAutoDrawableObject", "VeObjectManager",
        "VeVector2", "VeAnimationSet", "VeCountedPtr<VeGPUIndexBuffer>", "VeUpdateHandlerFactory", "VeStringArray",
        "VeObjectType", "VeBoundingSphere", "VeStringList", "VeCamera", "VeCountedPtr<VeAnimationCurve>",
        "VeCameraManager", "VeBoundingVolumeVisualizer", "VeFrustum", "VeParticleGroup", "VeQuad",
        "VeDrawableObject", "VeBoundingBox", "VeObject", "VeVector4", "VeBox", "VePoint3", "VeArray<VeMatrix4>",
        "VeSkeleton", "VeKeyframeCurve", "VeQuat", "VeEffectReloadListener", "VeCameraController",
        "VeCountedPtr<VeGPUVertexBuffer>", "VeAnimatedModel", "VeParticleBufferManager", "VeGPUVertexBuffer",
        "VeBone", "VeCountedPtr<VeGPUTexture>", "VeSphere", "VeFlypathCameraController", "VeGPUTexture",
        "VeVector3", "VeMatrix4",
    };
    // A name added to or taken from the list needs this number changed with it, or the build
    // stops.
    static_assert(sizeof(names) / sizeof(names[0]) == 44, "the package's 44 type names");
    for (const char* name : names)
        VeToluaUserType(L, name);
}

namespace
{
// Lua passes the dying value as argument 1, and the collector leaves no results.
int CollectStringList(lua_State* L)
{
    VeToluaCollect(L, (VeStringList*)tolua_tousertype(L, 1, nullptr));
    return 0;
}
} // namespace

void RegisterValueCollectors(lua_State* L)
{
    // The class is made in a table of its own, which is dropped: the type
    // keeps its collector and has no class table in the module.
    lua_newtable(L);
    tolua_cclass(L, "VeStringList", "VeStringList", "", CollectStringList);
    lua_pop(L, 1);
}

bool Draw(VeDrawableObject* self, int32_t count, const VeTechniqueNames& names)
{
    // The cast relies on the table test having refused negative counts: -1 would become 4294967295
    // and promise the engine far more names than the array has.
    return self->Draw((uint32_t)count, names.names);
}

bool HasMatchingTechnique(VeDrawableObject* self, int32_t count, const VeTechniqueNames& names)
{
    return self->HasMatchingTechnique((uint32_t)count, names.names);
}

VeObjectType GetObjectType(const VeObject* self)
{
    // The binding takes a const object, so the const is dropped just for this call.
    return const_cast<VeObject*>(self)->GetObjectType();
}

// The hold needs the manager's own Lua value, which is argument 5 after self and the three
// strings. Without a group, or when the group uses another manager, nothing is held.
VeParticleGroup* CreateParticleGroup(VeObjectManager* self, VeString& name, VeString& particleFile,
                                     VeString& animationFile, VeParticleBufferManager* bufferManager, lua_State* L)
{
    VeParticleGroup* group = self->CreateParticleGroup(name, particleFile, animationFile, bufferManager);
    // A cached group keeps the manager it was made with.
    if (group && bufferManager && group->GetBufferManager() == bufferManager && lua_type(L, 5) == LUA_TUSERDATA)
        VeToluaHold(L, group, 5);
    return group;
}

bool Draw(VeDrawableObject* self, int32_t count, VeString& technique)
{
    // The address of one string serves as an array of length one, so a larger count would read
    // past it. A count of 3 is passed as 1, and -2 as 0.
    return self->Draw(count >= 1 ? 1u : 0u, &technique);
}

bool HasMatchingTechnique(VeDrawableObject* self, int32_t count, VeString& technique)
{
    return self->HasMatchingTechnique(count >= 1 ? 1u : 0u, &technique);
}

void SetBoundingBoxTransform(VeBox* self, const VePoint3& minimum, const VePoint3& maximum,
                             const VeMatrix4& transform)
{
    self->SetBoundingBoxTransform(transform, minimum, maximum);
}

void DrawBoundingBox(const VeBoundingVolumeVisualizer* self, const VeBoundingBox& box)
{
    self->DrawBoundingBox(box, VeVector3(1, 1, 1));
}

void DrawTransformedBoundingBox(const VeBoundingVolumeVisualizer* self, const VeBoundingBox& box,
                                const VeMatrix4& transform)
{
    self->DrawTransformedBoundingBox(box, transform, VeVector3(1, 1, 1));
}

void DrawBoundingSphere(const VeBoundingVolumeVisualizer* self, const VeBoundingSphere& sphere)
{
    self->DrawBoundingSphere(sphere, VeVector3(1, 1, 1));
}

VeStringList GetAllCurveNames(const VeAnimationSet* self, lua_State*)
{
    // The list is returned by value; a copy that Lua owns is what CollectStringList frees.
    return self->GetAllCurveNames();
}

// Here value is a stack position, not the value itself. A block larger than the curve's value is
// accepted, since only the curve's own size has to fit.
void AddKey(VeKeyframeCurve* self, float time, lua_Object value, lua_State* L)
{
    const uint32_t size = VeAnimationCurve::GetValueSize(self->GetDataType());
    const Memory memory = RawMemory(L, value, false);
    // The size is compared as a signed number on purpose: as unsigned, the -1 of a refused value
    // would look huge and pass.
    if (!memory.data || memory.size < (int)size)
        VeToluaArgumentError(L, "AddKey", value, kRawExpected);
    self->AddKey(time, memory.data);
}

void AddKey(VeKeyframeCurve* self, float time, float value, lua_State* L)
{
    // The curve is given the address of a single float, so a larger value type would make it read
    // beyond that variable. Argument 3 is the value, after self and time.
    if (VeAnimationCurve::GetValueSize(self->GetDataType()) > sizeof(float))
        VeToluaArgumentError(L, "AddKey", 3, "value of the curve's size (a number fills 4 bytes)");
    self->AddKey(time, &value);
}

void AddKey(VeKeyframeCurve* self, float time, bool value, lua_State* L)
{
    if (VeAnimationCurve::GetValueSize(self->GetDataType()) > 1)
        VeToluaArgumentError(L, "AddKey", 3, "value of the curve's size (a boolean fills 1 byte)");
    // The boolean is stored as one byte of 0 or 1, which fixes the size behind the address
    // whatever the size of bool.
    const uint8_t byte = value ? 1 : 0;
    self->AddKey(time, &byte);
}

void* GetKeyData(const VeKeyframeCurve* self, uint32_t index)
{
    const void* data = self->GetKeyData(index);
    // Recording the address with its size is what lets RawMemory accept this pointer when a script
    // hands it back to AddKey or GetKeyValueRaw.
    if (data)
        VeMemoryBuffer::ExposeBlock(data, (int)VeAnimationCurve::GetValueSize(self->GetDataType()), self);
    return const_cast<void*>(data);
}

void GetKeyValueRaw(const VeKeyframeCurve* self, uint32_t index, lua_Object value, lua_State* L)
{
    const uint32_t size = VeAnimationCurve::GetValueSize(self->GetDataType());
    // The value is a destination here, so writable memory is asked for, and its size is tested
    // before the curve writes to it.
    const Memory memory = RawMemory(L, value, true);
    if (!memory.data || memory.size < (int)size)
        VeToluaArgumentError(L, "GetKeyValueRaw", value, kRawExpected);
    self->GetKeyValueRaw(index, memory.data);
}

VeSkeleton* ConstructFromFile(VeFile* file, lua_State* L)
{
    // The skeleton's own loader would only log a null file and return null; the test here reports
    // it to the script as a bad argument.
    if (!file)
        VeToluaArgumentError(L, "ConstructFromFile", 2, "VeFile");
    return VeSkeleton::ConstructFromFile(file);
}

bool SaveToFile(const VeSkeleton* self, VeFile* file, lua_State* L)
{
    if (!file)
        VeToluaArgumentError(L, "SaveToFile", 2, "VeFile");
    return self->SaveToFile(file);
}

// A null bone skips the handover and goes on to the skeleton, which logs it and adds nothing.
void AddBone(VeSkeleton* self, VeBone* bone, VeString& parentName, lua_State* L)
{
    // The skeleton frees the bone with itself; Lua lets it go first.
    if (bone)
        VeToluaGiveAway(L, 2, "AddBone");
    self->AddBone(bone, parentName);
}

}  // namespace VeObjectsLua
