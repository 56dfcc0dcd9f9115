// Keyframe-curve evaluation: 10^6 GetValue calls on a 1,000-key curve, at
// steadily increasing times that sweep the curve (as animated models and
// fly-paths evaluate it) and, without a goal, at random times. The peer keeps
// the same keys in std::vectors and finds each interval with std::upper_bound.
#include <benchmark/benchmark.h>

#include "foundation/VeQuat.h"
#include "scene/VeKeyframeCurve.h"

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <vector>

namespace
{

const int kKeys = 1000;
const int kCalls = 1000000;

// One set of keys and query times, used by both sides of a pair so that they do the same work.
// Each entry in values has four floats: for quaternions the order is W, X, Y, Z, while for vectors
// the peer reads just the first three.
struct Data
{
    std::vector<float> times;
    std::vector<std::array<float, 4>> values;
    std::vector<float> sweep, random;
    std::unique_ptr<VeKeyframeCurve> curve;

    explicit Data(VeAnimationCurve::DataType type)
    {
        // The fixed seed repeats the same data on every run. Each key takes five draws whatever
        // the type, so the vector and quaternion sets also share their key times and query times.
        std::mt19937 rng(77);
        std::uniform_real_distribution<float> unit(-1, 1);
        VeKeyframeCurve::InterpolationMode mode =
            type == VeAnimationCurve::QUATERNION ? VeKeyframeCurve::SLERP : VeKeyframeCurve::LINEAR;
        curve.reset(new VeKeyframeCurve(type, mode));
        float t = 0;
        for (int i = 0; i < kKeys; ++i)
        {
            // unit gives -1 to 1, so keys lie 0.02 to 0.06 apart. The times strictly increase,
            // which std::upper_bound relies on and which keeps the interval width in PeerInterval
            // above zero.
            t += 0.02f + 0.02f * (unit(rng) + 1);
            std::array<float, 4> v = {unit(rng), unit(rng), unit(rng), unit(rng)};
            if (type == VeAnimationCurve::QUATERNION)
            {
                // The stored order is W first but the constructor takes W last, hence the rotated
                // indices here and in PeerSlerp.
                VeQuat q(v[1], v[2], v[3], v[0]);
                q.Normalize();
                v = {q.W(), q.X(), q.Y(), q.Z()};
            }
            times.push_back(t);
            values.push_back(v);
            curve->AddKey(t, v.data());
        }
        const float length = times.back() - times.front();
        std::uniform_real_distribution<float> any(times.front(), times.back());
        for (int i = 0; i < kCalls; ++i)
        {
            // length * i is computed in float before the division, so i = 500000 lands halfway
            // along the curve; i / kCalls on its own would be integer division and give 0.
            sweep.push_back(times.front() + length * i / kCalls);
            random.push_back(any(rng));
        }
    }
};

const Data& Vector3()
{
    // Built on the first call and kept, so the setup runs once, before a timed loop starts.
    static Data data(VeAnimationCurve::VECTOR3);
    return data;
}

const Data& Quaternion()
{
    static Data data(VeAnimationCurve::QUATERNION);
    return data;
}

// The peer's interval: the last key at or before t, clamped to the ends.
inline bool PeerInterval(const Data& d, float t, size_t& lower, float& u)
{
    // Returning false leaves u untouched and means that key lower is the answer by itself. Past
    // this test t lies strictly between the end keys, so lower + 1 is a valid index.
    if (t <= d.times.front() || t >= d.times.back())
    {
        lower = t <= d.times.front() ? 0 : d.times.size() - 1;
        return false;
    }
    // upper_bound finds the first key after t, and one step back is the key at or before it. With
    // keys 1, 2, 4 and t = 3 it finds index 2, so lower = 1 and u = (3 - 2) / (4 - 2) = 0.5.
    lower = static_cast<size_t>(std::upper_bound(d.times.begin(), d.times.end(), t) - d.times.begin()) - 1;
    u = (t - d.times[lower]) / (d.times[lower + 1] - d.times[lower]);
    return true;
}

void Velko(benchmark::State& state, const Data& d, const std::vector<float>& times)
{
    for (auto _ : state)
    {
        // Zeroed because all four elements are summed for either data type.
        float out[4] = {};
        float sum = 0;
        for (float t : times)
        {
            d.curve->GetValue(t, out);
            sum += out[0] + out[1] + out[2] + out[3];
        }
        // Uses the sum so that the compiler can't drop the evaluations as dead code.
        benchmark::DoNotOptimize(sum);
    }
}

void PeerLinear(benchmark::State& state, const std::vector<float>& times)
{
    const Data& d = Vector3();
    for (auto _ : state)
    {
        float sum = 0;
        for (float t : times)
        {
            size_t k;
            float u = 0, out[3];
            if (PeerInterval(d, t, k, u))
                for (int c = 0; c < 3; ++c)
                    out[c] = d.values[k][c] * (1 - u) + d.values[k + 1][c] * u;
            else
                for (int c = 0; c < 3; ++c)
                    out[c] = d.values[k][c];
            sum += out[0] + out[1] + out[2];
        }
        benchmark::DoNotOptimize(sum);
    }
}

void PeerSlerp(benchmark::State& state, const std::vector<float>& times)
{
    const Data& d = Quaternion();
    for (auto _ : state)
    {
        float sum = 0;
        for (float t : times)
        {
            size_t k;
            float u = 0;
            const std::array<float, 4>& a = d.values[0];
            // Just a starting value: both branches below overwrite it.
            VeQuat out(a[1], a[2], a[3], a[0]);
            if (PeerInterval(d, t, k, u))
            {
                const std::array<float, 4>& p = d.values[k];
                const std::array<float, 4>& q = d.values[k + 1];
                out.Slerp(u, VeQuat(p[1], p[2], p[3], p[0]), VeQuat(q[1], q[2], q[3], q[0]));
            }
            else
            {
                const std::array<float, 4>& p = d.values[k];
                out = VeQuat(p[1], p[2], p[3], p[0]);
            }
            sum += out.W() + out.X() + out.Y() + out.Z();
        }
        benchmark::DoNotOptimize(sum);
    }
}

void CurveLinearVelko(benchmark::State& s) { Velko(s, Vector3(), Vector3().sweep); }
void CurveLinearPeer(benchmark::State& s) { PeerLinear(s, Vector3().sweep); }
void CurveSlerpVelko(benchmark::State& s) { Velko(s, Quaternion(), Quaternion().sweep); }
void CurveSlerpPeer(benchmark::State& s) { PeerSlerp(s, Quaternion().sweep); }
void CurveLinearRandomVelko(benchmark::State& s) { Velko(s, Vector3(), Vector3().random); }
void CurveLinearRandomPeer(benchmark::State& s) { PeerLinear(s, Vector3().random); }
void CurveSlerpRandomVelko(benchmark::State& s) { Velko(s, Quaternion(), Quaternion().random); }
void CurveSlerpRandomPeer(benchmark::State& s) { PeerSlerp(s, Quaternion().random); }

} // namespace

// An iteration is a million calls, so a reading of 1 ms equals 1 ns per call.
BENCHMARK(CurveLinearVelko)->Name("CurveLinear/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(CurveLinearPeer)->Name("CurveLinear/Peer")->Unit(benchmark::kMillisecond);
BENCHMARK(CurveSlerpVelko)->Name("CurveSlerp/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(CurveSlerpPeer)->Name("CurveSlerp/Peer")->Unit(benchmark::kMillisecond);
BENCHMARK(CurveLinearRandomVelko)->Name("CurveLinearRandom/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(CurveLinearRandomPeer)->Name("CurveLinearRandom/Peer")->Unit(benchmark::kMillisecond);
BENCHMARK(CurveSlerpRandomVelko)->Name("CurveSlerpRandom/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(CurveSlerpRandomPeer)->Name("CurveSlerpRandom/Peer")->Unit(benchmark::kMillisecond);
