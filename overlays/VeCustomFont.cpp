#include "overlays/VeCustomFont.h"

#include <cstring>

#include "foundation/VeLogManager.h"
#include "foundation/VeMemoryBuffer.h"
#include "scene/VeModelData.h"
#include "scene/VeModelDataItem.h"

namespace
{

void LogError(const VeString& text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

uint32_t Read32(const unsigned char* p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

} // namespace

VeCustomFontMetrics* VeCustomFontMetrics::Deserialize(VeCountedPtr<VeModelDataItem> item)
{
    const VeModelADB* adb = item.IsValid() && item->GetType() == VeModelDataItem::ADB
                                ? static_cast<const VeModelADB*>(item.get())
                                : nullptr;
    if (!adb || adb->usage != "FONT_METRICS")
    {
        LogError("Wrong ADB passed to VeCustomFontMetrics::Deserialize()", __LINE__);
        return nullptr;
    }
    if (adb->formatVersion != 1)
    {
        LogError("Unsupported font metric file format.  You need a new engine build!!!", __LINE__);
        return nullptr;
    }
    VeMemoryBufferPtr data = adb->GetData();
    const unsigned char* bytes = data.IsValid() ? static_cast<const unsigned char*>(data->GetData()) : nullptr;
    const uint64_t size = bytes && data->GetSize() > 0 ? (uint64_t)data->GetSize() : 0;
    if (size < 8)
    {
        LogError("Size of font metric ADB is too small.  This is probably due to a corrupt file", __LINE__);
        return nullptr;
    }
    const uint64_t offset = Read32(bytes);
    const uint64_t count = (uint64_t)bytes[4] | (uint64_t)bytes[5] << 8;
    if (count != GLYPH_COUNT)
    {
        LogError("Font metric ADB contains the wrong number of fonts.  Either the data is corrupt, or you need a new "
                 "engine build!!!",
                 __LINE__);
        return nullptr;
    }
    // Sums in 64 bits: a 32-bit offset near its top would wrap them.
    if (offset + 8 > size)
    {
        LogError("Invalid offset in font metric ADB header.  The data is corrupt!!", __LINE__);
        return nullptr;
    }
    if (offset + count * sizeof(VeGlyphMetrics) > size)
    {
        LogError("Font metric ADB is smaller than size required by header.  The data is corrupt!!!", __LINE__);
        return nullptr;
    }
    VeCustomFontMetrics* metrics = new VeCustomFontMetrics();
    static_assert(sizeof(metrics->glyphs) == GLYPH_COUNT * 20, "five floats per glyph");
    std::memcpy(metrics->glyphs, bytes + offset, sizeof(metrics->glyphs));
    return metrics;
}

bool VeCustomFont::ReadFontItems(const VeModelData* data, const VeString& fileName,
                                 VeModelDataManifestEntry** textureEntry, VeCountedPtr<VeCustomFontMetrics>* metrics)
{
    VeModelDataManifestEntry* texture = VeModelDataManifest::FindItem(data->manifest, "FontTexture");
    if (!texture || texture->type != VeModelDataItem::TEX)
    {
        LogError("Font texture is missing from font file: " + fileName, __LINE__);
        return false;
    }
    VeModelDataManifestEntry* block = VeModelDataManifest::FindItem(data->manifest, "FontMetrics");
    if (!block || block->type != VeModelDataItem::ADB)
    {
        LogError("Font metrics ADB is missing from font file: " + fileName, __LINE__);
        return false;
    }
    VeCustomFontMetrics* read = VeCustomFontMetrics::Deserialize(block->GetItem());
    if (!read)
    {
        LogError("Error extracting font metrics from font file: " + fileName, __LINE__);
        return false;
    }
    *textureEntry = texture;
    *metrics = VeCountedPtr<VeCustomFontMetrics>(read);
    return true;
}

VeCustomFont::VeCustomFont(uint32_t size, const VeEffectPtr& effect, const VeGPUTexturePtr& texture,
                           const VeCountedPtr<VeCustomFontMetrics>& metrics)
    : size(size), effect(effect), texture(texture), metrics(metrics)
{
    samplingView = this->texture->GetDefaultSamplingView();
    if (!samplingView.IsValid())
        LogError("Error creating sampling view of font texture", __LINE__);
}

VeCustomFont::~VeCustomFont()
{
    if (effect.IsValid())
        if (VeTextureSlot* slot = effect->GetTextureSlot("tFontTexture"))
            effect->BindTexture(slot, VeGPUSamplingResourceViewPtr());
    metrics = VeCountedPtr<VeCustomFontMetrics>();
    samplingView = VeGPUSamplingResourceViewPtr();
    texture = VeGPUTexturePtr();
    effect = VeEffectPtr();
    indexBuffer = VeGPUIndexBufferPtr();
    vertexBuffer = VeCountedPtr<VeGPUVertexBuffer>();
}
