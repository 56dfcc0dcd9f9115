// The light manager: names, creation order, light-set loading and reloading
// on archives written by the fixture builder (rewritten between load and
// reload) and by a Python script, and shut-down.
#include "camera_test_support.h"
#include "curve_test_support.h"
#include "fixtures/AnimSetBuilder.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeLight.h"
#include "scene/VeLightManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace velko_test;

namespace
{

// A FLOAT curve from (0, from) to (length, to).
AnimSetCurve FloatCurve(const std::string& name, float from, float to, float length = 4)
{
    // The curve has two keys, and the tests expect a straight line between them: 0 to 8 over the
    // default length of 4 reads 2 at time 1. Equal ends give a constant, which makes the value
    // independent of the update time.
    CurveStream s(VeAnimationCurve::FLOAT, 0);
    s.AddFloats(0, {from}).AddFloats(length, {to});
    return {name, s};
}

// Both keys hold the same value, so the colour stays constant over the 4 seconds. The callers pass
// four components, as the VECTOR4 stream type asks.
AnimSetCurve Vector4Curve(const std::string& name, std::initializer_list<float> value)
{
    CurveStream s(VeAnimationCurve::VECTOR4, 0);
    s.AddFloats(0, value).AddFloats(4, value);
    return {name, s};
}

// Moves from the origin to the given point over 4 seconds, so a target of (4, 0, 0) is expected to
// read (2, 0, 0) at time 2.
AnimSetCurve PositionCurve(const std::string& name, VeVector3 to)
{
    CurveStream s(VeAnimationCurve::VECTOR3, 0);
    s.AddFloats(0, {0, 0, 0}).AddFloats(4, {to.x, to.y, to.z});
    return {name, s};
}

// Gives each test a light manager of its own, a temporary directory for the archives and a log
// capture. The manager is a singleton, so lights and names left in it would leak into the next
// test if TearDown did not shut it down.
class LightManagerTest : public ::testing::Test
{
protected:
    // Runs after a test that has already shut the manager down as well; there it removes the
    // second instance, which that test made through GetRef.
    void TearDown() override { VeLightManager::ShutDown(); }

    // Writes the curves as a version 1.1 set and gives its path.
    std::string Write(const std::string& name, const std::vector<AnimSetCurve>& curves)
    {
        // The same name gives the same path, so a second call replaces the archive that a loaded
        // set was read from. The reload test depends on this.
        const std::string path = dir / name;
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(AnimSetBuilder::Write(path, AnimSetBuilder::Packed(curves)));
        return path;
    }

    // The message part of each line logged since the capture began.
    std::vector<std::string> Messages() const { return log.Messages(); }

