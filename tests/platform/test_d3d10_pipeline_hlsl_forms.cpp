// HLSL in the forms Direct3D 10 code writes it: each case a few lines as
// authors write them, compiled, created on the device, and drawn and read
// back where the form changes what is drawn.
#include "d3d10_pipeline_test_util.h"
#include "d3d10_shader_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The tables fill this by position, so the order of the fields is part of their meaning. The last
// two have defaults because nearly all cases enter at main and need no macros.
struct FormCase {
    const char* name;
    const char* profile;
    const char* source;
    const char* entry = "main";
    const D3D10_SHADER_MACRO* defines = nullptr;
};

// A triangle over the whole target; the pixel shader gets uv in [0, 1].
const char* kFullScreenVS = R"(
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
VSOut main(uint id : SV_VertexID)
{
  VSOut o;
  o.uv = float2((id << 1) & 2, id & 2);
  o.pos = float4(o.uv * float2(2, -2) + float2(-1, 1), 0, 1);
  return o;
}
)";

// Adds compiling, binding and full-screen drawing to the pipeline fixture. A test binds its
// textures, samplers and constant buffers first and then calls DrawPixels, which sets the shaders
// and the target but leaves those bindings in place. Views and samplers bound through the helpers
// are kept until TearDown.
class D3D10HlslFormsTest : public D3D10PipelineTest {
protected:
    // Compiles and creates the shader of the profile's stage; the compiler's
    // or the device's complaint when either fails.
    std::string CompileAndCreate(const FormCase& c, ID3D10DeviceChild** made = nullptr) {
        VeShaderTest::CompileResult r = VeShaderTest::Compile(c.source, c.profile, 0, c.defines, c.entry);
        // This return leaves *made unwritten, so callers set their pointer to null before the
        // call.
        if (r.hr != S_OK) return "compile: " + r.log;
        HRESULT hr = E_FAIL;
        // The first two letters of the profile name the stage: "gs_4_0" gives "gs". A profile that
        // is neither vs nor gs is created as a pixel shader.
        const std::string stage(c.profile, 2);
        ID3D10DeviceChild* shader = nullptr;
        if (stage == "vs") {
            ID3D10VertexShader* s = nullptr;
            hr = device->CreateVertexShader(r.code.data(), r.code.size(), &s);
            shader = s;
        } else if (stage == "gs") {
            ID3D10GeometryShader* s = nullptr;
            hr = device->CreateGeometryShader(r.code.data(), r.code.size(), &s);
            shader = s;
        } else {
            ID3D10PixelShader* s = nullptr;
            hr = device->CreatePixelShader(r.code.data(), r.code.size(), &s);
            shader = s;
        }
        // The pointer is handed over whether or not creation succeeded, so on failure the caller
        // normally receives null.
        if (made) *made = shader;
        else if (shader) shader->Release();
        if (hr == S_OK) return "";
        // The newest message is taken, as the one most likely to belong to the call that has just
        // failed.
        std::vector<std::string> messages = Messages();
        return "create: " + (messages.empty() ? std::string("failed") : messages.back());
    }

    // A width x 1 RGBA8 texture of the texels given, bound at slot t of the pixel stage.
    void BindTexture(UINT slot, const std::vector<uint32_t>& texels) {
        D3D10_TEXTURE2D_DESC d = Desc2D(UINT(texels.size()), 1, DXGI_FORMAT_R8G8B8A8_UNORM);
        // The row pitch is four bytes per texel, so four texels make 16. The slice pitch is not
        // used for a 2D texture.
        D3D10_SUBRESOURCE_DATA init = {texels.data(), UINT(texels.size() * 4), 0};
        // The local reference ends with this function; the view holds its own reference to the
        // texture and keeps it alive.
        ComPtr<ID3D10Texture2D> texture;
        ASSERT_EQ(S_OK, device->CreateTexture2D(&d, &init, texture.out()));
        ID3D10ShaderResourceView* view = nullptr;
        ASSERT_EQ(S_OK, device->CreateShaderResourceView(texture, nullptr, &view));
        device->PSSetShaderResources(slot, 1, &view);
        m_views.push_back(view);
    }
    // A point-filtering, clamping sampler at slot s of the pixel stage.
    void BindPointSampler(UINT slot) {
        // Point filtering returns a texel unmixed, which lets the tests compare exact values, and
        // clamping makes a read beyond either edge repeat the edge texel.
        D3D10_SAMPLER_DESC sd = {D3D10_FILTER_MIN_MAG_MIP_POINT, D3D10_TEXTURE_ADDRESS_CLAMP, D3D10_TEXTURE_ADDRESS_CLAMP,
                                 D3D10_TEXTURE_ADDRESS_CLAMP, 0, 1, D3D10_COMPARISON_NEVER, {0, 0, 0, 0}, 0,
                                 D3D10_FLOAT32_MAX};
        ID3D10SamplerState* sampler = nullptr;
        ASSERT_EQ(S_OK, device->CreateSamplerState(&sd, &sampler));
        device->PSSetSamplers(slot, 1, &sampler);
        m_samplers.push_back(sampler);
    }
    // Draws the full-screen triangle with the pixel shader into a w x 1 target.
    std::vector<uint32_t> DrawPixels(const char* psSource, UINT w, const char* profile = "ps_4_0") {
        MakeTarget(w, 1);
        ComPtr<ID3D10VertexShader> vs;
        // Assigning to the raw member takes over the reference returned by the helper without
        // adding another.
        vs.p = VertexShader(kFullScreenVS);
        ID3D10DeviceChild* made = nullptr;
        FormCase c = {"pixel shader", profile, psSource};
        EXPECT_EQ(CompileAndCreate(c, &made), "");
        ComPtr<ID3D10PixelShader> ps;
        ps.p = static_cast<ID3D10PixelShader*>(made);
        device->VSSetShader(vs);
        device->PSSetShader(ps);
        // There is no vertex input: the vertex shader derives everything from SV_VertexID, so
        // neither a layout nor a vertex buffer is needed.
        device->IASetInputLayout(nullptr);
        device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        // Ids 0, 1 and 2 give uv (0, 0), (2, 0) and (0, 2), hence positions (-1, 1), (3, 1) and
        // (-1, -3). The triangle reaches past the target on two sides, so its visible part is the
        // full square with uv from 0 to 1.
        device->Draw(3, 0);
        return Pixels();
    }
    // The references kept by the binding helpers are given up before the base fixture takes down
    // its own objects.
    void TearDown() override {
        for (ID3D10ShaderResourceView* v : m_views) v->Release();
        for (ID3D10SamplerState* s : m_samplers) s->Release();
        D3D10PipelineTest::TearDown();
    }
    // One reference per view made by BindTexture or directly by a test. Binding does not take over
    // the creator's reference, so it has to be released later.
    std::vector<ID3D10ShaderResourceView*> m_views;
    std::vector<ID3D10SamplerState*> m_samplers;
};

