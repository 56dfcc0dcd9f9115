// The Direct3D 10 pass: its descriptions and state objects, resource
// creation with every failure, reflection into per-stage lists, what Apply
// binds (read from the layer's call log) and what it draws.

#include <algorithm>
#include <cstring>
#include <functional>

#include "EffectManager/D3D10/VeD3D10EffectBuilder.h"
#include "EffectManager/D3D10/VeD3D10EffectPass.h"
#include "EffectManager/D3D10/VeD3D10Sampler.h"
#include "EffectManager/VeEffectTechnique.h"
#include "EffectManager/VeStreamMap.h"
#include "EffectManager/VeTextureSlot.h"
#include "EffectManager/VeVertexStreamDecl.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/D3D10/VeD3D10GPUTexture.h"
#include "tests/EffectManager/d3d10_draw_support.h"
#include "tests/EffectManager/d3d10_effect_fixture.h"
#include "tests/EffectManager/effect_fakes.h"
#include "tests/EffectManager/parse_support.h"

namespace
{
using velko_test::Draw;
using velko_test::ExpectColour;
using velko_test::kTriangle;
using velko_test::Target;
// Short names for the types used throughout the tests. P gives access to the parameter
// constructors and type constants, Pass to the stage constants VERTEX and PIXEL.
typedef VeEffectParameter P;
typedef VeD3D10EffectPass Pass;

// The vertex shader adds offset to the position and hands tint on as the vertex colour. With
// offset at zero the vertices are clip-space positions as given. The output structure matters to
// the stream-output tests too: COLOR0 is the value they write to a buffer and read back.
const char* kVS = R"(
cbuffer Transform { float4 offset; };
cbuffer Colour { float4 tint; };
struct VOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; float4 col : COLOR0; };
VOut main(float3 pos : POSITION, float2 uv : TEXCOORD0)
{
    VOut o;
    o.pos = float4(pos, 1) + offset;
    o.uv = uv;
    o.col = tint;
    return o;
})";

// The pixel shader reads both constant buffers that the vertex shader reads, so the two stages
// have buffers to share. The offset.w term adds zero in these tests, but it keeps Transform in
// use: the HLSL compiler drops buffers whose values are not read. With a texel of (0, 1, 1, 1) and
// a tint of (1, 1, 0.5, 1) the result is (0, 1, 0.5, 1).
const char* kPS = R"(
cbuffer Transform { float4 offset; };
cbuffer Colour { float4 tint; };
Texture2D diffuse;
SamplerState pointSampler;
float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0, float4 col : COLOR0) : SV_Target
{
    return diffuse.Sample(pointSampler, uv) * tint * col.a + offset.w;
})";

// Fixture with an effect and one technique in it. A drawing test calls AddDrawingSetup first, then
// DrawingPass, then CreateResource on the pass, and binds a triangle and a texture before Apply.
// Objects made with new are handed to the effect or to a technique straight away, so the tests
// keep raw pointers to them and never delete them.
class D3D10Pass : public D3D10EffectTest
{
protected:
    void SetUp() override
    {
        D3D10EffectTest::SetUp();
        effect = NewEffect();
        // The third argument is the technique to derive from and the fourth marks a base
        // technique. This one is ordinary and derives from nothing.
        technique = new VeEffectTechnique(VeString("T"), effect, nullptr, false);
        effect->AddTechnique(technique);
    }

    // A pass of technique (owned by it).
    Pass* NewPass(VeEffectTechnique* owner = nullptr, const char* name = "P")
    {
        // Without an owner the pass goes to the fixture's technique. Tests that need a base
        // technique or a second technique pass their own.
        owner = owner ? owner : technique;
        Pass* pass = new Pass(VeString(name), owner);
        owner->AddPass(pass);
        return pass;
    }

    // The effect's parameters, slot, sampler and stream of kVS and kPS.
    void AddDrawingSetup()
    {
        // Reflection looks things up in the effect by name, so the names added here have to match
        // the shader's constants, texture and sampler exactly.
        effect->AddParameter(VeString("offset"), new P(VeVector4(0, 0, 0, 0), nullptr));
        // Blue is halved so that a test can tell a tinted texel from an untinted one. Alpha stays
        // 1, which makes the col.a factor in kPS neutral.
        effect->AddParameter(VeString("tint"), new P(VeVector4(1, 1, 0.5f, 1), nullptr));
        effect->AddTextureSlot(new VeTextureSlot(VeString("diffuse"), VeTextureSlot::TEXTURE2D, nullptr));
        VeD3D10Sampler* sampler = new VeD3D10Sampler(VeString("pointSampler"), effect, nullptr, nullptr);
        sampler->AddSamplerState(VE_SS_FILTER, VE_FILTER_MIN_MAG_MIP_POINT);
        // ASSERT_TRUE returns from the enclosing function, so this helper has to return void. A
        // failure here leaves geometry and inputMap null, because they are set further down.
        ASSERT_TRUE(sampler->CreateResource());
        effect->AddSampler(sampler);
        VeVertexElementArray elements;
        // A float3 and a float2 take 12 + 8 = 20 bytes. BindTriangle depends on this: its stride
        // is 20 and it counts five floats per vertex.
        elements.PushBack(new VeVertexElement(VeVertexElement::FLOAT3, VeString("POSITION"), VeString(), nullptr));
        elements.PushBack(new VeVertexElement(VeVertexElement::FLOAT2, VeString("TEXCOORD0"), VeString(), nullptr));
        geometry = new VeVertexStreamDecl(VeString("Geometry"), elements, nullptr);
        effect->AddVertexStreamDecl(geometry);
        inputMap = new VeStreamMap(nullptr);
        // The stream's name is also the key for BindVertexBuffer, so buffers for this stream are
        // bound under "Geometry".
        inputMap->AddStream(VeString("Geometry"), geometry);
        effect->AddStreamMap(VeString("Input"), inputMap);
    }

    // The stream-out map "OutMap" of one stream "Out" with a float4 COLOR0.
    VeStreamMap* OutputMap()
    {
        // Makes the map on the first call and returns the same one afterwards, so a test may call
        // this repeatedly without adding the stream or the map to the effect twice.
        if (VeStreamMap* map = effect->GetStreamMap(VeString("OutMap")))
            return map;
        VeVertexElementArray elements;
        // One float4 gives an output stride of 16 bytes. Only the colour is streamed out; the
        // position and texture coordinate of the vertex shader are left out of the map.
        elements.PushBack(new VeVertexElement(VeVertexElement::FLOAT4, VeString("COLOR0"), VeString(), nullptr));
        VeVertexStreamDecl* decl = new VeVertexStreamDecl(VeString("Out"), elements, nullptr);
        effect->AddVertexStreamDecl(decl);
        VeStreamMap* map = new VeStreamMap(nullptr);
        map->AddStream(VeString("Out"), decl);
        effect->AddStreamMap(VeString("OutMap"), map);
        return map;
    }

    // A pass drawing with kVS and kPS.
    Pass* DrawingPass(VeEffectTechnique* owner = nullptr)
    {
        Pass* pass = NewPass(owner);
        // inputMap is null until AddDrawingSetup has run, and a pass of an ordinary technique with
        // a vertex shader but no stream map fails in CreateResource.
        pass->SetStreamMap(inputMap);
        // This only hands over the byte code; the shader object is made in CreateResource. The
        // flag says whether the code was written in Direct3D 9 style, in which case textures are
        // found through the samplers.
        pass->SetVertexShader(Compile(kVS, "vs_4_0"), false);
        pass->SetPixelShader(Compile(kPS, "ps_4_0"), false);
        return pass;
    }

