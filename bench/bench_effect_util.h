// Helpers of the effect benchmarks.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <d3d10.h>

#include "graphics/D3D10/VeD3D10Device.h"

// A device handed to the device module; ends the process without one.
inline ID3D10Device* StartDevice()
{
    ID3D10Device* device = nullptr;
    if (FAILED(D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, D3D10_CREATE_DEVICE_SINGLETHREADED,
                                 D3D10_SDK_VERSION, &device)))
    {
        fprintf(stderr, "no Direct3D 10 device\n");
        exit(1);
    }
    VeD3D10Device::Initialize(device);
    return device;
}
