// The fly-path controller and the camera's Lua binding.
//
// FlypathUpdate: 10^6 updates at steadily increasing times of a controller
// with a 1,000-key VECTOR3 position curve, a 1,000-key QUATERNION SLERP
// orientation curve and seven short FLOAT/BOOL curves. The peer evaluates
// the same nine curves with VeKeyframeCurve::GetValue and sets the same
// camera through SetPosition, SetOrientation, SetFrustum and the
// depth-of-field setters itself.
//
// CameraSetPosition: camera:SetPosition(p) from a Lua loop, 1,000 calls per
// run, through the objects package against a plain lua_CFunction that checks
// the same two user values and calls the same VeCamera::SetPosition.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <new>

#include "foundation/VeToluaSupport.h"
#include "lua.hpp"
#include "scene/VeCamera.h"
#include "scene/VeFlypathCameraController.h"
#include "scene/VeKeyframeCurve.h"
#include "tolua/VeMath.h"
#include "tolua/VeObjects.h"

namespace
{

// One run covers the whole path once, from time 0 to just short of kLength.
const int kUpdates = 1000000;
const int kKeys = 1000;
const double kLength = 100.0;

typedef VeCountedPtr<VeAnimationCurve> CurvePtr;

// The nine curves sit in the order the controller's constructor takes them. The peer's reads give
// their roles: 0 position, 1 orientation, 2 field of view, 3 near, 4 far, 5 depth of field on or
// off, 6 focal length, 7 focus distance, 8 f-stop. Changing an index here means changing both
// benchmarks.
struct Flypath
{
    CurvePtr curves[9];

