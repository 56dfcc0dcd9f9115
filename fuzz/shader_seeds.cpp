// Writes a small seed corpus of compiled shader containers into the directory
// given: a vertex shader with constant buffers and stream output, a pixel
// shader with textures, samplers and dynamic constant reads, and a geometry shader.
#include "d3d10shader.h"

#include <cstdio>
#include <string>

namespace {

// Compiles the entry point main of source for the given profile and writes the resulting container
// to path. False when compiling, opening the file or writing all of its bytes fails.
bool Write(const std::string& path, const char* source, const char* profile)
{
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    HRESULT hr = D3D10CompileShader(source, strlen(source), nullptr, nullptr, nullptr, "main", profile, 0, &code, &errors);
    // The compiler can return warnings here on success too, so the blob is released before the
    // result is looked at.
    if (errors)
        errors->Release();
    if (FAILED(hr) || !code)
        return false;
    FILE* f = fopen(path.c_str(), "wb");
    // A null f stops the expression before fwrite, and a short write counts as a failure.
    bool ok = f && fwrite(code->GetBufferPointer(), 1, code->GetBufferSize(), f) == code->GetBufferSize();
    if (f)
        fclose(f);
    code->Release();
    return ok;
}

// Mixes matrix layouts and packs an array inside a struct; the bone, b and a are picked by
// run-time indices. Transform has no register of its own choice, while Extra is pinned to b2.
const char* kVertex = R"(
cbuffer Transform { float4x4 mWorld; row_major float3x4 mBones[2]; float3 vOffset; int iBone; bool bFlip; };
struct S { float4 a; float b[3]; };
cbuffer Extra : register(b2) { S s; uint2 u2; }
struct VSOut { float4 pos : SV_Position; float2 uv : TexCoord0; float4 col : Color0; };
VSOut main(float3 pos : Position, float2 uv : TexCoord0, uint id : SV_VertexID)
{
  VSOut o;
  o.pos = mul(float4(pos + vOffset, 1), mWorld) + float4(mul(mBones[iBone], float4(pos, 1)), 0);
  if (bFlip) o.pos.y = -o.pos.y;
  o.uv = uv + s.b[id % 3] + u2;
  o.col = s.a[id & 3];
  return o;
}
)";

// Only tDiffuse has a fixed slot, so the compiler places the other two textures around t1. The
// loop reads vTint with an index bounded by a constant that is known only at run time.
const char* kPixel = R"(
Texture2D tDiffuse : register(t1);
Texture2D<uint4> tIds;
TextureCube tEnv;
SamplerState sLinear;
SamplerComparisonState sShadow;
cbuffer Material { float4 vTint[16]; int iCount; float2 vScale; };
float4 main(float4 pos : SV_Position, float2 uv : TexCoord0) : SV_Target
{
  float4 c = tDiffuse.Sample(sLinear, uv * vScale) + tEnv.Sample(sLinear, float3(uv, 1));
  for (int i = 0; i < iCount; ++i) c += vTint[i];
  c += tDiffuse.SampleCmp(sShadow, uv, pos.z) + tIds.Load(int3(pos.xy, 0));
  return c;
}
)";

// Turns one point into a four-vertex strip, which is the maxvertexcount. The uv comes from the
// bits of k: 0 to 3 give (0,0), (1,0), (0,1) and (1,1).
const char* kGeometry = R"(
struct GSIn { float4 pos : SV_Position; float3 vel : Velocity; };
struct GSOut { float4 pos : SV_Position; float2 uv : TexCoord; };
cbuffer Step { float dt; float4 vCorner[4]; }
[maxvertexcount(4)]
void main(point GSIn i[1], inout TriangleStream<GSOut> s)
{
  GSOut o;
  for (int k = 0; k < 4; ++k) { o.pos = i[0].pos + vCorner[k] * dt; o.uv = float2(k & 1, k >> 1); s.Append(o); }
  s.RestartStrip();
}
)";

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    // Each shader is tried even if an earlier one failed; one failure is enough for exit code 1.
    bool ok = Write(dir + "/vertex.vshc", kVertex, "vs_4_0");
    ok &= Write(dir + "/pixel.vshc", kPixel, "ps_4_0");
    ok &= Write(dir + "/geometry.vshc", kGeometry, "gs_4_0");
    return ok ? 0 : 1;
}
