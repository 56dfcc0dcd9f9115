// Animation sets: loading archives made by the fixture builder (never by the
// engine's writer), the set operations, and save-then-load round trips.
#include "curve_test_support.h"
#include "fixtures/AnimSetBuilder.h"
#include "fixtures/ZipBuilder.h"
#include "scene/VeAnimationSet.h"

#include <gtest/gtest.h>

#include <map>

using namespace velko_test;
// Builds small zip archives in a temporary directory, loads them into animation sets and checks
// the resulting curves and log lines. Test curves differ in the time of their last key, so a
// curve's length tells which stream a name received. Failed loads are judged by object identity:
// the map of names to curve pointers is taken before the load and must be equal after it. Set
// operations are then checked on curves shared through counted pointers, and saved archives are
// compared byte for byte with streams built here before they are loaded again.
typedef VeCountedPtr<VeAnimationCurve> CurvePtr;

namespace
{

// A FLOAT curve from (0, 0) to (end, value).
CurveStream Line(float end, float value = 1)
{
    // The key at end is the last one, so GetAnimationLength gives end: Line(6) has length 6. Tests
    // rely on this to identify a curve.
    CurveStream s(VeAnimationCurve::FLOAT, 0);
    s.AddFloats(0, {0}).AddFloats(end, {value});
    return s;
}

// Keeps the order in which the set lists its curves, so that two calls can be compared for order
// as well as for content.
std::vector<std::string> Names(const VeAnimationSet& set)
{
    std::vector<std::string> names;
    for (const VeString& name : set.GetAllCurveNames())
        names.push_back(name.GetText());
    return names;
}

// Name to curve object, to see that a failed load changed nothing.
std::map<std::string, VeAnimationCurve*> Objects(const VeAnimationSet& set)
{
    // The pointers are bare and hold no reference. They serve for comparing addresses only, since
    // a curve the set has dropped may already be gone.
    std::map<std::string, VeAnimationCurve*> objects;
    for (const VeString& name : set.GetAllCurveNames())
        objects[name.GetText()] = set.GetCurve(name).get();
    return objects;
}

// Gives -1 for a name the set does not hold, which no real length equals; a curve without keys has
// length 0.
float Length(const VeAnimationSet& set, const char* name)
{
    CurvePtr curve = set.GetCurve(name);
    return curve.IsValid() ? curve->GetAnimationLength() : -1;
}

class AnimationSetTest : public ::testing::Test
{
protected:
    // Writes the members as a zip and loads it into set.
    bool Load(VeAnimationSet& set, const ZipMembers& members, const std::string& name = "set.zip")
    {
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. The default name set.zip matters to tests that expect the archive's path in a
        // message.
        EXPECT_TRUE(AnimSetBuilder::Write(dir / name, members));
        return set.LoadFile((dir / name).c_str());
    }
    // A set that already holds two curves.
    void Prefill(VeAnimationSet& set)
    {
        // The stream reader's pointer is released into a counted one, so the curve has a single
        // owner from then on. Two curves in the set beforehand let a test tell a failed load that
        // changed nothing from one that emptied the set.
        set.AddCurve("old1", CurvePtr(ReadStream(Line(1).Build()).release()));
        set.AddCurve("old2", CurvePtr(ReadStream(Line(2).Build()).release()));
    }

    // Each test gets a fixture of its own and with it its own directory, so archives with the same
    // name in different tests don't meet.
    TempDir dir;
};

} // namespace

