/*
 * Creates, maps and releases the Direct3D 10 textures behind the engine's 2D array, cube and 3D
 * texture classes. Create checks the description, turns initial data into subresource records and
 * makes the device texture; arrays and cubes share these steps in Create2D, while volumes run them
 * in their own Create. If the mip chain is to be generated from initial data, the texture is made
 * empty and FillGeneratedChain uploads and completes it afterwards. Each class keeps its device
 * texture in m_texture, lends it out through GetHandle and gives it up in Release, which Destroy
 * and the destructor both call. Mapping works for 2D arrays, one subresource at a time.
 */
#include "graphics/D3D10/VeD3D10GPUTexture.h"

#include "foundation/VeLogManager.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/D3D10/VeD3D10ResourceUtils.h"

namespace {

void ReportError(const char* text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

// Output targets and textures that are never sampled live in default memory;
// sampled-only textures are written by the CPU (dynamic) or never (immutable,
// so they need initial data).
D3D10_USAGE UsageOf(const VeGPUResource& resource)
{
    // Default usage is also what generated mips rely on: the device wants such textures bound as
    // render targets, and UpdateSubresource accepts neither dynamic nor immutable ones.
    if (resource.QueryUsage(VeGPUResource::BIND_RENDER_TARGET | VeGPUResource::BIND_DEPTH_STENCIL) ||
        !resource.QueryUsage(VeGPUResource::BIND_SHADER_RESOURCE))
        return D3D10_USAGE_DEFAULT;
    return resource.GetBehavior() == VeGPUResource::GPU_RESOURCE_DYNAMIC ? D3D10_USAGE_DYNAMIC
                                                                          : D3D10_USAGE_IMMUTABLE;
}

// Derived separately from UsageOf. The device judges the pair at creation, so a combination it
// refuses, such as CPU writes to an immutable texture, appears as a failed Create.
UINT CPUAccessOf(const VeGPUResource& resource)
{
    UINT flags = 0;
    if (resource.QueryCPUAccess(VeGPUResource::CPU_ACCESS_WRITE))
        flags |= D3D10_CPU_ACCESS_WRITE;
    // The engine has two read flags where the device has one, so both lead to the same bit.
    if (resource.QueryCPUAccess(VeGPUResource::CPU_ACCESS_READ | VeGPUResource::CPU_ACCESS_PERFORMANT_READ))
        flags |= D3D10_CPU_ACCESS_READ;
    return flags;
}

UINT MiscFlagsOf(const VeGPUTexture& texture, bool cube)
{
    // GenerateMips works only on textures created with this flag; it cannot be added later.
    UINT flags = texture.GetMipType() == VeGPUTexture::MIP_AUTO_GENERATE ? D3D10_RESOURCE_MISC_GENERATE_MIPS : 0;
    // Without the cube flag the device would treat the texture as a plain array and refuse a cube
    // view of it.
    return cube ? flags | D3D10_RESOURCE_MISC_TEXTURECUBE : flags;
}

// The slice count is passed in because a cube supplies its face count here, while an array
// supplies its own size.
D3D10_TEXTURE2D_DESC Describe2D(const VeGPUTexture& texture, uint32_t arraySize, bool cube)
{
    D3D10_TEXTURE2D_DESC desc = {};
    desc.Width = texture.GetWidth();
    desc.Height = texture.GetHeight();
    desc.MipLevels = texture.GetNumMipLevels();
    desc.ArraySize = arraySize;
    desc.Format = VeD3D10ResourceUtils::GetD3D10Format(texture.GetFormat());
    desc.SampleDesc.Count = texture.GetSampleCount();
    desc.SampleDesc.Quality = texture.GetQualityLevel();
    desc.Usage = UsageOf(texture);
    // Only the low seven bits reach the device; higher engine bits are dropped.
    desc.BindFlags = texture.GetBindFlags() & 0x7F;
    desc.CPUAccessFlags = CPUAccessOf(texture);
    desc.MiscFlags = MiscFlagsOf(texture, cube);
    return desc;
}

// A missing buffer and a buffer without memory are treated alike, as no initial data. An immutable
// texture then fails at the device's create call, which demands data for it.
bool HasData(const VeCountedPtr<VeMemoryBuffer>& initialData)
{
    return initialData.IsValid() && initialData->GetData() != nullptr;
}

// With generated mips the initial data holds only level 0 of each slice,
// while the device reads a record for every subresource. Such a texture is
// made empty; then each slice's top level is written and the chain below is
// generated from it.
void FillGeneratedChain(ID3D10Device* device, ID3D10Resource* texture, const VeGPUTexture& engineTexture,
                        uint32_t mipLevels, const VeArray<D3D10_SUBRESOURCE_DATA>& topLevels, bool volume)
{
    // The loop index doubles as the slice number, so the records must be in slice order with one
    // record per slice.
    for (uint32_t slice = 0; slice < topLevels.GetCount(); ++slice)
    {
        const D3D10_SUBRESOURCE_DATA& level = topLevels[slice];
        // Subresources are numbered slice by slice with all mips of a slice together. With 5
        // levels, the top level of slice 2 is subresource 2 * 5 = 10. The null box means the whole
        // level is written.
        device->UpdateSubresource(texture, slice * mipLevels, nullptr, level.pSysMem,
                                  level.SysMemPitch, level.SysMemSlicePitch);
    }
    // With a single level the upload above has already filled the texture.
    if (mipLevels <= 1)
        return;
    // The zeroed fields make the view start at level 0 and slice 0, so GenerateMips reads the
    // uploaded levels and fills those below.
    D3D10_SHADER_RESOURCE_VIEW_DESC desc = {};
    desc.Format = VeD3D10ResourceUtils::GetD3D10Format(VeGPUTexture::GetDefaultSamplingFormat(engineTexture.GetFormat()));
    if (volume)
    {
        desc.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE3D;
        desc.Texture3D.MipLevels = mipLevels;
    }
    else
    {
        // Cubes take this branch too, as an array of faces; mip generation does not need the cube
        // form.
        desc.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2DARRAY;
        desc.Texture2DArray.MipLevels = mipLevels;
        desc.Texture2DArray.ArraySize = topLevels.GetCount();
    }
    ID3D10ShaderResourceView* view = nullptr;
    // A failure is logged but not passed on: the texture stays, with its top levels written, and
    // the calling Create still returns true.
    if (FAILED(device->CreateShaderResourceView(texture, &desc, &view)) || !view)
    {
        ReportError("The mip chain below the initial data could not be generated.", __LINE__);
        return;
    }
    device->GenerateMips(view);
    // The view serves this one call, so its reference is dropped at once.
    view->Release();
}

// The shared last steps of the 2D and cube Create: the checks of the
// description, the initial data and the device texture.
template <class Texture, class Build>
bool Create2D(Texture& texture, uint32_t arraySize, bool cube, VeCountedPtr<VeMemoryBuffer> initialData,
              Build build, ID3D10Texture2D** out)
{
    const D3D10_TEXTURE2D_DESC desc = Describe2D(texture, arraySize, cube);
    // Tested before the data is converted or the device is called, so an unknown format gets its
    // own message rather than a general creation failure.
    if (desc.Format == DXGI_FORMAT_UNKNOWN)
    {
        ReportError("Texture format is not supported in D3D10.", __LINE__);
        return false;
    }
    // The device allows a multisampled texture one mip level only.
    if (desc.SampleDesc.Count > 1 && desc.MipLevels > 1)
    {
        ReportError("Multi-sampled mip chains are not supported in D3D10.", __LINE__);
        return false;
    }
    const bool hasData = HasData(initialData);
    VeArray<D3D10_SUBRESOURCE_DATA> records;
    // The build function differs between arrays and cubes and fills the records from the buffer.
    // If it fails, no device texture has been made and nothing needs undoing.
    if (hasData && !build(texture, initialData, records))
        return false;
    // Both conditions count: a texture with generated mips but no data is simply created empty,
    // and its chain is not generated here.
    const bool generated = hasData && texture.GetMipType() == VeGPUTexture::MIP_AUTO_GENERATE;

    ID3D10Device* device = VeD3D10Device::GetDevice();
    // The device would read one record per subresource. A cube with 4 levels has 6 * 4 = 24 of
    // them, but only 6 top-level records exist when mips are generated, so null is passed.
    const D3D10_SUBRESOURCE_DATA* data = hasData && !generated ? records.GetData() : nullptr;
    if (!device || FAILED(device->CreateTexture2D(&desc, data, out)) || !*out)
    {
        *out = nullptr;
        ReportError("CreateTexture2D call failed.", __LINE__);
        return false;
    }
    // Has to follow creation, as it writes into the finished texture. The records point at the
    // source data, which must stay alive until this returns.
    if (generated)
        FillGeneratedChain(device, *out, texture, desc.MipLevels, records, false);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// VeD3D10GPUTexture2DArray

VeD3D10GPUTexture2DArray::VeD3D10GPUTexture2DArray(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags,
                                                   int32_t format, int32_t mipType, uint8_t mipLevels,
                                                   uint8_t sampleCount, uint8_t qualityLevel, uint16_t width,
                                                   uint16_t height, uint16_t arraySize)
    : VeGPUTexture2DArray(behavior, bindFlags, cpuAccessFlags, format, mipType, mipLevels, sampleCount, qualityLevel,
                          width, height, arraySize),
      m_texture(nullptr), m_mapped(false), m_mappedSubresource(0)
{
}

VeD3D10GPUTexture2DArray::~VeD3D10GPUTexture2DArray()
{
    Release();
}

// Used for destruction and also when another texture is put in place, so both paths end an open
// mapping.
void VeD3D10GPUTexture2DArray::Release()
{
    // A mapping does not outlive the texture it maps.
    if (m_mapped && m_texture)
        m_texture->Unmap(m_mappedSubresource);
    // Cleared so that a texture set later can be mapped; Map refuses while this is true.
    m_mapped = false;
    VeD3D10ResourceUtils::ReleaseInterface(m_texture);
}

bool VeD3D10GPUTexture2DArray::Destroy()
{
    Release();
    return true;
}

// Adds no reference, so the handle is good only as long as this object keeps the texture. Without
// a texture it is 0, which the view code reads as nothing to view.
int64_t VeD3D10GPUTexture2DArray::GetHandle() const
{
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(m_texture));
}

// Takes over the caller's reference instead of adding one, so the caller must not release the
// texture afterwards. Passing null just drops the current texture.
void VeD3D10GPUTexture2DArray::SetD3D10Texture(ID3D10Texture2D* texture)
{
    if (texture == m_texture)
    {
        // The caller's reference is one too many.
        if (texture)
            texture->Release();
        return;
    }
    // Must come before the assignment, since unmapping and releasing both need the old pointer.
    Release();
    m_texture = texture;
}

// Unlike a view's Create, a second call is an error. The same holds after SetD3D10Texture has
// supplied a texture; Destroy has to come first.
bool VeD3D10GPUTexture2DArray::Create(VeCountedPtr<VeMemoryBuffer> initialData)
{
    if (m_texture)
    {
        ReportError("Create() called twice on Texture2DArray.", __LINE__);
        return false;
    }
    return Create2D(*this, m_arraySize, false, initialData, VeD3D10ResourceUtils::BuildTexture2DArrayInitialData,
                    &m_texture);
}

// On success the caller gets the data pointer and the row pitch. Rows can be padded, so step
// through them by rowPitch and not by width times texel size. On failure the output is left
// untouched.
bool VeD3D10GPUTexture2DArray::Map(int32_t mapType, bool wait, uint16_t arraySlice, uint8_t mipLevel,
                                   VeMappedSubresource& mapped)
{
    if (m_mapped)
    {
        ReportError("Cannot map a resource twice without unmapping.", __LINE__);
        return false;
    }
    // Asks the base class whether this kind of access is allowed; a refusal adds no message here.
    if (!CheckMapPermission(mapType))
        return false;
    // Same numbering as in FillGeneratedChain: with 4 levels, mip 1 of slice 2 is 1 + 2 * 4 = 9.
    const uint32_t subresource = (uint32_t)mipLevel + (uint32_t)arraySlice * m_mipLevels;
    D3D10_MAPPED_TEXTURE2D result = {};
    // The engine's map types start at 0 and the device's at 1, so 0 becomes D3D10_MAP_READ.
    // Without wait, a texture still in use by the GPU makes the call fail at once, which is
    // reported like any other failure.
    if (!m_texture || FAILED(m_texture->Map(subresource, static_cast<D3D10_MAP>(mapType + 1),
                                            wait ? 0 : D3D10_MAP_FLAG_DO_NOT_WAIT, &result)))
    {
        ReportError("Resource map failed.", __LINE__);
        return false;
    }
    mapped.rowPitch = result.RowPitch;
    mapped.data = result.pData;
    // Unmap takes no arguments, so the subresource has to be remembered here.
    m_mappedSubresource = (uint16_t)subresource;
    m_mapped = true;
    return true;
}

// Pairs with one successful Map; a call without an open mapping is logged and returns false.
bool VeD3D10GPUTexture2DArray::Unmap()
{
    if (!m_mapped)
    {
        ReportError("Unmap was called on a resource which was not locked.", __LINE__);
        return false;
    }
    m_mapped = false;
    if (m_texture)
        m_texture->Unmap(m_mappedSubresource);
    return true;
}

// A view finds the device texture through this object's GetHandle, so Create or SetD3D10Texture
// has to come before the view's own Create.
VeGPUSamplingResourceView* VeD3D10GPUTexture2DArray::CreateSamplingView(const VeGPUResourceViewDescription& d)
{
    return VeD3D10ResourceUtils::NewSamplingView(d, this);
}

VeGPURenderableResourceView* VeD3D10GPUTexture2DArray::CreateRenderableView(const VeGPUResourceViewDescription& d)
{
    return VeD3D10ResourceUtils::NewRenderableView(d, this);
}

VeGPUDepthStencilResourceView* VeD3D10GPUTexture2DArray::CreateDepthStencilView(const VeGPUResourceViewDescription& d)
{
    return VeD3D10ResourceUtils::NewDepthStencilView(d, this);
}

// ---------------------------------------------------------------------------
// VeD3D10GPUTextureCube

VeD3D10GPUTextureCube::VeD3D10GPUTextureCube(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags,
                                             int32_t format, int32_t mipType, uint8_t mipLevels, uint8_t sampleCount,
                                             uint8_t qualityLevel, uint16_t size)
    : VeGPUTextureCube(behavior, bindFlags, cpuAccessFlags, format, mipType, mipLevels, sampleCount, qualityLevel,
                       size),
      m_texture(nullptr)
{
}

VeD3D10GPUTextureCube::~VeD3D10GPUTextureCube()
{
    Release();
}

// No unmapping is needed first, because Map on a cube never succeeds.
void VeD3D10GPUTextureCube::Release()
{
    VeD3D10ResourceUtils::ReleaseInterface(m_texture);
}

bool VeD3D10GPUTextureCube::Destroy()
{
    Release();
    return true;
}

int64_t VeD3D10GPUTextureCube::GetHandle() const
{
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(m_texture));
}

bool VeD3D10GPUTextureCube::Unmap()
{
    ReportError("Mapping not implemented yet for D3D10 cube maps.", __LINE__);
    return false;
}

bool VeD3D10GPUTextureCube::Map(int32_t, bool, uint16_t, uint8_t, VeMappedSubresource&)
{
    ReportError("Mapping not implemented yet for D3D10 cube maps.", __LINE__);
    return false;
}

// Adds one device limit to the base class checks: the sampling code has no multisampled cube form.
// Renderable and depth-stencil views of such a cube go on to the base class.
bool VeD3D10GPUTextureCube::ValidateViewDescription(const VeGPUResourceViewDescription& description)
{
    if (description.GetViewType() == VE_SAMPLING_VIEW && m_sampleCount >= 2)
    {
        ReportError("Cannot sample a multi-sampled cube map.  You need to resolve first.  This is currently unsupported.",
                 __LINE__);
        return false;
    }
    return VeGPUTextureCube::ValidateViewDescription(description);
}

bool VeD3D10GPUTextureCube::Create(VeCountedPtr<VeMemoryBuffer> initialData)
{
    if (m_texture)
    {
        ReportError("Create() called twice on TextureCube.", __LINE__);
        return false;
    }
    // A cube is created as a 2D texture with one slice per face; passing true adds the cube flag.
    return Create2D(*this, CUBE_FACE_COUNT, true, initialData, VeD3D10ResourceUtils::BuildTextureCubeInitialData,
                    &m_texture);
}

VeGPUSamplingResourceView* VeD3D10GPUTextureCube::CreateSamplingView(const VeGPUResourceViewDescription& d)
{
    return VeD3D10ResourceUtils::NewSamplingView(d, this);
}

VeGPURenderableResourceView* VeD3D10GPUTextureCube::CreateRenderableView(const VeGPUResourceViewDescription& d)
{
    return VeD3D10ResourceUtils::NewRenderableView(d, this);
}

// Faces are chosen through the description's slice range, since the device sees the cube as a 2D
// texture array.
VeGPUDepthStencilResourceView* VeD3D10GPUTextureCube::CreateDepthStencilView(const VeGPUResourceViewDescription& d)
{
    return VeD3D10ResourceUtils::NewDepthStencilView(d, this);
}

// ---------------------------------------------------------------------------
// VeD3D10GPUTexture3D

VeD3D10GPUTexture3D::VeD3D10GPUTexture3D(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags,
                                         int32_t format, int32_t mipType, uint8_t mipLevels, uint16_t width,
                                         uint16_t height, uint16_t depth)
    : VeGPUTexture3D(behavior, bindFlags, cpuAccessFlags, format, mipType, mipLevels, width, height, depth),
      m_texture(nullptr)
{
}

VeD3D10GPUTexture3D::~VeD3D10GPUTexture3D()
{
    Release();
}

// As with cubes, Map always refuses, so there is no mapping to end before the release.
void VeD3D10GPUTexture3D::Release()
{
    VeD3D10ResourceUtils::ReleaseInterface(m_texture);
}

bool VeD3D10GPUTexture3D::Destroy()
{
    Release();
    return true;
}

int64_t VeD3D10GPUTexture3D::GetHandle() const
{
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(m_texture));
}