    // GetRef creates the instance when there is none. The reference dangles after ShutDown, so a
    // test that shuts the manager down must call GetRef again instead of using this member.
    VeLightManager& manager = VeLightManager::GetRef();
    TempDir dir;
    // Declared last, so it is constructed after the manager and the directory, and capturing
    // begins with both already in place.
    LogCapture log;
};

TEST_F(LightManagerTest, NamesAreUniqueAcrossKinds)
{
    VePointLight* lamp = manager.CreatePointLight("Lamp");
    ASSERT_NE(lamp, nullptr);
    // A name is taken for all three kinds at once: a second point light, a spot light and a
    // directional light are each refused with null and one error, and the count stays at 1.
    EXPECT_EQ(manager.CreatePointLight("Lamp"), nullptr);
    EXPECT_EQ(manager.CreateSpotLight("Lamp"), nullptr);
    EXPECT_EQ(manager.CreateDirectionalLight("Lamp"), nullptr);
    EXPECT_EQ(log.Count("Light \"Lamp\" already exists", VE_LOG_ERROR), 3u);
    EXPECT_EQ(manager.GetNumLights(), 1u);
    // Names are case-sensitive.
    EXPECT_NE(manager.CreateSpotLight("lamp"), nullptr);

    // Indices follow creation order: Lamp 0, lamp 1, Red 2, Green 3, Blue 4. The refused lights
    // above took no index.
    VeDirectionalLight* red = manager.CreateDirectionalLight("Red");
    manager.CreatePointLight("Green");
    VeSpotLight* blue = manager.CreateSpotLight("Blue");
    EXPECT_EQ(manager.GetNumLights(), 5u);
    EXPECT_EQ(manager.GetLightByIndex(0), lamp);
    EXPECT_EQ(manager.GetLightByIndex(2), red);
    EXPECT_EQ(manager.GetLightByIndex(4), blue);
    // Just outside both ends of the valid range 0 to 4, the lookup gives null.
    EXPECT_EQ(manager.GetLightByIndex(-1), nullptr);
    EXPECT_EQ(manager.GetLightByIndex(5), nullptr);
    EXPECT_EQ(manager.GetLightByName("Blue"), blue);
    EXPECT_EQ(manager.GetLightByName("Yellow"), nullptr);
    EXPECT_EQ(blue->GetName(), "Blue");

    VeAnimationSet set;
    log.Clear();
    // 3 and -1 match no light type. Nothing is created for them, so the name "Odd" is still free
    // for the valid call below and the final count is 6, not 8.
    EXPECT_EQ(manager.CreateControlledLight("Odd", 3, set), nullptr);
    EXPECT_EQ(manager.CreateControlledLight("Odd", -1, set), nullptr);
    EXPECT_EQ(log.Count("Unidentified light type!", VE_LOG_ERROR), 2u);
    // The set has no curves, yet the light still gets a controller.
    VeLight* controlled = manager.CreateControlledLight("Odd", VeLight::SPOT_LIGHT, set);
    ASSERT_NE(controlled, nullptr);
    EXPECT_EQ(controlled->GetType(), VeLight::SPOT_LIGHT);
    EXPECT_TRUE(controlled->GetController().IsValid());
    EXPECT_EQ(manager.GetNumLights(), 6u);
}

TEST_F(LightManagerTest, LoadingTheSameSetTwice)
{
    // Curve names have three parts: the kind of light, the light's name and the property to
    // animate. Loading creates a light for each name, with the type taken from the first part.
    const std::string path = Write("twice.zip", {FloatCurve("point.Lamp.fIntensity", 0, 4),
                                                 Vector4Curve("spot.Key.vColor", {1, 1, 1, 1})});
    EXPECT_TRUE(manager.LoadLightSet(path.c_str()));
    // The streamed text is evaluated only when the check fails, and then there is at least one
    // line, so front() is never called on an empty list.
    EXPECT_TRUE(log.lines.empty()) << log.lines.front().first;
    ASSERT_EQ(manager.GetNumLights(), 2u);
    VeLight* lamp = manager.GetLightByName("Lamp");
    VeLight* key = manager.GetLightByName("Key");
    ASSERT_TRUE(lamp && key);
    EXPECT_EQ(lamp->GetType(), VeLight::POINT_LIGHT);
    EXPECT_EQ(key->GetType(), VeLight::SPOT_LIGHT);
    // Raw pointers are kept to compare identity later: a second load must leave these same
    // controllers attached to the lights.
    VeLightController* lampController = lamp->GetController().get();
    VeLightController* keyController = key->GetController().get();
    ASSERT_TRUE(lampController && keyController);
    // The intensity runs from 0 to 4 in 4 seconds, so at 1 second it is 1.
    lamp->Update(1);
    EXPECT_FLOAT_EQ(lamp->GetIntensity(), 1.0f);

    // The load still returns true although both lights are refused. Each refusal logs two lines,
    // the name error from the creation and then a warning from the load.
    EXPECT_TRUE(manager.LoadLightSet(path.c_str()));
    const std::vector<std::string> messages = Messages();
    const std::vector<std::string> expected = {"Light \"Lamp\" already exists", "Unable to create point light!",
                                               "Light \"Key\" already exists", "Unable to create spot light!"};
    EXPECT_EQ(messages, expected);
    EXPECT_EQ(log.lines[1].second, VE_LOG_WARNING);
    EXPECT_EQ(lamp->GetController().get(), lampController);
    EXPECT_EQ(key->GetController().get(), keyController);
    EXPECT_EQ(manager.GetNumLights(), 2u);

    // The second load adds a record of its own, but with no lights in it, because a record lists
    // the lights its load created and both belong to the first.
    ASSERT_EQ(manager.GetLightSets().GetCount(), 2u);
    EXPECT_EQ(manager.GetLightSets().GetFirst()->value.lights.GetCount(), 2u);
    EXPECT_EQ(manager.GetLightSets().GetLast()->value.lights.GetCount(), 0u);
    EXPECT_EQ(manager.GetLightSets().GetLast()->value.fileName, path.c_str());
}

TEST_F(LightManagerTest, UnreadableFilesLeaveNoRecord)
{
    // Two ways to fail: a path with no file, and a file that exists but is no archive. Unlike a
    // load whose lights are all refused, neither adds a record.
    const std::string garbage = dir / "garbage.zip";
    WriteBytes(garbage, "not a zip archive at all");
    for (const std::string& path : {dir / "missing.zip", garbage})
        EXPECT_FALSE(manager.LoadLightSet(path.c_str())) << path;
    EXPECT_EQ(manager.GetLightSets().GetCount(), 0u);
    EXPECT_EQ(manager.GetNumLights(), 0u);

    // Nothing loaded: the reload only says it is done.
    log.Clear();
    // The result has the opposite sense to LoadLightSet: false means that the reload met no
    // errors, true that a file failed.
    EXPECT_FALSE(manager.ReloadLightSets());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Reloaded lightsets."});
    EXPECT_EQ(log.lines[0].second, VE_LOG_INFO);
    // No source and no level tag.
    EXPECT_EQ(log.lines[0].first.find(".cpp"), std::string::npos) << log.lines[0].first;
}

TEST_F(LightManagerTest, ReloadUpdatesWhatTheFilesSay)
{
    const std::string path = Write("set.zip", {PositionCurve("point.Lamp.vPosition", VeVector3(4, 0, 0)),
                                               FloatCurve("point.Keep.fIntensity", 1, 1),
                                               FloatCurve("point.Gone.fIntensity", 0, 8)});
    ASSERT_TRUE(manager.LoadLightSet(path.c_str()));
    VeLight* lamp = manager.GetLightByName("Lamp");
    VeLight* keep = manager.GetLightByName("Keep");
    VeLight* gone = manager.GetLightByName("Gone");
    ASSERT_TRUE(lamp && keep && gone);
    VeLightController* lampController = lamp->GetController().get();
    VeLightController* goneController = gone->GetController().get();

    // The file now makes Lamp a spot light, changes Keep, drops Gone's
    // curves and adds New.
    Write("set.zip", {Vector4Curve("spot.Lamp.vColor", {0, 0, 0, 1}), FloatCurve("point.Keep.fIntensity", 3, 3),
                      FloatCurve("point.New.fIntensity", 0, 2, 2)});
    // Drops the earlier lines so that indices 0 to 2 below are the reload's own messages.
    log.Clear();
    // A type mismatch is logged as an error but does not count as a failed reload, so the result
    // is still false.
    EXPECT_FALSE(manager.ReloadLightSets());

    // The messages are compared whole, so the trailing space matters.
    const std::string reloading = "Reloading light set from file: " + path + " ";
    const std::string mismatch = "Light type in lightset '" + path +
                                 "' for light named: 'Lamp' does not match type of existing light.  To change light "
                                 "types, you must restart the demo.";
    EXPECT_EQ(Messages(), (std::vector<std::string>{reloading, mismatch, "Reloaded lightsets."}));
    EXPECT_EQ(log.lines[0].second, VE_LOG_INFO);
    EXPECT_EQ(log.lines[0].first.find(".cpp"), std::string::npos) << log.lines[0].first;
    EXPECT_EQ(log.lines[1].second, VE_LOG_ERROR);
    EXPECT_EQ(log.lines[2].second, VE_LOG_INFO);

    // Lamp is unchanged: still a point light moving along its old curve.
    EXPECT_EQ(manager.GetLightByName("Lamp"), lamp);
    EXPECT_EQ(lamp->GetType(), VeLight::POINT_LIGHT);
    EXPECT_EQ(lamp->GetController().get(), lampController);
    // Halfway along the old 4-second curve to x = 4, the position is x = 2. The new file has no
    // position curve for Lamp, so this value can come only from the old one.
    lamp->Update(2);
    EXPECT_EQ(static_cast<VePointLight*>(lamp)->GetPosition(), VePoint3(2, 0, 0));

    // Keep has a new controller from the new file.
    keep->Update(1);
    // The old file held a constant 1 and the new one a constant 3.
    EXPECT_EQ(keep->GetIntensity(), 3.0f);

    // Gone keeps its old controller and its old curves.
    EXPECT_EQ(gone->GetController().get(), goneController);
    // The old curve rises from 0 to 8 in 4 seconds, which gives 2 after 1 second.
    gone->Update(1);
    EXPECT_FLOAT_EQ(gone->GetIntensity(), 2.0f);

    // New is created with its controller and recorded with the set.
    VeLight* created = manager.GetLightByName("New");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->GetType(), VeLight::POINT_LIGHT);
    // This curve is 2 seconds long, so 1 second is halfway from 0 to 2.
    created->Update(1);
    EXPECT_FLOAT_EQ(created->GetIntensity(), 1.0f);
    EXPECT_EQ(manager.GetNumLights(), 4u);
    ASSERT_EQ(manager.GetLightSets().GetCount(), 1u);
    const VeLightManager::LightSet& record = manager.GetLightSets().GetFirst()->value;
    // The record keeps Lamp, Keep and Gone and gains New; a light that the file no longer names is
    // not taken out.
    EXPECT_EQ(record.lights.GetCount(), 4u);
    EXPECT_NE(record.lights.Find("New"), record.lights.End());
}

