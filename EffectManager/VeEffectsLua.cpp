/*
 * Adapts the effect classes to calls from Lua: constness is cast away, out-parameters become
 * references, and several arguments are checked first, with a Lua argument error on refusal. Raw
 * memory takes a longer path. The getters that hand out a pointer record its address, size and
 * owning parameter in one process-wide map, and SetRawValue looks its source up there before
 * copying. ForgetParameterBlocks has to run when a parameter dies, or its stale addresses would
 * still pass that check.
 */
#include "EffectManager/VeEffectsLua.h"

#include <cstring>
#include <map>

#include "foundation/VeMemoryBuffer.h"

namespace VeEffectsLua
{
namespace
{
// Blocks that live parameters handed out, by address: the size and the
// parameter.
struct Block
{
    // Bytes readable from the recorded address, which is the upper limit of a raw copy. The
    // parameter pointer is only compared, to find the entries to drop.
    int size;
    const VeEffectParameter* parameter;
};

// Kept for the process's life, never destroyed: parameters may die on the
// exit path after the static objects.
std::map<const void*, Block>& Blocks()
{
    static auto* blocks = new std::map<const void*, Block>();
    return *blocks;
}

// Null passes through unrecorded. Asking again for the same address overwrites its entry, so the
// size and owner are those of the latest request.
void* Record(const VeEffectParameter* parameter, const void* data, uint32_t size)
{
    if (data)
        Blocks()[data] = Block{(int)size, parameter};
    return const_cast<void*>(data);
}

// A script can pass any integer, so the range is tested before the cast to the enum;
// MAX_PARAMETER_DATA_TYPES itself is already outside.
bool IsDataType(int32_t type)
{
    return type >= 0 && type < VeEffectParameter::MAX_PARAMETER_DATA_TYPES;
}
}  // namespace

// Only a start address matches: with a 16-byte block recorded at p, p gives 16 and p + 4 gives -1.
int FindParameterBlock(const void* data)
{
    std::map<const void*, Block>::const_iterator it = Blocks().find(data);
    return it == Blocks().end() ? -1 : it->second.size;
}

void ForgetParameterBlocks(const VeEffectParameter* parameter)
{
    std::map<const void*, Block>& blocks = Blocks();
    // The map is keyed by address and one parameter can own several entries, such as its value and
    // its default, so the whole map is walked. erase returns the next iterator, because the erased
    // one can no longer be advanced.
    for (std::map<const void*, Block>::iterator it = blocks.begin(); it != blocks.end();)
        it = it->second.parameter == parameter ? blocks.erase(it) : std::next(it);
}

bool BeginByName(VeEffect* self, VeString& techniqueName, uint32_t& numPasses)
{
    return self->Begin(techniqueName, &numPasses);
}

bool Begin(VeEffect* self, const VeEffectTechnique* technique, uint32_t& numPasses, lua_State* L)
{
    // A null technique skips the ownership test and is passed on to the effect as null.
    if (technique && technique->GetEffect() != self)
        VeToluaArgumentError(L, "Begin", 2, "technique of this effect");
    return self->Begin(const_cast<VeEffectTechnique*>(technique), &numPasses);
}

bool BindVertexBufferByName(VeEffect* self, VeString& streamName, const VeGPUVertexBuffer* buffer, uint32_t offset)
{
    return self->BindVertexBuffer(streamName, const_cast<VeGPUVertexBuffer*>(buffer), offset);
}

bool BindVertexBuffer(VeEffect* self, const VeVertexStreamDecl* declaration, const VeGPUVertexBuffer* buffer,
                      uint32_t offset)
{
    return self->BindVertexBuffer(const_cast<VeVertexStreamDecl*>(declaration),
                                  const_cast<VeGPUVertexBuffer*>(buffer), offset);
}

const VeGPUVertexBuffer* GetBoundVertexBuffer(VeEffect* self, VeString& streamName)
{
    return self->GetBoundVertexBuffer(streamName);
}

void BindIndexBuffer(VeEffect* self, const VeGPUIndexBuffer* buffer)
{
    self->BindIndexBuffer(const_cast<VeGPUIndexBuffer*>(buffer));
}

const VeGPUIndexBuffer* GetBoundIndexBuffer(const VeEffect* self)
{
    return self->GetBoundIndexBuffer();
}

bool BindTextureByName(VeEffect* self, VeString& slotName, const VeCountedPtr<VeGPUSamplingResourceView> view)
{
    return self->BindTexture(slotName, view);
}

bool BindTexture(VeEffect* self, const VeTextureSlot* slot, const VeCountedPtr<VeGPUSamplingResourceView> view)
{
    return self->BindTexture(const_cast<VeTextureSlot*>(slot), view);
}

VeEffectParameter* GetParameter(VeEffect* self, VeString& name)
{
    return self->GetParameter(name);
}

bool DataTypeFromString(VeString& name, int32_t)
{
    // The callee needs somewhere to write the type, so a local takes it. The unnamed integer
    // argument is ignored.
    VeEffectParameter::ParameterDataType type;
    return VeEffectParameter::DataTypeFromString(name, &type);
}

VeString DataTypeToString(int32_t type)
{
    return IsDataType(type) ? VeEffectParameter::DataTypeToString((VeEffectParameter::ParameterDataType)type)
                            : VeString();
}

uint32_t GetDataTypeSize(int32_t type)
{
    return IsDataType(type) ? VeEffectParameter::GetDataTypeSize((VeEffectParameter::ParameterDataType)type) : 0;
}

const VeVector4& GetDefaultValueVector(const VeEffectParameter* self, lua_State* L)
{
    const VeEffectParameter::ParameterDataType type = self->GetDataType();
    // VECTOR_INT is accepted beside VECTOR; VECTOR_BOOL and the scalar types are refused.
    if (type != VeEffectParameter::VECTOR && type != VeEffectParameter::VECTOR_INT)
        VeToluaArgumentError(L, "GetDefaultValueVector", 1, "parameter with a vector default");
    return const_cast<VeEffectParameter*>(self)->GetDefaultValueVector();
}

const VeMatrix4& GetDefaultValueMatrix(const VeEffectParameter* self, lua_State* L)
{
    if (self->GetDataType() != VeEffectParameter::MATRIX)
        VeToluaArgumentError(L, "GetDefaultValueMatrix", 1, "parameter with a matrix default");
    return const_cast<VeEffectParameter*>(self)->GetDefaultValueMatrix();
}

void* GetDefaultValuePtr(const VeEffectParameter* self)
{
    VeEffectParameter* p = const_cast<VeEffectParameter*>(self);
    // The default block holds one element (the vector forms four, the matrix sixteen).
    return Record(self, p->GetDefaultValuePtr(), VeEffectParameter::GetDataTypeSize(self->GetDataType()));
}

void* GetValuePtr(const VeEffectParameter* self)
{
    // The size recorded here is the one the parameter itself reports, not the size of its data
    // type as for the default block.
    return Record(self, self->GetValuePtr(), self->GetParameterSize());
}

float SetFloatVector(VeEffectParameter* self, float value)
{
    self->SetFloatVector(VeVector4(value, 0, 0, 0));
    return value;
}

int32_t SetIntVector(VeEffectParameter* self, int32_t value)
{
    self->SetIntVector(value, 0, 0, 0);
    return value;
}

bool SetBoolVector(VeEffectParameter* self, bool value)
{
    self->SetBoolVector(value, false, false, false);
    return value;
}

float SetFloatMatrix(VeEffectParameter* self, float value)
{
    // The fifteen elements not listed are zeroed, so a value of 2 gives one 2 and fifteen zeros,
    // not a scaled identity matrix.
    float e[16] = {value};
    VeMatrix4 m;
    m.SetFromArray(e);
    self->SetFloatMatrix(m);
    return value;
}

void SetRawValue(VeEffectParameter* self, void* data, int32_t byteCount, lua_State* L)
{
    // Memory buffers are searched first, then parameter blocks; a size still negative after both
    // means the address is unknown. The steps below rely on an argument error not returning, as
    // going on would copy with a count that failed its check.
    int size = VeMemoryBuffer::FindExposedData(data);
    if (size < 0)
        size = FindParameterBlock(data);
    if (size < 0)
        VeToluaArgumentError(L, "SetRawValue", 2, "block of a memory buffer or an effect parameter");
    // The sign is tested before the cast to unsigned, where -1 would become 4294967295. For a
    // 16-byte block, counts from 0 to 16 pass and 17 is refused.
    if (byteCount < 0 || byteCount > size)
        VeToluaArgumentError(L, "SetRawValue", 3, "count within the block");
    self->SetRawValue(data, (uint32_t)byteCount);
}
}  // namespace VeEffectsLua

void VeToluaLifetime<VeEffectParameter>::CheckFits(lua_State* L, VeEffectParameter::ParameterDataType type,
                                                   uint32_t arraySize)
{
    // The Make overloads that take an array size call this before new, so a refused size allocates
    // nothing.
    if (!VeEffectParameter::SizeFitsIn32Bits(type, arraySize))
        VeToluaArgumentError(L, "new", 3, "array size whose bytes fit 32 bits");
}
