// Particle buffer managers: best fit over both pools of the fixed-set manager
// (vertex buffers are real buffers of the layer's Direct3D 10 device), the
// vertex-size override, failed creations, foreign releases, the destructor,
// and the default manager's blocks and dynamic vertex buffers.

#include "tests/graphics/d3d10_res_fixture.h"

#include <memory>

#include "ParticleSystem/VeParticleBufferManager.h"
#include "foundation/VeMemory.h"

namespace {

typedef VeGPUResource R;

class ParticleBufferTest : public D3D10ResourceTest
{
};

// The two pools of one manager behind one face, so that one table of
// requests drives both. Alloc answers the index of the entry handed out, or -1.
struct CPUPool
{
    // The text opens the error message that RunPoolCases builds, so it must match the manager's
    // own log prefix letter for letter.
    static const char* Function() { return "VeFixedSetParticleBufferManager::AllocCPUBuffer"; }
    explicit CPUPool(VeFixedSetParticleBufferManager& m) : manager(m) {}
    void Add(uint32_t bytes) { EXPECT_TRUE(manager.PreAllocCPUBuffer(bytes)); }
    // The manager answers with an address, so the entry is found again by comparing it with each
    // stored block. The index then lets the step tables name an entry without knowing any address.
    int Alloc(uint32_t bytes)
    {
        void* block = manager.AllocCPUBuffer(bytes);
        // The test for a null block keeps a failed request from matching an entry that is itself
        // null.
        for (uint32_t i = 0; i < manager.GetCPUBufferCount(); ++i)
            if (block && manager.GetCPUBuffer(i) == block)
                return (int)i;
        // Reached with null after a failed request, or with an address that belongs to no entry.
        // The expectation tells the two apart, so a stray block can't pass as an ordinary failure.
        EXPECT_EQ(block, nullptr);
        return -1;
    }
    void Release(int index) { manager.ReleaseCPUBuffer((void*)manager.GetCPUBuffer(index)); }
    void ReleaseForeign()
    {
        // The address of a local can't equal that of a block the manager allocated.
        int local = 0;
        manager.ReleaseCPUBuffer(&local);
    }
    bool InUse(int index) const { return manager.IsCPUBufferInUse(index); }
    uint32_t Count() const { return manager.GetCPUBufferCount(); }
    VeFixedSetParticleBufferManager& manager;
};

struct VertexPool
{
    static const char* Function() { return "VeFixedSetParticleBufferManager::AllocGPUVertexBuffer"; }
    explicit VertexPool(VeFixedSetParticleBufferManager& m) : manager(m) {}
    void Add(uint32_t bytes) { manager.PreAllocGPUVertexBuffer(bytes); }
    // Asks for one-byte vertices, so the vertex count is also the byte count and the same table
    // drives both pools. The buffer comes back twice, through out and as the return value, and
    // both must be the same one.
    int Alloc(uint32_t bytes)
    {
        VeGPUVertexBufferPtr out;
        VeGPUVertexBufferPtr returned = manager.AllocGPUVertexBuffer(out, 1, bytes);
        EXPECT_EQ(returned.get(), out.get());
        for (uint32_t i = 0; i < manager.GetGPUVertexBufferCount(); ++i)
            if (out.IsValid() && manager.GetGPUVertexBuffer(i).get() == out.get())
                return (int)i;
        // As in the CPU pool, getting here with a valid buffer means the manager handed out
        // something that is not an entry.
        EXPECT_FALSE(out.IsValid());
        return -1;
    }
    void Release(int index) { manager.ReleaseGPUVertexBuffer(manager.GetGPUVertexBuffer(index)); }
    void ReleaseForeign()
    {
        // A real dynamic buffer made past the manager, then an empty handle: neither may change an
        // entry's state.
        manager.ReleaseGPUVertexBuffer(VeGPUResourceManager::GetRef()->CreateResourceVertex(
            R::GPU_RESOURCE_DYNAMIC, 1, 256, VeCountedPtr<VeMemoryBuffer>()));
        manager.ReleaseGPUVertexBuffer(VeGPUVertexBufferPtr());
    }
    bool InUse(int index) const { return manager.IsGPUVertexBufferInUse(index); }
    uint32_t Count() const { return manager.GetGPUVertexBufferCount(); }
    VeFixedSetParticleBufferManager& manager;
};

// 'a': allocate bytes, expecting entry `expect` (-1: the request fails);
// 'r': release entry `expect`; 'f': release a buffer the manager never handed out.
struct Step
{
    // Any letter other than 'a' and 'r' runs as a foreign release. Bytes counts for 'a' alone, and
    // expect is not read for 'f'.
    char op;
    uint32_t bytes;
    int expect;
};
struct PoolCase
{
    // Name and pool together label a failure. Entries are added in the order given, so a position
    // in that list is the index that expect refers to.
    const char* name;
    std::vector<uint32_t> entries;
    std::vector<Step> steps;
};

// In the first case a request of 150 can't use the 100. The 200 wastes 50 and the 300 wastes 150,
// so entry 2 goes first, then entry 1, and the third request fails with just the 100 left. In the
// second case the exact 200 wins, then the earlier of the two 256s. Once everything is taken even
// one byte fails, until entry 0 is released.
const PoolCase kPoolCases[] = {
    {"least waste first, then fails", {100, 300, 200}, {{'a', 150, 2}, {'a', 150, 1}, {'a', 150, -1}}},
    {"exact fit, earliest of equal, released chosen again",
     {256, 256, 200},
     {{'a', 200, 2}, {'a', 200, 0}, {'a', 200, 1}, {'a', 1, -1}, {'r', 0, 0}, {'a', 10, 0}}},
    {"foreign releases change nothing",
     {64},
     {{'a', 64, 0}, {'f', 0, 0}, {'a', 1, -1}, {'r', 0, 0}, {'f', 0, 0}, {'a', 64, 0}}},
    {"empty pool", {}, {{'a', 0, -1}}},
};

// Plays the whole table against one kind of pool. Each step checks both the manager's answer and
// its log, so a failure that says nothing and a success that complains are both caught.
template <class Pool>
void RunPoolCases(LogCapture& log)
{
    for (const PoolCase& c : kPoolCases)
    {
        SCOPED_TRACE(std::string(c.name) + " / " + Pool::Function());
        // Each case gets a new manager, so indices start at 0 and nothing is in use yet.
        VeFixedSetParticleBufferManager manager;
        Pool pool(manager);
        for (uint32_t bytes : c.entries)
            pool.Add(bytes);
        // Stops here on a wrong count, because the steps below index entries by number.
        ASSERT_EQ(pool.Count(), c.entries.size());
        for (const Step& step : c.steps)
        {
            // Emptied before each step so that the counts below concern this step alone.
            log.Clear();
            if (step.op == 'a')
            {
                EXPECT_EQ(pool.Alloc(step.bytes), step.expect) << "request of " << step.bytes;
                if (step.expect < 0)
                {
                    const std::string message =
                        std::string(Pool::Function()) + "(): Error satisfying request (" +
                        std::to_string(step.bytes) + " bytes)";
                    // Exactly one error per failed request, quoting the bytes asked for.
                    EXPECT_EQ(log.Count(message, VE_LOG_ERROR), 1u) << message;
                }
                else
                {
                    EXPECT_TRUE(pool.InUse(step.expect));
                    EXPECT_TRUE(log.lines.empty());
                }
            }
            else if (step.op == 'r')
            {
                pool.Release(step.expect);
                EXPECT_FALSE(pool.InUse(step.expect));
            }
            else
            {
                // The states are saved first, since a foreign release may come while the entry is
                // taken or while it is free; the third case does both.
                std::vector<bool> before;
                for (uint32_t i = 0; i < pool.Count(); ++i)
                    before.push_back(pool.InUse(i));
                pool.ReleaseForeign();
                for (uint32_t i = 0; i < pool.Count(); ++i)
                    EXPECT_EQ(pool.InUse(i), before[i]) << "entry " << i;
            }
        }
        EXPECT_EQ(pool.Count(), c.entries.size()) << "entries are never removed";
    }
}

}  // namespace

