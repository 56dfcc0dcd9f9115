#pragma once
// A CPU-readable STAGING copy of a device texture, for pixel readback in the
// Direct3D 10 tests.

#include <gtest/gtest.h>

#include <d3d10.h>

// The copy, or nullptr (a test failure) when the staging texture cannot be
// made. The caller releases it.
inline ID3D10Texture2D* StagingCopy(ID3D10Device* device, ID3D10Texture2D* texture)
{
    D3D10_TEXTURE2D_DESC d;
    texture->GetDesc(&d);
    d.Usage = D3D10_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D10_CPU_ACCESS_READ;
    d.MiscFlags = 0;
    ID3D10Texture2D* staging = nullptr;
    EXPECT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, &staging));
    if (staging)
        device->CopyResource(staging, texture);
    return staging;
}
