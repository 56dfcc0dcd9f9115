// The effect object: its begin/pass/end state machine, technique choice by
// property, binders at Begin, bindings, and the manager's own app-updates.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEMUpdateHandler.h"
#include "EffectManager/VeEffectUtils.h"
#include "EffectManager/VeStreamMap.h"
#include "EffectManager/VeVertexStreamDecl.h"
#include "tests/EffectManager/effect_fakes.h"
#include "tests/graphics/gpu_test_support.h"

namespace {

// Builds an annotation map in one expression, so that a parameter can be constructed with it. Each
// bare value is wrapped in a handle as it goes in and must not be shared with another map; the map
// itself is handed on as a bare pointer.
VeAnnotationMap* Annotations(std::initializer_list<std::pair<const char*, VeAnnotationValue*>> values)
{
    VeAnnotationMap* map = new VeAnnotationMap;
    for (const auto& v : values)
        map->SetValue(v.first, VeAnnotationValuePtr(v.second));
    return map;
}

VeAnnotationValue* Text(const char* s)
{
    return new VeAnnotationValue(VeString(s));
}

// An effect with the technique "Main" (passes P0, P1) and "Failing" (one pass
// whose Apply fails), both journalling into journal.
struct TwoTechniques
{
    // The passes keep the address of journal and the techniques that of effect, so a TwoTechniques
    // must stay where it was built. Copying or moving it would leave those pointers aimed at the
    // old object.
    TwoTechniques()
    {
        VeEffectTechnique* main = new VeEffectTechnique("Main", &effect, nullptr, false);
        main->AddPass(p0 = new FakePass("P0", main, &journal));
        main->AddPass(p1 = new FakePass("P1", main, &journal));
        effect.AddTechnique(main);
        VeEffectTechnique* failing = new VeEffectTechnique("Failing", &effect, nullptr, false);
        FakePass* bad = new FakePass("Bad", failing, &journal);
        // Makes Apply report failure after writing its journal entry, so a test can see that the
        // pass was tried.
        bad->failApply = true;
        failing->AddPass(bad);
        effect.AddTechnique(failing);
        effect.Finalize();
    }
    VeEffect effect;
    // Declared after effect and so destroyed before it. A pass must not write to the journal while
    // the effect is being destroyed, even when a test leaves a pass begun.
    std::vector<std::string> journal;
    // Borrowed pointers: the passes were handed to their technique and are valid as long as effect
    // is.
    FakePass* p0;
    FakePass* p1;
};

}  // namespace

