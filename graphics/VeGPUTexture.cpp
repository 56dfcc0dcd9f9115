/*
 * Implements what textures of every shape share, then the 2D array, cube and volume shapes on top
 * of it. Each shape's constructor adds its byte count to the resource statistics and its
 * destructor subtracts a freshly computed one, so the format, dimensions, mip and sample counts
 * must not change in between. View descriptions are checked against the shape's own limits as well
 * as the base class's rules. Operations that need a graphics API have defaults here that log or
 * simply return a fixed result, for the API subclasses to override.
 */
#include "graphics/VeGPUTexture.h"

#include "foundation/VeLogManager.h"

namespace {

// File and line are parameters so that the log shows the place of the call; using the macros in
// here would report this function every time.
void LogAt(const char* text, VeLogMessageType level, const char* file, int line)
{
    VeLogManager::GetRef()->Log(text, level, file, line);
}

}  // namespace

// ---------------------------------------------------------------------------
// VeGPUTexture

VeGPUTexture::VeGPUTexture(int32_t type, int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags,
                           int32_t format, int32_t mipType, uint8_t mipLevels, uint8_t sampleCount,
                           uint8_t qualityLevel, uint16_t width, uint16_t height)
    : VeGPUResource(type, bindFlags, behavior, cpuAccessFlags), m_mipType(mipType), m_format(format),
      m_mipLevels(mipLevels), m_sampleCount(sampleCount), m_qualityLevel(qualityLevel), m_width(width),
      m_height(height)
{
}

bool VeGPUTexture::SaveToDDS(const VeString&) const
{
    LogAt("DDS Export not implemented for this API or resource type.", VE_LOG_ERROR, __FILE__, __LINE__);
    return false;
}

// The lambda defers creation to the virtual CreateDepthStencilView, so the API subclass decides
// which view object is built while the caching stays in GetCachedView. The defaults of the shapes
// in this module return null from that function.
VeGPUDepthStencilResourceViewPtr VeGPUTexture::GetDepthStencilView(const VeGPUResourceViewDescription& description)
{
    return GetCachedView<VeGPUDepthStencilResourceView>(
        description, VE_DEPTH_STENCIL_VIEW,
        [this](const VeGPUResourceViewDescription& d) { return CreateDepthStencilView(d); },
        "Depth-stencil view creation failed.", __FILE__, __LINE__);
}

bool VeGPUTexture::CheckFormatForType(int32_t, int32_t)
{
    LogAt("IMPLEMENT ME!", VE_LOG_WARNING, __FILE__, __LINE__);
    return true;
}

// Typeless formats cannot be sampled directly, so each listed one maps to a typed format of the
// same bit layout. Most become UNORM, but the formats with two or more 32-bit channels become
// UINT, as no 32-bit UNORM format exists.
int32_t VeGPUTexture::GetDefaultSamplingFormat(int32_t format)
{
    switch (format)
    {
    case VE_FORMAT_R32G32B32A32_TYPELESS:
        return VE_FORMAT_R32G32B32A32_UINT;
    case VE_FORMAT_R32G32B32_TYPELESS:
        return VE_FORMAT_R32G32B32_UINT;
    case VE_FORMAT_R16G16B16A16_TYPELESS:
        return VE_FORMAT_R16G16B16A16_UNORM;
    case VE_FORMAT_R32G32_TYPELESS:
        return VE_FORMAT_R32G32_UINT;
    // For the combined depth and stencil layouts, here and at R24G8 below, the chosen format reads
    // the depth part and leaves the stencil bits unused.
    case VE_FORMAT_R32G8X24_TYPELESS:
        return VE_FORMAT_R32_FLOAT_X8X24_TYPELESS;
    case VE_FORMAT_R10G10B10A2_TYPELESS:
        return VE_FORMAT_R10G10B10A2_UNORM;
    case VE_FORMAT_R8G8B8A8_TYPELESS:
        return VE_FORMAT_R8G8B8A8_UNORM;
    case VE_FORMAT_R16G16_TYPELESS:
        return VE_FORMAT_R16G16_UNORM;
    // A single 32-bit channel becomes FLOAT, unlike the wider 32-bit layouts above, which suits a
    // depth buffer that is sampled later.
    case VE_FORMAT_R32_TYPELESS:
        return VE_FORMAT_R32_FLOAT;
    case VE_FORMAT_R24G8_TYPELESS:
        return VE_FORMAT_R24_UNORM_X8_TYPELESS;
    case VE_FORMAT_R8G8_TYPELESS:
        return VE_FORMAT_R8G8_UNORM;
    case VE_FORMAT_R16_TYPELESS:
        return VE_FORMAT_R16_UNORM;
    case VE_FORMAT_R8_TYPELESS:
        return VE_FORMAT_R8_UNORM;
    case VE_FORMAT_BC1_TYPELESS:
        return VE_FORMAT_BC1_UNORM;
    case VE_FORMAT_BC2_TYPELESS:
        return VE_FORMAT_BC2_UNORM;
    case VE_FORMAT_BC3_TYPELESS:
        return VE_FORMAT_BC3_UNORM;
    case VE_FORMAT_BC4_TYPELESS:
        return VE_FORMAT_BC4_UNORM;
    case VE_FORMAT_BC5_TYPELESS:
        return VE_FORMAT_BC5_UNORM;
    default:
        return format;
    }
}

