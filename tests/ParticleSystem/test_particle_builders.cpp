// The emitter, shape and action builders called directly inside an open
// particle-file context: what each line sets, and what each refusal says.

#include "particle_file_support.h"

#include <functional>
#include <memory>

#include "ParticleSystem/VeActionBuilder.h"
#include "ParticleSystem/VeDomain.h"
#include "ParticleSystem/VeDomainBuilder.h"
#include "ParticleSystem/VeDomainEmitter.h"
#include "ParticleSystem/VeEmitterBuilder.h"
#include "ParticleSystem/VeParticleActions.h"
#include "ParticleSystem/VeTransform.h"
#include "foundation/VeMemory.h"
#include "scene/VeKeyframeCurve.h"
#include "tests/ParticleSystem/particle_records.h"

namespace {

using velko_test::Logged;
using velko_test::LoggedLine;
using velko_test::NewFixedParameter;
typedef VeParticleSimulator S;

// A particle-file context on line 4 of "B.zip".
class ParticleBuilderTest : public ::testing::Test
{
protected:
    // The scan opens with no builder, because these tests call the emitter, shape and action
    // builders themselves and leave the parser out. The context is still needed: the action
    // refusals take their source and line from it.
    void SetUp() override
    {
        BeginParticleFileScan("B.zip", "Velko Particle Editor Project 1.0\n\n\n\n", nullptr);
        for (int i = 0; i < 3; ++i)
            CountParticleFileLine();
    }
    // Runs even when an ASSERT has ended the test body early, so an open context does not leak
    // into the next test.
    void TearDown() override { EndParticleFileScan(); }
    // The one line logged since the last call (empty message for none).
    LoggedLine Take()
    {
        // Reads the capture and empties it, so a refusal has to be followed by a Take before the
        // next line is tried. Otherwise two messages pile up and the size check fails. That check
        // does not stop the test: the first of several lines is still returned.
        std::vector<LoggedLine> lines = Logged(log);
        log.lines.clear();
        EXPECT_LE(lines.size(), 1u);
        return lines.empty() ? LoggedLine{"", 0, 0, ""} : lines[0];
    }
    LogCapture log;
};

// One row of a table test: the trace name, the expected answer of the builder call and the exact
// message it logs. A refusal can be silent, so the answer and the message are checked apart.
struct Case
{
    const char* name;
    bool accepted;
    const char* message;  // "" for none
};

}  // namespace