// Each case plays its steps on a new effect and compares each result, the message of each step
// and, at the end, the journal. The least obvious case is End with a pass begun: End succeeds but
// leaves P0 begun, so after the next Begin pass 1 is refused until EndPass has ended P0.
TEST_F(EffectTest, BeginPassEndStateMachine)
{
    struct Step
    {
        std::function<bool(TwoTechniques&)> call;
        bool result;
        const char* message;  // null: nothing logged
    };
    // These four make the steps. The name and the index are captured by value, since the step runs
    // long after the helper has returned.
    auto begin = [](const char* name) { return [name](TwoTechniques& f) { return f.effect.Begin(name); }; };
    auto pass = [](uint32_t i) { return [i](TwoTechniques& f) { return f.effect.BeginPass(i); }; };
    auto endPass = [](TwoTechniques& f) { return f.effect.EndPass(); };
    auto end = [](TwoTechniques& f) { return f.effect.End(); };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> journal;
    } cases[] = {
        {"nested Begin keeps the first",
         {{begin("Main"), true, nullptr},
          {begin("Failing"), false, "Nested calls to VeEffect::Begin not allowed"},
          {pass(1), true, nullptr}},
         {"Apply P1"}},
        {"unknown technique", {{begin("Nope"), false, "Technique Nope not found"}, {pass(0), false,
          "VeEffect::BeginPass called without calling VeEffect::Begin first"}}, {}},
        {"pass index equal to the count",
         {{begin("Main"), true, nullptr}, {pass(2), false, "Invalid pass index"}, {pass(1), true, nullptr},
          {endPass, true, nullptr}},
         {"Apply P1", "End P1"}},
        {"End twice", {{begin("Main"), true, nullptr}, {end, true, nullptr},
          {end, false, "VeEffect::End called without matching VeEffect::Begin"}}, {}},
        {"End with a pass begun",
         {{begin("Main"), true, nullptr}, {pass(0), true, nullptr}, {end, true, nullptr},
          {begin("Main"), true, nullptr}, {pass(1), false, "Nested calls to VeEffect::BeginPass not allowed"},
          {endPass, true, nullptr}, {pass(1), true, nullptr}},
         {"Apply P0", "End P0", "Apply P1"}},
        {"a failing Apply begins no pass",
         {{begin("Failing"), true, nullptr}, {pass(0), false, nullptr},
          {endPass, false, "VeEffect::EndPass called without calling VeEffect::BeginPass first"},
          {pass(0), false, nullptr}},
         {"Apply Bad", "Apply Bad"}},
        {"EndPass without Begin",
         {{endPass, false, "VeEffect::EndPass called without calling VeEffect::Begin first"}}, {}},
        {"null objects",
         {{[](TwoTechniques& f) { return f.effect.Begin((VeEffectTechnique*)nullptr); }, false,
           "VeEffect::Begin: no technique given"},
          {[](TwoTechniques& f) { return f.effect.BindVertexBuffer((VeVertexStreamDecl*)nullptr, nullptr, 0); },
           false, "VeEffect::BindVertexBuffer: no stream declaration given"},
          {[](TwoTechniques& f) {
               return f.effect.BindTexture((VeTextureSlot*)nullptr, VeGPUSamplingResourceViewPtr());
           },
           false, "VeEffect::BindTexture: no texture slot given"},
          {pass(0), false, "VeEffect::BeginPass called without calling VeEffect::Begin first"}},
         {}},
        {"a technique of another effect",
         {{[](TwoTechniques& f) {
               // The other effect dies when this step returns, so a Begin that kept its technique
               // would be left with a dead pointer. The next step shows that the refusal left this
               // effect free to begin its own technique of the same name.
               TwoTechniques other;
               return f.effect.Begin(other.effect.GetTechnique("Main"));
           },
           false, "VeEffect::Begin: technique Main belongs to another effect"},
          {[](TwoTechniques& f) { return f.effect.Begin(f.effect.GetTechnique("Main")); }, true, nullptr}},
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TwoTechniques f;
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << "step " << i);
            // A new capture for each step, so a message is tied to the call that caused it.
            LogCapture log;
            EXPECT_EQ(c.steps[i].call(f), c.steps[i].result);
            log.ExpectOnlyRefusal(c.steps[i].message);
        }
        // Only Apply and EndPass on a pass write entries. Refused calls must leave no trace here,
        // which shows that they were stopped before they reached a pass.
        EXPECT_EQ(f.journal, c.journal);
    }
}

TEST_F(EffectTest, BeginCountsPassesAndPublishesThePass)
{
    TwoTechniques f;
    // A value that no technique here has as its pass count, so the 2 below must have been written
    // by Begin.
    uint32_t n = 99;
    EXPECT_TRUE(f.effect.Begin("Main", &n));
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(f.effect.GetActiveTechnique(), f.effect.GetTechnique("Main"));
    EXPECT_TRUE(f.effect.BeginPass(1));
    EXPECT_EQ(f.effect.GetActivePass(), (VeEffectPass*)f.p1);
    // BeginPass also tells the manager which pass and effect are current; the manager's own
    // app-updates depend on this.
    EXPECT_EQ(VeEffectManager::GetRef()->GetCurrentPassIndex(), 1u);
    EXPECT_EQ(VeEffectManager::GetRef()->GetCurrentEffect(), &f.effect);
    // EndPass hands on the failure of the pass but still clears the active pass, so End works as
    // usual afterwards.
    f.p1->failEnd = true;
    EXPECT_FALSE(f.effect.EndPass());  // the pass's own result
    EXPECT_EQ(f.effect.GetActivePass(), nullptr);
    EXPECT_TRUE(f.effect.End());
}

