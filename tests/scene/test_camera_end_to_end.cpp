// Camera app-updates end to end on the layer's windowless device: an effect
// file loaded by the effect manager after the camera manager's start, whose
// vertex shader places a world-space triangle with the view-projection matrix
// that the camera app-update writes, as an effect author writes it.
#include "EffectManager/VeEffectManager.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"
#include "tests/EffectManager/d3d10_draw_support.h"
#include "tests/EffectManager/d3d10_effect_fixture.h"
#include "tests/EffectManager/effect_start_support.h"
#include "tests/graphics/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using velko_test::ExpectColour;
using velko_test::Target;

const char* kCameraEffect =
    "Stream Geometry { float3 POSITION }\n"
    "StreamMap Input { Geometry }\n"
    "Matrix mViewProj <AppUpdate = \"ViewProjMatrix\">\n"
    "Matrix mSideViewProj <AppUpdate = \"ViewProjMatrix\", CameraName = \"Side\">\n"
    "Technique Active { Pass P {\n"
    "  StreamMap = Input\n"
    "  VertexShader(HLSL)\n"
    "    cbuffer Camera { float4x4 mViewProj; };\n"
    "    float4 main(float3 p : POSITION) : SV_Position { return mul(mViewProj, float4(p, 1.0f)); }\n"
    "  EndVertexShader\n"
    "  PixelShader(HLSL) float4 main() : SV_Target { return float4(1, 0, 0, 1); } EndPixelShader\n"
    "} }\n"
    "Technique Side { Pass P {\n"
    "  StreamMap = Input\n"
    "  VertexShader(HLSL)\n"
    "    cbuffer Camera { float4x4 mSideViewProj; };\n"
    "    float4 main(float3 p : POSITION) : SV_Position { return mul(mSideViewProj, float4(p, 1.0f)); }\n"
    "  EndVertexShader\n"
    "  PixelShader(HLSL) float4 main() : SV_Target { return float4(0, 1, 0, 1); } EndPixelShader\n"
    "} }\n";

const char* kOverrides =
    "Technique Flat { Pass P {\n"
    "  PixelShader(HLSL) float4 main() : SV_Target { return float4(0, 0, 1, 1); } EndPixelShader\n"
    "} }\n";

// The cameras stand at (-1, 0, 2), the triangle five units in front of
// them and right of the view axis: x from 1 to 3 from the axis at depth 5
// is clip x 0.2 to 0.6 for a 90-degree view, so it covers pixel (45, 32) of
// 64 x 64 and not its mirror (19, 32).
const VePoint3 kEye(-1, 0, 2);
const std::vector<float> kWorldTriangle = {0, -1, -3, 2, -1, -3, 1, 1, -3};

class CameraEndToEnd : public D3D10EffectTest
{
protected:
    void SetUp() override
    {
        D3D10EffectTest::SetUp();
        velko_test::WriteGlobalEffects(dir, kOverrides);
        velko_test::WriteBytes(dir / "camera.vefx", kCameraEffect);
        cameras = VeCameraManager::GetPtr();
        cameras->Initialize();
        VeEffectManager* em = velko_test::StartEffectManager(dir);
        LogCapture log;
        effect = em->LoadEffect("camera.vefx");
        ASSERT_TRUE(effect.IsValid());
        EXPECT_FALSE(log.Has("", VE_LOG_ERROR));

        VeMemoryBuffer* data = VeMemoryBuffer::Allocate(int(kWorldTriangle.size() * 4));
        memcpy(data->GetData(), kWorldTriangle.data(), kWorldTriangle.size() * 4);
        vb = manager->CreateResourceVertex(VeGPUResource::GPU_RESOURCE_STATIC, 12, 3,
                                           VeCountedPtr<VeMemoryBuffer>(data), VeGPUResource::BIND_VERTEX_BUFFER);
        ASSERT_TRUE(effect->BindVertexBuffer("Geometry", vb.get(), 0));

        front = cameras->CreateCamera("Front");
        away = cameras->CreateCamera("Away");
        side = cameras->CreateCamera("Side");
        for (VeCamera* camera : {front, away, side})
            camera->SetPosition(kEye);
        LookAway(away);
    }
    void TearDown() override
    {
        effect = VeEffectPtr();
        vb = VeCountedPtr<VeGPUVertexBuffer>();
        VeD3D10Device::SetShaders(nullptr, nullptr, nullptr);
        VeCameraManager::ShutDown();
        D3D10EffectTest::TearDown();
    }

    static void LookAway(VeCamera* camera) { camera->SetLookAt(VePoint3(-1, 0, 10), VeVector3(0, 1, 0)); }

    // Draws the technique and tells whether the triangle covers its pixel
    // (and not the mirror pixel).
    bool Drawn(const char* technique)
    {
        Target target(manager, Device());
        target.Clear();
        uint32_t passes = 0;
        EXPECT_TRUE(effect->Begin(technique, &passes));
        for (uint32_t i = 0; i < passes; ++i)
        {
            effect->BeginPass(i);
            velko_test::Draw(3);
            effect->EndPass();
        }
        effect->End();
        const std::vector<uint8_t> mirror = target.Pixel(19, 32);
        EXPECT_EQ(mirror, std::vector<uint8_t>(4, 0)) << technique;
        const std::vector<uint8_t> pixel = target.Pixel(45, 32);
        return pixel.size() == 4 && pixel[3] == 255;
    }

    velko_test::TempDir dir;
    VeCameraManager* cameras = nullptr;
    VeEffectPtr effect;
    VeCountedPtr<VeGPUVertexBuffer> vb;
    VeCamera* front = nullptr;
    VeCamera* away = nullptr;
    VeCamera* side = nullptr;
};

TEST_F(CameraEndToEnd, TheActiveCameraPlacesTheTriangle)
{
    cameras->SetActiveCamera(front);
    EXPECT_TRUE(Drawn("Active"));
    cameras->SetActiveCamera(away);
    EXPECT_FALSE(Drawn("Active"));
    cameras->SetActiveCamera(front);
    EXPECT_TRUE(Drawn("Active"));
}

TEST_F(CameraEndToEnd, ANamedCameraIsFollowedWhateverCameraIsActive)
{
    cameras->SetActiveCamera(away);
    EXPECT_TRUE(Drawn("Side"));
    LookAway(side);
    cameras->SetActiveCamera(front);
    EXPECT_FALSE(Drawn("Side"));
    EXPECT_TRUE(Drawn("Active"));
}

TEST_F(CameraEndToEnd, NoActiveCameraFailsEveryApply)
{
    cameras->SetActiveCamera(nullptr);
    LogCapture log;
    Drawn("Active");
    Drawn("Active");
    EXPECT_EQ(log.Count("Trying to do a camera specific app-update with no camera set!", VE_LOG_ERROR), 2u);
    // A named camera needs no active one.
    log.Clear();
    EXPECT_TRUE(Drawn("Side"));
    EXPECT_TRUE(log.lines.empty());
}

} // namespace
