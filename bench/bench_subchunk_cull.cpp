// Sub-chunk culling: Cull of 256 sub-chunks placed by 16 bone matrices
// against a camera that moves through 64 view-projection matrices. The peer
// does the same work the ordinary way on plain arrays: the product of the
// view-projection and each bone matrix, the six planes extracted from it and
// normalised, a nearest-corner test per box, and the runs of visible
// sub-chunks merged into ranges. Both give the same ranges (checked once).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "scene/VeCamera.h"
#include "scene/VeSubChunkVisibility.h"

namespace
{

// Compares two frustum cullers on one fixed scene, a ring of boxes seen by a camera turning at its
// centre. Data builds the records, bone matrices and camera matrices once, and Peer copies them
// into flat arrays. Before it is timed, the Velko benchmark runs both cullers for each camera and
// refuses to go on if their ranges differ or if nothing is visible. The peer benchmark relies on
// that check and makes none of its own. Each then cycles through the 64 cameras, one cull per
// iteration.
const uint32_t kSubChunks = 256;
const uint32_t kBones = 16;
const uint32_t kCameras = 64;

struct Data
{
    VeArray<VeModelSubChunkDesc> records;
    VeArray<VeMatrix4> bones;
    VeArray<uint32_t> slots;
    std::vector<VeMatrix4> viewProjections;

    Data()
    {
        // The fixed seed gives the same scene on each run.
        std::mt19937 rng(62);
        std::uniform_real_distribution<float> u(-1, 1);
        // Sub-chunks of 30 indices along a ring of radius 20, each bone
        // moving a run of sixteen of them.
        for (uint32_t k = 0; k < kSubChunks; ++k)
        {
            VeModelSubChunkDesc r;
            // Index ranges are inclusive and adjacent: 0 to 29, 30 to 59 and so on. Merging a run
            // depends on this, since it keeps the first start and adds up the counts.
            r.firstIndex = static_cast<int32_t>(30 * k);
            r.lastIndex = static_cast<int32_t>(30 * k + 29);
            // Neighbouring vertex ranges overlap by three: 0 to 12, then 10 to 22. A merged range
            // therefore needs the smallest and largest vertex, not a sum.
            r.vbRange[0] = static_cast<int32_t>(10 * k);
            r.vbRange[1] = static_cast<int32_t>(10 * k + 12);
            // 256 / 16 gives sixteen sub-chunks per bone, so sub-chunk 35 belongs to group 2.
            r.group = static_cast<int32_t>(k / (kSubChunks / kBones));
            const float a = 6.2831853f * k / kSubChunks;
            const VePoint3 c(20 * std::cos(a), u(rng), 20 * std::sin(a));
            r.bounds = VeBoundingBox(VePoint3(c.x - 1, c.y - 1, c.z - 1), VePoint3(c.x + 1, c.y + 1, c.z + 1));
            records.PushBack(r);
            // The slot is the index of the bone matrix that moves this sub-chunk; here it equals
            // the group.
            slots.PushBack(static_cast<uint32_t>(r.group));
        }
        for (uint32_t j = 0; j < kBones; ++j)
        {
            VeMatrix4 m;
            m.MakeTranslation(u(rng), u(rng), u(rng));
            bones.PushBack(m);
        }
        // The camera turns about the ring's centre, looking outwards.
        VeCamera camera;
        camera.SetFrustum(60, 16.0f / 9.0f, 0.5f, 200);
        for (uint32_t i = 0; i < kCameras; ++i)
        {
            // Each step turns the camera by 5.625 degrees, which is four sub-chunks of the ring,
            // so the visible runs shift from one matrix to the next.
            const float a = 6.2831853f * i / kCameras;
            camera.SetPosition(VePoint3(0, 0, 0));
            camera.SetLookAt(VePoint3(std::cos(a), 0, std::sin(a)), VeVector3(0, 1, 0));
            viewProjections.push_back(camera.GetViewProjectionMatrix());
        }
    }
};

const Data& GetData()
{
    // Built on the first call and then shared, which keeps the construction out of the timing
    // loops and gives both sides the same input.
    static const Data data;
    return data;
}

struct Range
{
    uint32_t start, count, firstVertex, lastVertex;
};

// The ordinary way: column-major 4x4 arrays, points as columns.
struct Peer
{
    struct Box
    {
        float lo[3], hi[3];
    };
    std::vector<Box> boxes;
    std::vector<Range> subChunkRanges;
    std::vector<uint32_t> slots;
    std::vector<float> bones; // 16 per bone
    std::vector<float> planes; // 24 per bone: six (a, b, c, d), inside when a x + b y + c z + d >= 0
    std::vector<Range> visible;

