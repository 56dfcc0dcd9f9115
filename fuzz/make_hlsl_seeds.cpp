// Writes the seed corpus of the HLSL source target into the directory given:
// a profile byte followed by a few lines of HLSL in the forms Direct3D 10
// code uses (constant buffers, textures and samplers, geometry shaders, the
// forms the layer rewrites, and sources that once crashed the front end).
#include "fuzz_support.h"

#include <cstdio>
#include <string>

namespace
{

// Turns a table of profile and source pairs into numbered seed files. Each file is one raw profile
// byte followed directly by the HLSL text, with no separator or terminator. The table order sets
// the file numbers, so inserting an entry in the middle renames the seeds after it. Writing stops
// at the first failure and leaves the earlier files in place.
struct Seed
{
    char profile;   // index into the target's profile list
    const char* source;
};

// The profile has to suit the entry point: here 0 goes with a main that returns SV_Position, 1
// with one that has maxvertexcount, and 2 and 5 with ones that write SV_Target. The last entry
// keeps an undefined name in a helper that main doesn't call, and another function behind an
// #ifdef.
const Seed kSeeds[] = {
    {0, "cbuffer cb { float4x4 mWVP; float4 vTint; };\n"
        "struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };\n"
        "VSOut main(float3 p : POSITION, float2 uv : TEXCOORD0) { VSOut o; o.pos = mul(float4(p, 1), mWVP); o.uv = uv; return o; }\n"},
    {2, "Texture2D tDiffuse : register(t0);\nTexture2D tDetail : register(t1);\n"
        "SamplerState sLinear : register(s0);\nSamplerState sPoint : register(s1);\n"
        "float4 main(float4 p : SV_Position, float2 uv : TEXCOORD0) : SV_Target\n"
        "{ return tDiffuse.Sample(sLinear, uv) * tDetail.Sample(sPoint, uv * 4); }\n"},
    {1, "struct V { float4 pos : SV_Position; float3 clip : SV_ClipDistance0; };\n"
        "[maxvertexcount(1)] void main(point V input[1], inout PointStream<V> s) { V o = input[0]; s.Append(o); }\n"},
    {1, "struct GSOut { float4 pos : SV_Position; float3 n[2] : NORMALS; };\n"
        "[maxvertexcount(3)] void main(triangle float4 p[3] : SV_Position, inout TriangleStream<GSOut> s)\n"
        "{ for (int i = 0; i < 3; ++i) { GSOut o; o.pos = p[i]; o.n[0] = 0; o.n[1] = 1; s.Append(o); } }\n"},
    {0, "tbuffer tbBones { float4x4 g_bones[64]; };\n"
        "float4 main(float4 p : POSITION, uint4 i : BLENDINDICES) : SV_Position { return mul(p, g_bones[i.x]); }\n"},
    {2, "cbuffer cb { float1x4 w; float4x1 v; row_major float1x3 r; };\n"
        "float4 main() : SV_Target { float4x4 o = mul(v, w); float1x1 d = mul(w, v);\n"
        "  return float4(transpose(w)[1].x, o[2][3], d._m00, r._m02) + mul(w, o)[0]; }\n"},
    {2, "Texture2D t; SamplerState s;\n"
        "float4 main(float2 uv : TEXCOORD0) : SV_Target\n"
        "{ float4 c = 0; [unroll] for (int i = -1; i <= 1; ++i) c += t.Sample(s, uv, int2(i, 0)); return c / 3; }\n"},
    {5, "struct PSOut { float4 c : SV_Target; uint mask : SV_Coverage; };\n"
        "PSOut main(float4 p : SV_Position) { PSOut o; o.c = 1; o.mask = 1; return o; }\n"},
    {2, "unsigned int count;\nfloat Scale(uniform float k, float v) { return k * v; }\n"
        "float4 main() : SV_Target { return Scale(2, count); }\n"},
    {2, "Texture2DMS<float4, 4> tMS;\n"
        "float4 main(float4 p : SV_Position) : SV_Target { return tMS.sample[2][int2(p.xy)]; }\n"},
    {2, "SamplerState sLinear { Filter = MIN_MAG_MIP_LINEAR; AddressU = Wrap; };\n"
        "sampler2D sOld = sampler_state { MinFilter = Linear; };\nTexture2D t;\n"
        "float4 main(float2 uv : TEXCOORD0) : SV_Target { return t.Sample(sLinear, uv); }\n"},
    {2, "#ifdef VERTEX\nfloat4 VS(float4 p : POSITION) : SV_Position { return p; }\n#endif\n"
        "float4 Helper() { return undefinedName; }\nfloat4 main() : SV_Target { return 1; }\n"},
};

}  // namespace

int main(int argc, char** argv)
{
    // Wrong usage exits with 2, which tells it apart from a failed write, which exits with 1.
    if (argc != 2)
    {
        fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    int n = 0;
    for (const Seed& seed : kSeeds)
    {
        const std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++) + ".hlsl";
        // The profile is stored as the byte value itself, not as a digit. Building a one-character
        // string keeps a profile of 0 as a real first byte; appended as C text it would end the
        // string at once. The first entry thus becomes seed0.hlsl, starting with a zero byte and
        // then "cbuffer". Existing files of the same name are overwritten.
        if (!velko_fuzz::SaveFile(path, std::string(1, seed.profile) + seed.source))
            return 1;
    }
    return 0;
}
