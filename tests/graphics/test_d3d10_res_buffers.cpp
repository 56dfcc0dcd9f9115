// Direct3D 10 vertex, index and constant buffers made by the resource
// manager: their device descriptions, initial data, locks, lock statistics
// and the constant buffers' shadow copies.

#include "d3d10_res_fixture.h"

#include "graphics/D3D10/VeD3D10BufferUtils.h"
#include "graphics/D3D10/VeD3D10GPUBuffer.h"
#include "graphics/D3D10/VeD3D10GPUResourceManager.h"

namespace {

// Creates vertex, index and constant buffers through the resource manager and checks them from
// three sides: the logged device calls, the bytes read back from the buffer, and the statistics
// and error log. Vertex and index buffers are locked by mapping the device buffer. A shadowed
// constant buffer instead hands out system memory at Lock and decides at Unmap whether an upload
// is needed. Many checks depend on when call logging starts or the log is cleared, so those calls
// must keep their place between the steps.
typedef VeGPUResource R;

class D3D10BufferTest : public D3D10ResourceTest
{
protected:
    // The buffer's bytes, read through a STAGING copy.
    std::vector<uint8_t> Contents(const VeGPUBuffer* buffer)
    {
        // The handle is the ID3D10Buffer pointer stored as an integer. No reference is added here,
        // so source must not be released.
        ID3D10Buffer* source = (ID3D10Buffer*)(intptr_t)buffer->GetHandle();
        // Usable for DEFAULT and DYNAMIC buffers alike, since neither can be mapped for reading.
        // The staging buffer has the same size as the source because CopyResource demands it.
        D3D10_BUFFER_DESC desc = {buffer->GetBufferSize(), D3D10_USAGE_STAGING, 0, D3D10_CPU_ACCESS_READ, 0};
        ID3D10Buffer* staging = nullptr;
        EXPECT_EQ(Device()->CreateBuffer(&desc, nullptr, &staging), S_OK);
        // If the staging buffer cannot be created or mapped, the result is empty and the caller's
        // comparison with the expected bytes fails too.
        std::vector<uint8_t> bytes;
        if (!staging)
            return bytes;
        Device()->CopyResource(staging, source);
        void* data = nullptr;
        // Without the do-not-wait flag, Map blocks until the copy has finished, so no separate
        // flush or query is needed.
        if (SUCCEEDED(staging->Map(D3D10_MAP_READ, 0, &data)))
        {
            bytes.assign((uint8_t*)data, (uint8_t*)data + buffer->GetBufferSize());
            staging->Unmap();
        }
        staging->Release();
        return bytes;
    }

    static std::vector<uint8_t> Pattern(size_t size, uint8_t start)
    {
        std::vector<uint8_t> bytes(size);
        // Values rise by one and wrap after 255; Pattern(4, 9) is 9, 10, 11, 12. Neighbouring
        // bytes differ, so shifted or truncated data shows up in a comparison.
        for (size_t i = 0; i < size; ++i)
            bytes[i] = (uint8_t)(start + i);
        return bytes;
    }
};

}  // namespace

TEST_F(D3D10BufferTest, TheProcessWideManagerIsTheDirect3D10One)
{
    EXPECT_NE(dynamic_cast<VeD3D10GPUResourceManager*>(manager), nullptr);
}