    // A triangle (x, y, z, u, v) bound to the Geometry stream.
    VeCountedPtr<VeGPUVertexBuffer> BindTriangle(const std::vector<float>& vertices, uint32_t bindFlags = 0)
    {
        // Sizes are in bytes: three vertices of five floats are 15 floats, or 60 bytes.
        VeMemoryBuffer* data = VeMemoryBuffer::Allocate(int(vertices.size() * 4));
        memcpy(data->GetData(), vertices.data(), vertices.size() * 4);
        // The raw buffer goes into a counted pointer here, which takes over its lifetime. The
        // vertex count is the number of floats divided by five, so the input must hold whole
        // vertices.
        VeCountedPtr<VeGPUVertexBuffer> vb = manager->CreateResourceVertex(
            VeGPUResource::GPU_RESOURCE_STATIC, 20, uint32_t(vertices.size() / 5), VeCountedPtr<VeMemoryBuffer>(data),
            VeGPUResource::BIND_VERTEX_BUFFER | bindFlags);
        // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(vb.IsValid());
        effect->BindVertexBuffer(VeString("Geometry"), vb.get(), 0);
        // The caller gets the counted pointer and keeps it in a local for as long as it draws,
        // because the effect was given only the raw pointer.
        return vb;
    }

    // A 2x2 texture of one colour in the diffuse slot.
    void BindTexture(uint32_t rgba)
    {
        // Four texels of four bytes each, filled one by one with the same colour, so the texture
        // coordinate has no influence on the sampled value.
        VeMemoryBuffer* data = VeMemoryBuffer::Allocate(16);
        for (int i = 0; i < 4; ++i)
            memcpy((uint8_t*)data->GetData() + 4 * i, &rgba, 4);
        VeGPUTexture2DArrayPtr texture = manager->CreateTexture2DArray(
            VeGPUResource::GPU_RESOURCE_STATIC, VeGPUResource::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8G8B8A8_UNORM,
            VeGPUTexture::MIP_NONE, 1, 2, 2, 1, 1, 0, VeCountedPtr<VeMemoryBuffer>(data));
        ASSERT_TRUE(texture.IsValid());
        // The local pointer ends with this function while the effect goes on using the texture's
        // view, so the fixture's list holds a reference for the rest of the test.
        resources.push_back(texture);
        effect->BindTexture(VeString("diffuse"), texture->GetDefaultSamplingView());
    }

    // Names of the logged calls since the log was started.
    static size_t CountCalls(const std::string& name)
    {
        // Names are compared whole and without arguments. Tests that care about the arguments use
        // Calls instead, which yields the full log lines.
        std::vector<std::string> names = VeD3D10Hooks::GetCallNames();
        return size_t(std::count(names.begin(), names.end(), name));
    }

    // Set in SetUp, so each test starts with a new effect.
    VeEffect* effect = nullptr;
    VeEffectTechnique* technique = nullptr;
    // This and inputMap stay null in tests that do not call AddDrawingSetup.
    VeVertexStreamDecl* geometry = nullptr;
    VeStreamMap* inputMap = nullptr;
};

// Compares bytes, which suits only types without padding. That holds for the two it is used on:
// the rasterizer description is ten 4-byte fields, and the blend description ends in eight
// one-byte masks that fill their 8 bytes exactly.
bool Same(const void* a, const void* b, size_t n)
{
    return memcmp(a, b, n) == 0;
}

bool SameFace(const D3D10_DEPTH_STENCILOP_DESC& a, const D3D10_DEPTH_STENCILOP_DESC& b)
{
    return a.StencilFailOp == b.StencilFailOp && a.StencilDepthFailOp == b.StencilDepthFailOp &&
           a.StencilPassOp == b.StencilPassOp && a.StencilFunc == b.StencilFunc;
}

// Field by field: the description has padding.
bool SameDepthStencil(const D3D10_DEPTH_STENCIL_DESC& a, const D3D10_DEPTH_STENCIL_DESC& b)
{
    // The gap is after the two one-byte stencil masks: two bytes follow them before FrontFace
    // starts on a 4-byte boundary. Their content is unspecified, so memcmp could report a
    // difference between equal descriptions.
    return a.DepthEnable == b.DepthEnable && a.DepthWriteMask == b.DepthWriteMask && a.DepthFunc == b.DepthFunc &&
           a.StencilEnable == b.StencilEnable && a.StencilReadMask == b.StencilReadMask &&
           a.StencilWriteMask == b.StencilWriteMask && SameFace(a.FrontFace, b.FrontFace) &&
           SameFace(a.BackFace, b.BackFace);
}
}  // namespace

