#pragma once
// Constant buffers of Direct3D 10 passes. A pass keeps one binding record per
// distinct mapping of its shaders' constant buffers (stages that map a buffer
// alike share one record) and, per stage, the record index of each slot. The
// GPU buffers come from one process-wide cache that hands out one buffer per
// layout of variable names, sizes and offsets, whatever effect asks.
// A tbuffer is packed like a cbuffer but read as a shader resource: its
// record owns a texture buffer instead, bound at the tbuffer's t register.

#include <cstdint>
#include <d3d10shader.h>

#include "EffectManager/D3D10/VeD3D10ConstantMapping.h"
#include "foundation/VeArray.h"
#include "foundation/VeCountedPtr.h"
#include "foundation/VeString.h"
#include "graphics/VeGPUBuffer.h"

class VeEffect;
struct ID3D10Buffer;
struct ID3D10ShaderResourceView;

typedef VeCountedPtr<VeConstantBuffer> VeConstantBufferPtr;

// The GPU side of a tbuffer: a dynamic buffer bound as a shader resource and
// viewed as one four-float element per 16-byte register (the shader reads
// each register's bits as they are, whatever their type), with a CPU copy of
// its bytes and of the bytes last uploaded, so an unchanged write uploads
// nothing.
class VeD3D10TextureBuffer
{
public:
    // Null (logged) when the size is not a whole number of registers or the
    // device refuses the buffer or its view.
    static VeD3D10TextureBuffer* Create(uint32_t size);
    ~VeD3D10TextureBuffer();

    // The CPU copy, zeroed at creation; Upload sends it when it changed.
    uint8_t* GetContents() { return current; }
    bool Upload();

    uint32_t GetSize() const { return size; }
    ID3D10Buffer* GetD3D10Buffer() const { return buffer; }
    ID3D10ShaderResourceView* GetView() const { return view; }

private:
    VeD3D10TextureBuffer(uint32_t size, ID3D10Buffer* buffer, ID3D10ShaderResourceView* view);
    VeD3D10TextureBuffer(const VeD3D10TextureBuffer&) = delete;
    VeD3D10TextureBuffer& operator=(const VeD3D10TextureBuffer&) = delete;

    uint32_t size;
    ID3D10Buffer* buffer;
    ID3D10ShaderResourceView* view;
    uint8_t* current;
    uint8_t* uploaded;
};

// One GPU buffer and the mapping that fills it; owns the entries (new[]) and
// the texture buffer of a tbuffer.
class VeD3D10ConstantBufferBinding
{
public:
    VeD3D10ConstantBufferBinding(const VeConstantBufferPtr& buffer, VeD3D10ConstantMapping* entries,
                                 uint32_t entryCount)
        : buffer(buffer), textureBuffer(nullptr), entries(entries), entryCount(entryCount)
    {
    }
    VeD3D10ConstantBufferBinding(VeD3D10TextureBuffer* textureBuffer, VeD3D10ConstantMapping* entries,
                                 uint32_t entryCount)
        : textureBuffer(textureBuffer), entries(entries), entryCount(entryCount)
    {
    }
    ~VeD3D10ConstantBufferBinding()
    {
        delete[] entries;
        delete textureBuffer;
    }

    bool IsTextureBuffer() const { return textureBuffer != nullptr; }

    VeConstantBufferPtr buffer;          // a cbuffer's buffer, from the cache
    VeD3D10TextureBuffer* textureBuffer; // a tbuffer's buffer, or null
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
// Fills stageIndices (cleared first) with one record index per cbuffer of
// the shader, in index order, so position i is slot i, and textureBuffers
// (cleared first) with one record index per tbuffer, in index order.
// Mappings equal byte for byte to an existing record's of the same kind
// reuse it; others get a record with a buffer from the cache (a cbuffer) or
// a texture buffer of their own (a tbuffer). False on any failure (the
// reason logged).
bool BuildStageRecords(ID3D10ShaderReflection* reflection, VeEffect* effect,
                       VeD3D10ConstantBufferBindingArray& records, VeArray<uint32_t>& stageIndices,
                       VeArray<uint32_t>& textureBuffers);
// Runs the parameters' app-updates in record and entry order until the first
// that fails, then writes every record from the parameters' current values
// (a buffer shared with another effect never keeps that effect's values for
// this draw). True only when every update and every write succeeded.
bool UpdateConstantBuffers(const VeD3D10ConstantBufferBindingArray& records);
// Writes the record's entries into its locked buffer (a texture buffer:
// into its CPU copy, then uploads it).
bool UpdateConstantBuffer(VeD3D10ConstantBufferBinding& record);
}  // namespace VeD3D10ConstantBuffers
