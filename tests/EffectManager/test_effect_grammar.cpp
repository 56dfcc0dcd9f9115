// The effect-file grammar through a recording builder: accepted and refused
// texts with their messages, values of constants and annotations, and the
// order of the builder calls.
#include "parse_support.h"
#include "recording_builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Parses text; true when the parse succeeded (the builder was asked to
// finalize). The recording builder makes no effect of its own.
bool Parse(const std::string& text, RecordingBuilder& builder, std::vector<std::string>* errors = nullptr)
{
    ParseEffectText(text, builder, errors);
    // Success is read from the last recorded call, not from a returned effect. Comparing only the
    // beginning keeps this true when a line suffix such as @16 is recorded. The empty check comes
    // first because back() needs an element.
    return !builder.calls.empty() && builder.calls.back().rfind("Finalize()", 0) == 0;
}

std::string Join(const std::vector<std::string>& items)
{
    return JoinLines(items);
}

// Covers three kinds of outcome: syntax errors, refusals of values that are well formed, and short
// texts that are accepted. The parse stops at the first error, so exactly one message is expected.
TEST(EffectGrammar, SyntaxErrorsNameWhatWasExpected)
{
    // Spacing matters in [1-3]: -3 is read as one integer after 1, a syntax error, while [1 - 3]
    // subtracts and is refused for its value, -2. Integers and floats do not mix within an
    // expression either, so 1.5 + 2 fails at the 2.
    struct Case
    {
        const char* text;
        const char* error; // null: accepted
    } cases[] = {
        {"Float a\nTexture2D t", "2: syntax error, unexpected $end, expecting '<'"},
        {"Options <a,>", "1: syntax error, unexpected '>', expecting T_ID"},
        {"Technique T\n{ }", "2: syntax error, unexpected '}', expecting T_PASS or T_PROPERTIES"},
        {"", "1: syntax error, unexpected $end"},
        {"Int i(2.0)", "1: syntax error, unexpected T_FLOAT"},
        {"Bool b(1)", "1: syntax error, unexpected T_INTEGER, expecting T_BOOL or ')'"},
        {"Float x;", "1: syntax error, unexpected T_SEMICOLON"},
        {"Technique T { Pass P { CullMode = BACK; ; } }", "1: syntax error, unexpected T_SEMICOLON"},
        {"Sampler S { }", "1: syntax error, unexpected '}', expecting T_ID or T_TEXTURE"},
        {"Stream S { }", "1: syntax error, unexpected '}'"},
        {"Float a[1-3]", "1: syntax error, unexpected T_INTEGER"},
        {"Float f(1.5 + 2)", "1: syntax error, unexpected T_INTEGER, expecting T_FLOAT or '('"},
        {"Texture2D t <>", nullptr},
        {"Options <>", nullptr},
        {"StreamMap M { }", nullptr},
        {"Float a[1 - 3]", "1: Value must be positive.  Got: -2"},
        {"Float a[0]", "1: Value must be positive.  Got: 0"},
        {"Vector v(1, 2, 3, 4, 5)",
         "1: Effect parameter v: Invalid number of parameters in initializer for this data type."},
        {"Matrix m(1, 2, 3)",
         "1: Effect parameter m: Invalid number of parameters in initializer for this data type."},
        {"Int i(7 / (2 - 2))", "1: Division by zero in constant expression"},
        {"Float f\n%s", "2: Invalid character: % (ASCII: 37)"},
    };
    for (const Case& c : cases)
    {
        RecordingBuilder builder;
        std::vector<std::string> errors;
        const bool ok = Parse(c.text, builder, &errors);
        EXPECT_EQ(ok, c.error == nullptr) << c.text;
        // An accepted text must also leave the error list empty, and has no message to compare.
        if (!c.error)
        {
            EXPECT_TRUE(errors.empty()) << c.text << ": " << Join(errors);
            continue;
        }
        ASSERT_EQ(errors.size(), 1u) << c.text << ": " << Join(errors);
        // Long expectation lists are left out of the message.
        EXPECT_EQ(errors[0].substr(0, strlen(c.error)), c.error) << c.text;
        // The full message must match when the expected text names the awaited tokens or is not a
        // syntax error. For a bare "unexpected" text the beginning is enough.
        if (std::string(c.error).find("expecting") != std::string::npos ||
            std::string(c.error).find("syntax error") == std::string::npos)
        {
            EXPECT_EQ(errors[0], c.error) << c.text;
        }
    }
}