TEST_F(ParticleBufferTest, BestFitOverBothPools)
{
    RunPoolCases<CPUPool>(log);
    RunPoolCases<VertexPool>(log);
}

TEST_F(ParticleBufferTest, VertexEntryIsReinterpretedWithTheRequestedVertexSize)
{
    VeFixedSetParticleBufferManager manager;
    // An entry is created as plain bytes, 4096 vertices of size 1, because the vertex format is
    // not known until a request arrives.
    manager.PreAllocGPUVertexBuffer(4096);
    const VeGPUVertexBufferPtr& entry = manager.GetGPUVertexBuffer(0);
    ASSERT_TRUE(entry.IsValid());
    EXPECT_EQ(entry->GetVertexSize(), 1u);
    EXPECT_EQ(entry->GetNumVertices(), 4096u);
    EXPECT_EQ(entry->GetBehavior(), (int32_t)R::GPU_RESOURCE_DYNAMIC);

    // Taken before the request so that the reference held by out shows as a difference of one.
    const int32_t countBefore = entry.GetCount();
    VeGPUVertexBufferPtr out;
    // 90 vertices of 44 bytes need 3960 bytes, which fit. The entry then reports 4096 / 44 = 93
    // whole vertices, as the count follows from the buffer's size and not from the request.
    manager.AllocGPUVertexBuffer(out, 44, 90);
    ASSERT_EQ(out.get(), entry.get());
    EXPECT_EQ(out->GetVertexSize(), 44u);
    EXPECT_EQ(out->GetNumVertices(), 93u);
    EXPECT_EQ(out->GetBufferSize(), 4096u);
    EXPECT_EQ(entry.GetCount(), countBefore + 1) << "out holds a reference of its own";
    // Releasing frees the entry for reuse but keeps its buffer: with out cleared, the count is
    // back to where it began, not one lower.
    manager.ReleaseGPUVertexBuffer(out);
    out = VeGPUVertexBufferPtr();
    EXPECT_EQ(entry.GetCount(), countBefore);
    EXPECT_FALSE(manager.IsGPUVertexBufferInUse(0));
}

