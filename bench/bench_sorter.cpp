// Face sorting on the layer's windowless device. SortSkinned: one sort of a
// 20,000-triangle mesh skinned to 30 bones with two influences per vertex,
// one chunk, the camera turning by one degree per call so that most calls
// re-sort, written into the mesh's dynamic index buffer. Velko runs the
// model's sorter; the peer does the same work the ordinary way: the skinned
// view-space depth of every vertex computed once, a face key as the smallest
// depth of its three vertices, std::sort of (key, face) pairs in decreasing
// order, and the indices gathered into a dynamic index buffer of the same
// size through the same discarding lock. Both give the same face order up
// to equal keys, checked once before timing ("done").
#include <benchmark/benchmark.h>

#include "bench_effect_util.h"
#include "fixtures/ObjectArchiveBuilder.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/VeGPUResourceManager.h"
#include "scene/VeCamera.h"
#include "scene/VeGeometrySorter.h"
#include "scene/VeModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

// GetWorld builds one random mesh, writes it as a model archive and loads it, while keeping a
// plain copy in Mesh, so that the model's sorter and the hand-written Peer work on the same data.
// Each benchmark turns a camera from the same starting angle and sorts once per iteration. Before
// its timed loop the Velko benchmark also runs both sorts for one view and compares them with
// SameOrder. The world is shared by the benchmarks and is taken down by an exit handler.
const uint32_t kFaces = 20000;
const uint32_t kVertices = 12000;
const uint32_t kBones = 30;

const char* const kSortedEffect =
    "Options <RuntimeSort = <SortStream = \"Skin\">>\n"
    "Stream Skin { float3 POSITION Position, float4 BLENDWEIGHT BlendWeights, ubyte4 BLENDINDICES BlendIndices }\n"
    "StreamMap Input { Skin }\n"
    "Technique Main { Pass P {\n"
    "  StreamMap = Input CullMode = NONE\n"
    "  VertexShader(HLSL) float4 main(float3 p : POSITION) : SV_Position { return float4(p, 1); } EndVertexShader\n"
    "  PixelShader(HLSL) float4 main() : SV_Target { return float4(1, 1, 1, 0.5); } EndPixelShader\n"
    "} }\n";

// The start value is fixed, so each run builds the same mesh and times stay comparable between
// runs.
struct Random
{
    uint32_t x = 12345;
    uint32_t Next()
    {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The low eight bits
        // are then dropped, as they repeat with short periods in a generator of this kind.
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    }
    // Both ends are reachable: 0 gives 0 and 0xFFFF gives exactly 1.
    float Unit() { return (Next() & 0xFFFF) / 65535.0f; }
};

// The mesh as both sides read it.
struct Mesh
{
    std::vector<float> positions;  // 3 a vertex
    std::vector<float> weights;    // 2 a vertex
    std::vector<uint8_t> bones;    // 2 a vertex
    std::vector<uint32_t> indices; // 3 a face
};

struct World
{
    std::string dir;
    Mesh mesh;
    std::unique_ptr<VeModel> model;
    VeArray<VeMatrix4> bones;
};

World* g_world = nullptr;

void RemoveDir()
{
    // The model is released while the effect manager still exists, and only then are the files
    // deleted.
    g_world->model.reset();
    VeEffectManager::ShutDown();
    std::string command = "rm -rf '" + g_world->dir + "'";
    if (system(command.c_str()) != 0)
        perror("rm");
}

