// The effect manager's singleton, set-up state and override state.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "EffectManager/D3D10/VeD3D10EffectBuilder.h"
#include "EffectManager/D3D10/VeD3D10EffectManager.h"
#include "EffectManager/VeEffectManager.h"
#include "foundation/VeFile.h"
#include "tests/graphics/log_capture.h"

namespace {

// Checks the manager that GetPtr or GetRef creates on first use: its type and starting values, the
// search path and defines, and the override techniques with their disable counter. These are all
// state of one shared instance, so it is shut down after each test; otherwise the next test would
// start with its neighbour's overrides and defines.
class EffectManager : public testing::Test
{
protected:
    void TearDown() override { VeEffectManager::ShutDown(); }
};

void WriteFile(const std::string& path, const char* text)
{
    FILE* f = fopen(path.c_str(), "w");
    // A failure here leaves only this helper. The test goes on without the file and fails at its
    // own checks.
    ASSERT_NE(f, nullptr);
    fputs(text, f);
    fclose(f);
}

}  // namespace

TEST_F(EffectManager, SingletonIsTheDirect3D10ManagerWithItsOwnAppUpdates)
{
    EXPECT_FALSE(VeEffectManager::HasInstance());
    EXPECT_FALSE(VeEffectManager::HasInstance());  // asking never creates it
    VeEffectManager* em = VeEffectManager::GetPtr();
    EXPECT_TRUE(VeEffectManager::HasInstance());
    // GetRef also returns a pointer, the same one as GetPtr.
    EXPECT_EQ(VeEffectManager::GetRef(), em);
    EXPECT_NE(dynamic_cast<VeD3D10EffectManager*>(em), nullptr);
    // The manager is itself the factory for these two app-updates, so the lookup by name must give
    // back its own VeUpdateHandlerFactory base.
    EXPECT_EQ(em->GetUpdateHandlerFactory("PassNumber"), static_cast<VeUpdateHandlerFactory*>(em));
    EXPECT_EQ(em->GetUpdateHandlerFactory("ResourceDimensions"), static_cast<VeUpdateHandlerFactory*>(em));
    for (bool isDefault : {false, true})
    {
        VeEffectBuilder* builder = em->CreateEffectBuilder(isDefault);
        EXPECT_NE(dynamic_cast<VeD3D10EffectBuilder*>(builder), nullptr);
        // The builder belongs to the caller and is not kept by the manager.
        delete builder;
    }

    EXPECT_TRUE(em->IsFrontCounterClockwise());
    // Moved away from its starting value so that the last check can tell a new manager from the
    // old one with its state kept.
    em->SetFrontCounterClockwise(false);
    EXPECT_FALSE(em->IsFrontCounterClockwise());
    EXPECT_TRUE(em->AreAppUpdatesEnabled());
    EXPECT_EQ(em->GetCurrentPassIndex(), 0u);
    EXPECT_EQ(em->GetCurrentEffect(), nullptr);
    EXPECT_EQ(em->GetDefaultPass(), nullptr);
    EXPECT_EQ(em->GetDefaultSampler(), nullptr);
    EXPECT_EQ((uint32_t)VeEffectManager::LOAD_DEFAULT_EFFECT, 1u);
    // This enumerator needs the full 32 bits, so the flags can be passed as uint32_t without loss.
    EXPECT_EQ((uint32_t)VeEffectManager::EFFECT_LOAD_FLAGS_FORCE_UINT32, 0xFFFFFFFFu);

    VeEffectManager::ShutDown();
    EXPECT_FALSE(VeEffectManager::HasInstance());
    // A new manager starts afresh.
    EXPECT_TRUE(VeEffectManager::GetRef()->IsFrontCounterClockwise());
}