TEST_F(D3D10HlslFormsTest, FormsTheStandInOnceRefusedCompileAndCreate) {
    // These cases stop at creation and draw nothing. Device creation matters as well as compiling,
    // because bytecode that the compiler emits can still be rejected by the device, for instance
    // over its signatures.
    const FormCase cases[] = {
        {"coverage output", "ps_4_1",
         "struct PSOut { float4 c : SV_Target; uint mask : SV_Coverage; };\n"
         "PSOut main(float4 p : SV_Position) { PSOut o; o.c = 1; o.mask = 1; return o; }\n"},
        {"coverage with depth", "ps_4_1",
         "struct PSIn { float4 p : SV_Position; float2 uv : TEXCOORD0; };\n"
         "struct PSOut { float4 c : SV_Target; float d : SV_Depth; uint mask : SV_Coverage; };\n"
         "PSOut main(PSIn i) { PSOut o; o.c = float4(i.uv, 0, 1); o.d = 0.5; o.mask = 0xF; return o; }\n"},
        {"textures passed to a helper", "ps_4_0",
         "Texture2D tA : register(t2);\nTexture2D tB : register(t0);\n"
         "SamplerState sA : register(s1);\nSamplerState sB : register(s0);\n"
         "float4 Fetch(Texture2D t, SamplerState s, float2 uv) { return t.Sample(s, uv); }\n"
         "float4 main(float4 p : SV_Position, float2 uv : TEXCOORD0) : SV_Target { return Fetch(tA, sA, uv) + Fetch(tB, sB, uv); }\n"},
        {"gs structure with an array member in and out", "gs_4_0",
         "struct GSIn { float4 pos : SV_Position; float3 n[2] : NORMALS; };\n"
         "[maxvertexcount(3)] void main(triangle GSIn v[3], inout TriangleStream<GSIn> s)\n"
         "{ for (int i = 0; i < 3; ++i) { GSIn o = v[i]; o.n[1] += 1; s.Append(o); } }\n"},
        {"gs output array member", "gs_4_0",
         "struct GSOut { float4 pos : SV_Position; float3 n[2] : NORMALS; };\n"
         "[maxvertexcount(3)] void main(triangle float4 p[3] : SV_Position, inout TriangleStream<GSOut> s)\n"
         "{ for (int i = 0; i < 3; ++i) { GSOut o; o.pos = p[i]; o.n[0] = 0; o.n[1] = 1; s.Append(o); } }\n"},
        {"gs clip distances in and out", "gs_4_0",
         "struct V { float4 pos : SV_Position; float3 clip : SV_ClipDistance0; };\n"
         "[maxvertexcount(1)] void main(point V input[1], inout PointStream<V> s) { V o = input[0]; s.Append(o); }\n"},
        {"lines with an array member", "gs_4_0",
         "struct V { float4 pos : SV_Position; float2 uv[3] : TEXCOORD0; };\n"
         "[maxvertexcount(2)] void main(line V v[2], inout LineStream<V> s) { s.Append(v[1]); s.Append(v[0]); }\n"},
        {"lit effect: structures copied out of a constant buffer", "ps_4_0",
         "cbuffer cbPerObject { float4 MaterialDiffuse; float4 LightDir; };\n"
         "Texture2D DiffuseTexture; Texture2D SpecularTexture;\nsampler DiffuseSampler;\n"
         "struct LightInfo { float3 dir; float4 color; };\n"
         "cbuffer cbLights { LightInfo Lights[2]; int NumLights; };\n"
         "float4 Shade(LightInfo l, float3 n) { return l.color * saturate(dot(n, l.dir)); }\n"
         "float4 Unused(float2 uv) { return SpecularTexture.Sample(DiffuseSampler, uv); }\n"
         "float4 main(float4 p : SV_Position, float3 n : NORMAL, float2 uv : TEXCOORD0) : SV_Target\n"
         "{ float4 c = 0; for (int i = 0; i < NumLights; ++i) c += Shade(Lights[i], n);\n"
         "  LightInfo l = Lights[0]; return DiffuseTexture.Sample(DiffuseSampler, uv) * MaterialDiffuse * (c + Shade(l, n)); }\n"},
        {"matrix rows passed to a helper", "vs_4_0",
         "cbuffer cb { float4x4 mWorld; float4x4 mBones[4]; };\n"
         "float4 Skin(float4x4 m, float4 p) { return mul(p, m); }\n"
         "float4 Row(float4 r) { return r; }\n"
         "float4 main(float4 p : POSITION, uint b : BLENDINDICES) : SV_Position { return Skin(mBones[b], p) + Row(mWorld[1]); }\n"},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A non-fatal check, so one refused form does not hide the result of those after it.
        EXPECT_EQ(CompileAndCreate(c), "");
    }
}

