// HLSL compilation and reflection: what the effect system reads back from
// compiled byte code.
#include "d3d10_shader_test_util.h"
#include "shader_container.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <functional>
#include <unistd.h>

using namespace VeShaderTest;

namespace {

// Feeds small HLSL sources to the shader compiler and compares what reflection says about the byte
// code with tables written out by hand. The reflection tests share one path: compile, stop with
// the compiler log on failure, reflect the bytes, then compare buffers, bindings or signatures by
// position. ExpectBindings and ExpectSignature hold the comparison loops that several tests share.
// The later tests treat the byte code as plain bytes and cover failed compiles, repeatable output,
// a round trip through a file, damaged containers and the blob that carries the data.
const char* kPackingShader = R"(
cbuffer Params {
  float    f;
  float2   f2;
  float3   f3;
  float4x4 m;
  row_major float4x4 mr;
  float3x4 m34;
  bool     b;
  bool4    b4;
  int      i;
  float    fa[4];
  float4   va[2];
  float    tail;
  float    unused;
};
float4 main(float4 p : SV_Position) : SV_Target
{
  return f + float4(f2, f3.x, m[0][0]) + mr[1] + float4(mul(m34, p), 0) + (b ? 1 : 0) + (b4.w ? 1 : 0)
         + i + fa[2] + va[1] + tail;
}
)";

// Walks one constant buffer by index and checks it against the table of HLSL register packing. A
// register is 16 bytes. A variable that would cross a register boundary moves to the next one, and
// arrays and matrices start on a fresh register.
TEST(D3D10ShaderReflection, ConstantBufferVariablesFollowHlslPacking) {
    CompileResult c = Compile(kPackingShader, "ps_4_0");
    ASSERT_EQ(c.hr, S_OK) << c.log;
    auto r = Reflect(c.code);
    ASSERT_TRUE(r);
    D3D10_SHADER_DESC desc;
    ASSERT_EQ(r->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.ConstantBuffers, 1u);
    EXPECT_EQ(D3D10_SHVER_GET_TYPE(desc.Version), UINT(D3D10_SHVER_PIXEL_SHADER));
    EXPECT_EQ(D3D10_SHVER_GET_MAJOR(desc.Version), 4u);

    // The buffer, variable and type objects belong to the reflection object r, so they are not
    // released here and are valid only while r lives.
    ID3D10ShaderReflectionConstantBuffer* cb = r->GetConstantBufferByIndex(0);
    D3D10_SHADER_BUFFER_DESC bd;
    ASSERT_EQ(cb->GetDesc(&bd), S_OK);
    EXPECT_STREQ(bd.Name, "Params");
    EXPECT_EQ(bd.Size, 368u);       // 360 bytes of variables, rounded up to a register
    // This has to stop the test on a mismatch, because the loop below runs to bd.Variables and
    // indexes the table of 13 rows with it.
    ASSERT_EQ(bd.Variables, 13u);

    // The rows follow the declaration order in kPackingShader. Sizes leave out the padding after
    // the last register: m34 is column-major, so it takes four registers of three floats, 3 x 16 +
    // 12 = 60 bytes, and b fits in the 4 bytes left at 220. The float f3 would run from 12 to 24
    // and so moves to 16. The array fa ends at 308, which sends va to 320.
    struct Expected {
        const char* name;
        UINT offset, size, flags;
        D3D10_SHADER_VARIABLE_CLASS cls;
        D3D10_SHADER_VARIABLE_TYPE type;
        UINT rows, columns, elements;
    } expected[] = {
        {"f", 0, 4, D3D10_SVF_USED, D3D10_SVC_SCALAR, D3D10_SVT_FLOAT, 1, 1, 0},
        {"f2", 4, 8, D3D10_SVF_USED, D3D10_SVC_VECTOR, D3D10_SVT_FLOAT, 1, 2, 0},        // packed after f
        {"f3", 16, 12, D3D10_SVF_USED, D3D10_SVC_VECTOR, D3D10_SVT_FLOAT, 1, 3, 0},      // would straddle
        {"m", 32, 64, D3D10_SVF_USED, D3D10_SVC_MATRIX_COLUMNS, D3D10_SVT_FLOAT, 4, 4, 0},
        {"mr", 96, 64, D3D10_SVF_USED, D3D10_SVC_MATRIX_ROWS, D3D10_SVT_FLOAT, 4, 4, 0},
        {"m34", 160, 60, D3D10_SVF_USED, D3D10_SVC_MATRIX_COLUMNS, D3D10_SVT_FLOAT, 3, 4, 0},
        {"b", 220, 4, D3D10_SVF_USED, D3D10_SVC_SCALAR, D3D10_SVT_BOOL, 1, 1, 0},       // in m34's last register
        {"b4", 224, 16, D3D10_SVF_USED, D3D10_SVC_VECTOR, D3D10_SVT_BOOL, 1, 4, 0},
        {"i", 240, 4, D3D10_SVF_USED, D3D10_SVC_SCALAR, D3D10_SVT_INT, 1, 1, 0},
        {"fa", 256, 52, D3D10_SVF_USED, D3D10_SVC_SCALAR, D3D10_SVT_FLOAT, 1, 1, 4},     // 3 x 16 + 4
        {"va", 320, 32, D3D10_SVF_USED, D3D10_SVC_VECTOR, D3D10_SVT_FLOAT, 1, 4, 2},
        {"tail", 352, 4, D3D10_SVF_USED, D3D10_SVC_SCALAR, D3D10_SVT_FLOAT, 1, 1, 0},
        {"unused", 356, 4, 0, D3D10_SVC_SCALAR, D3D10_SVT_FLOAT, 1, 1, 0},
    };
    for (UINT i = 0; i < bd.Variables; ++i) {
        const Expected& e = expected[i];
        // The pointer is kept so that the lookup by name at the end of the loop can be shown to
        // give this same object and not a second one.
        ID3D10ShaderReflectionVariable* v = cb->GetVariableByIndex(i);
        D3D10_SHADER_VARIABLE_DESC vd;
        D3D10_SHADER_TYPE_DESC td;
        ASSERT_EQ(v->GetDesc(&vd), S_OK);
        ASSERT_EQ(v->GetType()->GetDesc(&td), S_OK);
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(vd.Name, e.name);
        EXPECT_EQ(vd.StartOffset, e.offset);
        EXPECT_EQ(vd.Size, e.size);
        // The variable called unused is still listed, because its buffer is used, but its flags
        // are 0 since main does not read it.
        EXPECT_EQ(vd.uFlags, e.flags);
        EXPECT_EQ(td.Class, e.cls);
        EXPECT_EQ(td.Type, e.type);
        EXPECT_EQ(td.Rows, e.rows);
        EXPECT_EQ(td.Columns, e.columns);
        EXPECT_EQ(td.Elements, e.elements);
        EXPECT_EQ(cb->GetVariableByName(e.name), v);
    }

    // Indices and names that do not exist give objects whose descriptions fail.
    D3D10_SHADER_VARIABLE_DESC vd;
    // The descriptions inside the loop were local to it, so the failure checks need their own.
    D3D10_SHADER_TYPE_DESC td;
    // Valid indices run from 0 to 12, so 13 is the first one past the end. The lookup has to
    // return an object and not null, because callers chain GetDesc or GetType straight onto it;
    // the failure shows up at the end of the chain.
    EXPECT_EQ(cb->GetVariableByIndex(13)->GetDesc(&vd), E_FAIL);
    EXPECT_EQ(cb->GetVariableByName("nothing")->GetType()->GetDesc(&td), E_FAIL);
    EXPECT_EQ(r->GetConstantBufferByIndex(1)->GetDesc(&bd), E_FAIL);
    D3D10_SHADER_INPUT_BIND_DESC bind;
    // The count itself is the first index past the end. Unlike the checks above, this one accepts
    // any failure code.
    EXPECT_TRUE(FAILED(r->GetResourceBindingDesc(desc.BoundResources, &bind)));
}

