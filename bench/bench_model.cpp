// Models on the layer's windowless device. ChunkDraw: one frame's drawing of
// a model of 200 chunks (an effect per run of 10 chunks; leaders bind a
// vertex and an index buffer; every chunk one texture and two Vector
// values) with Draw () on every chunk, against the same effect calls made
// directly with every pointer resolved beforehand. Draws are blocked at the
// render manager on both sides, so the figure is the binding and pass work.
// ModelLoad: loading an archive of 8 vertex buffers of 10,000 vertices, 8
// index buffers, 4 textures of 256 x 256 and 8 chunks (effects cached),
// against reading the same members with minizip and creating the same
// buffers and textures through the GPU resource manager; everything is
// released between iterations on both sides.
// AnimatedUpdate: UpdateObject of 500 animated models of one 4-chunk model
// (an object visibility curve, four chunk visibility curves and the two
// bounding-box curves, 100 keys each) at times advancing by 1/60 s, against
// the same curves evaluated with GetValue at the same wrapped times into
// plain arrays and the same boxes, with their spheres, written into plain
// structs.
// BoneUpdate: UpdateObject of an animated model with a skeleton of 64 bones
// (a binary tree) driven by LINEAR translation, rotation and scale curves
// of 200 keys each, with last-frame and inverse-transposed bones in use, at
// times advancing by 1/60 s, against the same matrices computed with the
// same calls on std::vectors (curve values, cut tests, MakeTransform, the
// parent product, inverse binds computed beforehand, Inverse, Transpose);
// the results are compared once, outside the timing.
// BoneVariable: one "Bones4x3" fill for 64 bones through a bone map of 64
// entries while the model draws, against a plain loop of Transpose3x4 and
// 48-byte copies into the same buffer (both timed by hand over 100 fills).
#include <benchmark/benchmark.h>

#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParameter.h"
#include "EffectManager/VeEffectUtils.h"
#include "EffectManager/VeTextureSlot.h"
#include "EffectManager/VeVertexStreamDecl.h"
#include "bench_effect_util.h"
#include "fixtures/ObjectArchiveBuilder.h"
#include "foundation/VeMemoryBuffer.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeRenderManager.h"
#include "scene/VeAnimatedModel.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeKeyframeCurve.h"
#include "scene/VeObjectManager.h"
#include "EffectManager/VeUpdateHandlerFactory.h"

#include <chrono>
#include "scene/VeModel.h"
#include "scene/VeModelChunk.h"

#include <cmath>

#include "minizip_peer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Minimal effect that GetWorld loads with LOAD_DEFAULT_EFFECT and installs as the manager's
// default. Its one pass sets states and names no shaders.
const char* const kDefaultEffect =
    "Texture2D gDefaultTexture <>\n"
    "Sampler DEFAULT_SAMPLER { Texture = gDefaultTexture Filter = MIN_MAG_MIP_POINT }\n"
    "Technique DEFAULT_TECHNIQUE { Pass DEFAULT_PASS { CullMode = NONE ZEnable = false } }\n";

// Shared by every chunk of the draw, load and animated archives. The single stream is a float3
// position, which is why vertices there are 12 bytes. vA and vB get values from the draw archive's
// chunk records, while vC is set by none of them and so keeps its declared default of (1, 1, 1,
// 1); ChunkDrawPeer resets it explicitly for that reason.
const char* const kChunkEffect =
    "Stream Geometry { float3 POSITION }\n"
    "StreamMap Input { Geometry }\n"
    "Vector vA\nVector vB\nVector vC(1, 1, 1, 1)\n"
    "Texture2D tDiffuse <>\n"
    "Sampler sPoint { Texture = tDiffuse Filter = MIN_MAG_MIP_POINT }\n"
    "Technique Main { Pass P {\n"
    "  StreamMap = Input\n"
    "  VertexShader(HLSL) float4 main(float3 p : POSITION) : SV_Position { return float4(p, 1); } EndVertexShader\n"
    "  PixelShader(HLSL)\n"
    "    cbuffer C { float4 vA; float4 vB; float4 vC; }; Texture2D tDiffuse; SamplerState sPoint;\n"
    "    float4 main(float4 p : SV_Position) : SV_Target { return tDiffuse.Sample(sPoint, p.xy) * vA + vB + vC; }\n"
    "  EndPixelShader\n"
    "} }\n";

// The length comes from the string and the file is opened in binary mode, so bytes are written
// unchanged, embedded zeros included. If the file cannot be opened, nothing is written and the
// caller is not told.
void WriteFile(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// Fills a string from a linear congruential generator, so the same seed gives the same bytes on
// every run and different seeds give buffers with different content. The unsigned arithmetic wraps
// modulo 2^32 by definition.
std::string Bytes(size_t size, uint32_t seed)
{
    std::string bytes(size, '\0');
    uint32_t x = seed;
    for (size_t i = 0; i < size; ++i)
    {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of a generator with a power-of-two modulus
        // repeat after short periods. With seed 1 the first state is 1015568748, whose top byte is
        // 60.
        bytes[i] = static_cast<char>(x >> 24);
    }
    return bytes;
}

// Packs 16-bit indices that cycle through the vertices: 30000 indices over 10000 vertices run 0 to
// 9999 three times. The vertex count must not be zero, because of the modulo, nor above 65536, or
// the cast would wrap.
std::string Indices(uint32_t count, uint32_t vertices)
{
    std::vector<uint16_t> v(count);
    for (uint32_t i = 0; i < count; ++i)
        v[i] = static_cast<uint16_t>(i % vertices);
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * 2);
}

// Paths of the temporary directory and of the archives in it, filled in by GetWorld and read by
// the benchmarks.
struct World
{
    std::string dir;
    std::string drawArchive;
    std::string loadArchive;
    std::string animatedArchive;
    std::string skinnedArchive;
};

// Null until the first GetWorld call. The object is not deleted, so its directory path can still
// be read when RemoveDir runs at exit.
World* g_world = nullptr;