TEST_F(AnimationSetTest, Version10Lines)
{
    // The same path that Load uses by default; the expected messages below are built from it.
    const std::string path = dir / "set.zip";
    struct Row
    {
        const char* name;
        std::string lines; // after the version line
        std::vector<std::string> curves; // empty: the load fails
        std::string error;
    };
    // The first token is the curve's name and the last the member to read, so a middle token is
    // ignored. In "a " the blank still ends the first token and the member's name is empty, which
    // is why that message has two blanks between "file:" and "in:".
    const Row rows[] = {
        {"two tokens", "fCameraFieldOfView fov.an\n", {"fCameraFieldOfView"}, ""},
        {"three tokens", "three skipped b.an\n", {"three"}, ""},
        {"CR LF line ends", "a a.an\r\nb b.an\r\n", {"a", "b"}, ""},
        {"one token", "lonely\n", {}, "Syntax error in manifest file for: " + path},
        {"empty line", "a a.an\n\nb b.an\n", {}, "Syntax error in manifest file for: " + path},
        {"trailing blank", "a \n", {}, "Error opening animation curve file:  in: " + path},
        {"missing member", "a nowhere.an\n", {}, "Error opening animation curve file: nowhere.an in: " + path},
        {"damaged member", "a a.an\nbad bad.an\nb b.an\n", {}, "Error reading animation curve file: bad.an in: " + path},
    };
    // A stream that is in order except for its format version, so the member opens and the failure
    // comes from reading it.
    CurveStream damaged = Line(3);
    damaged.formatVersion = 2;
    for (const Row& row : rows)
    {
        // Every archive carries all four curve members, whichever of them the row names. A member
        // that the manifest does not list is no error and adds no curve.
        const ZipMembers members = {{"manifest.txt", std::string(AnimSetBuilder::kVersion10) + "\n" + row.lines},
                                    {"fov.an", Line(4).Build()},
                                    {"a.an", Line(5).Build()},
                                    {"b.an", Line(6).Build()},
                                    {"bad.an", damaged.Build()}};
        VeAnimationSet set;
        Prefill(set);
        // Taken after Prefill, so the comparison below covers old1 and old2.
        const auto before = Objects(set);
        LogCapture log;
        const bool ok = Load(set, members);
        EXPECT_EQ(ok, !row.curves.empty()) << row.name;
        if (ok)
        {
            // The two prefilled curves stay: loading adds to the set and does not replace its
            // content. The first row gives 2 + 1 = 3.
            EXPECT_EQ(set.GetNumCurves(), 2 + row.curves.size()) << row.name;
            for (const std::string& curve : row.curves)
                EXPECT_TRUE(set.GetCurve(curve.c_str()).IsValid()) << row.name << ": " << curve;
            EXPECT_TRUE(log.lines.empty()) << row.name;
        }
        else
        {
            // All or nothing: in the damaged member row a.an is read without trouble before bad.an
            // fails, and still no curve named a may appear.
            EXPECT_EQ(Objects(set), before) << row.name;
            // The curve reader's own message may come first.
            ASSERT_FALSE(log.lines.empty()) << row.name;
            EXPECT_EQ(log.Messages().back(), row.error) << row.name;
            EXPECT_LE(log.lines.size(), 2u) << row.name;
        }
    }
    // The curve comes from the member the line names.
    VeAnimationSet set;
    // The middle token names no member of this archive, so a loader that took the second token for
    // the member would fail here.
    ASSERT_TRUE(Load(set, {{"manifest.txt", std::string(AnimSetBuilder::kVersion10) + "\nthree skipped b.an\n"},
                           {"b.an", Line(6).Build()}}));
    EXPECT_FLOAT_EQ(Length(set, "three"), 6);
}

TEST_F(AnimationSetTest, Version11)
{
    const std::string path = dir / "set.zip";
    const std::vector<AnimSetCurve> four = {{"a", Line(1)}, {"b", Line(2)}, {"c", Line(3)}, {"d", Line(4)}};
    // Packed puts the manifest first, so members[0].second is the manifest's text, which the cases
    // below replace or extend.
    ZipMembers members = AnimSetBuilder::Packed(four);

    // Three names and four streams: three curves, the fourth stream unread.
    members[0].second = std::string(AnimSetBuilder::kVersion11) + "\na\nb\nc\n";
    VeAnimationSet set;
    LogCapture log;
    ASSERT_TRUE(Load(set, members));
    EXPECT_EQ(set.GetNumCurves(), 3u);
    // Names and streams are paired by position alone: c is the third name and gets the third
    // stream, of length 3.
    EXPECT_FLOAT_EQ(Length(set, "c"), 3);
    EXPECT_TRUE(log.lines.empty());

    // Four names and three streams: the read message names the fourth.
    members = AnimSetBuilder::Packed({{"a", Line(1)}, {"b", Line(2)}, {"c", Line(3)}});
    members[0].second += "d\n";
    VeAnimationSet other;
    Prefill(other);
    const auto before = Objects(other);
    EXPECT_FALSE(Load(other, members, "short.zip"));
    EXPECT_EQ(Objects(other), before);
    EXPECT_TRUE(log.Has("Error reading animation curve named: d in: " + (dir / "short.zip"), VE_LOG_ERROR));

    // A damaged stream in the middle fails the whole load.
    CurveStream damaged = Line(2);
    // keys[1] is the second of Line's two keys. The streams before and after this one stay intact,
    // so the message must name b and not its neighbours.
    damaged.keys[1].offset = 100;
    members = AnimSetBuilder::Packed({{"a", Line(1)}, {"b", damaged}, {"c", Line(3)}});
    log.Clear();
    EXPECT_FALSE(Load(other, members, "damaged.zip"));
    // The map taken before the first failed load still serves, since neither failure may touch the
    // set.
    EXPECT_EQ(Objects(other), before);
    EXPECT_TRUE(log.Has("Error reading animation curve named: b in: " + (dir / "damaged.zip"), VE_LOG_ERROR));

    // An empty line names a curve with an empty name.
    members = AnimSetBuilder::Packed({{"", Line(5)}});
    VeAnimationSet empty;
    ASSERT_TRUE(Load(empty, members, "empty-name.zip"));
    EXPECT_FLOAT_EQ(Length(empty, ""), 5);
}

