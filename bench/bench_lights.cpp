// Lights.
//
// LightCulling: one frame of the framework's light work by hand, 1,000 times
// per iteration: the object-light table cleared, then for 500 object boxes
// and 8 lights (3 point, 3 spot, 2 directional) each light asked whether it
// reaches the box and, when it does, added to the object's list. The peer
// keeps the same values in plain structs, writes the same formulas and the
// spot lights' frustum test (the six planes of each light's camera) inline,
// and records in a std::unordered_map<const void*, std::vector<const void*>>
// whose vectors it clears the same way.
//
// LightSetUpdate: 100 lights of a light set loaded from an archive, each
// named by colour, intensity, position and orientation curves of 300 keys,
// updated at 1,000 increasing times. Half are point lights (which read the
// position) and half directional lights (which read the orientation). The
// peer evaluates the same curves with GetValue and writes plain structs with
// the same arithmetic: the colour to the power 2.2, the orientation turning
// (0, 0, -1).
//
// LightArrayUpdate: 10^6 updates of a per-object "LightColor" handler of 8
// elements while an object that 8 point lights reach is current. The peer
// finds the object's lights in a std::unordered_map<const void*,
// std::vector<const VeLight*>> and writes the same eight colours times
// intensities.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "foundation/VeMatrix4.h"
#include "foundation/VeQuat.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeKeyframeCurve.h"
#include "scene/VeLight.h"
#include "scene/VeLightManager.h"
#include "scene/VeLightUpdateHandler.h"
#include "scene/VeObjectLightTable.h"
#include "scene/VeObjectManager.h"

namespace
{

// Each of the three benchmark pairs shares one scene, built on first use inside a function and
// kept until exit, so both sides work on the same lights. The culling peer first copies the lights
// and boxes into plain structs. The light set scene writes curves to a file, loads them through
// the light manager and pairs each loaded light with its source curves. The array scene fills the
// engine's table and the peer's map side by side. The added and done counters let the results of a
// pair be compared.
const int kObjects = 500;
const int kFrames = 1000;
const float kThreshold = 0.001f;

// Stand-ins for scene objects: only their addresses are used.
struct Object
{
    char bytes[96];
};

// Owns its lights. The objects vector gets its full size in the constructor and must not grow
// later, as its element addresses serve as table keys.
struct CullingScene
{
    std::vector<Object> objects;
    std::vector<VeBoundingBox> boxes;
    std::vector<VeLight*> lights;

