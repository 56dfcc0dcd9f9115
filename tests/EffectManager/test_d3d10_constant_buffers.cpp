// Shared constant buffers: the cache of buffers by layout, the records of a
// pass's stages and the updates that fill them from effect parameters.

#include <cstring>

#include "EffectManager/D3D10/VeD3D10Utils.h"
#include "EffectManager/VeUpdateHandler.h"
#include "EffectManager/VeUpdateHandlerFactory.h"
#include "graphics/D3D10/VeD3D10GPUBuffer.h"
#include "tests/EffectManager/d3d10_effect_fixture.h"

namespace
{
typedef VeEffectParameter P;
namespace CB = VeD3D10ConstantBuffers;

// Writes (value, value, value, value) as floats; can be told to fail.
class FloatHandler : public VeUpdateHandler
{
public:
    bool Update(void* buffer, uint32_t byteSize) override
    {
        ++calls;
        float v[4] = {value, value, value, value};
        memcpy(buffer, v, byteSize < 16 ? byteSize : 16);
        return !fail;
    }
    float value = 0;
    bool fail = false;
    int calls = 0;
};

// Hands out the handler of the requested name.
class Factory : public VeUpdateHandlerFactory
{
public:
    Factory() : failing(new FloatHandler()), counting(new FloatHandler()) {}
    VeUpdateHandlerPtr CreateUpdateHandler(const VeString& name, P::ParameterDataType, uint32_t,
                                           const VeAnnotationMap*) override
    {
        return VeUpdateHandlerPtr::StaticCast(name == "Failing" ? failing : counting);
    }
    VeCountedPtr<FloatHandler> failing;
    VeCountedPtr<FloatHandler> counting;
};

// A constant buffer whose lock gives no pointer.
class NoLockBuffer : public VeConstantBuffer
{
public:
    NoLockBuffer() : VeConstantBuffer(GPU_RESOURCE_DYNAMIC, 64, 0) {}
    bool Destroy() override { return true; }
    int64_t GetHandle() const override { return 0; }
    bool Unmap() override { return true; }
    bool Create(VeCountedPtr<VeMemoryBuffer>) override { return true; }
    void* Lock(int32_t, bool) override { return nullptr; }
};

VeAnnotationMap* AppUpdate(const char* name)
{
    VeAnnotationMap* map = new VeAnnotationMap;
    map->SetValue("AppUpdate", VeAnnotationValuePtr(new VeAnnotationValue(VeString(name))));
    return map;
}

class D3D10ConstantBuffers : public D3D10EffectTest
{
protected:
    void SetUp() override
    {
        D3D10EffectTest::SetUp();
        VeEffectManager::GetRef()->RegisterUpdateHandlerFactory("Failing", &factory);
        VeEffectManager::GetRef()->RegisterUpdateHandlerFactory("Counting", &factory);
        VeEffectManager::GetRef()->EnableAppUpdates(true);
    }
    void TearDown() override
    {
        for (VeD3D10ConstantBufferBindingArray* list : recordLists)
        {
            for (VeD3D10ConstantBufferBinding* record : *list)
                delete record;
            delete list;
        }
        recordLists.clear();
        D3D10EffectTest::TearDown();
    }
    // The records of one pass (deleted at the end of the test).
    VeD3D10ConstantBufferBindingArray& Records()
    {
        recordLists.push_back(new VeD3D10ConstantBufferBindingArray());
        return *recordLists.back();
    }
    // Builds a stage of source into records; the stage's slot list.
    VeArray<uint32_t> Stage(const std::string& source, const char* profile, VeEffect* effect,
                            VeD3D10ConstantBufferBindingArray& records, bool expectOk = true)
    {
        Reflection r;
        Reflect(Compile(source, profile), r);
        VeArray<uint32_t> slots, textureBuffers;
        EXPECT_EQ(CB::BuildStageRecords(r.r, effect, records, slots, textureBuffers), expectOk);
        return slots;
    }
    // The bytes last uploaded to the buffer.
    std::vector<uint8_t> Contents(const VeConstantBufferPtr& buffer)
    {
        return ReadBuffer(static_cast<VeD3D10ConstantBuffer*>(buffer.get())->GetD3D10Buffer());
    }
    static float FloatAt(const std::vector<uint8_t>& bytes, uint32_t offset)
    {
        float f;
        memcpy(&f, bytes.data() + offset, 4);
        return f;
    }

