// Object-archive descriptions: "manifest.txt", "chunkinfo.txt", sub-chunk
// files and their validation, from text placed in an in-memory archive (and
// once in a zip).
#include "fixtures/ZipBuilder.h"
#include "foundation/VeZipArchive.h"
#include "foundation/file_test_support.h"
#include "graphics/VeRenderManager.h"
#include "scene/VeModelData.h"
#include "tests/graphics/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using velko_test::FakeArchive;
using velko_test::TempDir;
// Feeds small description texts to the manifest and chunk parsers and compares the parsed values
// and the log with what each text must give. Most tests run a table of rows, where every row gets
// its own archive, starts a LogCapture, parses and compares. Messages are compared as an ordered
// list, so a reworded or additional message fails a row just as a wrong value does. The parsers
// build tables without loading items, and range and grouping rules are applied by a later call to
// Validate.
typedef std::vector<std::string> Lines;

namespace
{

// The letters come in lower case first and in upper case in the second half, so each item line
// built with this digest also needs a parser that takes hexadecimal digits of both cases.
const std::string kDigest = "0123456789abcdef0123456789ABCDEF";
// The line end belongs to the constant because the header must be a line of its own. The tables
// below show that even one trailing blank before the line end makes the version unsupported.
const std::string kManifest = "[VeModelData Manifest v1]\n";
const std::string kChunkInfo = "[VeModelData ChunkDesc v1]\n";
const std::string kSubChunks = "[VeModelData SubChunkDesc v1]\n";

// Builds a line of four tokens. The rest is appended straight after the digest, so it must bring
// its own leading blank: " BoundingBox" becomes a fifth token, while "BoundingBox" would merge
// with the digest and spoil it.
std::string Item(const std::string& type, const std::string& name, const std::string& rest = "")
{
    return type + " " + name + " " + name + ".bin " + kDigest + rest + "\n";
}

// Type, name, file, usage and form of every entry, as one text each.
Lines Entries(const VeModelDataManifest* manifest)
{
    Lines out;
    // The null test lets a failed read give an empty list. The row loop reports a null manifest
    // with EXPECT and goes on, so this function may still be called with one.
    for (uint32_t i = 0; manifest && i < manifest->GetNumEntries(); ++i)
    {
        const VeModelDataManifestEntry* e = manifest->GetEntry(i);
        // The type is written as its number, so expected texts such as "0 v v.bin" and "3 box
        // box.bin BoundingBox binary" also pin the enum values. Usage and form appear for ADB
        // entries alone; what becomes of the additional tokens of other types can't be seen
        // through this text.
        out.push_back(std::to_string(e->type) + " " + e->name.GetText() + " " + e->file.GetText() +
                      (e->type == VeModelDataItem::ADB ? std::string(" ") + e->usage.GetText() +
                                                             (e->isText ? " text" : " binary")
                                                       : ""));
    }
    return out;
}

// Holds an archive and the data parsed from it, one pair per row, so that no chunk or member
// carries over. Sub-chunk files are opened while the chunk descriptions are being read, so a test
// must add them to the archive before it calls Read.
struct ChunkFixture
{
    FakeArchive archive;
    VeModelData data;
    bool Read(const std::string& chunkinfo)
    {
        archive.Add("chunkinfo.txt", chunkinfo);
        return VeModelData::ReadChunkDescriptions(&data, &archive);
    }
    // Does not check the index against the number of chunks. Assert the count first, as the row
    // loop of SubChunkFiles does, or a failed parse ends in an access outside the array.
    VeModelChunkDesc& Chunk(uint32_t i = 0) { return *data.chunks[i]; }
};

std::vector<float> Floats(const VeModelParamDesc& p)
{
    // The size is in bytes and a float takes 4 of them, so a Vector with array size 1 has 16 bytes
    // and gives four floats. The block is reached through a byte pointer, hence the copy instead
    // of a cast. With no block the pointer is null, and memcpy must not be given null even for
    // zero bytes.
    std::vector<float> out(p.GetValuesSize() / 4);
    if (!out.empty())
        memcpy(out.data(), p.GetValues(), out.size() * 4);
    return out;
}

} // namespace

