// Loading object archives made by the fixture builder and by a Python script:
// the manifest, chunk descriptions and skeleton, items loaded all at once or
// on demand, and texture items made into shared GPU textures on the headless
// Direct3D 10 device.
#include "foundation/VeImageData2D.h"
#include "foundation/VeZipArchive.h"
#include "scene/VeModelData.h"
#include "scene/VeObjectUtils.h"
#include "tests/graphics/d3d10_res_fixture.h"
#include "tests/graphics/log_capture.h"
#include "tests/scene/model_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace velko_test;

namespace
{

// Compares whole log entries, so asking for "V.bin" does not count an entry for a longer member
// name that merely contains it. The archive's call log must hold entries of the form "open r "
// plus the member name for this to count anything.
size_t Opens(const FakeArchive& archive, const std::string& member)
{
    return static_cast<size_t>(std::count(archive.calls.begin(), archive.calls.end(), "open r " + member));
}

// Adds the members in the order given, so a builder's output goes into the fake archive unchanged.
void AddMembers(FakeArchive& archive, const ZipMembers& members)
{
    for (const auto& m : members)
        archive.Add(m.first, m.second);
}

// Makes a bone whose transform is the identity except for x in element 12, the first value of the
// fourth group of four. An empty parent name marks a root, as with "Root" in the builder test.
SkeletonBone Bone(const std::string& name, const std::string& parent, float x)
{
    SkeletonBone bone;
    bone.name = name;
    bone.parent = parent;
    bone.transform = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, 0, 1}};
    return bone;
}

// An archive of one item of each kind, every item file replaced by damage
// of its own; the ADB's member "missing.bin" is to be left out.
ObjectArchiveBuilder DamagedItems()
{
    ArchiveItem vb = VBItem("V", 4, Pattern(8));
    // The lambda is called on the spot to give a default header with just the file version
    // changed, so the size, stride and payload still agree and the version is the sole damage.
    vb.bytes = VBFile(2, 4, Pattern(8), [] { ItemHeader h; h.fileVersion = 2; return h; }());
    ArchiveItem ib = IBItem("I", 2, Pattern(4));
    // Claims 1000 indices of 2 bytes, 2000 bytes in all, while 4 bytes follow, so the description
    // reads well and the index data runs out.
    ib.bytes = IBFile(1000, 2, Pattern(4));
    ArchiveItem tex = TextureItem("T", {}, Pattern(4));
    // Cuts the file to its first 20 bytes, which ends it inside the texture description, before
    // any texel data.
    tex.bytes = tex.bytes.substr(0, 20);
    ArchiveItem adb = ADBItem("A", "BoundingBox", 1, Pattern(24));
    adb.file = "missing.bin";
    ObjectArchiveBuilder builder;
    // The order of adding fixes the manifest index of each item. The on-demand test pairs index 0
    // to 3 with its list of messages, so both must change together.
    builder.AddItem(vb).AddItem(ib).AddItem(tex).AddItem(adb);
    return builder;
}

} // namespace

// Chunk descriptions and a skeleton are optional: their absence gives an empty chunk list and a
// null skeleton, with nothing logged.
TEST(ModelDataLoad, ArchivesWithoutChunksOrSkeleton)
{
    FakeArchive archive;
    ObjectArchiveBuilder builder;
    builder.AddItem(VBItem("V", 4, Pattern(8)));
    AddMembers(archive, builder.Members());
    LogCapture log;
    std::unique_ptr<VeModelData> data(VeModelData::LoadFromArchive(&archive, false));
    ASSERT_TRUE(data);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(data->chunks.IsEmpty());
    EXPECT_FALSE(data->GetSkeleton().IsValid());
    ASSERT_EQ(data->manifest->GetNumEntries(), 1u);
    // The manifest entry exists although its item has not been loaded; passing false to
    // LoadFromArchive leaves the item pointer null until something asks for it.
    EXPECT_FALSE(data->manifest->GetEntry(0)->GetItem().IsValid());
}