    Factory factory;
    std::vector<VeD3D10ConstantBufferBindingArray*> recordLists;
};

const char* kSharedVS = R"(
cbuffer Shared { float4 tint; float4x4 world; };
float4 main(float4 p : POSITION) : SV_Position { return mul(p, world) * tint; })";
const char* kSharedPS = R"(
cbuffer Shared { float4 tint; float4x4 world; };
cbuffer Own { float4 extra; };
float4 main(float4 p : SV_Position) : SV_Target { return tint * world[0] + extra; })";
const char* kRenamedVS = R"(
cbuffer Shared { float4 tint2; float4x4 world; };
float4 main(float4 p : POSITION) : SV_Position { return mul(p, world) * tint2; })";

VeEffect* WithParameters(VeEffect* effect, std::initializer_list<const char*> vectors, bool world = true)
{
    for (const char* name : vectors)
        effect->AddParameter(VeString(name), new P(P::VECTOR, nullptr));
    if (world)
        effect->AddParameter(VeString("world"), new P(P::MATRIX, nullptr));
    return effect;
}
}  // namespace

TEST_F(D3D10ConstantBuffers, OneBufferPerLayoutAndOneRecordPerMapping)
{
    VeEffect* a = WithParameters(NewEffect(), {"tint", "extra"});
    VeD3D10ConstantBufferBindingArray& passA = Records();
    VeArray<uint32_t> vs = Stage(kSharedVS, "vs_4_0", a, passA);
    VeArray<uint32_t> ps = Stage(kSharedPS, "ps_4_0", a, passA);
    // The stages share the record of "Shared" (one lock per update); slot i
    // of a stage is position i of its list.
    ASSERT_EQ(passA.GetCount(), 2u);
    ASSERT_EQ(vs.GetCount(), 1u);
    ASSERT_EQ(ps.GetCount(), 2u);
    EXPECT_EQ(vs[0], 0u);
    EXPECT_EQ(ps[0], 0u);
    EXPECT_EQ(ps[1], 1u);

    // Another effect, same layout: its own record, the same buffer.
    VeEffect* b = WithParameters(NewEffect(), {"tint"});
    VeD3D10ConstantBufferBindingArray& passB = Records();
    Stage(kSharedVS, "vs_4_0", b, passB);
    ASSERT_EQ(passB.GetCount(), 1u);
    EXPECT_NE(passB[0]->entries[0].parameter, passA[0]->entries[0].parameter);
    EXPECT_EQ(passB[0]->buffer.get(), passA[0]->buffer.get());
    EXPECT_EQ(VeD3D10ConstantBufferCache::GetPtr()->GetEntryCount(), 2u);

    // One variable renamed: a new buffer.
    VeEffect* c = WithParameters(NewEffect(), {"tint2"});
    VeD3D10ConstantBufferBindingArray& passC = Records();
    Stage(kRenamedVS, "vs_4_0", c, passC);
    ASSERT_EQ(passC.GetCount(), 1u);
    EXPECT_NE(passC[0]->buffer.get(), passA[0]->buffer.get());
    EXPECT_EQ(VeD3D10ConstantBufferCache::GetPtr()->GetEntryCount(), 3u);

    // The buffers: dynamic, reflected size, shadow copies.
    VeD3D10ConstantBuffer* made = static_cast<VeD3D10ConstantBuffer*>(passA[0]->buffer.get());
    EXPECT_TRUE(made->HasShadowCopies());
    EXPECT_EQ(made->GetBehavior(), VeGPUResource::GPU_RESOURCE_DYNAMIC);
    EXPECT_EQ(made->GetBufferSize(), 80u);

    // A stage that fails to map leaves the records as they were.
    VeEffect* d = WithParameters(NewEffect(), {"tint"}, false);
    VeD3D10ConstantBufferBindingArray& passD = Records();
    Stage(kSharedVS, "vs_4_0", d, passD, false);
    EXPECT_EQ(passD.GetCount(), 0u);
}