TEST_F(LightManagerTest, ReloadOfADeletedFileIsAnError)
{
    const std::string kept = Write("kept.zip", {FloatCurve("point.A.fIntensity", 1, 1)});
    const std::string deleted = Write("deleted.zip", {FloatCurve("point.B.fIntensity", 1, 1)});
    ASSERT_TRUE(manager.LoadLightSet(kept.c_str()));
    ASSERT_TRUE(manager.LoadLightSet(deleted.c_str()));
    // The file is removed after the load, so its record exists and the reload tries to open it.
    ASSERT_EQ(std::remove(deleted.c_str()), 0);
    log.Clear();
    EXPECT_TRUE(manager.ReloadLightSets());
    EXPECT_TRUE(log.Has("Unable to create animation set from file: " + deleted + " ", VE_LOG_ERROR));
    EXPECT_TRUE(log.Has("Reloaded lightsets with errors!!!", VE_LOG_ERROR));
    // The full stop tells the success message apart from the one with errors, which begins with
    // the same words.
    EXPECT_FALSE(log.Has("Reloaded lightsets."));
    // Sets are reloaded in the order they were loaded, so the kept file's line comes first.
    EXPECT_EQ(log.IndexOf("Reloading light set from file: " + kept + " "), 0);
    EXPECT_GT(log.IndexOf("Reloading light set from file: " + deleted + " "), 0);
    // The light of the lost file stays.
    EXPECT_NE(manager.GetLightByName("B"), nullptr);
    EXPECT_EQ(manager.GetLightSets().GetCount(), 2u);
}