    explicit Peer(const Data& data)
    {
        for (const VeModelSubChunkDesc& r : data.records)
        {
            const VePoint3& lo = r.bounds.GetMinCorner();
            const VePoint3& hi = r.bounds.GetMaxCorner();
            boxes.push_back({{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}});
            // The last index is inclusive, hence the + 1: 59 - 30 + 1 = 30.
            subChunkRanges.push_back({(uint32_t)r.firstIndex, (uint32_t)(r.lastIndex - r.firstIndex + 1),
                                      (uint32_t)r.vbRange[0], (uint32_t)r.vbRange[1]});
        }
        slots.assign(data.slots.begin(), data.slots.end());
        bones.resize(16 * data.bones.GetCount());
        for (uint32_t j = 0; j < data.bones.GetCount(); ++j)
            data.bones[j].GetAsArray(&bones[16 * j]);
        planes.resize(24 * data.bones.GetCount());
        // There can't be more visible runs than boxes, so push_back never reallocates while Cull
        // is being timed.
        visible.reserve(boxes.size());
    }

    // Works in two passes. The first derives six planes per bone from vp, which is column-major;
    // the second walks the boxes in order and joins neighbours that pass into one range. The
    // results replace those of the previous call.
    void Cull(const float* vp)
    {
        const size_t boneCount = bones.size() / 16;
        for (size_t j = 0; j < boneCount; ++j)
        {
            const float* b = &bones[16 * j];
            float m[16];
            // Computes view-projection times bone. Planes taken from this product lie in the
            // bone's own space, so the boxes can be tested without transforming them.
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r)
                    m[r + 4 * c] = vp[r] * b[4 * c] + vp[r + 4] * b[4 * c + 1] + vp[r + 8] * b[4 * c + 2] +
                                   vp[r + 12] * b[4 * c + 3];
            // Rows of the clip matrix: left, right, bottom, top, near (z >= 0), far.
            auto row = [&](int r, int k) { return m[r + 4 * k]; };
            float* p = &planes[24 * j];
            for (int k = 0; k < 4; ++k)
            {
                // A clip-space point is inside when -w <= x <= w. The left side is w + x >= 0,
                // which is row 3 plus row 0, and the right side is row 3 minus row 0; y works
                // alike.
                p[0 + k] = row(3, k) + row(0, k);
                p[4 + k] = row(3, k) - row(0, k);
                p[8 + k] = row(3, k) + row(1, k);
                p[12 + k] = row(3, k) - row(1, k);
                // Depth runs from 0 to w, so the near plane is row 2 alone.
                p[16 + k] = row(2, k);
                p[20 + k] = row(3, k) - row(2, k);
            }
            for (int q = 0; q < 6; ++q)
            {
                float* plane = p + 4 * q;
                // The box test looks only at the sign of the distance, which division by a
                // positive length keeps.
                const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
                for (int k = 0; k < 4; ++k)
                    plane[k] /= length;
            }
        }
        visible.clear();
        const size_t count = boxes.size();
        size_t j = 0;
        while (j < count)
        {
            // Scans from j to the first box that is outside, or to the end. A run may cross from
            // one bone to the next, because each box looks up its own planes.
            size_t end = j;
            for (; end < count; ++end)
            {
                const Box& box = boxes[end];
                const float* p = &planes[24 * slots[end]];
                bool outside = false;
                for (int q = 0; q < 6 && !outside; ++q)
                {
                    const float* plane = p + 4 * q;
                    // The corner furthest along the plane's inward normal.
                    const float x = plane[0] >= 0 ? box.hi[0] : box.lo[0];
                    const float y = plane[1] >= 0 ? box.hi[1] : box.lo[1];
                    const float z = plane[2] >= 0 ? box.hi[2] : box.lo[2];
                    // If even this corner is behind the plane, the whole box is. A box that
                    // straddles or just touches the plane counts as visible.
                    outside = plane[0] * x + plane[1] * y + plane[2] * z + plane[3] < 0;
                }
                if (outside)
                    break;
            }
            if (end > j)
            {
                // Sub-chunks 3 and 4 together give start 90, count 60 and vertices 30 to 52.
                Range range = subChunkRanges[j];
                for (size_t k = j + 1; k < end; ++k)
                {
                    range.count += subChunkRanges[k].count;
                    if (subChunkRanges[k].firstVertex < range.firstVertex)
                        range.firstVertex = subChunkRanges[k].firstVertex;
                    if (subChunkRanges[k].lastVertex > range.lastVertex)
                        range.lastVertex = subChunkRanges[k].lastVertex;
                }
                visible.push_back(range);
            }
            // Box end is known to be outside, so the scan resumes after it. With boxes 0, 1 and 3
            // of five visible, the passes start at 0 and 3 and give two ranges.
            j = end + 1;
        }
    }
};