// The matrix-packing flags set the default; '#pragma pack_matrix' and the
// per-variable keywords still decide where they appear.
TEST(D3D10ShaderReflection, MatrixPackingFlagsSetTheDefault) {
    // The matrix m takes whatever default is in force, while c names its own packing. Indexing row
    // 2 of both keeps both in use, and the two float2 rows fill the float4 result.
    const std::string body = R"(
cbuffer C { float3x2 m; column_major float3x2 c; };
float4 main() : SV_Target { return float4(m[2], c[2]); }
)";
    // The size tells the packings apart as well as the class does. A float3x2 stored by columns is
    // two registers with three floats in the last, 16 + 12 = 28 bytes; stored by rows it is three
    // registers with two floats in the last, 32 + 8 = 40.
    struct Case {
        const char* what;
        std::string source;
        UINT flags;
        D3D10_SHADER_VARIABLE_CLASS cls;
        UINT size;
    } cases[] = {
        {"default", body, 0, D3D10_SVC_MATRIX_COLUMNS, 28},
        {"column-major flag", body, D3D10_SHADER_PACK_MATRIX_COLUMN_MAJOR, D3D10_SVC_MATRIX_COLUMNS, 28},
        {"row-major flag", body, D3D10_SHADER_PACK_MATRIX_ROW_MAJOR, D3D10_SVC_MATRIX_ROWS, 40},
        {"pragma over the flag", "#pragma pack_matrix(column_major)\n" + body, D3D10_SHADER_PACK_MATRIX_ROW_MAJOR,
         D3D10_SVC_MATRIX_COLUMNS, 28},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CompileResult c = Compile(k.source, "ps_4_0", k.flags);
        ASSERT_EQ(c.hr, S_OK) << c.log;
        auto r = Reflect(c.code);
        ASSERT_TRUE(r);
        ID3D10ShaderReflectionConstantBuffer* cb = r->GetConstantBufferByIndex(0);
        D3D10_SHADER_VARIABLE_DESC vd;
        D3D10_SHADER_TYPE_DESC td;
        ASSERT_EQ(S_OK, cb->GetVariableByName("m")->GetDesc(&vd));
        // Class and size are both read from m, so a class that changed without the layout
        // following it would be caught.
        ASSERT_EQ(S_OK, cb->GetVariableByName("m")->GetType()->GetDesc(&td));
        EXPECT_EQ(k.cls, td.Class);
        EXPECT_EQ(k.size, vd.Size);
        // The keyword on c outranks the flag, so it stays column-major even in the case where m
        // becomes row-major. The type description is reused and now holds c.
        ASSERT_EQ(S_OK, cb->GetVariableByName("c")->GetType()->GetDesc(&td));
        EXPECT_EQ(D3D10_SVC_MATRIX_COLUMNS, td.Class);
    }
}

