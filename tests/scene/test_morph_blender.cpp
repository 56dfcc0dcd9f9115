// The morph-target blender on the headless Direct3D 10 device: a float
// texture array of known slices, accumulated with the accumulation effect
// beside these tests, read back in half floats.
#include "graphics/D3D10/VeD3D10GPUTexture.h"
#include "scene/VeMorphTargetBlender.h"
#include "scene/VeMorphTargetInfo.h"
#include "tests/graphics/d3d10_staging_copy.h"
#include "tests/scene/model_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace velko_test;

namespace
{

// Feeds a morph-target blender three small float slices with known contents and compares what it
// accumulates with sums worked out on the CPU. The fixture builds the slices and a matching info
// text; a test initializes a blender from them, sets its weights, calls Accumulate and reads
// texels back through a staging copy, decoded here. Initialize comes before the weights are set,
// since the info decides how many there are. Other tests swap in incomplete effects or too many
// targets and watch the log, the draw calls and the state the frame had bound.
float HalfToFloat(uint16_t h)
{
    // A half float has one sign bit, five exponent bits biased by 15 and ten mantissa bits. A
    // normal value adds the implied leading 1024 and scales by 2^(exponent - 25): 0x3C00 has
    // exponent 15 and mantissa 0, giving 1024 * 2^-10 = 1.
    const int sign = h >> 15, exponent = (h >> 10) & 31, mantissa = h & 1023;
    float value;
    // Exponent 0 is zero or a subnormal: there is no implied leading bit, and the step is 2^-24.
    if (exponent == 0)
        value = std::ldexp((float)mantissa, -24);
    else if (exponent == 31)
        value = mantissa ? NAN : INFINITY;
    else
        value = std::ldexp((float)(mantissa + 1024), exponent - 25);
    return sign ? -value : value;
}

// Slice k of the 4 x 4 targets holds (k + 1, 10 (k + 1), -(k + 1), 0.5) at
// every texel but (1, 2), which holds twice that.
const int kSize = 4;
float Slice(int k, int x, int y, int c)
{
    // For k = 1 at texel (1, 2), channel 1 gives 10 * 2 * 2 = 40. The doubled texel lies off the
    // diagonal, so swapping x and y would show.
    const float values[4] = {(float)(k + 1), 10.0f * (k + 1), -(float)(k + 1), 0.5f};
    return values[c] * (x == 1 && y == 2 ? 2.0f : 1.0f);
}

class BlenderTest : public ModelTest
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        effects->AddSearchPath(VELKO_DEMO_EFFECTS);
        // Filled by slice, row, column and channel, as tightly packed slices are laid out: 3 * 4 *
        // 4 * 4 = 192 floats, or 768 bytes.
        std::vector<float> texels;
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x)
                    for (int c = 0; c < 4; ++c)
                        texels.push_back(Slice(k, x, y, c));
        VeMemoryBuffer* data = VeMemoryBuffer::Copy(texels.data(), (int)(texels.size() * 4));
        targets = manager->CreateTexture2DArray(VeGPUResource::GPU_RESOURCE_STATIC, VeGPUResource::BIND_SHADER_RESOURCE,
                                                0, VE_FORMAT_R32G32B32A32_FLOAT, VeGPUTexture::MIP_NONE, 1, kSize,
                                                kSize, 3, 1, 0, VeCountedPtr<VeMemoryBuffer>(data));
        ASSERT_TRUE(targets.IsValid());
        info.reset(VeMorphTargetInfo::CreateFromText(
            "[VeMorphTargetInfo v1]\nTargets\nface.vefx\nMorph\n16\n3\na wa\nb wb\nc wc"));
        ASSERT_NE(info, nullptr);
    }
    void TearDown() override
    {
        // The fixture object outlives TearDown, so the texture is let go by hand before the base
        // takes its part down.
        targets = VeCountedPtr<VeGPUTexture2DArray>();
        ModelTest::TearDown();
    }

    // The accumulated texel (x, y) as four floats.
    std::vector<float> Texel(const VeMorphTargetBlender& blender, int x, int y)
    {
        VeCountedPtr<VeGPUTexture2DArray> output = blender.GetOutputTexture();
        ID3D10Texture2D* source = static_cast<VeD3D10GPUTexture2DArray*>(output.get())->GetD3D10Texture();
        ID3D10Texture2D* staging = StagingCopy(Device(), source);
        if (!staging)
            return {};
        D3D10_MAPPED_TEXTURE2D mapped = {};
        EXPECT_EQ(S_OK, staging->Map(0, D3D10_MAP_READ, 0, &mapped));
        // RowPitch is in bytes and may exceed the 32 bytes of four texels, so the row is found on
        // a byte pointer first. Only then does x step in halves, four to a texel.
        const uint16_t* p = (const uint16_t*)((const uint8_t*)mapped.pData + y * mapped.RowPitch) + 4 * x;
        std::vector<float> values;
        for (int c = 0; c < 4; ++c)
            values.push_back(HalfToFloat(p[c]));
        // The values are already copied out; the mapped pointer is void after this.
        staging->Unmap(0);
        staging->Release();
        return values;
    }

    VeCountedPtr<VeGPUTexture2DArray> targets;
    std::unique_ptr<VeMorphTargetInfo> info;
};

} // namespace

