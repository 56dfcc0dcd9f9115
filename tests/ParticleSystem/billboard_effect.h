#pragma once
// The billboard effect of the CPU particle tests and benchmarks: a
// "particles" stream of position, colour and time-and-size, a "particleTex"
// stream of one half2 TexCoord, and a "Billboard" technique whose corners
// move by (TexCoord x 2 - 1) x Size in clip space, coloured by the particle;
// and a whole GPU billboard effect of fixed particles.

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

// The particle record in HLSL, and a geometry stage streaming each point out
// unchanged.
#define PARTICLE_STRUCT \
    "  struct PARTICLE { float3 pos : PsPosition; float4 color : PsColor; float4 timeAndSize : PsTimeAndSize; };\n"
#define PARTICLE_PASS_THROUGH_GS                                                                     \
    "  GeometryShader(HLSL)\n" PARTICLE_STRUCT "  [maxvertexcount(1)]\n"                             \
    "  void main(point PARTICLE input[1], inout PointStream<PARTICLE> stream) { stream.Append(input[0]); }\n" \
    "  EndGeometryShader\n"

// A whole GPU billboard system: "RunUp" gives slots 0 and 1 a red particle
// at (-0.5, 0.5) living 100 seconds and slots 2 and 3 a green one at
// (0.5, -0.5) living 0.3 seconds; "UpdatePosition" ages every slot by dt;
// "Billboard" expands each live point into a quad of half-size
// PsTimeAndSize.w in clip space and drops dead ones.
inline const char* const kGpuBillboardEffect =
    "Float dt(0)\nTexture2D randTex <>\n"
    "Stream particles { float3 PsPosition, float4 PsColor, float4 PsTimeAndSize }\n"
    "Stream particles_out { float3 PsPosition, float4 PsColor, float4 PsTimeAndSize }\n"
    "StreamMap Input { particles }\nStreamMap Output { particles_out }\n"
    "Technique RunUp { Pass P {\n"
    "  StreamMap = Input StreamOutMap = Output\n"
    "  VertexShader(HLSL)\n"
    PARTICLE_STRUCT
    "  PARTICLE main(PARTICLE input, uint id : SV_VertexID)\n"
    "  {\n"
    "      PARTICLE output;\n"
    "      bool red = id < 2;\n"
    "      output.pos = red ? float3(-0.5, 0.5, 0) : float3(0.5, -0.5, 0);\n"
    "      output.color = red ? float4(1, 0, 0, 1) : float4(0, 1, 0, 1);\n"
    "      output.timeAndSize = float4(0, red ? 100.0 : 0.3, 1, 0.25);\n"
    "      return output;\n"
    "  }\n"
    "  EndVertexShader\n"
    PARTICLE_PASS_THROUGH_GS
    "} }\n"
    "Technique UpdatePosition { Pass P {\n"
    "  StreamMap = Input StreamOutMap = Output\n"
    "  VertexShader(HLSL)\n"
    "  cbuffer cbStep { float dt; };\n"
    PARTICLE_STRUCT
    "  PARTICLE main(PARTICLE input) { input.timeAndSize.x += dt * input.timeAndSize.z; return input; }\n"
    "  EndVertexShader\n"
    PARTICLE_PASS_THROUGH_GS
    "} }\n"
    "Technique Count { Pass P { } }\n"
    "Technique Billboard { Pass P {\n"
    "  StreamMap = Input\n"
    "  VertexShader(HLSL)\n"
    PARTICLE_STRUCT
    "  PARTICLE main(PARTICLE input) { return input; }\n"
    "  EndVertexShader\n"
    "  GeometryShader(HLSL)\n"
    PARTICLE_STRUCT
    "  struct PS_INPUT { float4 pos : SV_Position; float4 color : COLOR0; };\n"
    "  static const float2 g_corners[4] = { float2(-1, 1), float2(1, 1), float2(-1, -1), float2(1, -1) };\n"
    "  [maxvertexcount(4)]\n"
    "  void main(point PARTICLE input[1], inout TriangleStream<PS_INPUT> stream)\n"
    "  {\n"
    "      if (input[0].timeAndSize.x >= input[0].timeAndSize.y)\n"
    "          return;\n"
    "      PS_INPUT output;\n"
    "      output.color = input[0].color;\n"
    "      for (int i = 0; i < 4; i++)\n"
    "      {\n"
    "          output.pos = float4(input[0].pos.xy + g_corners[i] * input[0].timeAndSize.w, 0.5, 1);\n"
    "          stream.Append(output);\n"
    "      }\n"
    "      stream.RestartStrip();\n"
    "  }\n"
    "  EndGeometryShader\n"
    "  PixelShader(HLSL)\n"
    "  float4 main(float4 pos : SV_Position, float4 color : COLOR0) : SV_Target { return color; }\n"
    "  EndPixelShader\n"
    "} }\n";


}  // namespace velko_test
