// Texture-slot binders on an effect built in code, the two factories
// registered as start-up registers them and asked as the effect builder asks.
#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffectUtils.h"
#include "engine/VeTextureSlotBinders.h"
#include "tests/EffectManager/effect_fakes.h"
#include "tests/engine/engine_test_support.h"
#include "tests/graphics/gpu_test_support.h"

#include <initializer_list>
#include <utility>

int tolua_VeMath_open(lua_State* L);
int tolua_VeGPUResources_open(lua_State* L);

namespace {

typedef VeGPUResource R;

// Slot fills slots with raw pointers, and TearDown uses them while effect, a member, still exists.
// The two factories are declared before effect, so they are destroyed after it, and after the
// TearDown that shuts the effect manager down.
class TextureBinderTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        gpu = FakeManager::Install();
        scripts->RegisterPackage(tolua_VeMath_open);
        scripts->RegisterPackage(tolua_VeGPUResources_open);
        VeEffectManager* effects = VeEffectManager::GetRef();
        // The manager gets pointers to fixture members here, not copies it could outlive. The
        // default factory serves each "BindRT" that names no registered factory: "Shadow" goes to
        // named, while "ScriptVariable" goes to scriptVar.
        effects->SetDefaultTextureSlotBinderFactory(&named);
        effects->RegisterTextureSlotBinderFactory("ScriptVariable", &scriptVar);
        technique = new VeEffectTechnique("Main", &effect, nullptr, false);
        technique->AddPass(new FakePass("P0", technique));
        effect.AddTechnique(technique);
        // The tests assign fields such as DrawScriptEnv.volume, and in Lua assigning a field of a
        // nil global is an error, so the table has to exist first.
        ASSERT_TRUE(scripts->ExecuteString("DrawScriptEnv = {}"));
        // Drops what set-up itself logged, so that Messages() compares only what a test caused.
        log.Clear();
    }
    void TearDown() override
    {
        // Views go before their resources.
        for (VeTextureSlot* slot : slots)
        {
            slot->SetBoundTexture(VeGPUSamplingResourceViewPtr());
            slot->SetBinder(VeTextureSlotBinderPtr());
        }
        textures.clear();
        // The GPU manager goes last, once the slots, the textures and the effect manager have let
        // go of their resources.
        VeEffectManager::ShutDown();
        EngineTest::TearDown();
        VeGPUResourceManager::ShutDown();
    }

    // A slot declared with string annotations, its binder made as the
    // builder makes it: by the factory its "BindRT" names.
    VeTextureSlot* Slot(const char* name, VeTextureSlot::TextureType type,
                        std::initializer_list<std::pair<const char*, const char*>> notes)
    {
        VeAnnotationMap* map = new VeAnnotationMap;
        for (const auto& note : notes)
            map->SetValue(note.first, VeAnnotationValuePtr(new VeAnnotationValue(VeString(note.second))));
        VeTextureSlot* slot = new VeTextureSlot(name, type, map);
        // Without a "BindRT" note the name is empty, and the lookup still has to yield a factory
        // because the next line but one calls it. The Plain slot takes this path.
        VeString bindRT = map->GetString("BindRT", "");
        VeTextureSlotBinderFactory* factory = VeEffectManager::GetRef()->GetTextureSlotBinderFactory(bindRT);
        // The factory reads its annotations through the slot, so the map must be complete by now.
        // It may return an empty binder, which is stored all the same and makes
        // GetBinder().IsValid() false.
        slot->SetBinder(factory->CreateTextureSlotBinder(slot));
        effect.AddTextureSlot(slot);
        slots.push_back(slot);
        return slot;
    }
    void BeginEnd()
    {
        // A failed ASSERT leaves only this helper; the test that called it runs on to its own
        // checks.
        ASSERT_TRUE(effect.Begin("Main"));
        ASSERT_TRUE(effect.End());
    }
    static VeGPUResource* Bound(VeTextureSlot* slot)
    {
        VeGPUSamplingResourceViewPtr view = slot->GetBoundTexture();
        // The raw pointer serves for identity checks. The local view ends here, so the resource
        // stays alive through the slot's view or another owner.
        return view.get() ? view->GetResource() : nullptr;
    }
    // A new 3D texture, kept by the fixture unless kept is false.
    VeCountedPtr<VeGPUTexture3D> Volume(const char* name = "", bool kept = true)
    {
        // One mip of 8x8x8 texels with no initial data, as only the texture's identity and name
        // matter. With kept false the fixture adds no reference, so the texture can end with the
        // caller's pointer.
        VeCountedPtr<VeGPUTexture3D> texture =
            gpu->CreateTexture3D(R::GPU_RESOURCE_STATIC, R::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8G8B8A8_UNORM,
                                 VeGPUTexture::MIP_SPECIFIED, 1, 8, 8, 8, VeCountedPtr<VeMemoryBuffer>(), name);
        if (kept)
            textures.push_back(texture);
        return texture;
    }

    FakeManager* gpu = nullptr;
    std::vector<VeCountedPtr<VeGPUTexture3D>> textures;
    std::vector<VeTextureSlot*> slots;
    VeNamedTextureSlotBinderFactory named;
    VeScriptVarTextureSlotBinderFactory scriptVar;
    VeEffect effect;
    VeEffectTechnique* technique = nullptr;
};

