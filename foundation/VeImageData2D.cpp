/*
 * Values sit in one flat float array: Pixel turns coordinates into a position through Index, while
 * whole-image operations walk the array directly. The constructors fix the dimensions and fill the
 * storage; later methods change values but not sizes. Halving builds a new image and leaves this
 * one alone. Adding and averaging both go through CombinePixels, which asks CanCombine first.
 * Channel copies and additions that do not fit are logged and change nothing.
 */
#include "foundation/VeImageData2D.h"

#include "foundation/VeLogManager.h"
#include "foundation/VeString.h"

#include <cmath>

namespace
{

// Where reads outside the image come from and writes outside it go to.
float s_outside = 0.0f;

// The largest number of floats an array can hold (its byte size is 32-bit).
const uint64_t kMaxValues = 0xFFFFFFFFull / sizeof(float);

}  // namespace

VeImageData2D::VeImageData2D() : m_width(1), m_height(1), m_channels(1), m_stride(1)
{
    m_pixels.Insert(m_pixels.End(), 1, 0.0f);
}

VeImageData2D::VeImageData2D(uint32_t width, uint32_t height, uint32_t channels)
    : m_width(width), m_height(height), m_channels(channels), m_stride(0)
{
    // The pixel count is bounded even without channels: an image whose
    // pixels could not be stored is refused, not walked.
    const uint64_t count = (uint64_t)width * height * channels;
    // The two-factor tests also catch sizes whose full product would wrap in 64 bits. The limit is
    // 1073741823 values, so 16384 x 16384 with 4 channels is refused by a single value.
    if ((uint64_t)width * channels > 0xFFFFFFFFull || count > kMaxValues || (uint64_t)width * height > kMaxValues)
    {
        VeString message;
        message.Format("Image size %u x %u with %u channels is too large", width, height, channels);
        VeLogManager::GetRef()->Log(message, VE_LOG_ERROR, __FILE__, __LINE__);
        // Zero dimensions make HasElement fail, so Pixel does not index the empty array.
        m_width = 0;
        m_height = 0;
        return;
    }
    m_stride = width * channels;
    m_pixels.Insert(m_pixels.End(), (uint32_t)count, 0.0f);
}

VeImageData2D::~VeImageData2D() {}

float& VeImageData2D::Pixel(uint32_t x, uint32_t y, int channel)
{
    if (!HasElement(channel))
    {
        // Cleared on each such call, so a value written through an earlier reference is not read
        // back by the next caller. All images share this one float.
        s_outside = 0.0f;
        return s_outside;
    }
    // With 4 x 2 pixels and 3 channels the stride is 12; (9, 1) channel 2 clamps x to 3 and gives
    // 12 + 9 + 2 = 23, the last value.
    return m_pixels[(uint32_t)Index(x, y, (uint32_t)channel)];
}

float VeImageData2D::Pixel(uint32_t x, uint32_t y, int channel) const
{
    if (!HasElement(channel))
        return 0.0f;
    return m_pixels[(uint32_t)Index(x, y, (uint32_t)channel)];
}

void VeImageData2D::ScalePixels(float factor)
{
    float* values = m_pixels.GetData();
    const uint32_t n = m_pixels.GetCount();
    for (uint32_t i = 0; i < n; ++i)
        values[i] *= factor;
}

void VeImageData2D::ApplyGamma(float gamma)
{
    float* values = m_pixels.GetData();
    const uint32_t n = m_pixels.GetCount();
    if (m_channels <= 3)
    {
        for (uint32_t i = 0; i < n; ++i)
            values[i] = (float)pow((double)values[i], (double)gamma);
        return;
    }
    // Alpha and any further channels keep their values.
    for (uint32_t p = 0; p < n; p += m_channels)
        for (uint32_t c = 0; c < 3; ++c)
            values[p + c] = (float)pow((double)values[p + c], (double)gamma);
}

