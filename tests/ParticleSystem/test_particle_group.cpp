// The particle builder over whole particle files, particle groups, and
// particle archives written as zip files by the test (and one by Python's
// zipfile), loaded into groups directly and through the object manager.

#include "particle_file_support.h"
#include "particle_system_support.h"
#include "billboard_effect.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EffectManager/VeEffectManager.h"
#include "ParticleSystem/VeCPUBillboardParticleSimulator.h"
#include "ParticleSystem/VeParticleBufferManager.h"
#include "ParticleSystem/VeParticleBuilder.h"
#include "ParticleSystem/VeParticleGroup.h"
#include "ParticleSystem/VeParticleRenderer.h"
#include "ParticleSystem/VeParticleSimulator.h"
#include "ParticleSystem/VeParticleSystem.h"
#include "ParticleSystem/VeTransform.h"
#include "foundation/VeMemory.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"
#include "scene/VeKeyframeCurve.h"
#include "scene/VeObjectManager.h"
#include "scene/VeObjectUpdateHandler.h"
#include "tests/fixtures/AnimSetBuilder.h"
#include "tests/fixtures/ParticleArchiveBuilder.h"
#include "tests/scene/model_fixture.h"
#include "tests/fixtures/ZipBuilder.h"

namespace
{

using velko_test::RecordingRenderer;
using velko_test::RecordingSimulator;
using velko_test::WriteBytes;
using velko_test::ZipBuilder;

using Archive = velko_test::ParticleArchiveBuilder;
const std::string kHeader = Archive::kHeader;

// The caller gets the sole reference to a fresh curve. Its two keys at 0 and 1 hold the same
// value, so the curve is constant and a test result can't depend on the time at which it is
// sampled.
VeCountedPtr<VeAnimationCurve> Curve(VeAnimationCurve::DataType type)
{
    VeKeyframeCurve* curve = new VeKeyframeCurve(type);
    // Sized for the widest type used here, MATRIX, for which these sixteen floats are the
    // identity. A FLOAT curve needs just the leading 1.0 and a VECTOR4 curve the first four
    // floats.
    float value[16] = {1.0f, 0, 0, 0, 0, 1.0f, 0, 0, 0, 0, 1.0f, 0, 0, 0, 0, 1.0f};
    curve->AddKey(0.0f, value);
    curve->AddKey(1.0f, value);
    return VeCountedPtr<VeAnimationCurve>(curve);
}

// Curves named as the builder looks them up, with two of the wrong type.
VeCountedPtr<VeAnimationSet> FireCurves()
{
    // The names follow a fixed pattern: system, then the emitter or action if there is one, then
    // parameter, channel number and a suffix for the kind of parameter. Transforms have no channel
    // number. Colour has channels 0 to 2 and no 3, which the "channel missing" case relies on, so
    // adding a Fire.Color.3 curve would break that case.
    VeCountedPtr<VeAnimationSet> set(new VeAnimationSet());
    for (const char* name : {"Fire.Color.0.effectParam", "Fire.Color.1.effectParam", "Fire.Color.2.effectParam",
                             "Fire.Spray.Size.0.emitterParam", "Fire.Fall.Accel.0.actionParam"})
        set->AddCurve(name, Curve(VeAnimationCurve::FLOAT));
    // Found by name but holding vectors where a channel needs single floats, so the lookup
    // succeeds and the type check has to refuse it. Bad.transform below does the same for a
    // transform, which needs a MATRIX curve.
    set->AddCurve("Fire.Wrong.0.effectParam", Curve(VeAnimationCurve::VECTOR4));
    for (const char* name : {"Fire.transform", "Fire.Spray.transform"})
        set->AddCurve(name, Curve(VeAnimationCurve::MATRIX));
    set->AddCurve("Bad.transform", Curve(VeAnimationCurve::FLOAT));
    return set;
}

// Parses text into a new group named "G".
std::unique_ptr<VeParticleGroup> Build(const std::string& text, VeCountedPtr<VeAnimationSet> set, int* result)
{
    // The builder gets a plain pointer to the group, while the unique_ptr keeps ownership
    // throughout. The group is returned even when the parse fails, so that callers can check which
    // systems it had already taken.
    std::unique_ptr<VeParticleGroup> group(new VeParticleGroup("G"));
    // An empty map, so no system gets a texture from it. Tests that need textures go through
    // archives instead.
    VeParticleTextureMap map;
    {
        // The inner scope destroys the builder before the group is handed back, so whatever a
        // stopped parse left inside the builder is released by then. The memory test below depends
        // on this.
        VeParticleBuilder builder(group.get(), set, map, nullptr);
        // The scan must be begun before the parse and ended after it. The end call runs whatever
        // the result, so a failed parse doesn't leave its scan open for the next case.
        BeginParticleFileScan("P.zip", VeString(text.c_str()), &builder);
        *result = ParseParticleFile();
        EndParticleFileScan();
    }
    return group;
}

// Writes a key-framed parameter block. KeyFrame("Size", 1) gives "Size Param KeyFrame",
// "KeyFrameChannel 0 0", "EndKeyFrameChannel" and "EndParam", one per line. With three channels,
// the second number of the channel lines runs 0, 7, 14. The block holds no key values, so those
// have to come from the animation set.
std::string KeyFrame(const std::string& line, int channels)
{
    std::string text = line + " Param KeyFrame\n";
    for (int i = 0; i < channels; ++i)
        text += "KeyFrameChannel 0 " + std::to_string(i * 7) + "\nEndKeyFrameChannel\n";
    return text + "EndParam\n";
}

}  // namespace

