// libFuzzer target: the reading steps of custom-font creation on a font
// archive zipped from fuzzed pieces ("#EOF#" between them): the manifest,
// the "FontTexture" item file, the "FontMetrics" item file and any further
// member. The archive is opened as a zip, its model data loaded with every
// item, and the font's two items and its metrics block read and checked.
#include "foundation/VeZipArchive.h"
#include "fuzz_support.h"
#include "overlays/VeCustomFont.h"
#include "scene/VeModelData.h"
#include "tests/fixtures/ZipBuilder.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velko_fuzz::SilenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> pieces =
        velko_fuzz::SplitPieces(std::string(reinterpret_cast<const char*>(data), size));
    static const char* const names[] = {"manifest.txt", "FontTexture.bin", "FontMetrics.bin"};
    velko_test::ZipBuilder zip;
    for (size_t i = 0; i < pieces.size() && i < 6; ++i)
        zip.Add(i < 3 ? names[i] : "extra" + std::to_string(i) + ".bin", pieces[i],
                i % 2 ? velko_test::ZipBuilder::STORED : velko_test::ZipBuilder::DEFLATED);
    const char* path = "fuzz_font.vef2";
    if (!velko_fuzz::SaveFile(path, zip.Build()))
        return 0;
    VeZipArchive archive(path);
    if (VeModelData* model = VeModelData::LoadFromArchive(&archive, true))
    {
        VeModelDataManifestEntry* texture = nullptr;
        VeCountedPtr<VeCustomFontMetrics> metrics;
        if (VeCustomFont::ReadFontItems(model, path, &texture, &metrics))
        {
            float sum = 0;
            for (const VeGlyphMetrics& g : metrics->glyphs)
                sum += g.advance;
            (void)sum;
        }
        delete model;
    }
    return 0;
}
