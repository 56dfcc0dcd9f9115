// The GPU billboard simulator on the Direct3D 10 device with effects loaded
// for real: the count-texture side, the passes of each step with their
// values, the random texture, the shared count texture and the fill ratio.

#include "particle_system_support.h"
#include "billboard_effect.h"

#include <cmath>

#include <windows.h>

#include "EffectManager/VeEffectParameter.h"
#include "ParticleSystem/VeDomainEmitter.h"
#include "ParticleSystem/VeGPUBillboardParticleRenderer.h"
#include "ParticleSystem/VeGPUBillboardParticleSimulator.h"
#include "ParticleSystem/VeParticleActions.h"
#include "ParticleSystem/VeParticleSystem.h"
#include "ParticleSystem/VeTransform.h"
#include "graphics/D3D10/VeD3D10GPUTexture.h"
#include "graphics/VeRenderManager.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"
#include "tests/EffectManager/d3d10_draw_support.h"
#include "tests/ParticleSystem/particle_records.h"
#include "tests/graphics/d3d10_staging_copy.h"
#include "tests/graphics/log_capture.h"

namespace {

// Steps the GPU simulator with small effects written for the purpose and checks it from outside:
// by the values left in the effect's parameters, the recorded device calls, and buffers, textures
// and pixels read back. A simulator gets its capacity and effect first, then Initialize, then
// Update with absolute times. The first Update runs RunUp alone, later ones run Count and then
// UpdatePosition, and each swaps the two vertex buffers. The active camera and the clock override
// are global, so TearDown resets both.
typedef VeGPUBillboardParticleSimulator G;
typedef VeParticleSimulator S;

// The passes are empty, so tests with this effect look at which draws are issued and what lands in
// the parameters. Spray_Accel and Em_Transform match an action named Spray and an emitter named
// Em; renaming either side breaks the link.
const char* const kStepEffect =
    "Float dt(0)\nFloat seed(0)\nFloat ratioFull(0)\nFloat extraSpace(0)\nFloat nParticles(0)\n"
    "Float cTexWidth(0)\nFloat cTexHeight(0)\nFloat time(0)\nMatrix mVP()\n"
    "Vector Spray_Accel(0, 0, 0, 0)\nMatrix Em_Transform()\nTexture2D randTex <>\n"
    "Stream particles { float3 PsPosition, float4 PsColor }\n"
    "Stream particles_out { float3 PsPosition, float4 PsColor }\n"
    "Technique RunUp { Pass P { } }\nTechnique Count { Pass P { } }\nTechnique UpdatePosition { Pass P { } }\n";
// The same without "time" and without a "Count" technique.
const char* const kNoCountEffect = "Float dt(0)\nStream particles { float3 PsPosition, float4 PsColor }\n"
                                   "Technique RunUp { Pass P { } }\nTechnique UpdatePosition { Pass P { } }\n";
// Extra is a float4, 16 bytes on top of the 92-byte record that the step effect yields: 92 + 16 =
// 108, the size in the refusal the test expects.
const char* const kExtraEffect = "Stream particles { float3 PsPosition, float4 Extra }\n"
                                 "Technique RunUp { Pass P { } }\n";
// The Count technique draws every fourth slot into its own texel of the
// S x S region, green 1: the fill ratio is a quarter of the slots over S².
const char* const kCountingEffect =
    "Float cTexWidth(0)\nFloat nParticles(0)\n"
    "Stream particles { float3 PsPosition, float4 PsColor }\n"
    "StreamMap Input { particles }\n"
    "Technique RunUp { Pass P { } }\nTechnique UpdatePosition { Pass P { } }\n"
    "Technique Count { Pass P {\n"
    "  StreamMap = Input\n"
    "  VertexShader(HLSL) cbuffer C { float cTexWidth; float nParticles; };\n"
    "  struct O { float4 p : SV_Position; float4 c : COLOR0; };\n"
    "  O main(float3 p : PsPosition, float4 c : PsColor, uint id : SV_VertexID) {\n"
    "    O o; float x = (id % (uint)cTexWidth) + 0.5; float y = (id / (uint)cTexWidth) + 0.5;\n"
    "    o.p = float4(x / cTexWidth * 2 - 1, 1 - y / cTexWidth * 2, 0.5, 1);\n"
    "    o.c = float4(0, id % 4 == 0 ? 1 : 0, 0, 1); return o; } EndVertexShader\n"
    "  PixelShader(HLSL) float4 main(float4 p : SV_Position, float4 c : COLOR0) : SV_Target { return c; } "
    "EndPixelShader\n"
    "} }\n";

// RunUp writes each slot's index into its position; UpdatePosition moves
// every particle by dt along x. Both stream their points out through a point
// geometry shader.
const char* const kStreamOutEffect =
    "Float dt(0)\n"
    "Stream particles { float3 PsPosition, float4 PsColor }\n"
    "Stream particles_out { float3 PsPosition, float4 PsColor }\n"
    "StreamMap Input { particles }\nStreamMap Output { particles_out }\n"
    "Technique RunUp { Pass P {\n"
    "  StreamMap = Input StreamOutMap = Output\n"
    "  VertexShader(HLSL) struct V { float3 p : PsPosition; float4 c : PsColor; };\n"
    "  V main(float3 p : PsPosition, float4 c : PsColor, uint id : SV_VertexID) {\n"
    "    V v; v.p = float3(id, 0, 0); v.c = float4(1, 1, 1, 1); return v; } EndVertexShader\n"
    "  GeometryShader(HLSL) struct V { float3 p : PsPosition; float4 c : PsColor; };\n"
    "  [maxvertexcount(1)] void main(point V i[1], inout PointStream<V> s) { s.Append(i[0]); } "
    "EndGeometryShader\n"
    "} }\n"
    "Technique UpdatePosition { Pass P {\n"
    "  StreamMap = Input StreamOutMap = Output\n"
    "  VertexShader(HLSL) cbuffer C { float dt; };\n"
    "  struct V { float3 p : PsPosition; float4 c : PsColor; };\n"
    "  V main(V i) { i.p.x += dt; return i; } EndVertexShader\n"
    "  GeometryShader(HLSL) struct V { float3 p : PsPosition; float4 c : PsColor; };\n"
    "  [maxvertexcount(1)] void main(point V i[1], inout PointStream<V> s) { s.Append(i[0]); } "
    "EndGeometryShader\n"
    "} }\n"
    "Technique Count { Pass P { } }\n";

class GpuSimulatorTest : public velko_test::ParticleEffectTest
{
protected:
    void TearDown() override
    {
        // Done here and not in the test that sets it, so that a failed ASSERT, which leaves the
        // test early, cannot carry the fixed clock into the next one.
        VeWin32ClearTime64Override();
        VeCameraManager::ShutDown();
        velko_test::ParticleEffectTest::TearDown();
    }
    VeCamera* ActivateCamera() { return velko_test::ActivateTestCamera(); }
    // Stops short of Initialize, so a test can see it fail or step the simulator before it. The
    // effect is shared: simulators made from the same one write the same parameters.
    std::unique_ptr<G> Simulator(const VeEffectPtr& effect, uint32_t n)
    {
        std::unique_ptr<G> s(new G(nullptr));
        s->SetMaxParticles(n);
        s->SetEffect(effect);
        return s;
    }
    static float FloatOf(const VeEffectPtr& effect, const char* name)
    {
        return *(const float*)effect->GetParameter(name)->GetValuePtr();
    }
};

}  // namespace

