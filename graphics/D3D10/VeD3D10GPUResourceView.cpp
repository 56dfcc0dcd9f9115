/*
 * Builds Direct3D 10 views from the engine's view descriptions and publishes each one as a 64-bit
 * handle. The three Create methods take the same path: keep an existing view, fetch the device
 * resource and its dimension through the engine resource's handle, fill the device's description
 * from the described range, then hand both to MakeView. MakeView sets the view pointer and the
 * handle together, and ReleaseView clears them together for Destroy and the destructors. The
 * texture has to exist on the device before Create runs, because without a handle the dimension
 * stays UNKNOWN and Create fails.
 */
#include "graphics/D3D10/VeD3D10GPUResourceView.h"

#include <cstdint>

#include "foundation/VeLogManager.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/D3D10/VeD3D10ResourceUtils.h"
#include "graphics/VeGPUTexture.h"

namespace {

// The line is a parameter because __LINE__ in here would name this helper instead of the place
// that failed.
void LogAt(const char* text, VeLogMessageType level, int line)
{
    VeLogManager::GetRef()->Log(text, level, __FILE__, line);
}

// The viewed resource on the device and its dimension; UNKNOWN when there is
// no device object to view.
ID3D10Resource* DeviceResourceOf(VeGPUResource* resource, D3D10_RESOURCE_DIMENSION* dimension)
{
    *dimension = D3D10_RESOURCE_DIMENSION_UNKNOWN;
    // The pointer is borrowed: no reference is added, so callers must not release it. A null
    // resource and a texture not yet created both end up as handle 0.
    const int64_t handle = resource ? resource->GetHandle() : 0;
    // The handle is the texture interface, whose first base is the resource.
    ID3D10Resource* device = reinterpret_cast<ID3D10Resource*>(static_cast<intptr_t>(handle));
    // GetType writes the dimension only for a real object; otherwise the UNKNOWN set above sends
    // the caller to its unsupported branch.
    if (device)
        device->GetType(dimension);
    return device;
}

// Guards the downcast in SampleCountOf. A null resource counts as GPU_RESOURCE_UNKNOWN and so is
// not a texture.
bool IsTexture(const VeGPUResource* resource)
{
    const int32_t type = resource ? resource->GetType() : VeGPUResource::GPU_RESOURCE_UNKNOWN;
    return type == VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY || type == VeGPUResource::GPU_RESOURCE_TEXTURE_CUBE ||
           type == VeGPUResource::GPU_RESOURCE_TEXTURE_3D;
}

// Anything that is not a texture counts as one sample, which leads callers to the single-sampled
// view forms.
uint32_t SampleCountOf(VeGPUResource* resource)
{
    return IsTexture(resource) ? static_cast<VeGPUTexture*>(resource)->GetSampleCount() : 1;
}

// Releases a device view and forgets it together with the API handle.
template <class View>
bool ReleaseView(View*& view, int64_t& handle)
{
    // Both values are reset after the release, so a Destroy followed by the destructor releases
    // the device view once. The constant true serves as Destroy's result.
    if (view)
        view->Release();
    view = nullptr;
    handle = 0;
    return true;
}

// Makes the device view with the device's create call and takes its interface
// as the API handle; false after logging failure when the call fails.
template <class Desc, class View>
bool MakeView(HRESULT (ID3D10Device::*create)(ID3D10Resource*, const Desc*, View**), ID3D10Resource* resource,
              const Desc& desc, View*& view, int64_t& handle, const char* failure, int line)
{
    // The create call comes in as a pointer to a device method, so one body serves the
    // shader-resource, render-target and depth-stencil views, which differ only in description and
    // view type.
    ID3D10Device* device = VeD3D10Device::GetDevice();
    if (!device || FAILED((device->*create)(resource, &desc, &view)))
    {
        // A null view after a failure lets a later Create try again instead of taking the early
        // exit for an existing view.
        view = nullptr;
        LogAt(failure, VE_LOG_ERROR, line);
        return false;
    }
    // The handle is the same pointer as the view and carries no reference of its own.
    handle = static_cast<int64_t>(reinterpret_cast<intptr_t>(view));
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sampling views

VeD3D10GPUSamplingResourceView::~VeD3D10GPUSamplingResourceView()
{
    ReleaseView(m_view, m_handle);
}

bool VeD3D10GPUSamplingResourceView::Destroy()
{
    return ReleaseView(m_view, m_handle);
}

bool VeD3D10GPUSamplingResourceView::Create()
{
    // A repeated call succeeds and keeps the first view. To pick up a changed texture, Destroy has
    // to run first.
    if (m_view)
    {
        LogAt("VeD3D10GPURenderableResourceView::Create called twice.", VE_LOG_WARNING, __LINE__);
        return true;
    }
    D3D10_RESOURCE_DIMENSION dimension;
    ID3D10Resource* resource = DeviceResourceOf(m_resource, &dimension);
    const VeTexture2DArrayResourceDesc& range = m_description.GetResourceDescription().Texture2D;
    const bool multisampled = SampleCountOf(m_resource) > 1;

    // Zeroing matters because each branch below fills only the fields of its own view dimension.
    D3D10_SHADER_RESOURCE_VIEW_DESC desc = {};
    desc.Format = VeD3D10ResourceUtils::GetD3D10Format(m_description.GetResourceFormat());
    // Shared by cube maps viewed as arrays and by plain arrays. It captures by reference and
    // writes straight into desc.
    auto arrayForm = [&]() {
        if (!multisampled)
        {
            desc.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2DARRAY;
            desc.Texture2DArray.MostDetailedMip = range.nMipSlice;
            desc.Texture2DArray.MipLevels = range.nMipLevels;
            desc.Texture2DArray.FirstArraySlice = range.nFirstArraySlice;
            desc.Texture2DArray.ArraySize = range.nArraySize;
        }
        else
        {
            // The multisampled form has no mip fields, since a multisampled texture has a single
            // level.
            desc.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2DMSARRAY;
            desc.Texture2DMSArray.FirstArraySlice = range.nFirstArraySlice;
            desc.Texture2DMSArray.ArraySize = range.nArraySize;
        }
    };

    if (dimension == D3D10_RESOURCE_DIMENSION_TEXTURE2D)
    {
        // The device reports a cube map as a 2D texture, so the engine's type is what tells them
        // apart. The description then decides whether shaders see a cube or a list of faces.
        if (m_resource->GetType() == VeGPUResource::GPU_RESOURCE_TEXTURE_CUBE)
        {
            switch (m_description.GetResourceType())
            {
            case VeGPUResource::GPU_RESOURCE_TEXTURE_CUBE:
                // A cube view covers all six faces, so the slice range of the description is not
                // used here.
                desc.ViewDimension = D3D10_SRV_DIMENSION_TEXTURECUBE;
                desc.TextureCube.MostDetailedMip = range.nMipSlice;
                desc.TextureCube.MipLevels = range.nMipLevels;
                break;
            case VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY:
                arrayForm();
                break;
            default:
                LogAt("Invalid view type for cube texture view", VE_LOG_ERROR, __LINE__);
                return false;
            }
        }
        else if (range.nArraySize > 1 || range.nFirstArraySlice > 0)
        {
            // The plain 2D form has no slice field and would show slice 0. A range with first
            // slice 2 and size 1 therefore needs the array form as well.
            arrayForm();
        }
        else if (!multisampled)
        {
            desc.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2D;
            desc.Texture2D.MostDetailedMip = range.nMipSlice;
            desc.Texture2D.MipLevels = range.nMipLevels;
        }
        else
        {
            // Nothing more to fill: this form has neither a mip range nor a slice range.
            desc.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2DMS;
        }
    }
    else if (dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D)
    {
        // Sampling takes a mip range only; the depth range in the description has no counterpart
        // in this view form.
        const VeTexture3DResourceDesc& volume = m_description.GetResourceDescription().Texture3D;
        desc.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE3D;
        desc.Texture3D.MostDetailedMip = volume.nMipSlice;
        desc.Texture3D.MipLevels = volume.nMipLevels;
    }
    else
    {
        LogAt("Attempted to create sampling view for unsupported resource type.", VE_LOG_ERROR, __LINE__);
        return false;
    }

    return MakeView(&ID3D10Device::CreateShaderResourceView, resource, desc, m_view, m_handle, "CreateShaderResourceView failed.", __LINE__);
}

// ---------------------------------------------------------------------------
// Renderable views

VeD3D10GPURenderableResourceView::~VeD3D10GPURenderableResourceView()
{
    ReleaseView(m_view, m_handle);
}

bool VeD3D10GPURenderableResourceView::Destroy()
{
    return ReleaseView(m_view, m_handle);
}

bool VeD3D10GPURenderableResourceView::Create()
{
    // As with sampling views, a second call reports success and leaves the existing view in place.
    if (m_view)
    {
        LogAt("VeD3D10GPURenderableResourceView::Create called twice.", VE_LOG_WARNING, __LINE__);
        return true;
    }
    D3D10_RESOURCE_DIMENSION dimension;
    ID3D10Resource* resource = DeviceResourceOf(m_resource, &dimension);

    D3D10_RENDER_TARGET_VIEW_DESC desc = {};
    desc.Format = VeD3D10ResourceUtils::GetD3D10Format(m_description.GetResourceFormat());
    if (dimension == D3D10_RESOURCE_DIMENSION_TEXTURE2D)
    {
        // The array form also for a single slice.
        const VeTexture2DArrayResourceDesc& range = m_description.GetResourceDescription().Texture2D;
        // Cube maps come through here too, with faces as slices: first slice 3 and size 1 renders
        // to the fourth face only.
        if (SampleCountOf(m_resource) <= 1)
        {
            desc.ViewDimension = D3D10_RTV_DIMENSION_TEXTURE2DARRAY;
            desc.Texture2DArray.MipSlice = range.nMipSlice;
            desc.Texture2DArray.FirstArraySlice = range.nFirstArraySlice;
            desc.Texture2DArray.ArraySize = range.nArraySize;
        }
        else
        {
            desc.ViewDimension = D3D10_RTV_DIMENSION_TEXTURE2DMSARRAY;
            desc.Texture2DMSArray.FirstArraySlice = range.nFirstArraySlice;
            desc.Texture2DMSArray.ArraySize = range.nArraySize;
        }
    }
    else if (dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D)
    {
        // A render target addresses one mip level, and WSize depth slices of it starting at
        // FirstWSlice. With 4 and 2 the view covers depth slices 4 and 5.
        const VeTexture3DResourceDesc& volume = m_description.GetResourceDescription().Texture3D;
        desc.ViewDimension = D3D10_RTV_DIMENSION_TEXTURE3D;
        desc.Texture3D.MipSlice = volume.nMipSlice;
        desc.Texture3D.FirstWSlice = volume.nFirstWSlice;
        desc.Texture3D.WSize = volume.nWSize;
    }
    else
    {
        LogAt("Attempted to create renderable view for unsupported resource type.", VE_LOG_ERROR, __LINE__);
        return false;
    }

    return MakeView(&ID3D10Device::CreateRenderTargetView, resource, desc, m_view, m_handle, "CreateRenderTargetView failed.", __LINE__);
}

// ---------------------------------------------------------------------------
// Depth-stencil views

VeD3D10GPUDepthStencilResourceView::~VeD3D10GPUDepthStencilResourceView()
{
    ReleaseView(m_view, m_handle);
}

bool VeD3D10GPUDepthStencilResourceView::Destroy()
{
    return ReleaseView(m_view, m_handle);
}

bool VeD3D10GPUDepthStencilResourceView::Create()
{
    if (m_view)
    {
        LogAt("VeD3D10GPUDepthStencilResourceView::Create called twice.", VE_LOG_WARNING, __LINE__);
        return true;
    }
    D3D10_RESOURCE_DIMENSION dimension;
    ID3D10Resource* resource = DeviceResourceOf(m_resource, &dimension);
    // Checked before anything is filled in, because Direct3D 10 has no depth-stencil view of a
    // volume. Cube maps pass, being 2D textures to the device.
    if (dimension != D3D10_RESOURCE_DIMENSION_TEXTURE2D)
    {
        LogAt("Attempted to create depth-stencil view for unsupported resource type.", VE_LOG_ERROR, __LINE__);
        return false;
    }

    D3D10_DEPTH_STENCIL_VIEW_DESC desc = {};
    desc.Format = VeD3D10ResourceUtils::GetD3D10Format(m_description.GetResourceFormat());
    const VeTexture2DArrayResourceDesc& range = m_description.GetResourceDescription().Texture2D;
    // The array form serves single textures too, as a range of one slice. Only this form carries a
    // mip slice.
    if (SampleCountOf(m_resource) <= 1)
    {
        desc.ViewDimension = D3D10_DSV_DIMENSION_TEXTURE2DARRAY;
        desc.Texture2DArray.MipSlice = range.nMipSlice;
        desc.Texture2DArray.FirstArraySlice = range.nFirstArraySlice;
        desc.Texture2DArray.ArraySize = range.nArraySize;
    }
    else
    {
        desc.ViewDimension = D3D10_DSV_DIMENSION_TEXTURE2DMSARRAY;
        desc.Texture2DMSArray.FirstArraySlice = range.nFirstArraySlice;
        desc.Texture2DMSArray.ArraySize = range.nArraySize;
    }

    return MakeView(&ID3D10Device::CreateDepthStencilView, resource, desc, m_view, m_handle, "CreateDepthStencilView failed.", __LINE__);
}
