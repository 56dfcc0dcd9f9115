// The data tool's output read back by the engine's own readers, as the demo
// loads it: the three models with the demo's effects, the animation sets and
// the light set, with no warning or error.
#include "OrreryScene.h"
#include "engine/VeScriptUpdateHandler.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeCameraManager.h"
#include "scene/VeLight.h"
#include "scene/VeLightManager.h"
#include "scene/VeLightUpdateHandler.h"
#include "scene/VeModel.h"
#include "scene/VeModelChunk.h"
#include "scene/VeObjectLightTable.h"
#include "scene/VeObjectManager.h"
#include "tests/EffectManager/d3d10_effect_fixture.h"
#include "tests/EffectManager/effect_start_support.h"
#include "tests/graphics/log_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace
{

class DemoData : public D3D10EffectTest
{
protected:
    void SetUp() override
    {
        D3D10EffectTest::SetUp();
        const std::string command = std::string(VELKO_ORRERY_DATA) + " " + dir.Path() + "/run";
        ASSERT_EQ(0, std::system(command.c_str())) << command;
        velko_test::WriteGlobalEffects(dir, "Technique Wireframe { Pass P { FillMode = WIREFRAME } }\n");
        // App-update factories first, as the engine registers them.
        VeObjectManager::GetPtr()->Initialize();
        VeCameraManager::GetPtr()->Initialize();
        lightFactory.reset(new VeLightUpdateHandlerFactory(&lightTable));
        lightFactory->RegisterAppUpdates();
        // Script variables (the sun's glow strength) have no engine here:
        // their handlers are made but never read.
        scriptFactory.reset(new VeScriptUpdateHandlerFactory(nullptr));
        scriptFactory->RegisterAppUpdates();
        velko_test::StartEffectManager(dir, {VELKO_DEMO_EFFECTS});
    }
    void TearDown() override
    {
        VeLightManager::ShutDown();
        VeCameraManager::ShutDown();
        D3D10EffectTest::TearDown();
        VeObjectManager::ShutDown();
    }
    std::string Run(const char* name) const { return dir.Path() + "/run/" + name; }

    velko_test::TempDir dir;
    VeObjectLightTable lightTable;
    std::unique_ptr<VeLightUpdateHandlerFactory> lightFactory;
    std::unique_ptr<VeScriptUpdateHandlerFactory> scriptFactory;
};

TEST_F(DemoData, LoadsThroughTheEngineReaders)
{
    LogCapture log;
    std::unique_ptr<VeModel> orrery(VeModel::LoadFromFile(Run("Models/Orrery.veo2").c_str()));
    std::unique_ptr<VeModel> logo(VeModel::LoadFromFile(Run("Logos.veo2").c_str()));
    std::unique_ptr<VeModel> launch(VeModel::LoadFromFile(Run("KarvoLogo.veo2").c_str()));
    std::unique_ptr<VeAnimationSet> animation(VeAnimationSet::CreateFromFile(Run("Models/Orrery.vea").c_str()));
    std::unique_ptr<VeAnimationSet> flypath(VeAnimationSet::CreateFromFile(Run("Flypaths/Orrery.vea").c_str()));
    VeLightManager* lights = VeLightManager::GetPtr();
    EXPECT_TRUE(lights->LoadLightSet(Run("Lights/Orrery.vea").c_str()));
    // Until the object manager fills bone matrices, the skinned effects warn
    // that nothing handles them; nothing else may warn.
    const bool bonesHandled = VeEffectManager::GetRef()->GetUpdateHandlerFactory("Bones4x3") != nullptr;
    for (const auto& line : log.lines)
        if (bonesHandled || line.first.find("Don't know how to handle AppUpdate named: Bones4x3") == std::string::npos)
        {
            EXPECT_LT(line.second, VE_LOG_WARNING) << line.first;
        }

    ASSERT_TRUE(orrery && logo && launch && animation && flypath);
    // The brass parts in one effect group, the third arm and its planet
    // (skinned by stream output) in a second, the sun in its own.
    EXPECT_EQ(9u, orrery->chunks.GetCount());
    EXPECT_EQ(3u, orrery->effectGroups.GetCount());
    VePoint3 low, high;
    EXPECT_TRUE(orrery->GetBoundingBox(low, high));
    // The ring base is culled in eight pieces that cover its index range in
    // order, each boxing the vertices it draws.
    const VeModelChunk* base = orrery->chunks[0];
    ASSERT_NE(base->GetSubChunkCuller(), nullptr);
    const VeArray<VeModelSubChunkDesc>& pieces = base->GetDescription()->subChunks;
    ASSERT_EQ(8u, pieces.GetCount());
    EXPECT_EQ(pieces[0].firstIndex, base->GetDescription()->ibRange[0]);
    EXPECT_EQ(pieces[7].lastIndex, base->GetDescription()->ibRange[1]);
    for (uint32_t k = 0; k < pieces.GetCount(); ++k)
    {
        EXPECT_EQ(pieces[k].group, orrery::kRootBone);
        if (k > 0)
        {
            EXPECT_EQ(pieces[k].firstIndex, pieces[k - 1].lastIndex + 1) << k;
        }
        const VePoint3& lo = pieces[k].bounds.GetMinCorner();
        const VePoint3& hi = pieces[k].bounds.GetMaxCorner();
        EXPECT_TRUE(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z) << k;
        EXPECT_TRUE(low.x <= lo.x && hi.x <= high.x && low.z <= lo.z && hi.z <= high.z) << k;
    }
    EXPECT_EQ(1u, logo->chunks.GetCount());
    EXPECT_TRUE(logo->GetTextureByName("LogoArt").IsValid());

    EXPECT_FLOAT_EQ(orrery::kDemoLength, flypath->GetMaxAnimationLength());
    for (const char* curve : {"vCameraWorldPosition", "qCameraWorldOrientation", "fCameraFieldOfView"})
        EXPECT_TRUE(flypath->GetCurve(curve).IsValid()) << curve;
    VeSkeleton* skeleton = orrery->GetSkeleton();
    ASSERT_NE(nullptr, skeleton);
    ASSERT_EQ(uint32_t(orrery::kNumBones), skeleton->GetNumBones());
    for (uint32_t b = 0; b < skeleton->GetNumBones(); ++b)
    {
        const VeString name = skeleton->GetBoneByIndex(b)->GetName();
        EXPECT_TRUE(animation->GetCurve("bone." + name + ".rotate").IsValid()) << name.GetText();
        EXPECT_TRUE(animation->GetCurve("bone." + name + ".translate").IsValid()) << name.GetText();
    }
    for (const char* curve : {"sun.glow", "sun.breathe", "moon.visible"})
        EXPECT_TRUE(animation->GetCurve(curve).IsValid()) << curve;
    EXPECT_FLOAT_EQ(orrery::kDemoLength, animation->GetMaxAnimationLength());

    VeLight* sun = lights->GetLightByName("Sun");
    VeLight* lamp = lights->GetLightByName("Lamp");
    ASSERT_TRUE(sun && lamp);
    EXPECT_EQ(VeLight::POINT_LIGHT, sun->GetType());
    EXPECT_EQ(VeLight::SPOT_LIGHT, lamp->GetType());
}

} // namespace