TEST_F(LightManagerTest, ALightSetWrittenByPython)
{
    const std::string path = dir / "python.zip";
    // The interpreter, the script and the archive path are each quoted, so that spaces in them do
    // not split the command.
    const std::string command =
        std::string("\"") + VELKO_PYTHON3 + "\" \"" + VELKO_LIGHT_SET_SCRIPT + "\" \"" + path + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_TRUE(manager.LoadLightSet(path.c_str()));
    EXPECT_TRUE(log.lines.empty()) << log.lines.front().first;
    ASSERT_EQ(manager.GetNumLights(), 3u);
    // Point, directional, spot: the order the set names them in.
    EXPECT_EQ(manager.GetLightByIndex(0)->GetName(), "Bulb");
    EXPECT_EQ(manager.GetLightByIndex(1)->GetName(), "Sun");
    EXPECT_EQ(manager.GetLightByIndex(2)->GetName(), "Key");

    // The casts are unchecked. The type assertions that follow end the test before members of a
    // particular kind are used on a wrong object.
    VePointLight* bulb = static_cast<VePointLight*>(manager.GetLightByName("Bulb"));
    VeDirectionalLight* sun = static_cast<VeDirectionalLight*>(manager.GetLightByName("Sun"));
    VeSpotLight* key = static_cast<VeSpotLight*>(manager.GetLightByName("Key"));
    ASSERT_EQ(bulb->GetType(), VeLight::POINT_LIGHT);
    ASSERT_EQ(sun->GetType(), VeLight::DIRECTIONAL_LIGHT);
    ASSERT_EQ(key->GetType(), VeLight::SPOT_LIGHT);
    EXPECT_EQ(bulb->GetController()->GetAnimationLength(), 4.0f);

    // Every light at 6 s, which the length of 4 wraps to 2.
    for (uint32_t i = 0; i < manager.GetNumLights(); ++i)
        manager.GetLightByIndex(i)->Update(6);
    // The expected colour is 0.75 raised to the power 2.2, about 0.531. The w component is 1,
    // which such a power would leave unchanged.
    const float grey = std::pow(0.75f, 2.2f);
    EXPECT_NEAR(bulb->GetColor().x, grey, 1e-5f);
    EXPECT_NEAR(bulb->GetColor().z, grey, 1e-5f);
    EXPECT_EQ(bulb->GetColor().w, 1.0f);
    EXPECT_FLOAT_EQ(bulb->GetIntensity(), 4.0f);
    ExpectNear3(bulb->GetPosition(), VePoint3(2, -4, 1));
    EXPECT_EQ(bulb->GetFalloff(), VeLight::FALLOFF_QUADRATIC);
    ExpectNear3(sun->GetDirection(), VeVector3(-1, 0, 0));
    EXPECT_FALSE(sun->IsVisible());
    EXPECT_EQ(key->GetPosition(), VePoint3(0, 10, 0));
    EXPECT_FLOAT_EQ(key->GetConeAngle(), 40.0f);
    // The spot light's camera takes its field of view from the animated cone angle, so both read
    // 40.
    EXPECT_FLOAT_EQ(key->GetCamera()->GetFOV(), 40.0f);
    EXPECT_FLOAT_EQ(key->GetHotSpotAngle(), 36.0f);
    EXPECT_TRUE(log.lines.empty()) << log.lines.front().first;
}