// Buffers come back ordered by slot. The loose global gScale lands in $Globals at slot 0, PerFrame
// has asked for slot 2, and PerObject fills the gap at 1, so it is listed before PerFrame although
// it is declared after it. The buffer called Unused is read by nothing and takes neither a slot
// nor an entry.
TEST(D3D10ShaderReflection, ConstantBuffersAreTheUsedOnesNumberedInDeclarationOrder) {
    const char* src = R"(
float gScale;
cbuffer PerFrame : register(b2) { float4 vTime; }
cbuffer Unused { float4 vNever; }
cbuffer PerObject { float4x4 mWorld; }
float4 main(float4 p : POSITION) : SV_Position { return mul(p, mWorld) * gScale + vTime; }
)";
    CompileResult c = Compile(src, "vs_4_0");
    ASSERT_EQ(c.hr, S_OK) << c.log;
    auto r = Reflect(c.code);
    ASSERT_TRUE(r);
    D3D10_SHADER_DESC desc;
    r->GetDesc(&desc);
    // The loops below run over three fixed names, so a different count has to end the test here.
    ASSERT_EQ(desc.ConstantBuffers, 3u);
    const char* names[] = {"$Globals", "PerObject", "PerFrame"};   // slots 0, 1 and the explicit 2
    for (UINT i = 0; i < 3; ++i) {
        D3D10_SHADER_BUFFER_DESC bd;
        ASSERT_EQ(r->GetConstantBufferByIndex(i)->GetDesc(&bd), S_OK);
        EXPECT_STREQ(bd.Name, names[i]);
        // $Globals holds one float of 4 bytes, yet its size must still be a whole number of
        // registers.
        EXPECT_EQ(bd.Size % 16, 0u);
    }
    D3D10_SHADER_BUFFER_DESC bd;
    // A buffer that was dropped behaves like a name that was never declared: the lookup gives an
    // object and its description fails.
    EXPECT_EQ(r->GetConstantBufferByName("Unused")->GetDesc(&bd), E_FAIL);
    // The shader uses no textures or samplers, so the bound resources are the same three buffers
    // in the same order.
    ASSERT_EQ(desc.BoundResources, 3u);
    for (UINT i = 0; i < 3; ++i) {
        D3D10_SHADER_INPUT_BIND_DESC b;
        ASSERT_EQ(r->GetResourceBindingDesc(i, &b), S_OK);
        EXPECT_STREQ(b.Name, names[i]);
        EXPECT_EQ(b.Type, D3D10_SIT_CBUFFER);
        // The slots 0, 1 and 2 have no gap, which is why the loop index can stand in for the
        // expected bind point.
        EXPECT_EQ(b.BindPoint, i);
    }
}

// One expected row of the resource binding list. In the tables that use it, samplers have
// dimension 0, Texture2D has 4, Texture2DArray 5 and TextureCube 9.
struct BindingCase {
    const char* name;
    D3D10_SHADER_INPUT_TYPE type;
    UINT bindPoint;
    UINT flags;
    UINT dimension;
};

