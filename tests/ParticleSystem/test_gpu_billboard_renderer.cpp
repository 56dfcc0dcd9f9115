// The GPU billboard renderer on the Direct3D 10 device with effects loaded
// for real: refusals, point draws per pass and parameter uploads.

#include "particle_system_support.h"

#include "EffectManager/VeEffectParameter.h"
#include "ParticleSystem/VeGPUBillboardParticleRenderer.h"
#include "ParticleSystem/VeParameter.h"
#include "ParticleSystem/VeParticleSystem.h"
#include "graphics/VeGPUResourceManager.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"
#include "scene/VeKeyframeCurve.h"
#include "tests/graphics/log_capture.h"

namespace {

// Draws a 64-vertex buffer through the billboard renderer and judges each draw by its return
// value, the errors it logs and the device calls recorded since StartCallLog. The refusal test
// supplies what a draw needs one piece at a time, so each refusal is met while later requirements
// are still unmet. The drawing test puts the renderer into a particle system, whose time drives an
// effect parameter.
typedef VeGPUBillboardParticleRenderer R;

// One vertex of the stream is 12 + 16 = 28 bytes, the stride of the fixture's buffer. gSize starts
// at 7 so that an uploaded value can be told from the default.
const char* const kPointEffect = "Float gSize(7)\n"
                                 "Stream particles { float3 PsPosition, float4 PsColor }\n"
                                 "Technique Billboard { Pass P { } }\n"
                                 "Technique Twice { Pass A { } Pass B { } }\n";
// Has a Billboard technique like the point effect, so a draw gets past the technique lookup and
// stops only at binding the vertex buffer.
const char* const kNoStreamEffect = "Technique Billboard { Pass P { } }\n";

class GpuBillboardRendererTest : public velko_test::ParticleEffectTest
{
protected:
    void SetUp() override
    {
        velko_test::ParticleEffectTest::SetUp();
        vb = VeGPUResourceManager::GetRef()->CreateResourceVertex(VeGPUResource::GPU_RESOURCE_DYNAMIC, 28, 64,
                                                                  VeCountedPtr<VeMemoryBuffer>());
        ASSERT_TRUE(vb.IsValid());
    }
    void TearDown() override
    {
        // The fixture's members outlive TearDown, so the buffer is released here, before the base
        // class takes down its part.
        vb = VeGPUVertexBufferPtr();
        VeCameraManager::ShutDown();
        velko_test::ParticleEffectTest::TearDown();
    }
    void ActivateCamera()
    {
        VeCamera* camera = VeCameraManager::GetRef().CreateCamera("view");
        VeCameraManager::GetRef().SetActiveCamera(camera);
    }
    VeGPUVertexBufferPtr vb;
};

}  // namespace

TEST_F(GpuBillboardRendererTest, Refusals)
{
    LogCapture log;
    R renderer;
    EXPECT_FALSE(renderer.Draw(vb, 4)) << "no effect, not initialised";
    renderer.SetEffect(Load("points.vefx", kPointEffect));
    EXPECT_FALSE(renderer.Draw(vb, 4)) << "not initialised";
    EXPECT_EQ(log.Count("ERROR: Unable to draw particle system.\n", VE_LOG_ERROR), 2u);
    EXPECT_TRUE(renderer.Initialize(64));
    EXPECT_EQ(renderer.GetMaxParticles(), 64u);
    EXPECT_FALSE(renderer.Draw(VeGPUVertexBufferPtr(), 4));
    EXPECT_EQ(log.Count("ERROR: Unable to draw particle system.\n", VE_LOG_ERROR), 3u);

    StartCallLog();
    // No camera is active yet, and the camera error is still counted only once further down, so a
    // zero count returns before the camera is looked for.
    EXPECT_TRUE(renderer.Draw(vb, 0)) << "count 0 draws nothing";
    EXPECT_TRUE(Calls("ID3D10Device::Draw").empty());
    EXPECT_FALSE(renderer.Draw(VeString("Missing"), vb, 4));
    EXPECT_EQ(log.Count("Invalid technique. Unable to render particle system\n", VE_LOG_ERROR), 1u);
    EXPECT_FALSE(renderer.Draw(vb, 4));
    EXPECT_EQ(log.Count("No camera set!  You must call OM:SetCurrentCamera before drawing!", VE_LOG_ERROR), 1u);

    // Without a "particles" stream: the bind fails and the technique is
    // ended, so the next draw begins again.
    ActivateCamera();
    R bare;
    bare.SetEffect(Load("bare.vefx", kNoStreamEffect));
    bare.Initialize(4);
    EXPECT_FALSE(bare.Draw(vb, 4));
    EXPECT_FALSE(bare.Draw(vb, 4));
    EXPECT_EQ(log.Count("Unable to bind vertex buffer!\n", VE_LOG_ERROR), 2u);
    EXPECT_EQ(log.Count("VeEffect::Begin failed", VE_LOG_ERROR), 0u);
    // The call log has run since before the zero-count draw, so this also covers the refusals in
    // between.
    EXPECT_TRUE(Calls("ID3D10Device::Draw").empty());
}

TEST_F(GpuBillboardRendererTest, PointsPerPassAndParameters)
{
    ActivateCamera();
    R* renderer = new R;
    VeParticleSystem system("Sparks", 3, nullptr, renderer);
    VeEffectPtr effect = Load("points.vefx", kPointEffect);
    renderer->SetEffect(effect);
    renderer->Initialize(64);
    // gSize follows the curve at the system's time.
    VeParameter* size = new VeParameter(VeParameter::KeyFrame);
    // The keys (0, 0) and (10, 10) make the value equal to the time, so time 2.5 must give gSize
    // 2.5 and not the default 7.
    VeKeyframeCurve* curve = new VeKeyframeCurve(VeAnimationCurve::FLOAT);
    const float keys[2][2] = {{0, 0}, {10, 10}};
    for (const auto& key : keys)
        curve->AddKey(key[0], &key[1]);
    ASSERT_TRUE(size->AddKeyframeChannel(VeCountedPtr<VeAnimationCurve>(curve)));
    ASSERT_TRUE(renderer->AddEffectParameter("gSize", size));
    system.UpdateObject(2.5);

    StartCallLog();
    EXPECT_TRUE(renderer->Draw(vb, 48));
    EXPECT_EQ(Calls("ID3D10Device::Draw"), (std::vector<std::string>{"ID3D10Device::Draw(48, 0)"}));
    EXPECT_EQ(Calls("ID3D10Device::IASetPrimitiveTopology").back(),
              "ID3D10Device::IASetPrimitiveTopology(" + std::to_string(D3D10_PRIMITIVE_TOPOLOGY_POINTLIST) + ")");
    EXPECT_EQ(*(const float*)effect->GetParameter("gSize")->GetValuePtr(), 2.5f);

    StartCallLog();
    const VeString properties[] = {"None"};
    EXPECT_TRUE(renderer->Draw(VeString("Twice"), vb, 10));
    // One draw for pass A and one for pass B. The log is not restarted before the next draw, so
    // the count staying at 2 shows that it issued nothing.
    EXPECT_EQ(Calls("ID3D10Device::Draw").size(), 2u);
    EXPECT_TRUE(renderer->Draw(1, properties, vb, 10)) << "no technique carries the property: nothing drawn";
    EXPECT_EQ(Calls("ID3D10Device::Draw").size(), 2u);
}