TEST_F(D3D10HlslFormsTest, OffsetsConstantOnlyOnceTheLoopIsUnrolledSampleTheirTexels) {
    // Four texels; each pixel sums its own texel's left and right neighbours.
    const uint32_t t0 = Rgba(0x10, 0, 0, 0), t1 = Rgba(0, 0x20, 0, 0), t2 = Rgba(0, 0, 0x40, 0), t3 = Rgba(0, 0, 0, 0x80);
    BindTexture(0, {t0, t1, t2, t3});
    BindPointSampler(0);
    // Both loops visit the offsets -1 and +1: the first counts in steps of two, the second
    // computes i * 2 - 1 from 0 and 1. Texel offsets must be constants in the bytecode, so they
    // can be resolved only after unrolling and, in the second shader, inlining.
    const char* cases[] = {
        "Texture2D t; SamplerState s;\n"
        "float4 main(float4 p : SV_Position, float2 uv : TEXCOORD0) : SV_Target\n"
        "{ float4 c = 0; [unroll] for (int i = -1; i <= 1; i += 2) c += t.Sample(s, uv, int2(i, 0)); return c; }\n",
        // The offset through a helper taking the counter.
        "Texture2D t; SamplerState s;\n"
        "float4 Tap(float2 uv, int dx) { return t.Sample(s, uv, int2(dx, 0)); }\n"
        "float4 main(float4 p : SV_Position, float2 uv : TEXCOORD0) : SV_Target\n"
        "{ float4 c = 0; [unroll] for (int i = 0; i < 2; ++i) c += Tap(uv, i * 2 - 1); return c; }\n",
    };
    for (const char* ps : cases) {
        SCOPED_TRACE(ps);
        const std::vector<uint32_t> pixels = DrawPixels(ps, 4);
        // Fatal, because the checks below index four pixels.
        ASSERT_EQ(pixels.size(), 4u);
        // Clamped at the edges: texel 0's left neighbour is itself.
        EXPECT_EQ(Hex(pixels[0]), Hex(t0 + t1));
        EXPECT_EQ(Hex(pixels[1]), Hex(t0 + t2));
        EXPECT_EQ(Hex(pixels[2]), Hex(t1 + t3));
        // The right edge mirrors the left: texel 3 has no right neighbour, so the clamp returns
        // texel 3 itself beside texel 2.
        EXPECT_EQ(Hex(pixels[3]), Hex(t2 + t3));
    }
}

TEST_F(D3D10HlslFormsTest, TexturesPassedToHelpersSampleTheirOwnSlots) {
    // Each slot holds a different channel, so a read from the wrong slot returns zero in the
    // channel that the shader picks. Slot 2 stays empty: the shader declares a texture there but
    // never samples it.
    BindTexture(0, {Rgba(0x11, 0, 0, 0xFF)});
    BindTexture(1, {Rgba(0, 0x22, 0, 0xFF)});
    BindTexture(3, {Rgba(0, 0, 0x33, 0xFF)});
    // Samplers go to slots 0 and 2, the two registers that the shader names, with a gap between
    // them.
    BindPointSampler(0);
    BindPointSampler(2);
    const char* ps =
        "Texture2D tBase : register(t3);\nTexture2D tUnused : register(t2);\nTexture2D tDetail : register(t1);\n"
        "SamplerState sLinear : register(s2);\nSamplerState sPoint : register(s0);\n"
        "float4 Fetch(Texture2D t, SamplerState s, float2 uv) { return t.Sample(s, uv); }\n"
        "float4 main(float4 p : SV_Position, float2 uv : TEXCOORD0) : SV_Target\n"
        "{ return float4(Fetch(tBase, sLinear, uv).b, Fetch(tDetail, sPoint, uv).g, 0, 1); }\n";
    const std::vector<uint32_t> pixels = DrawPixels(ps, 1);
    // Red is the blue of slot 3 (0x33) and green is the green of slot 1 (0x22). Registers
    // renumbered in declaration order, or the two arguments swapped, would give zeros instead.
    EXPECT_EQ(Hex(pixels[0]), Hex(Rgba(0x33, 0x22, 0, 0xFF)));
}

TEST_F(D3D10HlslFormsTest, TbuffersAreShaderResourcesReadAsConstantBuffersPack) {
    const char* ps =
        "Texture2D tBase;\n"
        "tbuffer tbPalette : register(t2) { float4 g_colors[3]; uint g_pick; float g_scale; };\n"
        "SamplerState sPoint;\n"
        "float4 main(float4 p : SV_Position, float2 uv : TEXCOORD0) : SV_Target\n"
        "{ return g_colors[g_pick] * g_scale + tBase.Sample(sPoint, uv); }\n";
    // Compiled here for reflection alone; DrawPixels compiles the same source again for the draw.
    VeShaderTest::CompileResult r = VeShaderTest::Compile(ps, "ps_4_0");
    ASSERT_EQ(r.hr, S_OK) << r.log;
    auto reflection = VeShaderTest::Reflect(r.code);
    ASSERT_TRUE(reflection);
    D3D10_SHADER_DESC desc;
    ASSERT_EQ(S_OK, reflection->GetDesc(&desc));
    // Reflection lists a tbuffer among the constant buffers, and its type tells it apart. It must
    // also show up among the bound resources, which the loop below checks.
    ASSERT_EQ(desc.ConstantBuffers, 1u);
    D3D10_SHADER_BUFFER_DESC bd;
    ASSERT_EQ(S_OK, reflection->GetConstantBufferByIndex(0)->GetDesc(&bd));
    EXPECT_STREQ(bd.Name, "tbPalette");
    EXPECT_EQ(bd.Type, D3D10_CT_TBUFFER);
    // Three colours take 48 bytes and the two scalars 8 more; 56 is rounded up to whole 16-byte
    // registers, giving 64.
    EXPECT_EQ(bd.Size, 64u);
    D3D10_SHADER_VARIABLE_DESC vd;
    ASSERT_EQ(S_OK, reflection->GetConstantBufferByIndex(0)->GetVariableByName("g_pick")->GetDesc(&vd));
    EXPECT_EQ(vd.StartOffset, 48u);
    ASSERT_EQ(S_OK, reflection->GetConstantBufferByIndex(0)->GetVariableByName("g_scale")->GetDesc(&vd));
    // The scalars share one register: g_pick at 48 and g_scale directly after it at 52.
    EXPECT_EQ(vd.StartOffset, 52u);
    bool found = false;
    // Resources are looked up by name, so the test does not depend on the order in which they are
    // listed.
    for (UINT i = 0; i < desc.BoundResources; ++i) {
        D3D10_SHADER_INPUT_BIND_DESC b;
        ASSERT_EQ(S_OK, reflection->GetResourceBindingDesc(i, &b));
        if (std::string(b.Name) == "tbPalette") {
            found = true;
            EXPECT_EQ(b.Type, D3D10_SIT_TBUFFER);
            EXPECT_EQ(b.BindPoint, 2u);
        }
        if (std::string(b.Name) == "tBase") {
            // tBase names no register and gets the first free one, t0, while the tbuffer keeps the
            // t2 it asked for.
            EXPECT_EQ(b.BindPoint, 0u);
        }
    }
    EXPECT_TRUE(found);

    // Filled as Direct3D 10 fills one: a buffer of the packed bytes viewed as
    // four 32-bit floats per element, bound at its t register.
    float bytes[16] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 0, 0.5f, 0, 0};
    const uint32_t pick = 1;
    // The shader reads these four bytes as an integer, so the bit pattern is copied. Storing 1.0f
    // would be read as 0x3F800000 and index far outside the palette.
    memcpy(&bytes[12], &pick, 4);
    ComPtr<ID3D10Buffer> buffer;
    buffer.p = Buffer(D3D10_BIND_SHADER_RESOURCE, bytes, sizeof bytes);
    D3D10_SHADER_RESOURCE_VIEW_DESC sv = {};
    sv.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
    sv.ViewDimension = D3D10_SRV_DIMENSION_BUFFER;
    sv.Buffer.ElementOffset = 0;
    // In a buffer view this is the number of elements, not their size in bytes: four elements of
    // 16 bytes cover all 64.
    sv.Buffer.ElementWidth = 4;
    ID3D10ShaderResourceView* view = nullptr;
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(buffer, &sv, &view));
    device->PSSetShaderResources(2, 1, &view);
    m_views.push_back(view);
    BindTexture(0, {Rgba(0x20, 0, 0, 0)});
    BindPointSampler(0);
    const std::vector<uint32_t> pixels = DrawPixels(ps, 1);
    // Palette entry 1 is (0, 1, 0, 1), scaled by 0.5 to (0, 0.5, 0, 0.5), and the texture adds
    // 0x20 in red. Near is used because 0.5 falls between 127 and 128.
    EXPECT_TRUE(Near(pixels[0], Rgba(0x20, 0x80, 0, 0x80))) << Hex(pixels[0]);

    // A bone palette read per vertex, as skinning code does.
    FormCase bones = {"bone palette", "vs_4_0",
                      "tbuffer tbBones { float4x4 g_bones[64]; };\n"
                      "float4 main(float4 p : POSITION, uint4 i : BLENDINDICES) : SV_Position { return mul(p, g_bones[i.x]); }\n"};
    // Checked up to creation only. The index comes from vertex data, so the matrix has to be
    // fetched with a dynamic address.
    EXPECT_EQ(CompileAndCreate(bones), "");
}

