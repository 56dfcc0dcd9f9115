// The resource manager: texture checks, names, content keys, the drop on the
// last outside release, the leak report, and resources that outlive it.
#include "gpu_test_support.h"

namespace {

typedef VeGPUResource R;

// Hashes the one seed byte, so the same letter gives the same key again and tests with different
// letters do not share a key.
VeMD5Hash Key(char seed)
{
    VeMD5Hash key;
    VeMD5Hash::Compute(&seed, 1, key);
    return key;
}

}  // namespace

// Each row asks for a mip count and states what must come back. A full chain halves the largest
// side until it reaches 1, so 256x64 gives 256, 128, 64, 32, 16, 8, 4, 2, 1, which is 9 levels.
// Asking for 0 means the full chain, asking for 9 is accepted and asking for 10 is refused. For a
// volume the depth counts as a side too: 4x4x32 has 6 levels. A cube edge of 100 rounds down at
// each step (100, 50, 25, 12, 6, 3, 1) and has 7. A size of 0x0 still gets one level.
TEST_F(GPUTest, MipCountZeroCompletesTheChainAndLongerChainsAreRefused)
{
    // An invalid pointer stands for "no initial data" in the three creation calls below.
    const VeCountedPtr<VeMemoryBuffer> none;
    struct Case
    {
        char kind;  // '2', 'c' or '3'
        uint16_t w, h, d;
        uint8_t asked;
        uint8_t expected;  // 0: refused
    } cases[] = {
        {'2', 256, 64, 1, 0, 9},  {'2', 1, 1, 1, 0, 1},   {'2', 256, 64, 1, 9, 9}, {'2', 256, 64, 1, 10, 0},
        {'2', 64, 256, 1, 0, 9},  {'3', 4, 4, 32, 0, 6},  {'3', 4, 4, 32, 7, 0},   {'c', 100, 100, 1, 0, 7},
        {'c', 1, 1, 1, 2, 0},     {'2', 0, 0, 1, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.kind << " " << c.w << "x" << c.h << "x" << c.d << " asked "
                                          << (int)c.asked);
        // A new capture for each row, so that the empty-log check further down covers this row
        // alone.
        LogCapture log;
        // The count is taken before the request so that a refusal can be shown to have stopped
        // short of the backend.
        const int calls = manager->backendCalls;
        // The three creation calls give different texture pointers, so the result is kept as the
        // common resource type and cast back to a texture when its mip count is read.
        VeGPUResourcePtr texture;
        if (c.kind == '2')
            texture = manager->CreateTexture2DArray(R::GPU_RESOURCE_STATIC, R::BIND_SHADER_RESOURCE, 0,
                                                    VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture::MIP_SPECIFIED, c.asked,
                                                    c.w, c.h, 1, 1, 0, none);
        else if (c.kind == '3')
            texture = manager->CreateTexture3D(R::GPU_RESOURCE_STATIC, R::BIND_SHADER_RESOURCE, 0,
                                               VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture::MIP_SPECIFIED, c.asked, c.w,
                                               c.h, c.d, none);
        else
            texture = manager->CreateCubemap(R::GPU_RESOURCE_STATIC, R::BIND_SHADER_RESOURCE, 0,
                                             VE_FORMAT_R8G8B8A8_UNORM, VeGPUTexture::MIP_SPECIFIED, c.asked, c.w, 1, 0,
                                             none);
        if (c.expected)
        {
            ASSERT_TRUE(texture.IsValid());
            // The count is checked at both ends: what the backend was asked to build and what the
            // finished texture reports. With 0 asked, both must show the computed number and not
            // the 0.
            EXPECT_EQ(manager->lastMipLevels, c.expected);
            EXPECT_EQ(VeGPUTexturePtr::StaticCast(texture)->GetNumMipLevels(), c.expected);
            EXPECT_TRUE(log.lines.empty());
        }
        else
        {
            EXPECT_FALSE(texture.IsValid());
            // The size check has to come before the backend call; an oversized chain that reached
            // the backend would raise this count.
            EXPECT_EQ(manager->backendCalls, calls);
            EXPECT_TRUE(
                log.Has("Mip chain size requested is larger than maximum mip chain size for this texture size.",
                        VE_LOG_ERROR));
        }
    }
}

