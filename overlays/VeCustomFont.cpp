/*
 * Draws text as textured quads, one per glyph, from a font texture and a table of glyph metrics.
 * ReadFontItems finds both in a model file's manifest, and Deserialize checks the metrics block
 * before copying it. For a text, PrepareBuffers makes room, FillVertices maps the vertex buffer
 * and lays out the quads in units of one line height, and DrawGlyphQuads sets scale and offset on
 * the effect and draws. The buffers are reused, so a text has to be drawn before the next one is
 * filled in.
 */
#include "overlays/VeCustomFont.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParameter.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeRenderManager.h"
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
    // Built byte by byte, so the value is read as little-endian on any machine and p needs no
    // alignment: 10 01 00 00 in hex gives 272.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void SetFloat(VeEffect& effect, const char* name, float value)
{
    if (VeEffectParameter* parameter = effect.GetParameter(name))
        parameter->SetFloat(value);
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
    // A missing buffer or a size that is not positive counts as 0 and fails the header test.
    const uint64_t size = bytes && data->GetSize() > 0 ? (uint64_t)data->GetSize() : 0;
    if (size < 8)
    {
        LogError("Size of font metric ADB is too small.  This is probably due to a corrupt file", __LINE__);
        return nullptr;
    }
    // The header is a 32-bit offset to the glyph table and a 16-bit glyph count; the last two of
    // its eight bytes are not read.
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
    // memcpy works at any offset, aligned or not, and leaves the metrics independent of the
    // buffer.
    std::memcpy(metrics->glyphs, bytes + offset, sizeof(metrics->glyphs));
    return metrics;
}

// Both out parameters are set only after every check has passed, so on false the caller's values
// are untouched. The texture is only located here; the metrics are read in full.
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
    // The effect is counted and may live on after the font, so its slot is emptied first;
    // otherwise it could go on holding the sampling view dropped below.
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

// One unit is one line height: at size 12, 12 / 72 * 96 gives 16 pixels, so 2.5 units are 40
// pixels.
float VeCustomFont::GetPixelScale(float units) const
{
    // Points to pixels at 96 dots per inch, each product a 32-bit float.
    const float points = (float)size * 0.013888889f;
    const float perLine = points * 96.0f;
    return units * perLine;
}

// Writes four vertices per drawn glyph, so vertices needs room for up to 4 * length of them. With
// advances of 0.6 for A and 0.5 for B, the text "A B" puts A at 0 to 0.6, the space moves on by
// 0.25, and B lies at 0.85 to 1.35; the result is 2.
uint32_t VeCustomFont::LayoutText(const VeCustomFontMetrics& metrics, const VeString& text, VeFontVertex* vertices)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.GetText());
    const int length = text.GetLength();
    float x = 0;
    float y = 0;
    uint32_t count = 0;
    for (int i = 0; i < length; ++i)
    {
        const unsigned char c = bytes[i];
        switch (c)
        {
        case 9:
            x += 1.0f;
            break;
        case 10:
            x = 0;
            y += 1.0f;
            break;
        // Carriage return only goes back to the left edge, so CR followed by LF moves down one
        // line, not two.
        case 13:
            x = 0;
            break;
        case 12:
            y += 1.0f;
            break;
        default:
            // Works on bytes: one from 128 up leaves a gap like a space, so a two-byte UTF-8
            // character takes 0.5 units. Control bytes not handled above are drawn from the table.
            if (c == 32 || c >= 128)
            {
                x += 0.25f;
                break;
            }
            {
                const VeGlyphMetrics& g = metrics.glyphs[c];
                const float right = x + g.advance;
                const float bottom = y + 1.0f;
                VeFontVertex* v = vertices + 4 * count;
                // Top left, top right, bottom left, bottom right: the index pattern in
                // PrepareBuffers and the edge reads in CenterLines rely on this order.
                v[0] = {x, y, g.leftU, g.topV};
                v[1] = {right, y, g.rightU, g.topV};
                v[2] = {x, bottom, g.leftU, g.bottomV};
                v[3] = {right, bottom, g.rightU, g.bottomV};
                x = right;
                ++count;
            }
            break;
        }
    }
    return count;
}