TEST_F(GpuSimulatorTest, CountTextureSide)
{
    LogCapture log;
    VeEffectPtr effect = Load("step.vefx", kStepEffect);
    // The side is the smallest power of two whose square is greater than n, not equal to it: 15
    // fits 4 x 4, but 16 needs 8 x 8. The extra space is the unused share of the square, for n =
    // 16 (64 - 16) / 64 = 0.75.
    const struct
    {
        uint32_t n, side;
        float extraSpace;
    } cases[] = {{15, 4, 1.0f / 16}, {16, 8, 0.75f}, {1000, 32, (1024 - 1000) / 1024.0f}, {262143, 512, 1.0f / 262144}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.n);
        std::unique_ptr<G> s = Simulator(effect, c.n);
        ASSERT_TRUE(s->Initialize());
        EXPECT_TRUE(s->IsReady());
        EXPECT_EQ(s->GetCountTextureSide(), c.side);
        EXPECT_FLOAT_EQ(s->GetExtraSpace(), c.extraSpace);
        EXPECT_EQ(s->GetParticleCount(), c.n);
        EXPECT_EQ(s->GetVertexCapacity(), c.n);
        EXPECT_EQ(s->GetRecordSize(), 92u);
        EXPECT_EQ(s->GetAttributeLayout(S::VELOCITY).offset, 28u + 28u);
        // Holds because the simulator of one case is destroyed before the next is made and the
        // sides grow from case to case; a larger shared texture still alive would be reused and be
        // wider than the side.
        EXPECT_EQ(s->GetCountTexture()->GetWidth(), c.side);
    }
    EXPECT_TRUE(log.lines.empty());
    // One more than the last case: 512 x 512 is exactly 262144, which leaves no texel over, so the
    // side would have to pass 512.
    std::unique_ptr<G> tooMany = Simulator(effect, 262144);
    EXPECT_FALSE(tooMany->Initialize());
    EXPECT_EQ(log.Count("Too many particles!", VE_LOG_ERROR), 1u);
    EXPECT_FALSE(tooMany->IsReady());
    std::unique_ptr<G> extra = Simulator(Load("extra.vefx", kExtraEffect), 10);
    EXPECT_FALSE(extra->Initialize());
    EXPECT_EQ(log.Count("Particle attribute stream does not fit the GPU particle record: 108", VE_LOG_ERROR), 1u);
}