TEST_F(D3D10HlslFormsTest, GlobalsWithRegistersKeepThemAndCbuffersMayNotMixPlacements) {
    const char* ps =
        "float4 g_tint : register(c2);\n"
        "float4 g_base;\n"
        "float g_scale : register(c0);\n"
        "float4 main() : SV_Target { return g_tint * g_scale + g_base; }\n";
    VeShaderTest::CompileResult r = VeShaderTest::Compile(ps, "ps_4_0");
    ASSERT_EQ(r.hr, S_OK) << r.log;
    auto reflection = VeShaderTest::Reflect(r.code);
    ASSERT_TRUE(reflection);
    ID3D10ShaderReflectionConstantBuffer* globals = reflection->GetConstantBufferByIndex(0);
    // Registers are 16 bytes wide, so c2 is offset 32 and c0 is 0. g_base asks for no place and
    // fills the free register between them at 16, though it is declared after g_tint.
    struct { const char* name; UINT offset; } expected[] = {{"g_tint", 32}, {"g_base", 16}, {"g_scale", 0}};
    for (const auto& e : expected) {
        D3D10_SHADER_VARIABLE_DESC vd;
        ASSERT_EQ(S_OK, globals->GetVariableByName(e.name)->GetDesc(&vd)) << e.name;
        EXPECT_EQ(vd.StartOffset, e.offset) << e.name;
    }
    D3D10_SHADER_BUFFER_DESC bd;
    ASSERT_EQ(S_OK, globals->GetDesc(&bd));
    // Registers c0 to c2 are in use, with no gap left and nothing appended after the placed ones:
    // 3 * 16 = 48.
    EXPECT_EQ(bd.Size, 48u);

    // The bytes at those offsets are what the shader reads.
    float bytes[12] = {0.5f, 0, 0, 0, 0, 0, 0.25f, 0, 1, 0.5f, 0, 1};
    ComPtr<ID3D10Buffer> cb;
    cb.p = Buffer(D3D10_BIND_CONSTANT_BUFFER, bytes, sizeof bytes);
    ID3D10Buffer* buffers[1] = {cb};
    device->PSSetConstantBuffers(0, 1, buffers);
    const std::vector<uint32_t> pixels = DrawPixels(ps, 1);
    // Tint times scale is (0.5, 0.25, 0, 0.5), and the base adds 0.25 in blue. Wrong placement of
    // any of the three would change the sum.
    EXPECT_TRUE(Near(pixels[0], Rgba(0x80, 0x40, 0x40, 0x80))) << Hex(pixels[0]);

    VeShaderTest::CompileResult mixed = VeShaderTest::Compile(
        "cbuffer cbMixed { float4 a : packoffset(c2); float4 b; };\n"
        "float4 main() : SV_Target { return a + b; }\n", "ps_4_0");
    // Unlike globals, where placed and unplaced variables may stand together, a cbuffer with a
    // packoffset on one member needs it on all, so this source must fail with that message.
    EXPECT_EQ(mixed.hr, E_FAIL);
    EXPECT_NE(mixed.log.find("cannot mix packoffset elements with nonpackoffset elements in a cbuffer"),
              std::string::npos) << mixed.log;
}