// The second request matches the first in both name and content key. Were the key looked up first,
// it would return the existing texture, as in the next test; an invalid result therefore proves
// that the name is checked first.
TEST_F(GPUTest, TakenNamesAreRefusedBeforeTheContentKeyIsLookedAt)
{
    const VeMD5Hash key = Key('a');
    VeGPUTexture2DArrayPtr first = MakeTexture("Sky", &key);
    ASSERT_TRUE(first.IsValid());
    EXPECT_EQ(first->GetName(), VeString("Sky"));
    ASSERT_NE(first->GetContentKey(), nullptr);
    EXPECT_TRUE(*first->GetContentKey() == key);
    EXPECT_EQ(manager->GetNamedResource("Sky").get(), first.get());

    LogCapture log;
    const int calls = manager->backendCalls;
    EXPECT_FALSE(MakeTexture("Sky", &key).IsValid());
    // The same name without a key is refused as well, so the refusal rests on the name alone.
    // Together with the request above this makes the two errors counted next.
    EXPECT_FALSE(MakeTexture("Sky").IsValid());
    EXPECT_EQ(log.Count("A resource with the name: Sky already exists.", VE_LOG_ERROR), 2u);
    EXPECT_EQ(manager->backendCalls, calls);
    EXPECT_EQ(manager->GetTextureCount(), 1u);
}

// A request whose key is already known returns the existing texture. The backend is not called,
// the texture keeps its first name, and the new name is not registered, so looking up "Second"
// finds nothing.
TEST_F(GPUTest, AContentKeyHitSharesTheTextureWithoutTheNewName)
{
    const VeMD5Hash key = Key('b');
    VeGPUTexture2DArrayPtr first = MakeTexture("First", &key);
    const int calls = manager->backendCalls;
    VeGPUTexture2DArrayPtr second = MakeTexture("Second", &key);
    EXPECT_EQ(second.get(), first.get());
    // The unchanged call count shows that the shared texture came from the key look-up and that no
    // second one was built and thrown away.
    EXPECT_EQ(manager->backendCalls, calls);
    EXPECT_FALSE(manager->GetNamedResource("Second").IsValid());
    EXPECT_EQ(first->GetName(), VeString("First"));
    EXPECT_EQ(manager->GetTextureCount(), 1u);
    EXPECT_EQ(manager->FindResourceByHash(key).get(), first.get());
    EXPECT_EQ(first.GetCount(), 3);  // the manager and two callers
}

// A content key is shared between texture kinds, so a 2D array or a volume may ask for a key that
// already belongs to a cube. Handing back the cube under another type would be wrong; the request
// fails with an error and the cube keeps its registration.
TEST_F(GPUTest, AContentKeyOfAnotherKindIsRefused)
{
    const VeMD5Hash key = Key('c');
    VeGPUTextureCubePtr cube =
        manager->CreateCubemap(R::GPU_RESOURCE_STATIC, R::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8G8B8A8_UNORM,
                               VeGPUTexture::MIP_SPECIFIED, 1, 16, 1, 0, VeCountedPtr<VeMemoryBuffer>(), "Cube", &key);
    ASSERT_TRUE(cube.IsValid());
    const int calls = manager->backendCalls;
    LogCapture log;
    VeGPUTexture2DArrayPtr array = MakeTexture("Array", &key);
    VeGPUTexture3DPtr volume =
        manager->CreateTexture3D(R::GPU_RESOURCE_STATIC, R::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8G8B8A8_UNORM,
                                 VeGPUTexture::MIP_SPECIFIED, 1, 4, 4, 4, VeCountedPtr<VeMemoryBuffer>(), "", &key);
    EXPECT_FALSE(array.IsValid());
    EXPECT_FALSE(volume.IsValid());
    // One error for each refused request, the array and the volume.
    EXPECT_EQ(log.Count("A resource of another kind is already registered with this content key", VE_LOG_ERROR), 2u);
    // Nothing was created or registered for the refused requests.
    EXPECT_EQ(manager->backendCalls, calls);
    EXPECT_EQ(manager->GetTextureCount(), 1u);
    EXPECT_FALSE(manager->GetNamedResource("Array").IsValid());
    // The refused requests must not have replaced or removed the entry the cube made for this key.
    EXPECT_EQ(manager->FindResourceByHash(key).get(), cube.get());
}

