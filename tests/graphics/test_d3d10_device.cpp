// The device module over the Direct3D 10 layer: the redundant-state filter
// (counted in the layer's call log), reference ownership, render-target
// hazards, the shader caches, the debug layer's message queue and the
// module's messages.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "d3d10_hooks.h"
#include "foundation/VeLogManager.h"
#include "graphics/D3D10/VeD3D10Device.h"
#include "tests/graphics/log_capture.h"

namespace {

// Expected log lines are built with the same pointer formatting throughout, null included, because
// the text that %p gives for null depends on the C runtime.
std::string Ptr(const void* p)
{
    char text[32];
    snprintf(text, sizeof(text), "%p", p);
    return text;
}

// Gives each test a clean call log and a device owned by the module. Tests call Start themselves,
// because some need the debug layer or must force a failure before the device is handed over. The
// shutdown in TearDown doubles as a leak check on every test.
class DeviceModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The hooks keep their state outside the fixture, so a forced failure left unused by an
        // earlier test could otherwise hit this one.
        VeD3D10Hooks::ClearForcedResults();
        VeD3D10Hooks::SetCallLogging(false);
        VeD3D10Hooks::ClearCallLog();
    }
    // Every test gives its references back: the module's own are the last.
    void TearDown() override
    {
        // Cleared so that the check below sees only what this shutdown logs; a test may have
        // provoked the same message on purpose.
        log.lines.clear();
        // Shutting down gives back the module's references. Any reference a test forgot then shows
        // up as an error line.
        VeD3D10Device::ShutDown();
        EXPECT_FALSE(log.Has("outstanding references", VE_LOG_ERROR));
        VeD3D10Hooks::SetCallLogging(false);
        VeD3D10Hooks::ClearForcedResults();
    }

    // A new device handed to the module, with the call log started.
    void Start(bool debug = false)
    {
        // The debug flag gives the device an ID3D10InfoQueue, which the message queue tests read.
        UINT flags = D3D10_CREATE_DEVICE_SINGLETHREADED | (debug ? D3D10_CREATE_DEVICE_DEBUG : 0);
        ASSERT_EQ(S_OK, D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, flags, D3D10_SDK_VERSION,
                                          &device));
        // The module takes over the creation reference, so tests use the device pointer without
        // releasing it.
        VeD3D10Device::Initialize(device);
        // Cleared after Initialize, so the first look at the log shows the test's own calls and
        // not those of the setup.
        VeD3D10Hooks::ClearCallLog();
        VeD3D10Hooks::SetCallLogging(true);
    }

    // Device calls logged since the last look, then the log is cleared.
    std::vector<std::string> Calls()
    {
        // The copy has to be taken before the log is cleared. Each look therefore covers just the
        // calls since the previous one, and a test can discard setup calls by ignoring the result.
        std::vector<std::string> calls = VeD3D10Hooks::GetCallLog();
        VeD3D10Hooks::ClearCallLog();
        return calls;
    }

    // A 4 by 4 texture with one mip level. The check is an EXPECT because a fatal assertion cannot
    // be used in a function that returns a value; on failure the caller gets null.
    ID3D10Texture2D* Texture(UINT bind, DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM)
    {
        D3D10_TEXTURE2D_DESC d = {};
        d.Width = d.Height = 4;
        d.MipLevels = d.ArraySize = 1;
        d.Format = format;
        d.SampleDesc.Count = 1;
        d.Usage = D3D10_USAGE_DEFAULT;
        d.BindFlags = bind;
        ID3D10Texture2D* t = nullptr;
        EXPECT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, &t));
        return t;
    }
    // With a null description the view covers the whole resource in the resource's own format,
    // which works only for a typed format. The caller owns the returned reference.
    ID3D10ShaderResourceView* View(ID3D10Resource* resource, const D3D10_SHADER_RESOURCE_VIEW_DESC* desc = nullptr)
    {
        ID3D10ShaderResourceView* v = nullptr;
        EXPECT_EQ(S_OK, device->CreateShaderResourceView(resource, desc, &v));
        return v;
    }
    // Direct3D 10 hands back the same object for equal state descriptions, so callers pass
    // different cull modes when they need two distinct states.
    ID3D10RasterizerState* Rasterizer(D3D10_CULL_MODE cull)
    {
        D3D10_RASTERIZER_DESC d = {};
        d.FillMode = D3D10_FILL_SOLID;
        d.CullMode = cull;
        d.DepthClipEnable = TRUE;
        ID3D10RasterizerState* s = nullptr;
        EXPECT_EQ(S_OK, device->CreateRasterizerState(&d, &s));
        return s;
    }

    // External reference count of an object (AddRef then Release).
    static ULONG Refs(IUnknown* object)
    {
        // Release returns the count after the decrement, so the pair leaves the count unchanged:
        // an object with one owner goes to 2 and reports 1.
        object->AddRef();
        return object->Release();
    }

    ID3D10Device* device = nullptr;  // the module's reference
    // Listens for as long as the fixture lives, so messages from both Initialize and ShutDown are
    // recorded.
    LogCapture log;
};