TEST_F(ParticleBuilderTest, EmitterLines)
{
    // The builder creates the emitter but does not delete it, so the test takes ownership at once.
    // The cast down to VeDomainEmitter fits type 4 only because that type builds the shape
    // emitter, as the refusal texts below confirm.
    std::unique_ptr<VeEmitterBuilder> builder(CreateEmitterBuilder(4));
    ASSERT_TRUE(builder);
    std::unique_ptr<VeDomainEmitter> emitter(static_cast<VeDomainEmitter*>(builder->GetEmitter()));
    VeParameter* color = NewFixedParameter(1);
    // Kept in a variable because its row is refused and the test has to delete it afterwards. The
    // parameters created inside accepted rows pass to the emitter and must not be deleted here.
    VeParameter* emission = NewFixedParameter(5);
    // Rows run from top to bottom on the same emitter, so their order matters: "Color again" needs
    // the first Color in place, and the refused 200.0 comes after the accepted 200 to show that it
    // changes nothing. The C++ argument type picks the overload, so the type decides as much as
    // the name. The text value is wrapped in VeString because a bare literal would convert to bool
    // first. Names match in any letter case, as "enabled" and "COLOR" show.
    const struct
    {
        Case c;
        std::function<bool()> line;
    } lines[] = {
        {{"MaxParticles 200", true, ""}, [&] { return builder->SetProperty("MaxParticles", (int32_t)200); }},
        {{"MaxParticles 200.0", false, "Unknown shape emitter parameter: MaxParticles"},
         [&] { return builder->SetProperty("MaxParticles", 200.0f); }},
        {{"Enabled false", true, ""}, [&] { return builder->SetProperty("enabled", false); }},
        {{"Enabled 0", false, "Unknown shape emitter parameter: Enabled"},
         [&] { return builder->SetProperty("Enabled", (int32_t)0); }},
        {{"a text value", false, "Unknown shape emitter parameter: Color"},
         [&] { return builder->SetProperty("Color", VeString("red")); }},
        {{"Color", true, ""}, [&] { return builder->SetParameter("Color", color); }},
        {{"Color again", true, ""}, [&] { return builder->SetParameter("COLOR", NewFixedParameter(2)); }},
        {{"Velocity", true, ""}, [&] { return builder->SetParameter("Velocity", NewFixedParameter(0, 3)); }},
        {{"Emission", false, "Unknown shape emitter parameter: Emission"},
         [&] { return builder->SetParameter("Emission", emission); }},
        {{"EmissionRate", true, ""}, [&] { return builder->SetParameter("EmissionRate", NewFixedParameter(40)); }},
        {{"AddEmitterVelocity", true, ""},
         [&] { return builder->SetParameter("AddEmitterVelocity", NewFixedParameter(0.5f)); }},
    };
    for (const auto& l : lines)
    {
        SCOPED_TRACE(l.c.name);
        // The stored call runs here, not when the table is built, so what it logs is there for the
        // Take that follows.
        EXPECT_EQ(l.line(), l.c.accepted);
        const LoggedLine logged = Take();
        EXPECT_EQ(logged.message, l.c.message);
        // An empty message means nothing was logged, and then the level and source of the
        // placeholder line say nothing worth checking.
        if (*l.c.message)
        {
            EXPECT_EQ(logged.level, VE_LOG_ERROR);
            EXPECT_EQ(logged.source, "ParticleSystem/VeEmitterBuilder.cpp") << "the builder's own location";
        }
    }
    delete emission;  // refused: still the caller's
    // Still 200 from the integer row: the refused float row left it alone. In the same way the
    // emitter is disabled by the bool row, not by the refused integer 0.
    EXPECT_EQ(emitter->GetMaxParticles(), 200);
    EXPECT_FALSE(emitter->IsEnabled());
    EXPECT_TRUE(emitter->GetAttributes().IsEnabled(S::COLOR));
    EXPECT_EQ(emitter->GetAttributes().Get(S::COLOR)->GetScalar(0), 2.0f) << "the second replaced the first";
    EXPECT_TRUE(emitter->GetAttributes().IsEnabled(S::VELOCITY));
    EXPECT_EQ(emitter->GetAttributes().Get(S::VELOCITY)->GetValue().y, 3.0f);
    EXPECT_EQ(emitter->GetEmissionRate()->GetScalar(0), 40.0f);
    // A single AddEmitterVelocity line has two effects: it turns the flag on and stores its
    // parameter as the scale, here 0.5.
    EXPECT_TRUE(emitter->GetAddEmitterVelocity());
    EXPECT_EQ(emitter->GetEmitterVelocityScale()->GetScalar(0), 0.5f);

    // The transform is copied, its curve shared.
    VeKeyframeCurve* curve = new VeKeyframeCurve(VeAnimationCurve::MATRIX);
    VeMatrix4 key;
    key.MakeTranslation(0, 5, 0);
    // The key is stored through the raw pointer before the counted pointer takes the curve over.
    // From then on the reference count governs the curve's life, so the test does not delete it.
    curve->AddKey(0.0f, &key);
    const VeCountedPtr<VeAnimationCurve> path(curve);
    VeTransform transform(VeTransform::World, VeVector3(1, 2, 3), VeVector3(0, 0, 0), VeVector3(1, 1, 1),
                          VeVector3(0, 0, 0));
    // Giving the World transform a path is what makes its kind Animation, which the copy is later
    // expected to report. The update that follows evaluates the path at time 0, so the two
    // matrices are compared after the curve has been applied.
    ASSERT_TRUE(transform.SetAnimation(path, 0.5));
    transform.Update(0.0);
    // Read after SetAnimation, so the reference held by the local transform is already counted.
    // The rise by exactly one then belongs to the emitter's copy alone.
    const int32_t count = path.GetCount();
    EXPECT_TRUE(builder->SetTransform(transform));
    EXPECT_EQ(path.GetCount(), count + 1);
    EXPECT_EQ(emitter->GetTransform().GetKind(), VeTransform::Animation);
    EXPECT_EQ(emitter->GetTransform().GetMatrix(), transform.GetMatrix());
    EXPECT_EQ(emitter->GetTransform().GetTimeOffset(), 0.5);

    // The domain is replaced (the first deleted: fewer live bytes) and owned.
    EXPECT_TRUE(builder->SetDomain(new VeBoxDomain));
    VePlaneDomain* plane = new VePlaneDomain;
    // Measured after the plane is allocated and before the box is released. Taken any earlier, the
    // plane's own bytes would be part of the difference and could hide the drop that shows the box
    // was deleted.
    const uint32_t live = VeGetCurrentMemoryUsage();
    EXPECT_TRUE(builder->SetDomain(plane));
    EXPECT_LT(VeGetCurrentMemoryUsage(), live);
    EXPECT_EQ(emitter->GetDomain(), plane);

    // The builder goes, the emitter stays.
    builder.reset();
    // Reads the emitter once its builder is gone, which would fail if the builder had deleted it.
    // The count is 0 because nothing has run the emitter.
    EXPECT_EQ(emitter->GetEmittedCount(), 0);

    // Type numbers without a builder give a null pointer and one logged line apiece, so a caller
    // has to test the result before using it.
    for (int32_t type : {5, 6, 0})
    {
        EXPECT_EQ(CreateEmitterBuilder(type), nullptr);
        EXPECT_EQ(Take().message, "Unsupported emitter type");
    }
}

