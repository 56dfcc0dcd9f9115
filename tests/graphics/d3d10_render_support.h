/*
 * Gives each test a fresh device and resource manager, and compares what the engine asked for with
 * what the device holds. Textures requested through the manager reach its DoCreate overrides,
 * which build the Direct3D 10 class and create it on the device at once. Views are then taken from
 * the texture, while ReadBack copies the device texture to memory the CPU can map. The managers
 * and the device module are process-wide, so set-up and tear-down must stay paired and in their
 * present order. Call logging is off until a test starts it.
 */
#pragma once
// Fixture of the Direct3D 10 texture, view and render-manager tests: a device
// on the layer's windowless context handed to the device module, a resource
// manager whose backends build the Direct3D 10 textures, the layer's call
// log, and readback of device textures through a STAGING copy.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "d3d10_hooks.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/D3D10/VeD3D10GPUResourceView.h"
#include "graphics/D3D10/VeD3D10GPUTexture.h"
#include "graphics/VeRenderManager.h"
#include "tests/graphics/d3d10_staging_copy.h"
#include "tests/graphics/gpu_test_support.h"

// A resource manager whose texture backends build and create the Direct3D 10
// textures, installed as the process-wide manager.
class D3D10TestManager : public VeGPUResourceManager
{
public:
    // The manager in place is shut down before the new one takes over. The pointer returned is the
    // installed instance itself, which TearDown ends through VeGPUResourceManager::ShutDown, so
    // callers must not delete it.
    static D3D10TestManager* Install()
    {
        VeGPUResourceManager::ShutDown();
        D3D10TestManager* manager = new D3D10TestManager();
        SetInstance(manager);
        return manager;
    }

protected:
    VeGPUTexture2DArray* DoCreateTexture2DArray(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags,
                                                int32_t format, int32_t mipType, uint8_t mipLevels, uint16_t width,
                                                uint16_t height, uint16_t arraySize, uint8_t samples,
                                                uint8_t quality, VeCountedPtr<VeMemoryBuffer> data) override
    {
        // The constructor takes samples and quality before the dimensions, while this method
        // receives them after. All are integers, so a swapped pair would still compile.
        return Made(new VeD3D10GPUTexture2DArray(behavior, bindFlags, cpuAccessFlags, format, mipType, mipLevels,
                                                 samples, quality, width, height, arraySize),
                    data);
    }
    VeGPUTextureCube* DoCreateCubemap(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags, int32_t format,
                                      int32_t mipType, uint8_t mipLevels, uint16_t size, uint8_t samples,
                                      uint8_t quality, VeCountedPtr<VeMemoryBuffer> data) override
    {
        return Made(new VeD3D10GPUTextureCube(behavior, bindFlags, cpuAccessFlags, format, mipType, mipLevels,
                                              samples, quality, size),
                    data);
    }
    VeGPUTexture3D* DoCreateTexture3D(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags, int32_t format,
                                      int32_t mipType, uint8_t mipLevels, uint16_t width, uint16_t height,
                                      uint16_t depth, VeCountedPtr<VeMemoryBuffer> data) override
    {
        return Made(new VeD3D10GPUTexture3D(behavior, bindFlags, cpuAccessFlags, format, mipType, mipLevels, width,
                                            height, depth),
                    data);
    }

private:
    // Hands back either a texture whose Create succeeded or null. A failed one is deleted here, so
    // no half-made texture reaches the manager.
    template <class Texture>
    static Texture* Made(Texture* texture, VeCountedPtr<VeMemoryBuffer> data)
    {
        if (texture->Create(data))
            return texture;
        delete texture;
        return nullptr;
    }
};

