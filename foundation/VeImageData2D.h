// The engine's in-memory image: width x height pixels of any number of float
// channels, row 0 first, pixels left to right, channels in order. GPU
// read-back fills one; scripts build, combine and filter them; VeImageSaver
// writes them as PNG. Shared as VeCountedPtr<VeImageData2D> without an owner.
//
// Coordinate lookups clamp x and y to the last column and row. A channel
// outside the image reads 0 and takes no writes, as does any pixel of an
// image with no pixels.
#pragma once

#include "foundation/VeArray.h"
#include "foundation/VeCountedPtr.h"

#include <cstdint>

class VeImageData2D
{
public:
    // A 1 x 1 image with one channel holding 0.
    VeImageData2D();
    // All values 0. A size whose storage exceeds what an array can hold is
    // refused with an error: the image is then 0 x 0.
    VeImageData2D(uint32_t width, uint32_t height, uint32_t channels);
    virtual ~VeImageData2D();

    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    uint32_t GetNumChannels() const { return m_channels; }

    float& Pixel(uint32_t x, uint32_t y, int channel);
    float Pixel(uint32_t x, uint32_t y, int channel) const;

    // The values in storage order: width x height x channels of them.
    float* GetData() { return m_pixels.GetData(); }
    const float* GetData() const { return m_pixels.GetData(); }

    void ScalePixels(float factor);
    // value = pow(value, gamma); with 4 or more channels only channels 0 to 2.
    void ApplyGamma(float gamma);
    // Half the size (a size of 1 stays 1) by a 2 x 2 box filter.
    VeCountedPtr<VeImageData2D> CreateHalfResImage() const;
    // Copies one channel of source into one channel of this image, pixel by
    // linear index. Refused (with a warning) unless both channels exist and
    // source has at least as many pixels.
    void CopyChannelData(int destinationChannel, const VeImageData2D& source, int sourceChannel);
    // Element by element, for images of the same size and channel count only
    // (an empty handle is refused too).
    void AddPixels(VeCountedPtr<VeImageData2D> other);
    void AveragePixels(VeCountedPtr<VeImageData2D> other);

private:
    // Index of (x, y, channel) under clamped addressing; the image has pixels
    // and the channel exists.
    uint64_t Index(uint32_t x, uint32_t y, uint32_t channel) const
    {
        if (x >= m_width - 1)
            x = m_width - 1;
        if (y >= m_height - 1)
            y = m_height - 1;
        return (uint64_t)y * m_stride + (uint64_t)x * m_channels + channel;
    }
    bool HasElement(int channel) const
    {
        return m_width != 0 && m_height != 0 && (uint32_t)channel < m_channels;
    }
    // Logs why other cannot be added to this image.
    bool CanCombine(const VeImageData2D* other) const;
    // Each value becomes (value + other's value) * scale, when other fits.
    void CombinePixels(const VeImageData2D* other, float scale);

    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_channels;
    uint32_t m_stride;
    VeArray<float> m_pixels;
};

typedef VeCountedPtr<VeImageData2D> VeImageData2DPtr;