// Each row breaks one stage of the load. Whatever the stage, the caller gets null, never a partly
// filled object, and an error message that names the cause.
TEST(ModelDataLoad, FailuresDeleteWhatWasBuilt)
{
    ObjectArchiveBuilder good;
    good.AddItem(VBItem("V", 4, Pattern(8)));
    // Both chunks name the same effect file and so form one group led by "a". Since "b" comes
    // second and sets an index buffer, validation refuses the pair.
    ChunkRecord a, b;
    a.name = "a";
    a.effect = b.effect = "same.vefx";
    b.name = "b";
    b.ib = "I";
    struct Row
    {
        const char* name;
        ZipMembers members;
        std::string message;
    };
    // Every row starts from its own copy of the good builder, so the damage of one row does not
    // carry over into the next.
    const Row rows[] = {
        {"no manifest", ObjectArchiveBuilder(good).OmitManifest().Members(), "Couldn't find manifest file in archive."},
        {"a skeleton that does not parse", ObjectArchiveBuilder(good).AddMember("skeleton.txt", "[VeSkeleton v3]\n1\n").Members(),
         "Problems reading skeleton from file: skeleton.txt in archive: fake.karvo"},
        {"a bad chunk description", ObjectArchiveBuilder(good).AddMember("chunkinfo.txt", "[VeModelData ChunkDesc v2]\n").Members(),
         "Unsupported chunk description version."},
        {"a failed validation", ObjectArchiveBuilder(good).AddChunk(a).AddChunk(b).Members(),
         "Only the leading chunk in an effect group may set VBs and IBs."},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        FakeArchive archive;
        AddMembers(archive, row.members);
        LogCapture log;
        EXPECT_EQ(VeModelData::LoadFromArchive(&archive, true), nullptr);
        // The load can return null without logging anything, so the failure text checks for an
        // empty log before it reads the last line.
        EXPECT_TRUE(log.Has(row.message, VE_LOG_ERROR)) << (log.lines.empty() ? "" : log.lines.back().first);
    }
}

TEST(ModelDataLoad, ItemsLoadOnDemandOrAllAtOnce)
{
    ObjectArchiveBuilder builder = DamagedItems();
    // The builder still writes the file of the fourth item, so it is taken out of the member list
    // here while the manifest goes on naming it.
    ZipMembers members = builder.Members();
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [](const std::pair<std::string, std::string>& m) { return m.first == "missing.bin"; }),
                  members.end());
    {
        FakeArchive archive;
        AddMembers(archive, members);
        LogCapture log;
        std::unique_ptr<VeModelData> data(VeModelData::LoadFromArchive(&archive, false));
        ASSERT_TRUE(data);
        // A manifest that names an absent file loads without complaint when items are on demand;
        // the absence comes to light in LoadItem.
        EXPECT_TRUE(log.lines.empty());
        // Only the text files were opened.
        for (const std::string& call : archive.calls)
            EXPECT_EQ(call.find(".bin"), std::string::npos) << call;
        // Each damage shows when its item is asked for.
        const char* const messages[] = {"Unsupported file version.  You may need to re-build Velko.",
                                        "Error reading index data.", "Error reading texture description.",
                                        "File: missing.bin not found in archive."};
        for (uint32_t i = 0; i < 4; ++i)
        {
            // Clearing per item lets the comparison below demand exactly one message for this
            // entry, with none left over from the one before.
            log.Clear();
            VeModelDataManifestEntry* entry = data->manifest->GetEntry(i);
            EXPECT_FALSE(VeModelData::LoadItem(&archive, entry));
            EXPECT_EQ(log.Messages(), std::vector<std::string>{messages[i]});
            // A failed load leaves the entry as it was, with no half-read item in it.
            EXPECT_FALSE(entry->GetItem().IsValid());
        }
    }
    {
        FakeArchive archive;
        AddMembers(archive, members);
        LogCapture log;
        EXPECT_EQ(VeModelData::LoadFromArchive(&archive, true), nullptr);
        // The first damaged item ends the load.
        EXPECT_EQ(log.Messages(), std::vector<std::string>{"Unsupported file version.  You may need to re-build Velko."});
        // Items are read in manifest order, so the failure at "V" means that the file of "I", the
        // next item, is never opened.
        EXPECT_EQ(Opens(archive, "I.bin"), 0u);
    }
}

