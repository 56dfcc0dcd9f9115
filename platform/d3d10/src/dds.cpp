// The DDS writer behind D3DX10SaveTextureToFileA: the legacy header, plus the
// DX10 extension header for formats and layouts the legacy header cannot say
// (arrays, sRGB, typeless, integer and most other DXGI formats).
#include <cstdio>
#include <cstring>
#include "d3dx10.h"
#include "device_impl.h"

namespace {

// Builds the whole DDS image in a byte vector and opens the destination only once every
// subresource has been read back. LegacyFormat decides whether the old pixel format block can
// describe the texture, and that one decision selects both the block's contents and whether five
// extra words follow the main header. Put32 appends each header word, so the order of its calls is
// the file layout. Pixel data then goes straight behind the headers through the device's
// ReadSubresource.
const uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8, DDSD_PIXELFORMAT = 0x1000,
               DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000, DDSD_DEPTH = 0x800000;
const uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_ALPHA = 0x2, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40, DDPF_LUMINANCE = 0x20000;
const uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;
const uint32_t DDSCAPS2_CUBEMAP_ALLFACES = 0x200 | 0xFC00, DDSCAPS2_VOLUME = 0x200000;

// The first letter lands in the lowest byte, so Put32 writes the letters in reading order:
// 'D','D','S',' ' gives 0x20534444, stored as 44 44 53 20. Casting through unsigned char stops a
// negative char from sign-extending over the other letters.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return (uint32_t)(unsigned char)a | ((uint32_t)(unsigned char)b << 8) | ((uint32_t)(unsigned char)c << 16) |
           ((uint32_t)(unsigned char)d << 24);
}

// Eight 32-bit words, 32 bytes in all, which is the value kept in size. The save function writes
// them in this order.
struct PixelFormat {
    uint32_t size, flags, fourCC, bits, r, g, b, a;
};

// The legacy description of a format, when it has one.
bool LegacyFormat(DXGI_FORMAT f, PixelFormat* p) {
    *p = {32, 0, 0, 0, 0, 0, 0, 0};
    // Masks apply to the texel read as a little-endian integer: B5G6R5 has blue in bits 0-4
    // (0x1f), green in 5-10 (0x7e0) and red in 11-15 (0xf800). FourCC cases set just two fields
    // and rely on the defaults above for the size and zero masks.
    switch (f) {
        case DXGI_FORMAT_R8G8B8A8_UNORM: *p = {32, DDPF_RGB | DDPF_ALPHAPIXELS, 0, 32, 0xff, 0xff00, 0xff0000, 0xff000000u}; return true;
        case DXGI_FORMAT_B8G8R8A8_UNORM: *p = {32, DDPF_RGB | DDPF_ALPHAPIXELS, 0, 32, 0xff0000, 0xff00, 0xff, 0xff000000u}; return true;
        case DXGI_FORMAT_B8G8R8X8_UNORM: *p = {32, DDPF_RGB, 0, 32, 0xff0000, 0xff00, 0xff, 0}; return true;
        case DXGI_FORMAT_B5G6R5_UNORM: *p = {32, DDPF_RGB, 0, 16, 0xf800, 0x7e0, 0x1f, 0}; return true;
        case DXGI_FORMAT_B5G5R5A1_UNORM: *p = {32, DDPF_RGB | DDPF_ALPHAPIXELS, 0, 16, 0x7c00, 0x3e0, 0x1f, 0x8000}; return true;
        case DXGI_FORMAT_A8_UNORM: *p = {32, DDPF_ALPHA, 0, 8, 0, 0, 0, 0xff}; return true;
        case DXGI_FORMAT_R8_UNORM: *p = {32, DDPF_LUMINANCE, 0, 8, 0xff, 0, 0, 0}; return true;
        case DXGI_FORMAT_BC1_UNORM: p->flags = DDPF_FOURCC; p->fourCC = FourCC('D', 'X', 'T', '1'); return true;
        case DXGI_FORMAT_BC2_UNORM: p->flags = DDPF_FOURCC; p->fourCC = FourCC('D', 'X', 'T', '3'); return true;
        case DXGI_FORMAT_BC3_UNORM: p->flags = DDPF_FOURCC; p->fourCC = FourCC('D', 'X', 'T', '5'); return true;
        // From here the fourCC field holds a plain number instead of four letters.
        case DXGI_FORMAT_R16G16B16A16_UNORM: p->flags = DDPF_FOURCC; p->fourCC = 36; return true;
        case DXGI_FORMAT_R16_FLOAT: p->flags = DDPF_FOURCC; p->fourCC = 111; return true;
        case DXGI_FORMAT_R16G16_FLOAT: p->flags = DDPF_FOURCC; p->fourCC = 112; return true;
        case DXGI_FORMAT_R16G16B16A16_FLOAT: p->flags = DDPF_FOURCC; p->fourCC = 113; return true;
        case DXGI_FORMAT_R32_FLOAT: p->flags = DDPF_FOURCC; p->fourCC = 114; return true;
        case DXGI_FORMAT_R32G32_FLOAT: p->flags = DDPF_FOURCC; p->fourCC = 115; return true;
        case DXGI_FORMAT_R32G32B32A32_FLOAT: p->flags = DDPF_FOURCC; p->fourCC = 116; return true;
        default: return false;
    }
}