TEST(ModelDataManifest, ReadsItemLines)
{
    // In a DEP line the digest is the second token and free text follows, unlike an item line,
    // where it is the fourth.
    const std::string digestD = "DEP " + kDigest + " some dependency\n";
    struct Row
    {
        const char* name;
        std::string text;
        Lines entries; // expected when messages hold no error
        Lines messages;
        bool ok;
    };
    // The two messages differ in effect. After "malformed" the line is skipped and reading goes
    // on, so a row can expect it and still succeed; after "syntax" the whole read fails and no
    // manifest is returned, even if valid entries came before.
    const std::string malformed = "Malformed line in object manifest file.";
    const std::string syntax = "Syntax error in manifest file.";
    // The meaning of a DEP line depends on what precedes it. After an item it is checked as a
    // dependency, so a missing or short digest fails the read. After the header or a skipped line
    // it is taken as an item line: two tokens are skipped as malformed, three are a syntax error,
    // and four reach the type check and give "Unknown item type: DEP". Blanks are not merged
    // either, so "VB  v v.bin" shifts the fields and fails.
    const Row rows[] = {
        {"header alone", kManifest, {}, {}, true},
        {"empty file", "", {}, {"Unsupported manifest file version."}, false},
        {"header with a trailing blank", "[VeModelData Manifest v1] \n" + Item("VB", "v"), {},
         {"Unsupported manifest file version."}, false},
        {"empty line and seven tokens skipped",
         kManifest + Item("VB", "a") + "\n" + "VB b b.bin " + kDigest + " x y z\n" + Item("IB", "c"),
         {"0 a a.bin", "1 c c.bin"}, {malformed, malformed}, true},
        {"three tokens", kManifest + "VB a a.bin\n", {}, {syntax}, false},
        {"five and six tokens of VB, IB, TEX",
         kManifest + Item("VB", "v", " usage") + Item("IB", "i", " usage TEXT") + Item("TEX", "t", " u whatever"),
         {"0 v v.bin", "1 i i.bin", "2 t t.bin"}, {}, true},
        {"ADB forms",
         kManifest + Item("ADB", "box", " BoundingBox") + Item("ADB", "info", " MorphTargetInfo TEXT") +
             Item("ADB", "sphere", " BoundingSphere BINARY"),
         {"3 box box.bin BoundingBox binary", "3 info info.bin MorphTargetInfo text",
          "3 sphere sphere.bin BoundingSphere binary"},
         {}, true},
        {"ADB form in lower case", kManifest + Item("ADB", "info", " MorphTargetInfo text"), {},
         {"Unkown ADB parameter: text"}, false},
        {"ADB without usage", kManifest + Item("ADB", "box"), {}, {"Missing usage field for ADB"}, false},
        {"valid DEP lines leave no trace", kManifest + Item("TEX", "t") + digestD + digestD + Item("VB", "v"),
         {"2 t t.bin", "0 v v.bin"}, {}, true},
        {"bad DEP digest before a valid item", kManifest + Item("TEX", "t") + "DEP 1234 x\n" + Item("VB", "v"), {},
         {syntax}, false},
        {"DEP without digest", kManifest + Item("TEX", "t") + "DEP\n", {}, {syntax}, false},
        {"DEP of two tokens after the header", kManifest + "DEP " + kDigest + "\n" + Item("VB", "v"), {"0 v v.bin"},
         {malformed}, true},
        {"DEP of three tokens after the header", kManifest + "DEP " + kDigest + " name\n", {}, {syntax}, false},
        {"DEP read as an item line after a skipped line", kManifest + "\nDEP x y " + kDigest + "\n", {},
         {malformed, "Unknown item type: DEP"}, false},
        {"double blank", kManifest + "VB  v v.bin " + kDigest + "\n", {}, {syntax}, false},
        {"lower-case type", kManifest + Item("vb", "v"), {}, {"Unknown item type: vb"}, false},
        {"CR LF line ends", "[VeModelData Manifest v1]\r\nVB v v.bin " + kDigest + "\r\nIB i i.bin " + kDigest + "\r\n",
         {"0 v v.bin", "1 i i.bin"}, {}, true},
    };
    for (const Row& row : rows)
    {
        FakeArchive archive;
        archive.Add("manifest.txt", row.text);
        // Must be constructed before the read, since it collects what is logged during its
        // lifetime. Later EXPECT lines compare against this list alone.
        LogCapture log;
        // Read hands back a raw pointer that the caller owns; the unique_ptr frees it at the end
        // of each row and accepts the null of a failed read.
        std::unique_ptr<VeModelDataManifest> manifest(VeModelDataManifest::Read(&archive));
        EXPECT_EQ(manifest != nullptr, row.ok) << row.name;
        EXPECT_EQ(log.Messages(), row.messages) << row.name;
        if (row.ok)
        {
            EXPECT_EQ(Entries(manifest.get()), row.entries) << row.name;
        }
    }

    // A missing member and an empty one are different failures. The table's "empty file" row gets
    // as far as the version check, whereas here the member can't be found and another message is
    // logged.
    FakeArchive empty;
    LogCapture log;
    EXPECT_EQ(VeModelDataManifest::Read(&empty), nullptr);
    EXPECT_EQ(log.Messages(), Lines{"Couldn't find manifest file in archive."});
}