// Each "a = <" opens an annotation list inside the last one, and the parser must keep every open
// list on its stack until it closes.
TEST(EffectGrammar, DeepNestingOverflowsTheStack)
{
    std::string deep = "Options <";
    for (int i = 0; i < 4000; ++i)
        deep += "a = <";
    RecordingBuilder builder;
    std::vector<std::string> errors;
    // The text also lacks every closing bracket, but the stack limit is met before the end of the
    // text is.
    EXPECT_FALSE(Parse(deep, builder, &errors));
    EXPECT_EQ(Join(errors), "1: parser stack overflow");

    // Deeper than the first stack, within the limit.
    std::string nested = "Options <";
    for (int i = 0; i < 1000; ++i)
        nested += "a = <";
    // A thousand brackets close the nested lists, and one more closes the list of Options.
    nested += std::string(1000, '>') + ">";
    RecordingBuilder fits;
    EXPECT_TRUE(Parse(nested, fits));
}

// The expected strings show what reaches the builder: constants are already folded, but
// initializers are neither padded nor repeated, so an array of six still arrives with the single
// value 0.5.
TEST(EffectGrammar, ConstantAndAnnotationValues)
{
    // In the annotation row a name without a value becomes true, the unquoted Bright becomes a
    // string like the quoted title, and the second Scale replaces the first. The recorded list is
    // in name order, not in file order.
    struct Case
    {
        // The array size (1 + 2) * 2 - 10 / 3 is 6 - 3 = 3, and 7 / -2 gives -3, so integer
        // division drops the fraction toward zero. Overflow wraps: 2147483647 + 1 - 1 comes back
        // to 2147483647, and -2147483648 / -1 stays negative. Only integer division by zero is an
        // error; 1.0 / 0.0 gives inf.
        const char* text;
        // Name, type number, array size for arrays, values in brackets, then annotations. A dash
        // stands for no annotation list, which differs from an empty one, written <>.
        const char* call;
    } cases[] = {
        {"Float f", "AddFloatParameter(f 0 [] -)"},
        {"Float f(2)", "AddFloatParameter(f 0 [2] -)"},
        {"Vector v(1, 2)", "AddFloatParameter(v 3 [1 2] -)"},
        {"Matrix m()", "AddFloatParameter(m 6 [] -)"},
        {"Float a[2 * 3](0.5)", "AddFloatParameterArray(a 0 6 [0.5] -)"},
        {"VectorI v[(1 + 2) * 2 - 10 / 3](-1, 7 / -2, 0x10)", "AddIntParameterArray(v 4 3 [-1 -3 16] -)"},
        {"Int i(-2147483648 / -1)", "AddIntParameter(i 1 [-2.14748e+09] -)"},
        {"Int i(2147483647 + 1 - 1)", "AddIntParameter(i 1 [2.14748e+09] -)"},
        {"Float f(1.0 / 0.0)", "AddFloatParameter(f 0 [inf] -)"},
        {"Float f((1.5 + 2.5) * 0.5 - 1.0)", "AddFloatParameter(f 0 [1] -)"},
        {"VectorB b(true, false) <X>", "AddBoolParameter(b 5 [1 0] <X=true>)"},
        {"Bool b[2]", "AddBoolParameterArray(b 2 2 [] -)"},
        {"Float f <Flag, Scale = 2, Name = Bright, Title = \"A b\", Size = (1, 2.5, 3, 4), Sub = <X = 1>, "
         "On = false, Scale = 3>",
         "AddFloatParameter(f 0 [] <Flag=true Name=\"Bright\" On=false Scale=3 Size=(1 2.5 3 4) Sub=<X=1> "
         "Title=\"A b\">)"},
    };
    for (const Case& c : cases)
    {
        RecordingBuilder builder;
        std::vector<std::string> errors;
        EXPECT_TRUE(Parse(c.text, builder, &errors)) << c.text << ": " << Join(errors);
        // The declaration and Finalize; nothing else may reach the builder.
        ASSERT_EQ(builder.calls.size(), 2u) << c.text;
        EXPECT_EQ(builder.calls[0], c.call) << c.text;
    }
}