TEST(ParticleFileBuilderTest, ParticleFileSnippets)
{
    // Opens an emitter without closing it, so each case that uses it has to add its own
    // EndEmitter.
    const std::string spray = "Emitter Shape Spray\n";
    const struct
    {
        const char* name;
        std::string body;  // system blocks after the header
        // When false, the builder gets a null set instead of FireCurves(), which separates "no set
        // at all" from "the set lacks this curve".
        bool withSet;
        // 0 for a parse that ran to its end and 1 for one that stopped. A value that is out of
        // range or of the wrong type is logged but still gives 0, and the system is kept. An
        // unknown type, emitter or shape, or a curve that can't be used, gives 1.
        int result;
        const char* message;  // empty: none expected at ERROR
        // The number of systems in the group after the parse, including a failed one. A system
        // that fails part way is not added, but those completed before it stay, which is why the
        // duplicate case expects 1.
        uint32_t systems;
    } cases[] = {
        {"lower-case type", Archive::System("Fire", "MaxParticles 10\n", "billboard"), true, 1,
         "Invalid ParticleSystem type: billboard", 0},
        {"point sprites", Archive::System("Fire", "MaxParticles 10\n", "PointSprite"), true, 1,
         "PointSprite particle systems not supported yet", 0},
        {"integer maximum", Archive::System("Fire", "MaxParticles 5000\n"), true, 0, "", 1},
        {"float maximum", Archive::System("Fire", "MaxParticles 5000.0\n"), true, 0,
         "Invalid particle system parameter: MaxParticles", 1},
        {"skip 0", Archive::System("Fire", "SimulationSkip 0\n"), true, 0, "Invalid particle system parameter: SimulationSkip",
         1},
        {"skip 17", Archive::System("Fire", "SimulationSkip 17\n"), true, 0,
         "Invalid particle system parameter: SimulationSkip", 1},
        {"box skip 0", Archive::System("Fire", "BoundingBoxSkip 0\n"), true, 0,
         "Invalid particle system parameter: BoundingBoxSkip", 1},
        {"negative maximum", Archive::System("Fire", "MaxParticles -1\n"), true, 0,
         "Invalid particle system parameter: MaxParticles", 1},
        // The curves load; the renderer, with no effect, then refuses it.
        {"key-framed colour", Archive::System("Fire", "EffectParam " + KeyFrame("Color", 3)), true, 1,
         "Error adding effect parameter: Color", 0},
        {"key-framed colour, no set", Archive::System("Fire", "EffectParam " + KeyFrame("Color", 3)), false, 1,
         "Adding animation curves to particle builder with no animation set.  This is probably a bug.", 0},
        {"channel missing", Archive::System("Fire", "EffectParam " + KeyFrame("Color", 4)), true, 1,
         "Error loading animation curve Fire.Color.3.effectParam", 0},
        {"channel of vectors", Archive::System("Fire", "EffectParam " + KeyFrame("Wrong", 1)), true, 1,
         "Error loading animation curve Fire.Wrong.0.effectParam", 0},
        {"system animation", Archive::System("Fire", "Transform Animation\nAnimation \"a\" 1.5\nEndTransform\n"), true, 0, "",
         1},
        {"emitter animation",
         Archive::System("Fire", spray + "Transform Animation\nAnimation \"a\" 0\nEndTransform\nEndEmitter\n"), true, 0, "",
         1},
        {"animation, no set", Archive::System("Fire", "Transform Animation\nAnimation \"a\" 0\nEndTransform\n"), false, 1,
         "Missing animation curve for transform", 0},
        {"animation missing", Archive::System("Cold", "Transform Animation\nAnimation \"a\" 0\nEndTransform\n"), true, 1,
         "Error loading curve: Cold.transform", 0},
        {"animation of floats", Archive::System("Bad", "Transform Animation\nAnimation \"a\" 0\nEndTransform\n"), true, 1,
         "Error loading curve: Bad.transform", 0},
        {"collision emitter", Archive::System("Fire", "Emitter Collision C\nEndEmitter\n"), true, 1, "Unsupported emitter type",
         0},
        {"tail emitter", Archive::System("Fire", "Emitter Tail T\nEndEmitter\n"), true, 1, "Unsupported emitter type", 0},
        {"box emitter", Archive::System("Fire", "Emitter Box B\nEndEmitter\n"), true, 1, "Unknown emitter type: Box", 0},
        {"shape emitter with a box",
         Archive::System("Fire", spray + "Shape Box\nDim 1 2 3 4\nEndShape\n" + KeyFrame("Size", 1) + "EndEmitter\n"), true,
         0, "", 1},
        {"unknown shape", Archive::System("Fire", spray + "Shape Blob\nDim 1 2 3\nEndShape\nEndEmitter\n"), true, 1,
         "Unknown shape type: Blob", 0},
        {"gravity action", Archive::System("Fire", "Action Gravity Fall\nEndAction\n"), true, 1,
         "Error adding Gravity action: Fall", 0},
        {"key-framed acceleration",
         Archive::System("Fire", "Action ConstAccel Fall\n" + KeyFrame("Accel", 1) + "EndAction\n"), true, 0, "", 1},
        {"two systems of one name", Archive::System("Fire", "MaxParticles 1\n") + Archive::System("Fire", "MaxParticles 2\n"), true, 1,
         "Trying to add duplicate particle system Fire to particle group G", 1},
    };
    for (const auto& c : cases)
    {
        // Names the case in a failure message, since the expectations below are shared by the
        // whole table.
        SCOPED_TRACE(c.name);
        LogCapture log;
        // Starts at a value that no case expects, so a result that was never written can't pass
        // for a success.
        int result = -1;
        std::unique_ptr<VeParticleGroup> group =
            Build(kHeader + c.body, c.withSet ? FireCurves() : VeCountedPtr<VeAnimationSet>(), &result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(group->GetNumParticleSystems(), c.systems);
        // The test is on the first character, so an empty message selects the other branch. There
        // the empty search text is meant to match any line at ERROR level, and its absence shows a
        // parse without errors.
        if (*c.message)
            EXPECT_TRUE(log.Has(c.message)) << log.lines.size();
        else
            EXPECT_FALSE(log.Has("", VE_LOG_ERROR)) << (log.lines.empty() ? "" : log.lines[0].first);
    }
}

// Fire carries valid values and Ice refused ones, in one file. This shows that the accepted values
// arrive at the simulator and that the refusals in the second system neither stop the parse nor
// touch the first system.
TEST(ParticleFileBuilderTest, SystemValuesReachTheSystem)
{
    LogCapture log;
    int result = -1;
    std::unique_ptr<VeParticleGroup> group =
        Build(kHeader + Archive::System("Fire", "MaxParticles 5000\nSimulationSkip 3\nBoundingBoxSkip 4\nWarmUp 2.5\n"
                                       "Enabled false\nEmitter Shape Spray\n" + KeyFrame("Size", 1) +
                                       "EndEmitter\n") +
                  Archive::System("Ice", "MaxParticles 5000.0\nSimulationSkip 0\nBoundingBoxSkip 0\nMaxParticles -1\n"),
              FireCurves(), &result);
    ASSERT_EQ(result, 0);
    VeParticleSystem* fire = group->GetParticleSystem("Fire");
    ASSERT_NE(fire, nullptr);
    // The same number that Recorded passes to the constructor for its hand-built systems.
    EXPECT_EQ(fire->GetType(), 2);
    EXPECT_EQ(fire->GetSimulatorPtr()->GetMaxParticles(), 5000u);
    EXPECT_EQ(fire->GetSimulatorPtr()->GetSimulationSkip(), 3u);
    EXPECT_EQ(fire->GetSimulatorPtr()->GetBoundingBoxSkip(), 4u);
    EXPECT_FLOAT_EQ(fire->GetSimulatorPtr()->GetWarmUpTime(), 2.5f);
    EXPECT_FALSE(fire->IsEnabled());
    EXPECT_EQ(fire->GetSimulatorPtr()->GetNumEmitters(), 1u);
    // The refused values leave the defaults.
    VeCPUBillboardParticleSimulator defaults(nullptr);
    VeParticleSystem* ice = group->GetParticleSystem("Ice");
    ASSERT_NE(ice, nullptr);
    // Compared with a newly made simulator rather than with literal numbers, so the test still
    // holds if the defaults are changed.
    EXPECT_EQ(ice->GetSimulatorPtr()->GetMaxParticles(), defaults.GetMaxParticles());
    EXPECT_EQ(ice->GetSimulatorPtr()->GetSimulationSkip(), defaults.GetSimulationSkip());
    EXPECT_EQ(ice->GetSimulatorPtr()->GetBoundingBoxSkip(), defaults.GetBoundingBoxSkip());
    // One line for each of Ice's four values: 5000.0, the two zeros and -1. MaxParticles appears
    // twice, and the second refusal is logged as well as the first.
    EXPECT_EQ(log.Count("Invalid particle system parameter: "), 4u);
}

// Parses that stop inside every kind of block leave nothing behind (the
// allocator's count of live bytes comes back), and the group keeps what it
// took.
TEST(ParticleFileBuilderTest, StoppedParsesLeaveNothing)
{
    // Leaves both the emitter and the shape open. A case that should stop in the emitter but
    // outside the shape has to add EndShape itself.
    const std::string spray = "Emitter Shape Spray\nShape Box\nDim 1 1 1\n";
    const struct
    {
        const char* name;
        std::string text;
        // Nonzero only where a complete system A comes before the point at which the parse stops.
        // The half-built B is never counted.
        uint32_t systems;
    } cases[] = {
        {"inside an emitter", Archive::System("A", "MaxParticles 1\n") + "ParticleSystem Billboard B\n" + spray + "EndShape\n",
         1},
        {"inside a shape", "ParticleSystem Billboard B\n" + spray, 0},
        {"inside an action", "ParticleSystem Billboard B\nAction ConstAccel Fall\n" + KeyFrame("Accel", 1), 0},
        {"inside a parameter", "ParticleSystem Billboard B\nEffectParam Size Param Fixed 1\n", 0},
        {"inside a system", "ParticleSystem Billboard B\nTransform World\nTranslation 1 2 3\nEndTransform\n", 0},
        {"at a duplicate", Archive::System("A", "MaxParticles 1\n") + Archive::System("A", "MaxParticles 1\n"), 1},
        {"at an unknown shape", "ParticleSystem Billboard B\nEmitter Shape S\nShape Blob\n", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string text = kHeader + c.text;
        // The log, the curve set and the group are all created inside the lambda, so they are gone
        // when it returns. What is left in the count afterwards is then what the parse itself
        // failed to release.
        const auto parse = [&] {
            LogCapture log;
            int result = 0;
            std::unique_ptr<VeParticleGroup> group = Build(text, FireCurves(), &result);
            EXPECT_EQ(result, 1);
            EXPECT_EQ(group->GetNumParticleSystems(), c.systems);
        };
        // The first parse makes what lives on for the process.
        parse();
        // Taken after the first run, so one-time allocations are already included. The second run
        // has to bring the count back to exactly this number; a single byte more or less fails.
        const uint32_t before = VeGetCurrentMemoryUsage();
        parse();
        EXPECT_EQ(VeGetCurrentMemoryUsage(), before) << "bytes left behind";
    }
}

namespace
{

// A system of recording parts whose box and draw result are chosen.
VeParticleSystem* Recorded(const char* name, bool drawResult = true)
{
    // Adds a chosen return value to the recording renderer, so a test can make one system's draw
    // fail and still see that it was called.
    class Renderer : public RecordingRenderer
    {
    public:
        explicit Renderer(bool result) : result(result) {}
        using RecordingRenderer::Draw;
        // Records the call through the base class first, so a draw that is told to fail still
        // appears in the list that RendererDraws counts. The using line above keeps the base's
        // other Draw overloads visible, which this override would otherwise hide.
        bool Draw(VeGPUVertexBufferPtr vb, uint32_t count) override
        {
            RecordingRenderer::Draw(vb, count);
            return result;
        }
        bool result;
    };
    // Both parts are handed to the new system and nothing here deletes them afterwards. The caller
    // in turn has to pass the system to a group or hold it in a smart pointer.
    RecordingSimulator* simulator = new RecordingSimulator();
    simulator->SetReady(true);
    return new VeParticleSystem(name, 2, simulator, new Renderer(drawResult));
}

// The cast is unchecked, so this may be called only for systems whose renderer derives from
// RecordingRenderer, such as those made by Recorded.
int RendererDraws(VeParticleSystem* system)
{
    return (int)static_cast<RecordingRenderer*>(system->GetRendererPtr())->draws.size();
}

// The group's slot order, from the map's rule: h = h * 5 + byte, capacity 8.
std::vector<std::string> SlotOrder(const std::vector<std::string>& names)
{
    // An empty string marks a free slot, so the names must not be empty. There is no growth: with
    // more than eight names, the probe loop below would never find a free slot and never end.
    std::vector<std::string> slots(8);
    for (const std::string& name : names)
    {
        uint32_t h = 0;
        // Each byte is widened with its sign, so one of 0x80 or above is added as a negative
        // number modulo 2^32. For plain ASCII names, like those in these tests, this makes no
        // difference.
        for (char c : name)
            h = h * 5u + (uint32_t)(int32_t)(int8_t)c;
        // The low three bits pick the home slot. "a" is 97 and goes to slot 1, "b" is 98 and goes
        // to slot 2, "h" is 104 and goes to slot 0.
        uint32_t slot = h & 7u;
        // The step 2h + 1 is odd and so shares no factor with 8, which makes the probe visit all
        // eight slots before it repeats. "Sparks" hashes to 345000, whose home is slot 0. With
        // "h", "a" and "b" in place its step is 1 modulo 8, so it passes slots 0, 1 and 2 and
        // lands in slot 3.
        while (!slots[slot].empty())
            slot = (slot + 2u * h + 1u) & 7u;
        slots[slot] = name;
    }
    std::vector<std::string> order;
    // Free slots are skipped, so the result is dense and its positions can be compared directly
    // with the group's indices.
    for (const std::string& s : slots)
        if (!s.empty())
            order.push_back(s);
    return order;
}

}  // namespace

TEST(ParticleGroupTest, SystemsByNameAndIndex)
{
    LogCapture log;
    VeParticleGroup group("G");
    // The names are picked so that the index order differs from the order of adding and includes a
    // collision. The expected order is h, a, b, Sparks.
    const std::vector<std::string> names = {"a", "b", "h", "Sparks"};
    for (size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(group.AddParticleSystem(Recorded(names[i].c_str())));
    // A refused system stays with the caller, so the twin is kept in a unique_ptr that deletes it.
    // The systems that were accepted belong to the group and must not be deleted here.
    std::unique_ptr<VeParticleSystem> twin(Recorded("b"));
    EXPECT_FALSE(group.AddParticleSystem(twin.get()));
    // Added after the refusal, to show that a rejected duplicate leaves the group able to take
    // more systems.
    ASSERT_TRUE(group.AddParticleSystem(Recorded(names[3].c_str())));
    EXPECT_TRUE(log.Has("Trying to add duplicate particle system b to particle group G", VE_LOG_ERROR));
    EXPECT_EQ(group.GetParticleSystem("missing"), nullptr);
    EXPECT_EQ(group.GetNumParticleSystems(), 4u);
    const std::vector<std::string> order = SlotOrder(names);
    ASSERT_EQ(order.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(std::string(group.GetParticleSystem(i)->GetSystemName().GetText()), order[i]) << i;
    // One past the last valid index gives null, just as an unknown name does.
    EXPECT_EQ(group.GetParticleSystem(4u), nullptr);
    EXPECT_EQ(group.GetObjectType(), VE_OBJECT_PARTICLE_GROUP);
}

TEST(ParticleGroupTest, BoundsAreTheUnion)
{
    VeParticleGroup group("G");
    // A group without systems gets a box with both corners at the origin, rather than an inverted
    // or unset one.
    group.UpdateBoundingBox();
    EXPECT_EQ(group.GetBoundingBox().GetMinCorner(), VePoint3(0, 0, 0));
    EXPECT_EQ(group.GetBoundingBox().GetMaxCorner(), VePoint3(0, 0, 0));
    VeParticleSystem* a = Recorded("a");
    VeParticleSystem* b = Recorded("b");
    a->UpdateBounds(VeBoundingBox(VePoint3(0, 0, 0), VePoint3(1, 1, 1)));
    b->UpdateBounds(VeBoundingBox(VePoint3(-2, 0, 0), VePoint3(0, 3, 0)));
    // The group's box is read only after an explicit UpdateBoundingBox call, which is repeated
    // after each system is added.
    group.AddParticleSystem(a);
    group.UpdateBoundingBox();
    EXPECT_EQ(group.GetBoundingBox().GetMaxCorner(), VePoint3(1, 1, 1));
    group.AddParticleSystem(b);
    group.UpdateBoundingBox();
    // Taken corner by corner: the smaller of 0 and -2 gives x = -2 for the minimum, and the larger
    // values of (1, 1, 1) and (0, 3, 0) give (1, 3, 1) for the maximum. Neither system's own box
    // has both of these corners.
    EXPECT_EQ(group.GetBoundingBox().GetMinCorner(), VePoint3(-2, 0, 0));
    EXPECT_EQ(group.GetBoundingBox().GetMaxCorner(), VePoint3(1, 3, 1));
}

// Adds the object manager's shutdown to the effect fixture, so groups and a current object from
// one test don't carry over into the next.
class ParticleGroupDeviceTest : public velko_test::ParticleEffectTest
{
protected:
    // The order matters: the manager's groups can hold effects and other objects created through
    // the fixture, so they are released before the base class tears down what it set up.
    void TearDown() override
    {
        VeObjectManager::ShutDown();
        velko_test::ParticleEffectTest::TearDown();
    }
};

TEST_F(ParticleGroupDeviceTest, DrawsEverySystemAndReportsAnyFailure)
{
    VeEffectPtr effect = Load("p.vefx", "Technique Main { Pass P { } }\n");
    VeParticleGroup group("G");
    EXPECT_TRUE(group.Draw());  // empty
    // The failing system has to be drawn first for this test to mean anything. "a" takes slot 1
    // and "b" slot 2, so the group reaches the failure before the success, and the second system's
    // draw count then shows that the loop went on.
    VeParticleSystem* first = Recorded("a", false);
    VeParticleSystem* second = Recorded("b", true);
    for (VeParticleSystem* system : {first, second})
    {
        system->SetEffect(effect);
        ASSERT_TRUE(group.AddParticleSystem(system));
        static_cast<RecordingSimulator*>(system->GetSimulatorPtr())->SetCount(4);
    }
    // Called once the systems are added and have their effects, and before the first draw.
    ASSERT_TRUE(group.Initialize());
    EXPECT_FALSE(group.Draw());
    EXPECT_EQ(RendererDraws(first), 1);
    EXPECT_EQ(RendererDraws(second), 1);
    // The draw sets a current system and a current object while it runs. Both have to be cleared
    // afterwards, even though one of the systems reported a failure.
    EXPECT_EQ(group.GetCurrentSystem(), nullptr);
    EXPECT_EQ(VeObjectManager::GetPtr()->GetCurrentObject(), nullptr);
}

namespace
{

// A null mapping leaves the texture map item out of the archive, whereas an empty string writes an
// item with no lines. The loader treats these differently: the first is an error, the second a
// valid archive without textures.
std::string Zip(const std::string& particleFile, const std::string* mapping, ZipBuilder::Method method)
{
    Archive archive;
    archive.SetParticleFile(particleFile);
    if (mapping)
        archive.SetTextureMap(*mapping);
    else
        archive.OmitTextureMap();
    return archive.Build(method);
}

}  // namespace

TEST_F(ParticleGroupDeviceTest, ArchivesWithoutTextures)
{
    // The returned effect isn't needed. The call makes "p.vefx" available under the name that the
    // Shader lines in the archive use.
    Load("p.vefx", velko_test::kBillboardEffect);
    const std::string file = kHeader + Archive::System("Fire", "MaxParticles 10\nShader \"p.vefx\"\n") +
                             Archive::System("Ice", "MaxParticles 10\nShader \"p.vefx\"\n");
    const std::string empty;
    const std::string path = dir / "fire.zip";
    // Both ways of storing a zip item have to be read alike. The same path is rewritten on each
    // pass, so the later load can't depend on the earlier file.
    for (ZipBuilder::Method method : {ZipBuilder::STORED, ZipBuilder::DEFLATED})
    {
        WriteBytes(dir / "fire.zip", Zip(file, &empty, method));
        LogCapture log;
        std::unique_ptr<VeParticleGroup> group(
            VeParticleGroup::CreateFromFile(nullptr, "G", path.c_str(), VeCountedPtr<VeAnimationSet>()));
        ASSERT_NE(group, nullptr) << (log.lines.empty() ? "" : log.lines.back().first);
        EXPECT_EQ(group->GetNumParticleSystems(), 2u);
        // Reloading the same file gives two systems again, not four and not a duplicate-name
        // error, so the old systems are dropped before the new ones are added.
        ASSERT_TRUE(group->Reload(path.c_str(), VeCountedPtr<VeAnimationSet>()));
        EXPECT_EQ(group->GetNumParticleSystems(), 2u);
    }
    {
        // The particle text is the one that loaded above, so the absent texture map is the one
        // thing that can make this load fail.
        WriteBytes(dir / "fire.zip", Zip(file, nullptr, ZipBuilder::DEFLATED));
        LogCapture log;
        EXPECT_EQ(VeParticleGroup::CreateFromFile(nullptr, "G", path.c_str(), VeCountedPtr<VeAnimationSet>()),
                  nullptr);
        EXPECT_TRUE(log.Has("Error opening texture remapping file in archive \"" + path + "\""));
        EXPECT_TRUE(log.Has("Problems initializing particle group."));
    }
    const struct
    {
        const char* name;
        std::string mapping;
        // The start of the expected line; the archive path is appended in the loop. The offending
        // map line is quoted in the message with its line end removed.
        const char* message;
    } refused[] = {
        {"missing item", "0 gTex spark_01\n", "Can't find referenced texture 0 gTex spark_01 in archive "},
        {"negative index", "-1 gTex spark_01\n", "Invalid texture remapping line -1 gTex spark_01 in archive "},
        {"two fields", "0 gTex\n", "Invalid texture remapping line 0 gTex in archive "},
    };
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.name);
        WriteBytes(dir / "fire.zip", Zip(file, &c.mapping, ZipBuilder::DEFLATED));
        LogCapture log;
        EXPECT_EQ(VeParticleGroup::CreateFromFile(nullptr, "G", path.c_str(), VeCountedPtr<VeAnimationSet>()),
                  nullptr);
        EXPECT_TRUE(log.Has(c.message + path));
    }
    {
        // A file that does not parse.
        WriteBytes(dir / "fire.zip", Zip(kHeader + "ParticleSystem\n", &empty, ZipBuilder::DEFLATED));
        LogCapture log;
        EXPECT_EQ(VeParticleGroup::CreateFromFile(nullptr, "G", path.c_str(), VeCountedPtr<VeAnimationSet>()),
                  nullptr);
        EXPECT_TRUE(log.Has("Invalid particle group file \"" + path + "\""));
    }
}

// Texture maps over real TEX items. The textures differ in width (t1 1, t2 2,
// t3 4) so each system's list tells which it got; systems take slots in the
// order the file begins them, whatever the group's own order.
TEST_F(ParticleGroupDeviceTest, TextureMapSlotsReachTheSystems)
{
    Load("p.vefx", velko_test::kBillboardEffect);
    std::string systems;
    for (const char* name : {"A", "B", "C", "D"})
        systems += Archive::System(name, "MaxParticles 10\nShader \"p.vefx\"\n");
    // A map line holds the system's index, the slot name and the texture name, so MapLine(0, "a",
    // "t1") stands for "0 a t1". The CR LF case below spells out the same three lines by hand.
    const std::string a = Archive::MapLine(0, "a", "t1"), b = Archive::MapLine(0, "b", "t2"),
                      c = Archive::MapLine(1, "c", "t3");
    typedef std::vector<std::pair<std::string, int>> Textures;  // slot name, width
    // One list per system, in the order A, B, C, D. Index 0 gives A the textures a and b, index 1
    // gives B the texture c, and the other two get nothing. In thirdSlot index 1 isn't used at
    // all, so B stays empty and c goes to C.
    const Textures twoSlots[] = {{{"a", 1}, {"b", 2}}, {{"c", 4}}, {}, {}};
    const Textures thirdSlot[] = {{{"a", 1}}, {}, {{"c", 4}}, {}};
    const struct
    {
        const char* name;
        std::string mapping;
        // The reordered, blank-line and CR LF cases share one expectation, because lines are
        // sorted by their index and blank ones are skipped. Within an index the order of the lines
        // is kept: a stays before b even when c comes first.
        const Textures* expected;
    } cases[] = {
        {"two slots", a + b + c, twoSlots},
        {"in the order 1, 0, 0", c + a + b, twoSlots},
        {"a trailing blank line", a + b + c + "\n", twoSlots},
        {"an empty line in the middle", a + "\n" + b + c, twoSlots},
        {"CR LF line ends", "0 a t1\r\n0 b t2\r\n1 c t3\r\n", twoSlots},
        {"the third system's slot", a + Archive::MapLine(2, "c", "t3"), thirdSlot},
    };
    const std::string path = dir / "tex.zip";
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        Archive archive;
        archive.SetSystems(systems).SetTextureMap(k.mapping);
        archive.AddTexture("t1", 1, 1, Archive::SolidRGBA(1, 1, 255, 0, 0, 255));
        archive.AddTexture("t2", 2, 2, Archive::SolidRGBA(2, 2, 0, 255, 0, 255));
        archive.AddTexture("t3", 4, 4, Archive::SolidRGBA(4, 4, 0, 0, 255, 255));
        ASSERT_TRUE(archive.WriteZip(path));
        LogCapture log;
        std::unique_ptr<VeParticleGroup> group(
            VeParticleGroup::CreateFromFile(nullptr, "G", path.c_str(), VeCountedPtr<VeAnimationSet>()));
        ASSERT_NE(group, nullptr) << (log.lines.empty() ? "" : log.lines.back().first);
        const char* names[] = {"A", "B", "C", "D"};
        for (int i = 0; i < 4; ++i)
        {
            SCOPED_TRACE(names[i]);
            // Looked up by name, so the order in which the group stores its systems plays no part
            // in the comparison.
            VeParticleRenderer* renderer = group->GetParticleSystem(names[i])->GetRendererPtr();
            Textures got;
            for (uint32_t t = 0; t < renderer->GetNumTextures(); ++t)
                got.emplace_back(renderer->GetTextureSlotName(t).GetText(), renderer->GetTexture(t)->GetWidth());
            // Compares the number of textures, their order, the slot names and the widths in one
            // go. A system that received a neighbour's texture would show up by its width even if
            // the slot name were right.
            EXPECT_EQ(got, k.expected[i]);
        }
    }
}

TEST_F(ParticleGroupDeviceTest, ObjectManagerGroups)
{
    Load("p.vefx", velko_test::kBillboardEffect);
    const std::string empty;
    WriteBytes(dir / "fire.zip",
               Zip(kHeader + Archive::System("Fire", "MaxParticles 10\nShader \"p.vefx\"\n"), &empty, ZipBuilder::DEFLATED));
    VeObjectManager* manager = VeObjectManager::GetPtr();
    manager->Initialize();
    // From here on the manager is given bare file names and finds them through this path.
    manager->AddSearchPath((dir.Path() + "/").c_str());
    {
        LogCapture log;
        // An empty animation name means that no set is wanted, so the missing particle file is the
        // sole reason for the failure.
        EXPECT_EQ(manager->CreateParticleGroup("G", "none.zip", ""), nullptr);
        EXPECT_TRUE(log.Has("Particle file: none.zip is missing."));
        // A named animation file that doesn't exist stops the creation, although the message is
        // only a warning. A file that exists but can't be read is handled differently, as the next
        // test shows.
        EXPECT_EQ(manager->CreateParticleGroup("G", "fire.zip", "none.vanim"), nullptr);
        EXPECT_TRUE(log.Has("Animation file: none.vanim is missing.", VE_LOG_WARNING));
    }
    // The two failed attempts used the same name, so this also shows that a failure doesn't leave
    // "G" taken.
    VeParticleGroup* group = manager->CreateParticleGroup("G", "fire.zip", "");
    ASSERT_NE(group, nullptr);
    // Asking again for a known name returns the existing group, not a second one.
    EXPECT_EQ(manager->CreateParticleGroup("G", "fire.zip", ""), group);
    // Particle groups are kept apart from the manager's other objects, so the general lookup by
    // name doesn't find them.
    EXPECT_EQ(manager->GetObjectByName("G"), nullptr);
    {
        LogCapture log;
        // Without force, a group is reloaded only if its file has changed, and nothing has touched
        // the file since it was loaded.
        manager->ReloadObjects(false);
        EXPECT_TRUE(log.Has("Skipping unchanged particle group: G"));
    }
    // Rewritten with two systems, its time moved on.
    WriteBytes(dir / "fire.zip",
               Zip(kHeader + Archive::System("Fire", "MaxParticles 10\nShader \"p.vefx\"\n") +
                       Archive::System("Ice", "MaxParticles 10\nShader \"p.vefx\"\n"),
                   &empty, ZipBuilder::DEFLATED));
    // The access time is left alone and the modification time is set 100 seconds ahead. The
    // rewrite may fall within the same second as the first write, and a file time of coarse
    // resolution would then look unchanged.
    struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) + 100, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "fire.zip").c_str(), times, 0), 0);
    {
        LogCapture log;
        manager->ReloadObjects(false);
        EXPECT_TRUE(log.Has("Re-loaded paritcle group: G"));
        // Read through the pointer obtained before the reload: the group is refilled in place, so
        // pointers to the group itself stay valid. Pointers to its former systems don't have that
        // promise.
        EXPECT_EQ(group->GetNumParticleSystems(), 2u);
    }
    WriteBytes(dir / "fire.zip", Zip(kHeader + "ParticleSystem\n", &empty, ZipBuilder::DEFLATED));
    {
        LogCapture log;
        // Forced, so this reload doesn't depend on the file time, which the latest rewrite has
        // moved back to the present.
        manager->ReloadObjects(true);
        EXPECT_TRUE(log.Has("Failed to reload particle group from file: G"));
        // A failed reload leaves an empty group, not the previous systems. The group object itself
        // survives and can still be used.
        EXPECT_EQ(group->GetNumParticleSystems(), 0u);
    }
}