TEST_F(EffectTest, TechniqueChoiceByProperties)
{
    VeEffect effect;
    // The name comes first, then up to two properties, with null where there is no second. A lists
    // Default twice.
    const char* techniques[][3] = {{"A", "Default", "Default"}, {"B", "Default", "Shadow"}, {"C", "Fast", nullptr}};
    for (auto& t : techniques)
    {
        VeEffectTechnique* technique = new VeEffectTechnique(t[0], &effect, nullptr, false);
        for (int i = 1; i < 3 && t[i]; ++i)
            technique->AddProperty(t[i]);
        effect.AddTechnique(technique);
    }
    effect.Finalize();
    // The repeated property is stored once.
    EXPECT_EQ(effect.GetTechnique("A")->GetProperties().GetCount(), 1u);

    struct Case
    {
        // The order counts. For Fast, Shadow both B and C match one property and B was added
        // first, yet C is chosen because Fast is asked for first. For Wet, Default nothing has
        // Wet, so Default decides and A, the earlier of A and B, is chosen.
        std::vector<VeString> wanted;
        const char* chosen;
    } cases[] = {
        {{"Wet", "Default"}, "A"}, {{"Shadow", "Default"}, "B"}, {{"Fast", "Shadow"}, "C"}, {{"Wet"}, nullptr},
        {{}, nullptr},
    };
    for (const Case& c : cases)
    {
        const VeString* name = effect.GetMatchingTechniqueName((uint32_t)c.wanted.size(), c.wanted.data());
        if (!c.chosen)
            EXPECT_EQ(name, nullptr);
        else
        {
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name->GetText(), c.chosen);
        }
    }
}

// Lookup by name gives the first technique of that name and nothing for
// other names, whatever the names' lengths and shared beginnings, with few
// techniques and with many, before and after the base techniques go.
TEST_F(EffectTest, TechniqueLookupByName)
{
    // Far longer than the other names, to check lookups where the length cannot be handled as a
    // small one. The absent list has a name of the same length made of another letter.
    const std::string longName(300, 'L');
    // Seven names and the base: as many as an effect keeps beside its map.
    const std::vector<std::string> few = {"", "M", "Abc", "Main", "Mainly", "Shadow08", "ShadowPassWithALongName",
                                          "Main"};
    const std::vector<std::string> similar = {"Ma", "Shadow09X", "Shadow09Y", "ShadowPassWithALongName", "M"};
    std::vector<std::string> many = few;
    many.insert(many.end(), similar.begin(), similar.end());
    for (int i = 0; i < 12; ++i)
        many.push_back("Extra" + std::to_string(i));
    const std::vector<std::string> withLong = {"A", longName, "B"};
    // Near misses: names that are too short or too long by a little, differ in one letter at the
    // start, middle or end, or differ only in case. Extra12 is one past the last Extra name.
    const std::vector<std::string> absent = {"Mai", "Axc", "Maim", "main", "Mainlx", "Shadow0", "Shadow07",
                                             "Shadow09", "Shadow09Z", "ShadXwPassWithALongName",
                                             "ShadowPassWithALongNamf", "ShadowPassWithALongName2",
                                             std::string(300, 'K'), "Extra12"};
    const std::vector<std::string>* lists[] = {&few, &similar, &many, &withLong};
    for (const std::vector<std::string>* names : lists)
    {
        VeEffect effect;
        std::vector<VeEffectTechnique*> made;
        // The last argument makes this a base technique. It can be looked up while the effect is
        // being built, and Finalize takes it away.
        VeEffectTechnique* base = new VeEffectTechnique("Base", &effect, nullptr, true);
        effect.AddTechnique(base);
        for (const std::string& name : *names)
        {
            made.push_back(new VeEffectTechnique(VeString(name.c_str()), &effect, nullptr, false));
            effect.AddTechnique(made.back());
        }
        for (bool finalized : {false, true})
        {
            SCOPED_TRACE(std::to_string(names->size()) + (finalized ? " finalized" : " building"));
            EXPECT_EQ(effect.GetTechnique("Base"), finalized ? nullptr : base);
            for (size_t i = 0; i < names->size(); ++i)
            {
                size_t first = 0;
                // Finds where the name first occurs and stops at i at the latest. For the second
                // Main in few, at index 7, it gives 3, so the lookup must return made[3] and not
                // the later technique.
                while ((*names)[first] != (*names)[i])
                    ++first;
                EXPECT_EQ(effect.GetTechnique((*names)[i].c_str()), made[first]) << (*names)[i];
            }
            for (const std::string& name : absent)
            {
                if (std::find(names->begin(), names->end(), name) == names->end())
                {
                    EXPECT_EQ(effect.GetTechnique(name.c_str()), nullptr) << name;
                }
            }
            // Runs after the first round of checks, so the second round sees the finalized effect.
            // It then runs once more after that round, so a second Finalize must be harmless.
            effect.Finalize();
        }
    }
}