// Follows one state object through the filter: set, repeated, replaced, and set to null. The
// device calls and the reference counts are checked together, since the filter must hold a
// reference to whatever it compares against.
TEST_F(DeviceModule, SingleObjectsReachTheDeviceOnlyWhenTheyChange)
{
    Start();
    ID3D10RasterizerState* rs = Rasterizer(D3D10_CULL_BACK);
    ID3D10RasterizerState* other = Rasterizer(D3D10_CULL_NONE);
    Calls();

    VeD3D10Device::SetRasterizerState(rs);
    VeD3D10Device::SetRasterizerState(rs);
    // Two settings, one call: the second matches the shadow and is dropped.
    EXPECT_EQ(Calls(), std::vector<std::string>{"ID3D10Device::RSSetState(" + Ptr(rs) + ")"});
    EXPECT_EQ(2u, Refs(rs)) << "the shadow holds one reference";
    VeD3D10Device::SetRasterizerState(other);
    // Replacing the state moves the shadow's reference from the old object to the new one, leaving
    // the test's own reference on the old.
    EXPECT_EQ(1u, Refs(rs));
    EXPECT_EQ(2u, Refs(other));
    VeD3D10Device::SetRasterizerState(nullptr);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ID3D10Device::RSSetState(" + Ptr(other) + ")",
                                                 "ID3D10Device::RSSetState(" + Ptr(nullptr) + ")"}));
    // Release returning 0 shows that the test held the last reference.
    EXPECT_EQ(0u, other->Release()) << "setting null released the old state";
    // The shadow is null already, so a repeated null is filtered like any other unchanged value.
    VeD3D10Device::SetRasterizerState(nullptr);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(0u, rs->Release());

    // Shaders: each stage on its own; the starting state is all null.
    VeD3D10Device::SetShaders(nullptr, nullptr, nullptr);
    VeD3D10Device::SetInputLayout(nullptr);
    EXPECT_TRUE(Calls().empty());
}