// Compares the whole binding list in order, so a missing, extra or reordered resource fails. An
// ASSERT in here leaves this helper but not the test that called it, so the caller goes on after a
// failure.
void ExpectBindings(ID3D10ShaderReflection* r, const std::vector<BindingCase>& expected) {
    D3D10_SHADER_DESC desc;
    ASSERT_EQ(r->GetDesc(&desc), S_OK);
    // Checked first because the loop uses the reflected count to index the expected rows.
    ASSERT_EQ(desc.BoundResources, expected.size());
    for (UINT i = 0; i < desc.BoundResources; ++i) {
        D3D10_SHADER_INPUT_BIND_DESC b;
        ASSERT_EQ(r->GetResourceBindingDesc(i, &b), S_OK);
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(b.Name, expected[i].name);
        EXPECT_EQ(b.Type, expected[i].type);
        EXPECT_EQ(b.BindPoint, expected[i].bindPoint);
        // The bind count is fixed at 1 and is not part of BindingCase, so a shader with an array
        // of resources cannot be checked with this helper.
        EXPECT_EQ(b.BindCount, 1u);
        EXPECT_EQ(b.uFlags, expected[i].flags);
        EXPECT_EQ(b.Dimension, expected[i].dimension);
    }
}

// Samplers and textures have separate number ranges, so slot 0 is given out twice. With sA fixed
// at 1, sB gets 0 and sCmp steps over to 2; with tA fixed at 3, tB, tArr and tCube get 0, 1 and 2.
// The texture tB is read by Sample, SampleCmp and Load and is still listed once.
TEST(D3D10ShaderReflection, TexturesAndSamplersAreNumberedPerClass) {
    const char* src = R"(
Texture2D tA : register(t3);
Texture2D tUnused;
Texture2D tB;
Texture2DArray tArr;
TextureCube tCube;
SamplerState sA : register(s1);
SamplerState sB;
SamplerComparisonState sCmp;
float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target
{
  return tA.Sample(sA, uv) + tB.Sample(sB, uv) + tArr.Sample(sA, float3(uv, 1))
       + tCube.Sample(sB, float3(uv, 1)) + tB.SampleCmp(sCmp, uv, 0.5) + tB.Load(int3(0, 0, 0));
}
)";
    CompileResult c = Compile(src, "ps_4_0");
    ASSERT_EQ(c.hr, S_OK) << c.log;
    auto r = Reflect(c.code);
    ASSERT_TRUE(r);
    // Samplers, then textures, each by bind point; explicit registers kept, the
    // others numbered in declaration order around them; tUnused is left out.
    ExpectBindings(r.get(), {
        {"sB", D3D10_SIT_SAMPLER, 0, 0, 0},
        {"sA", D3D10_SIT_SAMPLER, 1, 0, 0},
        {"sCmp", D3D10_SIT_SAMPLER, 2, D3D10_SIF_COMPARISON_SAMPLER, 0},
        {"tB", D3D10_SIT_TEXTURE, 0, D3D10_SIF_TEXTURE_COMPONENTS, 4},
        {"tArr", D3D10_SIT_TEXTURE, 1, D3D10_SIF_TEXTURE_COMPONENTS, 5},
        {"tCube", D3D10_SIT_TEXTURE, 2, D3D10_SIF_TEXTURE_COMPONENTS, 9},
        {"tA", D3D10_SIT_TEXTURE, 3, D3D10_SIF_TEXTURE_COMPONENTS, 4},
    });
}

// A sampler2D stands for a texture and a sampler together, so it yields two entries with the same
// name and the same number. The register s3 given to sOther therefore fixes its texture slot at 3
// as well.
TEST(D3D10ShaderReflection, Direct3D9SamplerIsReportedAsSamplerAndTexture) {
    const char* src = R"(
sampler2D sDiffuse;
sampler2D sOther : register(s3);
float4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(sDiffuse, uv) + tex2D(sOther, uv); }
)";
    // The flag makes the compiler accept the older sampler2D, tex2D and COLOR0 forms under a 4_0
    // profile.
    CompileResult c = Compile(src, "ps_4_0", D3D10_SHADER_ENABLE_BACKWARDS_COMPATIBILITY);
    ASSERT_EQ(c.hr, S_OK) << c.log;
    auto r = Reflect(c.code);
    ASSERT_TRUE(r);
    ExpectBindings(r.get(), {
        {"sDiffuse", D3D10_SIT_SAMPLER, 0, 0, 0},
        {"sOther", D3D10_SIT_SAMPLER, 3, 0, 0},
        {"sDiffuse", D3D10_SIT_TEXTURE, 0, D3D10_SIF_TEXTURE_COMPONENTS, 4},
        {"sOther", D3D10_SIT_TEXTURE, 3, D3D10_SIF_TEXTURE_COMPONENTS, 4},
    });
    // The compile flags travel with the byte code and can be read back from its description.
    D3D10_SHADER_DESC desc;
    r->GetDesc(&desc);
    EXPECT_EQ(desc.Flags, UINT(D3D10_SHADER_ENABLE_BACKWARDS_COMPATIBILITY));
}

// One expected signature row. The name is kept without its trailing number, which goes into index:
// TexCoord4 becomes TexCoord and 4. The mask has one bit per component from x upwards, so float2
// is 0x3, float3 is 0x7 and float4 is 0xF.
struct SignatureCase {
    const char* name;
    UINT index, reg;
    D3D10_NAME systemValue;
    D3D10_REGISTER_COMPONENT_TYPE componentType;
    BYTE mask;
};

