// Camera app-updates and draw tracking.
//
// CameraAppUpdate: 10^6 updates of a "ViewProjMatrix" handler without a
// camera name into a 64-byte buffer, then 10^6 of a "ViewMatrixInverse"
// handler. The peer asks the camera manager for the active camera and copies
// its view-projection matrix with memcpy, then the rigid inverse of its view
// matrix.
//
// DrawTracking: 100 named objects made current in turn, 100 times, with
// tracking on, the five counters moving between objects. The peer books the
// same differences of the same counters into a std::unordered_map keyed by
// the names. The records stay from one run to the next on both sides; the
// manager's end of tracking (its report) is not part of the work.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "graphics/VeRenderManager.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"
#include "scene/VeObject.h"
#include "scene/VeObjectManager.h"

namespace
{

// Each timed iteration runs two loops of this length, one per handler, so it counts as 2 *
// 1,000,000 = 2,000,000 items.
const int kUpdates = 1000000;
const int kObjects = 100;
const int kRounds = 100;

// ---------------------------------------------------------------- cameras

VeCamera* ActiveCamera()
{
    VeCameraManager& cameras = VeCameraManager::GetRef();
    // The camera is built only while none is active. Later calls get the same one back, so both
    // camera benchmarks read the same matrices, whichever of them runs first.
    if (!cameras.GetActiveCamera())
    {
        VeCamera* camera = cameras.CreateCamera("Main");
        camera->SetPosition(VePoint3(3, -2, 7));
        camera->SetLookAt(VePoint3(0, 1, 0), VeVector3(0, 1, 0));
        camera->SetFrustum(70, 16.0f / 9.0f, 0.5f, 2000);
        cameras.SetActiveCamera(camera);
    }
    return cameras.GetActiveCamera();
}

void CameraAppUpdateVelko(benchmark::State& state)
{
    // Called for its side effect: the handlers below are created without a camera name and need an
    // active camera to read when they run.
    ActiveCamera();
    VeCameraManager& cameras = VeCameraManager::GetRef();
    VeUpdateHandlerPtr viewProj = cameras.CreateUpdateHandler("ViewProjMatrix", VeEffectParameter::MATRIX, 1, nullptr);
    VeUpdateHandlerPtr viewInverse =
        cameras.CreateUpdateHandler("ViewMatrixInverse", VeEffectParameter::MATRIX, 1, nullptr);
    // 16 floats of 4 bytes make the 64 bytes given to Update and compared at the end. Both loops
    // write here, so after an iteration the buffer holds the inverse view matrix from the second
    // loop.
    alignas(16) float buffer[16];
    bool ok = viewProj.IsValid() && viewInverse.IsValid();
    if (!ok)
    {
        state.SkipWithError("no camera handler");
        return;
    }
    // As a parameter calls its handler.
    VeUpdateHandler* const first = viewProj.get();
    // The raw pointers are borrowed. viewProj and viewInverse stay in scope until the function
    // returns and must outlive the timed loop.
    VeUpdateHandler* const second = viewInverse.get();
    for (auto _ : state)
    {
        for (int i = 0; i < kUpdates; ++i)
        {
            // The &= makes a failure stick: one false result among the updates leaves ok false to
            // the end and turns the "done" counter to 0.
            ok &= first->Update(buffer, sizeof(buffer));
            benchmark::DoNotOptimize(buffer);
        }
        for (int i = 0; i < kUpdates; ++i)
        {
            ok &= second->Update(buffer, sizeof(buffer));
            benchmark::DoNotOptimize(buffer);
        }
    }
    // Computed afresh from the camera with the same RigidInverse call the peer uses. The
    // comparison is bit for bit, so a handler that reached equal values by other arithmetic, with
    // a last-bit difference or -0 for 0, would fail it.
    VeMatrix4 expected = ActiveCamera()->GetViewMatrix().RigidInverse();
    state.counters["done"] = ok && memcmp(buffer, &expected, sizeof(buffer)) == 0;
    state.SetItemsProcessed(state.iterations() * 2 * kUpdates);
}

void CameraAppUpdatePeer(benchmark::State& state)
{
    ActiveCamera();
    VeCameraManager& cameras = VeCameraManager::GetRef();
    alignas(16) float buffer[16];
    for (auto _ : state)
    {
        for (int i = 0; i < kUpdates; ++i)
        {
            // The camera is looked up again for every update, not once before the loop, so the
            // lookup is part of the measured cost.
            memcpy(buffer, &cameras.GetActiveCamera()->GetViewProjectionMatrix(), sizeof(buffer));
            benchmark::DoNotOptimize(buffer);
        }
        for (int i = 0; i < kUpdates; ++i)
        {
            // The inverse is computed anew for each update and kept in a local, which gives memcpy
            // an address to copy from.
            const VeMatrix4 inverse = cameras.GetActiveCamera()->GetViewMatrix().RigidInverse();
            memcpy(buffer, &inverse, sizeof(buffer));
            benchmark::DoNotOptimize(buffer);
        }
    }
    VeMatrix4 expected = ActiveCamera()->GetViewMatrix().RigidInverse();
    state.counters["done"] = memcmp(buffer, &expected, sizeof(buffer)) == 0;
    state.SetItemsProcessed(state.iterations() * 2 * kUpdates);
}

// ----------------------------------------------------------- draw tracking

// A render manager without a device: its frame statistics are all that is
// read.
class StatsOnlyRenderManager : public VeRenderManager
{
public:
    static VeFrameStats* Install()
    {
        // A manager that already exists is kept, so both tracking benchmarks can call this in
        // either order and count in the same statistics.
        if (!VeRenderManager::GetExistingPtr())
            SetInstance(new StatsOnlyRenderManager());
        return VeRenderManager::GetExistingPtr()->GetFrameStats();
    }
};

// The least that makes a concrete object. The drawing overrides do nothing because the benchmark
// moves the counters itself through Drawn; only the object's name matters to the tracking.
class NamedObject : public VeObject
{
public:
    explicit NamedObject(const VeString& name) : VeObject(name) {}
    bool Draw(uint32_t, const VeString*) override { return false; }
    bool Draw(const VeString&) override { return false; }
    bool Draw() override { return false; }
    bool DrawIndexedTessellated(const VeString&, float) override { return false; }
    bool HasMatchingTechnique(uint32_t, const VeString*) override { return false; }
    VeObjectType GetObjectType() override { return VE_OBJECT_ANIMATED_MODEL; }
    bool UpdateObject(double) override { return true; }
    void OnEffectReload(VeEffectPtr, VeEffectPtr) override {}
};

// Pads to two digits: 7 gives "Object07" and 99 gives "Object99". The same function builds the key
// for the record lookup, so names and lookups cannot drift apart.
VeString ObjectName(int i)
{
    VeString name;
    name.Format("Object%02d", i);
    return name;
}

// What one object's draw moves.
inline void Drawn(VeFrameStats* stats, int i)
{
    stats->IncrementValue(VE_STAT_DRAWINDEXED_CALLS, 1);
    // The amount depends on the object: object 0 adds 12 triangles and object 99 adds 111, so one
    // round of 100 objects adds 6,150.
    stats->IncrementValue(VE_STAT_TRIANGLE_COUNT, 12 + i);
}

// The order matters to the peer: entry k fills total k of a record, and its final check reads
// total 0 as the indexed draw calls.
const VeFrameStat kStats[5] = {VE_STAT_DRAWINDEXED_CALLS, VE_STAT_DRAWNONINDEXED_CALLS, VE_STAT_POINT_COUNT,
                               VE_STAT_LINE_COUNT, VE_STAT_TRIANGLE_COUNT};

void DrawTrackingVelko(benchmark::State& state)
{
    VeFrameStats* stats = StatsOnlyRenderManager::Install();
    // The manager is handed raw pointers to these objects, so the vector must keep them alive for
    // as long as one may be current.
    std::vector<std::unique_ptr<NamedObject>> objects;
    for (int i = 0; i < kObjects; ++i)
        objects.emplace_back(new NamedObject(ObjectName(i)));
    VeObjectManager* manager = VeObjectManager::GetPtr();
    for (auto _ : state)
    {
        manager->StartDrawTracking();
        for (int round = 0; round < kRounds; ++round)
            for (int i = 0; i < kObjects; ++i)
            {
                manager->SetCurrentObject(objects[i].get());
                Drawn(stats, i);
            }
        // Ends the turn of the last object. Its final draw comes after the loop's last
        // SetCurrentObject, and the check below expects that draw to be counted as well.
        manager->SetCurrentObject(nullptr);
    }
    // A reference into the manager's own records, so it has to be read before ShutDown below.
    const VeObjectManager::DrawRecord& last =
        manager->GetDrawRecords().Find(ObjectName(kObjects - 1)).Get()->value;
    // One indexed draw per round adds up over the iterations: after 3 iterations Object99 must
    // stand at 3 * 100 = 300.
    state.counters["done"] =
        last.totals[VeObjectManager::DrawRecord::DRAW_INDEXED] == (uint32_t)(state.iterations() * kRounds);
    state.SetItemsProcessed(state.iterations() * kRounds * kObjects);
    // The objects go while the manager still exists, and the manager after them. The library may
    // call this function several times with different iteration counts, and the check counts only
    // the draws of the current call.
    objects.clear();
    VeObjectManager::ShutDown();
}

void DrawTrackingPeer(benchmark::State& state)
{
    VeFrameStats* stats = StatsOnlyRenderManager::Install();
    std::vector<std::string> names;
    for (int i = 0; i < kObjects; ++i)
        names.push_back(ObjectName(i).GetText());
    // Slots 0 to 4 hold the totals, slots 5 to 9 the counter values read when the object's present
    // turn began.
    std::unordered_map<std::string, std::array<uint32_t, 10>> records;
    for (auto _ : state)
    {
        std::array<uint32_t, 10>* current = nullptr;
        for (int round = 0; round < kRounds; ++round)
            for (int i = 0; i < kObjects; ++i)
            {
                // Closes the previous object's turn before the next begins; the first step has
                // none to close. If the triangle counter stood at 1000 at the start of object 5's
                // turn, it now reads 1017 and 17 is added.
                if (current)
                    for (int k = 0; k < 5; ++k)
                        (*current)[k] += (uint32_t)stats->GetValue(kStats[k]) - (*current)[5 + k];
                // emplace inserts a zeroed record only for a new name and otherwise returns the
                // existing one, so totals survive the rounds. The pointer stays valid while the
                // map grows, because rehashing does not move the elements of an unordered_map.
                current = &records.emplace(names[i], std::array<uint32_t, 10>{}).first->second;
                for (int k = 0; k < 5; ++k)
                    (*current)[5 + k] = (uint32_t)stats->GetValue(kStats[k]);
                Drawn(stats, i);
            }
        // The last object has no successor to close its turn, so its difference is added here.
        // current is set by now, since both loop counts are above zero.
        for (int k = 0; k < 5; ++k)
            (*current)[k] += (uint32_t)stats->GetValue(kStats[k]) - (*current)[5 + k];
    }
    state.counters["done"] = records[names[kObjects - 1]][0] == (uint32_t)(state.iterations() * kRounds);
    state.SetItemsProcessed(state.iterations() * kRounds * kObjects);
}

} // namespace

BENCHMARK(CameraAppUpdateVelko)->Name("CameraAppUpdate/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(CameraAppUpdatePeer)->Name("CameraAppUpdate/Peer")->Unit(benchmark::kMillisecond);
BENCHMARK(DrawTrackingVelko)->Name("DrawTracking/Velko")->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawTrackingPeer)->Name("DrawTracking/Peer")->Unit(benchmark::kMicrosecond);
