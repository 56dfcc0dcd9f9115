#pragma once
// Models on the headless Direct3D 10 device: effect files written beside
// the test in the style effect authors write them, the effect manager
// started as the engine starts it, and object archives made by the
// fixture builder.
#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParameter.h"
#include "scene/VeModel.h"
#include "scene/VeModelChunk.h"
#include "tests/EffectManager/d3d10_draw_support.h"
#include "tests/EffectManager/d3d10_effect_fixture.h"
#include "tests/EffectManager/effect_start_support.h"
#include "tests/graphics/log_capture.h"
#include "tests/scene/model_test_support.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace velko_test
{

// One colour per draw, three passes, a technique property, and parameters
// of every PARAM type.
inline std::string ColourEffect()
{
    std::string text = "Stream Geometry { float3 POSITION }\n"
                       "StreamMap Input { Geometry }\n"
                       "Vector vColour(1, 1, 1, 1)\n"
                       "Float fGain(1)\n"
                       "Float fPair[2]\n"
                       "Bool bFlags[3]\n"
                       "VectorB vMask\n"
                       "Matrix mWorld\n"
                       "Vector vTint(0.5, 0.5, 0.5, 0.5)\n"
                       "Technique Main { Properties { Lit }\n";
    for (int pass = 0; pass < 3; ++pass)
        text += "Pass P" + std::to_string(pass) +
                " {\n"
                "  StreamMap = Input\n"
                "  CullMode = NONE\n"
                "  VertexShader(HLSL)\n"
                "    float4 main(float3 p : POSITION) : SV_Position { return float4(p, 1); }\n"
                "  EndVertexShader\n"
                "  PixelShader(HLSL)\n"
                "    cbuffer Material { float4 vColour; float fGain; };\n"
                "    float4 main() : SV_Target { return vColour * fGain; }\n"
                "  EndPixelShader\n"
                "}\n";
    return text + "}\n";
}

// A textured quad's effect: a Texture2D sampled through a point sampler.
inline const char* const kTexturedEffect =
    "Stream Geometry { float3 POSITION, float2 TEXCOORD0 }\n"
    "StreamMap Input { Geometry }\n"
    "Texture2D tDiffuse <>\n"
    "Sampler sPoint { Texture = tDiffuse Filter = MIN_MAG_MIP_POINT AddressU = CLAMP AddressV = CLAMP }\n"
    "Technique Main { Pass P {\n"
    "  StreamMap = Input CullMode = NONE\n"
    "  VertexShader(HLSL)\n"
    "    struct VSOut { float4 position : SV_Position; float2 uv : TEXCOORD0; };\n"
    "    VSOut main(float3 p : POSITION, float2 uv : TEXCOORD0) { VSOut o; o.position = float4(p, 1); o.uv = uv; "
    "return o; }\n"
    "  EndVertexShader\n"
    "  PixelShader(HLSL)\n"
    "    Texture2D tDiffuse; SamplerState sPoint;\n"
    "    float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target { return tDiffuse.Sample(sPoint, "
    "uv); }\n"
    "  EndPixelShader\n"
    "} }\n";

// A skinned effect's bone parameter, as the animated model asks for it.
inline const char* const kBonesEffect =
    "Stream Geometry { float3 POSITION }\n"
    "StreamMap Input { Geometry }\n"
    "Matrix mBones[4] <AppUpdate = \"LastFrameBones4x3\">\n"
    "Technique Main { Pass P {\n"
    "  StreamMap = Input CullMode = NONE\n"
    "  VertexShader(HLSL) cbuffer Bones { float4x4 mBones[4]; };\n"
    "    float4 main(float3 p : POSITION) : SV_Position { return mul(mBones[0], float4(p, 1)); } EndVertexShader\n"
    "  PixelShader(HLSL) float4 main() : SV_Target { return float4(1, 1, 1, 1); } EndPixelShader\n"
    "} }\n";

// A 32-byte vertex stream.
inline const char* const kWideEffect =
    "Stream Geometry { float3 POSITION, float3 NORMAL, float2 TEXCOORD0 }\n"
    "StreamMap Input { Geometry }\n"
    "Technique Main { Pass P {\n"
    "  StreamMap = Input\n"
    "  VertexShader(HLSL) float4 main(float3 p : POSITION) : SV_Position { return float4(p, 1); } EndVertexShader\n"
    "  PixelShader(HLSL) float4 main() : SV_Target { return float4(1, 1, 1, 1); } EndPixelShader\n"
    "} }\n";

inline std::string Floats(const std::vector<float>& values)
{
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * 4);
}

inline std::string Shorts(const std::vector<uint16_t>& values)
{
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * 2);
}