TEST_F(ParticleGroupDeviceTest, ObjectManagerNamesSetsAndEffectReloads)
{
    Load("p.vefx", velko_test::kBillboardEffect);
    Archive archive;
    archive.SetSystems(Archive::System("Fire", "MaxParticles 10\nShader \"p.vefx\"\n"));
    ASSERT_TRUE(archive.WriteZip(dir / "fire.zip"));
    WriteBytes(dir / "colour.vefx", velko_test::ColourEffect());
    velko_test::ModelOneChunk().WriteZip(dir / "model.veo2");
    // The file is found but its content is no animation set. That separates this case from the
    // missing file in the test above.
    WriteBytes(dir / "bad.vea", "not an animation set");
    VeObjectManager* manager = VeObjectManager::GetPtr();
    manager->Initialize();
    manager->AddSearchPath((dir.Path() + "/").c_str());
    {
        // The name of an animated model.
        ASSERT_NE(manager->CreateAnimatedModel("M", "model.veo2", ""), nullptr);
        LogCapture log;
        // Names are shared between kinds even though groups have a map of their own, so a model
        // called "M" blocks a particle group of that name.
        EXPECT_EQ(manager->CreateParticleGroup("M", "fire.zip", ""), nullptr);
        EXPECT_TRUE(log.Has("An object named: M already exists, and it is a different kind of object.",
                            VE_LOG_ERROR));
        // The refused group leaves no entry behind, not even an empty one.
        EXPECT_EQ(manager->GetParticleGroups().GetCount(), 0u);
    }
    VeParticleGroup* group = nullptr;
    {
        // A set that cannot be read: the group goes on without one.
        LogCapture log;
        group = manager->CreateParticleGroup("G", "fire.zip", "bad.vea");
        ASSERT_NE(group, nullptr);
        EXPECT_TRUE(log.Has("Unable to load animations for particle system named: G", VE_LOG_WARNING));
        // The entry stores the set next to the group. Find reports a miss through a null Get(), so
        // that is checked before the value is read.
        VeHashMap<VeString, VeObjectManager::ParticleGroupEntry>::Iterator entry =
            manager->GetParticleGroups().Find("G");
        ASSERT_NE(entry.Get(), nullptr);
        EXPECT_FALSE(entry.Get()->value.set.IsValid());
    }
    // An effect reload reaches the group's systems and their renderers.
    VeParticleSystem* fire = group->GetParticleSystem("Fire");
    ASSERT_NE(fire, nullptr);
    // This counted reference keeps the old effect alive across the reload. Without it, the new
    // effect could be allocated at the same address and the pointer comparison below would prove
    // nothing.
    const VeEffectPtr before = fire->GetEffect();
    ASSERT_TRUE(before.IsValid());
    // The added technique changes the file's content and gives the test something that just the
    // reloaded effect can have.
    WriteBytes(dir / "p.vefx", std::string(velko_test::kBillboardEffect) + "Technique Extra { Pass P { } }\n");
    VeEffectManager::GetRef()->ReloadEffects(true);
    const VeEffectPtr after = VeEffectManager::GetRef()->LoadEffect("p.vefx");
    ASSERT_TRUE(after.IsValid());
    EXPECT_NE(after.get(), before.get());
    EXPECT_EQ(fire->GetEffect().get(), after.get());
    // The renderer keeps an effect pointer of its own, so it is checked separately. Updating the
    // system alone would leave the renderer drawing with the old effect.
    EXPECT_EQ(fire->GetRendererPtr()->GetEffect().get(), after.get());
    EXPECT_NE(fire->GetEffect()->GetTechnique("Extra"), nullptr);
}

