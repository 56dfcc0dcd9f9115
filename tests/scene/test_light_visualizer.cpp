// The light visualizer: its two figures, drawing point and spot lights with
// "Global/gLightVisualizer.vefx" on the layer's windowless device (pixels,
// device calls, the parameters it sets), override techniques, the shared
// resources and a missing effect file.
#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectManager.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"
#include "scene/VeLight.h"
#include "scene/VeLightVisualizer.h"
#include "tests/EffectManager/d3d10_draw_support.h"
#include "tests/EffectManager/d3d10_effect_fixture.h"
#include "tests/EffectManager/effect_start_support.h"
#include "tests/graphics/log_capture.h"
#include "tests/scene/light_test_support.h"
#include "tests/scene/camera_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{

using velko_test::ExpectNear3;
using velko_test::Target;

TEST(LightVisualizerFigures, SpotFigure)
{
    VeArray<VeVector3> v;
    VeArray<uint16_t> i;
    VeLightVisualizer::MakeSpotLightFigure(v, i);
    ASSERT_EQ(v.GetCount(), 71u);
    ASSERT_EQ(i.GetCount(), 140u);
    const float step6 = 6.2831853f / 6, step32 = 6.2831853f / 32;
    ExpectNear3(v[0], VeVector3(0, 0, 0));
    ExpectNear3(v[1], VeVector3(0, 2, 0));
    ExpectNear3(v[6], VeVector3(5 * step6, 2, 0));
    ExpectNear3(v[7], VeVector3(0, 1, 0));
    ExpectNear3(v[38], VeVector3(31 * step32, 1, 0));
    ExpectNear3(v[39], VeVector3(0, 2, 0));
    ExpectNear3(v[70], VeVector3(31 * step32, 2, 0));
    // Lines: the six spokes, then each ring closed on itself.
    struct Line
    {
        uint32_t line, a, b;
    };
    for (const Line& l : {Line{0, 0, 1}, Line{5, 0, 6}, Line{6, 7, 8}, Line{37, 38, 7}, Line{38, 39, 40},
                          Line{69, 70, 39}})
    {
        EXPECT_EQ(i[2 * l.line], l.a) << l.line;
        EXPECT_EQ(i[2 * l.line + 1], l.b) << l.line;
    }
}

TEST(LightVisualizerFigures, PointFigure)
{
    VeArray<VeVector3> v;
    VeArray<uint16_t> i;
    VeLightVisualizer::MakePointLightFigure(v, i);
    ASSERT_EQ(v.GetCount(), 33u);
    ASSERT_EQ(i.GetCount(), 62u);
    ExpectNear3(v[0], VeVector3(0, 0, 0));
    // Unit spokes: six at each latitude from -60 to 60 degrees, the first of
    // each in the x-y plane, the others turned about +y.
    for (uint32_t lat = 0; lat < 5; ++lat)
    {
        const float theta = (float)(lat + 1) * 3.14159265f / 6 - 3.14159265f / 2;
        ExpectNear3(v[1 + 6 * lat], VeVector3(std::cos(theta), std::sin(theta), 0));
        for (uint32_t k = 0; k < 6; ++k)
        {
            const VeVector3& p = v[1 + 6 * lat + k];
            EXPECT_NEAR(p.Length(), 1.0f, 1e-5f);
            EXPECT_NEAR(p.y, std::sin(theta), 1e-5f);
            // The turn about +y by 60 degrees times k.
            const float azimuth = std::atan2(-p.z, p.x);
            const float want = 6.2831853f * k / 6;
            EXPECT_NEAR(std::cos(azimuth), std::cos(want), 1e-4f) << lat << " " << k;
            EXPECT_NEAR(std::sin(azimuth), std::sin(want), 1e-4f) << lat << " " << k;
        }
    }
    ExpectNear3(v[31], VeVector3(0, 1, 0));
    ExpectNear3(v[32], VeVector3(0, -1, 0));
    for (uint32_t line = 0; line < 30; ++line)
    {
        EXPECT_EQ(i[2 * line], 0u);
        EXPECT_EQ(i[2 * line + 1], line + 1);
    }
    EXPECT_EQ(i[60], 31u);
    EXPECT_EQ(i[61], 32u);
}

