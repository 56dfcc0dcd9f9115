// Effect files and HLSL written as an effect author writes them, loaded by
// the effect manager after the engine's start-up steps (search path, shader
// cache, default effect, override file) and drawn on the windowless device:
// several constant buffers and loose globals, matrices of both packings,
// parameter arrays indexed in loops, textures with samplers of the file,
// integer textures, binders, technique properties, derived techniques,
// blended passes, shared code blocks from an included file, defines, and
// broken shaders and files.

#include <sys/stat.h>
#include <sys/time.h>

#include <string>
#include <vector>

#include "EffectManager/VeEffectReloadListener.h"
#include "EffectManager/VeEffectTechnique.h"
#include "EffectManager/VeTextureSlot.h"
#include "EffectManager/VeTextureSlotBinder.h"
#include "foundation/file_test_support.h"
#include "tests/EffectManager/d3d10_draw_support.h"
#include "tests/EffectManager/d3d10_effect_fixture.h"
#include "tests/EffectManager/effect_start_support.h"

namespace {

using velko_test::Draw;
using velko_test::ExpectColour;
using velko_test::Target;

// Writes effect text to a temporary directory, loads it through the effect manager, sets
// parameters and textures by name, draws one triangle and compares single pixels with
// hand-computed colours. The fixture owns the directory and the vertex buffer; a test calls
// StartManager, LoadEffect, BindTriangle and then DrawAndRead, in that order. A covered pixel
// proves the value path from parameter to shader, and a pixel outside the triangle shows the clear
// colour, which proves the vertex transform. Most load checks also look at the log, since a load
// can leave messages there as well as a result.
const char* kOverrides =
    "Technique Flat { Pass P {\n"
    "  PixelShader(HLSL) float4 main() : SV_Target { return float4(0, 1, 0, 1); } EndPixelShader\n"
    "} }\n";

// Shared declarations, included by the effects below.
const char* kShared =
    "Stream Geometry { float3 POSITION Position, float2 TEXCOORD0 Uv }\n"
    "StreamMap Input { Geometry }\n"
    "StartHLSL Common\n"
    "struct VSOut\n"
    "{\n"
    "    float4 position : SV_Position;\n"
    "    float2 uv       : TEXCOORD0;\n"
    "};\n"
    "VSOut PassThrough(float3 p, float2 uv)\n"
    "{\n"
    "    VSOut o;\n"
    "    o.position = float4(p, 1.0f);\n"
    "    o.uv = uv;\n"
    "    return o;\n"
    "}\n"
    "EndHLSL\n";

// The code block named Common lives in shared.vefx, so an effect that uses this vertex shader has
// to include that file first. Its inputs match the Geometry stream: a float3 position and a float2
// texture coordinate.
const char* kPassThroughVS =
    "  VertexShader(HLSL)\n"
    "    $include \"Common\"\n"
    "    VSOut main(float3 pos : POSITION, float2 uv : TEXCOORD0) { return PassThrough(pos, uv); }\n"
    "  EndVertexShader\n";

// Tests draw through effects they load themselves. The fixture holds what must outlive a single
// helper call: the directory with the effect files and the vertex buffer bound to the effect.
class EffectUserFiles : public D3D10EffectTest
{
protected:
    // The override and shared files have to be on disk before a test starts the manager or loads
    // an effect that includes them. The manager is not started here, so a test can first write its
    // own files or create textures.
    void SetUp() override
    {
        D3D10EffectTest::SetUp();
        velko_test::WriteGlobalEffects(dir, kOverrides);
        velko_test::WriteBytes(dir / "shared.vefx", kShared);
    }
    // Takes things down in the reverse order of their making: the buffer and the bound shaders
    // first, then the effect manager, and last the base fixture, whose SetUp ran first.
    void TearDown() override
    {
        // As a member, vb would otherwise hold its buffer until the fixture's destructor, which
        // runs after the whole of TearDown.
        vb = VeCountedPtr<VeGPUVertexBuffer>();
        VeD3D10Device::SetShaders(nullptr, nullptr, nullptr);
        VeEffectManager::ShutDown();
        D3D10EffectTest::TearDown();
    }

    // The engine's start-up order of the effect manager.
    VeEffectManager* StartManager() { return velko_test::StartEffectManager(dir); }

    // The lower-left triangle of the target, with texture coordinates.
    void BindTriangle(VeEffect* effect)
    {
        // The size is in bytes: the triangle is a list of 4-byte floats, five for each of the
        // three vertices.
        VeMemoryBuffer* data = VeMemoryBuffer::Allocate(int(velko_test::kTriangle.size() * 4));
        memcpy(data->GetData(), velko_test::kTriangle.data(), velko_test::kTriangle.size() * 4);
        // Stride 20 is 12 bytes of position plus 8 of texture coordinate, the layout of the
        // Geometry stream in shared.vefx. The result goes into the member because the effect is
        // handed a raw pointer and the draw happens after this function has returned.
        vb = manager->CreateResourceVertex(VeGPUResource::GPU_RESOURCE_STATIC, 20, 3,
                                           VeCountedPtr<VeMemoryBuffer>(data), VeGPUResource::BIND_VERTEX_BUFFER);
        // A failed ASSERT leaves this helper but not the test that called it, so the test would go
        // on to draw and fail there too.
        ASSERT_TRUE(effect->BindVertexBuffer("Geometry", vb.get(), 0));
    }

    // A width x height texture of RGBA texels.
    VeGPUSamplingResourceViewPtr MakeTexture(const std::vector<uint32_t>& texels, uint32_t width, uint32_t height,
                                             VeFormat format = VE_FORMAT_R8G8B8A8_UNORM)
    {
        // Four bytes per texel, so the format passed in must be a 32-bit one. On a little-endian
        // machine the low byte is red: 0xFF0000FF is opaque red and 0xFFFF0000 opaque blue.
        VeMemoryBuffer* pixels = VeMemoryBuffer::Allocate(int(texels.size() * 4));
        memcpy(pixels->GetData(), texels.data(), texels.size() * 4);
        // One array slice and one mip level, so the texel data needs no more than width * height
        // entries.
        VeGPUTexture2DArrayPtr texture = manager->CreateTexture2DArray(
            VeGPUResource::GPU_RESOURCE_STATIC, VeGPUResource::BIND_SHADER_RESOURCE, 0, format,
            VeGPUTexture::MIP_NONE, 1, width, height, 1, 1, 0, VeCountedPtr<VeMemoryBuffer>(pixels));
        // EXPECT rather than ASSERT, because ASSERT can be used only in functions that return
        // void. The early return below then hands back an empty view instead of calling through an
        // invalid texture.
        EXPECT_TRUE(texture.IsValid());
        if (!texture.IsValid())
            return VeGPUSamplingResourceViewPtr();
        // The caller gets just the view, so the texture itself is kept in the fixture's list
        // beyond this call.
        resources.push_back(texture);
        return texture->GetDefaultSamplingView();
    }

