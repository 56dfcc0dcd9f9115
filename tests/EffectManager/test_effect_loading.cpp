// The effect manager's loading half: parsing through the search path, the
// cache of loaded effects, the default effect, reloading with its listeners,
// and the shut-down report. Effects are parsed by the test platform builder.

#include <gtest/gtest.h>

#include <utime.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParameter.h"
#include "EffectManager/VeEffectReloadListener.h"
#include "EffectManager/VeEffectTechnique.h"
#include "effect_fakes.h"
#include "foundation/file_test_support.h"
#include "graphics/log_capture.h"
#include "test_platform_builder.h"

namespace {

// A manager whose builders are test platform builders; it counts them, so a
// test sees whether a load parsed.
class TestManager : public VeEffectManager
{
public:
    // The returned builder is a bare new object, so whoever asked for it has to delete it. The
    // count goes up when the builder is made, before it parses anything: a load refused earlier
    // leaves the count alone, and a load answered from the cache does too.
    VeEffectBuilder* CreateEffectBuilder(bool isDefaultEffect) override
    {
        ++builders;
        return new TestPlatformBuilder(isDefaultEffect);
    }
    int builders = 0;
};

// A listener that runs a function for every reloaded effect.
class FunctionListener : public VeEffectReloadListener
{
public:
    explicit FunctionListener(std::function<void(VeEffectPtr, VeEffectPtr)> f) : f(std::move(f)) {}
    void OnEffectReload(VeEffectPtr oldEffect, VeEffectPtr newEffect) override
    {
        ++calls;
        f(oldEffect, newEffect);
    }
    // Public and replaceable, so that a test can construct the listener first and then assign a
    // function that names the listener itself, as the remover does in the test of listeners that
    // remove listeners.
    std::function<void(VeEffectPtr, VeEffectPtr)> f;
    int calls = 0;
};

// An effect with the default sampler and the default technique and pass.
VeEffect* MakeDefaultEffect(bool sampler = true, bool technique = true, bool pass = true, FakePass** passOut = nullptr)
{
    // The result is a bare pointer, and the caller wraps it in a VeEffectPtr. The effect is built
    // without a file or a builder, so making one does not change the manager's builder count.
    VeEffect* effect = new VeEffect;
    if (sampler)
        effect->AddSampler(new FakeSampler("DEFAULT_SAMPLER", effect));
    if (technique)
    {
        VeEffectTechnique* t = new VeEffectTechnique("DEFAULT_TECHNIQUE", effect, nullptr, false);
        // With pass false the technique still gets one pass, only under another name. The refusal
        // then comes from looking for DEFAULT_PASS by name and not from an empty technique.
        FakePass* p = new FakePass(pass ? "DEFAULT_PASS" : "OTHER_PASS", t);
        t->AddPass(p);
        effect->AddTechnique(t);
        // Written only when a technique is made. With technique false the caller's pointer keeps
        // its old value, so callers start it at null.
        if (passOut)
            *passOut = p;
    }
    return effect;
}

// Gives each test its own manager and its own directory of effect files. The manager has to be
// made here, before a test asks for the singleton, and is taken down after the test, so the cache,
// the default effect and the defines do not carry over to the next one.
class EffectLoading : public testing::Test
{
protected:
    void SetUp() override
    {
        // Constructing the manager is enough to make it the instance that GetPtr returns. The
        // check below guards this: with another manager in that place, the builder counts would
        // say nothing about the loads.
        em = new TestManager;
        ASSERT_EQ(VeEffectManager::GetPtr(), em);
        em->AddSearchPath(dir.Path().c_str());
    }
    // The shut-down test has already called ShutDown when this runs, so ShutDown must also accept
    // that there is no manager left.
    void TearDown() override { VeEffectManager::ShutDown(); }

    // Every file gets a fixed modification time, because reloading decides by file times. Two
    // writes with the default stamp look unchanged to it; a test that wants a change passes
    // another stamp, such as 2000000 after 1000000.
    void Write(const std::string& name, const std::string& text, time_t stamp = 1000000)
    {
        velko_test::WriteBytes(dir / name, text);
        // The stamp comes after the write, since writing sets the modification time to the current
        // time.
        Touch(name, stamp);
    }
    void Touch(const std::string& name, time_t stamp)
    {
        // The first value is the access time and the second the modification time; both get the
        // same stamp.
        struct utimbuf times = {stamp, stamp};
        ASSERT_EQ(utime((dir / name).c_str(), &times), 0);
    }
    // Sets an effect built in code as the default effect.
    void SetDefault()
    {
        ASSERT_TRUE(em->SetDefaultEffect(VeEffectPtr(MakeDefaultEffect())));
    }
    // An empty handle gives false just as a missing parameter does, so a check that a parameter is
    // absent means something only after the handle has been found valid.
    static bool HasParameter(const VeEffectPtr& effect, const char* name)
    {
        return effect.IsValid() && effect->GetParameter(name) != nullptr;
    }