TEST(ModelDataManifest, LookupsReturnTheFirstMatch)
{
    FakeArchive archive;
    // The texture is named "BoundingBox", the same text as the usage of the two ADB entries around
    // it. A lookup by usage that also compared names, or one that returned the last match, would
    // give a different entry from the expected "x".
    archive.Add("manifest.txt", kManifest + "VB v first.bin " + kDigest + "\nVB v second.bin " + kDigest + "\n" +
                                    Item("ADB", "x", " BoundingBox") + Item("TEX", "BoundingBox") +
                                    Item("ADB", "y", " BoundingBox"));
    std::unique_ptr<VeModelDataManifest> manifest(VeModelDataManifest::Read(&archive));
    ASSERT_NE(manifest, nullptr);
    // Duplicate names are not refused; both entries stay in the manifest and the earlier line
    // wins. A name that isn't listed gives null, so callers have to test the result before using
    // it.
    EXPECT_EQ(VeModelDataManifest::FindItem(manifest.get(), "v")->file, VeString("first.bin"));
    EXPECT_EQ(VeModelDataManifest::FindItem(manifest.get(), "w"), nullptr);
    EXPECT_EQ(VeModelDataManifest::FindADB(manifest.get(), "BoundingBox")->name, VeString("x"));
    EXPECT_EQ(VeModelDataManifest::FindADB(manifest.get(), "BoundingSphere"), nullptr);
    VeMD5Hash digest;
    ASSERT_TRUE(VeMD5Hash::FromHexString(kDigest.c_str(), digest));
    EXPECT_TRUE(manifest->GetEntry(0)->digest == digest);
    // Reading the manifest records names, files and digests only. The entry has no item until
    // something loads it, so code that follows must not expect one here.
    EXPECT_FALSE(manifest->GetEntry(0)->GetItem().IsValid());
}