// Exit handler. The effect manager is shut down first because its search path and shader cache
// path both lie in the directory that is then deleted.
void RemoveDir()
{
    VeEffectManager::ShutDown();
    std::string command = "rm -rf '" + g_world->dir + "'";
    if (system(command.c_str()) != 0)
        perror("rm");
}

// The device, the effect manager with its default effect and 20 chunk
// effects, and both archives; made once.
World& GetWorld()
{
    // The benchmark library may call one benchmark function several times while it settles the
    // iteration count; this return keeps the files and device from being set up again. There is no
    // locking, so the first call must not race with another.
    if (g_world)
        return *g_world;
    g_world = new World;
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable array
    // rather than a pointer to a literal.
    char pattern[] = "/tmp/velko_bench_model_XXXXXX";
    g_world->dir = mkdtemp(pattern);
    const std::string& dir = g_world->dir;
    StartDevice();
    VeGPUResourceManager::GetPtr();
    WriteFile(dir + "/gDefault.vefx", kDefaultEffect);
    // The text is the same in all 20 files, but the names differ, so each run of chunks refers to
    // an effect of its own.
    for (int e = 0; e < 20; ++e)
        WriteFile(dir + "/fx" + std::to_string(e) + ".vefx", kChunkEffect);
    VeEffectManager* em = VeEffectManager::GetRef();
    em->SetShaderCachePath((dir + "/cache/").c_str());
    em->AddSearchPath((dir + "/").c_str());
    // The default effect is named without a directory, so the search path has to be added before
    // this call.
    em->SetDefaultEffect(em->LoadEffect("gDefault.vefx", VeEffectManager::LOAD_DEFAULT_EFFECT));

    velko_test::ItemTextureDesc small;
    small.width = small.height = 4;
    {
        velko_test::ObjectArchiveBuilder b;
        b.AddItem(velko_test::VBItem("V", 12, Bytes(12 * 300, 1)));
        b.AddItem(velko_test::IBItem("I", 2, Indices(300, 300)));
        // 64 bytes are 4 x 4 texels of 4 bytes each.
        b.AddItem(velko_test::TextureItem("T", small, Bytes(64, 2)));
        for (int c = 0; c < 200; ++c)
        {
            velko_test::ChunkRecord chunk;
            chunk.name = "c" + std::to_string(c);
            // Integer division forms the runs: chunks 0 to 9 use fx0, chunks 190 to 199 use fx19.
            chunk.effect = "fx" + std::to_string(c / 10) + ".vefx";
            chunk.technique = "Main";
            chunk.hasIBRange = true;
            // Both ends of the range are inclusive. Chunk 13 gets 90 to 119, which is 30 indices
            // or 10 triangles, and the ten chunks of a run together cover all 300 indices.
            chunk.ibRange[0] = (c % 10) * 30;
            chunk.ibRange[1] = (c % 10) * 30 + 29;
            chunk.hasVBRange = true;
            chunk.vbRange[1] = 299;
            // Only the first chunk of a run names buffers. The other nine rely on what it bound to
            // the effect they share, so the chunks of a run have to be drawn in order, leader
            // first.
            if (c % 10 == 0)
            {
                chunk.ib = "I";
                chunk.streams = {{"Geometry", "V"}};
            }
            chunk.textures = {{"tDiffuse", "T"}};
            // The first number after the name is not a component: the peer's matching values are
            // (1, 0.5, 0.25, 1) for vA and (0, 0, 0, c) for vB. Since vB carries the chunk number,
            // each chunk sets a value different from its neighbour's.
            chunk.params = {"Vector vA 1 1 0.5 0.25 1", "Vector vB 1 0 0 0 " + std::to_string(c)};
            b.AddChunk(chunk);
        }
        g_world->drawArchive = dir + "/draw.veo2";
        b.WriteZip(g_world->drawArchive);
    }
    {
        velko_test::ItemTextureDesc big;
        big.width = big.height = 256;
        velko_test::ObjectArchiveBuilder b;
        for (int i = 0; i < 8; ++i)
        {
            const std::string n = std::to_string(i);
            // 120,000 bytes per vertex buffer. The seeds 10 to 17 here and 30 to 33 for the
            // textures keep the contents distinct.
            b.AddItem(velko_test::VBItem("V" + n, 12, Bytes(12 * 10000, 10 + i)));
            b.AddItem(velko_test::IBItem("I" + n, 2, Indices(30000, 10000)));
        }
        for (int i = 0; i < 4; ++i)
            b.AddItem(velko_test::TextureItem("T" + std::to_string(i), big, Bytes(256 * 256 * 4, 30 + i)));
        for (int c = 0; c < 8; ++c)
        {
            velko_test::ChunkRecord chunk;
            const std::string n = std::to_string(c);
            chunk.name = "c" + n;
            chunk.effect = "fx" + n + ".vefx";
            chunk.technique = "Main";
            chunk.ib = "I" + n;
            chunk.hasIBRange = true;
            // The last of 30000 indices, so a chunk covers its whole index buffer, as the vertex
            // range does for 10000 vertices.
            chunk.ibRange[1] = 29999;
            chunk.hasVBRange = true;
            chunk.vbRange[1] = 9999;
            chunk.streams = {{"Geometry", "V" + n}};
            // Four textures serve eight chunks, so each is shared by two: chunks 1 and 5 both use
            // T1.
            chunk.textures = {{"tDiffuse", "T" + std::to_string(c % 4)}};
            b.AddChunk(chunk);
        }
        g_world->loadArchive = dir + "/load.veo2";
        b.WriteZip(g_world->loadArchive);
    }
    {
        velko_test::ObjectArchiveBuilder b;
        b.AddItem(velko_test::VBItem("V", 12, Bytes(12 * 300, 1)));
        b.AddItem(velko_test::IBItem("I", 2, Indices(300, 300)));
        // Six floats, the corner (-1, -1, -1) followed by (1, 1, 1).
        const float box[] = {-1, -1, -1, 1, 1, 1};
        b.AddItem(velko_test::ADBItem("Box", "BoundingBox", 1, std::string((const char*)box, sizeof(box))));
        for (int c = 0; c < 4; ++c)
        {
            velko_test::ChunkRecord chunk;
            chunk.name = "c" + std::to_string(c);
            chunk.effect = "fx0.vefx";
            chunk.technique = "Main";
            chunk.hasIBRange = true;
            chunk.ibRange[1] = 29;
            chunk.hasVBRange = true;
            chunk.vbRange[1] = 299;
            // All four chunks use fx0, so the buffers are named on the first one alone, as with
            // the leaders of the draw archive.
            if (c == 0)
            {
                chunk.ib = "I";
                chunk.streams = {{"Geometry", "V"}};
            }
            // These names must match the curves that AnimatedSet adds, Chunk0 to Chunk3.
            chunk.visibilityCurve = "Chunk" + std::to_string(c);
            b.AddChunk(chunk);
        }
        g_world->animatedArchive = dir + "/animated.veo2";
        b.WriteZip(g_world->animatedArchive);
    }
    {
        // The bone parameters are declared for their app-update names only.
        WriteFile(dir + "/skin.vefx",
                  "Stream Geometry { float3 POSITION }\n"
                  "StreamMap Input { Geometry }\n"
                  "Matrix mLast[64] <AppUpdate = \"LastFrameBones\">\n"
                  "Matrix mIT[64] <AppUpdate = \"BonesInverseTranspose\">\n"
                  "Matrix mLastIT[64] <AppUpdate = \"LastFrameBonesInverseTranspose\">\n"
                  "Vector vRows[192] <AppUpdate = \"BenchBones\">\n"
                  "Technique Main { Pass P {\n"
                  "  StreamMap = Input\n"
                  "  VertexShader(HLSL) cbuffer B { float4 vRows[192]; };\n"
                  "    float4 main(float3 p : POSITION) : SV_Position { return float4(p, 1) + vRows[0]; }\n"
                  "  EndVertexShader\n"
                  "  PixelShader(HLSL) float4 main() : SV_Target { return float4(1, 1, 1, 1); } EndPixelShader\n"
                  "} }\n");
        velko_test::ObjectArchiveBuilder b;
        b.AddItem(velko_test::VBItem("V", 12, Bytes(12 * 300, 1)));
        b.AddItem(velko_test::IBItem("I", 2, Indices(300, 300)));
        velko_test::ChunkRecord chunk;
        chunk.name = "skin";
        chunk.effect = "skin.vefx";
        chunk.technique = "Main";
        chunk.ib = "I";
        chunk.hasIBRange = true;
        // Indices 0 to 2, a single triangle; the geometry is kept small because the bones are what
        // is measured.
        chunk.ibRange[1] = 2;
        chunk.hasVBRange = true;
        chunk.vbRange[1] = 299;
        chunk.streams = {{"Geometry", "V"}};
        // The map is reversed, so entry 0 refers to bone 63 and entry 63 to bone 0. A fill that
        // ignored the map would put bone 0 first and fail the comparison in BoneVariableVelko.
        for (int i = 0; i < 64; ++i)
            chunk.boneMap.push_back(63 - i);
        b.AddChunk(chunk);
        std::vector<velko_test::SkeletonBone> bones;
        for (int i = 0; i < 64; ++i)
        {
            VeMatrix4 bind;
            // The bind matrices differ from bone to bone but all have unit scale, so each can be
            // inverted, as PeerBones does.
            bind.MakeTransform(VeVector3(0.1f * i, 1, 0), VeQuat(VeVector3(0, 0, 1), 0.01f * i), VeVector3(1, 1, 1));
            velko_test::SkeletonBone bone;
            bone.name = "b" + std::to_string(i);
            bind.GetAsArray(bone.transform.data());
            // Children of bone p are 2p + 1 and 2p + 2, so bones 1 and 2 hang from b0 and bone 63
            // from b31. A parent therefore comes before its children, which PeerBones::ToWorld
            // depends on. Bone 0 needs its own case: (0 - 1) / 2 is 0 in C++, which would make it
            // its own parent.
            bone.parent = i == 0 ? "" : "b" + std::to_string((i - 1) / 2);
            bones.push_back(bone);
        }
        b.SetSkeleton(bones);
        g_world->skinnedArchive = dir + "/skinned.veo2";
        b.WriteZip(g_world->skinnedArchive);
    }
    // Exit handlers run in reverse order of registration, so registering last makes RemoveDir run
    // before any handler that the setup above registered.
    atexit(RemoveDir);
    return *g_world;
}

