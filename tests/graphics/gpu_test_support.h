/*
 * Lets the resource layer run with no graphics device behind it. A request made to the manager
 * ends in one of the backend overrides, which counts it and then returns either an object with
 * empty API operations or null. Textures built this way create their views through overridden
 * factories, so the path from manager to texture to view can be followed, and made to fail at
 * either end, by setting a flag. The manager is a process-wide instance, so the fixture installs a
 * new one before each test and shuts it down afterwards.
 */
#pragma once
// Test doubles for the GPU resource layer: views and resources
// whose API parts do nothing, and a resource manager with backends that build
// them, installed as the process-wide manager.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/VeLogManager.h"
#include "tests/graphics/log_capture.h"
#include "graphics/VeGPUBuffer.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeGPUTexture.h"

// Create and Destroy report success without touching an API, so what a test observes comes from
// the base class's own bookkeeping.
struct TestSamplingView : VeGPUSamplingResourceView
{
    using VeGPUSamplingResourceView::VeGPUSamplingResourceView;
    bool Create() override { return true; }
    bool Destroy() override { return true; }
};

struct TestRenderableView : VeGPURenderableResourceView
{
    using VeGPURenderableResourceView::VeGPURenderableResourceView;
    bool Create() override { return true; }
    bool Destroy() override { return true; }
};

struct TestDepthStencilView : VeGPUDepthStencilResourceView
{
    using VeGPUDepthStencilResourceView::VeGPUDepthStencilResourceView;
    bool Create() override { return true; }
    bool Destroy() override { return true; }
};

// A texture kind whose view factories make real view objects, or null when
// failViews is set.
template <class Kind>
struct WithTestViews : Kind
{
    using Kind::Kind;
    // Public and read at each factory call, so a test can build a texture first and make its views
    // fail later, or let some succeed before others fail.
    bool failViews = false;

protected:
    VeGPUSamplingResourceView* CreateSamplingView(const VeGPUResourceViewDescription& d) override
    {
        // The view is given this texture as its resource, and the caller receives a raw pointer to
        // a new object, or null as the failure signal.
        return failViews ? nullptr : new TestSamplingView(d, this);
    }
    VeGPURenderableResourceView* CreateRenderableView(const VeGPUResourceViewDescription& d) override
    {
        return failViews ? nullptr : new TestRenderableView(d, this);
    }
    VeGPUDepthStencilResourceView* CreateDepthStencilView(const VeGPUResourceViewDescription& d) override
    {
        return failViews ? nullptr : new TestDepthStencilView(d, this);
    }
};

typedef WithTestViews<VeGPUTexture2DArray> TestTexture2DArray;
typedef WithTestViews<VeGPUTextureCube> TestTextureCube;
typedef WithTestViews<VeGPUTexture3D> TestTexture3D;

// A buffer kind whose API operations do nothing.
template <class Kind>
struct WithTestBufferOperations : Kind
{
    using Kind::Kind;
    bool Destroy() override { return true; }
    int64_t GetHandle() const override { return 0; }
    bool Unmap() override { return true; }
    // The initial data is accepted and dropped, so a buffer reports success whatever its contents.
    bool Create(VeCountedPtr<VeMemoryBuffer>) override { return true; }
    // There is no storage behind the buffer, so a lock yields null and nothing may be written
    // through it.
    void* Lock(int32_t, bool) override { return nullptr; }
};

typedef WithTestBufferOperations<VeGPUVertexBuffer> TestVertexBuffer;
typedef WithTestBufferOperations<VeGPUIndexBuffer> TestIndexBuffer;
typedef WithTestBufferOperations<VeConstantBuffer> TestConstantBuffer;

// A manager whose backends build the doubles above (or fail when told to).
class FakeManager : public VeGPUResourceManager
{
public:
    // Shuts down any manager there is and installs a new fake one.
    static FakeManager* Install()
    {
        // The old manager has to go first: once SetInstance has put the new one in place, ShutDown
        // would act on that one instead.
        VeGPUResourceManager::ShutDown();
        FakeManager* manager = new FakeManager();
        SetInstance(manager);
        return manager;
    }

    // Wraps a back buffer and a depth buffer of the given size.
    void Initialize(uint32_t width, uint32_t height) override
    {
        // One mip level, one sample, quality 0 and one array slice. The casts keep the low 16 bits
        // of each dimension, so 65535 survives but 65536 would become 0.
        auto* back = new TestTexture2DArray(VeGPUResource::GPU_RESOURCE_DYNAMIC, VeGPUResource::BIND_RENDER_TARGET,
                                            0, VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture::MIP_NONE, 1, 1, 0,
                                            (uint16_t)width, (uint16_t)height, 1);
        auto* depth = new TestTexture2DArray(VeGPUResource::GPU_RESOURCE_DYNAMIC, VeGPUResource::BIND_DEPTH_STENCIL,
                                             0, VE_FORMAT_D24_UNORM_S8_UINT, VeGPUTexture::MIP_NONE, 1, 1, 0,
                                             (uint16_t)width, (uint16_t)height, 1);
        // Each texture is passed with the same format it was built with; the two must be changed
        // together.
        SetBackBuffer(back, VE_FORMAT_R8G8B8A8_UNORM, depth, VE_FORMAT_D24_UNORM_S8_UINT);
    }

    using VeGPUResourceManager::RegisterResource;