TEST(ModelChunkDesc, ReadsChunkInfo)
{
    struct Row
    {
        const char* name;
        std::string body; // after the header line
        Lines messages;
        bool ok;
        // Runs for rows that are expected to succeed; the failing rows pass nullptr, because after
        // a failed read the contents of the data are not part of what is tested.
        std::function<void(VeModelData&)> check;
    };
    const std::string wrong = "Wrong number of tokens in parameter declaration.";
    const std::string missing = "Missing tokens in parameter declaration.";
    // Each line passed in must end with its own line end. Without it the last line would run into
    // the closing keyword, and "Effect a.vefx" would turn into "Effect a.vefxENDCHUNK" in a block
    // that never closes.
    auto chunkWith = [](const std::string& lines) { return "CHUNK body\n" + lines + "ENDCHUNK\n"; };
    // A vector and not a constant array, because the rows for missing arguments are appended
    // further down. Two rows succeed although they log a message: an unknown primitive type and a
    // block left open at the end of the file. The result and the messages must therefore be
    // checked separately.
    std::vector<Row> rows = {
        {"header only", "", {}, true, [](VeModelData& d) { EXPECT_EQ(d.chunks.GetCount(), 0u); }},
        {"every keyword",
         chunkWith("PrimType LINE_STRIP\nEffect fx/Skin.vefx\nTechnique Main extra\nIB ib0\nIBRange 3 299\n"
                   "VBRange 0 99\nStream POSITION vb0\nStream NORMAL vb1\nTexture tDiffuse tex0\n"
                   "BONEMAP 4 5  6\nVisibilityCurve fVisible\n"),
         {}, true,
         [](VeModelData& d) {
             // A failing ASSERT leaves just this lambda, so the indexing below is skipped and the
             // row loop goes on with the next row.
             ASSERT_EQ(d.chunks.GetCount(), 1u);
             const VeModelChunkDesc& c = *d.chunks[0];
             EXPECT_EQ(c.name, VeString("body"));
             EXPECT_EQ(c.primitiveType, VeRenderManager::LINE_STRIP);
             EXPECT_EQ(c.effectFile, VeString("fx/Skin.vefx"));
             // The line reads "Technique Main extra"; a token beyond the one needed is ignored
             // here, not reported.
             EXPECT_EQ(c.techniqueName, VeString("Main"));
             EXPECT_EQ(c.ibName, VeString("ib0"));
             EXPECT_EQ(c.ibRange[0], 3);
             // Both ends of a range are inclusive, so "IBRange 3 299" covers 297 indices. That is
             // also why "IBRange 5 4" is accepted below as an empty range, while "10 5" is refused
             // as reversed.
             EXPECT_EQ(c.ibRange[1], 299);
             EXPECT_EQ(c.vbRange[1], 99);
             ASSERT_EQ(c.streamBindings.GetCount(), 2u);
             EXPECT_EQ(c.streamBindings[1].first, VeString("NORMAL"));
             EXPECT_EQ(c.streamBindings[1].second, VeString("vb1"));
             EXPECT_EQ(c.textureBindings[0].second, VeString("tex0"));
             // The bone map is a pointer that stays null when the chunk has no BONEMAP line, so it
             // has to be tested before it is dereferenced.
             ASSERT_NE(c.boneMap, nullptr);
             ASSERT_EQ(c.boneMap->GetCount(), 3u);
             // The text is "BONEMAP 4 5  6" with two blanks before the 6. The blanks are merged,
             // giving three entries with 6 at index 2; the manifest reader treats a double blank
             // differently.
             EXPECT_EQ((*c.boneMap)[2], 6);
             EXPECT_EQ(c.visibilityCurveName, VeString("fVisible"));
         }},
        {"defaults, blank lines and trailing blanks", "\nCHUNK a   \n\n\nENDCHUNK\nCHUNK b\nENDCHUNK\n", {}, true,
         [](VeModelData& d) {
             // Empty lines are dropped both between and inside blocks, and the blanks after "CHUNK
             // a" don't become part of the name. A line made of blanks alone is another matter:
             // inside a block it is reported as an illegal token and fails the read.
             ASSERT_EQ(d.chunks.GetCount(), 2u);
             EXPECT_EQ(d.chunks[0]->name, VeString("a"));
             // A chunk without a PrimType line is a triangle list, and one without an IBRange line
             // has 0 in its range. An omitted line is thus no error and leaves no mark of its own.
             EXPECT_EQ(d.chunks[0]->primitiveType, VeRenderManager::TRIANGLE_LIST);
             EXPECT_EQ(d.chunks[0]->boneMap, nullptr);
             EXPECT_EQ(d.chunks[0]->ibRange[1], 0);
         }},
        {"later lines replace, bindings accumulate",
         chunkWith("Effect a.vefx\nEffect b.vefx\nBONEMAP 1 2 3\nBONEMAP 7\nTexture s t\nTexture s u\n"), {}, true,
         [](VeModelData& d) {
             EXPECT_EQ(d.chunks[0]->effectFile, VeString("b.vefx"));
             // A second BONEMAP line replaces the map instead of extending it: "1 2 3" followed by
             // "7" leaves one entry, not four. Texture lines do the opposite, and two lines for
             // the same slot are both kept.
             EXPECT_EQ(d.chunks[0]->boneMap->GetCount(), 1u);
             EXPECT_EQ(d.chunks[0]->textureBindings.GetCount(), 2u);
         }},
        {"unknown PrimType keeps the earlier one", chunkWith("PrimType LINE_LIST\nPrimType QUADS\n"),
         {"Unrecognized primitive type: QUADS"}, true,
         [](VeModelData& d) { EXPECT_EQ(d.chunks[0]->primitiveType, VeRenderManager::LINE_LIST); }},
        {"end inside a block", "CHUNK open\nEffect e.vefx\n", {"Missing 'ENDCHUNK' before end of chunk file."}, true,
         [](VeModelData& d) { EXPECT_EQ(d.chunks.GetCount(), 1u); }},
        {"empty IBRange", chunkWith("IBRange 5 4\n"), {}, true,
         [](VeModelData& d) { EXPECT_EQ(d.chunks[0]->ibRange[0], 5); }},
        {"line of blanks in a block", chunkWith("   \n"),
         {"Syntax error in chunk description file.  Illegal token: "}, false, nullptr},
        {"unknown keyword", chunkWith("Shader x\n"),
         {"Syntax error in chunk description file.  Illegal token: Shader"}, false, nullptr},
        {"keyword outside a block", "Effect e.vefx\n", {"Unexpected token in chunk description file.  Expected 'CHUNK'"},
         false, nullptr},
        {"chunk without name", "CHUNK\n", {"Missing chunk name."}, false, nullptr},
        {"chunk inside a chunk", "CHUNK a\nCHUNK b\n", {"Missing 'ENDCHUNK' before 'CHUNK'"}, false, nullptr},
        {"IBRange not a number", chunkWith("IBRange 0 x\n"), {"Syntax error in IBRange line."}, false, nullptr},
        {"VBRange not a number", chunkWith("VBRange 0.5 1\n"), {"Syntax error in VBRange line."}, false, nullptr},
        {"reversed IBRange", chunkWith("IBRange 10 5\n"), {"Invalid index range in IBRange line."}, false, nullptr},
        {"negative IBRange start", chunkWith("IBRange -1 5\n"), {"Invalid index range in IBRange line."}, false,
         nullptr},
        {"bone map not a number", chunkWith("BONEMAP 1 x\n"), {"Syntax error in bone map line."}, false, nullptr},
        // PARAM lines.
        {"Vector of four", chunkWith("PARAM Vector vColor 1 1 0.5 0.25f 0\n"), {}, true,
         [](VeModelData& d) {
             const VeModelParamDesc& p = *d.chunks[0]->parameters[0];
             EXPECT_EQ(p.GetName(), VeString("vColor"));
             EXPECT_EQ(p.GetDataType(), VeEffectParameter::VECTOR);
             // After the name comes the array size, here 1, and then four values per Vector
             // element. So "1 1 0.5 0.25f 0" is one element of 1, 0.5, 0.25 and 0; the suffix of
             // 0.25f is accepted.
             EXPECT_EQ(Floats(p), (std::vector<float>{1, 0.5f, 0.25f, 0}));
             EXPECT_TRUE(p.GetCurveName().IsEmpty());
         }},
        {"Int, Bool and VectorB values",
         chunkWith("PARAM Int n 2 5 -7L\nPARAM Bool b 2 true false\nPARAM VectorB vb 1 true false false true\n"), {},
         true,
         [](VeModelData& d) {
             const VeModelChunkDesc& c = *d.chunks[0];
             ASSERT_EQ(c.parameters.GetCount(), 3u);
             int32_t ints[2];
             // Two Int values of 4 bytes each make 8 bytes. The second was written as -7L, so the
             // integer suffix is accepted as well.
             memcpy(ints, c.parameters[0]->GetValues(), 8);
             EXPECT_EQ(ints[0], 5);
             EXPECT_EQ(ints[1], -7);
             EXPECT_EQ(c.parameters[1]->GetValuesSize(), 2u);
             // A Bool takes one byte per value, so the comparison passes an explicit length. Built
             // from the literal alone, the expected string would stop at its zero byte and lose
             // the second value.
             EXPECT_EQ(std::string((const char*)c.parameters[1]->GetValues(), 2), std::string("\1\0", 2));
             EXPECT_EQ(std::string((const char*)c.parameters[2]->GetValues(), 4), std::string("\1\0\0\1", 4));
         }},
        {"animated Float with the default", chunkWith("PARAM Float fFade 1 Animation fadeCurve EFFECT_DEFAULT_VALUE\n"),
         {}, true,
         [](VeModelData& d) {
             const VeModelParamDesc& p = *d.chunks[0]->parameters[0];
             EXPECT_EQ(p.GetCurveName(), VeString("fadeCurve"));
             // EFFECT_DEFAULT_VALUE stands in place of the values and leaves the block null, while
             // the curve name is still recorded. An animated parameter needs one or the other
             // after its curve name; leaving both out fails the read.
             EXPECT_EQ(p.GetValues(), nullptr);
         }},
        {"array size 0 with the default", chunkWith("PARAM Matrix m 0 EFFECT_DEFAULT_VALUE ignored\n"), {}, true,
         [](VeModelData& d) { EXPECT_EQ(d.chunks[0]->parameters[0]->GetValues(), nullptr); }},
        {"Vector of three", chunkWith("PARAM Vector v 1 1 2 3\n"), {wrong}, false, nullptr},
        {"Bool TRUE", chunkWith("PARAM Bool b 2 true TRUE\n"), {"Syntax error in parameter declaration line."}, false,
         nullptr},
        {"animated Float without values", chunkWith("PARAM Float f 1 Animation curve\n"), {missing}, false, nullptr},
        {"Animation without a curve", chunkWith("PARAM Float f 1 Animation\n"), {missing}, false, nullptr},
        {"array size 0 with a value", chunkWith("PARAM Float f 0 1\n"), {wrong}, false, nullptr},
        {"three tokens after PARAM", chunkWith("PARAM Float f 1\n"), {wrong}, false, nullptr},
        {"unknown type", chunkWith("PARAM Double d 1 1\n"), {"Unknown parameter data type: Double"}, false, nullptr},
        {"bad array size", chunkWith("PARAM Float f two 1\n"), {"Invalid array size: two"}, false, nullptr},
        // 16 x 268435457 wraps to 16 in 32 bits.
        {"Matrix count wrapping in 32 bits",
         chunkWith("PARAM Matrix m 268435457 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n"), {wrong}, false, nullptr},
    };
    // Every keyword's missing argument.
    const std::pair<const char*, const char*> missingArguments[] = {
        {"PrimType", "Missing primitive type name."},
        {"Effect", "Missing effect filename in effect line."},
        {"Technique", "Missing technique name in technique line."},
        {"IB", "Missing index buffer name in IB line."},
        {"IBRange 1", "Missing tokens for IBRange line."},
        {"VBRange", "Missing tokens for VBRange line."},
        {"Stream POSITION", "Missing tokens for Stream line."},
        {"Texture slot", "Missing tokens for Texture line."},
        {"BONEMAP", "Missing tokens for bone map line."},
        {"VisibilityCurve", "Missing tokens for VisibilityCurve line."},
        {"SUBCHUNKS", "Missing tokens for SUBCHUNKS line."},
    };
    // The first text holds the keyword with the arguments given so far, so "IBRange 1" has one of
    // its two. The three blanks appended to it must not count as an argument, or the expected
    // message would not be logged.
    for (const auto& m : missingArguments)
        rows.push_back({m.first, chunkWith(std::string(m.first) + "   \n"), {m.second}, false, nullptr});

    for (const Row& row : rows)
    {
        ChunkFixture f;
        LogCapture log;
        EXPECT_EQ(f.Read(kChunkInfo + row.body), row.ok) << row.name;
        EXPECT_EQ(log.Messages(), row.messages) << row.name;
        if (row.ok && row.check)
            row.check(f.data);
    }

    // Without "chunkinfo.txt" there are no chunks; a wrong header fails.
    ChunkFixture none;
    EXPECT_TRUE(VeModelData::ReadChunkDescriptions(&none.data, &none.archive));
    EXPECT_EQ(none.data.chunks.GetCount(), 0u);
    // None of these texts has the exact header as its first line. In the last one a single
    // trailing blank is enough for the well-formed chunk after it to be refused, so the read fails
    // instead of giving an empty result as it does for an absent member.
    for (const char* text : {"", "\n\n", "[VeModelData ChunkDesc v1] \nCHUNK a\nENDCHUNK\n"})
    {
        ChunkFixture f;
        LogCapture log;
        EXPECT_FALSE(f.Read(text));
        EXPECT_EQ(log.Messages(), Lines{"Unsupported chunk description version."}) << text;
    }
}