TEST_F(GpuSimulatorTest, StepsRunTheirPassesWithTheirValues)
{
    LogCapture log;
    VeCamera* camera = ActivateCamera();
    VeEffectPtr effect = Load("step.vefx", kStepEffect);
    std::unique_ptr<G> s = Simulator(effect, 20);
    VeConstAccelAction* accel = new VeConstAccelAction;
    accel->SetName("Spray");
    accel->SetAccel(velko_test::NewFixedParameter(0, -9.8f, 0));
    s->AddAction(accel);
    VeDomainEmitter* emitter = new VeDomainEmitter;
    emitter->SetName("Em");
    emitter->SetTransform(VeTransform(VeTransform::World, VeVector3(1, 2, 3), VeVector3(0, 0, 0),
                                      VeVector3(1, 1, 1), VeVector3(0, 0, 0)));
    s->AddEmitter(emitter);

    // A step before Initialize does nothing but say so.
    s->Update(0.5);
    EXPECT_EQ(log.Count("ERROR: Unable to simulate particle system.\n", VE_LOG_ERROR), 1u);
    // A refused step is not counted, so the first Update after Initialize is still the run-up.
    EXPECT_EQ(s->GetStepCount(), 0u);
    ASSERT_TRUE(s->Initialize());
    // Sets the time without making a step: the step count is 2 after the two Updates below.
    s->UpdateTime(1.0);

    VeRenderManager::GetRef()->SetClearColor(VeVector4(0.25f, 0.5f, 0.75f, 1));
    StartCallLog();
    const VeGPUVertexBufferPtr first = s->GetVB();
    s->Update(1.0);
    EXPECT_EQ(Calls("ID3D10Device::Draw("), (std::vector<std::string>{"ID3D10Device::Draw(20, 0)"})) << "the run-up";
    // The step swaps the buffers: the one that was current before it is now the other one, and the
    // second step brings it back.
    EXPECT_NE(s->GetVB().get(), first.get());
    EXPECT_EQ(s->GetOtherBuffer().get(), first.get());

    StartCallLog();
    s->Update(1.25);
    EXPECT_EQ(Calls("ID3D10Device::Draw(").size(), 2u) << "the count and update passes";
    EXPECT_EQ(s->GetVB().get(), first.get());
    EXPECT_EQ(s->GetStepCount(), 2u);
    EXPECT_EQ(FloatOf(effect, "dt"), 0.25f);
    // Each step adds 0.013 to the seed, and this is the second: 2 x 0.013 = 0.026.
    EXPECT_FLOAT_EQ(FloatOf(effect, "seed"), 0.026f);
    EXPECT_EQ(FloatOf(effect, "time"), 1.25f);
    EXPECT_EQ(FloatOf(effect, "nParticles"), 20.0f);
    EXPECT_EQ(FloatOf(effect, "cTexWidth"), 8.0f);
    EXPECT_EQ(FloatOf(effect, "cTexHeight"), 8.0f);
    EXPECT_FLOAT_EQ(FloatOf(effect, "extraSpace"), 44.0f / 64);
    EXPECT_EQ(*(const VeMatrix4*)effect->GetParameter("mVP")->GetValuePtr(), camera->GetViewProjectionMatrix());
    EXPECT_EQ(((const VeVector4*)effect->GetParameter("Spray_Accel")->GetValuePtr())->y, -9.8f);
    // Row 2, column 3 is the z of the emitter's position (1, 2, 3), so the translation sits in the
    // last column.
    EXPECT_EQ(((const VeMatrix4*)effect->GetParameter("Em_Transform")->GetValuePtr())->Get(2, 3), 3.0f);
    // The count pass gives the clear colour back, and without a window the
    // viewport and scissor from before; a target bound before the step is
    // replaced by the back buffer and the default depth view.
    EXPECT_EQ(VeRenderManager::GetRef()->GetClearColor(), VeVector4(0.25f, 0.5f, 0.75f, 1));
    {
        velko_test::Target target(manager, Device());
        VeRenderManager::GetRef()->Viewport(1, 2, 30, 40);
        VeRenderManager::GetRef()->Scissor(3, 4, 10, 20);
        s->Update(1.3);
        uint32_t x, y, w, h;
        VeRenderManager::GetRef()->GetViewport(x, y, w, h);
        EXPECT_EQ(std::vector<uint32_t>({x, y, w, h}), std::vector<uint32_t>({1, 2, 30, 40}));
        VeRenderManager::GetRef()->GetScissor(x, y, w, h);
        EXPECT_EQ(std::vector<uint32_t>({x, y, w, h}), std::vector<uint32_t>({3, 4, 10, 20}));
        VeArray<VeGPURenderableResourceViewPtr> targets;
        VeGPUDepthStencilResourceViewPtr depth;
        VeRenderManager::GetRef()->GetRenderTargets(&targets, &depth);
        const VeGPURenderableResourceViewPtr backBuffer = manager->GetBackBufferView();
        // Without a valid back buffer the step must leave no target bound at all, not the one
        // bound above.
        ASSERT_EQ(targets.GetCount(), backBuffer.IsValid() ? 1u : 0u);
        if (backBuffer.IsValid())
        {
            EXPECT_EQ(targets[0].get(), backBuffer.get());
        }
        EXPECT_EQ(depth.get(), manager->GetDefaultZBufferView().get());
    }

    // Backwards time goes to the effect unchanged; the seed wraps after 77 steps.
    s->Update(1.0);
    EXPECT_FLOAT_EQ(FloatOf(effect, "dt"), -0.3f);
    // Four steps have been made so far (1.0, 1.25, 1.3 and 1.0 again); k from 4 to 75 adds 72,
    // which makes 76, and 76 x 0.013 = 0.988.
    for (int k = 4; k < 76; ++k)
        s->Update(1.0 + k);
    EXPECT_NEAR(s->GetSeed(), 0.988f, 1e-4) << "76 steps";
    s->Update(100.0);
    EXPECT_NEAR(s->GetSeed(), 0.001f, 1e-4) << "the 77th reaches 1.001 and wraps";
    EXPECT_EQ(log.lines.size(), 1u);

    // No camera: the passes say so and the step goes on.
    VeCameraManager::GetRef().SetActiveCamera(nullptr);
    s->Update(101.0);
    // One message from the count pass and one from the update pass; the step is still counted, as
    // the 78th.
    EXPECT_EQ(log.Count("No camera set!  You must call OM:SetCurrentCamera before drawing!", VE_LOG_ERROR), 2u);
    EXPECT_EQ(s->GetStepCount(), 78u);
}