// The RGBA bytes of a 64 x 64 target.
std::vector<uint8_t> ReadPixels(Target& target)
{
    ID3D10Texture2D* source = static_cast<VeD3D10GPUTexture2DArray*>(target.texture.get())->GetD3D10Texture();
    ID3D10Texture2D* staging = StagingCopy(target.device, source);
    std::vector<uint8_t> out(64 * 64 * 4, 0);
    if (!staging)
        return out;
    D3D10_MAPPED_TEXTURE2D mapped = {};
    EXPECT_EQ(S_OK, staging->Map(0, D3D10_MAP_READ, 0, &mapped));
    for (int y = 0; y < 64; ++y)
        memcpy(&out[y * 256], (const uint8_t*)mapped.pData + y * mapped.RowPitch, 256);
    staging->Unmap(0);
    staging->Release();
    return out;
}

// Where the lit pixels lie, and the colour of the first.
struct Coverage
{
    int count = 0;
    int minX = 64, maxX = -1, minY = 64, maxY = -1;
    std::vector<uint8_t> colour;
};

Coverage Lit(const std::vector<uint8_t>& pixels)
{
    Coverage c;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const uint8_t* p = &pixels[(y * 64 + x) * 4];
            if (!(p[0] | p[1] | p[2] | p[3]))
                continue;
            if (c.count++ == 0)
                c.colour.assign(p, p + 4);
            c.minX = std::min(c.minX, x);
            c.maxX = std::max(c.maxX, x);
            c.minY = std::min(c.minY, y);
            c.maxY = std::max(c.maxY, y);
        }
    return c;
}

std::vector<float> Floats(VeEffect& effect, const char* parameter, size_t count)
{
    std::vector<float> out(count, -99.0f);
    VeEffectParameter* p = effect.GetParameter(parameter);
    EXPECT_NE(p, nullptr) << parameter;
    if (p)
        memcpy(out.data(), p->GetValuePtr(), count * 4);
    return out;
}

class LightVisualizerTest : public D3D10EffectTest
{
protected:
    void SetUp() override
    {
        D3D10EffectTest::SetUp();
        velko_test::WriteGlobalEffects(dir, velko_test::kFlatOverrideEffect);
        // The camera at the origin looking down -z, 90 degrees, as the
        // figures' view-projection.
        cameras = VeCameraManager::GetPtr();
        cameras->Initialize();
        cameras->SetActiveCamera(cameras->CreateCamera("Eye"));
    }
    void TearDown() override
    {
        VeD3D10Device::SetShaders(nullptr, nullptr, nullptr);
        VeCameraManager::ShutDown();
        D3D10EffectTest::TearDown();
    }

    // The effect manager with the visualizer's effect on its search path,
    // or without it.
    void Start(bool withVisualizerEffect = true)
    {
        std::vector<std::string> paths;
        if (withVisualizerEffect)
            paths.push_back(VELKO_DEMO_EFFECTS);
        velko_test::StartEffectManager(dir, paths);
    }

    // The visualizer's effect as the effect manager holds it.
    VeEffectPtr VisualizerEffect() { return VeEffectManager::GetRef()->LoadEffect("Global/gLightVisualizer.vefx"); }

    // Draws the light into a cleared target with the call log on; the pixels.
    std::vector<uint8_t> Draw(const VeLightVisualizer& visualizer, const VeLight* light)
    {
        Target target(manager, Device());
        target.Clear();
        StartCallLog();
        visualizer.DrawLight(light);
        VeD3D10Hooks::SetCallLogging(false);
        return ReadPixels(target);
    }

    velko_test::TempDir dir;
    VeCameraManager* cameras = nullptr;
};