// Takes a run of glyphs with equal y as one line. The exact comparison works because LayoutText
// gives the same y to every glyph of a line.
float VeCustomFont::CenterLines(VeFontVertex* vertices, uint32_t glyphCount)
{
    // First pass: the block width, the widest line's right edge.
    float width = 0;
    for (uint32_t first = 0; first < glyphCount;)
    {
        uint32_t last = first;
        while (last + 1 < glyphCount && vertices[4 * (last + 1)].y == vertices[4 * first].y)
            ++last;
        const float right = vertices[4 * last + 3].x;
        if (right > width)
            width = right;
        first = last + 1;
    }
    for (uint32_t first = 0; first < glyphCount;)
    {
        uint32_t last = first;
        while (last + 1 < glyphCount && vertices[4 * (last + 1)].y == vertices[4 * first].y)
            ++last;
        // In a block 4 units wide, a line from 0 to 2 moves right by (4 - 2) * 0.5 = 1. Only x
        // changes, so the grouping by y still holds.
        const float shift = (width - (vertices[4 * last + 3].x - vertices[4 * first].x)) * 0.5f;
        for (uint32_t v = 4 * first; v < 4 * (last + 1); ++v)
            vertices[v].x += shift;
        first = last + 1;
    }
    return width;
}

// Sizes both buffers from the byte length, an upper limit for the glyph count, and keeps a buffer
// that is already large enough. One that cannot be made stays null, so the next call tries again.
bool VeCustomFont::PrepareBuffers(uint32_t length)
{
    VeGPUResourceManager* resources = VeGPUResourceManager::GetRef();
    const uint64_t vertexCount = 4ull * length;
    if (!vertexBuffer.IsValid() || vertexBuffer->GetVertexSize() != sizeof(VeFontVertex) ||
        vertexBuffer->GetNumVertices() < vertexCount)
    {
        vertexBuffer = VeCountedPtr<VeGPUVertexBuffer>();
        if (vertexCount * sizeof(VeFontVertex) <= UINT32_MAX)
            vertexBuffer = resources->CreateResourceVertex(VeGPUResource::GPU_RESOURCE_DYNAMIC, sizeof(VeFontVertex),
                                                           (uint32_t)vertexCount, VeCountedPtr<VeMemoryBuffer>(),
                                                           VeGPUResource::BIND_VERTEX_BUFFER, VeString());
        if (!vertexBuffer.IsValid())
        {
            LogError("Failed to create font rendering vertex buffer", __LINE__);
            return false;
        }
    }
    const uint64_t indexCount = 6ull * length;
    if (!indexBuffer.IsValid() || indexBuffer->GetIndexCount() < indexCount)
    {
        indexBuffer = VeGPUIndexBufferPtr();
        // Allocate takes an int, and each glyph needs 6 indices of 4 bytes, 24 in all; a total
        // above INT_MAX is treated as running out of memory.
        VeMemoryBuffer* memory = indexCount * 4 <= (uint64_t)INT_MAX ? VeMemoryBuffer::Allocate((int)(indexCount * 4))
                                                                      : nullptr;
        if (!memory)
        {
            LogError(" Out of memory!!!  Stop abusing me!!!", __LINE__);
            return false;
        }
        VeCountedPtr<VeMemoryBuffer> data(memory);
        uint32_t* index = static_cast<uint32_t*>(memory->GetData());
        // Each quad is two triangles sharing the edge between its vertices 1 and 2; the second
        // glyph gets 4, 5, 6 and 5, 6, 7. The pattern does not depend on the text, so the buffer
        // is static and one made for a long text serves any shorter one.
        for (uint32_t i = 0; i < length; ++i)
        {
            const uint32_t base = 4 * i;
            index[6 * i + 0] = base;
            index[6 * i + 1] = base + 1;
            index[6 * i + 2] = base + 2;
            index[6 * i + 3] = base + 1;
            index[6 * i + 4] = base + 2;
            index[6 * i + 5] = base + 3;
        }
        indexBuffer = resources->CreateResourceIndex(VeGPUResource::GPU_RESOURCE_STATIC, 4, (uint32_t)indexCount, data);
        if (!indexBuffer.IsValid())
        {
            LogError("Failed to create font rendering index buffer", __LINE__);
            return false;
        }
    }
    return true;
}

void VeCustomFont::SetColor(const VeVector4& color)
{
    if (effect.IsValid())
        if (VeEffectParameter* parameter = effect->GetParameter("vFontColor"))
            parameter->SetFloatVector(color);
}