// Times whole frames: one iteration is 200 Draw calls in archive order, with loading kept outside
// the loop. The done counter starts at 1 and drops to 0 for good once a Draw returns false, so a
// reported figure can be checked for having done its work.
void ChunkDrawVelko(benchmark::State& state)
{
    std::unique_ptr<VeModel> model(VeModel::LoadFromFile(GetWorld().drawArchive.c_str()));
    if (!model)
    {
        state.SkipWithError("model did not load");
        return;
    }
    // Blocking is a setting of the shared render manager, so it is switched on just before the
    // loop and off again right after it for the benchmarks that follow.
    VeRenderManager::GetRef()->SetDrawBlocking(true);
    int64_t done = 1;
    for (auto _ : state)
        for (VeModelChunk* chunk : model->chunks)
            if (!chunk->Draw())
                done = 0;
    VeRenderManager::GetRef()->SetDrawBlocking(false);
    state.counters["done"] = static_cast<double>(done);
}

// The same calls made directly: every declaration, slot, parameter, view
// and technique resolved before the loop.
void ChunkDrawPeer(benchmark::State& state)
{
    // Loads the same archive to get the same effects and resources. The model has to stay alive
    // through the loop, since the steps below keep raw pointers taken from it.
    std::unique_ptr<VeModel> model(VeModel::LoadFromFile(GetWorld().drawArchive.c_str()));
    if (!model)
    {
        state.SkipWithError("model did not load");
        return;
    }
    // Everything one chunk's draw needs, already resolved. The effect, declaration, buffer,
    // parameter and slot pointers are borrowed; the view is held through a counted pointer.
    struct Step
    {
        VeEffect* effect;
        VeVertexStreamDecl* decl;
        VeGPUVertexBuffer* vb;
        VeGPUIndexBuffer* ib;
        // Parameters to set back to their declared defaults, filled for leaders only.
        std::vector<VeEffectParameter*> reset;
        VeEffectParameter* a;
        VeEffectParameter* b;
        float va[4];
        float vb4[4];
        VeTextureSlot* slot;
        VeGPUSamplingResourceViewPtr view;
        uint32_t first, count, vertices;
    };
    std::vector<Step> steps;
    VeCountedPtr<VeGPUVertexBuffer> vb = model->GetVBByName("V");
    VeGPUIndexBufferPtr ib = model->GetIBByName("I");
    VeGPUTexturePtr texture = model->GetTextureByName("T");
    for (int c = 0; c < 200; ++c)
    {
        VeEffect* effect = model->chunks[c]->GetEffect().get();
        Step s;
        s.effect = effect;
        const bool leader = c % 10 == 0;
        // A null declaration and index buffer mark a chunk that is not a leader; the loop tests
        // them to skip the binding calls.
        s.decl = leader ? effect->GetVertexStreamDecl("Geometry") : nullptr;
        s.vb = leader ? vb.get() : nullptr;
        s.ib = leader ? ib.get() : nullptr;
        if (leader)
            s.reset.push_back(effect->GetParameter("vC"));
        s.a = effect->GetParameter("vA");
        s.b = effect->GetParameter("vB");
        // The same numbers as in the chunk records that GetWorld wrote; if one side changes, the
        // other has to follow or the two no longer do equal work.
        const float va[4] = {1, 0.5f, 0.25f, 1}, vbv[4] = {0, 0, 0, float(c)};
        memcpy(s.va, va, 16);
        memcpy(s.vb4, vbv, 16);
        s.slot = effect->GetTextureSlot("tDiffuse");
        // Made once per step, so creating views is not part of the timed loop.
        s.view = CreateTextureSlotView(s.slot, texture.get());
        s.first = (c % 10) * 30;
        s.count = 30;
        s.vertices = 300;
        steps.push_back(s);
    }
    // Built ahead so that Begin costs no string construction per draw.
    const VeString technique("Main");
    VeRenderManager* render = VeRenderManager::GetRef();
    render->SetDrawBlocking(true);
    int64_t done = 1;
    for (auto _ : state)
        for (Step& s : steps)
        {
            // Buffers, values and texture are all set before Begin, and the drawing happens inside
            // the passes. Chunks that skip the buffer calls draw with what the leader of their run
            // bound.
            if (s.decl)
                s.effect->BindVertexBuffer(s.decl, s.vb, 0);
            if (s.ib)
                s.effect->BindIndexBuffer(s.ib);
            s.a->SetRawValue(s.va, 16);
            s.b->SetRawValue(s.vb4, 16);
            for (VeEffectParameter* p : s.reset)
                p->SetToDefaultValue();
            s.effect->BindTexture(s.slot, s.view);
            // Starts at zero, so the pass loop does nothing if Begin leaves it untouched.
            uint32_t passes = 0;
            if (!s.effect->Begin(technique, &passes))
                done = 0;
            for (uint32_t i = 0; i < passes; ++i)
            {
                s.effect->BeginPass(i);
                render->DrawIndexed(VeRenderManager::TRIANGLE_LIST, 0, s.vertices, 0, s.count, s.first, 2);
                s.effect->EndPass();
            }
            s.effect->End();
        }
    render->SetDrawBlocking(false);
    // Outside the timing, puts an empty view in each slot in place of the ones bound above, before
    // the steps, the texture and the model are released on return.
    for (Step& s : steps)
        s.effect->BindTexture(s.slot, VeGPUSamplingResourceViewPtr());
    state.counters["done"] = static_cast<double>(done);
}

