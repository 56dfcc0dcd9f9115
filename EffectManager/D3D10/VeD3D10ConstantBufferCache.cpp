/*
 * Ties a shader's reflected constant buffers to effect parameters and copies the parameters'
 * values into GPU buffers. BuildStageRecords walks one shader's reflection and, for each buffer,
 * reuses a record with an equal mapping or makes one: a cbuffer comes from the cache, a tbuffer
 * gets its own. UpdateConstantBuffers later runs the app-updates and writes the records through
 * WriteEntries. The cache is state shared by all callers: records with different parameters but
 * the same layout point at one GPU buffer, which holds the values of whichever was written last,
 * so records must be written again before they are drawn with.
 */
#include "EffectManager/D3D10/VeD3D10ConstantBufferCache.h"

#include <cstring>
#include <vector>

#include "EffectManager/D3D10/VeD3D10Utils.h"
#include "EffectManager/VeEffectParameter.h"
#include "foundation/VeLogManager.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/VeGPUResourceManager.h"

VeD3D10ConstantBufferCache* VeD3D10ConstantBufferCache::ms_instance = nullptr;

namespace
{
// Messages sent through here carry this helper's file and line, not the caller's.
void LogError(const char* text)
{
    VeLogManager::GetRef()->Log(VeString(text), VE_LOG_ERROR, __FILE__, __LINE__);
}
}  // namespace

// Takes over the caller's references on buffer and view without adding any. Both byte arrays start
// zeroed, which matches the zeroed GPU buffer from Create and so makes the first comparison in
// Upload valid.
VeD3D10TextureBuffer::VeD3D10TextureBuffer(uint32_t size, ID3D10Buffer* buffer, ID3D10ShaderResourceView* view)
    : size(size), buffer(buffer), view(view), current(new uint8_t[size]()), uploaded(new uint8_t[size]())
{
}

VeD3D10TextureBuffer::~VeD3D10TextureBuffer()
{
    view->Release();
    buffer->Release();
    delete[] current;
    delete[] uploaded;
}

VeD3D10TextureBuffer* VeD3D10TextureBuffer::Create(uint32_t size)
{
    ID3D10Device* device = VeD3D10Device::GetDevice();
    // The view addresses whole 16-byte elements: a size of 48 gives three, while 40 would leave 8
    // bytes that no element covers.
    if (!device || size == 0 || size % 16 != 0)
    {
        LogError("Error creating texture buffer!");
        return nullptr;
    }
    // Created zeroed: the buffer is uploaded whole from the CPU copy.
    std::vector<uint8_t> zeros(size, 0);
    // The two pitches stay 0 because they have a meaning only for textures.
    D3D10_SUBRESOURCE_DATA initial = {zeros.data(), 0, 0};
    // Dynamic usage with CPU write access is what allows Upload to map the buffer with
    // WRITE_DISCARD.
    D3D10_BUFFER_DESC desc = {size, D3D10_USAGE_DYNAMIC, D3D10_BIND_SHADER_RESOURCE, D3D10_CPU_ACCESS_WRITE, 0};
    ID3D10Buffer* buffer = nullptr;
    if (FAILED(device->CreateBuffer(&desc, &initial, &buffer)) || !buffer)
    {
        LogError("Error creating texture buffer!");
        return nullptr;
    }
    D3D10_SHADER_RESOURCE_VIEW_DESC viewDesc = {};
    viewDesc.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
    viewDesc.ViewDimension = D3D10_SRV_DIMENSION_BUFFER;
    viewDesc.Buffer.ElementOffset = 0;
    // Counted in elements, not bytes: a size of 64 gives a width of 4.
    viewDesc.Buffer.ElementWidth = size / 16;
    ID3D10ShaderResourceView* view = nullptr;
    if (FAILED(device->CreateShaderResourceView(buffer, &viewDesc, &view)) || !view)
    {
        // No object owns the buffer yet, so this path has to release it itself.
        buffer->Release();
        LogError("Error creating texture buffer view!");
        return nullptr;
    }
    return new VeD3D10TextureBuffer(size, buffer, view);
}