// Two triangles in the upper half (colour chunks), a quad in the lower
// half (the textured chunk).
inline ArchiveItem ModelQuadVB(const std::string& name = "Quad")
{
    return VBItem(name, 12, Floats({-1, 1, 0.5f, 0, 1, 0.5f, -1, 0, 0.5f, 0, 1, 0.5f, 1, 1, 0.5f, 1, 0, 0.5f}));
}
inline ArchiveItem ModelTexVB()
{
    return VBItem("TexQuad", 20, Floats({-1, 0, 0.5f, 0, 0, 1, 0, 0.5f, 1, 0, -1, -1, 0.5f, 0, 1, 1, -1, 0.5f, 1, 1}));
}
inline ArchiveItem ModelChecker(const std::string& texels = std::string("\xff\x00\x00\xff\x00\x00\xff\xff", 8))
{
    ItemTextureDesc desc;
    desc.width = 2;
    desc.height = 1;
    return TextureItem("Checker", desc, texels);
}
inline ChunkRecord ModelChunk(const std::string& name, const std::string& effect, const std::string& ib, int32_t first,
                         int32_t last, const std::vector<std::pair<std::string, std::string>>& streams,
                         const std::vector<std::string>& params = {})
{
    ChunkRecord c;
    c.name = name;
    c.effect = effect;
    c.technique = "Main";
    c.ib = ib;
    c.hasIBRange = true;
    c.ibRange[0] = first;
    c.ibRange[1] = last;
    c.hasVBRange = true;
    c.vbRange[1] = 5;
    c.streams = streams;
    c.params = params;
    return c;
}
// The three-chunk model: two colour chunks sharing one effect (the
// leader names the buffers, the follower its own range and colour) and
// the textured chunk.
inline ObjectArchiveBuilder ModelThreeChunks()
{
    ObjectArchiveBuilder b;
    b.AddItem(ModelQuadVB()).AddItem(IBItem("Tris", 2, Shorts({0, 1, 2, 3, 4, 5}))).AddItem(ModelTexVB());
    b.AddItem(IBItem("TexTris", 2, Shorts({0, 1, 2, 1, 3, 2}))).AddItem(ModelChecker());
    b.AddChunk(ModelChunk("Left", "colour.vefx", "Tris", 0, 2, {{"Geometry", "Quad"}}, {"Vector vColour 1 1 0 0 1"}));
    b.AddChunk(ModelChunk("Right", "colour.vefx", "", 3, 5, {}, {"Vector vColour 1 0 1 0 1"}));
    ChunkRecord t = ModelChunk("Floor", "textured.vefx", "TexTris", 0, 5, {{"Geometry", "TexQuad"}});
    t.vbRange[1] = 3;
    t.textures = {{"tDiffuse", "Checker"}};
    b.AddChunk(t);
    return b;
}

// A one-chunk model on the colour effect with the given PARAM lines.
inline ObjectArchiveBuilder ModelOneChunk(const std::vector<std::string>& params = {}, const std::string& primType = "")
{
    ObjectArchiveBuilder b;
    b.AddItem(ModelQuadVB()).AddItem(IBItem("Tris", 2, Shorts({0, 1, 2, 3, 4, 5})));
    ChunkRecord c = ModelChunk("Only", "colour.vefx", "Tris", 0, 2, {{"Geometry", "Quad"}}, params);
    c.primType = primType;
    b.AddChunk(c);
    return b;
}

class ModelTest : public D3D10EffectTest
{
protected:
    void SetUp() override
    {
        D3D10EffectTest::SetUp();
        WriteGlobalEffects(dir, "Technique Flat { Pass P {\n"
                                "  PixelShader(HLSL) float4 main() : SV_Target { return float4(0, 1, 0, 1); } EndPixelShader\n"
                                "} }\n");
        WriteBytes(dir / "colour.vefx", ColourEffect());
        WriteBytes(dir / "colour2.vefx", ColourEffect());
        WriteBytes(dir / "textured.vefx", kTexturedEffect);
        WriteBytes(dir / "bones.vefx", kBonesEffect);
        WriteBytes(dir / "wide.vefx", kWideEffect);
        effects = StartEffectManager(dir);
    }
    void TearDown() override
    {
        models.clear();
        VeD3D10Device::SetShaders(nullptr, nullptr, nullptr);
        D3D10EffectTest::TearDown();
    }

    void ExpectThreeChunkPixels(VeModel* model);
    // The DrawIndexed calls in the call log.
    static size_t DrawIndexedCalls() { return Calls("ID3D10Device::DrawIndexed").size(); }

    // Writes the archive under name in the test directory and loads it.
    VeModel* Load(const ObjectArchiveBuilder& builder, const std::string& name = "model.veo2")
    {
        builder.WriteZip(dir / name);
        VeModel* model = VeModel::LoadFromFile((dir / name).c_str());
        if (model)
            models.emplace_back(model);
        return model;
    }

    TempDir dir;
    VeEffectManager* effects = nullptr;
    std::vector<std::unique_ptr<VeModel>> models;
};

} // namespace velko_test