TEST_F(GpuSimulatorTest, MissingTechniqueAndValues)
{
    LogCapture log;
    ActivateCamera();
    // This effect also lacks seed, nParticles and the texture sizes, so setting the values has to
    // pass over names the effect does not have.
    VeEffectPtr effect = Load("nocount.vefx", kNoCountEffect);
    std::unique_ptr<G> s = Simulator(effect, 8);
    ASSERT_TRUE(s->Initialize());
    s->Update(0.0);
    StartCallLog();
    s->Update(0.5);
    EXPECT_EQ(log.Count("Invalid technique. Unable to render particle system\n", VE_LOG_ERROR), 1u);
    EXPECT_EQ(Calls("ID3D10Device::Draw(").size(), 1u) << "the update pass runs without \"time\"";
    EXPECT_EQ(FloatOf(effect, "dt"), 0.5f);
}

TEST_F(GpuSimulatorTest, RandomTextureFollowsTheClock)
{
    // Set before the simulator exists, so that its texture is filled from the fixed clock. The low
    // 32 bits of the value are 12345, the seed used further down.
    VeWin32SetTime64Override(0x100000000LL + 12345);
    std::unique_ptr<G> s = Simulator(Load("step.vefx", kStepEffect), 8);
    ASSERT_TRUE(s->Initialize());
    ID3D10Texture2D* texture =
        static_cast<VeD3D10GPUTexture2DArray*>(s->GetRandomTexture().get())->GetD3D10Texture();
    // A texture in default GPU memory cannot be mapped for reading, so its contents go through a
    // staging copy.
    ID3D10Texture2D* staging = StagingCopy(Device(), texture);
    ASSERT_TRUE(staging);
    D3D10_MAPPED_TEXTURE2D mapped = {};
    ASSERT_EQ(S_OK, staging->Map(0, D3D10_MAP_READ, 0, &mapped));
    // The original generator seeded with the low 32 bits of the time.
    uint64_t state = 12345;
    int mismatches = 0;
    for (int y = 0; y < 128; ++y)
        for (int b = 0; b < 128 * 4; ++b)
        {
            // First byte traced: 12345 x 214013 + 2531011 = 2644521496; shifted right by 16 that
            // is 40352, masked to 15 bits 7584; 7584 / 32767 x 255 = 59.02, cut to 59. Every
            // channel of every texel takes a draw of its own, row by row.
            state = (state * 214013u + 2531011u) % 4294967296u;
            const int value = (int)((state >> 16) & 0x7FFF);
            const uint8_t expected = (uint8_t)(int)(value / 32767.0 * 255);
            // Rows are RowPitch bytes apart, which may be more than the 512 bytes of a row's
            // texels.
            mismatches += ((const uint8_t*)mapped.pData)[y * mapped.RowPitch + b] != expected;
        }
    staging->Unmap(0);
    staging->Release();
    EXPECT_EQ(mismatches, 0);
}

