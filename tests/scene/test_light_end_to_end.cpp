// Light app-updates end to end on the layer's windowless device: an effect
// file whose parameters name light app-updates in their annotations, as an
// effect author writes them, drawn for two objects with different lights in
// one frame; the pixels show the values the pass received.
#include "EffectManager/VeEffectManager.h"
#include "scene/VeLight.h"
#include "scene/VeLightManager.h"
#include "scene/VeLightUpdateHandler.h"
#include "scene/VeObjectLightTable.h"
#include "scene/VeObjectManager.h"
#include "tests/EffectManager/d3d10_draw_support.h"
#include "tests/EffectManager/d3d10_effect_fixture.h"
#include "tests/EffectManager/effect_start_support.h"
#include "tests/graphics/log_capture.h"
#include "tests/scene/light_test_support.h"
#include "tests/scene/object_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using velko_test::ExpectColour;
using velko_test::Target;

const char* kLitEffect =
    "Stream Geometry { float3 POSITION }\n"
    "StreamMap Input { Geometry }\n"
    "Vector cKeyLight <AppUpdate = \"LightColor\", Name = \"Key\">\n"
    "Vector cObjectLights[2] <AppUpdate = \"LightColor\">\n"
    "Int nObjectLights <AppUpdate = \"NumLights\">\n"
    "Technique Lit { Pass P {\n"
    "  StreamMap = Input\n"
    "  CullMode = NONE\n"
    "  VertexShader(HLSL)\n"
    "    float4 main(float3 p : POSITION) : SV_Position { return float4(p, 1.0f); }\n"
    "  EndVertexShader\n"
    "  PixelShader(HLSL)\n"
    "    cbuffer Lights\n"
    "    {\n"
    "        float4 cKeyLight;\n"
    "        float4 cObjectLights[2];\n"
    "        int nObjectLights;\n"
    "    };\n"
    "    float4 main() : SV_Target\n"
    "    {\n"
    "        return float4(cObjectLights[0].r, cObjectLights[1].g, cKeyLight.b, nObjectLights * 0.25f);\n"
    "    }\n"
    "  EndPixelShader\n"
    "} }\n";

// Two triangles: the left half of the target's top and the right half's.
const std::vector<float> kTriangles = {-1, -1, 0.5f, -1, 1, 0.5f, 0, 1, 0.5f,
                                       1, -1, 0.5f, 1, 1, 0.5f, 0, 1, 0.5f};

class LightEndToEnd : public D3D10EffectTest
{
protected:
    void SetUp() override
    {
        D3D10EffectTest::SetUp();
        velko_test::WriteGlobalEffects(dir, velko_test::kFlatOverrideEffect);
        velko_test::WriteBytes(dir / "lit.vefx", kLitEffect);
        // The factory is registered before any effect is loaded, as the
        // engine does.
        factory.RegisterAppUpdates();
        VeEffectManager* em = velko_test::StartEffectManager(dir);
        LogCapture log;
        effect = em->LoadEffect("lit.vefx");
        ASSERT_TRUE(effect.IsValid());
        EXPECT_FALSE(log.Has("", VE_LOG_ERROR)) << (log.lines.empty() ? "" : log.lines[0].first);
        EXPECT_FALSE(log.Has("Don't know how to handle AppUpdate"));

        VeMemoryBuffer* data = VeMemoryBuffer::Allocate(int(kTriangles.size() * 4));
        memcpy(data->GetData(), kTriangles.data(), kTriangles.size() * 4);
        vb = manager->CreateResourceVertex(VeGPUResource::GPU_RESOURCE_STATIC, 12, 6,
                                           VeCountedPtr<VeMemoryBuffer>(data), VeGPUResource::BIND_VERTEX_BUFFER);
        ASSERT_TRUE(effect->BindVertexBuffer("Geometry", vb.get(), 0));
    }
    void TearDown() override
    {
        VeObjectManager::GetPtr()->SetCurrentObject(nullptr);
        effect = VeEffectPtr();
        vb = VeCountedPtr<VeGPUVertexBuffer>();
        VeD3D10Device::SetShaders(nullptr, nullptr, nullptr);
        VeLightManager::ShutDown();
        D3D10EffectTest::TearDown();
        VeObjectManager::ShutDown();
    }

    // Applies the pass with object current and draws triangle 0 or 1.
    void DrawFor(velko_test::TestObject& object, uint32_t triangle)
    {
        VeObjectManager::GetPtr()->SetCurrentObject(&object);
        uint32_t passes = 0;
        ASSERT_TRUE(effect->Begin("Lit", &passes));
        for (uint32_t i = 0; i < passes; ++i)
        {
            EXPECT_TRUE(effect->BeginPass(i));
            VeRenderManager::GetRef()->DrawNonIndexed(VeRenderManager::TRIANGLE_LIST, 3, 3 * triangle);
            effect->EndPass();
        }
        effect->End();
        VeObjectManager::GetPtr()->SetCurrentObject(nullptr);
    }

    velko_test::TempDir dir;
    VeObjectLightTable table;
    VeLightUpdateHandlerFactory factory{&table};
    VeEffectPtr effect;
    VeCountedPtr<VeGPUVertexBuffer> vb;
};

TEST_F(LightEndToEnd, EachObjectIsDrawnWithItsOwnLights)
{
    VeLightManager& lights = VeLightManager::GetRef();
    VePointLight* red = lights.CreatePointLight("Red");
    red->SetColor(VeVector4(1, 0, 0, 1));
    VePointLight* green = lights.CreatePointLight("Green");
    green->SetColor(VeVector4(0, 1, 0, 1));
    green->SetIntensity(0.5f);
    VeSpotLight* key = lights.CreateSpotLight("Key");
    key->SetColor(VeVector4(0, 0, 1, 1));
    key->SetIntensity(0.75f);

    velko_test::TestObject left("Left"), right("Right");
    table.AddActiveLightToObject(&left, red);
    table.AddActiveLightToObject(&left, green);
    table.AddActiveLightToObject(&right, green);

    Target target(manager, Device());
    target.Clear();
    DrawFor(left, 0);
    DrawFor(right, 1);
    // Left: red first, green (at half intensity) second, two lights.
    ExpectColour(target.Pixel(8, 8), 255, 128, 191, 128);
    // Right: green first, nothing second, one light.
    ExpectColour(target.Pixel(56, 8), 0, 0, 191, 64);
    // Below both triangles nothing is drawn.
    ExpectColour(target.Pixel(8, 60), 0, 0, 0, 0);

    // The next frame's lists: the table cleared, the right object lit red.
    table.Clear();
    table.AddActiveLightToObject(&right, red);
    target.Clear();
    DrawFor(left, 0);
    DrawFor(right, 1);
    ExpectColour(target.Pixel(8, 8), 0, 0, 191, 0);
    ExpectColour(target.Pixel(56, 8), 255, 0, 191, 64);
}

} // namespace