bool VeCustomFont::FillVertices(const VeString& text, bool center, uint32_t* glyphCount, float* blockWidth)
{
    // Discards the old contents, so every vertex to be drawn must be written in this mapping.
    // PrepareBuffers has to have succeeded before.
    VeFontVertex* vertices = static_cast<VeFontVertex*>(vertexBuffer->Lock(VeGPUResource::MAP_WRITE_DISCARD, false));
    if (!vertices)
    {
        LogError("Failed to lock font vertex buffer", __LINE__);
        return false;
    }
    *glyphCount = LayoutText(*metrics, text, vertices);
    *blockWidth = center && *glyphCount > 0 ? CenterLines(vertices, *glyphCount) : 0.0f;
    vertexBuffer->Unmap();
    return true;
}

bool VeCustomFont::RenderTextCentered(float y, const VeString& text, const VeVector4& color)
{
    // An empty text only sets the colour: nothing is created or bound.
    if (text.GetLength() > 0)
    {
        uint32_t count = 0;
        float width = 0;
        if (!PrepareBuffers((uint32_t)text.GetLength()) || !FillVertices(text, true, &count, &width))
            return false;
        SetColor(color);
        uint32_t vx, vy, vw, vh;
        VeRenderManager::GetRef()->GetViewport(vx, vy, vw, vh);
        // Signed: a block wider than the viewport starts at its left edge,
        // so that its beginning stays visible.
        const int64_t blockPixels = TruncatePixels(width * GetPixelScale(1.0f));
        // At size 12 a block 10 units wide is 160 pixels, which in a viewport 800 wide starts at
        // (800 - 160) / 2 = 320; a block of 1000 pixels gives -100 and is moved to 0.
        int64_t left = ((int64_t)vw - blockPixels) / 2;
        if (left < 0)
            left = 0;
        const int64_t top = TruncatePixels((float)vh * y);
        return DrawGlyphQuads(left, top, count);
    }
    SetColor(color);
    return true;
}

// x and y are the top left in pixels; the box size is ignored, so lines break only where the text
// breaks them.
bool VeCustomFont::RenderText(int32_t x, int32_t y, int32_t, int32_t, const VeString& text, const VeVector4& color)
{
    if (text.GetLength() > 0)
    {
        uint32_t count = 0;
        float width = 0;
        if (!PrepareBuffers((uint32_t)text.GetLength()) || !FillVertices(text, false, &count, &width))
            return false;
        SetColor(color);
        return DrawGlyphQuads(x, y, count);
    }
    SetColor(color);
    return true;
}

bool VeCustomFont::DrawGlyphQuads(int64_t x, int64_t y, uint32_t glyphCount)
{
    // A text of spaces and line breaks alone has a length but no glyphs, and counts as drawn.
    if (glyphCount == 0)
        return true;
    if (!effect->BindTexture("tFontTexture", samplingView))
        return false;
    if (!effect->BindVertexBuffer("sFontVB", vertexBuffer.get(), 0))
        return false;
    effect->BindIndexBuffer(indexBuffer.get());
    VeRenderManager* render = VeRenderManager::GetRef();
    uint32_t vx, vy, vw, vh;
    render->GetViewport(vx, vy, vw, vh);
    const float scale = GetPixelScale(1.0f);
    // Turns line heights and pixels into fractions of the viewport: with 16 pixels a line and a
    // width of 800 the scale is 0.02, and an x of 320 gives an offset of 0.4.
    SetFloat(*effect, "fFontScaleX", scale / (float)vw);
    SetFloat(*effect, "fFontScaleY", scale / (float)vh);
    SetFloat(*effect, "fFontOffsetX", (float)x / (float)vw);
    SetFloat(*effect, "fFontOffsetY", (float)y / (float)vh);

    // The font keeps its own look whatever override is active; the switch
    // always comes back.
    VeEffectManager* effects = VeEffectManager::GetRef();
    effects->ForceDisableOverrideTechniques(true);
    uint32_t passes = 0;
    // A technique that cannot begin draws nothing and is a failure (Begin
    // has said why).
    bool drawn = effect->Begin("Default", &passes);
    if (drawn)
    {
        for (uint32_t p = 0; p < passes; ++p)
        {
            if (!effect->BeginPass(p))
            {
                // Passes already drawn stay; leaving the loop still reaches End, which pairs with
                // the Begin that succeeded.
                drawn = false;
                break;
            }
            // The counts come from the glyphs, not from the buffers, which may be larger: 3 glyphs
            // use 12 vertices and 18 indices.
            render->DrawIndexed(VeRenderManager::TRIANGLE_LIST, 0, 4 * glyphCount, 0, 6 * glyphCount, 0, 4);
            effect->EndPass();
        }
        effect->End();
    }
    effects->ForceDisableOverrideTechniques(false);
    return drawn;
}
