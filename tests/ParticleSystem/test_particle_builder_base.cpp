// The particle builder base: block nesting, the pending parameter and
// transform, the type words, and the negative-exponent warning.

#include "particle_file_support.h"

#include <functional>

#include "ParticleSystem/VeParameter.h"
#include "ParticleSystem/VeParticleBuilderBase.h"
#include "ParticleSystem/VeTransform.h"
#include "foundation/VeMemory.h"

namespace {

typedef VeParticleBuilderBase B;

// The open-block flags as one string, system first.
std::string Flags(const B& b)
{
    // Each block has a fixed position and an open one shows its letter, so S----PK- means a system
    // with an open parameter and an open key frame channel. X stands for a texture and H for a
    // shape.
    std::string s;
    s += b.IsSystemOpen() ? 'S' : '-';
    s += b.IsTextureOpen() ? 'X' : '-';
    s += b.IsEmitterOpen() ? 'E' : '-';
    s += b.IsActionOpen() ? 'A' : '-';
    s += b.IsTransformOpen() ? 'T' : '-';
    s += b.IsParameterOpen() ? 'P' : '-';
    s += b.IsKeyFrameChannelOpen() ? 'K' : '-';
    s += b.IsShapeOpen() ? 'H' : '-';
    return s;
}

// One row of the table: the state to start from, the single call being judged, and what that call
// must return, leave open and log.
struct BuilderCase
{
    const char* name;
    // Calls made first, each expected to be accepted.
    std::function<void(B&)> setup;
    // Only this call is judged on its return value and its log lines.
    std::function<bool(B&)> call;
    bool accepted;
    // For a refused call this is the state that the setup left, since a refusal must neither open
    // nor close a block.
    const char* flagsAfter;
    // Null means that nothing at all may be logged, which is also expected of some refusals.
    const char* message;
};

// The four components differ, so mixing them up would show in a comparison.
const VeVector4 kV(1, 2, 3, 4);

// The rows show two kinds of refusal. A call in the wrong place, such as a shape with only a
// system open, is refused silently, while an unknown type word in the right place also logs an
// error. The accepted words match in any case. Setups with several calls join them with the comma
// operator and discard their results.
const BuilderCase kCases[] = {
    {"keyframe in lower case", [](B& b) { b.BeginParticleSystem("s", "t"); },
     [](B& b) { return b.BeginParameter("keyframe"); }, true, "S----P--", nullptr},
    {"upper-case kind 4", [](B& b) { b.BeginParticleSystem("s", "t"); },
     [](B& b) { return b.BeginParameter("KEYFRAMEDNONUNIFORMRANDOM"); }, true, "S----P--", nullptr},
    {"unknown parameter", [](B& b) { b.BeginParticleSystem("s", "t"); },
     [](B& b) { return b.BeginParameter("Gaussian"); }, false, "S-------", "Unknown particle parameter type"},
    {"parameter outside a system", [](B&) {}, [](B& b) { return b.BeginParameter("Fixed"); }, false, "--------",
     nullptr},
    {"world transform", [](B& b) { b.BeginParticleSystem("s", "t"); },
     [](B& b) { return b.BeginTransform("world"); }, true, "S---T---", nullptr},
    {"Local transform", [](B& b) { b.BeginParticleSystem("s", "t"); },
     [](B& b) { return b.BeginTransform("Local"); }, false, "S-------", "Unknown particle transform type: Local"},
    {"shape with only a system", [](B& b) { b.BeginParticleSystem("s", "t"); },
     [](B& b) { return b.BeginShape("Sphere"); }, false, "S-------", nullptr},
    {"shape in an action", [](B& b) { b.BeginParticleSystem("s", "t"), b.BeginAction("a", "Gravity"); },
     [](B& b) { return b.BeginShape("Sphere"); }, true, "S--A---H", nullptr},
    {"value after EndParameter",
     [](B& b) { b.BeginParticleSystem("s", "t"), b.BeginParameter("Fixed"), b.EndParameter(); },
     [](B& b) { return b.SetFixedParameterValue(kV); }, false, "S-------", nullptr},
    {"EndParticleSystem without a system", [](B&) {}, [](B& b) { return b.EndParticleSystem(); }, false, "--------",
     nullptr},
    {"second system", [](B& b) { b.BeginParticleSystem("s", "t"); },
     [](B& b) { return b.BeginParticleSystem("u", "t"); }, false, "S-------", nullptr},
    {"texture file without a texture", [](B& b) { b.BeginParticleSystem("s", "t"); },
     [](B& b) { return b.AddTextureFile("gTex", "a.dds"); }, false, "S-------", nullptr},
    {"key frame in a channel",
     [](B& b) { b.BeginParticleSystem("s", "t"), b.BeginParameter("KeyFrame"), b.BeginKeyFrameChannel(); },
     [](B& b) { return b.AddKeyFrame(0.0f, 1.0f); }, true, "S----PK-", nullptr},
    {"channel without a parameter", [](B& b) { b.BeginParticleSystem("s", "t"); },
     [](B& b) { return b.BeginKeyFrameChannel(); }, false, "S-------", nullptr},
    {"emitter property outside an emitter", [](B& b) { b.BeginParticleSystem("s", "t"); },
     [](B& b) { return b.SetEmitterProperty("Rate", 5); }, false, "S-------", nullptr},
    {"end of an emitter", [](B& b) { b.BeginParticleSystem("s", "t"), b.BeginEmitter("e", "Point"); },
     [](B& b) { return b.EndEmitter(); }, true, "S-------", nullptr},
    {"transform part without a transform", [](B& b) { b.BeginParticleSystem("s", "t"); },
     [](B& b) { return b.SetTransformScale(VeVector3(1, 1, 1)); }, false, "S-------", nullptr},
};

}  // namespace

