// Particle groups: 300 frames of a group of 8 CPU billboard systems of 1,000
// particles each (UpdateObject and Draw per frame into a 256 x 256 target),
// against the same systems held in a plain array and updated, bounded and
// drawn directly; and loading a particle archive of 8 systems, 4 textures and
// key-framed parameters with the effect already cached.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "EffectManager/VeEffectManager.h"
#include "ParticleSystem/VeParticleBufferManager.h"
#include "ParticleSystem/VeParticleGroup.h"
#include "ParticleSystem/VeParticleSimulator.h"
#include "ParticleSystem/VeParticleSystem.h"
#include "bench_effect_util.h"
#include "bench_particle_scene.h"
#include "gl_peer_util.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeKeyframeCurve.h"
#include "scene/VeObjectManager.h"
#include "tests/ParticleSystem/billboard_effect.h"
#include "tests/fixtures/ParticleArchiveBuilder.h"

namespace
{

using velko_test::ParticleArchiveBuilder;

// At 1/60 second a frame, one iteration covers 5 seconds of simulated time.
const int kFrames = 300;
const int kTarget = 256;
const int kSystems = 8;

// A system of up to 1,000 particles kept full: 2,000 a second living half a
// second, falling under ConstAccel. Key-framed: the effect's "Tint" and the
// emitter's size.
std::string SystemBlock(int k)
{
    // The name is also the prefix of the curve names that Scene adds to the animation set, so both
    // places must build it the same way.
    const std::string name = "S" + std::to_string(k);
    // Spreads the emitters along x in steps of 0.2: system 0 sits at -0.8 and system 7 at 0.6.
    const std::string x = std::to_string(-0.8 + 0.2 * k);
    std::string channels;
    // One channel for each of the four components of Tint. The blocks carry no keys; the values
    // come from the curves Scene registers as "S0.Tint.0.effectParam" and so on. Size below is a
    // single number and needs one channel.
    for (int c = 0; c < 4; ++c)
        channels += "KeyFrameChannel 0 1\nEndKeyFrameChannel\n";
    return ParticleArchiveBuilder::System(
        name, "MaxParticles 1000\nUpdateWhenCulled true\nShader \"billboard.vefx\"\n"
              "EffectParam Tint Param KeyFrame\n" + channels + "EndParam\n"
              "Emitter Shape Spray\nEmissionRate Param Fixed 2000\nLifeTime Param Fixed 0.5\n"
              "Color Param Fixed 1 0.5 0 1\nVelocity Param Random 0 0.5 0 0.2 0.2 0\n"
              "Size Param KeyFrame\nKeyFrameChannel 0 1\nEndKeyFrameChannel\nEndParam\n"
              "Shape Box\nCenter " + x + " 0.5 0\nDim 0.1 0.1 0\nEndShape\nEndEmitter\n"
              "Action ConstAccel Fall\nAccel Param Fixed 0 -2 0\nEndAction\n");
}

VeCountedPtr<VeAnimationCurve> Constant(float value)
{
    // Two keys of equal value at 0 and 10 make the curve flat between them. The returned counted
    // pointer takes charge of the new curve.
    VeKeyframeCurve* curve = new VeKeyframeCurve(VeAnimationCurve::FLOAT);
    curve->AddKey(0.0f, &value);
    curve->AddKey(10.0f, &value);
    return VeCountedPtr<VeAnimationCurve>(curve);
}

// The device, the effect manager with the billboard effect cached, a camera,
// the target, and the archive on disk with its animation set.
struct Scene : ParticleBenchScene
{
    // The base constructor runs first, so the effect is loaded and dir exists before the archive
    // is written. The text put in front of the billboard effect declares Tint and gTex, which the
    // archive's parameters and texture map refer to.
    Scene()
        : ParticleBenchScene("billboard.vefx",
                             std::string("Vector Tint(1, 1, 1, 1)\nTexture2D gTex <>\n") + velko_test::kBillboardEffect,
                             kTarget)
    {
        ParticleArchiveBuilder archive;
        std::string systems, map;
        for (int k = 0; k < kSystems; ++k)
        {
            systems += SystemBlock(k);
            // Eight systems share four textures: systems 0 and 4 both use t0, systems 3 and 7 both
            // use t3.
            map += ParticleArchiveBuilder::MapLine(k, "gTex", "t" + std::to_string(k % 4));
        }
        archive.SetSystems(systems).SetTextureMap(map);
        for (int t = 0; t < 4; ++t)
            archive.AddTexture("t" + std::to_string(t), 16, 16,
                               ParticleArchiveBuilder::SolidRGBA(16, 16, (uint8_t)(60 * t), 255, 255, 255));
        // The archive lies in the scene's temporary directory, which the base destructor removes.
        path = dir + "/group.zip";
        archive.WriteZip(path);

        set = VeCountedPtr<VeAnimationSet>(new VeAnimationSet());
        for (int k = 0; k < kSystems; ++k)
        {
            const std::string name = "S" + std::to_string(k);
            for (int c = 0; c < 4; ++c)
                set->AddCurve((name + ".Tint." + std::to_string(c) + ".effectParam").c_str(), Constant(1.0f));
            // "Spray" is the emitter's name in SystemBlock; if either changes alone, the curve no
            // longer matches the size parameter.
            set->AddCurve((name + ".Spray.Size.0.emitterParam").c_str(), Constant(0.02f));
        }
    }
    // This body runs before the base destructor, so the object manager is shut down while the
    // device and the effect manager still exist.
    ~Scene() { VeObjectManager::ShutDown(); }
    std::unique_ptr<VeParticleGroup> Load()
    {
        // Builds a new group from the file on each call and gives it to the caller. The callers
        // check for null before they use it.
        return std::unique_ptr<VeParticleGroup>(VeParticleGroup::CreateFromFile(
            VeDefaultParticleBufferManager::GetInstance(), "G", path.c_str(), set));
    }
    std::string path;
    VeCountedPtr<VeAnimationSet> set;
};

uint32_t LiveParticles(VeParticleSystem* const* systems, int count)
{
    uint32_t live = 0;
    for (int k = 0; k < count; ++k)
        live += systems[k]->GetSimulatorPtr()->GetParticleCount();
    return live;
}

void ParticleGroupFrameVelko(benchmark::State& state)
{
    Scene scene;
    // Declared after the scene, so the group is destroyed first, while the device it draws with is
    // still there.
    std::unique_ptr<VeParticleGroup> group = scene.Load();
    if (!group || group->GetNumParticleSystems() != (uint32_t)kSystems)
        return state.SkipWithError("group not loaded");
    VeRenderManager* rm = VeRenderManager::GetRef();
    // Kept outside the timed loop, so time only moves forward and the systems carry on from one
    // iteration to the next. Only the first iteration sees them fill up: at 2,000 a second that
    // takes about 30 frames.
    double time = 0.0;
    bool drawn = true;
    for (auto _ : state)
    {
        for (int frame = 0; frame < kFrames; ++frame)
        {
            time += 1.0 / 60.0;
            rm->Clear(true, false, false);
            group->UpdateObject(time);
            drawn &= group->Draw();
        }
        // Waits until the GPU has finished the queued draws, so their cost falls into the
        // iteration that issued them.
        glFinish();
        rm->GetFrameStats()->Clear();
    }
    VeParticleSystem* systems[kSystems];
    for (int k = 0; k < kSystems; ++k)
        systems[k] = group->GetParticleSystem((uint32_t)k);
    // Read after timing as a check on the load: full systems give close to 8 * 1,000 = 8,000
    // particles.
    state.counters["particles"] = LiveParticles(systems, kSystems);
    state.counters["drawn"] = drawn;
}
BENCHMARK(ParticleGroupFrameVelko)->Name("ParticleGroupFrame/Velko")->Unit(benchmark::kMillisecond);

// The same systems (loaded the same way), held in a plain array: each one's
// UpdateObject and Draw called directly, the bounds' union written inline.
void ParticleGroupFramePeer(benchmark::State& state)
{
    Scene scene;
    std::unique_ptr<VeParticleGroup> group = scene.Load();
    if (!group || group->GetNumParticleSystems() != (uint32_t)kSystems)
        return state.SkipWithError("group not loaded");
    // The pointers are borrowed from the group, which still owns the systems and must stay alive
    // while they are used.
    VeParticleSystem* systems[kSystems];
    for (int k = 0; k < kSystems; ++k)
        systems[k] = group->GetParticleSystem((uint32_t)k);
    VeRenderManager* rm = VeRenderManager::GetRef();
    double time = 0.0;
    bool drawn = true;
    VeBoundingBox bounds;
    for (auto _ : state)
    {
        for (int frame = 0; frame < kFrames; ++frame)
        {
            time += 1.0 / 60.0;
            rm->Clear(true, false, false);
            // Starts as an inside-out box, so the first system's corners replace it. If the first
            // minimum x is -0.9, lo.x goes from 1e32 to -0.9, and a following -0.7 leaves it
            // there.
            VePoint3 lo(1e32f, 1e32f, 1e32f), hi(-1e32f, -1e32f, -1e32f);
            for (VeParticleSystem* system : systems)
            {
                system->UpdateObject(time);
                const VeBoundingBox& box = system->GetBoundingBox();
                const VePoint3& a = box.GetMinCorner();
                const VePoint3& b = box.GetMaxCorner();
                lo = VePoint3(a.x < lo.x ? a.x : lo.x, a.y < lo.y ? a.y : lo.y, a.z < lo.z ? a.z : lo.z);
                hi = VePoint3(b.x > hi.x ? b.x : hi.x, b.y > hi.y ? b.y : hi.y, b.z > hi.z ? b.z : hi.z);
            }
            bounds = VeBoundingBox(lo, hi);
            // A second pass: every system is updated and the union is complete before the first
            // one draws.
            for (VeParticleSystem* system : systems)
                drawn &= system->Draw();
        }
        glFinish();
        rm->GetFrameStats()->Clear();
    }
    // Nothing else reads the bounds, so without this the compiler could drop the work of joining
    // them.
    benchmark::DoNotOptimize(bounds);
    state.counters["particles"] = LiveParticles(systems, kSystems);
    state.counters["drawn"] = drawn;
}
BENCHMARK(ParticleGroupFramePeer)->Name("ParticleGroupFrame/Peer")->Unit(benchmark::kMillisecond);

// The scene is set up once, outside the timing. Each iteration reads the archive and also destroys
// the group, because the pointer ends with the loop body.
void ParticleArchiveLoadVelko(benchmark::State& state)
{
    Scene scene;
    bool loaded = true;
    for (auto _ : state)
    {
        std::unique_ptr<VeParticleGroup> group = scene.Load();
        // The null test comes first, so a failed load sets the counter to 0 instead of
        // dereferencing a null group.
        loaded &= group && group->GetNumParticleSystems() == (uint32_t)kSystems;
    }
    state.counters["loaded"] = loaded;
}
BENCHMARK(ParticleArchiveLoadVelko)->Name("ParticleArchiveLoad/Velko")->Unit(benchmark::kMillisecond);

}  // namespace