TEST_F(D3D10HlslFormsTest, ReadsPastTheEndOfASmallerConstantBufferGiveZero) {
    const char* ps =
        "cbuffer cbMaterial { float4 diffuse; float4 emissive; float4 extra[2]; };\n"
        "float4 main() : SV_Target { return diffuse + emissive + extra[1]; }\n";
    // A buffer holding only the first register, the rest of its storage
    // filled with a colour left there by an earlier, larger buffer.
    const float big[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    ComPtr<ID3D10Buffer> large;
    large.p = Buffer(D3D10_BIND_CONSTANT_BUFFER, big, sizeof big);
    ID3D10Buffer* buffers[1] = {large};
    device->PSSetConstantBuffers(0, 1, buffers);
    EXPECT_EQ(Hex(DrawPixels(ps, 1)[0]), Hex(Rgba(0xFF, 0xFF, 0xFF, 0xFF)));
    // Sixteen bytes cover diffuse alone; emissive and extra[1], at offsets 16 and 48, lie beyond
    // the end.
    const float small[4] = {0.25f, 0, 0.5f, 1};
    ComPtr<ID3D10Buffer> cb;
    cb.p = Buffer(D3D10_BIND_CONSTANT_BUFFER, small, sizeof small);
    buffers[0] = cb;
    device->PSSetConstantBuffers(0, 1, buffers);
    // The result is diffuse unchanged. If the missing registers kept the ones of the larger
    // buffer, every channel would be 0xFF.
    EXPECT_TRUE(Near(DrawPixels(ps, 1)[0], Rgba(0x40, 0, 0x80, 0xFF)));
    // Updated contents reach the draw, and a large enough buffer is bound as it is.
    const float other[4] = {0, 0.5f, 0, 1};
    // The buffer is still bound and is not set again, so the new contents must arrive through the
    // existing binding. The null box means the whole buffer.
    device->UpdateSubresource(cb, 0, nullptr, other, 0, 0);
    EXPECT_TRUE(Near(DrawPixels(ps, 1)[0], Rgba(0, 0x80, 0, 0xFF)));
    // Going back to the large buffer must undo whatever was done for the small one: all four
    // registers count again and the result is white.
    buffers[0] = large;
    device->PSSetConstantBuffers(0, 1, buffers);
    EXPECT_EQ(Hex(DrawPixels(ps, 1)[0]), Hex(Rgba(0xFF, 0xFF, 0xFF, 0xFF)));
}

TEST_F(D3D10HlslFormsTest, ClipDistancesClipWhatTheyCoverFromEitherStage) {
    // A triangle over the target, clipped where x > 0 by a distance of -x,
    // written by the vertex shader or by a geometry shader passing it on.
    const char* vs =
        "struct V { float4 pos : SV_Position; float clip : SV_ClipDistance0; };\n"
        "V main(uint id : SV_VertexID)\n"
        "{ V o; float2 uv = float2((id << 1) & 2, id & 2); o.pos = float4(uv * float2(2, -2) + float2(-1, 1), 0, 1);\n"
        "  o.clip = -o.pos.x; return o; }\n";
    // Writes three distances of which only the middle one, -x, can turn negative; the constants 1
    // and 2 never clip. This shows that all the components of the output are carried and that each
    // clips by itself.
    const char* gs =
        "struct GSOut { float4 pos : SV_Position; float3 clip : SV_ClipDistance0; };\n"
        "[maxvertexcount(3)] void main(triangle float4 p[3] : SV_Position, inout TriangleStream<GSOut> s)\n"
        "{ for (int i = 0; i < 3; ++i) { GSOut o; o.pos = p[i]; o.clip = float3(1, -p[i].x, 2); s.Append(o); } }\n";
    const char* gsVs =
        "float4 main(uint id : SV_VertexID) : SV_Position\n"
        "{ float2 uv = float2((id << 1) & 2, id & 2); return float4(uv * float2(2, -2) + float2(-1, 1), 0, 1); }\n";
    // The vertex shader's distances read and passed on by a geometry shader
    // taking and emitting one structure (this once crashed the front end).
    const char* passOn =
        "struct V { float4 pos : SV_Position; float clip : SV_ClipDistance0; };\n"
        "[maxvertexcount(3)] void main(triangle V input[3], inout TriangleStream<V> s)\n"
        "{ for (int i = 0; i < 3; ++i) { V o = input[i]; s.Append(o); } }\n";
    const char* ps = "float4 main() : SV_Target { return float4(1, 1, 1, 1); }\n";
    // Pass 0 has no geometry shader, pass 1 has one that computes the distances, and pass 2 has
    // one that copies those of the vertex shader. The picture must be the same in all three.
    for (int withGs = 0; withGs < 3; ++withGs) {
        SCOPED_TRACE(withGs == 0 ? "vertex shader" : withGs == 1 ? "geometry shader" : "passed on");
        // The four pixel centres lie at x = -0.75, -0.25, 0.25 and 0.75, so the distance -x is
        // positive for the first two and negative for the last two.
        MakeTarget(4, 1);
        ComPtr<ID3D10VertexShader> v;
        // In pass 1 the geometry shader takes the position alone, so the vertex shader that writes
        // no distance is used. The other passes need the one that does.
        v.p = VertexShader(withGs == 1 ? gsVs : vs);
        ComPtr<ID3D10PixelShader> p;
        p.p = PixelShader(ps);
        ComPtr<ID3D10GeometryShader> g;
        if (withGs) {
            ID3D10DeviceChild* made = nullptr;
            FormCase c = {"gs", "gs_4_0", withGs == 1 ? gs : passOn};
            // Fatal, because a draw without the geometry shader would test something else.
            ASSERT_EQ(CompileAndCreate(c, &made), "");
            g.p = static_cast<ID3D10GeometryShader*>(made);
        }
        device->VSSetShader(v);
        // In pass 0 the pointer is null, which unbinds the stage.
        device->GSSetShader(g);
        device->PSSetShader(p);
        device->IASetInputLayout(nullptr);
        device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        device->Draw(3, 0);
        const std::vector<uint32_t> pixels = Pixels();
        EXPECT_EQ(Hex(pixels[0]), "ffffffff");
        EXPECT_EQ(Hex(pixels[1]), "ffffffff");
        // The clipped half keeps the target's zero background, as no pixel is written there.
        EXPECT_EQ(Hex(pixels[2]), "00000000");
        EXPECT_EQ(Hex(pixels[3]), "00000000");
        // DrawPixels does not touch the geometry stage, so a shader left bound here would also run
        // in the draw after the loop.
        device->GSSetShader(nullptr);
    }
    // Without clip distances nothing is clipped afterwards.
    EXPECT_EQ(Hex(DrawPixels(ps, 4)[3]), "ffffffff");
}

// One file holding both stages, as effect sources are written: each entry
// point compiles with only what it reaches checked.
const char* kTwoStages = R"(
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
#ifdef VERTEX_STAGE
Texture2D tHeight;
SamplerState sHeight { Filter = MIN_MAG_MIP_POINT; AddressU = Clamp; };
#endif
float Height(float2 uv) { return tHeight.SampleLevel(sHeight, uv, 0).r; }
VSOut VS(float4 p : POSITION, float2 uv : TEXCOORD0)
{
  VSOut o; o.pos = p + float4(0, Height(uv), 0, 0); o.uv = uv; return o;
}
float4 Shade(float2 uv, uniform bool bright) { return bright ? float4(uv, 1, 1) : float4(uv, 0, 1); }
float4 PS(VSOut i) : SV_Target { return Shade(i.uv, true); }
)";