namespace
{

// A CPU billboard effect whose pixels are the map's texture times a "Color"
// the particle file drives.
const char* const kTexturedBillboardEffect =
    "Vector Color(1, 1, 1, 1)\n"
    "Texture2D gTex <>\n"
    "Sampler sPoint { Texture = gTex Filter = MIN_MAG_MIP_POINT AddressU = CLAMP AddressV = CLAMP }\n"
    "Stream particles { float3 PsPosition, float4 PsColor, float4 PsTimeAndSize }\n"
    "Stream particleTex { half2 TexCoord }\n"
    "StreamMap Input { particles, particleTex }\n"
    "Technique Billboard { Pass P {\n"
    "  StreamMap = Input\n"
    "  VertexShader(HLSL)\n"
    "  struct O { float4 p : SV_Position; float2 uv : TEXCOORD0; };\n"
    "  O main(float3 p : PsPosition, float4 c : PsColor, float4 t : PsTimeAndSize, float2 uv : TexCoord)\n"
    "  {\n"
    "      O o;\n"
    "      o.p = float4(p.xy + (uv * 2 - 1) * t.w, 0.5, 1);\n"
    "      o.uv = uv;\n"
    "      return o;\n"
    "  }\n"
    "  EndVertexShader\n"
    "  PixelShader(HLSL)\n"
    "  cbuffer cbColour { float4 Color; };\n"
    "  Texture2D gTex;\n"
    "  SamplerState sPoint;\n"
    "  float4 main(float4 p : SV_Position, float2 uv : TEXCOORD0) : SV_Target { return gTex.Sample(sPoint, uv) * Color; }\n"
    "  EndPixelShader\n"
    "} }\n";

// "Fire": a box emitter at (0.5, -0.5) pushed upwards by ConstAccel, its
// colour key-framed; "Sparks": the GPU system of fixed particles, red in the
// upper left.
const std::string kFireAndSparks =
    Archive::System("Fire", "MaxParticles 200\nUpdateWhenCulled true\nBoundingBoxSkip 1\nShader \"fire.vefx\"\n"
                            "EffectParam " + KeyFrame("Color", 4) +
                            "Emitter Shape Spray\nEmissionRate Param Fixed 100\nLifeTime Param Fixed 100\n"
                            "Size Param Fixed 0.2\nColor Param Fixed 1 1 1 1\n"
                            "Shape Box\nCenter 0.5 -0.5 0\nDim 0.1 0.1 0\nEndShape\nEndEmitter\n"
                            "Action ConstAccel Rise\nAccel Param Fixed 0 0.1 0\nEndAction\n") +
    Archive::System("Sparks", "MaxParticles 4\nUpdateWhenCulled true\nShader \"gpu.vefx\"\n", "GPUBillboard");

}  // namespace

