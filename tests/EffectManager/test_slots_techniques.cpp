// Texture slots and their views, the binder choice, techniques with
// override passes and copies from base techniques.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffectUtils.h"
#include "tests/EffectManager/effect_fakes.h"
#include "tests/graphics/gpu_test_support.h"

namespace {

// Fixture for the tests here that build slots and resources by hand; it adds only the effect
// manager's shutdown to what GPUTest sets up.
class SlotViews : public GPUTest
{
protected:
    void TearDown() override
    {
        // The effect manager goes down while the GPU fixture is still up; with the calls swapped
        // it would outlive the fixture's own teardown.
        VeEffectManager::ShutDown();
        GPUTest::TearDown();
    }
};

// Builds the annotation map for a slot. The "Name" entry goes in whatever the argument, so a null
// value gives a map that has entries but no "BindRT". A non-null value must come from new, because
// a counted pointer takes it over here.
VeAnnotationMap* BindRT(VeAnnotationValue* value)
{
    VeAnnotationMap* map = new VeAnnotationMap;
    map->SetValue("Name", VeAnnotationValuePtr(new VeAnnotationValue(VeString("x"))));
    if (value)
        map->SetValue("BindRT", VeAnnotationValuePtr(value));
    return map;
}

// Reads the list a renderer would see through GetNumPasses and GetPass, so override passes show up
// in it when they are interleaved; GetOwnPasses would not show them. It also checks on each call
// that the index just past the end gives null.
std::vector<std::string> PassNames(const VeEffectTechnique& t)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < t.GetNumPasses(); ++i)
        names.push_back(t.GetPass(i)->GetName().GetText());
    EXPECT_EQ(t.GetPass(t.GetNumPasses()), nullptr);
    return names;
}

}  // namespace