// One text passes through the whole grammar, and the complete call list is compared, so a missing,
// extra or misplaced call fails the test.
TEST(EffectGrammar, CallsTheBuilderInFileOrder)
{
    // Settings may be separated by a comma, a semicolon or nothing, a stream may end in a comma,
    // and a technique may be followed by a semicolon. A stream field without a semantic uses its
    // own name, so uv is recorded as uv:uv.
    const char* text =
        "ArtNotes { notes }\n"
        "Options <Name = Main>\n"
        "StartHLSL Common\n"
        "float4 c;\n"
        "EndHLSL\n"
        "StartGLSL G\n"
        "EndGLSL\n"
        "Float f(1) <Slot = 2>\n"
        "Texture2D t <>\n"
        "TextureCUBE e <BindRT = Env>\n"
        "Stream S <K> { float3 position POSITION, half2 uv <N = 1>, ubyte4 c, }\n"
        "StreamMap M { S, S }\n"
        "Sampler Smp <A> { Texture = t, Filter = ANISOTROPIC; AddressU = WRAP MaxAniso = 4 MinLOD = 0.5 "
        "BorderColor = (0, 0, 0, 1) Clamp = true }\n"
        "BaseTechnique B { Properties { \"Shadow\", Opaque Lit } }\n"
        "Technique T : B {\n"
        "  Pass P0 { }\n"
        "  Pass P1 {\n"
        "    StreamMap = M; StreamOutMap = NULL StreamOutMap = M\n"
        "    CullMode = BACK ZEnable = true StencilRef = 3 ZBias = -1.5; BlendFactor = (1, 0.5, 0, 1)\n"
        "    VertexShader(HLSL, Entry = VSMain) // note\n"
        "      float4 VSMain() : SV_Position { return 0; }\n"
        "    EndVertexShader\n"
        "    GeometryShader(NULL)\n"
        "    PixelShader() float4 main() : SV_Target { return 1; } EndPixelShader\n"
        "    BinaryShaderPair(\"pair.bin\") BinaryShaderPair(NULL)\n"
        "  }\n"
        "};\n";
    RecordingBuilder builder;
    std::vector<std::string> errors;
    ASSERT_TRUE(Parse(text, builder, &errors)) << Join(errors);
    const std::vector<std::string> expected = {
        "SetArtNotes( notes )",
        "SetOptions(<Name=\"Main\">)",
        "AddCodeBlock(Common 0 fx.vefx:4+1 \"float4 c;\\n\")",
        "AddCodeBlock(G 1 fx.vefx:7+0 \"\")",
        "AddFloatParameter(f 0 [1] <Slot=2>)",
        "AddTexture(t 0 <>)",
        "AddTexture(e 2 <BindRT=\"Env\">)",
        "AddVertexStream(S 2:position:POSITION 7:uv:uv<N=1> 4:c:c <K=true>)",
        "AddStreamMap(M [S S] -)",
        "StartSampler(Smp <A=true>)",
        "SetSamplerTexture(t)",
        "AddSamplerState(Filter enum ANISOTROPIC)",
        "AddSamplerState(AddressU enum WRAP)",
        "AddSamplerState(MaxAniso int 4)",
        "AddSamplerState(MinLOD float 0.5)",
        "AddSamplerState(BorderColor vector (0 0 0 1))",
        "AddSamplerState(Clamp bool true)",
        "EndSampler()",
        "StartTechnique(B base)",
        "AddTechniqueProperty(Shadow)",
        "AddTechniqueProperty(Opaque)",
        "AddTechniqueProperty(Lit)",
        "EndTechnique()",
        "StartTechnique(T : B)",
        "StartPass(P0)",
        "EndPass()",
        "StartPass(P1)",
        "SetStreamMap(M)",
        "ResetStreamOutMap()",
        "SetStreamOutMap(M)",
        "SetRenderState(CullMode enum BACK)",
        "SetRenderState(ZEnable bool true)",
        "SetRenderState(StencilRef int 3)",
        "SetRenderState(ZBias float -1.5)",
        "SetRenderState(BlendFactor vector (1 0.5 0 1))",
        "SetShader(0 fx.vefx:20+3 \" // note\\n      float4 VSMain() : SV_Position { return 0; }\\n    \" "
        "<Entry=\"VSMain\" HLSL=true>)",
        "ResetShader(1)",
        "SetShader(2 fx.vefx:24+1 \" float4 main() : SV_Target { return 1; } \" <>)",
        "SetBinaryShaderPair(pair.bin)",
        "EndPass()",
        "EndTechnique()",
        "Finalize()",
    };
    EXPECT_EQ(Join(builder.calls), Join(expected));
}