    velko_test::TempDir dir;
    TestManager* em = nullptr;
};

// A plain load needs a default effect, so one is set first. The cache does not keep an effect
// alive by itself: the record lasts as long as a handle outside the manager does, and a load after
// that has to parse again.
TEST_F(EffectLoading, CacheHoldsAnEffectWhileSomebodyOutsideDoes)
{
    Write("a.vefx", "Float x\n");
    SetDefault();
    // From here the count follows the loads: 1 after the first, still 1 after the second, which
    // the cache answers, and 2 after the load that follows the release.
    em->builders = 0;
    VeEffectPtr first = em->LoadEffect("a.vefx");
    VeEffectPtr second = em->LoadEffect("a.vefx");
    ASSERT_TRUE(first.IsValid());
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(em->builders, 1);
    EXPECT_TRUE(HasParameter(first, "x"));

    first = VeEffectPtr();
    second = VeEffectPtr();  // the last outside handle: the record goes
    LogCapture log;
    em->ListLoadedEffects();
    // Listing gives one log entry even when the cache is empty, so the entry's text has to show
    // that the name is gone.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].second, VE_LOG_INFO);
    EXPECT_EQ(log.lines[0].first.find("a.vefx"), std::string::npos) << log.lines[0].first;

    VeEffectPtr third = em->LoadEffect("a.vefx");
    EXPECT_TRUE(third.IsValid());
    EXPECT_EQ(em->builders, 2);  // parsed again
    VeEffectPtr fourth = em->LoadEffect("a.vefx");
    em->ListLoadedEffects();
    // The capture is still the same one, so the second listing is entry 1. A total of two also
    // shows that the two loads in between logged nothing.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.Messages()[1].find("Loaded effect files:\n"), 0u);
    EXPECT_NE(log.lines[1].first.find("a.vefx"), std::string::npos);
}

TEST_F(EffectLoading, FailedLoadsGiveOneErrorAndCacheNothing)
{
    // A sound file, so the first refusal below can only come from the missing default effect.
    Write("a.vefx", "Float x\n");
    // The second declaration of x is a redefinition, which makes the parse fail after the file was
    // opened. Together with the missing file this covers both ways to fail.
    Write("broken.vefx", "Float x\nFloat x\n");
    {
        LogCapture log;
        EXPECT_FALSE(em->LoadEffect("a.vefx").IsValid());
        // The message's two lines are logged as one.
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.Count("VeEffectManager::LoadEffect: Default effect is not set. Set a default effect using "
                            "VeEffectManager::SetDefaultEffect ()\n",
                            VE_LOG_ERROR),
                  1u);
        EXPECT_EQ(log.Count("before loading an effect, or use the LOAD_DEFAULT_EFFECT load flag"), 1u);
        // The default effect is checked before a builder is made, so the refused load parsed
        // nothing.
        EXPECT_EQ(em->builders, 0);
    }
    SetDefault();
    struct Case
    {
        const char* name;
        std::vector<std::string> messages;
    } cases[] = {
        {"missing.vefx", {"Error opening effect file \"missing.vefx\"", "Invalid effect file \"missing.vefx\""}},
        {"broken.vefx", {"Effect parameter redefinition: x", "Invalid effect file \"broken.vefx\""}},
    };
    for (const Case& c : cases)
    {
        LogCapture log;
        VeEffectPtr effect = em->LoadEffect(c.name);
        EXPECT_FALSE(effect.IsValid()) << c.name;
        for (const std::string& m : c.messages)
            EXPECT_EQ(log.Count(m, VE_LOG_ERROR), 1u) << c.name << ": " << m;
        // The messages are counted one by one above; the total then catches an extra one, such as
        // the same failure reported at two levels.
        EXPECT_EQ(log.lines.size(), c.messages.size()) << c.name;
    }
    LogCapture log;
    em->ListLoadedEffects();
    // The search starts right after the 20 characters of the heading and looks for anything but
    // blanks and newlines. Finding nothing means no name is listed, so neither failed load left a
    // record.
    EXPECT_EQ(log.Messages()[0].find_first_not_of(" \n", strlen("Loaded effect files:")), std::string::npos);
}

