// Matrix, quaternion and culling throughput. Each Velko benchmark has an Imath
// peer doing the same work on the same data (Imath uses row vectors, so its
// matrices hold the transposes). Culling has no peer and reports time per 1M tests.
#include <benchmark/benchmark.h>
#include <Imath/ImathMatrix.h>
#include <Imath/ImathQuat.h>
#include <Imath/ImathVec.h>
#include <random>
#include <vector>
#include "foundation/VeMatrix4.h"
#include "foundation/VeQuat.h"
#include "foundation/VeFrustum.h"
#include "foundation/VeBoundingVolume.h"

namespace {
const size_t kBatch = 256;
// 1,048,576, so the "1M" passes do slightly more than a million operations.
const size_t kMillion = 1 << 20;

// One generator with a fixed seed feeds every data set. The sets are built on first use, so the
// values in each depend on which benchmarks run and in what order. The order in which a call's
// arguments are drawn is also up to the compiler.
std::mt19937& Rng() {
    static std::mt19937 rng(1234);
    return rng;
}
float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(Rng()); }

// Normalizing four independent components gives unit quaternions, though not evenly spread over
// all rotations.
VeQuat RandomQuat() {
    VeQuat q(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
    q.Normalize();
    return q;
}

// Affine: rotation, uneven scale, translation.
VeMatrix4 RandomAffine() {
    VeMatrix4 m;
    // Scale factors stay between 0.5 and 2, so none is zero or negative and the matrix can be
    // inverted.
    m.MakeTransform(VeVector3(Uniform(-10, 10), Uniform(-10, 10), Uniform(-10, 10)), RandomQuat(),
                    VeVector3(Uniform(0.5f, 2), Uniform(0.5f, 2), Uniform(0.5f, 2)));
    return m;
}

// A perspective projection times an affine view: a full 4x4.
VeMatrix4 RandomProjective() {
    const float zn = 0.1f, zf = 1000.0f;
    // The last row makes w = -z, so the view looks down -z. Depth runs from 0 to 1: z = -zn gives
    // 0, and z = -zf gives zf / zf = 1 after the division by w.
    const VeMatrix4 proj(1.3f, 0, 0, 0, 0, 1.7f, 0, 0, 0, 0, zf / (zn - zf), zn * zf / (zn - zf), 0, 0, -1, 0);
    return proj * RandomAffine();
}

// Swapping the indices transposes the matrix: the translation in column 3, such as Get(0, 3),
// lands in row 3 as r[3][0], where Imath expects it.
Imath::M44f ToImath(const VeMatrix4& m) {
    Imath::M44f r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r[i][j] = m.Get(j, i);
    return r;
}

// Imath's constructor takes the scalar part first.
Imath::Quatf ToImath(const VeQuat& q) { return Imath::Quatf(q.W(), q.X(), q.Y(), q.Z()); }

// Inputs and outputs for both libraries. Each Imath input is converted from the Velko one at the
// same index, so a pair of benchmarks works on equal values. Outputs get their full size here, so
// the timed loops only assign and never allocate.
struct MatrixData {
    std::vector<VeMatrix4> a, b, out;
    std::vector<Imath::M44f> ia, ib, iout;
    explicit MatrixData(VeMatrix4 (*make)()) {
        for (size_t i = 0; i < kBatch; ++i) {
            a.push_back(make());
            b.push_back(make());
            ia.push_back(ToImath(a.back()));
            ib.push_back(ToImath(b.back()));
        }
        out.resize(kBatch);
        iout.resize(kBatch);
    }
};

// The static is built on the first call, which the benchmarks make before their timed loop, and is
// then shared by the Velko and Peer runs.
MatrixData& Affine() { static MatrixData d(RandomAffine); return d; }
MatrixData& Projective() { static MatrixData d(RandomProjective); return d; }

void MatrixMultiplyVelko(benchmark::State& state) {
    MatrixData& d = Affine();
    for (auto _ : state) {
        for (size_t i = 0; i < kBatch; ++i) d.out[i] = d.a[i] * d.b[i];
        // Letting the pointer escape and then clobbering memory makes the compiler treat the
        // results as read. Without the pair it could drop the stores or the whole loop.
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
void MatrixMultiplyPeer(benchmark::State& state) {
    MatrixData& d = Affine();
    for (auto _ : state) {
        // Row vectors: the same composition is b * a.
        for (size_t i = 0; i < kBatch; ++i) d.iout[i] = d.ib[i] * d.ia[i];
        benchmark::DoNotOptimize(d.iout.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// Takes the accessor rather than the data, so registering the benchmark builds nothing and the set
// is made when the benchmark first runs.
void MatrixInverseVelko(benchmark::State& state, MatrixData& (*data)()) {
    MatrixData& d = data();
    for (auto _ : state) {
        for (size_t i = 0; i < kBatch; ++i) d.out[i] = d.a[i].Inverse();
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
void MatrixInversePeer(benchmark::State& state, MatrixData& (*data)()) {
    MatrixData& d = data();
    for (auto _ : state) {
        // The inverse of a transpose is the transpose of the inverse, so both sides compute the
        // same result. A transposed affine matrix has 0, 0, 0, 1 as its last column, which is what
        // Imath tests for before taking its shorter affine path.
        for (size_t i = 0; i < kBatch; ++i) d.iout[i] = d.ia[i].inverse();
        benchmark::DoNotOptimize(d.iout.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

struct PointData {
    VeMatrix4 m = RandomAffine();
    // Initialized from m, so m must stay declared above it.
    Imath::M44f im = ToImath(m);
    std::vector<VePoint3> in, out;
    std::vector<VeVector4> in4, out4;
    std::vector<Imath::V3f> iin, iout;
    std::vector<Imath::V4f> iin4, iout4;
    PointData() {
        // The same points are stored four ways. The V3f array alone takes 12 MiB, so these
        // benchmarks measure memory traffic as well as arithmetic.
        for (size_t i = 0; i < kMillion; ++i) {
            in.emplace_back(Uniform(-100, 100), Uniform(-100, 100), Uniform(-100, 100));
            // w is 1 so that the translation applies in the 4D product too.
            in4.emplace_back(in.back().x, in.back().y, in.back().z, 1.0f);
            iin.emplace_back(in.back().x, in.back().y, in.back().z);
            iin4.emplace_back(in.back().x, in.back().y, in.back().z, 1.0f);
        }
        out.resize(kMillion); out4.resize(kMillion); iout.resize(kMillion); iout4.resize(kMillion);
    }
};
PointData& Points() { static PointData d; return d; }

void TransformPointsVelko(benchmark::State& state) {
    PointData& d = Points();
    for (auto _ : state) {
        for (size_t i = 0; i < kMillion; ++i) d.out[i] = d.m * d.in[i];
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMillion);
}
// Neither side divides by w: the peer is Imath's direction transform plus the
// translation row (its multVecMatrix would also divide by w).
void TransformPointsPeer(benchmark::State& state) {
    PointData& d = Points();
    // Read once outside the loop, as it is the same for every point.
    const Imath::V3f translation = d.im.translation();
    for (auto _ : state) {
        for (size_t i = 0; i < kMillion; ++i) {
            d.im.multDirMatrix(d.iin[i], d.iout[i]);
            d.iout[i] += translation;
        }
        benchmark::DoNotOptimize(d.iout.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMillion);
}
// The full 4x4 product with no division on either side.
void TransformVector4Velko(benchmark::State& state) {
    PointData& d = Points();
    for (auto _ : state) {
        for (size_t i = 0; i < kMillion; ++i) d.out4[i] = d.m * d.in4[i];
        benchmark::DoNotOptimize(d.out4.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMillion);
}
void TransformVector4Peer(benchmark::State& state) {
    PointData& d = Points();
    for (auto _ : state) {
        // The row vector goes on the left, matching the transposed matrix.
        for (size_t i = 0; i < kMillion; ++i) d.iout4[i] = d.iin4[i] * d.im;
        benchmark::DoNotOptimize(d.iout4.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMillion);
}

struct QuatData {
    std::vector<VeQuat> a, b, out;
    std::vector<Imath::Quatf> ia, ib, iout;
    std::vector<float> t;
    QuatData() {
        for (size_t i = 0; i < kBatch; ++i) {
            a.push_back(RandomQuat());
            b.push_back(RandomQuat());
            ia.push_back(ToImath(a.back()));
            ib.push_back(ToImath(b.back()));
            t.push_back(Uniform(0, 1));
        }
        out.resize(kBatch);
        iout.resize(kBatch);
    }
};
QuatData& Quats() { static QuatData d; return d; }

void QuatSlerpVelko(benchmark::State& state) {
    QuatData& d = Quats();
    for (auto _ : state) {
        // The interpolation factor comes first here and last in Imath's slerp.
        for (size_t i = 0; i < kBatch; ++i) d.out[i].Slerp(d.t[i], d.a[i], d.b[i]);
        benchmark::DoNotOptimize(d.out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
void QuatSlerpPeer(benchmark::State& state) {
    QuatData& d = Quats();
    for (auto _ : state) {
        for (size_t i = 0; i < kBatch; ++i) d.iout[i] = Imath::slerp(d.ia[i], d.ib[i], d.t[i]);
        benchmark::DoNotOptimize(d.iout.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// A camera frustum and 1M volumes scattered around it, so that the results mix
// inside, outside and straddling.
struct CullData {
    VeFrustum frustum;
    std::vector<VeBoundingSphere> spheres;
    std::vector<VeBoundingBox> boxes;
    CullData() {
        const float zn = 0.1f, zf = 500.0f;
        // The same projection form as in RandomProjective, with the far plane at 500.
        const VeMatrix4 proj(1.3f, 0, 0, 0, 0, 1.7f, 0, 0, 0, 0, zf / (zn - zf), zn * zf / (zn - zf), 0, 0, -1, 0);
        VeMatrix4 view;
        // A rotation only, 0.3 radians or about 17 degrees around y, so the camera stays at the
        // origin.
        view.MakeFromAxisAngle(VeVector3(0, 1, 0), 0.3f);
        // Column vectors: the view applies first, then the projection, whose 0 to 1 depth is
        // Direct3D's range.
        frustum.SetFromMatrixD3D(proj * view);
        for (size_t i = 0; i < kMillion; ++i) {
            // The camera looks roughly down -z, so most centres lie in front of it. Some fall
            // behind it (z up to 100) or past the far plane at 500.
            const VePoint3 c(Uniform(-400, 400), Uniform(-300, 300), Uniform(-600, 100));
            const float r = Uniform(0.5f, 20);
            spheres.emplace_back(c, r);
            // The box is lopsided on purpose of variety in extents: with r = 10 it measures 20 by
            // 15 by 30, and its centre is not c.
            boxes.emplace_back(VePoint3(c.x - r, c.y - r, c.z - r), VePoint3(c.x + r, c.y + 0.5f * r, c.z + 2 * r));
        }
    }
};
CullData& Culling() { static CullData d; return d; }

void FrustumCullSpheres(benchmark::State& state) {
    CullData& d = Culling();
    for (auto _ : state) {
        int counts[3] = {0, 0, 0};
        // The cull result is used directly as an index, so it must stay within 0 to 2. Counting
        // also keeps each result in use, so the tests are not optimized away.
        for (const VeBoundingSphere& s : d.spheres) ++counts[d.frustum.CullSphere(s)];
        benchmark::DoNotOptimize(counts);
    }
    // The rate flag multiplies by the iterations and divides by the elapsed time, and kInvert
    // turns that into seconds per test. A pass of 10.48576 ms over 1,048,576 spheres gives 10 ns.
    state.counters["seconds_per_test"] = benchmark::Counter(
        static_cast<double>(kMillion), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
void FrustumCullBoxes(benchmark::State& state) {
    CullData& d = Culling();
    for (auto _ : state) {
        int counts[3] = {0, 0, 0};
        // Indexed by the result as in FrustumCullSpheres, with the same 0 to 2 limit.
        for (const VeBoundingBox& b : d.boxes) ++counts[d.frustum.CullAxisAlignedBox(b)];
        benchmark::DoNotOptimize(counts);
    }
    state.counters["seconds_per_test"] = benchmark::Counter(
        static_cast<double>(kMillion), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
}  // namespace

BENCHMARK(MatrixMultiplyVelko)->Name("MatrixMultiply/Velko");
BENCHMARK(MatrixMultiplyPeer)->Name("MatrixMultiply/Peer");
// Affine is passed uncalled, as the accessor that the benchmark calls itself.
BENCHMARK_CAPTURE(MatrixInverseVelko, affine, Affine)->Name("MatrixInverse/Velko/affine");
BENCHMARK_CAPTURE(MatrixInversePeer, affine, Affine)->Name("MatrixInverse/Peer/affine");
// The formulas differ: Velko's Cramer's rule against Imath's Gauss-Jordan
// elimination with pivoting, which it takes for any matrix that is not affine.
BENCHMARK_CAPTURE(MatrixInverseVelko, projective, Projective)->Name("MatrixInverse/Velko/projective_cramer_vs_gauss_jordan");
BENCHMARK_CAPTURE(MatrixInversePeer, projective, Projective)->Name("MatrixInverse/Peer/projective_cramer_vs_gauss_jordan");
// One iteration covers all 1,048,576 points, hence milliseconds. The unit changes only the report,
// not the measurement.
BENCHMARK(TransformPointsVelko)->Name("TransformPoints/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(TransformPointsPeer)->Name("TransformPoints/Peer")->Unit(benchmark::kMillisecond);
BENCHMARK(TransformVector4Velko)->Name("TransformVector4/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(TransformVector4Peer)->Name("TransformVector4/Peer")->Unit(benchmark::kMillisecond);
// The formulas differ: Velko's acos and three sines against Imath's slerp,
// which takes the angle by atan2 of the difference and sum lengths and uses
// sin(x)/x, then normalises the result.
BENCHMARK(QuatSlerpVelko)->Name("QuatSlerp/Velko/acos_vs_atan2");
BENCHMARK(QuatSlerpPeer)->Name("QuatSlerp/Peer/acos_vs_atan2");
BENCHMARK(FrustumCullSpheres)->Name("FrustumCullSpheres")->Unit(benchmark::kMillisecond);
BENCHMARK(FrustumCullBoxes)->Name("FrustumCullBoxes")->Unit(benchmark::kMillisecond);