class EffectBindings : public GPUTest
{
protected:
    void TearDown() override
    {
        // The effect manager goes first and the base fixture after it, so the manager is not left
        // running once the base class has cleaned up.
        VeEffectManager::ShutDown();
        GPUTest::TearDown();
    }
};

TEST_F(EffectBindings, BindersRunAtEveryBeginUntilTheyRemoveThemselves)
{
    TwoTechniques f;
    VeGPUTexture2DArrayPtr texture = MakeTexture();
    VeGPUSamplingResourceViewPtr view = texture->GetDefaultSamplingView();
    // Each binder counts itself here while it exists, which lets the test see one destroyed
    // without touching it.
    int live = 0;
    VeTextureSlot* once = new VeTextureSlot("Once", VeTextureSlot::TEXTURE2D, nullptr);
    VeTextureSlot* stay = new VeTextureSlot("Stay", VeTextureSlot::TEXTURE2D, nullptr);
    // The second argument makes a binder remove itself from its slot when it binds. The first
    // successful Begin therefore destroys this one, and onceBinder must not be followed after
    // that.
    FakeBinder* onceBinder = new FakeBinder(view, true, &live);
    FakeBinder* stayBinder = new FakeBinder(view, false, &live);
    once->SetBinder(VeTextureSlotBinderPtr(onceBinder));
    stay->SetBinder(VeTextureSlotBinderPtr(stayBinder));
    f.effect.AddTextureSlot(once);
    f.effect.AddTextureSlot(stay);

    EXPECT_FALSE(f.effect.Begin("Nope"));  // no technique, no binders
    EXPECT_EQ(onceBinder->binds + stayBinder->binds, 0);
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(f.effect.Begin("Main"));
        ASSERT_TRUE(f.effect.End());
    }
    EXPECT_EQ(live, 1);  // the self-removing binder is gone
    // One bind for each of the three successful Begins; the refused one ran no binder.
    EXPECT_EQ(stayBinder->binds, 3);
    EXPECT_FALSE(once->GetBinder().IsValid());
    // The binding outlives its binder: the view set by the first Begin is still bound after two
    // more.
    EXPECT_EQ(f.effect.GetBoundTexture("Once").get(), view.get());

    // An empty view unbinds, and reading it back is no error.
    LogCapture log;
    EXPECT_TRUE(f.effect.BindTexture("Once", VeGPUSamplingResourceViewPtr()));
    EXPECT_FALSE(f.effect.GetBoundTexture("Once").IsValid());
    EXPECT_TRUE(log.lines.empty());
    // An unknown name, unlike an empty view, is an error both when binding and when reading back.
    EXPECT_FALSE(f.effect.BindTexture("Nope", view));
    EXPECT_FALSE(f.effect.GetBoundTexture("Nope").IsValid());
    EXPECT_EQ(log.Count("VeEffect::BindTexture: Unknown texture name \"Nope\"", VE_LOG_ERROR), 1u);
    EXPECT_EQ(log.Count("VeEffect::GetBoundTexture: Unknown texture name \"Nope\"", VE_LOG_ERROR), 1u);
}

