/*
 * Opens one Direct3D 10 device per process and collects log text for tests to read. The device and
 * the log listener are created on first use, and the exit handler registered when the device opens
 * releases both. GPUTestStartLog has to run before GPUTestLog, which otherwise returns an empty
 * string.
 */
#include "tests/lua/GPUTestTypes.h"

#include <cstdlib>
#include <d3d10.h>

#include "foundation/VeLogManager.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeRenderManager.h"

namespace
{
class LogCapture : public VeLogListener
{
public:
    void LogMessage(const VeString& text, VeLogMessageType) override { lines += text; }
    VeString lines;
};

LogCapture* g_log = nullptr;

void ShutDownAll()
{
    // The device goes last, after the managers that work on top of it.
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