TEST(ModelChunkDesc, SubChunkFiles)
{
    // The 12 tokens are the keyword, the first and last index, the two ends of the vertex range,
    // the group, and the minimum and maximum corners of the bounds with three numbers each.
    const std::string line1 = "SUBCHUNK 0 99 0 49 2 -1 -1 -1 1 1 1\n";
    const std::string line2 = "SUBCHUNK 100 199 50 80 3 0 0 0 2.5 2 2f  \n";
    struct Row
    {
        const char* name;
        std::string file;  // "<none>": the member is absent
        Lines messages;
        // A file counts as a whole or not at all. In the "13 tokens" and "bad number" rows a good
        // line precedes the faulty one, and still no sub-chunk is kept.
        uint32_t subChunks;
    };
    const Row rows[] = {
        {"two lines, blank lines dropped", kSubChunks + "\n" + line1 + "\n" + line2, {}, 2},
        {"header only", kSubChunks, {}, 0},
        {"wrong header", "[VeModelData SubChunkDesc v2]\n" + line1, {"Unsupported sub-chunk description version."}, 0},
        {"empty file", "", {"Unsupported sub-chunk description version."}, 0},
        {"13 tokens", kSubChunks + line1 + "SUBCHUNK 100 199 50 80 3 0 0 0 2 2 2 9\n",
         {"Wrong number of tokens on SUBCHUNK line.  There should be 12 of them."}, 0},
        {"11 tokens", kSubChunks + "SUBCHUNK 0 99 0 49 2 -1 -1 -1 1 1\n",
         {"Wrong number of tokens on SUBCHUNK line.  There should be 12 of them."}, 0},
        {"bad integer", kSubChunks + "SUBCHUNK 0 9.5 0 49 2 -1 -1 -1 1 1 1\n", {"Syntax error in SUBCHUNK line."}, 0},
        {"bad number", kSubChunks + line1 + "SUBCHUNK 100 199 50 80 3 0 0 zero 2 2 2\n",
         {"Syntax error in SUBCHUNK line."}, 0},
        {"wrong keyword", kSubChunks + "CHUNK 0 99 0 49 2 -1 -1 -1 1 1 1\n", {"Syntax error in SUBCHUNK line."}, 0},
        {"missing file", "<none>", {"Unable to open sub-chunk file for chunk: 'body'"}, 0},
    };
    for (const Row& row : rows)
    {
        ChunkFixture f;
        if (row.file != "<none>")
            f.archive.Add("body.sub", row.file);
        LogCapture log;
        // True even in the rows with a faulty or absent sub-chunk file. Such a failure is logged
        // and leaves the chunk without sub-chunks, but doesn't fail the chunk descriptions, so a
        // caller can't learn of it from the return value.
        EXPECT_TRUE(f.Read(kChunkInfo + "CHUNK body\nIBRange 0 199\nSUBCHUNKS body.sub\nENDCHUNK\n")) << row.name;
        EXPECT_EQ(log.Messages(), row.messages) << row.name;
        ASSERT_EQ(f.data.chunks.GetCount(), 1u) << row.name;
        EXPECT_EQ(f.Chunk().subChunks.GetCount(), row.subChunks) << row.name;
    }

    // The fields of a record, and the sub-chunks of two files accumulating.
    ChunkFixture f;
    f.archive.Add("a.sub", kSubChunks + line1);
    f.archive.Add("b.sub", kSubChunks + line2);
    ASSERT_TRUE(f.Read(kChunkInfo + "CHUNK body\nSUBCHUNKS a.sub\nSUBCHUNKS b.sub\nENDCHUNK\n"));
    ASSERT_EQ(f.Chunk().subChunks.GetCount(), 2u);
    // Index 1 is the record from the second file, since each SUBCHUNKS line appends after what is
    // already there. Its line also ends in blanks and writes a number as "2f", neither of which
    // may disturb the last corner.
    const VeModelSubChunkDesc& s = f.Chunk().subChunks[1];
    EXPECT_EQ(s.firstIndex, 100);
    EXPECT_EQ(s.lastIndex, 199);
    EXPECT_EQ(s.vbRange[0], 50);
    EXPECT_EQ(s.vbRange[1], 80);
    EXPECT_EQ(s.group, 3);
    EXPECT_EQ(s.bounds.GetMinCorner(), VePoint3(0, 0, 0));
    EXPECT_EQ(s.bounds.GetMaxCorner(), VePoint3(2.5f, 2, 2));
}

