// Writes the seed corpus of the font target into the directory given: the
// font-archive builder's good archive and its wrong forms, each as the
// manifest, the texture item file and the metrics item file with "#EOF#"
// between them.
#include "fixtures/FontArchiveBuilder.h"

#include "fuzz_support.h"

#include <string>

using velko_test::FontArchive;
using velko_test::FontArchiveSpec;
using velko_test::FontMetricsBlock;

namespace
{

std::string Pieces(const FontArchiveSpec& spec)
{
    const velko_test::ObjectArchiveBuilder builder = FontArchive(spec);
    std::string joined = builder.ManifestText();
    for (const auto& member : builder.Members())
        if (member.first != "manifest.txt")
            joined += "#EOF#" + member.second;
    return joined;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    std::vector<std::pair<std::string, FontArchiveSpec>> specs;
    specs.push_back({"good", FontArchiveSpec()});
    FontArchiveSpec s;
    s = FontArchiveSpec();
    s.texture = false;
    specs.push_back({"notexture", s});
    s = FontArchiveSpec();
    s.textureType = "ADB";
    specs.push_back({"adbtexture", s});
    s = FontArchiveSpec();
    s.metricsType = "TEX";
    specs.push_back({"texmetrics", s});
    s = FontArchiveSpec();
    s.usage = "font_metrics";
    specs.push_back({"usage", s});
    s = FontArchiveSpec();
    s.version = 2;
    specs.push_back({"version", s});
    s = FontArchiveSpec();
    s.block = FontMetricsBlock(8, 127);
    specs.push_back({"count", s});
    s = FontArchiveSpec();
    s.block = FontMetricsBlock(0xFFFFFFF8u, 128, 0) + std::string(2560, '\0');
    specs.push_back({"wrap", s});
    s = FontArchiveSpec();
    s.block = FontMetricsBlock(100, 128, 128, 30);
    specs.push_back({"short", s});
    bool ok = true;
    for (const auto& spec : specs)
        ok &= velko_fuzz::SaveFile(dir + "/" + spec.first + ".font", Pieces(spec.second));
    return ok ? 0 : 1;
}
