/*
 * Draws text through an ID3DX10Font, giving it a black outline by drawing it five times with small
 * pixel shifts. Create makes the platform font and hands its reference to the object, whose
 * destructor releases it. Both render methods build a pixel rectangle and pick a table of five
 * offsets for DrawCopies, which draws in table order and stops at the first failure.
 */
#include "overlays/D3D10/VeD3DX10Font.h"

#include <d3dx10.h>

#include <cmath>
#include <cstdint>

#include "foundation/VeLogManager.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "graphics/VeRenderManager.h"

namespace
{

void LogError(const char* text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

// A rectangle coordinate, saturated: corners and offsets may pass the range.
LONG Coordinate(int64_t value)
{
    return (LONG)(value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : value);
}

} // namespace

VeD3DX10Font::~VeD3DX10Font()
{
    if (font)
        font->Release();
}

VeD3DX10Font* VeD3DX10Font::Create(const VeString& faceName, uint32_t height, bool bold, bool italic)
{
    ID3DX10Font* created = nullptr;
    HRESULT result = D3DX10CreateFont(VeD3D10Device::GetDevice(), (INT)height, 0, bold ? FW_BOLD : 0, 1, italic ? TRUE : FALSE,
                                      DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                      DEFAULT_PITCH | FF_DONTCARE, faceName.GetText(), &created);
    if (FAILED(result) || !created)
    {
        LogError("D3DX10CreateFont failed.", __LINE__);
        return nullptr;
    }
    return new VeD3DX10Font(created);
}

bool VeD3DX10Font::DrawCopies(int64_t left, int64_t top, int64_t right, int64_t bottom, unsigned format,
                              const int (*offsets)[2], const VeString& text, const VeVector4& color)
{
    for (int i = 0; i < 5; ++i)
    {
        // Adds in 64 bits and narrows afterwards, so x = 2147483647 with width 10 gives a right
        // edge of 2147483647 rather than a wrapped negative one.
        RECT rect = {Coordinate(left + offsets[i][0]), Coordinate(top + offsets[i][1]),
                     Coordinate(right + offsets[i][0]), Coordinate(bottom + offsets[i][1])};
        // The black copies take the text's own alpha, so a fading text fades together with its
        // outline; the coloured copy comes last to lie on top.
        D3DXCOLOR c = i < 4 ? D3DXCOLOR(0, 0, 0, color.w) : D3DXCOLOR(color.x, color.y, color.z, color.w);
        if (font->DrawText(nullptr, text.GetText(), (INT)text.GetLength(), &rect, format, c) == 0)
        {
            LogError("DrawText call failed", __LINE__);
            return false;
        }
    }
    return true;
}

bool VeD3DX10Font::RenderTextCentered(float y, const VeString& text, const VeVector4& color)
{
    static const int offsets[5][2] = {{0, 0}, {2, 0}, {1, -1}, {1, 1}, {0, 0}};
    uint32_t vx, vy, width, height;
    VeRenderManager::GetRef()->GetViewport(vx, vy, width, height);
    return DrawCopies(0, TruncatePixels((double)((float)height * y)), width, height,
                      DT_CENTER | DT_WORDBREAK, offsets, text, color);
}

bool VeD3DX10Font::RenderText(int32_t x, int32_t y, int32_t width, int32_t height, const VeString& text,
                              const VeVector4& color)
{
    // A cross around {1, 1}: with x = 10 and y = 20 the black copies start at (10, 21), (12, 21),
    // (11, 20) and (11, 22), the coloured one at (11, 21).
    static const int offsets[5][2] = {{0, 1}, {2, 1}, {1, 0}, {1, 2}, {1, 1}};
    return DrawCopies(x, y, (int64_t)x + width, (int64_t)y + height, DT_LEFT | DT_WORDBREAK, offsets, text, color);
}
