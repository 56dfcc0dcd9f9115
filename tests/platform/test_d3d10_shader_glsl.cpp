// Translation of compiled byte code into the GLSL the GL device draws with.
#include "d3d10_shader_test_util.h"
#include "shader_internal.h"

#include <gtest/gtest.h>

using namespace VeShaderTest;
using VeShaderInternal::GlslShader;

namespace {

// Runs the three stages in order: compile the HLSL, read the container, translate it to GLSL. The
// first failure returns false and the later stages don't run, so out is not touched when compiling
// or reading fails. After a compile failure error holds the compiler log, which is why callers
// stream it into their assertions.
bool Translate(const std::string& source, const char* profile, GlslShader& out, std::string& error, UINT flags = 0) {
    CompileResult c = Compile(source, profile, flags);
    if (FAILED(c.hr)) { error = c.log; return false; }
    VeShaderContainer::Shader shader;
    if (!VeShaderContainer::Read(c.code.data(), c.code.size(), shader, &error)) return false;
    return VeShaderInternal::TranslateToGlsl(shader, out, error);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(D3D10ShaderGlsl, ConstantBuffersBecomeUniformBlocksOfTheirSlots) {
    // Floats, integers and bools in one buffer, and a whole integer array read at once.
    const char* src = R"(
cbuffer Mixed {
  float f0;
  int iarr[4];
  bool4 bv;
  uint u1;
  int2 i2;
  float after;
};
cbuffer Ints { int a; uint b; int4 c; };
float4 main(float4 pos : SV_Position, nointerpolation int idx : IDX) : SV_Target
{
  int copy[4] = iarr;
  return f0 + iarr[idx] + copy[2] + (bv.z ? 1 : 0) + u1 + i2.y + after + a + b + c.w;
}
)";
    GlslShader g;
    std::string error;
    ASSERT_TRUE(Translate(src, "ps_4_0", g, error)) << error;
    // The pixel shader keeps GL's window origin: the device's clip control
    // already matches Direct3D's.
    EXPECT_FALSE(Contains(g.source, "origin_upper_left")) << g.source;
    // Fatal, because the lines below index both elements.
    ASSERT_EQ(g.uniformBlocks.size(), 2u);
    EXPECT_EQ(g.uniformBlocks[0].slot, 0u);
    // Offsets follow the 16-byte register packing: f0 at 0, iarr at 16 with a stride of 16 so its
    // last element ends at 68, bv pushed to 80 because four components no longer fit, u1 at 96, i2
    // at 100, after at 108. The end is 112.
    EXPECT_EQ(g.uniformBlocks[0].size, 112u);
    // Neither buffer names a register, so slots follow declaration order.
    EXPECT_EQ(g.uniformBlocks[1].slot, 1u);
    EXPECT_NE(g.uniformBlocks[0].binding, g.uniformBlocks[1].binding);
}

TEST(D3D10ShaderGlsl, TextureSamplerPairsGetUnitsOfTheirStage) {
    const char* src = R"(
Texture2D tA : register(t3);
Texture2D tB;
SamplerState sA : register(s1);
SamplerState sB;
SamplerComparisonState sCmp;
float4 Sample(float2 uv)
{
  return tA.SampleLevel(sA, uv, 0) + tB.SampleLevel(sB, uv, 0) + tB.SampleCmpLevelZero(sCmp, uv, 0.5)
       + tB.Load(int3(0, 0, 0));
}
)";
    // Both stages share the same sampling code, so their tables may differ only in the first unit
    // number.
    const std::string ps = std::string(src) + "float4 main(float2 uv : TEXCOORD0) : SV_Target { return Sample(uv); }";
    const std::string vs = std::string(src) + "float4 main(float2 uv : TEXCOORD0) : SV_Position { return Sample(uv); }";
    // base is the first unit expected for the stage: 0 for vertex, 32 for pixel.
    struct Case { const std::string* source; const char* profile; uint32_t base; } cases[] = {
        {&vs, "vs_4_0", 0}, {&ps, "ps_4_0", 32},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.profile);
        GlslShader g;
        std::string error;
        ASSERT_TRUE(Translate(*k.source, k.profile, g, error)) << error;
        // tA/sA, tB/sB, tB compared with sCmp, tB fetched without a sampler.
        ASSERT_EQ(g.textureUnits.size(), 4u) << g.source;
        const uint32_t none = VeShaderContainer::kNone;
        // Each row is texture slot, sampler slot, comparison flag, in order of use in Sample. With
        // t3 and s1 taken explicitly, tB gets slot 0, sB 0 and sCmp 2. tB fills three rows because
        // a unit belongs to a texture and sampler pair, not to a texture.
        const uint32_t expected[4][3] = {{3, 1, 0}, {0, 0, 0}, {0, 2, 1}, {0, none, 0}};
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(g.textureUnits[i].unit, k.base + i);
            EXPECT_EQ(g.textureUnits[i].textureSlot, expected[i][0]);
            EXPECT_EQ(g.textureUnits[i].samplerSlot, expected[i][1]);
            EXPECT_EQ(g.textureUnits[i].comparison, expected[i][2] != 0);
            // The closing parenthesis belongs to the match: without it, binding 3 would also be
            // found in 32.
            EXPECT_TRUE(Contains(g.source, "layout(binding = " + std::to_string(k.base + i) + ")")) << g.source;
        }
    }

    // A Direct3D 9 style sampler is one unit with the same texture and sampler slot.
    GlslShader g;
    std::string error;
    // The flag lets the old sampler2D and tex2D syntax compile for a 4.0 profile.
    ASSERT_TRUE(Translate("sampler2D s : register(s2);\n"
                          "float4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(s, uv); }",
                          "ps_4_0", g, error, D3D10_SHADER_ENABLE_BACKWARDS_COMPATIBILITY)) << error;
    ASSERT_EQ(g.textureUnits.size(), 1u);
    EXPECT_EQ(g.textureUnits[0].unit, 32u);
    EXPECT_EQ(g.textureUnits[0].textureSlot, 2u);
    EXPECT_EQ(g.textureUnits[0].samplerSlot, 2u);
}