    // Covers buffers and textures alike. A failing backend returns null, which is how a test
    // reaches the manager's handling of a failed creation.
    bool failBackends = false;
    // The mip count the last texture backend received.
    uint8_t lastMipLevels = 0;
    // Counts requests that reached a backend, including those that then fail. A count that stays
    // at 0 means the manager answered without asking a backend.
    int backendCalls = 0;

protected:
    VeGPUVertexBuffer* DoCreateResourceVertex(int32_t behavior, uint32_t vertexSize, uint32_t vertexCount,
                                              VeCountedPtr<VeMemoryBuffer>, uint32_t bindFlags) override
    {
        // Counted before the failure check, so one forced failure still leaves a count of 1.
        ++backendCalls;
        // The initial data parameter is unnamed because the double ignores it.
        return failBackends ? nullptr : new TestVertexBuffer(behavior, bindFlags, 0, vertexSize, vertexCount);
    }
    VeGPUIndexBuffer* DoCreateResourceIndex(int32_t behavior, uint32_t elementSize, uint32_t indexCount,
                                            VeCountedPtr<VeMemoryBuffer>) override
    {
        ++backendCalls;
        return failBackends ? nullptr : new TestIndexBuffer(behavior, elementSize, indexCount, 0);
    }
    VeConstantBuffer* DoCreateConstantBuffer(int32_t behavior, uint32_t size, VeCountedPtr<VeMemoryBuffer>,
                                             bool) override
    {
        ++backendCalls;
        return failBackends ? nullptr : new TestConstantBuffer(behavior, size, 0);
    }
    VeGPUTexture2DArray* DoCreateTexture2DArray(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags,
                                                int32_t format, int32_t mipType, uint8_t mipLevels, uint16_t width,
                                                uint16_t height, uint16_t arraySize, uint8_t samples,
                                                uint8_t quality, VeCountedPtr<VeMemoryBuffer>) override
    {
        ++backendCalls;
        // Recorded before the failure return, so the value the manager passed down can be checked
        // even when creation fails.
        lastMipLevels = mipLevels;
        if (failBackends)
            return nullptr;
        // The constructor takes samples and quality before the dimensions, while this backend
        // receives them after. All are integers, so a mix-up would compile without an error.
        return new TestTexture2DArray(behavior, bindFlags, cpuAccessFlags, format, mipType, mipLevels, samples,
                                      quality, width, height, arraySize);
    }
    VeGPUTextureCube* DoCreateCubemap(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags, int32_t format,
                                      int32_t mipType, uint8_t mipLevels, uint16_t size, uint8_t samples,
                                      uint8_t quality, VeCountedPtr<VeMemoryBuffer>) override
    {
        ++backendCalls;
        lastMipLevels = mipLevels;
        if (failBackends)
            return nullptr;
        // A single size stands for both width and height, again after samples and quality.
        return new TestTextureCube(behavior, bindFlags, cpuAccessFlags, format, mipType, mipLevels, samples, quality,
                                   size);
    }
    VeGPUTexture3D* DoCreateTexture3D(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags, int32_t format,
                                      int32_t mipType, uint8_t mipLevels, uint16_t width, uint16_t height,
                                      uint16_t depth, VeCountedPtr<VeMemoryBuffer>) override
    {
        ++backendCalls;
        lastMipLevels = mipLevels;
        if (failBackends)
            return nullptr;
        // A volume texture has no sample count or quality to pass on.
        return new TestTexture3D(behavior, bindFlags, cpuAccessFlags, format, mipType, mipLevels, width, height,
                                 depth);
    }
};

// Every test runs with a fresh fake manager and shuts it down afterwards.
class GPUTest : public ::testing::Test
{
protected:
    // A new manager for each test means that counters and failure flags start at their defaults
    // and registered resources do not carry over.
    void SetUp() override { manager = FakeManager::Install(); }
    void TearDown() override { VeGPUResourceManager::ShutDown(); }

    VeGPUResourceStats& Stats() { return manager->GetResourceStats(); }

    // A plain 2D texture created through the manager.
    VeGPUTexture2DArrayPtr MakeTexture(const VeString& name = VeString(), const VeMD5Hash* key = nullptr,
                                       uint32_t bindFlags = VeGPUResource::BIND_SHADER_RESOURCE)
    {
        // A 16 by 16 texture with one mip level, one slice, one sample and no initial data. With
        // the default arguments it has an empty name and no hash key; tests of naming or lookup
        // pass their own.
        return manager->CreateTexture2DArray(VeGPUResource::GPU_RESOURCE_STATIC, bindFlags, 0,
                                             VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture::MIP_SPECIFIED, 1, 16, 16, 1, 1,
                                             0, VeCountedPtr<VeMemoryBuffer>(), name, key);
    }

    FakeManager* manager = nullptr;
};

// A view description over mips [mip, mip + levels) and slices [first, first + size).
inline VeGPUResourceViewDescription ViewDesc(int32_t viewType, int32_t resourceType, uint16_t mip, uint16_t levels,
                                             uint16_t first, uint16_t size, int32_t format = VE_FORMAT_R8G8B8A8_UNORM)
{
    // Levels and size are counts, not end positions: mip 2 with 3 levels covers mips 2, 3 and 4.
    // The range goes in through the Texture2D member whatever resourceType is.
    VeGPUResourceDescription range;
    range.Texture2D.nMipSlice = mip;
    range.Texture2D.nMipLevels = levels;
    range.Texture2D.nFirstArraySlice = first;
    range.Texture2D.nArraySize = size;
    return VeGPUResourceViewDescription(viewType, format, resourceType, range);
}