    CullingScene() : objects(kObjects)
    {
        // A fixed seed, so that the boxes and lights repeat from run to run.
        std::mt19937 rng(48);
        std::uniform_real_distribution<float> place(-60, 60), size(0.5f, 3), bright(20, 200);
        for (int i = 0; i < kObjects; ++i)
        {
            const VePoint3 c(place(rng), place(rng), place(rng));
            // Half the edge length: the cubes measure 1 to 6 along each edge.
            const float h = size(rng);
            boxes.emplace_back(c - VeVector3(h, h, h), c + VeVector3(h, h, h));
        }
        for (int i = 0; i < 3; ++i)
        {
            VePointLight* point = new VePointLight("P");
            point->SetPosition(VePoint3(place(rng), place(rng), place(rng)));
            point->SetIntensity(bright(rng));
            point->SetFalloff(VeLight::FALLOFF_QUADRATIC);
            lights.push_back(point);
        }
        for (int i = 0; i < 3; ++i)
        {
            VeSpotLight* spot = new VeSpotLight("S");
            spot->SetPosition(VePoint3(place(rng), place(rng), place(rng)));
            spot->SetDirection(VeVector3(place(rng), place(rng), place(rng)));
            spot->SetConeAngle(60);
            spot->SetFarPlaneDistance(150);
            spot->SetIntensity(bright(rng));
            // One linear and two quadratic spot lights, so both of these attenuation branches are
            // used.
            spot->SetFalloff(i == 0 ? VeLight::FALLOFF_LINEAR : VeLight::FALLOFF_QUADRATIC);
            lights.push_back(spot);
        }
        for (int i = 0; i < 2; ++i)
        {
            VeDirectionalLight* directional = new VeDirectionalLight("D");
            directional->SetColor(VeVector4(1, 0.9f, 0.8f, 1));
            // The second is too dim to reach anything.
            directional->SetIntensity(i == 0 ? 0.5f : 0.0005f);
            lights.push_back(directional);
        }
    }
    ~CullingScene()
    {
        for (VeLight* light : lights)
            delete light;
    }
};

CullingScene& GetCullingScene()
{
    static CullingScene scene;
    return scene;
}

void LightCulling_Velko(benchmark::State& state)
{
    CullingScene& scene = GetCullingScene();
    VeObjectLightTable table;
    size_t added = 0;
    for (auto _ : state)
    {
        // Reset per iteration, so the counter reports the additions of one iteration, whatever
        // number of iterations was run.
        added = 0;
        for (int frame = 0; frame < kFrames; ++frame)
        {
            // Without this the lists would keep growing from frame to frame.
            table.Clear();
            for (int i = 0; i < kObjects; ++i)
            {
                // The pointer leads to no real VeObject. It may be used as a key but must not be
                // dereferenced.
                const VeObject* object = reinterpret_cast<const VeObject*>(&scene.objects[i]);
                for (const VeLight* light : scene.lights)
                    if (light->IlluminatesBoundingBox(scene.boxes[i]))
                    {
                        table.AddActiveLightToObject(object, light);
                        ++added;
                    }
            }
        }
        benchmark::DoNotOptimize(table.GetNumObjects());
    }
    state.counters["added"] = (double)added;
}
BENCHMARK(LightCulling_Velko)->Name("LightCulling/Velko")->Unit(benchmark::kMillisecond);

// The peer's lights: the values the Velko lights hold, in plain structs.
struct PeerPlane
{
    // A point p lies outside the plane when n * p - d is above 0; PeerReaches relies on this sign.
    float nx, ny, nz, d;
};

struct PeerLight
{
    int kind; // 0 point, 1 directional, 2 spot
    bool visible;
    float intensity, r, g, b;
    // 0 means constant, 1 linear and 2 quadratic; any other value makes the attenuation 0.
    int falloff;
    float px, py, pz;
    PeerPlane planes[6];
};

struct PeerBox
{
    float min[3], max[3];
};

std::vector<PeerLight> PeerLights(const CullingScene& scene)
{
    std::vector<PeerLight> out;
    for (const VeLight* light : scene.lights)
    {
        // Zeroing leaves the planes of point and directional lights at 0, and the position of
        // directional lights too. PeerReaches returns before it would read them.
        PeerLight p = {};
        // The engine's enum value is stored as a plain number, so the 0, 1 and 2 that PeerReaches
        // compares with depend on the enum's order.
        p.kind = light->GetType();
        p.visible = light->IsVisible();
        p.intensity = light->GetIntensity();
        p.r = light->GetColor().x;
        p.g = light->GetColor().y;
        p.b = light->GetColor().z;
        p.falloff = light->GetFalloff();
        VePoint3 position(0, 0, 0);
        if (p.kind == VeLight::POINT_LIGHT)
            position = static_cast<const VePointLight*>(light)->GetPosition();
        if (p.kind == VeLight::SPOT_LIGHT)
        {
            const VeSpotLight* spot = static_cast<const VeSpotLight*>(light);
            position = spot->GetPosition();
            // The planes can be copied once before timing because the lights do not move during
            // the benchmark.
            for (int k = 0; k < 6; ++k)
            {
                const VePlane& plane = spot->GetFrustum().GetPlane(k);
                p.planes[k] = {plane.GetNormal().x, plane.GetNormal().y, plane.GetNormal().z, plane.GetConstant()};
            }
        }
        p.px = position.x;
        p.py = position.y;
        p.pz = position.z;
        out.push_back(p);
    }
    return out;
}

// The tests run from cheap to dear: visibility, brightness, distance, and last the six planes,
// which only spot lights get to.
inline bool PeerReaches(const PeerLight& l, const PeerBox& box)
{
    if (!l.visible)
        return false;
    // The colour (1, 0.9, 0.8) weighs 0.3 + 0.531 + 0.088 = 0.919. At intensity 0.5 the first
    // directional light gives about 0.46 and passes; at 0.0005 the second gives about 0.00046 and
    // fails.
    const float luminance = l.intensity * (0.3f * l.r + 0.59f * l.g + 0.11f * l.b);
    if (l.kind == 1)
        return luminance >= kThreshold;
    // The distance is measured to the centre of the box, not to its nearest point.
    const float cx = (box.min[0] + box.max[0]) * 0.5f - l.px;
    const float cy = (box.min[1] + box.max[1]) * 0.5f - l.py;
    const float cz = (box.min[2] + box.max[2]) * 0.5f - l.pz;
    const float d = std::sqrt(cx * cx + cy * cy + cz * cz);
    // At distance 10 a luminance of 20 comes to 2 with linear and to 0.2 with quadratic falloff.
    const float attenuation = l.falloff == 0 ? 1.0f : l.falloff == 1 ? 1.0f / d : l.falloff == 2 ? 1.0f / (d * d) : 0.0f;
    const float reach = attenuation * luminance;
    if (l.kind == 0)
        return reach >= kThreshold;
    // Spot lights must exceed the threshold, while the other two kinds may equal it.
    if (!(reach > kThreshold))
        return false;
    for (const PeerPlane& p : l.planes)
    {
        // Picks the corner that lies furthest against the plane's normal. If even that one is
        // outside, the whole box is. For the normal (1, 0, 0) and d = 5, a box from x = 6 to 8
        // gives 6 - 5 = 1 and is rejected; one from 4 to 8 gives -1 and stays.
        const float x = p.nx >= 0.0f ? box.min[0] : box.max[0];
        const float y = p.ny >= 0.0f ? box.min[1] : box.max[1];
        const float z = p.nz >= 0.0f ? box.min[2] : box.max[2];
        if (p.nx * x + p.ny * y + p.nz * z - p.d > 0.0f)
            return false;
    }
    // A box that no single plane rejects is accepted, even if it lies just outside an edge or
    // corner of the frustum.
    return true;
}

void LightCulling_Peer(benchmark::State& state)
{
    CullingScene& scene = GetCullingScene();
    const std::vector<PeerLight> lights = PeerLights(scene);
    std::vector<PeerBox> boxes;
    for (const VeBoundingBox& b : scene.boxes)
        boxes.push_back({{b.GetMinCorner().x, b.GetMinCorner().y, b.GetMinCorner().z},
                         {b.GetMaxCorner().x, b.GetMaxCorner().y, b.GetMaxCorner().z}});
    std::unordered_map<const void*, std::vector<const void*>> table;
    size_t added = 0;
    for (auto _ : state)
    {
        added = 0;
        for (int frame = 0; frame < kFrames; ++frame)
        {
            // Clearing the vectors keeps the map's entries and the vectors' capacity, so frames
            // after the first can refill them without allocating.
            for (auto& entry : table)
                entry.second.clear();
            for (int i = 0; i < kObjects; ++i)
            {
                const void* object = &scene.objects[i];
                for (const PeerLight& light : lights)
                    if (PeerReaches(light, boxes[i]))
                    {
                        // An entry is created when a light first reaches the object, so the map's
                        // size counts the objects reached so far. The stored address stays valid
                        // because lights does not change after it is built.
                        table[object].push_back(&light);
                        ++added;
                    }
            }
        }
        benchmark::DoNotOptimize(table.size());
    }
    state.counters["added"] = (double)added;
}
BENCHMARK(LightCulling_Peer)->Name("LightCulling/Peer")->Unit(benchmark::kMillisecond);

const int kLights = 100;
const int kKeys = 300;
const int kTimes = 1000;
const float kSetLength = 12.0f;

// A light set of 100 lights, saved to a file and loaded by the manager.
struct UpdateScene
{
    // Taken from the light manager and not deleted here. Index i means the same light in this list
    // and in each of the three curve lists.
    std::vector<VeLight*> lights;
    // The peer's curves: colour, intensity, then position or orientation.
    std::vector<VeAnimationCurvePtr> curves[3];