// Checks the input or the output signature, chosen by the flag, row by row in register order as
// the tables list it. As in ExpectBindings, a failed ASSERT returns to the caller and does not end
// the test.
void ExpectSignature(ID3D10ShaderReflection* r, bool input, const std::vector<SignatureCase>& expected) {
    D3D10_SHADER_DESC desc;
    ASSERT_EQ(r->GetDesc(&desc), S_OK);
    ASSERT_EQ(input ? desc.InputParameters : desc.OutputParameters, expected.size());
    for (UINT i = 0; i < expected.size(); ++i) {
        D3D10_SIGNATURE_PARAMETER_DESC p;
        ASSERT_EQ(input ? r->GetInputParameterDesc(i, &p) : r->GetOutputParameterDesc(i, &p), S_OK);
        // Name and index are joined because a semantic can occur more than once; a failure then
        // says TexCoord5 and not just TexCoord.
        SCOPED_TRACE(std::string(expected[i].name) + std::to_string(expected[i].index));
        // This comparison is case-sensitive on purpose: a signature folded to upper case must fail
        // here.
        EXPECT_STREQ(p.SemanticName, expected[i].name);
        EXPECT_EQ(p.SemanticIndex, expected[i].index);
        EXPECT_EQ(p.Register, expected[i].reg);
        EXPECT_EQ(p.SystemValueType, expected[i].systemValue);
        EXPECT_EQ(p.ComponentType, expected[i].componentType);
        EXPECT_EQ(p.Mask, expected[i].mask);
    }
}

// HLSL matches semantics without regard to case, so their spelling is easily lost on the way
// through a compiler. The source also hides one semantic behind a macro, and an array of two under
// TexCoord4 that has to become TexCoord 4 and 5 in registers 2 and 3, which pushes Color to
// register 4.
TEST(D3D10ShaderReflection, SignaturesKeepTheSourceSpellingOfSemantics) {
    // A ternary's ':' before the declarations must not be taken for a semantic.
    const char* src = R"(
#define SEM_NORMAL Normal
float pick(bool c, float a) { float normal = 2; return c ? a : normal; }
struct VSIn {
  float3 pos : Position;
  float3 n : SEM_NORMAL;
  float2 uv[2] : TexCoord4;
  float4 col : Color;
  uint id : SV_VertexID;
};
struct VSOut {
  float4 pos : SV_Position;
  float4 mine : MySem;
  float2 uv : TexCoord12;
};
VSOut main(VSIn i)
{
  VSOut o;
  o.pos = float4(i.pos + i.n, pick(i.id > 2, 1));
  o.mine = i.col;
  o.uv = i.uv[0] + i.uv[1];
  return o;
}
)";
    CompileResult c = Compile(src, "vs_4_0");
    ASSERT_EQ(c.hr, S_OK) << c.log;
    auto r = Reflect(c.code);
    ASSERT_TRUE(r);
    // A short name for the component type that nearly every row below shares.
    const D3D10_REGISTER_COMPONENT_TYPE F = D3D10_REGISTER_COMPONENT_FLOAT32;
    ExpectSignature(r.get(), true, {
        {"Position", 0, 0, D3D10_NAME_UNDEFINED, F, 0x7},
        {"Normal", 0, 1, D3D10_NAME_UNDEFINED, F, 0x7},
        {"TexCoord", 4, 2, D3D10_NAME_UNDEFINED, F, 0x3},
        {"TexCoord", 5, 3, D3D10_NAME_UNDEFINED, F, 0x3},
        {"Color", 0, 4, D3D10_NAME_UNDEFINED, F, 0xF},
        {"SV_VertexID", 0, 5, D3D10_NAME_VERTEX_ID, D3D10_REGISTER_COMPONENT_UINT32, 0x1},
    });
    ExpectSignature(r.get(), false, {
        {"SV_Position", 0, 0, D3D10_NAME_POSITION, F, 0xF},
        {"MySem", 0, 1, D3D10_NAME_UNDEFINED, F, 0xF},
        {"TexCoord", 12, 2, D3D10_NAME_UNDEFINED, F, 0x3},
    });
}

