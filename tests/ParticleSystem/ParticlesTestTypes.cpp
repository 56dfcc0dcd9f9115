#include "tests/ParticleSystem/ParticlesTestTypes.h"

#include "tests/ParticleSystem/billboard_effect.h"
#include "tests/fixtures/ObjectArchiveBuilder.h"
#include "tests/fixtures/ZipBuilder.h"

#include <cstdio>
#include <sstream>
#include <string>

namespace
{

bool Write(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

}  // namespace

bool ParticlesTestWriteFiles(const VeString& dir, const VeString& file, const VeString& names)
{
    const std::string base = std::string(dir.GetText()) + "/";
    std::string text = "Velko Particle Editor Project 1.0\n";
    std::stringstream list(names.GetText());
    std::string name;
    bool first = true;
    while (std::getline(list, name, ','))
    {
        text += "ParticleSystem Billboard " + name + "\nMaxParticles 10\nShader \"billboard.vefx\"\n";
        if (first)
            text += "Emitter Shape Spray\nMaxParticles 10\nEmissionRate Param Fixed 100\nLifeTime Param Fixed 10\n"
                    "Size Param Fixed 0.1\nColor Param Fixed 1 0 0 1\n"
                    "Shape Ellipsoid\nCenter 0 0 0\nDim 0.1 0.1 0.1\nEndShape\nEndEmitter\n";
        text += "EndParticleSystem\n";
        first = false;
    }
    velko_test::ZipBuilder zip;
    zip.Add("particleFile.txt", text, velko_test::ZipBuilder::DEFLATED);
    zip.Add("texturemapping.txt", "", velko_test::ZipBuilder::DEFLATED);
    zip.Add("manifest.txt", velko_test::ObjectArchiveBuilder().ManifestText(), velko_test::ZipBuilder::DEFLATED);
    return Write(base + "billboard.vefx", velko_test::kBillboardEffect) && Write(base + file.GetText(), zip.Build());
}

PsType ParticlesTestKind(int kind)
{
    return (PsType)kind;
}

int ParticlesTestObjectType(VeObjectType type)
{
    return (int)type;
}