TEST_F(SlotViews, ViewsFollowTheSlotTypeAndTheResourceType)
{
    typedef VeGPUResource R;
    // Four mips and three slices. The typeless format makes the view pick a concrete one: the
    // table expects R8G8B8A8_UNORM here and R32_FLOAT for the typeless volume, while the cube's
    // float format must pass through unchanged.
    VeGPUResourcePtr array = manager->CreateTexture2DArray(R::GPU_RESOURCE_STATIC, R::BIND_SHADER_RESOURCE, 0,
                                                           VE_FORMAT_R8G8B8A8_TYPELESS, VeGPUTexture::MIP_SPECIFIED,
                                                           4, 64, 32, 3, 1, 0);
    VeGPUResourcePtr cube = manager->CreateCubemap(R::GPU_RESOURCE_STATIC, R::BIND_SHADER_RESOURCE, 0,
                                                   VE_FORMAT_R16G16B16A16_FLOAT, VeGPUTexture::MIP_SPECIFIED, 5, 32,
                                                   1, 0);
    VeGPUResourcePtr volume = manager->CreateTexture3D(R::GPU_RESOURCE_STATIC, R::BIND_SHADER_RESOURCE, 0,
                                                       VE_FORMAT_R32_TYPELESS, VeGPUTexture::MIP_SPECIFIED, 2, 16,
                                                       16, 8);
    VeGPUResourcePtr buffer = manager->CreateResourceVertex(R::GPU_RESOURCE_STATIC, 16, 4,
                                                            VeCountedPtr<VeMemoryBuffer>());
    // The table below takes raw pointers from these counted pointers, so a failed creation has to
    // stop the test here, and the four variables must stay alive until the loop ends.
    ASSERT_TRUE(array.IsValid() && cube.IsValid() && volume.IsValid() && buffer.IsValid());

    const char* k2D = "Can only bind cubemaps and tex2D arrays to a 2D texture slot.";
    const char* k3D = "Cannot bind another resource type to a Texture3D texture slot.";
    const char* kCube = "Cannot bind a non-cubemap to a TextureCube texture slot.";
    // One row per pairing of slot type and resource. A refused pairing has viewResourceType 0,
    // which turns its slices, mips and format into unused fillers. The last row uses slot type 7,
    // outside the four named types, and has no error text.
    struct Case
    {
        int slotType;
        VeGPUResource* texture;
        int viewResourceType;  // 0: no view
        uint16_t slices, mips;
        int format;
        const char* error;
    } cases[] = {
        {VeTextureSlot::TEXTURE2D, array.get(), R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 3, 4, VE_FORMAT_R8G8B8A8_UNORM, 0},
        {VeTextureSlot::TEXTURE2D, cube.get(), R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 6, 5, VE_FORMAT_R16G16B16A16_FLOAT, 0},
        {VeTextureSlot::TEXTURE2D, volume.get(), 0, 0, 0, 0, k2D},
        {VeTextureSlot::TEXTURE2D, buffer.get(), 0, 0, 0, 0, k2D},
        {VeTextureSlot::TEXTURE2DARRAY, array.get(), R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 3, 4, VE_FORMAT_R8G8B8A8_UNORM,
         0},
        {VeTextureSlot::TEXTURE2DARRAY, cube.get(), R::GPU_RESOURCE_TEXTURE_2D_ARRAY, 6, 5,
         VE_FORMAT_R16G16B16A16_FLOAT, 0},
        {VeTextureSlot::TEXTURE3D, volume.get(), R::GPU_RESOURCE_TEXTURE_3D, 8, 2, VE_FORMAT_R32_FLOAT, 0},
        {VeTextureSlot::TEXTURE3D, array.get(), 0, 0, 0, 0, k3D},
        {VeTextureSlot::TEXTURE3D, buffer.get(), 0, 0, 0, 0, k3D},
        {VeTextureSlot::TEXTURECUBE, cube.get(), R::GPU_RESOURCE_TEXTURE_CUBE, 1, 5, VE_FORMAT_R16G16B16A16_FLOAT, 0},
        {VeTextureSlot::TEXTURECUBE, array.get(), 0, 0, 0, 0, kCube},
        {VeTextureSlot::TEXTURECUBE, buffer.get(), 0, 0, 0, 0, kCube},
        {7, array.get(), 0, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "slot type " << c.slotType << ", resource type " << c.texture->GetType());
        VeTextureSlot slot("t", VeTextureSlot::TextureType(c.slotType), nullptr);
        LogCapture log;
        // The slot and the log capture are new for each row, so an expected message cannot come
        // from the row before.
        VeGPUSamplingResourceViewPtr view = CreateTextureSlotView(&slot, c.texture);
        if (!c.viewResourceType)
        {
            EXPECT_FALSE(view.IsValid());
            log.ExpectOnlyRefusal(c.error);
            continue;
        }
        ASSERT_TRUE(view.IsValid());
        EXPECT_TRUE(log.lines.empty());
        const VeGPUResourceViewDescription& d = view->GetDescription();
        EXPECT_EQ(d.GetViewType(), VE_SAMPLING_VIEW);
        EXPECT_EQ(d.GetResourceType(), c.viewResourceType);
        EXPECT_EQ(d.GetResourceFormat(), c.format);
        // The Texture2D member is read for every kind of view. For the volume nArraySize holds the
        // depth, 8; for the cube it is 6 when a 2D or array slot sees the faces as slices, but 1
        // when a cube slot sees it as one cube.
        const VeTexture2DArrayResourceDesc& range = d.GetResourceDescription().Texture2D;
        EXPECT_EQ(range.nMipSlice, 0);
        EXPECT_EQ(range.nMipLevels, c.mips);
        EXPECT_EQ(range.nFirstArraySlice, 0);
        EXPECT_EQ(range.nArraySize, c.slices);
        EXPECT_EQ(view->GetResource(), c.texture);
        // Asked again: the same cached view.
        EXPECT_EQ(CreateTextureSlotView(&slot, c.texture).get(), view.get());
    }
}