TEST_F(D3D10HlslFormsTest, FormsRewrittenBeforeParsingCompileAndCreate) {
    // The list ends with a pair of null pointers, which is how the compiler finds its length.
    const D3D10_SHADER_MACRO vertexStage[] = {{"VERTEX_STAGE", "1"}, {nullptr, nullptr}};
    // The two-stage source appears twice. The vertex entry needs the macro for its texture to be
    // declared; the pixel entry goes without it, so Height names an undeclared texture, which is
    // accepted because PS never reaches it. The case with the LIGHT macro guards the opposite
    // mistake: a helper that is called only through a macro must still count as reached.
    const FormCase cases[] = {
        {"unsigned int", "ps_4_0",
         "cbuffer cb { unsigned int count; unsigned  int flags[2]; };\n"
         "float4 main() : SV_Target { unsigned int n = count + flags[1]; return n; }\n"},
        {"uniform on a helper parameter", "ps_4_0",
         "float4 Tint(uniform uint mode, float4 c) { return mode == 1 ? c : c.bgra; }\n"
         "float4 main(float4 c : COLOR0) : SV_Target { return Tint(1, c); }\n"},
        {"uniform on the entry point's parameter stays", "ps_4_0",
         "float4 main(uniform float4 tint, float4 c : COLOR0) : SV_Target { return tint * c; }\n"},
        {"a helper naming what is not declared", "ps_4_0",
         "float4 Helper() { return undefinedName; }\nfloat4 main() : SV_Target { return 1; }\n"},
        {"two stages, vertex entry", "vs_4_0", kTwoStages, "VS", vertexStage},
        {"two stages, pixel entry", "ps_4_0", kTwoStages, "PS"},
        {"a helper reached only through a macro", "ps_4_0",
         "float4 Light(int i) { return i * 0.25; }\n#define LIGHT(i) Light(i)\n"
         "float4 main() : SV_Target { return LIGHT(2); }\n"},
        {"sampler state blocks", "ps_4_0",
         "SamplerState sLinear { Filter = MIN_MAG_MIP_LINEAR; AddressU = Wrap; AddressV = Wrap; };\n"
         "SamplerComparisonState sShadow { Filter = COMPARISON_MIN_MAG_LINEAR_MIP_POINT; ComparisonFunc = LESS_EQUAL; };\n"
         "Texture2D tDiffuse; Texture2D tShadow;\n"
         "float4 main(float4 p : SV_Position, float2 uv : TEXCOORD0) : SV_Target\n"
         "{ return tDiffuse.Sample(sLinear, uv) * tShadow.SampleCmpLevelZero(sShadow, uv, p.z); }\n"},
        {"Direct3D 9 sampler kept for older techniques", "ps_4_0",
         "Texture2D tDiffuse;\nsampler2D sOld = sampler_state\n{\n  Texture = <tDiffuse>;\n  MinFilter = Linear;\n};\n"
         "SamplerState sNew;\n"
         "float4 main(float2 uv : TEXCOORD0) : SV_Target { return tDiffuse.Sample(sNew, uv); }\n"},
        {"multisampled texture sample[][]", "ps_4_1",
         "Texture2DMS<float4, 4> tScene;\nTexture2DMSArray<float4, 2> tLayers;\n"
         "float4 main(float4 p : SV_Position) : SV_Target\n"
         "{ return tScene.sample[3][int2(p.xy)] + tLayers.sample[1][int3(p.xy, 0)]; }\n"},
    };
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CompileAndCreate(c), "");
    }
    // unsigned int reflects as uint.
    VeShaderTest::CompileResult r = VeShaderTest::Compile(cases[0].source, "ps_4_0");
    auto reflection = VeShaderTest::Reflect(r.code);
    ASSERT_TRUE(reflection);
    D3D10_SHADER_TYPE_DESC td;
    // flags is declared with two spaces inside the type name and as an array, so this checks the
    // rewritten type and that the array length survived.
    ASSERT_EQ(S_OK, reflection->GetConstantBufferByIndex(0)->GetVariableByName("flags")->GetType()->GetDesc(&td));
    EXPECT_EQ(td.Type, D3D10_SVT_UINT);
    EXPECT_EQ(td.Elements, 2u);
}

TEST_F(D3D10HlslFormsTest, RewrittenSourcesKeepTheAuthorsLineNumbers) {
    // Each error sits on line 7, after a blanked function, a blanked state
    // block spanning lines, a rewritten multisample read, a rewritten
    // constructor.
    const char* cases[] = {
        "float4 Unused()\n{\n  return missing;\n}\nunsigned int k;\nfloat4 main() : SV_Target {\n  return undefinedHere; }\n",
        "SamplerState s\n{\n  Filter = MIN_MAG_MIP_LINEAR;\n};\nTexture2DMS<float4, 4> t;\nfloat4 main(float4 p : SV_Position) : SV_Target {\n"
        "  return t.sample[0][int2(p.xy)] + undefinedHere; }\n",
        // A one-wide constructor, its helper put before the blanked first function.
        "float4 Unused()\n{\n  return missing;\n}\nfloat2x1 Pair() { return float2x1(1, 2); }\n"
        "float4 main() : SV_Target {\n  return Pair()[1].x + undefinedHere; }\n",
    };
    for (const char* source : cases) {
        // One source reads a multisampled texture, so all are compiled for ps_4_1.
        VeShaderTest::CompileResult r = VeShaderTest::Compile(source, "ps_4_1");
        EXPECT_EQ(r.hr, E_FAIL);
        EXPECT_NE(r.log.find("0:7: 'undefinedHere'"), std::string::npos) << r.log;
        // The unreached function uses an undeclared name too; its absence from the log shows that
        // the body was left out of checking and the error found is the intended one.
        EXPECT_EQ(r.log.find("missing"), std::string::npos) << r.log;
    }
}