// Describes the whole texture: every mip level from 0 and every slice from 0. Filling the
// Texture2D member serves all three shapes because the texture members of the union share one
// layout; for a volume of depth 32, nArraySize lands in nWSize as 32, which meets the rule that
// sampling views cover the full depth.
VeGPUSamplingResourceViewPtr VeGPUTexture::MakeDefaultSamplingView(uint16_t slices)
{
    VeGPUResourceDescription range;
    range.Texture2D.nMipSlice = 0;
    range.Texture2D.nMipLevels = m_mipLevels;
    range.Texture2D.nFirstArraySlice = 0;
    range.Texture2D.nArraySize = slices;
    // The view carries the texture's own type, so a cube gets a cube view here and not a 2D array
    // view.
    return GetSamplingView(
        VeGPUResourceViewDescription(VE_SAMPLING_VIEW, GetDefaultSamplingFormat(m_format), GetType(), range));
}

bool VeGPUTexture::IsWithinDimensions(const VeTexture2DArrayResourceDesc& range, uint32_t sliceCount) const
{
    // The sums are done in 32 bits, so two large 16-bit values cannot wrap: a start of 2 with 3
    // levels gives a last level of 4 and needs a texture of at least 5 levels. Start 0 with size 0
    // gives 4294967295, which fails the comparison.
    const uint32_t lastMip = (uint32_t)range.nMipSlice + range.nMipLevels - 1u;
    const uint32_t lastSlice = (uint32_t)range.nFirstArraySlice + range.nArraySize - 1u;
    return lastMip < m_mipLevels && lastSlice < sliceCount;
}

// ---------------------------------------------------------------------------
// VeGPUTexture2DArray

VeGPUTexture2DArray::VeGPUTexture2DArray(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags,
                                         int32_t format, int32_t mipType, uint8_t mipLevels, uint8_t sampleCount,
                                         uint8_t qualityLevel, uint16_t width, uint16_t height, uint16_t arraySize)
    : VeGPUTexture(GPU_RESOURCE_TEXTURE_2D_ARRAY, behavior, bindFlags, cpuAccessFlags, format, mipType, mipLevels,
                   sampleCount, qualityLevel, width, height),
      m_arraySize(arraySize)
{
    // Runs after the base class and m_arraySize are initialised, since the byte count uses them
    // all.
    AddToStats(VE_STAT_TEX2DCOUNT, StatsBytes(), true);
}

VeGPUTexture2DArray::~VeGPUTexture2DArray()
{
    RemoveFromStats(VE_STAT_TEX2DCOUNT, StatsBytes(), true);
}

uint32_t VeGPUTexture2DArray::StatsBytes() const
{
    // Naming the class bypasses virtual dispatch, so the statistics follow this formula even if a
    // subclass overrides GetSizeInBytes. A mip chain of 1000 bytes with 6 slices counts 6000, and
    // 24000 with 4 samples.
    return VeGPUTexture2DArray::GetSizeInBytes() * m_sampleCount;
}

uint32_t VeGPUTexture2DArray::GetSizeInBytes() const
{
    return VeGPUTextureUtils::ComputeMipChainSize(m_format, m_width, m_height, 1, m_mipLevels) * m_arraySize;
}

bool VeGPUTexture2DArray::Destroy()
{
    LogAt("Implement me!", VE_LOG_WARNING, __FILE__, __LINE__);
    return true;
}

// The resource type is tested first because it decides which union member holds the range. The
// base class check comes last, so it sees only descriptions that fit this texture.
bool VeGPUTexture2DArray::ValidateViewDescription(const VeGPUResourceViewDescription& description)
{
    if (description.GetResourceType() != GPU_RESOURCE_TEXTURE_2D_ARRAY)
    {
        LogAt("View's resource type does not match actual resource type.", VE_LOG_ERROR, __FILE__, __LINE__);
        return false;
    }
    if (!IsWithinDimensions(description.GetResourceDescription().Texture2D, m_arraySize))
    {
        LogAt("View outside of resource dimensions.", VE_LOG_ERROR, __FILE__, __LINE__);
        return false;
    }
    return VeGPUResource::ValidateViewDescription(description);
}