// Works in three steps: the values of an untouched pass, then one render state per table row
// carried through to the Direct3D objects, and last the setters for whole descriptions when they
// are called after CreateResource.
TEST_F(D3D10Pass, DefaultsAndRenderStatesReachTheStateObjects)
{
    // Lives on the stack and is not added to the technique; adding it would make the technique own
    // an object that the test destroys itself.
    Pass defaults(VeString("P"), technique);
    const D3D10_RASTERIZER_DESC& r = defaults.GetRasterizerDescription();
    EXPECT_EQ(r.FillMode, D3D10_FILL_SOLID);
    EXPECT_EQ(r.CullMode, D3D10_CULL_NONE);
    EXPECT_TRUE(r.FrontCounterClockwise && r.DepthClipEnable && r.ScissorEnable && r.MultisampleEnable);
    EXPECT_FALSE(r.AntialiasedLineEnable);
    EXPECT_EQ(r.DepthBias, 0);
    const D3D10_BLEND_DESC& b = defaults.GetBlendDescription();
    EXPECT_FALSE(b.AlphaToCoverageEnable);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_FALSE(b.BlendEnable[i]);
        EXPECT_EQ(b.RenderTargetWriteMask[i], 0x0F);
    }
    EXPECT_EQ(b.SrcBlend, D3D10_BLEND_SRC_ALPHA);
    EXPECT_EQ(b.DestBlendAlpha, D3D10_BLEND_INV_SRC_ALPHA);
    EXPECT_EQ(b.BlendOpAlpha, D3D10_BLEND_OP_ADD);
    const D3D10_DEPTH_STENCIL_DESC& d = defaults.GetDepthStencilDescription();
    EXPECT_TRUE(d.DepthEnable);
    EXPECT_EQ(d.DepthWriteMask, D3D10_DEPTH_WRITE_MASK_ALL);
    EXPECT_EQ(d.DepthFunc, D3D10_COMPARISON_LESS_EQUAL);
    EXPECT_FALSE(d.StencilEnable);
    EXPECT_EQ(d.StencilReadMask, 0xFF);
    EXPECT_EQ(d.StencilWriteMask, 0x00);
    EXPECT_EQ(d.BackFace.StencilFunc, D3D10_COMPARISON_EQUAL);
    EXPECT_EQ(d.FrontFace.StencilPassOp, D3D10_STENCIL_OP_KEEP);
    EXPECT_EQ(defaults.GetSampleMask(), 255u);
    EXPECT_EQ(defaults.GetStencilRef(), 0u);
    EXPECT_EQ(defaults.GetBlendFactor()[3], 0.0f);

    typedef std::function<bool(Pass&)> Set;
    typedef std::function<bool(const Pass&)> Check;
    // One row of the table. A new render state is tested by adding a row, without touching the
    // loop below.
    struct Case
    {
        const char* state;
        // AddRenderState is overloaded on the value's type, and the type decides which states are
        // accepted. The literals are therefore typed with care: int32_t(7) is an integer, 1.0f a
        // float, true a boolean, and VeStateValueId(99) an enum value.
        Set set;
        // Independent of error: the alpha test states log an error and still return true, whereas
        // a value of the wrong type logs one and returns false.
        bool result;
        // Runs for refused values as well; there it can show that the description kept its
        // default.
        Check check;
        const char* error;  // the one error logged, if any
    };
    // Shared by three kinds of refusal: an enum given to a boolean state, a value from another
    // state's enum, and a number that is no enum value at all.
    const char* enumError = "Attempting to set an enum value for an otherwise-typed render state!";
    // Depth bias is truncated toward zero (-1.7 gives -1) and clamped (1e20 gives INT32_MAX).
    // Stencil masks keep the low byte, so 0x1F3 becomes 0xF3. Colour write states are laid out as
    // four channels per target: + 4 * 3 + 3 is alpha of target 3, and clearing bit 3 of 0x0F
    // leaves 0x07. ALL + 1 is green on each target, and clearing bit 1 leaves 0x0D.
    const Case cases[] = {
        {"CullMode BACK", [](Pass& p) { return p.AddRenderState(VE_RS_CULL_MODE, VE_CULL_BACK); }, true,
         [](const Pass& p) { return p.GetRasterizerDescription().CullMode == D3D10_CULL_BACK; }, nullptr},
        {"FillMode WIREFRAME", [](Pass& p) { return p.AddRenderState(VE_RS_FILL_MODE, VE_FILL_WIREFRAME); }, true,
         [](const Pass& p) { return p.GetRasterizerDescription().FillMode == D3D10_FILL_WIREFRAME; }, nullptr},
        {"FillMode POINT", [](Pass& p) { return p.AddRenderState(VE_RS_FILL_MODE, VE_FILL_POINT); }, false,
         [](const Pass& p) { return p.GetRasterizerDescription().FillMode == D3D10_FILL_SOLID; },
         "Fill mode value 'point' cannot be used in DirectX10!"},
        {"ZBias -1.7", [](Pass& p) { return p.AddRenderState(VE_RS_Z_BIAS, -1.7f); }, true,
         [](const Pass& p) { return p.GetRasterizerDescription().DepthBias == -1; }, nullptr},
        {"ZBias 1e20", [](Pass& p) { return p.AddRenderState(VE_RS_Z_BIAS, 1e20f); }, true,
         [](const Pass& p) { return p.GetRasterizerDescription().DepthBias == INT32_MAX; }, nullptr},
        {"SlopeScaledZBias", [](Pass& p) { return p.AddRenderState(VE_RS_SLOPE_SCALED_Z_BIAS, 2.5f); }, true,
         [](const Pass& p) { return p.GetRasterizerDescription().SlopeScaledDepthBias == 2.5f; }, nullptr},
        {"DepthZClipEnable", [](Pass& p) { return p.AddRenderState(VE_RS_DEPTH_Z_CLIP_ENABLE, false); }, true,
         [](const Pass& p) { return !p.GetRasterizerDescription().DepthClipEnable; }, nullptr},
        {"ZWriteEnable false", [](Pass& p) { return p.AddRenderState(VE_RS_Z_WRITE_ENABLE, false); }, true,
         [](const Pass& p) { return p.GetDepthStencilDescription().DepthWriteMask == D3D10_DEPTH_WRITE_MASK_ZERO; }, nullptr},
        {"ZFunc GREATER", [](Pass& p) { return p.AddRenderState(VE_RS_Z_FUNC, VE_CMP_GREATER); }, true,
         [](const Pass& p) { return p.GetDepthStencilDescription().DepthFunc == D3D10_COMPARISON_GREATER; }, nullptr},
        {"StencilWriteMask 0x1F3", [](Pass& p) { return p.AddRenderState(VE_RS_STENCIL_WRITE_MASK, int32_t(0x1F3)); }, true,
         [](const Pass& p) { return p.GetDepthStencilDescription().StencilWriteMask == 0xF3; }, nullptr},
        {"StencilReadMask", [](Pass& p) { return p.AddRenderState(VE_RS_STENCIL_READ_MASK, int32_t(0x0F)); }, true,
         [](const Pass& p) { return p.GetDepthStencilDescription().StencilReadMask == 0x0F; }, nullptr},
        {"StencilZFailOp INCRSAT", [](Pass& p) { return p.AddRenderState(VE_RS_STENCIL_Z_FAIL_OP, VE_STENCILOP_INCRSAT); }, true,
         [](const Pass& p) { return p.GetDepthStencilDescription().FrontFace.StencilDepthFailOp == D3D10_STENCIL_OP_INCR_SAT; }, nullptr},
        {"BackStencilFunc NOTEQUAL", [](Pass& p) { return p.AddRenderState(VE_RS_BACK_STENCIL_FUNC, VE_CMP_NOTEQUAL); }, true,
         [](const Pass& p) { return p.GetDepthStencilDescription().BackFace.StencilFunc == D3D10_COMPARISON_NOT_EQUAL &&
                                    p.GetDepthStencilDescription().FrontFace.StencilFunc == D3D10_COMPARISON_EQUAL; }, nullptr},
        {"StencilRef", [](Pass& p) { return p.AddRenderState(VE_RS_STENCIL_REF, int32_t(7)); }, true,
         [](const Pass& p) { return p.GetStencilRef() == 7u; }, nullptr},
        {"SampleMask", [](Pass& p) { return p.AddRenderState(VE_RS_SAMPLE_MASK, int32_t(-1)); }, true,
         [](const Pass& p) { return p.GetSampleMask() == 0xFFFFFFFFu; }, nullptr},
        {"BlendEnable", [](Pass& p) { return p.AddRenderState(VE_RS_BLEND_ENABLE_ALL, true); }, true,
         [](const Pass& p) { for (BOOL on : p.GetBlendDescription().BlendEnable) if (!on) return false; return true; }, nullptr},
        {"BlendEnable3", [](Pass& p) { return p.AddRenderState(VE_RS_BLEND_ENABLE_0 + 3, true); }, true,
         [](const Pass& p) { return p.GetBlendDescription().BlendEnable[3] && !p.GetBlendDescription().BlendEnable[2]; }, nullptr},
        {"ColorWriteEnableA3 false", [](Pass& p) { return p.AddRenderState(VE_RS_COLOR_WRITE_ENABLE_0 + 4 * 3 + 3, false); }, true,
         [](const Pass& p) { return p.GetBlendDescription().RenderTargetWriteMask[3] == 0x07 &&
                                    p.GetBlendDescription().RenderTargetWriteMask[2] == 0x0F; }, nullptr},
        {"ColorWriteEnableG false", [](Pass& p) { return p.AddRenderState(VE_RS_COLOR_WRITE_ENABLE_ALL + 1, false); }, true,
         [](const Pass& p) { for (BYTE m : p.GetBlendDescription().RenderTargetWriteMask) if (m != 0x0D) return false; return true; }, nullptr},
        {"BlendOp SUBSTRACT", [](Pass& p) { return p.AddRenderState(VE_RS_BLEND_OP, VE_BLENDOP_SUBTRACT); }, true,
         [](const Pass& p) { return p.GetBlendDescription().BlendOp == D3D10_BLEND_OP_SUBTRACT; }, nullptr},
        {"DstBlendAlpha INVSRC1ALPHA", [](Pass& p) { return p.AddRenderState(VE_RS_DST_BLEND_ALPHA, VE_BLEND_INVSRC1ALPHA); }, true,
         [](const Pass& p) { return p.GetBlendDescription().DestBlendAlpha == D3D10_BLEND_INV_SRC1_ALPHA; }, nullptr},
        {"SrcBlend BLENDFACTOR", [](Pass& p) { return p.AddRenderState(VE_RS_SRC_BLEND, VE_BLEND_BLENDFACTOR); }, true,
         [](const Pass& p) { return p.GetBlendDescription().SrcBlend == D3D10_BLEND_BLEND_FACTOR; }, nullptr},
        {"BlendFactor", [](Pass& p) { return p.AddRenderState(VE_RS_BLEND_FACTOR, VeVector4(0.25f, 0.5f, 0.75f, 1)); }, true,
         [](const Pass& p) { return p.GetBlendFactor()[1] == 0.5f && p.GetBlendFactor()[3] == 1.0f; }, nullptr},
        {"AlphaTestEnable", [](Pass& p) { return p.AddRenderState(VE_RS_ALPHA_TEST_ENABLE, true); }, true,
         [](const Pass&) { return true; }, "Alpha test enable state is NOT supported in DirectX10"},
        {"AlphaRef", [](Pass& p) { return p.AddRenderState(VE_RS_ALPHA_REF, 0.5f); }, true,
         [](const Pass&) { return true; }, "Alpha REF state is NOT supported in DirectX10"},
        {"AlphaFunc", [](Pass& p) { return p.AddRenderState(VE_RS_ALPHA_FUNC, VE_CMP_LESS); }, true,
         [](const Pass&) { return true; }, "Alpha func render state is not supported in DirectX10!"},
        {"bool to ZFunc", [](Pass& p) { return p.AddRenderState(VE_RS_Z_FUNC, true); }, false,
         [](const Pass&) { return true; }, "Attempting to set a boolean value for an otherwise-typed render state!"},
        {"int to ZBias", [](Pass& p) { return p.AddRenderState(VE_RS_Z_BIAS, int32_t(1)); }, false,
         [](const Pass& p) { return p.GetRasterizerDescription().DepthBias == 0; },
         "Attempting to set an integer value for an otherwise-typed render state!"},
        {"float to StencilRef", [](Pass& p) { return p.AddRenderState(VE_RS_STENCIL_REF, 1.0f); }, false,
         [](const Pass&) { return true; }, "Attempting to set a float value for an otherwise-typed render state!"},
        {"vector to ZBias", [](Pass& p) { return p.AddRenderState(VE_RS_Z_BIAS, VeVector4(1, 1, 1, 1)); }, false,
         [](const Pass&) { return true; }, "Attempting to set a vector value for an otherwise-typed render state!"},
        {"enum to ZEnable", [](Pass& p) { return p.AddRenderState(VE_RS_Z_ENABLE, VE_CMP_LESS); }, false,
         [](const Pass&) { return true; }, enumError},
        {"blend value as cull mode", [](Pass& p) { return p.AddRenderState(VE_RS_CULL_MODE, VE_BLEND_ONE); }, false,
         [](const Pass& p) { return p.GetRasterizerDescription().CullMode == D3D10_CULL_NONE; }, enumError},
        {"plain number as ZFunc", [](Pass& p) { return p.AddRenderState(VE_RS_Z_FUNC, VeStateValueId(99)); }, false,
         [](const Pass& p) { return p.GetDepthStencilDescription().DepthFunc == D3D10_COMPARISON_LESS_EQUAL; }, enumError},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.state);
        // A new pass for each row, so a check sees the defaults plus one change and nothing from
        // earlier rows.
        Pass* pass = NewPass();
        // Cleared after the pass is made and before the state is set, so that only the messages of
        // this one AddRenderState call are judged.
        log.Clear();
        EXPECT_EQ(c.set(*pass), c.result);
        EXPECT_TRUE(c.check(*pass));
        // Checked before CreateResource, whose own messages would otherwise count as well.
        log.ExpectOnlyRefusal(c.error);
        // The state objects are made from these descriptions.
        ASSERT_TRUE(pass->CreateResource());
        D3D10_RASTERIZER_DESC rd;
        // A pass holds two rasterizer objects, one for each winding. Asking with true gives the
        // one that equals the description, since FrontCounterClockwise is on by default; asking
        // with false gives the one with clockwise fronts.
        pass->GetRasterizerState(true)->GetDesc(&rd);
        EXPECT_TRUE(Same(&rd, &pass->GetRasterizerDescription(), sizeof(rd)));
        pass->GetRasterizerState(false)->GetDesc(&rd);
        EXPECT_FALSE(rd.FrontCounterClockwise);
        D3D10_BLEND_DESC bd;
        pass->GetBlendState()->GetDesc(&bd);
        EXPECT_TRUE(Same(&bd, &pass->GetBlendDescription(), sizeof(bd)));
        D3D10_DEPTH_STENCIL_DESC dd;
        pass->GetDepthStencilState()->GetDesc(&dd);
        // The state object reports its description through GetDesc, so this compares what the
        // device was really given and not just what the pass remembers.
        EXPECT_TRUE(SameDepthStencil(dd, pass->GetDepthStencilDescription()));
    }
    // Whole descriptions after CreateResource: an error, copied anyway.
    Pass* pass = NewPass();
    ASSERT_TRUE(pass->CreateResource());
    log.Clear();
    float factor[4] = {1, 1, 1, 1};
    // The pass gets its own description back, so the copy changes nothing in it. What can be seen
    // to change is the sample mask 3 here and the stencil reference 2 below, which prove that the
    // values are taken over in spite of the error.
    pass->AddBlenderState(pass->GetBlendDescription(), 3, factor);
    pass->AddRasterizerState(pass->GetRasterizerDescription());
    pass->AddDepthStencilState(pass->GetDepthStencilDescription(), 2);
    EXPECT_TRUE(log.Has("AddBlenderState should not be called after CreateResource() was called for a pass."));
    EXPECT_TRUE(log.Has("AddRasterizerState should not be called after CreateResource() was called for a pass."));
    EXPECT_TRUE(log.Has("AddDepthStencilState should not be called after CreateResource() was called for a pass."));
    EXPECT_EQ(pass->GetSampleMask(), 3u);
    EXPECT_EQ(pass->GetStencilRef(), 2u);
}

