/*
 * Turns a font request into pixels in two stages: fontconfig picks an installed file for a family,
 * weight and slant, then FreeType opens that file at a pixel height and produces glyphs from it.
 * FindFace fills a FaceMatch, which Face::Open compares with the style asked for to decide whether
 * bold or slant must be synthesised. Render and Advance both go through Load, so the widths they
 * report include the same synthetic styling. Every open face depends on one process-wide FreeType
 * library.
 */
#include "velko_text/text.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <cmath>
#include <cstring>

namespace VeText
{

namespace
{

// The first call decides the outcome: a failed initialisation is remembered and later calls return
// null without retrying.
FT_Library Library()
{
    static FT_Library library = nullptr;
    static bool tried = false;
    if (!tried)
    {
        tried = true;
        if (FT_Init_FreeType(&library) != 0)
            library = nullptr;
    }
    return library;
}

// Copies the text out, because fontconfig's pointer belongs to the pattern and dies with it; a
// missing property gives an empty string.
std::string StringOf(FcPattern* pattern, const char* object)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, 0, &value) == FcResultMatch && value)
        return reinterpret_cast<const char*>(value);
    return std::string();
}

} // namespace

// Writes *match only on success, so a failed lookup leaves the caller's value untouched.
bool FindFace(const std::string& family, bool bold, bool italic, FaceMatch* match)
{
    if (!match || !FcInit())
        return false;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern)
        return false;
    // A family name only: the text is never parsed as a pattern, so it
    // cannot set file names or other properties.
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions must come before FcFontMatch: the first applies the configured aliases
    // and rules, the second fills in properties still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* found = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!found)
        return false;
    FaceMatch m;
    m.file = StringOf(found, FC_FILE);
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(found, FC_INDEX, 0, &index);
    FcPatternGetInteger(found, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(found, FC_SLANT, 0, &slant);
    m.index = index;
    m.family = StringOf(found, FC_FAMILY);
    m.style = StringOf(found, FC_STYLE);
    // Weights below bold, such as semibold, count as not bold, so Open emboldens them when bold is
    // asked for.
    m.bold = weight >= FC_WEIGHT_BOLD;
    m.italic = slant != FC_SLANT_ROMAN;
    FcPatternDestroy(found);
    if (m.file.empty())
        return false;
    *match = m;
    return true;
}

struct Face::Impl
{
    FT_Face face = nullptr;
};

std::unique_ptr<Face> Face::Open(const FaceMatch& match, bool bold, bool italic, unsigned pixelHeight)
{
    FT_Library library = Library();
    if (!library || pixelHeight == 0)
        return nullptr;
    FT_Face ftFace = nullptr;
    if (FT_New_Face(library, match.file.c_str(), match.index, &ftFace) != 0)
        return nullptr;
    FT_Size_RequestRec request;
    std::memset(&request, 0, sizeof(request));
    // Real dimensions: ascender minus descender is the requested height.
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    // FreeType sizes are in 1/64 pixel, so a height of 24 is requested as 1536.
    request.height = (FT_Long)pixelHeight * 64;
    if (FT_Request_Size(ftFace, &request) != 0)
    {
        FT_Done_Face(ftFace);
        return nullptr;
    }
    // From here the Face owns ftFace and its destructor closes it; the earlier failure path has to
    // close it by hand.
    std::unique_ptr<Face> face(new Face());
    face->impl = new Impl();
    face->impl->face = ftFace;
    face->match = match;
    face->emboldenBold = bold && !match.bold;
    face->slantItalic = italic && !match.italic;
    face->lineHeight = (int)pixelHeight;
    face->ascender = (int)std::lround(ftFace->size->metrics.ascender / 64.0);
    return face;
}

Face::~Face()
{
    if (impl)
    {
        if (impl->face)
            FT_Done_Face(impl->face);
        delete impl;
    }
}

// Leaves the result in the face's single glyph slot, which the next call overwrites.
bool Face::Load(uint32_t codePoint, bool render)
{
    FT_Face face = impl->face;
    FT_UInt index = FT_Get_Char_Index(face, codePoint);
    // Index 0 is the font's missing-glyph shape, so an unmapped character fails instead of drawing
    // it.
    if (index == 0 && codePoint != 0)
        return false;
    // Embedded bitmaps are refused because slanting works only on outlines.
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0)
        return false;
    if (slantItalic)
        FT_GlyphSlot_Oblique(face->glyph);
    // Emboldening also widens the slot's advance, so it must precede any reading of the advance,
    // and it reshapes the outline before rendering.
    if (emboldenBold)
        FT_GlyphSlot_Embolden(face->glyph);
    if (render && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        return false;
    return true;
}

bool Face::Render(uint32_t codePoint, Glyph* glyph)
{
    *glyph = Glyph();
    if (!Load(codePoint, true))
        return false;
    FT_GlyphSlot slot = impl->face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph->width = (int)bitmap.width;
    glyph->height = (int)bitmap.rows;
    glyph->left = slot->bitmap_left;
    glyph->top = slot->bitmap_top;
    glyph->advance = (int)std::lround(slot->advance.x / 64.0);
    glyph->coverage.resize((size_t)glyph->width * glyph->height);
    for (int y = 0; y < glyph->height; ++y)
    {
        // Rows are pitch bytes apart, which may differ from the width, so each is copied
        // separately into tightly packed coverage. Mono rows hold eight pixels per byte, highest
        // bit first: x = 10 tests mask 0x20 in byte 1.
        const unsigned char* row = bitmap.buffer + (ptrdiff_t)y * bitmap.pitch;
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
            std::memcpy(&glyph->coverage[(size_t)y * glyph->width], row, (size_t)glyph->width);
        else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
            for (int x = 0; x < glyph->width; ++x)
                glyph->coverage[(size_t)y * glyph->width + x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    }
    return true;
}

int Face::Advance(uint32_t codePoint)
{
    if (!Load(codePoint, false))
        return 0;
    return (int)std::lround(impl->face->glyph->advance.x / 64.0);
}

} // namespace VeText
