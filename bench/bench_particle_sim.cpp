// Particle actions, the shape emitter and the shape domains. Built twice:
// bench_particle_sim holds the Velko sides (particles in 92-byte records
// reached through the simulator's layout), bench_particle_sim_peers
// (VE_BENCH_PEERS) the same arithmetic over plain arrays, with std::mt19937
// draws scaled as the foundation's generator scales them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#ifndef VE_BENCH_PEERS
#include <memory>

#include "ParticleSystem/VeDomain.h"
#include "ParticleSystem/VeDomainEmitter.h"
#include "ParticleSystem/VeParameter.h"
#include "ParticleSystem/VeParticleActions.h"
#include "foundation/VeRandom.h"
#include "tests/ParticleSystem/particle_records.h"
#endif

namespace
{

// With kSteps this makes 100,000 * 100 = 10,000,000 particle steps an iteration, each with an
// acceleration and a damping.
const uint32_t kParticles = 100000;
const int kSteps = 100;
const float kStepTime = 1.0f / 60.0f;

// Start velocities, the same on both sides: fast enough for damping to act
// on some of them.
float StartVelocity(uint32_t i, int k)
{
    // The unsigned product wraps by definition, so the values repeat exactly in both builds. The
    // remainder runs from 0 to 4000, which gives -20 to 20. For i = 0 and k = 1, 40503 % 4001 is
    // 493 and the result is 4.93 - 20 = -15.07.
    return (float)((i * 2654435761u + (uint32_t)k * 40503u) % 4001u) * 0.01f - 20.0f;
}

}  // namespace

#ifdef VE_BENCH_PEERS