// Each row starts from a complete drawing pass that would succeed, changes it if needed, makes one
// step fail and expects that step's message. The passes stay in the technique afterwards.
TEST_F(D3D10Pass, EveryCreationFailureIsReported)
{
    AddDrawingSetup();
    // Passes triangles through unchanged. Its input structure repeats the output of kVS member by
    // member, because the stages are linked by semantics.
    const char* gsSource = R"(
struct V { float4 pos : SV_Position; float2 uv : TEXCOORD0; float4 col : COLOR0; };
[maxvertexcount(3)]
void main(triangle V input[3], inout TriangleStream<V> output)
{ for (int i = 0; i < 3; ++i) output.Append(input[i]); })";
    // A null entryPoint means that prepare alone causes the failure, as in the row without a
    // stream map.
    struct Case
    {
        const char* what;
        std::function<void(Pass&)> prepare;  // shaders and maps of the pass
        const char* entryPoint;              // forced to fail, or null
        const char* message;
    };
    const Case cases[] = {
        {"vertex shader", [](Pass&) {}, "CreateVertexShader", "D3D10 CreateVertexShader failed"},
        {"input layout", [](Pass&) {}, "CreateInputLayout", "Error creating D3D10 input layout"},
        {"no stream map", [](Pass& p) { p.SetStreamMap(nullptr); }, nullptr,
         "Trying to specify a vertex shader without setting a stream map"},
        {"vertex reflection", [](Pass&) {}, "D3D10ReflectShader",
         "Error creating constant buffers, sampler lists and shader constant mapping for D3D10 vertex shader"},
        {"geometry shader", [&](Pass& p) { p.SetGeometryShader(Compile(gsSource, "gs_4_0"), false); },
         "CreateGeometryShader", "D3D10 CreateGeometryShader failed"},
        {"geometry reflection",
         [&](Pass& p) {
             // Only the next call of an entry point is forced to fail, and D3D10ReflectShader is
             // called once per stage, the vertex stage first. With the vertex shader in place that
             // stage would use up the failure and report its own message. The row for pixel
             // reflection drops the vertex shader for the same reason.
             p.SetVertexShader(nullptr, false);
             p.SetGeometryShader(Compile(gsSource, "gs_4_0"), false);
         },
         "D3D10ReflectShader",
         "Error creating constant buffers, sampler lists and shader constant mapping for D3D10 geometry shader"},
        {"stream-output shader",
         [&](Pass& p) {
             p.SetGeometryShader(Compile(gsSource, "gs_4_0"), false);
             // With a stream-out map the geometry shader is made by
             // CreateGeometryShaderWithStreamOutput and not by CreateGeometryShader, so this row
             // forces the other entry point.
             p.SetStreamOutMap(OutputMap());
         },
         "CreateGeometryShaderWithStreamOutput", "D3D10 CreateGeometryShaderWithStreamOutput failed"},
        {"pixel shader", [](Pass&) {}, "CreatePixelShader", "D3D10 CreatePixelShader failed"},
        {"pixel reflection", [](Pass& p) { p.SetVertexShader(nullptr, false); }, "D3D10ReflectShader",
         "Error creating constant buffers, sampler list and shader constant mapping for D3D10 pixel shader"},
        {"rasterizer state", [](Pass&) {}, "CreateRasterizerState",
         "DX10: Failed to create rasterizer state object during pass resource creation phase."},
        {"blend state", [](Pass&) {}, "CreateBlendState",
         "DX10: Failed to create blend state object during pass resource creation phase."},
        {"depth-stencil state", [](Pass&) {}, "CreateDepthStencilState",
         "DX10: Failed to create depth/stencil state object during pass resource creation phase."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Pass* pass = DrawingPass();
        c.prepare(*pass);
        // Armed after prepare, directly before CreateResource, so that no call made while setting
        // up the pass can use up the failure.
        if (c.entryPoint)
            VeD3D10Hooks::FailNextCall(c.entryPoint, E_FAIL);
        log.Clear();
        // A row with a null message would stand for success. Every row in the table has a message,
        // so CreateResource has to return false each time.
        EXPECT_EQ(pass->CreateResource(), c.message == nullptr);
        if (c.message)
        {
            EXPECT_TRUE(log.Has(c.message, VE_LOG_ERROR));
        }
        // Removes a failure that was not used up, which would otherwise hit the next row.
        VeD3D10Hooks::ClearForcedResults();
    }

    // A pass of a base technique may have a vertex shader without a stream map.
    VeEffectTechnique* base = new VeEffectTechnique(VeString("Base"), effect, nullptr, true);
    effect->AddTechnique(base);
    Pass* pass = DrawingPass(base);
    pass->SetStreamMap(nullptr);
    // The same pass is refused in an ordinary technique, as the row without a stream map shows.
    // Here it is accepted, but without a vertex declaration there is no input layout to make.
    EXPECT_TRUE(pass->CreateResource());
    EXPECT_EQ(pass->GetInputLayout(), nullptr);

    // A texture the effect lacks fails the pixel stage.
    Pass* missing = NewPass();
    // pointSampler does exist in the effect, so the absent texture is the only thing that can stop
    // this pass.
    missing->SetPixelShader(Compile(R"(
Texture2D absent; SamplerState pointSampler;
float4 main(float2 uv : TEXCOORD0) : SV_Target { return absent.Sample(pointSampler, uv); })", "ps_4_0"), false);
    log.Clear();
    EXPECT_FALSE(missing->CreateResource());
    // Two errors are expected: the lookup names the missing slot, and the stage then reports that
    // its reflection failed.
    EXPECT_TRUE(log.Has("Texture slot named: absent is missing from the effect.", VE_LOG_ERROR));
    EXPECT_TRUE(log.Has("Error creating constant buffers, sampler list and shader constant mapping for D3D10 pixel shader"));
}

namespace
{
}  // namespace

// Follows one pass from creation to pixels, then changes the winding without recreating anything,
// then draws the same picture through a derived technique's copy.
TEST_F(D3D10Pass, DrawsATexturedColouredTriangleAndCullsByTheWindingFlag)
{
    AddDrawingSetup();
    Pass* pass = DrawingPass();
    // The triangle has to count as front-facing to be seen, which is what lets the winding flag
    // make it disappear further down.
    pass->AddRenderState(VE_RS_CULL_MODE, VE_CULL_BACK);
    // Depth testing is switched off, so a missing triangle can only be a matter of culling,
    // shaders or bindings.
    pass->AddRenderState(VE_RS_Z_ENABLE, false);
    ASSERT_TRUE(pass->CreateResource());
    // Two buffers, shared by both stages.
    EXPECT_EQ(pass->GetConstantBufferRecords().GetCount(), 2u);
    // Each stage keeps indices into the pass's one list of records. Two buffers used by two stages
    // give four indices but still two records.
    EXPECT_EQ(pass->GetRecordIndices(Pass::VERTEX).GetCount(), 2u);
    EXPECT_EQ(pass->GetRecordIndices(Pass::PIXEL).GetCount(), 2u);
    VeCountedPtr<VeGPUVertexBuffer> vb = BindTriangle(kTriangle);
    // The texel is copied as bytes, and on a little-endian machine the lowest byte comes first:
    // 0xFFFFFF00 is stored as 00 FF FF FF, which is red 0 and the rest 255.
    BindTexture(0xFFFFFF00u);  // R 0, G 255, B 255, A 255
    Target target(manager, Device());

    target.Clear();
    ASSERT_TRUE(pass->Apply());
    Draw(3);
    // Green is 255 * 1 and blue is 255 * 0.5 = 127.5, rounded to 128. Red is 0 from the texture
    // although the tint's red is 1, so both factors show in the result.
    ExpectColour(target.Pixel(4, 59), 0, 255, 128, 255);  // texture times tint
    ExpectColour(target.Pixel(59, 4), 0, 0, 0, 0);        // outside

    // Clockwise fronts: the next Apply binds rasterizer B, nothing is made.
    VeEffectManager::GetRef()->SetFrontCounterClockwise(false);
    target.Clear();
    // Started after the target is cleared, so the log holds the calls of Apply alone.
    StartCallLog();
    pass->Apply();
    EXPECT_EQ(CountCalls("ID3D10Device::CreateRasterizerState"), 0u);
    char expected[64];
    // The whole log line is compared, pointer included, to show that it is the clockwise object
    // that gets bound and not just some rasterizer state.
    snprintf(expected, sizeof(expected), "ID3D10Device::RSSetState(%p)", (void*)pass->GetRasterizerState(false));
    EXPECT_EQ(Calls("ID3D10Device::RSSetState"), std::vector<std::string>{expected});
    Draw(3);
    // The triangle's winding is unchanged, but it now counts as a back face and CullMode BACK
    // removes it, leaving the cleared colour.
    ExpectColour(target.Pixel(4, 59), 0, 0, 0, 0);
    // Must be put back: the manager is shared, and the derived pass below would have its triangle
    // culled.
    VeEffectManager::GetRef()->SetFrontCounterClockwise(true);

    // A derived technique without passes of its own copies the pass, which
    // makes its own state objects and constant-buffer records.
    VeEffectTechnique* derived = new VeEffectTechnique(VeString("Derived"), effect, technique, false);
    effect->AddTechnique(derived);
    ASSERT_EQ(derived->GetNumPasses(), 1u);
    Pass* copy = static_cast<Pass*>(derived->GetPass(0));
    // A copied pass starts without state objects of its own and needs its own CreateResource
    // before Apply.
    ASSERT_TRUE(copy->CreateResource());
    // Two and not four: creating the copy builds its list anew instead of adding to anything taken
    // from the original.
    EXPECT_EQ(copy->GetConstantBufferRecords().GetCount(), 2u);
    EXPECT_NE(copy->GetConstantBufferRecords()[0], pass->GetConstantBufferRecords()[0]);
    EXPECT_NE(copy->GetRasterizerState(true), nullptr);
    target.Clear();
    copy->Apply();
    Draw(3);
    ExpectColour(target.Pixel(4, 59), 0, 255, 128, 255);
    ExpectColour(target.Pixel(59, 4), 0, 0, 0, 0);
    // Takes the shaders off the device before the effect goes away and the fixture checks for
    // objects left over.
    VeD3D10Device::SetShaders(nullptr, nullptr, nullptr);
}

// Covers two ways for a pixel shader to name its resources: separate textures and samplers at
// explicit registers, and a combined Direct3D 9 style sampler that leads to its texture slot.
TEST_F(D3D10Pass, SamplersAndTexturesBindAtTheirRegisters)
{
    AddDrawingSetup();
    // The shader below also uses a sampler called unknown, which is deliberately not added here.
    for (const char* name : {"first", "second"})
    {
        VeD3D10Sampler* sampler = new VeD3D10Sampler(VeString(name), effect, nullptr, nullptr);
        ASSERT_TRUE(sampler->CreateResource());
        effect->AddSampler(sampler);
    }
    Pass* pass = NewPass();
    // The registers start at s1, so list position and register differ: first is entry 0 but
    // belongs at register 1. Code that bound by list position would put both samplers one register
    // too low.
    pass->SetPixelShader(Compile(R"(
Texture2D diffuse;
SamplerState first : register(s1);
SamplerState second : register(s2);
SamplerState unknown : register(s3);
float4 main(float2 uv : TEXCOORD0) : SV_Target
{ return diffuse.Sample(first, uv) + diffuse.Sample(second, uv) + diffuse.Sample(unknown, uv); })", "ps_4_0"),
                         false);
    log.Clear();
    ASSERT_TRUE(pass->CreateResource());
    // One warning for the stage, although three samplers are declared.
    EXPECT_EQ(log.Count("D3D10 sampler bind points are not sequential.  This will probably cause bugs!!",
                        VE_LOG_WARNING), 1u);
    EXPECT_TRUE(log.Has("Unable to find sampler unknown used by shader in pass P from its parent effect",
                        VE_LOG_WARNING));
    // A sampler the effect lacks is dropped with a warning and the pass is still created, unlike a
    // missing texture, which makes creation fail.
    ASSERT_EQ(pass->GetSamplers(Pass::PIXEL).GetCount(), 2u);
    BindTexture(0xFFFFFFFFu);
    StartCallLog();
    pass->Apply();
    // Each sampler at its own register; the texture, at t0, in one call.
    std::vector<std::string> samplers = Calls("ID3D10Device::PSSetSamplers");
    ASSERT_EQ(samplers.size(), 2u);
    // The text must start at position 0, so it fixes the call, the start register and the count.
    // The pointer that follows differs from run to run and is left unchecked.
    EXPECT_EQ(samplers[0].find("ID3D10Device::PSSetSamplers(1, 1, "), 0u) << samplers[0];
    EXPECT_EQ(samplers[1].find("ID3D10Device::PSSetSamplers(2, 1, "), 0u) << samplers[1];
    std::vector<std::string> views = Calls("ID3D10Device::PSSetShaderResources");
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].find("ID3D10Device::PSSetShaderResources(0, 1, "), 0u) << views[0];

    // Direct3D 9 style code samples through a sampler named like no slot.
    VeSampler* legacy = new VeD3D10Sampler(VeString("legacySampler"), effect, nullptr, nullptr);
    // This link is what the lookup follows: the code knows only the sampler's name, and the
    // sampler knows the slot.
    legacy->SetTextureSlot(effect->GetTextureSlot(VeString("diffuse")));
    ASSERT_TRUE(legacy->CreateResource());
    effect->AddSampler(legacy);
    ID3D10Blob* code = nullptr;
    const char* d3d9 = R"(