// A CPU and a GPU system from one archive, through the object manager, into
// a render target: the map's cyan texture times the key-framed yellow gives
// green where the CPU particles fall; the GPU system's red square in the
// upper left; the clear colour elsewhere.
TEST_F(ParticleGroupDeviceTest, CpuAndGpuSystemsReachThePixels)
{
    using velko_test::AnimSetBuilder;
    using velko_test::CurveStream;
    // The Shader lines of the two systems name these files, so both effects are loaded before the
    // group is created.
    Load("fire.vefx", kTexturedBillboardEffect);
    Load("gpu.vefx", velko_test::kGpuBillboardEffect);
    Archive archive;
    // Index 0 is the system that the file begins first, Fire. Sparks has no map line and so ends
    // up without textures, which is checked after loading.
    archive.SetSystems(kFireAndSparks).SetTextureMap(Archive::MapLine(0, "gTex", "cyan"));
    archive.AddTexture("cyan", 2, 2, Archive::SolidRGBA(2, 2, 0, 255, 255, 255));
    ASSERT_TRUE(archive.WriteZip(dir / "fire.zip"));
    std::vector<velko_test::AnimSetCurve> curves;
    // One curve per channel of the colour. Cyan (0, 1, 1, 1) times this yellow (1, 1, 0, 1) gives
    // (0, 1, 0, 1), a green that neither the texture nor the curves could produce alone.
    const float yellow[4] = {1, 1, 0, 1};
    for (int c = 0; c < 4; ++c)
    {
        CurveStream stream(VeAnimationCurve::FLOAT, 0);
        // Both keys hold the same value, so the colour is constant and the pixel check doesn't
        // depend on the frame at which the curve is read.
        stream.AddFloats(0, {yellow[c]}).AddFloats(10, {yellow[c]});
        // Built to the same naming pattern as in FireCurves, but with channel 3 as well, because
        // the file asks for four channels.
        curves.push_back({"Fire.Color." + std::to_string(c) + ".effectParam", stream});
    }
    ASSERT_TRUE(AnimSetBuilder::Write(dir / "fire.vea", AnimSetBuilder::Packed(curves)));

    // Lives until the end of the test, so the check for errors at the bottom covers loading,
    // updating and drawing together.
    LogCapture log;
    velko_test::ActivateTestCamera();
    VeObjectManager* manager = VeObjectManager::GetPtr();
    manager->Initialize();
    manager->AddSearchPath((dir.Path() + "/").c_str());
    VeParticleGroup* group = manager->CreateParticleGroup("G", "fire.zip", "fire.vea");
    ASSERT_NE(group, nullptr) << (log.lines.empty() ? "" : log.lines.back().first);
    ASSERT_EQ(group->GetNumParticleSystems(), 2u);
    VeParticleSystem* fire = group->GetParticleSystem("Fire");
    ASSERT_EQ(fire->GetRendererPtr()->GetNumTextures(), 1u);
    EXPECT_EQ(group->GetParticleSystem("Sparks")->GetRendererPtr()->GetNumTextures(), 0u);
    // The time runs from 1/30 to 1.0. At an emission rate of 100 this stays well below the maximum
    // of 200 particles, and with a lifetime of 100 none of them expires. UpdateWhenCulled in the
    // file keeps the simulation running whatever the camera sees.
    for (int frame = 1; frame <= 30; ++frame)
        ASSERT_TRUE(group->UpdateObject(frame / 30.0));
    ASSERT_GT(fire->GetSimulatorPtr()->GetParticleCount(), 0u);

    // The bounds hold every CPU particle's position; the emitter gives no
    // velocity, so only the acceleration moves them.
    const std::vector<uint8_t> bytes = ReadBuffer((ID3D10Buffer*)(intptr_t)fire->GetSimulatorPtr()->GetVB()->GetHandle());
    const uint32_t vertexSize = fire->GetSimulatorPtr()->GetVertexSize();
    const VeBoundingBox& box = group->GetBoundingBox();
    // Each particle is a quad of four vertices. The buffer may have room for more particles than
    // are alive, so the loop covers only the live ones.
    const uint32_t vertices = fire->GetSimulatorPtr()->GetParticleCount() * 4;
    // Guards the memcpy below against reading past the end of the copied buffer.
    ASSERT_GE(bytes.size(), (size_t)vertices * vertexSize);
    for (uint32_t v = 0; v < vertices; ++v)
    {
        float p[3];
        // The position is the first element of the vertex, so three floats are taken from the
        // start of each stride. Copying the bytes avoids any demand on their alignment.
        memcpy(p, bytes.data() + (size_t)v * vertexSize, sizeof(p));
        // The box spreads particles by at most 0.1 from its centre, and an acceleration of 0.1
        // over a time of 1 lifts them by about 0.05. The largest offset is then about 0.15, within
        // the tolerance of 0.2.
        EXPECT_NEAR(p[0], 0.5f, 0.2f) << v;
        EXPECT_NEAR(p[1], -0.5f, 0.2f) << v;
        const VePoint3& lo = box.GetMinCorner();
        const VePoint3& hi = box.GetMaxCorner();
        // Containment without tolerance. The group's box also takes in Sparks, so it can be larger
        // than Fire's own and equality would be the wrong test.
        EXPECT_TRUE(p[0] >= lo.x && p[1] >= lo.y && p[2] >= lo.z && p[0] <= hi.x && p[1] <= hi.y && p[2] <= hi.z)
            << v;
    }

    velko_test::Target target(VeGPUResourceManager::GetRef(), Device());
    target.Clear();
    ASSERT_TRUE(group->Draw());
    // On a 64 by 64 target the emitter's centre (0.5, -0.5) falls at x = (0.5 + 1) / 2 * 64 = 48
    // and y = (1 + 0.5) / 2 * 64 = 48, since y runs downwards in pixels. Pixel (16, 16) is
    // likewise the point (-0.5, 0.5), in the upper left.
    velko_test::ExpectColour(target.Pixel(48, 48), 0, 255, 0, 255);
    velko_test::ExpectColour(target.Pixel(16, 16), 255, 0, 0, 255);
    // One pixel in the upper right and one near the lower left corner, where neither system draws,
    // show that the quads don't spill over the whole target.
    velko_test::ExpectColour(target.Pixel(48, 16), 0, 0, 0, 0);
    velko_test::ExpectColour(target.Pixel(4, 60), 0, 0, 0, 0);
    EXPECT_FALSE(log.Has("", VE_LOG_ERROR)) << (log.lines.empty() ? "" : log.lines[0].first);
    // Takes the effect's shaders off the device before the fixture releases its objects. The
    // camera manager set up by ActivateTestCamera is not part of the fixture's teardown, so it is
    // shut down here too.
    VeD3D10Device::SetShaders(nullptr, nullptr, nullptr);
    VeCameraManager::ShutDown();
}