// Times opening the archive, creating its resources and releasing them. Effect loading is taken
// out by holding references to the effects for the whole run.
void ModelLoadVelko(benchmark::State& state)
{
    const World& world = GetWorld();
    // The effects are cached beforehand and kept.
    std::unique_ptr<VeModel> keep(VeModel::LoadFromFile(world.loadArchive.c_str()));
    // The counted pointers must be copied before keep is reset, since they are what keeps the
    // effects alive once that model is gone. If the first load failed the list stays empty, and
    // the loop reports failure through done.
    std::vector<VeEffectPtr> effects;
    if (keep)
        for (const VeModel::EffectGroup& group : keep->effectGroups)
            effects.push_back(group.effect);
    keep.reset();
    int64_t done = 1;
    for (auto _ : state)
    {
        // The unique_ptr ends with the iteration, so releasing the model is timed as well, as it
        // is in ModelLoadPeer.
        std::unique_ptr<VeModel> model(VeModel::LoadFromFile(world.loadArchive.c_str()));
        if (!model || model->chunks.GetCount() != 8)
            done = 0;
    }
    state.counters["done"] = static_cast<double>(done);
}

// The body of an item file after its 12-byte header (no metadata here).
VeCountedPtr<VeMemoryBuffer> Body(const std::vector<char>& member, size_t skip)
{
    // The size is tested before subtracting because size_t would wrap for a short member. A member
    // of 120,020 bytes with skip 8 leaves 120,000 bytes of data.
    const size_t n = member.size() > 12 + skip ? member.size() - 12 - skip : 0;
    VeMemoryBuffer* buffer = VeMemoryBuffer::Allocate(static_cast<int>(n));
    memcpy(buffer->GetData(), member.data() + 12 + skip, n);
    return VeCountedPtr<VeMemoryBuffer>(buffer);
}

