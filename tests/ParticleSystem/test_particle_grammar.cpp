// The particle-file grammar with a builder that records every call (and can
// refuse one): call sequences, vectors padded with zeros, typed property
// calls, ignored lines, refusals and bison's syntax-error messages.

#include "particle_file_support.h"

#include <cstdio>

#include "ParticleSystem/VeParticleBuilderBase.h"

namespace {

// Copies by length instead of stopping at a terminator, so the recorded text is exactly what the
// parser passed.
std::string Text(const VeString& s)
{
    return std::string(s.GetText(), s.GetLength());
}
// %g drops trailing zeros and keeps six significant digits, so 2.0 is recorded as 2 and 9.81 stays
// 9.81 despite float rounding. The longest result for a float fits well within the buffer.
std::string Num(float f)
{
    char buffer[32];
    snprintf(buffer, sizeof(buffer), "%g", f);
    return buffer;
}
std::string Vec(const VeVector4& v)
{
    return "(" + Num(v.x) + " " + Num(v.y) + " " + Num(v.z) + " " + Num(v.w) + ")";
}
std::string Vec(const VeVector3& v)
{
    return "(" + Num(v.x) + " " + Num(v.y) + " " + Num(v.z) + ")";
}
std::string Arg(const VeString& s)
{
    return Text(s);
}
// The suffix shows which overload the grammar called: 2.0 in a file is recorded as 2f and 2 as 2i.
// Without it both would read the same and a wrongly typed call would pass.
std::string Arg(float f)
{
    return Num(f) + "f";
}
std::string Arg(int32_t i)
{
    return std::to_string(i) + "i";
}
std::string Arg(bool b)
{
    return b ? "true" : "false";
}
// Vectors need no suffix, because the count of numbers tells the types apart: four here and three
// for VeVector3.
std::string Arg(const VeVector4& v)
{
    return Vec(v);
}
std::string Arg(const VeVector3& v)
{
    return Vec(v);
}

typedef VeParticleBuilderBase Base;

// Records each call as "Name(arg,arg)"; the call numbered refuseAt (from 1)
// answers false, every other one what the base answers.
class RecordingBuilder : public Base
{
public:
    std::vector<std::string> calls;
    // The default 0 refuses nothing, since the count it is compared with is at least 1 once a call
    // has been stored.
    int refuseAt = 0;

// These macros write one override per builder call. The base version runs first, as an argument of
// Record, so its answer is what a recorded call normally returns, and it runs even for a call that
// is then refused. The override keyword makes a signature that no longer matches the base fail to
// compile. A base call without an entry below would go through unrecorded.
#define VE_RECORD0(Name) \
    bool Name() override { return Record(#Name "()", Base::Name()); }
#define VE_RECORD1(Name, A) \
    bool Name(A a) override { return Record(#Name "(" + Arg(a) + ")", Base::Name(a)); }
#define VE_RECORD2(Name, A, B) \
    bool Name(A a, B b) override { return Record(#Name "(" + Arg(a) + "," + Arg(b) + ")", Base::Name(a, b)); }
#define VE_RECORD3(Name, A, B, C)                                                                     \
    bool Name(A a, B b, C c) override                                                                 \
    {                                                                                                 \
        return Record(#Name "(" + Arg(a) + "," + Arg(b) + "," + Arg(c) + ")", Base::Name(a, b, c)); \
    }
    // Reference types matching the base signatures, so the overrides bind and Arg picks the
    // overload for the declared type.
    typedef const VeString& S;
    typedef const VeVector4& V4;
    typedef const VeVector3& V3;
    VE_RECORD1(SetTexturePath, S)
    VE_RECORD1(SetObjectPath, S)
    VE_RECORD2(BeginParticleSystem, S, S)
    VE_RECORD2(SetParticleSystemProperty, S, float)
    VE_RECORD2(SetParticleSystemProperty, S, int32_t)
    VE_RECORD2(SetParticleSystemProperty, S, bool)
    VE_RECORD0(AddParticleSystemTransform)
    VE_RECORD2(SetTextureTile, int32_t, int32_t)
    VE_RECORD0(EndParticleSystem)
    VE_RECORD1(BeginTexture, S)
    VE_RECORD2(AddTextureFile, S, S)
    VE_RECORD0(EndTexture)
    VE_RECORD1(SetShader, S)
    VE_RECORD1(AddEffectParameter, S)
    VE_RECORD2(BeginAction, S, S)
    VE_RECORD2(SetActionProperty, S, S)
    VE_RECORD2(SetActionProperty, S, int32_t)
    VE_RECORD2(SetActionProperty, S, float)
    VE_RECORD2(SetActionProperty, S, bool)
    VE_RECORD1(AddActionParameter, S)
    VE_RECORD0(AddActionTransform)
    VE_RECORD0(AddActionShape)
    VE_RECORD0(EndAction)
    VE_RECORD1(BeginParameter, S)
    VE_RECORD1(SetFixedParameterValue, V4)
    VE_RECORD2(SetRandomParameterValues, V4, V4)
    VE_RECORD3(SetNonUniformRandomParameterValues, V4, V4, V4)
    VE_RECORD0(BeginKeyFrameChannel)
    VE_RECORD0(EndKeyFrameChannel)
    VE_RECORD2(AddKeyFrame, float, float)
    VE_RECORD0(EndParameter)
    VE_RECORD1(BeginTransform, S)
    VE_RECORD1(SetTransformTranslation, V3)
    VE_RECORD1(SetTransformRotation, V3)
    VE_RECORD1(SetTransformScale, V3)
    VE_RECORD1(SetTransformShear, V3)
    VE_RECORD3(SetTransformAnimation, S, S, float)
    VE_RECORD0(EndTransform)
    VE_RECORD2(BeginEmitter, S, S)
    VE_RECORD2(SetEmitterProperty, S, S)
    VE_RECORD2(SetEmitterProperty, S, int32_t)
    VE_RECORD2(SetEmitterProperty, S, float)
    VE_RECORD2(SetEmitterProperty, S, bool)
    VE_RECORD1(AddEmitterParameter, S)
    VE_RECORD0(AddEmitterTransform)
    VE_RECORD0(AddEmitterShape)
    VE_RECORD0(EndEmitter)
    VE_RECORD1(BeginShape, S)
    VE_RECORD2(SetShapeProperty, S, float)
    VE_RECORD2(SetShapeProperty, S, bool)
    VE_RECORD2(SetShapeProperty, S, V4)
    VE_RECORD0(EndShape)
    VE_RECORD2(SetKeyFrameTexSize, int32_t, int32_t)
#undef VE_RECORD0
#undef VE_RECORD1
#undef VE_RECORD2
#undef VE_RECORD3

private:
    // The call is stored before its number is compared, so numbering starts at 1 and the refused
    // call itself is the last one in the list.
    bool Record(const std::string& call, bool result)
    {
        calls.push_back(call);
        return (int)calls.size() == refuseAt ? false : result;
    }
};

const std::string kHeader = "Velko Particle Editor Project 1.0\n";

// Holds copies of the results, because the builder and the log capture live only as long as Parse.
struct Parsed
{
    int result;
    std::vector<std::string> calls;
    std::vector<velko_test::LoggedLine> log;
};

// Runs one complete parse with its own builder and log. The capture is in place before the scan
// opens, so messages from any stage are caught, and the scan is closed before returning, so that
// the next Parse can open its own.
Parsed Parse(const std::string& text, int refuseAt = 0)
{
    RecordingBuilder builder;
    builder.refuseAt = refuseAt;
    LogCapture log;
    BeginParticleFileScan("G.zip", VeString(text.c_str()), &builder);
    Parsed parsed;
    parsed.result = ParseParticleFile();
    EndParticleFileScan();
    parsed.calls = builder.calls;
    parsed.log = velko_test::Logged(log);
    return parsed;
}

// Puts a single space between calls and none in front, so an expected sequence can be written as
// one string.
std::string Joined(const std::vector<std::string>& calls)
{
    std::string out;
    for (const std::string& call : calls)
        out += (out.empty() ? "" : " ") + call;
    return out;
}

// A system around the given sections.
std::string System(const std::string& sections)
{
    return kHeader + "ParticleSystem CPUBillboard Sparks\n" + sections + "EndParticleSystem\n";
}
std::string Emitter(const std::string& lines)
{
    return System("Emitter Point e\n" + lines + "EndEmitter\n");
}
const std::string kSystemCalls = "BeginParticleSystem(Sparks,CPUBillboard)";
// Built from kSystemCalls, so it has to stay below it: constants in one source file are
// initialised from top to bottom.
const std::string kEmitterCalls = kSystemCalls + " BeginEmitter(e,Point)";

struct SyntaxCase
{
    const char* name;
    std::string text;
    const char* message;
    int line;
};

}  // namespace

TEST(ParticleGrammarTest, SyntaxErrorsInBisonWords)
{
    const SyntaxCase cases[] = {
        {"integer version", "Velko Particle Editor Project 1\n",
         "syntax error, unexpected T_INTEGER, expecting T_FLOAT", 1},
        {"empty file", "", "syntax error, unexpected $end, expecting T_HEADER", 1},
        {"system without sections", System(""), "syntax error, unexpected T_END_PARTICLE_SYSTEM", 3},
        {"odd random numbers", Emitter("Speed Param Random 1 2 3\n"),
         "syntax error, unexpected T_END_EMITTER, expecting T_FLOAT or T_INTEGER", 5},
        {"five fixed numbers", Emitter("Speed Param Fixed 1 2 3 4 5\n"), "syntax error, unexpected T_INTEGER", 4},
        {"odd key-frame channel",
         Emitter("Speed Param KeyFrame\nKeyFrameChannel 0 1 2\nEndKeyFrameChannel\nEndParam\n"),
         "syntax error, unexpected T_END_KEYFRAME_CHANNEL, expecting T_FLOAT or T_INTEGER", 6},
        {"two-number shape line", Emitter("Shape Box\nSize 1 2\nEndShape\n"),
         "syntax error, unexpected T_END_SHAPE, expecting T_FLOAT or T_INTEGER", 6},
        {"colon after a shader line", System("Shader \"a.vefx\" :\n"), "syntax error, unexpected $undefined", 3},
        {"texture without its brace", System("Texture Main\ngTex \"a.dds\"\n}\n"),
         "syntax error, unexpected T_ID, expecting '{'", 4},
        {"texture without its closing brace", System("Texture Main {\ngTex \"a.dds\"\nEndParticleSystem\n"),
         "syntax error, unexpected T_END_PARTICLE_SYSTEM, expecting T_ID or '}'", 5},
        {"string cut by the scanner", System("Shader \"a.vefx\nEndParticleSystem\n"),
         "syntax error, unexpected $end, expecting T_STRING", 3},
        {"transform word", System("Transform Local\nEndTransform\n"),
         "syntax error, unexpected T_ID, expecting T_ANIMATION or T_WORLD or T_WORLD_ROT_CAM_POS or T_CAMERA", 3},
    };
    for (const SyntaxCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Parsed parsed = Parse(c.text);
        EXPECT_EQ(parsed.result, 1);
        // Stops the test here, because taking the last element of an empty list is undefined.
        ASSERT_FALSE(parsed.log.empty());
        // The last line is the parser's, since the scanner can log a message of its own before the
        // syntax error.
        const velko_test::LoggedLine& last = parsed.log.back();
        EXPECT_EQ(last.message, c.message);
        EXPECT_EQ(last.source, "G.zip");
        EXPECT_EQ(last.line, c.line);
        EXPECT_EQ(last.level, VE_LOG_ERROR);
    }
}

// A nested block is reported in full before the call that attaches it: BeginParameter, its values
// and EndParameter come first, then AddEmitterParameter with the name that stood in front of the
// block. Transforms and shapes follow the same order. A builder must therefore hold the finished
// part until the Add call arrives.
TEST(ParticleGrammarTest, CallSequences)
{
    // Begin calls for systems, emitters and actions pass the name first, although the file writes
    // the type first. Random numbers are split evenly: 1 2 3 4 gives (1 2) and (3 4), and six
    // numbers for NonUniformRandom give three pairs. Missing components become 0. An Animation
    // line with one string passes an empty second one. Words such as Shape and Rotation also serve
    // as parameter names, as the relaxed ids row shows.
    const struct
    {
        // Shown in the trace when a row fails, since the rows share the same checks.
        const char* name;
        std::string text;
        std::string calls;
    } cases[] = {
        {"header alone", kHeader, ""},
        {"ignored lines",
         System("ParticleObject \"a\" \"b\"\n") +
             "ClearColor 0 0 0 1\nNearClipPlane 0.1\nFarClipPlane 100\nGridUnitSize 1\nGridSize 10\n"
             "CameraPos 0 1 2 3 4\nCoordinateFrameSize 2\n",
         kSystemCalls + " EndParticleSystem()"},
        {"paths", kHeader + "TexturePath \"tex\"\nObjectPath \"obj\"\n", "SetTexturePath(tex) SetObjectPath(obj)"},
        {"relaxed ids", System("Emitter Shape \"ring\"\nRotation Param Fixed 1\nShape 2\nEndEmitter\n"),
         kSystemCalls +
             " BeginEmitter(ring,Shape) BeginParameter(Fixed) SetFixedParameterValue((1 0 0 0)) EndParameter() "
             "AddEmitterParameter(Rotation) SetEmitterProperty(Shape,2i) EndEmitter() EndParticleSystem()"},
        {"random halves", Emitter("Speed Param Random 1 2 3 4\n"),
         kEmitterCalls +
             " BeginParameter(Random) SetRandomParameterValues((1 2 0 0),(3 4 0 0)) EndParameter() "
             "AddEmitterParameter(Speed) EndEmitter() EndParticleSystem()"},
        {"non-uniform thirds", Emitter("Speed Param NonUniformRandom 1 2 3 4 5 6\n"),
         kEmitterCalls +
             " BeginParameter(NonUniformRandom) SetNonUniformRandomParameterValues((1 2 0 0),(3 4 0 0),(5 6 0 0)) "
             "EndParameter() AddEmitterParameter(Speed) EndEmitter() EndParticleSystem()"},
        {"shape lines", Emitter("Shape Sphere\nRadius 1\nCentre 1 2 3\nAxis 1 2 3 4\nSolid true\nEndShape\n"),
         kEmitterCalls +
             " BeginShape(Sphere) SetShapeProperty(Radius,1f) SetShapeProperty(Centre,(1 2 3 0)) "
             "SetShapeProperty(Axis,(1 2 3 4)) SetShapeProperty(Solid,true) EndShape() AddEmitterShape() "
             "EndEmitter() EndParticleSystem()"},
        {"typed properties", System("MaxParticles 5000\nWarmUp 2.0\nSorted false\n"),
         kSystemCalls +
             " SetParticleSystemProperty(MaxParticles,5000i) SetParticleSystemProperty(WarmUp,2f) "
             "SetParticleSystemProperty(Sorted,false) EndParticleSystem()"},
        {"system transform", System("Transform World\nTranslation 1 2 3\nRotation 0 0 1\nScale 2 2 2\n"
                                    "Shear 0 0 0\nEndTransform\n"),
         kSystemCalls +
             " BeginTransform(World) SetTransformTranslation((1 2 3)) SetTransformRotation((0 0 1)) "
             "SetTransformScale((2 2 2)) SetTransformShear((0 0 0)) EndTransform() AddParticleSystemTransform() "
             "EndParticleSystem()"},
        {"animation forms", System("Transform Animation\nAnimation \"path\" \"second\" 1.5\nAnimation \"p\" 2\n"
                                   "EndTransform\n"),
         kSystemCalls +
             " BeginTransform(Animation) SetTransformAnimation(path,second,1.5f) SetTransformAnimation(p,,2f) "
             "EndTransform() AddParticleSystemTransform() EndParticleSystem()"},
        {"textures, shader, effect parameters, tiles",
         System("Shader \"fx.vefx\"\nTexture Main {\ngTex \"a.dds\"\ngNoise \"n.dds\"\n}\n"
                "EffectParam gSize Param KFNonUniformRandom\nKeyFrameChannel 0 1 2.5 3\nEndKeyFrameChannel\n"
                "EndParam\nTextureTile 4 2\nKeyFrameTexSize 256 1\n"),
         kSystemCalls +
             " SetShader(fx.vefx) BeginTexture(Main) AddTextureFile(gTex,a.dds) AddTextureFile(gNoise,n.dds) "
             "EndTexture() BeginParameter(KeyframedNonUniformRandom) BeginKeyFrameChannel() AddKeyFrame(0f,1f) "
             "AddKeyFrame(2.5f,3f) EndKeyFrameChannel() EndParameter() AddEffectParameter(gSize) "
             "SetTextureTile(4i,2i) SetKeyFrameTexSize(256i,1i) EndParticleSystem()"},
        {"action", System("Action Gravity \"down\"\nStrength 9.81\nSteps 2\nOn TRUE\nSize Param Fixed 1 2 3\n"
                          "Transform Camera\nScale 1 1 1\nEndTransform\nShape Plane\nNormal 0 1 0\nEndShape\n"
                          "EndAction\n"),
         kSystemCalls +
             " BeginAction(down,Gravity) SetActionProperty(Strength,9.81f) SetActionProperty(Steps,2i) "
             "SetActionProperty(On,true) BeginParameter(Fixed) SetFixedParameterValue((1 2 3 0)) EndParameter() "
             "AddActionParameter(Size) BeginTransform(Camera) SetTransformScale((1 1 1)) EndTransform() "
             "AddActionTransform() BeginShape(Plane) SetShapeProperty(Normal,(0 1 0 0)) EndShape() "
             "AddActionShape() EndAction() EndParticleSystem()"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Parsed parsed = Parse(c.text);
        EXPECT_EQ(parsed.result, 0);
        // Compares the whole sequence as one string, so a call that is missing, extra, out of
        // order or of the wrong type fails the row.
        EXPECT_EQ(Joined(parsed.calls), c.calls);
        // The message after the check is evaluated only when the check fails, and then the log has
        // a first line to show.
        EXPECT_TRUE(parsed.log.empty()) << parsed.log[0].message;
    }
}

TEST(ParticleGrammarTest, RefusalStopsAtOnceWithoutAReport)
{
    // Gives eight calls: the path, then begin, shader and end for system One, then begin, shader,
    // Size and end for system Two. Two systems let the loop refuse calls in the second after the
    // first is complete.
    const std::string text = kHeader + "TexturePath \"t\"\n" +
                             "ParticleSystem CPUBillboard One\nShader \"a.vefx\"\nEndParticleSystem\n" +
                             "ParticleSystem CPUBillboard Two\nShader \"b.vefx\"\nSize 2\nEndParticleSystem\n";
    const Parsed whole = Parse(text);
    ASSERT_EQ(whole.result, 0);
    // Fixes the count before the loop and the index checks at the end rely on it.
    ASSERT_EQ(whole.calls.size(), 8u);

    // Refusing each call in turn: the calls up to it happen, none after.
    for (int refuse = 1; refuse <= (int)whole.calls.size(); ++refuse)
    {
        SCOPED_TRACE(whole.calls[refuse - 1]);
        const Parsed parsed = Parse(text, refuse);
        // A refusal adds no message from the parser, so a builder that wants the reason known has
        // to log it itself.
        EXPECT_TRUE(parsed.log.empty());
        // Call 1 is SetTexturePath. Its false answer does not stop the parse, so the result is 0
        // and the remaining seven calls still follow.
        if (refuse == 1)
        {
            // The path call's answer is ignored.
            EXPECT_EQ(parsed.result, 0);
            EXPECT_EQ(parsed.calls, whole.calls);
            continue;
        }
        EXPECT_EQ(parsed.result, 1);
        // The refused call is included: refusing call 3 leaves the path, the begin of One and its
        // shader, and not the end. EndParticleSystem does not follow a refusal, so a builder
        // cannot rely on it for cleaning up.
        EXPECT_EQ(parsed.calls, std::vector<std::string>(whole.calls.begin(), whole.calls.begin() + refuse));
    }
    // The second system's calls start after the first system ended.
    EXPECT_EQ(whole.calls[3], "EndParticleSystem()");
    EXPECT_EQ(whole.calls[4], "BeginParticleSystem(Two,CPUBillboard)");
}

TEST(ParticleGrammarTest, ScannerErrorsEndTheParse)
{
    // A complete file before the bad character still parses; a broken one
    // fails at the end of input.
    const Parsed complete = Parse(kHeader + "TexturePath \"t\"\n#rest");
    // The scanner logs the bad character and then reports the end of input, so the rest of the
    // text is not read. The path line was already complete and the parser accepts the file.
    // Success from the parser therefore does not mean that nothing was logged.
    EXPECT_EQ(complete.result, 0);
    ASSERT_EQ(complete.log.size(), 1u);
    EXPECT_EQ(complete.log[0].message, "Invalid character: # (ASCII: 35)");

    const Parsed broken = Parse(System("Shader \"a.vefx\" #\n"));
    // Here the system is still open when the input ends at the bad character. The scanner's
    // message comes first and the parser's syntax error second, which is why index 1 is checked
    // below.
    EXPECT_EQ(broken.result, 1);
    ASSERT_EQ(broken.log.size(), 2u);
    EXPECT_EQ(broken.log[1].message, "syntax error, unexpected $end");
}

TEST(ParticleGrammarTest, NoBuilderNoParse)
{
    // The header alone parses with result 0 when a builder is given, so the 1 expected here comes
    // from the null builder and not from the text.
    BeginParticleFileScan("none.zip", VeString(kHeader.c_str()), nullptr);
    EXPECT_EQ(ParseParticleFile(), 1);
    EndParticleFileScan();
}