bool VeD3D10TextureBuffer::Upload()
{
    // Skips the map when nothing changed. If the first values written are all zero, nothing is
    // sent either, and the GPU buffer still matches because it was created zeroed.
    if (memcmp(current, uploaded, size) == 0)
        return true;
    void* mapped = nullptr;
    // Discarding leaves the old contents undefined, so the whole buffer is copied below, not just
    // the bytes that differ.
    if (FAILED(buffer->Map(D3D10_MAP_WRITE_DISCARD, 0, &mapped)) || !mapped)
    {
        LogError("VeD3D10EffectPass::UpdateConstantBuffer(): Texture buffer locking failed");
        return false;
    }
    memcpy(mapped, current, size);
    buffer->Unmap();
    // Updated only after the GPU copy. A failed map leaves it as it was, so the next Upload still
    // sees a difference and tries again.
    memcpy(uploaded, current, size);
    return true;
}

VeD3D10ConstantBufferCache* VeD3D10ConstantBufferCache::GetPtr()
{
    if (!ms_instance)
        ms_instance = new VeD3D10ConstantBufferCache();
    return ms_instance;
}

void VeD3D10ConstantBufferCache::ShutDown()
{
    delete ms_instance;
    // With the pointer reset, a second ShutDown does nothing and a later GetPtr starts a new,
    // empty cache.
    ms_instance = nullptr;
}

VeD3D10ConstantBufferCache::~VeD3D10ConstantBufferCache()
{
    for (Entry* entry : entries)
        delete entry;
}

// Compares the variables pairwise in reflection order, so the same variables in another order are
// a different layout. Types are not compared: a float4 and an int4 with the same name, offset and
// size match, which suffices because the buffer holds plain bytes.
bool VeD3D10ConstantBufferCache::SameLayout(const VeArray<Variable>& a, const VeArray<Variable>& b)
{
    if (a.GetCount() != b.GetCount())
        return false;
    for (uint32_t i = 0; i < a.GetCount(); ++i)
        if (a[i].startOffset != b[i].startOffset || a[i].size != b[i].size || !(a[i].name == b[i].name))
            return false;
    return true;
}

VeConstantBufferPtr VeD3D10ConstantBufferCache::GetConstantBuffer(ID3D10ShaderReflectionConstantBuffer* reflected)
{
    D3D10_SHADER_BUFFER_DESC bufferDesc;
    if (!reflected || FAILED(reflected->GetDesc(&bufferDesc)))
    {
        VeLogManager::GetRef()->Log(VeString("Error while getting D3D10 constant buffer description"), VE_LOG_ERROR,
                                    __FILE__, __LINE__);
        return VeConstantBufferPtr();
    }
    VeArray<Variable> layout;
    // The layout is read completely before the entries are searched, so a reflection error leaves
    // the cache unchanged.
    for (uint32_t i = 0; i < bufferDesc.Variables; ++i)
    {
        ID3D10ShaderReflectionVariable* variable = reflected->GetVariableByIndex(i);
        D3D10_SHADER_VARIABLE_DESC desc;
        if (!variable || FAILED(variable->GetDesc(&desc)))
        {
            VeLogManager::GetRef()->Log(VeString("Error while getting D3D10 shader variable description"),
                                        VE_LOG_ERROR, __FILE__, __LINE__);
            return VeConstantBufferPtr();
        }
        layout.PushBack(Variable{VeString(desc.Name), desc.Size, desc.StartOffset});
    }
    for (Entry* entry : entries)
        if (entry->buffer.IsValid() && SameLayout(entry->layout, layout))
            return entry->buffer;

    // The layer reports sizes rounded up to 16 bytes, as Direct3D 10 does.
    VeConstantBufferPtr buffer = VeGPUResourceManager::GetRef()->CreateConstantBuffer(
        VeGPUResource::GPU_RESOURCE_DYNAMIC, bufferDesc.Size, VeCountedPtr<VeMemoryBuffer>(), true);
    if (!buffer.IsValid())
    {
        VeLogManager::GetRef()->Log(VeString("Error creating constant buffer!"), VE_LOG_ERROR, __FILE__, __LINE__);
        return VeConstantBufferPtr();
    }
    // The entry keeps its own reference, so the buffer can still be found after the records that
    // used it are gone, until ShutDown.
    Entry* entry = new Entry();
    entry->buffer = buffer;
    entry->layout = layout;
    entries.PushBack(entry);
    return buffer;
}