TEST_F(GpuSimulatorTest, SharedCountTexture)
{
    VeEffectPtr effect = Load("step.vefx", kStepEffect);
    // Taken after the effect is loaded, so only textures made by the simulators count towards the
    // difference.
    const uint32_t before = Stats().GetValue(VE_STAT_TEX2DCOUNT);
    {
        std::unique_ptr<G> big = Simulator(effect, 1000);
        ASSERT_TRUE(big->Initialize());
        std::unique_ptr<G> small = Simulator(effect, 10);
        ASSERT_TRUE(small->Initialize());
        EXPECT_EQ(small->GetCountTexture().get(), big->GetCountTexture().get()) << "reused";
        EXPECT_EQ(small->GetCountTextureSide(), 4u);
        EXPECT_EQ(G::GetSharedCountTextureHolders(), 2u);
        // 5000 does not fit 64 x 64 = 4096, so a side of 128 is needed and the 32-wide texture
        // cannot serve.
        std::unique_ptr<G> larger = Simulator(effect, 5000);
        ASSERT_TRUE(larger->Initialize());
        EXPECT_NE(larger->GetCountTexture().get(), big->GetCountTexture().get()) << "replaced";
        EXPECT_EQ(G::GetSharedCountTexture().get(), larger->GetCountTexture().get());
        EXPECT_EQ(big->GetCountTexture()->GetWidth(), 32u) << "the first keeps its own";
        EXPECT_EQ(larger->GetCountTextureSide(), 128u);
    }
    // The three simulators died with the block, and the shared texture goes with its last holder.
    EXPECT_FALSE(G::GetSharedCountTexture().IsValid());
    EXPECT_EQ(Stats().GetValue(VE_STAT_TEX2DCOUNT), before);
}

TEST_F(GpuSimulatorTest, RatioFullIsTheLiveFraction)
{
    ActivateCamera();
    VeEffectPtr effect = Load("counting.vefx", kCountingEffect);
    // 15 particles give a 4 x 4 region. The ratio is taken over its 16 texels, not over the
    // particles: 4 / 16 = 0.25, where 4 / 15 would be 0.267 and outside the tolerance.
    std::unique_ptr<G> s = Simulator(effect, 15);
    ASSERT_TRUE(s->Initialize());
    s->Update(0.0);
    s->Update(0.1);
    // Slots 0, 4, 8 and 12 of 16 texels.
    EXPECT_NEAR(s->GetRatioFull(), 0.25f, 0.001f);
    // The device keeps the last shaders bound, so they are unbound before the next test draws.
    VeD3D10Device::SetShaders(nullptr, nullptr, nullptr);
}