// The manager holds a reference of its own, so a count of 2 means one outside holder. When that
// holder lets go, the manager must remove the resource from its names, content keys and texture
// list, and take it off the statistics.
TEST_F(GPUTest, TheLastOutsideReleaseDropsTheResourceEverywhere)
{
    const VeMD5Hash key = Key('d');
    VeGPUTexture2DArrayPtr first = MakeTexture("One", &key);
    VeGPUTexture2DArrayPtr second = MakeTexture("Two");
    VeGPUTexture2DArrayPtr third = MakeTexture();
    ASSERT_EQ(manager->GetTextureCount(), 3u);
    // Both numbers are read now because the texture is gone after the release, and the check needs
    // the size it had and the total it was part of.
    const uint32_t bytes = first->GetSizeInBytes();
    const uint32_t size = Stats().GetValue(VE_STAT_TEX2DSIZE);

    // Short-lived copies from look-ups do not evict anything.
    {
        VeGPUResourcePtr copy = manager->GetNamedResource("One");
        VeGPUTexturePtr byIndex = manager->GetTexture(0);
        // Four holders: the manager, first, copy and byIndex.
        EXPECT_EQ(first.GetCount(), 4);
    }
    // Back to the manager and first. Going from 4 to 2 passes through 3 but never reaches 1, so
    // the texture stays registered.
    EXPECT_EQ(first.GetCount(), 2);

    // This takes the count from 2 to 1, leaving the manager as the last holder, and that sets off
    // the removal checked below.
    first = VeGPUTexture2DArrayPtr();
    EXPECT_FALSE(manager->GetNamedResource("One").IsValid());
    EXPECT_FALSE(manager->FindResourceByHash(key).IsValid());
    EXPECT_EQ(manager->GetTextureCount(), 2u);
    // The list closes up after a removal: second moves from index 1 to 0 and third from 2 to 1, so
    // index 2 is empty. An index must not be kept across a release.
    EXPECT_EQ(manager->GetTexture(0).get(), second.get());
    EXPECT_EQ(manager->GetTexture(1).get(), third.get());
    EXPECT_FALSE(manager->GetTexture(2).IsValid());
    EXPECT_EQ(Stats().GetValue(VE_STAT_TEX2DSIZE), size - bytes);
    EXPECT_EQ(Stats().GetValue(VE_STAT_TEX2DCOUNT), 2u);

    // The freed name and key can be used again.
    VeGPUTexture2DArrayPtr again = MakeTexture("One", &key);
    ASSERT_TRUE(again.IsValid());
    // A new texture goes to the end of the list and does not take the place its namesake had,
    // which was index 0.
    EXPECT_EQ(manager->GetTexture(2).get(), again.get());
}