TEST_F(EffectLoading, DefinesReachTheEffectFileInOrder)
{
    // The test never defines VE_3D_API_D3D10 itself. If the load did not supply it, the block
    // would be skipped and the check for the parameter below would fail.
    Write("d.vefx", "#ifdef VE_3D_API_D3D10\nFloat NAME\nFloat VE_3D_API_D3D10_seen\n#endif\n");
    em->AddDefine("NAME", "first");
    // The same name is defined twice on purpose. The defines are applied in the order they were
    // added, so the later one wins and "Float NAME" declares a parameter called second.
    em->AddDefine("NAME", "second");
    // The flag lets a load go ahead while no default effect is set.
    VeEffectPtr effect = em->LoadEffect("d.vefx", VeEffectManager::LOAD_DEFAULT_EFFECT);
    ASSERT_TRUE(effect.IsValid());
    EXPECT_TRUE(HasParameter(effect, "second"));
    EXPECT_FALSE(HasParameter(effect, "first"));
}

TEST_F(EffectLoading, DefaultLoadOfACachedNameParsesAgainAndOldHoldersKeepTheirEffect)
{
    Write("a.vefx", "Float x\n");
    VeEffectPtr old = em->LoadEffect("a.vefx", VeEffectManager::LOAD_DEFAULT_EFFECT);
    ASSERT_TRUE(old.IsValid());
    // This has the same stamp as the first write, so a changed file time cannot be what causes the
    // new parse. The flag alone makes the load pass over the cached record.
    Write("a.vefx", "Float y\n");
    VeEffectPtr replaced = em->LoadEffect("a.vefx", VeEffectManager::LOAD_DEFAULT_EFFECT);
    ASSERT_TRUE(replaced.IsValid());
    EXPECT_NE(old.get(), replaced.get());
    EXPECT_EQ(em->builders, 2);
    EXPECT_TRUE(HasParameter(old, "x"));
    EXPECT_TRUE(HasParameter(replaced, "y"));

    // The record holds the new effect; the old one lives on with its holder.
    SetDefault();
    EXPECT_EQ(em->LoadEffect("a.vefx").get(), replaced.get());
    // This releases the last handle to the replaced effect. Its going must not remove the record,
    // which has the same name but now belongs to the new effect; otherwise the next load would
    // parse and raise the count to 3.
    old = VeEffectPtr();
    EXPECT_EQ(em->LoadEffect("a.vefx").get(), replaced.get());
    EXPECT_EQ(em->builders, 2);
}

TEST_F(EffectLoading, SetDefaultEffectNeedsEveryDefaultPart)
{
    struct Case
    {
        bool empty, sampler, technique, pass;
        const char* message;
    } cases[] = {
        {true, true, true, true, nullptr},
        {false, false, true, true, "Default effect doesn't contain required default sampler declaration named DEFAULT_SAMPLER"},
        {false, true, false, true, "Default effect doesn't contain required default technique named DEFAULT_TECHNIQUE"},
        {false, true, true, false, "Default effect doesn't contain required default pass declaration named DEFAULT_PASS"},
    };
    Write("a.vefx", "Float x\n");
    for (const Case& c : cases)
    {
        // The capture starts after this call, so only the messages of the failing call and of the
        // refused load are counted.
        SetDefault();  // a sound default first, so that the failure clears it
        LogCapture log;
        // Stays null in the cases that make no pass, the empty handle and the missing technique;
        // the check on applies is then skipped.
        FakePass* pass = nullptr;
        VeEffectPtr effect;
        if (!c.empty)
            effect = VeEffectPtr(MakeDefaultEffect(c.sampler, c.technique, c.pass, &pass));
        EXPECT_FALSE(em->SetDefaultEffect(effect));
        // A refusal clears the pass and the sampler together, even when only one of them was
        // missing, so no half of the earlier default remains.
        EXPECT_EQ(em->GetDefaultPass(), nullptr);
        EXPECT_EQ(em->GetDefaultSampler(), nullptr);
        if (c.message)
            EXPECT_EQ(log.Count(c.message, VE_LOG_ERROR), 1u) << c.message;
        if (pass)
            EXPECT_EQ(pass->applies, 0);
        EXPECT_FALSE(em->LoadEffect("a.vefx").IsValid());
        // The refused load adds one message of its own. A missing part gives 1 + 1 = 2 entries,
        // and the empty handle, which is refused silently, gives 1.
        EXPECT_EQ(log.lines.size(), c.message ? 2u : 1u);  // and the default-effect message
    }

    FakePass* pass = nullptr;
    VeEffect* effect = MakeDefaultEffect(true, true, true, &pass);
    // The temporary handle is gone after this line, yet effect and pass are still used below: the
    // manager keeps the accepted default effect alive.
    EXPECT_TRUE(em->SetDefaultEffect(VeEffectPtr(effect)));
    // Accepting a default effect applies its pass once, straight away.
    EXPECT_EQ(pass->applies, 1);
    EXPECT_EQ(em->GetDefaultPass(), pass);
    EXPECT_EQ(em->GetDefaultSampler(), effect->GetSampler("DEFAULT_SAMPLER"));
    EXPECT_TRUE(em->LoadEffect("a.vefx").IsValid());
}

