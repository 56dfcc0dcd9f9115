// The render manager's targets, clears, viewport and scissor rectangle: what
// reaches the device, the caches, calls without a first colour target, clear
// indices, and that kept targets hold their textures alive.
#include "tests/graphics/d3d10_render_support.h"

namespace {

using Targets = D3D10RenderTest;

// These tests follow render targets from binding to release: the device calls made, the viewport
// and scissor taken from the bound views, and the textures that stay alive as long as something
// refers to them. Most record device calls around a few render manager calls and compare the text,
// which is why pointers are formatted here with %p as in the log. The manager keeps its own copy
// of the targets, viewport and scissor between calls, so earlier calls in a test decide what later
// ones send.
std::string Ptr(const void* p)
{
    char text[32];
    snprintf(text, sizeof(text), "%p", p);
    return text;
}

// Gets the device view behind the engine's view for comparison with logged pointers. The
// static_cast is unchecked, so the view must be a non-null one made by the D3D10 layer.
ID3D10RenderTargetView* DeviceView(const VeGPURenderableResourceViewPtr& view)
{
    return static_cast<VeD3D10GPURenderableResourceView*>(view.get())->GetD3D10View();
}

// The depth-stencil counterpart, with the same precondition: a non-null view from the D3D10 layer.
ID3D10DepthStencilView* DeviceView(const VeGPUDepthStencilResourceViewPtr& view)
{
    return static_cast<VeD3D10GPUDepthStencilResourceView*>(view.get())->GetD3D10View();
}

// Repeating known values must cost no device call, and viewport and scissor are cached separately.
// After InvalidateViewportCache the next request has to go through even if the values look
// unchanged.
TEST_F(Targets, ViewportAndScissorAreCachedUntilInvalidated)
{
    VeRenderManager* rm = VeRenderManager::GetPtr();
    StartCallLog();
    rm->ViewportAndScissor(10, 20, 300, 200);
    rm->ViewportAndScissor(10, 20, 300, 200);
    // Only the height differs from the cached viewport, so one viewport call is due and the
    // scissor stays as it was.
    rm->Viewport(10, 20, 300, 201);
    VeD3D10Hooks::SetCallLogging(false);
    // The viewport keeps x, y, width and height, but the device's scissor rectangle is given by
    // its edges: 10 + 300 = 310 on the right and 20 + 200 = 220 at the bottom. The 8 is the number
    // of entries passed to the device.
    const std::vector<std::string> want = {
        "ID3D10Device::RSSetViewports(8, (10, 20, 300, 200, 0, 1))",
        "ID3D10Device::RSSetScissorRects(8, (10, 20, 310, 220))",
        "ID3D10Device::RSSetViewports(8, (10, 20, 300, 201, 0, 1))",
    };
    EXPECT_EQ(want, VeD3D10Hooks::GetCallLog());
    // Entries 1 to 7 are empty.
    D3D10_VIEWPORT viewports[8];
    // On input the count is the capacity of the array, so it has to be set before the call.
    UINT count = 8;
    device->RSGetViewports(&count, viewports);
    // Joining the three values with OR gives zero only if all of them are zero.
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(0u, viewports[i].Width | viewports[i].Height | (UINT)viewports[i].TopLeftX);

    uint32_t x, y, w, h;
    rm->GetViewport(x, y, w, h);
    EXPECT_EQ((std::vector<uint32_t>{10, 20, 300, 201}), (std::vector<uint32_t>{x, y, w, h}));
    rm->GetScissor(x, y, w, h);
    // The scissor still has height 200, because the separate Viewport call changed only the
    // viewport.
    EXPECT_EQ((std::vector<uint32_t>{10, 20, 300, 200}), (std::vector<uint32_t>{x, y, w, h}));

    // Somebody sets another viewport on the device directly and says so.
    const D3D10_VIEWPORT other = {0, 0, 64, 64, 0.0f, 1.0f};
    // This goes around the render manager, whose cache still holds 300 x 201 while the device now
    // uses 64 x 64.
    device->RSSetViewports(1, &other);
    rm->InvalidateViewportCache();
    StartCallLog();
    rm->ViewportAndScissor(10, 20, 300, 201);
    VeD3D10Hooks::SetCallLogging(false);
    // This is the check that proves the invalidation: the requested viewport equals the cached one
    // and would otherwise be skipped. The scissor height changes from 200 to 201, so that call
    // would be made in any case.
    EXPECT_EQ(1u, Calls("ID3D10Device::RSSetViewports").size());
    EXPECT_EQ(1u, Calls("ID3D10Device::RSSetScissorRects").size());
    rm->GetViewport(x, y, w, h);
    EXPECT_EQ(201u, h);
}

// Binding targets also resets viewport and scissor to the full size of the first target, here 512
// x 256, and the bound views can be read back in the same order.
TEST_F(Targets, BindingSetsViewportAndScissorFromTheFirstTarget)
{
    VeRenderManager* rm = VeRenderManager::GetPtr();
    auto texture = RenderTarget(512, 256, 2);
    auto depth = DepthTarget(512, 256);
    // The two views are passed in reverse index order, so the pointer check below shows that slot
    // 0 takes the first array element, whichever part of the texture it refers to.
    VeGPURenderableResourceViewPtr views[2] = {ColorView(texture, 1), ColorView(texture, 0)};
    VeGPUDepthStencilResourceViewPtr depthView = DepthView(depth);
    StartCallLog();
    rm->SetRenderTargets(2, views, depthView);
    VeD3D10Hooks::SetCallLogging(false);
    const std::vector<std::string> want = {
        "ID3D10Device::OMSetRenderTargets(2, " + Ptr(DeviceView(views[0])) + ", " + Ptr(DeviceView(depthView)) + ")",
        "ID3D10Device::RSSetViewports(8, (0, 0, 512, 256, 0, 1))",
        "ID3D10Device::RSSetScissorRects(8, (0, 0, 512, 256))",
    };
    EXPECT_EQ(want, VeD3D10Hooks::GetCallLog());
    EXPECT_EQ(1, rm->GetFrameStats()->GetValue(VE_STAT_RT_SWITCHES));

    VeArray<VeGPURenderableResourceViewPtr> kept;
    VeGPUDepthStencilResourceViewPtr keptDepth;
    rm->GetRenderTargets(&kept, &keptDepth);
    ASSERT_EQ(2u, kept.GetCount());
    EXPECT_TRUE(kept[0] == views[0] && kept[1] == views[1] && keptDepth == depthView);
    // Both output pointers are optional; passing null for both must simply do nothing.
    rm->GetRenderTargets(nullptr, nullptr);
}

// With no colour view in slot 0 the size comes from the depth target, and with neither of them the
// viewport is left alone. The device bind itself happens in all three cases.
TEST_F(Targets, CallsWithoutAFirstColourTarget)
{
    VeRenderManager* rm = VeRenderManager::GetPtr();
    auto depth = DepthTarget(64, 32);
    VeGPUDepthStencilResourceViewPtr depthView = DepthView(depth);
    rm->ViewportAndScissor(1, 2, 3, 4);
    struct Case
    {
        const char* name;
        uint32_t count;
        bool depth;
        const char* viewport;  // null: left as it was
    };
    const Case cases[] = {
        {"no colour target, depth only", 0, true, "ID3D10Device::RSSetViewports(8, (0, 0, 64, 32, 0, 1))"},
        {"nothing at all", 0, false, nullptr},
        {"an empty first view", 2, true, "ID3D10Device::RSSetViewports(8, (0, 0, 64, 32, 0, 1))"},
    };
    // Two default-constructed views: the count of 2 still reaches the device, but the first view
    // is logged as (nil).
    VeGPURenderableResourceViewPtr empty[2];
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // This puts a different viewport into the cache before each case. Without it, the third
        // case would ask for the same 64 x 32 as the first, and the cache would swallow the call
        // the test expects.
        rm->ViewportAndScissor(1, 2, 3, 4);
        StartCallLog();
        rm->SetRenderTargets(c.count, c.count ? empty : nullptr,
                             c.depth ? depthView : VeGPUDepthStencilResourceViewPtr());
        VeD3D10Hooks::SetCallLogging(false);
        ASSERT_EQ(1u, Calls("ID3D10Device::OMSetRenderTargets").size());
        EXPECT_EQ("ID3D10Device::OMSetRenderTargets(" + std::to_string(c.count) + ", (nil), " +
                      (c.depth ? Ptr(DeviceView(depthView)) : std::string("(nil)")) + ")",
                  Calls("ID3D10Device::OMSetRenderTargets")[0]);
        const auto viewports = Calls("ID3D10Device::RSSetViewports");
        if (c.viewport)
        {
            ASSERT_EQ(1u, viewports.size());
            EXPECT_EQ(c.viewport, viewports[0]);
        }
        else
        {
            EXPECT_TRUE(viewports.empty());
        }
    }
}

