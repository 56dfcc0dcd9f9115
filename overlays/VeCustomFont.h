#pragma once
// A texture-atlas font: the glyph atlas and glyph metrics of a font archive
// and the effect that draws them. Its text drawing comes later; until then
// its operations are the base's.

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

    uint32_t GetSize() const { return size; }
    const VeGPUTexturePtr& GetTexture() const { return texture; }
    const VeGPUSamplingResourceViewPtr& GetSamplingView() const { return samplingView; }
    const VeCountedPtr<VeCustomFontMetrics>& GetMetrics() const { return metrics; }
    const VeEffectPtr& GetEffect() const { return effect; }

private:
    uint32_t size;
    VeCountedPtr<VeGPUVertexBuffer> vertexBuffer;
    VeGPUIndexBufferPtr indexBuffer;
    VeEffectPtr effect;
    VeGPUTexturePtr texture;
    VeGPUSamplingResourceViewPtr samplingView;
    VeCountedPtr<VeCustomFontMetrics> metrics;
};