sampler2D legacySampler;
float4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(legacySampler, uv); })";
    // sampler2D and tex2D compile for ps_4_0 only with the backwards compatibility flag.
    // Reflection then reports a texture that carries the sampler's name.
    ASSERT_EQ(S_OK, D3D10CompileShader(d3d9, strlen(d3d9), "legacy", nullptr, nullptr, "main", "ps_4_0",
                                       D3D10_SHADER_ENABLE_BACKWARDS_COMPATIBILITY, &code, nullptr));
    blobs.push_back(code);
    Pass* old = NewPass(nullptr, "Old");
    // With the flag set, the texture name legacySampler is looked up among the samplers, and the
    // slot set on that sampler goes into the stage's list.
    old->SetPixelShader(code, true);
    ASSERT_TRUE(old->CreateResource());
    ASSERT_EQ(old->GetTextureSlots(Pass::PIXEL).GetCount(), 1u);
    EXPECT_EQ(old->GetTextureSlots(Pass::PIXEL)[0], effect->GetTextureSlot(VeString("diffuse")));
    // Without the flag the name must be a slot.
    Pass* strict = NewPass(nullptr, "Strict");
    // The same byte code as above, so the flag is the only difference between success and failure.
    strict->SetPixelShader(code, false);
    log.Clear();
    EXPECT_FALSE(strict->CreateResource());
    EXPECT_TRUE(log.Has("Texture slot named: legacySampler is missing from the effect.", VE_LOG_ERROR));
    VeD3D10Device::SetShaders(nullptr, nullptr, nullptr);
}

