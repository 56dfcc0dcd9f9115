#include "tests/lua/GPUTestTypes.h"

#include <cstdlib>
#include <d3d10.h>

#include "foundation/VeLogManager.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/D3D10/VeD3D10GPUTexture.h"
#include "graphics/VeGPUBuffer.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeRenderManager.h"

namespace
{
// Buffers of the test manager: sized and counted, with nothing on the device.
template <class Kind>
struct TestBuffer : Kind
{
    using Kind::Kind;
    bool Destroy() override { return true; }
    int64_t GetHandle() const override { return 0; }
    bool Unmap() override { return true; }
    bool Create(VeCountedPtr<VeMemoryBuffer>) override { return true; }
    void* Lock(int32_t, bool) override { return nullptr; }
};

class TestManager : public VeGPUResourceManager
{
public:
    static void Install()
    {
        VeGPUResourceManager::ShutDown();
        SetInstance(new TestManager());
    }

protected:
    VeGPUVertexBuffer* DoCreateResourceVertex(int32_t behavior, uint32_t vertexSize, uint32_t vertexCount,
                                              VeCountedPtr<VeMemoryBuffer>, uint32_t bindFlags) override
    {
        return new TestBuffer<VeGPUVertexBuffer>(behavior, bindFlags, 0, vertexSize, vertexCount);
    }
    VeGPUIndexBuffer* DoCreateResourceIndex(int32_t behavior, uint32_t elementSize, uint32_t indexCount,
                                            VeCountedPtr<VeMemoryBuffer>) override
    {
        return new TestBuffer<VeGPUIndexBuffer>(behavior, elementSize, indexCount, 0);
    }
    VeConstantBuffer* DoCreateConstantBuffer(int32_t behavior, uint32_t size, VeCountedPtr<VeMemoryBuffer>,
                                             bool) override
    {
        return new TestBuffer<VeConstantBuffer>(behavior, size, 0);
    }
    VeGPUTexture2DArray* DoCreateTexture2DArray(int32_t behavior, uint32_t bindFlags, uint32_t cpuAccessFlags,
                                                int32_t format, int32_t mipType, uint8_t mipLevels, uint16_t width,
                                                uint16_t height, uint16_t arraySize, uint8_t samples,
                                                uint8_t quality, VeCountedPtr<VeMemoryBuffer> data) override
    {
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
    template <class Texture>
    static Texture* Made(Texture* texture, VeCountedPtr<VeMemoryBuffer> data)
    {
        if (texture->Create(data))
            return texture;
        delete texture;
        return nullptr;
    }
};

class LogCapture : public VeLogListener
{
public:
    void LogMessage(const VeString& text, VeLogMessageType) override { lines += text; }
    VeString lines;
};

LogCapture* g_log = nullptr;

void ShutDownAll()
{
    VeRenderManager::ShutDown();
    VeGPUResourceManager::ShutDown();
    VeD3D10Device::ShutDown();
    if (g_log)
    {
        VeLogManager::GetRef()->RemoveListener(g_log);
        delete g_log;
        g_log = nullptr;
    }
}
}  // namespace

bool GPUTestOpenDevice()
{
    if (VeD3D10Device::GetDevice())
        return true;
    ID3D10Device* device = nullptr;
    if (D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, D3D10_CREATE_DEVICE_SINGLETHREADED,
                          D3D10_SDK_VERSION, &device) != S_OK)
        return false;
    VeD3D10Device::Initialize(device);
    atexit(ShutDownAll);
    return true;
}

void GPUTestInstallManager()
{
    TestManager::Install();
}

void GPUTestStartLog()
{
    if (!g_log)
    {
        g_log = new LogCapture();
        VeLogManager::GetRef()->AddListener(g_log);
    }
    g_log->lines = VeString();
}

VeString GPUTestLog()
{
    return g_log ? g_log->lines : VeString();
}
