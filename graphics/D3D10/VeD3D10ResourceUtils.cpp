/*
 * Maps formats between engine and device, turns one packed buffer into the subresource records for
 * texture creation, and builds views. Array and cube textures share BuildSlices, which walks the
 * buffer slice by slice, while a volume is laid out in a single pass with its depth. The view
 * factories all go through Finish, which decides between handing the view out and deleting it.
 */
#include "graphics/D3D10/VeD3D10ResourceUtils.h"

#include "foundation/VeLogManager.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/D3D10/VeD3D10GPUResourceView.h"
#include "graphics/VeGPUTexture.h"
#include "graphics/VeGPUTextureUtils.h"

namespace {

void LogError(const char* text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

const char* const kTextureDataShort = "Buffer used for texture creation does not contain enough data.";

// Zero covers a missing buffer, one without storage and a size of zero or less, so the offset test
// in BuildSlices rejects them all at the first slice.
uint64_t BufferSize(const VeCountedPtr<VeMemoryBuffer>& data)
{
    if (!data.IsValid() || !data->GetData() || data->GetSize() <= 0)
        return 0;
    return (uint64_t)data->GetSize();
}

// Records of the supplied levels of slices slices of width x height, one
// slice after another. A row of 4x4 blocks is four rows of texels.
bool BuildSlices(uint32_t width, uint32_t height, uint32_t slices, uint32_t levels, int32_t format,
                 const VeCountedPtr<VeMemoryBuffer>& data, VeArray<D3D10_SUBRESOURCE_DATA>& records)
{
    const uint64_t size = BufferSize(data);
    // The layout's row pitch is per texel row, the device's per block row. A level 64 texels wide
    // with 8-byte blocks has 16 blocks in a row, so 32 bytes become 128.
    const uint32_t pitchScale = VeGPUTextureUtils::IsBlockCompressed(format) ? 4 : 1;
    VeArray<VeMipLevelLayout> layout;
    uint64_t offset = 0;
    for (uint32_t slice = 0; slice < slices; ++slice)
    {
        // An offset equal to the size means earlier slices used up the buffer. Two 256x256 slices
        // of 4-byte texels need 262144 bytes each; with just 262144 supplied, slice 0 passes and
        // slice 1 stops here.
        if (offset >= size)
        {
            LogError(kTextureDataShort, __LINE__);
            return false;
        }
        // Holds one slice's levels at a time; leftover entries would become records twice.
        layout.Clear();
        if (!VeGPUTextureUtils::BuildMipLevelLayout(width, height, 1, levels, format, data, layout, (uint32_t)offset))
        {
            // Records of earlier slices are already in the array at this point, so a caller must
            // not use it after false.
            LogError(kTextureDataShort, __LINE__);
            return false;
        }
        for (const VeMipLevelLayout& level : layout)
        {
            // Keeping each slice's levels together gives the device's numbering, level + slice *
            // levels: with 3 levels, level 2 of slice 1 is record 5 of an array that started
            // empty.
            records.PushBack(D3D10_SUBRESOURCE_DATA{level.data, level.rowPitch * pitchScale, level.slicePitch});
            offset += level.slicePitch;
        }
    }
    return true;
}

uint32_t SuppliedLevels(const VeGPUTexture& texture)
{
    return texture.GetMipType() == VeGPUTexture::MIP_AUTO_GENERATE ? 1u : texture.GetNumMipLevels();
}

// A new view made on the device, or null once the view has been deleted.
template <class View>
View* Finish(View* view)
{
    if (view->Create())
        return view;
    LogError("D3D10 view creation failed.", __LINE__);
    delete view;
    return nullptr;
}

}  // namespace

DXGI_FORMAT VeD3D10ResourceUtils::GetD3D10Format(int32_t format)
{
    // Formats in this range have the same number on both sides, so a cast is enough.
    if (format >= VE_FORMAT_UNKNOWN && format <= VE_FORMAT_B8G8R8X8_UNORM)
        return static_cast<DXGI_FORMAT>(format);
    switch (format)
    {
    case VE_FORMAT_D24_COMPARISON_S8_UINT:
        return DXGI_FORMAT_D24_UNORM_S8_UINT;
    case VE_FORMAT_D16_COMPARISON:
        return DXGI_FORMAT_D16_UNORM;
    default:
        return DXGI_FORMAT_UNKNOWN;
    }
}

int32_t VeD3D10ResourceUtils::GetEngineFormat(DXGI_FORMAT format)
{
    // Searching through the forward mapping keeps both directions in step. Where two engine
    // formats share a device format, the lower number wins, so D24_UNORM_S8_UINT does not come
    // back as the comparison variant.
    for (int32_t candidate = 0; candidate < VE_FORMAT_COUNT; ++candidate)
        if (GetD3D10Format(candidate) == format)
            return candidate;
    return VE_FORMAT_UNKNOWN;
}

bool VeD3D10ResourceUtils::BuildTexture2DArrayInitialData(const VeGPUTexture2DArray& texture,
                                                          VeCountedPtr<VeMemoryBuffer> initialData,
                                                          VeArray<D3D10_SUBRESOURCE_DATA>& records)
{
    return BuildSlices(texture.GetWidth(), texture.GetHeight(), texture.GetArraySize(), SuppliedLevels(texture),
                       texture.GetFormat(), initialData, records);
}

bool VeD3D10ResourceUtils::BuildTextureCubeInitialData(const VeGPUTextureCube& texture,
                                                       VeCountedPtr<VeMemoryBuffer> initialData,
                                                       VeArray<D3D10_SUBRESOURCE_DATA>& records)
{
    // A cube is handled as an array of faces: the order of the faces in the buffer becomes their
    // order on the device.
    return BuildSlices(texture.GetWidth(), texture.GetHeight(), VeGPUTextureCube::CUBE_FACE_COUNT,
                       SuppliedLevels(texture), texture.GetFormat(), initialData, records);
}

bool VeD3D10ResourceUtils::BuildTexture3DInitialData(const VeGPUTexture3D& texture,
                                                     VeCountedPtr<VeMemoryBuffer> initialData,
                                                     VeArray<D3D10_SUBRESOURCE_DATA>& records)
{
    VeArray<VeMipLevelLayout> layout;
    // With the real depth passed in, a level with all its depth slices is one subresource, so
    // there is one record per level.
    if (!VeGPUTextureUtils::BuildMipLevelLayout(texture.GetWidth(), texture.GetHeight(), texture.GetDepth(),
                                                SuppliedLevels(texture), texture.GetFormat(), initialData, layout, 0))
    {
        LogError("Buffer used for resource creation does not contain enough data.", __LINE__);
        return false;
    }
    // Rows of a block format are rows of 4x4 blocks here as well: the device
    // reads a whole block row per pitch.
    const uint32_t pitchScale = VeGPUTextureUtils::IsBlockCompressed(texture.GetFormat()) ? 4 : 1;
    for (const VeMipLevelLayout& level : layout)
        records.PushBack(D3D10_SUBRESOURCE_DATA{level.data, level.rowPitch * pitchScale, level.slicePitch});
    return true;
}

VeGPUSamplingResourceView* VeD3D10ResourceUtils::NewSamplingView(const VeGPUResourceViewDescription& description,
                                                                 VeGPUResource* resource)
{
    return Finish(new VeD3D10GPUSamplingResourceView(description, resource));
}

VeGPURenderableResourceView* VeD3D10ResourceUtils::NewRenderableView(const VeGPUResourceViewDescription& description,
                                                                     VeGPUResource* resource)
{
    return Finish(new VeD3D10GPURenderableResourceView(description, resource));
}

VeGPUDepthStencilResourceView* VeD3D10ResourceUtils::NewDepthStencilView(
    const VeGPUResourceViewDescription& description, VeGPUResource* resource)
{
    return Finish(new VeD3D10GPUDepthStencilResourceView(description, resource));
}