// Unlike textures, buffers may share a name. Both vertex buffers are created, and the look-up by
// name gives the later one. The second half covers requests that produce no resource and must
// leave no trace in the manager.
TEST_F(GPUTest, BuffersRegisterWithoutNameChecksAndFailedBackendsRegisterNothing)
{
    VeGPUVertexBufferPtr a =
        manager->CreateResourceVertex(R::GPU_RESOURCE_STATIC, 12, 10, VeCountedPtr<VeMemoryBuffer>(),
                                      R::BIND_VERTEX_BUFFER, "Mesh");
    VeGPUVertexBufferPtr b =
        manager->CreateResourceVertex(R::GPU_RESOURCE_STATIC, 12, 10, VeCountedPtr<VeMemoryBuffer>(),
                                      R::BIND_VERTEX_BUFFER, "Mesh");
    ASSERT_TRUE(a.IsValid() && b.IsValid());
    // The later registration takes over the name; buffer a stays valid through its own pointer but
    // is no longer found by it.
    EXPECT_EQ(manager->GetNamedResource("Mesh").get(), b.get());
    VeGPUIndexBufferPtr indices =
        manager->CreateResourceIndex(R::GPU_RESOURCE_STATIC, 2, 6, VeCountedPtr<VeMemoryBuffer>());
    ASSERT_TRUE(indices.IsValid());
    EXPECT_TRUE(indices->GetName().IsEmpty());
    // The texture list is for textures; three live buffers leave it empty.
    EXPECT_EQ(manager->GetTextureCount(), 0u);

    // From here on the fake backends fail, so the manager gets no resource to register.
    manager->failBackends = true;
    LogCapture log;
    EXPECT_FALSE(MakeTexture("Failed").IsValid());
    EXPECT_FALSE(manager->CreateConstantBuffer(R::GPU_RESOURCE_DYNAMIC, 64, VeCountedPtr<VeMemoryBuffer>(), true)
                     .IsValid());
    EXPECT_FALSE(manager->GetNamedResource("Failed").IsValid());
    EXPECT_EQ(manager->GetTextureCount(), 0u);
    // Registering a null resource gives back an invalid pointer and must not leave the name "Null"
    // pointing at nothing.
    EXPECT_FALSE(manager->RegisterResource(nullptr, "Null", nullptr).IsValid());
    EXPECT_FALSE(manager->GetNamedResource("Null").IsValid());
    // None of these failures is logged by the manager itself.
    EXPECT_TRUE(log.lines.empty());
}

// Initialize creates two textures that the manager keeps outside its registry. They are missing
// from the texture list, yet the statistics count both as 2D textures.
TEST_F(GPUTest, BackBufferAndDepthBufferAreOwnedButNotRegistered)
{
    manager->Initialize(64, 32);
    VeGPUTexture2DArray* back = manager->GetBackBuffer();
    ASSERT_NE(back, nullptr);
    ASSERT_NE(manager->GetDefaultZBuffer(), nullptr);
    EXPECT_EQ(back->GetWidth(), 64);
    EXPECT_EQ(manager->GetTextureCount(), 0u);
    EXPECT_EQ(Stats().GetValue(VE_STAT_TEX2DCOUNT), 2u);
    // 64 x 32 pixels at 4 bytes each, 8192 bytes, for the 24-bit depth and 8-bit stencil format.
    EXPECT_EQ(Stats().GetValue(VE_STAT_DEPTHSIZE), 64u * 32 * 4);

    VeGPURenderableResourceViewPtr view = manager->GetBackBufferView();
    ASSERT_TRUE(view.IsValid());
    EXPECT_EQ(view->GetResource(), back);
    EXPECT_EQ(view->GetDescription().GetResourceDescription().Texture2D.nArraySize, 1);
    VeGPUDepthStencilResourceViewPtr depth = manager->GetDefaultZBufferView();
    ASSERT_TRUE(depth.IsValid());
    EXPECT_EQ(depth->GetDescription().GetResourceFormat(), VE_FORMAT_D24_UNORM_S8_UINT);
    EXPECT_EQ(depth->GetDescription().GetViewType(), VE_DEPTH_STENCIL_VIEW);
    // Both views are let go before shut-down. A resource destroyed while one of its views is still
    // held logs an error, which would break the empty-log check at the end.
    view = VeGPURenderableResourceViewPtr();
    depth = VeGPUDepthStencilResourceViewPtr();

    // Nothing registered: shut-down reports nothing.
    LogCapture log;
    VeGPUResourceManager::ShutDown();
    EXPECT_TRUE(log.lines.empty());
}

