// DDS files written by D3DX10SaveTextureToFileA, parsed back independently.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include "d3dx10.h"
#include "test_d3d10_util.h"

namespace {

// Saves textures as DDS files and checks the bytes against the layout of the format. Save writes a
// resource to a temporary path, reads the file into a DdsFile and deletes it. The tests assert the
// file size first, because Word and the direct byte accesses do not check their index, and then
// look at header words and texels. A cube map covers the legacy header, a volume and a compressed
// array cover the extension header, and the last checks cover saves that are refused.
struct DdsFile {
    std::vector<unsigned char> bytes;
    uint32_t Word(size_t index) const {  // 32-bit word at byte offset 4 * index
        uint32_t v = 0;
        std::memcpy(&v, &bytes[index * 4], 4);
        return v;
    }
    // Header words, counted from the start of the file: magic 0, size 1, flags 2,
    // height 3, width 4, pitch 5, depth 6, mips 7, pixel format 19-26, caps 27-28.
    bool HasDx10() const { return Word(21) == 0x30315844; }  // "DX10"
};

class D3D10Dds : public D3D10Test {
protected:
    // The process id keeps test processes that run at the same time from using the same file.
    std::string Path(const char* name) {
        return ::testing::TempDir() + "/velko_dds_" + std::to_string(getpid()) + "_" + name;
    }
    DdsFile Save(ID3D10Resource* resource, const char* name) {
        std::string path = Path(name);
        // ASSERT cannot be used in a function that returns a value. A file that cannot be read
        // comes back empty and is stopped by the caller's size check.
        EXPECT_EQ(S_OK, D3DX10SaveTextureToFileA(resource, D3DX10_IFF_DDS, path.c_str()));
        std::ifstream in(path, std::ios::binary);
        DdsFile file;
        file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::remove(path.c_str());
        return file;
    }
};

TEST_F(D3D10Dds, CubeMapWithLegacyHeader) {
    const UINT edge = 8, mips = 2;
    std::vector<std::vector<unsigned char>> data;
    std::vector<D3D10_SUBRESOURCE_DATA> init;
    // Subresources run face by face, so s is face * mips + level. The fill value s * 10 + 1
    // differs for each one.
    for (UINT s = 0; s < 6 * mips; ++s) {
        UINT w = edge >> (s % mips);
        data.push_back(std::vector<unsigned char>((size_t)w * w * 4, (unsigned char)(s * 10 + 1)));
        // The pointer survives the growth of data, since moving a vector keeps its heap buffer.
        init.push_back({data.back().data(), w * 4, 0});
    }
    D3D10_TEXTURE2D_DESC d = Desc2D(edge, edge, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_BIND_SHADER_RESOURCE, mips, 6);
    d.MiscFlags = D3D10_RESOURCE_MISC_TEXTURECUBE;
    ComPtr<ID3D10Texture2D> cube;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&d, init.data(), cube.out()));
    DdsFile dds = Save(cube, "cube.dds");
    // Each face holds 8 * 8 * 4 = 256 and 4 * 4 * 4 = 64 bytes; with 128 bytes of magic and header
    // the file has 2048.
    ASSERT_EQ(4u + 124 + 6 * (256 + 64), dds.bytes.size());
    EXPECT_EQ(0x20534444u, dds.Word(0));  // "DDS "
    EXPECT_EQ(124u, dds.Word(1));
    EXPECT_EQ(edge, dds.Word(3));
    EXPECT_EQ(edge, dds.Word(4));
    EXPECT_EQ(edge * 4, dds.Word(5));
    EXPECT_EQ(mips, dds.Word(7));
    EXPECT_FALSE(dds.HasDx10());
    EXPECT_EQ(32u, dds.Word(19));    // pixel format size
    EXPECT_EQ(32u, dds.Word(22));    // bits per pixel
    EXPECT_EQ(0xFFu, dds.Word(23));  // red mask
    EXPECT_EQ(0xFF000000u, dds.Word(26));
    EXPECT_EQ(0xFE00u, dds.Word(28));  // cube map with all six faces
    // Face 1, level 1 follows face 0's chain and face 1's level 0.
    size_t offset = 128 + (256 + 64) + 256;
    // offset is 704, and face 1, level 1 is subresource 1 * 2 + 1 = 3, filled with 31.
    EXPECT_EQ(data[3][0], dds.bytes[offset]);
    EXPECT_EQ(data[3].back(), dds.bytes[offset + 63]);
}