// States that are set together with extra values must reach the device when any one of those
// values differs, not just the object pointer.
TEST_F(DeviceModule, PairsAndTriplesCompareEveryPart)
{
    Start();
    D3D10_DEPTH_STENCIL_DESC dd = {};
    dd.DepthEnable = TRUE;
    dd.DepthWriteMask = D3D10_DEPTH_WRITE_MASK_ALL;
    dd.DepthFunc = D3D10_COMPARISON_LESS;
    // Zero is not a member of the stencil operation and comparison enums, so these fields need
    // real values even though the stencil test stays off.
    dd.FrontFace = dd.BackFace = {D3D10_STENCIL_OP_KEEP, D3D10_STENCIL_OP_KEEP, D3D10_STENCIL_OP_KEEP,
                                  D3D10_COMPARISON_ALWAYS};
    ID3D10DepthStencilState* ds = nullptr;
    ASSERT_EQ(S_OK, device->CreateDepthStencilState(&dd, &ds));
    D3D10_BUFFER_DESC bd = {64, D3D10_USAGE_DEFAULT, D3D10_BIND_INDEX_BUFFER, 0, 0};
    ID3D10Buffer* ib = nullptr;
    ASSERT_EQ(S_OK, device->CreateBuffer(&bd, nullptr, &ib));
    Calls();

    const float ones[4] = {1, 1, 1, 1};
    // This is the largest float below 1, so the comparison has to be exact; one with a tolerance
    // would drop the change.
    const float almost[4] = {1, 1, 1, 0.99999994f};
    struct Step
    {
        const char* what;
        std::function<void()> set;
        int calls;
    };
    // The steps depend on their order, as each starts from the state the one before it left. The
    // null factor costs a call because the shadow still holds the slightly smaller factor; the
    // explicit ones after it cost none, which shows that null was stored as four ones. Each
    // initial row repeats the starting state and so expects 0.
    const Step steps[] = {
        {"initial blend state", [&] { VeD3D10Device::SetBlendState(nullptr, ones, 0xFFFFFFFF); }, 0},
        {"factor one ulp off", [&] { VeD3D10Device::SetBlendState(nullptr, almost, 0xFFFFFFFF); }, 1},
        {"same factor", [&] { VeD3D10Device::SetBlendState(nullptr, almost, 0xFFFFFFFF); }, 0},
        {"sample mask", [&] { VeD3D10Device::SetBlendState(nullptr, almost, 0xFF); }, 1},
        {"null factor is ones", [&] { VeD3D10Device::SetBlendState(nullptr, nullptr, 0xFF); }, 1},
        {"same with ones", [&] { VeD3D10Device::SetBlendState(nullptr, ones, 0xFF); }, 0},
        {"initial depth state", [&] { VeD3D10Device::SetDepthStencilState(nullptr, 0); }, 0},
        {"depth state", [&] { VeD3D10Device::SetDepthStencilState(ds, 0); }, 1},
        {"stencil reference", [&] { VeD3D10Device::SetDepthStencilState(ds, 3); }, 1},
        {"same pair", [&] { VeD3D10Device::SetDepthStencilState(ds, 3); }, 0},
        {"initial index buffer", [&] { VeD3D10Device::SetIndexBuffer(nullptr, DXGI_FORMAT_R32_UINT, 0); }, 0},
        {"index buffer", [&] { VeD3D10Device::SetIndexBuffer(ib, DXGI_FORMAT_R32_UINT, 0); }, 1},
        {"index format", [&] { VeD3D10Device::SetIndexBuffer(ib, DXGI_FORMAT_R16_UINT, 0); }, 1},
        {"index offset", [&] { VeD3D10Device::SetIndexBuffer(ib, DXGI_FORMAT_R16_UINT, 8); }, 1},
        {"same triple", [&] { VeD3D10Device::SetIndexBuffer(ib, DXGI_FORMAT_R16_UINT, 8); }, 0},
    };
    for (const Step& step : steps)
    {
        step.set();
        // Calls clears the log, so each count belongs to one step alone. The step's name is
        // printed because the loop hides which row failed.
        EXPECT_EQ(step.calls, (int)Calls().size()) << step.what;
    }
    // The depth state was sent twice, with references 0 and 3, yet the shadow holds one reference:
    // a changed companion value must not add another.
    EXPECT_EQ(2u, Refs(ds));
    EXPECT_EQ(2u, Refs(ib));
    // Unbinding first makes the shadow give its references back, so the releases below can expect
    // 0.
    VeD3D10Device::SetDepthStencilState(nullptr, 0);
    VeD3D10Device::SetIndexBuffer(nullptr, DXGI_FORMAT_R32_UINT, 0);
    EXPECT_EQ(0u, ds->Release());
    EXPECT_EQ(0u, ib->Release());
}