TEST(ParticleBuilderBaseTest, BlockStateTable)
{
    for (const BuilderCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // A new builder for each row keeps blocks left open by one case from affecting the next.
        B builder;
        // The setup runs before the log capture is created, so the lines counted below come from
        // the judged call.
        c.setup(builder);
        LogCapture log;
        EXPECT_EQ(c.call(builder), c.accepted);
        EXPECT_EQ(Flags(builder), c.flagsAfter);
        const std::vector<velko_test::LoggedLine> lines = velko_test::Logged(log);
        if (!c.message)
        {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        // The count is asserted rather than expected, because the checks below index the first
        // line.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, c.message);
        EXPECT_EQ(lines[0].level, VE_LOG_ERROR);
        EXPECT_EQ(lines[0].source, "ParticleSystem/VeParticleBuilderBase.cpp");
    }
}

TEST(ParticleBuilderBaseTest, PendingParameterAndTransformTakeTheValues)
{
    B builder;
    ASSERT_TRUE(builder.BeginParticleSystem("s", "t"));
    ASSERT_TRUE(builder.BeginEmitter("e", "Point"));

    // Values go into the pending parameter whatever its kind.
    ASSERT_TRUE(builder.BeginParameter("Random"));
    // The pointer is only borrowed, since the builder still owns the pending parameter. It is kept
    // to show that later calls work on the same object.
    VeParameter* parameter = builder.GetPendingParameter();
    ASSERT_NE(parameter, nullptr);
    EXPECT_EQ(parameter->GetKind(), VeParameter::Random);
    // This fills the value and the range. The next two calls write different fields, except that
    // the fixed value replaces the value set here.
    EXPECT_TRUE(builder.SetRandomParameterValues(VeVector4(1, 2, 0, 0), VeVector4(3, 4, 0, 0)));
    EXPECT_TRUE(builder.SetNonUniformRandomParameterValues(kV, kV * 2, kV * 3));
    EXPECT_TRUE(builder.SetFixedParameterValue(VeVector4(9, 8, 7, 6)));
    // The value comes from the last call, while the range and the three non-uniform fields survive
    // from the calls before, so each setter touches only its own fields.
    EXPECT_EQ(parameter->GetValue(), VeVector4(9, 8, 7, 6));
    EXPECT_EQ(parameter->GetRange(), VeVector4(3, 4, 0, 0));
    EXPECT_EQ(parameter->GetLower(), kV);
    EXPECT_EQ(parameter->GetUpper(), kV * 2);
    EXPECT_EQ(parameter->GetExponent(), kV * 3);
    EXPECT_TRUE(builder.EndParameter());
    // Ending the block clears the open flag but does not give up the object.
    EXPECT_EQ(builder.GetPendingParameter(), parameter) << "kept until taken over";

    ASSERT_TRUE(builder.BeginTransform("WORLDROTCAMPOS"));
    VeTransform* transform = builder.GetPendingTransform();
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(transform->GetKind(), VeTransform::WorldRotCamPos);
    // The transform starts as the identity, so each part set below can be seen in the matrix.
    EXPECT_TRUE(transform->GetLocalMatrix() == VeMatrix4::IDENTITY);
    EXPECT_TRUE(builder.SetTransformTranslation(VeVector3(1, 2, 3)));
    EXPECT_TRUE(builder.SetTransformScale(VeVector3(2, 2, 2)));
    // The translation y stays 2 after the scale of 2 is set. Scaling it as well would give 4, so
    // the scale does not act on the translation.
    EXPECT_EQ(transform->GetLocalMatrix().Get(1, 3), 2.0f) << "the matrix follows each part";
    EXPECT_EQ(transform->GetLocalMatrix().Get(0, 0), 2.0f);
    // The shear comes after the matrix checks, so it cannot disturb the elements they read.
    EXPECT_TRUE(builder.SetTransformShear(VeVector3(1, 1, 1)));
    EXPECT_TRUE(builder.SetTransformAnimation("curve", "", 1.0f));
    EXPECT_TRUE(builder.EndTransform());
    // The first call closed the block, so a second one has nothing to end and is refused.
    EXPECT_FALSE(builder.EndTransform());
    // The builder's destructor frees both.
    const uint32_t live = VeGetCurrentMemoryUsage();
    {
        // This builder is destroyed with its parameter and transform blocks still open, so neither
        // object has been taken over by anyone else.
        B pending;
        ASSERT_TRUE(pending.BeginParticleSystem("s", "t"));
        ASSERT_TRUE(pending.BeginParameter("Fixed"));
        ASSERT_TRUE(pending.BeginTransform("World"));
    }
    // Equal usage before and after the scope shows that the destructor released everything the
    // inner builder allocated.
    EXPECT_EQ(VeGetCurrentMemoryUsage(), live);

    // Both paths are accepted while a system and an emitter are open, and are stored unchanged.
    EXPECT_TRUE(builder.SetTexturePath("textures"));
    EXPECT_TRUE(builder.SetObjectPath("objects"));
    EXPECT_STREQ(builder.GetTexturePath().GetText(), "textures");
    EXPECT_STREQ(builder.GetObjectPath().GetText(), "objects");
}

TEST(ParticleBuilderBaseTest, NegativeExponentIsWarnedOncePerLine)
{
    LogCapture log;
    B builder;
    // The scan supplies the position for the warning: P.zip as the source and the current line of
    // the three-line text.
    BeginParticleFileScan("P.zip", "a\nb\nc", &builder);
    VeParticleTokens::Value value = {};
    for (int i = 0; i < 3; ++i)
    {
        NextParticleToken(value);
        delete value.text;
    }
    ASSERT_TRUE(builder.BeginParticleSystem("s", "t"));
    ASSERT_TRUE(builder.BeginParameter("NonUniformRandom"));
    // Two exponents here are clearly negative, yet a single warning covers the call.
    EXPECT_TRUE(builder.SetNonUniformRandomParameterValues(kV, kV, VeVector4(-1, -2, 3, -0.000001f)));
    // This call is made on the same line, and its only negative exponent is the tiny -0.000001.
    // The total must stay at one warning.
    EXPECT_TRUE(builder.SetNonUniformRandomParameterValues(kV, kV, VeVector4(0, 3, 0.5f, -0.000001f)));
    // The scan is ended before the checks, so a failed assertion cannot leave it open for later
    // tests.
    EndParticleFileScan();
    const std::vector<velko_test::LoggedLine> lines = velko_test::Logged(log);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "Negative exponent in NonUniformRandom parameter; values are drawn uniformly");
    EXPECT_EQ(lines[0].level, VE_LOG_WARNING);
    // The warning names the scanned file, unlike the errors in the block table, which name the
    // builder's own source file.
    EXPECT_EQ(lines[0].source, "P.zip");
    EXPECT_EQ(lines[0].line, 3);
    // The exponents of the latest call are stored as given, so the warning does not clamp or
    // replace a negative value.
    EXPECT_EQ(builder.GetPendingParameter()->GetExponent(), VeVector4(0, 3, 0.5f, -0.000001f));
}