// Does by hand the reading and resource creation of a model load, with no chunks or effects built.
// The archive is opened and closed in every iteration.
void ModelLoadPeer(benchmark::State& state)
{
    const World& world = GetWorld();
    VeGPUResourceManager* resources = VeGPUResourceManager::GetRef();
    int64_t done = 1;
    for (auto _ : state)
    {
        unzFile handle = unzOpen(world.loadArchive.c_str());
        // Declared inside the loop so that every iteration releases its resources before the next
        // begins.
        std::vector<VeCountedPtr<VeGPUVertexBuffer>> vbs;
        std::vector<VeGPUIndexBufferPtr> ibs;
        std::vector<VeGPUTexturePtr> textures;
        // The two text members are read and dropped: the reading is counted, parsing them is not.
        PeerReadMember(handle, "manifest.txt");
        PeerReadMember(handle, "chunkinfo.txt");
        for (int i = 0; i < 8; ++i)
        {
            const std::string n = std::to_string(i);
            // The last argument of Body is the number of bytes between the common header and the
            // data, which depends on the kind of item: 8 for vertices, 5 for indices and 16 for
            // textures.
            vbs.push_back(resources->CreateResourceVertex(VeGPUResource::GPU_RESOURCE_STATIC, 12, 10000,
                                                          Body(PeerReadMember(handle, "V" + n + ".bin"), 8),
                                                          VeGPUResource::BIND_VERTEX_BUFFER, VeString()));
            ibs.push_back(resources->CreateResourceIndex(VeGPUResource::GPU_RESOURCE_STATIC, 2, 30000,
                                                         Body(PeerReadMember(handle, "I" + n + ".bin"), 5)));
        }
        for (int i = 0; i < 4; ++i)
            textures.push_back(resources->CreateTexture2DArray(
                VeGPUResource::GPU_RESOURCE_STATIC, VeGPUResource::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8G8B8A8_UNORM,
                VeGPUTexture::MIP_SPECIFIED, 1, 256, 256, 1, 1, 0,
                Body(PeerReadMember(handle, "T" + std::to_string(i) + ".bin"), 16)));
        unzClose(handle);
        for (const auto& t : textures)
            if (!t.IsValid())
                done = 0;
        if (!vbs.back().IsValid() || !ibs.back().IsValid())
            done = 0;
    }
    state.counters["done"] = static_cast<double>(done);
}

// Curves of 100 keys, 1/10 s apart: a BOOL visibility curve (the object's
// always visible, a chunk's off for one key in seven) or a growing VECTOR3.
VeCountedPtr<VeAnimationCurve> BoolKeys(int offPeriod)
{
    VeKeyframeCurve* curve = new VeKeyframeCurve(VeAnimationCurve::BOOL);
    for (int k = 0; k < 100; ++k)
    {
        // An offPeriod of 0 means on at every key, and testing it first also avoids a modulo by
        // zero. With 7, keys 0, 7, 14 and so on are off, so such a curve starts in the off state.
        const uint8_t on = offPeriod && k % offPeriod == 0 ? 0 : 1;
        curve->AddKey(k * 0.1f, &on);
    }
    return VeCountedPtr<VeAnimationCurve>(curve);
}

// A sign of -1 gives the minimum corner and 1 the maximum, so the box is symmetric about the
// origin and its minimum stays below its maximum. At key 50 the corners are (-1.5, -3, -4.5) and
// (1.5, 3, 4.5).
VeCountedPtr<VeAnimationCurve> BoxKeys(float sign)
{
    VeKeyframeCurve* curve = new VeKeyframeCurve(VeAnimationCurve::VECTOR3);
    for (int k = 0; k < 100; ++k)
    {
        const float v[3] = {sign * (1 + k * 0.01f), sign * (2 + k * 0.02f), sign * (3 + k * 0.03f)};
        curve->AddKey(k * 0.1f, v);
    }
    return VeCountedPtr<VeAnimationCurve>(curve);
}

// Used by both AnimatedUpdate benchmarks so that they evaluate equal curves. The caller owns the
// returned set. Periods 7 to 10 make the chunks switch off at different keys.
VeAnimationSet* AnimatedSet()
{
    VeAnimationSet* set = new VeAnimationSet();
    set->AddCurve("ObjectVisibility", BoolKeys(0));
    for (int c = 0; c < 4; ++c)
        set->AddCurve(("Chunk" + std::to_string(c)).c_str(), BoolKeys(7 + c));
    set->AddCurve("BoundingBoxMin", BoxKeys(-1));
    set->AddCurve("BoundingBoxMax", BoxKeys(1));
    return set;
}

// Shared by both sides; the figures compare only while the object counts are equal.
const int kAnimatedModels = 500;

// All objects refer to one model and one animation set, so what grows with the count is the
// per-object work. Time starts from 0 on each call and moves on by 1/60 s per iteration, the same
// sequence as in AnimatedUpdatePeer.
void AnimatedUpdateVelko(benchmark::State& state)
{
    std::unique_ptr<VeModel> model(VeModel::LoadFromFile(GetWorld().animatedArchive.c_str()));
    if (!model || model->chunks.GetCount() != 4)
    {
        state.SkipWithError("model did not load");
        return;
    }
    std::unique_ptr<VeAnimationSet> set(AnimatedSet());
    std::vector<std::unique_ptr<VeAnimatedModel>> objects;
    for (int i = 0; i < kAnimatedModels; ++i)
        objects.emplace_back(new VeAnimatedModel(("m" + std::to_string(i)).c_str(), model.get(), set.get()));
    double time = 0;
    for (auto _ : state)
    {
        time += 1.0 / 60.0;
        for (const auto& object : objects)
            object->UpdateObject(time);
        // Reading a result of the last object keeps the updates observable to the optimiser.
        benchmark::DoNotOptimize(objects.back()->GetBoundingSphere().GetRadius());
    }
    // The objects were built from raw pointers to the model and the set, so they go before either
    // is released.
    objects.clear();
}