// D3D10 binds at most eight render targets at once. With nine, no device call is made and nothing
// is logged, yet the switch is counted and the full list can be read back.
TEST_F(Targets, MoreThanEightTargetsAreKeptButNotBound)
{
    VeRenderManager* rm = VeRenderManager::GetPtr();
    auto texture = RenderTarget(16, 16, 9);
    VeGPURenderableResourceViewPtr views[9];
    for (uint16_t i = 0; i < 9; ++i)
        views[i] = ColorView(texture, i);
    StartCallLog();
    rm->SetRenderTargets(9, views, VeGPUDepthStencilResourceViewPtr());
    VeD3D10Hooks::SetCallLogging(false);
    EXPECT_TRUE(VeD3D10Hooks::GetCallLog().empty());
    EXPECT_EQ(0u, log.Count(""));
    EXPECT_EQ(1, rm->GetFrameStats()->GetValue(VE_STAT_RT_SWITCHES));
    VeArray<VeGPURenderableResourceViewPtr> kept;
    rm->GetRenderTargets(&kept, nullptr);
    EXPECT_EQ(9u, kept.GetCount());
}

// Checks the device calls for combinations of clear flags and target indices, the count that rises
// with each Clear call, and finally the pixels themselves.
TEST_F(Targets, ClearsCountAlwaysAndClearOnlyBoundTargets)
{
    VeRenderManager* rm = VeRenderManager::GetPtr();
    auto texture = RenderTarget(8, 8, 4);
    auto depth = DepthTarget(8, 8);
    VeGPURenderableResourceViewPtr views[4];
    for (uint16_t i = 0; i < 4; ++i)
        views[i] = ColorView(texture, i);
    VeGPUDepthStencilResourceViewPtr depthView = DepthView(depth);
    rm->SetRenderTargets(4, views, depthView);
    // Binding one target after four makes slots 1 to 3 empty again; the row with index 2 depends
    // on this.
    rm->SetRenderTargets(1, views, depthView);
    rm->SetClearColor(VeVector4(0.0f, 1.0f, 0.0f, 1.0f));
    rm->SetClearDepth(0.5f);
    rm->SetClearStencil(7);
    const std::string rtv0 = Ptr(DeviceView(views[0]));
    const std::string dsv = Ptr(DeviceView(depthView));
    struct Case
    {
        bool color, depth, stencil;
        uint32_t index;
        std::vector<std::string> calls;
        bool error;
    };
    // The device flags are 0x1 for depth, 0x2 for stencil and 0x3 for both in a single call. Index
    // 8 is the first one past the eight slots: the colour part is refused with an error, but the
    // depth clear requested along with it still happens. The last row is the largest unsigned
    // index.
    const Case cases[] = {
        {false, false, false, 0, {}, false},
        {true, false, false, 0, {"ID3D10Device::ClearRenderTargetView(" + rtv0 + ", (0, 1, 0, 1))"}, false},
        {false, true, false, 0, {"ID3D10Device::ClearDepthStencilView(" + dsv + ", 0x1, 0.5, 7)"}, false},
        {false, false, true, 0, {"ID3D10Device::ClearDepthStencilView(" + dsv + ", 0x2, 0.5, 7)"}, false},
        // Slot 2 was bound before the last bind with one target: nothing to clear there.
        {true, true, true, 2, {"ID3D10Device::ClearDepthStencilView(" + dsv + ", 0x3, 0.5, 7)"}, false},
        {true, true, false, 8, {"ID3D10Device::ClearDepthStencilView(" + dsv + ", 0x1, 0.5, 7)"}, true},
        {true, false, false, 0xFFFFFFFFu, {}, true},
    };
    int32_t clears = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.color << c.depth << c.stencil << " index " << c.index);
        log.Clear();
        StartCallLog();
        rm->Clear(c.color, c.depth, c.stencil, c.index);
        VeD3D10Hooks::SetCallLogging(false);
        EXPECT_EQ(c.calls, VeD3D10Hooks::GetCallLog());
        // The expected number rises by one per row, including rows that clear nothing or log an
        // error.
        EXPECT_EQ(++clears, rm->GetFrameStats()->GetValue(VE_STAT_CLEAR_CALLS));
        EXPECT_EQ(c.error ? 1u : 0u, log.Count("Clear target index", VE_LOG_ERROR));
    }

    // Clears ignore draw blocking and reach the pixels.
    rm->SetDrawBlocking(true);
    rm->Clear(true, false, false, 0);
    // The clear colour (0, 1, 0, 1) becomes the bytes 0, 255, 0, 255. The first image must be
    // green throughout, while the second, which was not bound at the time of the clear, must not
    // be.
    const auto pixels = ReadBack(DeviceTexture(texture));
    const unsigned char green[4] = {0, 255, 0, 255};
    for (size_t i = 0; i < pixels[0].size(); i += 4)
        ASSERT_EQ(0, memcmp(&pixels[0][i], green, 4)) << i;
    EXPECT_NE(0, memcmp(&pixels[1][0], green, 4));
}