TEST(EffectGrammar, CallPointsAndRefusals)
{
    // StartTechnique right after '{', StartPass once the first token inside
    // the pass is read, and StartSampler before the first setting: the
    // scanner's line at each call shows how far it has read.
    RecordingBuilder builder;
    // Adds the scanner's current line to each recorded call.
    builder.recordLines = true;
    ASSERT_TRUE(Parse("Technique T {\n Pass P\n {\n\n  Z = true\n }\n Pass Q {\n\n }\n}\n"
                      "Sampler S\n{\n\n  Filter = X\n}\n",
                      builder));
    const std::vector<std::string> expected = {
        "StartTechnique(T)@1", "StartPass(P)@5", "SetRenderState(Z bool true)@6", "EndPass()@7",
        "StartPass(Q)@10",     "EndPass()@10",   "EndTechnique()@11",           "StartSampler(S -)@12",
        "AddSamplerState(Filter enum X)@15",     "EndSampler()@16",             "Finalize()@16"};
    EXPECT_EQ(Join(builder.calls), Join(expected));

    // A refused builder call ends the parse without a message of its own.
    const char* file = "Float a\nTechnique T { Pass P { Z = true } }\nFloat b";
    // Float b stands after every call that can be refused, so a parse that went on would record
    // more calls.
    for (const char* refused : {"AddFloatParameter", "StartTechnique", "StartPass", "SetRenderState", "EndPass"})
    {
        // The builder answers false to the call named here and accepts the others.
        RecordingBuilder builder(refused);
        std::vector<std::string> errors;
        EXPECT_FALSE(Parse(file, builder, &errors)) << refused;
        // The parser adds no message for a refusal; reporting the reason is up to the builder.
        EXPECT_TRUE(errors.empty()) << refused << ": " << Join(errors);
        // The refused call is the last one recorded. For AddFloatParameter that is already Float
        // a, so the technique is never reached.
        EXPECT_EQ(builder.calls.back().rfind(refused, 0), 0u) << refused;
    }
    // Results that are not looked at.
    for (const char* ignored : {"SetArtNotes", "EndTechnique", "ResetShader"})
    {
        RecordingBuilder builder(ignored);
        EXPECT_TRUE(Parse("ArtNotes {x} Technique T { Pass P { PixelShader(NULL) } }", builder)) << ignored;
    }
}

} // namespace