TEST(ModelChunkDesc, Validate)
{
    const char* groups = "Only the leading chunk in an effect group may set VBs and IBs.";
    const char* order = "Sub-chunk index ranges must be sequential and must cover the entire index buffer range.";
    // Varies the index range alone and fixes the other fields at valid values, so that a refusal
    // can only come from the order of the ranges.
    auto sub = [](int first, int last) {
        return "SUBCHUNK " + std::to_string(first) + " " + std::to_string(last) + " 0 0 0 0 0 0 1 1 1\n";
    };
    struct Row
    {
        const char* name;
        std::string chunkinfo;
        std::string subchunks;
        const char* error;
    };
    // Each sub-chunk must start one past the previous end, and the last must end where IBRange
    // does. After 0-99 the next start is 100, so 101-199 leaves a gap. An empty 100-99 passes and
    // the following one starts at 100 again. The range 100-50 followed by 51-199 also joins up by
    // that sum, yet is refused because its end lies more than one below its start.
    const Row rows[] = {
        {"no chunks", "", "", nullptr},
        {"follower sets an IB", "CHUNK a\nEffect e.vefx\nIB i\nENDCHUNK\nCHUNK b\nEffect e.vefx\nIB j\nENDCHUNK\n", "",
         groups},
        {"follower sets a stream", "CHUNK a\nEffect e.vefx\nENDCHUNK\nCHUNK b\nEffect e.vefx\nStream P vb\nENDCHUNK\n",
         "", groups},
        {"follower without bindings", "CHUNK a\nEffect e.vefx\nIB i\nENDCHUNK\nCHUNK b\nEffect e.vefx\nENDCHUNK\n", "",
         nullptr},
        {"different effects", "CHUNK a\nEffect e.vefx\nIB i\nENDCHUNK\nCHUNK b\nEffect f.vefx\nIB j\nENDCHUNK\n", "",
         nullptr},
        {"sub-chunks cover the range", "CHUNK a\nIBRange 0 199\nSUBCHUNKS s\nENDCHUNK\n", sub(0, 99) + sub(100, 199),
         nullptr},
        {"a gap", "CHUNK a\nIBRange 0 199\nSUBCHUNKS s\nENDCHUNK\n", sub(0, 99) + sub(101, 199), order},
        {"range not covered", "CHUNK a\nIBRange 0 299\nSUBCHUNKS s\nENDCHUNK\n", sub(0, 99) + sub(100, 199), order},
        {"reversed sub-chunk", "CHUNK a\nIBRange 0 199\nSUBCHUNKS s\nENDCHUNK\n",
         sub(0, 99) + sub(100, 50) + sub(51, 199), order},
        {"empty sub-chunk", "CHUNK a\nIBRange 0 199\nSUBCHUNKS s\nENDCHUNK\n",
         sub(0, 99) + sub(100, 99) + sub(100, 199), nullptr},
    };
    for (const Row& row : rows)
    {
        ChunkFixture f;
        f.archive.Add("s", kSubChunks + row.subchunks);
        // The read succeeds for the refused rows too: gaps, reversed sub-chunks and followers with
        // their own buffers are well-formed text. Code that needs these rules has to call Validate
        // after reading.
        ASSERT_TRUE(f.Read(kChunkInfo + row.chunkinfo)) << row.name;
        LogCapture log;
        EXPECT_EQ(VeModelData::Validate(&f.data), row.error == nullptr) << row.name;
        log.ExpectOnlyRefusal(row.error);
    }
}

