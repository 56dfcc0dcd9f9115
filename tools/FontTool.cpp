// Writes a font archive (".vef2") for the engine's texture-atlas fonts:
// the printable ASCII characters of a face rasterised at a line height of 64
// pixels into a white RGBA atlas (coverage in alpha) with padding between
// cells and a full box-filtered mip chain, plus the glyph metrics.
//
//   velko_font_tool <output.vef2> [family]     (family "Arial" by default)
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <velko_text/text.h>

#include "fixtures/FontArchiveBuilder.h"

namespace
{

const int kLineHeight = 64;
// Between cells and around the atlas: at the smallest sizes the engine draws
// (12 points, a quarter of the line height) the mip level sampled still
// keeps cells apart.
const int kPadding = 16;
const int kAtlasWidth = 1024;
const int kGlyphCount = 128;

struct Cell
{
    int x = 0;
    int y = 0;
    int width = 0;  // the advance in pixels; 0 for codes without a glyph
};

int NextPowerOfTwo(int v)
{
    int p = 1;
    while (p < v)
        p *= 2;
    return p;
}

// The next level of a chain: each texel the mean of the 2x2 (or 2x1) texels
// above it.
std::vector<uint8_t> HalveAlpha(const std::vector<uint8_t>& alpha, int w, int h, int* nw, int* nh)
{
    *nw = w > 1 ? w / 2 : 1;
    *nh = h > 1 ? h / 2 : 1;
    std::vector<uint8_t> out((size_t)*nw * *nh);
    for (int y = 0; y < *nh; ++y)
        for (int x = 0; x < *nw; ++x)
        {
            int sum = 0, n = 0;
            for (int dy = 0; dy < (h > 1 ? 2 : 1); ++dy)
                for (int dx = 0; dx < (w > 1 ? 2 : 1); ++dx)
                {
                    sum += alpha[(size_t)(2 * y + dy) * w + (2 * x + dx)];
                    ++n;
                }
            out[(size_t)y * *nw + x] = (uint8_t)((sum + n / 2) / n);
        }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3)
    {
        std::fprintf(stderr, "usage: %s <output.vef2> [family]\n", argv[0]);
        return 2;
    }
    const std::string output = argv[1];
    const std::string family = argc > 2 ? argv[2] : "Arial";
    VeText::FaceMatch match;
    if (!VeText::FindFace(family, false, false, &match))
    {
        std::fprintf(stderr, "no face found for \"%s\"\n", family.c_str());
        return 1;
    }
    std::unique_ptr<VeText::Face> face = VeText::Face::Open(match, false, false, kLineHeight);
    if (!face)
    {
        std::fprintf(stderr, "cannot open %s\n", match.file.c_str());
        return 1;
    }

    // Render the printable codes and place their cells in rows.
    std::vector<VeText::Glyph> glyphs(kGlyphCount);
    std::vector<Cell> cells(kGlyphCount);
    int x = kPadding, y = kPadding;
    for (int code = 32; code < 127; ++code)
    {
        VeText::Glyph& glyph = glyphs[code];
        if (!face->Render((uint32_t)code, &glyph))
            continue;
        const int width = glyph.advance > 0 ? glyph.advance : 1;
        if (x + width + kPadding > kAtlasWidth)
        {
            x = kPadding;
            y += kLineHeight + kPadding;
        }
        cells[code] = {x, y, width};
        x += width + kPadding;
    }
    const int atlasHeight = NextPowerOfTwo(y + kLineHeight + kPadding);

    // Level 0: each glyph's coverage, its pen origin at the cell's left edge
    // and its baseline at the ascender, clipped to the cell.
    std::vector<uint8_t> alpha((size_t)kAtlasWidth * atlasHeight, 0);
    for (int code = 32; code < 127; ++code)
    {
        const VeText::Glyph& glyph = glyphs[code];
        const Cell& cell = cells[code];
        const int originY = face->Ascender() - glyph.top;
        for (int gy = 0; gy < glyph.height; ++gy)
            for (int gx = 0; gx < glyph.width; ++gx)
            {
                const int cx = glyph.left + gx, cy = originY + gy;
                if (cx < 0 || cx >= cell.width || cy < 0 || cy >= kLineHeight)
                    continue;
                alpha[(size_t)(cell.y + cy) * kAtlasWidth + cell.x + cx] = glyph.coverage[(size_t)gy * glyph.width + gx];
            }
    }

    // The full chain, level after level, as white texels.
    std::string texels;
    int w = kAtlasWidth, h = atlasHeight, levels = 0;
    std::vector<uint8_t> level = alpha;
    while (true)
    {
        for (uint8_t a : level)
            texels += std::string{(char)255, (char)255, (char)255, (char)a};
        ++levels;
        if (w == 1 && h == 1)
            break;
        int nw, nh;
        level = HalveAlpha(level, w, h, &nw, &nh);
        w = nw;
        h = nh;
    }

    float records[kGlyphCount][5] = {};
    for (int code = 0; code < kGlyphCount; ++code)
    {
        const Cell& cell = cells[code];
        if (cell.width == 0)
            continue;  // an empty cell of advance 0
        records[code][0] = (float)cell.x / kAtlasWidth;
        records[code][1] = (float)cell.y / atlasHeight;
        records[code][2] = (float)(cell.x + cell.width) / kAtlasWidth;
        records[code][3] = (float)(cell.y + kLineHeight) / atlasHeight;
        records[code][4] = (float)glyphs[code].advance / kLineHeight;
    }

    velko_test::FontArchiveSpec spec;
    spec.atlasWidth = (uint16_t)kAtlasWidth;
    spec.atlasHeight = (uint16_t)atlasHeight;
    spec.atlas = texels;
    spec.mipLevels = (uint8_t)levels;
    spec.block = velko_test::FontMetricsRecords(records, kGlyphCount);
    if (!velko_test::FontArchive(spec).WriteZip(output))
    {
        std::fprintf(stderr, "cannot write %s\n", output.c_str());
        return 1;
    }
    std::printf("%s: %s %s, %dx%d atlas, %d levels\n", output.c_str(), match.family.c_str(), match.style.c_str(),
                kAtlasWidth, atlasHeight, levels);
    return 0;
}
