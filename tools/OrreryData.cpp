// Writes the sample demo's binary data into a run directory:
//   Models/Orrery.veo2     the orrery, one skinned model
//   Models/Orrery.vea      its animation: bone, glow, breath and moon curves
//   Flypaths/Orrery.vea    the camera's fly-path
//   Lights/Orrery.vea      the light set
//   Logos.veo2, KarvoLogo.veo2   the corner logo and the launch logo
// Meshes, textures and keys are sampled from the formulas of OrreryScene.h.
// Object archives are written by the object-archive builder, animation sets
// by the engine's own VeAnimationSet::SaveToFile.
//
// With a second directory, the same scene goes there too as plain files for
// the whole-demo benchmark's peer: the vertex and index arrays and texels as
// raw bytes, and "scene.lua", a Lua table of the chunks, the sizes and every
// curve's keys.
//
// Usage: orrery_data <run directory> [peer directory]
#include "OrreryScene.h"
#include "fixtures/ObjectArchiveBuilder.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeKeyframeCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace orrery;
using velko_test::ArchiveItem;
using velko_test::ChunkRecord;
using velko_test::ItemTextureDesc;
using velko_test::ObjectArchiveBuilder;

namespace
{

// Stored as text in the chunk records and, for the sun, in the morph info too; nothing here opens
// an effect. Brass parts all start with kBrassEffect, and WriteOrreryModel later switches the last
// arm and its planet to kSkinnedBrassEffect.
const char* const kBrassEffect = "Orrery/Brass.vefx";
const char* const kSkinnedBrassEffect = "Orrery/BrassSkinned.vefx";
const char* const kSunEffect = "Orrery/Sun.vefx";
const char* const kLogoEffect = "Orrery/Logo.vefx";

// Copies the vector's memory as it lies, in the host's byte order, so T must be plain data. The
// vertex structs hold floats alone, which leaves no padding: sizeof is 48 for BrassVertex and 24
// for SunVertex, the same numbers used as strides.
template <typename T> std::string Bytes(const std::vector<T>& values)
{
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// Six significant digits, so 0.1 becomes "0.1" and 0.123456789 becomes "0.123457". The text is
// therefore close to the float but not always equal to it, while the binary files hold the exact
// bits.
std::string Number(float value)
{
    char text[32];
    snprintf(text, sizeof(text), "%.6g", value);
    return text;
}

// The benchmark peer's data: raw files and the text of "scene.lua".
struct PeerData
{
    std::filesystem::path dir;
    // Starts with the table's opening brace; main adds the closing one after the last Line call,
    // so nothing may be appended after that.
    std::string lua = "-- Written by orrery_data: the sample demo's scene for the benchmark's peer.\nreturn {\n";
    // Stays false after the first failed file. The writers do not return it, so main has to
    // combine it with their results.
    bool ok = true;

    // A stream that could not be opened also tests false after the write, so a missing directory
    // is noticed here. Binary mode keeps newline bytes in vertex and texel data from being
    // translated on Windows.
    void File(const std::string& name, const std::string& bytes)
    {
        std::ofstream out(dir / name, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        ok = ok && bool(out);
    }
    // Adds the comma itself. The text may hold several fields separated by its own commas, and Lua
    // accepts the comma left after the last one.
    void Line(const std::string& text) { lua += "  " + text + ",\n"; }
};
// Null when no peer directory was given, and each writer tests that before producing peer output.
// Otherwise it points at main's local PeerData and is set before the first writer runs.
PeerData* g_peer = nullptr;

// Gives "{1, 0.5}" for two values and "{}" for none. PeerCurves relies on the brace being the
// first character, as it cuts it off to put the key's time in front.
std::string LuaNumbers(const float* values, size_t count)
{
    std::string text = "{";
    for (size_t i = 0; i < count; ++i)
        text += (i ? ", " : "") + Number(values[i]);
    return text + "}";
}

// A skinned brass vertex: 48 bytes.
struct BrassVertex
{
    // In model space, in the bind pose; SubChunks builds its boxes from these values directly.
    float position[3];
    float normal[3];
    float uv[2];
    // Bone indices stored as floats. In a chunk with a bone map they are entries of that map
    // instead of skeleton indices.
    float bones[2];
    // The two weights sum to 1: either (1, 0) or, at the inner ring of an arm, (0.5, 0.5).
    float weights[2];
};

// A sun vertex: position and normal; its morph stream holds the texel of
// its offset in the morph targets.
struct SunVertex
{
    float position[3];
    float normal[3];
};

// Parts are appended one after another. Indices count from the start of the whole vertex array,
// not of the part, and are 16-bit, so all parts together must stay within 65536 vertices.
struct Mesh
{
    std::vector<BrassVertex> vertices;
    std::vector<uint16_t> indices;
};

// Binds the vertex to one bone with full weight. The second slot names bone 0 with weight 0, so it
// contributes nothing until a caller such as AddArm fills it in.
BrassVertex Vertex(const VeVector3& p, const VeVector3& n, float u, float v, int bone)
{
    return {{p.x, p.y, p.z}, {n.x, n.y, n.z}, {u, v}, {float(bone), 0}, {1, 0}};
}

// Two triangles of the grid quad whose corner is (row, column) in a grid of
// `columns` + 1 vertices per row, starting at base.
void GridQuad(std::vector<uint16_t>& indices, size_t base, int row, int column, int columns)
{
    // A row is columns + 1 vertices long because the seam column is stored twice. With base 100
    // and 4 columns, (1, 2) is 100 + 1 * 5 + 2 = 107.
    const auto at = [&](int r, int c) { return uint16_t(base + size_t(r) * (columns + 1) + c); };
    // Both triangles share the diagonal from (row, column) to (row + 1, column + 1) and run in the
    // same winding. Each call adds exactly six indices, so index runs stay whole triangles.
    indices.insert(indices.end(), {at(row, column), at(row + 1, column), at(row + 1, column + 1), at(row, column),
                                   at(row + 1, column + 1), at(row, column + 1)});
}

// A UV sphere about centre, skinned to one bone.
void AddSphere(Mesh& mesh, const VeVector3& centre, float radius, int rings, int segments, int bone)
{
    // Taken before any vertex is added, since the mesh already holds earlier parts and the quads
    // must point at this one.
    const size_t base = mesh.vertices.size();
    // Both loops include their end. The last column repeats the first one's positions with u = 1
    // instead of 0, so the texture does not run backwards across the closing quad. The sphere
    // takes (rings + 1) * (segments + 1) vertices.
    for (int r = 0; r <= rings; ++r)
    {
        // The angle from the +y pole: 0 at the first row, kPi at the last. All vertices of a pole
        // row share one point, so one triangle of every quad touching it has practically no area.
        const float theta = kPi * r / rings;
        for (int s = 0; s <= segments; ++s)
        {
            const float phi = 2.0f * kPi * s / segments;
            // Already of unit length, so it serves both as the normal and, scaled by radius, as
            // the offset from the centre.
            const VeVector3 n(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
            mesh.vertices.push_back(Vertex(centre + n * radius, n, float(s) / segments, float(r) / rings, bone));
        }
    }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s)
            GridQuad(mesh.indices, base, r, s, segments);
}

// An arm: a rod along x from kArmStart to length; the ring at kArmStart
// follows the root bone and the arm bone half and half, the ring at
// kArmBlendEnd and beyond the arm bone alone.
void AddArm(Mesh& mesh, float length, int bone)
{
    // The x of the three rings of vertices. The first two bound the stretch where the skinning
    // changes over, and the last is the arm's outer end.
    const float stations[3] = {kArmStart, kArmBlendEnd, length};
    const size_t base = mesh.vertices.size();
    for (int i = 0; i < 3; ++i)
        for (int s = 0; s <= kRodSides; ++s)
        {
            const float a = 2.0f * kPi * s / kRodSides;
            const VeVector3 n(0, std::cos(a), std::sin(a));
            // u depends on x alone, not on the arm's length, so x = 1.5 gets u = 0.5 on every arm
            // and the texture is equally dense on short and long ones.
            BrassVertex v = Vertex(VeVector3(stations[i], 0, 0) + n * kArmRadius, n, stations[i] / 3.0f,
                                   float(s) / kRodSides, bone);
            if (i == 0)
            {
                // Slot 0 keeps the arm bone from Vertex, so only the root has to be added. Its
                // weight must drop to 0.5 along with the new one, or the sum would exceed 1.
                v.bones[1] = float(kRootBone);
                v.weights[0] = v.weights[1] = 0.5f;
            }
            mesh.vertices.push_back(v);
        }
    // Three rings make two bands of quads. The ends of the rod are left open.
    for (int i = 0; i < 2; ++i)
        for (int s = 0; s < kRodSides; ++s)
            GridQuad(mesh.indices, base, i, s, kRodSides);
}

// The base: the flat top of a ring and its outer rim, on the root bone,
// textured by its x and z.
void AddBase(Mesh& mesh)
{
    const size_t base = mesh.vertices.size();
    const float radii[2] = {kBaseInner, kBaseOuter};
    for (int r = 0; r < 2; ++r)
        for (int s = 0; s <= kRingSegments; ++s)
        {
            // The vertex at s = kRingSegments lies on the one at s = 0, which closes the ring
            // without wrapping indices.
            const float a = 2.0f * kPi * s / kRingSegments;
            const VeVector3 p(radii[r] * std::cos(a), kBaseY, radii[r] * std::sin(a));
            // Dividing by 6 and adding 0.5 maps x or z from -3..3 to 0..1: x = 0 gives 0.5 and x =
            // 3 gives 1.
            mesh.vertices.push_back(Vertex(p, VeVector3(0, 1, 0), 0.5f + p.x / 6.0f, 0.5f + p.z / 6.0f, kRootBone));
        }
    for (int s = 0; s < kRingSegments; ++s)
        GridQuad(mesh.indices, base, 0, s, kRingSegments);
    // The rim starts with its own copy of the outer edge. Its normals point outwards while those
    // of the top point up, and a shared vertex could hold only one of them, which would round off
    // the shading of the edge.
    const size_t rim = mesh.vertices.size();
    for (int r = 0; r < 2; ++r)
        for (int s = 0; s <= kRingSegments; ++s)
        {
            const float a = 2.0f * kPi * s / kRingSegments;
            const VeVector3 n(std::cos(a), 0, std::sin(a));
            // r = 0 repeats the edge of the top, r = 1 lies 0.15 below it. The bounding box in
            // WriteOrreryModel uses the same 0.15, so the two have to change together.
            const VeVector3 p(kBaseOuter * n.x, kBaseY - 0.15f * r, kBaseOuter * n.z);
            mesh.vertices.push_back(Vertex(p, n, float(s) / kRingSegments, 0.1f * r, kRootBone));
        }
    for (int s = 0; s < kRingSegments; ++s)
        GridQuad(mesh.indices, rim, 0, s, kRingSegments);
}

// A chunk's index run [firstIndex, lastIndex] cut into pieces of whole
// triangles, each with the vertex range it reads and the box of those
// vertices in the bind pose, moved by bone.
std::vector<velko_test::SubChunkRecord> SubChunks(const Mesh& mesh, size_t firstIndex, size_t lastIndex, int pieces,
                                                  int bone)
{
    std::vector<velko_test::SubChunkRecord> records;
    // Both ends are inclusive, hence the + 1.
    const size_t count = lastIndex - firstIndex + 1;
    // The second division and product round down to whole triangles. 300 indices in 8 pieces give
    // 37, then 36: seven pieces of 36 and a last one of 48. The count must be at least 3 * pieces,
    // or run would be 0.
    const size_t run = count / size_t(pieces) / 3 * 3;
    for (int k = 0; k < pieces; ++k)
    {
        const size_t first = firstIndex + size_t(k) * run;
        // The last piece runs to lastIndex and so takes what the rounding left over; the others
        // end just before the next one starts.
        const size_t last = k + 1 == pieces ? lastIndex : first + run - 1;
        velko_test::SubChunkRecord r;
        r.firstIndex = int32_t(first);
        r.lastIndex = int32_t(last);
        // Both ends of the vertex range start from a vertex the piece really uses, so the min and
        // max below need no special first case.
        r.firstVertex = mesh.indices[first];
        r.lastVertex = mesh.indices[first];
        r.bone = bone;
        // An inside-out box: the first vertex replaces both corners on every axis.
        r.min = {{1e30f, 1e30f, 1e30f}};
        r.max = {{-1e30f, -1e30f, -1e30f}};
        for (size_t i = first; i <= last; ++i)
        {
            const uint16_t v = mesh.indices[i];
            // The range spans from the lowest to the highest vertex read and can include vertices
            // the piece does not use, such as the rest of the inner row between two rows of the
            // ring.
            r.firstVertex = std::min<int32_t>(r.firstVertex, v);
            r.lastVertex = std::max<int32_t>(r.lastVertex, v);
            for (int a = 0; a < 3; ++a)
            {
                r.min[a] = std::min(r.min[a], mesh.vertices[v].position[a]);
                r.max[a] = std::max(r.max[a], mesh.vertices[v].position[a]);
            }
        }
        records.push_back(r);
    }
    return records;
}

// The brass texture: warm metal with engraved rings and a fine grain, and
// every mip level down to 1 x 1 (box-filtered), level after level.
std::string BrassTexels(int& levels)
{
    // Four bytes per texel, row after row, red first.
    std::vector<uint8_t> level(size_t(kBrassSize) * kBrassSize * 4);
    for (int y = 0; y < kBrassSize; ++y)
        for (int x = 0; x < kBrassSize; ++x)
        {
            // Measured from the texel's centre to the texture's centre, so the pattern is
            // symmetric. With the factor 0.9 below, an engraved ring repeats about every 7 texels
            // (2 * pi / 0.9).
            const float dx = x + 0.5f - kBrassSize / 2.0f, dy = y + 0.5f - kBrassSize / 2.0f;
            const float ring = 0.5f + 0.5f * std::cos(std::sqrt(dx * dx + dy * dy) * 0.9f);
            // A fixed pattern instead of random numbers, so each run writes the same bytes. The
            // remainder is 0 to 16, giving 0 to 1: at (1, 1) the sum is 135, the remainder 16 and
            // the grain 1.
            const float grain = float((x * 37 + y * 91 + x * y * 7) % 17) / 16.0f;
            // The three terms add up to between 0.78 and 1, so red runs from about 183 to 235.
            const float shade = 0.78f + 0.16f * ring + 0.06f * grain;
            uint8_t* t = &level[(size_t(y) * kBrassSize + x) * 4];
            t[0] = uint8_t(std::min(255.0f, 235.0f * shade));
            t[1] = uint8_t(std::min(255.0f, 180.0f * shade));
            t[2] = uint8_t(std::min(255.0f, 85.0f * shade));
            t[3] = 255;
        }
    std::string out(reinterpret_cast<const char*>(level.data()), level.size());
    // Counts the full-size level already in out. A size of 8 makes three passes, for 4, 2 and 1,
    // and ends with levels = 4.
    levels = 1;
    for (int size = kBrassSize; size > 1; size /= 2, ++levels)
    {
        const int half = size / 2;
        // A separate buffer, because the larger level is still being read while the smaller one is
        // filled. The size has to be a power of two for every texel to take part in the averages.
        std::vector<uint8_t> next(size_t(half) * half * 4);
        for (int y = 0; y < half; ++y)
            for (int x = 0; x < half; ++x)
                for (int c = 0; c < 4; ++c)
                {
                    const auto at = [&](int xx, int yy) { return int(level[(size_t(yy) * size + xx) * 4 + c]); };
                    // Adding 2 before the division rounds to nearest: 10, 10, 11 and 11 sum to 42
                    // and give 11, where plain division would give 10. The largest sum, 1022,
                    // still gives 255.
                    next[(size_t(y) * half + x) * 4 + c] =
                        uint8_t((at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                                 at(2 * x + 1, 2 * y + 1) + 2) / 4);
                }
        // The smaller level becomes the source of the next pass; the larger one is already in out
        // or was appended there by the pass before.
        level.swap(next);
        out.append(reinterpret_cast<const char*>(level.data()), level.size());
    }
    return out;
}

// The text before the numbers must stay as it is, since the peer output in WriteOrreryModel cuts
// off exactly that prefix. The fourth number is 1 for the base and arms and 0 for the planets and
// the moon.
std::string AlbedoParam(const VeVector3& colour, float brass)
{
    return "Vector vAlbedo 1 " + Number(colour.x) + " " + Number(colour.y) + " " + Number(colour.z) + " " +
           Number(brass);
}

// Both ranges include their last element, so callers pass size - 1. Buffers, streams, textures and
// parameters are left for the caller to fill in.
ChunkRecord Chunk(const std::string& name, const std::string& effect, int32_t firstIndex, int32_t lastIndex,
                  int32_t firstVertex, int32_t lastVertex)
{
    ChunkRecord c;
    c.name = name;
    c.effect = effect;
    c.technique = "Default";
    c.hasIBRange = true;
    c.ibRange[0] = firstIndex;
    c.ibRange[1] = lastIndex;
    c.hasVBRange = true;
    c.vbRange[0] = firstVertex;
    c.vbRange[1] = lastVertex;
    return c;
}

// Bones are added in index order, so a bone's place in the list is the number the vertices use for
// it.
std::vector<velko_test::SkeletonBone> Skeleton()
{
    std::vector<velko_test::SkeletonBone> bones;
    for (int b = 0; b < kNumBones; ++b)
    {
        velko_test::SkeletonBone bone;
        bone.name = BoneName(b);
        VeMatrix4 bind;
        // The same function gives the centres of the planet and moon spheres, which keeps each
        // sphere centred on its bone in the bind pose.
        const VeVector3 t = BoneBindTranslation(b);
        bind.MakeTranslation(t.x, t.y, t.z);
        // Copies the matrix as sixteen consecutive floats, in the order in which VeMatrix4 stores
        // them.
        std::memcpy(bone.transform.data(), &bind, sizeof(float) * 16);
        // Parents are given by name, not by index. A negative parent index means there is none and
        // becomes an empty name.
        bone.parent = BoneParent(b) < 0 ? "" : BoneName(BoneParent(b));
        bones.push_back(bone);
    }
    return bones;
}

// Builds all geometry first, then settles the order of the chunks, and only then fills the archive
// and the peer's files from the same arrays. The result is that of WriteZip alone; failed peer
// files show only in g_peer->ok.
bool WriteOrreryModel(const std::string& path)
{
    // Every brass part in one vertex and one index buffer, one chunk each.
    Mesh mesh;
    ObjectArchiveBuilder archive;
    std::vector<ChunkRecord> chunks;
    // Runs build and takes the part's ranges from the sizes before and after it: a mesh growing
    // from 100 to 150 vertices gives 100..149. build must add at least one vertex and one index,
    // because the ends are inclusive.
    const auto part = [&](const std::string& name, auto build) {
        const size_t firstVertex = mesh.vertices.size(), firstIndex = mesh.indices.size();
        build();
        chunks.push_back(Chunk(name, kBrassEffect, int32_t(firstIndex), int32_t(mesh.indices.size() - 1),
                               int32_t(firstVertex), int32_t(mesh.vertices.size() - 1)));
    };
    part("Base", [&] { AddBase(mesh); });
    // chunks.back() is the part just added only until the next call of part, so its settings must
    // follow at once.
    chunks.back().params.push_back(AlbedoParam(VeVector3(1, 1, 1), 1));
    // The ring base is culled in eight pieces.
    chunks.back().subChunkFile = "base_subchunks.txt";
    // The ranges are final at this point, since later parts only append to the mesh. The file name
    // is taken from the chunk so that the two cannot differ.
    archive.AddSubChunkFile(chunks.back().subChunkFile,
                            SubChunks(mesh, size_t(chunks.back().ibRange[0]), size_t(chunks.back().ibRange[1]), 8,
                                      kRootBone));
    for (int i = 0; i < kNumPlanets; ++i)
    {
        // The orbit is the arm's length, so the rod ends at that distance from the axis.
        part("Arm" + std::to_string(i + 1), [&] { AddArm(mesh, kPlanets[i].orbit, ArmBone(i)); });
        chunks.back().params.push_back(AlbedoParam(VeVector3(0.9f, 0.85f, 0.8f), 1));
    }
    for (int i = 0; i < kNumPlanets; ++i)
    {
        part("Planet" + std::to_string(i + 1), [&] {
            // The vertices are placed where the planet's bone stands in the bind pose, not around
            // the origin.
            AddSphere(mesh, BoneBindTranslation(PlanetBone(i)), kPlanets[i].radius, kSphereRings, kSphereSegments,
                      PlanetBone(i));
        });
        const float* c = kPlanets[i].colour;
        chunks.back().params.push_back(AlbedoParam(VeVector3(c[0], c[1], c[2]), 0));
    }
    // The moon's vertices name entry 0 of its bone map.
    part("Moon", [&] {
        // Half the rings and segments of a planet. The last argument is the place in the bone map
        // set below, not the skeleton's bone 0.
        AddSphere(mesh, BoneBindTranslation(kMoonBone), kMoonRadius, kSphereRings / 2, kSphereSegments / 2, 0);
    });
    chunks.back().params.push_back(AlbedoParam(MoonColour(), 0));
    // Turns the vertices' 0 into kMoonBone. Every other chunk has no map, and its vertices hold
    // skeleton indices directly.
    chunks.back().boneMap = {kMoonBone};
    // Must match the name WriteOrreryAnimation gives its bool curve.
    chunks.back().visibilityCurve = "moon.visible";

    // The base leads the first group, and the chunks after it name no buffers of their own. It has
    // to remain the first chunk.
    chunks.front().ib = "BrassIB";
    chunks.front().streams = {{"Geometry", "BrassVB"}};
    // The third arm and its planet are skinned by stream output: an effect
    // group of their own at the end, whose leader names the buffers again
    // (the skinning pass draws the whole vertex buffer; the two chunks draw
    // their own ranges of it from the skinned copy).
    for (const std::string& name : {"Arm" + std::to_string(kNumPlanets), "Planet" + std::to_string(kNumPlanets)})
    {
        const auto at = std::find_if(chunks.begin(), chunks.end(), [&](const ChunkRecord& c) { return c.name == name; });
        // Copied before the erase, which destroys the element and invalidates the iterator. The
        // names were made by the loops above, so the search finds them.
        ChunkRecord moved = *at;
        chunks.erase(at);
        // Moving a chunk changes only its place in the list and its effect; its index and vertex
        // ranges still fit the shared buffers.
        moved.effect = kSkinnedBrassEffect;
        chunks.push_back(moved);
    }
    // The arm was moved first and the planet second, so the arm is now second to last and leads
    // the group.
    chunks[chunks.size() - 2].ib = "BrassIB";
    chunks[chunks.size() - 2].streams = {{"Geometry", "BrassVB"}};
    for (ChunkRecord& c : chunks)
        c.textures = {{"tBrass", "Brass"}};

    // The sun: its own buffers and effect; its radius breathes through the
    // one target of the morph-target texture, texel i moving vertex i.
    std::vector<SunVertex> sun;
    std::vector<float> sunTexels;
    std::vector<uint16_t> sunIndices;
    std::vector<float> morph;
    for (int r = 0; r <= kSunRings; ++r)
        for (int s = 0; s <= kSunSegments; ++s)
        {
            const float theta = kPi * r / kSunRings, phi = 2.0f * kPi * s / kSunSegments;
            const VeVector3 n(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
            // Taken before the push, so it is the number of the vertex being added and also of its
            // texel.
            const int i = int(sun.size());
            sun.push_back({{n.x * kSunRadius, n.y * kSunRadius, n.z * kSunRadius}, {n.x, n.y, n.z}});
            // Column and row of texel i. If the width were 64, vertex 130 would get (2, 2).
            sunTexels.insert(sunTexels.end(), {float(i % kMorphTextureWidth), float(i / kMorphTextureWidth)});
            // The offset at full weight: kSunBreath along the normal. The fourth number only fills
            // the texel.
            morph.insert(morph.end(), {n.x * kSunBreath, n.y * kSunBreath, n.z * kSunBreath, 0});
        }
    for (int r = 0; r < kSunRings; ++r)
        for (int s = 0; s < kSunSegments; ++s)
            GridQuad(sunIndices, 0, r, s, kSunSegments);
    // Rounds up to whole rows: 130 vertices at a width of 64 would need (130 + 63) / 64 = 3.
    const int morphHeight = (SunVertexCount() + kMorphTextureWidth - 1) / kMorphTextureWidth;
    // Fills the rest of the last row with zeros so the data covers the whole texture.
    // SunVertexCount() has to equal sun.size(), or texels would be cut off or the counts disagree.
    morph.resize(size_t(kMorphTextureWidth) * morphHeight * 4, 0.0f);
    // Kept out of chunks, so it gets neither the brass texture nor an entry in the peer's chunk
    // list.
    ChunkRecord sunChunk = Chunk("Sun", kSunEffect, 0, int32_t(sunIndices.size() - 1), 0, int32_t(sun.size() - 1));
    sunChunk.ib = "SunIB";
    sunChunk.streams = {{"Geometry", "SunVB"}, {"Morph", "SunMorphVB"}};
    // The colour is fixed text, while fGlow names the curve sun.glow, which WriteOrreryAnimation
    // writes under the same name.
    sunChunk.params = {"Vector vSunColour 1 " + Number(SunColour().x) + " " + Number(SunColour().y) + " " +
                           Number(SunColour().z) + " 1",
                       "Float fGlow 1 Animation sun.glow EFFECT_DEFAULT_VALUE"};

    // Item names here must match the ib and stream names set on the chunks above. The second
    // argument is the size of one element: 48 and 24 bytes for the vertices, 8 for the two floats
    // of SunMorphVB, 2 for an index.
    archive.AddItem(velko_test::VBItem("BrassVB", sizeof(BrassVertex), Bytes(mesh.vertices)));
    archive.AddItem(velko_test::IBItem("BrassIB", 2, Bytes(mesh.indices)));
    archive.AddItem(velko_test::VBItem("SunVB", sizeof(SunVertex), Bytes(sun)));
    archive.AddItem(velko_test::VBItem("SunMorphVB", 8, Bytes(sunTexels)));
    archive.AddItem(velko_test::IBItem("SunIB", 2, Bytes(sunIndices)));
    ItemTextureDesc brass;
    brass.width = brass.height = kBrassSize;
    int levels = 0;
    // Has to run before mipLevels is set, since it is this call that fills in levels.
    const std::string brassTexels = BrassTexels(levels);
    brass.mipLevels = uint8_t(levels);
    archive.AddItem(velko_test::TextureItem("Brass", brass, brassTexels));
    ItemTextureDesc morphDesc;
    morphDesc.format = 2; // VE_FORMAT_R32G32B32A32_FLOAT
    morphDesc.width = kMorphTextureWidth;
    morphDesc.height = uint16_t(morphHeight);
    archive.AddItem(velko_test::TextureItem("SunMorph", morphDesc, Bytes(morph)));
    // The text ties together names used elsewhere: the texture item SunMorph, the sun's effect,
    // the stream Morph of the sun's chunk and the curve sun.breathe. Renaming one of them means
    // changing it here too.
    archive.AddItem(velko_test::TextADBItem("SunMorphInfo", "MorphTargetInfo",
                                            "[VeMorphTargetInfo v1]\nSunMorph\n" + std::string(kSunEffect) +
                                                "\nMorph\n" + std::to_string(SunVertexCount()) +
                                                "\n1\nBreathe sun.breathe\n"));
    // Everything the orrery can reach while it moves.
    const float top = std::max(kSunRadius + kSunBreath, kPlanets[2].radius);
    // The lowest corner first, then the highest, each as x, y, z. The lower y is the bottom edge
    // of the rim from AddBase.
    const std::vector<float> box = {-kBaseOuter, kBaseY - 0.15f, -kBaseOuter, kBaseOuter, top, kBaseOuter};
    archive.AddItem(velko_test::ADBItem("Bounds", "BoundingBox", 1, Bytes(box)));
    archive.SetSkeleton(Skeleton());
    // Added in list order, so each group leader comes before the chunks that rely on its buffers.
    for (const ChunkRecord& c : chunks)
        archive.AddChunk(c);
    archive.AddChunk(sunChunk);
    if (g_peer)
    {
        g_peer->File("brass_vb.bin", Bytes(mesh.vertices));
        g_peer->File("brass_ib.bin", Bytes(mesh.indices));
        g_peer->File("sun_vb.bin", Bytes(sun));
        g_peer->File("sun_texels.bin", Bytes(sunTexels));
        g_peer->File("sun_ib.bin", Bytes(sunIndices));
        g_peer->File("brass.bin", brassTexels);
        g_peer->File("morph.bin", Bytes(morph));
        g_peer->Line("brassSize = " + std::to_string(kBrassSize) + ", brassLevels = " + std::to_string(levels));
        g_peer->Line("morphWidth = " + std::to_string(kMorphTextureWidth) + ", morphHeight = " +
                     std::to_string(morphHeight));
        g_peer->Line("numBones = " + std::to_string(kNumBones));
        g_peer->Line("brassVertices = " + std::to_string(mesh.vertices.size()) + ", sunVertices = " +
                     std::to_string(sun.size()) + ", sunIndices = " + std::to_string(sunIndices.size()));
        const VeVector3 sunColour = SunColour();
        g_peer->Line("sunColour = " + LuaNumbers(&sunColour.x, 3));
        std::string list = "chunks = {";
        for (const ChunkRecord& c : chunks)
        {
            // The albedo's four numbers from the PARAM line.
            std::string albedo = c.params.front().substr(std::string("Vector vAlbedo 1 ").size());
            // Turns "1 1 1 1" into "1, 1, 1, 1". Continuing at at + 2 steps over the space just
            // inserted; from at + 1 the same space would be found again without end.
            for (size_t at = albedo.find(' '); at != std::string::npos; at = albedo.find(' ', at + 2))
                albedo.replace(at, 1, ", ");
            // The inclusive range becomes a start and a count: 0..5 is first = 0, count = 6.
            list += "\n    {name = \"" + c.name + "\", first = " + std::to_string(c.ibRange[0]) +
                    ", count = " + std::to_string(c.ibRange[1] - c.ibRange[0] + 1) + ", albedo = {" + albedo + "}";
            if (!c.boneMap.empty())
                list += ", boneMap = {" + std::to_string(c.boneMap[0]) + "}";
            if (!c.visibilityCurve.empty())
                list += ", visibility = \"" + c.visibilityCurve + "\"";
            list += "},";
        }
        g_peer->Line(list + "\n  }");
    }
    return archive.WriteZip(path);
}

// A quad of the logo effect: corners in clip space, the logo texture.
bool WriteLogo(const std::string& path, const std::string& name, float left, float top, float width, float height)
{
    // Pixels to clip space: 0 becomes -1 and the full window width becomes 1.
    const float x0 = left / kWindowWidth * 2 - 1, x1 = (left + width) / kWindowWidth * 2 - 1;
    // y is turned round, because pixels count downwards from the top and clip space upwards: pixel
    // row 0 becomes 1.
    const float y0 = 1 - top / kWindowHeight * 2, y1 = 1 - (top + height) / kWindowHeight * 2;
    // Each vertex is x, y, u, v, 16 bytes in all. The order is top left, top right, bottom left,
    // bottom right, with v = 0 at the top to match texels stored from the top row down.
    const std::vector<float> quad = {x0, y0, 0, 0, x1, y0, 1, 0, x0, y1, 0, 1, x1, y1, 1, 1};
    const std::vector<uint16_t> indices = {0, 1, 2, 2, 1, 3};
    std::string texels;
    for (int y = 0; y < kLogoHeight; ++y)
        for (int x = 0; x < kLogoWidth; ++x)
        {
            uint8_t t[4];
            LogoTexel(x, y, t);
            texels.append(reinterpret_cast<const char*>(t), 4);
        }
    ItemTextureDesc desc;
    desc.width = kLogoWidth;
    desc.height = kLogoHeight;
    ObjectArchiveBuilder archive;
    // Item names start with the given name, so the chunk's ib, stream and texture below must be
    // built in the same way.
    archive.AddItem(velko_test::VBItem(name + "VB", 16, Bytes(quad)));
    archive.AddItem(velko_test::IBItem(name + "IB", 2, Bytes(indices)));
    archive.AddItem(velko_test::TextureItem(name + "Art", desc, texels));
    ChunkRecord c = Chunk(name, kLogoEffect, 0, 5, 0, 3);
    c.ib = name + "IB";
    c.streams = {{"Geometry", name + "VB"}};
    c.textures = {{"tLogo", name + "Art"}};
    archive.AddChunk(c);
    return archive.WriteZip(path);
}

// Curves sampled from a function every kKeyStep over the demo, the last key
// at its end.
template <typename T, typename F>
VeCountedPtr<VeAnimationCurve> Sampled(VeAnimationCurve::DataType type, F value,
                                       VeKeyframeCurve::InterpolationMode mode = VeKeyframeCurve::LINEAR)
{
    // T and type are given separately and have to agree, because keys are passed by address. The
    // raw pointer is handed over to the counted pointer on return.
    VeKeyframeCurve* curve = new VeKeyframeCurve(type, mode);
    // Rounded, not cut off: a quotient of 299.99998 must count as 300, or a key would be missing.
    const int keys = int(std::lround(kDemoLength / kKeyStep));
    for (int k = 0; k <= keys; ++k)
    {
        // Multiplying avoids the error that adding up kKeyStep would gather, and the last key is
        // set to exactly kDemoLength even if the step does not divide it evenly.
        const float t = k == keys ? kDemoLength : k * kKeyStep;
        const T v = value(t);
        curve->AddKey(t, &v);
    }
    return VeCountedPtr<VeAnimationCurve>(curve);
}

// A curve holding one value over the whole demo.
template <typename T>
VeCountedPtr<VeAnimationCurve> Constant(VeAnimationCurve::DataType type, const T& value,
                                        VeKeyframeCurve::InterpolationMode mode = VeKeyframeCurve::LINEAR)
{
    // T comes from the value passed in, so a constant used with FLOAT must itself be a float. The
    // two equal keys make the curve span the same time as the sampled ones.
    VeKeyframeCurve* curve = new VeKeyframeCurve(type, mode);
    curve->AddKey(0.0f, &value);
    curve->AddKey(kDemoLength, &value);
    return VeCountedPtr<VeAnimationCurve>(curve);
}

// The set's curves as a Lua table under name: per curve its type, its
// interpolation and its keys (time, then the value's numbers).
void PeerCurves(const VeAnimationSet& set, const std::string& name)
{
    std::string text = name + " = {";
    const VeStringList names = set.GetAllCurveNames();
    for (const VeString& curveName : names)
    {
        // The cast holds because every curve put into a set here is created as a VeKeyframeCurve.
        const VeKeyframeCurve* curve = static_cast<const VeKeyframeCurve*>(set.GetCurve(curveName).get());
        const uint32_t size = VeAnimationCurve::GetValueSize(curve->GetDataType());
        text += "\n    [\"" + std::string(curveName.GetText()) + "\"] = {type = " +
                std::to_string(int(curve->GetDataType())) + ", slerp = " +
                (curve->GetInterpolationMode() == VeKeyframeCurve::SLERP ? "true" : "false") + ", keys = {";
        for (uint32_t k = 0; k < curve->GetNumKeys(); ++k)
        {
            // Room for values of up to 64 bytes, that is sixteen floats.
            float values[16] = {0};
            uint8_t raw[64] = {0};
            curve->GetKeyValueRaw(k, raw);
            size_t count = size / 4;
            if (curve->GetDataType() == VeAnimationCurve::BOOL)
            {
                // A bool is not stored as a float, so it is turned into 1 or 0 instead of being
                // copied as bits.
                values[0] = raw[0] ? 1.0f : 0.0f;
                count = 1;
            }
            else
                std::memcpy(values, raw, count * 4);
            const float time = curve->GetKeyTime(k);
            // substr(1) drops the opening brace, so the time and value share one table: time 0.5
            // with (1, 2, 3) gives "{0.5, 1, 2, 3}, ".
            text += "{" + Number(time) + (count ? ", " : "") + LuaNumbers(values, count).substr(1) + ", ";
        }
        text += "}},";
    }
    g_peer->Line(text + "\n  }");
}

// The peer's text is added before the file is saved, so it does not depend on the save succeeding.
// peerName becomes the table's field name and is unused without a peer.
bool Save(VeAnimationSet& set, const std::string& path, const char* peerName)
{
    if (g_peer)
        PeerCurves(set, peerName);
    if (set.SaveToFile(path.c_str()))
        return true;
    fprintf(stderr, "orrery_data: cannot write %s\n", path.c_str());
    return false;
}

bool WriteOrreryAnimation(const std::string& path)
{
    VeAnimationSet set;
    for (int b = 0; b < kNumBones; ++b)
    {
        // BoneName also names the bones in Skeleton, so curves and skeleton agree on the part
        // between "bone." and the suffix.
        const std::string prefix = std::string("bone.") + BoneName(b);
        // BoneLocal yields translation and rotation together; this curve keeps the first and the
        // next one the second. b is captured by value, one copy for each curve.
        set.AddCurve((prefix + ".translate").c_str(), Sampled<VeVector3>(VeAnimationCurve::VECTOR3, [b](float t) {
                         VeVector3 translation;
                         VeQuat rotation;
                         BoneLocal(b, t, translation, rotation);
                         return translation;
                     }));
        // Keeps the default LINEAR mode, unlike the camera's orientation, so the peer's table says
        // slerp = false here.
        set.AddCurve((prefix + ".rotate").c_str(), Sampled<VeQuat>(VeAnimationCurve::QUATERNION, [b](float t) {
                         VeVector3 translation;
                         VeQuat rotation;
                         BoneLocal(b, t, translation, rotation);
                         return rotation;
                     }));
    }
    set.AddCurve("sun.glow", Sampled<float>(VeAnimationCurve::FLOAT, SunGlow));
    set.AddCurve("sun.breathe", Sampled<float>(VeAnimationCurve::FLOAT, SunBreathWeight));
    // Hidden, then shown from the second shot on: a cut at its start.
    VeKeyframeCurve* moon = new VeKeyframeCurve(VeAnimationCurve::BOOL);
    const bool hidden = false, shown = true;
    moon->AddKey(0.0f, &hidden);
    // Two keys at the same time, hidden added before shown, put the change at that one moment.
    // Their order of adding must stay.
    moon->AddKey(kSecondShotStart, &hidden);
    moon->AddKey(kSecondShotStart, &shown);
    moon->AddKey(kDemoLength, &shown);
    set.AddCurve("moon.visible", VeCountedPtr<VeAnimationCurve>(moon));
    return Save(set, path, "animation");
}

bool WriteFlypath(const std::string& path)
{
    VeAnimationSet set;
    // The position is a point, while a VECTOR3 curve takes vectors, so the coordinates are copied
    // over.
    set.AddCurve("vCameraWorldPosition", Sampled<VeVector3>(VeAnimationCurve::VECTOR3, [](float t) {
                     const VePoint3 p = CameraPosition(t);
                     return VeVector3(p.x, p.y, p.z);
                 }));
    set.AddCurve("qCameraWorldOrientation",
                 Sampled<VeQuat>(VeAnimationCurve::QUATERNION, CameraOrientation, VeKeyframeCurve::SLERP));
    set.AddCurve("fCameraFieldOfView", Constant(VeAnimationCurve::FLOAT, kCameraFieldOfView));
    return Save(set, path, "flypath");
}

bool WriteLightSet(const std::string& path)
{
    VeAnimationSet set;
    const VeVector3 sunColour = SunLightColour();
    // The origin is also the centre of the sun's mesh.
    set.AddCurve("point.Sun.vPosition", Constant(VeAnimationCurve::VECTOR3, VeVector3(0, 0, 0)));
    set.AddCurve("point.Sun.vColor",
                 Constant(VeAnimationCurve::VECTOR4, VeVector4(sunColour.x, sunColour.y, sunColour.z, 1)));
    set.AddCurve("point.Sun.fIntensity", Constant(VeAnimationCurve::FLOAT, kSunLightIntensity));
    const VePoint3 spot = SpotPosition();
    set.AddCurve("spot.Lamp.vPosition", Constant(VeAnimationCurve::VECTOR3, VeVector3(spot.x, spot.y, spot.z)));
    set.AddCurve("spot.Lamp.qOrientation",
                 Constant(VeAnimationCurve::QUATERNION, SpotOrientation(), VeKeyframeCurve::SLERP));
    set.AddCurve("spot.Lamp.fConeAngle", Constant(VeAnimationCurve::FLOAT, kSpotConeAngle));
    set.AddCurve("spot.Lamp.fPenumbraAngle", Constant(VeAnimationCurve::FLOAT, kSpotPenumbraAngle));
    set.AddCurve("spot.Lamp.vColor", Sampled<VeVector4>(VeAnimationCurve::VECTOR4, SpotColour));
    // The intensity is piecewise linear: a key at every corner is exact.
    VeKeyframeCurve* intensity = new VeKeyframeCurve(VeAnimationCurve::FLOAT);
    // Each round covers ten seconds with four corners. A ramp of 0.5 would give 0, 4.5, 5 and 9.5,
    // and the next round begins at 10. This counts on kDemoLength being a multiple of 10, so that
    // no key falls past the end.
    for (float start = 0; start < kDemoLength; start += 10.0f)
        for (float t : {0.0f, 5.0f - kSpotRamp, 5.0f, 10.0f - kSpotRamp})
        {
            const float v = SpotIntensity(start + t);
            intensity->AddKey(start + t, &v);
        }
    // The loop stops before kDemoLength, so the closing key is added separately.
    const float last = SpotIntensity(kDemoLength);
    intensity->AddKey(kDemoLength, &last);
    set.AddCurve("spot.Lamp.fIntensity", VeCountedPtr<VeAnimationCurve>(intensity));
    return Save(set, path, "lights");
}

} // namespace

// Returns 0 on success, 1 if a file could not be written and 2 for wrong arguments.
int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3)
    {
        fprintf(stderr, "usage: orrery_data <run directory> [peer directory]\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    // Declared here so that it outlives all the writers that reach it through g_peer.
    PeerData peer;
    if (argc == 3)
    {
        peer.dir = argv[2];
        // This overload reports through error instead of throwing, and an existing directory is no
        // error. A directory that could not be made shows up as failed writes later.
        std::filesystem::create_directories(peer.dir, error);
        g_peer = &peer;
    }
    for (const char* sub : {"Models", "Flypaths", "Lights"})
        std::filesystem::create_directories(dir / sub, error);
    const float logoWidth = float(kLogoWidth * kLogoScale), logoHeight = float(kLogoHeight * kLogoScale);
    bool ok = WriteOrreryModel((dir / "Models" / "Orrery.veo2").string());
    // The call stands before && ok so that it runs even after an earlier failure; the other way
    // round, the remaining files would be skipped.
    ok = WriteOrreryAnimation((dir / "Models" / "Orrery.vea").string()) && ok;
    ok = WriteFlypath((dir / "Flypaths" / "Orrery.vea").string()) && ok;
    ok = WriteLightSet((dir / "Lights" / "Orrery.vea").string()) && ok;
    ok = WriteLogo((dir / "Logos.veo2").string(), "Logo", float(LogoLeft()), float(LogoTop()), logoWidth,
                   logoHeight) && ok;
    // Four times the corner logo's size, centred: in a window 1280 wide, a logo 160 wide becomes
    // 640 and starts at 320.
    ok = WriteLogo((dir / "KarvoLogo.veo2").string(), "LaunchLogo", (kWindowWidth - 4 * logoWidth) / 2,
                   (kWindowHeight - 4 * logoHeight) / 2, 4 * logoWidth, 4 * logoHeight) && ok;
    if (g_peer)
    {
        // Written here and not in WriteLogo, which runs twice with the same texels.
        uint8_t texel[4];
        std::string logo;
        for (int y = 0; y < kLogoHeight; ++y)
            for (int x = 0; x < kLogoWidth; ++x)
            {
                LogoTexel(x, y, texel);
                logo.append(reinterpret_cast<const char*>(texel), 4);
            }
        peer.File("logo.bin", logo);
        peer.Line("logo = {left = " + std::to_string(LogoLeft()) + ", top = " + std::to_string(LogoTop()) +
                  ", width = " + std::to_string(kLogoWidth) + ", height = " + std::to_string(kLogoHeight) +
                  ", scale = " + std::to_string(kLogoScale) + "}");
        peer.Line("window = {width = " + std::to_string(kWindowWidth) + ", height = " +
                  std::to_string(kWindowHeight) + "}");
        peer.Line("ambient = " + Number(kAmbient) + ", clear = {0.06, 0.08, 0.16}");
        peer.Line("camera = {fov = " + Number(kCameraFieldOfView) + ", near = " + Number(kCameraNear) +
                  ", far = " + Number(kCameraFar) + "}");
        peer.lua += "}\n";
        // Comes last because the text gathers lines from all the writers above, and before peer.ok
        // is read so that its own failure counts too.
        peer.File("scene.lua", peer.lua);
        ok = ok && peer.ok;
    }
    if (!ok)
    {
        fprintf(stderr, "orrery_data: writing the demo's data into %s failed\n", argv[1]);
        return 1;
    }
    return 0;
}