bool SameRanges(const VeSubChunkVisibility& culler, const Peer& peer)
{
    if (culler.GetVisibleCount() != peer.visible.size())
        return false;
    // The ranges are compared by position, so both sides must also produce them in the same order.
    for (uint32_t i = 0; i < culler.GetVisibleCount(); ++i)
    {
        const VeSubChunkRange& a = culler.GetVisibleRange(i);
        const Range& b = peer.visible[i];
        if (a.startIndex != b.start || a.indexCount != b.count || a.firstVertex != b.firstVertex ||
            a.lastVertex != b.lastVertex)
            return false;
    }
    return true;
}

void SubChunkCull_Velko(benchmark::State& state)
{
    const Data& data = GetData();
    VeSubChunkVisibility culler;
    culler.Build(data.records);
    Peer peer(data);
    uint32_t visible = 0;
    for (uint32_t i = 0; i < kCameras; ++i)
    {
        culler.Cull(data.bones, data.slots, data.viewProjections[i]);
        float vp[16];
        data.viewProjections[i].GetAsArray(vp);
        peer.Cull(vp);
        if (!SameRanges(culler, peer))
        {
            state.SkipWithError("the peer's ranges differ");
            return;
        }
        // Summed over all cameras, because two cullers that both find nothing would agree without
        // proving anything.
        visible += culler.GetVisibleCount();
    }
    if (visible == 0)
    {
        state.SkipWithError("the camera sees nothing");
        return;
    }
    uint32_t i = 0;
    for (auto _ : state)
    {
        // The counter may overflow without a jump in the sequence, since 64 divides 2 to the power
        // 32.
        culler.Cull(data.bones, data.slots, data.viewProjections[i++ % kCameras]);
        benchmark::DoNotOptimize(culler.GetVisibleCount());
    }
    state.SetItemsProcessed(state.iterations() * kSubChunks);
}

void SubChunkCull_Peer(benchmark::State& state)
{
    const Data& data = GetData();
    Peer peer(data);
    // The matrices are converted to arrays ahead of the loop, so the peer is timed on culling
    // alone.
    std::vector<float> vps(16 * kCameras);
    for (uint32_t i = 0; i < kCameras; ++i)
        data.viewProjections[i].GetAsArray(&vps[16 * i]);
    uint32_t i = 0;
    for (auto _ : state)
    {
        peer.Cull(&vps[16 * (i++ % kCameras)]);
        benchmark::DoNotOptimize(peer.visible.size());
    }
    state.SetItemsProcessed(state.iterations() * kSubChunks);
}

} // namespace

BENCHMARK(SubChunkCull_Velko)->Name("SubChunkCull/Velko");
BENCHMARK(SubChunkCull_Peer)->Name("SubChunkCull/Peer");
