#pragma once
// The billboard effect of the CPU particle tests and benchmarks: a
// "particles" stream of position, colour and time-and-size, a "particleTex"
// stream of one half2 TexCoord, and a "Billboard" technique whose corners
// move by (TexCoord x 2 - 1) x Size in clip space, coloured by the particle.

namespace velko_test
{

inline const char* const kBillboardEffect =
    "Stream particles { float3 PsPosition, float4 PsColor, float4 PsTimeAndSize }\n"
    "Stream particleTex { half2 TexCoord }\n"
    "StreamMap Input { particles, particleTex }\n"
    "Technique Billboard { Pass P {\n"
    "  StreamMap = Input\n"
    "  VertexShader(HLSL) struct O { float4 p : SV_Position; float4 c : COLOR0; };\n"
    "  O main(float3 p : PsPosition, float4 c : PsColor, float4 t : PsTimeAndSize, float2 uv : TexCoord) {\n"
    "    O o; o.p = float4(p.xy + (uv * 2 - 1) * t.w, 0.5, 1); o.c = c; return o; } EndVertexShader\n"
    "  PixelShader(HLSL) float4 main(float4 p : SV_Position, float4 c : COLOR0) : SV_Target { return c; } "
    "EndPixelShader\n"
    "} }\n";

}  // namespace velko_test
