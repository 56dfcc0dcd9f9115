// Stand-in for the D3DX10 system font: a face of the system's fonts drawing
// text into a rectangle of the bound render target.
#pragma once
#include "d3d10.h"

#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DEFAULT_PITCH 0
#define FF_DONTCARE 0

// DrawText formats: only centring and word breaks change anything.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_WORDBREAK 0x00000010

struct D3DXCOLOR
{
    D3DXCOLOR() : r(0), g(0), b(0), a(0) {}
    D3DXCOLOR(FLOAT r, FLOAT g, FLOAT b, FLOAT a) : r(r), g(g), b(b), a(a) {}
    FLOAT r, g, b, a;
};

// The engine passes no sprite; any other value makes DrawText fail.
struct ID3DX10Sprite;

struct ID3DX10Font : public IUnknown
{
    // Draws count bytes of text (-1: up to the terminating zero), one
    // Latin-1 character each, into the rectangle (pixels from the top-left
    // corner of the first viewport), blended over render target 0 with the
    // colour. Lines break at line feeds and, with DT_WORDBREAK, before a word
    // that would pass the right edge. The bound device state is unchanged.
    // Returns the height of the laid-out text (lines times the line height),
    // 0 on failure.
    virtual INT DrawText(ID3DX10Sprite* pSprite, LPCSTR pString, INT Count, RECT* pRect, UINT Format,
                         D3DXCOLOR Color) = 0;
};
VE_DECLARE_UUID(ID3DX10Font, 0xD79DBB70, 0x5F21, 0x4D36, 0xBB, 0xC2, 0xFF, 0x52, 0x5C, 0x21, 0x3C, 0xDC)

// A font of the face that fontconfig matches for pFaceName (a family name),
// whose line height is Height pixels (1 to 1024). Weight FW_BOLD and above
// asks for bold, Italic for the italic slant; Width, MipLevels, CharSet,
// OutputPrecision, Quality and PitchAndFamily have no effect.
HRESULT D3DX10CreateFont(ID3D10Device* pDevice, INT Height, UINT Width, UINT Weight, UINT MipLevels, BOOL Italic,
                         UINT CharSet, UINT OutputPrecision, UINT Quality, UINT PitchAndFamily, LPCSTR pFaceName,
                         ID3DX10Font** ppFont);