// For colour outputs the register is the target number. SV_Depth has no such register and reports
// 0xFFFFFFFF with a mask of one component. On the input side a bool is reported as an unsigned
// integer with one component.
TEST(D3D10ShaderReflection, PixelShaderOutputsUseTargetRegisters) {
    const char* src = R"(
struct PSOut { float4 c0 : SV_Target0; float4 c1 : SV_Target1; float d : SV_Depth; };
PSOut main(float4 pos : SV_Position, bool face : SV_IsFrontFace)
{
  PSOut o; o.c0 = pos; o.c1 = face ? 1 : 0; o.d = 0.5; return o;
}
)";
    CompileResult c = Compile(src, "ps_4_0");
    ASSERT_EQ(c.hr, S_OK) << c.log;
    auto r = Reflect(c.code);
    ASSERT_TRUE(r);
    const D3D10_REGISTER_COMPONENT_TYPE F = D3D10_REGISTER_COMPONENT_FLOAT32;
    ExpectSignature(r.get(), true, {
        {"SV_Position", 0, 0, D3D10_NAME_POSITION, F, 0xF},
        {"SV_IsFrontFace", 0, 1, D3D10_NAME_IS_FRONT_FACE, D3D10_REGISTER_COMPONENT_UINT32, 0x1},
    });
    ExpectSignature(r.get(), false, {
        {"SV_Target", 0, 0, D3D10_NAME_TARGET, F, 0xF},
        {"SV_Target", 1, 1, D3D10_NAME_TARGET, F, 0xF},
        {"SV_Depth", 0, 0xFFFFFFFFu, D3D10_NAME_DEPTH, F, 0x1},
    });
}

// Used both for the geometry shader reflection test and for the round trip through a file. It
// reads a constant buffer and has input and output signatures that differ by one element, so
// several tables in the byte code have content.
const char* kStreamOutGS = R"(
struct GSIn { float4 pos : SV_Position; float3 vel : Velocity; float life : Life0; };
struct GSOut { float4 pos : SV_Position; float3 vel : Velocity; float life : Life0; float2 uv : TexCoord; };
cbuffer Step { float dt; }
[maxvertexcount(4)]
void main(point GSIn i[1], inout TriangleStream<GSOut> s)
{
  GSOut o; o.pos = i[0].pos; o.vel = i[0].vel * dt; o.life = i[0].life; o.uv = 0;
  s.Append(o); o.uv = 1; s.Append(o); s.RestartStrip();
}
)";

// The signatures describe a single vertex: the array size of the input i[1] does not appear in
// them.
TEST(D3D10ShaderReflection, GeometryShaderReportsItsStreamAndOutputs) {
    CompileResult c = Compile(kStreamOutGS, "gs_4_0");
    ASSERT_EQ(c.hr, S_OK) << c.log;
    auto r = Reflect(c.code);
    ASSERT_TRUE(r);
    D3D10_SHADER_DESC desc;
    r->GetDesc(&desc);
    EXPECT_EQ(D3D10_SHVER_GET_TYPE(desc.Version), UINT(D3D10_SHVER_GEOMETRY_SHADER));
    EXPECT_EQ(desc.GSOutputTopology, 5u);        // triangle strip
    // This is the maxvertexcount declared in the source, not the two vertices that the shader
    // really appends.
    EXPECT_EQ(desc.GSMaxOutputVertexCount, 4u);
    const D3D10_REGISTER_COMPONENT_TYPE F = D3D10_REGISTER_COMPONENT_FLOAT32;
    ExpectSignature(r.get(), true, {
        {"SV_Position", 0, 0, D3D10_NAME_POSITION, F, 0xF},
        {"Velocity", 0, 1, D3D10_NAME_UNDEFINED, F, 0x7},
        {"Life", 0, 2, D3D10_NAME_UNDEFINED, F, 0x1},
    });
    ExpectSignature(r.get(), false, {
        {"SV_Position", 0, 0, D3D10_NAME_POSITION, F, 0xF},
        {"Velocity", 0, 1, D3D10_NAME_UNDEFINED, F, 0x7},
        {"Life", 0, 2, D3D10_NAME_UNDEFINED, F, 0x1},
        {"TexCoord", 0, 3, D3D10_NAME_UNDEFINED, F, 0x3},
    });
}

