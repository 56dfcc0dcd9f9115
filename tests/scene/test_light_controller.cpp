// Light controllers on light sets built in memory: how a controller writes
// its light, which lights a set names, and the curves a controller takes.
#include "camera_test_support.h"
#include "curve_test_support.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeLight.h"
#include "scene/VeLightController.h"
#include "scene/VeLightManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace velko_test;

namespace
{

typedef VeAnimationCurve::DataType DataType;

// MakeCurve returns an owning pointer; release() passes the curve to the smart pointer, which is
// then the one to free it.
VeAnimationCurvePtr Curve(DataType type, const KeyList& keys)
{
    return VeAnimationCurvePtr(MakeCurve(type, keys).release());
}

// A constant curve: the same value at 0 and at length.
VeAnimationCurvePtr Constant(DataType type, const std::string& value, float length = 1)
{
    // Two keys are used, not one, because a one-key curve has length 0 and would not exercise the
    // wrapping of time.
    return Curve(type, {{0.0f, value}, {length, value}});
}

// A BOOL key is a single byte. The count constructor is needed since a zero byte given as a C
// string would end it and leave the key empty.
std::string Bool(bool value)
{
    return std::string(1, value ? '\1' : '\0');
}

// A controller with the curves given by channel, the others empty.
struct Curves
{
    // Pointers left unset stay null, which tells the controller that it has no curve for that
    // channel and must leave the light's value alone.
    VeAnimationCurvePtr color, intensity, emitDiffuse, emitSpecular, decayRate, position, orientation, coneAngle,
        penumbraAngle, dropOff, visibility;

