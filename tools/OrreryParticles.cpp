// orrery_particles: the sample demo's particles, written into its run
// directory. Particles/Sparks.vep is a particle archive of two systems:
// "Sparks", CPU billboards thrown off the sun's surface that fall, slow down
// and fade from orange to a dull red over their life, and "Glow", a small
// GPU billboard system of motes drifting out from a shell around the sun.
// Each has an effect of its own (demo/Effects/Particles/) and a texture of
// the archive's texture map. Particles/Sparks.vea holds the sparks' colour
// over a spark's age, the key-framed parameter of their fading action.
//
// The archive is written by the particle-archive builder of the test
// fixtures, so the format has one writer; the animation set by the engine's
// own VeAnimationSet::SaveToFile. Zip entry dates are fixed: every build
// writes the same bytes.

#include "tests/fixtures/ParticleArchiveBuilder.h"

#include "scene/VeAnimationSet.h"
#include "scene/VeKeyframeCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace
{

using velko_test::ParticleArchiveBuilder;

// The sparks' colour (red, green, blue, intensity) at ages 0, 0.4 and 1.3
// seconds: red fading out. Blue stays 0 and green far below red, so that
// over the sun a few sparks together keep its colour (its red is saturated,
// its green grows little), and on the night sky they stay unlike it.
const float kSparkAges[3] = {0.0f, 0.4f, 1.3f};
const float kSparkColours[3][4] = {{0.6f, 0.09f, 0.0f, 1.0f}, {0.5f, 0.05f, 0.0f, 0.8f}, {0.3f, 0.02f, 0.0f, 0.0f}};

const char* const kSystems =
    "ParticleSystem Billboard Sparks\n"
    "MaxParticles 256\n"
    "Shader \"Particles/gSparks.vefx\"\n"
    "Emitter Shape Surface\n"
    "EmissionRate Param Fixed 70\n"
    "LifeTime Param Random 1.1 0.4\n"
    "Size Param Random 0.028 0.01\n"
    "Velocity Param Random 0 0.9 0 1.4 0.8 1.4\n"
    "Color Param Fixed 0.6 0.09 0 1\n"
    "Shape Ellipsoid\n"
    "Center 0 0 0\n"
    "Dim 0.47 0.47 0.47\n"
    "EndShape\n"
    "EndEmitter\n"
    // The colour's four channels come from the animation set
    // (Sparks.Fade.Color.<channel>.actionParam); the keys here are unused.
    "Action AttribAnim Fade\n"
    "Color Param KeyFrame\n"
    "KeyFrameChannel\n0 0\nEndKeyFrameChannel\n"
    "KeyFrameChannel\n0 0\nEndKeyFrameChannel\n"
    "KeyFrameChannel\n0 0\nEndKeyFrameChannel\n"
    "KeyFrameChannel\n0 0\nEndKeyFrameChannel\n"
    "EndParam\n"
    "EndAction\n"
    "Action ConstAccel Fall\n"
    "Accel Param Fixed 0 -1.6 0\n"
    "EndAction\n"
    "Action Damping Drag\n"
    "Coefficient 0.4\n"
    "Threshold 0.2\n"
    "EndAction\n"
    "EndParticleSystem\n"
    "ParticleSystem GPUBillboard Glow\n"
    "MaxParticles 1023\n"
    "Shader \"Particles/gGlow.vefx\"\n"
    "EndParticleSystem\n";

// A white texture whose alpha falls from 1 at the centre to 0 at the rim:
// alpha = (1 - r^2)^power, r the distance from the centre over half the side.
std::string RoundTexels(int side, float power)
{
    std::string texels;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const float u = (x + 0.5f) / side * 2 - 1, v = (y + 0.5f) / side * 2 - 1;
            const float a = std::pow(std::max(0.0f, 1 - (u * u + v * v)), power);
            texels += std::string(3, char(255));
            texels += char(uint8_t(std::lround(a * 255)));
        }
    return texels;
}

bool WriteArchive(const std::string& path)
{
    ParticleArchiveBuilder archive;
    archive.SetSystems(kSystems);
    archive.AddTexture("SparkTex", 16, 16, RoundTexels(16, 2.0f));
    archive.AddTexture("GlowTex", 16, 16, RoundTexels(16, 1.0f));
    archive.SetTextureMap(ParticleArchiveBuilder::MapLine(0, "tSpark", "SparkTex") +
                          ParticleArchiveBuilder::MapLine(1, "tGlow", "GlowTex"));
    if (archive.WriteZip(path))
        return true;
    fprintf(stderr, "orrery_particles: cannot write %s\n", path.c_str());
    return false;
}

bool WriteColours(const std::string& path)
{
    VeAnimationSet set;
    for (int channel = 0; channel < 4; ++channel)
    {
        VeKeyframeCurve* curve = new VeKeyframeCurve(VeAnimationCurve::FLOAT);
        for (int k = 0; k < 3; ++k)
            curve->AddKey(kSparkAges[k], &kSparkColours[k][channel]);
        const std::string name = "Sparks.Fade.Color." + std::to_string(channel) + ".actionParam";
        set.AddCurve(name.c_str(), VeCountedPtr<VeAnimationCurve>(curve));
    }
    if (set.SaveToFile(path.c_str()))
        return true;
    fprintf(stderr, "orrery_particles: cannot write %s\n", path.c_str());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: orrery_particles <run directory>\n");
        return 2;
    }
    const std::filesystem::path dir = std::filesystem::path(argv[1]) / "Particles";
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    bool ok = WriteArchive((dir / "Sparks.vep").string());
    ok = WriteColours((dir / "Sparks.vea").string()) && ok;
    return ok ? 0 : 1;
}