// Evaluates the same curves into plain structs, with no model involved. Curves are looked up by
// name once, before the loop, so only evaluation, time wrapping and box arithmetic are timed.
void AnimatedUpdatePeer(benchmark::State& state)
{
    struct Box
    {
        float lo[3], hi[3], centre[3], radius;
    };
    // What one object's update produces, plus its animation length. The length is stored per
    // object so that the loop reads it from each one, even though all hold the same value here.
    struct Object
    {
        float length;
        bool hidden;
        uint8_t chunkVisible[4];
        Box box;
    };
    std::unique_ptr<VeAnimationSet> set(AnimatedSet());
    const VeCountedPtr<VeAnimationCurve> visibility = set->GetCurve("ObjectVisibility");
    VeCountedPtr<VeAnimationCurve> chunks[4];
    for (int c = 0; c < 4; ++c)
        chunks[c] = set->GetCurve(("Chunk" + std::to_string(c)).c_str());
    const VeCountedPtr<VeAnimationCurve> minCurve = set->GetCurve("BoundingBoxMin");
    const VeCountedPtr<VeAnimationCurve> maxCurve = set->GetCurve("BoundingBoxMax");
    const float length = set->GetMaxAnimationLength();
    std::vector<Object> objects(kAnimatedModels);
    for (Object& o : objects)
        o.length = length;
    double time = 0;
    for (auto _ : state)
    {
        time += 1.0 / 60.0;
        for (Object& o : objects)
        {
            // Each object wraps the time by its own animation length.
            const float t = (float)std::fmod(time, (double)o.length);
            // Starts at 0, so the object counts as hidden unless the curve writes something else.
            uint8_t visible = 0;
            visibility->GetValue(t, &visible);
            o.hidden = !visible;
            // A hidden object skips its chunks and box. The keys of this curve are all on, so the
            // branch is there for the cost of the test.
            if (o.hidden)
                continue;
            for (int c = 0; c < 4; ++c)
            {
                uint8_t on = 0;
                // The already wrapped time is wrapped once more by the chunk curve's own length,
                // since a curve may be shorter than the whole set.
                chunks[c]->GetValue(std::fmod(t, chunks[c]->GetAnimationLength()), &on);
                o.chunkVisible[c] = on ? 1 : 0;
            }
            minCurve->GetValue(t, o.box.lo);
            maxCurve->GetValue(t, o.box.hi);
            // The sphere sits at the middle of the box and its radius is half the diagonal. Sides
            // of 3, 6 and 9 give d2 = 126 and a radius of about 5.61.
            float d2 = 0;
            for (int a = 0; a < 3; ++a)
            {
                o.box.centre[a] = (o.box.lo[a] + o.box.hi[a]) * 0.5f;
                const float d = o.box.hi[a] - o.box.lo[a];
                d2 += d * d;
            }
            o.box.radius = 0.5f * std::sqrt(d2);
        }
        benchmark::DoNotOptimize(objects.back().box.radius);
    }
}

// Each of the 64 bones: translation, rotation and scale curves of 200 keys.
VeAnimationSet* BoneSet()
{
    VeAnimationSet* set = new VeAnimationSet();
    for (int b = 0; b < 64; ++b)
    {
        VeKeyframeCurve* t = new VeKeyframeCurve(VeAnimationCurve::VECTOR3);
        VeKeyframeCurve* r = new VeKeyframeCurve(VeAnimationCurve::QUATERNION);
        VeKeyframeCurve* s = new VeKeyframeCurve(VeAnimationCurve::VECTOR3);
        for (int k = 0; k < 200; ++k)
        {
            // Keys are 0.05 s apart, so the last of the 200 lies at 9.95 s.
            const float time = k * 0.05f;
            // Adding the bone number to the phase gives every bone a different motion.
            const float tv[3] = {std::sin(time + b), 0.1f * k, 0.0f};
            const VeQuat q(VeVector3(0, 0, 1), 0.02f * k + 0.1f * b);
            // The x scale grows from 1 to 1.199 and stays away from zero, so the matrices built
            // from it can be inverted.
            const float sv[3] = {1 + 0.001f * k, 1, 1};
            t->AddKey(time, tv);
            r->AddKey(time, &q);
            s->AddKey(time, sv);
        }
        // Gives names such as bone.b5.translate. The PeerBones constructor builds the same strings
        // from the skeleton's bone names, so a change here must be made there too.
        const VeString name = ("bone.b" + std::to_string(b)).c_str();
        set->AddCurve(name + ".translate", VeCountedPtr<VeAnimationCurve>(t));
        set->AddCurve(name + ".rotate", VeCountedPtr<VeAnimationCurve>(r));
        set->AddCurve(name + ".scale", VeCountedPtr<VeAnimationCurve>(s));
    }
    return set;
}