TEST_F(AnimationSetTest, DuplicateNamesWarn)
{
    const char* warning = "Multiple curves found with name: ";
    // A name listed twice: the second curve wins, with one warning.
    for (bool packed : {false, true})
    {
        // The same three curves in both forms. The packed manifest repeats x and pairs it with the
        // first and third stream, while the other one names two different members for x.
        ZipMembers members = packed ? AnimSetBuilder::Packed({{"x", Line(1)}, {"y", Line(2)}, {"x", Line(3)}})
                                    : ZipMembers{{"manifest.txt", std::string(AnimSetBuilder::kVersion10) +
                                                                      "\nx first.an\ny y.an\nx second.an\n"},
                                                 {"first.an", Line(1).Build()},
                                                 {"y.an", Line(2).Build()},
                                                 {"second.an", Line(3).Build()}};
        VeAnimationSet set;
        LogCapture log;
        ASSERT_TRUE(Load(set, members)) << packed;
        EXPECT_EQ(set.GetNumCurves(), 2u);
        // Length 3 belongs to the second x; the first would give 1.
        EXPECT_FLOAT_EQ(Length(set, "x"), 3) << packed;
        // Counts all lines, so y must not cause a warning either.
        EXPECT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.Count(std::string(warning) + "x", VE_LOG_WARNING), 1u) << packed;
    }
    // The same archive loaded twice: every curve replaced, one warning each.
    VeAnimationSet set;
    const ZipMembers members = AnimSetBuilder::Unpacked({{"a", Line(1)}, {"b", Line(2)}, {"c", Line(3)}});
    ASSERT_TRUE(Load(set, members));
    // Only the addresses are kept. They are compared below and never followed, as the second load
    // releases the set's hold on these curves.
    const auto first = Objects(set);
    LogCapture log;
    ASSERT_TRUE(Load(set, members));
    EXPECT_EQ(set.GetNumCurves(), 3u);
    // Count matches part of a line, so the text without a name finds the warnings for a, b and c
    // together.
    EXPECT_EQ(log.Count(warning, VE_LOG_WARNING), 3u);
    for (const auto& entry : Objects(set))
        EXPECT_NE(entry.second, first.at(entry.first)) << entry.first;
}

TEST_F(AnimationSetTest, RefusedArchives)
{
    const char* version = "Missing or illegal manifest file version string. (You might need a new engine build)";
    ZipMembers trailing = AnimSetBuilder::Packed({{"a", Line(1)}});
    // One blank after the version string is enough to refuse the archive: the line has to match
    // exactly.
    trailing[0].second = std::string(AnimSetBuilder::kVersion11) + " \na\n";
    ZipMembers noPacked = AnimSetBuilder::Packed({{"a", Line(1)}});
    // The last member Packed adds is the packed stream, so only the manifest remains, and it is a
    // valid one.
    noPacked.pop_back();
    struct Row
    {
        const char* name;
        ZipMembers members;
        std::string error;
    };
    const Row rows[] = {
        {"version line with a trailing blank", trailing, version},
        {"empty manifest", {{"manifest.txt", ""}}, version},
        {"older version", {{"manifest.txt", "[VeAnimationSet Manifest v0.9]\n"}}, version},
        {"missing manifest", {{"other.txt", "x"}}, "Couldn't find manifest file in: " + (dir / "set.zip")},
        {"missing PackedAnimation", noPacked, "Unable to open packed animation file in animation set."},
    };
    for (const Row& row : rows)
    {
        VeAnimationSet set;
        Prefill(set);
        const auto before = Objects(set);
        LogCapture log;
        EXPECT_FALSE(Load(set, row.members)) << row.name;
        EXPECT_EQ(Objects(set), before) << row.name;
        // Compares the whole log, so each refusal gives exactly one message and nothing before or
        // after it.
        EXPECT_EQ(log.Messages(), std::vector<std::string>{row.error}) << row.name;
    }
    // No archive at all, and CreateFromFile's null.
    LogCapture log;
    // An archive that does not exist is reported with the same message as one without a manifest.
    EXPECT_EQ(VeAnimationSet::CreateFromFile((dir / "absent.zip").c_str()), nullptr);
    EXPECT_TRUE(log.Has("Couldn't find manifest file in: " + (dir / "absent.zip"), VE_LOG_ERROR));
}