TEST(ModelChunkDesc, ParamDescCopiesItsBlock)
{
    const float values[4] = {1, 2, 3, 4};
    VeModelParamDesc copied("v", values, VeEffectParameter::VECTOR, 1, "curve");
    ASSERT_NE(copied.GetValues(), nullptr);
    // The description keeps its own copy of the values, so the caller's array need not outlive it.
    // One Vector is 16 bytes, which is the length compared below.
    EXPECT_NE(copied.GetValues(), reinterpret_cast<const uint8_t*>(values));
    EXPECT_EQ(memcmp(copied.GetValues(), values, 16), 0);
    EXPECT_EQ(copied.GetCurveName(), VeString("curve"));
    // An array size of 0 or below copies nothing, whatever values are given.
    for (int32_t size : {0, -1, -2147483647 - 1})
    {
        VeModelParamDesc none("v", values, VeEffectParameter::MATRIX, size, "");
        EXPECT_EQ(none.GetValues(), nullptr) << size;
    }
    const struct
    {
        VeEffectParameter::ParameterDataType type;
        uint32_t size;
    } sizes[] = {{VeEffectParameter::FLOAT, 4},   {VeEffectParameter::INT, 4},         {VeEffectParameter::BOOL, 1},
                 {VeEffectParameter::VECTOR, 16}, {VeEffectParameter::VECTOR_INT, 16}, {VeEffectParameter::VECTOR_BOOL, 4},
                 {VeEffectParameter::MATRIX, 64}};
    for (const auto& s : sizes)
        EXPECT_EQ(VeModelParamDesc::GetElementSize(s.type), s.size) << s.type;
    // The product is 17179869248, which needs more than 32 bits; cut to 32 bits it would be 64,
    // the size of one matrix. The multiplication itself must be done in 64 bits, not just the
    // return type.
    EXPECT_EQ(VeModelParamDesc::GetValueBlockSize(VeEffectParameter::MATRIX, 268435457), 64ull * 268435457);
}