// Goes through the states of one input stream: nothing bound, an ordinary buffer, an unchanged
// second Apply, and a buffer that could also be a stream-output target.
TEST_F(D3D10Pass, VertexBuffersAndStreamOutputTargets)
{
    AddDrawingSetup();
    Pass* pass = DrawingPass();
    ASSERT_TRUE(pass->CreateResource());
    // Nothing bound to the stream: logged at every Apply, nothing bound.
    StartCallLog();
    log.Clear();
    pass->Apply();
    pass->Apply();
    // Two Applies, two messages: the error is not suppressed after its first appearance.
    EXPECT_EQ(log.Count("No VB bound for stream: Geometry", VE_LOG_ERROR), 2u);
    EXPECT_EQ(CountCalls("ID3D10Device::IASetVertexBuffers"), 0u);

    // Bound at offset 0 whatever offset the effect stored.
    VeCountedPtr<VeGPUVertexBuffer> vb = BindTriangle(kTriangle);
    // Binds the same buffer again with an offset other than zero, so that the zero found in the
    // log below cannot come from the effect.
    effect->BindVertexBuffer(VeString("Geometry"), vb.get(), 40);
    // This Apply brings the device up to date. The next one is logged and shows what is sent even
    // when nothing has changed.
    pass->Apply();
    // Unchanged: only the vertex buffers reach the device again.
    StartCallLog();
    pass->Apply();
    EXPECT_EQ(VeD3D10Hooks::GetCallNames(), std::vector<std::string>{"ID3D10Device::IASetVertexBuffers"});
    // The call's last two arguments are the stride of 20 and the offset, which is 0 and not the 40
    // stored above.
    EXPECT_NE(VeD3D10Hooks::GetCallLog()[0].find(", 20, 0)"), std::string::npos) << VeD3D10Hooks::GetCallLog()[0];

    // A buffer that can take stream output first unbinds the four targets.
    VeCountedPtr<VeGPUVertexBuffer> soCapable = BindTriangle(kTriangle, VeGPUResource::BIND_STREAM_OUTPUT);
    StartCallLog();
    pass->Apply();
    std::vector<std::string> names = VeD3D10Hooks::GetCallNames();
    std::vector<std::string> so = Calls("ID3D10Device::SOSetTargets");
    ASSERT_EQ(so.size(), 1u);
    EXPECT_EQ(so[0].find("ID3D10Device::SOSetTargets(4, "), 0u);
    // Direct3D 10 does not let a buffer be an output target and an input at once, so the targets
    // have to be released before the buffer is bound for reading. The positions of both calls in
    // the log prove the order.
    auto soAt = std::find(names.begin(), names.end(), "ID3D10Device::SOSetTargets");
    auto iaAt = std::find(names.begin(), names.end(), "ID3D10Device::IASetVertexBuffers");
    EXPECT_LT(soAt - names.begin(), iaAt - names.begin());
    VeD3D10Device::SetShaders(nullptr, nullptr, nullptr);
}

// Runs the vertex shader with a stream-out map and no geometry shader, then reads the written
// buffer back to see what arrived.
TEST_F(D3D10Pass, StreamsOutStraightFromTheVertexShader)
{
    AddDrawingSetup();
    VeStreamMap* outMap = OutputMap();

    Pass* pass = NewPass();
    pass->SetStreamMap(inputMap);
    pass->SetVertexShader(Compile(kVS, "vs_4_0"), false);
    pass->SetStreamOutMap(outMap);
    ASSERT_TRUE(pass->CreateResource());
    // No geometry shader was set. Direct3D 10 attaches stream output to a geometry shader object,
    // which can be made from vertex shader byte code, and that object is what the pass holds here.
    ASSERT_NE(pass->GetGeometryShader(), nullptr);

    VeCountedPtr<VeGPUVertexBuffer> vb = BindTriangle(kTriangle);
    // Three vertices of 16 bytes and no initial data. It needs the stream-output flag, because
    // Apply rejects a target without it.
    VeCountedPtr<VeGPUVertexBuffer> out = manager->CreateResourceVertex(
        VeGPUResource::GPU_RESOURCE_STATIC, 16, 3, VeCountedPtr<VeMemoryBuffer>(),
        VeGPUResource::BIND_VERTEX_BUFFER | VeGPUResource::BIND_STREAM_OUTPUT);
    ASSERT_TRUE(out.IsValid());
    effect->BindVertexBuffer(VeString("Out"), out.get(), 0);
    Target target(manager, Device());
    pass->Apply();
    Draw(3);
    // Started after the draw, so that the log shows only what End does.
    StartCallLog();
    pass->End();
    EXPECT_EQ(Calls("ID3D10Device::SOSetTargets").size(), 1u);
    // End clears the one target that was in use. "(nil)" is how the C library prints the null
    // array pointer or buffer in the log.
    EXPECT_EQ(Calls("ID3D10Device::SOSetTargets")[0].find("ID3D10Device::SOSetTargets(1, (nil)"), 0u);

    // The tint of each vertex, read back.
    std::vector<uint8_t> bytes = ReadBuffer((ID3D10Buffer*)(intptr_t)out->GetHandle());
    ASSERT_EQ(bytes.size(), 48u);
    const float* values = reinterpret_cast<const float*>(bytes.data());
    for (int v = 0; v < 3; ++v)
    {
        // Vertex v starts at float 4 * v, so red is at 0, 4 and 8 and blue at 2, 6 and 10. Both 1
        // and 0.5 are exact in binary, so no tolerance is needed.
        EXPECT_EQ(values[4 * v + 0], 1.0f);
        EXPECT_EQ(values[4 * v + 2], 0.5f);
    }

    // Neither geometry nor vertex byte code: the stream output cannot be made.
    Pass* bare = NewPass(nullptr, "Bare");
    bare->SetStreamOutMap(outMap);
    log.Clear();
    EXPECT_FALSE(bare->CreateResource());
    EXPECT_TRUE(log.Has("D3D10ReflectShader failed.", VE_LOG_ERROR));
    VeD3D10Device::SetShaders(nullptr, nullptr, nullptr);
}