// Covers one binary and one text item. LoadItem on an entry that already has its item must succeed
// without touching the archive or replacing the object.
TEST(ModelDataLoad, AnItemIsReadOnce)
{
    FakeArchive archive;
    ObjectArchiveBuilder builder;
    builder.AddItem(VBItem("V", 4, Pattern(8))).AddItem(TextADBItem("M", "MorphTargetInfo", "text"));
    AddMembers(archive, builder.Members());
    std::unique_ptr<VeModelData> data(VeModelData::LoadFromArchive(&archive, true));
    ASSERT_TRUE(data);
    for (uint32_t i = 0; i < 2; ++i)
    {
        VeModelDataManifestEntry* entry = data->manifest->GetEntry(i);
        // Holding a counted reference keeps the first item alive, so the pointer comparison below
        // cannot be fooled by a new item allocated at a freed address.
        VeCountedPtr<VeModelDataItem> first = entry->GetItem();
        ASSERT_TRUE(first.IsValid());
        EXPECT_TRUE(VeModelData::LoadItem(&archive, entry));
        EXPECT_TRUE(VeModelData::LoadItem(&archive, entry));
        EXPECT_EQ(entry->GetItem().get(), first.get());
    }
    // The single open belongs to LoadFromArchive; the two LoadItem calls in the loop added none.
    EXPECT_EQ(Opens(archive, "V.bin"), 1u);
    EXPECT_EQ(Opens(archive, "M.txt"), 1u);
}

TEST(ModelDataLoad, ChunksSkeletonAndItemsFromTheBuilder)
{
    ObjectArchiveBuilder builder;
    ChunkRecord chunk;
    chunk.name = "Body";
    chunk.effect = "body.vefx";
    chunk.ib = "I";
    chunk.hasIBRange = true;
    // The end of the range is inclusive. The 12 bytes of "I" make 6 indices of 2 bytes, numbered 0
    // to 5, and the two sub-chunks split them into 0 to 2 and 3 to 5.
    chunk.ibRange[1] = 5;
    chunk.streams = {{"Geometry", "V"}};
    chunk.textures = {{"Diffuse", "T"}};
    chunk.boneMap = {0, 1};
    chunk.subChunkFile = "sub.txt";
    SubChunkRecord s0, s1;
    s0.lastIndex = 2;
    s1.firstIndex = 3;
    s1.lastIndex = 5;
    // The bone set here is read back below as the group of the second sub-chunk.
    s1.bone = 1;
    s1.max = {{1.5f, 2, 3}};
    ItemTextureDesc desc;
    // With 4 bytes a texel, 2 x 2 gives the 16 bytes of payload passed for "T".
    desc.width = desc.height = 2;
    // The dependency is added between two items on purpose: it must not count as a manifest entry
    // or shift the items after it, so four entries are expected below.
    builder.AddItem(VBItem("V", 12, Pattern(36)))
        .AddItem(IBItem("I", 2, Pattern(12)))
        .AddDependency(DigestHex("x"), "a dependency")
        .AddItem(TextureItem("T", desc, Pattern(16)))
        .AddItem(ADBItem("B", "BoundingBox", 2, Pattern(24)))
        .AddChunk(chunk)
        .AddSubChunkFile("sub.txt", {s0, s1})
        .SetSkeleton({Bone("Root", "", 0), Bone("Arm", "Root", 2)});
    // The same members go through three kinds of archive, and every expectation must hold for
    // each, so loading cannot depend on how the members are stored.
    for (MemberArchive::Kind kind : {MemberArchive::MEMORY, MemberArchive::DIRECTORY, MemberArchive::ZIP})
    {
        SCOPED_TRACE(MemberArchive::KindName(kind));
        MemberArchive archive(kind, builder.Members());
        LogCapture log;
        std::unique_ptr<VeModelData> data(VeModelData::LoadFromArchive(archive.Get(), true));
        ASSERT_TRUE(data);
        // The streamed text is evaluated just when the check fails, that is, when the log has
        // lines, so reading lines[0] is valid here.
        EXPECT_TRUE(log.lines.empty()) << log.lines[0].first;
        ASSERT_EQ(data->chunks.GetCount(), 1u);
        const VeModelChunkDesc& c = *data->chunks[0];
        EXPECT_STREQ(c.ibName.GetText(), "I");
        EXPECT_EQ(c.ibRange[1], 5);
        ASSERT_EQ(c.subChunks.GetCount(), 2u);
        EXPECT_EQ(c.subChunks[1].group, 1);
        ASSERT_TRUE(data->GetSkeleton().IsValid());
        EXPECT_EQ(data->GetSkeleton()->GetNumBones(), 2u);
        EXPECT_EQ(data->GetSkeleton()->GetParentIndex(1), 0);
        ASSERT_EQ(data->manifest->GetNumEntries(), 4u);
        // The payloads stand in the order in which the items were added, since they are matched to
        // manifest entries by index.
        const std::string payloads[] = {Pattern(36), Pattern(12), Pattern(16), Pattern(24)};
        for (uint32_t i = 0; i < 4; ++i)
        {
            const VeModelDataManifestEntry* entry = data->manifest->GetEntry(i);
            ASSERT_TRUE(entry->GetItem().IsValid());
            EXPECT_EQ(Bytes(entry->GetItem()->GetData()), payloads[i]);
            VeMD5Hash digest;
            // Recomputing the digest from the loaded item and comparing it with the manifest's
            // checks that both sides hash the same content, a rule that texture sharing by digest
            // relies on.
            entry->GetItem()->ComputeDigest(digest);
            EXPECT_TRUE(digest == entry->digest);
        }
    }
}