TEST_F(D3D10BufferTest, DeviceDescriptionsFollowBehaviourAndBindFlags)
{
    const VeCountedPtr<VeMemoryBuffer> none;
    // Logging begins before the first creation, so the logged calls line up by index with the
    // expected strings below. Reordering the creations means reordering those strings.
    StartCallLog();
    // A DYNAMIC output buffer stays in GPU memory.
    VeCountedPtr<VeGPUVertexBuffer> streamOut =
        manager->CreateResourceVertex(R::GPU_RESOURCE_DYNAMIC, 16, 4, none, R::BIND_STREAM_OUTPUT);
    VeCountedPtr<VeGPUVertexBuffer> dynamicVB = manager->CreateResourceVertex(R::GPU_RESOURCE_DYNAMIC, 16, 4, none);
    VeCountedPtr<VeGPUVertexBuffer> staticVB =
        manager->CreateResourceVertex(R::GPU_RESOURCE_STATIC, 16, 4, Bytes(Pattern(64, 0)));
    VeCountedPtr<VeGPUIndexBuffer> dynamicIB = manager->CreateResourceIndex(R::GPU_RESOURCE_DYNAMIC, 2, 6, none);
    VeCountedPtr<VeConstantBuffer> dynamicCB = manager->CreateConstantBuffer(R::GPU_RESOURCE_DYNAMIC, 32, none, false);
    VeCountedPtr<VeConstantBuffer> staticCB = manager->CreateConstantBuffer(R::GPU_RESOURCE_STATIC, 32, none, true);
    ASSERT_TRUE(streamOut.IsValid() && dynamicVB.IsValid() && staticVB.IsValid() && dynamicIB.IsValid() &&
                dynamicCB.IsValid() && staticCB.IsValid());
    std::vector<std::string> created = Calls("ID3D10Device::CreateBuffer");
    ASSERT_EQ(created.size(), 6u);
    // Usage 0 is DEFAULT and 2 is DYNAMIC, and cpu 0x10000 is write access. Bind 0x11 combines
    // vertex buffer (0x1) with stream output (0x10). The sizes are element size times count, such
    // as 2 * 6 = 12 for the indices. The entry with initial data stops at "init 0x" because the
    // address varies, which is why the loop compares just the prefix.
    const char* const expected[] = {
        "ID3D10Device::CreateBuffer(64 bytes, usage 0, bind 0x11, cpu 0x0, misc 0x0, init (nil))",
        "ID3D10Device::CreateBuffer(64 bytes, usage 2, bind 0x1, cpu 0x10000, misc 0x0, init (nil))",
        "ID3D10Device::CreateBuffer(64 bytes, usage 0, bind 0x1, cpu 0x0, misc 0x0, init 0x",
        "ID3D10Device::CreateBuffer(12 bytes, usage 2, bind 0x2, cpu 0x10000, misc 0x0, init (nil))",
        "ID3D10Device::CreateBuffer(32 bytes, usage 2, bind 0x4, cpu 0x10000, misc 0x0, init (nil))",
        "ID3D10Device::CreateBuffer(32 bytes, usage 0, bind 0x4, cpu 0x0, misc 0x0, init (nil))",
    };
    for (size_t i = 0; i < created.size(); ++i)
        EXPECT_EQ(created[i].compare(0, strlen(expected[i]), expected[i]), 0) << created[i];
    EXPECT_EQ(streamOut->GetCPUAccessFlags(), 0u);
    EXPECT_EQ(dynamicIB->GetCPUAccessFlags(), (uint32_t)R::CPU_ACCESS_WRITE);
    EXPECT_EQ(static_cast<VeD3D10GPUIndexBuffer*>(dynamicIB.get())->GetIndexFormat(), DXGI_FORMAT_R16_UINT);
    EXPECT_EQ(Contents(staticVB.get()), Pattern(64, 0));
    // The stream-output buffer counts as a vertex buffer next to the dynamic and the static one.
    EXPECT_EQ(Stats().GetValue(VE_STAT_VBCOUNT), 3u);

    // The stream-output buffer has no CPU access, so its lock is refused
    // before the device is asked.
    VeD3D10Hooks::ClearCallLog();
    EXPECT_EQ(streamOut->Lock(R::MAP_WRITE_DISCARD, false), nullptr);
    EXPECT_TRUE(Calls("ID3D10Buffer::Map").empty());
    EXPECT_FALSE(log.lines.empty());
}