TEST_F(LightManagerTest, ShutDownDeletesEverything)
{
    const std::string path = Write("set.zip", {FloatCurve("spot.A.fConeAngle", 10, 50), FloatCurve("point.B.fIntensity", 1, 1)});
    ASSERT_TRUE(manager.LoadLightSet(path.c_str()));
    // This light belongs to no set, so shut-down must also delete lights that were created
    // directly.
    manager.CreateDirectionalLight("C");
    // A controller a caller still holds outlives the manager.
    VeLightControllerPtr held = manager.GetLightByName("A")->GetController();
    VeLightManager::ShutDown();
    EXPECT_FALSE(VeLightManager::HasInstance());
    EXPECT_EQ(held->GetAnimationLength(), 4.0f);

    // GetRef builds a new, empty manager here; the fixture's own reference still names the deleted
    // one.
    VeLightManager& fresh = VeLightManager::GetRef();
    EXPECT_EQ(fresh.GetNumLights(), 0u);
    EXPECT_EQ(fresh.GetLightByName("A"), nullptr);
    EXPECT_EQ(fresh.GetLightByIndex(0), nullptr);
    EXPECT_EQ(fresh.GetLightSets().GetCount(), 0u);
    // Names are free again.
    EXPECT_NE(fresh.CreatePointLight("A"), nullptr);
}

} // namespace