bool VeD3D10GPUTexture3D::Map(int32_t, bool, uint16_t, uint8_t, VeMappedSubresource&)
{
    ReportError("TODO: Implement Map() for 3D textures.", __LINE__);
    return false;
}

// Repeats the order of Create2D, because the device has a separate description type and create
// call for volumes.
bool VeD3D10GPUTexture3D::Create(VeCountedPtr<VeMemoryBuffer> initialData)
{
    if (m_texture)
    {
        ReportError("Create called multiple times on the same texture.", __LINE__);
        return false;
    }
    D3D10_TEXTURE3D_DESC desc = {};
    desc.Width = m_width;
    desc.Height = m_height;
    desc.Depth = m_depth;
    desc.MipLevels = m_mipLevels;
    desc.Format = VeD3D10ResourceUtils::GetD3D10Format(m_format);
    desc.Usage = UsageOf(*this);
    desc.BindFlags = GetBindFlags() & 0x7F;
    desc.CPUAccessFlags = CPUAccessOf(*this);
    // False because a volume is never a cube; only the mip generation flag can be set.
    desc.MiscFlags = MiscFlagsOf(*this, false);
    if (desc.Format == DXGI_FORMAT_UNKNOWN)
    {
        ReportError("Texture format is not supported in D3D10.", __LINE__);
        return false;
    }
    // The volume description has no sample field, so without this check a higher count would be
    // dropped without notice.
    if (m_sampleCount > 1)
    {
        ReportError("Multi-sampled 3D textures not supported in D3D10.", __LINE__);
        return false;
    }
    const bool hasData = HasData(initialData);
    VeArray<D3D10_SUBRESOURCE_DATA> records;
    // Runs before the device call, so bad data leaves m_texture null and Create can be called
    // again.
    if (hasData && !VeD3D10ResourceUtils::BuildTexture3DInitialData(*this, initialData, records))
        return false;
    const bool generated = hasData && m_mipType == MIP_AUTO_GENERATE;

    ID3D10Device* device = VeD3D10Device::GetDevice();
    // Null for generated mips as in Create2D, since the records then do not cover the levels below
    // the top.
    const D3D10_SUBRESOURCE_DATA* data = hasData && !generated ? records.GetData() : nullptr;
    if (!device || FAILED(device->CreateTexture3D(&desc, data, &m_texture)) || !m_texture)
    {
        m_texture = nullptr;
        ReportError("CreateTexture2D call failed.", __LINE__);
        return false;
    }
    // A volume has no array slices, so its subresource number is just the mip level and the upload
    // goes to subresource 0.
    if (generated)
        FillGeneratedChain(device, m_texture, *this, desc.MipLevels, records, true);
    return true;
}

VeGPUSamplingResourceView* VeD3D10GPUTexture3D::CreateSamplingView(const VeGPUResourceViewDescription& d)
{
    return VeD3D10ResourceUtils::NewSamplingView(d, this);
}

VeGPURenderableResourceView* VeD3D10GPUTexture3D::CreateRenderableView(const VeGPUResourceViewDescription& d)
{
    return VeD3D10ResourceUtils::NewRenderableView(d, this);
}

// Direct3D 10 offers no depth-stencil view of a volume, so the result is always null and callers
// must expect that.
VeGPUDepthStencilResourceView* VeD3D10GPUTexture3D::CreateDepthStencilView(const VeGPUResourceViewDescription&)
{
    return nullptr;
}