// A failed compile has to give a failing result, no code, and a log that names the problem. The
// log is searched for a part of the text, so the wording around it may change without breaking the
// cases.
TEST(D3D10ShaderCompile, FailuresReturnTheCompilerText) {
    const char* ok = "float4 main() : SV_Target { return 1; }";
    struct Case {
        const char* source;
        const char* profile;
        const char* entry;
        const char* expected;
    } cases[] = {
        {"#line 40 \"Effects/Water.vefx\"\nfloat4 main() : SV_Target { return undefinedThing; }", "ps_4_0", "main",
         "Effects/Water.vefx:40: 'undefinedThing'"},
        {"float4 main() : SV_Target\n{\n  return 1\n}\n", "ps_4_0", "main", ":4:"},
        {ok, "ps_5_0", "main", "unsupported shader profile 'ps_5_0'"},
        {ok, "cs_4_0", "main", "unsupported shader profile"},
        {ok, "ps_4_0/../x", "main", "unsupported shader profile"},
        {ok, "", "main", "unsupported shader profile"},
        {ok, "ps_4_0", "other", "entry point 'other' not found"},
        {"#include \"x.h\"\nfloat4 main() : SV_Target { return 1; }", "ps_4_0", "main", "x.h"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.expected);
        // The arguments after the profile are flags, macros and entry point; they are spelled out
        // because one case asks for an entry point that the source lacks.
        CompileResult c = Compile(k.source, k.profile, 0, nullptr, k.entry);
        EXPECT_TRUE(FAILED(c.hr));
        EXPECT_TRUE(c.code.empty());
        EXPECT_NE(c.log.find(k.expected), std::string::npos) << c.log;
    }

    // Without an error blob to fill, and with a null profile, the call still fails cleanly.
    ID3D10Blob* code = reinterpret_cast<ID3D10Blob*>(1);
    // The output pointer starts as a non-null dummy, so the null check that follows proves the
    // failing call overwrote it.
    EXPECT_TRUE(FAILED(D3D10CompileShader("x", 1, nullptr, nullptr, nullptr, "main", "ps_4_0", 0, &code, nullptr)));
    EXPECT_EQ(code, nullptr);
    // The length is passed without the terminating zero, since the source is given as a pointer
    // and a byte count.
    EXPECT_TRUE(FAILED(D3D10CompileShader(ok, strlen(ok), nullptr, nullptr, nullptr, "main", nullptr, 0, &code, nullptr)));
}

// Equal input must give byte-for-byte equal output, and a changed macro value must show in the
// bytes. Without the second half, a compiler that ignored macros could pass the first.
TEST(D3D10ShaderCompile, SameSourceGivesSameBytesAndMacrosTakeEffect) {
    const char* src = "float4 main() : SV_Target { return SCALE * OFFSET; }";
    // The macro list carries no count, so the pair of null pointers marks its end.
    D3D10_SHADER_MACRO two[] = {{"SCALE", "2"}, {"OFFSET", "1"}, {nullptr, nullptr}};
    D3D10_SHADER_MACRO three[] = {{"SCALE", "3"}, {"OFFSET", "1"}, {nullptr, nullptr}};
    CompileResult a = Compile(src, "ps_4_0", 0, two);
    CompileResult b = Compile(src, "ps_4_0", 0, two);
    CompileResult c = Compile(src, "ps_4_0", 0, three);
    ASSERT_EQ(a.hr, S_OK) << a.log;
    ASSERT_EQ(c.hr, S_OK) << c.log;
    EXPECT_EQ(a.code, b.code);
    EXPECT_NE(a.code, c.code);
    EXPECT_TRUE(FAILED(Compile(src, "ps_4_0").hr));   // SCALE undefined without the macros

    // The flags are kept; flags without an equivalent change nothing else.
    CompileResult flagged = Compile(src, "ps_4_0", D3D10_SHADER_AVOID_FLOW_CONTROL | D3D10_SHADER_SKIP_OPTIMIZATION, two);
    ASSERT_EQ(flagged.hr, S_OK);
    VeShaderContainer::Shader plain, withFlags;
    ASSERT_TRUE(VeShaderContainer::Read(a.code.data(), a.code.size(), plain));
    ASSERT_TRUE(VeShaderContainer::Read(flagged.code.data(), flagged.code.size(), withFlags));
    EXPECT_EQ(withFlags.flags, UINT(D3D10_SHADER_AVOID_FLOW_CONTROL | D3D10_SHADER_SKIP_OPTIMIZATION));
    // The flags are stored in the container, so the two byte strings cannot be compared whole.
    // Comparing the SPIR-V shows that the generated code is the same.
    EXPECT_EQ(plain.spirv, withFlags.spirv);
}

// Byte code must mean the same after it has been stored and loaded, so nothing in it may depend on
// the memory it was compiled into. One copy goes through a temporary file and a blob, the other is
// reflected directly.
TEST(D3D10ShaderReflection, ContainerReadBackFromDiskReflectsTheSame) {
    CompileResult c = Compile(kStreamOutGS, "gs_4_0");
    ASSERT_EQ(c.hr, S_OK) << c.log;
    // This is an array and not a pointer to a literal because mkstemp writes the generated name
    // over the six X characters.
    char path[] = "/tmp/velko_shader_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // A short write would leave a truncated container and a confusing failure further down, so the
    // written length is checked here.
    ASSERT_EQ(write(fd, c.code.data(), c.code.size()), ssize_t(c.code.size()));
    close(fd);

    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The contents are already in memory, so the name can go before the checks that might end the
    // test.
    unlink(path);
    ID3D10Blob* blob = nullptr;
    ASSERT_EQ(D3D10CreateBlob(bytes.size(), &blob), S_OK);
    // The blob was sized from what was read, so this also confirms that the file came back with
    // its full length.
    ASSERT_EQ(blob->GetBufferSize(), c.code.size());
    memcpy(blob->GetBufferPointer(), bytes.data(), bytes.size());

    ID3D10ShaderReflection* cached = nullptr;
    ASSERT_EQ(D3D10ReflectShader(blob->GetBufferPointer(), blob->GetBufferSize(), &cached), S_OK);
    auto fresh = Reflect(c.code);
    // Both objects are turned into text and compared whole, so a failure shows where the
    // descriptions part.
    EXPECT_EQ(DescribeReflection(cached), DescribeReflection(fresh.get()));
    // These two came from calls that hand over a reference in a raw pointer and are released by
    // hand, while fresh is managed by its smart pointer.
    cached->Release();
    blob->Release();
}