TEST_F(ParticleBufferTest, VertexRequestsBeyond32BitsFail)
{
    VeFixedSetParticleBufferManager manager;
    manager.PreAllocGPUVertexBuffer(64);
    VeGPUVertexBufferPtr out;
    // 65536 x 65537 wraps to 65536 in 32 bits; it must not take the entry.
    manager.AllocGPUVertexBuffer(out, 65536, 65537);
    EXPECT_FALSE(out.IsValid());
    EXPECT_FALSE(manager.IsGPUVertexBufferInUse(0));
    EXPECT_TRUE(log.Has("AllocGPUVertexBuffer(): Error satisfying request", VE_LOG_ERROR));
}

TEST_F(ParticleBufferTest, FailedCreationLeavesAnEmptyEntryThatStaysTaken)
{
    VeFixedSetParticleBufferManager manager;
    // The hook makes the next buffer creation fail, which is the one inside the following call.
    VeD3D10Hooks::FailNextCall("ID3D10Device::CreateBuffer", E_OUTOFMEMORY);
    manager.PreAllocGPUVertexBuffer(512);
    ASSERT_EQ(manager.GetGPUVertexBufferCount(), 1u);
    EXPECT_FALSE(manager.GetGPUVertexBuffer(0).IsValid());

    // Drops whatever the failed creation logged, so the count below covers the request alone.
    log.Clear();
    VeGPUVertexBufferPtr out;
    // 16 x 8 = 128 bytes would fit into 512, so size is not why this fails.
    manager.AllocGPUVertexBuffer(out, 16, 8);
    EXPECT_FALSE(out.IsValid());
    EXPECT_EQ(log.Count("VeFixedSetParticleBufferManager::AllocGPUVertexBuffer(): Error satisfying request "
                        "(128 bytes)",
                        VE_LOG_ERROR),
              1u);
    // Counting as in use keeps the best-fit search from handing out an entry that has no buffer.
    EXPECT_TRUE(manager.IsGPUVertexBufferInUse(0));

    // A later good entry still serves.
    manager.PreAllocGPUVertexBuffer(512);
    // The same request now skips entry 0 and takes entry 1.
    manager.AllocGPUVertexBuffer(out, 16, 8);
    EXPECT_EQ(out.get(), manager.GetGPUVertexBuffer(1).get());
}