TEST_F(EffectManager, DefaultsAndCurrentPassAreStoredAsGiven)
{
    VeEffectManager* em = VeEffectManager::GetRef();
    // Only the addresses of these bytes matter; there is no object behind them. The setters must
    // store the pointers without following them, and so must ShutDown, which runs after these
    // locals are gone while the sampler and the effect are still set.
    char passStorage, samplerStorage, effectStorage;
    VeEffectPass* pass = reinterpret_cast<VeEffectPass*>(&passStorage);
    VeSampler* sampler = reinterpret_cast<VeSampler*>(&samplerStorage);
    em->SetDefaultPassAndSampler(pass, sampler);
    EXPECT_EQ(em->GetDefaultPass(), pass);
    EXPECT_EQ(em->GetDefaultSampler(), sampler);
    // The two values are independent: a null pass clears the pass and leaves the sampler as given.
    em->SetDefaultPassAndSampler(nullptr, sampler);
    EXPECT_EQ(em->GetDefaultPass(), nullptr);
    EXPECT_EQ(em->GetDefaultSampler(), sampler);

    VeEffect* effect = reinterpret_cast<VeEffect*>(&effectStorage);
    em->SetCurrentPass(3, effect);
    EXPECT_EQ(em->GetCurrentPassIndex(), 3u);
    EXPECT_EQ(em->GetCurrentEffect(), effect);
}

TEST_F(EffectManager, SearchPathStartsWithTheWorkingDirectoryAndDefinesKeepTheirOrder)
{
    std::string dir = testing::TempDir() + "fx_search_path/";
    // The directory may be left from an earlier run. mkdir then fails, which does no harm, as the
    // files in it are written over.
    mkdir(dir.c_str(), 0755);
    // The same name exists in both places, so the path that is found tells which one is searched
    // first.
    WriteFile("fx_probe.vefx", "here");
    WriteFile(dir + "fx_probe.vefx", "there");
    WriteFile(dir + "fx_only_there.vefx", "there");

    VeEffectManager* em = VeEffectManager::GetRef();
    em->AddSearchPath(dir.c_str());
    VeString full;
    ASSERT_TRUE(em->GetSearchPath().FileExists("fx_probe.vefx", &full));
    // The found path lies outside dir, so the working directory came first. The second name exists
    // only in dir and shows that the search goes on to the added path.
    EXPECT_EQ(std::string(full.GetText()).find(dir), std::string::npos) << full.GetText();
    ASSERT_TRUE(em->GetSearchPath().FileExists("fx_only_there.vefx", &full));
    EXPECT_NE(std::string(full.GetText()).find("fx_search_path/fx_only_there.vefx"), std::string::npos);
    // This one was written to the working directory, not the temporary one, and would otherwise
    // stay behind.
    remove("fx_probe.vefx");

    em->AddDefine("A", "1");
    em->AddDefine("B", "2");
    // A repeated name does not replace the earlier define. Both entries stay in their places, and
    // the joined text shows A twice.
    em->AddDefine("A", "3");
    std::string joined;
    for (VeList<VeStringPair>::ConstIterator it = em->GetDefines().Begin(); it != em->GetDefines().End(); ++it)
        joined += std::string(it->first.GetText()) + "=" + it->second.GetText() + ";";
    EXPECT_EQ(joined, "A=1;B=2;A=3;");
}