// Each of the nine range families, in turn, on the same objects: a stage's
// shadow is its own, and every maximal run of changed slots is one call.
TEST_F(DeviceModule, RangesMakeOneCallPerRunOfChangedSlots)
{
    Start();
    ID3D10Texture2D* texture = Texture(D3D10_BIND_SHADER_RESOURCE);
    // Two views of one texture are still two objects, which gives the filter distinct pointers to
    // compare.
    ID3D10ShaderResourceView* views[2] = {View(texture), View(texture)};
    ID3D10SamplerState* samplers[2] = {};
    ID3D10Buffer* buffers[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        D3D10_SAMPLER_DESC sd = {};
        // The filters differ because equal descriptions would return the same sampler object, and
        // the cases below need two.
        sd.Filter = i ? D3D10_FILTER_MIN_MAG_MIP_POINT : D3D10_FILTER_MIN_MAG_MIP_LINEAR;
        sd.AddressU = sd.AddressV = sd.AddressW = D3D10_TEXTURE_ADDRESS_CLAMP;
        sd.ComparisonFunc = D3D10_COMPARISON_NEVER;
        sd.MaxLOD = D3D10_FLOAT32_MAX;
        ASSERT_EQ(S_OK, device->CreateSamplerState(&sd, &samplers[i]));
        // The size of a constant buffer must be a multiple of 16 bytes, so this is the smallest
        // one.
        D3D10_BUFFER_DESC bd = {16, D3D10_USAGE_DEFAULT, D3D10_BIND_CONSTANT_BUFFER, 0, 0};
        ASSERT_EQ(S_OK, device->CreateBuffer(&bd, nullptr, &buffers[i]));
    }

    // Erases the object type, so one table of cases can drive views, samplers and constant buffers
    // through the same loop.
    struct Family
    {
        const char* call;
        std::function<void(UINT, UINT, IUnknown* const*)> set;
        IUnknown* a;
        IUnknown* b;
    };
    using namespace VeD3D10Device;
    // These interfaces derive singly from IUnknown, so a pointer keeps its value under either type
    // and the array can be reinterpreted in place instead of copied.
    auto views_ = [](IUnknown* const* o) { return reinterpret_cast<ID3D10ShaderResourceView* const*>(o); };
    auto samplers_ = [](IUnknown* const* o) { return reinterpret_cast<ID3D10SamplerState* const*>(o); };
    auto buffers_ = [](IUnknown* const* o) { return reinterpret_cast<ID3D10Buffer* const*>(o); };
    const Family families[] = {
        {"PSSetShaderResources", [&](UINT s, UINT n, IUnknown* const* o) { SetPSShaderResources(s, n, views_(o)); }, views[0], views[1]},
        {"VSSetShaderResources", [&](UINT s, UINT n, IUnknown* const* o) { SetVSShaderResources(s, n, views_(o)); }, views[0], views[1]},
        {"GSSetShaderResources", [&](UINT s, UINT n, IUnknown* const* o) { SetGSShaderResources(s, n, views_(o)); }, views[0], views[1]},
        {"PSSetSamplers", [&](UINT s, UINT n, IUnknown* const* o) { SetPSSamplers(s, n, samplers_(o)); }, samplers[0], samplers[1]},
        {"VSSetSamplers", [&](UINT s, UINT n, IUnknown* const* o) { SetVSSamplers(s, n, samplers_(o)); }, samplers[0], samplers[1]},
        {"GSSetSamplers", [&](UINT s, UINT n, IUnknown* const* o) { SetGSSamplers(s, n, samplers_(o)); }, samplers[0], samplers[1]},
        {"PSSetConstantBuffers", [&](UINT s, UINT n, IUnknown* const* o) { SetPSConstantBuffers(s, n, buffers_(o)); }, buffers[0], buffers[1]},
        {"VSSetConstantBuffers", [&](UINT s, UINT n, IUnknown* const* o) { SetVSConstantBuffers(s, n, buffers_(o)); }, buffers[0], buffers[1]},
        {"GSSetConstantBuffers", [&](UINT s, UINT n, IUnknown* const* o) { SetGSConstantBuffers(s, n, buffers_(o)); }, buffers[0], buffers[1]},
    };
    Calls();
    for (const Family& f : families)
    {
        IUnknown* a = f.a;
        IUnknown* b = f.b;
        // Earlier families still hold these objects in their own shadows, so the checks measure
        // growth from here. The first view starts at 1 reference, then 3, then 5 as the three
        // stages take their turns.
        const ULONG refsA = Refs(a), refsB = Refs(b);
        // A logged range call names its start slot, its count and its first object, so the
        // expected text needs only the first pointer of a run.
        auto call = [&](UINT start, UINT count, IUnknown* first) {
            return "ID3D10Device::" + std::string(f.call) + "(" + std::to_string(start) + ", " + std::to_string(count) +
                   ", " + Ptr(first) + ")";
        };
        struct Case
        {
            UINT start;
            std::vector<IUnknown*> objects;
            std::vector<std::string> calls;
        };
        // The cases run in order on the same slots. After the third, slots 0 to 3 all hold a. The
        // fourth starts at slot 1 with a, b, b: slot 1 is unchanged, so the call covers slots 2
        // and 3. The last two leave null, a, b, null, a in slots 0 to 4.
        const Case cases[] = {
            {0, {a, b, a, b}, {call(0, 4, a)}},              // fully changed: one call
            {0, {a, b, a, b}, {}},                            // unchanged: none
            {0, {a, a, a, a}, {call(1, 1, a), call(3, 1, a)}}, // slots 1 and 3 changed: two calls
            {1, {a, b, b}, {call(2, 2, b)}},                  // a run at an offset
            {0, {nullptr}, {call(0, 1, nullptr)}},            // null after an object
            {3, {nullptr, a}, {call(3, 2, nullptr)}},        // null and object in one run
        };
        for (const Case& c : cases)
        {
            // The whole range is passed each time; splitting it into runs is left to the module.
            f.set(c.start, (UINT)c.objects.size(), c.objects.data());
            EXPECT_EQ(Calls(), c.calls) << f.call << " from slot " << c.start;
        }
        // Slots 1 and 4 hold a, slot 2 holds b: one reference each.
        EXPECT_EQ(refsA + 2u, Refs(a)) << f.call;
        EXPECT_EQ(refsB + 1u, Refs(b)) << f.call;
    }
    // The three stages share no shadow: each added its own references.
    EXPECT_EQ(1u + 3u * 2u, Refs(views[0]));
    // Drops the test's own references only. The shadows still hold these objects, and the shutdown
    // in TearDown gives those references back.
    for (int i = 0; i < 2; ++i)
    {
        views[i]->Release();
        samplers[i]->Release();
        buffers[i]->Release();
    }
    texture->Release();
}

