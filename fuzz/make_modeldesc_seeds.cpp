// Writes seeds for the object-archive description target: a manifest, a
// chunk description with every keyword and a sub-chunk file, joined by
// "#EOF#".
#include "fuzz_support.h"

#include <cstdio>
#include <string>

// Builds three texts that refer to each other by name and saves them whole and in reduced
// combinations, so that both complete and dangling references are seeded.
int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    const std::string digest = "0123456789abcdef0123456789abcdef";
    const std::string manifest = "[VeModelData Manifest v1]\nVB vb0 vb0.bin " + digest + "\nDEP " + digest +
                                 " other\nIB ib0 ib0.bin " + digest + "\nTEX tex0 tex0.dds " + digest +
                                 "\nADB box box.bin " + digest + " BoundingBox\nADB info info.txt " + digest +
                                 " MorphTargetInfo TEXT\n";
    // In the PARAM lines a count comes before the values: vColor has 1 and then four numbers,
    // mWorld 1 and then sixteen, bOn 2 and then two booleans.
    const std::string chunkinfo =
        "[VeModelData ChunkDesc v1]\nCHUNK body\nPrimType TRIANGLE_STRIP\nEffect fx/Skin.vefx\nTechnique Main\n"
        "IB ib0\nIBRange 0 199\nVBRange 0 99\nStream POSITION vb0\nTexture tDiffuse tex0\nBONEMAP 0 1 2\n"
        "VisibilityCurve fVisible\nPARAM Vector vColor 1 1 0.5 0.25 1\nPARAM Matrix mWorld 1 1 0 0 0 0 1 0 0 0 0 1 0 "
        "0 0 0 1\nPARAM Bool bOn 2 true false\nPARAM Float fFade 1 Animation fade EFFECT_DEFAULT_VALUE\n"
        "SUBCHUNKS body.sub\nENDCHUNK\nCHUNK second\nEffect fx/Skin.vefx\nENDCHUNK\n";
    // The two sub-chunks split the ranges of chunk "body" without a gap: 0 to 199 into 0-99 and
    // 100-199, and 0 to 99 into 0-49 and 50-99.
    const std::string sub = "[VeModelData SubChunkDesc v1]\nSUBCHUNK 0 99 0 49 0 -1 -1 -1 1 1 1\n"
                            "SUBCHUNK 100 199 50 99 1 0 0 0 2 2 2\n";
    bool ok = true;
    ok &= velko_fuzz::SaveFile(dir + "/full", manifest + "#EOF#" + chunkinfo + "#EOF#" + sub);
    ok &= velko_fuzz::SaveFile(dir + "/manifest", manifest);
    // The manifest here is only its header line, so the chunks name vb0, ib0 and tex0 without any
    // entry for them, and body.sub has no piece.
    ok &= velko_fuzz::SaveFile(dir + "/chunks", "[VeModelData Manifest v1]\n#EOF#" + chunkinfo);
    return ok ? 0 : 1;
}