TEST_F(D3D10ConstantBuffers, ValuesLandAtTheirOffsetsAndStrides)
{
    VeEffect* effect = NewEffect();
    P* dir = new P(VeVector4(1, 2, 3, 99), nullptr);
    P* after = new P(7.0f, nullptr);
    P* w = new P(P::FLOAT, 4u, nullptr);
    P* m = new P(P::MATRIX, 2u, nullptr);
    effect->AddParameter(VeString("dir"), dir);
    effect->AddParameter(VeString("after"), after);
    effect->AddParameter(VeString("w"), w);
    effect->AddParameter(VeString("m"), m);
    float ws[4] = {1, 2, 3, 4};
    w->SetRawValue(ws, sizeof(ws));
    float ms[32];
    for (int i = 0; i < 32; ++i)
        ms[i] = float(i) + 0.5f;
    m->SetRawValue(ms, sizeof(ms));

    const char* source = R"(
cbuffer Values { float3 dir; float after; float w[4]; float4x4 m[2]; };
float4 main(float4 p : POSITION) : SV_Position { return mul(p, m[1]) * float4(dir, after) + w[2]; })";
    Reflection r;
    Reflect(Compile(source), r);
    VeD3D10ConstantBufferBindingArray& records = Records();
    VeArray<uint32_t> slots, textureBuffers;
    ASSERT_TRUE(CB::BuildStageRecords(r.r, effect, records, slots, textureBuffers));
    ASSERT_TRUE(CB::UpdateConstantBuffers(records));

    std::vector<uint8_t> bytes = Contents(records[0]->buffer);
    // float3 takes the vector's first 12 bytes; the float after it is its own.
    ASSERT_EQ(r.Offset(0, "after"), r.Offset(0, "dir") + 12);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(FloatAt(bytes, r.Offset(0, "dir") + 4 * i), float(i + 1));
    EXPECT_EQ(FloatAt(bytes, r.Offset(0, "after")), 7.0f);
    // float[4]: one register per element.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(FloatAt(bytes, r.Offset(0, "w") + 16 * k), float(k + 1));
    // The matrix array in one piece.
    EXPECT_EQ(memcmp(bytes.data() + r.Offset(0, "m"), ms, sizeof(ms)), 0);
}

TEST_F(D3D10ConstantBuffers, AFailedUpdateStillWritesEveryRecord)
{
    // Effect a's first parameter fails its update; b's handler comes after it.
    VeEffect* a = NewEffect();
    a->AddParameter(VeString("tint"), new P(VeVector4(0, 0, 0, 0), AppUpdate("Failing")));
    a->AddParameter(VeString("world"), new P(P::MATRIX, nullptr));
    a->AddParameter(VeString("extra"), new P(VeVector4(0, 0, 0, 0), AppUpdate("Counting")));
    VeD3D10ConstantBufferBindingArray& passA = Records();
    Stage(kSharedVS, "vs_4_0", a, passA);
    Stage(kSharedPS, "ps_4_0", a, passA);
    ASSERT_EQ(passA.GetCount(), 2u);

    // Effect b shares the "Shared" buffer and writes its own values there.
    VeEffect* other = NewEffect();
    P* otherTint = new P(VeVector4(9, 9, 9, 9), nullptr);
    other->AddParameter(VeString("tint"), otherTint);
    other->AddParameter(VeString("world"), new P(P::MATRIX, nullptr));
    VeD3D10ConstantBufferBindingArray& passB = Records();
    Stage(kSharedVS, "vs_4_0", other, passB);
    ASSERT_EQ(passB[0]->buffer.get(), passA[0]->buffer.get());
    ASSERT_TRUE(CB::UpdateConstantBuffers(passB));
    uint32_t tintOffset = passA[0]->entries[0].offset;
    EXPECT_EQ(FloatAt(Contents(passA[0]->buffer), tintOffset), 9.0f);

    factory.failing->value = 5.0f;
    factory.failing->fail = true;
    factory.counting->value = 6.0f;
    a->GetParameter(VeString("extra"))->SetFloatVector(VeVector4(3, 3, 3, 3));
    EXPECT_FALSE(CB::UpdateConstantBuffers(passA));
    EXPECT_EQ(factory.failing->calls, 1);
    EXPECT_EQ(factory.counting->calls, 0);  // the handlers after the failure do not run
    // Every record holds this effect's current values, none of the other's.
    EXPECT_EQ(FloatAt(Contents(passA[0]->buffer), tintOffset), 5.0f);
    EXPECT_EQ(FloatAt(Contents(passA[1]->buffer), passA[1]->entries[0].offset), 3.0f);

    // With app-updates disabled no handler runs and the update succeeds.
    VeEffectManager::GetRef()->EnableAppUpdates(false);
    EXPECT_TRUE(CB::UpdateConstantBuffers(passA));
    EXPECT_EQ(factory.failing->calls, 1);
}

