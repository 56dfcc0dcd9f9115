// Shared Direct3D types: the byte blob that carries compiled shaders and
// compiler messages.
#pragma once
#include "velko_win32/types.h"

struct ID3D10Blob : public IUnknown {
    virtual LPVOID GetBufferPointer() = 0;
    virtual SIZE_T GetBufferSize() = 0;
};
VE_DECLARE_UUID(ID3D10Blob, 0x5645D300 + 0x7F, 0xD3D1, 0x4745, 0x8D, 0x10, 0x56, 0x45, 0x4C, 0x4B, 0x4F, 0x00)
typedef ID3D10Blob* LPD3D10BLOB;