TEST_F(D3D10BufferTest, IndexFormatsByElementSize)
{
    const struct
    {
        uint32_t size;
        DXGI_FORMAT format;
    } cases[] = {
        {1, DXGI_FORMAT_R8_UINT}, {2, DXGI_FORMAT_R16_UINT}, {4, DXGI_FORMAT_R32_UINT}, {3, DXGI_FORMAT_UNKNOWN}};
    for (const auto& c : cases)
    {
        log.Clear();
        // The buffer object is built directly, without the manager, so no device buffer is
        // requested and the format choice is tested alone. A size of 3 has no index format and
        // gives UNKNOWN with one error; clearing the log for each case keeps that count separate.
        VeD3D10GPUIndexBuffer buffer(R::GPU_RESOURCE_STATIC, c.size, 6, 0);
        EXPECT_EQ(buffer.GetIndexFormat(), c.format) << c.size;
        EXPECT_EQ(log.Count("Invalid index element size specified for index buffer creation!", VE_LOG_ERROR),
                  c.format == DXGI_FORMAT_UNKNOWN ? 1u : 0u);
    }
}

TEST_F(D3D10BufferTest, ShortInitialDataIsRefusedAndLongerDataIsCut)
{
    StartCallLog();
    // Each request falls short: 63 bytes for 16 * 4 = 64, then 15 for 4 * 4 = 16, then none for
    // 32. An empty memory buffer is refused, whereas a null pointer, as used in other tests, means
    // no initial data and is accepted.
    EXPECT_FALSE(manager->CreateResourceVertex(R::GPU_RESOURCE_STATIC, 16, 4, Bytes(Pattern(63, 1))).IsValid());
    EXPECT_FALSE(manager->CreateResourceIndex(R::GPU_RESOURCE_STATIC, 4, 4, Bytes(Pattern(15, 1))).IsValid());
    EXPECT_FALSE(manager->CreateConstantBuffer(R::GPU_RESOURCE_DYNAMIC, 32, Bytes({}), true).IsValid());
    // The size is checked before the device is involved, so a refused request leaves no device
    // buffer to release.
    EXPECT_TRUE(Calls("ID3D10Device::CreateBuffer").empty());
    EXPECT_EQ(log.Count("too small for a buffer", VE_LOG_ERROR), 3u);
    // A failed creation is reported at two levels, once for the GPU resources and once for the
    // buffer kind, and both messages are expected for all three kinds.
    EXPECT_TRUE(log.Has("Failed to create GPU resources during vertex buffer creation.", VE_LOG_ERROR));
    EXPECT_TRUE(log.Has("Failed to allocate GPU resources for D3D10 vertex buffer during its creation", VE_LOG_ERROR));
    EXPECT_TRUE(log.Has("Failed to create GPU resources during index buffer creation.", VE_LOG_ERROR));
    EXPECT_TRUE(log.Has("Failed to allocate GPU resources for D3D10 index buffer", VE_LOG_ERROR));
    EXPECT_TRUE(log.Has("Failed to create GPU resources during constant buffer creation.", VE_LOG_ERROR));
    EXPECT_TRUE(log.Has("Failed to allocate GPU resources for D3D10 constant buffer", VE_LOG_ERROR));
    // Nothing is left behind in the statistics.
    for (int stat : {VE_STAT_VBCOUNT, VE_STAT_VBSIZE, VE_STAT_IBCOUNT, VE_STAT_CBCOUNT})
        EXPECT_EQ(Stats().GetValue(stat), 0u) << stat;

    VeCountedPtr<VeGPUIndexBuffer> cut =
        manager->CreateResourceIndex(R::GPU_RESOURCE_STATIC, 4, 4, Bytes(Pattern(40, 1)));
    ASSERT_TRUE(cut.IsValid());
    // Of the 40 bytes supplied, just the first 4 * 4 = 16 reach the buffer, which are the values 1
    // to 16.
    EXPECT_EQ(Contents(cut.get()), Pattern(16, 1));
}