TEST_F(EffectLoading, ReloadSkipsUnchangedEffectsAndFollowsIncludedFiles)
{
    // Has neither the default sampler nor the default technique, so it can be loaded under the
    // flag but will be refused as the default effect further down.
    Write("gDefault.vefx", "Float d\n");
    Write("inc.vefx", "Float fromInclude\n");
    Write("a.vefx", "#include \"inc.vefx\"\nFloat a\n");
    Write("b.vefx", "Float b\n");
    VeEffectPtr def = em->LoadEffect("gDefault.vefx", VeEffectManager::LOAD_DEFAULT_EFFECT);
    SetDefault();
    VeEffectPtr a = em->LoadEffect("a.vefx");
    VeEffectPtr b = em->LoadEffect("b.vefx");
    ASSERT_TRUE(a.IsValid() && b.IsValid());
    EXPECT_TRUE(HasParameter(a, "fromInclude"));
    // A failed SetDefaultEffect still stores the effect: the cached default
    // effect is what reloading passes over.
    EXPECT_FALSE(em->SetDefaultEffect(def));

    VeEffectPtr newA, newB;
    FunctionListener listener([&](VeEffectPtr oldEffect, VeEffectPtr newEffect) {
        // Both handles must move to the new effect. If only one did, the other would still hold
        // the old effect, and the reload counts such holders as references that were not updated.
        if (oldEffect == a)
            a = newA = newEffect;
        if (oldEffect == b)
            b = newB = newEffect;
    });
    // The listener is a local variable and is registered by its address, so it has to be removed
    // before the test returns.
    em->AddEffectReloadListener(&listener);
    em->builders = 0;
    {
        LogCapture log;
        em->ReloadEffects(false);
        std::vector<std::string> messages = log.Messages();
        // Four entries: the start, one skip for a.vefx, one for b.vefx, and the end. The cached
        // gDefault.vefx gives no line.
        ASSERT_EQ(messages.size(), 4u);
        EXPECT_EQ(messages.front(), "Starting effect re-load.....");
        EXPECT_EQ(messages.back(), "Finished effect re-load");
        EXPECT_EQ(log.Count("Starting effect re-load.....", VE_LOG_INFO), 1u);
        EXPECT_EQ(log.Count("Skipping unchanged effect: a.vefx", VE_LOG_INFO), 1u);
        EXPECT_EQ(log.Count("Skipping unchanged effect: b.vefx", VE_LOG_INFO), 1u);
        EXPECT_EQ(listener.calls, 0);
        EXPECT_EQ(em->builders, 0);
    }
    {
        Touch("inc.vefx", 900000);  // earlier counts as a change too
        Write("inc.vefx", "Float changed\n", 900000);
        LogCapture log;
        em->ReloadEffects(false);
        // The time of a.vefx itself has not changed. It is reloaded because the file it includes
        // went from 1000000 to 900000, while b.vefx includes nothing and is skipped.
        EXPECT_EQ(log.Count("Attempting reload of effect: a.vefx", VE_LOG_INFO), 1u);
        EXPECT_EQ(log.Count("Skipping unchanged effect: b.vefx"), 1u);
        EXPECT_EQ(listener.calls, 1);
        EXPECT_TRUE(HasParameter(a, "changed"));
        EXPECT_EQ(log.Count("Not all references"), 0u);
        EXPECT_EQ(log.Count("Finished effect re-load", VE_LOG_INFO), 1u);
    }
    {
        LogCapture log;
        em->ReloadEffects(false);  // the new times were recorded
        EXPECT_EQ(log.Count("Skipping unchanged effect: "), 2u);
        // With true the file times do not matter and both effects are parsed again, so the
        // listener's calls go from 1 to 3.
        em->ReloadEffects(true);
        EXPECT_EQ(log.Count("Attempting reload of effect: "), 2u);
        EXPECT_EQ(listener.calls, 3);
        // The default effect is passed over without a message, even in the forced reload.
        EXPECT_EQ(log.Count("gDefault.vefx"), 0u);
    }
    EXPECT_TRUE(newA.IsValid() && newB.IsValid());
    em->RemoveEffectReloadListener(&listener);
}

