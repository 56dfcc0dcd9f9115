// Morph-target info texts, as the archive tools write them (LF line ends).
#include "scene/VeMorphTargetInfo.h"
#include "tests/graphics/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

// Parses info texts with CreateFromText and checks that each gives either a filled object and a
// silent log, or null and one exact error. These five lines are the format line, texture, effect
// file, stream and vertex count; a case appends the target count and then one line per target.
const std::string kHead = "[VeMorphTargetInfo v1]\nFaceTargets\nface.vefx\nMorph\n120\n";

// Too few lines, a wrong format line and a malformed number or target line have separate messages.
// Counts too large for the text, even beyond 32 bits, report missing lines rather than wrapping to
// a small number.
TEST(MorphTargetInfo, TextsAndTheirErrors)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* error; // null: parsed
    } cases[] = {
        {"two targets, lines after ignored", kHead + "2\nsmile w.smile\nblink w.blink\nextra line", nullptr},
        {"no targets", kHead + "0", nullptr},
        {"five lines", "[VeMorphTargetInfo v1]\nA\nB\nC\n1", "Not enough lines in morph target info file!"},
        {"another version", "[VeMorphTargetInfo v2]\nA\nB\nC\n1\n0",
         "Unsupported morph target info file version! You may need to re-build Velko."},
        {"a trailing blank", "[VeMorphTargetInfo v1] \nA\nB\nC\n1\n0",
         "Unsupported morph target info file version! You may need to re-build Velko."},
        {"CR LF", "[VeMorphTargetInfo v1]\r\nA\r\nB\r\nC\r\n1\r\n0\r\n",
         "Unsupported morph target info file version! You may need to re-build Velko."},
        {"3 with two lines", kHead + "3\na x\nb y", "Not enough lines in morph target data file."},
        {"two blanks", kHead + "1\na  b", "Syntax error in morph target info file."},
        {"one token", kHead + "1\nab", "Syntax error in morph target info file."},
        {"not a number", kHead + "two\na b\nc d", "Syntax error in morph target info file."},
        {"a negative count", kHead + "-1\n", "Syntax error in morph target info file."},
        {"a negative vertex count", "[VeMorphTargetInfo v1]\nA\nB\nC\n-4\n0", "Syntax error in morph target info file."},
        {"a huge count", kHead + "2147483647\na b", "Not enough lines in morph target data file."},
        {"beyond 32 bits", kHead + "99999999999999\na b", "Not enough lines in morph target data file."},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        std::unique_ptr<VeMorphTargetInfo> info(VeMorphTargetInfo::CreateFromText(c.text.c_str()));
        if (c.error)
        {
            EXPECT_EQ(info, nullptr) << c.name;
            EXPECT_EQ(log.Count(c.error, VE_LOG_ERROR), 1u) << c.name;
            // A rejected text leaves info null, so the field checks below must be skipped.
            continue;
        }
        ASSERT_NE(info, nullptr) << c.name;
        EXPECT_TRUE(log.lines.empty()) << c.name;
        // The parsed cases share these values through kHead; a new one has to start with it too.
        EXPECT_EQ(info->textureName, "FaceTargets");
        EXPECT_EQ(info->effectFileName, "face.vefx");
        EXPECT_EQ(info->streamName, "Morph");
        EXPECT_EQ(info->vertexCount, 120);
    }
    // The text ends in a line feed here, which must not count as a further target. In a target
    // line the name comes first, then the curve.
    std::unique_ptr<VeMorphTargetInfo> info(
        VeMorphTargetInfo::CreateFromText((kHead + "2\nsmile w.smile\nblink w.blink\n").c_str()));
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->targets.GetCount(), 2u);
    EXPECT_EQ(info->targets[1].name, "blink");
    EXPECT_EQ(info->targets[1].curveName, "w.blink");
}

} // namespace