TEST_F(D3D10BufferTest, DeviceRefusalFailsTheBackend)
{
    // Here the request is valid and reaches the device, which is forced to fail the one call. The
    // vertex buffer count must still end at 0, as it does for requests refused earlier.
    VeD3D10Hooks::FailNextCall("ID3D10Device::CreateBuffer", E_OUTOFMEMORY);
    const VeCountedPtr<VeMemoryBuffer> none;
    EXPECT_FALSE(manager->CreateResourceVertex(R::GPU_RESOURCE_STATIC, 16, 4, none).IsValid());
    EXPECT_TRUE(log.Has("Failed to allocate D3D10 buffer", VE_LOG_ERROR));
    EXPECT_EQ(Stats().GetValue(VE_STAT_VBCOUNT), 0u);
}

TEST_F(D3D10BufferTest, VertexAndIndexLocksAreCountedAtUnmap)
{
    VeCountedPtr<VeGPUVertexBuffer> vb =
        manager->CreateResourceVertex(R::GPU_RESOURCE_DYNAMIC, 4, 4, VeCountedPtr<VeMemoryBuffer>());
    VeCountedPtr<VeGPUIndexBuffer> ib =
        manager->CreateResourceIndex(R::GPU_RESOURCE_DYNAMIC, 2, 8, VeCountedPtr<VeMemoryBuffer>());
    ASSERT_TRUE(vb.IsValid() && ib.IsValid());
    // Both buffers hold 16 bytes, 4 * 4 and 2 * 8, so one pattern and one loop serve for both.
    for (VeGPUBuffer* buffer : {(VeGPUBuffer*)vb.get(), (VeGPUBuffer*)ib.get()})
    {
        uint8_t* data = (uint8_t*)buffer->Lock(R::MAP_WRITE_DISCARD, false);
        ASSERT_NE(data, nullptr);
        memcpy(data, Pattern(16, 9).data(), 16);
        // Unmap comes before the read-back because Direct3D 10 does not allow copying from a
        // resource that is still mapped.
        EXPECT_TRUE(buffer->Unmap());
        EXPECT_EQ(Contents(buffer), Pattern(16, 9));
    }
    EXPECT_EQ(FrameStat(VE_STAT_VB_LOCKS), 1);
    EXPECT_EQ(FrameStat(VE_STAT_IB_LOCKS), 1);

    // A destroyed buffer cannot be unlocked, and nothing is counted.
    EXPECT_TRUE(vb->Destroy());
    EXPECT_TRUE(ib->Destroy());
    EXPECT_EQ(vb->GetHandle(), 0);
    EXPECT_FALSE(vb->Unmap());
    EXPECT_FALSE(ib->Unmap());
    EXPECT_TRUE(log.Has("Attemp to unlock unallocated vertex buffer", VE_LOG_ERROR));
    EXPECT_TRUE(log.Has("Attempt to unlock unallocated index buffer", VE_LOG_ERROR));
    // Still 1 from the successful lock above: the failed Unmap returned before counting.
    EXPECT_EQ(FrameStat(VE_STAT_VB_LOCKS), 1);
    EXPECT_EQ(vb->Lock(R::MAP_WRITE_DISCARD, false), nullptr);
    EXPECT_TRUE(log.Has("Failed to Map() buffer\n", VE_LOG_ERROR));
}