TEST(ModelDataLoad, ArchiveWrittenByPython)
{
    TempDir dir;
    // The macros must be string literals, as they are joined with their neighbours at compile
    // time. The single quotes keep a path with spaces as one shell argument.
    const std::string command =
        "'" VELKO_PYTHON3 "' '" VELKO_OBJECT_ARCHIVE_SCRIPT "' '" + dir.Path() + "'";
    // A failed script leaves nothing to load, so the test stops here and shows the command.
    ASSERT_EQ(system(command.c_str()), 0) << command;
    VeZipArchive archive((dir / "object.veo2").c_str());
    LogCapture log;
    std::unique_ptr<VeModelData> data(VeModelData::LoadFromArchive(&archive, true));
    ASSERT_TRUE(data);
    EXPECT_TRUE(log.lines.empty()) << log.lines[0].first;

    struct Expected
    {
        const char* name;
        const char* fields;
    };
    // Each string is the full description expected from Describe. For a vertex or index buffer the
    // numbers are count and element size: "VB 3 x 16" is three vertices of 16 bytes.
    const Expected items[] = {
        {"Positions", "Positions from vb_positions.bin: VB 3 x 16"},
        {"Triangles", "Triangles from ib_triangles.bin: IB 6 x 2"},
        {"Checker", "Checker from tex_checker.bin: TEX format 28 dim 0 4x4x1 mips 2 array 1"},
        {"Box", "Box from adb_box.bin: ADB BoundingBox size 24 version 3"},
        {"Morphs", "Morphs from adb_morphs.txt: text ADB MorphTargetInfo size 0 version 0"},
    };
    for (const Expected& e : items)
    {
        SCOPED_TRACE(e.name);
        // Looks items up by name, so these checks do not depend on the order in which the script
        // writes its manifest.
        const VeModelDataManifestEntry* entry = VeModelDataManifest::FindItem(data->manifest, e.name);
        ASSERT_NE(entry, nullptr);
        VeCountedPtr<VeModelDataItem> item = entry->GetItem();
        ASSERT_TRUE(item.IsValid());
        EXPECT_EQ(Describe(item.get()), e.fields);
        // Besides the archive, the script leaves the raw content of each item in a file named
        // after it, which gives a reference that did not pass through the loader.
        const std::string payload = ReadBytes(dir / (std::string(e.name) + ".payload"));
        // The type test comes first and short-circuits, so the cast to VeModelADB is made for ADB
        // items alone.
        const bool text = item->GetType() == VeModelDataItem::ADB && static_cast<const VeModelADB*>(item.get())->isText;
        // A text ADB keeps its content in the text member and reports size 0, so its payload is
        // compared with that string, not with GetData().
        EXPECT_EQ(text ? std::string(static_cast<const VeModelADB*>(item.get())->text.GetText()) : Bytes(item->GetData()),
                  payload);
        VeMD5Hash digest;
        item->ComputeDigest(digest);
        EXPECT_TRUE(digest == entry->digest);
    }
    EXPECT_EQ(Bytes(VeModelDataManifest::FindItem(data->manifest, "Positions")->GetItem()->metadata), "META");

    ASSERT_EQ(data->chunks.GetCount(), 1u);
    const VeModelChunkDesc& c = *data->chunks[0];
    EXPECT_STREQ(c.name.GetText(), "Body");
    EXPECT_STREQ(c.effectFile.GetText(), "body.vefx");
    EXPECT_STREQ(c.techniqueName.GetText(), "Main");
    EXPECT_STREQ(c.ibName.GetText(), "Triangles");
    EXPECT_EQ(c.ibRange[0], 0);
    // Both ranges end on the last valid element: 6 indices give 5 here, and 3 vertices give 2 on
    // the next line.
    EXPECT_EQ(c.ibRange[1], 5);
    EXPECT_EQ(c.vbRange[1], 2);
    ASSERT_EQ(c.streamBindings.GetCount(), 1u);
    EXPECT_STREQ(c.streamBindings[0].second.GetText(), "Positions");
    ASSERT_EQ(c.textureBindings.GetCount(), 1u);
    EXPECT_STREQ(c.textureBindings[0].first.GetText(), "DiffuseTexture");
    ASSERT_EQ(c.parameters.GetCount(), 1u);
    EXPECT_EQ(c.parameters[0]->GetValuesSize(), 16u);
    ASSERT_EQ(c.subChunks.GetCount(), 2u);
    // The second sub-chunk begins at index 3, just after the first triangle.
    EXPECT_EQ(c.subChunks[1].firstIndex, 3);

    VeCountedPtr<VeSkeleton> skeleton = data->GetSkeleton();
    ASSERT_TRUE(skeleton.IsValid());
    ASSERT_EQ(skeleton->GetNumBones(), 2u);
    EXPECT_STREQ(skeleton->GetBoneByIndex(1)->GetName().GetText(), "Spine");
    // Bone 1 has bone 0 as its parent; the index refers to the skeleton's own bone order.
    EXPECT_EQ(skeleton->GetParentIndex(1), 0);
}