World* GetWorld()
{
    // The first caller pays for the build; both benchmarks call this before their timed loops.
    if (g_world)
        return g_world;
    g_world = new World;
    StartDevice();
    VeGPUResourceManager::GetPtr();
    g_world->dir = StartEffectsWithDefault(nullptr);
    const std::string& dir = g_world->dir;
    // Registered only after dir is set, since the handler puts it into its delete command.
    atexit(RemoveDir);
    if (FILE* f = fopen((dir + "/sorted.vefx").c_str(), "wb"))
    {
        fputs(kSortedEffect, f);
        fclose(f);
    }

    Random random;
    Mesh& mesh = g_world->mesh;
    std::string vertexBytes;
    for (uint32_t v = 0; v < kVertices; ++v)
    {
        const float p[3] = {random.Unit() * 20 - 10, random.Unit() * 20 - 10, random.Unit() * 20 - 10};
        // The first weight lies between 0.25 and 0.75, and so does its complement, so both bones
        // have a real effect on each vertex.
        const float w0 = 0.25f + 0.5f * random.Unit();
        const float w[4] = {w0, 1 - w0, 0, 0};
        const uint8_t b[4] = {(uint8_t)(random.Next() % kBones), (uint8_t)(random.Next() % kBones), 0, 0};
        mesh.positions.insert(mesh.positions.end(), p, p + 3);
        mesh.weights.insert(mesh.weights.end(), w, w + 2);
        mesh.bones.insert(mesh.bones.end(), b, b + 2);
        // 12 + 16 + 4 = 32 bytes in the order of the Skin stream in the effect, and the stride
        // passed to VBItem. Mesh keeps only two weights and two bones a vertex, because the other
        // two are zero.
        vertexBytes.append(reinterpret_cast<const char*>(p), 12);
        vertexBytes.append(reinterpret_cast<const char*>(w), 16);
        vertexBytes.append(reinterpret_cast<const char*>(b), 4);
    }
    // The remainder keeps each index below kVertices. Corners are drawn independently, so faces
    // may share vertices.
    for (uint32_t i = 0; i < 3 * kFaces; ++i)
        mesh.indices.push_back(random.Next() % kVertices);
    velko_test::ObjectArchiveBuilder b;
    b.AddItem(velko_test::VBItem("Skin", 32, vertexBytes));
    b.AddItem(velko_test::IBItem("Tris", 4,
                                 std::string(reinterpret_cast<const char*>(mesh.indices.data()), 12 * kFaces)));
    velko_test::ChunkRecord chunk;
    chunk.name = "Mesh";
    chunk.effect = "sorted.vefx";
    chunk.technique = "Main";
    chunk.ib = "Tris";
    chunk.hasIBRange = true;
    // The last index, not the count: 3 * 20,000 - 1 = 59,999.
    chunk.ibRange[1] = 3 * kFaces - 1;
    chunk.hasVBRange = true;
    chunk.vbRange[1] = kVertices - 1;
    chunk.streams = {{"Skin", "Skin"}};
    b.AddChunk(chunk);
    b.WriteZip(dir + "/mesh.veo2");
    g_world->model.reset(VeModel::LoadFromFile((dir + "/mesh.veo2").c_str()));

    // Bones turned and moved a little each.
    for (uint32_t i = 0; i < kBones; ++i)
    {
        VeMatrix4 m;
        const float a = 0.1f * i;
        // The quaternion takes the sine and cosine of half the angle, here for a turn about y.
        // Bone 10, for example, has a = 1 and is moved by (-1, 1, -1.5).
        m.MakeTransform(VeVector3(0.2f * i - 3, 0.1f * i, -0.15f * i),
                        VeQuat(0, std::sin(a / 2), 0, std::cos(a / 2)), VeVector3(1, 1, 1));
        g_world->bones.PushBack(m);
    }
    return g_world;
}

// Looking along -z turned by degrees about y.
void Turn(VeCamera& camera, float degrees)
{
    // At 0 degrees the three vectors are (0, 0, -1), (0, 1, 0) and (1, 0, 0); at 90 the first is
    // (-1, 0, 0) and the last (0, 0, -1). They stay perpendicular and of unit length at any angle.
    const float a = degrees * 3.14159265f / 180.0f;
    camera.SetOrientation(VeVector3(-std::sin(a), 0, -std::cos(a)), VeVector3(0, 1, 0),
                          VeVector3(std::cos(a), 0, -std::sin(a)));
}

struct Peer
{
    // Keeps references to the mesh and the bones, so both must outlive it. The work arrays and the
    // index buffer are sized here, so that Sort does not allocate them while it is timed.
    Peer(const Mesh& mesh, const VeArray<VeMatrix4>& bones) : mesh(mesh), bones(bones)
    {
        depths.resize(kVertices);
        pairs.resize(kFaces);
        buffer = VeGPUResourceManager::GetRef()->CreateResourceIndex(VeGPUResource::GPU_RESOURCE_DYNAMIC, 4,
                                                                     3 * kFaces, VeMemoryBufferPtr());
    }
    bool Sort(const VeCamera& camera)
    {
        const VeMatrix4& view = camera.GetViewMatrix();
        // The third row of the view matrix alone gives the view-space z, so the other rows are not
        // needed.
        const VeVector4 row = view.GetRow(2);
        for (uint32_t v = 0; v < kVertices; ++v)
        {
            const float* p = &mesh.positions[3 * v];
            float skinned[4] = {0, 0, 0, 0};
            for (int j = 0; j < 2; ++j)
            {
                const VeMatrix4& m = bones[mesh.bones[2 * v + j]];
                const float w = mesh.weights[2 * v + j];
                // Each bone transforms the original position, and the results are blended by
                // weight. The last row is blended too, because the view row is applied to all four
                // components.
                for (int r = 0; r < 4; ++r)
                    skinned[r] += w * (m.Get(r, 0) * p[0] + m.Get(r, 1) * p[1] + m.Get(r, 2) * p[2] + m.Get(r, 3));
            }
            // The depth is the negated view-space z, so it grows with the distance in front of a
            // camera that looks down its negative z axis.
            depths[v] = -(row.x * skinned[0] + row.y * skinned[1] + row.z * skinned[2] + row.w * skinned[3]);
        }
        for (uint32_t f = 0; f < kFaces; ++f)
        {
            const uint32_t* i = &mesh.indices[3 * f];
            // The nearest corner decides: depths 5, 7 and 6 give the key 5. The face number
            // travels with the key, so the indices can be fetched after sorting.
            pairs[f] = {std::min(depths[i[0]], std::min(depths[i[1]], depths[i[2]])), f};
        }
        std::sort(pairs.begin(), pairs.end(),
                  [](const std::pair<float, uint32_t>& a, const std::pair<float, uint32_t>& b) {
                      // Largest key first, which puts far faces before near ones. std::sort does
                      // not keep the order of equal keys, so ties may come out either way.
                      return a.first > b.first;
                  });
        uint32_t* out = static_cast<uint32_t*>(buffer->Lock(VeGPUResource::MAP_WRITE_DISCARD, false));
        if (!out)
            return false;
        for (const auto& pair : pairs)
        {
            // Copies a face's three indices together, so its corners keep their order and its
            // winding is unchanged.
            memcpy(out, &mesh.indices[3 * pair.second], 12);
            out += 3;
        }
        buffer->Unmap();
        return true;
    }