class D3D10RenderTest : public ::testing::Test
{
public:
    // Logged calls of the entry point, arguments included.
    static std::vector<std::string> Calls(const std::string& name)
    {
        std::vector<std::string> found;
        // The character after the name must be the opening bracket, so "Draw" finds "Draw(3, 0)"
        // but not "DrawIndexed(3, 0, 0)". The size check comes before the index, for entries no
        // longer than the name.
        for (const std::string& entry : VeD3D10Hooks::GetCallLog())
            if (entry.compare(0, name.size(), name) == 0 && entry.size() > name.size() && entry[name.size()] == '(')
                found.push_back(entry);
        return found;
    }

protected:
    void SetUp() override
    {
        // Results forced by an earlier test go first, or they could make the device creation below
        // fail.
        VeD3D10Hooks::ClearForcedResults();
        VeD3D10Hooks::SetCallLogging(false);
        VeD3D10Hooks::ClearCallLog();
        ID3D10Device* created = nullptr;
        // A failure here ends SetUp and skips the test body, but TearDown still runs, with device
        // and manager left null.
        ASSERT_EQ(S_OK, D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr,
                                          D3D10_CREATE_DEVICE_SINGLETHREADED, D3D10_SDK_VERSION, &created));
        VeD3D10Device::Initialize(created);
        device = VeD3D10Device::GetDevice();
        manager = D3D10TestManager::Install();
    }
    void TearDown() override
    {
        // Users of the device go before the device: render manager, then resource manager, then
        // the device module. Locals of the test body are already gone by now.
        VeRenderManager::ShutDown();
        VeGPUResourceManager::ShutDown();
        VeD3D10Device::ShutDown();
        // This stops the logging but leaves the entries; the next SetUp clears them.
        VeD3D10Hooks::SetCallLogging(false);
        VeD3D10Hooks::ClearForcedResults();
    }

    // Clearing before switching on means Calls sees just what the test does from here on.
    void StartCallLog()
    {
        VeD3D10Hooks::ClearCallLog();
        VeD3D10Hooks::SetCallLogging(true);
    }
    static VeCountedPtr<VeMemoryBuffer> Buffer(const std::vector<unsigned char>& bytes)
    {
        VeMemoryBuffer* buffer = VeMemoryBuffer::Allocate((int)bytes.size());
        // An empty vector's data() may be null, which memcpy must not be given even for zero
        // bytes.
        if (!bytes.empty())
            memcpy(buffer->GetData(), bytes.data(), bytes.size());
        return VeCountedPtr<VeMemoryBuffer>(buffer);
    }
    // n bytes counting up from seed (mod 251, so no two neighbouring
    // subresources of the tests line up by chance).
    static std::vector<unsigned char> Pattern(size_t n, unsigned seed = 0)
    {
        std::vector<unsigned char> bytes(n);
        for (size_t i = 0; i < n; ++i)
            bytes[i] = (unsigned char)((i + seed) % 251);
        return bytes;
    }

    // Every subresource of a device texture, tightly packed, through a STAGING
    // copy and its Map.
    std::vector<std::vector<unsigned char>> ReadBack(ID3D10Texture2D* texture)
    {
        std::vector<std::vector<unsigned char>> result;
        ID3D10Texture2D* staging = StagingCopy(device, texture);
        // The result is empty when no copy could be made, so callers should check its size before
        // indexing.
        if (!staging)
            return result;
        D3D10_TEXTURE2D_DESC d;
        staging->GetDesc(&d);
        // Subresources run through all mips of slice 0, then those of slice 1. With 3 mips and 2
        // slices, s = 4 is mip 4 % 3 = 1 of slice 1, and a height of 64 becomes 32 there.
        for (UINT s = 0; s < d.MipLevels * d.ArraySize; ++s)
        {
            // Zeroed so that a Map that fails without filling it adds an empty entry, and later
            // subresources keep their index. EXPECT is used because ASSERT cannot return from a
            // function with a result.
            D3D10_MAPPED_TEXTURE2D mapped = {};
            EXPECT_EQ(S_OK, staging->Map(s, D3D10_MAP_READ, 0, &mapped));
            const UINT rows = Rows(d.Format, std::max(1u, d.Height >> (s % d.MipLevels)));
            // The bytes are copied out now because pData is no longer valid after Unmap.
            result.emplace_back((const unsigned char*)mapped.pData,
                                (const unsigned char*)mapped.pData + (size_t)mapped.RowPitch * rows);
            staging->Unmap(s);
        }
        staging->Release();
        return result;
    }
    std::vector<std::vector<unsigned char>> ReadBack(ID3D10Texture3D* texture)
    {
        std::vector<std::vector<unsigned char>> result;
        D3D10_TEXTURE3D_DESC d;
        // Starting from the source's own description keeps size, format and mip count equal, as
        // CopyResource requires. The bind and misc flags are cleared because a STAGING texture
        // cannot be bound to the pipeline.
        texture->GetDesc(&d);
        d.Usage = D3D10_USAGE_STAGING;
        d.BindFlags = 0;
        d.CPUAccessFlags = D3D10_CPU_ACCESS_READ;
        d.MiscFlags = 0;
        ID3D10Texture3D* staging = nullptr;
        EXPECT_EQ(S_OK, device->CreateTexture3D(&d, nullptr, &staging));
        if (!staging)
            return result;
        device->CopyResource(staging, texture);
        for (UINT level = 0; level < d.MipLevels; ++level)
        {
            D3D10_MAPPED_TEXTURE3D mapped = {};
            EXPECT_EQ(S_OK, staging->Map(level, D3D10_MAP_READ, 0, &mapped));
            // One subresource holds all depth slices of its level, and the depth halves with each
            // level but stays at least 1: depth 4 gives 4, 2, 1. DepthPitch already spans a whole
            // slice, so Rows is not needed.
            const size_t bytes = (size_t)mapped.DepthPitch * std::max(1u, d.Depth >> level);
            result.emplace_back((const unsigned char*)mapped.pData, (const unsigned char*)mapped.pData + bytes);
            staging->Unmap(level);
        }
        staging->Release();
        return result;
    }

    // Block-compressed formats store one row for each four lines of texels, rounded up: height 6
    // gives 2 rows and height 1 still gives 1. The test relies on the BC1 to BC5 formats being
    // contiguous in the enum.
    static UINT Rows(DXGI_FORMAT format, UINT height)
    {
        const bool blocks = format >= DXGI_FORMAT_BC1_TYPELESS && format <= DXGI_FORMAT_BC5_SNORM;
        return blocks ? (height + 3) / 4 : height;
    }

    // A single-slice, single-mip RGBA8 texture that can be rendered to and
    // sampled, through the manager.
    VeGPUTexture2DArrayPtr RenderTarget(uint16_t width, uint16_t height, uint16_t slices = 1)
    {
        return manager->CreateTexture2DArray(VeGPUResource::GPU_RESOURCE_DYNAMIC,
                                             VeGPUResource::BIND_RENDER_TARGET | VeGPUResource::BIND_SHADER_RESOURCE,
                                             0, VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture::MIP_NONE, 1, width, height,
                                             slices, 1, 0);
    }
    // Bound as depth-stencil only, so unlike RenderTarget's textures it cannot be sampled by a
    // shader.
    VeGPUTexture2DArrayPtr DepthTarget(uint16_t width, uint16_t height)
    {
        return manager->CreateTexture2DArray(VeGPUResource::GPU_RESOURCE_DYNAMIC, VeGPUResource::BIND_DEPTH_STENCIL, 0,
                                             VE_FORMAT_D24_UNORM_S8_UINT, VeGPUTexture::MIP_NONE, 1, width, height, 1,
                                             1, 0);
    }
    // The view covers one slice in the texture's own format; slice must be below the slices given
    // to RenderTarget.
    static VeGPURenderableResourceViewPtr ColorView(const VeGPUTexture2DArrayPtr& texture, uint16_t slice = 0)
    {
        return texture->GetRenderableView(ViewDesc(VE_RENDERABLE_VIEW, VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY,
                                                   0, 1, slice, 1, texture->GetFormat()));
    }
    static VeGPUDepthStencilResourceViewPtr DepthView(const VeGPUTexture2DArrayPtr& texture)
    {
        return texture->GetDepthStencilView(ViewDesc(VE_DEPTH_STENCIL_VIEW, VeGPUResource::GPU_RESOURCE_TEXTURE_2D_ARRAY,
                                                     0, 1, 0, 1, texture->GetFormat()));
    }
    static ID3D10Texture2D* DeviceTexture(const VeGPUTexture2DArrayPtr& texture)
    {
        // The unchecked cast holds because D3D10TestManager builds this class for every 2D array;
        // a texture from another backend must not be passed.
        return static_cast<VeD3D10GPUTexture2DArray*>(texture.get())->GetD3D10Texture();
    }

    ID3D10Device* device = nullptr;
    // Set by SetUp and not to be used after TearDown, which shuts the manager down.
    D3D10TestManager* manager = nullptr;
    // As a member it is constructed before SetUp and outlives TearDown, so it is in place for
    // both. It is separate from the call log that Calls reads.
    LogCapture log;
};