TEST(ModelChunkDesc, ReadsFromAZipArchive)
{
    // Declared before the archive so that it is destroyed after it; the directory outlasts the
    // object that reads from it.
    TempDir dir;
    const std::string path = dir / "model.veo2";
    velko_test::ZipBuilder zip;
    zip.Add("manifest.txt", "[VeModelData Manifest v1]\r\nIB ib0 ib0.bin " + kDigest + "\r\n");
    zip.Add("chunkinfo.txt", kChunkInfo + "CHUNK body\nIB ib0\nIBRange 0 199\nSUBCHUNKS sub/body.txt\nENDCHUNK\n");
    // This member is stored uncompressed while the other two use the builder's default, and its
    // name contains a directory. The SUBCHUNKS line has to give that name in full, as it appears
    // in the zip.
    zip.Add("sub/body.txt", kSubChunks + "SUBCHUNK 0 199 0 9 0 0 0 0 1 1 1\n", velko_test::ZipBuilder::STORED);
    ASSERT_TRUE(zip.Write(path));
    VeZipArchive archive(path.c_str());
    VeModelData data;
    data.manifest = VeModelDataManifest::Read(&archive);
    ASSERT_NE(data.manifest, nullptr);
    EXPECT_EQ(data.manifest->GetNumEntries(), 1u);
    ASSERT_TRUE(VeModelData::ReadChunkDescriptions(&data, &archive));
    ASSERT_EQ(data.chunks.GetCount(), 1u);
    EXPECT_EQ(data.chunks[0]->subChunks.GetCount(), 1u);
    // The single sub-chunk 0-199 matches IBRange exactly, so what was read through the zip also
    // passes the coverage rule.
    EXPECT_TRUE(VeModelData::Validate(&data));
}