TEST_F(D3D10BufferTest, MapBufferRules)
{
    VeCountedPtr<VeGPUVertexBuffer> vb =
        manager->CreateResourceVertex(R::GPU_RESOURCE_DYNAMIC, 4, 4, VeCountedPtr<VeMemoryBuffer>());
    ASSERT_TRUE(vb.IsValid());
    ID3D10Buffer* buffer = static_cast<VeD3D10GPUVertexBuffer*>(vb.get())->GetD3D10Buffer();

    // The behaviour passed in decides, not the buffer: this one was created DYNAMIC, yet the
    // STATIC argument makes the call refuse it.
    EXPECT_EQ(VeD3D10BufferUtils::MapBuffer(R::GPU_RESOURCE_STATIC, R::MAP_WRITE_DISCARD, buffer), nullptr);
    EXPECT_EQ(log.Count("Attempting to lock non-DYNAMIC buffer", VE_LOG_ERROR), 1u);
    log.Clear();
    // Map types outside the accepted range give null without an error message, unlike the refusals
    // before and after.
    EXPECT_EQ(VeD3D10BufferUtils::MapBuffer(R::GPU_RESOURCE_DYNAMIC, 5, buffer), nullptr);
    EXPECT_EQ(VeD3D10BufferUtils::MapBuffer(R::GPU_RESOURCE_DYNAMIC, -1, buffer), nullptr);
    EXPECT_TRUE(log.lines.empty());
    // Direct3D 10 refuses a plain write map of a DYNAMIC buffer.
    EXPECT_EQ(VeD3D10BufferUtils::MapBuffer(R::GPU_RESOURCE_DYNAMIC, R::MAP_WRITE, buffer), nullptr);
    EXPECT_EQ(log.Count("Failed to Map() buffer\n", VE_LOG_ERROR), 1u);

    StartCallLog();
    void* data = VeD3D10BufferUtils::MapBuffer(R::GPU_RESOURCE_DYNAMIC, R::MAP_WRITE_NO_OVERWRITE, buffer);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(Calls("ID3D10Buffer::Map").size(), 1u);
    // The device receives 5, Direct3D 10's write-no-overwrite, although 5 as an engine map type
    // was refused above. MapBuffer therefore translates the engine's values and does not pass them
    // through.
    EXPECT_NE(Calls("ID3D10Buffer::Map")[0].find(", 5, 0x0)"), std::string::npos);
    // MapBuffer leaves the buffer mapped, so the test unmaps it on the device object directly.
    buffer->Unmap();
}

TEST_F(D3D10BufferTest, ShadowedConstantBufferUploadsOnlyChangedContents)
{
    VeCountedPtr<VeConstantBuffer> cb =
        manager->CreateConstantBuffer(R::GPU_RESOURCE_DYNAMIC, 32, Bytes(Pattern(32, 0)), true);
    ASSERT_TRUE(cb.IsValid());
    EXPECT_EQ(Contents(cb.get()), Pattern(32, 0));

    // The same bytes again: no device call, no lock counted.
    StartCallLog();
    // For a shadowed buffer this pointer is system memory and not a device mapping, which is why
    // the call log can stay empty even though Lock succeeded.
    uint8_t* first = (uint8_t*)cb->Lock(R::MAP_WRITE_DISCARD, false);
    ASSERT_NE(first, nullptr);
    memcpy(first, Pattern(32, 0).data(), 32);
    // Unmap compares the written copy with the contents last sent to the device. They are equal
    // here, so it succeeds without an upload.
    EXPECT_TRUE(cb->Unmap());
    EXPECT_TRUE(VeD3D10Hooks::GetCallLog().empty());
    EXPECT_EQ(FrameStat(VE_STAT_CB_LOCKS), 0);

    // Other bytes: one upload, one lock; the next lock hands out the other copy.
    uint8_t* again = (uint8_t*)cb->Lock(R::MAP_WRITE_DISCARD, false);
    // The skipped upload did not swap the two copies, so the same memory comes back.
    EXPECT_EQ(again, first);
    memcpy(again, Pattern(32, 50).data(), 32);
    EXPECT_TRUE(cb->Unmap());
    EXPECT_EQ(Calls("ID3D10Buffer::Map").size(), 1u);
    EXPECT_EQ(Calls("ID3D10Buffer::Unmap").size(), 1u);
    EXPECT_EQ(FrameStat(VE_STAT_CB_LOCKS), 1);
    EXPECT_EQ(Contents(cb.get()), Pattern(32, 50));
    uint8_t* other = (uint8_t*)cb->Lock(R::MAP_WRITE_DISCARD, false);
    // An upload makes the written copy the reference for later comparisons and the other one the
    // next to be written. Callers must not keep a pointer from an earlier lock, as it may now be
    // that reference copy.
    EXPECT_NE(other, first);
    // The other copy was not the one last written, so the full contents are written again. They
    // match the uploaded bytes, and the lock count stays at 1.
    memcpy(other, Pattern(32, 50).data(), 32);
    EXPECT_TRUE(cb->Unmap());
    EXPECT_EQ(FrameStat(VE_STAT_CB_LOCKS), 1);
}