TEST_F(ParticleBuilderTest, ShapeLines)
{
    const struct
    {
        // The words are written in mixed letter case on purpose: "box" and "PLANE" have to find
        // their builders just as "Ellipsoid" does.
        const char* word;
        int32_t kind;
        // Null for the torus, which takes no vector lines. Its refusal of a vector is therefore
        // silent, while the other five shapes name the parameter they do not know.
        const char* vectorName;   // accepted
        const char* message;      // for an unknown vector name ("" when refused silently)
        const char* floatName;    // accepted, or null when floats are refused silently
    } shapes[] = {
        {"Ellipsoid", 0, "Dim", "Invalid ellipsoid shape parameter: Radius", nullptr},
        {"box", 1, "Center", "Invalid box shape parameter: Radius", nullptr},
        {"Cylinder", 2, "Axis", "Invalid cylinder shape parameter: Radius", "Length"},
        {"PLANE", 3, "Normal", "Invalid plane shape parameter: Radius", nullptr},
        {"Triangle", 4, "Point3", "Invalid triangle shape parameter: Radius", nullptr},
        {"Torus", 5, nullptr, "", "Radius1"},
    };
    for (const auto& s : shapes)
    {
        SCOPED_TRACE(s.word);
        std::unique_ptr<VeDomainBuilder> builder(CreateDomainBuilder(s.word));
        ASSERT_TRUE(builder);
        // As with emitters, the caller owns the domain from here on. The builder keeps using it
        // for the property lines, so the domain has to outlive the last SetProperty call.
        std::unique_ptr<VeDomain> domain(builder->GetDomain());
        EXPECT_EQ(domain->GetKind(), s.kind);
        // The state before any line is read: not inverted, not degenerate and with identity
        // matrices, so a shape block that leaves these lines out gets a plain shape.
        EXPECT_FALSE(domain->GetInvert() || domain->IsDegenerate());
        EXPECT_TRUE(domain->GetWorld().IsIdentity() && domain->GetInverse().IsIdentity());
        if (s.vectorName)
        {
            EXPECT_TRUE(builder->SetProperty(s.vectorName, VeVector3(1, 2, 3)));
        }
        // Radius is refused here for the cylinder too, although it accepts a float of that name
        // further down. The value type selects the set of names that is searched.
        EXPECT_FALSE(builder->SetProperty("Radius", VeVector3(1, 2, 3)));
        EXPECT_EQ(Take().message, s.message);
        if (s.floatName)
            EXPECT_TRUE(builder->SetProperty(s.floatName, 2.0f));
        else
        {
            EXPECT_FALSE(builder->SetProperty("Radius", 2.0f));
            EXPECT_EQ(Take().message, "") << "a float line refused silently";
        }
        // Invert is the one bool name tried that every shape takes. An unknown bool is refused
        // with a text that names no shape, and with the builder's source file instead of the
        // archive name.
        EXPECT_TRUE(builder->SetProperty("Invert", true));
        EXPECT_TRUE(domain->GetInvert());
        EXPECT_FALSE(builder->SetProperty("Inverse", true));
        const LoggedLine logged = Take();
        EXPECT_EQ(logged.message, "Invalid shape parameter: Inverse");
        EXPECT_EQ(logged.source, "ParticleSystem/VeDomainBuilder.cpp");
        // The builder goes, the domain stays.
        builder.reset();
        EXPECT_EQ(domain->GetKind(), s.kind);
    }
    // An unknown shape word gives null without a log line, unlike unknown emitter types and action
    // words, which are reported.
    EXPECT_EQ(CreateDomainBuilder("Sphere"), nullptr);
    EXPECT_EQ(Take().message, "");

    // Cylinder values and their derived values.
    {
        VeCylinderDomainBuilder builder;
        std::unique_ptr<VeCylinderDomain> cylinder(static_cast<VeCylinderDomain*>(builder.GetDomain()));
        // Length is the full length, so 4 is stored as a half length of 2. Radius 3 also refreshes
        // its square, 9, and the squared bounding radius becomes 2 * 2 + 3 * 3 = 13.
        EXPECT_TRUE(builder.SetProperty("Length", 4.0f));
        EXPECT_TRUE(builder.SetProperty("Radius", 3.0f));
        // A zero vector has no direction to normalise, so the cylinder falls back to the x axis.
        EXPECT_TRUE(builder.SetProperty("Axis", VeVector3(0, 0, 0)));
        EXPECT_EQ(cylinder->GetHalfLength(), 2.0f);
        EXPECT_EQ(cylinder->GetRadius(), 3.0f);
        EXPECT_EQ(cylinder->GetRadiusSquared(), 9.0f);
        EXPECT_EQ(cylinder->GetAxis(), VeVector3(1, 0, 0));
        EXPECT_FLOAT_EQ(cylinder->GetBoundingRadiusSquared(), 4 + 9) << "refreshed";
        EXPECT_FALSE(builder.SetProperty("Width", 1.0f));
        EXPECT_EQ(Take().message, "Invalid cylinder shape parameter: Width");
    }
    // Box Dim refreshes the faces: the same point inside, then outside.
    {
        VeBoxDomainBuilder builder;
        std::unique_ptr<VeDomain> box(builder.GetDomain());
        // The points fit Dim as full widths about the origin. A width of 4 reaches x = 2 and holds
        // 1.5, while a width of 1 ends at 0.5 and leaves it out. The last point, 0.4, 0.9, 1.4,
        // lies just inside the halves 0.5, 1 and 1.5.
        EXPECT_TRUE(builder.SetProperty("Dim", VeVector3(4, 4, 4)));
        EXPECT_TRUE(box->Intersect(VeVector3(1.5f, 0, 0), nullptr, nullptr));
        EXPECT_TRUE(builder.SetProperty("Dim", VeVector3(1, 2, 3)));
        EXPECT_FALSE(box->Intersect(VeVector3(1.5f, 0, 0), nullptr, nullptr));
        EXPECT_TRUE(box->Intersect(VeVector3(0.4f, 0.9f, 1.4f), nullptr, nullptr));
    }
    // The torus flag follows Radius2 and Radius3, with the radii held then.
    {
        VeTorusDomainBuilder builder;
        std::unique_ptr<VeDomain> torus(builder.GetDomain());
        // Radius1 is stored without recomputing the flag, so the order of the lines counts. With
        // Radius1 at 0, setting Radius2 raises the flag. Changing Radius1 to 2 leaves it raised,
        // and only Radius3 computes it again, now from 2, 1 and 0.5, and clears it. A negative
        // Radius2 raises it once more.
        EXPECT_TRUE(builder.SetProperty("Radius1", 0.0f));
        EXPECT_FALSE(torus->IsDegenerate()) << "Radius1 leaves the flag";
        EXPECT_TRUE(builder.SetProperty("Radius2", 1.0f));
        EXPECT_TRUE(torus->IsDegenerate());
        EXPECT_TRUE(builder.SetProperty("Radius1", 2.0f));
        EXPECT_TRUE(torus->IsDegenerate()) << "as computed when Radius2 was set";
        EXPECT_TRUE(builder.SetProperty("Radius3", 0.5f));
        EXPECT_FALSE(torus->IsDegenerate());
        EXPECT_TRUE(builder.SetProperty("Radius2", -1.0f));
        EXPECT_TRUE(torus->IsDegenerate());
        EXPECT_FALSE(builder.SetProperty("Radius4", 1.0f));
        EXPECT_EQ(Take().message, "Invalid torus shape parameter: Radius4");
        EXPECT_FALSE(builder.SetProperty("Center", VeVector3(0, 0, 0)));
        EXPECT_EQ(Take().message, "");
    }
}

