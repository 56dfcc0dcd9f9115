// Skeletons: the text file in both versions, the writer, bone lookups and the
// conversion to skinning matrices.
#include "foundation/file_test_support.h"
#include "foundation/VeQuat.h"
#include "scene/VeSkeleton.h"
#include "tests/graphics/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using velko_test::MemoryFile;

namespace
{

// Sixteen numbers with single blanks between them. Rows below cut it up: substr(2) drops the
// leading "1 ", and dropping the last two characters leaves fifteen numbers.
const std::string kIdentity = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1";
const char* const kNotEnough = "Not enough lines in skeleton file.";
const char* const kSyntax = "Syntax error in skeleton file.";

// The caller owns the result, which is null when the text is refused.
std::unique_ptr<VeSkeleton> Parse(const std::string& text)
{
    MemoryFile file("skeleton.txt", text, nullptr);
    return std::unique_ptr<VeSkeleton>(VeSkeleton::ConstructFromFile(&file));
}

std::string V2(const std::string& body)
{
    return "[VeSkeleton v2]\n" + body;
}

// A rotation by angle about z and a translation, at unit scale.
VeMatrix4 Transform(float angle, float x, float y, float z)
{
    VeMatrix4 m;
    m.MakeTransform(VeVector3(x, y, z), VeQuat(VeVector3(0, 0, 1), angle), VeVector3(1, 1, 1));
    return m;
}

} // namespace

