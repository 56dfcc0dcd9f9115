// Stand-in for the D3DX10 helpers the engine uses: saving textures to files.
#pragma once
#include "d3d10.h"

enum D3DX10_IMAGE_FILE_FORMAT {
    D3DX10_IFF_BMP = 0,
    D3DX10_IFF_JPG = 1,
    D3DX10_IFF_PNG = 3,
    D3DX10_IFF_DDS = 4,
    D3DX10_IFF_TIFF = 10,
    D3DX10_IFF_GIF = 6,
    D3DX10_IFF_WMP = 7
};

// Writes every subresource of a 2D texture (plain, array or cube) or a 3D
// texture. Only D3DX10_IFF_DDS is supported; other file formats give E_NOTIMPL.
HRESULT D3DX10SaveTextureToFileA(ID3D10Resource* pSrcTexture, D3DX10_IMAGE_FILE_FORMAT DestFormat, LPCSTR pDestFile);

#if __has_include("d3dx10_font.h")
#include "d3dx10_font.h"
#endif