TEST_F(ParticleBuilderTest, ActionLines)
{
    const char* const words[] = {"ConstAccel", "wander", "DAMPING", "AttribAnim"};
    // Paired with the words by index: "DAMPING" is the third word and has kind 11. A new action
    // needs an entry in both arrays and a higher loop bound.
    const int32_t kinds[] = {7, 8, 11, 13};
    for (int k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(words[k]);
        std::unique_ptr<VeActionBuilder> builder(CreateActionBuilder(words[k]));
        ASSERT_TRUE(builder);
        std::unique_ptr<VeParticleAction> action(builder->GetAction());
        EXPECT_EQ(action->GetKind(), kinds[k]);
        EXPECT_TRUE(action->IsEnabled());
        EXPECT_TRUE(builder->SetProperty("Enabled", false));
        EXPECT_FALSE(action->IsEnabled());
        EXPECT_FALSE(builder->SetProperty("Visible", true));
        EXPECT_EQ(Take().message, "") << "refused silently";
        // A local object is enough because the refusal leaves it with the caller. An action that
        // kept or deleted the pointer could not be tested this way; the same holds for the box
        // below.
        VeTransform transform;
        EXPECT_FALSE(builder->SetTransform(&transform));
        LoggedLine logged = Take();
        EXPECT_EQ(logged.message, "Action doesn't expect a transform");
        EXPECT_EQ(logged.source, "B.zip");
        EXPECT_EQ(logged.line, 4);
        VeBoxDomain shape;
        EXPECT_FALSE(builder->SetShape(&shape));
        EXPECT_EQ(Take().message, "Action doesn't expect a shape");
        EXPECT_FALSE(builder->SetProperty("Name", VeString("x")));
        EXPECT_EQ(Take().message, "Invalid action parameter: Name");
        builder.reset();
        EXPECT_EQ(action->GetKind(), kinds[k]) << "the builder does not delete its action";
    }

    // The wording of a refusal depends on what was wrong. A value type the action has no lines for
    // gives "Invalid action parameter", as with a plain number for Accel. A type it does take,
    // under an unknown name, gives a text with the action's own word, as with Drag for Damping.
    const struct
    {
        Case c;
        const char* word;
        std::function<bool(VeActionBuilder&)> line;
    } lines[] = {
        {{"Accel parameter", true, ""}, "ConstAccel",
         [](VeActionBuilder& b) { return b.SetParameter("Accel", NewFixedParameter(0, -9.8f, 0)); }},
        {{"Accel 9.8", false, "Invalid action parameter: Accel"}, "ConstAccel",
         [](VeActionBuilder& b) { return b.SetProperty("Accel", 9.8f); }},
        {{"Magnitude parameter", true, ""}, "Wander",
         [](VeActionBuilder& b) { return b.SetParameter("Magnitude", NewFixedParameter(2)); }},
        {{"Coefficient 2", true, ""}, "Damping", [](VeActionBuilder& b) { return b.SetProperty("Coefficient", 2); }},
        {{"Threshold 0.5", true, ""}, "Damping",
         [](VeActionBuilder& b) { return b.SetProperty("Threshold", 0.5f); }},
        {{"Drag 3", false, "Invalid Damping action parameter: Drag"}, "Damping",
         [](VeActionBuilder& b) { return b.SetProperty("Drag", 3); }},
        {{"AttribAnim Velocity", true, ""}, "AttribAnim",
         [](VeActionBuilder& b) { return b.SetParameter("Velocity", NewFixedParameter(1, 2, 3)); }},
    };
    for (const auto& l : lines)
    {
        SCOPED_TRACE(l.c.name);
        std::unique_ptr<VeActionBuilder> builder(CreateActionBuilder(l.word));
        // Taken before the line runs, so the action is freed whether the line is accepted or
        // refused.
        std::unique_ptr<VeParticleAction> action(builder->GetAction());
        EXPECT_EQ(l.line(*builder), l.c.accepted);
        const LoggedLine logged = Take();
        EXPECT_EQ(logged.message, l.c.message);
        if (*l.c.message)
        {
            EXPECT_EQ(logged.source, "B.zip");
        }
        // The accepted flag matters because one ConstAccel row is refused, and its action was not
        // given the acceleration checked here.
        if (action->GetKind() == VeParticleAction::CONST_ACCEL && l.c.accepted)
        {
            float a[3];
            static_cast<VeConstAccelAction*>(action.get())->GetAccel()->GetVector3(a, 0);
            EXPECT_EQ(a[1], -9.8f);
        }
        if (action->GetKind() == VeParticleAction::ATTRIB_ANIM)
        {
            const VeParticleAttributeParameters& entries = static_cast<VeAttribAnimAction*>(action.get())->GetEntries();
            // The line's name selects the attribute slot: Velocity enables and fills the VELOCITY
            // entry.
            EXPECT_TRUE(entries.IsEnabled(S::VELOCITY));
            EXPECT_EQ(entries.Get(S::VELOCITY)->GetValue().z, 3.0f);
        }
    }

    // Refused parameters stay the caller's.
    const struct
    {
        const char* word;
        const char* name;
        const char* message;
    } refusals[] = {
        {"Damping", "Coefficient", "Invalid action parameter: Coefficient"},
        {"ConstAccel", "Accelerate", "Invalid ConstAccel action parameter: Accelerate"},
        {"Wander", "Accel", "Invalid Wander action parameter: Accel"},
        {"AttribAnim", "Position", "Invalid AttribAnim action parameter: Position"},
    };
    for (const auto& r : refusals)
    {
        SCOPED_TRACE(r.message);
        std::unique_ptr<VeActionBuilder> builder(CreateActionBuilder(r.word));
        std::unique_ptr<VeParticleAction> action(builder->GetAction());
        // Held by the test and only lent to the builder. This fits refused rows alone: an accepted
        // parameter would belong to the action as well and be deleted twice.
        std::unique_ptr<VeParameter> parameter(NewFixedParameter(1));
        EXPECT_FALSE(builder->SetParameter(r.name, parameter.get()));
        EXPECT_EQ(Take().message, r.message);
    }

    // Damping keeps its defaults without lines; integers become floats.
    {
        VeDampingActionBuilder builder;
        std::unique_ptr<VeDampingAction> damping(static_cast<VeDampingAction*>(builder.GetAction()));
        EXPECT_EQ(damping->GetCoefficient(), 5.0f);
        EXPECT_EQ(damping->GetThreshold(), 10.0f);
        // The integer 2 must arrive as 2.0, since a file may write the number without a decimal
        // point. The lower-case name has to match as well.
        EXPECT_TRUE(builder.SetProperty("coefficient", (int32_t)2));
        EXPECT_TRUE(builder.SetProperty("Threshold", 0.5f));
        EXPECT_EQ(damping->GetCoefficient(), 2.0f);
        EXPECT_EQ(damping->GetThreshold(), 0.5f);
    }

    EXPECT_EQ(CreateActionBuilder("Gravity"), nullptr);
    const LoggedLine logged = Take();
    EXPECT_EQ(logged.message, "Unsupported particle action type: Gravity");
    EXPECT_EQ(logged.source, "B.zip");
    EXPECT_EQ(logged.line, 4);
}