// Follows the reference count of a slot's binder through live, which goes up with each FakeBinder
// made and down with each one destroyed.
TEST_F(SlotViews, ReplacingABinderReleasesTheOldOne)
{
    int live = 0;
    VeTextureSlot slot("t", VeTextureSlot::TEXTURE2D, nullptr);
    slot.SetBinder(VeTextureSlotBinderPtr(new FakeBinder(VeGPUSamplingResourceViewPtr(), false, &live)));
    // This second reference keeps the first binder alive across the next SetBinder, which shows
    // that the slot drops its reference and does not delete the object outright.
    VeTextureSlotBinderPtr held = slot.GetBinder();
    slot.SetBinder(VeTextureSlotBinderPtr(new FakeBinder(VeGPUSamplingResourceViewPtr(), false, &live)));
    EXPECT_EQ(live, 2);  // the old one is still held here
    held = VeTextureSlotBinderPtr();
    EXPECT_EQ(live, 1);
    // Setting a null binder empties the slot and frees the last FakeBinder, so the count reaches 0
    // while the slot itself still exists.
    slot.SetBinder(VeTextureSlotBinderPtr());
    EXPECT_EQ(live, 0);
}

// Runs ChooseTextureSlotBinder over the kinds of BindRT annotation and checks which factory was
// asked, what was logged and whether the slot got a binder.
TEST_F(EffectTest, BinderChoiceFollowsBindRT)
{
    FakeBinderFactory scripted, fallback;
    struct Case
    {
        const char* name;
        // A function instead of a ready value, so that each value is made only when its row runs
        // and goes straight into the map that takes it over. The "no BindRT" row needs its cast,
        // since a lambda returning plain nullptr would not convert to this pointer type.
        VeAnnotationValue* (*value)();  // null: no annotations at all
        // Separates a slot with a null map from one whose map merely lacks "BindRT"; both must end
        // without a binder and without an error.
        bool withMap;
        bool registerDefault;
        FakeBinderFactory* expected;  // which factory makes the binder; null: none asked
        const char* error;
    };
    const Case cases[] = {
        {"no annotations", nullptr, false, true, nullptr, nullptr},
        {"no BindRT", [] { return (VeAnnotationValue*)nullptr; }, true, true, nullptr, nullptr},
        {"a number", [] { return new VeAnnotationValue(3.0f); }, true, true, nullptr,
         "Value of 'BindRT' annotation must be a non-empty STRING"},
        {"a registered type", [] { return new VeAnnotationValue(VeString("ScriptVariable")); }, true, true,
         &scripted, nullptr},
        {"the default factory", [] { return new VeAnnotationValue(VeString("ShadowMap")); }, true, true, &fallback,
         nullptr},
        {"an empty type", [] { return new VeAnnotationValue(VeString("")); }, true, true, &fallback, nullptr},
        {"no factory at all", [] { return new VeAnnotationValue(VeString("ShadowMap")); }, true, false, nullptr,
         "Error creating texture slot binder for BindRT value: 'ShadowMap'.  No factory is set!"},
    };
    VeEffectManager* em = VeEffectManager::GetRef();
    em->RegisterTextureSlotBinderFactory("ScriptVariable", &scripted);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both fakes live through the whole loop and record every slot they are asked about, so
        // the records are emptied for the counts below to cover one row only.
        scripted.slots.clear();
        fallback.slots.clear();
        // The default factory stays set in the manager between rows, so every row sets it again;
        // null takes it away for the "no factory at all" row.
        em->SetDefaultTextureSlotBinderFactory(c.registerDefault ? &fallback : nullptr);
        VeTextureSlot slot("t", VeTextureSlot::TEXTURE2D, c.withMap ? BindRT(c.value()) : nullptr);
        LogCapture log;
        ChooseTextureSlotBinder(&slot);
        log.ExpectOnlyRefusal(c.error);
        EXPECT_EQ(slot.GetBinder().IsValid(), c.expected != nullptr);
        // Checking both counts shows that a registered type wins over the default:
        // "ScriptVariable" must give 1 and 0, "ShadowMap" 0 and 1.
        EXPECT_EQ(scripted.slots.size(), c.expected == &scripted ? 1u : 0u);
        EXPECT_EQ(fallback.slots.size(), c.expected == &fallback ? 1u : 0u);
        if (c.expected)
        {
            EXPECT_EQ(c.expected->slots[0], &slot);
        }
    }
    // A factory that gives nothing leaves the slot without a binder.
    fallback.giveNothing = true;
    // Needed again because the last row of the table left the manager without a default factory.
    em->SetDefaultTextureSlotBinderFactory(&fallback);
    VeTextureSlot slot("t", VeTextureSlot::TEXTURE2D, BindRT(new VeAnnotationValue(VeString("X"))));
    ChooseTextureSlotBinder(&slot);
    EXPECT_FALSE(slot.GetBinder().IsValid());
}