TEST_F(LightVisualizerTest, PointAndSpotLightsAreDrawnAsLines)
{
    Start();
    LogCapture log;
    VeLightVisualizer visualizer;
    EXPECT_FALSE(log.Has("", VE_LOG_ERROR)) << (log.lines.empty() ? "" : log.lines[0].first);

    // Five units ahead: the unit spokes reach 0.2 of the half-width, 6.4
    // pixels, around the centre.
    VePointLight point("P");
    point.SetPosition(VePoint3(0, 0, -5));
    point.SetColor(VeVector4(1, 1, 0, 1));
    point.SetIntensity(0.5f);
    Coverage star = Lit(Draw(visualizer, &point));
    std::vector<std::string> draws = Calls("ID3D10Device::DrawIndexed");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0], "ID3D10Device::DrawIndexed(62, 0, 0)");
    EXPECT_EQ(Calls("ID3D10Device::IASetPrimitiveTopology").back(),
              "ID3D10Device::IASetPrimitiveTopology(" + std::to_string(D3D10_PRIMITIVE_TOPOLOGY_LINELIST) + ")");
    EXPECT_GT(star.count, 20);
    EXPECT_GE(star.minX, 24);
    EXPECT_LE(star.maxX, 39);
    EXPECT_GE(star.minY, 24);
    EXPECT_LE(star.maxY, 39);
    EXPECT_LE(star.minY, 27);
    EXPECT_GE(star.maxY, 36);
    velko_test::ExpectColour(star.colour, 128, 128, 0, 128);
    VeEffectPtr effect = VisualizerEffect();
    EXPECT_EQ(Floats(*effect, "cColor", 4), (std::vector<float>{0.5f, 0.5f, 0, 0.5f}));
    EXPECT_EQ(Floats(*effect, "vLightPos", 4), (std::vector<float>{0, 0, -5, 1}));

    // A spot light ten units ahead looking back at the eye, cone 60, from
    // near 1 to far 5: its far ring, 5 from the eye, has a radius of
    // 5 tan 30 = 2.89, 0.58 of the half-width, 18.5 pixels.
    VeSpotLight spot("S");
    spot.SetPosition(VePoint3(0, 0, -10));
    spot.SetDirection(VeVector3(0, 0, 1));
    spot.SetConeAngle(60);
    spot.SetFarPlaneDistance(5);
    spot.SetColor(VeVector4(0, 1, 1, 1));
    Coverage cone = Lit(Draw(visualizer, &spot));
    draws = Calls("ID3D10Device::DrawIndexed");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0], "ID3D10Device::DrawIndexed(140, 0, 0)");
    EXPECT_GT(cone.count, 60);
    EXPECT_NEAR(cone.minX, 32 - 18.5, 2);
    EXPECT_NEAR(cone.maxX, 32 + 18.5, 2);
    EXPECT_NEAR(cone.minY, 32 - 18.5, 2);
    EXPECT_NEAR(cone.maxY, 32 + 18.5, 2);
    velko_test::ExpectColour(cone.colour, 0, 255, 255, 255);

    // The parameters of the spot light's draw.
    EXPECT_EQ(Floats(*effect, "cColor", 4), (std::vector<float>{0, 1, 1, 1}));
    EXPECT_EQ(Floats(*effect, "vZeroNearFarPlane", 4), (std::vector<float>{0, 1, 5, 0}));
    // A turn of 30 degrees about +x takes (0, 0, -1) to (0, 0.5, -0.866).
    VeMatrix4 rotation;
    rotation.SetFromArray(Floats(*effect, "mConeAngleRot", 16).data());
    ExpectNear3(rotation * VeVector3(0, 0, -1), VeVector3(0, 0.5f, -0.8660254f));
    ExpectNear3(rotation * VeVector3(1, 0, 0), VeVector3(1, 0, 0));
    VeMatrix4 viewToWorld;
    viewToWorld.SetFromArray(Floats(*effect, "mLightViewToWorld", 16).data());
    velko_test::ExpectMatrixNear(viewToWorld, spot.GetViewMatrix().Inverse(), 1e-5f);
    effect = VeEffectPtr();

    // Lights that are not drawn.
    VeDirectionalLight sun("D");
    VePointLight hidden("H");
    hidden.SetPosition(VePoint3(0, 0, -5));
    hidden.SetVisible(false);
    for (const VeLight* light : {(const VeLight*)&sun, (const VeLight*)&hidden, (const VeLight*)nullptr})
    {
        EXPECT_EQ(Lit(Draw(visualizer, light)).count, 0);
        EXPECT_TRUE(Calls("ID3D10Device::DrawIndexed").empty());
    }
}