TEST(D3D10ShaderGlsl, InterfaceIsNamedBySemantic) {
    const char* gs = R"(
struct GSIn { float4 pos : SV_Position; float3 vel : Velocity; };
struct GSOut { float4 pos : SV_Position; float3 vel : Velocity; float2 uv[2] : TexCoord; };
cbuffer Step { float dt; }
[maxvertexcount(2)]
void main(point GSIn i[1], inout PointStream<GSOut> s)
{
  GSOut o; o.pos = i[0].pos; o.vel = i[0].vel * dt; o.uv[0] = 0; o.uv[1] = 1;
  s.Append(o); s.Append(o);
}
)";
    GlslShader g;
    std::string error;
    ASSERT_TRUE(Translate(gs, "gs_4_0", g, error)) << error;
    // Semantics are upper-cased and always carry an index, so Velocity becomes VELOCITY0, and the
    // uv array is split into one output per element. SV_Position maps to the GL built-in.
    EXPECT_EQ(g.outputNames, (std::vector<std::string>{"gl_Position", "vo_VELOCITY0", "vo_TEXCOORD0", "vo_TEXCOORD1"}));
    EXPECT_TRUE(Contains(g.source, "out vec3 vo_VELOCITY0;")) << g.source;
    ASSERT_EQ(g.uniformBlocks.size(), 1u);
    EXPECT_EQ(g.uniformBlocks[0].binding, 14u);   // the geometry stage's first binding

    const char* vs = R"(
struct VSIn { float3 pos : Position; uint id : SV_VertexID; float4 col : Color1; };
float4 main(VSIn i, out float4 col : COLOR0) : SV_Position { col = i.col + i.id; return float4(i.pos, 1); }
)";
    // g is reused from the geometry shader, so the whole-vector comparison below also requires
    // that no earlier entries remain in inputLocations.
    ASSERT_TRUE(Translate(vs, "vs_4_0", g, error)) << error;
    const uint32_t none = VeShaderContainer::kNone;
    // One entry per input in declaration order. SV_VertexID is generated by the pipeline and takes
    // no location, so col, the third member, gets location 1 rather than 2.
    EXPECT_EQ(g.inputLocations, (std::vector<uint32_t>{0, none, 1}));
    EXPECT_TRUE(Contains(g.source, "layout(location = 1) in vec4 vi_COLOR1;")) << g.source;
}

}  // namespace

namespace {

// Damages a container after it was read, to check that translation returns false on inconsistent
// data. The shader uses a constant buffer so that the table has an entry to damage.
TEST(D3D10ShaderGlsl, TablesNamingUnknownVariablesAreRefused) {
    CompileResult c = Compile("cbuffer P { float4 v; }\nfloat4 main() : SV_Target { return v; }", "ps_4_0");
    ASSERT_EQ(c.hr, S_OK) << c.log;
    VeShaderContainer::Shader shader;
    ASSERT_TRUE(VeShaderContainer::Read(c.code.data(), c.code.size(), shader));
    GlslShader g;
    std::string error;
    // The untouched shader has to translate first, so that the next refusal can only come from the
    // changed id.
    ASSERT_TRUE(VeShaderInternal::TranslateToGlsl(shader, g, error)) << error;
    shader.constantBuffers[0].spirvId = 0xFFFFF;
    EXPECT_FALSE(VeShaderInternal::TranslateToGlsl(shader, g, error));
    // Starting from an empty container drops the altered buffer table, leaving the malformed
    // module as the thing under test.
    shader = VeShaderContainer::Shader();
    // Five header words come first. The upper half of the sixth word is the instruction's length,
    // 0x00FF or 255 words, while only that one word is left.
    shader.spirv = {0x07230203u, 0x10000, 0, 10, 0, 0x00FF0011u};   // an instruction longer than the module
    EXPECT_FALSE(VeShaderInternal::TranslateToGlsl(shader, g, error));
}

}  // namespace