bool VeGPUTexture2DArray::Create(VeCountedPtr<VeMemoryBuffer>)
{
    LogAt("IMPLEMENT ME", VE_LOG_WARNING, __FILE__, __LINE__);
    return true;
}

// Fails without writing to the mapped output, so a caller has to test the result before using it.
bool VeGPUTexture2DArray::Map(int32_t, bool, uint16_t, uint8_t, VeMappedSubresource&)
{
    return false;
}

// The result is a null pointer here, which callers must expect.
VeCountedPtr<VeImageData2D> VeGPUTexture2DArray::ReadMipLevel(uint16_t, uint16_t)
{
    LogAt("ReadMipLevel not implemented!!", VE_LOG_ERROR, __FILE__, __LINE__);
    return VeCountedPtr<VeImageData2D>();
}

bool VeGPUTexture2DArray::Blit(VeGPUTexture2DArray*, uint32_t, uint32_t, uint32_t, uint32_t, int32_t)
{
    return false;
}

bool VeGPUTexture2DArray::GenerateMips(uint32_t, uint32_t, uint32_t, uint32_t)
{
    return true;
}

// ---------------------------------------------------------------------------
// VeGPUTextureCube

VeGPUTextureCube::VeGPUTextureCube(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags, int32_t format,
                                   int32_t mipType, uint8_t mipLevels, uint8_t sampleCount, uint8_t qualityLevel,
                                   uint16_t size)
    : VeGPUTexture(GPU_RESOURCE_TEXTURE_CUBE, behavior, bindFlags, cpuAccessFlags, format, mipType, mipLevels,
                   sampleCount, qualityLevel, size, size)
{
    // The single size was passed as both width and height, because cube faces are square.
    AddToStats(VE_STAT_TEXCUBECOUNT, StatsBytes(), true);
}

VeGPUTextureCube::~VeGPUTextureCube()
{
    RemoveFromStats(VE_STAT_TEXCUBECOUNT, StatsBytes(), true);
}

uint32_t VeGPUTextureCube::StatsBytes() const
{
    return VeGPUTextureCube::GetSizeInBytes() * m_sampleCount;
}

uint32_t VeGPUTextureCube::GetSizeInBytes() const
{
    // The chain is computed for one face and multiplied by 6; the samples are added only in
    // StatsBytes.
    return VeGPUTextureUtils::ComputeMipChainSize(m_format, m_width, m_height, 1, m_mipLevels) * CUBE_FACE_COUNT;
}

bool VeGPUTextureCube::Destroy()
{
    LogAt("Implement me!", VE_LOG_WARNING, __FILE__, __LINE__);
    return true;
}

bool VeGPUTextureCube::ValidateViewDescription(const VeGPUResourceViewDescription& description)
{
    const int32_t type = description.GetResourceType();
    if (type != GPU_RESOURCE_TEXTURE_2D_ARRAY && type != GPU_RESOURCE_TEXTURE_CUBE)
    {
        LogAt("Invalid resource type for cubemap sampling view.  Cubemaps may be viewed as texture2DArray or "
              "textureCube, nothing else",
              VE_LOG_ERROR, __FILE__, __LINE__);
        return false;
    }
    // Faces count as slices, and reading Texture2D is right for both accepted types because their
    // layouts match. Starting at face 4, a size of 2 ends at face 5 and passes, while a size of 3
    // ends at 6 and is refused.
    if (!IsWithinDimensions(description.GetResourceDescription().Texture2D, CUBE_FACE_COUNT))
    {
        LogAt("View outside of resource dimensions.", VE_LOG_ERROR, __FILE__, __LINE__);
        return false;
    }
    return VeGPUResource::ValidateViewDescription(description);
}

bool VeGPUTextureCube::Create(VeCountedPtr<VeMemoryBuffer>)
{
    LogAt("IMPLEMENT ME", VE_LOG_WARNING, __FILE__, __LINE__);
    return true;
}

bool VeGPUTextureCube::Map(int32_t, bool, uint16_t, uint8_t, VeMappedSubresource&)
{
    return false;
}

VeCountedPtr<VeImageData2D> VeGPUTextureCube::ReadMipLevel(int32_t, uint16_t)
{
    LogAt("ReadMipLevel for cube maps not implemented yet for this API.  Tell Tobren or Merrik (as appropriate) to "
          "go implement it.",
          VE_LOG_ERROR, __FILE__, __LINE__);
    return VeCountedPtr<VeImageData2D>();
}