// Three resources are kept alive across shut-down on purpose. The report must name them in the
// order they were registered, in a single warning with one text line for each.
TEST_F(GPUTest, ShutDownReportsEveryResourceStillReferenced)
{
    // This gives the manager a back buffer and a depth buffer, so that the last check can show
    // that they are left out of the report.
    manager->Initialize(8, 8);
    VeGPUIndexBufferPtr indices =
        manager->CreateResourceIndex(R::GPU_RESOURCE_STATIC, 2, 36, VeCountedPtr<VeMemoryBuffer>());
    VeConstantBufferPtr constants =
        manager->CreateConstantBuffer(R::GPU_RESOURCE_DYNAMIC, 64, VeCountedPtr<VeMemoryBuffer>(), false);
    VeGPUTexture2DArrayPtr texture = MakeTexture("Leaked");
    // The expected texts are built before shut-down and follow the order of creation above. The
    // two buffers were given no name, so their texts end after "Name: ".
    VeString ids[3];
    ids[0].Format("AllocID: %u  Name: ", indices->GetAllocID());
    ids[1].Format("AllocID: %u  Name: ", constants->GetAllocID());
    ids[2].Format("AllocID: %u  Name: Leaked", texture->GetAllocID());

    LogCapture log;
    VeGPUResourceManager::ShutDown();
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].second, VE_LOG_WARNING);
    // One line per resource in registration order (the log indents them).
    VeStringList got = VeString(log.lines[0].first.c_str()).Split("\n");
    // The heading and three entries. The check is fatal because the loop below steps through that
    // many lines without looking for the end.
    ASSERT_GE(got.GetCount(), 4u);
    auto line = got.Begin();
    EXPECT_NE(line->Find(" Possible resource leak:  Resources still referenced during GRM shutdown:"), -1);
    // The iterator still stands on the heading, so it is moved before each comparison.
    for (const VeString& id : ids)
    {
        ++line;
        EXPECT_NE(line->Find(id), -1) << line->GetText();
    }
    // The back buffer and the depth buffer are not listed.
    const std::string& text = log.lines[0].first;
    // Counts the entries in the raw text, so an extra one would show even if the three expected
    // lines are right. Each search starts one character past the last hit, which lets the loop
    // move on.
    size_t listed = 0;
    for (size_t at = text.find("AllocID:"); at != std::string::npos; at = text.find("AllocID:", at + 1))
        ++listed;
    EXPECT_EQ(listed, 3u);
}

// Outside holders may keep a resource after the manager is gone. Shut-down gives up the manager's
// reference, leaving texture and copy as the two holders, and their later releases must not reach
// a manager: not the old one, which is freed, and not a new one installed since.
TEST_F(GPUTest, ResourcesOutlivingTheManagerNeverCallBackIntoIt)
{
    VeGPUTexture2DArrayPtr texture = MakeTexture("Survivor");
    VeGPUTexture2DArrayPtr copy = texture;
    VeGPUVertexBufferPtr vertices = manager->CreateResourceVertex(
        R::GPU_RESOURCE_STATIC, 16, 4, VeCountedPtr<VeMemoryBuffer>(), R::BIND_VERTEX_BUFFER, "Verts");
    VeGPUResourceManager::ShutDown();
    EXPECT_EQ(VeGPUResourceManager::GetExistingPtr(), nullptr);

    // Releasing to one holder would have told the freed manager.
    copy = VeGPUTexture2DArrayPtr();
    EXPECT_EQ(texture.GetCount(), 1);
    EXPECT_EQ(texture->GetName(), VeString("Survivor"));
    // Destruction neither needs nor makes a manager.
    vertices = VeGPUVertexBufferPtr();
    EXPECT_EQ(VeGPUResourceManager::GetExistingPtr(), nullptr);

    // A later manager's statistics are not touched by a resource it never
    // counted.
    manager = FakeManager::Install();
    // The old texture of the same name is still alive, but the new manager has no record of it, so
    // the name is free.
    VeGPUTexture2DArrayPtr fresh = MakeTexture("Survivor");
    ASSERT_TRUE(fresh.IsValid());
    // Taken after fresh is counted, so any change at the next release can come only from the old
    // texture.
    const uint32_t count = Stats().GetValue(VE_STAT_TEX2DCOUNT);
    const uint32_t size = Stats().GetValue(VE_STAT_TEX2DSIZE);
    texture = VeGPUTexture2DArrayPtr();
    EXPECT_EQ(Stats().GetValue(VE_STAT_TEX2DCOUNT), count);
    EXPECT_EQ(Stats().GetValue(VE_STAT_TEX2DSIZE), size);
    // Dropping the old "Survivor" must not take away the name entry of the new one.
    EXPECT_EQ(manager->GetNamedResource("Survivor").get(), fresh.get());
}

