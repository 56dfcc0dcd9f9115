// Writes seeds for the item-file target from the object-archive builder: one
// file of each kind with and without metadata, short data blocks and text
// blocks, each behind its reader's selector byte.
#include "fixtures/ObjectArchiveBuilder.h"
#include "fuzz_support.h"

#include <string>

using namespace velko_test;

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    ItemHeader meta;
    meta.metadata = "metadata block..";
    ItemTextureDesc tex;
    tex.width = tex.height = 2;
    tex.mipLevels = 2;
    ItemTextureDesc cube = tex;
    cube.dimension = 2;
    cube.arraySize = 6;
    const std::string bytes(40, '\x5a');
    struct Seed
    {
        const char* name;
        char reader;
        std::string file;
    };
    const Seed seeds[] = {
        {"vb", 0, VBFile(2, 12, bytes.substr(0, 24))},
        {"vb_meta", 0, VBFile(3, 4, bytes.substr(0, 12), meta)},
        {"vb_short", 0, VBFile(10, 4, bytes.substr(0, 20))},
        {"ib", 1, IBFile(6, 2, bytes.substr(0, 12))},
        {"ib32", 1, IBFile(3, 4, bytes.substr(0, 12), meta)},
        {"tex", 2, TextureFile(tex, 20, bytes.substr(0, 20))},
        {"cube", 2, TextureFile(cube, 40, bytes, meta)},
        {"adb", 3, ADBFile(24, 1, bytes.substr(0, 24))},
        {"adb_meta", 3, ADBFile(8, 2, bytes.substr(0, 8), meta)},
        {"text", 4, "MorphTarget smile 0.5\r\nMorphTarget frown 0.25\n"},
        {"text_empty", 4, ""},
    };
    bool ok = true;
    for (const Seed& seed : seeds)
        ok &= velko_fuzz::SaveFile(dir + "/" + seed.name, std::string(1, seed.reader) + seed.file);
    return ok ? 0 : 1;
}