TEST(Skeleton, ReadsTheTextFile)
{
    struct Row
    {
        const char* name;
        std::string text;
        // Parallel to parents, which holds the index of each bone's parent, or -1 for a root. Both
        // stay empty for a row that is refused.
        std::vector<std::string> bones; // names in order
        std::vector<int> parents;
        const char* error; // null: the file loads
    };
    const std::string m = kIdentity;
    // After the header and the count, version 2 takes three lines per bone (name, matrix, parent)
    // and version 1 takes four, with an extra line after the name. So count 3 needs nine lines and
    // eight are too few. For the wrapping count, 3 * 1431655766 is 2^32 + 2, which in 32 bits
    // would look like two lines and pass. A parent is looked up among the bones already read, so a
    // child listed before its parent becomes a root.
    const Row rows[] = {
        {"root and arm", V2("2\nRoot\n" + m + "\n\nArm\n" + m + "\nRoot\n"), {"Root", "Arm"}, {-1, 0}, nullptr},
        {"CR LF line ends", "[VeSkeleton v2]\r\n2\r\nRoot\r\n" + m + "\r\n\r\nArm\r\n" + m + "\r\nRoot\r\n",
         {"Root", "Arm"}, {-1, 0}, nullptr},
        {"child before its parent", V2("2\nArm\n" + m + "\nRoot\nRoot\n" + m + "\n\n"), {"Arm", "Root"}, {-1, -1},
         nullptr},
        {"version 1, 2 + 4 x 2 lines",
         "[VeSkeleton v1]\n2\nRoot\nanything\n" + m + "\n\nArm\n\n" + m + "\nRoot", {"Root", "Arm"}, {-1, 0}, nullptr},
        {"version 1, one line short", "[VeSkeleton v1]\n2\nRoot\nanything\n" + m + "\n\nArm\n\n" + m, {}, {},
         kNotEnough},
        {"17 numbers", V2("1\nB\n" + m + " 5\n\n"), {"B"}, {-1}, nullptr},
        {"saved form with a trailing blank and suffixes", V2("1L\nB\n1.0f " + m.substr(2) + " \n\n"), {"B"}, {-1},
         nullptr},
        {"double blank", V2("1\nB\n1  0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n\n"), {}, {}, kSyntax},
        {"15 numbers", V2("1\nB\n" + m.substr(0, m.size() - 2) + "\n\n"), {}, {}, kSyntax},
        {"not a number", V2("1\nB\n1 0 0 0 0 one 0 0 0 0 1 0 0 0 0 1\n\n"), {}, {}, kSyntax},
        {"bad second bone", V2("2\nA\n" + m + "\n\nB\n1 2\n\n"), {}, {}, kSyntax},
        {"count 3 with 8 lines", V2("3\nA\n" + m + "\n\nB\n" + m + "\n\nC\n" + m + "\n"), {}, {}, kNotEnough},
        {"count -1", V2("-1\nA\n" + m + "\n\n"), {}, {}, kNotEnough},
        {"count wrapping in 32 bits", V2("1431655766\nA\n" + m + "\n\n"), {}, {}, kNotEnough},
        {"count beyond int", V2("99999999999\nA\n" + m + "\n\n"), {}, {}, kNotEnough},
        {"count 0", V2("0\n"), {}, {}, nullptr},
        {"count not a number", V2("two\n"), {}, {}, kSyntax},
        {"header alone", "[VeSkeleton v2]\n", {}, {}, "Not enough lines in Skeleton file!"},
        {"other version", "[VeSkeleton v3]\n0\n", {}, {},
         "Unsupported skeleton file version!  You may need to re-build Velko."},
        {"version line with a blank", "[VeSkeleton v2] \n0\n", {}, {},
         "Unsupported skeleton file version!  You may need to re-build Velko."},
        // A later bone of a name wins the index; a bone naming itself finds
        // the earlier bone of that name, never itself.
        // An empty parent line is a root, also beside a bone of empty name.
        {"bone of empty name", V2("3\n\n" + m + "\n\nA\n" + m + "\n\nB\n" + m + "\nA\n"), {"", "A", "B"},
         {-1, -1, 1}, nullptr},
        {"duplicate names", V2("4\nB\n" + m + "\n\nB\n" + m + "\nB\nC\n" + m + "\nB\nB\n" + m + "\nC\n"),
         {"B", "B", "C", "B"}, {-1, 0, 1, 2}, nullptr},
    };
    for (const Row& row : rows)
    {
        LogCapture log;
        std::unique_ptr<VeSkeleton> skeleton = Parse(row.text);
        log.ExpectOnlyRefusal(row.error);
        // A refused file gives no skeleton at all, even when an earlier bone in it was good, as in
        // "bad second bone".
        if (row.error)
        {
            EXPECT_EQ(skeleton, nullptr) << row.name;
            continue;
        }
        ASSERT_NE(skeleton, nullptr) << row.name;
        ASSERT_EQ(skeleton->GetNumBones(), row.bones.size()) << row.name;
        for (uint32_t i = 0; i < row.bones.size(); ++i)
        {
            const VeBone* bone = skeleton->GetBoneByIndex(i);
            EXPECT_STREQ(bone->GetName().GetText(), row.bones[i].c_str()) << row.name;
            EXPECT_EQ(skeleton->GetParentIndex(i), row.parents[i]) << row.name << " bone " << i;
            // The parent pointer and the parent index must agree, with null standing for -1.
            EXPECT_EQ(bone->GetParent(), row.parents[i] < 0 ? nullptr : skeleton->GetBoneByIndex(row.parents[i]))
                << row.name;
            // Every row that loads spells the identity matrix in some form, so one comparison
            // serves them all.
            EXPECT_EQ(bone->GetBoneTransform(), VeMatrix4::IDENTITY) << row.name;
        }
        // One past the last bone gives null; for the row with count 0 that is index 0.
        EXPECT_EQ(skeleton->GetBoneByIndex((uint32_t)row.bones.size()), nullptr);
    }

    // Takes the last row of the table, so the row "duplicate names" must stay at the end.
    std::unique_ptr<VeSkeleton> duplicates = Parse(rows[sizeof(rows) / sizeof(rows[0]) - 1].text);
    // Three bones are called "B", at 0, 1 and 3, and the lookup by name gives the last.
    EXPECT_EQ(duplicates->GetBoneByName("B"), duplicates->GetBoneByIndex(3));
    EXPECT_EQ(duplicates->GetBoneByName("C"), duplicates->GetBoneByIndex(2));
    EXPECT_EQ(duplicates->GetBoneByName("D"), nullptr);
}

