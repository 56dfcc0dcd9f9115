// Font faces found by family name and glyphs rasterised: the one text path
// of the platform layers (system fonts, movie text, the font tool).
// Faces are looked up with fontconfig and rendered with FreeType.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VeText
{

// What a family name, weight and slant resolve to.
struct FaceMatch
{
    std::string file;
    int index = 0;
    std::string family;   // the matched face's own family name
    std::string style;    // its style name ("Regular", "Bold Italic"...)
    bool bold = false;    // the face itself is bold
    bool italic = false;  // the face itself is italic or oblique
};

// The best installed face for family (taken as a family name only, never
// as a pattern), bold or regular weight, italic or upright. False when
// there is no face at all.
bool FindFace(const std::string& family, bool bold, bool italic, FaceMatch* match);

// One rasterised character: an 8-bit coverage bitmap of width by height,
// placed left and top pixels from the pen (top measured up from the
// baseline), and the pen's advance in whole pixels.
struct Glyph
{
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    int advance = 0;
    std::vector<uint8_t> coverage;
};

class Face
{
public:
    // A face sized so that its line height (ascender minus descender) is
    // pixelHeight; bold or italic asked of a face without them is made
    // synthetically. Null when FreeType cannot open the file.
    static std::unique_ptr<Face> Open(const FaceMatch& match, bool bold, bool italic, unsigned pixelHeight);
    ~Face();

    // Line metrics in whole pixels.
    int LineHeight() const { return lineHeight; }
    int Ascender() const { return ascender; }
    // A character by its code point; false when the face cannot render it
    // (the glyph is then empty with no advance).
    bool Render(uint32_t codePoint, Glyph* glyph);
    // The advance alone, without rendering.
    int Advance(uint32_t codePoint);

    const FaceMatch& Match() const { return match; }

private:
    Face() {}
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    bool Load(uint32_t codePoint, bool render);

    struct Impl;
    Impl* impl = nullptr;
    FaceMatch match;
    bool emboldenBold = false;
    bool slantItalic = false;
    int lineHeight = 0;
    int ascender = 0;
};

} // namespace VeText
