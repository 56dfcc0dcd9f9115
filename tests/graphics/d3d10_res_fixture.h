#pragma once
// A Direct3D 10 device in the device module with the Direct3D 10 resource
// manager, the call log and forced results of the layer, and log capture.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <d3d10.h>
#include <d3d10_hooks.h>

#include "foundation/VeMemoryBuffer.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeRenderManager.h"
#include "gpu_test_support.h"

class D3D10ResourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VeD3D10Hooks::ClearForcedResults();
        VeD3D10Hooks::SetCallLogging(false);
        VeD3D10Hooks::ClearCallLog();
        ID3D10Device* device = nullptr;
        ASSERT_EQ(D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, D3D10_CREATE_DEVICE_SINGLETHREADED,
                                    D3D10_SDK_VERSION, &device),
                  S_OK);
        VeD3D10Device::Initialize(device);
        VeGPUResourceManager::ShutDown();
        manager = VeGPUResourceManager::GetPtr();
    }
    void TearDown() override
    {
        VeD3D10Hooks::SetCallLogging(false);
        VeD3D10Hooks::ClearForcedResults();
        VeRenderManager::ShutDown();
        VeGPUResourceManager::ShutDown();
        VeD3D10Device::ShutDown();
        // Every device object of the test has been released.
        EXPECT_FALSE(log.Has("outstanding references exist to the D3D10 device"));
    }

    ID3D10Device* Device() const { return VeD3D10Device::GetDevice(); }
    VeGPUResourceStats& Stats() { return manager->GetResourceStats(); }

    // Starts a fresh call log.
    static void StartCallLog()
    {
        VeD3D10Hooks::ClearCallLog();
        VeD3D10Hooks::SetCallLogging(true);
    }
    // The logged calls whose text starts with prefix.
    static std::vector<std::string> Calls(const std::string& prefix)
    {
        std::vector<std::string> found;
        for (const std::string& call : VeD3D10Hooks::GetCallLog())
            if (call.compare(0, prefix.size(), prefix) == 0)
                found.push_back(call);
        return found;
    }

    static int32_t FrameStat(int32_t index) { return VeRenderManager::GetRef()->GetFrameStats()->GetValue(index); }

    // A memory buffer holding the given bytes.
    static VeCountedPtr<VeMemoryBuffer> Bytes(const std::vector<uint8_t>& bytes)
    {
        VeMemoryBuffer* buffer = VeMemoryBuffer::Allocate((int)bytes.size());
        if (!bytes.empty())
            memcpy(buffer->GetData(), bytes.data(), bytes.size());
        return VeCountedPtr<VeMemoryBuffer>(buffer);
    }

    VeGPUResourceManager* manager = nullptr;
    LogCapture log;
};
