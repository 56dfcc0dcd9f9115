#pragma once
// The sample demo's scene, Orrery, as formulas: where every part stands and
// how it moves, the lights and the camera as functions of demo time. The
// data tool samples them into meshes, textures and curve keys; the frame
// checker projects the same positions to know what each frame must show.
// Times are seconds of demo time; lengths are scene units; y is up.
#include "foundation/VeMatrix4.h"
#include "foundation/VeQuat.h"
#include "foundation/VeVector.h"

#include <cmath>
#include <cstdint>

namespace orrery
{

constexpr float kPi = 3.14159265358979f;

// The window, the length of the demo (the fly-path's) and the shots.
constexpr int kWindowWidth = 480;
constexpr int kWindowHeight = 270;
constexpr float kDemoLength = 20.0f;
constexpr float kSecondShotStart = 10.0f; // the moon shows from here on
constexpr int kFramesPerSecond = 30;      // animation frame numbers of the shot list

// Curve keys are sampled at this rate: at the fastest turn (a planet's
// spin) two keys are 0.07 rad apart, and the linear translation keys of the
// moon stay within 0.0003 units of its circle.
constexpr float kKeyStep = 1.0f / 30.0f;

// The sun: a sphere at the origin whose glow (emissive gain) pulses and
// whose radius breathes through one morph target.
constexpr float kSunRadius = 0.45f;
constexpr float kSunBreath = 0.15f; // radius added at full morph weight
inline VeVector3 SunColour() { return VeVector3(1.0f, 0.6f, 0.0f); }
inline float SunGlow(float t) { return 0.85f + 0.15f * std::sin(2.0f * kPi * t / 4.0f); }
inline float SunBreathWeight(float t) { return 0.5f - 0.5f * std::cos(2.0f * kPi * t / 5.0f); }
inline float SunRadiusAt(float t) { return kSunRadius + kSunBreath * SunBreathWeight(t); }

// The planets, each on an arm from the hub; the arm turns about the sun and
// the planet spins on the arm's end.
constexpr int kNumPlanets = 3;
struct Planet
{
    float orbit;    // distance of the centre from the sun
    float radius;
    float rate;     // radians per second of the arm about the sun
    float phase;    // the arm's angle at time 0
    float spinRate; // radians per second of the planet about its axis
    float colour[3];
};
constexpr Planet kPlanets[kNumPlanets] = {
    {1.10f, 0.14f, 0.90f, 0.0f, 2.0f, {0.90f, 0.14f, 0.10f}},
    {1.60f, 0.18f, 0.55f, 2.1f, 1.5f, {0.14f, 0.80f, 0.18f}},
    {2.20f, 0.22f, 0.35f, 4.2f, 1.0f, {0.16f, 0.32f, 0.95f}},
};
// The arms: thin rods along the arm bone's x axis from inside the sun to
// the planet. Vertices from kArmStart to kArmBlendEnd blend the root bone
// and the arm bone.
constexpr float kArmStart = 0.30f;
constexpr float kArmBlendEnd = 0.42f;
constexpr float kArmRadius = 0.03f;
inline float ArmAngle(int i, float t) { return kPlanets[i].phase + kPlanets[i].rate * t; }
inline float SpinAngle(int i, float t) { return kPlanets[i].spinRate * t; }

// The moon turns about the third planet.
constexpr float kMoonOrbit = 0.38f;
constexpr float kMoonRadius = 0.08f;
constexpr float kMoonRate = 1.6f;
inline VeVector3 MoonColour() { return VeVector3(0.85f, 0.85f, 0.85f); }
inline bool MoonVisible(float t) { return t >= kSecondShotStart; }
inline float MoonAngle(float t) { return kMoonRate * t; }

// The base: a flat brass ring below the planets.
constexpr float kBaseY = -0.55f;
constexpr float kBaseInner = 0.55f;
constexpr float kBaseOuter = 3.0f;

// The skeleton: bone 0 the root (the sun and the hub ends of the arms),
// arms 1-3, planets 4-6, the moon 7.
constexpr int kNumBones = 8;
constexpr int kRootBone = 0;
inline int ArmBone(int i) { return 1 + i; }
inline int PlanetBone(int i) { return 4 + i; }
constexpr int kMoonBone = 7;
inline const char* BoneName(int bone)
{
    static const char* const names[kNumBones] = {"Root",    "Arm1",    "Arm2",    "Arm3",
                                                 "Planet1", "Planet2", "Planet3", "Moon"};
    return names[bone];
}
inline int BoneParent(int bone)
{
    static const int parents[kNumBones] = {-1, 0, 0, 0, 1, 2, 3, 6};
    return parents[bone];
}
// The bone's bind transform in model space.
inline VeVector3 BoneBindTranslation(int bone)
{
    if (bone >= 4 && bone <= 6)
        return VeVector3(kPlanets[bone - 4].orbit, 0, 0);
    if (bone == kMoonBone)
        return VeVector3(kPlanets[2].orbit + kMoonOrbit, 0, 0);
    return VeVector3(0, 0, 0);
}
inline VeQuat TurnY(float angle) { return VeQuat(VeVector3(0, 1, 0), angle); }
// The bone's animated transform relative to its parent, as translation and
// rotation (the curves "bone.<name>.translate" and "bone.<name>.rotate").
inline void BoneLocal(int bone, float t, VeVector3& translation, VeQuat& rotation)
{
    translation = VeVector3(0, 0, 0);
    rotation = TurnY(0);
    if (bone >= 1 && bone <= 3)
        rotation = TurnY(ArmAngle(bone - 1, t));
    else if (bone >= 4 && bone <= 6)
    {
        translation = VeVector3(kPlanets[bone - 4].orbit, 0, 0);
        rotation = TurnY(SpinAngle(bone - 4, t));
    }
    else if (bone == kMoonBone)
    {
        // Turned about the planet: the offset turns with the rotation.
        const VeQuat q = TurnY(MoonAngle(t));
        VeMatrix4 m;
        m.MakeTransform(VeVector3(0, 0, 0), q, VeVector3(1, 1, 1));
        translation = m * VeVector3(kMoonOrbit, 0, 0);
        rotation = q;
    }
}
// The bone's animated transform in model space (the hierarchy composed).
inline VeMatrix4 BoneWorld(int bone, float t)
{
    VeVector3 translation;
    VeQuat rotation;
    BoneLocal(bone, t, translation, rotation);
    VeMatrix4 local;
    local.MakeTransform(translation, rotation, VeVector3(1, 1, 1));
    const int parent = BoneParent(bone);
    return parent < 0 ? local : BoneWorld(parent, t) * local;
}
inline VePoint3 PlanetCentre(int i, float t) { return BoneWorld(PlanetBone(i), t) * VePoint3(0, 0, 0); }
inline VePoint3 MoonCentre(float t) { return BoneWorld(kMoonBone, t) * VePoint3(0, 0, 0); }
// The arm's two ends in world space (the rod's axis outside the blend zone).
inline VePoint3 ArmEnd(int i, float t, float x) { return BoneWorld(ArmBone(i), t) * VePoint3(x, 0, 0); }

// The lights. A point light at the sun; a spot light above the base that
// points straight down at SpotTarget(), at full intensity (kSpotPeak) for
// the first half of every ten seconds and a quarter of it for the second,
// with short ramps.
constexpr float kAmbient = 0.22f;
inline VeVector3 SunLightColour() { return VeVector3(1.0f, 0.9f, 0.75f); }
constexpr float kSunLightIntensity = 1.0f;
inline VePoint3 SpotTarget() { return VePoint3(1.45f, kBaseY, 1.25f); }
constexpr float kSpotHeight = 3.4f; // above the base
inline VePoint3 SpotPosition() { return VePoint3(1.45f, kBaseY + kSpotHeight, 1.25f); }
constexpr float kSpotConeAngle = 40.0f;     // degrees, the full cone
constexpr float kSpotPenumbraAngle = 8.0f;  // degrees
constexpr float kSpotPeak = 0.8f;
constexpr float kSpotRamp = 0.4f;
inline float SpotIntensity(float t)
{
    const float u = std::fmod(t, 10.0f);
    float level = 0.25f;
    if (u < 5.0f - kSpotRamp)
        level = 1.0f;
    else if (u < 5.0f)
        level = 1.0f - 0.75f * (u - (5.0f - kSpotRamp)) / kSpotRamp;
    else if (u >= 10.0f - kSpotRamp)
        level = 0.25f + 0.75f * (u - (10.0f - kSpotRamp)) / kSpotRamp;
    return kSpotPeak * level;
}
inline VeVector4 SpotColour(float t)
{
    const float s = 0.5f + 0.5f * std::sin(2.0f * kPi * t / kDemoLength);
    return VeVector4(1.0f - 0.15f * s, 0.95f, 0.85f + 0.15f * s, 1.0f);
}
// The spot light's orientation turns the light's own axes into world
// space: its columns are right, up and the negated direction (the light
// looks down its -z axis).
inline VeQuat SpotOrientation()
{
    // Direction (0, -1, 0), up (0, 0, -1), right (1, 0, 0).
    const VeMatrix4 columns(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1);
    return VeQuat(columns);
}

// The camera circles the orrery three quarters of a turn while it rises,
// always looking at the sun.
constexpr float kCameraFieldOfView = 55.0f; // horizontal, degrees
constexpr float kCameraNear = 0.5f;
constexpr float kCameraFar = 60.0f;
inline VePoint3 CameraPosition(float t)
{
    const float angle = 0.4f + 1.5f * kPi * t / kDemoLength;
    const float distance = 5.6f - 0.6f * t / kDemoLength;
    const float height = 1.2f + 2.4f * t / kDemoLength;
    return VePoint3(distance * std::cos(angle), height, distance * std::sin(angle));
}
// The rotation from world to view space for a camera at eye looking at the
// origin with y up (rows right, up, -direction).
inline VeQuat CameraOrientation(float t)
{
    const VePoint3 eye = CameraPosition(t);
    VeVector3 d(-eye.x, -eye.y, -eye.z);
    d.Normalize();
    VeVector3 r(d.y * 0 - d.z * 1, d.z * 0 - d.x * 0, d.x * 1 - d.y * 0); // d x up
    r.Normalize();
    const VeVector3 u(r.y * d.z - r.z * d.y, r.z * d.x - r.x * d.z, r.x * d.y - r.y * d.x); // r x d
    const VeMatrix4 rows(r.x, r.y, r.z, 0, u.x, u.y, u.z, 0, -d.x, -d.y, -d.z, 0, 0, 0, 0, 1);
    return VeQuat(rows);
}

// The logo quad in the top-right corner of every frame, kLogoScale window
// pixels per texel, and the launch logo (drawn only in launch mode) in the
// middle.
constexpr int kLogoWidth = 32;
constexpr int kLogoHeight = 16;
constexpr int kLogoScale = 2;
constexpr int kLogoMargin = 8;
inline int LogoLeft() { return kWindowWidth - kLogoMargin - kLogoWidth * kLogoScale; }
inline int LogoTop() { return kLogoMargin; }
// The logo's texel (RGBA, 0-255): an orange frame around deep blue with a
// white bar through the middle; the corner texels are transparent.
inline void LogoTexel(int x, int y, uint8_t out[4])
{
    const bool corner = (x == 0 || x == kLogoWidth - 1) && (y == 0 || y == kLogoHeight - 1);
    const bool frame = x < 2 || y < 2 || x >= kLogoWidth - 2 || y >= kLogoHeight - 2;
    const bool bar = y >= 7 && y <= 8 && x >= 5 && x < kLogoWidth - 5;
    uint8_t r = 25, g = 38, b = 150;
    if (frame)
        r = 250, g = 130, b = 10;
    else if (bar)
        r = g = b = 245;
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = corner ? 0 : 255;
}

// The title the draw script writes centred near the top of every frame
// (Scripts/Orrery.lua holds the same values): its top as a fraction of the
// window's height, its size in points (a line of size x 4/3 pixels) and its
// colour (RGB, 0-255).
constexpr float kTitleTop = 0.1f;
constexpr int kTitleSize = 24;
constexpr uint8_t kTitleColor[3] = {242, 77, 230};
inline int TitleBandTop() { return int(kWindowHeight * kTitleTop); }
inline int TitleBandBottom() { return TitleBandTop() + kTitleSize * 4 / 3; }

// Mesh resolution.
constexpr int kSphereRings = 12;
constexpr int kSphereSegments = 20;
constexpr int kSunRings = 16;
constexpr int kSunSegments = 24;
constexpr int kRodSides = 6;
constexpr int kRingSegments = 48;
// The morph-target texture holds one texel per sun vertex, in rows of this
// width.
constexpr int kMorphTextureWidth = 32;
constexpr int SunVertexCount() { return (kSunRings + 1) * (kSunSegments + 1); }

// The brass texture's size (a square with every mip level).
constexpr int kBrassSize = 64;

} // namespace orrery