namespace
{
// The same kind of buffer, and all five fields of every entry equal, the
// parameter included.
bool SameEntries(const VeD3D10ConstantBufferBinding& record, bool textureBuffer,
                 const VeD3D10ConstantMapping* entries, uint32_t count)
{
    // A cbuffer and a tbuffer need different GPU objects even when their mappings agree. The count
    // check also keeps the loop's indexing within both arrays.
    if (record.entryCount != count || record.IsTextureBuffer() != textureBuffer)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const VeD3D10ConstantMapping& a = record.entries[i];
        const VeD3D10ConstantMapping& b = entries[i];
        if (a.offset != b.offset || a.elementCount != b.elementCount || a.elementSize != b.elementSize ||
            a.elementStride != b.elementStride || a.parameter != b.parameter)
            return false;
    }
    return true;
}
}  // namespace

bool VeD3D10ConstantBuffers::BuildStageRecords(ID3D10ShaderReflection* reflection, VeEffect* effect,
                                               VeD3D10ConstantBufferBindingArray& records,
                                               VeArray<uint32_t>& stageIndices, VeArray<uint32_t>& textureBuffers)
{
    // Only the index lists are cleared. The records stay, so calls for several stages can pass the
    // same array and find each other's records. After a failure the lists and records hold
    // whatever was added up to that point.
    stageIndices.Clear();
    textureBuffers.Clear();
    D3D10_SHADER_DESC shaderDesc;
    if (!reflection || FAILED(reflection->GetDesc(&shaderDesc)))
        return false;
    // The layer lists only the constant buffers the shader uses, the cbuffers
    // in bind-point order and numbered from 0 unless a register is explicit,
    // so cbuffer index i is bound at slot i; the tbuffers come after them.
    for (uint32_t i = 0; i < shaderDesc.ConstantBuffers; ++i)
    {
        ID3D10ShaderReflectionConstantBuffer* reflected = reflection->GetConstantBufferByIndex(i);
        D3D10_SHADER_BUFFER_DESC bufferDesc;
        if (!reflected || FAILED(reflected->GetDesc(&bufferDesc)))
        {
            LogError("Error while getting D3D10 constant buffer description");
            return false;
        }
        bool textureBuffer = bufferDesc.Type == D3D10_CT_TBUFFER;
        VeArray<uint32_t>& indices = textureBuffer ? textureBuffers : stageIndices;
        uint32_t count = 0;
        // The array belongs to this function until a record takes it over, so each path that makes
        // no record deletes it.
        VeD3D10ConstantMapping* entries = VeD3D10Utils::BuildConstantMapping(reflected, effect, count);
        if (!entries)
            return false;
        // The record count stands for "not found": with three records the valid indices are 0 to
        // 2, and 3 means that a new one is needed.
        uint32_t found = records.GetCount();
        for (uint32_t r = 0; r < records.GetCount(); ++r)
            if (SameEntries(*records[r], textureBuffer, entries, count))
            {
                found = r;
                break;
            }
        if (found < records.GetCount())
        {
            delete[] entries;
            // The index is added even for a reused record, so that position i in the list remains
            // slot i.
            indices.PushBack(found);
            continue;
        }
        if (textureBuffer)
        {
            // A tbuffer's record deletes its buffer in its destructor, so the buffer is made for
            // that record alone and not shared through the cache.
            VeD3D10TextureBuffer* made = VeD3D10TextureBuffer::Create(bufferDesc.Size);
            if (!made)
            {
                delete[] entries;
                return false;
            }
            records.PushBack(new VeD3D10ConstantBufferBinding(made, entries, count));
        }
        else
        {
            // The cache looks at the layout only, not at the parameters, so two records can
            // receive the same buffer.
            VeConstantBufferPtr buffer = VeD3D10ConstantBufferCache::GetPtr()->GetConstantBuffer(reflected);
            if (!buffer.IsValid())
            {
                delete[] entries;
                return false;
            }
            records.PushBack(new VeD3D10ConstantBufferBinding(buffer, entries, count));
        }
        indices.PushBack(records.GetCount() - 1);
    }
    return true;
}