TEST_F(ParticleBufferTest, DestructorFreesEveryBlockAndBufferInUseOrNot)
{
    // Both baselines are read before the manager exists, so anything it leaves behind shows at the
    // end.
    const uint32_t vbCount = Stats().GetValue(VE_STAT_VBCOUNT);
    const uint32_t memory = VeGetCurrentMemoryUsage();
    {
        std::unique_ptr<VeFixedSetParticleBufferManager> manager(new VeFixedSetParticleBufferManager);
        for (uint32_t bytes : {1000u, 2000u, 3000u})
        {
            manager->PreAllocCPUBuffer(bytes);
            manager->PreAllocGPUVertexBuffer(bytes);
        }
        EXPECT_EQ(Stats().GetValue(VE_STAT_VBCOUNT), vbCount + 3);
        // 1500 bytes take the 2000-byte block, and 4 x 500 below fits the 2000-byte buffer
        // exactly. Neither is released, so the destructor meets entries in use as well as free
        // ones.
        EXPECT_NE(manager->AllocCPUBuffer(1500), nullptr);
        // Declared after the manager and so destroyed before it. A handle that outlived the
        // manager would keep its buffer alive and the count one too high.
        VeGPUVertexBufferPtr out;
        manager->AllocGPUVertexBuffer(out, 4, 500);
        EXPECT_TRUE(out.IsValid());
    }
    EXPECT_EQ(Stats().GetValue(VE_STAT_VBCOUNT), vbCount);
    EXPECT_EQ(VeGetCurrentMemoryUsage(), memory);
}

TEST_F(ParticleBufferTest, DefaultManagerFreesOnlyItsOwnBlocksOnce)
{
    VeDefaultParticleBufferManager* manager = VeDefaultParticleBufferManager::GetInstance();
    EXPECT_EQ(manager, VeDefaultParticleBufferManager::GetInstance());
    // The instance is shared by the whole process, so the checks compare with this starting count
    // and not with 0.
    const uint32_t outstanding = manager->GetOutstandingCPUBufferCount();

    void* block = manager->AllocCPUBuffer(1000);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(VeGetBlockSize(block), 1000u);
    // Writes the full size asked for, which a memory checker would report if the block were
    // shorter.
    memset(block, 0x5A, 1000);
    EXPECT_EQ(manager->GetOutstandingCPUBufferCount(), outstanding + 1);
    manager->ReleaseCPUBuffer(block);
    EXPECT_EQ(manager->GetOutstandingCPUBufferCount(), outstanding);
    EXPECT_TRUE(log.lines.empty());

    // A second release and a foreign block are refused, and nothing is freed
    // (ASan reports a double free otherwise).
    const char* unknown = "VeDefaultParticleBufferManager::ReleaseCPUBuffer(): Unknown buffer";
    // The block is already freed, so the manager may compare its address but must not read through
    // it.
    manager->ReleaseCPUBuffer(block);
    EXPECT_EQ(log.Count(unknown, VE_LOG_ERROR), 1u);
    void* foreign = VeAlloc(64);
    manager->ReleaseCPUBuffer(foreign);
    EXPECT_EQ(log.Count(unknown, VE_LOG_ERROR), 2u);
    EXPECT_EQ(VeGetBlockSize(foreign), 64u) << "the foreign block is still alive";
    VeFree(foreign);
    int onStack = 0;
    manager->ReleaseCPUBuffer(&onStack);
    EXPECT_EQ(log.Count(unknown, VE_LOG_ERROR), 3u);

    log.Clear();
    // Null is accepted silently, unlike an unknown address, which is logged as an error.
    manager->ReleaseCPUBuffer(nullptr);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(manager->GetOutstandingCPUBufferCount(), outstanding);
}