TEST_F(AnimationSetTest, SetOperations)
{
    VeAnimationSet set;
    EXPECT_EQ(set.GetMaxAnimationLength(), 0.0f);
    // three and seven keep references of their own, so the curves live on whatever the set does
    // and can be compared by address throughout the test.
    CurvePtr three(ReadStream(Line(3).Build()).release());
    CurvePtr seven(ReadStream(Line(7).Build()).release());
    EXPECT_TRUE(set.AddCurve("three", three));
    EXPECT_TRUE(set.AddCurve("seven", seven));
    EXPECT_FLOAT_EQ(set.GetMaxAnimationLength(), 7);
    {
        LogCapture log;
        // AddCurve refuses a name already in use and keeps the first curve, unlike loading and
        // AddCurvesFromSet, which replace it.
        EXPECT_FALSE(set.AddCurve("three", seven));
        EXPECT_FALSE(set.AddCurve("none", CurvePtr()));
        EXPECT_EQ(log.Messages(),
                  (std::vector<std::string>{"Attempted to add a second curve named: three to the animation set.",
                                            "Attempted to add an empty curve named: none to the animation set."}));
        EXPECT_EQ(set.GetCurve("three").get(), three.get());
        EXPECT_FALSE(set.GetCurve("none").IsValid());
    }
    // A curve without keys counts as length 0.
    EXPECT_TRUE(set.AddCurve("empty", CurvePtr(new VeKeyframeCurve())));
    EXPECT_FLOAT_EQ(set.GetMaxAnimationLength(), 7);

    // Merging replaces curves of equal names and shares them.
    VeAnimationSet other;
    CurvePtr replacement(ReadStream(Line(9).Build()).release());
    other.AddCurve("three", replacement);
    other.AddCurve("extra", seven);
    set.AddCurvesFromSet(other);
    // three, seven and empty were there; three is replaced under its name and only extra is new.
    EXPECT_EQ(set.GetNumCurves(), 4u);
    EXPECT_EQ(set.GetCurve("three").get(), replacement.get());
    EXPECT_EQ(set.GetCurve("extra").get(), seven.get());
    // One reference here, one in other and one in set: the merge shares the curve and makes no
    // copy.
    EXPECT_EQ(replacement.GetCount(), 3);
    // Merged into itself, a set is unchanged.
    const auto before = Objects(set);
    // The order is compared too, because replacing entries of the very set being walked could move
    // them without changing the map of objects.
    const auto order = Names(set);
    set.AddCurvesFromSet(set);
    EXPECT_EQ(Objects(set), before);
    EXPECT_EQ(Names(set), order);

    EXPECT_TRUE(set.RemoveCurve("three"));
    EXPECT_FALSE(set.RemoveCurve("three"));
    EXPECT_FALSE(set.GetCurve("three").IsValid());
    EXPECT_EQ(set.GetNumCurves(), 3u);

    // Clear keeps the map's capacity; a curve outlives its set while held.
    for (int i = 0; i < 20; ++i)
        set.AddCurve(VeString("c") + VeString(std::to_string(i).c_str()), three);
    // Read while the twenty extra names are still in the map, so it is the grown capacity that has
    // to survive Clear.
    const uint32_t capacity = set.GetCurves().GetCapacity();
    set.Clear();
    EXPECT_EQ(set.GetNumCurves(), 0u);
    EXPECT_EQ(set.GetCurves().GetCapacity(), capacity);
    EXPECT_EQ(set.GetMaxAnimationLength(), 0.0f);
    CurvePtr kept;
    {
        VeAnimationSet scoped;
        scoped.AddCurve("k", CurvePtr(ReadStream(Line(4).Build()).release()));
        kept = scoped.GetCurve("k");
    }
    // The set at the end of the block has given up its reference, and kept holds the only one
    // left.
    EXPECT_EQ(kept.GetCount(), 1);
    EXPECT_FLOAT_EQ(kept->GetAnimationLength(), 4);
}