TEST_F(LightVisualizerTest, FiguresKeepTheirTechniquesUnderAnOverride)
{
    // The second case: an effect without the spot technique, found first.
    for (bool withSpotTechnique : {true, false})
    {
        SCOPED_TRACE(withSpotTechnique);
        if (!withSpotTechnique)
        {
            VeEffectManager::ShutDown();
            cameras->Initialize();
            std::ifstream file(VELKO_DEMO_EFFECTS "Global/gLightVisualizer.vefx", std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            const size_t at = text.find("Technique RenderSpotLight");
            ASSERT_NE(at, std::string::npos);
            text.replace(at, strlen("Technique RenderSpotLight"), "Technique RenderNoSpotLight");
            velko_test::WriteBytes(dir / "Global/gLightVisualizer.vefx", text);
        }
        Start();
        VeEffectManager* effects = VeEffectManager::GetRef();
        effects->SetOverrideTechnique("Flat");
        ASSERT_TRUE(effects->IsOverrideInForce());
        {
            VeLightVisualizer visualizer;
            VePointLight point("P");
            point.SetPosition(VePoint3(0, 0, -5));
            point.SetColor(VeVector4(1, 0, 0, 1));
            velko_test::ExpectColour(Lit(Draw(visualizer, &point)).colour, 255, 0, 0, 255);
            EXPECT_TRUE(effects->IsOverrideInForce());

            VeSpotLight spot("S");
            spot.SetPosition(VePoint3(0, 0, -10));
            spot.SetDirection(VeVector3(0, 0, 1));
            spot.SetColor(VeVector4(0, 1, 0, 1));
            LogCapture log;
            Coverage cone = Lit(Draw(visualizer, &spot));
            if (withSpotTechnique)
                velko_test::ExpectColour(cone.colour, 0, 255, 0, 255);
            else
            {
                EXPECT_EQ(cone.count, 0);
                EXPECT_TRUE(Calls("ID3D10Device::DrawIndexed").empty());
            }
            // Held off during the draw, in force again afterwards, also
            // when the technique could not begin.
            EXPECT_TRUE(effects->IsOverrideInForce());
            // One disable of the caller's own is still counted once.
            effects->ForceDisableOverrideTechniques(true);
            visualizer.DrawLight(&spot);
            EXPECT_TRUE(effects->AreOverrideTechniquesDisabled());
            effects->ForceDisableOverrideTechniques(false);
            EXPECT_TRUE(effects->IsOverrideInForce());
        }
    }
}

TEST_F(LightVisualizerTest, SharedResourcesLiveWithTheLastVisualizer)
{
    Start();
    const uint32_t vbs = Stats().GetValue(VE_STAT_VBCOUNT), ibs = Stats().GetValue(VE_STAT_IBCOUNT);
    std::unique_ptr<VeLightVisualizer> first(new VeLightVisualizer);
    EXPECT_EQ(Stats().GetValue(VE_STAT_VBCOUNT), vbs + 2);
    EXPECT_EQ(Stats().GetValue(VE_STAT_IBCOUNT), ibs + 2);
    EXPECT_EQ(Stats().GetValue(VE_STAT_VBSIZE) >= (71 + 33) * 12u, true);
    VeEffect* effect = VisualizerEffect().get();

    std::unique_ptr<VeLightVisualizer> second(new VeLightVisualizer);
    EXPECT_EQ(VeLightVisualizer::GetInstanceCount(), 2u);
    EXPECT_EQ(Stats().GetValue(VE_STAT_VBCOUNT), vbs + 2);
    EXPECT_EQ(VisualizerEffect().get(), effect);
    first.reset();
    EXPECT_EQ(Stats().GetValue(VE_STAT_VBCOUNT), vbs + 2);
    EXPECT_EQ(Stats().GetValue(VE_STAT_IBCOUNT), ibs + 2);
    second.reset();
    EXPECT_EQ(VeLightVisualizer::GetInstanceCount(), 0u);
    EXPECT_EQ(Stats().GetValue(VE_STAT_VBCOUNT), vbs);
    EXPECT_EQ(Stats().GetValue(VE_STAT_IBCOUNT), ibs);

    // Nothing of the visualizer is left for the effect manager to report.
    LogCapture log;
    VeEffectManager::ShutDown();
    EXPECT_FALSE(log.Has("Dangling effect reference")) << log.lines.front().first;
}

TEST_F(LightVisualizerTest, WithoutTheEffectNothingIsDrawn)
{
    Start(false);
    LogCapture log;
    VeLightVisualizer visualizer;
    EXPECT_TRUE(log.Has("gLightVisualizer.vefx", VE_LOG_ERROR));
    VePointLight point("P");
    point.SetPosition(VePoint3(0, 0, -5));
    VeSpotLight spot("S");
    spot.SetPosition(VePoint3(0, 0, -10));
    spot.SetDirection(VeVector3(0, 0, 1));
    for (const VeLight* light : {(const VeLight*)&point, (const VeLight*)&spot})
    {
        EXPECT_EQ(Lit(Draw(visualizer, light)).count, 0);
        EXPECT_TRUE(Calls("ID3D10Device::DrawIndexed").empty());
    }
    EXPECT_FALSE(VeEffectManager::GetRef()->AreOverrideTechniquesDisabled());
}

} // namespace