// The base manager's own backends, installed as the process-wide manager.
struct BaseManager : VeGPUResourceManager
{
    // Shuts down whatever manager exists before putting the new one in its place. The caller gets
    // a plain pointer to use but not to delete; the test ends its life through ShutDown.
    static VeGPUResourceManager* Install()
    {
        VeGPUResourceManager::ShutDown();
        BaseManager* manager = new BaseManager();
        SetInstance(manager);
        return manager;
    }
};

// Uses no fixture, so it installs its own manager and has to shut it down at the end. Each of the
// seven creation calls must log one error and return an invalid pointer.
TEST(GPUResourceManagerBase, BaseBackendsAreNotImplemented)
{
    VeGPUResourceManager* manager = BaseManager::Install();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(VeGPUResourceManager::GetRef(), manager);
    EXPECT_EQ(VeGPUResourceManager::GetExistingPtr(), manager);

    LogCapture log;
    const VeCountedPtr<VeMemoryBuffer> none;
    EXPECT_FALSE(manager->CreateRenderableVB(VE_FORMAT_R32G32B32A32_FLOAT, 16, 16).IsValid());
    EXPECT_FALSE(manager->CreateResourceVertex(R::GPU_RESOURCE_STATIC, 16, 4, none).IsValid());
    EXPECT_FALSE(manager->CreateResourceIndex(R::GPU_RESOURCE_STATIC, 2, 6, none).IsValid());
    EXPECT_FALSE(manager->CreateConstantBuffer(R::GPU_RESOURCE_STATIC, 16, none, false).IsValid());
    EXPECT_FALSE(manager->CreateTexture2DArray(0, R::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8_UNORM, 0, 0, 4, 4, 1, 1, 0)
                     .IsValid());
    EXPECT_FALSE(manager->CreateCubemap(0, R::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8_UNORM, 0, 0, 4, 1, 0).IsValid());
    EXPECT_FALSE(
        manager->CreateTexture3D(0, R::BIND_SHADER_RESOURCE, 0, VE_FORMAT_R8_UNORM, 0, 0, 4, 4, 4).IsValid());
    EXPECT_EQ(log.Count("THIS RESOURCE CREATION FUNCTION IS NOT IMPLEMENTED FOR THIS API.", VE_LOG_ERROR), 7u);
    // With seven matching errors in seven lines, a failed creation adds no second message of its
    // own.
    EXPECT_EQ(log.lines.size(), 7u);
    // Initialize was not called, so there is no back buffer; asking for its view must give an
    // invalid pointer and not follow a null one.
    EXPECT_EQ(manager->GetBackBuffer(), nullptr);
    EXPECT_FALSE(manager->GetBackBufferView().IsValid());

    VeGPUResourceManager::ShutDown();
    EXPECT_EQ(VeGPUResourceManager::GetExistingPtr(), nullptr);
    VeGPUResourceManager::ShutDown();  // nothing left: does nothing
}