TEST_F(BlenderTest, AccumulatesTheWeightedSlices)
{
    VeMorphTargetBlender blender;
    // The last argument chooses the output: false accumulates into a texture, true asks for a
    // vertex buffer.
    ASSERT_TRUE(blender.Initialize(VeGPUTexturePtr(targets), *info, false));
    ASSERT_EQ(blender.GetWeights().GetCount(), 3u);
    EXPECT_FALSE(blender.GetOutputVertexBuffer().IsValid());
    ASSERT_TRUE(blender.GetOutputTexture().IsValid());
    EXPECT_EQ(blender.GetOutputTexture()->GetWidth(), kSize);

    // What the frame had bound stays bound.
    Target frame(manager, Device());
    VeRenderManager* render = VeRenderManager::GetRef();
    // The numbers differ from one another, so swapped or default values cannot pass for restored
    // ones.
    render->Viewport(1, 2, 30, 40);
    render->Scissor(3, 4, 20, 10);
    render->SetClearColor(VeVector4(0.25f, 0.5f, 0.75f, 1));
    VeArray<VeGPURenderableResourceViewPtr> before;
    render->GetRenderTargets(&before, nullptr);

    struct Case
    {
        std::vector<float> weights;
        // A weight counts only when its magnitude exceeds 0.000001: 1e-7 alone draws nothing,
        // while -1 does draw.
        bool draws;
    } cases[] = {
        {{0, 0, 0}, false}, {{1e-7f, 0, 0}, false}, {{1, 0, 0}, true}, {{0.5f, 0.25f, 0}, true}, {{0, -1, 0}, true},
        {{0.25f, 0.5f, 1}, true},
    };
    // Each round expects its own weights alone, so Accumulate must not add to the previous result.
    // After {1, 0, 0}, the weights {0.5, 0.25, 0} give 0.5 * 1 + 0.25 * 2 = 1 at texel (0, 0),
    // channel 0.
    for (const Case& c : cases)
    {
        for (int k = 0; k < 3; ++k)
            blender.GetWeights()[k] = c.weights[k];
        StartCallLog();
        blender.Accumulate();
        // All active slices go out in a single indexed draw, however many there are.
        EXPECT_EQ(DrawIndexedCalls(), c.draws ? 1u : 0u);
        for (const auto& xy : {std::make_pair(0, 0), std::make_pair(1, 2), std::make_pair(3, 3)})
        {
            const std::vector<float> texel = Texel(blender, xy.first, xy.second);
            ASSERT_EQ(texel.size(), 4u);
            for (int ch = 0; ch < 4; ++ch)
            {
                float expected = 0;
                for (int k = 0; k < 3; ++k)
                    if (std::fabs(c.weights[k]) > 0.000001f)
                        expected += c.weights[k] * Slice(k, xy.first, xy.second, ch);
                // Half floats keep 11 significant bits, so the tolerance grows with the value:
                // 42.5 allows 0.086. The fixed part covers an expected zero.
                EXPECT_NEAR(texel[ch], expected, std::fabs(expected) * 0.002f + 1e-3f)
                    << c.weights[0] << " " << c.weights[1] << " " << c.weights[2] << " texel " << xy.first << ","
                    << xy.second << " channel " << ch;
            }
        }
        uint32_t x, y, w, h;
        render->GetViewport(x, y, w, h);
        EXPECT_EQ(std::vector<uint32_t>({x, y, w, h}), std::vector<uint32_t>({1, 2, 30, 40}));
        render->GetScissor(x, y, w, h);
        EXPECT_EQ(std::vector<uint32_t>({x, y, w, h}), std::vector<uint32_t>({3, 4, 20, 10}));
        EXPECT_EQ(render->GetClearColor().y, 0.5f);
        VeArray<VeGPURenderableResourceViewPtr> after;
        render->GetRenderTargets(&after, nullptr);
        // The count is asserted first because the next check indexes element 0.
        ASSERT_EQ(after.GetCount(), before.GetCount());
        EXPECT_EQ(after[0].get(), before[0].get());
        EXPECT_FALSE(effects->AreOverrideTechniquesDisabled());
    }
}