namespace
{

// Only v is read and written by the loop; p takes up its place in the array, so each step moves on
// by 24 bytes.
struct PeerParticle
{
    float p[3], v[3];
};

void ParticleActionsPeer(benchmark::State& state)
{
    std::vector<PeerParticle> particles(kParticles);
    const float accel[3] = {0.0f, -9.8f, 0.0f};
    // The Velko side adds its damping action without setting either value, so the two sides do the
    // same work only while these equal that action's defaults.
    const float coefficient = 5.0f, threshold = 10.0f;
    for (auto _ : state)
    {
        // The velocities are set anew outside the timing. Otherwise each iteration would start
        // from the damped result of the one before and do different work.
        state.PauseTiming();
        for (uint32_t i = 0; i < kParticles; ++i)
            for (int k = 0; k < 3; ++k)
                particles[i].v[k] = StartVelocity(i, k);
        state.ResumeTiming();
        for (int step = 0; step < kSteps; ++step)
        {
            // The increment is the same for all particles, so it is computed once a step: -9.8 /
            // 60 is about -0.163 for y.
            const float inc[3] = {accel[0] * kStepTime, accel[1] * kStepTime, accel[2] * kStepTime};
            for (PeerParticle& p : particles)
            {
                p.v[0] += inc[0];
                p.v[1] += inc[1];
                p.v[2] += inc[2];
                const float speed = std::sqrt(p.v[0] * p.v[0] + p.v[1] * p.v[1] + p.v[2] * p.v[2]);
                // The factor that would bring the speed down to the threshold, held at 1 for
                // slower particles so they are never sped up. The small addend avoids a division
                // by zero for a particle at rest.
                const float limit = std::fmin(threshold / (speed + 0.00001f), 1.0f);
                // Takes the weaker of the two brakes, so damping does not push a speed below the
                // threshold. The step alone gives 1 - 5/60 = 0.917: speed 20 has limit 0.5 and
                // drops to 18.3, speed 10.5 has limit 0.952 and stops at 10, speed 5 stays as it
                // is.
                const float factor = std::fmax(1.0f - kStepTime * coefficient, limit);
                p.v[0] *= factor;
                p.v[1] *= factor;
                p.v[2] *= factor;
            }
        }
        benchmark::DoNotOptimize(particles.data());
    }
    state.counters["done"] = particles[7].v[1] != StartVelocity(7, 1) ? 1 : 0;
}
BENCHMARK(ParticleActionsPeer)->Name("ParticleActions/Peer")->Unit(benchmark::kMillisecond);

// 15 floats, 60 bytes a record, against the 92 bytes of the Velko side.
struct PeerRecord
{
    float position[3], oldPosition[3], velocity[3], color[4], timeScale, size;
};

void ParticleEmitPeer(benchmark::State& state)
{
    std::vector<PeerRecord> records(kParticles);
    // A fixed seed makes each call draw the same numbers; within a call the sequence runs on from
    // one iteration to the next.
    std::mt19937 generator(5489);
    // The divisor is the generator's largest value, so the result covers 0 to 1 with both ends
    // included.
    auto draw = [&generator] { return generator() / 4294967295.0; };
    // The domain's world matrix and the emitter's orientation: identity, as
    // Velko's emitter has them, applied all the same.
    const float world[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // Full side lengths: a draw less 0.5, times 2, puts each coordinate between -1 and 1.
    const float extents[3] = {2, 2, 2};
    const float velocityCentre[3] = {0, 5, 0}, velocityRange[3] = {2, 2, 2};
    const float colorCentre[4] = {0.5f, 0.5f, 0.5f, 1}, colorRange[4] = {1, 1, 1, 0};
    const float emitterVelocity[3] = {0, 0, 0};
    const float dt = 1.0f;
    for (auto _ : state)
    {
        for (PeerRecord& r : records)
        {
            float local[3];
            for (int k = 0; k < 3; ++k)
                local[k] = ((float)draw() - 0.5f) * extents[k];
            // A moment within the step, used to shift the start back along the emitter's path.
            // With a zero emitter velocity it moves nothing, but the draw still counts: each
            // particle takes 3 + 1 + 3 + 4 = 11 draws.
            const float u = (float)draw();
            float p[3];
            for (int r3 = 0; r3 < 3; ++r3)
                p[r3] = world[4 * r3] * local[0] + world[4 * r3 + 1] * local[1] + world[4 * r3 + 2] * local[2] +
                        world[4 * r3 + 3] - emitterVelocity[r3] * (u * dt);
            float v[3];
            // Centre plus or minus half the range: y runs from 5 - 1 = 4 to 5 + 1 = 6, x and z
            // from -1 to 1.
            for (int k = 0; k < 3; ++k)
                v[k] = (float)((draw() - 0.5) * velocityRange[k] + velocityCentre[k]);
            for (int r3 = 0; r3 < 3; ++r3)
            {
                r.position[r3] = p[r3];
                r.oldPosition[r3] = p[r3];
                // Only the 3 x 3 part is applied. A velocity is a direction, so the translation in
                // the fourth column must stay out of it.
                r.velocity[r3] = world[4 * r3] * v[0] + world[4 * r3 + 1] * v[1] + world[4 * r3 + 2] * v[2];
            }
            for (int k = 0; k < 4; ++k)
                r.color[k] = (float)((draw() - 0.5) * colorRange[k] + colorCentre[k]);
            r.timeScale = 1.0f;
            r.size = 1.0f;
        }
        benchmark::DoNotOptimize(records.data());
    }
    state.counters["done"] = records[5].size == 1.0f ? 1 : 0;
}
BENCHMARK(ParticleEmitPeer)->Name("ParticleEmit/Peer")->Unit(benchmark::kMillisecond);

}  // namespace

#else

namespace
{

using velko_test::NewFixedParameter;
using velko_test::NewRandomParameter;
using velko_test::RecordSimulator;
typedef VeParticleSimulator S;

void ParticleActionsVelko(benchmark::State& state)
{
    RecordSimulator simulator(kParticles);
    // The order of adding matters: acceleration becomes action 0 and damping action 1, so damping
    // sees the velocity already increased, as in the peer.
    VeConstAccelAction* accel = new VeConstAccelAction;
    accel->SetAccel(NewFixedParameter(0.0f, -9.8f, 0.0f));
    simulator.AddAction(accel);
    simulator.AddAction(new VeDampingAction);
    // No emitter runs here, so the particle count is set by hand to cover all the records.
    simulator.SetCount(kParticles);
    VeParticleAction* actions[2] = {simulator.GetAction(0), simulator.GetAction(1)};
    for (auto _ : state)
    {
        state.PauseTiming();
        for (uint32_t i = 0; i < kParticles; ++i)
            simulator.Set(S::VELOCITY, i, {StartVelocity(i, 0), StartVelocity(i, 1), StartVelocity(i, 2)});
        state.ResumeTiming();
        for (int step = 0; step < kSteps; ++step)
        {
            // Each action gets BeginStep once, before the first Apply of that step. The time
            // passed starts again from 0 with every iteration.
            for (VeParticleAction* action : actions)
                action->BeginStep(step * kStepTime, kStepTime);
            for (uint32_t i = 0; i < kParticles; ++i)
                for (VeParticleAction* action : actions)
                    action->Apply((int32_t)i);
        }
        benchmark::DoNotOptimize(simulator.records.data());
    }
    state.counters["done"] = simulator.Get(S::VELOCITY, 7, 1) != StartVelocity(7, 1) ? 1 : 0;
}
BENCHMARK(ParticleActionsVelko)->Name("ParticleActions/Velko")->Unit(benchmark::kMillisecond);

void ParticleEmitVelko(benchmark::State& state)
{
    VeRandom::Reset();
    RecordSimulator simulator(kParticles);
    VeDomainEmitter* emitter = new VeDomainEmitter;
    VeBoxDomain* box = new VeBoxDomain;
    // The box and the two random parameters below use the same extents, centres and ranges as the
    // arrays in ParticleEmitPeer; change them together.
    box->SetDim(VeVector3(2, 2, 2));
    emitter->SetDomain(box);
    // At 100,000 a second, the one-second step of each iteration makes exactly as many particles
    // as the simulator has room for.
    emitter->SetEmissionRate(NewFixedParameter((float)kParticles));
    emitter->GetAttributes().Set(S::VELOCITY, NewRandomParameter(VeVector4(0, 5, 0, 0), VeVector4(2, 2, 2, 0)));
    emitter->GetAttributes().Set(S::COLOR, NewRandomParameter(VeVector4(0.5f, 0.5f, 0.5f, 1), VeVector4(1, 1, 1, 0)));
    simulator.AddEmitter(emitter);
    double time = 0.0;
    int32_t made = 0;
    for (auto _ : state)
    {
        // Empties the simulator, which is otherwise full after the first iteration and would leave
        // no room for the next Emit.
        simulator.SetCount(0);
        // Emit is given the running time, not a step, so the time has to go on growing for new
        // particles to fall due.
        time += 1.0;
        made = emitter->Emit(time);
        benchmark::DoNotOptimize(simulator.records.data());
    }
    state.counters["done"] = made == (int32_t)kParticles ? 1 : 0;
}
BENCHMARK(ParticleEmitVelko)->Name("ParticleEmit/Velko")->Unit(benchmark::kMillisecond);

// The case numbers must follow the order of kShapeNames, and whatever is not 0 to 4 gives a torus.
// The caller owns the returned domain.
VeDomain* MakeShape(int64_t kind)
{
    switch (kind)
    {
    case 0:
    {
        VeEllipsoidDomain* d = new VeEllipsoidDomain;
        d->SetDim(VeVector3(2, 1, 1));
        return d;
    }
    case 1:
    {
        VeBoxDomain* d = new VeBoxDomain;
        d->SetDim(VeVector3(2, 4, 6));
        return d;
    }
    case 2:
    {
        VeCylinderDomain* d = new VeCylinderDomain;
        d->SetAxis(VeVector3(0, 1, 0));
        d->SetLength(4);
        d->SetRadius(1);
        return d;
    }
    case 3:
    {
        VePlaneDomain* d = new VePlaneDomain;
        d->SetNormal(VeVector3(0, 1, 0));
        return d;
    }
    case 4:
    {
        VeTriangleDomain* d = new VeTriangleDomain;
        // Only corners 1 and 2 are set; the remaining one keeps what the constructor gave it.
        d->SetPoint(1, VeVector3(2, 0, 0));
        d->SetPoint(2, VeVector3(0, 3, 1));
        return d;
    }
    default:
    {
        VeTorusDomain* d = new VeTorusDomain;
        d->SetRadius1(3);
        d->SetRadius2(1);
        d->SetRadius3(0.5f);
        return d;
    }
    }
}

const char* const kShapeNames[] = {"ellipsoid", "box", "cylinder", "plane", "triangle", "torus"};

void ShapeGenerateVelko(benchmark::State& state)
{
    const int kPoints = 1000000;
    std::unique_ptr<VeDomain> domain(MakeShape(state.range(0)));
    VeMatrix4 world;
    world.MakeFromArbitraryAxis(VeVector3(1, 2, 3), 0.7f);
    // This element must be set before Inverse is called below, or the two matrices passed to
    // SetTransform would not belong together.
    world.Set(0, 3, 4.0f);
    domain->SetTransform(world, world.Inverse());
    // Adding up x keeps every generated point in use. The final check only catches a sum that
    // became infinite or NaN, not a wrong distribution.
    float sum = 0.0f;
    for (auto _ : state)
    {
        for (int n = 0; n < kPoints; ++n)
        {
            const VeVector3 p = domain->Generate();
            sum += p.x;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel(kShapeNames[state.range(0)]);
    // The flags turn points per iteration into points per second and then invert that: 20 ms for
    // 1,000,000 points shows as 2e-8 seconds.
    state.counters["seconds_per_point"] = benchmark::Counter(
        kPoints, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["done"] = std::isfinite(sum) ? 1 : 0;
}
// Runs once for each argument from 0 to 5, one for every entry of kShapeNames; a new shape needs a
// new case, a name and a higher upper bound.
BENCHMARK(ShapeGenerateVelko)->Name("ShapeGenerate/Velko")->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace

#endif