// Each case spoils a copy of valid byte code in one way and expects the same refusal. Some cases
// leave the checksum wrong, others repair it so that the checks behind it have to find the fault.
TEST(D3D10ShaderReflection, DamagedByteCodeIsRefused) {
    CompileResult c = Compile(kPackingShader, "ps_4_0");
    ASSERT_EQ(c.hr, S_OK);
    const std::vector<uint8_t>& good = c.code;
    // The container is addressed in 32-bit words, so word 10 starts at byte 40. The copy through
    // memcpy avoids an unaligned or aliased write into the byte vector.
    auto word = [](std::vector<uint8_t>& b, size_t i, uint32_t v) { memcpy(b.data() + i * 4, &v, 4); };
    // Keeps the checksum right, so that the table checks themselves are reached.
    auto reseal = [](std::vector<uint8_t>& b) {
        // The checksum covers everything from byte 40 to the end and is stored just before that,
        // at byte 36. The function needs at least 40 bytes to work on.
        const uint32_t h = VeShaderContainer::Checksum(b.data() + 40, b.size() - 40);
        memcpy(b.data() + 36, &h, 4);
    };
    // Word 10 is the first one after the 40 header bytes and holds the length of the entry point
    // name. The name takes words 10 and 11 with its length and the geometry words are 12 to 14, so
    // the constant buffer count is word 15. That is also byte 60, which the flipped table byte
    // case changes without resealing.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"header only", [](std::vector<uint8_t>& b) { b.resize(40); }},
        {"truncated", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }},
        {"foreign magic", [&](std::vector<uint8_t>& b) { word(b, 0, 0x43425844); }},
        {"flipped table byte", [](std::vector<uint8_t>& b) { b[60] ^= 0x40; }},
        {"flipped code byte", [](std::vector<uint8_t>& b) { b[b.size() - 8] ^= 1; }},
        {"huge string length", [&](std::vector<uint8_t>& b) { word(b, 10, 0xFFFFFFF0u); reseal(b); }},
        {"huge constant buffer count", [&](std::vector<uint8_t>& b) {
             // entry point "main" (2 words), three geometry words, then the count
             word(b, 15, 0x7FFFFFFFu); reseal(b); }},
        {"tables overlap the code", [&](std::vector<uint8_t>& b) { word(b, 6, 8); reseal(b); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A new copy for each case keeps one kind of damage from carrying over into the next.
        std::vector<uint8_t> bad = good;
        k.damage(bad);
        // The dummy value makes sure that a refused call clears the output pointer and does not
        // just leave it alone.
        ID3D10ShaderReflection* r = reinterpret_cast<ID3D10ShaderReflection*>(1);
        EXPECT_EQ(D3D10ReflectShader(bad.data(), bad.size(), &r), E_INVALIDARG);
        EXPECT_EQ(r, nullptr);
    }
    // Null data with a non-zero size must be refused before it is read, and a null output pointer
    // must not be written to.
    EXPECT_EQ(D3D10ReflectShader(nullptr, 100, nullptr), E_INVALIDARG);
}

// Checks the blob's contents and its reference counting together.
TEST(D3D10ShaderBlob, CreateBlobGivesZeroedBytes) {
    ID3D10Blob* blob = nullptr;
    ASSERT_EQ(D3D10CreateBlob(64, &blob), S_OK);
    ASSERT_EQ(blob->GetBufferSize(), 64u);
    const uint8_t* p = static_cast<const uint8_t*>(blob->GetBufferPointer());
    EXPECT_EQ(std::count(p, p + 64, 0), 64);
    void* same = nullptr;
    // A successful query adds a reference, taking the count from 1 to 2. That is why the two
    // releases below return 1 and then 0, and why both are needed to free the blob.
    ASSERT_EQ(blob->QueryInterface(__uuidof(ID3D10Blob), &same), S_OK);
    EXPECT_EQ(same, blob);
    EXPECT_EQ(blob->Release(), 1u);
    EXPECT_EQ(blob->Release(), 0u);
    EXPECT_EQ(D3D10CreateBlob(16, nullptr), E_INVALIDARG);
}

}  // namespace