// The texture still has three slices while the info names 300 targets; Initialize accepts that,
// and the weight array follows the info.
TEST_F(BlenderTest, OnlyTheFirst254WeightsCount)
{
    std::string text = "[VeMorphTargetInfo v1]\nTargets\nface.vefx\nMorph\n16\n300\n";
    for (int i = 0; i < 300; ++i)
        text += "t" + std::to_string(i) + " w" + std::to_string(i) + "\n";
    std::unique_ptr<VeMorphTargetInfo> many(VeMorphTargetInfo::CreateFromText(text.c_str()));
    ASSERT_NE(many, nullptr);
    VeMorphTargetBlender blender;
    ASSERT_TRUE(blender.Initialize(VeGPUTexturePtr(targets), *many, false));
    ASSERT_EQ(blender.GetWeights().GetCount(), 300u);
    for (uint32_t i = 0; i < 300; ++i)
        blender.GetWeights()[i] = i == 0 ? 0.0f : 0.001f;
    StartCallLog();
    blender.Accumulate();
    // Weights 1 to 253 are active: 253 quads.
    bool found = false;
    // The last DrawIndexed in the log decides. Six indices make a quad, so 253 quads appear as a
    // first argument of 1518.
    for (const std::string& call : VeD3D10Hooks::GetCallLog())
        if (call.find("ID3D10Device::DrawIndexed") == 0)
            found = call.find("(" + std::to_string(253 * 6)) != std::string::npos;
    EXPECT_TRUE(found);
    VeEffectPtr effect = effects->LoadEffect("Global/gBlendShapeAnimation.vefx");
    ASSERT_TRUE(effect.IsValid());
    // An entry takes four floats, of which the first is the slice index and the second the weight.
    // Inactive weights leave no gap: weight 0 is zero, so entry 0 holds index 1 and entry 252, at
    // float 1008, holds index 253.
    const float* entries = static_cast<const float*>(effect->GetParameter("vIndexAndWeight")->GetValuePtr());
    EXPECT_EQ(entries[0], 1.0f);
    EXPECT_EQ(entries[4 * 252], 253.0f);
    EXPECT_FLOAT_EQ(entries[4 * 252 + 1], 0.001f);
}