// Shifting emits the low byte first whatever the host byte order, so 124 becomes 7C 00 00 00.
void Put32(std::vector<unsigned char>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back((unsigned char)(v >> (8 * i)));
}

}  // namespace

HRESULT D3DX10SaveTextureToFileA(ID3D10Resource* pSrcTexture, D3DX10_IMAGE_FILE_FORMAT DestFormat, LPCSTR pDestFile) {
    VE_CALL("D3DX10SaveTextureToFileA", "%p, %d, \"%s\"", (void*)pSrcTexture, (int)DestFormat,
            pDestFile ? pDestFile : "(null)");
    VE_FORCED("D3DX10SaveTextureToFileA");
    if (!pSrcTexture || !pDestFile) return E_INVALIDARG;
    if (DestFormat != D3DX10_IFF_DDS) return E_NOTIMPL;
    VeTexture* t = VeTextureOf(pSrcTexture);
    if (!t) return E_INVALIDARG;
    if (t->samples > 1) return E_FAIL;
    VeChildBase* child = VeChildOf(pSrcTexture);
    VeD3D10DeviceImpl* device = child->Device();

    bool is3D = t->dimension == D3D10_RESOURCE_DIMENSION_TEXTURE3D;
    bool cube = !is3D && (t->miscFlags & D3D10_RESOURCE_MISC_TEXTURECUBE);
    PixelFormat pf;
    // Both the format and the layout must fit the old header. A single cube with 6 faces
    // qualifies, but a cube array with 12 faces needs the extension even for a plain RGBA format.
    bool legacy = LegacyFormat(t->format, &pf) && (is3D || t->arraySize == 1 || (cube && t->arraySize == 6));
    bool compressed = VeIsCompressed(*t->info);

    std::vector<unsigned char> file;
    Put32(file, FourCC('D', 'D', 'S', ' '));
    uint32_t flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    if (t->mipLevels > 1) flags |= DDSD_MIPMAPCOUNT;
    flags |= compressed ? DDSD_LINEARSIZE : DDSD_PITCH;
    if (is3D) flags |= DDSD_DEPTH;
    // The header size leaves out the four magic bytes before it: 7 words up to the mip count, 11
    // reserved, 8 of pixel format and 5 of caps and padding make 31 words, or 124 bytes.
    Put32(file, 124);
    Put32(file, flags);
    Put32(file, t->height);
    Put32(file, t->width);
    // Block-compressed data records the byte size of the whole top mip, other formats the bytes in
    // one row; the flag chosen above tells readers which.
    Put32(file, compressed ? (uint32_t)t->SubresourceSize(0) : t->RowPitch(0));
    Put32(file, is3D ? t->depth : 0);
    Put32(file, t->mipLevels);
    for (int i = 0; i < 11; ++i) Put32(file, 0);
    // Replaces whatever LegacyFormat left in pf, since the format may have matched while the array
    // size did not. The DX10 code announces the extension words written below.
    if (!legacy) pf = {32, DDPF_FOURCC, FourCC('D', 'X', '1', '0'), 0, 0, 0, 0, 0};
    for (uint32_t v : {pf.size, pf.flags, pf.fourCC, pf.bits, pf.r, pf.g, pf.b, pf.a}) Put32(file, v);
    uint32_t caps = DDSCAPS_TEXTURE;
    if (t->mipLevels > 1) caps |= DDSCAPS_COMPLEX | DDSCAPS_MIPMAP;
    if (cube || is3D || t->arraySize > 1) caps |= DDSCAPS_COMPLEX;
    Put32(file, caps);
    Put32(file, cube ? DDSCAPS2_CUBEMAP_ALLFACES : is3D ? DDSCAPS2_VOLUME : 0);
    Put32(file, 0);
    Put32(file, 0);
    Put32(file, 0);
    if (!legacy) {
        Put32(file, (uint32_t)t->format);
        Put32(file, (uint32_t)t->dimension);
        Put32(file, cube ? (uint32_t)D3D10_RESOURCE_MISC_TEXTURECUBE : 0);
        // Cubes are counted whole, not by face, so 12 slices are stored as 2.
        Put32(file, cube ? t->arraySize / 6 : t->arraySize);
        Put32(file, 0);
    }
    // Subresources in D3D order: slice by slice, each with its mip chain.
    for (UINT s = 0; s < t->SubresourceCount(); ++s) {
        size_t offset = file.size();
        // The remainder picks the mip level: with 3 mips, subresource 4 is mip 1 of slice 1.
        // Resizing may move the buffer, so the write pointer is taken from data() afterwards.
        file.resize(offset + t->SubresourceSize(s % t->mipLevels));
        if (!device->ReadSubresource(*t, s, file.data() + offset)) return E_FAIL;
    }
    // Binary mode keeps newline bytes in the pixels from being translated on Windows.
    FILE* out = std::fopen(pDestFile, "wb");
    if (!out) return E_FAIL;
    bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // fclose stands first so that it runs even after a short write; its result counts because
    // buffered bytes may fail to reach the disk only at that point.
    written = std::fclose(out) == 0 && written;
    return written ? S_OK : E_FAIL;
}