// The peer's bones: the same matrices with plain calls.
struct PeerBones
{
    // Resolves curves, parents and inverse bind matrices once, so that Update makes no lookups by
    // name. All vectors are filled in skeleton order and share the bone index.
    explicit PeerBones(const VeAnimationSet& set, const VeSkeleton& skeleton)
    {
        for (uint32_t i = 0; i < skeleton.GetNumBones(); ++i)
        {
            const VeString name = "bone." + skeleton.GetBoneByIndex(i)->GetName();
            translation.push_back(set.GetCurve(name + ".translate"));
            rotation.push_back(set.GetCurve(name + ".rotate"));
            scale.push_back(set.GetCurve(name + ".scale"));
            parents.push_back(skeleton.GetParentIndex(i));
            inverseBinds.push_back(skeleton.GetBoneByIndex(i)->GetBoneTransform().Inverse());
        }
        length = set.GetMaxAnimationLength();
    }
    // Samples local matrices for the new time, decides whether the previous frame can serve as the
    // last one, then turns locals into final bone matrices and their inverse transposes. Times
    // should normally rise in small steps; anything else takes the cut path.
    void Update(double time)
    {
        const float t = (float)std::fmod(time, (double)length);
        // Swapping turns the matrices of the previous update into the last frame's without
        // copying, and has to happen before current is overwritten. On the first call last becomes
        // empty, which the cut test below detects.
        std::swap(current, last);
        std::swap(currentIT, lastIT);
        const size_t n = parents.size();
        current.resize(n);
        for (size_t i = 0; i < n; ++i)
        {
            VeVector3 tv, sv;
            VeQuat q;
            // Each bone wraps the time by its own curves' length.
            const float tb = std::fmod(t, length);
            translation[i]->GetValue(tb, &tv);
            rotation[i]->GetValue(tb, &q);
            scale[i]->GetValue(tb, &sv);
            current[i].MakeTransform(tv, q, sv);
        }
        // The previous frame is unusable if there was none, if more than 0.5 s passed or if time
        // went back, as it does when the animation wraps. A step from 0.5 to 0.5 + 1/60 passes all
        // three tests, so the curves are then asked for cuts of their own.
        bool cut = last.size() != n || t - previous > 0.5f || t < previous;
        // Stops at the first cut found, and does not run when the tests above already decided.
        for (size_t i = 0; !cut && i < n; ++i)
            cut = translation[i]->HasCutInTimeInterval(previous, t) || rotation[i]->HasCutInTimeInterval(previous, t) ||
                  scale[i]->HasCutInTimeInterval(previous, t);
        if (cut)
        {
            // Without a usable previous frame, one is estimated by taking each curve's value at t
            // and subtracting its gradient, requested with 1/30.
            last.resize(n);
            for (size_t i = 0; i < n; ++i)
            {
                // Gradients start at zero, so a curve that writes none leaves the current value as
                // the last one.
                VeVector3 tv, sv, tg = VeVector3(0, 0, 0), sg = VeVector3(0, 0, 0);
                VeQuat q, qg(0, 0, 0, 0);
                translation[i]->GetValue(t, &tv);
                translation[i]->GetGradient(t, &tg, 1.0f / 30.0f);
                rotation[i]->GetValue(t, &q);
                rotation[i]->GetGradient(t, &qg, 1.0f / 30.0f);
                scale[i]->GetValue(t, &sv);
                scale[i]->GetGradient(t, &sg, 1.0f / 30.0f);
                // The rotation is stepped back component by component, like the translation and
                // the scale.
                for (int c = 0; c < 4; ++c)
                    q[c] -= qg[c];
                last[i].MakeTransform(tv - tg, q, sv - sg);
            }
            // Only the estimated matrices need this. On the normal path last already went through
            // ToWorld in the previous update, and a second pass would apply parents and inverse
            // binds twice.
            ToWorld(last);
        }
        ToWorld(current);
        currentIT.resize(n);
        lastIT.resize(n);
        // Runs after ToWorld, because the inverse transposes belong to the final matrices and not
        // to the local ones.
        for (size_t i = 0; i < n; ++i)
        {
            currentIT[i] = current[i].Inverse().Transpose();
            lastIT[i] = last[i].Inverse().Transpose();
        }
        // Stored last: the cut tests above need the time of the previous update.
        previous = t;
    }
    // Turns local matrices into final ones in place. The first loop needs parents at lower indices
    // than their children: bone 5 is multiplied by bone 2, which by then already includes bone 0.
    void ToWorld(std::vector<VeMatrix4>& m) const
    {
        for (size_t i = 0; i < m.size(); ++i)
            if (parents[i] >= 0)
                m[i] = m[(size_t)parents[i]] * m[i];
        // A separate loop, because children must be multiplied by their parent's matrix before the
        // inverse bind is applied to it. Merging the loops would carry the parent's inverse bind
        // into every child.
        for (size_t i = 0; i < m.size(); ++i)
            m[i] = m[i] * inverseBinds[i];
    }

    std::vector<VeCountedPtr<VeAnimationCurve>> translation, rotation, scale;
    // A negative entry marks a bone without a parent.
    std::vector<int32_t> parents;
    std::vector<VeMatrix4> inverseBinds, current, last, currentIT, lastIT;
    float length = 0;
    // The lowest finite float, so any ordinary first time is more than 0.5 s later and counts as a
    // cut.
    float previous = -3.4028234663852886e38f;
};

// Owns what an animated model is built from. Objects using it are declared after it in the
// benchmarks, so they are destroyed first.
struct SkinnedWorld
{
    std::unique_ptr<VeModel> model;
    std::unique_ptr<VeAnimationSet> set;
};

// On failure marks the benchmark as skipped and returns false, and the caller must then return
// without entering its loop.
bool LoadSkinned(SkinnedWorld& world, benchmark::State& state)
{
    world.model.reset(VeModel::LoadFromFile(GetWorld().skinnedArchive.c_str()));
    // The two flags are required because the peer computes last-frame and inverse-transposed bones
    // in any case; a model not using them would be timed for less work.
    if (!world.model || !world.model->GetSkeleton() || !world.model->usesLastFrameBones ||
        !world.model->usesBonesInverseTranspose)
    {
        state.SkipWithError("skinned model did not load");
        return false;
    }
    world.set.reset(BoneSet());
    return true;
}

// Compares bit for bit with no tolerance, so both sides have to perform the same float operations
// in the same order. A null array or a different count is a mismatch.
bool SameMatrices(const VeArray<VeMatrix4>* a, const std::vector<VeMatrix4>& b)
{
    if (!a || a->GetCount() != b.size())
        return false;
    for (uint32_t i = 0; i < b.size(); ++i)
        if (memcmp(&(*a)[i], &b[i], sizeof(VeMatrix4)) != 0)
            return false;
    return true;
}

void BoneUpdateVelko(benchmark::State& state)
{
    SkinnedWorld world;
    if (!LoadSkinned(world, state))
        return;
    std::unique_ptr<VeAnimatedModel> object(new VeAnimatedModel("skinned", world.model.get(), world.set.get()));
    // Checked once against the peer.
    PeerBones peer(*world.set, *world.model->GetSkeleton());
    // The first time takes the peer's cut path, as there is no earlier frame, and the second is a
    // normal step of 1/60 s. The comparison that follows thus looks at last-frame matrices carried
    // over from a real update.
    for (double time : {0.5, 0.5 + 1.0 / 60.0})
    {
        object->UpdateObject(time);
        peer.Update(time);
    }
    const bool same = SameMatrices(object->GetCurrentBones(), peer.current) &&
                      SameMatrices(object->GetLastFrameBones(), peer.last) &&
                      SameMatrices(object->GetLastFrameBonesInverseTranspose(), peer.lastIT);
    double time = 1.0;
    for (auto _ : state)
    {
        time += 1.0 / 60.0;
        object->UpdateObject(time);
        benchmark::DoNotOptimize((*object->GetCurrentBones())[63]);
    }
    // Reports the comparison made before the loop; the timed updates themselves are not checked.
    state.counters["done"] = same ? 1 : 0;
}