// Texture items on the headless device.
class ModelTextureTest : public D3D10ResourceTest
{
protected:
    // A model data over an archive of one texture item, items on demand.
    struct Loaded
    {
        // Members are destroyed in reverse order, so the model data goes before the archive it was
        // loaded from.
        FakeArchive archive;
        std::unique_ptr<VeModelData> data;
        // Needs a successful load, as data is dereferenced without a check, and returns the entry
        // of the single item. The model data still owns it, so the Loaded object must outlive the
        // pointer.
        VeModelDataManifestEntry* Entry() { return data->manifest->GetEntry(0); }
    };
    // The load result is not checked here; a failed load leaves data null. The item itself is
    // unread on return, so CreateGPUTexture has to fetch it from the archive, which is why tests
    // pass both the entry and the archive.
    static std::unique_ptr<Loaded> Load(const ArchiveItem& item)
    {
        // Allocated on the heap so that the archive keeps its address when the result is handed to
        // the caller.
        std::unique_ptr<Loaded> loaded(new Loaded);
        AddMembers(loaded->archive, ObjectArchiveBuilder().AddItem(item).Members());
        loaded->data.reset(VeModelData::LoadFromArchive(&loaded->archive, false));
        return loaded;
    }
    // The tests use dimension 0 for a 2D texture array, 1 for a 3D texture and 2 for a cube. The
    // fields not set here keep their defaults.
    static ItemTextureDesc Desc(uint8_t dimension, uint16_t width, uint16_t height, uint16_t depth, uint8_t mips,
                                uint16_t arraySize)
    {
        ItemTextureDesc d;
        d.dimension = dimension;
        d.width = width;
        d.height = height;
        d.depth = depth;
        d.mipLevels = mips;
        d.arraySize = arraySize;
        return d;
    }
    // Turns the image's float channels back into byte values so they can be compared exactly with
    // the source bytes. A null image gives an empty list, which makes the comparison fail instead
    // of crashing.
    static std::vector<int> Texels(const VeCountedPtr<VeImageData2D>& image)
    {
        std::vector<int> out;
        if (!image.IsValid())
            return out;
        const size_t n = image->GetWidth() * image->GetHeight() * image->GetNumChannels();
        // Rounding matters because a byte that has been divided by 255 and multiplied back may
        // land just under its value, such as 127.99999 for 128, and a plain cast would give 127.
        for (size_t i = 0; i < n; ++i)
            out.push_back(static_cast<int>(std::lround(image->GetData()[i] * 255.0f)));
        return out;
    }
    static std::vector<int> Texels(const std::string& bytes)
    {
        std::vector<int> out;
        // Goes through unsigned char because plain char may be signed: the byte 0x80 would become
        // -128 instead of 128 and never match the image side.
        for (char c : bytes)
            out.push_back(static_cast<unsigned char>(c));
        return out;
    }
};

