// Models and their chunks on the headless Direct3D 10 device: archives made
// by the fixture builder, effects written as effect authors write them,
// draws checked through pixels, the layer's call log and parameter values.
#include "EffectManager/VeEffectTechnique.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeKeyframeCurve.h"
#include "tests/scene/model_fixture.h"

#include <gtest/gtest.h>

#include <utime.h>

using namespace velko_test;

namespace
{

std::vector<std::string> DrawCalls()
{
    std::vector<std::string> calls;
    for (const std::string& call : VeD3D10Hooks::GetCallLog())
        if (call.find("ID3D10Device::DrawIndexed") == 0 || call.find("ID3D10Device::DrawAuto") == 0)
            calls.push_back(call);
    return calls;
}

} // namespace

TEST_F(ModelTest, ChunksDrawTheirColoursAndTexels)
{
    LogCapture log;
    VeModel* model = Load(ThreeChunks());
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(log.Has("", VE_LOG_ERROR)) << log.lines[0].first;
    ASSERT_EQ(model->chunks.GetCount(), 3u);
    Target target(manager, Device());
    target.Clear();
    for (VeModelChunk* chunk : model->chunks)
        EXPECT_TRUE(chunk->Draw());
    ExpectColour(target.Pixel(8, 8), 255, 0, 0, 255);
    ExpectColour(target.Pixel(56, 8), 0, 255, 0, 255);
    ExpectColour(target.Pixel(8, 56), 255, 0, 0, 255);
    ExpectColour(target.Pixel(56, 56), 0, 0, 255, 255);
    ExpectColour(target.Pixel(56, 30), 0, 0, 0, 0);
}