    UpdateScene()
    {
        std::mt19937 rng(300);
        std::uniform_real_distribution<float> u(-1, 1);
        VeAnimationSet set;
        for (int i = 0; i < kLights; ++i)
        {
            // Even numbers become point lights and odd ones directional. Light 3 has the prefix
            // "directional.3.", so its colour curve is named "directional.3.vColor".
            const char* kind = i % 2 == 0 ? "point." : "directional.";
            const std::string name = kind + std::to_string(i) + ".";
            VeKeyframeCurve* color = new VeKeyframeCurve(VeAnimationCurve::VECTOR4);
            VeKeyframeCurve* intensity = new VeKeyframeCurve(VeAnimationCurve::FLOAT);
            VeKeyframeCurve* position = new VeKeyframeCurve(VeAnimationCurve::VECTOR3);
            VeKeyframeCurve* orientation = new VeKeyframeCurve(VeAnimationCurve::QUATERNION, VeKeyframeCurve::SLERP);
            for (int k = 0; k < kKeys; ++k)
            {
                // Spreads the keys evenly with both ends included: key 0 is at 0, key 299 at 12,
                // about 0.04 apart.
                const float t = kSetLength * k / (kKeys - 1);
                // The components stay between 0 and 1, so raising them to 2.2 later never meets a
                // negative base. The intensity below lies between 1 and 3.
                const VeVector4 c(0.5f + 0.5f * u(rng), 0.5f + 0.5f * u(rng), 0.5f + 0.5f * u(rng), 1);
                const float power = 2 + u(rng);
                const VeVector3 p(10 * u(rng), 10 * u(rng), 10 * u(rng));
                VeQuat q(u(rng), u(rng), u(rng), u(rng));
                // Four random numbers do not form a rotation until they are scaled to unit length.
                q.Normalize();
                color->AddKey(t, &c);
                intensity->AddKey(t, &power);
                position->AddKey(t, &p);
                orientation->AddKey(t, &q);
            }
            set.AddCurve((name + "vColor").c_str(), VeAnimationCurvePtr(color));
            set.AddCurve((name + "fIntensity").c_str(), VeAnimationCurvePtr(intensity));
            set.AddCurve((name + "vPosition").c_str(), VeAnimationCurvePtr(position));
            set.AddCurve((name + "qOrientation").c_str(), VeAnimationCurvePtr(orientation));
        }
        char path[] = "/tmp/velko_bench_lightset_XXXXXX";
        const int fd = mkstemp(path);
        if (fd >= 0)
            close(fd);
        // The conditions run in order and stop at the first failure, so a set that was not saved
        // is not loaded.
        if (fd < 0 || !set.SaveToFile(path) || !VeLightManager::GetRef().LoadLightSet(path))
            fprintf(stderr, "the light set could not be made\n");
        // The file is needed only for loading, and set still holds the curves that the peer looks
        // up below.
        std::remove(path);

        for (uint32_t i = 0; i < VeLightManager::GetRef().GetNumLights(); ++i)
        {
            VeLight* light = VeLightManager::GetRef().GetLightByIndex((int32_t)i);
            const bool point = light->GetType() == VeLight::POINT_LIGHT;
            // Rebuilds the curve prefix from the loaded light: the point light named "4" gives
            // "point.4". This relies on lights being named by their number alone.
            const std::string name = std::string(point ? "point." : "directional.") + light->GetName().GetText();
            lights.push_back(light);
            curves[0].push_back(set.GetCurve((name + ".vColor").c_str()));
            curves[1].push_back(set.GetCurve((name + ".fIntensity").c_str()));
            curves[2].push_back(set.GetCurve((name + (point ? ".vPosition" : ".qOrientation")).c_str()));
        }
    }
};

UpdateScene& GetUpdateScene()
{
    static UpdateScene scene;
    return scene;
}

double TimeAt(int i)
{
    // The times run from 0.5 up to 11.489 for i = 999, inside the curves' length of 12, so the
    // small offset added per iteration does not make them wrap in a usual run.
    return 0.5 + (kSetLength - 1.0) * i / kTimes;
}

void LightSetUpdate_Velko(benchmark::State& state)
{
    UpdateScene& scene = GetUpdateScene();
    double offset = 0.0;
    for (auto _ : state)
    {
        // Each iteration's times differ from the last one's, so that no
        // update is skipped as a repeat.
        offset += 1e-6;
        for (int i = 0; i < kTimes; ++i)
        {
            const double t = TimeAt(i) + offset;
            for (VeLight* light : scene.lights)
                light->Update(t);
        }
        benchmark::DoNotOptimize(scene.lights[0]->GetColor());
    }
    state.counters["done"] = scene.lights.size() == (size_t)kLights ? 1 : 0;
}
BENCHMARK(LightSetUpdate_Velko)->Name("LightSetUpdate/Velko")->Unit(benchmark::kMillisecond);

struct PeerAnimated
{
    float r, g, b, a, intensity;
    float x, y, z; // position or direction
};

void LightSetUpdate_Peer(benchmark::State& state)
{
    UpdateScene& scene = GetUpdateScene();
    const size_t n = scene.lights.size();
    std::vector<PeerAnimated> out(n);
    std::vector<bool> point(n);
    std::vector<float> lengths(n);
    for (size_t i = 0; i < n; ++i)
    {
        // Kind and length are fetched before timing, so the peer's loop spends its time on curves
        // and arithmetic.
        point[i] = scene.lights[i]->GetType() == VeLight::POINT_LIGHT;
        lengths[i] = scene.lights[i]->GetController()->GetAnimationLength();
    }
    double offset = 0.0;
    for (auto _ : state)
    {
        offset += 1e-6;
        for (int i = 0; i < kTimes; ++i)
        {
            const double time = TimeAt(i) + offset;
            for (size_t l = 0; l < n; ++l)
            {
                // Brings the time into the animation's length, as a repeating animation would:
                // 12.5 with length 12 reads the curves at 0.5.
                const float t = (float)std::fmod(time, (double)lengths[l]);
                PeerAnimated& o = out[l];
                float c[4] = {0, 0, 0, 1};
                scene.curves[0][l]->GetValue(t, c);
                o.r = powf(c[0], 2.2f);
                o.g = powf(c[1], 2.2f);
                o.b = powf(c[2], 2.2f);
                // Alpha is stored as read; only the three colour channels are raised to the power.
                o.a = c[3];
                o.intensity = 0;
                scene.curves[1][l]->GetValue(t, &o.intensity);
                if (point[l])
                {
                    float p[3];
                    scene.curves[2][l]->GetValue(t, p);
                    o.x = p[0];
                    o.y = p[1];
                    o.z = p[2];
                }
                else
                {
                    VeQuat q;
                    scene.curves[2][l]->GetValue(t, &q);
                    VeMatrix4 m;
                    q.ToRotationMatrix(m);
                    const VeVector3 d = m * VeVector3(0, 0, -1);
                    o.x = d.x;
                    o.y = d.y;
                    o.z = d.z;
                }
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["done"] = n == (size_t)kLights ? 1 : 0;
}
BENCHMARK(LightSetUpdate_Peer)->Name("LightSetUpdate/Peer")->Unit(benchmark::kMillisecond);

const int kUpdates = 1000000;
const int kArrayLights = 8;

// A current object that 8 point lights reach, in the table and in the peer's
// map, among 100 other objects.
struct ArrayScene
{
    std::vector<Object> objects;
    std::vector<VePointLight*> lights;
    VeObjectLightTable table;
    std::unordered_map<const void*, std::vector<const VeLight*>> peerTable;

    // Object 0 gets all 8 lights and each of the other 100 gets the first 2. Light i has green 0.5
    // and intensity 1 + i, so the last light's green times intensity is 0.5 * 8 = 4, the value
    // that both benchmarks check at the end.
    ArrayScene() : objects(101)
    {
        for (int i = 0; i < kArrayLights; ++i)
        {
            VePointLight* light = new VePointLight("L");
            light->SetColor(VeVector4(0.1f * i, 0.5f, 1.0f - 0.1f * i, 1));
            light->SetIntensity(1.0f + i);
            lights.push_back(light);
        }
        for (size_t o = 0; o < objects.size(); ++o)
            for (int i = 0; i < (o == 0 ? kArrayLights : 2); ++i)
            {
                table.AddActiveLightToObject(reinterpret_cast<const VeObject*>(&objects[o]), lights[i]);
                peerTable[&objects[o]].push_back(lights[i]);
            }
    }
    ~ArrayScene()
    {
        for (VePointLight* light : lights)
            delete light;
    }
};

ArrayScene& GetArrayScene()
{
    static ArrayScene scene;
    return scene;
}

void LightArrayUpdate_Velko(benchmark::State& state)
{
    ArrayScene& scene = GetArrayScene();
    VeLightUpdateHandler handler(VeLightUpdateHandler::COLOR + 1, kArrayLights, &scene.table, VeString());
    // The current object is the one the table lists the 8 lights for.
    VeObjectManager* objects = VeObjectManager::GetPtr();
    // This address, too, serves only as a key into the table and is no real object.
    objects->SetCurrentObject(reinterpret_cast<VeObject*>(&scene.objects[0]));
    float buffer[4 * kArrayLights];
    bool ok = true;
    for (auto _ : state)
    {
        // The &= does not short-circuit, so Update runs the full number of times even after a
        // failure, and one failure is enough to leave ok false.
        for (int i = 0; i < kUpdates; ++i)
            ok &= handler.Update(buffer, sizeof(buffer));
        benchmark::DoNotOptimize(buffer);
    }
    objects->SetCurrentObject(nullptr);
    // Index 29 is the green of light 7. Comparing floats exactly works here because 0.5 * 8 has no
    // rounding.
    state.counters["done"] = ok && buffer[4 * 7 + 1] == 0.5f * 8 ? 1 : 0;
}
BENCHMARK(LightArrayUpdate_Velko)->Name("LightArrayUpdate/Velko")->Unit(benchmark::kMillisecond);

void LightArrayUpdate_Peer(benchmark::State& state)
{
    ArrayScene& scene = GetArrayScene();
    const void* current = &scene.objects[0];
    float buffer[4 * kArrayLights];
    for (auto _ : state)
    {
        for (int i = 0; i < kUpdates; ++i)
        {
            // Makes the compiler treat the pointer as possibly changed, so it cannot move the map
            // lookup out of the loop.
            benchmark::DoNotOptimize(current);
            const std::vector<const VeLight*>& list = scene.peerTable[current];
            // Caps the count at 8, because the buffer has room for no more than that.
            const size_t n = list.size() < (size_t)kArrayLights ? list.size() : (size_t)kArrayLights;
            for (size_t l = 0; l < n; ++l)
            {
                const VeVector4& c = list[l]->GetColor();
                const float intensity = list[l]->GetIntensity();
                buffer[4 * l + 0] = c.x * intensity;
                buffer[4 * l + 1] = c.y * intensity;
                buffer[4 * l + 2] = c.z * intensity;
                buffer[4 * l + 3] = c.w * intensity;
            }
            // Clears the elements that have no light, 16 bytes each: a list of 2 would clear 96
            // bytes from float 8 on, while the full list used here clears none.
            memset(buffer + 4 * n, 0, (kArrayLights - n) * 16);
            benchmark::DoNotOptimize(buffer);
        }
    }
    state.counters["done"] = buffer[4 * 7 + 1] == 0.5f * 8 ? 1 : 0;
}
BENCHMARK(LightArrayUpdate_Peer)->Name("LightArrayUpdate/Peer")->Unit(benchmark::kMillisecond);

} // namespace