// Runs the peer alone from the same start time as BoneUpdateVelko. The first timed update takes
// the cut path, and so does each later one where the wrapped time falls back.
void BoneUpdatePeer(benchmark::State& state)
{
    SkinnedWorld world;
    if (!LoadSkinned(world, state))
        return;
    PeerBones peer(*world.set, *world.model->GetSkeleton());
    double time = 1.0;
    for (auto _ : state)
    {
        time += 1.0 / 60.0;
        peer.Update(time);
        benchmark::DoNotOptimize(peer.current[63]);
    }
}

// The bench's own app-update: while the model draws, 100 fills of the
// buffer are timed by hand.
struct BoneVariableFactory : VeUpdateHandlerFactory
{
    // Keeps only a pointer back to the factory and writes its results there, where the benchmark
    // can read them. The factory therefore has to outlive its handlers.
    struct Handler : VeUpdateHandler
    {
        explicit Handler(BoneVariableFactory* f) : f(f) {}
        bool Update(void*, uint32_t) override
        {
            // The cast is unchecked, so only animated models may be drawn with an effect that uses
            // this handler.
            VeAnimatedModel* object = static_cast<VeAnimatedModel*>(VeObjectManager::GetPtr()->GetCurrentObject());
            const auto start = std::chrono::steady_clock::now();
            // The call stands left of the &&, so all 100 fills run even after one has failed, and
            // a single failure still leaves ok false.
            for (int i = 0; i < 100; ++i)
                f->ok = object->UpdateBoneVariable(f->buffer, sizeof(f->buffer), false, false, true) && f->ok;
            // The mean time of one fill, which BoneVariableVelko reports as its iteration time.
            f->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 100;
            return true;
        }
        BoneVariableFactory* f;
    };
    VeUpdateHandlerPtr CreateUpdateHandler(const VeString&, VeEffectParameter::ParameterDataType, uint32_t,
                                           const VeAnnotationMap*) override
    {
        return VeUpdateHandlerPtr(new Handler(this));
    }
    // 3072 bytes, 48 for each of 64 matrices. Being an array member, it gives its full size to
    // sizeof in the handler.
    uint8_t buffer[64 * 48];
    double seconds = 0;
    bool ok = true;
};

// Draws the skinned model so that the handler runs in the middle of a real draw, and reports the
// time the handler measured instead of that of the draw.
void BoneVariableVelko(benchmark::State& state)
{
    BoneVariableFactory factory;
    // Registered before the model is loaded, so the name is known when the skin effect asks for
    // it.
    VeEffectManager::GetRef()->RegisterUpdateHandlerFactory("BenchBones", &factory);
    SkinnedWorld world;
    if (!LoadSkinned(world, state))
        return;
    std::unique_ptr<VeAnimatedModel> object(new VeAnimatedModel("skinned", world.model.get(), world.set.get()));
    // Computes the bones that every fill copies; time does not advance in the loop.
    object->UpdateObject(1.0);
    VeRenderManager::GetRef()->SetDrawBlocking(true);
    for (auto _ : state)
    {
        object->Draw();
        // Replaces the measured time of the iteration, which goes with UseManualTime at the
        // registration below.
        state.SetIterationTime(factory.seconds);
    }
    VeRenderManager::GetRef()->SetDrawBlocking(false);
    // Matrix k holds bone 63 - k.
    float row[12];
    (*object->GetCurrentBones())[63].Transpose3x4(row);
    // Slot 0 of the buffer must equal the transposed rows of bone 63, which confirms both the bone
    // map and the layout.
    state.counters["done"] = factory.ok && memcmp(factory.buffer, row, 48) == 0 ? 1 : 0;
    // The factory lives on this function's stack and handlers point to it, so the object and the
    // model are released before it is unregistered.
    object.reset();
    world.model.reset();
    VeEffectManager::GetRef()->UnregisterUpdateHandlerFactory(&factory);
    VeObjectManager::ShutDown();
}

// Copies the same 64 matrices in the same reversed order, with bones computed by PeerBones at the
// same time of 1.0.
void BoneVariablePeer(benchmark::State& state)
{
    SkinnedWorld world;
    if (!LoadSkinned(world, state))
        return;
    PeerBones peer(*world.set, *world.model->GetSkeleton());
    peer.Update(1.0);
    std::vector<int32_t> boneMap;
    for (int i = 0; i < 64; ++i)
        boneMap.push_back(63 - i);
    uint8_t buffer[64 * 48];
    for (auto _ : state)
    {
        // Timed as in the handler: 100 fills between two clock reads, reported as the mean of one.
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i)
            for (size_t k = 0; k < boneMap.size(); ++k)
            {
                float rows[12];
                peer.current[(size_t)boneMap[k]].Transpose3x4(rows);
                memcpy(buffer + k * 48, rows, 48);
            }
        benchmark::DoNotOptimize(buffer);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 100);
    }
}

} // namespace

// Each pair is named after its workload with a suffix for the side, so a name filter on the first
// part runs both.
BENCHMARK(BoneUpdateVelko)->Name("BoneUpdate/Velko")->Unit(benchmark::kMicrosecond);
BENCHMARK(BoneUpdatePeer)->Name("BoneUpdate/Peer")->Unit(benchmark::kMicrosecond);
// Manual time on both sides of this pair, since only the fills count and not the draw around them.
BENCHMARK(BoneVariableVelko)->Name("BoneVariable/Velko")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BoneVariablePeer)->Name("BoneVariable/Peer")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(AnimatedUpdateVelko)->Name("AnimatedUpdate/Velko")->Unit(benchmark::kMicrosecond);
BENCHMARK(AnimatedUpdatePeer)->Name("AnimatedUpdate/Peer")->Unit(benchmark::kMicrosecond);
BENCHMARK(ChunkDrawVelko)->Name("ChunkDraw/Velko")->Unit(benchmark::kMicrosecond);
BENCHMARK(ChunkDrawPeer)->Name("ChunkDraw/Peer")->Unit(benchmark::kMicrosecond);
BENCHMARK(ModelLoadVelko)->Name("ModelLoad/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(ModelLoadPeer)->Name("ModelLoad/Peer")->Unit(benchmark::kMillisecond);