// An archive that Python's zipfile wrote, with CR LF line ends throughout:
// both systems load, the CPU one holds the 2 x 2 texture, and both draw.
TEST_F(ParticleGroupDeviceTest, ArchiveWrittenByPythonLoadsAndDraws)
{
    Load("fire.vefx", kTexturedBillboardEffect);
    Load("gpu.vefx", velko_test::kGpuBillboardEffect);
    const std::string path = dir / "python.zip";
    // Each argument is in single quotes, so a path with spaces reaches the shell as one argument.
    // The two macros are string literals that join with their neighbours at compile time.
    const std::string command = "'" VELKO_PYTHON3 "' '" VELKO_PARTICLE_ARCHIVE_SCRIPT "' '" + path + "'";
    // Stops the test if the script fails; otherwise the load below would report a missing file and
    // hide the real cause.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    LogCapture log;
    velko_test::ActivateTestCamera();
    // Loaded directly and without an animation set, so the object manager's search paths and name
    // lookups aren't involved.
    std::unique_ptr<VeParticleGroup> group(
        VeParticleGroup::CreateFromFile(nullptr, "P", path.c_str(), VeCountedPtr<VeAnimationSet>()));
    ASSERT_NE(group, nullptr) << (log.lines.empty() ? "" : log.lines.back().first);
    ASSERT_EQ(group->GetNumParticleSystems(), 2u);
    VeParticleSystem* embers = group->GetParticleSystem("Embers");
    VeParticleSystem* glow = group->GetParticleSystem("Glow");
    // Both pointers are checked before either is used, as GetParticleSystem gives null for an
    // unknown name.
    ASSERT_TRUE(embers && glow);
    EXPECT_EQ(glow->GetType(), 1);
    ASSERT_EQ(embers->GetRendererPtr()->GetNumTextures(), 1u);
    EXPECT_EQ(std::string(embers->GetRendererPtr()->GetTextureSlotName(0).GetText()), "gTex");
    EXPECT_EQ(embers->GetRendererPtr()->GetTexture(0)->GetWidth(), 2);
    EXPECT_EQ(embers->GetRendererPtr()->GetTexture(0)->GetHeight(), 2);
    EXPECT_EQ(glow->GetRendererPtr()->GetNumTextures(), 0u);
    // Null buffer manager: the CPU system takes its buffers now.
    ASSERT_TRUE(embers->GetSimulatorPtr()->AllocDynamicBuffers(VeDefaultParticleBufferManager::GetInstance()));
    for (int frame = 1; frame <= 10; ++frame)
        ASSERT_TRUE(group->UpdateObject(frame / 30.0));
    // Confirms that there is something to draw. With no particles, the pixel check at the centre
    // would fail for a reason that has nothing to do with the texture or the colour.
    EXPECT_GT(embers->GetSimulatorPtr()->GetParticleCount(), 0u);
    velko_test::Target target(VeGPUResourceManager::GetRef(), Device());
    target.Clear();
    ASSERT_TRUE(group->Draw());
    // White texels times the default white "Color" at the centre.
    velko_test::ExpectColour(target.Pixel(32, 32), 255, 255, 255, 255);
    velko_test::ExpectColour(target.Pixel(16, 16), 255, 0, 0, 255);
    EXPECT_FALSE(log.Has("", VE_LOG_ERROR)) << (log.lines.empty() ? "" : log.lines[0].first);
    VeD3D10Device::SetShaders(nullptr, nullptr, nullptr);
    VeCameraManager::ShutDown();
}