bool VeD3D10ConstantBuffers::UpdateConstantBuffers(const VeD3D10ConstantBufferBindingArray& records)
{
    bool updated = true;
    // All updates run before the first write, so a value set by a later record's handler is in
    // place when an earlier record is written. A parameter mapped in two records is asked to
    // update once for each.
    for (uint32_t r = 0; r < records.GetCount() && updated; ++r)
    {
        const VeD3D10ConstantBufferBinding* record = records[r];
        for (uint32_t e = 0; e < record->entryCount; ++e)
        {
            VeEffectParameter* parameter = record->entries[e].parameter;
            if (parameter->HasUpdateHandler() && !parameter->RunAppUpdate())
            {
                updated = false;
                break;
            }
        }
    }
    // Written even after a failed update: the buffer may be shared with
    // other effects' passes, whose values must not reach this draw.
    bool written = true;
    // The call has to stay on the left of &&: with the operands swapped, one failed write would
    // skip all the records after it.
    for (VeD3D10ConstantBufferBinding* record : records)
        written = UpdateConstantBuffer(*record) && written;
    return updated && written;
}

namespace
{
// Copies each entry's parameter value to its place in the buffer's bytes.
void WriteEntries(const VeD3D10ConstantBufferBinding& record, uint8_t* data)
{
    for (uint32_t e = 0; e < record.entryCount; ++e)
    {
        const VeD3D10ConstantMapping& entry = record.entries[e];
        const uint8_t* value = static_cast<const uint8_t*>(entry.parameter->GetValuePtr());
        // Elements that fill their stride lie packed on both sides, so one copy moves them all:
        // three elements of 16 bytes are a single copy of 48.
        if (entry.elementSize == entry.elementStride)
        {
            memcpy(data + entry.offset, value, size_t(entry.elementSize) * entry.elementCount);
            continue;
        }
        // The source advances by the size of the data type, the buffer by the stride. Three 4-byte
        // elements with a stride of 16 at offset 32 go from value bytes 0, 4 and 8 to buffer bytes
        // 32, 48 and 64; the bytes between are not touched.
        uint32_t step = VeEffectParameter::GetDataTypeSize(entry.parameter->GetDataType());
        for (uint32_t k = 0; k < entry.elementCount; ++k)
            memcpy(data + entry.offset + k * entry.elementStride, value + k * step, entry.elementSize);
    }
}
}  // namespace

bool VeD3D10ConstantBuffers::UpdateConstantBuffer(VeD3D10ConstantBufferBinding& record)
{
    if (record.textureBuffer)
    {
        // Bytes that no entry covers keep their earlier content in the CPU copy, so they never
        // make Upload see a change.
        WriteEntries(record, record.textureBuffer->GetContents());
        return record.textureBuffer->Upload();
    }
    uint8_t* data = record.buffer.IsValid()
                        ? static_cast<uint8_t*>(record.buffer->Lock(VeGPUResource::MAP_WRITE_DISCARD, false))
                        : nullptr;
    // Null stands for a missing buffer as well as a failed lock. Nothing is mapped in either case,
    // so this path has no Unmap.
    if (!data)
    {
        VeString text;
        text.Format("%s(): Constant buffer locking failed", "VeD3D10EffectPass::UpdateConstantBuffer");
        VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, __LINE__);
        return false;
    }
    WriteEntries(record, data);
    record.buffer->Unmap();
    return true;
}