TEST_F(EffectManager, OverrideTechniquesByNameAndIndex)
{
    VeEffectManager* em = VeEffectManager::GetRef();
    EXPECT_EQ(em->GetActiveOverrideTechnique(), -1);
    EXPECT_TRUE(em->GetActiveOverrideTechniqueName().IsEmpty());
    EXPECT_EQ(em->AppendOverrideTechnique("Wireframe", new VeEffectPassOverrideData("Wireframe")), 0);
    EXPECT_EQ(em->AppendOverrideTechnique("Normals", new VeEffectPassOverrideData("Normals")), 1);
    // A name may be used again: it gets a position and a data object of its own, and the count
    // goes to 3. The return value is the new position.
    EXPECT_EQ(em->AppendOverrideTechnique("Wireframe", new VeEffectPassOverrideData("Wireframe")), 2);
    EXPECT_EQ(em->GetNumOverrideTechniques(), 3u);
    {
        LogCapture nullLog;
        // Null data is refused with -1 and takes no position, so the count below is still 3.
        EXPECT_EQ(em->AppendOverrideTechnique("Null", nullptr), -1);
        EXPECT_EQ(nullLog.Count("VeEffectManager::AppendOverrideTechnique: no override data given for Null",
                                VE_LOG_ERROR),
                  1u);
    }
    const VeArray<VeEffectPassOverrideDataPtr>& data = em->GetEffectPassOverrideData();
    ASSERT_EQ(data.GetCount(), 3u);
    EXPECT_STREQ(data[0]->GetName().GetText(), "Wireframe");
    EXPECT_STREQ(data[1]->GetName().GetText(), "Normals");
    EXPECT_STREQ(data[2]->GetName().GetText(), "Wireframe");
    EXPECT_NE(data[0].get(), data[2].get());

    LogCapture log;
    em->SetOverrideTechnique("Wireframe");  // the name maps to its latest position
    EXPECT_EQ(em->GetActiveOverrideTechnique(), 2);
    // Names are compared with their case. An unknown name is logged and leaves the active
    // technique as it was, at 2.
    em->SetOverrideTechnique("wireframe");
    EXPECT_EQ(log.Count("Unknown override technique: wireframe", VE_LOG_ERROR), 1u);
    EXPECT_EQ(em->GetActiveOverrideTechnique(), 2);
    EXPECT_STREQ(em->GetActiveOverrideTechniqueName().GetText(), "Wireframe");
    em->SetOverrideTechnique("Normals");
    EXPECT_STREQ(em->GetActiveOverrideTechniqueName().GetText(), "Normals");
    // An empty name turns the override off and is no error, so the log still holds only the one
    // entry for the unknown name.
    em->SetOverrideTechnique("");
    EXPECT_EQ(em->GetActiveOverrideTechnique(), -1);
    EXPECT_TRUE(em->GetActiveOverrideTechniqueName().IsEmpty());
    EXPECT_EQ(log.lines.size(), 1u);

    EXPECT_STREQ(em->GetOverrideTechniqueName(0).GetText(), "Wireframe");
    EXPECT_STREQ(em->GetOverrideTechniqueName(1).GetText(), "Normals");
    // With three techniques the valid positions are 0 to 2, so 3 is the first one refused. It
    // gives an empty name and an error.
    EXPECT_TRUE(em->GetOverrideTechniqueName(3).IsEmpty());
    EXPECT_EQ(log.Count("VeEffectManager::GetOverrideTechniqueName(): Index out of bounds", VE_LOG_ERROR), 1u);
}

TEST_F(EffectManager, DisableCounterNeverGoesBelowZero)
{
    VeEffectManager* em = VeEffectManager::GetRef();
    em->AppendOverrideTechnique("Wireframe", new VeEffectPassOverrideData("Wireframe"));
    em->SetOverrideTechnique("Wireframe");
    // An override is in force only when a technique is active and the disable counter is zero.
    // Only the counter changes in the rest of the test.
    EXPECT_TRUE(em->IsOverrideInForce());
    // The counter is already 0 and has to stay there. If these calls took it to -3, the single
    // disabling call that follows would reach only -2 and have no effect.
    for (int i = 0; i < 3; ++i)
        em->ForceDisableOverrideTechniques(false);
    EXPECT_FALSE(em->AreOverrideTechniquesDisabled());
    em->ForceDisableOverrideTechniques(true);
    EXPECT_TRUE(em->AreOverrideTechniquesDisabled());
    EXPECT_FALSE(em->IsOverrideInForce());
    // The counter runs 1, 2, then 1 after one release and 0 after the next, which is when the
    // override comes back.
    em->ForceDisableOverrideTechniques(true);
    em->ForceDisableOverrideTechniques(false);
    EXPECT_TRUE(em->AreOverrideTechniquesDisabled());  // the calls nest
    em->ForceDisableOverrideTechniques(false);
    EXPECT_FALSE(em->AreOverrideTechniquesDisabled());
    EXPECT_TRUE(em->IsOverrideInForce());
}