TEST_F(AnimationSetTest, SaveAndLoadBack)
{
    VeAnimationSet set;
    std::map<std::string, CurveStream> streams;
    const char* names[] = {"vCameraWorldPosition", "fCameraFStop", "bone.Arm.rotate", "a", "b", "c", "d", "e", "f"};
    for (int i = 0; i < 9; ++i)
    {
        // Curve i has length i + 1 and end value i, so no two streams are equal and a swapped pair
        // would show. The streams are kept as the expected bytes of the archive.
        streams[names[i]] = Line((float)i + 1, (float)i);
        set.AddCurve(names[i], CurvePtr(ReadStream(streams[names[i]].Build()).release()));
    }
    // A curve without keys has to survive saving as well, with its data type; the stream below is
    // its expected form.
    set.AddCurve("empty", CurvePtr(new VeKeyframeCurve(VeAnimationCurve::MATRIX)));
    streams["empty"] = CurveStream(VeAnimationCurve::MATRIX, 0);
    // The order in which the set lists its names. The manifest, the packed streams and the set
    // loaded back must all follow it.
    const std::vector<std::string> order = Names(set);

    for (bool packed : {true, false})
    {
        const std::string path = dir / (packed ? "packed.zip" : "unpacked.zip");
        ASSERT_TRUE(set.SaveToFile(path.c_str(), packed));

        // The archive as the fixture reader sees it.
        std::vector<ZipEntry> entries;
        std::string error;
        ASSERT_TRUE(ReadZipFile(path, entries, &error)) << error;
        std::map<std::string, std::string> members;
        for (const ZipEntry& entry : entries)
            members[entry.name] = entry.data;
        std::string manifest = std::string(packed ? AnimSetBuilder::kVersion11 : AnimSetBuilder::kVersion10) + "\n";
        std::string packedBytes;
        for (const std::string& name : order)
        {
            // For the curve a this gives the line "a" when packed and "a a.an" when not.
            manifest += packed ? name + "\n" : name + " " + name + ".an\n";
            if (packed)
            {
                // Streams follow each other with nothing between them, in the order of the
                // manifest's names.
                packedBytes += streams[name].Build();
            }
            else
            {
                EXPECT_EQ(members[name + ".an"], streams[name].Build()) << name;
            }
        }
        EXPECT_EQ(members["manifest.txt"], manifest);
        // Ten curves and the manifest make 11 members when not packed. The size must be checked
        // before the next line, because looking up PackedAnimation with [] adds an empty entry to
        // the map when the archive has none.
        EXPECT_EQ(members.size(), packed ? 2u : order.size() + 1);
        EXPECT_EQ(members["PackedAnimation"], packed ? packedBytes : "");

        std::unique_ptr<VeAnimationSet> back(VeAnimationSet::CreateFromFile(path.c_str()));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(Names(*back), order);
        // Equals compares content; the loaded curves are new objects.
        for (const std::string& name : order)
            EXPECT_TRUE(back->GetCurve(name.c_str())->Equals(set.GetCurve(name.c_str()))) << name;
    }
    // A save that cannot create its archive.
    LogCapture log;
    // The directory in this path is never made, so the archive cannot be created.
    const std::string bad = dir / "missing-dir/set.zip";
    EXPECT_FALSE(set.SaveToFile(bad.c_str()));
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"Couldn't open animation set file " + bad + " for writing"});
}

TEST_F(AnimationSetTest, FlyPathSet)
{
    // The argument is the path's duration, which the longest curve's length confirms below.
    ASSERT_TRUE(AnimSetBuilder::Write(dir / "fly.zip", AnimSetBuilder::Packed(AnimSetBuilder::FlyPath(8))));
    std::unique_ptr<VeAnimationSet> set(VeAnimationSet::CreateFromFile((dir / "fly.zip").c_str()));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetNumCurves(), 9u);
    EXPECT_FLOAT_EQ(set->GetMaxAnimationLength(), 8);
    EXPECT_EQ(set->GetCurve("qCameraWorldOrientation")->GetDataType(), VeAnimationCurve::QUATERNION);
    EXPECT_EQ(set->GetCurve("bCameraDepthOfField")->GetDataType(), VeAnimationCurve::BOOL);
    VeVector3 position;
    // Time 4 is half way along the path, so the value comes from evaluating the curve and not from
    // its end.
    set->GetCurve("vCameraWorldPosition")->GetValueVec3(4, position);
    EXPECT_EQ(position, VeVector3(5, 0, 10));
}
