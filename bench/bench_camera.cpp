// Camera orientation: 10^6 SetOrientation (quaternion) calls on a camera with
// a perspective frustum, each rebuilding the view matrix, the view-projection
// matrix and the frustum. The peer computes the same three results directly
// with Imath: the view matrix from the quaternion and the position, its
// product with the projection, and the six planes extracted and normalised by
// hand. Imath uses row vectors, so its matrices hold the transposes.
#include <benchmark/benchmark.h>
#include <Imath/ImathMatrix.h>
#include <Imath/ImathQuat.h>
#include <Imath/ImathVec.h>

#include <cmath>
#include <random>
#include <vector>

#include "foundation/VeQuat.h"
#include "scene/VeCamera.h"

namespace
{

const int kCalls = 1000000;
const size_t kQuats = 1024;

struct Data
{
    std::vector<VeQuat> quats;
    std::vector<Imath::Quatf> imathQuats;
    VePoint3 position;
    Imath::M44f projection;  // the camera's, transposed

    Data() : position(3, -2, 7)
    {
        std::mt19937 rng(38);
        std::uniform_real_distribution<float> u(-1, 1);
        for (size_t i = 0; i < kQuats; ++i)
        {
            VeQuat q(u(rng), u(rng), u(rng), u(rng));
            q.Normalize();
            quats.push_back(q);
            imathQuats.push_back(Imath::Quatf(q.W(), q.X(), q.Y(), q.Z()));
        }
        VeCamera camera;
        Prepare(camera);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                projection[c][r] = camera.GetProjectionMatrix().Get(r, c);
    }

    void Prepare(VeCamera& camera) const
    {
        camera.SetPosition(position);
        camera.SetFrustum(70, 16.0f / 9.0f, 0.5f, 2000);
    }
};

const Data& GetData()
{
    static const Data data;
    return data;
}

struct Plane
{
    float a, b, c, d;  // a x + b y + c z + d = 0, normal pointing out
};

struct PeerResult
{
    Imath::M44f view, viewProjection;
    Plane planes[6];
};

inline Plane Normalised(float a, float b, float c, float d)
{
    const float r = 1.0f / std::sqrt(a * a + b * b + c * c);
    return Plane{a * r, b * r, c * r, d * r};
}

// Row-vector view matrix: rotation, then the rotated position taken off.
inline void PeerOrient(const Imath::Quatf& q, const Imath::V3f& position, const Imath::M44f& projection,
                       PeerResult& out)
{
    out.view = q.toMatrix44();
    Imath::V3f t;
    out.view.multDirMatrix(position, t);
    out.view[3][0] = -t.x;
    out.view[3][1] = -t.y;
    out.view[3][2] = -t.z;
    out.viewProjection = out.view * projection;
    const Imath::M44f& m = out.viewProjection;
    // Columns of the transposed product are rows of the clip transform;
    // clip z runs from 0 to w.
    const float x[4] = {m[0][0], m[1][0], m[2][0], m[3][0]};
    const float y[4] = {m[0][1], m[1][1], m[2][1], m[3][1]};
    const float z[4] = {m[0][2], m[1][2], m[2][2], m[3][2]};
    const float w[4] = {m[0][3], m[1][3], m[2][3], m[3][3]};
    out.planes[0] = Normalised(-(x[0] + w[0]), -(x[1] + w[1]), -(x[2] + w[2]), -(x[3] + w[3]));
    out.planes[1] = Normalised(x[0] - w[0], x[1] - w[1], x[2] - w[2], x[3] - w[3]);
    out.planes[2] = Normalised(y[0] - w[0], y[1] - w[1], y[2] - w[2], y[3] - w[3]);
    out.planes[3] = Normalised(-(y[0] + w[0]), -(y[1] + w[1]), -(y[2] + w[2]), -(y[3] + w[3]));
    out.planes[4] = Normalised(-z[0], -z[1], -z[2], -z[3]);
    out.planes[5] = Normalised(z[0] - w[0], z[1] - w[1], z[2] - w[2], z[3] - w[3]);
}

bool Close(float a, float b)
{
    return std::fabs(a - b) <= 1e-4f * std::fmax(1.0f, std::fabs(b));
}

// Both sides agree on one orientation: view, view-projection and planes.
bool ResultsAgree()
{
    const Data& data = GetData();
    VeCamera camera;
    data.Prepare(camera);
    camera.SetOrientation(data.quats[5]);
    PeerResult peer;
    PeerOrient(data.imathQuats[5], Imath::V3f(data.position.x, data.position.y, data.position.z), data.projection,
               peer);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!Close(camera.GetViewMatrix().Get(r, c), peer.view[c][r]) ||
                !Close(camera.GetViewProjectionMatrix().Get(r, c), peer.viewProjection[c][r]))
                return false;
    for (int i = 0; i < 6; ++i)
    {
        const VePlane& p = camera.GetFrustum().GetPlane(i);
        const Plane& q = peer.planes[i];
        if (!Close(p.GetNormal().x, q.a) || !Close(p.GetNormal().y, q.b) || !Close(p.GetNormal().z, q.c) ||
            !Close(-p.GetConstant(), q.d))
            return false;
    }
    return true;
}

void CameraOrientVelko(benchmark::State& state)
{
    if (!ResultsAgree())
    {
        state.SkipWithError("the camera and the peer disagree");
        return;
    }
    const Data& data = GetData();
    VeCamera camera;
    data.Prepare(camera);
    for (auto _ : state)
    {
        for (int i = 0; i < kCalls; ++i)
        {
            camera.SetOrientation(data.quats[i & (kQuats - 1)]);
            benchmark::DoNotOptimize(&camera);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void CameraOrientPeer(benchmark::State& state)
{
    const Data& data = GetData();
    const Imath::V3f position(data.position.x, data.position.y, data.position.z);
    PeerResult result;
    for (auto _ : state)
    {
        for (int i = 0; i < kCalls; ++i)
        {
            PeerOrient(data.imathQuats[i & (kQuats - 1)], position, data.projection, result);
            benchmark::DoNotOptimize(&result);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

} // namespace

BENCHMARK(CameraOrientVelko)->Name("CameraOrient/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(CameraOrientPeer)->Name("CameraOrient/Peer")->Unit(benchmark::kMillisecond);