TEST_F(D3D10Dds, VolumeAndArrayWithDx10Header) {
    const UINT w = 4, h = 2, depth = 3;
    std::vector<unsigned char> texels(w * h * depth * 4);
    // The 96 bytes run from 5 to 100 without repeating, so a swapped row or slice would show.
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = (unsigned char)(i + 5);
    D3D10_SUBRESOURCE_DATA init = {texels.data(), w * 4, w * h * 4};
    D3D10_TEXTURE3D_DESC d = {w, h, depth, 1, DXGI_FORMAT_R32_UINT, D3D10_USAGE_IMMUTABLE, D3D10_BIND_SHADER_RESOURCE,
                              0, 0};
    ComPtr<ID3D10Texture3D> volume;
    ASSERT_EQ(S_OK, device->CreateTexture3D(&d, &init, volume.out()));
    DdsFile dds = Save(volume, "volume.dds");
    ASSERT_EQ(4u + 124 + 20 + texels.size(), dds.bytes.size());
    EXPECT_TRUE(dds.Word(2) & 0x800000u);  // depth is given
    EXPECT_EQ(depth, dds.Word(6));
    EXPECT_TRUE(dds.HasDx10());
    EXPECT_EQ(0x200000u, dds.Word(28));  // volume
    // The 20-byte extension header starts at byte 128, which is word 32, and the texels follow at
    // byte 148.
    EXPECT_EQ((uint32_t)DXGI_FORMAT_R32_UINT, dds.Word(32));
    EXPECT_EQ((uint32_t)D3D10_RESOURCE_DIMENSION_TEXTURE3D, dds.Word(33));
    EXPECT_EQ(1u, dds.Word(35));
    EXPECT_EQ(0, std::memcmp(&dds.bytes[148], texels.data(), texels.size()));

    // A 2D array of BC1 blocks needs the extension header for its slices.
    std::vector<unsigned char> blocks(2 * 2 * 8 * 3, 0x3C);
    // At 8x8, BC1 has 2x2 blocks of 8 bytes, so a row takes 16 bytes and a slice 32. The slices
    // share one source, as only the header and size are checked.
    D3D10_SUBRESOURCE_DATA slices[3] = {{blocks.data(), 16, 0}, {blocks.data(), 16, 0}, {blocks.data(), 16, 0}};
    D3D10_TEXTURE2D_DESC ad = Desc2D(8, 8, DXGI_FORMAT_BC1_UNORM, D3D10_BIND_SHADER_RESOURCE, 1, 3);
    ComPtr<ID3D10Texture2D> array;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&ad, slices, array.out()));
    dds = Save(array, "array.dds");
    ASSERT_EQ(4u + 124 + 20 + 3 * 32, dds.bytes.size());
    EXPECT_EQ(32u, dds.Word(5));  // linear size of one level
    EXPECT_TRUE(dds.HasDx10());
    EXPECT_EQ((uint32_t)DXGI_FORMAT_BC1_UNORM, dds.Word(32));
    EXPECT_EQ(3u, dds.Word(35));

    EXPECT_EQ(E_NOTIMPL, D3DX10SaveTextureToFileA(array, D3DX10_IFF_PNG, Path("x.png").c_str()));
    EXPECT_EQ(E_FAIL, D3DX10SaveTextureToFileA(array, D3DX10_IFF_DDS, "/nonexistent-dir/x.dds"));
}

}  // namespace