TEST_F(D3D10Pass, ClonesShareShadersAndFinalPassesRefuse)
{
    AddDrawingSetup();
    Pass* pass = DrawingPass();
    ASSERT_TRUE(pass->CreateResource());
    // COM offers no way to ask for a reference count, but Release returns the count that remains.
    // A matching AddRef before it leaves the object as it was.
    auto refs = [](IUnknown* object) {
        object->AddRef();
        return object->Release();
    };
    // Taken before cloning, so the comparison does not depend on how many references the pass
    // itself holds.
    ULONG vsRefs = refs(pass->GetVertexShader());
    ULONG layoutRefs = refs(pass->GetInputLayout());
    VeEffectTechnique* other = new VeEffectTechnique(VeString("Other"), effect, nullptr, false);
    effect->AddTechnique(other);
    Pass* copy = static_cast<Pass*>(pass->Clone(other));
    ASSERT_NE(copy, nullptr);
    // Clone only takes the technique as an argument; the copy still has to be added to it, and the
    // technique then owns it.
    other->AddPass(copy);
    EXPECT_EQ(copy->GetVertexShader(), pass->GetVertexShader());
    EXPECT_EQ(copy->GetPixelShader(), pass->GetPixelShader());
    EXPECT_EQ(copy->GetInputLayout(), pass->GetInputLayout());
    // The clone holds one reference of its own on each shared object, so original and copy can be
    // destroyed in either order.
    EXPECT_EQ(refs(pass->GetVertexShader()), vsRefs + 1);
    EXPECT_EQ(refs(pass->GetInputLayout()), layoutRefs + 1);
    EXPECT_EQ(copy->GetRasterizerState(true), nullptr);  // made by its own CreateResource
    EXPECT_TRUE(Same(&copy->GetBlendDescription(), &pass->GetBlendDescription(), sizeof(D3D10_BLEND_DESC)));

    EXPECT_TRUE(pass->Finalize());
    // Finalize drops the byte code, and from then on Clone refuses: it returns null and logs one
    // error.
    EXPECT_EQ(pass->GetByteCode(Pass::VERTEX), nullptr);
    log.Clear();
    EXPECT_EQ(pass->Clone(other), nullptr);
    log.ExpectOnlyRefusal("Trying to clone a finalized D3D10 effect pass object");
}

TEST_F(D3D10Pass, ASecondCreateResourceReplacesWhatTheFirstMade)
{
    AddDrawingSetup();
    Pass* pass = DrawingPass();
    ASSERT_TRUE(pass->CreateResource());
    // The counts below are those of a single creation: a list that was appended to instead of
    // rebuilt would show 4, 4, 2 and 2.
    ASSERT_TRUE(pass->CreateResource());
    EXPECT_EQ(pass->GetConstantBufferRecords().GetCount(), 2u);
    EXPECT_EQ(pass->GetRecordIndices(Pass::PIXEL).GetCount(), 2u);
    EXPECT_EQ(pass->GetSamplers(Pass::PIXEL).GetCount(), 1u);
    EXPECT_EQ(pass->GetTextureSlots(Pass::PIXEL).GetCount(), 1u);
    // The fixture's tear-down checks that no device object is left over.
}

// Direct3D 10 gives a stage 14 constant buffer slots and 16 samplers, so both shaders ask for
// exactly one too many.
TEST_F(D3D10Pass, StagesBeyondTheDeviceSlotCountsFailTheirReflection)
{
    // 15 constant buffers in a vertex shader, 17 samplers in a pixel shader.
    std::string vs, use = "float4 main(float4 p : POSITION) : SV_Position { return p";
    for (int i = 0; i < 15; ++i)
    {
        vs += "cbuffer B" + std::to_string(i) + " { float4 v" + std::to_string(i) + "; };\n";
        // Each value goes into the result, since the compiler would drop an unused buffer and the
        // count would fall below the limit.
        use += " + v" + std::to_string(i);
        // Every constant has a parameter, so a failed name lookup cannot be what makes the
        // reflection return false.
        effect->AddParameter(VeString(("v" + std::to_string(i)).c_str()), new P(P::VECTOR, nullptr));
    }
    effect->AddTextureSlot(new VeTextureSlot(VeString("t"), VeTextureSlot::TEXTURE2D, nullptr));
    std::string ps = "Texture2D t;\n", sample = "float4 main(float2 uv : TEXCOORD0) : SV_Target { return 0";
    for (int i = 0; i < 17; ++i)
    {
        std::string name = "s" + std::to_string(i);
        ps += "SamplerState " + name + ";\n";
        // Each sampler is used for a real sample and also exists in the effect, again so that only
        // their number can be at fault.
        sample += " + t.Sample(" + name + ", uv)";
        VeD3D10Sampler* sampler = new VeD3D10Sampler(VeString(name.c_str()), effect, nullptr, nullptr);
        ASSERT_TRUE(sampler->CreateResource());
        effect->AddSampler(sampler);
    }
    VeEffectTechnique* base = new VeEffectTechnique(VeString("Base"), effect, nullptr, true);
    effect->AddTechnique(base);
    Pass* buffers = NewPass(base, "Buffers");
    buffers->SetVertexShader(Compile(vs + use + "; }", "vs_4_0"), false);
    Pass* samplers = NewPass(base, "Samplers");
    samplers->SetPixelShader(Compile(ps + sample + "; }", "ps_4_0"), false);
    // The device refuses such shaders; reflection refuses them as well, so a
    // shader object made elsewhere never overruns the per-draw arrays.
    EXPECT_FALSE(buffers->ReflectShader(Pass::VERTEX, buffers->GetByteCode(Pass::VERTEX), false));
    // ReflectShader is called directly, since CreateResource would stop earlier, when the device
    // refuses the shader.
    EXPECT_FALSE(samplers->ReflectShader(Pass::PIXEL, samplers->GetByteCode(Pass::PIXEL), false));
    // A refused stage leaves no partly filled index list behind.
    EXPECT_TRUE(buffers->GetRecordIndices(Pass::VERTEX).IsEmpty());
}