    // Each call builds a new controller with its own last update time, while the curves are shared
    // between the controllers. The arguments are passed by position, and several neighbours have
    // the same type, so a swapped pair would compile without complaint.
    VeLightControllerPtr Make() const
    {
        return VeLightControllerPtr(new VeLightController(color, intensity, emitDiffuse, emitSpecular, decayRate,
                                                          position, orientation, coneAngle, penumbraAngle, dropOff,
                                                          visibility));
    }
};

// One row of the table test: `make` creates the light, a controller made from `curves` is
// attached, the light is updated at each of `times` in turn, and `check` looks at the result.
// `check` may cast to a concrete kind, so it has to agree with `make`.
struct UpdateCase
{
    const char* what;
    // Returns a light allocated with new; the caller takes ownership.
    std::function<VeLight*()> make;
    Curves curves;
    std::vector<double> times;
    std::function<void(VeLight&)> check;
};

VeLight* NewPoint()
{
    return new VePointLight("P");
}
VeLight* NewDirectional()
{
    return new VeDirectionalLight("D");
}
VeLight* NewSpot()
{
    return new VeSpotLight("S");
}

TEST(LightController, Updates)
{
    // Intensity follows time from -10 to 10: the value shows where a time
    // was read.
    const VeAnimationCurvePtr ramp = Curve(VeAnimationCurve::FLOAT, {{-10.0f, FloatBytes({-10})},
                                                                     {10.0f, FloatBytes({10})}});
    Curves color;
    // Each colour component becomes 0.5 to the power 2.2, about 0.21764. Alpha has the different
    // value 0.7 so that raising it as well would show.
    color.color = Constant(VeAnimationCurve::VECTOR4, FloatBytes({0.5f, 0.5f, 0.5f, 0.7f}));
    Curves wrap;
    // Because the value equals the time, the expected results show how wrapping works: 12.5 gives
    // 2.5 and -12.5 gives -2.5, so time wraps by 10 and keeps its sign. Wrapping by the full span
    // of 20 would give -7.5 and 7.5 instead.
    wrap.intensity = ramp;
    Curves identity;
    // Quaternion keys store w first, so (1, 0, 0, 0) is no rotation.
    identity.orientation = Constant(VeAnimationCurve::QUATERNION, FloatBytes({1, 0, 0, 0}));
    // A quarter turn about +y takes (0, 0, -1) to (-1, 0, 0).
    Curves quarter;
    // With w first, w and y are the cosine and sine of half the angle. For 90 degrees both are
    // sqrt(0.5), and x and z are 0.
    quarter.orientation =
        Constant(VeAnimationCurve::QUATERNION, FloatBytes({std::sqrt(0.5f), 0, std::sqrt(0.5f), 0}));
    Curves cone;
    cone.coneAngle = Constant(VeAnimationCurve::FLOAT, FloatBytes({40}));
    // The penumbra is an offset from the cone to the hot spot, not an angle of its own: 40 + (-5)
    // gives a hot spot of 35.
    cone.penumbraAngle = Constant(VeAnimationCurve::FLOAT, FloatBytes({-5}));
    Curves penumbra;
    // With no cone curve the offset is added to the light's present cone, by default 90, which
    // gives a hot spot of 85.
    penumbra.penumbraAngle = Constant(VeAnimationCurve::FLOAT, FloatBytes({-5}));
    // This set is used for all three kinds of light. Channels that a kind lacks, such as the
    // position of a directional light, must be passed over without disturbing its other values.
    Curves flags;
    flags.emitDiffuse = Constant(VeAnimationCurve::BOOL, Bool(false));
    flags.emitSpecular = Constant(VeAnimationCurve::BOOL, Bool(false));
    flags.visibility = Constant(VeAnimationCurve::BOOL, Bool(false));
    flags.decayRate = Constant(VeAnimationCurve::INT, Int32Bytes({2}));
    flags.dropOff = Constant(VeAnimationCurve::FLOAT, FloatBytes({0.75f}));
    flags.position = Constant(VeAnimationCurve::VECTOR3, FloatBytes({1, 2, 3}));

    const UpdateCase cases[] = {
        {"colour is raised to the power 2.2, alpha copied", NewPoint, color, {0.5},
         [](VeLight& l) {
             EXPECT_NEAR(l.GetColor().x, 0.21764f, 1e-5f);
             EXPECT_NEAR(l.GetColor().y, 0.21764f, 1e-5f);
             EXPECT_NEAR(l.GetColor().z, 0.21764f, 1e-5f);
             // Intensity has its own channel, so a controller with only a colour curve leaves it
             // at 1.
             EXPECT_FLOAT_EQ(l.GetColor().w, 0.7f);
             EXPECT_EQ(l.GetIntensity(), 1.0f);
         }},
        {"12.5 wraps to 2.5", NewPoint, wrap, {12.5}, [](VeLight& l) { EXPECT_FLOAT_EQ(l.GetIntensity(), 2.5f); }},
        {"-12.5 wraps to -2.5", NewPoint, wrap, {-12.5},
         [](VeLight& l) { EXPECT_FLOAT_EQ(l.GetIntensity(), -2.5f); }},
        {"identity orientation points along -z", NewDirectional, identity, {3},
         [](VeLight& l) { ExpectNear3(static_cast<VeDirectionalLight&>(l).GetDirection(), VeVector3(0, 0, -1)); }},
        {"a quarter turn about +y", NewSpot, quarter, {3},
         [](VeLight& l) {
             ExpectNear3(static_cast<VeSpotLight&>(l).GetDirection(), VeVector3(-1, 0, 0));
             ExpectNear3(static_cast<VeSpotLight&>(l).GetUpVector(), VeVector3(0, 1, 0));
         }},
        {"cone 40 with penumbra -5", NewSpot, cone, {0.25},
         [](VeLight& l) {
             VeSpotLight& s = static_cast<VeSpotLight&>(l);
             EXPECT_EQ(s.GetConeAngle(), 40.0f);
             // The spot light's camera must follow the cone, since the light's projection is taken
             // from it; a cone set without the field of view would light one area and project
             // another.
             EXPECT_EQ(s.GetCamera()->GetFOV(), 40.0f);
             EXPECT_EQ(s.GetHotSpotAngle(), 35.0f);
         }},
        {"penumbra alone adds to the current cone", NewSpot, penumbra, {0.25},
         [](VeLight& l) {
             VeSpotLight& s = static_cast<VeSpotLight&>(l);
             EXPECT_EQ(s.GetConeAngle(), 90.0f);
             EXPECT_EQ(s.GetHotSpotAngle(), 85.0f);
         }},
        {"flags, falloff, drop-off and position of a spot light", NewSpot, flags, {0.5},
         [](VeLight& l) {
             VeSpotLight& s = static_cast<VeSpotLight&>(l);
             EXPECT_FALSE(s.IsDiffuse());
             EXPECT_FALSE(s.IsSpecular());
             EXPECT_FALSE(s.IsVisible());
             EXPECT_EQ(s.GetFalloff(), 2);
             EXPECT_EQ(s.GetDropOff(), 0.75f);
             EXPECT_EQ(s.GetPosition(), VePoint3(1, 2, 3));
             // There is no cone curve in this set, so the default cone must survive the other
             // channels.
             EXPECT_EQ(s.GetConeAngle(), 90.0f);
             // Moving the light also moves its camera, whose derived state has to match the new
             // position.
             ExpectConsistent(*s.GetCamera());
         }},
        {"position of a point light", NewPoint, flags, {0.5},
         [](VeLight& l) { EXPECT_EQ(static_cast<VePointLight&>(l).GetPosition(), VePoint3(1, 2, 3)); }},
        {"a directional light has no position", NewDirectional, flags, {0.5},
         [](VeLight& l) { EXPECT_EQ(static_cast<VeDirectionalLight&>(l).GetDirection(), VeVector3(0, -1, 0)); }},
    };
    for (const UpdateCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::unique_ptr<VeLight> light(c.make());
        // Every row gets a fresh controller, so the last update time of one row cannot cause an
        // update to be skipped in another.
        light->SetController(c.curves.Make());
        for (double t : c.times)
            light->Update(t);
        c.check(*light);
    }
}

TEST(LightController, SameTimeTwiceChangesNothing)
{
    Curves curves;
    curves.intensity = Constant(VeAnimationCurve::FLOAT, FloatBytes({3}));
    VePointLight light("P");
    light.SetController(curves.Make());
    light.Update(0.5);
    EXPECT_EQ(light.GetIntensity(), 3.0f);
    EXPECT_EQ(light.GetController()->GetLastUpdateTime(), 0.5);
    // The intensity is changed by hand to reveal whether the controller writes again. At the
    // repeated time 0.5 the 8 stays; at 0.75 the curve's 3 returns.
    light.SetIntensity(8);
    light.Update(0.5);
    EXPECT_EQ(light.GetIntensity(), 8.0f);
    light.Update(0.75);
    EXPECT_EQ(light.GetIntensity(), 3.0f);

    // A new controller starts below every time a script may give.
    VeLightControllerPtr fresh = curves.Make();
    // This is the lowest finite float, held as a double. Starting there keeps the first update, at
    // 0 or at a negative time, from being taken for a repeat.
    EXPECT_EQ(fresh->GetLastUpdateTime(), -3.4028234663852886e38);
    // No light: nothing happens and nothing is remembered.
    fresh->Update(1.0, nullptr);
    EXPECT_EQ(fresh->GetLastUpdateTime(), -3.4028234663852886e38);
}

// Repeated times are skipped for the same light, yet here two lights share one controller and are
// updated at the same time. The second light must not be skipped because the first was just done,
// so the time alone cannot decide it.
TEST(LightController, SharedControllerUpdatesEveryLight)
{
    Curves curves;
    // Halfway values are easy to follow: the curve runs from the origin to (4, 8, 0) in 4 seconds,
    // so time 1 gives (1, 2, 0) and time 2 gives (2, 4, 0).
    curves.position = Curve(VeAnimationCurve::VECTOR3, {{0.0f, FloatBytes({0, 0, 0})}, {4.0f, FloatBytes({4, 8, 0})}});
    VeLightControllerPtr controller = curves.Make();
    VePointLight a("A"), b("B");
    a.SetController(controller);
    // Taking the controller back from the first light checks that the lights hold the same
    // instance, not a copy.
    b.SetController(a.GetController());
    // The framework updates every light once per frame with one time.
    for (double t : {1.0, 2.0})
    {
        a.Update(t);
        b.Update(t);
        EXPECT_EQ(a.GetPosition(), VePoint3((float)t, 2 * (float)t, 0)) << t;
        EXPECT_EQ(b.GetPosition(), VePoint3((float)t, 2 * (float)t, 0)) << t;
    }
}

TEST(LightController, LengthAndOneKeyCurves)
{
    Curves curves;
    curves.color = Curve(VeAnimationCurve::VECTOR4, {{0.0f, FloatBytes({1, 0, 0, 1})}, {6.0f, FloatBytes({1, 0, 0, 1})}});
    curves.dropOff = Curve(VeAnimationCurve::FLOAT, {{0.0f, FloatBytes({0})}, {9.0f, FloatBytes({1})}});
    // The length is that of the longest curve, here 9 from the drop-off against 6 from the colour.
    // A controller without curves has length 0.
    EXPECT_EQ(curves.Make()->GetAnimationLength(), 9.0f);
    EXPECT_EQ(Curves().Make()->GetAnimationLength(), 0.0f);

    // One-key curves have length 0: their key's value at any time.
    Curves single;
    single.intensity = Curve(VeAnimationCurve::FLOAT, {{0.0f, FloatBytes({0.25f})}});
    single.coneAngle = Curve(VeAnimationCurve::FLOAT, {{0.0f, FloatBytes({30})}});
    VeLightControllerPtr controller = single.Make();
    EXPECT_EQ(controller->GetAnimationLength(), 0.0f);
    // With length 0 there is nothing to wrap by, and a floating-point remainder by zero would be
    // NaN. The times before, at and far past the key must therefore all lead to the key's value.
    for (double t : {0.0, 7.5, -2.0, 1e9})
    {
        // A new light for each time starts with default values, so a pass cannot come from what an
        // earlier round left behind.
        VeSpotLight light("S");
        light.SetController(controller);
        light.Update(t);
        EXPECT_EQ(light.GetIntensity(), 0.25f) << t;
        EXPECT_EQ(light.GetConeAngle(), 30.0f) << t;
        EXPECT_EQ(light.GetCamera()->GetFOV(), 30.0f) << t;
    }
}

// A curve can be present and still have no keys. For falloff, position, orientation and cone angle
// that means keeping what the light has, unlike the channels that have a preset to fall back on.
TEST(LightController, CurvesWithoutKeysLeaveValuesWithoutPresets)
{
    Curves empty;
    empty.decayRate = Curve(VeAnimationCurve::INT, {});
    empty.position = Curve(VeAnimationCurve::VECTOR3, {});
    empty.orientation = Curve(VeAnimationCurve::QUATERNION, {});
    empty.coneAngle = Curve(VeAnimationCurve::FLOAT, {});
    VeLightControllerPtr controller = empty.Make();

    VeSpotLight spot("S");
    // The values are set away from the defaults, so both a reset and a write of zeros would be
    // noticed.
    spot.SetFalloff(1);
    spot.SetPosition(VePoint3(5, 6, 7));
    spot.SetDirection(VeVector3(1, 0, 0));
    spot.SetConeAngle(50);
    VeDirectionalLight directional("D");
    // The length of 2 would be lost if the controller wrote the direction back from a rotation,
    // even one that pointed the same way.
    directional.SetDirection(VeVector3(0, 0, 2));
    VePointLight point("P");
    point.SetPosition(VePoint3(-1, -2, -3));

    LogCapture log;
    // The three kinds share one controller and one time. The casts give the list a single element
    // type.
    for (VeLight* light : {(VeLight*)&spot, (VeLight*)&directional, (VeLight*)&point})
    {
        light->SetController(controller);
        light->Update(1.5);
    }
    EXPECT_EQ(spot.GetFalloff(), 1);
    EXPECT_EQ(spot.GetPosition(), VePoint3(5, 6, 7));
    ExpectNear3(spot.GetDirection(), VeVector3(1, 0, 0));
    EXPECT_EQ(spot.GetConeAngle(), 50.0f);
    // Setting the cone to 50 leaves the hot spot at its default 45, and the keyless cone curve
    // must not alter either angle.
    EXPECT_EQ(spot.GetHotSpotAngle(), 45.0f);
    EXPECT_EQ(directional.GetDirection(), VeVector3(0, 0, 2));
    EXPECT_EQ(point.GetPosition(), VePoint3(-1, -2, -3));
    // This has to be checked before the next part, because the same capture then receives the very
    // message that must be absent here.
    EXPECT_FALSE(log.Has("empty animation curve")) << log.lines.size();

    // A keyless curve of a channel with a preset writes the preset.
    Curves intensity;
    // The intensity preset is 0, so a keyless curve turns the light dark, and the message tells
    // the user why.
    intensity.intensity = Curve(VeAnimationCurve::FLOAT, {});
    point.SetController(intensity.Make());
    point.Update(0);
    EXPECT_EQ(point.GetIntensity(), 0.0f);
    EXPECT_TRUE(log.Has("empty animation curve"));
}

// Names and types the set's curves give, as "kind:name".
std::vector<std::string> Collect(const std::vector<std::string>& curveNames, std::vector<std::string>* warnings)
{
    VeAnimationSet set;
    for (const std::string& name : curveNames)
        set.AddCurve(name.c_str(), Constant(VeAnimationCurve::FLOAT, FloatBytes({1})));
    // Capturing starts after the curves have been added, so what is recorded comes from collecting
    // the lights.
    LogCapture log;
    VeArray<VeString> names;
    VeArray<int32_t> types;
    // `names` and `types` are filled in parallel: entry i of each describes the same light.
    VeLightManager::CollectLightSetLights(set, names, types);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < names.GetCount(); ++i)
        out.push_back(std::to_string(types[i]) + ":" + names[i].GetText());
    for (const auto& line : log.lines)
    {
        EXPECT_EQ(line.second, VE_LOG_WARNING) << line.first;
        warnings->push_back(line.first);
    }
    return out;
}