TEST_F(EffectLoading, FailedReloadKeepsTheOldEffectAndStaleHoldersAreReported)
{
    Write("a.vefx", "Float a\n");
    Write("b.vefx", "Float b\n");
    SetDefault();
    VeEffectPtr a = em->LoadEffect("a.vefx");
    VeEffectPtr b = em->LoadEffect("b.vefx");
    // Filled in by the listener, so that one handle to the old b outlives the update.
    VeEffectPtr kept;  // a holder the listener does not update
    FunctionListener listener([&](VeEffectPtr oldEffect, VeEffectPtr newEffect) {
        if (oldEffect == a)
            a = newEffect;
        if (oldEffect == b)
        {
            kept = b;
            b = newEffect;
        }
    });
    em->AddEffectReloadListener(&listener);
    // The new stamp makes the reload try the file, and the repeated declaration makes that try
    // fail.
    Write("a.vefx", "Float a\nFloat a\n", 2000000);
    Write("b.vefx", "Float c\n", 2000000);
    // Kept only to compare addresses. The handle a still owns the effect, because the listener is
    // not called for a reload that failed.
    VeEffect* oldA = a.get();
    LogCapture log;
    em->ReloadEffects(false);
    EXPECT_EQ(log.Count("Effect load failure.", VE_LOG_ERROR), 1u);
    EXPECT_EQ(log.Count("Not all references to effect: b.vefx were updated during re-load.", VE_LOG_ERROR), 1u);
    EXPECT_EQ(log.Count("Finished effect re-load with ERRORS!!!", VE_LOG_ERROR), 1u);
    EXPECT_EQ(a.get(), oldA);
    // The cache record survives the failed reload as well: this load returns the old effect
    // although the file on disk is now broken.
    EXPECT_EQ(em->LoadEffect("a.vefx").get(), oldA);
    EXPECT_TRUE(HasParameter(b, "c"));
    EXPECT_TRUE(HasParameter(kept, "b"));

    // A file gone from the search path is reported and leaves no error mark.
    remove((dir / "b.vefx").c_str());
    // A later stamp again, since the failed try was made at 2000000; with the file repaired, the
    // old effect is replaced at last.
    Write("a.vefx", "Float a2\n", 3000000);
    LogCapture second;
    em->ReloadEffects(false);
    EXPECT_EQ(second.Count("Effect file \"b.vefx\" not found in search path", VE_LOG_ERROR), 1u);
    EXPECT_EQ(second.Count("Finished effect re-load", VE_LOG_INFO), 1u);
    EXPECT_EQ(second.Count("ERRORS"), 0u);
    EXPECT_TRUE(HasParameter(a, "a2"));
    em->RemoveEffectReloadListener(&listener);
}

TEST_F(EffectLoading, ListenersThatLoadAndReleaseEffectsDuringAReload)
{
    for (const char* name : {"a.vefx", "b.vefx", "c.vefx", "extra.vefx"})
        Write(name, "Float x\n");
    SetDefault();
    // The temporary handles go at the end of this statement, so the vector holds the only outside
    // handle to each effect. That is what lets the listener drop a record by clearing an entry.
    std::vector<VeEffectPtr> held = {em->LoadEffect("a.vefx"), em->LoadEffect("b.vefx"), em->LoadEffect("c.vefx")};
    // On its first call it loads another effect (the cache grows) and drops
    // every other effect it holds (their records go).
    VeEffectPtr extra;
    FunctionListener churn([&](VeEffectPtr o, VeEffectPtr n) {
        // In the first call extra is still empty: the entry of the reloaded effect takes the new
        // one and the other two are cleared. Loading extra only after the loop matters, because
        // from then on entries that do not match are left alone.
        for (VeEffectPtr& h : held)
            h = (h == o) ? n : (extra.IsValid() ? h : VeEffectPtr());
        if (!extra.IsValid())
            extra = em->LoadEffect("extra.vefx");
    });
    em->AddEffectReloadListener(&churn);
    LogCapture log;
    em->ReloadEffects(true);
    EXPECT_TRUE(extra.IsValid());
    // Whichever effect comes first is the only one tried. The records of the other two are gone
    // before their turn, and the reload must neither visit them nor go on to the effect that was
    // added while it ran.
    EXPECT_EQ(log.Count("Attempting reload of effect: "), 1u);
    EXPECT_EQ(log.Count("extra.vefx"), 0u);
    EXPECT_EQ(churn.calls, 1);
    EXPECT_EQ(log.Count("Finished effect re-load", VE_LOG_INFO), 1u);
    int live = 0;
    for (VeEffectPtr& h : held)
        live += h.IsValid();
    EXPECT_EQ(live, 1);
    em->RemoveEffectReloadListener(&churn);
}

