// Writes a small seed corpus of effect files into the directory given: texts
// that reach every mode of the scanner and every construct of the grammar.
#include <cstdio>
#include <string>

namespace
{

const char* const kSeeds[] = {
    // Declarations, annotations and expressions.
    "ArtNotes { Notes \\} here }\n"
    "Options <Name = Main, Flag, Size = (1, 2, 3, 4), Sub = <X = 1.5>>\n"
    "Float f(2.5 * (1.0 + 2.0)) <Slot = 2>\n"
    "Int i[(2 + 3) * 4 / 2](0x1F, 0b101, -7)\n"
    "Bool b(true)\nVectorB vb(true, false)\nVectorI vi(1, 2)\nVector v(1, 2)\nMatrix m()\n"
    "Texture2D t <BindRT = Env>\nTexture3D t3 <>\nTextureCUBE tc <>\nTexture2DArray ta <>\n"
    "Stream S <K> { float3 position POSITION, half2 uv <N = 1>, ubyte4 c, short4 s, dec3n n, udec3 u, }\n"
    "StreamMap M { S, S }\nStreamMap Empty { }\n",
    // Samplers, techniques, passes and shaders.
    "Sampler Smp <A> { Texture = t, Filter = ANISOTROPIC; AddressU = WRAP MaxAniso = 4 MinLOD = 0.5 "
    "BorderColor = (0, 0, 0, 1) Clamp = true }\n"
    "BaseTechnique B { Properties { \"Shadow\", Opaque Lit } }\n"
    "Technique T : B {\n  Pass P0 { }\n  Pass P1 {\n    StreamMap = M; StreamOutMap = NULL\n"
    "    CullMode = BACK ZEnable = true StencilRef = 3 ZBias = -1.5; BlendFactor = (1, 0.5, 0, 1)\n"
    "    VertexShader(HLSL, Entry = VSMain) // note\n      float4 VSMain() : SV_Position { return 0; }\n"
    "    EndVertexShader\n    GeometryShader(NULL)\n"
    "    PixelShader() float4 main() : SV_Target { return 1; } EndPixelShader\n"
    "    BinaryShaderPair(\"pair.bin\") BinaryShaderPair(NULL)\n  }\n};\n",
    // The preprocessor: includes, macros, conditionals, comments, code blocks.
    "#include \"b.vefx\"\n#include \"a.vefx\"\n#define N 4 // four\n  #define V Vector\nV v[N]\n"
    "#ifdef VE_3D_API_D3D10\nFloat d3d\n#ifndef N\nFloat never\n#endif\n#endif\n#undef N\n"
    "/* a /* nested */ comment */\nStartGLSL G\n#define X 1\nvoid main() {}\nEndGLSL\n"
    "StartHLSL H // name\n$include \"Common\"\nEndHLSL\n",
    // Errors of the scanner and the grammar.
    "#error \"stop here\"\n",
    "Float x(\"unterminated\n",
    "#include \"c.vefx\"\n",
    "Technique T { }\n",
    "Options <a,>\n",
    "Float a[1 - 3]\n",
    "Int i(7 / 0)\n",
    "#define A A\nA\n",
    "x \xE9 %\n",
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    int n = 0;
    for (const char* seed : kSeeds)
    {
        const std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++) + ".vefx";
        FILE* f = fopen(path.c_str(), "wb");
        if (!f)
            return 1;
        fputs(seed, f);
        fclose(f);
    }
    return 0;
}
