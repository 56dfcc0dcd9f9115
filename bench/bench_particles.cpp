// Particle parameters, transforms and the fixed-set buffer pool. Built twice:
// bench_particles holds the Velko sides and the transform peer (which reads
// the same Velko curve), bench_particles_peers (VE_BENCH_PEERS) the peers
// made of the standard library alone: std::mt19937 draws and a std::vector
// pool scanned with the same best-fit rule.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#ifndef VE_BENCH_PEERS
#include <memory>

#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectParameter.h"
#include "ParticleSystem/VeParameter.h"
#include "ParticleSystem/VeParticleRenderer.h"
#include "ParticleSystem/VeParticleSimulator.h"
#include "ParticleSystem/VeParticleBuilderBase.h"
#include "ParticleSystem/VeParticleParser.h"
#include "ParticleSystem/VeParticleScanner.h"
#include "ParticleSystem/VeParticleBufferManager.h"
#include "ParticleSystem/VeTransform.h"
#include "foundation/VeRandom.h"
#include "scene/VeKeyframeCurve.h"
#include "tests/ParticleSystem/particle_records.h"
#endif

namespace
{

// Loop counts sit inside each timed iteration, so a reported time covers the whole batch: one
// iteration of the parameter benchmarks is 1,000,000 evaluations of four components. Both builds
// compile these constants, so a change here alters both sides alike.
const int kEvaluations = 1000000;
const int kPoolEntries = 64;
const int kPoolPairs = 10000;
// Number of pool blocks kept at once. It is far below kPoolEntries, so a failed request means that
// no free entry is large enough, not that every entry is taken.
const int kHeld = 8;

// Entry sizes and request sizes of the pool, the same on both sides.
uint32_t EntrySize(int i)
{
    // The product is unsigned and wraps modulo 2^32, which scatters the sizes over 256 to 8174
    // bytes without a random generator. Entry 0 gets 256 bytes; entry 1 gets 256 + 2654435761 %
    // 7919 = 256 + 2799 = 3055.
    return 256u + (uint32_t)((i * 2654435761u) % 7919u);
}
// Builds the request sizes from a fixed start value, so every call returns the same list and both
// pools face the same load.
std::vector<uint32_t> Requests()
{
    std::vector<uint32_t> requests;
    uint32_t x = 12345;
    for (int i = 0; i < kPoolPairs; ++i)
    {
        // A linear congruential step that relies on unsigned wraparound modulo 2^32.
        x = x * 1103515245u + 12345u;
        // The shift drops the low eight bits, which repeat with short periods in such a generator.
        // Sizes run from 64 to 7063 bytes: the first x is 3554416254, x >> 8 is 13884438, modulo
        // 7000 that is 3438, and the first request is 3502 bytes.
        requests.push_back(64u + (x >> 8) % 7000u);
    }
    return requests;
}

// Squared camera distances of n particles: random, or all equal.
std::vector<float> SortDistances(int64_t n, bool equal)
{
    // The fixed seed makes each call with the same n give the same distances, so both sorts work
    // on equal input when built with the same standard library.
    std::mt19937 generator(2024);
    std::uniform_real_distribution<float> unit(0.0f, 10000.0f);
    // The fill value is already the result for the all-equal case; the loop below overwrites it
    // otherwise.
    std::vector<float> distances((size_t)n, 25.0f);
    if (!equal)
        for (float& d : distances)
            d = unit(generator);
    return distances;
}

// About 1 MB of particle file: many systems with every construct and
// comments.
const std::string& ParticleFileText()
{
    // Built on the first call and kept for the life of the program, so later calls cost next to
    // nothing and the returned reference stays valid.
    static std::string text;
    if (!text.empty())
        return text;
    text = "Velko Particle Editor Project 1.0\n// generated for the benchmarks\nTexturePath \"textures\"\n";
    // The size is tested before a system is added, so the text ends with a complete system and
    // slightly exceeds 1,000,000 bytes.
    for (int i = 0; text.size() < 1000000; ++i)
    {
        // The number goes into the system, texture and emitter names and into MaxParticles (1000
        // for system 0, 1001 for system 1), so the systems are not identical copies.
        const std::string n = std::to_string(i);
        text += "ParticleSystem CPUBillboard \"System" + n + "\"\n"
                "    Shader \"Particles/Billboard.vefx\" // the effect\n"
                "    Texture Main {\n        gTex \"spark" + n + ".dds\"\n    }\n"
                "    MaxParticles " + std::to_string(1000 + i) + "\n    WarmUp 2.5\n    Sorted false\n"
                "    EffectParam gSize Param Random 1.5 2.5 0.25 0.5\n"
                "    Emitter Point \"emitter" + n + "\"\n"
                "        Rate 250\n        Speed Param NonUniformRandom 0 10 3 0 10 3 -1.5 1.5 0.5\n"
                "        Color Param KeyFrame\n            KeyFrameChannel 0 1 0.5 0.25 1 0\n"
                "            EndKeyFrameChannel\n        EndParam\n"
                "        Shape Sphere\n            Radius 1.25\n            Centre 0 1 0\n        EndShape\n"
                "        Transform World\n            Translation 1 2 3\n            Rotation 0 0.5 0\n"
                "        EndTransform\n    EndEmitter\n"
                "    Action Gravity \"down\"\n        Strength -9.81\n        On TRUE\n    EndAction\n"
                "EndParticleSystem\n";
    }
    return text;
}

}  // namespace