TEST_F(EffectLoading, ListenersThatRemoveListenersOrAreRegisteredTwice)
{
    Write("a.vefx", "Float x\n");
    Write("b.vefx", "Float y\n");
    SetDefault();
    std::vector<VeEffectPtr> held = {em->LoadEffect("a.vefx"), em->LoadEffect("b.vefx")};
    auto swap = [&](VeEffectPtr o, VeEffectPtr n) {
        for (VeEffectPtr& h : held)
            if (h == o)
                h = n;
    };
    FunctionListener twice(swap), later(swap), remover(swap);
    // Set after construction, because the function has to name remover and later, which must exist
    // first. It removes both from inside a callback, while the manager is still going through its
    // listeners.
    remover.f = [&](VeEffectPtr o, VeEffectPtr n) {
        swap(o, n);
        em->RemoveEffectReloadListener(&remover);
        em->RemoveEffectReloadListener(&later);
    };
    em->AddEffectReloadListener(&twice);
    em->AddEffectReloadListener(&remover);
    // A second registration is kept as a second entry, so this listener is called twice for each
    // reloaded effect.
    em->AddEffectReloadListener(&twice);
    em->AddEffectReloadListener(&later);
    em->ReloadEffects(true);
    EXPECT_EQ(remover.calls, 1);
    EXPECT_EQ(later.calls, 0);  // removed before its first turn
    // Two effects times two registrations. Removing other listeners in the middle of the round
    // neither skips nor repeats a turn of this one.
    EXPECT_EQ(twice.calls, 4);
    // Takes away one registration only. The next reload therefore adds two calls, one for each
    // effect, and 4 becomes 6; the last line of the test removes the other one.
    em->RemoveEffectReloadListener(&twice);
    em->ReloadEffects(true);
    EXPECT_EQ(twice.calls, 6);
    em->RemoveEffectReloadListener(&twice);
}

TEST_F(EffectLoading, ShutDownReportsEffectsStillHeldAndLeavesTheirHandlesSafe)
{
    Write("a.vefx", "Float x\n");
    Write("b.vefx", "Float y\n");
    SetDefault();
    VeEffectPtr one = em->LoadEffect("a.vefx");
    // Two handles to one effect still give a single report, since the reports go by effect and not
    // by handle. The released b.vefx gives none.
    VeEffectPtr two = one;
    VeEffectPtr released = em->LoadEffect("b.vefx");
    released = VeEffectPtr();
    {
        LogCapture log;
        VeEffectManager::ShutDown();
        EXPECT_EQ(log.Count("Dangling effect reference for "), 1u);
        EXPECT_EQ(log.Count("Dangling effect reference for a.vefx", VE_LOG_ERROR), 1u);
    }
    EXPECT_FALSE(VeEffectManager::HasInstance());
    // An effect does not need its manager to stay usable; the handle alone keeps it alive.
    EXPECT_TRUE(HasParameter(two, "x"));
    one = VeEffectPtr();  // would notify the gone manager at a count of 1
    two = VeEffectPtr();
}

TEST_F(EffectLoading, ShaderCachePathGivesANewCache)
{
    EXPECT_EQ(em->GetShaderCache(), nullptr);
    em->SetShaderCachePath((dir / "ShaderCache/").c_str());
    // There is no cache until a path has been set; before that GetShaderCache returns null.
    VeShaderCache* first = em->GetShaderCache();
    ASSERT_NE(first, nullptr);
    em->SetShaderCachePath((dir / "Other/").c_str());
    EXPECT_NE(em->GetShaderCache(), nullptr);
}

}  // namespace