// Direct3D itself unbinds a resource from the shader inputs when it becomes an output. The shadow
// has to forget those slots too, or a later binding of the same view would be filtered out while
// the device slot is empty.
TEST_F(DeviceModule, OutputTargetsClearTheShadowOfTheirResources)
{
    Start();
    ID3D10Texture2D* target = Texture(D3D10_BIND_SHADER_RESOURCE | D3D10_BIND_RENDER_TARGET);
    ID3D10Texture2D* other = Texture(D3D10_BIND_SHADER_RESOURCE);
    // The typeless format lets one texture be seen both as a depth buffer and as a shader
    // resource.
    ID3D10Texture2D* depth = Texture(D3D10_BIND_SHADER_RESOURCE | D3D10_BIND_DEPTH_STENCIL, DXGI_FORMAT_R24G8_TYPELESS);
    ID3D10ShaderResourceView* targetView = View(target);
    ID3D10ShaderResourceView* otherView = View(other);
    // A typeless texture has no format a view could take by default, so the view names the one
    // that reads the depth part.
    D3D10_SHADER_RESOURCE_VIEW_DESC sd = {};
    sd.Format = DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
    sd.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2D;
    sd.Texture2D.MipLevels = 1;
    ID3D10ShaderResourceView* depthView = View(depth, &sd);
    ID3D10RenderTargetView* rtv = nullptr;
    ASSERT_EQ(S_OK, device->CreateRenderTargetView(target, nullptr, &rtv));
    D3D10_DEPTH_STENCIL_VIEW_DESC dd = {};
    dd.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    dd.ViewDimension = D3D10_DSV_DIMENSION_TEXTURE2D;
    ID3D10DepthStencilView* dsv = nullptr;
    ASSERT_EQ(S_OK, device->CreateDepthStencilView(depth, &dd, &dsv));

    // Pixel slots 0 and 2 hold views of the coming outputs and slot 1 holds an unrelated one.
    // Vertex slot 5 adds a second stage, so clearing just the pixel stage would not pass.
    ID3D10ShaderResourceView* bound[3] = {targetView, otherView, depthView};
    VeD3D10Device::SetPSShaderResources(0, 3, bound);
    VeD3D10Device::SetVSShaderResources(5, 1, &targetView);
    Calls();

    VeD3D10Device::SetRenderTargets(1, &rtv, dsv);
    EXPECT_EQ(Calls(), std::vector<std::string>{"ID3D10Device::OMSetRenderTargets(1, " + Ptr(rtv) + ", " + Ptr(dsv) + ")"})
        << "the shadow is cleared without device calls";
    EXPECT_EQ(1u, Refs(targetView)) << "both shadowed slots gave their reference back";
    EXPECT_EQ(1u, Refs(depthView));
    // The unrelated view keeps the shadow's reference beside the test's own.
    EXPECT_EQ(2u, Refs(otherView));

    // The next binding of the cleared slots reaches the device again; the
    // view of the other resource is still shadowed.
    VeD3D10Device::SetPSShaderResources(0, 3, bound);
    // Slot 1 still matches its shadow, so it splits the three slots into two runs of one slot
    // each.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ID3D10Device::PSSetShaderResources(0, 1, " + Ptr(targetView) + ")",
                                                 "ID3D10Device::PSSetShaderResources(2, 1, " + Ptr(depthView) + ")"}));
    // Null must be accepted. The second call passes a view rather than the texture, and pixel slot
    // 0 is cleared through the resource behind it, so the next binding costs a call.
    VeD3D10Device::ReleaseShaderResourcesOf(nullptr);
    VeD3D10Device::ReleaseShaderResourcesOf(rtv);
    VeD3D10Device::SetPSShaderResources(0, 1, &targetView);
    EXPECT_EQ(1u, Calls().size());

    // Several of these views are still shadowed here; their remaining references go back at
    // shutdown.
    for (IUnknown* object : std::initializer_list<IUnknown*>{targetView, otherView, depthView, rtv, dsv, target, other, depth})
        object->Release();
}