// An odd last column or row is dropped: width 5 gives 2, filtered from columns 0 to 3. At width 1
// the clamp in Index makes column 1 read column 0, which then counts twice and keeps the average
// right.
VeCountedPtr<VeImageData2D> VeImageData2D::CreateHalfResImage() const
{
    // An image without pixels halves to one without pixels.
    const uint32_t width = m_width > 1 ? m_width / 2 : m_width;
    const uint32_t height = m_height > 1 ? m_height / 2 : m_height;
    VeImageData2D* half = new VeImageData2D(width, height, m_channels);
    // Nothing to filter in an image without storage (no pixels or no channels).
    if (m_pixels.GetCount() == 0)
        return VeCountedPtr<VeImageData2D>(half);
    // The loops below run in storage order, so advancing this pointer is enough to address the
    // target.
    float* out = half->m_pixels.GetData();
    for (uint32_t j = 0; j < height; ++j)
    {
        for (uint32_t i = 0; i < width; ++i)
        {
            for (uint32_t c = 0; c < m_channels; ++c)
            {
                const float sum = m_pixels[(uint32_t)Index(2 * i, 2 * j, c)] +
                                  m_pixels[(uint32_t)Index(2 * i + 1, 2 * j, c)] +
                                  m_pixels[(uint32_t)Index(2 * i, 2 * j + 1, c)] +
                                  m_pixels[(uint32_t)Index(2 * i + 1, 2 * j + 1, c)];
                *out++ = sum * 0.25f;
            }
        }
    }
    return VeCountedPtr<VeImageData2D>(half);
}

void VeImageData2D::CopyChannelData(int destinationChannel, const VeImageData2D& source, int sourceChannel)
{
    const uint64_t pixels = (uint64_t)m_width * m_height;
    // The casts turn a negative channel into a huge number, so one comparison rejects both ends.
    if ((uint32_t)sourceChannel >= source.m_channels || (uint32_t)destinationChannel >= m_channels)
    {
        VeLogManager::GetRef()->Log("Trying to copy non-existing channel data", VE_LOG_WARNING, __FILE__, __LINE__);
        return;
    }
    // Only pixel counts matter, not shapes: a 4 x 2 source fills a 2 x 4 image in linear order.
    if ((uint64_t)source.m_width * source.m_height < pixels)
    {
        VeLogManager::GetRef()->Log("Trying to copy channel data from an image with fewer pixels", VE_LOG_WARNING,
                                    __FILE__, __LINE__);
        return;
    }
    float* to = m_pixels.GetData() + destinationChannel;
    const float* from = source.m_pixels.GetData() + sourceChannel;
    // Each side steps by its own channel count. Source may be this same image, since a pixel's
    // value is read and written within one step.
    for (uint64_t p = 0; p < pixels; ++p)
        to[p * m_channels] = from[p * source.m_channels];
}

bool VeImageData2D::CanCombine(const VeImageData2D* other) const
{
    if (!other)
    {
        VeLogManager::GetRef()->Log("Attempted to add pixels of a missing image", VE_LOG_ERROR, __FILE__, __LINE__);
        return false;
    }
    if (other->m_width != m_width || other->m_height != m_height || other->m_channels != m_channels)
    {
        VeLogManager::GetRef()->Log("Attempted to add pixels for images with different sizes", VE_LOG_ERROR, __FILE__,
                                    __LINE__);
        return false;
    }
    return true;
}

void VeImageData2D::AddPixels(VeCountedPtr<VeImageData2D> other)
{
    CombinePixels(other.get(), 1.0f);
}

void VeImageData2D::AveragePixels(VeCountedPtr<VeImageData2D> other)
{
    // Repeated calls do not weigh images equally: after averaging in b and then c, the result is
    // a/4 + b/4 + c/2.
    CombinePixels(other.get(), 0.5f);
}

// The match checked first lets one counter index both arrays. An image may be combined with
// itself, as both operands are read before the write.
void VeImageData2D::CombinePixels(const VeImageData2D* other, float scale)
{
    if (!CanCombine(other))
        return;
    float* values = m_pixels.GetData();
    const float* add = other->m_pixels.GetData();
    const uint32_t n = m_pixels.GetCount();
    for (uint32_t i = 0; i < n; ++i)
        values[i] = (values[i] + add[i]) * scale;
}
