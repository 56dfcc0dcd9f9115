// Writes a seed corpus of particle files into the directory given: one file
// per construct of the grammar, the scanner's edge texts, a long file of
// many systems, and for the particle builder's mode (a first byte of 1) a
// whole file and every construct again.
#include <cstdio>
#include <string>
#include <vector>

namespace
{

const char kHeader[] = "Velko Particle Editor Project 1.0\n";

const char* const kBodies[] = {
    // File-level lines.
    "TexturePath \"textures\"\nObjectPath \"objects\"\nClearColor 0 0 0 1\nNearClipPlane 0.1\n"
    "FarClipPlane 1000\nGridUnitSize 1\nGridSize 10\nCameraPos 0 1 2 3 4\nCoordinateFrameSize 2.5\n",
    // A system with every kind of section.
    "ParticleSystem CPUBillboard \"Sparks\"\nShader \"fx.vefx\"\nEffect \"other.vefx\"\nKeyFrameTexSize 256 1\n"
    "Texture Main {\ngTex \"a.dds\"\ngNoise \"n.dds\"\n}\nParticleObject \"a\" \"b\"\nTextureTile 4 2\n"
    "MaxParticles 5000\nWarmUp 2.0\nSorted false\n"
    "EffectParam gSize Param Fixed 1 2 3 4\nEndParticleSystem\n",
    // Emitters with parameters of every kind, shapes and transforms.
    "ParticleSystem GPUBillboard s\nEmitter Shape e\nRate 100\nSpeed Param Random 1 2 3 4 5 6 7 8\n"
    "Rotation Param NonUniformRandom 0 10 3 0 10 -2 0 10 0.5\nLife Param Fixed 2\n"
    "Color Param KeyFrame\nKeyFrameChannel 0 1 1 0\nEndKeyFrameChannel\nKeyFrameChannel 0 0 2 1\n"
    "EndKeyFrameChannel\nEndParam\n"
    "Size Param KFNonUniformRandom\nKeyFrameChannel 0 1\nEndKeyFrameChannel\nEndParam\n"
    "Shape Sphere\nRadius 1\nCentre 1 2 3\nAxis 1 2 3 4\nSolid true\nEndShape\n"
    "Transform Animation\nAnimation \"path\" \"second\" 1.5\nAnimation \"p\" 2\nEndTransform\n"
    "EndEmitter\nEndParticleSystem\n",
    // Actions and system transforms.
    "ParticleSystem CPUBillboard s\nAction Gravity \"down\"\nStrength 9.81\nSteps 2\nOn TRUE\n"
    "Scale Param Fixed 1 2 3\nTransform Camera\nScale 1 1 1\nEndTransform\nShape Plane\nNormal 0 1 0\n"
    "EndShape\nEndAction\nTransform WorldRotCamPos\nTranslation 1 2 3\nRotation 0 0 1\nShear 0 0 0\nEndTransform\n"
    "Transform World\nScale 2 2 2\nEndTransform\nEndParticleSystem\n",
    // Syntax errors.
    "ParticleSystem CPUBillboard s\nEndParticleSystem\n",
    "ParticleSystem CPUBillboard s\nEmitter Point e\nSpeed Param Random 1 2 3\nEndEmitter\nEndParticleSystem\n",
    "ParticleSystem CPUBillboard s\nShader \"a.vefx\" :\nEndParticleSystem\n",
    "ParticleSystem CPUBillboard s\nTexture Main\ngTex \"a.dds\"\n}\nEndParticleSystem\n",
    "ParticleSystem CPUBillboard s\nTransform Local\nEndTransform\nEndParticleSystem\n",
};

// Texts for the scanner alone.
const char* const kScannerTexts[] = {
    "True False effect Effect Effects Effect1 true TRUE false FALSE\n",
    "1e+5 1e -5. -.5 .5e3 1.5.5 - 5 99999999999 -99999999999\n",
    "a:b|c : | { } ( ) , < = > [ ] .\n",
    "Velko  Particle Editor Project\nVelko\tParticle Editor Project\nVelko Particle Editor Projects\n",
    "\"a\\qb\" \"a\\\"b\" \"\\n\\t\\r\\b\\f\\\\\" \"open\nline\"\n",
    "ab\xE9 \"x\xE9y\" // \xE9\r\nb\rc\n\"a\\\nb\"",
    "x // comment on the last line",
    "x \"open at the end",
};

bool WriteSeed(const std::string& dir, int n, const std::string& text)
{
    const std::string path = dir + "/seed" + std::to_string(n) + ".txt";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    int n = 0;
    std::string all = kHeader;
    for (const char* body : kBodies)
    {
        if (!WriteSeed(dir, n++, std::string(kHeader) + body))
            return 1;
        all += body;
    }
    for (const char* text : kScannerTexts)
        if (!WriteSeed(dir, n++, text))
            return 1;
    // Many systems in one file.
    std::string many = kHeader;
    for (int i = 0; i < 200; ++i)
        many += kBodies[1 + i % 3];
    if (!WriteSeed(dir, n++, many) || !WriteSeed(dir, n++, all))
        return 1;
    // The builder's mode: a first byte of 1, then a file the builder can
    // take whole, and every construct above.
    const std::string built = std::string(kHeader) +
                              "ParticleSystem Billboard Fire\nMaxParticles 100\nSimulationSkip 2\nShader \"a.vefx\"\n"
                              "EffectParam Color Param KeyFrame\nKeyFrameChannel 0 1\nEndKeyFrameChannel\n"
                              "KeyFrameChannel 0 1\nEndKeyFrameChannel\nEndParam\n"
                              "Emitter Shape e\nEmissionRate Param Fixed 10\nSize Param KeyFrame\nKeyFrameChannel 0 1\n"
                              "EndKeyFrameChannel\nEndParam\nShape Box\nCenter 0 0 0\nDim 1 1 1\nEndShape\n"
                              "Transform Animation\nAnimation \"a\" 0\nEndTransform\nEndEmitter\n"
                              "Action ConstAccel e\nAccel Param Fixed 0 -1 0\nEndAction\n"
                              "Transform Animation\nAnimation \"a\" 1\nEndTransform\nEndParticleSystem\n"
                              "ParticleSystem GPUBillboard s\nMaxParticles 16\nEndParticleSystem\n";
    if (!WriteSeed(dir, n++, "\x01" + built))
        return 1;
    for (const char* body : kBodies)
        if (!WriteSeed(dir, n++, "\x01" + std::string(kHeader) + body))
            return 1;
    return 0;
}