TEST_F(D3D10HlslFormsTest, RewrittenFormsDrawWhatTheyRead) {
    // uniform dropped from a helper's parameter: the value still arrives.
    const std::vector<uint32_t> tinted = DrawPixels(
        "float4 Tint(uniform uint mode, float4 c) { return mode == 1 ? c : c.bgra; }\n"
        "float4 main() : SV_Target { return Tint(1, float4(1, 0, 0, 1)); }\n", 1);
    EXPECT_EQ(Hex(tinted[0]), Hex(Rgba(0xFF, 0, 0, 0xFF)));

    // A sample of a multisampled texture: every sample holds the clear colour.
    D3D10_TEXTURE2D_DESC d = Desc2D(1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_BIND_RENDER_TARGET | D3D10_BIND_SHADER_RESOURCE);
    // Four samples per pixel, matching the 4 in the shader's Texture2DMS declaration.
    d.SampleDesc = {4, 0};
    ComPtr<ID3D10Texture2D> ms;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, ms.out()));
    ComPtr<ID3D10RenderTargetView> msTarget;
    ASSERT_EQ(S_OK, device->CreateRenderTargetView(ms, nullptr, msTarget.out()));
    const FLOAT colour[4] = {0, 1, 0, 1};
    // The clear writes all four samples without a draw. The view is never bound as a render
    // target, so the texture is free to be read in the draw below.
    device->ClearRenderTargetView(msTarget, colour);
    ID3D10ShaderResourceView* view = nullptr;
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(ms, nullptr, &view));
    device->PSSetShaderResources(0, 1, &view);
    // Kept for TearDown like the views made by BindTexture, since this one is created by hand.
    m_views.push_back(view);
    // Reading sample 2, not 0, shows that an index in the first bracket is accepted and reaches
    // the fetch.
    const std::vector<uint32_t> read = DrawPixels(
        "Texture2DMS<float4, 4> tScene;\n"
        "float4 main(float4 p : SV_Position) : SV_Target { return tScene.sample[2][int2(0, 0)]; }\n", 1, "ps_4_1");
    EXPECT_EQ(Hex(read[0]), Hex(Rgba(0, 0xFF, 0, 0xFF)));
}

}  // namespace

TEST_F(D3D10HlslFormsTest, OneWideMatricesPackReflectAndDraw) {
    // Weights kept as one-row and one-column matrices, as skinning and
    // filter code declares them.
    const char* ps =
        "cbuffer cbWeights { float1x4 a; float4x1 b; row_major float1x3 c; float2 after;\n"
        "                    float1x4 rows[2]; float4x1 columns[2]; };\n"
        "float4 main() : SV_Target\n"
        "{\n"
        "    float4 row = a[0];\n"
        "    float s = mul(a, float4(1, 1, 1, 1)).x;\n"
        "    float t = mul(float4(0, 0, 1, 0), b).x;\n"
        "    return float4(row.y, s * 0.25, t + c._m02, b[3].x + after.y + rows[1][0][2] + columns[1]._m20);\n"
        "}\n";
    VeShaderTest::CompileResult r = VeShaderTest::Compile(ps, "ps_4_0");
    ASSERT_EQ(r.hr, S_OK) << r.log;
    auto reflection = VeShaderTest::Reflect(r.code);
    ASSERT_TRUE(reflection);
    ID3D10ShaderReflectionConstantBuffer* cb = reflection->GetConstantBufferByIndex(0);
    // Column-major float1x4 takes a register per column; float4x1 one register.
    struct {
        const char* name;
        UINT offset, size;
        D3D10_SHADER_VARIABLE_CLASS kind;
        UINT rows, columns;
    } expected[] = {{"a", 0, 52, D3D10_SVC_MATRIX_COLUMNS, 1, 4},
                    {"b", 64, 16, D3D10_SVC_MATRIX_COLUMNS, 4, 1},
                    {"c", 80, 12, D3D10_SVC_MATRIX_ROWS, 1, 3},
                    {"after", 96, 8, D3D10_SVC_VECTOR, 1, 2},
                    {"rows", 112, 116, D3D10_SVC_MATRIX_COLUMNS, 1, 4},
                    {"columns", 240, 32, D3D10_SVC_MATRIX_COLUMNS, 4, 1}};
    // A matrix column starts a register, so a takes three full ones and one float: 3 * 16 + 4 =
    // 52. after would start at 92 and straddle a register, so it moves to 96. Each element of rows
    // is 64 bytes apart with the last one cut short, 64 + 52 = 116, and columns begins at the next
    // register, 240.
    for (const auto& e : expected) {
        ID3D10ShaderReflectionVariable* v = cb->GetVariableByName(e.name);
        D3D10_SHADER_VARIABLE_DESC vd;
        D3D10_SHADER_TYPE_DESC td;
        ASSERT_EQ(S_OK, v->GetDesc(&vd)) << e.name;
        ASSERT_EQ(S_OK, v->GetType()->GetDesc(&td)) << e.name;
        EXPECT_EQ(vd.StartOffset, e.offset) << e.name;
        EXPECT_EQ(vd.Size, e.size) << e.name;
        EXPECT_EQ(td.Class, e.kind) << e.name;
        EXPECT_EQ(td.Rows, e.rows) << e.name;
        EXPECT_EQ(td.Columns, e.columns) << e.name;
    }
    D3D10_SHADER_BUFFER_DESC bd;
    ASSERT_EQ(S_OK, cb->GetDesc(&bd));
    // columns starts at 240 and takes two registers: 240 + 32 = 272, already a multiple of 16.
    EXPECT_EQ(bd.Size, 272u);

    // 68 floats are the 272 bytes that reflection reported. An index below is the byte offset
    // divided by four.
    float bytes[68] = {};
    const float aRow[4] = {0.25f, 0.5f, 1, 1};
    // The four values of a lie in the first float of four successive registers, so they are
    // written with a stride of four.
    for (int i = 0; i < 4; ++i) bytes[4 * i] = aRow[i];
    const float bColumn[4] = {0.1f, 0.2f, 0.3f, 0.5f};
    // b starts at byte 64, float 16, and is a single column, so its four values are contiguous.
    memcpy(&bytes[16], bColumn, sizeof bColumn);
    bytes[22] = 0.2f;    // c._m02
    bytes[25] = 0.25f;   // after.y
    // rows begins at byte 112, its second element at 176, and column 2 lies two registers further
    // at 208, which is float 52.
    bytes[52] = 0.125f;  // rows[1]._m02
    bytes[66] = 0.0625f; // columns[1]._m20
    ComPtr<ID3D10Buffer> buffer;
    buffer.p = Buffer(D3D10_BIND_CONSTANT_BUFFER, bytes, sizeof bytes);
    ID3D10Buffer* buffers[1] = {buffer};
    device->PSSetConstantBuffers(0, 1, buffers);
    const std::vector<uint32_t> pixels = DrawPixels(ps, 1);
    // Red is a's second value, 0.5. Green is the sum 2.75 times 0.25 = 0.6875 (175). Blue is 0.3 +
    // 0.2 = 0.5. Alpha is 0.5 + 0.25 + 0.125 + 0.0625 = 0.9375 (239), so each of its four terms
    // can be told from the total.
    EXPECT_TRUE(Near(pixels[0], Rgba(128, 175, 128, 239))) << Hex(pixels[0]);
}

