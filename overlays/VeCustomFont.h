#pragma once
// A texture-atlas font: the glyph atlas and glyph metrics of a font archive
// and the effect that draws them. A string is drawn as one batch of quads,
// one per glyph, laid out in line-height units and placed in pixels by the
// effect's scale and offset.

#include "EffectManager/VeEffect.h"
#include "foundation/VeCountedPtr.h"
#include "graphics/VeGPUBuffer.h"
#include "graphics/VeGPUResourceView.h"
#include "graphics/VeGPUTexture.h"
#include "overlays/VeFont.h"

class VeModelData;
class VeModelDataItem;
class VeModelDataManifestEntry;

// One glyph's atlas rectangle and advance (in line heights).
struct VeGlyphMetrics
{
    float leftU;
    float topV;
    float rightU;
    float bottomV;
    float advance;
};

// The metrics of character codes 0 to 127, as the "FONT_METRICS" block of a
// font archive holds them:
//   u32 table offset, u16 glyph count (128), 2 bytes unused, and from the
//   table offset 128 records of five little-endian floats.
class VeCustomFontMetrics
{
public:
    enum
    {
        GLYPH_COUNT = 128
    };

    // The metrics of a loaded "FontMetrics" item, checked; null after
    // logging. The item is released before returning.
    static VeCustomFontMetrics* Deserialize(VeCountedPtr<VeModelDataItem> item);

    VeGlyphMetrics glyphs[GLYPH_COUNT];
};

// One corner of a glyph quad: position in line-height units, atlas
// coordinates.
struct VeFontVertex
{
    float x;
    float y;
    float u;
    float v;
};

class VeCustomFont : public VeFont
{
public:
    // Takes the texture's default sampling view ("Error creating sampling
    // view of font texture" when there is none; the font stays usable).
    VeCustomFont(uint32_t size, const VeEffectPtr& effect, const VeGPUTexturePtr& texture,
                 const VeCountedPtr<VeCustomFontMetrics>& metrics);
    // Unbinds the atlas from the effect's "tFontTexture" slot, then releases
    // metrics, view, texture, effect and the buffers.
    ~VeCustomFont() override;

    // The archive's "FontTexture" entry and its metrics from model data
    // already loaded: what creation reads before it needs a device. False
    // after logging (fileName names the archive in the messages).
    static bool ReadFontItems(const VeModelData* data, const VeString& fileName,
                              VeModelDataManifestEntry** textureEntry, VeCountedPtr<VeCustomFontMetrics>* metrics);

    // The block centred across the viewport, its top at the fraction y of
    // the viewport's height, each line centred within the block.
    bool RenderTextCentered(float y, const VeString& text, const VeVector4& color) override;
    // The text's top-left corner at pixel (x, y); width and height unused.
    bool RenderText(int32_t x, int32_t y, int32_t width, int32_t height, const VeString& text,
                    const VeVector4& color) override;

    // Writes four vertices per drawn glyph of text (at most 4 x length) and
    // returns the glyph count. Tab, line feed, carriage return and form feed
    // move the pen; space and bytes above 127 advance a quarter line.
    static uint32_t LayoutText(const VeCustomFontMetrics& metrics, const VeString& text, VeFontVertex* vertices);
    // Centres each line (a run of glyphs of equal y) within the block;
    // returns the block width in line-height units.
    static float CenterLines(VeFontVertex* vertices, uint32_t glyphCount);
    // Pixels for a length in line-height units (size in points at 96 dpi).
    float GetPixelScale(float units) const;

    uint32_t GetSize() const { return size; }
    const VeGPUTexturePtr& GetTexture() const { return texture; }
    const VeGPUSamplingResourceViewPtr& GetSamplingView() const { return samplingView; }
    const VeCountedPtr<VeCustomFontMetrics>& GetMetrics() const { return metrics; }
    const VeEffectPtr& GetEffect() const { return effect; }

private:
    // Buffers for a text of n bytes, only ever grown; false after logging.
    bool PrepareBuffers(uint32_t length);
    // Fills the vertex buffer with the text's quads (centred or not); false
    // after logging when the buffer cannot be locked.
    bool FillVertices(const VeString& text, bool center, uint32_t* glyphCount, float* blockWidth);
    bool DrawGlyphQuads(int64_t x, int64_t y, uint32_t glyphCount);
    void SetColor(const VeVector4& color);

    uint32_t size;
    VeCountedPtr<VeGPUVertexBuffer> vertexBuffer;
    VeGPUIndexBufferPtr indexBuffer;
    VeEffectPtr effect;
    VeGPUTexturePtr texture;
    VeGPUSamplingResourceViewPtr samplingView;
    VeCountedPtr<VeCustomFontMetrics> metrics;
};