TEST_F(EffectBindings, OneStreamDeclarationSeenByEveryStreamMap)
{
    VeEffect effect;
    VeVertexElementArray elements;
    elements.PushBack(new VeVertexElement(VeVertexElement::FLOAT3, "pos", "POSITION", nullptr));
    VeVertexStreamDecl* decl = new VeVertexStreamDecl("Vertices", elements, nullptr);
    effect.AddVertexStreamDecl(decl);
    VeStreamMap* input = new VeStreamMap(nullptr);
    VeStreamMap* output = new VeStreamMap(nullptr);
    // The same declaration goes into both maps, at position 0 here and at position 1 in the output
    // map, behind an entry without a declaration.
    input->AddStream("Vertices", decl);
    output->AddStream("Other", nullptr);
    output->AddStream("Vertices", decl);
    effect.AddStreamMap("In", input);
    effect.AddStreamMap("Out", output);

    VeGPUVertexBufferPtr vb = manager->CreateResourceVertex(VeGPUResource::GPU_RESOURCE_STATIC, 12, 4,
                                                            VeCountedPtr<VeMemoryBuffer>());
    // Binding writes the buffer and the offset into the declaration itself. Both maps refer to
    // that one object, so no map has to be updated and each sees the new buffer at its own
    // position.
    EXPECT_TRUE(effect.BindVertexBuffer("Vertices", vb.get(), 24));
    EXPECT_EQ(effect.GetStreamMap("In")->GetStreamDecl(0)->GetBoundBuffer(), vb.get());
    EXPECT_EQ(effect.GetStreamMap("Out")->GetStreamDecl(1)->GetBoundBuffer(), vb.get());
    EXPECT_EQ(effect.GetStreamMap("Out")->GetStreamDecl(1)->GetOffset(), 24u);
    EXPECT_EQ(effect.GetBoundVertexBuffer("Vertices"), vb.get());

    LogCapture log;
    EXPECT_FALSE(effect.BindVertexBuffer("Nope", vb.get(), 0));
    EXPECT_EQ(effect.GetBoundVertexBuffer("Nope"), nullptr);
    EXPECT_EQ(log.Count("VeEffect::BindVertexBuffer: Unknown stream name \"Nope\"", VE_LOG_ERROR), 1u);
    EXPECT_EQ(log.Count("VeEffect::GetBoundVertexBuffer: Unknown stream name \"Nope\"", VE_LOG_ERROR), 1u);

    effect.AddIncludedFile("Global/gCommon.vefx");
    // The repeated name is stored once. Lookup is by exact text, so the lower-case spelling below
    // does not count as included.
    effect.AddIncludedFile("Global/gCommon.vefx");
    EXPECT_EQ(effect.GetIncludedFileNames().GetCount(), 1u);
    EXPECT_TRUE(effect.IsFileIncluded("Global/gCommon.vefx"));
    EXPECT_FALSE(effect.IsFileIncluded("global/gcommon.vefx"));
}