// With the debug layer active the module takes another path: it unbinds all shader resource slots
// on the device, whether or not they conflict with the new outputs.
TEST_F(DeviceModule, DebugLayerNullsEveryInputSlotBeforeOutputsAreSet)
{
    Start(true);
    EXPECT_TRUE(VeD3D10Device::IsDebugLayerActive());
    ID3D10Texture2D* target = Texture(D3D10_BIND_RENDER_TARGET);
    ID3D10Texture2D* other = Texture(D3D10_BIND_SHADER_RESOURCE);
    ID3D10ShaderResourceView* otherView = View(other);
    ID3D10RenderTargetView* rtv = nullptr;
    ASSERT_EQ(S_OK, device->CreateRenderTargetView(target, nullptr, &rtv));
    VeD3D10Device::SetPSShaderResources(0, 1, &otherView);
    // Slot 127 is the last of the 128 input slots, so it checks the far end of the cleared range.
    VeD3D10Device::SetGSShaderResources(127, 1, &otherView);
    Calls();

    VeD3D10Device::SetRenderTargets(1, &rtv, nullptr);
    const std::string nulls = "(0, 128, " + Ptr(nullptr) + ")";
    // The order matters: the inputs are emptied in all three stages before the target is set.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ID3D10Device::VSSetShaderResources" + nulls,
                                                 "ID3D10Device::GSSetShaderResources" + nulls,
                                                 "ID3D10Device::PSSetShaderResources" + nulls,
                                                 "ID3D10Device::OMSetRenderTargets(1, " + Ptr(rtv) + ", " +
                                                     Ptr(nullptr) + ")"}));
    // Both slots gave their reference back, although this view has nothing to do with the target.
    EXPECT_EQ(1u, Refs(otherView));
    // The shadow was cleared along with the device, so binding the same view again is not
    // filtered.
    VeD3D10Device::SetPSShaderResources(0, 1, &otherView);
    EXPECT_EQ(1u, Calls().size());

    otherView->Release();
    rtv->Release();
    target->Release();
    other->Release();
}

// A failure must leave no cache entry behind, so that a later attempt with the same byte code gets
// a real try.
TEST_F(DeviceModule, FailedShaderCreationCachesNothing)
{
    Start();
    ID3D10Blob* code = nullptr;
    ASSERT_EQ(S_OK, D3D10CreateBlob(64, &code));
    // The content is mere filling: both creations below are forced to fail, so it does not decide
    // the outcome.
    memset(code->GetBufferPointer(), 0x5A, 64);
    Calls();  // the blob's own creation
    VeD3D10Hooks::FailNextCall("ID3D10Device::CreatePixelShader", E_OUTOFMEMORY);
    // Starts as a non-null value, so the null check below proves that a failed creation overwrites
    // the output pointer.
    ID3D10PixelShader* shader = reinterpret_cast<ID3D10PixelShader*>(1);
    EXPECT_EQ(E_OUTOFMEMORY, VeD3D10Device::CreatePixelShader(code, &shader));
    EXPECT_EQ(nullptr, shader);
    // A different error code from the first, so the result can be told apart from a remembered
    // one.
    VeD3D10Hooks::FailNextCall("ID3D10Device::CreatePixelShader", E_INVALIDARG);
    EXPECT_EQ(E_INVALIDARG, VeD3D10Device::CreatePixelShader(code, &shader));
    EXPECT_EQ(2u, Calls().size()) << "the second creation reached the device again";
    code->Release();
}

