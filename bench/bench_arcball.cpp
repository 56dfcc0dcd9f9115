// 10^5 updates of a focused arc-ball controller with the left mouse button
// held and a fresh mouse offset every frame (read through the window
// manager, whose cursor here is two numbers: the layer's cursor is not what
// is measured), against the same orbit camera written the
// ordinary way with Imath: pitch, yaw and radius kept as state, the rotation
// built from the two angles, the view from the rotation and the orbit
// position, the view-projection and its six frustum planes once per frame.
// Both take the same inputs and end with the same view and frustum (checked
// once before timing). The controller re-derives pitch and yaw from the view
// every frame and sets orientation and position apart, each of which rebuilds
// the camera's matrices and frustum.
#include <benchmark/benchmark.h>

#include <Imath/ImathMatrix.h>
#include <Imath/ImathVec.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "scene/VeArcBallCameraController.h"
#include "scene/VeCamera.h"
#include "tests/graphics/fake_window_manager.h"

namespace {

const int kUpdates = 100000;
const int kWidth = 640, kHeight = 480;
const float kDt = 0.016f;

// The cursor offsets from the window centre, in pixels, frame by frame.
std::vector<int> Offsets(int count, int phase)
{
    std::vector<int> out((size_t)count);
    for (int i = 0; i < count; ++i)
        out[(size_t)i] = (int)std::lround(40.0 * std::sin(0.01 * i + phase));
    return out;
}

// A window manager whose cursor is plain memory.
class CursorWindowManager : public TestWindowManager
{
public:
    static CursorWindowManager* Install()
    {
        VeWindowManager::ShutDown();
        CursorWindowManager* manager = new CursorWindowManager();
        SetInstance(manager);
        return manager;
    }
    void GetMousePositionRelative(float* x, float* y) override
    {
        *x = cursorX;
        *y = cursorY;
    }
    void SetMousePositionRelative(float x, float y) override
    {
        cursorX = x;
        cursorY = y;
    }
    void ShowMouse(bool) override {}
    float cursorX = 0.5f, cursorY = 0.5f;
};

struct Orbit
{
    CursorWindowManager* windows;
    VeCamera camera;
    VeArcBallCameraController controller;
    double time = 0;

    Orbit()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        windows = CursorWindowManager::Install();
        VeDisplaySettings settings;
        settings.windowWidth = kWidth;
        settings.windowHeight = kHeight;
        windows->CreateMainWindow(settings, false, false);
        camera.SetFrustum(60, (float)kWidth / kHeight, 0.5f, 500);
        controller.SetCamera(&camera);
        controller.SetLookAt(VePoint3(1, 2, 3));
        controller.SetRadius(4);
        controller.SetRadiusMin(1);
        controller.Focused();
        VeKeyEvent press(VeKeyEvent::KEY_MOUSE_LEFT, -1, 0);
        controller.KeyPressed(&press);
        controller.Update(time);
    }
    ~Orbit() { VeWindowManager::ShutDown(); }
    void Step(int dx, int dy)
    {
        windows->SetMousePositionRelative(0.5f + (float)dx / kWidth, 0.5f + (float)dy / kHeight);
        time += kDt;
        controller.Update(time);
    }
};

// The same orbit as plain state.
struct PeerOrbit
{
    float pitch = 0, yaw = 0, pitchVelocity = 0, yawVelocity = 0, zoomVelocity = 0, radius = 4;
    Imath::V3f lookAt{1, 2, 3};
    Imath::M44f projection, view, viewProjection;
    Imath::V4f planes[6];

