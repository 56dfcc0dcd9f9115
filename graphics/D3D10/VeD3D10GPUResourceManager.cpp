/*
 * Makes the Direct3D 10 buffers and textures behind the engine's resource manager, and wraps the
 * targets already bound on the device as its back buffer and depth buffer. The creation methods
 * share one path: construct the wrapper, let its Create build the device object, and delete the
 * wrapper if that fails, so callers receive a finished resource or null. A separate pass renders
 * once into the registered render-target textures to warm the GPU caches, saving the render
 * manager's targets, viewport and scissor first and restoring them afterwards. Initialize depends
 * on both targets being bound on the device beforehand.
 */
#include "graphics/D3D10/VeD3D10GPUResourceManager.h"

#include <utility>

#include "foundation/VeLogManager.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/D3D10/VeD3D10GPUBuffer.h"
#include "graphics/D3D10/VeD3D10GPUTexture.h"
#include "graphics/D3D10/VeD3D10ResourceUtils.h"
#include "graphics/VeRenderManager.h"

namespace {

void LogError(const char* text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

// Creates the device object of a new resource; on failure the resource is
// deleted again (its destructor takes it out of the statistics).
template <class Resource>
Resource* Finish(Resource* resource, VeCountedPtr<VeMemoryBuffer> initialData, const char* failure, int line)
{
    // On success the caller receives the bare pointer. A null failure text means that Create has
    // logged the reason itself, so no second message is written; line is that of the calling
    // method.
    if (resource->Create(std::move(initialData)))
        return resource;
    if (failure)
        LogError(failure, line);
    delete resource;
    return nullptr;
}

// The CPU access of a new buffer: writing for the dynamic ones.
uint32_t WriteAccess(bool writable)
{
    return writable ? (uint32_t)VeGPUResource::CPU_ACCESS_WRITE : 0u;
}

// The 2D texture behind a bound view, with a reference of its own; null
// when the view's resource is no 2D texture.
template <class View>
ID3D10Texture2D* TextureOf(View* view)
{
    // GetResource and QueryInterface each add a reference. The one on the general resource is
    // dropped before returning, so exactly one remains, on the texture, and the caller has to
    // release it or pass it on.
    ID3D10Resource* resource = nullptr;
    view->GetResource(&resource);
    if (!resource)
        return nullptr;
    ID3D10Texture2D* texture = nullptr;
    if (FAILED(resource->QueryInterface(__uuidof(ID3D10Texture2D), (void**)&texture)))
        texture = nullptr;
    resource->Release();
    return texture;
}

// The wrapped swap-chain texture: one mip level, one slice, no CPU access.
VeD3D10GPUTexture2DArray* WrapTexture(ID3D10Texture2D* texture, uint32_t bindFlags, uint32_t width, uint32_t height)
{
    // Format and sample settings come from the texture's own description, while width and height
    // are the caller's values. Initialize does not release the texture after wrapping it, so its
    // reference stays with the wrapper.
    D3D10_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    VeD3D10GPUTexture2DArray* wrapped = new VeD3D10GPUTexture2DArray(
        VeGPUResource::GPU_RESOURCE_DYNAMIC, bindFlags, 0, VeD3D10ResourceUtils::GetEngineFormat(desc.Format),
        VeGPUTexture::MIP_NONE, 1, (uint8_t)desc.SampleDesc.Count, (uint8_t)desc.SampleDesc.Quality,
        (uint16_t)width, (uint16_t)height, 1);
    wrapped->SetD3D10Texture(texture);
    return wrapped;
}

}  // namespace

VeD3D10GPUResourceManager::VeD3D10GPUResourceManager()
{
}

VeD3D10GPUResourceManager::~VeD3D10GPUResourceManager()
{
}

// The targets are read back from the device rather than passed in. OMGetRenderTargets adds a
// reference to each view it returns, which is why both views are released at the end on either
// path.
void VeD3D10GPUResourceManager::Initialize(uint32_t width, uint32_t height)
{
    ID3D10Device* device = VeD3D10Device::GetDevice();
    ID3D10RenderTargetView* targetView = nullptr;
    ID3D10DepthStencilView* depthView = nullptr;
    if (device)
        device->OMGetRenderTargets(1, &targetView, &depthView);
    ID3D10Texture2D* backTexture = targetView ? TextureOf(targetView) : nullptr;
    ID3D10Texture2D* depthTexture = depthView ? TextureOf(depthView) : nullptr;
    // The two textures are wrapped together or not at all, so the manager is not given a back
    // buffer without its depth buffer.
    if (backTexture && depthTexture)
    {
        // The formats handed to SetBackBuffer are those of the views, not of the textures:
        // Direct3D allows a view to interpret its texture in another format of the same family,
        // for instance when the texture is typeless.
        D3D10_RENDER_TARGET_VIEW_DESC targetDesc;
        D3D10_DEPTH_STENCIL_VIEW_DESC depthDesc;
        targetView->GetDesc(&targetDesc);
        depthView->GetDesc(&depthDesc);
        VeD3D10GPUTexture2DArray* back = WrapTexture(backTexture, VeGPUResource::BIND_RENDER_TARGET, width, height);
        VeD3D10GPUTexture2DArray* depth =
            WrapTexture(depthTexture, VeGPUResource::BIND_DEPTH_STENCIL, width, height);
        SetBackBuffer(back, VeD3D10ResourceUtils::GetEngineFormat(targetDesc.Format), depth,
                      VeD3D10ResourceUtils::GetEngineFormat(depthDesc.Format));
    }
    else
    {
        // One of the two may have been found even though the other is missing. No wrapper took
        // over its reference, so it is released here.
        if (backTexture)
            backTexture->Release();
        if (depthTexture)
            depthTexture->Release();
        LogError("The device has no render target and depth-stencil target bound: the back buffer and the depth "
                 "buffer cannot be wrapped.",
                 __LINE__);
    }
    if (targetView)
        targetView->Release();
    if (depthView)
        depthView->Release();
}

VeGPUVertexBuffer* VeD3D10GPUResourceManager::DoCreateResourceVertex(int32_t behavior, uint32_t nVertexSize,
                                                                     uint32_t nVertexCount,
                                                                     VeCountedPtr<VeMemoryBuffer> initialData,
                                                                     uint32_t bindFlags)
{
    // Output buffers live in GPU memory only.
    bool output = VeGPUResource::QueryBindUsage(bindFlags, VeGPUResource::BIND_STREAM_OUTPUT |
                                                               VeGPUResource::BIND_RENDER_TARGET);
    // A dynamic buffer gets CPU write access unless its bind flags mark it as an output. A dynamic
    // buffer for stream output therefore ends up with access flags of 0, as does any buffer that
    // is not dynamic.
    uint32_t cpuAccess = WriteAccess(behavior == VeGPUResource::GPU_RESOURCE_DYNAMIC && !output);
    return Finish(new VeD3D10GPUVertexBuffer(behavior, bindFlags, cpuAccess, nVertexSize, nVertexCount),
                  std::move(initialData),
                  "Failed to allocate GPU resources for D3D10 vertex buffer during its creation", __LINE__);
}

VeGPUIndexBuffer* VeD3D10GPUResourceManager::DoCreateResourceIndex(int32_t behavior, uint32_t elementSize,
                                                                   uint32_t indexCount,
                                                                   VeCountedPtr<VeMemoryBuffer> initialData)
{
    uint32_t cpuAccess = WriteAccess(behavior == VeGPUResource::GPU_RESOURCE_DYNAMIC);
    return Finish(new VeD3D10GPUIndexBuffer(behavior, elementSize, indexCount, cpuAccess), std::move(initialData),
                  "Failed to allocate GPU resources for D3D10 index buffer", __LINE__);
}

VeConstantBuffer* VeD3D10GPUResourceManager::DoCreateConstantBuffer(int32_t behavior, uint32_t size,
                                                                    VeCountedPtr<VeMemoryBuffer> initialData,
                                                                    bool shadowCopies)
{
    // Shadow copies do not affect the access flags: their upload still maps the device buffer, so
    // it needs the same write access as a direct lock.
    uint32_t cpuAccess = WriteAccess(behavior == VeGPUResource::GPU_RESOURCE_DYNAMIC);
    return Finish(new VeD3D10ConstantBuffer(behavior, size, cpuAccess, shadowCopies), std::move(initialData),
                  "Failed to allocate GPU resources for D3D10 constant buffer", __LINE__);
}

// For textures the CPU access flags come from the caller instead of being derived from the
// behavior. The constructor takes the sample count and quality before the width, unlike this
// method; the integers convert silently, so a mistaken order would still compile.
VeGPUTexture2DArray* VeD3D10GPUResourceManager::DoCreateTexture2DArray(
    int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags, int32_t format, int32_t mipType,
    uint8_t nMipLevels, uint16_t nWidth, uint16_t nHeight, uint16_t nArraySize, uint8_t nMultiSampleTaps,
    uint8_t multiSampleQuality, VeCountedPtr<VeMemoryBuffer> initialData)
{
    // The texture's Create reports its own failures.
    return Finish(new VeD3D10GPUTexture2DArray(behavior, bindFlags, cpuAccessFlags, format, mipType, nMipLevels,
                                               nMultiSampleTaps, multiSampleQuality, nWidth, nHeight, nArraySize),
                  std::move(initialData), nullptr, __LINE__);
}

// A cube map has a single edge length and no array size. Here Finish adds a message of its own
// when Create fails.
VeGPUTextureCube* VeD3D10GPUResourceManager::DoCreateCubemap(int32_t behavior, uint32_t bindFlags,
                                                             uint32_t cpuAccessFlags, int32_t format,
                                                             int32_t mipType, uint8_t nMipLevels, uint16_t nSize,
                                                             uint8_t nMultiSampleTaps, uint8_t multiSampleQuality,
                                                             VeCountedPtr<VeMemoryBuffer> initialData)
{
    return Finish(new VeD3D10GPUTextureCube(behavior, bindFlags, cpuAccessFlags, format, mipType, nMipLevels,
                                            nMultiSampleTaps, multiSampleQuality, nSize),
                  std::move(initialData), "Failed to create cube texture.", __LINE__);
}

// A volume takes no sample count or quality, because Direct3D 10 has no multisampled 3D textures.
VeGPUTexture3D* VeD3D10GPUResourceManager::DoCreateTexture3D(int32_t behavior, uint32_t bindFlags,
                                                             uint32_t cpuAccessFlags, int32_t format,
                                                             int32_t mipType, uint8_t nMipLevels, uint16_t nWidth,
                                                             uint16_t nHeight, uint16_t nDepth,
                                                             VeCountedPtr<VeMemoryBuffer> initialData)
{
    return Finish(new VeD3D10GPUTexture3D(behavior, bindFlags, cpuAccessFlags, format, mipType, nMipLevels, nWidth,
                                          nHeight, nDepth),
                  std::move(initialData), "Failed to create 3D texture.", __LINE__);
}

// ---------------------------------------------------------------------------
// Warming the GPU caches

namespace {

// Binds one renderable view alone and clears it with the render manager's
// clear colour. A view that could not be made (the view cache has reported
// it) is skipped: there is nothing to bind.
void ClearTarget(VeRenderManager* renderManager, const VeGPURenderableResourceViewPtr& view, uint32_t width,
                 uint32_t height)
{
    // The view is bound without a depth target, and viewport and scissor are set to the full size
    // of the texture. None of this is undone here; WarmGPUCaches restores the state once, after
    // its whole loop.
    if (!view.IsValid())
        return;
    renderManager->SetRenderTargets(1, &view, VeGPUDepthStencilResourceViewPtr());
    renderManager->Viewport(0, 0, width, height);
    renderManager->Scissor(0, 0, width, height);
    renderManager->Clear(true, false, false, 0);
}

// Describes a view of exactly one slice at the top mip level. The Texture2D fields are filled for
// all three resource types, so slice is an array index for a 2D array, a face from 0 to 5 for a
// cube map and a depth slice for a volume.
VeGPUResourceViewDescription TargetDescription(int32_t format, int32_t resourceType, uint16_t slice)
{
    VeGPUResourceDescription range;
    range.Texture2D.nMipSlice = 0;
    range.Texture2D.nMipLevels = 1;
    range.Texture2D.nFirstArraySlice = slice;
    range.Texture2D.nArraySize = 1;
    return VeGPUResourceViewDescription(VE_RENDERABLE_VIEW, format, resourceType, range);
}

}  // namespace

// Clearing overwrites the top level of the textures it visits, so this must run before their
// contents matter. It also needs a working render manager, through which all binding and clearing
// goes.
void VeD3D10GPUResourceManager::WarmGPUCaches()
{
    VeRenderManager* renderManager = VeRenderManager::GetRef();
    // Each array keeps the four values in the order in which the getter fills them, and they are
    // passed back in that same order at the end.
    uint32_t viewport[4], scissor[4];
    renderManager->GetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    renderManager->GetScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    VeArray<VeGPURenderableResourceViewPtr> targets;
    VeGPUDepthStencilResourceViewPtr depthTarget;
    renderManager->GetRenderTargets(&targets, &depthTarget);
    // The saved targets' resources stay alive until they are bound again.
    VeArray<VeGPUResourcePtr> keep;
    // Target slots may be empty, so both the view and its resource are checked before a handle is
    // taken. The handles are dropped when the function returns, after the targets have been bound
    // again.
    for (uint32_t i = 0; i < targets.GetCount(); ++i)
        if (targets[i].IsValid() && targets[i]->GetResource())
            keep.PushBack(targets[i]->GetResource()->GetSharedHandle());
    if (depthTarget.IsValid() && depthTarget->GetResource())
        keep.PushBack(depthTarget->GetResource()->GetSharedHandle());

    for (uint32_t i = 0; i < GetTextureCount(); ++i)
    {
        VeGPUTexturePtr texture = GetTexture(i);
        // Textures without render-target use cannot be cleared this way and are passed over; this
        // also leaves out those that are only depth-stencil targets.
        if (!texture.IsValid() || !texture->QueryUsage(VeGPUResource::BIND_RENDER_TARGET))
            continue;
        // These are the dimensions of the top mip level, which match the views because
        // TargetDescription always selects mip slice 0.
        const int32_t format = texture->GetFormat();
        const uint32_t width = texture->GetWidth();
        const uint32_t height = texture->GetHeight();
        switch (texture->GetType())
        {
        case VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY:
        {
            // The cast relies on GetType, which the switch has just tested; the same holds for the
            // cube map and the volume below.
            VeGPUTexture2DArray* array = static_cast<VeGPUTexture2DArray*>(texture.get());
            // Each slice needs a view and a clear of its own. An array of 4 slices at 512 by 256
            // is bound and cleared four times, each time with a 512 by 256 viewport.
            for (uint16_t slice = 0; slice < array->GetArraySize(); ++slice)
                ClearTarget(renderManager,
                            array->GetRenderableView(
                                TargetDescription(format, VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY, slice)),
                            width, height);
            // The lower levels are derived from level 0, so this has to follow the clears. With a
            // single level there is nothing to generate.
            if (array->GetMipType() == VeGPUTexture::MIP_AUTO_GENERATE && array->GetNumMipLevels() > 1)
                array->GenerateMips(0, array->GetNumMipLevels(), 0, array->GetArraySize());
            break;
        }
        case VeGPUResource::GPU_RESOURCE_TEXTURE_CUBE:
        {
            VeGPUTextureCube* cube = static_cast<VeGPUTextureCube*>(texture.get());
            for (uint16_t face = 0; face < VeGPUTextureCube::CUBE_FACE_COUNT; ++face)
                ClearTarget(renderManager,
                            cube->GetRenderableView(
                                TargetDescription(format, VeGPUResource::GPU_RESOURCE_TEXTURE_CUBE, face)),
                            width, height);
            // As with the array, the faces are cleared first, because the mip chain of the cube
            // map is built from them.
            if (cube->GetMipType() == VeGPUTexture::MIP_AUTO_GENERATE)
                cube->GenerateMips(0, cube->GetNumMipLevels());
            break;
        }
        case VeGPUResource::GPU_RESOURCE_TEXTURE_3D:
        {
            VeGPUTexture3D* volume = static_cast<VeGPUTexture3D*>(texture.get());
            // The top level of a volume has its full depth, so a volume of depth 32 gives 32
            // single-slice views. No mip levels are generated for volumes.
            for (uint16_t slice = 0; slice < volume->GetDepth(); ++slice)
                ClearTarget(renderManager,
                            volume->GetRenderableView(
                                TargetDescription(format, VeGPUResource::GPU_RESOURCE_TEXTURE_3D, slice)),
                            width, height);
            break;
        }
        default:
            break;
        }
    }

    // The last texture cleared is still bound at this point. Restoring the saved targets, then
    // viewport and scissor, follows the same order as ClearTarget, so the caller's sizes are the
    // last ones set.
    renderManager->SetRenderTargets(targets.GetCount(), targets.GetData(), depthTarget);
    renderManager->Viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    renderManager->Scissor(scissor[0], scissor[1], scissor[2], scissor[3]);
}