TEST_F(BlenderTest, InitializeFailures)
{
    VeMorphTargetBlender vertexBuffer;
    LogCapture log;
    EXPECT_FALSE(vertexBuffer.Initialize(VeGPUTexturePtr(targets), *info, true));
    EXPECT_TRUE(log.Has("Error creating R2VB buffer for blendshape accumulation", VE_LOG_ERROR));

    // The define is added once however many blenders are made.
    VeMorphTargetBlender second;
    EXPECT_TRUE(second.Initialize(VeGPUTexturePtr(targets), *info, false));
    // Counted rather than looked up, so that a repeated define would show.
    size_t defines = 0;
    for (const VeStringPair& define : effects->GetDefines())
        defines += define.first == "MAX_BLENDSHAPE_ACCUMULATION_QUADS" ? 1 : 0;
    EXPECT_EQ(defines, 1u);
}

TEST_F(BlenderTest, BrokenAccumulationEffects)
{
    struct Case
    {
        const char* name;
        std::string text; // empty: no file
        const char* error;
    } cases[] = {
        {"no weights", "Float fNumTextureSlices\nTexture2DArray tBlendShapes <>\nTechnique AccumulateBlendShapes { Pass P { } }\n",
         "Blendshape accumulation effect is missing parameter vIndexAndWeight"},
        {"no slot", "Vector vIndexAndWeight[MAX_BLENDSHAPE_ACCUMULATION_QUADS]\nTechnique AccumulateBlendShapes { Pass P { } }\n",
         "Blendshape accumulation effect is missing texture slot tBlendShapes"},
        {"no file", "", "Error loading blendshape accumulation effect"},
    };
    for (const Case& c : cases)
    {
        // Each case under a directory of its own, searched first.
        TempDir own;
        WriteGlobalEffects(own, "Technique Flat { Pass P { } }\n");
        if (!c.text.empty())
            WriteBytes(own / "Global/gBlendShapeAnimation.vefx", c.text);
        // A fresh manager holds no effect loaded earlier, and the demo path from SetUp is not
        // added again. The fixture's pointer must be replaced too, as the old manager is gone.
        VeEffectManager::ShutDown();
        effects = StartEffectManager(own);
        LogCapture log;
        VeMorphTargetBlender blender;
        EXPECT_FALSE(blender.Initialize(VeGPUTexturePtr(targets), *info, false)) << c.name;
        EXPECT_TRUE(log.Has(c.error, VE_LOG_ERROR)) << c.name;
    }
}

// Accumulate has to undo its state changes on the failing path as well as after a draw.
TEST_F(BlenderTest, AMissingTechniqueStillRestoresTheFrame)
{
    TempDir own;
    WriteGlobalEffects(own, "Technique Flat { Pass P { } }\n");
    WriteBytes(own / "Global/gBlendShapeAnimation.vefx",
               "Vector vIndexAndWeight[MAX_BLENDSHAPE_ACCUMULATION_QUADS]\nTexture2DArray tBlendShapes <>\n"
               "Technique Other { Pass P { } }\n");
    VeEffectManager::ShutDown();
    effects = StartEffectManager(own);
    VeMorphTargetBlender blender;
    // Initialize checks the parameter and the texture slot but not the technique, so this effect
    // passes here and fails only in Accumulate.
    ASSERT_TRUE(blender.Initialize(VeGPUTexturePtr(targets), *info, false));
    Target frame(manager, Device());
    VeRenderManager* render = VeRenderManager::GetRef();
    render->Viewport(1, 2, 30, 40);
    VeArray<VeGPURenderableResourceViewPtr> before;
    render->GetRenderTargets(&before, nullptr);
    // At least one weight must be active, or there would be nothing to draw and no need for the
    // technique.
    blender.GetWeights()[0] = 1;
    LogCapture log;
    blender.Accumulate();
    EXPECT_TRUE(log.Has("", VE_LOG_ERROR));
    EXPECT_FALSE(effects->AreOverrideTechniquesDisabled());
    uint32_t x, y, w, h;
    render->GetViewport(x, y, w, h);
    EXPECT_EQ(w, 30u);
    VeArray<VeGPURenderableResourceViewPtr> after;
    render->GetRenderTargets(&after, nullptr);
    ASSERT_EQ(after.GetCount(), before.GetCount());
    EXPECT_EQ(after[0].get(), before[0].get());
}