TEST_F(EffectTest, OverridePassesInterleaveOnlyWhenTheListFits)
{
    VeEffectManager* em = VeEffectManager::GetRef();
    // The order of registration gives each name its list index: "O0" is 0, "O1" is 1, "Short" is 2
    // and "Missing" is 3. The AddOverridePass calls below use the same numbers.
    const char* overrides[] = {"O0", "O1", "Short", "Missing"};
    for (const char* o : overrides)
        em->AppendOverrideTechnique(o, new VeEffectPassOverrideData(o));

    VeEffectTechnique t("Main", nullptr, nullptr, false);
    t.AddPass(new FakePass("P0", &t));
    t.AddPass(new FakePass("P1", &t));
    t.AddOverridePass(0, new FakePass("A0", &t));
    t.AddOverridePass(0, new FakePass("A1", &t));
    t.AddOverridePass(1, new FakePass("B0", &t));
    t.AddOverridePass(1, new FakePass("B1", &t));
    // List 2 gets one pass for two own passes, so it does not fit, and no list 3 is made at all.
    // "Short" and "Missing" must therefore both fall back to P0, P1.
    t.AddOverridePass(2, new FakePass("C0", &t));

    typedef std::vector<std::string> Names;
    // With a list that fits, each own pass is followed by the override pass at the same position:
    // "O1" turns P0, P1 into P0, B0, P1, B1.
    struct Case
    {
        const char* active;
        int disable;
        Names passes;
    } cases[] = {
        {"", 0, {"P0", "P1"}},
        {"O1", 0, {"P0", "B0", "P1", "B1"}},
        {"O0", 0, {"P0", "A0", "P1", "A1"}},
        {"O1", 1, {"P0", "P1"}},
        {"Short", 0, {"P0", "P1"}},
        {"Missing", 0, {"P0", "P1"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.active << " disabled " << c.disable);
        em->SetOverrideTechnique(c.active);
        for (int i = 0; i < c.disable; ++i)
            em->ForceDisableOverrideTechniques(true);
        EXPECT_EQ(PassNames(t), c.passes);
        // Each disable is matched by an enable, so the rows after the disabled one start with
        // overrides allowed again.
        for (int i = 0; i < c.disable; ++i)
            em->ForceDisableOverrideTechniques(false);
    }
    EXPECT_STREQ(t.GetOverridePassByName(1, "B1")->GetName().GetText(), "B1");
    // List 4 does not exist, and list 0 holds only A0 and A1, so both lookups give null; a name is
    // searched for in the given list alone.
    EXPECT_EQ(t.GetOverridePassByName(4, "B1"), nullptr);
    EXPECT_EQ(t.GetOverridePassByName(0, "B1"), nullptr);
    EXPECT_EQ(t.GetPassByName("A0"), nullptr);  // own passes only
}

TEST_F(EffectTest, OverrideListsGrowAndReplace)
{
    VeEffectTechnique t("Main", nullptr, nullptr, false);
    FakePass* pass = new FakePass("X", &t);
    // Adding to index 2 of a technique without lists also creates lists 0 and 1, both empty, so
    // the count becomes 3.
    t.AddOverridePass(2, pass);
    ASSERT_EQ(t.GetNumOverrideLists(), 3u);
    EXPECT_EQ(t.GetOverridePasses(0).GetCount(), 0u);
    EXPECT_EQ(t.GetOverridePasses(1).GetCount(), 0u);
    ASSERT_EQ(t.GetOverridePasses(2).GetCount(), 1u);

    // On the stack and never added to a list, so a refused replacement must leave it alone.
    FakePass stray("Stray", &t);
    FakePass* replacement = new FakePass("Y", &t);
    // Refused because stray is not in list 2; the next call is refused because there is no list 3.
    // The test still holds replacement after both, which lets the third call hand it over.
    EXPECT_FALSE(t.ReplaceOverridePass(2, &stray, replacement));
    EXPECT_FALSE(t.ReplaceOverridePass(3, pass, replacement));
    EXPECT_EQ(t.GetOverridePasses(2)[0], pass);  // nothing deleted or moved
    EXPECT_TRUE(t.ReplaceOverridePass(2, pass, replacement));
    EXPECT_EQ(t.GetOverridePasses(2)[0], replacement);

    t.AddProperty("Shadow");
    t.AddProperty("Default");
    // Adding a property twice keeps one entry, so three calls leave two properties.
    t.AddProperty("Shadow");
    EXPECT_EQ(t.GetProperties().GetCount(), 2u);
}

TEST_F(EffectTest, CopiesOfABaseTechniqueSurviveFinalize)
{
    VeEffect effect;
    // The last argument marks this as a base technique, one that Finalize takes out of the effect.
    VeEffectTechnique* base = new VeEffectTechnique("Base", &effect, nullptr, true);
    base->AddProperty("Default");
    FakePass* p0 = new FakePass("P0", base);
    FakePass* refusing = new FakePass("Final", base);
    // Makes this pass fail to clone, so the copy must leave it out and still take over the others.
    refusing->refuseClone = true;
    base->AddPass(p0);
    base->AddPass(refusing);
    // Goes into list 1 with list 0 left empty, to show that the copy keeps the index of a list and
    // does not close the gap.
    base->AddOverridePass(1, new FakePass("P0_O1", base));
    effect.AddTechnique(base);

    LogCapture log;
    // The copying happens in this constructor, so the error is already logged before the technique
    // joins the effect.
    VeEffectTechnique* copy = new VeEffectTechnique("Copy", &effect, base, false);
    EXPECT_EQ(log.Count("Pass Final of base technique Base cannot be copied into technique Copy", VE_LOG_ERROR), 1u);
    EXPECT_EQ(log.lines.size(), 1u);
    effect.AddTechnique(copy);
    ASSERT_EQ(copy->GetOwnPasses().GetCount(), 1u);
    ASSERT_EQ(copy->GetNumOverrideLists(), 2u);
    EXPECT_EQ(copy->GetOverridePasses(0).GetCount(), 0u);
    ASSERT_EQ(copy->GetOverridePasses(1).GetCount(), 1u);
    EXPECT_EQ(copy->GetProperties().GetCount(), 1u);

    effect.Finalize();
    ASSERT_EQ(effect.GetTechniques().GetCount(), 1u);
    EXPECT_EQ(effect.GetTechniques()[0], copy);
    EXPECT_EQ(effect.GetTechnique("Base"), nullptr);
    VeEffectPass* own = copy->GetPass(0);
    // The base is gone by now, so p0 may only be compared as an address and not dereferenced.
    EXPECT_NE(own, (VeEffectPass*)p0);
    EXPECT_STREQ(own->GetName().GetText(), "P0");
    // Own and override clones must point back to the copy; a pointer to the base would dangle
    // after Finalize.
    EXPECT_EQ(own->GetTechnique(), copy);
    EXPECT_EQ(copy->GetOverridePasses(1)[0]->GetTechnique(), copy);
    const VeString props[] = {"Default"};
    // The search finds the copy through "Default", a property it was never given directly but took
    // over from the base.
    ASSERT_NE(effect.GetMatchingTechniqueName(1, props), nullptr);
    EXPECT_STREQ(effect.GetMatchingTechniqueName(1, props)->GetText(), "Copy");
    // The copies work after the base is gone.
    uint32_t n = 0;
    // Begin writes the number of passes to n: 1, since "Final" was not copied and no override is
    // set here. BeginPass, EndPass and End must follow in this order.
    ASSERT_TRUE(effect.Begin("Copy", &n));
    EXPECT_EQ(n, 1u);
    EXPECT_TRUE(effect.BeginPass(0));
    EXPECT_TRUE(effect.EndPass());
    EXPECT_TRUE(effect.End());
}