TEST_F(ModelTextureTest, TwoMipLevelsReadBack)
{
    // The levels take 64 and 16 bytes and are stored one after the other, largest first. Their
    // different pattern arguments let the test notice if the second level were read from the wrong
    // offset.
    const std::string level0 = Pattern(4 * 4 * 4, 3), level1 = Pattern(2 * 2 * 4, 4);
    std::unique_ptr<Loaded> loaded = Load(TextureItem("Checker", Desc(0, 4, 4, 1, 2, 1), level0 + level1));
    ASSERT_TRUE(loaded->data);
    VeGPUTexturePtr texture = VeObjectUtils::CreateGPUTexture(loaded->Entry(), "obj.veo2", &loaded->archive);
    ASSERT_TRUE(texture.IsValid());
    // The resource name joins the path given by the caller and the item name with "::".
    EXPECT_STREQ(texture->GetName().GetText(), "obj.veo2::Checker");
    ASSERT_NE(texture->GetContentKey(), nullptr);
    // The content key is the digest from the manifest, and it lets a later request find this
    // texture by content.
    EXPECT_TRUE(*texture->GetContentKey() == loaded->Entry()->digest);
    EXPECT_EQ(texture->GetBehavior(), VeGPUResource::GPU_RESOURCE_STATIC);
    EXPECT_EQ(texture->GetBindFlags(), VeGPUResource::BIND_SHADER_RESOURCE);
    EXPECT_EQ(texture->GetCPUAccessFlags(), 0u);
    EXPECT_EQ(texture->GetNumMipLevels(), 2);
    // ReadMipLevel is called on the derived class; the cast fits because dimension 0 makes a 2D
    // texture array, even with a single slice.
    VeGPUTexture2DArray* array = static_cast<VeGPUTexture2DArray*>(texture.get());
    EXPECT_EQ(Texels(array->ReadMipLevel(0, 0)), Texels(level0));
    EXPECT_EQ(Texels(array->ReadMipLevel(0, 1)), Texels(level1));
}