TEST_F(D3D10BufferTest, ConstantBufferWithoutShadowsCountsEveryLock)
{
    VeCountedPtr<VeConstantBuffer> cb =
        manager->CreateConstantBuffer(R::GPU_RESOURCE_DYNAMIC, 16, VeCountedPtr<VeMemoryBuffer>(), false);
    ASSERT_TRUE(cb.IsValid());
    // The buffer was created without initial data, and the test counts on it reading back as
    // zeros.
    EXPECT_EQ(Contents(cb.get()), std::vector<uint8_t>(16, 0));
    for (int i = 1; i <= 2; ++i)
    {
        uint8_t* data = (uint8_t*)cb->Lock(R::MAP_WRITE_DISCARD, false);
        ASSERT_NE(data, nullptr);
        memset(data, i, 16);
        EXPECT_TRUE(cb->Unmap());
        // With no shadow copy to compare, each Lock and Unmap pair goes to the device and is
        // counted: 1 after the first pass, 2 after the second.
        EXPECT_EQ(FrameStat(VE_STAT_CB_LOCKS), i);
    }
    EXPECT_EQ(Contents(cb.get()), std::vector<uint8_t>(16, 2));
    EXPECT_TRUE(cb->Destroy());
    EXPECT_FALSE(cb->Unmap());
    EXPECT_TRUE(log.Has("Attempt to unlock unallocated constant buffer", VE_LOG_ERROR));
}

TEST_F(D3D10BufferTest, StaticConstantBufferLocks)
{
    VeCountedPtr<VeConstantBuffer> plain =
        manager->CreateConstantBuffer(R::GPU_RESOURCE_STATIC, 16, Bytes(Pattern(16, 3)), false);
    ASSERT_TRUE(plain.IsValid());
    // Without shadows Lock has to map the device buffer at once, so the refusal of a STATIC buffer
    // already appears here and not at Unmap.
    EXPECT_EQ(plain->Lock(R::MAP_WRITE_DISCARD, false), nullptr);
    EXPECT_EQ(log.Count("Attempting to lock non-DYNAMIC buffer", VE_LOG_ERROR), 1u);

    // With shadows the write-discard lock hands out the copy, but the upload
    // is refused: Unmap fails and writes nothing.
    log.Clear();
    VeCountedPtr<VeConstantBuffer> shadowed =
        manager->CreateConstantBuffer(R::GPU_RESOURCE_STATIC, 16, Bytes(Pattern(16, 3)), true);
    ASSERT_TRUE(shadowed.IsValid());
    uint8_t* data = (uint8_t*)shadowed->Lock(R::MAP_WRITE_DISCARD, false);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(log.lines.empty());
    memset(data, 0xEE, 16);
    // The 0xEE bytes differ from the initial pattern, so Unmap attempts the upload and meets the
    // same refusal that the plain buffer met at Lock. The log was cleared before, which is why the
    // count is 1 again.
    EXPECT_FALSE(shadowed->Unmap());
    EXPECT_EQ(log.Count("Attempting to lock non-DYNAMIC buffer", VE_LOG_ERROR), 1u);
    EXPECT_EQ(Contents(shadowed.get()), Pattern(16, 3));
    // The refused contents are still pending: the next lock hands out the
    // same copy.
    EXPECT_EQ(shadowed->Lock(R::MAP_WRITE_DISCARD, false), data);
    // Restoring the original bytes, 3 to 18, makes the copy equal to what the device buffer holds.
    // Unmap then finds nothing to upload and succeeds, even on a STATIC buffer.
    memcpy(data, Pattern(16, 3).data(), 16);
    EXPECT_TRUE(shadowed->Unmap());
}
