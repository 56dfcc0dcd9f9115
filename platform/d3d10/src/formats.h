// The DXGI format table: for every format 0-88 its GL storage and transfer
// formats, its byte layout and its typeless family.
#pragma once
#include "gl.h"
#include "dxgi.h"

enum VeFormatKind : unsigned char {
    VE_FK_NONE,      // no GL counterpart
    VE_FK_TYPELESS,
    VE_FK_UNORM,
    VE_FK_UNORM_SRGB,
    VE_FK_SNORM,
    VE_FK_UINT,
    VE_FK_SINT,
    VE_FK_FLOAT,
    VE_FK_DEPTH,     // depth (and stencil) formats and their typed read views
};

enum VeFormatFlags : unsigned {
    VE_FF_COMPRESSED = 1u << 0,   // 4x4 blocks
    VE_FF_DEPTH = 1u << 1,        // stored as a GL depth format
    VE_FF_STENCIL = 1u << 2,      // has a stencil part
    VE_FF_STENCIL_READ = 1u << 3, // a view that reads the stencil part
    VE_FF_SWIZZLE_A8 = 1u << 4,   // stored as R8, sampled as (0, 0, 0, r)
    VE_FF_SWIZZLE_X1 = 1u << 5,   // alpha reads as one
    VE_FF_RENDER = 1u << 6,       // renderable as a colour target
    VE_FF_D24S8 = 1u << 7,        // D3D packs depth low, GL high: bytes are rotated
};

struct VeFormatInfo {
    DXGI_FORMAT format;
    const char* name;
    GLenum internal;    // GL storage / view format (0: no GL counterpart)
    GLenum transfer;    // pixel transfer format
    GLenum type;        // pixel transfer type
    unsigned char bytes;  // bytes per texel, or per 4x4 block when compressed
    VeFormatKind kind;
    unsigned flags;
    DXGI_FORMAT family;   // the typeless format of the family (the format itself when it has none)
};

const VeFormatInfo& VeGetFormatInfo(DXGI_FORMAT format);  // UNKNOWN's entry for values outside 0-88
const char* VeFormatName(DXGI_FORMAT format);
inline bool VeIsCompressed(const VeFormatInfo& f) { return (f.flags & VE_FF_COMPRESSED) != 0; }
inline bool VeIsDepth(const VeFormatInfo& f) { return (f.flags & VE_FF_DEPTH) != 0; }
// GL storage of a resource of this format; depth families store depth when
// bound as a depth-stencil target (R32_TYPELESS, R16_TYPELESS) or always
// (R24G8_TYPELESS, R32G8X24_TYPELESS).
GLenum VeStorageFormat(DXGI_FORMAT format, bool depthBind);
// Transfer format and type that read or write the bytes of a GL storage format exactly.
void VeStorageTransfer(GLenum storage, GLenum* transfer, GLenum* type);
// Bytes of one row of blocks (or texels) and the number of such rows at a level size.
unsigned VeRowPitch(const VeFormatInfo& f, unsigned width);
unsigned VeRowCount(const VeFormatInfo& f, unsigned height);