TEST_F(ModelTextureTest, CubeAnd3DTextures)
{
    // A cube holds its six faces as array slices: 8 x 8 texels of 4 bytes, six times, is 1536
    // bytes.
    std::unique_ptr<Loaded> cube = Load(TextureItem("Sky", Desc(2, 8, 8, 1, 1, 6), Pattern(8 * 8 * 4 * 6)));
    VeGPUTexturePtr c = VeObjectUtils::CreateGPUTexture(cube->Entry(), "p", &cube->archive);
    ASSERT_TRUE(c.IsValid());
    EXPECT_EQ(c->GetType(), VeGPUResource::GPU_RESOURCE_TEXTURE_CUBE);
    EXPECT_EQ(c->GetWidth(), 8);
    // For a 3D texture the slices are counted by depth and the array size stays 1: 4 x 2 x 3
    // texels of 4 bytes make 96 bytes.
    std::unique_ptr<Loaded> volume = Load(TextureItem("Fog", Desc(1, 4, 2, 3, 1, 1), Pattern(4 * 2 * 3 * 4)));
    VeGPUTexturePtr v = VeObjectUtils::CreateGPUTexture(volume->Entry(), "p", &volume->archive);
    ASSERT_TRUE(v.IsValid());
    // Stops the test on any other type, since the depth check below casts to the 3D class.
    ASSERT_EQ(v->GetType(), VeGPUResource::GPU_RESOURCE_TEXTURE_3D);
    EXPECT_EQ(v->GetWidth(), 4);
    EXPECT_EQ(v->GetHeight(), 2);
    EXPECT_EQ(static_cast<VeGPUTexture3D*>(v.get())->GetDepth(), 3);
}