    Flypath()
    {
        VeKeyframeCurve* position = new VeKeyframeCurve(VeAnimationCurve::VECTOR3);
        VeKeyframeCurve* orientation = new VeKeyframeCurve(VeAnimationCurve::QUATERNION, VeKeyframeCurve::SLERP);
        for (int i = 0; i < kKeys; ++i)
        {
            // Dividing by kKeys - 1 puts the last key exactly at the end: i = 999 gives 100.
            // Dividing by kKeys would stop at 99.9 and leave the last updates beyond the keys.
            const float t = (float)(kLength * i / (kKeys - 1));
            const float p[3] = {std::sin(t), 0.1f * t, std::cos(t)};
            position->AddKey(t, p);
            // The angle grows by 0.01 per key, so neighbouring keys stay close together. Slerp
            // expects unit quaternions, hence the normalising.
            VeQuat q(VeVector3(0, 1, 0), 0.01f * (float)i);
            q.Normalize();
            orientation->AddKey(t, &q);
        }
        curves[0] = CurvePtr(position);
        curves[1] = CurvePtr(orientation);
        // Row c - 2 holds the start and end value of curve c. The {0, 0} row belongs to the BOOL
        // curve and is not read; it keeps the later rows aligned, so that focal length (c = 6)
        // finds {50, 85} in row 4.
        const float floats[7][2] = {{60, 45}, {0.1f, 0.2f}, {1000, 500}, {0, 0}, {50, 85}, {10, 5}, {2.8f, 5.6f}};
        for (int c = 2; c < 9; ++c)
        {
            VeKeyframeCurve* curve = new VeKeyframeCurve(c == 5 ? VeAnimationCurve::BOOL : VeAnimationCurve::FLOAT);
            for (int k = 0; k < 2; ++k)
            {
                const float t = (float)(k * kLength);
                if (c == 5)
                {
                    // A BOOL key is passed as one byte: 0 at time 0 and 1 at time 100. The peer
                    // reads it back into a uint8_t as well.
                    const uint8_t on = (uint8_t)k;
                    curve->AddKey(t, &on);
                }
                else
                    curve->AddKey(t, &floats[c - 2][k]);
            }
            curves[c] = CurvePtr(curve);
        }
    }
};

// Built on the first call, which both benchmarks make before their timed loop, and then shared, so
// that they evaluate identical curves.
const Flypath& GetFlypath()
{
    static const Flypath flypath;
    return flypath;
}

// The time of update i: steadily increasing over the whole fly-path.
inline double TimeOf(int i)
{
    // Update 0 is at time 0 and update 999,999 at 99.9999, so kLength itself is not reached. Each
    // new benchmark iteration jumps back to 0.
    return kLength * (double)i / (double)kUpdates;
}

void FlypathUpdateVelko(benchmark::State& state)
{
    const Flypath& f = GetFlypath();
    // Declared before the controller, so it is destroyed after the controller that was given its
    // address.
    VeCamera camera;
    VeFlypathCameraController controller(f.curves[0], f.curves[1], f.curves[2], f.curves[3], f.curves[4],
                                         f.curves[5], f.curves[6], f.curves[7], f.curves[8], false);
    controller.SetCamera(&camera);
    for (auto _ : state)
    {
        for (int i = 0; i < kUpdates; ++i)
            controller.Update(TimeOf(i));
        benchmark::DoNotOptimize(&camera);
    }
    // The focal length runs from 50 to 85. Interpolated linearly, the last update gives about
    // 84.99997, well inside the tolerance, while a camera that was never updated fails unless it
    // already stood near 85.
    state.counters["done"] = std::fabs(camera.GetFocalLength() - 85.0f) < 0.1f;
    state.SetItemsProcessed(state.iterations() * kUpdates);
}

void FlypathUpdatePeer(benchmark::State& state)
{
    const Flypath& f = GetFlypath();
    VeCamera camera;
    for (auto _ : state)
    {
        for (int i = 0; i < kUpdates; ++i)
        {
            const float t = (float)TimeOf(i);
            float p[3];
            VeQuat q;
            float fov, nearDistance, farDistance, focal, focus, fStop;
            uint8_t dof;
            f.curves[0]->GetValue(t, p);
            f.curves[1]->GetValue(t, &q);
            f.curves[2]->GetValue(t, &fov);
            f.curves[3]->GetValue(t, &nearDistance);
            f.curves[4]->GetValue(t, &farDistance);
            f.curves[5]->GetValue(t, &dof);
            f.curves[6]->GetValue(t, &focal);
            f.curves[7]->GetValue(t, &focus);
            f.curves[8]->GetValue(t, &fStop);
            camera.SetPosition(VePoint3(p[0], p[1], p[2]));
            camera.SetOrientation(q);
            // No curve supplies the aspect ratio, so the camera's current one is passed back
            // unchanged.
            camera.SetFrustum(fov, camera.GetAspectRatio(), nearDistance, farDistance);
            camera.SetDOFEnabled(dof != 0);
            camera.SetFocalLength(focal);
            camera.SetFocusDistance(focus);
            camera.SetFStop(fStop);
        }
        benchmark::DoNotOptimize(&camera);
    }
    state.counters["done"] = std::fabs(camera.GetFocalLength() - 85.0f) < 0.1f;
    state.SetItemsProcessed(state.iterations() * kUpdates);
}

// ------------------------------------------------------------- Lua binding

const int kCalls = 1000;

// The plain peer: the two user values checked by their metatables, the
// camera's own SetPosition.
int PlainSetPosition(lua_State* L)
{
    // The camera's userdata holds a pointer, hence the double indirection, while the point's holds
    // the value itself. luaL_checkudata raises a Lua error on a wrong type and does not return, so
    // neither result needs a null check.
    VeCamera* camera = *static_cast<VeCamera**>(luaL_checkudata(L, 1, "PlainCamera"));
    const VePoint3* p = static_cast<const VePoint3*>(luaL_checkudata(L, 2, "PlainPoint"));
    camera->SetPosition(*p);
    return 0;
}

// The outer chunk takes the camera and the point as arguments and keeps them as upvalues of the
// returned function, so the timed loop does no global lookups.
const char kLoop[] = "local camera, p = ...\n"
                     "return function(n) for i = 1, n do camera:SetPosition(p) end return n end";

// Returns a state with the loop function on top of its stack. The caller closes it and must keep
// the camera alive until then, since Lua is given its address and not a copy.
lua_State* MakeState(bool bound, VeCamera* camera)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_loadstring(L, kLoop);
    if (bound)
    {
        tolua_VeMath_open(L);
        tolua_VeObjects_open(L);
        // Empties the stack, including the chunk loaded above, which is why it is loaded again.
        // The call at the end needs the chunk, the camera and the point in exactly this order.
        lua_settop(L, 0);
        luaL_loadstring(L, kLoop);
        tolua_pushusertype(L, camera, "VeCamera");
        lua_getglobal(L, "VePoint3");
        lua_pushnumber(L, 1);
        lua_pushnumber(L, 2);
        lua_pushnumber(L, 3);
        lua_call(L, 3, 1);
    }
    else
    {
        luaL_newmetatable(L, "PlainCamera");
        lua_newtable(L);
        lua_pushcfunction(L, PlainSetPosition);
        // Stores the function in the new table; the next call then makes that table the
        // metatable's __index, which is how camera:SetPosition finds it.
        lua_setfield(L, -2, "SetPosition");
        lua_setfield(L, -2, "__index");
        lua_pop(L, 1);
        luaL_newmetatable(L, "PlainPoint");
        lua_pop(L, 1);
        *static_cast<VeCamera**>(lua_newuserdata(L, sizeof(VeCamera*))) = camera;
        luaL_getmetatable(L, "PlainCamera");
        lua_setmetatable(L, -2);
        // Lua owns this memory, so the point is constructed in place. The metatable has no __gc,
        // so no destructor runs when it is collected.
        new (lua_newuserdata(L, sizeof(VePoint3))) VePoint3(1, 2, 3);
        luaL_getmetatable(L, "PlainPoint");
        lua_setmetatable(L, -2);
    }
    lua_call(L, 2, 1);
    return L;
}

void CameraSetPosition(benchmark::State& state, bool bound)
{
    VeCamera camera;
    lua_State* L = MakeState(bound, &camera);
    for (auto _ : state)
    {
        // lua_call consumes the function, so a copy is called and the original stays on top for
        // the next iteration. Popping the result keeps the stack level constant.
        lua_pushvalue(L, -1);
        lua_pushinteger(L, kCalls);
        lua_call(L, 1, 1);
        lua_pop(L, 1);
    }
    state.counters["done"] = camera.GetPosition() == VePoint3(1, 2, 3);
    // The rate is calls per second, and inverting it gives seconds per call: 1,000 calls in 50
    // microseconds come out as 50 nanoseconds.
    state.counters["ns_per_call"] =
        benchmark::Counter((double)state.iterations() * kCalls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * kCalls);
    lua_close(L);
}

} // namespace

BENCHMARK(FlypathUpdateVelko)->Name("FlypathUpdate/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(FlypathUpdatePeer)->Name("FlypathUpdate/Peer")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CameraSetPosition, velko, true)->Name("CameraSetPosition/Velko")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CameraSetPosition, peer, false)->Name("CameraSetPosition/Peer")->Unit(benchmark::kMicrosecond);