TEST(Skeleton, SavesAndLoadsBack)
{
    // Parents are added before their children because AddBone is given the parent by name. The
    // values include a long fraction, negative numbers and one too small for six decimals.
    VeSkeleton skeleton;
    skeleton.AddBone(new VeBone("Hips", Transform(0.3f, 1.2345678f, -2, 1e-7f)), "");
    skeleton.AddBone(new VeBone("Spine with blanks", Transform(-1.1f, 0, 3.25f, 0)), "Hips");
    skeleton.AddBone(new VeBone("Leg", Transform(2.0f, 0.5f, -0.5f, 7)), "Hips");
    skeleton.AddBone(new VeBone("Foot", Transform(0, 0, -1, 0)), "Leg");

    std::string text;
    MemoryFile out("skeleton.txt", "", &text);
    ASSERT_TRUE(skeleton.SaveToFile(&out));
    // The version line takes 16 characters with its line break and "4" with its own takes two,
    // hence 18.
    EXPECT_EQ(text.compare(0, 18, "[VeSkeleton v2]\n4\n"), 0) << text;
    // Fixes the written form of a bone: name, sixteen numbers with six decimals and a blank after
    // each, then the parent's name. The translation (0, -1, 0) stands in the last group of four.
    EXPECT_NE(text.find("\nFoot\n1.000000 0.000000 0.000000 0.000000 0.000000 1.000000 0.000000 0.000000 "
                        "0.000000 0.000000 1.000000 0.000000 0.000000 -1.000000 0.000000 1.000000 \nLeg\n"),
              std::string::npos)
        << text;

    std::unique_ptr<VeSkeleton> back = Parse(text);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->GetNumBones(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(back->GetBoneByIndex(i)->GetName(), skeleton.GetBoneByIndex(i)->GetName());
        EXPECT_EQ(back->GetParentIndex(i), skeleton.GetParentIndex(i));
        float a[16], b[16];
        back->GetBoneByIndex(i)->GetBoneTransform().GetAsArray(a);
        skeleton.GetBoneByIndex(i)->GetBoneTransform().GetAsArray(b);
        // Six decimals lose up to 5e-7, and the relative part allows for float rounding of larger
        // values. The z of "Hips", 1e-7, is written as 0.000000 and still passes.
        for (int e = 0; e < 16; ++e)
            EXPECT_NEAR(a[e], b[e], 5e-7f + 1e-6f * std::fabs(b[e])) << i << " " << e;
    }

    // Failing writes: in the header lines, and inside the bones.
    for (size_t limit : {(size_t)0, (size_t)16, (size_t)40, text.size() - 1})
    {
        // Limit 0 stops the version line, 16 lets just that line through, 40 falls inside the
        // first matrix, and the last limit loses only the final byte. A save must report each of
        // them.
        std::string bytes;
        MemoryFile failing("skeleton.txt", "", &bytes);
        failing.FailWritesAfter(limit);
        LogCapture log;
        EXPECT_FALSE(skeleton.SaveToFile(&failing)) << limit;
        log.ExpectOnlyRefusal("I/O error while writing skeleton file.");
    }
}

TEST(Skeleton, WorldSpaceOfTheBindPoseIsIdentity)
{
    // Relative transforms R; bind transforms are their model-space products.
    const VeMatrix4 r[4] = {Transform(0.4f, 1, 2, 3), Transform(-0.7f, 0, 1, 0), Transform(1.3f, 2, 0, -1),
                            Transform(0.2f, -1, -1, 0)};
    const int parents[4] = {-1, 0, 1, 0};
    VeMatrix4 bind[4];
    VeSkeleton skeleton;
    const char* names[4] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i)
    {
        // Needs each parent to stand before its child, as the parents array does. Bone "c" gets
        // r[0] * r[1] * r[2].
        bind[i] = parents[i] < 0 ? r[i] : bind[parents[i]] * r[i];
        skeleton.AddBone(new VeBone(names[i], bind[i]), parents[i] < 0 ? "" : names[parents[i]]);
    }
    VeArray<VeMatrix4> matrices;
    for (const VeMatrix4& m : r)
        matrices.PushBack(m);
    // Works in place: relative transforms go in, skinning matrices come out. Since the pose equals
    // the bind pose, each bone's model-space product cancels against its bind transform and leaves
    // the identity.
    skeleton.ConvertBonesToWorldSpace(matrices);
    for (uint32_t i = 0; i < 4; ++i)
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col)
                EXPECT_NEAR(matrices[i].Get(row, col), row == col ? 1.0f : 0.0f, 1e-5f) << i;

    // Fewer matrices than bones: an error, and the array is left alone.
    VeArray<VeMatrix4> short_;
    // One matrix for four bones.
    short_.PushBack(r[1]);
    LogCapture log;
    skeleton.ConvertBonesToWorldSpace(short_);
    EXPECT_EQ(short_[0], r[1]);
    EXPECT_EQ(log.Count("matrices for", VE_LOG_ERROR), 1u);
    // A null bone is refused.
    skeleton.AddBone(nullptr, "a");
    EXPECT_EQ(skeleton.GetNumBones(), 4u);
    // One line from the short array and one from the null bone, as the capture has been running
    // since before both.
    EXPECT_EQ(log.lines.size(), 2u);
}
