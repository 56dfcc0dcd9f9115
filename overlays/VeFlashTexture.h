#pragma once
// The movie-player kit's textures: a bitmap or glyph image of a movie on an
// engine GPU texture, converted to 8-bit RGBA with a box-filtered mip chain
// when both sides are powers of two.

#include <cstdint>

#include "foundation/VeCountedPtr.h"
#include "graphics/VeGPUResourceView.h"
#include "graphics/VeGPUTexture.h"
#include "gfx_types.h"

class VeMemoryBuffer;

class VeFlashTexture : public GTexture
{
public:
    // renderer: the renderer that makes the texture; not owned.
    explicit VeFlashTexture(GRenderer* renderer);
    // Releases the sampling view, then the texture.
    ~VeFlashTexture() override;

    // Image formats 1, 2 and 9; width and height 0 take the image's, larger
    // ones are cut to the image's. False (and no texture) for another
    // format, an image without pixels or with a pitch below its row, a size
    // beyond 16 bits, or when the texture or its view cannot be made.
    bool InitFromImage(const GImage* image, uint32_t width, uint32_t height) override;
    // Textures are filled only from images: always false.
    bool InitTextureFromFile(const char* path, int32_t width, int32_t height) override;
    GRenderer* GetRenderer() const override { return m_renderer; }
    bool IsDataValid() const override { return m_texture.IsValid() && m_view.IsValid(); }
    uint32_t GetUserData() const override { return m_userData; }
    void SetUserData(uint32_t data) override { m_userData = data; }
    void AddUser(void*) override {}
    void RemoveUser(void*) override {}

    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    const VeGPUTexture2DArrayPtr& GetTexture() const { return m_texture; }
    const VeGPUSamplingResourceViewPtr& GetSamplingView() const { return m_view; }

    // The RGBA block of every level of an image (width x height of it, both
    // at least 1 and within the image), levels one after another, padded to
    // 16 bytes for formats 1 and 2; null for another format or a block
    // beyond what a memory buffer holds. levels receives the level count.
    static VeMemoryBuffer* BuildLevels(const GImage& image, uint32_t width, uint32_t height, uint8_t* levels);

private:
    void Drop();

    GRenderer* m_renderer;
    VeGPUTexture2DArrayPtr m_texture;
    VeGPUSamplingResourceViewPtr m_view;
    uint32_t m_userData;
    uint32_t m_width;
    uint32_t m_height;
};
