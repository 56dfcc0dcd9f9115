// The sample demo's particles: velko plays two scratch copies of the run
// directory for two seconds at a fixed step, one as built and one whose
// object list lacks the particle record. The copy with the sparks logs no
// error, and after the first second its frames differ from the other's
// near the sun, the only place where anything but the particles could.
#include "tests/framework/frame_image.h"
#include "tests/engine/program/program_support.h"
#include "tests/foundation/file_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

const int kFrames = 60;

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The object list without its ParticleSystem record.
std::string WithoutParticles(const std::string& objects)
{
    const size_t start = objects.find("ParticleSystem {");
    if (start == std::string::npos)
        return objects;
    const size_t end = objects.find("\n}\n", start);
    return end == std::string::npos ? objects : objects.substr(0, start) + objects.substr(end + 3);
}

velko_test::ProgramRun Play(const std::string& dir)
{
    return velko_test::RunProgram(VELKO_PROGRAM, dir,
                                  {"-numFrames", std::to_string(kFrames), "-fixedUpdateInterval", "0.0333333",
                                   "-dumpFrames"},
                                  {{"VELKO_LOG_VIEWER", ""}});
}

TEST(DemoParticles, SparksShowNearTheSun)
{
    velko_test::TempDir with, without;
    velko_test::CopyDemoRun(VELKO_DEMO_DIR, with.Path());
    velko_test::CopyDemoRun(VELKO_DEMO_DIR, without.Path());
    const std::string objects = ReadText(with.Path() + "/Objects.lua");
    ASSERT_NE(objects.find("FileName = \"Particles/Sparks.vep\""), std::string::npos) << objects;
    const std::string plain = WithoutParticles(objects);
    ASSERT_EQ(plain.find("ParticleSystem"), std::string::npos) << plain;
    velko_test::WriteBytes(without / "Objects.lua", plain);

    for (const std::string& dir : {with.Path(), without.Path()})
    {
        const velko_test::ProgramRun run = Play(dir);
        ASSERT_EQ(0, run.exitCode) << run.out << run.err;
        const std::string log = ReadText(dir + "/VelkoLog.txt");
        EXPECT_EQ(log.find("ERROR"), std::string::npos) << dir << ":\n" << log;
    }

    // Frames 31 on show the second second. The sun is at the middle of the
    // window in every frame; sparks and glow stay within 100 pixels of it.
    int framesWithSparks = 0;
    for (int k = 31; k < kFrames; ++k)
    {
        char name[32];
        snprintf(name, sizeof(name), "/Frame%04d.png", k);
        const velko_test::Image a = velko_test::ReadFrame(with.Path() + name);
        const velko_test::Image b = velko_test::ReadFrame(without.Path() + name);
        ASSERT_GT(a.width, 0) << name;
        ASSERT_TRUE(a.width == b.width && a.height == b.height) << name;
        const int w = a.width, h = a.height;
        int changed = 0, far = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                int d = 0;
                for (int c = 0; c < 3; ++c)
                    d = std::max(d, std::abs(int(a.At(x, y)[c]) - int(b.At(x, y)[c])));
                if (d < 24)
                    continue;
                if (std::abs(x - w / 2) <= 100 && std::abs(y - h / 2) <= 100)
                    ++changed;
                else
                    ++far;
            }
        EXPECT_EQ(far, 0) << name << ": pixels changed away from the sun";
        if (changed >= 5)
            ++framesWithSparks;
    }
    EXPECT_GE(framesWithSparks, kFrames - 31 - 2) << "frames in which the sparks show";
}

// A draw script that ends the program with os.exit: the engine shuts down
// in the exit handlers, and the particle groups still give their buffers
// back to the buffer manager they came from.
TEST(DemoParticles, EndedByOsExit)
{
    velko_test::TempDir dir;
    velko_test::CopyDemoRun(VELKO_DEMO_DIR, dir.Path());
    {
        std::ofstream script(dir / "Scripts/Orrery.lua", std::ios::app);
        script << "\nlocal draw, frames = DrawOrrery, 0\n"
                  "function DrawOrrery() draw() frames = frames + 1 if frames == 10 then os.exit(0) end end\n";
    }
    const velko_test::ProgramRun run =
        velko_test::RunProgram(VELKO_PROGRAM, dir.Path(), {"-fixedUpdateInterval", "0.0333333"}, {{"VELKO_LOG_VIEWER", ""}});
    ASSERT_EQ(0, run.exitCode) << run.out << run.err;
    const std::string log = ReadText(dir.Path() + "/VelkoLog.txt");
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
    EXPECT_NE(log.find("Current memory usage"), std::string::npos) << "the engine shut down:\n" << log;
}

} // namespace
