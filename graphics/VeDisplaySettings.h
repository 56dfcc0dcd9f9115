#pragma once
// The display settings the window and the device are made with. The engine
// keeps one record; scripts edit it before the window opens.

#include <cstdint>
#include "foundation/VeString.h"

class VeDisplaySettings
{
public:
    enum
    {
        POOL_DEFAULT = 0,
        POOL_MANAGED = 1
    };

    VeDisplaySettings()
        : windowTitle("Velko 3"),
          fullScreen(false),
          windowWidth(640),
          windowHeight(480),
          multiSampleTaps(1),
          d3dMultiSampleQuality(0),
          backBufferColorBits(8),
          depthBits(24),
          stencilBits(8),
          screenAspectRatio(4.0f / 3.0f),
          numBackBuffers(2),
          waitForVSync(true),
          monitorRefreshRate(0),
          d3dPool(POOL_DEFAULT),
          d3dUsePureDevice(true),
          d3dRefRast(false),
          d3dResourceShadowBuffers(true),
          d3d10UseDebugLayer(false),
          d3d10FlushOnDraw(false)
    {
    }

    VeString windowTitle;
    bool fullScreen;
    uint32_t windowWidth;
    uint32_t windowHeight;
    uint32_t multiSampleTaps;
    uint32_t d3dMultiSampleQuality;
    uint32_t backBufferColorBits;  // bits per colour channel: 8 or 10
    uint32_t depthBits;
    uint32_t stencilBits;
    float screenAspectRatio;
    uint32_t numBackBuffers;
    bool waitForVSync;
    uint32_t monitorRefreshRate;  // 0: any
    int32_t d3dPool;
    bool d3dUsePureDevice;
    bool d3dRefRast;
    bool d3dResourceShadowBuffers;
    bool d3d10UseDebugLayer;
    bool d3d10FlushOnDraw;
};