TEST_F(TextureBinderTest, NamedResourcesBindOnce)
{
    // Made before its slot, because the named factory looks the resource up while the slot's
    // binder is being created.
    VeCountedPtr<VeGPUTexture3D> shadow = Volume("Shadow");
    VeTextureSlot* slot = Slot("ShadowMap", VeTextureSlot::TEXTURE3D, {{"BindRT", "Shadow"}});
    VeTextureSlot* late = Slot("Late", VeTextureSlot::TEXTURE3D, {{"BindRT", "MadeLater"}});
    // The name holds format specifiers to prove that the warning prints it as plain text and never
    // uses it as a format string.
    VeTextureSlot* percent = Slot("Odd", VeTextureSlot::TEXTURE3D, {{"BindRT", "50%s %d"}});
    VeTextureSlot* plain = Slot("Plain", VeTextureSlot::TEXTURE3D, {});
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Render target named: MadeLater not found.",
                                                    "Render target named: 50%s %d not found."}));
    EXPECT_EQ(log.lines[0].second, VE_LOG_WARNING);
    EXPECT_TRUE(slot->GetBinder().IsValid());
    // Three slots have no binder but only two warnings were logged: a slot without "BindRT" is
    // skipped silently.
    EXPECT_FALSE(late->GetBinder().IsValid() || percent->GetBinder().IsValid() || plain->GetBinder().IsValid());

    // Made after the effect: the factory ran when the effect was built.
    VeCountedPtr<VeGPUTexture3D> madeLater = Volume("MadeLater");
    BeginEnd();
    EXPECT_EQ(Bound(slot), shadow.get());
    EXPECT_EQ(Bound(late), nullptr);
    // The binder did its work at the first begin and removed itself from the slot.
    EXPECT_FALSE(slot->GetBinder().IsValid());
    // Gone after the first begin: what is bound later stays.
    slot->SetBoundTexture(CreateTextureSlotView(slot, madeLater.get()));
    BeginEnd();
    // Had the binder stayed, the second begin would have put shadow back.
    EXPECT_EQ(Bound(slot), madeLater.get());

    log.Clear();
    VeAnnotationMap* map = new VeAnnotationMap;
    map->SetValue("BindRT", VeAnnotationValuePtr(new VeAnnotationValue(1.0f)));
    // Slot() writes string annotations only, so this slot with a float "BindRT" is built by hand
    // and given straight to the factory.
    VeTextureSlot numbered("Numbered", VeTextureSlot::TEXTURE3D, map);
    EXPECT_FALSE(named.CreateTextureSlotBinder(&numbered).IsValid());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Type of 'BindRT' annotation should be string."});
}

TEST_F(TextureBinderTest, ScriptVariablesBindAtEveryBegin)
{
    VeCountedPtr<VeGPUTexture3D> first = Volume(), second = Volume();
    VeTextureSlot* slot = Slot("Volume", VeTextureSlot::TEXTURE3D, {{"BindRT", "ScriptVariable"}, {"Name", "volume"}});
    ASSERT_TRUE(slot->GetBinder().IsValid());
    ASSERT_TRUE(scripts->SetUserTypeVariable("DrawScriptEnv.volume", first.get(), "VeGPUTexture3D"));
    BeginEnd();
    EXPECT_EQ(Bound(slot), first.get());
    // The second texture is stored under the base type name, which the binder must accept just
    // like the derived "VeGPUTexture3D" above.
    ASSERT_TRUE(scripts->SetUserTypeVariable("DrawScriptEnv.volume", second.get(), "VeGPUResource"));
    BeginEnd();
    EXPECT_EQ(Bound(slot), second.get());
    EXPECT_TRUE(log.lines.empty());

    // What is no GPU resource is reported at every begin; the slot keeps its texture.
    VeVector3 vector(1.0f, 2.0f, 3.0f);
    // A number, nil and a freed texture share this message; an object of another type gets its
    // own, which names the actual type.
    const char* missing = "Script variable named: volume does not exist, or does not refer to a GPUResource object.";
    struct Case
    {
        std::function<void()> assign;
        const char* message;
    };
    const Case cases[] = {
        {[&] { scripts->ExecuteString("DrawScriptEnv.volume = 5"); }, missing},
        {[&] { scripts->ExecuteString("DrawScriptEnv.volume = nil"); }, missing},
        {[&] { scripts->SetUserTypeVariable("DrawScriptEnv.volume", &vector, "VeVector3"); },
         "Script variable in BindRT annotation is wrong type! Expected a GPUResource type.  Actual type is: VeVector3\n"},
        {[&] {
             // This is the only reference the test holds, and it ends with the lambda. The
             // variable then refers to a texture that is gone, which must read as missing and not
             // be bound.
             VeCountedPtr<VeGPUTexture3D> freed = Volume("", false);
             scripts->SetUserTypeVariable("DrawScriptEnv.volume", freed.get(), "VeGPUTexture3D");
         },
         missing},
    };
    for (const Case& c : cases)
    {
        c.assign();
        // Cleared after the assignment, so the two messages expected below come from the two
        // begins alone.
        log.Clear();
        BeginEnd();
        BeginEnd();
        EXPECT_EQ(Messages(), (std::vector<std::string>{c.message, c.message}));
        EXPECT_EQ(Bound(slot), second.get());
    }

    log.Clear();
    // "BindRT" alone selects the script factory, but without "Name" there is no variable to read,
    // so it fails at creation and not at begin.
    VeTextureSlot* nameless = Slot("Nameless", VeTextureSlot::TEXTURE3D, {{"BindRT", "ScriptVariable"}});
    EXPECT_FALSE(nameless->GetBinder().IsValid());
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"'ScriptVariable' render target binders must have a String parameter called 'Name'"});
}

} // namespace
