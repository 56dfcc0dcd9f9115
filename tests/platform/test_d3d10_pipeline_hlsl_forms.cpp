// HLSL in the forms Direct3D 10 code writes it: each case a few lines as
// authors write them, compiled, created on the device, and drawn and read
// back where the form changes what is drawn.
#include "d3d10_pipeline_test_util.h"
#include "d3d10_shader_test_util.h"

#include <gtest/gtest.h>

namespace {

struct FormCase {
    const char* name;
    const char* profile;
    const char* source;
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

class D3D10HlslFormsTest : public D3D10PipelineTest {
protected:
    // Compiles and creates the shader of the profile's stage; the compiler's
    // or the device's complaint when either fails.
    std::string CompileAndCreate(const FormCase& c, ID3D10DeviceChild** made = nullptr) {
        VeShaderTest::CompileResult r = VeShaderTest::Compile(c.source, c.profile);
        if (r.hr != S_OK) return "compile: " + r.log;
        HRESULT hr = E_FAIL;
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
        if (made) *made = shader;
        else if (shader) shader->Release();
        if (hr == S_OK) return "";
        std::vector<std::string> messages = Messages();
        return "create: " + (messages.empty() ? std::string("failed") : messages.back());
    }

    // A width x 1 RGBA8 texture of the texels given, bound at slot t of the pixel stage.
    void BindTexture(UINT slot, const std::vector<uint32_t>& texels) {
        D3D10_TEXTURE2D_DESC d = Desc2D(UINT(texels.size()), 1, DXGI_FORMAT_R8G8B8A8_UNORM);
        D3D10_SUBRESOURCE_DATA init = {texels.data(), UINT(texels.size() * 4), 0};
        ComPtr<ID3D10Texture2D> texture;
        ASSERT_EQ(S_OK, device->CreateTexture2D(&d, &init, texture.out()));
        ID3D10ShaderResourceView* view = nullptr;
        ASSERT_EQ(S_OK, device->CreateShaderResourceView(texture, nullptr, &view));
        device->PSSetShaderResources(slot, 1, &view);
        m_views.push_back(view);
    }
    // A point-filtering, clamping sampler at slot s of the pixel stage.
    void BindPointSampler(UINT slot) {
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
        vs.p = VertexShader(kFullScreenVS);
        ID3D10DeviceChild* made = nullptr;
        EXPECT_EQ(CompileAndCreate({"pixel shader", profile, psSource}, &made), "");
        ComPtr<ID3D10PixelShader> ps;
        ps.p = static_cast<ID3D10PixelShader*>(made);
        device->VSSetShader(vs);
        device->PSSetShader(ps);
        device->IASetInputLayout(nullptr);
        device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        device->Draw(3, 0);
        return Pixels();
    }
    void TearDown() override {
        for (ID3D10ShaderResourceView* v : m_views) v->Release();
        for (ID3D10SamplerState* s : m_samplers) s->Release();
        D3D10PipelineTest::TearDown();
    }
    std::vector<ID3D10ShaderResourceView*> m_views;
    std::vector<ID3D10SamplerState*> m_samplers;
};

TEST_F(D3D10HlslFormsTest, FormsTheStandInOnceRefusedCompileAndCreate) {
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
        EXPECT_EQ(CompileAndCreate(c), "");
    }
}

TEST_F(D3D10HlslFormsTest, OffsetsConstantOnlyOnceTheLoopIsUnrolledSampleTheirTexels) {
    // Four texels; each pixel sums its own texel's left and right neighbours.
    const uint32_t t0 = Rgba(0x10, 0, 0, 0), t1 = Rgba(0, 0x20, 0, 0), t2 = Rgba(0, 0, 0x40, 0), t3 = Rgba(0, 0, 0, 0x80);
    BindTexture(0, {t0, t1, t2, t3});
    BindPointSampler(0);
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
        ASSERT_EQ(pixels.size(), 4u);
        // Clamped at the edges: texel 0's left neighbour is itself.
        EXPECT_EQ(Hex(pixels[0]), Hex(t0 + t1));
        EXPECT_EQ(Hex(pixels[1]), Hex(t0 + t2));
        EXPECT_EQ(Hex(pixels[2]), Hex(t1 + t3));
        EXPECT_EQ(Hex(pixels[3]), Hex(t2 + t3));
    }
}

TEST_F(D3D10HlslFormsTest, TexturesPassedToHelpersSampleTheirOwnSlots) {
    BindTexture(0, {Rgba(0x11, 0, 0, 0xFF)});
    BindTexture(1, {Rgba(0, 0x22, 0, 0xFF)});
    BindTexture(3, {Rgba(0, 0, 0x33, 0xFF)});
    BindPointSampler(0);
    BindPointSampler(2);
    const char* ps =
        "Texture2D tBase : register(t3);\nTexture2D tUnused : register(t2);\nTexture2D tDetail : register(t1);\n"
        "SamplerState sLinear : register(s2);\nSamplerState sPoint : register(s0);\n"
        "float4 Fetch(Texture2D t, SamplerState s, float2 uv) { return t.Sample(s, uv); }\n"
        "float4 main(float4 p : SV_Position, float2 uv : TEXCOORD0) : SV_Target\n"
        "{ return float4(Fetch(tBase, sLinear, uv).b, Fetch(tDetail, sPoint, uv).g, 0, 1); }\n";
    const std::vector<uint32_t> pixels = DrawPixels(ps, 1);
    EXPECT_EQ(Hex(pixels[0]), Hex(Rgba(0x33, 0x22, 0, 0xFF)));
}

}  // namespace
