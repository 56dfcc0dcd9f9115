/*
 * Writes a billboard effect and a particle archive whose systems refer to that effect by file
 * name, so both land in the same directory. The remaining functions are plain casts between ints
 * and the packages' enums.
 */
#include "tests/ParticleSystem/ParticlesTestTypes.h"

#include "tests/ParticleSystem/billboard_effect.h"
#include "tests/fixtures/ParticleArchiveBuilder.h"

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
    // fclose comes first in the condition so that the file is closed even after a short write; its
    // result also catches data that fails to flush.
    return fclose(f) == 0 && ok;
}

}  // namespace

bool ParticlesTestWriteFiles(const VeString& dir, const VeString& file, const VeString& names)
{
    using velko_test::ParticleArchiveBuilder;
    const std::string base = std::string(dir.GetText()) + "/";
    std::string systems;
    std::stringstream list(names.GetText());
    std::string name;
    while (std::getline(list, name, ','))
    {
        std::string body = "MaxParticles 10\nShader \"billboard.vefx\"\n";
        // systems is empty only for the first name, so later systems get no emitter.
        if (systems.empty())
            body += "Emitter Shape Spray\nMaxParticles 10\nEmissionRate Param Fixed 100\nLifeTime Param Fixed 10\n"
                    "Size Param Fixed 0.1\nColor Param Fixed 1 0 0 1\n"
                    "Shape Ellipsoid\nCenter 0 0 0\nDim 0.1 0.1 0.1\nEndShape\nEndEmitter\n";
        systems += ParticleArchiveBuilder::System(name, body);
    }
    // The archive is not written if the effect file fails.
    return Write(base + "billboard.vefx", velko_test::kBillboardEffect) &&
           ParticleArchiveBuilder().SetSystems(systems).WriteZip(base + file.GetText());
}

PsType ParticlesTestKind(int kind)
{
    return (PsType)kind;
}

int ParticlesTestObjectType(VeObjectType type)
{
    return (int)type;
}