#ifdef VE_BENCH_PEERS

namespace
{

// Arg 0: Random (value 10, range 4); arg 1: NonUniformRandom (0 to 10, exponent 3).
void ParticleParametersPeer(benchmark::State& state)
{
    const bool nonUniform = state.range(0) == 1;
    const float value[4] = {10, 10, 10, 10}, range[4] = {4, 4, 4, 4};
    const float lower[4] = {0, 0, 0, 0}, upper[4] = {10, 10, 10, 10}, exponent[4] = {3, 3, 3, 3};
    // Default-seeded outside the timed loop: every run starts from the same sequence, and later
    // iterations carry on with it.
    std::mt19937 generator;
    float out[4];
    for (auto _ : state)
    {
        for (int i = 0; i < kEvaluations; ++i)
        {
            for (int k = 0; k < 4; ++k)
            {
                // Scales the 32-bit draw, whose largest value is 4294967295, to the range 0 to 1
                // with both ends included.
                const double u = generator() * (1.0 / 4294967295.0);
                // Random is centred on the value: with u = 0.25, (0.25 - 0.5) * 4 + 10 = 9, and
                // results lie between 8 and 12.
                if (!nonUniform)
                    out[k] = (float)((u - 0.5) * range[k] + value[k]);
                else
                {
                    const float d = upper[k] - lower[k];
                    // The exponent pushes results towards the lower bound: u = 0.5 gives 0 + 10 *
                    // 0.5^3 = 1.25, where an even spread would give 5.
                    out[k] = (float)(lower[k] + d * std::pow(u, (double)exponent[k]));
                }
            }
            // Makes the compiler treat the output as used; without it the evaluations could be
            // dropped as dead code.
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(ParticleParametersPeer)->Name("ParticleParameters/Peer")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One pool block. The size and buffer stay fixed after set-up; only the flag changes as the block
// is handed out and returned.
struct PeerEntry
{
    int32_t size;
    bool inUse;
    void* buffer;
};

// Scans all entries for the free one that wastes the fewest bytes, marks it as used and returns
// its buffer. Returns null and changes nothing when no free entry is large enough.
void* PeerAlloc(std::vector<PeerEntry>& entries, uint32_t bytes)
{
    int best = -1;
    // Larger than any possible waste, since sizes are int32_t and cannot exceed 2147483647, so the
    // first entry that fits is always accepted.
    uint32_t bestWaste = 4200000000u;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        // Skipping entries that are too small also keeps the unsigned subtraction below from
        // wrapping to a huge waste.
        if (entries[i].inUse || (uint32_t)entries[i].size < bytes)
            continue;
        const uint32_t waste = (uint32_t)entries[i].size - bytes;
        // The strict comparison keeps the earliest entry on a tie. For a request of 3000 bytes, a
        // free 3055-byte entry (waste 55) beats a free 4000-byte one (waste 1000).
        if (waste < bestWaste)
        {
            bestWaste = waste;
            best = (int)i;
        }
    }
    if (best < 0)
        return nullptr;
    entries[best].inUse = true;
    return entries[best].buffer;
}

// Finds the entry by its buffer pointer, again with a linear scan, and marks it free. The memory
// itself is kept, and a pointer that matches no entry is ignored.
void PeerRelease(std::vector<PeerEntry>& entries, void* buffer)
{
    for (PeerEntry& entry : entries)
        if (entry.buffer == buffer)
        {
            entry.inUse = false;
            return;
        }
}

void FixedSetBestFitPeer(benchmark::State& state)
{
    std::vector<PeerEntry> entries;
    // The blocks are allocated before timing starts and freed after it ends, so malloc and free
    // are not part of the measured time.
    for (int i = 0; i < kPoolEntries; ++i)
        entries.push_back({(int32_t)EntrySize(i), false, malloc(EntrySize(i))});
    const std::vector<uint32_t> requests = Requests();
    int64_t served = 0;
    for (auto _ : state)
    {
        void* held[kHeld] = {};
        for (int i = 0; i < kPoolPairs; ++i)
        {
            // The slots form a ring: request 8 reuses slot 0 and gives back what request 0 got. At
            // most eight blocks are in use at a time.
            void*& slot = held[i % kHeld];
            if (slot)
                PeerRelease(entries, slot);
            // Allocation comes after the release, so the block just given back can be chosen
            // again. A null result stays in the slot and is skipped at the next release.
            slot = PeerAlloc(entries, requests[i]);
            served += slot != nullptr;
        }
        // Returns the last blocks so that each iteration starts with every entry free and
        // therefore serves the same requests.
        for (void* block : held)
            if (block)
                PeerRelease(entries, block);
    }
    // Average number of requests served per iteration, out of kPoolPairs. Comparing it with the
    // other side's counter shows whether both pools made the same number of successful
    // allocations.
    state.counters["served"] = (double)served / state.iterations();
    for (PeerEntry& entry : entries)
        free(entry.buffer);
}
BENCHMARK(FixedSetBestFitPeer)->Name("FixedSetBestFit/Peer")->Unit(benchmark::kMicrosecond);

// One plain loop over the text: comments and white space skipped,
// identifiers, strings and one-character tokens cut, numbers converted with
// strtod and strtol; no keyword lookup.
void ParticleFileScanPeer(benchmark::State& state)
{
    const std::string& text = ParticleFileText();
    int64_t tokens = 0;
    for (auto _ : state)
    {
        const char* p = text.c_str();
        // Collects the converted numbers so that the conversions have a visible result.
        double sum = 0;
        while (*p)
        {
            const char c = *p;
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
                ++p;
            else if (c == '/' && p[1] == '/')
            {
                // Stops at the newline without consuming it; the white-space branch takes it on
                // the next turn.
                while (*p && *p != '\n')
                    ++p;
            }
            else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')
            {
                const char* start = p;
                // Colons and bars count as part of a word after its first letter, so text such as
                // A::B|C is cut as one token.
                while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') ||
                       *p == '_' || *p == ':' || *p == '|')
                    ++p;
                // The copy is deliberate work: the Velko scan also hands out text that has to be
                // freed for each identifier and string.
                std::string word(start, p - start);
                benchmark::DoNotOptimize(word.data());
                ++tokens;
            }
            else if (c == '"')
            {
                // Steps over the opening quote so that it is not part of the value. There are no
                // escape sequences: the next quote ends the string.
                const char* start = ++p;
                while (*p && *p != '"')
                    ++p;
                std::string str(start, p - start);
                benchmark::DoNotOptimize(str.data());
                // Skips the closing quote, but stays on the terminator if the text ended inside
                // the string, so the outer loop stops there.
                if (*p)
                    ++p;
                ++tokens;
            }
            else if (c == '-' || c == '.' || (c >= '0' && c <= '9'))
            {
                char* end = nullptr;
                // Looks ahead past an optional minus sign and the digits to choose the conversion.
                // For -9.81 the look-ahead stops at the point and strtod is used; for 250 it stops
                // at white space and strtol is used.
                const char* q = p + (c == '-');
                while (*q >= '0' && *q <= '9')
                    ++q;
                if (*q == '.' || *q == 'e' || *q == 'E')
                    sum += (float)strtod(p, &end);
                else
                    sum += (int32_t)strtol(p, &end, 10);
                // When no number could be converted, as with a lone minus sign, end equals p.
                // Moving on by one character then prevents an endless loop.
                p = end > p ? end : p + 1;
                ++tokens;
            }
            else
            {
                // Any other character is a token of its own, including a slash that does not start
                // a comment.
                ++p;
                ++tokens;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)text.size());
    state.counters["tokens"] = (double)tokens / state.iterations();
}
// The same pairs sorted with std::sort, farthest first.
void ParticleSortPeer(benchmark::State& state)
{
    struct Pair
    {
        float distanceSquared;
        int32_t index;
    };
    const std::vector<float> distances = SortDistances(state.range(0), state.range(1) != 0);
    // Allocated once, outside the timed loop, so that only filling and sorting are measured.
    std::vector<Pair> pairs(distances.size());
    for (auto _ : state)
    {
        // The previous iteration left the pairs sorted, so they are filled again from the unsorted
        // distances. This copy is part of the measured time.
        for (size_t i = 0; i < pairs.size(); ++i)
            pairs[i] = {distances[i], (int32_t)i};
        // The order of pairs with equal distances is unspecified, because std::sort is not stable
        // and the index is not compared.
        std::sort(pairs.begin(), pairs.end(),
                  [](const Pair& a, const Pair& b) { return a.distanceSquared > b.distanceSquared; });
        benchmark::DoNotOptimize(pairs.data());
    }
    // A spot check of the first two pairs, not of the whole order. The size test comes first so
    // that short arrays are not indexed out of range.
    state.counters["done"] = pairs.size() < 2 || pairs[0].distanceSquared >= pairs[1].distanceSquared;
}
// The first argument is the number of particles; a second argument of 1 makes all distances equal.
BENCHMARK(ParticleSortPeer)
    ->Name("ParticleSort/Peer")
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(ParticleFileScanPeer)->Name("ParticleFileScan/Peer")->Unit(benchmark::kMillisecond);

}  // namespace

#else

namespace
{

// Uses the same value, range, bounds and exponent as the peer, and the same argument to choose
// between the two kinds.
void ParticleParametersVelko(benchmark::State& state)
{
    const bool nonUniform = state.range(0) == 1;
    VeParameter parameter(nonUniform ? VeParameter::NonUniformRandom : VeParameter::Random);
    parameter.SetValue(VeVector4(10, 10, 10, 10));
    parameter.SetRange(VeVector4(4, 4, 4, 4));
    parameter.SetLower(VeVector4(0, 0, 0, 0));
    parameter.SetUpper(VeVector4(10, 10, 10, 10));
    parameter.SetExponent(VeVector4(3, 3, 3, 3));
    // Called once before timing, so the draws of one iteration follow on from those of the last.
    VeRandom::Reset();
    float out[4];
    for (auto _ : state)
    {
        for (int i = 0; i < kEvaluations; ++i)
        {
            parameter.GetVector4(out, 0.5f);
            benchmark::DoNotOptimize(out);
        }
    }
}
BENCHMARK(ParticleParametersVelko)->Name("ParticleParameters/Velko")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Repeats the peer's sequence of releases and allocations on the engine's pool, so the two served
// counters can be compared.
void FixedSetBestFitVelko(benchmark::State& state)
{
    VeFixedSetParticleBufferManager manager;
    // Same sizes in the same order as the peer's entries.
    for (int i = 0; i < kPoolEntries; ++i)
        manager.PreAllocCPUBuffer(EntrySize(i));
    const std::vector<uint32_t> requests = Requests();
    int64_t served = 0;
    for (auto _ : state)
    {
        void* held[kHeld] = {};
        for (int i = 0; i < kPoolPairs; ++i)
        {
            void*& slot = held[i % kHeld];
            if (slot)
                manager.ReleaseCPUBuffer(slot);
            slot = manager.AllocCPUBuffer(requests[i]);
            served += slot != nullptr;
        }
        // As in the peer, everything still held goes back before the next iteration.
        for (void* block : held)
            if (block)
                manager.ReleaseCPUBuffer(block);
    }
    state.counters["served"] = (double)served / state.iterations();
}
BENCHMARK(FixedSetBestFitVelko)->Name("FixedSetBestFit/Velko")->Unit(benchmark::kMicrosecond);

// Transforms times steps gives 1,000,000 updates in each timed iteration.
const int kTransforms = 1000;
const int kSteps = 1000;
const int kCurveKeys = 300;

// A matrix curve of 300 keys over 10 s: turning and moving.
VeCountedPtr<VeAnimationCurve> MakeCurve()
{
    VeKeyframeCurve* curve = new VeKeyframeCurve(VeAnimationCurve::MATRIX);
    for (int i = 0; i < kCurveKeys; ++i)
    {
        VeMatrix4 turn, move;
        // The angle grows by 0.05 per key and reaches 14.95 at key 299.
        turn.MakeFromAxisAngle(VeVector3::UNIT_Y, 0.05f * i);
        move.MakeTranslation(0.1f * i, std::sin(0.1f * i), 0.0f);
        // The translation is read from column 3 in the peer below, so this product turns first and
        // then moves: the turn does not alter the key's own offset.
        const VeMatrix4 m = move * turn;
        // Dividing by one less than the key count puts key 0 at 0 and key 299 at exactly 10
        // seconds.
        curve->AddKey(10.0f * i / (kCurveKeys - 1), &m);
    }
    return VeCountedPtr<VeAnimationCurve>(curve);
}

// Step times run from 0.005 to 0.005 + 999 * 0.0099 = 9.8951, so they rise steadily and stay
// inside the curve's 10 seconds.
double StepTime(int step)
{
    return 0.005 + step * (9.9 / kSteps);
}

// All transforms share one curve but have their own offset and rotation. Every iteration starts
// again at step 0, so time jumps back between iterations.
void ParticleTransformsVelko(benchmark::State& state)
{
    const VeCountedPtr<VeAnimationCurve> curve = MakeCurve();
    std::vector<VeTransform> transforms;
    for (int i = 0; i < kTransforms; ++i)
    {
        transforms.emplace_back(VeTransform::World, VeVector3(0.001f * i, 0, 0), VeVector3(0, 0, 0.01f * i),
                                VeVector3(1, 1, 1), VeVector3(0, 0, 0));
        transforms.back().SetAnimation(curve, 0.0);
    }
    float sum = 0;
    for (auto _ : state)
    {
        // Run once per iteration and included in the time; the steps below call only Update and
        // GetVelocity.
        for (VeTransform& transform : transforms)
            transform.UpdateLocalMatrix();
        for (int step = 0; step < kSteps; ++step)
        {
            const double time = StepTime(step);
            for (VeTransform& transform : transforms)
            {
                transform.Update(time);
                const VeVector3 velocity = transform.GetVelocity(time);
                // Adding up every component gives each velocity a use, so the calls cannot be
                // removed as unused work.
                sum += velocity.x + velocity.y + velocity.z;
            }
        }
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(ParticleTransformsVelko)->Name("ParticleTransforms/Velko")->Unit(benchmark::kMillisecond);

// The same work by hand: the curve read with GetValue at the wrapped time,
// times the local matrix, inverted, with the previous matrix and time kept.
void ParticleTransformsPeer(benchmark::State& state)
{
    const VeCountedPtr<VeAnimationCurve> curve = MakeCurve();
    // The state carried from step to step: the current and previous matrices and the times that
    // belong to them, from which the velocity is taken.
    struct Hand
    {
        VeMatrix4 local, current, inverse, previous;
        double lastTime, previousTime;
    };
    std::vector<Hand> hands(kTransforms);
    for (int i = 0; i < kTransforms; ++i)
    {
        VeMatrix4 t, r;
        t.MakeTranslation(0.001f * i, 0, 0);
        r.MakeFromAxisAngle(VeVector3::UNIT_Z, 0.01f * i);
        // The same offset and Z rotation as the Velko transforms get, worked out before timing
        // because they do not change.
        hands[i].local = t * r;
    }
    const double length = curve->GetAnimationLength();
    float sum = 0;
    for (auto _ : state)
    {
        for (int step = 0; step < kSteps; ++step)
        {
            const double time = StepTime(step);
            for (Hand& hand : hands)
            {
                VeMatrix4 animation = VeMatrix4::IDENTITY;
                curve->GetValue((float)std::fmod(time, length), &animation);
                // Must come before the new matrix is stored, or the difference used for the
                // velocity would be zero.
                hand.previous = hand.current;
                hand.current = animation * hand.local;
                // Nothing in the loop reads the inverse. It is computed as part of the compared
                // work, and passing the array to DoNotOptimize at the end keeps it from being
                // dropped.
                hand.inverse = hand.current.Inverse();
                // The first step has no earlier matrix to compare with: lastTime is unset in the
                // first iteration and holds 9.8951 in later ones. Using the current matrix as the
                // previous one gives zero velocity, and the assumed 1/30 second keeps dt positive.
                if (step == 0)
                {
                    hand.previous = hand.current;
                    hand.previousTime = time - 1.0 / 30.0;
                }
                else
                    hand.previousTime = hand.lastTime;
                hand.lastTime = time;
                // After the first step this is the step width, 9.9 / 1000 = 0.0099 seconds.
                const double dt = time - hand.previousTime;
                // Velocity is the change of the translation column, elements (0,3) to (2,3),
                // divided by the elapsed time.
                const VeVector3 velocity((float)((hand.current.Get(0, 3) - hand.previous.Get(0, 3)) / dt),
                                         (float)((hand.current.Get(1, 3) - hand.previous.Get(1, 3)) / dt),
                                         (float)((hand.current.Get(2, 3) - hand.previous.Get(2, 3)) / dt));
                sum += velocity.x + velocity.y + velocity.z;
            }
        }
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(hands.data());
}
BENCHMARK(ParticleTransformsPeer)->Name("ParticleTransforms/Peer")->Unit(benchmark::kMillisecond);

// Every token of the file taken, string values freed.
void ParticleFileScanVelko(benchmark::State& state)
{
    // Converted once outside the loop, so this copy of the text is not timed.
    const VeString text(ParticleFileText().c_str());
    int64_t tokens = 0;
    for (auto _ : state)
    {
        // Each pass is bracketed by a begin and an end call. The null last argument means that no
        // builder is given, as the tokens are only read here.
        BeginParticleFileScan("bench.zip", text, nullptr);
        VeParticleTokens::Value value = {};
        for (;;)
        {
            const int code = NextParticleToken(value);
            // Code 0 marks the end of the text and is not counted as a token.
            if (code == 0)
                break;
            // For these two codes the caller owns the text and must delete it before the next
            // token overwrites the pointer; otherwise every iteration would leak it.
            if (code == VeParticleTokens::T_ID || code == VeParticleTokens::T_STRING)
                delete value.text;
            ++tokens;
        }
        EndParticleFileScan();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)ParticleFileText().size());
    state.counters["tokens"] = (double)tokens / state.iterations();
}
BENCHMARK(ParticleFileScanVelko)->Name("ParticleFileScan/Velko")->Unit(benchmark::kMillisecond);

// Sorts the same distances as the peer, but in the simulator's own sort buffer.
void ParticleSortVelko(benchmark::State& state)
{
    const std::vector<float> distances = SortDistances(state.range(0), state.range(1) != 0);
    velko_test::StubSimulator simulator;
    simulator.SetMaxParticles((uint32_t)distances.size());
    simulator.SetSort(true);
    simulator.SetCount((uint32_t)distances.size());
    // Fetched once, after the count and sorting have been set, and used for all iterations.
    VeParticleSimulator::SortEntry* pairs = simulator.GetSortBuffer();
    for (auto _ : state)
    {
        // Puts the unsorted distances back over the last result, so each iteration sorts the same
        // input. As in the peer, this is included in the time.
        for (size_t i = 0; i < distances.size(); ++i)
            pairs[i].distanceSquared = distances[i];
        simulator.SortByCameraDistance();
        benchmark::DoNotOptimize(pairs);
    }
    state.counters["done"] = distances.size() < 2 || pairs[0].distanceSquared >= pairs[1].distanceSquared;
}
BENCHMARK(ParticleSortVelko)
    ->Name("ParticleSort/Velko")
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMicrosecond);

// A renderer that only uploads.
class UploadingRenderer : public VeParticleRenderer
{
public:
    using VeParticleRenderer::Draw;
    // The overrides do no drawing and report success. They would hide the other Draw overloads of
    // the base class, which the using declaration keeps visible.
    bool Initialize(uint32_t) override { return true; }
    bool Draw(const VeString&, VeGPUVertexBufferPtr, uint32_t) override { return true; }
    bool Draw(VeGPUVertexBufferPtr, uint32_t) override { return true; }
};

const int kUploads = 100000;
// The order matters: indices 0 to 3 are the float variables and 4 to 7 the vectors, and the code
// below picks the type by testing i < 4.
const char* const kUploadNames[8] = {"gF0", "gF1", "gF2", "gF3", "gV0", "gV1", "gV2", "gV3"};

// Eight effect variables: four floats, four vectors.
VeEffectPtr UploadEffect()
{
    VeEffect* effect = new VeEffect();
    for (int i = 0; i < 8; ++i)
        effect->AddParameter(kUploadNames[i], i < 4 ? new VeEffectParameter(0.0f, nullptr)
                                                    : new VeEffectParameter(VeEffectParameter::VECTOR, nullptr));
    return VeEffectPtr(effect);
}

// Record i: Fixed for even i, Random (range 2) for odd i; value i + 1.
VeParameter* UploadParameter(int i)
{
    // Record 0 is fixed at 1; record 3 is random around 4. The range is set on both kinds, though
    // the peer's matching formula uses it just for the random ones.
    VeParameter* p = new VeParameter(i % 2 ? VeParameter::Random : VeParameter::Fixed);
    const float v = (float)(i + 1);
    p->SetValue(VeVector4(v, v, v, v));
    p->SetRange(VeVector4(2, 2, 2, 2));
    return p;
}

// Registers the eight records on the renderer before timing, then measures repeated uploads at one
// constant time.
void ParticleUploadVelko(benchmark::State& state)
{
    const VeEffectPtr effect = UploadEffect();
    UploadingRenderer renderer;
    renderer.SetEffect(effect);
    for (int i = 0; i < 8; ++i)
        renderer.AddEffectParameter(kUploadNames[i], UploadParameter(i));
    VeRandom::Reset();
    for (auto _ : state)
        for (int n = 0; n < kUploads; ++n)
            renderer.UploadEffectParameters(1.5);
    // Reading the last variable gives the uploads a visible result.
    benchmark::DoNotOptimize(effect->GetParameter("gV3")->GetValuePtr());
}
BENCHMARK(ParticleUploadVelko)->Name("ParticleUpload/Velko")->Unit(benchmark::kMillisecond);

// The same values by hand, set on the same variables.
void ParticleUploadPeer(benchmark::State& state)
{
    const VeEffectPtr effect = UploadEffect();
    VeEffectParameter* variables[8];
    // The variables are looked up by name once, before timing, so the peer's loop holds just the
    // draws and the setting of values.
    for (int i = 0; i < 8; ++i)
        variables[i] = effect->GetParameter(kUploadNames[i]);
    VeRandom::Reset();
    for (auto _ : state)
    {
        for (int n = 0; n < kUploads; ++n)
        {
            for (int i = 0; i < 8; ++i)
            {
                const float v = (float)(i + 1);
                const bool random = i % 2 != 0;
                // With a draw of 0.25, gF1 (i = 1, v = 2) becomes (0.25 - 0.5) * 2 + 2 = 1.5.
                if (i < 4)
                    variables[i]->SetFloat(random ? (float)((VeRandom::NextFloat() - 0.5) * 2.0f + v) : v);
                else
                {
                    float c[4];
                    // Each component of a random vector takes its own draw. One upload therefore
                    // uses ten: one each for gF1 and gF3, four each for gV1 and gV3.
                    for (float& x : c)
                        x = random ? (float)((VeRandom::NextFloat() - 0.5) * 2.0f + v) : v;
                    variables[i]->SetFloatVector(VeVector4(c[0], c[1], c[2], c[3]));
                }
            }
        }
    }
    benchmark::DoNotOptimize(effect->GetParameter("gV3")->GetValuePtr());
}
BENCHMARK(ParticleUploadPeer)->Name("ParticleUpload/Peer")->Unit(benchmark::kMillisecond);

// Scanned and parsed with the builder base as the target.
void ParticleFileParse(benchmark::State& state)
{
    const VeString text(ParticleFileText().c_str());
    int failed = 0;
    for (auto _ : state)
    {
        // A new builder for each pass, so nothing builds up between iterations; creating and
        // destroying it is part of the measured time.
        VeParticleBuilderBase builder;
        BeginParticleFileScan("bench.zip", text, &builder);
        // Adds up the parser's results. A total of zero is reported as done = 1, anything else as
        // 0.
        failed += ParseParticleFile();
        EndParticleFileScan();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)ParticleFileText().size());
    state.counters["done"] = failed == 0 ? 1 : 0;
}
BENCHMARK(ParticleFileParse)->Name("ParticleFileParse")->Unit(benchmark::kMillisecond);

}  // namespace

#endif