// Each stage has its own cache; identical byte code in another blob, as
// another effect would compile it, gives the same object.
TEST_F(DeviceModule, IdenticalByteCodeSharesOneShader)
{
    // Wraps each typed creation function behind IUnknown, so the three stages can share one loop.
    struct Stage
    {
        const char* profile;
        const char* source;
        const char* call;
        std::function<HRESULT(ID3D10Blob*, IUnknown**)> create;
    };
    const Stage stages[] = {
        {"vs_4_0", "float4 main(float4 p : POSITION) : SV_Position { return p; }", "ID3D10Device::CreateVertexShader",
         [](ID3D10Blob* b, IUnknown** out) {
             // The creation function needs a pointer of the exact interface type, so the result
             // goes through a typed local before it is widened to IUnknown.
             ID3D10VertexShader* s = nullptr;
             HRESULT hr = VeD3D10Device::CreateVertexShader(b, &s);
             *out = s;
             return hr;
         }},
        {"gs_4_0",
         "struct V { float4 p : SV_Position; };\n"
         "[maxvertexcount(3)] void main(triangle V v[3], inout TriangleStream<V> s)"
         " { for (int i = 0; i < 3; ++i) s.Append(v[i]); }",
         "ID3D10Device::CreateGeometryShader",
         [](ID3D10Blob* b, IUnknown** out) {
             ID3D10GeometryShader* s = nullptr;
             HRESULT hr = VeD3D10Device::CreateGeometryShader(b, &s);
             *out = s;
             return hr;
         }},
        {"ps_4_0", "float4 main() : SV_Target { return float4(1, 0, 0, 1); }", "ID3D10Device::CreatePixelShader",
         [](ID3D10Blob* b, IUnknown** out) {
             ID3D10PixelShader* s = nullptr;
             HRESULT hr = VeD3D10Device::CreatePixelShader(b, &s);
             *out = s;
             return hr;
         }},
    };
    std::vector<ID3D10Blob*> codes;
    for (const Stage& stage : stages)
    {
        ID3D10Blob* code = nullptr;
        ID3D10Blob* errors = nullptr;
        // Compiling needs no device, so it is done before Start. On failure the message is the
        // compiler's own text, or the profile name when there is none.
        ASSERT_EQ(S_OK, D3D10CompileShader(stage.source, strlen(stage.source), "test", nullptr, nullptr, "main",
                                           stage.profile, 0, &code, &errors))
            << (errors ? (const char*)errors->GetBufferPointer() : stage.profile);
        codes.push_back(code);
    }

    Start();
    for (size_t i = 0; i < 3; ++i)
    {
        const Stage& stage = stages[i];
        ID3D10Blob* copy = nullptr;
        // The copy has the same bytes at another address, so the shader can be shared only if the
        // cache compares content rather than blob pointers.
        ASSERT_EQ(S_OK, D3D10CreateBlob(codes[i]->GetBufferSize(), &copy));
        memcpy(copy->GetBufferPointer(), codes[i]->GetBufferPointer(), codes[i]->GetBufferSize());
        Calls();  // the copy's own creation
        IUnknown* first = nullptr;
        IUnknown* second = nullptr;
        ASSERT_EQ(S_OK, stage.create(codes[i], &first)) << stage.profile;
        ASSERT_EQ(S_OK, stage.create(copy, &second)) << stage.profile;
        // Equal pointers alone would not prove the cache worked, so the log must also show a
        // single creation call.
        EXPECT_EQ(first, second) << stage.profile;
        std::vector<std::string> calls = Calls();
        ASSERT_EQ(1u, calls.size()) << stage.profile;
        // Finding the text at position 0 makes this a prefix match, which leaves the logged
        // arguments out of the comparison.
        EXPECT_EQ(0u, calls[0].find(stage.call)) << calls[0];
        // The cache holds a reference of its own, so the shader stays alive after both callers
        // release theirs.
        EXPECT_EQ(3u, Refs(first)) << "two callers and the cache";
        first->Release();
        second->Release();
        copy->Release();
    }

    // A new device does not find the shaders of the old one.
    log.lines.clear();
    // Shader objects keep references to their device, so any left in a cache would appear as
    // outstanding here.
    VeD3D10Device::ShutDown();
    EXPECT_FALSE(log.Has("outstanding references", VE_LOG_ERROR)) << "the caches gave their references back";
    Start();
    IUnknown* shader = nullptr;
    // Index 2 is the pixel shader, whose byte code was cached under the previous device.
    ASSERT_EQ(S_OK, stages[2].create(codes[2], &shader));
    // One call shows that the lookup missed; a hit would have returned an object belonging to the
    // old device.
    EXPECT_EQ(1u, Calls().size());
    shader->Release();
    for (ID3D10Blob* code : codes)
        code->Release();
}