    // Draws every pass of the technique and returns the pixel at (x, y).
    std::vector<uint8_t> DrawAndRead(VeEffect* effect, const char* technique, int x = 4, int y = 59)
    {
        // A new target for each call keeps one draw from showing through in the next. The passes
        // of one technique share it, which is what lets a blended pass add to the one before.
        Target target(manager, Device());
        // The clear is what makes the zero checks work: a pixel that the triangle misses, or that
        // the shader discards, is expected to read (0, 0, 0, 0).
        target.Clear();
        // Starts at zero, so a Begin that fails without writing the count leads to no draws, and
        // the colour check then fails on the cleared pixel.
        uint32_t passes = 0;
        EXPECT_TRUE(effect->Begin(technique, &passes)) << technique;
        for (uint32_t i = 0; i < passes; ++i)
        {
            // BeginPass comes before the draw because it puts the pass's shaders, states and
            // parameter values in place. Values set on a parameter between two DrawAndRead calls
            // therefore show in the second one.
            EXPECT_TRUE(effect->BeginPass(i));
            Draw(3);
            effect->EndPass();
        }
        effect->End();
        // Read after End, once the last pass has been drawn.
        return target.Pixel(x, y);
    }

    // Effect files are written here and found by bare name such as fx.vefx, since the manager is
    // started with this directory.
    velko_test::TempDir dir;
    // Holds the buffer from BindTriangle. A second call replaces it, so an effect bound earlier
    // has to be bound again before it is drawn.
    VeCountedPtr<VeGPUVertexBuffer> vb;
};

// Sends one translation through both matrix conventions. Rows multiplies a row vector by a
// row_major matrix, Columns multiplies a default column-major matrix by a column vector; both must
// move the triangle alike from the same VeMatrix4. The pixel shader of Rows mixes a named cbuffer
// with loose globals, so values have to reach two constant buffers of one shader.
TEST_F(EffectUserFiles, ConstantBuffersGlobalsMatricesAndArraysReachTheShaders)
{
    // The matrix moves the triangle by (1, 1): only the upper right shows.
    velko_test::WriteBytes(
        dir / "fx.vefx",
        std::string("#include \"shared.vefx\"\n") +
            "Matrix worldRows\n"
            "Matrix worldColumns\n"
            "Vector tint(0.25, 0.5, 0.75, 1)\n"
            "Float gain(1.0)\n"
            "Vector palette[3]\n"
            "Float weights[4]\n"
            "Technique Rows { Pass P {\n"
            "  StreamMap = Input\n"
            "  CullMode = NONE\n"
            "  VertexShader(HLSL)\n"
            "    cbuffer PerObject { row_major float4x4 worldRows; };\n"
            "    float4 main(float3 pos : POSITION) : SV_Position { return mul(float4(pos, 1.0f), worldRows); }\n"
            "  EndVertexShader\n"
            "  PixelShader(HLSL)\n"
            "    cbuffer Material { float4 tint; float gain; };\n"
            "    float4 palette[3];\n"
            "    float weights[4];\n"
            "    float4 main() : SV_Target\n"
            "    {\n"
            "        float4 sum = 0;\n"
            "        [loop] for (int i = 0; i < 3; ++i) sum += palette[i] * weights[i];\n"
            "        return tint * gain + sum;\n"
            "    }\n"
            "  EndPixelShader\n"
            "} }\n"
            "Technique Columns { Pass P {\n"
            "  StreamMap = Input\n"
            "  CullMode = NONE\n"
            "  VertexShader(HLSL)\n"
            "    float4x4 worldColumns;\n"
            "    float4 main(float3 pos : POSITION) : SV_Position { return mul(worldColumns, float4(pos, 1.0f)); }\n"
            "  EndVertexShader\n"
            "  PixelShader(HLSL) float4 main() : SV_Target { return float4(1, 1, 1, 1); } EndPixelShader\n"
            "} }\n");
    VeEffectManager* em = StartManager();
    // Opened after the start-up, so the error check below covers the load alone and not what the
    // manager logs while starting.
    LogCapture log;
    VeEffectPtr fx = em->LoadEffect("fx.vefx");
    ASSERT_TRUE(fx.IsValid());
    EXPECT_FALSE(log.Has("", VE_LOG_ERROR));
    BindTriangle(fx.get());
    // One matrix goes to both parameters without a transpose by the caller; fitting it to each
    // shader's packing is left to the effect system.
    VeMatrix4 move;
    move.MakeTranslation(1, 1, 0);
    fx->GetParameter("worldRows")->SetFloatMatrix(move);
    fx->GetParameter("worldColumns")->SetFloatMatrix(move);
    const VeVector4 palette[3] = {VeVector4(0.25f, 0, 0, 0), VeVector4(0, 0.25f, 0, 0), VeVector4(0, 0, 0.25f, 0)};
    // SetRawValue takes its size in bytes: three vectors of 16 bytes, 48 in total.
    fx->GetParameter("palette")->SetRawValue(palette, sizeof(palette));
    // The floats are packed tightly here, but HLSL starts each element of a constant buffer array
    // on a 16-byte register, so the upload has to spread them. Weight 2 is 0 and removes
    // palette[2] from the sum. The 9 lies past the loop's end at 3 and would spoil the colour if
    // an element were read from the wrong place.
    const float weights[4] = {1, 1, 0, 9};
    fx->GetParameter("weights")->SetRawValue(weights, sizeof(weights));
    // Replaces the 1.0 from the effect file, so tint * gain is (0.125, 0.25, 0.375, 0.5) before
    // the palette sum (0.25, 0.25, 0, 0) is added.
    fx->GetParameter("gain")->SetFloat(0.5f);

    // tint * 0.5 + palette[0] + palette[1] = (0.375, 0.5, 0.375, 0.5).
    ExpectColour(DrawAndRead(fx.get(), "Rows", 60, 4), 96, 128, 96, 128);
    // The triangle's old place must be empty. Without this check a vertex shader that covered the
    // whole target would pass too.
    ExpectColour(DrawAndRead(fx.get(), "Rows", 4, 59), 0, 0, 0, 0);
    ExpectColour(DrawAndRead(fx.get(), "Columns", 60, 4), 255, 255, 255, 255);
    ExpectColour(DrawAndRead(fx.get(), "Columns", 4, 59), 0, 0, 0, 0);
}

// Hands out one view to every slot it is asked for.
class ViewBinderFactory : public VeTextureSlotBinderFactory
{
public:
    // Copies the factory's view when it is made, so a later change of the factory's member does
    // not reach binders that already exist.
    struct Binder : VeTextureSlotBinder
    {
        explicit Binder(VeGPUSamplingResourceViewPtr v) : view(v) {}
        // Puts the stored view into whichever slot it is given, so the test never has to call
        // BindTexture for that slot with a view of its own.
        void BindTexture(VeTextureSlot* slot) override { slot->SetBoundTexture(view); }
        VeGPUSamplingResourceViewPtr view;
    };
    // The slot argument is ignored, as the same view suits any slot. The count lets the test see
    // how many slots asked for a binder.
    VeTextureSlotBinderPtr CreateTextureSlotBinder(VeTextureSlot*) override
    {
        ++made;
        return VeTextureSlotBinderPtr(new Binder(view));
    }
    // Has to be set before an effect that uses the factory is loaded, because the binder takes its
    // copy during the load.
    VeGPUSamplingResourceViewPtr view;
    int made = 0;
};

// Uses three ways to get a texel into the result: a sampled texture bound by the test, one
// supplied by a binder, and an integer texture read with Load and no sampler. Each fills its own
// channels, so a wrong channel points at the path that failed.
TEST_F(EffectUserFiles, TexturesSamplersBindersAndIntegerLoads)
{
    velko_test::WriteBytes(
        dir / "tex.vefx",
        std::string("#include \"shared.vefx\"\n") +
            "Texture2D diffuse <>\n"
            "Texture2D ids <>\n"
            "Texture2D bound <BindRT = \"Scene\">\n"
            "Sampler linearClamp { Texture = diffuse, Filter = MIN_MAG_MIP_LINEAR, AddressU = CLAMP, "
            "AddressV = CLAMP }\n"
            "Sampler pointWrap { Texture = bound Filter = MIN_MAG_MIP_POINT AddressU = WRAP AddressV = WRAP }\n"
            "Technique T { Pass P {\n"
            "  StreamMap = Input\n"
            "  CullMode = NONE\n" +
            kPassThroughVS +
            "  PixelShader(HLSL)\n"
            "    Texture2D diffuse;\n"
            "    Texture2D<uint4> ids;\n"
            "    Texture2D bound;\n"
            "    SamplerState linearClamp;\n"
            "    SamplerState pointWrap;\n"
            "    float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target\n"
            "    {\n"
            "        uint4 id = ids.Load(int3(1, 0, 0));\n"
            "        float4 c = diffuse.Sample(linearClamp, float2(-3.0f, 0.5f));\n"
            "        float4 b = bound.Sample(pointWrap, float2(1.75f, 0.5f));\n"
            "        return float4(c.r, b.g, id.x / 255.0f, id.w / 255.0f);\n"
            "    }\n"
            "  EndPixelShader\n"
            "} }\n");
    // The texture for the binder can be made before StartManager, since MakeTexture goes through
    // the fixture's own manager and not through the effect manager.
    ViewBinderFactory binders;
    // Left texel green for the bound texture; wrapped 1.75 reads the right texel.
    binders.view = MakeTexture({0xFF0000FFu, 0xFF00FF00u}, 2, 1);
    VeEffectManager* em = StartManager();
    // The name matches the BindRT annotation on the texture named bound. It has to be registered
    // before the load, because the count is checked straight after LoadEffect.
    em->RegisterTextureSlotBinderFactory("Scene", &binders);
    LogCapture log;
    VeEffectPtr fx = em->LoadEffect("tex.vefx");
    ASSERT_TRUE(fx.IsValid());
    EXPECT_FALSE(log.Has("", VE_LOG_ERROR));
    // Three textures are declared but just one carries the annotation, so exactly one binder is
    // expected.
    EXPECT_EQ(binders.made, 1);
    BindTriangle(fx.get());
    // Clamped far to the left: the left texel, red.
    ASSERT_TRUE(fx->BindTexture("diffuse", MakeTexture({0xFF0000FFu, 0xFFFF0000u}, 2, 1)));
    // The shader declares ids as Texture2D<uint4>, which needs a UINT format rather than UNORM.
    // Load at x = 1 reads 0x80000040, whose lowest byte gives id.x = 0x40 and highest byte id.w =
    // 0x80.
    ASSERT_TRUE(fx->BindTexture("ids", MakeTexture({0x01020304u, 0x80000040u}, 2, 1, VE_FORMAT_R8G8B8A8_UINT)));
    // Red comes from diffuse and green from bound: u = 1.75 wraps to 0.75, inside the right texel
    // 0xFF00FF00, whose green is 255. Dividing the integers by 255 brings them back as 0x40 and
    // 0x80.
    ExpectColour(DrawAndRead(fx.get(), "T"), 255, 255, 0x40, 0x80);
    fx->BindTexture("diffuse", VeGPUSamplingResourceViewPtr());
    fx->BindTexture("ids", VeGPUSamplingResourceViewPtr());
    // The binder goes before the texture: while attached it can put its view back into the slot.
    fx->GetTextureSlot("bound")->SetBinder(VeTextureSlotBinderPtr());
    fx->BindTexture("bound", VeGPUSamplingResourceViewPtr());
}

// A tbuffer takes a texture register, not a constant buffer one. Placing tbMaterial between
// diffuse and detail therefore checks that textures and tbuffers get their own slots and do not
// push each other aside, while cbuffers are numbered separately.
TEST_F(EffectUserFiles, TbuffersBesideCbuffersAndTexturesReachTheShaders)
{
    // A bone palette read per vertex at an index from a cbuffer, and a
    // material tbuffer declared between two textures of the pixel shader.
    velko_test::WriteBytes(
        dir / "tb.vefx",
        std::string("#include \"shared.vefx\"\n") +
            "Matrix bones[3]\n"
            "Int bone(0)\n"
            "Vector colours[2]\n"
            "Float gain(1.0)\n"
            "Vector tint(0, 0, 0, 0)\n"
            "Texture2D diffuse <>\n"
            "Texture2D detail <>\n"
            "Sampler pointClamp { Texture = diffuse, Filter = MIN_MAG_MIP_POINT, AddressU = CLAMP, "
            "AddressV = CLAMP }\n"
            "Technique Skinned { Pass P {\n"
            "  StreamMap = Input\n"
            "  CullMode = NONE\n"
            "  VertexShader(HLSL)\n"
            "    tbuffer tbBones { row_major float4x4 bones[3]; };\n"
            "    cbuffer cbObject { int bone; };\n"
            "    float4 main(float3 pos : POSITION) : SV_Position { return mul(float4(pos, 1.0f), bones[bone]); }\n"
            "  EndVertexShader\n"
            "  PixelShader(HLSL)\n"
            "    cbuffer cbTint { float4 tint; };\n"
            "    Texture2D diffuse;\n"
            "    tbuffer tbMaterial { float4 colours[2]; float gain; };\n"
            "    Texture2D detail;\n"
            "    SamplerState pointClamp;\n"
            "    float4 main(float4 pos : SV_Position) : SV_Target\n"
            "    {\n"
            "        float4 d = diffuse.Sample(pointClamp, float2(0.5f, 0.5f));\n"
            "        float4 e = detail.Sample(pointClamp, float2(0.5f, 0.5f));\n"
            "        return float4(d.r, e.g, 0, 0) + colours[1] * gain + tint;\n"
            "    }\n"
            "  EndPixelShader\n"
            "} }\n");
    VeEffectManager* em = StartManager();
    LogCapture log;
    VeEffectPtr fx = em->LoadEffect("tb.vefx");
    ASSERT_TRUE(fx.IsValid());
    EXPECT_FALSE(log.Has("", VE_LOG_ERROR));
    BindTriangle(fx.get());
    // Red of this texel is 0x40 and green of the next is 0x80. The shader takes d.r and e.g, so
    // swapped textures would give black in both channels.
    ASSERT_TRUE(fx->BindTexture("diffuse", MakeTexture({0xFF000040u}, 1, 1)));
    ASSERT_TRUE(fx->BindTexture("detail", MakeTexture({0xFF008000u}, 1, 1)));
    // Three clearly different positions, one for each index: off the target, unchanged, and up and
    // right. The pixel that is covered tells which matrix the shader fetched.
    VeMatrix4 palette[3];
    palette[0].MakeTranslation(5, 5, 0);
    palette[1].MakeTranslation(0, 0, 0);
    palette[2].MakeTranslation(1, 1, 0);
    fx->GetParameter("bones")->SetRawValue(palette, sizeof(palette));
    // The shader reads colours[1]. The first entry is all ones, so reading it by mistake would
    // saturate the four channels.
    const VeVector4 colours[2] = {VeVector4(1, 1, 1, 1), VeVector4(0, 0, 0.25f, 0.5f)};
    fx->GetParameter("colours")->SetRawValue(colours, sizeof(colours));

    // Bone 0 moves the triangle off the target; bone 1 leaves it in place.
    ExpectColour(DrawAndRead(fx.get(), "Skinned", 4, 59), 0, 0, 0, 0);
    fx->GetParameter("bone")->SetInt(1);
    // With gain 1 and tint 0 the sum is (0x40, 0x80, 0, 0) from the textures plus (0, 0, 0.25,
    // 0.5) from the tbuffer, which is 64 and 128 in blue and alpha.
    ExpectColour(DrawAndRead(fx.get(), "Skinned", 4, 59), 0x40, 0x80, 64, 128);
    ExpectColour(DrawAndRead(fx.get(), "Skinned", 60, 4), 0, 0, 0, 0);
    // New values reach the next draw: bone 2 moves it up and right.
    fx->GetParameter("bone")->SetInt(2);
    // Changes a value in the tbuffer and, on the next line, one in a cbuffer, so both kinds of
    // buffer have to be refreshed after they have already been drawn with.
    fx->GetParameter("gain")->SetFloat(2.0f);
    fx->GetParameter("tint")->SetFloatVector(VeVector4(0.25f, 0, 0, 0));
    // Gain 2 doubles blue and alpha to 0.5 and 1. Tint adds 0.25 to the 0x40 in red, giving 0x80,
    // and green stays as it was.
    ExpectColour(DrawAndRead(fx.get(), "Skinned", 60, 4), 0x80, 0x80, 128, 255);
    ExpectColour(DrawAndRead(fx.get(), "Skinned", 4, 59), 0, 0, 0, 0);
    fx->BindTexture("diffuse", VeGPUSamplingResourceViewPtr());
    fx->BindTexture("detail", VeGPUSamplingResourceViewPtr());
}

// The base technique holds pass Fill. Plain takes it over unchanged and Glow appends pass Add,
// which blends one to one on top of it.
TEST_F(EffectUserFiles, PropertiesDerivedTechniquesBlendedPassesAndDefines)
{
    velko_test::WriteBytes(
        dir / "tech.vefx",
        std::string("#include \"shared.vefx\"\n") +
            "StartHLSL Colours\n"
            "#ifndef STRENGTH\n"
            "#define STRENGTH 0.0\n"
            "#endif\n"
            "static const float4 kHalfRed = float4(STRENGTH, 0, 0, 0.5);\n"
            "EndHLSL\n"
            "BaseTechnique Base { Properties { Lit } Pass Fill {\n"
            "  StreamMap = Input\n"
            "  CullMode = NONE\n"
            "  ZEnable = false\n" +
            kPassThroughVS +
            "  PixelShader(HLSL)\n"
            "    $include \"Colours\"\n"
            "    float4 main() : SV_Target { return kHalfRed; }\n"
            "  EndPixelShader\n"
            "} }\n"
            "Technique Plain : Base { Properties { Lit } }\n"
            "Technique Glow : Base { Properties { Lit, \"Glowing\" }\n"
            "  Pass Add {\n"
            "    StreamMap = Input\n"
            "    CullMode = NONE\n"
            "    BlendEnable0 = true\n"
            "    SrcBlend = ONE\n"
            "    DstBlend = ONE\n"
            "    SrcBlendAlpha = ONE\n"
            "    DstBlendAlpha = ONE\n"
            "    BlendOp = ADD\n" +
            kPassThroughVS +
            "    PixelShader(HLSL) float4 main() : SV_Target { return float4(0, 0.5, 0, 0.25); } EndPixelShader\n"
            "  }\n"
            "}\n");
    VeEffectManager* em = StartManager();
    // Must come before the load, since the Colours block tests STRENGTH while its shader is
    // compiled. If the define did not arrive, the block's fallback of 0.0 would turn the red
    // channel black.
    em->AddDefine("STRENGTH", "1.0");
    LogCapture log;
    VeEffectPtr fx = em->LoadEffect("tech.vefx");
    ASSERT_TRUE(fx.IsValid());
    EXPECT_FALSE(log.Has("", VE_LOG_ERROR));
    BindTriangle(fx.get());

    const VeString lit[] = {VeString("Lit")};
    // Listed in the opposite order to the technique, which has Lit first, so the lookup has to
    // match the set of properties and not their order.
    const VeString glowing[] = {VeString("Glowing"), VeString("Lit")};
    // Base carries the property Lit as well, yet Plain is the expected answer: a BaseTechnique is
    // there to derive from and must not be returned as a match. The first argument is the number
    // of names in the array.
    const VeString* plain = fx->GetMatchingTechniqueName(1, lit);
    const VeString* glow = fx->GetMatchingTechniqueName(2, glowing);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(glow, nullptr);
    EXPECT_STREQ(plain->GetText(), "Plain");
    EXPECT_STREQ(glow->GetText(), "Glow");
    // One pass inherited from Base and one of its own.
    EXPECT_EQ(fx->GetTechnique("Glow")->GetNumPasses(), 2u);

    ExpectColour(DrawAndRead(fx.get(), plain->GetText()), 255, 0, 0, 128);
    // The second pass adds to the first.
    ExpectColour(DrawAndRead(fx.get(), "Glow"), 255, 128, 0, 191);
}

// The effect file r.vefx itself never changes. Only the file it includes does, so a reload that
// looked just at the main file's time would miss it.
TEST_F(EffectUserFiles, ReloadFollowsAnIncludedFile)
{
    // Rewrites colour.vefx with the given HLSL expression, leaving the name of the block and of
    // the constant alone so that r.vefx still compiles.
    auto shared = [&](const char* colour) {
        velko_test::WriteBytes(dir / "colour.vefx", std::string("StartHLSL Colour\nstatic const float4 kColour = ") +
                                                        colour + ";\nEndHLSL\n");
    };
    shared("float4(1, 0, 0, 1)");
    velko_test::WriteBytes(dir / "r.vefx", std::string("#include \"shared.vefx\"\n#include \"colour.vefx\"\n") +
                                               "Technique T { Pass P {\n  StreamMap = Input\n  CullMode = NONE\n" +
                                               kPassThroughVS +
                                               "  PixelShader(HLSL)\n    $include \"Colour\"\n"
                                               "    float4 main() : SV_Target { return kColour; }\n"
                                               "  EndPixelShader\n} }\n");
    // A draw loop's holder of the effect, updated on reload.
    struct Holder : VeEffectReloadListener
    {
        // The comparison matters because a listener is told about a reload by old and new effect,
        // and must not swap in an effect that replaces some other one.
        void OnEffectReload(VeEffectPtr oldEffect, VeEffectPtr newEffect) override
        {
            if (effect == oldEffect)
                effect = newEffect;
        }
        // A counted pointer, so the effect stays alive for as long as the holder uses it.
        VeEffectPtr effect;
    } holder;
    VeEffectManager* em = StartManager();
    em->AddEffectReloadListener(&holder);
    holder.effect = em->LoadEffect("r.vefx");
    ASSERT_TRUE(holder.effect.IsValid());
    // Asked by full path, although r.vefx names the file without one.
    EXPECT_TRUE(holder.effect->IsFileIncluded((dir.Path() + "/colour.vefx").c_str()));
    {
        // Each reload has its own capture in its own block, so the counts below do not mix
        // messages of the two calls.
        LogCapture log;
        em->ReloadEffects(false);
        EXPECT_EQ(log.Count("Skipping unchanged effect: r.vefx"), 1u);
    }
    shared("float4(0, 0, 1, 1)");
    // File times may be too coarse to tell apart two writes made so close together. Setting access
    // and modification time 10 seconds ahead makes the file clearly newer than at the load.
    struct timeval later[2] = {{time(nullptr) + 10, 0}, {time(nullptr) + 10, 0}};
    ASSERT_EQ(utimes((dir / "colour.vefx").c_str(), later), 0);
    // Kept for the comparison alone and never dereferenced, since the old effect may be gone once
    // the holder lets go of it.
    VeEffect* before = holder.effect.get();
    {
        LogCapture log;
        em->ReloadEffects(false);
        EXPECT_EQ(log.Count("Attempting reload of effect: r.vefx"), 1u);
        EXPECT_FALSE(log.Has("", VE_LOG_ERROR));
    }
    ASSERT_TRUE(holder.effect.IsValid());
    // Both effects exist at once while the listener runs, so the new one cannot have the old one's
    // address; equal pointers would mean that no swap took place.
    EXPECT_NE(holder.effect.get(), before);
    // The vertex buffer is bound to an effect, and the reloaded one is a new object, so it needs
    // its own binding.
    BindTriangle(holder.effect.get());
    ExpectColour(DrawAndRead(holder.effect.get(), "T"), 0, 0, 255, 255);
    // The holder is local to this test and registered by address, so it has to be taken off the
    // list before it goes out of scope, which is earlier than the ShutDown in TearDown.
    em->RemoveEffectReloadListener(&holder);
}

// One pixel shader per case, each drawn over the triangle; the effect file
// text around it is given by the case too.
TEST_F(EffectUserFiles, ShaderFormsAuthorsWrite)
{
    // An aggregate, so a case can stop after rgba and get the defaults for the last two members. A
    // case that replaces the vertex shader has to pass an empty geometry shader to reach that
    // position.
    struct Case
    {
        const char* name;
        std::string declarations;  // effect-file text before the technique
        // Has no EndPixelShader; the loop adds it when it puts the file together.
        std::string pixelShader;   // the pixel shader block, options and code
        // Null when the initialisers in the effect file are enough. The lambdas capture nothing,
        // which is what lets them convert to this plain function pointer.
        void (*setup)(VeEffect*);
        // Expected at the sampled pixel, in bytes. For example, explicit registers gives (0, 1, 0,
        // 1) + (1, 0, 0, 0) * 0.5, so red is 128. The clip case expects zeros because pixel x = 4
        // has its centre at 4.5, and 4.5 - 8 is negative, so the pixel is discarded.
        int rgba[4];
        const char* geometryShader = "";  // a geometry shader block, when the case has one
        const char* vertexShader = kPassThroughVS;
    } cases[] = {
        {"bools and ints among the globals",
         "Bool flag(true)\nInt count(3)\nVectorI ids(1, 2, 3, 4)\nVectorB mask(false, true, false, false)\n",
         "PixelShader(HLSL)\n"
         "    bool flag;\n    int count;\n    int4 ids;\n    bool4 mask;\n"
         "    float4 main() : SV_Target\n"
         "    {\n"
         "        return float4(flag ? 1 : 0, count == 3 ? 1 : 0, ids.y == 2 && ids.w == 4 ? 1 : 0,\n"
         "                      mask.y && !mask.x ? 1 : 0);\n"
         "    }\n",
         nullptr, {255, 255, 255, 255}},
        {"bools and ints set by the caller",
         "Bool flag\nInt count\n",
         "PixelShader(HLSL)\n"
         "    cbuffer Switches { int count; bool flag; };\n"
         "    float4 main() : SV_Target { return float4(flag ? 1 : 0, count == -7 ? 1 : 0, 0, 1); }\n",
         [](VeEffect* fx) {
             // The effect declares flag before count, the cbuffer the other way round, so values
             // must be matched by name. The negative count checks that the integer arrives as its
             // own bits and not as a converted float.
             fx->GetParameter("flag")->SetBool(true);
             fx->GetParameter("count")->SetInt(-7);
         },
         {255, 255, 0, 255}},
        {"explicit registers",
         "Vector colour(0, 1, 0, 1)\nVector other(1, 0, 0, 0)\n",
         "PixelShader(HLSL)\n"
         "    cbuffer First : register(b3) { float4 other; };\n"
         "    cbuffer Second : register(b1) { float4 colour; };\n"
         "    float4 main() : SV_Target { return colour + other * 0.5; }\n",
         nullptr, {128, 255, 0, 255}},
        {"matrix array indexed in a loop",
         "Matrix bones[2]\nFloat count(2)\n",
         "PixelShader(HLSL)\n"
         "    float4x4 bones[2];\n    float count;\n"
         "    float4 main() : SV_Target\n"
         "    {\n"
         "        float4 p = 0;\n"
         "        for (int i = 0; i < (int)count; ++i) p += mul(bones[i], float4(0, 0, 0, 1));\n"
         "        return p;\n"
         "    }\n",
         [](VeEffect* fx) {
             // Multiplying by (0, 0, 0, 1) picks out each matrix's translation: (0.25, 0, 0, 1)
             // and (0, 0.5, 0, 1). The loop's sum is (0.25, 0.5, 0, 2).
             VeMatrix4 m[2];
             m[0].MakeTranslation(0.25f, 0, 0);
             m[1].MakeTranslation(0, 0.5f, 0);
             fx->GetParameter("bones")->SetRawValue(m, sizeof(m));
         },
         // w: 1 + 1, saturated.
         {64, 128, 0, 255}},
        {"initialisers given row by row",
         "Matrix shift(1, 0, 0, 1,  0, 1, 0, 0.5,  0, 0, 1, 0,  0, 0, 0, 1)\nMatrix shiftRows\n"
         "Float halves[3](0.5)\n",
         "PixelShader(HLSL)\n"
         "    float4x4 shift;\n    float halves[3];\n"
         "    cbuffer Rows { row_major float4x4 shiftRows; };\n"
         "    float4 main() : SV_Target\n"
         "    {\n"
         "        float4 a = mul(shift, float4(0, 0, 0, 1));\n"
         "        float4 b = mul(float4(0, 0, 0, 1), shiftRows);\n"
         "        return float4(a.x, b.y, halves[2], a.w * halves[0]);\n"
         "    }\n",
         [](VeEffect* fx) {
             // Copies the 64 stored bytes of shift, 16 floats, into a parameter the shader reads
             // as row_major. The initialiser has (1, 0.5, 0, 1) in its fourth column; the same
             // bytes read row_major must show it as the fourth row. So a.x is 1, b.y is 0.5 and
             // a.w * halves[0] is 0.5. The single initialiser 0.5 must also fill halves[2].
             fx->GetParameter("shiftRows")->SetRawValue(fx->GetParameter("shift")->GetValuePtr(), 64);
         },
         {255, 128, 128, 128}},
        {"float3 and float2 arrays",
         "Vector dirs[2]\nVector uvs[3]\n",
         "PixelShader(HLSL)\n"
         "    float3 dirs[2];\n    float2 uvs[3];\n"
         "    float4 main() : SV_Target { return float4(dirs[1], uvs[2].y); }\n",
         [](VeEffect* fx) {
             // A Vector holds four floats whatever the shader declares, and float3 array elements
             // start 16 bytes apart, so the elements line up. The shader sees (0.5, 0, 1) and the
             // 9 must not show up anywhere.
             const VeVector4 d[2] = {VeVector4(1, 1, 1, 1), VeVector4(0.5f, 0, 1, 9)};
             fx->GetParameter("dirs")->SetRawValue(d, sizeof(d));
             // With float2 elements the last two floats of each vector are ignored. uvs[2].y is
             // 0.25, which gives 64 in alpha.
             const VeVector4 u[3] = {VeVector4(1, 1, 1, 1), VeVector4(1, 1, 1, 1), VeVector4(0, 0.25f, 1, 1)};
             fx->GetParameter("uvs")->SetRawValue(u, sizeof(u));
         },
         {128, 0, 255, 64}},
        {"semicolons, comments, annotations and an entry point",
         "// colour of the case\n"
         "Vector colour(0, 0, 1, 1) <UIName = \"Colour\", UIMin = 0.0>\n"
         "/* a block\n   comment */\n",
         "PixelShader(HLSL, EntryPoint = PSMain) // the shader\n"
         "    float4 colour; // a comment\n"
         "    float4 PSMain() : SV_Target { return colour; }\n",
         nullptr, {0, 0, 255, 255}},
        {"clip and SV_Position",
         "",
         "PixelShader(HLSL)\n"
         "    float4 main(float4 pos : SV_Position) : SV_Target { clip(pos.x - 8); return float4(1, 1, 0, 1); }\n",
         nullptr, {0, 0, 0, 0}},
        {"a geometry shader that mirrors the triangle",
         "Vector tint(0, 1, 1, 1)\n",
         "PixelShader(HLSL)\n"
         "    float4 tint;\n"
         "    float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target { return tint; }\n",
         nullptr, {0, 255, 255, 255},
         "  GeometryShader(HLSL)\n"
         "    $include \"Common\"\n"
         "    [maxvertexcount(3)]\n"
         "    void main(triangle VSOut input[3], inout TriangleStream<VSOut> stream)\n"
         "    {\n"
         "        for (int i = 0; i < 3; ++i)\n"
         "        {\n"
         "            VSOut v = input[i];\n"
         "            v.position.x = -v.position.x;\n"
         "            stream.Append(v);\n"
         "        }\n"
         "        stream.RestartStrip();\n"
         "    }\n"
         "  EndGeometryShader\n"},
        {"a constant buffer shared with the vertex shader",
         "Vector shift(0, 0, 0, 0)\nVector tint(1, 0, 1, 1)\n",
         "PixelShader(HLSL)\n"
         "    cbuffer Shared { float4 shift; float4 tint; };\n"
         "    float4 main() : SV_Target { return tint; }\n",
         nullptr, {255, 0, 255, 255}, "",
         "  VertexShader(HLSL)\n"
         "    cbuffer Shared { float4 shift; float4 tint; };\n"
         "    float4 main(float3 p : POSITION) : SV_Position { return float4(p, 1) + shift; }\n"
         "  EndVertexShader\n"},
        {"a texture read by the vertex shader",
         "Texture2D heights <>\nSampler clampPoint { Texture = heights Filter = MIN_MAG_MIP_POINT AddressU = CLAMP "
         "AddressV = CLAMP }\n",
         "PixelShader(HLSL)\n"
         "    float4 main(float4 pos : SV_Position, float4 colour : COLOR0) : SV_Target { return colour; }\n",
         nullptr, {0, 0, 255, 255}, "",
         "  VertexShader(HLSL)\n"
         "    Texture2D heights;\n    SamplerState clampPoint;\n"
         "    struct Out { float4 pos : SV_Position; float4 colour : COLOR0; };\n"
         "    Out main(float3 p : POSITION)\n"
         "    {\n"
         "        Out o;\n"
         "        o.pos = float4(p, 1);\n"
         "        o.colour = heights.SampleLevel(clampPoint, float2(2, 0.5), 0);\n"
         "        return o;\n"
         "    }\n"
         "  EndVertexShader\n"},
        // Bound at slots 2 and 3, not 0: the device's default clamping sampler
        // would read the blue texel, an unbound texture black.
        {"a texture and sampler on explicit registers",
         "Texture2D heights <>\nSampler wrapPoint { Texture = heights Filter = MIN_MAG_MIP_POINT AddressU = WRAP "
         "AddressV = WRAP }\n",
         "PixelShader(HLSL)\n"
         "    Texture2D heights : register(t2);\n    SamplerState wrapPoint : register(s3);\n"
         "    float4 main() : SV_Target { return heights.Sample(wrapPoint, float2(1.25, 0.5)); }\n",
         nullptr, {255, 0, 0, 255}},
    };
    // One manager serves the whole list, so a case also runs after the shaders, samplers and
    // registers of the cases before it.
    VeEffectManager* em = StartManager();
    for (const Case& c : cases)
    {
        // Adds the case's name to any failure below, including those raised inside the helpers.
        SCOPED_TRACE(c.name);
        // The same file name is written anew for each case, and fx goes out of scope at the end of
        // a round, before that name is loaded again. The states end in semicolons here and have
        // none in the other tests, so both spellings get parsed. CullMode NONE also matters for
        // the mirrored case, as mirroring reverses the winding.
        velko_test::WriteBytes(dir / "case.vefx", "#include \"shared.vefx\"\n" + c.declarations +
                                                      "Technique T { Pass P {\n  StreamMap = Input;\n"
                                                      "  CullMode = NONE;\n  ZEnable = false;\n" +
                                                      c.vertexShader + c.geometryShader + "  " + c.pixelShader +
                                                      "  EndPixelShader\n} }\n");
        LogCapture log;
        VeEffectPtr fx = em->LoadEffect("case.vefx");
        // Stops the whole test, so the cases after a failed load are not run.
        ASSERT_TRUE(fx.IsValid());
        EXPECT_FALSE(log.Has("", VE_LOG_ERROR));
        // Runs after the load, because parameters exist only once the effect does, and before the
        // draw that reads them.
        if (c.setup)
            c.setup(fx.get());
        // Clamped to the right texel, blue.
        if (fx->GetTextureSlot("heights"))
            ASSERT_TRUE(fx->BindTexture("heights", MakeTexture({0xFF0000FFu, 0xFFFF0000u}, 2, 1)));
        BindTriangle(fx.get());
        // The mirrored triangle lies below the other diagonal.
        const bool mirrored = *c.geometryShader != 0;
        // Mirroring x moves the covered area from the left edge to the right one. The usual pixel
        // (4, 59) sits near the lower-left corner, which both triangles share, so it could not
        // tell them apart; halfway up, (60, 32) is covered only when mirrored and (4, 32) only
        // when not.
        ExpectColour(DrawAndRead(fx.get(), "T", mirrored ? 60 : 4, mirrored ? 32 : 59), c.rgba[0], c.rgba[1],
                     c.rgba[2], c.rgba[3]);
        if (mirrored)
            ExpectColour(DrawAndRead(fx.get(), "T", 4, 32), 0, 0, 0, 0);
    }
}

// The override technique supplies just a pixel shader, so the vertex shader and stream map still
// come from the drawn effect, and so must the value of tint.
TEST_F(EffectUserFiles, AnOverridePassReadsTheDrawnEffectsParameters)
{
    // Uses tint without declaring it as an effect parameter, so this file offers no value of its
    // own; the one in fx.vefx has to be found by name.
    velko_test::WriteBytes(dir / "tinted.vefx",
                           "Technique Tinted { Pass P {\n"
                           "  PixelShader(HLSL)\n"
                           "    cbuffer Material { float4 tint; };\n"
                           "    float4 main() : SV_Target { return tint; }\n"
                           "  EndPixelShader\n"
                           "} }\n");
    velko_test::WriteBytes(dir / "fx.vefx", std::string("#include \"shared.vefx\"\nVector tint(1, 0, 1, 1)\n") +
                                                "Technique T { Pass P {\n  StreamMap = Input\n  CullMode = NONE\n" +
                                                kPassThroughVS +
                                                "  PixelShader(HLSL) float4 main() : SV_Target "
                                                "{ return float4(1, 1, 1, 1); } EndPixelShader\n} }\n");
    VeEffectManager* em = StartManager();
    // Loaded in addition to the override file written by SetUp, and before its technique is
    // selected by name.
    ASSERT_TRUE(em->LoadOverrideTechniqueEffect("tinted.vefx"));
    VeEffectPtr fx = em->LoadEffect("fx.vefx");
    ASSERT_TRUE(fx.IsValid());
    BindTriangle(fx.get());
    // White from the effect's own pixel shader: loading an override must not switch it on.
    ExpectColour(DrawAndRead(fx.get(), "T"), 255, 255, 255, 255);
    em->SetOverrideTechnique("Tinted");
    // The same effect and technique as before, now shaded by the override with the initial tint
    // (1, 0, 1, 1).
    ExpectColour(DrawAndRead(fx.get(), "T"), 255, 0, 255, 255);
    // Set while the override is active, so its constant buffer has to follow the drawn effect's
    // current value and not one copied when the override was selected.
    fx->GetParameter("tint")->SetFloatVector(VeVector4(0, 1, 0, 1));
    ExpectColour(DrawAndRead(fx.get(), "T"), 0, 255, 0, 255);
    em->SetOverrideTechnique("");
}

// Position and colour come from separate buffers with different strides, joined by one stream map.
// TEXCOORD3 without lower numbers also checks that the semantic index is kept.
TEST_F(EffectUserFiles, TwoStreamsFeedOneVertexShader)
{
    velko_test::WriteBytes(dir / "two.vefx",
                           "Stream Positions { float3 POSITION }\n"
                           "Stream Colours { ubyte4 COLOR0, float TEXCOORD3 }\n"
                           "StreamMap Input { Positions, Colours }\n"
                           "Technique T { Pass P {\n  StreamMap = Input\n  CullMode = NONE\n"
                           "  VertexShader(HLSL)\n"
                           "    struct Out { float4 pos : SV_Position; float4 colour : COLOR0; };\n"
                           "    Out main(float3 p : POSITION, uint4 c : COLOR0, float scale : TEXCOORD3)\n"
                           "    {\n"
                           "        Out o;\n        o.pos = float4(p, 1);\n        o.colour = c / 255.0f * scale;\n"
                           "        return o;\n"
                           "    }\n"
                           "  EndVertexShader\n"
                           "  PixelShader(HLSL)\n"
                           "    float4 main(float4 pos : SV_Position, float4 c : COLOR0) : SV_Target { return c; }\n"
                           "  EndPixelShader\n} }\n");
    VeEffectManager* em = StartManager();
    VeEffectPtr fx = em->LoadEffect("two.vefx");
    ASSERT_TRUE(fx.IsValid());
    // The same lower-left half as the fixture's triangle, but with no texture coordinates, so a
    // vertex is 12 bytes.
    const float positions[] = {-1, -1, 0.5f, 1, -1, 0.5f, -1, 1, 0.5f};
    // Eight bytes without padding: four colour bytes and then the scale, in the order the Colours
    // stream lists them.
    struct Colour
    {
        uint32_t rgba;
        float scale;
    } colours[] = {{0xFF00FFFFu, 0.5f}, {0xFF00FFFFu, 0.5f}, {0xFF00FFFFu, 0.5f}};
    // Copies three vertices of the given stride, so the source must hold at least stride * 3
    // bytes.
    auto buffer = [&](const void* bytes, uint32_t stride) {
        VeMemoryBuffer* data = VeMemoryBuffer::Allocate(int(stride * 3));
        memcpy(data->GetData(), bytes, stride * 3);
        return manager->CreateResourceVertex(VeGPUResource::GPU_RESOURCE_STATIC, stride, 3,
                                             VeCountedPtr<VeMemoryBuffer>(data), VeGPUResource::BIND_VERTEX_BUFFER);
    };
    // These locals keep both buffers alive until the draw below is done, as the effect gets raw
    // pointers.
    VeCountedPtr<VeGPUVertexBuffer> a = buffer(positions, 12), b = buffer(colours, 8);
    ASSERT_TRUE(fx->BindVertexBuffer("Positions", a.get(), 0));
    ASSERT_TRUE(fx->BindVertexBuffer("Colours", b.get(), 0));
    // ubyte4 arrives as integers: (255, 255, 0, 255) / 255, halved.
    ExpectColour(DrawAndRead(fx.get(), "T"), 128, 128, 0, 128);
}

// A failed load has to return an invalid pointer, log what went wrong and leave the manager
// usable. The cases fail at different stages: in the shader compiler, in the lookup of a code
// block, in the effect parser and in the file include.
TEST_F(EffectUserFiles, BrokenShadersAndFilesFailCleanly)
{
    struct Case
    {
        const char* name;
        std::string text;
        // A fragment that identifies the cause, such as the undeclared name itself, so the test
        // does not depend on the full wording of the message.
        const char* logged;  // a line the failure logs
        int level;           // its level; the compiler's text is plain
    } cases[] = {
        {"undeclared identifier",
         std::string("#include \"shared.vefx\"\nTechnique T { Pass P {\n  StreamMap = Input\n") + kPassThroughVS +
             "  PixelShader(HLSL)\n    float4 main() : SV_Target { return undeclaredColour; }\n  EndPixelShader\n} }\n",
         "undeclaredColour", VE_LOG_INFO},
        {"missing code block",
         std::string("#include \"shared.vefx\"\nTechnique T { Pass P {\n  StreamMap = Input\n") + kPassThroughVS +
             "  PixelShader(HLSL)\n    $include \"Nowhere\"\n    float4 main() : SV_Target { return 1; }\n"
             "  EndPixelShader\n} }\n",
         "Nowhere", VE_LOG_ERROR},
        {"unclosed technique", "Technique T { Pass P { CullMode = NONE }\n", "syntax error", VE_LOG_ERROR},
        {"missing include", "#include \"absent.vefx\"\nTechnique T { Pass P { } }\n", "absent.vefx", VE_LOG_ERROR},
        {"stray text", "Vector v(1, 2, 3)\nthis is not an effect\n", "syntax error", VE_LOG_ERROR},
    };
    VeEffectManager* em = StartManager();
    for (const Case& c : cases)
    {
        // Overwrites the file of the previous case, so a failed load must not keep the next text
        // under the same name from being read.
        velko_test::WriteBytes(dir / "bad.vefx", c.text);
        LogCapture log;
        VeEffectPtr fx = em->LoadEffect("bad.vefx");
        // EXPECT is enough, since fx is not used afterwards, and it lets the remaining cases run.
        EXPECT_FALSE(fx.IsValid()) << c.name;
        EXPECT_TRUE(log.Has(c.logged, c.level)) << c.name;
        // Logged on top of the specific message, and as an error even when the compiler's own text
        // is at the lower level.
        EXPECT_TRUE(log.Has("Invalid effect file \"bad.vefx\"", VE_LOG_ERROR)) << c.name;
    }
    // The manager still loads a good effect afterwards.
    velko_test::WriteBytes(dir / "good.vefx", std::string("#include \"shared.vefx\"\nTechnique T { Pass P {\n"
                                                          "  StreamMap = Input\n  CullMode = NONE\n") +
                                                  kPassThroughVS +
                                                  "  PixelShader(HLSL) float4 main() : SV_Target "
                                                  "{ return float4(0, 1, 0, 1); } EndPixelShader\n} }\n");
    VeEffectPtr good = em->LoadEffect("good.vefx");
    ASSERT_TRUE(good.IsValid());
    BindTriangle(good.get());
    // Drawing goes further than a valid pointer: it shows that the shaders compiled after the
    // failures really run.
    ExpectColour(DrawAndRead(good.get(), "T"), 0, 255, 0, 255);
}

}  // namespace