TEST_F(ParticleBufferTest, DefaultManagerMakesWritableDynamicVertexBuffers)
{
    VeDefaultParticleBufferManager* manager = VeDefaultParticleBufferManager::GetInstance();
    VeGPUVertexBufferPtr out;
    VeGPUVertexBufferPtr returned = manager->AllocGPUVertexBuffer(out, 16, 8);
    ASSERT_TRUE(out.IsValid());
    EXPECT_EQ(returned.get(), out.get());
    EXPECT_EQ(out->GetVertexSize(), 16u);
    EXPECT_EQ(out->GetNumVertices(), 8u);
    EXPECT_EQ(out->GetBufferSize(), 128u);
    EXPECT_EQ(out->GetBehavior(), (int32_t)R::GPU_RESOURCE_DYNAMIC);
    EXPECT_TRUE(out->GetBindFlags() & R::BIND_VERTEX_BUFFER);
    EXPECT_TRUE(out->GetName().IsEmpty());

    // Write-discard mapping needs a dynamic buffer, so success here also proves the usage chosen
    // at creation.
    uint8_t* data = (uint8_t*)out->Lock(R::MAP_WRITE_DISCARD, false);
    ASSERT_NE(data, nullptr);
    // Multiples of 3 taken modulo 256 give 128 different values, for example byte 100 holds 300 -
    // 256 = 44, so a shifted or repeated copy would show.
    for (int i = 0; i < 128; ++i)
        data[i] = (uint8_t)(3 * i);
    EXPECT_TRUE(out->Unmap());

    // Read back through a staging copy.
    ID3D10Buffer* source = (ID3D10Buffer*)(intptr_t)out->GetHandle();
    // Direct3D 10 does not let the CPU read a dynamic buffer. A staging buffer of the same 128
    // bytes, with no bind flags, can be a copy target and be mapped for reading.
    D3D10_BUFFER_DESC desc = {128, D3D10_USAGE_STAGING, 0, D3D10_CPU_ACCESS_READ, 0};
    ID3D10Buffer* staging = nullptr;
    ASSERT_EQ(Device()->CreateBuffer(&desc, nullptr, &staging), S_OK);
    Device()->CopyResource(staging, source);
    void* mapped = nullptr;
    ASSERT_EQ(staging->Map(D3D10_MAP_READ, 0, &mapped), S_OK);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(((uint8_t*)mapped)[i], (uint8_t)(3 * i)) << "byte " << i;
    staging->Unmap();
    staging->Release();

    // The copy adds one reference and still holds it after the release, so releasing must not take
    // away a reference owned by the caller's handles.
    const int32_t count = out.GetCount();
    VeGPUVertexBufferPtr copy = out;
    manager->ReleaseGPUVertexBuffer(copy);
    EXPECT_EQ(out.GetCount(), count + 1) << "only the handle passed in is dropped";

    // Here out still holds the earlier buffer. A failed creation must leave it empty, or the
    // caller would go on using the old one as if it were new.
    VeD3D10Hooks::FailNextCall("ID3D10Device::CreateBuffer", E_OUTOFMEMORY);
    manager->AllocGPUVertexBuffer(out, 16, 8);
    EXPECT_FALSE(out.IsValid());
}