    const Mesh& mesh;
    const VeArray<VeMatrix4>& bones;
    std::vector<float> depths;
    std::vector<std::pair<float, uint32_t>> pairs;
    VeGPUIndexBufferPtr buffer;
};

// The same triangles in the same order, but where neighbouring keys are
// within rounding of each other.
bool SameOrder(const VeSkinnedGeometrySorter& sorter, const Peer& peer)
{
    const VeArray<VeSkinnedGeometrySorter::SortFace>& faces = sorter.GetFaces();
    if (faces.GetCount() != peer.pairs.size())
        return false;
    // Absolute, in the units of the depth. It bounds both the difference between the two keys at
    // one position and the distance at which neighbours count as tied.
    const float tolerance = 1e-3f;
    for (uint32_t i = 0; i < faces.GetCount(); ++i)
    {
        const float key = peer.pairs[i].first;
        if (std::fabs(faces[i].key - key) > tolerance)
            return false;
        if (memcmp(faces[i].indices, &peer.mesh.indices[3 * peer.pairs[i].second], 12) == 0)
            continue;
        // Different triangles at one position are accepted only if a neighbouring key is within
        // the tolerance. Keys 5.0005 and 5.0000 may have swapped places; 5.01 and 5.00 may not.
        // The bounds tests come first, so the first and last faces do not look outside the array.
        const bool tied = (i > 0 && std::fabs(peer.pairs[i - 1].first - key) <= tolerance) ||
                          (i + 1 < faces.GetCount() && std::fabs(peer.pairs[i + 1].first - key) <= tolerance);
        if (!tied)
            return false;
    }
    return true;
}

VeSkinnedGeometrySorter* SorterOf(World* world)
{
    // The cast below needs the mesh to have got exactly one sorter, from its one chunk with the
    // RuntimeSort option.
    if (!world->model || world->model->sorters.GetCount() != 1)
        return nullptr;
    return static_cast<VeSkinnedGeometrySorter*>(world->model->sorters[0]);
}

void SortSkinnedVelko(benchmark::State& state)
{
    World* world = GetWorld();
    VeSkinnedGeometrySorter* sorter = SorterOf(world);
    if (!sorter)
    {
        state.SkipWithError("the mesh has no sorter");
        return;
    }
    VeCamera camera;
    // Serves only the comparison before the loop; the timed part does not touch it.
    Peer peer(world->mesh, world->bones);
    Turn(camera, 30);
    const bool same = sorter->Sort(&camera, &world->bones) && peer.Sort(camera) && SameOrder(*sorter, peer);
    float degrees = 30;
    for (auto _ : state)
    {
        // The first timed view is at 31 degrees, one step past the view sorted for the check, so
        // that sort's result does not already fit it.
        degrees += 1;
        Turn(camera, degrees);
        if (!world->model->SortGeometry(&camera, &world->bones))
            state.SkipWithError("sort failed");
    }
    state.counters["done"] = same ? 1 : 0;
}

void SortSkinnedPeer(benchmark::State& state)
{
    World* world = GetWorld();
    VeCamera camera;
    Peer peer(world->mesh, world->bones);
    // The same start and step as in the Velko benchmark, so both go through the views at 31, 32,
    // 33 degrees and so on.
    float degrees = 30;
    for (auto _ : state)
    {
        degrees += 1;
        Turn(camera, degrees);
        if (!peer.Sort(camera))
            state.SkipWithError("lock failed");
    }
}

} // namespace

BENCHMARK(SortSkinnedVelko)->Name("SortSkinned/Velko")->Unit(benchmark::kMicrosecond);
BENCHMARK(SortSkinnedPeer)->Name("SortSkinned/Peer")->Unit(benchmark::kMicrosecond);
