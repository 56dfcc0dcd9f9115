#pragma once
// Constant buffers of Direct3D 10 passes. A pass keeps one binding record per
// distinct mapping of its shaders' constant buffers (stages that map a buffer
// alike share one record) and, per stage, the record index of each slot. The
// GPU buffers come from one process-wide cache that hands out one buffer per
// layout of variable names, sizes and offsets, whatever effect asks.

#include <cstdint>
#include <d3d10shader.h>

#include "EffectManager/D3D10/VeD3D10ConstantMapping.h"
#include "foundation/VeArray.h"
#include "foundation/VeCountedPtr.h"
#include "foundation/VeString.h"
#include "graphics/VeGPUBuffer.h"

class VeEffect;

typedef VeCountedPtr<VeConstantBuffer> VeConstantBufferPtr;

// One GPU buffer and the mapping that fills it; owns the entries (new[]).
class VeD3D10ConstantBufferBinding
{
public:
    VeD3D10ConstantBufferBinding(const VeConstantBufferPtr& buffer, VeD3D10ConstantMapping* entries,
                                 uint32_t entryCount)
        : buffer(buffer), entries(entries), entryCount(entryCount)
    {
    }
    ~VeD3D10ConstantBufferBinding() { delete[] entries; }

    VeConstantBufferPtr buffer;
    VeD3D10ConstantMapping* entries;
    uint32_t entryCount;

private:
    VeD3D10ConstantBufferBinding(const VeD3D10ConstantBufferBinding&) = delete;
    VeD3D10ConstantBufferBinding& operator=(const VeD3D10ConstantBufferBinding&) = delete;
};

typedef VeArray<VeD3D10ConstantBufferBinding*> VeD3D10ConstantBufferBindingArray;

class VeD3D10ConstantBufferCache
{
public:
    // The cache, made empty on first use.
    static VeD3D10ConstantBufferCache* GetPtr();
    // Drops every entry with its buffer reference and deletes the cache.
    static void ShutDown();

    // The buffer of the reflected buffer's layout, made dynamic with CPU
    // shadow copies when the layout is new; empty on failure.
    VeConstantBufferPtr GetConstantBuffer(ID3D10ShaderReflectionConstantBuffer* reflected);

    uint32_t GetEntryCount() const { return entries.GetCount(); }

private:
    struct Variable
    {
        VeString name;
        uint32_t size;
        uint32_t startOffset;
    };
    struct Entry
    {
        VeConstantBufferPtr buffer;
        VeArray<Variable> layout;
    };

    VeD3D10ConstantBufferCache() {}
    ~VeD3D10ConstantBufferCache();
    static bool SameLayout(const VeArray<Variable>& a, const VeArray<Variable>& b);

    VeArray<Entry*> entries;
    static VeD3D10ConstantBufferCache* ms_instance;
};

namespace VeD3D10ConstantBuffers
{
// Fills stageIndices (cleared first) with one record index per constant
// buffer of the shader, in index order, so position i is slot i. Mappings
// equal byte for byte to an existing record's reuse it; others get a record
// with a buffer from the cache. False on any failure (the reason logged).
bool BuildStageRecords(ID3D10ShaderReflection* reflection, VeEffect* effect,
                       VeD3D10ConstantBufferBindingArray& records, VeArray<uint32_t>& stageIndices);
// Runs the parameters' app-updates in record and entry order until the first
// that fails, then writes every record from the parameters' current values
// (a buffer shared with another effect never keeps that effect's values for
// this draw). True only when every update and every write succeeded.
bool UpdateConstantBuffers(const VeD3D10ConstantBufferBindingArray& records);
// Writes the record's entries into its locked buffer.
bool UpdateConstantBuffer(VeD3D10ConstantBufferBinding& record);
}  // namespace VeD3D10ConstantBuffers