// Checks ownership through the texture count of the resource manager: a bound view is enough to
// keep its texture, even after the caller has dropped its own handles.
TEST_F(Targets, KeptTargetsHoldTheirTexturesAlive)
{
    VeRenderManager* rm = VeRenderManager::GetPtr();
    {
        auto texture = RenderTarget(8, 8);
        auto depth = DepthTarget(8, 8);
        VeGPURenderableResourceViewPtr view = ColorView(texture);
        rm->SetRenderTargets(1, &view, DepthView(depth));
    }
    // Only the render manager refers to them now.
    EXPECT_EQ(2u, manager->GetTextureCount());
    rm->Clear(true, true, true, 0);

    // More than eight targets: the bound ones stay bound and alive.
    auto others = RenderTarget(8, 8, 9);
    VeGPURenderableResourceViewPtr views[9];
    for (uint16_t i = 0; i < 9; ++i)
        views[i] = ColorView(others, i);
    // Nine targets are not bound, so the device goes on using the earlier colour and depth views.
    // They must not be released just because the kept list has been replaced.
    rm->SetRenderTargets(9, views, VeGPUDepthStencilResourceViewPtr());
    // The count of 3 is the new texture plus the earlier colour and depth textures.
    EXPECT_EQ(3u, manager->GetTextureCount());
    StartCallLog();
    // One colour and one depth clear show that the clear goes to the targets still bound on the
    // device; the nine-target request came without a depth view.
    rm->Clear(true, true, false, 0);
    VeD3D10Hooks::SetCallLogging(false);
    EXPECT_EQ(1u, Calls("ID3D10Device::ClearRenderTargetView").size());
    EXPECT_EQ(1u, Calls("ID3D10Device::ClearDepthStencilView").size());

    // Unbinding lets them go; a kept set still holds its own.
    for (auto& view : views)
        view = VeGPURenderableResourceViewPtr();
    others = VeGPUTexture2DArrayPtr();
    // The local views and the texture handle are already gone, so this call drops the last
    // references and all three textures disappear.
    rm->SetRenderTargets(0, nullptr, VeGPUDepthStencilResourceViewPtr());
    EXPECT_EQ(0u, manager->GetTextureCount());
    // This message would mean that a texture was destroyed before one of its views, so its absence
    // confirms the order of release.
    EXPECT_EQ(0u, log.Count("was still referenced"));
}