    explicit PeerOrbit(const VeMatrix4& proj)
    {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                projection[r][c] = proj.Get(r, c);
    }
    void Step(int dx, int dy)
    {
        const float mx = std::min(std::max(0.5f + (float)dx / kWidth - 0.5f, -1.0f), 1.0f) * 100.0f;
        const float my = std::min(std::max(0.5f + (float)dy / kHeight - 0.5f, -1.0f), 1.0f) * 100.0f;
        yawVelocity += (mx - yawVelocity * 2.5f) * kDt;
        pitchVelocity += (my - pitchVelocity * 2.5f) * kDt;
        pitch = std::min(std::max(pitch - pitchVelocity * 120.0f * kDt, -89.9f), 89.9f);
        yaw -= yawVelocity * 120.0f * kDt;
        while (yaw >= 360.0f)
            yaw -= 360.0f;
        while (yaw <= -360.0f)
            yaw += 360.0f;
        yaw = std::min(std::max(yaw, -180.0f), 180.0f);
        float a = -2.0f - 0.75f * zoomVelocity;
        a = (zoomVelocity + a) * (zoomVelocity + a) > a ? a / 0.75f : a / 0.85f;
        zoomVelocity += a * kDt;
        radius = std::min(std::max(radius + 100.0f * zoomVelocity * kDt, 1.0f), 5.0f);

        const float p = pitch * 0.017453292f, y = yaw * 0.017453292f;
        const float sp = std::sin(p), cp = std::cos(p), sy = std::sin(y), cy = std::cos(y);
        const Imath::V3f right(cy, 0, -sy), up(sy * sp, cp, cy * sp), back(sy * cp, -sp, cy * cp);
        const Imath::V3f eye = lookAt + back * radius;
        view = Imath::M44f(right.x, right.y, right.z, -right.dot(eye), up.x, up.y, up.z, -up.dot(eye), back.x,
                           back.y, back.z, -back.dot(eye), 0, 0, 0, 1);
        viewProjection = projection * view;
        const Imath::M44f& m = viewProjection;
        const Imath::V4f r0(m[0][0], m[0][1], m[0][2], m[0][3]), r1(m[1][0], m[1][1], m[1][2], m[1][3]);
        const Imath::V4f r2(m[2][0], m[2][1], m[2][2], m[2][3]), r3(m[3][0], m[3][1], m[3][2], m[3][3]);
        Imath::V4f raw[6] = {r0 + r3, r3 - r0, r3 - r1, r1 + r3, r2, r3 - r2};
        for (int i = 0; i < 6; ++i)
        {
            // Outward normals, normalised with their constants.
            const Imath::V3f n = -Imath::V3f(raw[i].x, raw[i].y, raw[i].z);
            const float length = n.length();
            planes[i] = Imath::V4f(n.x / length, n.y / length, n.z / length, raw[i].w / length);
        }
    }
};

// Same view and frustum after the same frames.
bool SameResult(const Orbit& orbit, const PeerOrbit& peer)
{
    const VeMatrix4& view = orbit.camera.GetViewMatrix();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(view.Get(r, c) - peer.view[r][c]) > 1e-4f)
                return false;
    for (int i = 0; i < 6; ++i)
    {
        const VePlane& plane = orbit.camera.GetFrustum().GetPlane(i);
        const VeVector3& n = plane.GetNormal();
        const Imath::V4f& q = peer.planes[i];
        if (std::fabs(n.x - q.x) > 1e-4f || std::fabs(n.y - q.y) > 1e-4f || std::fabs(n.z - q.z) > 1e-4f ||
            std::fabs(plane.GetConstant() - q.w) > 1e-4f * std::max(1.0f, std::fabs(q.w)))
            return false;
    }
    return true;
}

void ArcBallUpdate_Velko(benchmark::State& state)
{
    const std::vector<int> dx = Offsets(kUpdates, 0), dy = Offsets(kUpdates, 1);
    {
        Orbit check;
        VeManualCameraController::MakePitchYawRotation(&check.camera, 0, 0);
        PeerOrbit peer(check.camera.GetProjectionMatrix());
        for (int i = 0; i < 100; ++i)
        {
            check.Step(dx[(size_t)i], dy[(size_t)i]);
            peer.Step(dx[(size_t)i], dy[(size_t)i]);
        }
        state.counters["done"] = SameResult(check, peer) ? 1 : 0;
    }
    Orbit orbit;
    for (auto _ : state)
        for (int i = 0; i < kUpdates; ++i)
            orbit.Step(dx[(size_t)i], dy[(size_t)i]);
    benchmark::DoNotOptimize(orbit.camera.GetViewMatrix().Get(0, 3));
}

void ArcBallUpdate_Peer(benchmark::State& state)
{
    const std::vector<int> dx = Offsets(kUpdates, 0), dy = Offsets(kUpdates, 1);
    VeCamera camera;
    camera.SetFrustum(60, (float)kWidth / kHeight, 0.5f, 500);
    PeerOrbit peer(camera.GetProjectionMatrix());
    for (auto _ : state)
        for (int i = 0; i < kUpdates; ++i)
            peer.Step(dx[(size_t)i], dy[(size_t)i]);
    benchmark::DoNotOptimize(peer.planes[5].w);
    state.counters["done"] = 1;
}

}  // namespace

BENCHMARK(ArcBallUpdate_Velko)->Name("ArcBallUpdate/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(ArcBallUpdate_Peer)->Name("ArcBallUpdate/Peer")->Unit(benchmark::kMillisecond);