bool VeGPUTextureCube::GenerateMips(uint32_t, uint32_t)
{
    return true;
}

bool VeGPUTextureCube::CopyToArray(VeGPUTexture2DArray*)
{
    LogAt("CopyToArray not implemented for this API!", VE_LOG_ERROR, __FILE__, __LINE__);
    return false;
}

// ---------------------------------------------------------------------------
// VeGPUTexture3D

VeGPUTexture3D::VeGPUTexture3D(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags, int32_t format,
                               int32_t mipType, uint8_t mipLevels, uint16_t width, uint16_t height, uint16_t depth)
    : VeGPUTexture(GPU_RESOURCE_TEXTURE_3D, behavior, bindFlags, cpuAccessFlags, format, mipType, mipLevels, 1, 0,
                   width, height),
      m_depth(depth)
{
    // No sample factor is needed: the constructor fixes the sample count at 1 and the quality
    // level at 0.
    AddToStats(VE_STAT_TEX3DCOUNT, VeGPUTexture3D::GetSizeInBytes(), true);
}

VeGPUTexture3D::~VeGPUTexture3D()
{
    RemoveFromStats(VE_STAT_TEX3DCOUNT, VeGPUTexture3D::GetSizeInBytes(), true);
}

uint32_t VeGPUTexture3D::GetSizeInBytes() const
{
    // Depth goes into the chain computation instead of multiplying its result, because the depth
    // of a volume shrinks from level to level while an array keeps its slice count.
    return VeGPUTextureUtils::ComputeMipChainSize(m_format, m_width, m_height, m_depth, m_mipLevels);
}

bool VeGPUTexture3D::Destroy()
{
    LogAt("Implement me!", VE_LOG_WARNING, __FILE__, __LINE__);
    return true;
}

bool VeGPUTexture3D::ValidateViewDescription(const VeGPUResourceViewDescription& description)
{
    if (description.GetResourceType() != GPU_RESOURCE_TEXTURE_3D)
    {
        LogAt("View's resource type does not match actual resource type.", VE_LOG_ERROR, __FILE__, __LINE__);
        return false;
    }
    // Here the base class check precedes the range checks, so when both would fail, the base class
    // is the one that rejects the description.
    if (!VeGPUResource::ValidateViewDescription(description))
        return false;

    const VeTexture3DResourceDesc& range = description.GetResourceDescription().Texture3D;
    const uint32_t lastMip = (uint32_t)range.nMipSlice + range.nMipLevels - 1u;
    const uint32_t lastSlice = (uint32_t)range.nFirstWSlice + range.nWSize - 1u;
    // The start is tested on its own because the last level alone does not prove it valid: with 5
    // levels, start 5 and length 0 give a last level of 4. The slice test below works the same
    // way.
    if (range.nMipSlice >= m_mipLevels || lastMip >= m_mipLevels)
    {
        LogAt("Illegal mip level range for view of 3D texture.", VE_LOG_ERROR, __FILE__, __LINE__);
        return false;
    }
    if (range.nFirstWSlice >= m_depth || lastSlice >= m_depth)
    {
        LogAt("Illegal slice range for view of 3D texture.", VE_LOG_ERROR, __FILE__, __LINE__);
        return false;
    }
    switch (description.GetViewType())
    {
    case VE_DEPTH_STENCIL_VIEW:
        LogAt("Depth-stencil views of 3D textures are unsupported.", VE_LOG_ERROR, __FILE__, __LINE__);
        return false;
    case VE_SAMPLING_VIEW:
        // Only the depth range must be complete; the view may still cover some of the mip levels.
        if (range.nFirstWSlice != 0 || range.nWSize != m_depth)
        {
            LogAt("Sampling views of 3D textures must reference the entire texture.", VE_LOG_ERROR, __FILE__,
                  __LINE__);
            return false;
        }
        return true;
    case VE_RENDERABLE_VIEW:
        // A render target is a single level, but its slices may be a part of the depth, for
        // example 4 to 7 of 32.
        if (range.nMipLevels != 1)
        {
            LogAt("Non-sampling views of 3D textures must reference only one mip level.", VE_LOG_ERROR, __FILE__,
                  __LINE__);
            return false;
        }
        return true;
    // Other view types have no rule beyond the ranges already checked.
    default:
        return true;
    }
}

bool VeGPUTexture3D::Create(VeCountedPtr<VeMemoryBuffer>)
{
    LogAt("IMPLEMENT ME", VE_LOG_WARNING, __FILE__, __LINE__);
    return true;
}

bool VeGPUTexture3D::Map(int32_t, bool, uint16_t, uint8_t, VeMappedSubresource&)
{
    return false;
}