// A saved view may outlive its texture. Binding it again must work without a resource to take a
// size from.
TEST_F(Targets, RestoringSavedTargetsOfAReleasedTexture)
{
    VeRenderManager* rm = VeRenderManager::GetPtr();
    VeArray<VeGPURenderableResourceViewPtr> saved;
    {
        auto texture = RenderTarget(32, 16);
        VeGPURenderableResourceViewPtr view = ColorView(texture);
        rm->SetRenderTargets(1, &view, VeGPUDepthStencilResourceViewPtr());
        rm->GetRenderTargets(&saved, nullptr);
        // Unbinding drops the render manager's reference, so the end of this block destroys the
        // texture while the saved view remains.
        rm->SetRenderTargets(0, nullptr, VeGPUDepthStencilResourceViewPtr());
    }
    // The saved view outlived its texture (which says so) and knows it.
    EXPECT_TRUE(log.Has("A resource was destroyed while one of its views was still referenced.", VE_LOG_ERROR));
    ASSERT_EQ(1u, saved.GetCount());
    EXPECT_EQ(nullptr, saved[0]->GetResource());
    // Gives the viewport a known state before the bind, which must not send a new one, since the
    // view can no longer supply a size.
    rm->ViewportAndScissor(0, 0, 5, 5);
    StartCallLog();
    rm->SetRenderTargets(saved.GetCount(), saved.GetData(), VeGPUDepthStencilResourceViewPtr());
    rm->Clear(true, false, false, 0);
    VeD3D10Hooks::SetCallLogging(false);
    EXPECT_EQ(1u, Calls("ID3D10Device::OMSetRenderTargets").size());
    EXPECT_TRUE(Calls("ID3D10Device::RSSetViewports").empty());
    // The saved list goes first and the unbind follows, so the render manager drops its view of
    // the released texture before the test ends.
    saved.Clear();
    rm->SetRenderTargets(0, nullptr, VeGPUDepthStencilResourceViewPtr());
}

}  // namespace