// Sorts the binding problems by their effect: a foreign sampler costs a warning, an unknown
// Direct3D 9 style sampler makes creation fail, and bad stream-output targets are logged by Apply.
TEST_F(D3D10Pass, MissingAndUnsuitableBindingsAreReported)
{
    AddDrawingSetup();
    // A sampler of another kind is left out with a warning.
    effect->AddSampler(new FakeSampler(VeString("foreign"), effect));
    Pass* pass = NewPass();
    pass->SetPixelShader(Compile(R"(
Texture2D diffuse; SamplerState foreign;
float4 main(float2 uv : TEXCOORD0) : SV_Target { return diffuse.Sample(foreign, uv); })", "ps_4_0"), false);
    log.Clear();
    ASSERT_TRUE(pass->CreateResource());
    EXPECT_TRUE(log.Has("Invalid sampler declaration for sampler foreign: doesn't match DX10 settings in pass P",
                        VE_LOG_WARNING));
    // The foreign sampler is left out of the list, so Apply never handles it as a Direct3D 10
    // sampler.
    EXPECT_TRUE(pass->GetSamplers(Pass::PIXEL).IsEmpty());

    // Direct3D 9 style code naming a sampler the effect lacks.
    ID3D10Blob* code = nullptr;
    const char* d3d9 = "sampler2D nowhere;\nfloat4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(nowhere, uv); }";
    ASSERT_EQ(S_OK, D3D10CompileShader(d3d9, strlen(d3d9), "legacy", nullptr, nullptr, "main", "ps_4_0",
                                       D3D10_SHADER_ENABLE_BACKWARDS_COMPATIBILITY, &code, nullptr));
    blobs.push_back(code);
    Pass* old = NewPass(nullptr, "Old");
    // With the flag set the lookup goes by sampler, so the message names a missing sampler and not
    // a missing texture slot.
    old->SetPixelShader(code, true);
    log.Clear();
    EXPECT_FALSE(old->CreateResource());
    EXPECT_TRUE(log.Has("Sampler named: nowhere is missing from the effect.", VE_LOG_ERROR));

    // Stream-output targets: none bound, then one that cannot take stream output.
    VeStreamMap* outMap = OutputMap();
    Pass* so = NewPass(nullptr, "SO");
    // This pass has nothing but a stream-out map and is applied without CreateResource, which is
    // enough to reach the checks on the targets.
    so->SetStreamOutMap(outMap);
    StartCallLog();
    log.Clear();
    so->Apply();
    EXPECT_TRUE(log.Has("No Vertex buffer bound to stream out stream: Out", VE_LOG_ERROR));
    // Created without bind flags, so it has the right stride and size but no stream-output
    // ability.
    VeCountedPtr<VeGPUVertexBuffer> plain = manager->CreateResourceVertex(
        VeGPUResource::GPU_RESOURCE_STATIC, 16, 3, VeCountedPtr<VeMemoryBuffer>());
    effect->BindVertexBuffer(VeString("Out"), plain.get(), 0);
    so->Apply();
    EXPECT_TRUE(log.Has("Vertex buffer bound to stream: Out is not stream-out capable.", VE_LOG_ERROR));
    // The log has been running since before the first Apply, so this covers both attempts: neither
    // target reached the device.
    EXPECT_TRUE(Calls("ID3D10Device::SOSetTargets").empty());
    VeD3D10Device::SetShaders(nullptr, nullptr, nullptr);
}

namespace
{
// An effect file using kVS and kPS: a base technique, a technique derived
// from it without passes of its own, and a technique whose pass block is
// written twice.
std::string EffectText()
{
    // The same shader text goes into Base and into Twice, so both can be held to the same pixels.
    std::string shaders = std::string("  VertexShader(HLSL)\n") + kVS + "\n  EndVertexShader\n  PixelShader(HLSL)\n" +
                          kPS + "\n  EndPixelShader\n";
    // Matches what AddDrawingSetup builds by hand, including the tint, so the expected colours are
    // the same. The second block of Twice holds only CullMode and must add to the first, not
    // replace its shaders.
    return "Vector offset(0, 0, 0, 0)\n"
           "Vector tint(1, 1, 0.5, 1)\n"
           "Texture2D diffuse <>\n"
           "Sampler pointSampler { Texture = diffuse Filter = MIN_MAG_MIP_POINT }\n"
           "Stream Geometry { float3 POSITION, float2 TEXCOORD0 }\n"
           "StreamMap Input { Geometry }\n"
           "BaseTechnique Base { Pass P {\n  StreamMap = Input CullMode = BACK ZEnable = false\n" +
           shaders +
           "} }\n"
           "Technique Derived : Base { Properties { X } }\n"
           "Technique Twice { Pass P {\n  StreamMap = Input ZEnable = false\n" +
           shaders + "} Pass P { CullMode = BACK } }\n";
}
}  // namespace

// Takes the whole path from effect text to pixels. CreateResource is not called here: the passes
// come out of parsing ready to use.
TEST_F(D3D10Pass, EffectTextDrawsThroughADerivedTechniqueAndAReopenedPass)
{
    VeD3D10EffectBuilder builder(false);
    std::vector<std::string> errors;
    // The effect belongs to this pointer, and fx and the passes below are only borrowed from it.
    // Parse errors are collected so that a failure can print them.
    std::unique_ptr<VeEffect> loaded(ParseEffectText(EffectText(), builder, &errors));
    ASSERT_TRUE(loaded) << JoinLines(errors);
    VeEffect* fx = loaded.get();

    // The reopened pass made its lists once, and its own state objects.
    Pass* twice = static_cast<Pass*>(fx->GetTechnique(VeString("Twice"))->GetPassByName(VeString("P")));
    ASSERT_TRUE(twice);
    // The pass block was written twice, yet the lists are as long as those of a pass created once.
    EXPECT_EQ(twice->GetConstantBufferRecords().GetCount(), 2u);
    EXPECT_EQ(twice->GetRecordIndices(Pass::PIXEL).GetCount(), 2u);
    EXPECT_EQ(twice->GetSamplers(Pass::PIXEL).GetCount(), 1u);
    EXPECT_EQ(twice->GetTextureSlots(Pass::PIXEL).GetCount(), 1u);
    // Comes from the second block; the first one does not set a cull mode.
    EXPECT_EQ(twice->GetRasterizerDescription().CullMode, D3D10_CULL_BACK);

    // The derived technique's copy of the base pass draws the triangle.
    Pass* derived = static_cast<Pass*>(fx->GetTechnique(VeString("Derived"))->GetPassByName(VeString("P")));
    ASSERT_TRUE(derived);
    ASSERT_NE(derived->GetRasterizerState(true), nullptr);
    VeMemoryBuffer* data = VeMemoryBuffer::Allocate(int(kTriangle.size() * 4));
    memcpy(data->GetData(), kTriangle.data(), kTriangle.size() * 4);
    VeCountedPtr<VeGPUVertexBuffer> vb =
        manager->CreateResourceVertex(VeGPUResource::GPU_RESOURCE_STATIC, 20, 3, VeCountedPtr<VeMemoryBuffer>(data));
    fx->BindVertexBuffer(VeString("Geometry"), vb.get(), 0);
    // One texel is enough for a single colour; the value is the one used in the other drawing
    // test.
    uint32_t texel = 0xFFFFFF00u;
    VeMemoryBuffer* pixels = VeMemoryBuffer::Allocate(4);
    memcpy(pixels->GetData(), &texel, 4);
    VeGPUTexture2DArrayPtr texture = manager->CreateTexture2DArray(
        VeGPUResource::GPU_RESOURCE_STATIC, VeGPUResource::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8G8B8A8_UNORM,
        VeGPUTexture::MIP_NONE, 1, 1, 1, 1, 1, 0, VeCountedPtr<VeMemoryBuffer>(pixels));
    fx->BindTexture(VeString("diffuse"), texture->GetDefaultSamplingView());
    Target target(manager, Device());
    // One pass inherited its shaders and states, the other was put together from two blocks. Both
    // have to give the same picture.
    for (Pass* pass : {derived, twice})
    {
        target.Clear();
        ASSERT_TRUE(pass->Apply());
        Draw(3);
        ExpectColour(target.Pixel(4, 59), 0, 255, 128, 255);
        ExpectColour(target.Pixel(59, 4), 0, 0, 0, 0);
    }
    // The effect was declared before the texture and is therefore destroyed after it, so the
    // binding is emptied while the texture still exists.
    fx->BindTexture(VeString("diffuse"), VeGPUSamplingResourceViewPtr());
    VeD3D10Device::SetShaders(nullptr, nullptr, nullptr);
    // The fixture checks at shut-down that no device object is left over.
}