TEST(ParticleGroupBonesTest, CurrentSystemTransform)
{
    VeParticleGroup group("G");
    VeParticleSystem* system = Recorded("a");
    // A translation of 10 along x at scale 1, set although the handler should never reach it, so a
    // refusal can't be put down to a missing transform.
    system->SetTransform(new VeTransform(0, VeVector3(10, 0, 0), VeVector3::ZERO, VeVector3(1, 1, 1),
                                         VeVector3::ZERO));
    group.AddParticleSystem(system);
    float bones[12] = {};
    // Outside a draw there is no current system: false, silently.
    LogCapture log;
    VeObjectUpdateHandler handler(VeObjectUpdateHandler::BONES_4X3, true);
    // Sets the current object by hand, as a draw would, but no system is being drawn. The handler
    // therefore finds a particle group whose current system is null.
    VeObjectManager::GetPtr()->SetCurrentObject(&group);
    EXPECT_FALSE(handler.Update(bones, sizeof(bones)));
    EXPECT_FALSE(log.Has("", VE_LOG_ERROR));
    // The group is local to this test, so the manager must not keep a pointer to it. The shutdown
    // is done here because a plain TEST has no fixture to do it.
    VeObjectManager::GetPtr()->SetCurrentObject(nullptr);
    VeObjectManager::ShutDown();
}

