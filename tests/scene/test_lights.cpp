// Lights: defaults, attenuation and luminance, which boxes each kind
// reaches, the spot light's orientation and view volume; and the
// object-light table.
#include "camera_test_support.h"
#include "scene/VeLight.h"
#include "scene/VeObjectLightTable.h"
#include "tests/graphics/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

using namespace velko_test;

namespace
{

// half is half an edge, so the default gives a unit cube: BoxAt((0, 0, -10)) spans z from -10.5 to
// -9.5.
VeBoundingBox BoxAt(const VePoint3& centre, float half = 0.5f)
{
    return VeBoundingBox(centre - VeVector3(half, half, half), centre + VeVector3(half, half, half));
}

TEST(Light, DefaultsOfEachKind)
{
    VePointLight point("P");
    VeDirectionalLight directional("D");
    VeSpotLight spot("S");
    // The casts to the base type are needed because a braced list must hold one element type. The
    // loop covers what the three kinds share; the checks after it cover what differs.
    for (const VeLight* light : {(const VeLight*)&point, (const VeLight*)&directional, (const VeLight*)&spot})
    {
        SCOPED_TRACE(light->GetName().GetText());
        EXPECT_TRUE(light->IsVisible());
        EXPECT_TRUE(light->IsDiffuse());
        EXPECT_TRUE(light->IsSpecular());
        EXPECT_EQ(light->GetIntensity(), 1.0f);
        EXPECT_EQ(light->GetColor(), VeVector4(1, 1, 1, 1));
        EXPECT_EQ(light->GetFalloff(), VeLight::FALLOFF_NONE);
        EXPECT_FALSE(light->GetController().IsValid());
        // White at intensity 1 gives the sum of the weights, 0.3 + 0.59 + 0.11 = 1. The sum is
        // rounded, hence the tolerant comparison.
        EXPECT_FLOAT_EQ(light->ComputeLuminance(), 1.0f);
    }
    EXPECT_EQ(point.GetType(), VeLight::POINT_LIGHT);
    EXPECT_EQ(point.GetPosition(), VePoint3(0, 0, 0));
    EXPECT_EQ(directional.GetType(), VeLight::DIRECTIONAL_LIGHT);
    EXPECT_EQ(directional.GetDirection(), VeVector3(0, -1, 0));
    EXPECT_EQ(spot.GetType(), VeLight::SPOT_LIGHT);
    EXPECT_EQ(spot.GetConeAngle(), 90.0f);
    EXPECT_EQ(spot.GetHotSpotAngle(), 45.0f);
    EXPECT_EQ(spot.GetDropOff(), 0.0f);
    EXPECT_EQ(spot.GetCamera()->GetFOV(), 90.0f);
    EXPECT_EQ(spot.GetCamera()->GetAspectRatio(), 1.0f);
    // The planes are compared with those of a fresh camera rather than with literals, so a change
    // of the camera's defaults doesn't break this test as long as the spot light follows it.
    EXPECT_EQ(spot.GetNearPlaneDistance(), VeCamera().GetNearPlaneDistance());
    EXPECT_EQ(spot.GetFarPlaneDistance(), VeCamera().GetFarPlaneDistance());

    // Nothing normalises a directional light's direction.
    directional.SetDirection(VeVector3(0, 0, -5));
    EXPECT_EQ(directional.GetDirection(), VeVector3(0, 0, -5));
}

TEST(Light, AttenuationAndLuminance)
{
    VePointLight light("P");
    struct Case
    {
        int32_t falloff;
        float distance, attenuation;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Falloff 0 gives 1, falloff 1 gives 1/d and falloff 2 gives 1/d², so distance 4 yields 1,
    // 0.25 and 0.0625. Other values, negative ones included, give 0. Distance 0 isn't clamped: the
    // two divisions yield infinity, which the box test below relies on. All the expected values
    // are exact in binary, so EXPECT_EQ will do.
    for (const Case& c : {Case{0, 4, 1}, Case{1, 4, 0.25f}, Case{2, 4, 0.0625f}, Case{7, 4, 0}, Case{-1, 4, 0},
                          Case{1, 0, inf}, Case{2, 0, inf}})
    {
        light.SetFalloff(c.falloff);
        // A falloff outside the known kinds is stored as given; it takes effect only when the
        // attenuation is computed.
        EXPECT_EQ(light.GetFalloff(), c.falloff);
        EXPECT_EQ(light.ComputeDistanceAttenuation(c.distance), c.attenuation)
            << "falloff " << c.falloff << " at " << c.distance;
    }

    // Only R, G and B count.
    light.SetColor(VeVector4(0, 0, 1, 1));
    // Blue weighs 0.11, so the luminance is 0.11 * 0.005 = 0.00055. The same light appears below
    // as one too dim to reach a box.
    light.SetIntensity(0.005f);
    EXPECT_NEAR(light.ComputeLuminance(), 0.00055f, 1e-9f);
    // The alpha of 100 would swamp the result if it were counted. Red alone gives 0.3 * 2 = 0.6.
    light.SetColor(VeVector4(1, 0, 0, 100));
    light.SetIntensity(2);
    EXPECT_FLOAT_EQ(light.ComputeLuminance(), 0.6f);
}

// A light of each kind set up by a function, and whether it reaches a box.
struct IlluminationCase
{
    const char* what;
    // Builds a new light on each call and hands its ownership to the caller, so a row holds no
    // light of its own.
    std::function<VeLight*()> make;
    VeBoundingBox box;
    bool reaches;
};

VeLight* Point(float intensity = 1, int32_t falloff = 0, VePoint3 at = VePoint3(0, 0, 0))
{
    VePointLight* light = new VePointLight("P");
    light->SetIntensity(intensity);
    light->SetFalloff(falloff);
    light->SetPosition(at);
    return light;
}

VeLight* Directional(float intensity = 1, VeVector4 color = VeVector4(1, 1, 1, 1))
{
    VeDirectionalLight* light = new VeDirectionalLight("D");
    light->SetIntensity(intensity);
    light->SetColor(color);
    return light;
}

// At the origin looking down -z, cone 90.
VeLight* Spot(float intensity = 1, int32_t falloff = 0)
{
    VeSpotLight* light = new VeSpotLight("S");
    light->SetIntensity(intensity);
    light->SetFalloff(falloff);
    return light;
}

// Changes the light in place and returns the same pointer, so it can wrap a maker and ownership
// passes through to the caller.
VeLight* Invisible(VeLight* light)
{
    light->SetVisible(false);
    return light;
}

TEST(Light, IlluminatesBoundingBox)
{
    // Centred on the spot light's axis and well inside its cone, so rows using this box turn on
    // brightness or visibility and not on the view volume.
    const VeBoundingBox ahead = BoxAt(VePoint3(0, 0, -10));
    // 1 + 0.3 + 0.59 + 0.11 sums to exactly 1 in single precision, so these
    // lights have a luminance of exactly the threshold.
    const float atThreshold = 0.001f;
    // Luminance times attenuation is held against 0.001. For intensity 1 and quadratic falloff,
    // 1/31.6² is about 0.001001 and reaches, while 1/31.7² is about 0.000995 and doesn't. The
    // distance runs to the box's centre: the nearest face of the 31.7 point row is at 29.7, where
    // 1/29.7² would still pass. Exactly at the threshold, point and directional lights reach but a
    // spot light doesn't. At distance 0 the attenuation is infinite, so even intensity 0.0001
    // reaches; intensity 0 gives 0 * infinity, a NaN, which fails the comparison.
    const IlluminationCase cases[] = {
        {"default point", [] { return Point(); }, BoxAt(VePoint3(1000, 50, -3)), true},
        {"default directional", [] { return Directional(); }, BoxAt(VePoint3(-1e6f, 0, 0)), true},
        {"default spot, box ahead", [] { return Spot(); }, ahead, true},
        {"default spot, box behind", [] { return Spot(); }, BoxAt(VePoint3(0, 0, 10)), false},
        {"blue directional of 0.005", [] { return Directional(0.005f, VeVector4(0, 0, 1, 1)); }, ahead, false},
        {"quadratic point at 31.6", [] { return Point(1, 2); }, BoxAt(VePoint3(31.6f, 0, 0), 2), true},
        {"quadratic point at 31.7", [] { return Point(1, 2); }, BoxAt(VePoint3(0, -31.7f, 0), 2), false},
        {"quadratic spot at 31.6", [] { return Spot(1, 2); }, BoxAt(VePoint3(0, 0, -31.6f)), true},
        {"quadratic spot at 31.7", [] { return Spot(1, 2); }, BoxAt(VePoint3(0, 0, -31.7f)), false},
        {"point at the threshold", [=] { return Point(atThreshold); }, ahead, true},
        {"directional at the threshold", [=] { return Directional(atThreshold); }, ahead, true},
        {"spot at the threshold", [=] { return Spot(atThreshold); }, ahead, false},
        {"linear point in the box", [] { return Point(0.0001f, 1, VePoint3(3, 3, 3)); }, BoxAt(VePoint3(3, 3, 3)),
         true},
        {"quadratic point in the box", [] { return Point(0.0001f, 2, VePoint3(3, 3, 3)); },
         BoxAt(VePoint3(3, 3, 3)), true},
        {"dark quadratic point in the box", [] { return Point(0, 2, VePoint3(3, 3, 3)); }, BoxAt(VePoint3(3, 3, 3)),
         false},
        {"invisible point", [] { return Invisible(Point(100)); }, BoxAt(VePoint3(0, 0, 0)), false},
        {"invisible directional", [] { return Invisible(Directional(100)); }, ahead, false},
        {"invisible spot", [] { return Invisible(Spot(100)); }, ahead, false},
        {"point of falloff 7", [] { return Point(100, 7); }, BoxAt(VePoint3(0, 0, 0)), false},
        {"spot of falloff 7", [] { return Spot(100, 7); }, ahead, false},
        {"directional ignores falloff 7",
         [] {
             // Set here because the maker takes no falloff. A point light with this value
             // attenuates to 0, so reaching the box shows that a directional light leaves
             // attenuation out.
             VeLight* light = Directional();
             light->SetFalloff(7);
             return light;
         },
         ahead, true},
        // Near and bright, but beside the 90-degree frustum.
        {"spot missing a near box", [] { return Spot(100); }, BoxAt(VePoint3(5, 0, -2)), false},
        {"spot straddling a near box", [] { return Spot(100); }, BoxAt(VePoint3(2, 0, -2), 0.5f), true},
    };
    for (const IlluminationCase& c : cases)
    {
        // The row's maker gives up ownership, and the light is deleted through its base type at
        // the end of the turn.
        std::unique_ptr<VeLight> light(c.make());
        EXPECT_EQ(light->IlluminatesBoundingBox(c.box), c.reaches) << c.what;
    }
    // Guards the threshold rows above: if rounding moved the luminance off 0.001f, they would no
    // longer test the equal case.
    std::unique_ptr<VeLight> threshold(Point(atThreshold));
    EXPECT_EQ(threshold->ComputeLuminance(), atThreshold);
}

TEST(SpotLight, SetDirectionBuildsAnOrthonormalFrame)
{
    struct Case
    {
        VeVector3 direction, up, right;
    };
    // In each row right is direction × up, for example (0, 0, -1) × (0, 1, 0) = (1, 0, 0). Up is
    // +y unless the direction runs along the y axis, where +y can't be made orthogonal to it and
    // +x is used instead. The lengths 3 and 4 check that the direction is normalised.
    const Case cases[] = {
        {VeVector3(0, 1, 0), VeVector3(1, 0, 0), VeVector3(0, 0, -1)},
        {VeVector3(0, 0, -1), VeVector3(0, 1, 0), VeVector3(1, 0, 0)},
        {VeVector3(0, -3, 0), VeVector3(1, 0, 0), VeVector3(0, 0, 1)},
        {VeVector3(4, 0, 0), VeVector3(0, 1, 0), VeVector3(0, 0, 1)},
    };
    for (const Case& c : cases)
    {
        VeSpotLight light("S");
        light.SetDirection(c.direction);
        VeVector3 d = c.direction;
        d.Normalize();
        ExpectNear3(light.GetDirection(), d);
        ExpectNear3(light.GetUpVector(), c.up);
        ExpectNear3(light.GetRightVector(), c.right);
        ExpectConsistent(*light.GetCamera());
    }

    // A slanted direction: up is +y made orthogonal to it.
    VeSpotLight light("S");
    // With d = (h, h, 0), +y less its part along d is (0, 1, 0) - h * d = (-0.5, 0.5, 0), which
    // normalises to (-h, h, 0).
    light.SetDirection(VeVector3(1, 1, 0));
    const float h = std::sqrt(0.5f);
    ExpectNear3(light.GetUpVector(), VeVector3(-h, h, 0));
    ExpectNear3(light.GetRightVector(), VeVector3(0, 0, 1));
}

TEST(SpotLight, PlacementGoesToTheCamera)
{
    VeSpotLight light("S");
    light.SetPosition(VePoint3(1, 2, 3));
    // From (1, 2, 3) the target lies at offset (0, 0, -10), hence direction -z. Seen from the
    // origin it would be slanted, so the position has to be set first.
    light.SetLookAt(VePoint3(1, 2, -7));
    EXPECT_EQ(light.GetPosition(), VePoint3(1, 2, 3));
    ExpectNear3(light.GetDirection(), VeVector3(0, 0, -1));
    ExpectNear3(light.GetUpVector(), VeVector3(0, 1, 0));
    // Addresses are compared, not values: the light returns the camera's own matrix and frustum
    // and keeps no copy that could go stale.
    EXPECT_EQ(&light.GetViewMatrix(), &light.GetCamera()->GetViewMatrix());
    EXPECT_EQ(&light.GetFrustum(), &light.GetCamera()->GetFrustum());
    // The arguments are direction, up and right. Their lengths 2, 3 and 4 are normalised away.
    light.SetOrientation(VeVector3(2, 0, 0), VeVector3(0, 3, 0), VeVector3(0, 0, 4));
    ExpectNear3(light.GetDirection(), VeVector3(1, 0, 0));
    ExpectNear3(light.GetRightVector(), VeVector3(0, 0, 1));
    ExpectConsistent(*light.GetCamera());
}

TEST(SpotLight, ConeAngleIsTheFieldOfView)
{
    VeSpotLight light("S");
    light.SetConeAngle(60);
    EXPECT_EQ(light.GetCamera()->GetFOV(), 60.0f);
    EXPECT_EQ(light.GetCamera()->GetAspectRatio(), 1.0f);

    // The camera's own setters may change the view volume; the light's reset
    // it to the cone.
    light.GetCamera()->SetFrustum(30, 2, 1, 100);
    // The field of view returns from 30 to the cone's 60 and the aspect ratio from 2 to 1, though
    // only the near plane was set.
    light.SetNearPlaneDistance(5);
    EXPECT_EQ(light.GetCamera()->GetFOV(), 60.0f);
    EXPECT_EQ(light.GetCamera()->GetAspectRatio(), 1.0f);
    EXPECT_EQ(light.GetNearPlaneDistance(), 5.0f);
    // Setting one plane must keep the other: the near distance of 5 survives this call.
    light.SetFarPlaneDistance(50);
    EXPECT_EQ(light.GetFarPlaneDistance(), 50.0f);
    EXPECT_EQ(light.GetNearPlaneDistance(), 5.0f);
    EXPECT_EQ(light.GetCamera()->GetFOV(), 60.0f);
    ExpectConsistent(*light.GetCamera());

    // Angles the camera refuses are stored; the camera keeps its frustum
    // and reports the refusal.
    for (float angle : {0.0f, 200.0f})
    {
        LogCapture log;
        // Taken before the call, so that a frustum changed only in part by a refused angle would
        // show up.
        const std::string before = Snapshot(*light.GetCamera());
        light.SetConeAngle(angle);
        EXPECT_EQ(light.GetConeAngle(), angle);
        EXPECT_EQ(Snapshot(*light.GetCamera()), before) << angle;
        EXPECT_EQ(light.GetCamera()->GetFOV(), 60.0f);
        EXPECT_EQ(log.Count("", VE_LOG_ERROR), 1u) << angle;
    }
    // The refused angles leave nothing behind; the next valid one reaches the camera as usual.
    light.SetConeAngle(45);
    EXPECT_EQ(light.GetCamera()->GetFOV(), 45.0f);
}

// Object keys are addresses that are never dereferenced.
const VeObject* Object(uintptr_t address)
{
    return reinterpret_cast<const VeObject*>(address);
}

// Copies the list out so that it can be compared as a vector. Asking counts as use: GetLights adds
// an entry for an object the table doesn't know, which is why the table isn't const.
std::vector<const VeLight*> Lights(VeObjectLightTable& table, const VeObject* object)
{
    std::vector<const VeLight*> out;
    for (const VeLight* light : table.GetLights(object))
        out.push_back(light);
    return out;
}

TEST(ObjectLightTable, ListsInCallOrder)
{
    // The lights are on the stack and the table holds bare pointers to them, so it must not delete
    // them.
    VePointLight a("A"), b("B");
    VeObjectLightTable table;
    const VeObject* o = Object(0x1000);
    table.AddActiveLightToObject(o, &a);
    table.AddActiveLightToObject(o, &b);
    // Adding a light twice lists it twice; the table doesn't look for duplicates.
    table.AddActiveLightToObject(o, &a);
    EXPECT_EQ(Lights(table, o), (std::vector<const VeLight*>{&a, &b, &a}));

    // An unknown object gets an empty list and an entry.
    EXPECT_TRUE(Lights(table, Object(0x2000)).empty());
    EXPECT_EQ(table.GetNumObjects(), 2u);

    // Null is a key with its own list, as is a null light in a list.
    table.AddActiveLightToObject(nullptr, &b);
    // This object got its entry from the lookup above, so only the null key raises the count, from
    // 2 to 3.
    table.AddActiveLightToObject(Object(0x2000), nullptr);
    EXPECT_EQ(Lights(table, nullptr), (std::vector<const VeLight*>{&b}));
    EXPECT_EQ(Lights(table, Object(0x2000)), (std::vector<const VeLight*>{nullptr}));
    EXPECT_EQ(table.GetNumObjects(), 3u);

    // Clearing empties the lists but keeps the keys, so the count stays 3 and the lookups below
    // find entries instead of making them.
    table.Clear();
    EXPECT_EQ(table.GetNumObjects(), 3u);
    for (uintptr_t address : {0x1000, 0x2000, 0})
        EXPECT_TRUE(Lights(table, Object(address)).empty()) << address;
    EXPECT_EQ(table.GetNumObjects(), 3u);
}

TEST(ObjectLightTable, GrowsAndKeepsEveryList)
{
    // Enough objects to grow the map several times; each list stays with its
    // object, and looking up a known object never grows the map.
    VeObjectLightTable table;
    std::vector<VePointLight*> lights;
    for (int i = 0; i < 40; ++i)
        lights.push_back(new VePointLight("L"));
    // Object i gets i % 3 + 1 lights, starting at light i and wrapping at 40: object 38 gets
    // lights 38, 39 and 0. Neighbours thus differ in both length and content, so a list that moved
    // to another key would show.
    for (int i = 0; i < 40; ++i)
        for (int k = 0; k <= i % 3; ++k)
            table.AddActiveLightToObject(Object(0x100 + 16 * i), lights[(i + k) % 40]);
    EXPECT_EQ(table.GetNumObjects(), 40u);
    // Read once the map is full, so a later change could come only from the lookups.
    const uint32_t capacity = table.GetMap().GetCapacity();
    for (int i = 0; i < 40; ++i)
    {
        std::vector<const VeLight*> want;
        for (int k = 0; k <= i % 3; ++k)
            want.push_back(lights[(i + k) % 40]);
        EXPECT_EQ(Lights(table, Object(0x100 + 16 * i)), want) << i;
    }
    EXPECT_EQ(table.GetMap().GetCapacity(), capacity);
    // The lights are freed here while the table still points at them, which is fine as long as
    // nothing reads the lists again.
    for (VePointLight* light : lights)
        delete light;
}

} // namespace
