#pragma once
// A system font drawn by the platform's D3DX10 font: each text is drawn four
// times in black around its place, then once in its colour.

#include "overlays/VeFont.h"

struct ID3DX10Font;

class VeD3DX10Font : public VeFont
{
public:
    // Takes the font over.
    explicit VeD3DX10Font(ID3DX10Font* font) : font(font) {}
    ~VeD3DX10Font() override;

    // D3DX10CreateFont on the engine's device; null after logging.
    static VeD3DX10Font* Create(const VeString& faceName, uint32_t height, bool bold, bool italic);

    bool RenderTextCentered(float y, const VeString& text, const VeVector4& color) override;
    bool RenderText(int32_t x, int32_t y, int32_t width, int32_t height, const VeString& text,
                    const VeVector4& color) override;

private:
    // The five copies into rect moved by the offsets; false at the first
    // failing DrawText.
    bool DrawCopies(int64_t left, int64_t top, int64_t right, int64_t bottom, unsigned format, const int (*offsets)[2],
                    const VeString& text, const VeVector4& color);

    ID3DX10Font* font;
};