TEST_F(ParticleGroupDeviceTest, BonesDuringADrawAreTheSystemTransform)
{
    // A renderer that asks the bone handlers during its draw.
    class BoneReader : public RecordingRenderer
    {
    public:
        using RecordingRenderer::Draw;
        // The handlers are asked from inside the draw because the group's current system is set
        // just for that time. The results are stored and checked after the draw has returned.
        bool Draw(VeGPUVertexBufferPtr, uint32_t) override
        {
            VeObjectUpdateHandler rows(VeObjectUpdateHandler::BONES_4X3, true);
            VeObjectUpdateHandler matrix(VeObjectUpdateHandler::LAST_FRAME_BONES, false);
            VeObjectUpdateHandler inverse(VeObjectUpdateHandler::BONES_INVERSE_TRANSPOSE, false);
            rowsRead = rows.Update(bones4x3, sizeof(bones4x3));
            matrixRead = matrix.Update(bones, sizeof(bones));
            // Uses the same array that the matrix was just written to. The request is refused and
            // must leave the array untouched, because the matrix is read from it at the end of the
            // test.
            inverseRead = inverse.Update(bones, sizeof(bones));
            return true;
        }
        float bones4x3[12] = {};
        float bones[16] = {};
        // inverseRead starts as true and the other two as false, so each expected result differs
        // from its starting value. If the draw never ran, all three checks would fail.
        bool rowsRead = false, matrixRead = false, inverseRead = true;
    };
    VeEffectPtr effect = Load("p.vefx", "Technique Main { Pass P { } }\n");
    VeParticleGroup group("G");
    RecordingSimulator* simulator = new RecordingSimulator();
    simulator->SetReady(true);
    simulator->SetCount(1);
    // The plain pointer is kept so that the results can be read later. The system is given the
    // renderer, and it lives as long as the group does.
    BoneReader* renderer = new BoneReader();
    VeParticleSystem* system = new VeParticleSystem("a", 2, simulator, renderer);
    system->SetEffect(effect);
    system->SetTransform(
        new VeTransform(0, VeVector3(10, 0, 0), VeVector3::ZERO, VeVector3(1, 1, 1), VeVector3::ZERO));
    ASSERT_TRUE(group.AddParticleSystem(system));
    ASSERT_TRUE(group.Initialize());
    LogCapture log;
    // The draw succeeds even though one of the handlers was refused, because the renderer returns
    // true regardless of what they report.
    ASSERT_TRUE(group.Draw());
    EXPECT_TRUE(renderer->rowsRead);
    EXPECT_TRUE(renderer->matrixRead);
    EXPECT_FALSE(renderer->inverseRead);
    EXPECT_TRUE(log.Has("Unsupported object type for bone app-update."));
    // Rows with the translation last; the matrix as stored.
    EXPECT_FLOAT_EQ(renderer->bones4x3[3], 10.0f);
    // The first row of the 4 by 3 form is 1, 0, 0, 10: scale first, translation in the fourth
    // column. The full matrix holds the same translation at element 12, the start of its fourth
    // row, so the two forms are transposed to each other.
    EXPECT_FLOAT_EQ(renderer->bones4x3[0], 1.0f);
    EXPECT_FLOAT_EQ(renderer->bones[12], 10.0f);
}