// Matches part of a line, so the expected text may leave out whatever the log puts around it.
bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

TEST(LightSet, CurveNamesNameLights)
{
    struct Case
    {
        std::vector<std::string> curves;
        std::vector<std::string> lights;
        std::vector<std::string> warnings;
    };
    // A name needs exactly three parts separated by dots: type, light and channel. "point.Lamp"
    // has two, while "a.b.c.d" and "point..vColor." have four, the last of these empty. The type
    // is matched with case. The channel is not checked here, so "vColour" still names a light, and
    // two curves of one light give it once.
    const Case cases[] = {
        {{"point.Lamp"}, {}, {"Unrecognized animation in light set: point.Lamp"}},
        {{"a.b.c.d"}, {}, {"Unrecognized animation in light set: a.b.c.d"}},
        {{"point..vColor."}, {}, {"Unrecognized animation in light set: point..vColor."}},
        {{"Point.Lamp.vColor"}, {}, {"Unrecognized light type in light set: Point"}},
        {{"point.Lamp.vColour"}, {"0:Lamp"}, {}},
        {{"spot.Key.vColor", "spot.Key.fConeAngle"}, {"2:Key"}, {}},
        {{"directional.Sun.vPosition"}, {"1:Sun"}, {}},
        // An empty light name is a name.
        {{"point..vColor"}, {"0:"}, {}},
        // Point lights first, then directional, then spot lights, each kind
        // in its name map's slot order ("A" hashes to slot 1, "D" to 4).
        {{"spot.A.vColor", "directional.B.vColor", "point.C.vColor", "spot.D.fIntensity", "point.C.fIntensity"},
         {"0:C", "1:B", "2:A", "2:D"},
         {}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> warnings;
        std::vector<std::string> lights = Collect(c.curves, &warnings);
        SCOPED_TRACE(c.curves[0]);
        // The vectors are compared whole, so order and duplicates count as well as the names.
        EXPECT_EQ(lights, c.lights);
        ASSERT_EQ(warnings.size(), c.warnings.size());
        for (const std::string& w : c.warnings)
            EXPECT_TRUE(Contains(warnings, w)) << w;
    }
}

TEST(LightSet, ControllerTakesTheLightsCurves)
{
    // The set mixes in near misses for the point light "Lamp": a misspelt channel, another light
    // of the same kind, a spot light with the same name, and a channel that belongs to spot
    // lights. Only "fIntensity" should reach its controller.
    VeAnimationSet set;
    set.AddCurve("point.Lamp.vColour", Constant(VeAnimationCurve::VECTOR4, FloatBytes({1, 1, 1, 1})));
    set.AddCurve("point.Lamp.fIntensity", Constant(VeAnimationCurve::FLOAT, FloatBytes({2})));
    set.AddCurve("point.Other.vColor", Constant(VeAnimationCurve::VECTOR4, FloatBytes({1, 1, 1, 1})));
    set.AddCurve("spot.Lamp.vColor", Constant(VeAnimationCurve::VECTOR4, FloatBytes({1, 1, 1, 1})));
    set.AddCurve("point.Lamp.fConeAngle", Constant(VeAnimationCurve::FLOAT, FloatBytes({10})));
    set.AddCurve("directional.Sun.vPosition", Constant(VeAnimationCurve::VECTOR3, FloatBytes({1, 2, 3})));
    set.AddCurve("directional.Sun.fIntensity", Constant(VeAnimationCurve::FLOAT, FloatBytes({4}), 5));

    VePointLight lamp("Lamp");
    VeLightControllerPtr controller = VeLightManager::CreateLightController(&lamp, "Lamp", set);
    // Neither "vColour" nor the spot light's colour may stand in for the missing
    // "point.Lamp.vColor".
    EXPECT_FALSE(controller->GetColorCurve().IsValid());
    // Equal pointers show that the controller refers to the set's own curve and makes no copy.
    EXPECT_EQ(controller->GetIntensityCurve(), set.GetCurve("point.Lamp.fIntensity"));
    // Channels of other kinds are never read.
    EXPECT_FALSE(controller->GetConeAngleCurve().IsValid());

    VeDirectionalLight sun("Sun");
    controller = VeLightManager::CreateLightController(&sun, "Sun", set);
    EXPECT_FALSE(controller->GetPositionCurve().IsValid());
    // The length of 5 comes from the intensity curve. The position curve was not taken, so it adds
    // nothing to the length.
    EXPECT_EQ(controller->GetAnimationLength(), 5.0f);
    set.RemoveCurve("directional.Sun.fIntensity");
    // Curves are picked when a controller is created, so another one is made after the removal.
    // Only the position curve is left for this light, and a directional light does not use it.
    controller = VeLightManager::CreateLightController(&sun, "Sun", set);
    sun.SetController(controller);
    sun.Update(0.5);
    // A controller that ended up with no curves can still be attached and updated; the light
    // simply keeps its default intensity and direction.
    EXPECT_EQ(sun.GetIntensity(), 1.0f);
    EXPECT_EQ(sun.GetDirection(), VeVector3(0, -1, 0));
    EXPECT_EQ(controller->GetAnimationLength(), 0.0f);
}

TEST(LightSet, CurvesOfTheWrongTypeAreIgnored)
{
    VeAnimationSet set;
    // Each key is 64 bytes, the size of 16 floats, where a cone angle takes one float of 4 bytes.
    // Reading such a key into a single float would write past it.
    KeyList matrix = {{0.0f, std::string(64, '\0')}, {1.0f, std::string(64, '\x40')}};
    set.AddCurve("spot.X.fConeAngle", Curve(VeAnimationCurve::MATRIX, matrix));
    // Here the mismatch goes the other way: a colour needs four components, and this curve
    // supplies only three.
    set.AddCurve("spot.X.vColor", Constant(VeAnimationCurve::VECTOR3, FloatBytes({0, 0, 0})));
    // The one curve of the right type shows that ignoring the others does not cost the light its
    // valid channels.
    set.AddCurve("spot.X.fIntensity", Constant(VeAnimationCurve::FLOAT, FloatBytes({0.5f})));

    VeSpotLight light("X");
    LogCapture log;
    light.SetController(VeLightManager::CreateLightController(&light, "X", set));
    EXPECT_EQ(log.Count("Light set curve has the wrong data type and is ignored: spot.X.fConeAngle",
                        VE_LOG_WARNING),
              1u);
    EXPECT_EQ(log.Count("Light set curve has the wrong data type and is ignored: spot.X.vColor", VE_LOG_WARNING),
              1u);
    // Two warnings in all, one for each refused curve, and none for the intensity.
    EXPECT_EQ(log.lines.size(), 2u);
    light.Update(0.5);
    // The refused channels count as absent, so cone, field of view and colour keep their defaults
    // while the intensity follows its curve.
    EXPECT_EQ(light.GetConeAngle(), 90.0f);
    EXPECT_EQ(light.GetCamera()->GetFOV(), 90.0f);
    EXPECT_EQ(light.GetColor(), VeVector4(1, 1, 1, 1));
    EXPECT_EQ(light.GetIntensity(), 0.5f);

    // A controller made directly with a curve too large for its channel
    // refuses it when reading.
    Curves direct;
    // Building the controller by hand skips the type check made in CreateLightController. The size
    // therefore has to be checked again when a value is read, before 64 bytes go into one float.
    direct.dropOff = set.GetCurve("spot.X.fConeAngle");
    light.SetController(direct.Make());
    light.Update(0.75);
    EXPECT_EQ(light.GetDropOff(), 0.0f);
}

} // namespace