TEST_F(GpuSimulatorTest, StreamedOutPositions)
{
    ActivateCamera();
    std::unique_ptr<G> s = Simulator(Load("streamout.vefx", kStreamOutEffect), 4);
    ASSERT_TRUE(s->Initialize());
    // Reads back the x of each point: vertices are 28 bytes long and the position comes first.
    auto positions = [&](const VeGPUVertexBufferPtr& vb) {
        const std::vector<uint8_t> bytes = ReadBuffer((ID3D10Buffer*)(intptr_t)vb->GetHandle());
        std::vector<float> xs;
        for (size_t v = 0; v + 28 <= bytes.size(); v += 28)
        {
            float x;
            memcpy(&x, &bytes[v], 4);
            xs.push_back(x);
        }
        return xs;
    };
    s->Update(0.0);
    EXPECT_EQ(positions(s->GetOtherBuffer()), (std::vector<float>{0, 1, 2, 3})) << "the run-up's output";
    s->Update(0.5);
    // A step writes into the buffer that was current, then swaps, so the drawn buffer is one step
    // behind the newest positions in the other one.
    EXPECT_EQ(positions(s->GetVB()), (std::vector<float>{0, 1, 2, 3})) << "drawn: what the update read";
    EXPECT_EQ(positions(s->GetOtherBuffer()), (std::vector<float>{0.5f, 1.5f, 2.5f, 3.5f}));
    // A statistics query around a step counts the N points written.
    D3D10_QUERY_DESC desc = {D3D10_QUERY_SO_STATISTICS, 0};
    ID3D10Query* query = nullptr;
    ASSERT_EQ(S_OK, Device()->CreateQuery(&desc, &query));
    query->Begin();
    s->Update(0.75);
    query->End();
    D3D10_QUERY_DATA_SO_STATISTICS counts = {};
    // GetData returns S_FALSE until the GPU has finished the work, so this waits for the result.
    while (query->GetData(&counts, sizeof(counts), 0) == S_FALSE)
    {
    }
    query->Release();
    // Only UpdatePosition streams out; the Count pass here is empty and adds nothing.
    EXPECT_EQ(counts.NumPrimitivesWritten, 4u);
    EXPECT_EQ(positions(s->GetOtherBuffer()), (std::vector<float>{0.75f, 1.75f, 2.75f, 3.75f}));
    VeD3D10Device::SetShaders(nullptr, nullptr, nullptr);
}

TEST_F(GpuSimulatorTest, BillboardParticlesReachThePixelsUntilTheyDie)
{
    LogCapture log;
    ActivateCamera();
    G* simulator = new G(nullptr);
    simulator->SetMaxParticles(4);
    VeGPUBillboardParticleRenderer* renderer = new VeGPUBillboardParticleRenderer;
    VeParticleSystem system("Sparks", 3, simulator, renderer);
    system.SetEffect(Load("billboards.vefx", velko_test::kGpuBillboardEffect));
    ASSERT_TRUE(system.Initialize());
    // Each step's count pass puts the back buffer back: bind the target
    // after stepping.
    auto drawn = [&](double time) {
        system.UpdateObject(time);
        velko_test::Target target(manager, Device());
        target.Clear();
        EXPECT_TRUE(system.Draw());
        // Quads of half-size 0.25: pixels 8 to 24 of 64 on each axis.
        return std::vector<std::vector<uint8_t>>{target.Pixel(16, 16), target.Pixel(48, 48), target.Pixel(48, 16),
                                                 target.Pixel(4, 60)};
    };
    system.UpdateObject(0.0);
    // The drawn buffer is what the last update read: ages 0, then 0.1,
    // then 0.5, past the green particles' 0.3.
    for (double time : {0.1, 0.5})
    {
        SCOPED_TRACE(time);
        const auto pixels = drawn(time);
        // Pixels (16, 16) and (48, 48) are the centres of a red and a green quad; the other two
        // lie outside the quads and show the cleared background.
        velko_test::ExpectColour(pixels[0], 255, 0, 0, 255);
        // Still green at time 0.5, because the drawn buffer then holds age 0.1. Only after the
        // step to 0.6 does it hold age 0.5, past the limit of 0.3.
        velko_test::ExpectColour(pixels[1], 0, 255, 0, 255);
        velko_test::ExpectColour(pixels[2], 0, 0, 0, 0);
        velko_test::ExpectColour(pixels[3], 0, 0, 0, 0);
    }
    // The green particles died at 0.3 seconds; the red ones live on.
    const auto pixels = drawn(0.6);
    velko_test::ExpectColour(pixels[0], 255, 0, 0, 255);
    velko_test::ExpectColour(pixels[1], 0, 0, 0, 0);
    EXPECT_EQ(log.Count("Unable to", VE_LOG_ERROR) + log.Count("failed", VE_LOG_ERROR), 0u);
    VeD3D10Device::SetShaders(nullptr, nullptr, nullptr);
}