TEST_F(EffectTest, PassNumberCountsEveryPassBegun)
{
    VeEffectManager* em = VeEffectManager::GetRef();
    LogCapture log;
    VeEffect effect;
    // Starts at -1, a value no pass number has, so a pass that reads it without an update having
    // run would show up.
    VeEffectParameter* pass = new VeEffectParameter(int32_t(-1), Annotations({{"AppUpdate", Text("PassNumber")}}));
    VeEffectParameter* again = new VeEffectParameter(int32_t(-1), Annotations({{"AppUpdate", Text("PassNumber")}}));
    effect.AddParameter("iPass", pass);
    effect.AddParameter("iAgain", again);
    EXPECT_TRUE(pass->GetUpdateHandler().IsValid());
    EXPECT_EQ(pass->GetUpdateHandler().get(), again->GetUpdateHandler().get());  // one shared handler

    VeEffectTechnique* t = new VeEffectTechnique("Main", &effect, nullptr, false);
    FakePass* passes[4];
    const char* names[] = {"P0", "P1", "P0_Wire", "P1_Wire"};
    for (int i = 0; i < 4; ++i)
    {
        passes[i] = new FakePass(names[i], t);
        // Both the plain and the override passes use the parameter, so each records the number it
        // saw when it was applied.
        passes[i]->parameters.push_back(pass);
        // The first two are the ordinary passes; the other two are their override passes for
        // override position 0, the position that Wire gets below.
        if (i < 2)
            t->AddPass(passes[i]);
        else
            t->AddOverridePass(0, passes[i]);
    }
    effect.AddTechnique(t);
    effect.Finalize();

    // Ends each pass before the next begins, as the effect requires. Begin starts the numbering
    // again at 0, which the second drawing relies on.
    auto drawAll = [&] {
        uint32_t n = 0;
        ASSERT_TRUE(effect.Begin("Main", &n));
        for (uint32_t i = 0; i < n; ++i)
        {
            ASSERT_TRUE(effect.BeginPass(i));
            ASSERT_TRUE(effect.EndPass());
        }
        ASSERT_TRUE(effect.End());
    };
    drawAll();
    EXPECT_EQ(passes[0]->SeenInts(), std::vector<int32_t>{0});
    EXPECT_EQ(passes[1]->SeenInts(), std::vector<int32_t>{1});

    em->AppendOverrideTechnique("Wire", new VeEffectPassOverrideData("Wire"));
    em->SetOverrideTechnique("Wire");
    // The override passes are now drawn too, each after its ordinary pass: P0 sees 0, P0_Wire 1,
    // P1 2 and P1_Wire 3. P1 thus sees 2 although it saw 1 before: the number counts passes begun
    // and is not the position in the technique.
    drawAll();
    EXPECT_EQ(passes[0]->SeenInts(), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(passes[2]->SeenInts(), std::vector<int32_t>{1});
    EXPECT_EQ(passes[1]->SeenInts(), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(passes[3]->SeenInts(), std::vector<int32_t>{3});
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(EffectTest, ManagerAppUpdatesRefuseParametersThatDoNotQualify)
{
    VeEffectManager* em = VeEffectManager::GetRef();
    // Registers the manager for a name it does not handle, so that the lookup finds a factory and
    // the refusal comes from the manager itself.
    em->RegisterUpdateHandlerFactory("Elapsed", em);
    struct Case
    {
        const char* name;
        // A function and not a finished parameter, because the handler is looked up in the
        // constructor. The parameter has to be made after the capture has started.
        std::function<VeEffectParameter*()> make;
        const char* error;
    } cases[] = {
        {"PassNumber on a Float",
         [] { return new VeEffectParameter(0.0f, Annotations({{"AppUpdate", Text("PassNumber")}})); },
         "PassNumber app-update can only be applied to an integer parameter."},
        {"ResourceDimensions on a Matrix",
         [] {
             return new VeEffectParameter(VeEffectParameter::MATRIX,
                                          Annotations({{"AppUpdate", Text("ResourceDimensions")}, {"Slot", Text("T")}}));
         },
         "ResourceDimensions app-update can only be applied to a vector parameter."},
        {"no Slot",
         [] {
             return new VeEffectParameter(VeEffectParameter::VECTOR,
                                          Annotations({{"AppUpdate", Text("ResourceDimensions")}}));
         },
         "ResourceDimensions app-update must have a string-valued 'Slot' annotation."},
        {"a number as Slot",
         [] {
             return new VeEffectParameter(VeEffectParameter::VECTOR,
                                          Annotations({{"AppUpdate", Text("ResourceDimensions")},
                                                       {"Slot", new VeAnnotationValue(1.0f)}}));
         },
         "ResourceDimensions app-update must have a string-valued 'Slot' annotation."},
        {"a name the manager does not serve",
         [] { return new VeEffectParameter(0.0f, Annotations({{"AppUpdate", Text("Elapsed")}})); },
         "Unsupported app-update type"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        std::unique_ptr<VeEffectParameter> p(c.make());
        // The parameter is still constructed; a refused app-update only leaves it without a
        // handler.
        EXPECT_FALSE(p->GetUpdateHandler().IsValid());
        log.ExpectOnlyRefusal(c.error);
    }
    LogCapture log;
    int32_t small = 0;
    // An int32_t needs 4 bytes and only 3 are offered, so nothing may be written to small.
    EXPECT_FALSE(VeEMUpdateHandler(VeEMUpdateHandler::PASS_NUMBER).Update(&small, 3));
    // Here the size is enough and the type is one the handler does not know, so it is the type
    // that is refused.
    EXPECT_FALSE(VeEMUpdateHandler(5).Update(&small, 4));
    EXPECT_EQ(log.Count("Buffer for PASS_NUMBER app-update is too small.", VE_LOG_ERROR), 1u);
    EXPECT_EQ(log.Count("UNKNOWN APP-UPDATE TYPE????", VE_LOG_ERROR), 1u);
}

TEST_F(EffectBindings, ResourceDimensionsOfTheBoundTexture)
{
    typedef VeGPUResource R;
    VeEffect effect;
    VeTextureSlot* slot = new VeTextureSlot("DiffuseMap", VeTextureSlot::TEXTURE2D, nullptr);
    effect.AddTextureSlot(slot);
    VeEffectParameter* dims = new VeEffectParameter(
        VeEffectParameter::VECTOR,
        Annotations({{"AppUpdate", Text("ResourceDimensions")}, {"Slot", Text("DiffuseMap")}}));
    VeEffectParameter* lost = new VeEffectParameter(
        VeEffectParameter::VECTOR, Annotations({{"AppUpdate", Text("ResourceDimensions")}, {"Slot", Text("Gone")}}));
    effect.AddParameter("vDims", dims);
    effect.AddParameter("vLost", lost);
    ASSERT_TRUE(lost->GetUpdateHandler().IsValid());  // a slot naming nothing fails only at update
    VeEffectTechnique* t = new VeEffectTechnique("Main", &effect, nullptr, false);
    FakePass* pass = new FakePass("P0", t);
    // Applying the pass runs the app-update of dims, so a failed update makes BeginPass fail.
    pass->parameters.push_back(dims);
    t->AddPass(pass);
    effect.AddTechnique(t);
    effect.Finalize();

    auto measure = [&](bool expectOk) {
        EXPECT_TRUE(effect.Begin("Main"));
        EXPECT_EQ(effect.BeginPass(0), expectOk);
        // After a failed BeginPass no pass is begun, so EndPass would be refused and add a message
        // to the log. End is still needed, because Begin succeeded.
        if (expectOk)
            effect.EndPass();
        effect.End();
        float v[4];
        // Four floats of 4 bytes each. After a failed update they are not meaningful, and the
        // callers that expect failure ignore them.
        memcpy(v, dims->GetValuePtr(), 16);
        return std::vector<float>(v, v + 4);
    };

    VeGPUResourcePtr flat = manager->CreateTexture2DArray(R::GPU_RESOURCE_STATIC, R::BIND_SHADER_RESOURCE, 0,
                                                          VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture::MIP_SPECIFIED, 9,
                                                          256, 128, 1, 1, 0);
    VeGPUResourcePtr cube = manager->CreateCubemap(R::GPU_RESOURCE_STATIC, R::BIND_SHADER_RESOURCE, 0,
                                                   VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture::MIP_SPECIFIED, 7, 64, 1, 0);
    VeGPUResourcePtr volume = manager->CreateTexture3D(R::GPU_RESOURCE_STATIC, R::BIND_SHADER_RESOURCE, 0,
                                                       VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture::MIP_SPECIFIED, 4, 32,
                                                       16, 8);
    // Not part of the effect; it only serves to make a 3D view, which is then bound to the
    // effect's own slot like the others.
    VeTextureSlot volumeSlot("v", VeTextureSlot::TEXTURE3D, nullptr);
    struct Case
    {
        VeGPUSamplingResourceViewPtr view;
        // Width, height, then the array size, the face count or the depth, and last the number of
        // mip levels. The cube map of size 64 gives 64, 64, 6, 7 and the volume 32, 16, 8, 4.
        std::vector<float> expected;
    } cases[] = {
        {CreateTextureSlotView(slot, flat.get()), {256, 128, 1, 9}},
        {CreateTextureSlotView(slot, cube.get()), {64, 64, 6, 7}},
        {CreateTextureSlotView(&volumeSlot, volume.get()), {32, 16, 8, 4}},
    };
    LogCapture log;
    for (const Case& c : cases)
    {
        ASSERT_TRUE(c.view.IsValid());
        effect.BindTexture(slot, c.view);
        EXPECT_EQ(measure(true), c.expected);
    }
    EXPECT_TRUE(log.lines.empty());

    // An empty slot, and a view whose texture has been destroyed.
    effect.BindTexture(slot, VeGPUSamplingResourceViewPtr());
    measure(false);
    VeGPUSamplingResourceViewPtr orphan = CreateTextureSlotView(slot, flat.get());
    effect.BindTexture(slot, orphan);
    // Drops the last handle to the texture. The views made from it are still held, but a view does
    // not keep its texture alive, so GetResource then returns null.
    flat = VeGPUResourcePtr();
    ASSERT_EQ(orphan->GetResource(), nullptr);
    measure(false);
    EXPECT_EQ(log.Count("No texture bound to slot: 'DiffuseMap'.  Cannot retrieve resource dimensions.",
                        VE_LOG_ERROR), 2u);

    // A slot naming nothing, inside a pass and with no effect being drawn.
    log.Clear();
    // Puts the parameter with the unknown slot name in the place of dims, so the next pass runs
    // only its update.
    pass->parameters.assign(1, lost);
    measure(false);
    // With no current effect there is nowhere to look for the slot. The update has to notice this
    // and report the same message, which brings the count to 2.
    VeEffectManager::GetRef()->SetCurrentPass(0, nullptr);
    EXPECT_FALSE(lost->RunAppUpdate());
    EXPECT_EQ(log.Count("Texture slot named: 'Gone' not found", VE_LOG_ERROR), 2u);

    // A buffer too small for four floats.
    log.Clear();
    float three[3];
    // 12 bytes are offered where 16 are needed. The size is checked before the slot is looked up:
    // the slot Gone does not exist either, yet only the size is reported.
    EXPECT_FALSE(lost->GetUpdateHandler()->Update(three, 12));
    log.ExpectOnlyRefusal("Buffer for 'ResourceDimensions' app-update is too small.");
}