TEST_F(D3D10HlslFormsTest, OneWideMatricesComputeAsMatrices) {
    // w = (0.1, 0.2, 0.3, 0.4) as one row, v = (0.5, 0.25, 0.125, 1) as one
    // column, m = 0.5 * identity, i = 2.
    const std::string declarations =
        "cbuffer cbShapes { float1x4 w; float4x1 v; float4x4 m; int i; };\n";
    // w takes floats 0 to 15, v 16 to 19, m 20 to 35 and i float 36; rounding up to a whole
    // register gives 40.
    float bytes[40] = {};
    const float row[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (int k = 0; k < 4; ++k) bytes[4 * k] = row[k];
    const float column[4] = {0.5f, 0.25f, 0.125f, 1};
    memcpy(&bytes[16], column, sizeof column);
    // The diagonal is five floats apart: 20, 25, 30 and 35. The matrix is symmetric, so row or
    // column order makes no difference to it.
    for (int k = 0; k < 4; ++k) bytes[20 + 4 * k + k] = 0.5f;
    const int32_t index = 2;
    // Copied as bits because the shader declares i as an int.
    memcpy(&bytes[36], &index, 4);
    ComPtr<ID3D10Buffer> buffer;
    buffer.p = Buffer(D3D10_BIND_CONSTANT_BUFFER, bytes, sizeof bytes);
    ID3D10Buffer* buffers[1] = {buffer};

    // Expected colours are worked out by hand from the values above. In the first case t[1].x is
    // 0.2 (51), o[2][3] * 10 is 0.125 * 0.4 * 10 = 0.5 (128), and the inner product is 0.05 + 0.05
    // + 0.0375 + 0.4 = 0.5375 (137). Some results are scaled up to make small products visible in
    // eight bits.
    struct Case {
        const char* name;
        const char* body;
        uint32_t expected;
    } cases[] = {
        {"transpose, outer and inner products",
         "float4 main() : SV_Target {\n"
         "    float4x1 t = transpose(w);\n"
         "    float4x4 o = mul(v, w);\n"
         "    float1x1 d = mul(w, v);\n"
         "    return float4(t[1].x, o[2][3] * 10, d._m00, 1);\n"
         "}\n",
         Rgba(51, 128, 137, 255)},
        {"products with a full matrix",
         "float4 main() : SV_Target {\n"
         "    float1x4 r = mul(w, m);\n"
         "    float4x1 c = mul(m, v);\n"
         "    return float4(r[0].w * 2, c._m00, c[3].x, r._m02 * 4);\n"
         "}\n",
         Rgba(102, 64, 128, 153)},
        {"locals, arrays, helpers and dynamic indices",
         "float4x1 Scale(float4x1 x, float k) { return x * k; }\n"
         "float4 main() : SV_Target {\n"
         "    float1x4 rows[2];\n"
         "    rows[0] = w;\n"
         "    rows[1] = w * 2;\n"
         "    float4x1 s = Scale(v, 0.5);\n"
         "    return float4(rows[1][0][i], s[i][i - 2], v[i].x, w[0][i]);\n"
         "}\n",
         Rgba(153, 16, 32, 77)},
        {"one by one, and written row by row",
         "float4 main() : SV_Target {\n"
         "    float1x1 one = mul(w, transpose(w));\n"
         "    float2x1 pair;\n"
         "    pair[0] = i;\n"
         "    pair._m10 = 3;\n"
         "    return float4(one._m00, pair._m10 / 4.0, pair[0].x / 4.0, 1);\n"
         "}\n",
         Rgba(77, 191, 128, 255)},
        {"built by constructors and casts",
         "float4 main() : SV_Target {\n"
         "    float2x1 pair = float2x1(i, 3);\n"
         "    float1x4 row = float1x4(v[1].x, float2(0.5, 0.75), v._m00);\n"
         "    float1x4 cast = (float1x4)w[0].wzyx + (float1x4)-0.25;\n"
         "    return float4(pair[1].x / 4.0, row._m01 + cast._m01, row[0].z, mul(float1x1(2), row)[0].w / 4);\n"
         "}\n",
         Rgba(191, 140, 191, 64)},
    };
    for (const Case& c : cases) {
        // The joined source is held in a named string because DrawPixels receives only a pointer
        // to its characters.
        const std::string source = declarations + c.body;
        device->PSSetConstantBuffers(0, 1, buffers);
        const std::vector<uint32_t> pixels = DrawPixels(source.c_str(), 1);
        // Near allows for rounding to eight bits, and the case name is printed because all the
        // cases share this one check.
        EXPECT_TRUE(Near(pixels[0], c.expected)) << c.name << ": " << Hex(pixels[0]);
    }

    // These cover paths that the drawn cases miss: a texture passed to a helper beside such a
    // matrix, integer elements, and matrices in the vertex signature. They are taken as far as
    // device creation, without checking pixels.
    const FormCase forms[] = {
        {"in a shader the compiler legalises", "ps_4_0",
         "Texture2D tDiffuse;\nSamplerState sLinear;\ncbuffer cbWeights { float1x4 w; };\n"
         "float4 Fetch(Texture2D t, float2 uv) { return t.Sample(sLinear, uv); }\n"
         "float4 main(float4 p : SV_Position) : SV_Target { return Fetch(tDiffuse, w[0].xy) * w[0]; }\n"},
        {"of integers", "ps_4_0",
         "cbuffer cbIds { int1x4 ids; uint4x1 masks; };\n"
         "float4 main() : SV_Target { return float4(ids[0].z, masks[2].x, ids._m01, 1); }\n"},
        {"as vertex input and output", "vs_4_0",
         "struct VSOut { float4 pos : SV_Position; float1x4 weights : TEXCOORD0; };\n"
         "VSOut main(float4 p : POSITION, float4x1 weights : BLENDWEIGHT)\n"
         "{ VSOut o; o.pos = p * weights[0].x; o.weights = transpose(weights); return o; }\n"},
    };
    for (const FormCase& c : forms) EXPECT_EQ(CompileAndCreate(c), "") << c.name;
}