TEST_F(ModelTextureTest, SameDigestSharesOneTextureWithoutReadingTheItem)
{
    ArchiveItem item = TextureItem("Checker", Desc(0, 2, 2, 1, 1, 1), Pattern(16));
    std::unique_ptr<Loaded> first = Load(item);
    ArchiveItem damaged = item;
    // Pins the manifest digest to that of the undamaged data, so the two archives claim equal
    // content although the file bytes differ.
    damaged.digest = DigestHex(item.data);
    damaged.bytes = "damaged";
    std::unique_ptr<Loaded> second = Load(damaged);
    // Must come first and stay referenced: the second call can share this texture because it is
    // still alive.
    VeGPUTexturePtr a = VeObjectUtils::CreateGPUTexture(first->Entry(), "a.veo2", &first->archive);
    log.Clear();
    VeGPUTexturePtr b = VeObjectUtils::CreateGPUTexture(second->Entry(), "b.veo2", &second->archive);
    ASSERT_TRUE(a.IsValid());
    // The two calls pass different paths, so the match is made by digest and not by name.
    EXPECT_EQ(a.get(), b.get());
    // The digest is known from the manifest alone, so the second archive is never asked for the
    // item. Reading it would have failed on the damaged bytes.
    EXPECT_EQ(Opens(second->archive, "Checker.bin"), 0u);
    EXPECT_FALSE(second->Entry()->GetItem().IsValid());
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(ModelTextureTest, ChangedDigestsTakeTheSecondNameThenConflict)
{
    ArchiveItem item = TextureItem("Checker", Desc(0, 2, 2, 1, 1, 1), Pattern(16, 1));
    // The three items share name, shape and path and differ in their pattern, so their digests
    // differ and none can share another's texture.
    std::unique_ptr<Loaded> v1 = Load(item);
    std::unique_ptr<Loaded> v2 = Load(TextureItem("Checker", Desc(0, 2, 2, 1, 1, 1), Pattern(16, 2)));
    std::unique_ptr<Loaded> v3 = Load(TextureItem("Checker", Desc(0, 2, 2, 1, 1, 1), Pattern(16, 3)));
    VeGPUTexturePtr a = VeObjectUtils::CreateGPUTexture(v1->Entry(), "obj", &v1->archive);
    VeGPUTexturePtr b = VeObjectUtils::CreateGPUTexture(v2->Entry(), "obj", &v2->archive);
    ASSERT_TRUE(a.IsValid());
    ASSERT_TRUE(b.IsValid());
    // "obj::Checker" is held by a texture with another digest, so the second one gets the fallback
    // form with five colons.
    EXPECT_STREQ(b->GetName().GetText(), "obj:::::Checker");
    log.Clear();
    // Both forms of the name are now taken by live textures with other digests. No third form is
    // tried; the result is null with one message.
    EXPECT_FALSE(VeObjectUtils::CreateGPUTexture(v3->Entry(), "obj", &v3->archive).IsValid());
    EXPECT_EQ(log.Messages(), std::vector<std::string>{
                                  "Name conflict for model texture named: Checker couldn't generate a unique resource name."});
    // Once the first is released its name is free again.
    a = VeGPUTexturePtr();
    // The second texture still holds the fallback name, so success here depends on the first name
    // having been given up with its last reference.
    VeGPUTexturePtr c = VeObjectUtils::CreateGPUTexture(v3->Entry(), "obj", &v3->archive);
    ASSERT_TRUE(c.IsValid());
    EXPECT_STREQ(c->GetName().GetText(), "obj::Checker");
}

TEST_F(ModelTextureTest, RefusedTextureItems)
{
    struct Row
    {
        const char* name;
        ItemTextureDesc desc;
        size_t bytes;
        std::vector<std::string> messages;
    };
    const std::string failed = "GPU Texture creation failed.";
    // Taken before any refused creation and compared at the end, so a texture left registered by a
    // failed attempt would show.
    const uint32_t textures = manager->GetTextureCount();
    // The shape rows break the rules for their dimension. In the last row 4 x 4 texels need 64
    // bytes but 32 are given, which logs two messages: the cause, then the general failure.
    const Row rows[] = {
        {"2D array with depth 2", Desc(0, 2, 2, 2, 1, 1), 32, {"Model data contains 2D texture array with depth > 1."}},
        {"3D with array size 2", Desc(1, 2, 2, 2, 1, 2), 64, {"Model data contains 3D texture with array size > 1."}},
        {"cube with array size 1", Desc(2, 2, 2, 1, 1, 1), 16, {"Model data contains Cube texture with array size != 6."}},
        {"cube with depth 2", Desc(2, 2, 2, 2, 1, 6), 192, {"Model data contains Cube texture with 3D images."}},
        {"cube of 256 x 128", Desc(2, 256, 128, 1, 1, 6), 64, {"Model data contains Cube texture with width != height."}},
        {"dimension 3", Desc(3, 2, 2, 1, 1, 1), 16, {failed}},
        {"data shorter than the description", Desc(0, 4, 4, 1, 1, 1), 32,
         {"Buffer used for texture creation does not contain enough data.", failed}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Loaded> loaded = Load(TextureItem("T", row.desc, Pattern(row.bytes)));
        // Cleared after the load, so the messages collected below come from CreateGPUTexture.
        log.Clear();
        EXPECT_FALSE(VeObjectUtils::CreateGPUTexture(loaded->Entry(), "p", &loaded->archive).IsValid());
        std::vector<std::string> messages = log.Messages();
        // The layer may add detail lines of its own; the messages come in order.
        std::vector<std::string> found;
        // Walks the log in order and keeps the expected texts it finds. A missing, repeated or
        // misplaced message makes the lists differ, while unrelated lines are ignored.
        for (const std::string& m : messages)
            for (const std::string& want : row.messages)
                if (m.find(want) != std::string::npos)
                    found.push_back(want);
        EXPECT_EQ(found, row.messages);
        // The item stays loaded in its entry.
        EXPECT_TRUE(loaded->Entry()->GetItem().IsValid());
    }
    // Equal counts show that none of the refused items added a texture to the manager.
    EXPECT_EQ(manager->GetTextureCount(), textures);
}