TEST_F(D3D10ConstantBuffers, ALockFailureIsLoggedAndTheOtherRecordsAreWritten)
{
    VeEffect* effect = WithParameters(NewEffect(), {"tint", "extra"});
    effect->GetParameter(VeString("extra"))->SetFloatVector(VeVector4(4, 4, 4, 4));
    VeD3D10ConstantBufferBindingArray& records = Records();
    Stage(kSharedPS, "ps_4_0", effect, records);
    ASSERT_EQ(records.GetCount(), 2u);
    records[0]->buffer = VeConstantBufferPtr(new NoLockBuffer());
    log.Clear();
    EXPECT_FALSE(CB::UpdateConstantBuffers(records));
    log.ExpectOnlyRefusal("VeD3D10EffectPass::UpdateConstantBuffer(): Constant buffer locking failed");
    EXPECT_EQ(FloatAt(Contents(records[1]->buffer), records[1]->entries[0].offset), 4.0f);
}

TEST_F(D3D10ConstantBuffers, AFailedBufferCreationFailsTheStage)
{
    VeEffect* effect = WithParameters(NewEffect(), {"tint"});
    VeD3D10ConstantBufferBindingArray& records = Records();
    VeD3D10Hooks::FailNextCall("CreateBuffer", E_OUTOFMEMORY);
    log.Clear();
    Stage(kSharedVS, "vs_4_0", effect, records, false);
    EXPECT_EQ(records.GetCount(), 0u);
    EXPECT_TRUE(log.Has("Error creating constant buffer!", VE_LOG_ERROR));
    EXPECT_EQ(VeD3D10ConstantBufferCache::GetPtr()->GetEntryCount(), 0u);
}

TEST_F(D3D10ConstantBuffers, TbuffersGetTextureBuffersOfTheirOwn)
{
    // The cbuffer's variables again as a tbuffer: the same mapping, another
    // kind of buffer, so another record.
    const char* tbufferPS = R"(
tbuffer Shared { float4 tint; float4x4 world; };
cbuffer Own { float4 extra; };
float4 main(float4 p : SV_Position) : SV_Target { return tint * world[0] + extra; })";
    VeEffect* effect = WithParameters(NewEffect(), {"tint", "extra"});
    effect->GetParameter(VeString("tint"))->SetFloatVector(VeVector4(1, 2, 3, 4));
    VeD3D10ConstantBufferBindingArray& records = Records();
    Stage(kSharedVS, "vs_4_0", effect, records);
    Reflection r;
    Reflect(Compile(tbufferPS, "ps_4_0"), r);
    VeArray<uint32_t> slots, textureBuffers;
    ASSERT_TRUE(CB::BuildStageRecords(r.r, effect, records, slots, textureBuffers));
    ASSERT_EQ(records.GetCount(), 3u);
    ASSERT_EQ(slots.GetCount(), 1u);
    ASSERT_EQ(textureBuffers.GetCount(), 1u);
    // "Own" is cbuffer slot 0; the tbuffer is listed after the cbuffers.
    EXPECT_EQ(slots[0], 1u);
    EXPECT_EQ(textureBuffers[0], 2u);
    VeD3D10ConstantBufferBinding* tb = records[2];
    ASSERT_TRUE(tb->IsTextureBuffer());
    EXPECT_FALSE(tb->buffer.IsValid());
    EXPECT_FALSE(records[0]->IsTextureBuffer());
    EXPECT_EQ(tb->textureBuffer->GetSize(), 80u);
    EXPECT_EQ(VeD3D10ConstantBufferCache::GetPtr()->GetEntryCount(), 2u);

    ASSERT_TRUE(CB::UpdateConstantBuffers(records));
    std::vector<uint8_t> bytes = ReadBuffer(tb->textureBuffer->GetD3D10Buffer());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(FloatAt(bytes, 4 * i), float(i + 1));
    // A changed value is uploaded on the next update.
    effect->GetParameter(VeString("tint"))->SetFloatVector(VeVector4(5, 6, 7, 8));
    ASSERT_TRUE(CB::UpdateConstantBuffers(records));
    EXPECT_EQ(FloatAt(ReadBuffer(tb->textureBuffer->GetD3D10Buffer()), 0), 5.0f);

    // A texture buffer the device refuses fails the stage.
    VeD3D10ConstantBufferBindingArray& refused = Records();
    VeD3D10Hooks::FailNextCall("CreateBuffer", E_OUTOFMEMORY);
    log.Clear();
    EXPECT_FALSE(CB::BuildStageRecords(r.r, effect, refused, slots, textureBuffers));
    EXPECT_TRUE(log.Has("Error creating texture buffer!", VE_LOG_ERROR));
}