// Checks the layout of a dump, a message that cannot be read, text that must not be cut short, and
// that dumping leaves the queue as it was.
TEST_F(DeviceModule, DumpWritesTheQueueUnderAHeader)
{
    Start(true);
    ID3D10InfoQueue* queue = nullptr;
    // The interface is there because the device was created with the debug flag.
    ASSERT_EQ(S_OK, device->QueryInterface(__uuidof(ID3D10InfoQueue), (void**)&queue));
    // Removes whatever the layer stored during creation, so the three messages written below are
    // first in the queue.
    queue->ClearStoredMessages();
    // QueryInterface added a reference, which would otherwise be reported at shutdown.
    queue->Release();
    VeD3D10Device::WriteToErrorLog("building effect Global/gDefault.vefx");
    // Long enough to show truncation: the dump must return all 300 characters.
    const std::string longText(300, 'x');
    VeD3D10Device::WriteToErrorLog(longText.c_str());
    VeD3D10Device::WriteToErrorLog("third");
    log.lines.clear();
    // A message that cannot be read is logged as one without text.
    VeD3D10Hooks::FailNextCall("ID3D10InfoQueue::GetMessage", E_FAIL);
    VeD3D10Device::DumpMessageQueue();

    // The header is three lines: a row of 49 stars, the title and another row. The first queued
    // message is therefore at index 3.
    const std::string stars(49, '*');
    std::vector<std::string> messages = log.Messages();
    // A minimum rather than an exact count, since the debug layer may add messages of its own. The
    // assertion also guards the indexing below.
    ASSERT_GE(messages.size(), 6u);
    EXPECT_EQ(stars, messages[0]);
    EXPECT_EQ("Dumping D3D10 message queue.....", messages[1]);
    EXPECT_EQ(stars, messages[2]);
    // The forced failure hits the first message read. It still gets a line, and the messages after
    // it are read as usual.
    EXPECT_EQ("D3D10 Message with NULL description!!!", messages[3]);
    EXPECT_EQ(longText, messages[4]);
    EXPECT_EQ("third", messages[5]);
    for (const auto& line : log.lines)
        EXPECT_EQ(VE_LOG_INFO, line.second);

    // The queue is not cleared by a dump.
    log.lines.clear();
    // The forced failure has been used up, so this dump shows the first message with its text,
    // again right after the three header lines.
    VeD3D10Device::DumpMessageQueue();
    messages = log.Messages();
    ASSERT_GE(messages.size(), 4u);
    EXPECT_EQ("building effect Global/gDefault.vefx", messages[3]);
}

// Writing to the error log without the debug layer is a normal condition and is ignored, unlike
// dumping the queue, which logs an error in that case.
TEST_F(DeviceModule, WithoutTheDebugLayerTheErrorLogIsSilent)
{
    Start();
    EXPECT_FALSE(VeD3D10Device::IsDebugLayerActive());
    VeD3D10Device::WriteToErrorLog("nobody reads this");
    // The lines were not cleared after Start, so this also shows that starting without the debug
    // layer logs nothing.
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(Calls().empty());
}

// Every message of the module, each provoked on its own.
TEST_F(DeviceModule, Messages)
{
    // Pairs a message with its level and the actions that bring it about, including starting the
    // device in the way that message needs.
    struct Case
    {
        const char* text;
        VeLogMessageType level;
        std::function<void()> provoke;
    };
    const Case cases[] = {
        {"Using DX10 debug layer.", VE_LOG_INFO, [this] { Start(true); }},
        {"Couldn't set message count limit for D3D10 info queue for some stupid reason", VE_LOG_ERROR,
         [this] {
             // Set before Start, because the limit is applied while the module initializes.
             VeD3D10Hooks::FailNextCall("ID3D10InfoQueue::SetMessageCountLimit", E_FAIL);
             Start(true);
         }},
        {"Unable to write D3D10 error log.  QueryInterface(ID3D10InfoQueue) failed.", VE_LOG_ERROR,
         [this] {
             // Nothing has to be forced here: a device created without the debug flag offers no
             // info queue.
             Start(false);
             VeD3D10Device::DumpMessageQueue();
         }},
        {"Unable to write to D3D10 error log.  QueryInterface(ID3D10InfoQueue) failed.", VE_LOG_ERROR,
         [this] {
             Start(true);
             // Set after Start, so the failure falls on the query made by WriteToErrorLog and not
             // on one made during initialization.
             VeD3D10Hooks::FailNextCall("ID3D10Device::QueryInterface", E_NOINTERFACE);
             VeD3D10Device::WriteToErrorLog("lost");
         }},
        {"1 outstanding references exist to the D3D10 device.", VE_LOG_ERROR,
         [this] {
             Start(false);
             // This extra reference outlives the module's own, so shutdown finds exactly one left
             // over.
             device->AddRef();
             VeD3D10Device::ShutDown();
             // The test gives back the last reference itself, and the 0 confirms that the module
             // had already released its own.
             EXPECT_EQ(0u, device->Release());
         }},
    };
    for (const Case& c : cases)
    {
        log.lines.clear();
        c.provoke();
        EXPECT_TRUE(log.Has(c.text, c.level)) << c.text;
        for (const auto& line : log.lines)
        {
            // Error lines must also name the module's source file; lines at other levels and
            // unrelated lines are skipped.
            if (c.level == VE_LOG_ERROR && line.first.find(c.text) != std::string::npos)
            {
                EXPECT_NE(std::string::npos, line.first.find("VeD3D10Device.cpp(")) << "source of " << c.text;
            }
        }
        // Ends the device before the next case starts its own. The last case has shut down
        // already, so a second shutdown must be harmless, and TearDown relies on the same.
        VeD3D10Device::ShutDown();
    }
}

}  // namespace
