// What moves texels of the Direct3D 10 textures after creation: readback of
// a subresource into a float image (through a resolve and a staging copy when
// needed), copies and resolves between 2D textures, cube-to-array copies,
// generated mip chains and DDS export.

#include <cstdint>

#include <d3dx10.h>

#include "foundation/VeImageData2D.h"
#include "foundation/VeLogManager.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/D3D10/VeD3D10GPUResourceView.h"
#include "graphics/D3D10/VeD3D10GPUTexture.h"
#include "graphics/D3D10/VeD3D10ResourceUtils.h"
#include "graphics/VeGPUTextureUtils.h"

namespace {

// The line arrives as an argument because __LINE__ in here would name this helper and not the
// check that failed.
void ReportError(const char* text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

// Formats whose texels have no defined meaning: they can be neither read
// back nor used to resolve.
bool IsTypelessForReadback(int32_t format)
{
    // Formats not listed, typed ones included, pass this test; ConvertTexels can still refuse them
    // later in a readback.
    switch (format)
    {
    case VE_FORMAT_R32G32B32A32_TYPELESS:
    case VE_FORMAT_R32G32B32_TYPELESS:
    case VE_FORMAT_R16G16B16A16_TYPELESS:
    case VE_FORMAT_R32G32_TYPELESS:
    case VE_FORMAT_R32G8X24_TYPELESS:
    case VE_FORMAT_R10G10B10A2_TYPELESS:
    case VE_FORMAT_R8G8B8A8_TYPELESS:
    case VE_FORMAT_R16G16_TYPELESS:
    case VE_FORMAT_R32_TYPELESS:
    case VE_FORMAT_R8G8_TYPELESS:
    case VE_FORMAT_R16_TYPELESS:
    case VE_FORMAT_R8_TYPELESS:
    case VE_FORMAT_BC1_TYPELESS:
    case VE_FORMAT_BC2_TYPELESS:
    case VE_FORMAT_BC3_TYPELESS:
    case VE_FORMAT_BC4_TYPELESS:
    case VE_FORMAT_BC5_TYPELESS:
        return true;
    default:
        return false;
    }
}

// Each level halves the size and drops the remainder, but no level is smaller than one texel: 256
// by 4 at level 3 gives 32 by 1, since 4 >> 3 is 0. The level must be below 32 for the shift to be
// defined, and callers bound it by the texture's level count first.
uint32_t MipSize(uint32_t size, uint32_t mipLevel)
{
    size >>= mipLevel;
    return size ? size : 1;
}

// Converts the mapped rows by the device format; false for a format the
// readback does not know.
bool ConvertTexels(DXGI_FORMAT format, VeImageData2D& image, const VeMappedSubresource& rows)
{
    // The number passed to the converters is the count of channels stored in a texel. It may be
    // below the four channels of the image, as with the 3 of R32G32B32.
    switch (format)
    {
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
        VeGPUTextureUtils::ConvertFloatTexels(image, rows, 4);
        return true;
    case DXGI_FORMAT_R32G32B32_FLOAT:
        VeGPUTextureUtils::ConvertFloatTexels(image, rows, 3);
        return true;
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
        VeGPUTextureUtils::ConvertHalfTexels(image, rows, 4);
        return true;
    case DXGI_FORMAT_R32G32_FLOAT:
        VeGPUTextureUtils::ConvertFloatTexels(image, rows, 2);
        return true;
    case DXGI_FORMAT_R10G10B10A2_UNORM:
        VeGPUTextureUtils::ConvertR10G10B10A2Texels(image, rows);
        return true;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
        VeGPUTextureUtils::ConvertR8G8B8A8Texels(image, rows);
        return true;
    case DXGI_FORMAT_R16G16_FLOAT:
        VeGPUTextureUtils::ConvertHalfTexels(image, rows, 2);
        return true;
    case DXGI_FORMAT_R32_FLOAT:
        VeGPUTextureUtils::ConvertFloatTexels(image, rows, 1);
        return true;
    case DXGI_FORMAT_R16_FLOAT:
        VeGPUTextureUtils::ConvertHalfTexels(image, rows, 1);
        return true;
    // Block-compressed and sRGB formats, among others, end here. The image is left as it was and
    // the caller reports the failure.
    default:
        return false;
    }
}

// The readback steps that the 2D array and the cube share.
VeCountedPtr<VeImageData2D> ReadTextureLevel(ID3D10Texture2D* texture, const VeGPUTexture& engineTexture,
                                             uint32_t slice, uint32_t slices, uint16_t mipLevel)
{
    // Both refusals come before the image is allocated, and each returns an empty pointer.
    if (IsTypelessForReadback(engineTexture.GetFormat()))
    {
        ReportError("Readback of typeless resource is not supported.", __LINE__);
        return VeCountedPtr<VeImageData2D>();
    }
    // The level needs its own check because a level past the end would silently name another
    // slice: with 4 levels, level 5 of slice 0 gives subresource 5, which is level 1 of slice 1.
    if (slice >= slices || mipLevel >= engineTexture.GetNumMipLevels())
    {
        ReportError("Illegal arguments to ReadMipLevel.", __LINE__);
        return VeCountedPtr<VeImageData2D>();
    }
    // Four channels whatever the texture's format, because ReadSubresource refuses an image with
    // any other count.
    VeCountedPtr<VeImageData2D> image(new VeImageData2D(MipSize(engineTexture.GetWidth(), mipLevel),
                                                        MipSize(engineTexture.GetHeight(), mipLevel), 4));
    // MipSize never gives 0, so a width of 0 is taken to mean that the image got no memory.
    if (image->GetWidth() == 0)
    {
        ReportError("Out of memory", __LINE__);
        return VeCountedPtr<VeImageData2D>();
    }
    // The device numbers all levels of slice 0 first, then those of slice 1, and so on. With 5
    // levels, level 2 of slice 3 is 2 + 3 * 5 = 17.
    uint32_t subresource = mipLevel + slice * engineTexture.GetNumMipLevels();
    if (!VeD3D10ResourceUtils::ReadSubresource(texture, subresource, *image))
        return VeCountedPtr<VeImageData2D>();
    return image;
}

// The sampling view over the mip range of a texture and mip generation on it.
bool GenerateMipsThroughView(VeGPUTexture& texture, const VeGPUResourceDescription& range)
{
    // The view limits the work: the device reads the first level of the range and fills the levels
    // below it that the view covers, in the slices that the view covers.
    VeGPUSamplingResourceViewPtr view = texture.GetSamplingView(
        VeGPUResourceViewDescription(VE_SAMPLING_VIEW, texture.GetFormat(), texture.GetType(), range));
    if (!view.IsValid())
        return false;
    // The cast to the Direct3D 10 view class relies on the texture being one of this renderer's
    // own, whose views are made by its CreateSamplingView.
    ID3D10Device* device = VeD3D10Device::GetDevice();
    ID3D10ShaderResourceView* d3dView = static_cast<VeD3D10GPUSamplingResourceView*>(view.get())->GetD3D10View();
    if (!device || !d3dView)
        return false;
    device->GenerateMips(d3dView);
    return true;
}

// The checks of GenerateMips that every kind shares; the mip count becomes
// the levels from the source down when it is 0.
bool CheckMipGeneration(const VeGPUTexture& texture, uint32_t sourceMip, uint32_t* numMips)
{
    // The device generates mips only for a texture created with the matching flag, so the mip type
    // is tested before the level range.
    if (texture.GetMipType() != VeGPUTexture::MIP_AUTO_GENERATE)
    {
        ReportError("Trying to call GenerateMips() for a texture that doesn't use the MIP_AUTO_GENERATE flag",
                    __LINE__);
        return false;
    }
    if (sourceMip >= texture.GetNumMipLevels())
    {
        ReportError("GenerateMips(): source mip level out of range", __LINE__);
        return false;
    }
    // The source level is part of the count: with 10 levels and source level 3, a count of 0
    // becomes 7, for levels 3 to 9.
    if (*numMips == 0)
        *numMips = texture.GetNumMipLevels() - sourceMip;
    // A count that does not fit the view's field stays out of range there.
    if (*numMips > 0xFFFF)
        *numMips = 0xFFFF;
    return true;
}

// Takes the base resource interface so that 2D textures, cubes and volumes share one export. The
// null test covers a texture object that holds no device texture at the time of the call.
bool SaveTexture(ID3D10Resource* texture, const VeString& fileName)
{
    if (!texture)
    {
        ReportError("RESOURCE DOESN'T EXIST.  WHAT THE HECK???", __LINE__);
        return false;
    }
    if (FAILED(D3DX10SaveTextureToFileA(texture, D3DX10_IFF_DDS, fileName.GetText())))
    {
        ReportError("DDS export failed.  D3DX returned error.", __LINE__);
        return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The shared readback routine

bool VeD3D10ResourceUtils::ReadSubresource(ID3D10Texture2D* texture, uint32_t subresource, VeImageData2D& image)
{
    // Works by calling itself on temporary textures until it has one that the CPU can map. A
    // multi-sampled texture is resolved first, the resolved one is copied to a staging texture,
    // and that one is mapped, so the nesting ends after at most three calls. Each call repeats the
    // checks below on its own texture.
    ID3D10Device* device = VeD3D10Device::GetDevice();
    if (!texture || !device)
    {
        ReportError("Readback of a texture that has no device texture.", __LINE__);
        return false;
    }
    D3D10_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    // Undoes the subresource numbering: 17 with 5 levels is level 2. The test for 0 avoids a
    // division by zero.
    uint32_t mipLevel = desc.MipLevels ? subresource % desc.MipLevels : 0;
    // The image must cover the subresource exactly: the conversion walks the
    // image's rows over the mapped rows.
    if (subresource >= desc.MipLevels * desc.ArraySize || image.GetWidth() != MipSize(desc.Width, mipLevel) ||
        image.GetHeight() != MipSize(desc.Height, mipLevel) || image.GetNumChannels() != 4)
    {
        ReportError("Readback into an image that does not match the subresource.", __LINE__);
        return false;
    }

    if (desc.SampleDesc.Count != 1)
    {
        // Size, format, levels and slices stay the same, so the subresource index and the image
        // checks hold for the temporary texture too. Only the sample count and the usage change,
        // since a resolve writes to a single-sampled texture of default usage.
        D3D10_TEXTURE2D_DESC resolvedDesc = desc;
        resolvedDesc.SampleDesc.Count = 1;
        resolvedDesc.SampleDesc.Quality = 0;
        resolvedDesc.Usage = D3D10_USAGE_DEFAULT;
        ID3D10Texture2D* resolved = nullptr;
        if (FAILED(device->CreateTexture2D(&resolvedDesc, nullptr, &resolved)) || !resolved)
        {
            ReportError("Failed to create temporary texture for multi-sample resolve during readback.", __LINE__);
            return false;
        }
        // Just the requested subresource is resolved. The others in the temporary texture stay
        // undefined, which does no harm because none of them is converted.
        device->ResolveSubresource(resolved, subresource, texture, subresource, desc.Format);
        bool read = ReadSubresource(resolved, subresource, image);
        // Released whether or not the nested read worked; its result was kept for the return.
        resolved->Release();
        return read;
    }

    // In Direct3D 10 only staging textures can have CPU read access, so textures used for
    // rendering go on to the copy below.
    if (desc.CPUAccessFlags & D3D10_CPU_ACCESS_READ)
    {
        D3D10_MAPPED_TEXTURE2D mapped;
        // Without the do-not-wait flag, Map blocks until the GPU has finished pending work on the
        // texture, such as the copy just queued by the outer call.
        if (FAILED(texture->Map(subresource, D3D10_MAP_READ, 0, &mapped)))
        {
            ReportError("Error mapping D3D10 resource during readback.", __LINE__);
            return false;
        }
        // The row pitch goes along with the pointer because the driver may pad rows: the next row
        // starts RowPitch bytes on, not width times texel size.
        VeMappedSubresource rows = {mapped.RowPitch, mapped.pData};
        bool converted = ConvertTexels(desc.Format, image, rows);
        // Unmapped before the result is looked at, so an unknown format does not leave the texture
        // mapped.
        texture->Unmap(subresource);
        if (!converted)
            ReportError("Readback not supported for this resource format.", __LINE__);
        return converted;
    }

    // A staging texture cannot be bound to the pipeline, so its bind flags must be 0. Mip
    // generation requires bind flags, so that flag has to go as well or the device refuses the
    // description. The remaining flags are kept.
    D3D10_TEXTURE2D_DESC stagingDesc = desc;
    stagingDesc.Usage = D3D10_USAGE_STAGING;
    stagingDesc.CPUAccessFlags = D3D10_CPU_ACCESS_READ;
    stagingDesc.BindFlags = 0;
    stagingDesc.MiscFlags &= ~(UINT)D3D10_RESOURCE_MISC_GENERATE_MIPS;
    ID3D10Texture2D* staging = nullptr;
    if (FAILED(device->CreateTexture2D(&stagingDesc, nullptr, &staging)) || !staging)
    {
        ReportError("Failed to create temporary texture for CPU read during readback.", __LINE__);
        return false;
    }
    // Copies every subresource, not just the wanted one. This needs both textures to have the same
    // size, levels and slices, which the copied description ensures, and so the same index is
    // valid in the staging texture.
    device->CopyResource(staging, texture);
    bool read = ReadSubresource(staging, subresource, image);
    staging->Release();
    return read;
}

// ---------------------------------------------------------------------------
// 2D arrays

VeCountedPtr<VeImageData2D> VeD3D10GPUTexture2DArray::ReadMipLevel(uint16_t arraySlice, uint16_t mipLevel)
{
    return ReadTextureLevel(m_texture, *this, arraySlice, m_arraySize, mipLevel);
}

// Works on whole subresources. A multi-sampled source with a single-sampled destination is
// resolved; every other pairing is a plain copy, including one between two multi-sampled textures.
bool VeD3D10GPUTexture2DArray::Blit(VeGPUTexture2DArray* destination, uint32_t sourceSlice, uint32_t sourceMip,
                                    uint32_t destinationSlice, uint32_t destinationMip, int32_t resolveFormat)
{
    if (!destination)
    {
        ReportError("Blit() needs a destination texture.", __LINE__);
        return false;
    }
    ID3D10Device* device = VeD3D10Device::GetDevice();
    // Having no device is not treated as an error here: nothing is copied and the call reports
    // success.
    if (!device)
        return true;
    VeD3D10GPUTexture2DArray* target = static_cast<VeD3D10GPUTexture2DArray*>(destination);
    // Each index uses the level count of its own texture, as the two may differ. Slice 2, level 0
    // of a source with 1 level is 2, while slice 2, level 1 of a destination with 4 levels is 9.
    uint32_t sourceSubresource = sourceMip + sourceSlice * m_mipLevels;
    uint32_t destinationSubresource = destinationMip + destinationSlice * target->GetNumMipLevels();
    if (m_sampleCount > 1 && target->GetSampleCount() == 1)
    {
        // A resolve needs a typed format. The destination's is preferred, then the source's, and
        // the caller's resolveFormat counts only when both textures are typeless.
        int32_t format = target->GetFormat();
        if (IsTypelessForReadback(format))
            format = m_format;
        if (IsTypelessForReadback(format))
            format = resolveFormat;
        device->ResolveSubresource(target->GetD3D10Texture(), destinationSubresource, m_texture, sourceSubresource,
                                   VeD3D10ResourceUtils::GetD3D10Format(format));
    }
    else
    {
        // The null box selects the whole source subresource, and the zero offsets place it at the
        // destination's top left corner.
        device->CopySubresourceRegion(target->GetD3D10Texture(), destinationSubresource, 0, 0, 0, m_texture,
                                      sourceSubresource, nullptr);
    }
    // The device checks that the two subresources fit together.
    return true;
}

bool VeD3D10GPUTexture2DArray::GenerateMips(uint32_t sourceMip, uint32_t numMips, uint32_t firstArraySlice,
                                            uint32_t arraySize)
{
    // The count is passed by address, so a 0 has already become the real number of levels when the
    // range is filled in below.
    if (!CheckMipGeneration(*this, sourceMip, &numMips))
        return false;
    if (firstArraySlice >= m_arraySize)
    {
        ReportError("GenerateMips(): first array slice out of range", __LINE__);
        return false;
    }
    // Added in 64 bits so that a huge size cannot wrap past the test: 1 + 0xFFFFFFFF would be 0 in
    // 32 bits.
    if ((uint64_t)firstArraySlice + arraySize > m_arraySize)
    {
        ReportError("GenerateMips(): array size out of range", __LINE__);
        return false;
    }
    VeGPUResourceDescription range;
    // The casts to 16 bits lose nothing: level and slices were checked against the texture's own
    // counts, and the number of levels was capped.
    range.Texture2D.nMipSlice = (uint16_t)sourceMip;
    range.Texture2D.nMipLevels = (uint16_t)numMips;
    range.Texture2D.nFirstArraySlice = (uint16_t)firstArraySlice;
    range.Texture2D.nArraySize = (uint16_t)arraySize;
    return GenerateMipsThroughView(*this, range);
}

bool VeD3D10GPUTexture2DArray::SaveToDDS(const VeString& fileName) const
{
    return SaveTexture(m_texture, fileName);
}

// ---------------------------------------------------------------------------
// Cubes

VeCountedPtr<VeImageData2D> VeD3D10GPUTextureCube::ReadMipLevel(int32_t face, uint16_t mipLevel)
{
    if (face < 0)
        face = CUBE_FACE_COUNT;  // refused with the other illegal arguments
    // Faces are the slices of the device texture, so face 2, level 1 of a cube with 9 levels is
    // subresource 1 + 2 * 9 = 19.
    return ReadTextureLevel(m_texture, *this, (uint32_t)face, CUBE_FACE_COUNT, mipLevel);
}

bool VeD3D10GPUTextureCube::GenerateMips(uint32_t sourceMip, uint32_t numMips)
{
    if (!CheckMipGeneration(*this, sourceMip, &numMips))
        return false;
    // A cube always regenerates all its faces; unlike the 2D array it offers no slice range.
    VeGPUResourceDescription range;
    range.TextureCube.nMipSlice = (uint16_t)sourceMip;
    range.TextureCube.nMipLevels = (uint16_t)numMips;
    range.TextureCube.nFirstArraySlice = 0;
    range.TextureCube.nArraySize = CUBE_FACE_COUNT;
    return GenerateMipsThroughView(*this, range);
}

bool VeD3D10GPUTextureCube::CopyToArray(VeGPUTexture2DArray* array)
{
    if (m_sampleCount != 1 || QueryUsage(BIND_DEPTH_STENCIL))
    {
        ReportError("CopyToArray not allowed for multi-sampled or depth-stencil resources.", __LINE__);
        return false;
    }
    // CopyResource takes no offsets or ranges, so both textures must agree in size, format, levels
    // and slices. The array therefore needs exactly one slice for each face.
    if (!array || array->GetWidth() != m_width || array->GetHeight() != m_height ||
        array->GetFormat() != m_format || array->GetNumMipLevels() != m_mipLevels ||
        array->GetSampleCount() != m_sampleCount || array->GetArraySize() != CUBE_FACE_COUNT ||
        array->QueryUsage(BIND_DEPTH_STENCIL))
    {
        ReportError("Texture array not compatible with cube map.  CopyToArray() fails.", __LINE__);
        return false;
    }
    ID3D10Device* device = VeD3D10Device::GetDevice();
    // Without a device the copy is skipped and the call still reports success; false is kept for
    // textures that do not qualify.
    if (device)
        device->CopyResource(static_cast<VeD3D10GPUTexture2DArray*>(array)->GetD3D10Texture(), m_texture);
    return true;
}

bool VeD3D10GPUTextureCube::SaveToDDS(const VeString& fileName) const
{
    return SaveTexture(m_texture, fileName);
}

// ---------------------------------------------------------------------------
// Volumes

bool VeD3D10GPUTexture3D::SaveToDDS(const VeString& fileName) const
{
    return SaveTexture(m_texture, fileName);
}
