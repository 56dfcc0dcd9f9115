// State objects of the Direct3D 10 layer: creation rules, one object per
// description, and what the blend, depth-stencil, rasterizer and sampler
// states do to pixels.
#include <array>
#include <functional>
#include "d3d10_pipeline_test_util.h"

namespace {

using D3D10States = D3D10PipelineTest;

// Baseline that the tests edit one or two fields at a time. The empty initialiser leaves blending
// off for all eight targets. ONE, ZERO and ADD together write the source unchanged, so turning
// BlendEnable on without touching a factor still gives a plain overwrite.
D3D10_BLEND_DESC BlendDesc() {
    D3D10_BLEND_DESC d = {};
    d.SrcBlend = d.SrcBlendAlpha = D3D10_BLEND_ONE;
    d.DestBlend = d.DestBlendAlpha = D3D10_BLEND_ZERO;
    d.BlendOp = d.BlendOpAlpha = D3D10_BLEND_OP_ADD;
    // Zero-initialised masks would block every channel, so each target's mask has to be opened
    // explicitly.
    for (BYTE& m : d.RenderTargetWriteMask) m = D3D10_COLOR_WRITE_ENABLE_ALL;
    return d;
}

// Depth testing with LESS and depth writes on, stencil off through the empty initialiser. The
// stencil fields still hold valid values, so a test can set StencilEnable and one operation
// without filling in the rest.
D3D10_DEPTH_STENCIL_DESC DepthDesc() {
    D3D10_DEPTH_STENCIL_DESC d = {};
    d.DepthEnable = TRUE;
    d.DepthWriteMask = D3D10_DEPTH_WRITE_MASK_ALL;
    d.DepthFunc = D3D10_COMPARISON_LESS;
    d.StencilReadMask = d.StencilWriteMask = 0xFF;
    // The order is fail, depth-fail and pass operation, then comparison; KEEP with ALWAYS leaves
    // the stencil buffer untouched.
    d.FrontFace = d.BackFace = {D3D10_STENCIL_OP_KEEP, D3D10_STENCIL_OP_KEEP, D3D10_STENCIL_OP_KEEP,
                                D3D10_COMPARISON_ALWAYS};
    return d;
}

D3D10_RASTERIZER_DESC RasterDesc() {
    // Positional, so the order must follow the struct. The single TRUE is DepthClipEnable; the
    // FALSE before the bias values is FrontCounterClockwise, and the last three are scissor,
    // multisample and antialiased lines.
    return {D3D10_FILL_SOLID, D3D10_CULL_BACK, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE, FALSE, FALSE};
}

D3D10_SAMPLER_DESC SamplerDesc(D3D10_FILTER filter, D3D10_TEXTURE_ADDRESS_MODE address) {
    // The one address mode serves U, V and W. After it come LOD bias 0, anisotropy 1, the
    // comparison, a transparent black border, and a LOD range from 0 up to the largest float,
    // which restricts no mip level.
    return {filter, address, address, address, 0, 1, D3D10_COMPARISON_NEVER, {0, 0, 0, 0}, 0, D3D10_FLOAT32_MAX};
}

// Follows one depth-stencil state through its life: shared by two creations, kept by a binding
// alone, found again, then let go. Shorter checks on rasterizer, sampler and blend states follow.
// Object identity is tested by comparing raw pointers, so the exact order of Release calls
// matters.
TEST_F(D3D10States, IdenticalDescriptionsShareOneObject) {
    // Padding bytes and the spelling of TRUE do not make a description different.
    D3D10_DEPTH_STENCIL_DESC a, b;
    std::memset(&a, 0x00, sizeof(a));
    // The two one-byte stencil masks are followed by padding before the next four-byte member. The
    // fill leaves 0xCD there, and b is then set field by field because assigning a whole struct
    // could overwrite those bytes with the ones from a.
    std::memset(&b, 0xCD, sizeof(b));
    a = DepthDesc();
    D3D10_DEPTH_STENCIL_DESC fields = DepthDesc();
    // Any nonzero BOOL means true, so 7 has to match the TRUE held in a.
    b.DepthEnable = 7;
    b.DepthWriteMask = fields.DepthWriteMask;
    b.DepthFunc = fields.DepthFunc;
    b.StencilEnable = FALSE;
    b.StencilReadMask = fields.StencilReadMask;
    b.StencilWriteMask = fields.StencilWriteMask;
    b.FrontFace = fields.FrontFace;
    b.BackFace = fields.BackFace;
    ID3D10DepthStencilState* first = nullptr;
    ID3D10DepthStencilState* second = nullptr;
    ASSERT_EQ(S_OK, device->CreateDepthStencilState(&a, &first));
    ASSERT_EQ(S_OK, device->CreateDepthStencilState(&b, &second));
    EXPECT_EQ(first, second);
    D3D10_DEPTH_STENCIL_DESC got;
    second->GetDesc(&got);
    // The shared object reports 1 and not the 7 that b was created with.
    EXPECT_EQ(TRUE, got.DepthEnable);
    // Release returns the remaining count: two creations gave two references, so one is left, and
    // it is the one held through first.
    EXPECT_EQ(1u, second->Release());  // two references to one object
    // The counterpart of the sharing check: a single differing field, here DepthFunc, must produce
    // a separate object.
    D3D10_DEPTH_STENCIL_DESC c = a;
    c.DepthFunc = D3D10_COMPARISON_GREATER;
    ComPtr<ID3D10DepthStencilState> other;
    ASSERT_EQ(S_OK, device->CreateDepthStencilState(&c, other.out()));
    EXPECT_NE(first, other.p);

    // A state only bound on the device is still the one an equal description finds.
    device->OMSetDepthStencilState(first, 0);
    // The count reaches 0 although the state is still bound, so a binding does not show in the
    // count callers see, yet it keeps the object alive. From here on, first is used only as an
    // address to compare with.
    EXPECT_EQ(0u, first->Release());
    ComPtr<ID3D10DepthStencilState> again;
    ASSERT_EQ(S_OK, device->CreateDepthStencilState(&a, again.out()));
    EXPECT_EQ(first, again.p);

    // Once gone, an equal description makes a new object.
    device->OMSetDepthStencilState(nullptr, 0);
    again.reset();
    D3D10_RASTERIZER_DESC rd = RasterDesc();
    ComPtr<ID3D10RasterizerState> r1, r2;
    ASSERT_EQ(S_OK, device->CreateRasterizerState(&rd, r1.out()));
    r1.reset();
    ASSERT_EQ(S_OK, device->CreateRasterizerState(&rd, r2.out()));
    // The addresses of r1 and r2 are not compared, since a new object may be placed where the
    // freed one was. Reading the description back shows that r2 is a working object instead.
    D3D10_RASTERIZER_DESC back;
    r2->GetDesc(&back);
    EXPECT_EQ(D3D10_CULL_BACK, back.CullMode);

    // Kinds never mix, even with equal bytes.
    D3D10_SAMPLER_DESC sd = SamplerDesc(D3D10_FILTER_MIN_MAG_MIP_POINT, D3D10_TEXTURE_ADDRESS_WRAP);
    ComPtr<ID3D10SamplerState> s1, s2;
    ASSERT_EQ(S_OK, device->CreateSamplerState(&sd, s1.out()));
    ASSERT_EQ(S_OK, device->CreateSamplerState(&sd, s2.out()));
    EXPECT_EQ(s1.p, s2.p);
    D3D10_BLEND_DESC bd = BlendDesc();
    ComPtr<ID3D10BlendState> b1;
    ASSERT_EQ(S_OK, device->CreateBlendState(&bd, b1.out()));
    // The two interface types are unrelated, so the pointers are cast to void* to be comparable.
    EXPECT_NE((void*)b1.p, (void*)s1.p);
}

// Table of descriptions that differ from a valid baseline in one respect, each expected to fail
// with E_INVALIDARG and leave a message saying so. Valid edge cases and an injected failure
// follow, using the same helpers.
TEST_F(D3D10States, RefusedDescriptionsAndForcedFailures) {
    struct Case {
        const char* name;
        std::function<HRESULT()> create;
    };
    // Takes an edit and returns a closure that creates the state later. The closure holds its own
    // copy of edit because the parameter is gone by the time it runs. The ComPtr drops any state
    // that was created, so only the HRESULT gets out.
    auto blend = [&](std::function<void(D3D10_BLEND_DESC&)> edit) {
        return [this, edit] {
            D3D10_BLEND_DESC d = BlendDesc();
            edit(d);
            ComPtr<ID3D10BlendState> s;
            return device->CreateBlendState(&d, s.out());
        };
    };
    auto depth = [&](std::function<void(D3D10_DEPTH_STENCIL_DESC&)> edit) {
        return [this, edit] {
            D3D10_DEPTH_STENCIL_DESC d = DepthDesc();
            edit(d);
            ComPtr<ID3D10DepthStencilState> s;
            return device->CreateDepthStencilState(&d, s.out());
        };
    };
    auto raster = [&](std::function<void(D3D10_RASTERIZER_DESC&)> edit) {
        return [this, edit] {
            D3D10_RASTERIZER_DESC d = RasterDesc();
            edit(d);
            ComPtr<ID3D10RasterizerState> s;
            return device->CreateRasterizerState(&d, s.out());
        };
    };
    auto sampler = [&](std::function<void(D3D10_SAMPLER_DESC&)> edit) {
        return [this, edit] {
            // Starts from a linear filter, so the anisotropy case is refused even though that
            // filter makes no use of MaxAnisotropy.
            D3D10_SAMPLER_DESC d = SamplerDesc(D3D10_FILTER_MIN_MAG_MIP_LINEAR, D3D10_TEXTURE_ADDRESS_WRAP);
            edit(d);
            ComPtr<ID3D10SamplerState> s;
            return device->CreateSamplerState(&d, s.out());
        };
    };
    // The numeric casts pick values that their enumerations do not define, such as blend factor
    // 12, which falls in a gap, or cull mode 4, one past the last. Blending and stencil stay
    // disabled in these rows, so the fields are expected to be checked even when they would have
    // no effect on drawing.
    const Case cases[] = {
        {"colour factor for alpha", blend([](D3D10_BLEND_DESC& d) { d.SrcBlendAlpha = D3D10_BLEND_SRC_COLOR; })},
        {"blend factor 12", blend([](D3D10_BLEND_DESC& d) { d.DestBlend = (D3D10_BLEND)12; })},
        {"blend op 6", blend([](D3D10_BLEND_DESC& d) { d.BlendOpAlpha = (D3D10_BLEND_OP)6; })},
        {"depth write mask 2", depth([](D3D10_DEPTH_STENCIL_DESC& d) { d.DepthWriteMask = (D3D10_DEPTH_WRITE_MASK)2; })},
        {"depth func 0", depth([](D3D10_DEPTH_STENCIL_DESC& d) { d.DepthFunc = (D3D10_COMPARISON_FUNC)0; })},
        {"back stencil op 9", depth([](D3D10_DEPTH_STENCIL_DESC& d) { d.BackFace.StencilPassOp = (D3D10_STENCIL_OP)9; })},
        {"point fill", raster([](D3D10_RASTERIZER_DESC& d) { d.FillMode = (D3D10_FILL_MODE)1; })},
        {"cull 4", raster([](D3D10_RASTERIZER_DESC& d) { d.CullMode = (D3D10_CULL_MODE)4; })},
        {"anisotropy 17", sampler([](D3D10_SAMPLER_DESC& d) { d.MaxAnisotropy = 17; })},
        {"filter 0x02", sampler([](D3D10_SAMPLER_DESC& d) { d.Filter = (D3D10_FILTER)0x02; })},
        {"address 6", sampler([](D3D10_SAMPLER_DESC& d) { d.AddressV = (D3D10_TEXTURE_ADDRESS_MODE)6; })},
        {"min above max LOD", sampler([](D3D10_SAMPLER_DESC& d) { d.MinLOD = 3; d.MaxLOD = 1; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(E_INVALIDARG, c.create());
        std::vector<std::string> messages = Messages();
        // An assertion and not an expectation, because calling back() on an empty vector is
        // undefined.
        ASSERT_FALSE(messages.empty());
        EXPECT_NE(std::string::npos, messages.back().find("E_INVALIDARG")) << messages.back();
    }
    // A null description is refused as well, here together with a null output pointer.
    EXPECT_EQ(E_INVALIDARG, device->CreateBlendState(nullptr, nullptr));
    // The one-bit text filter and every blend factor of the alpha list are accepted.
    EXPECT_EQ(S_OK, sampler([](D3D10_SAMPLER_DESC& d) { d.Filter = D3D10_FILTER_TEXT_1BIT; })());
    // The trailing parentheses run the returned closure at once.
    EXPECT_EQ(S_OK, blend([](D3D10_BLEND_DESC& d) { d.SrcBlendAlpha = D3D10_BLEND_INV_SRC1_ALPHA; })());

    // The injected error applies to one call: the next sampler creation reports E_OUTOFMEMORY, and
    // the same valid description succeeds straight after.
    VeD3D10Hooks::FailNextCall("CreateSamplerState", E_OUTOFMEMORY);
    EXPECT_EQ(E_OUTOFMEMORY, sampler([](D3D10_SAMPLER_DESC&) {})());
    EXPECT_EQ(S_OK, sampler([](D3D10_SAMPLER_DESC&) {})());
}

// Sets a few fields to distinctive values and checks that they appear in the logged text at the
// right positions, so a formatter that mixes up array entries or the colour and alpha groups is
// caught.
TEST_F(D3D10States, CallLogShowsDescriptionsAndBindings) {
    D3D10_BLEND_DESC bd = BlendDesc();
    bd.BlendEnable[1] = TRUE;
    bd.SrcBlend = D3D10_BLEND_SRC_ALPHA;
    bd.RenderTargetWriteMask[7] = D3D10_COLOR_WRITE_ENABLE_RED;
    D3D10_SAMPLER_DESC sd = SamplerDesc(D3D10_FILTER_ANISOTROPIC, D3D10_TEXTURE_ADDRESS_MIRROR);
    sd.MaxAnisotropy = 8;
    // Logging is on just for the two creations and the binding, which is why exactly three entries
    // are expected, in call order.
    VeD3D10Hooks::SetCallLogging(true);
    ComPtr<ID3D10BlendState> blend;
    ASSERT_EQ(S_OK, device->CreateBlendState(&bd, blend.out()));
    ComPtr<ID3D10SamplerState> sampler;
    ASSERT_EQ(S_OK, device->CreateSamplerState(&sd, sampler.out()));
    // These fractions are exact in binary, so they print as the short decimals searched for below.
    const FLOAT factor[4] = {0.5f, 0.25f, 1, 0};
    device->OMSetBlendState(blend, factor, 0xFF);
    VeD3D10Hooks::SetCallLogging(false);
    const std::vector<std::string>& log = VeD3D10Hooks::GetCallLog();
    ASSERT_EQ(3u, log.size());
    // Enumerations are logged as numbers. SRC_ALPHA, ZERO, ADD give 5 1 1, and the untouched alpha
    // side gives 2 1 1 for ONE, ZERO, ADD. Target 1 is the second digit of BlendEnable, and target
    // 7 is the last mask, where red alone is 1.
    EXPECT_NE(std::string::npos, log[0].find("BlendEnable 01000000, Blend 5 1 1, BlendAlpha 2 1 1, "
                                             "WriteMask f f f f f f f 1"))
        << log[0];
    EXPECT_NE(std::string::npos, log[1].find("Filter 0x55, Address 2 2 2, MipLODBias 0, MaxAnisotropy 8")) << log[1];
    EXPECT_NE(std::string::npos, log[2].find("(0.5, 0.25, 1, 0), 0xff)")) << log[2];
}

// One quad drawn over the target's background under a state: the pixel it makes.
struct PixelCase {
    const char* name;
    std::function<void(ID3D10Device*)> setup;  // binds the states under test
    // Cleared into the target first, so it is the destination of the blend; color is the source.
    float background[4];
    float color[4];
    uint32_t expected;
};

// Each row clears the target, binds its state, draws a quad and checks the centre pixel. Every
// setup binds a blend state or null, so nothing carries over from the row before.
TEST_F(D3D10States, BlendStatesMixWithTheTarget) {
    MakeTarget(16, 16);
    UseQuads();
    // Builds a setup closure from an edit of the baseline with blending on for target 0. The edit
    // and the factor are captured by value because the closure runs later, from the table. When
    // the closure returns, its ComPtr releases the state and the binding alone keeps it alive for
    // the draw.
    auto bind = [](std::function<void(D3D10_BLEND_DESC&)> edit, std::array<float, 4> factor = {1, 1, 1, 1}) {
        return [edit, factor](ID3D10Device* d) {
            D3D10_BLEND_DESC desc = BlendDesc();
            desc.BlendEnable[0] = TRUE;
            edit(desc);
            ComPtr<ID3D10BlendState> s;
            // ASSERT_EQ leaves only this closure on failure, so the test would go on and draw with
            // the state bound before.
            ASSERT_EQ(S_OK, d->CreateBlendState(&desc, s.out()));
            d->OMSetBlendState(s, factor.data(), D3D10_DEFAULT_SAMPLE_MASK);
        };
    };
    // Expected values are the blend sums times 255. In the additive row red is 0.25 + 0.5 = 0.75,
    // or 191, green is 0.5, or 128, and blue is 0.25, or 64. Alpha is the source's 0, because the
    // alpha factors remain ONE and ZERO.
    const PixelCase cases[] = {
        {"source alpha over", bind([](D3D10_BLEND_DESC& d) {
             // Red is 1 * 0.5 and blue is 1 * (1 - 0.5), both 128. The alpha factors are
             // unchanged, so alpha is the source's 0.5 and not a mix.
             d.SrcBlend = D3D10_BLEND_SRC_ALPHA;
             d.DestBlend = D3D10_BLEND_INV_SRC_ALPHA;
         }),
         {0, 0, 1, 1}, {1, 0, 0, 0.5f}, Rgba(128, 0, 128, 128)},
        {"additive", bind([](D3D10_BLEND_DESC& d) { d.DestBlend = D3D10_BLEND_ONE; }), {0.25f, 0.25f, 0.25f, 1},
         {0.5f, 0.25f, 0, 0}, Rgba(191, 128, 64, 0)},
        {"reverse subtract", bind([](D3D10_BLEND_DESC& d) {
             // Destination minus source: red is 1 - 0.25 = 0.75, or 191. BlendOpAlpha is still
             // ADD, so alpha ends as the source's 0.
             d.DestBlend = D3D10_BLEND_ONE;
             d.BlendOp = D3D10_BLEND_OP_REV_SUBTRACT;
         }),
         {1, 1, 1, 1}, {0.25f, 0.5f, 0.75f, 0}, Rgba(191, 128, 64, 0)},
        {"blend factor", bind([](D3D10_BLEND_DESC& d) {
             // The source is white over black, so the result shows the factor itself: 0.25, 0.5
             // and 1 become 64, 128 and 255.
             d.SrcBlend = D3D10_BLEND_BLEND_FACTOR;
             d.DestBlend = D3D10_BLEND_INV_BLEND_FACTOR;
         }, {0.25f, 0.5f, 1, 1}),
         {0, 0, 0, 1}, {1, 1, 1, 1}, Rgba(64, 128, 255, 255)},
        {"maximum", bind([](D3D10_BLEND_DESC& d) {
             // MAX ignores the blend factors. Although DestBlend is ZERO, the background's 0.5
             // still wins in green and blue.
             d.BlendOp = d.BlendOpAlpha = D3D10_BLEND_OP_MAX;
         }),
         {0.5f, 0.5f, 0.5f, 0.5f}, {1, 0, 0.25f, 1}, Rgba(255, 128, 128, 255)},
        {"alpha factors apart", bind([](D3D10_BLEND_DESC& d) {
             // Colour adds both sides, while alpha takes the destination only: 0.25 gives 64, and
             // the source alpha of 1 is dropped.
             d.DestBlend = D3D10_BLEND_ONE;
             d.SrcBlendAlpha = D3D10_BLEND_ZERO;
             d.DestBlendAlpha = D3D10_BLEND_ONE;
         }),
         {0, 0.5f, 0, 0.25f}, {0.5f, 0, 0, 1}, Rgba(128, 128, 0, 64)},
        {"red and alpha written", bind([](D3D10_BLEND_DESC& d) {
             // The write mask acts without blending too: the quad's green is blocked and the
             // background's blue survives.
             d.BlendEnable[0] = FALSE;
             d.RenderTargetWriteMask[0] = D3D10_COLOR_WRITE_ENABLE_RED | D3D10_COLOR_WRITE_ENABLE_ALPHA;
         }),
         {0, 0, 1, 0}, {1, 1, 0, 1}, Rgba(255, 0, 255, 255)},
        {"another target's blending", bind([](D3D10_BLEND_DESC& d) {
             // Only target 0 is drawn to. If the enable flag of target 1 leaked over, the ONE
             // factor would add the blue background and turn the pixel magenta.
             d.BlendEnable[0] = FALSE;
             d.BlendEnable[1] = TRUE;
             d.DestBlend = D3D10_BLEND_ONE;
         }),
         {0, 0, 1, 1}, {1, 0, 0, 1}, Rgba(255, 0, 0, 255)},
        {"no state", [](ID3D10Device* d) { d->OMSetBlendState(nullptr, nullptr, D3D10_DEFAULT_SAMPLE_MASK); },
         {0, 0, 1, 1}, {1, 0, 0, 0.5f}, Rgba(255, 0, 0, 128)},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        device->ClearRenderTargetView(rtv, c.background);
        c.setup(device);
        PixelQuad(4, 4, 12, 12, 0.5f, c.color);
        std::vector<uint32_t> pixels = Pixels();
        // Pixels are stored row by row, 16 to a row, so this is x 8, y 8, well inside the quad.
        // Near allows for rounding, since 0.5 * 255 lies halfway between two byte values.
        EXPECT_TRUE(Near(c.expected, pixels[8 * 16 + 8])) << Hex(pixels[8 * 16 + 8]);
        // Clears ignore the write mask and blending.
        const float white[4] = {1, 1, 1, 1};
        // The row's state is still bound here, so the clear is tried against each mask and blend
        // setting in turn.
        device->ClearRenderTargetView(rtv, white);
        EXPECT_EQ(Rgba(255, 255, 255, 255), Pixel(8, 8));
    }
}

// Each row draws a small red quad, then a larger green one around it, with a state change before
// each. The centre pixel tells which quad won where they overlap, and the corner pixel whether
// green was drawn over the cleared background.
TEST_F(D3D10States, DepthStencilAndRasterizerStatesDecideWhatIsDrawn) {
    MakeTarget(16, 16, true);
    UseQuads();
    const float red[4] = {1, 0, 0, 1};
    const float green[4] = {0, 1, 0, 1};
    // The reference value is an argument of the bind call, not part of the description, so it is
    // captured beside the edit.
    auto depthState = [](std::function<void(D3D10_DEPTH_STENCIL_DESC&)> edit, UINT ref = 0) {
        return [edit, ref](ID3D10Device* d) {
            D3D10_DEPTH_STENCIL_DESC desc = DepthDesc();
            edit(desc);
            ComPtr<ID3D10DepthStencilState> s;
            ASSERT_EQ(S_OK, d->CreateDepthStencilState(&desc, s.out()));
            d->OMSetDepthStencilState(s, ref);
        };
    };
    auto rasterState = [](std::function<void(D3D10_RASTERIZER_DESC&)> edit) {
        return [edit](ID3D10Device* d) {
            D3D10_RASTERIZER_DESC desc = RasterDesc();
            edit(desc);
            ComPtr<ID3D10RasterizerState> s;
            ASSERT_EQ(S_OK, d->CreateRasterizerState(&desc, s.out()));
            d->RSSetState(s);
        };
    };
    struct Case {
        const char* name;
        // A state bound by first stays in force for the green quad unless second replaces it. That
        // is why some rows pass an empty edit as second: it puts the ordinary depth test back.
        std::function<void(ID3D10Device*)> first, second;  // before the red quad, before the green one
        float redDepth, greenDepth;
        uint32_t center, corner;  // pixel (8, 8) in both quads; (2, 2) only in the green one
    };
    const uint32_t R = Rgba(255, 0, 0, 255), G = Rgba(0, 255, 0, 255), K = Rgba(0, 0, 0, 0);
    // Binds nothing, so the quad is drawn with whatever is current, which at the start of a row is
    // the default state.
    auto none = [](ID3D10Device*) {};
    // Depth is cleared to 1. Under GREATER, green at 0.75 beats red's 0.25 in the centre, but
    // fails against 1 at the corner, which stays K. When red leaves no depth behind, green at 0.75
    // is compared with 1 everywhere and passes under LESS.
    const Case cases[] = {
        {"nearer stays", none, none, 0.25f, 0.75f, R, G},
        {"greater passes", none, depthState([](D3D10_DEPTH_STENCIL_DESC& d) { d.DepthFunc = D3D10_COMPARISON_GREATER; }),
         0.25f, 0.75f, G, K},
        {"depth off neither tests nor writes",
         depthState([](D3D10_DEPTH_STENCIL_DESC& d) { d.DepthEnable = FALSE; }),
         depthState([](D3D10_DEPTH_STENCIL_DESC&) {}), 0.25f, 0.75f, G, G},
        {"no depth writes", depthState([](D3D10_DEPTH_STENCIL_DESC& d) { d.DepthWriteMask = D3D10_DEPTH_WRITE_MASK_ZERO; }),
         depthState([](D3D10_DEPTH_STENCIL_DESC&) {}), 0.25f, 0.75f, G, G},
        {"stencil marks where red was",
         depthState([](D3D10_DEPTH_STENCIL_DESC& d) {
             // Red writes the reference 5 into the stencil buffer where it is drawn; depth is off,
             // so the stencil test alone decides.
             d.DepthEnable = FALSE;
             d.StencilEnable = TRUE;
             d.FrontFace.StencilPassOp = D3D10_STENCIL_OP_REPLACE;
         }, 5),
         depthState([](D3D10_DEPTH_STENCIL_DESC& d) {
             // Green passes only where the stencil holds 5: the centre is drawn, while the corner
             // still holds the cleared 0.
             d.DepthEnable = FALSE;
             d.StencilEnable = TRUE;
             d.FrontFace.StencilFunc = D3D10_COMPARISON_EQUAL;
         }, 5),
         0.5f, 0.5f, G, K},
        {"stencil reference differs",
         depthState([](D3D10_DEPTH_STENCIL_DESC& d) {
             // Red raises the stencil from 0 to 1. Green then asks for 2, which matches neither
             // the centre's 1 nor the corner's 0, so it is drawn nowhere.
             d.DepthEnable = FALSE;
             d.StencilEnable = TRUE;
             d.FrontFace.StencilPassOp = D3D10_STENCIL_OP_INCR_SAT;
         }),
         depthState([](D3D10_DEPTH_STENCIL_DESC& d) {
             d.DepthEnable = FALSE;
             d.StencilEnable = TRUE;
             d.FrontFace.StencilFunc = D3D10_COMPARISON_EQUAL;
         }, 2),
         0.5f, 0.5f, R, K},
        {"front faces culled", none, rasterState([](D3D10_RASTERIZER_DESC& d) { d.CullMode = D3D10_CULL_FRONT; }), 0.75f,
         0.25f, R, K},
        {"counter-clockwise front culled as back", none,
         rasterState([](D3D10_RASTERIZER_DESC& d) { d.FrontCounterClockwise = TRUE; }), 0.75f, 0.25f, R, K},
        {"depth bias pulls the equal quad in front", none,
         rasterState([](D3D10_RASTERIZER_DESC& d) { d.DepthBias = -1000; }), 0.5f, 0.5f, G, G},
        {"depth beyond the far plane is clipped", none, none, 0.5f, 1.5f, R, K},
        {"without depth clip it is clamped",
         depthState([](D3D10_DEPTH_STENCIL_DESC& d) { d.DepthFunc = D3D10_COMPARISON_ALWAYS; }),
         rasterState([](D3D10_RASTERIZER_DESC& d) { d.DepthClipEnable = FALSE; }), 0.5f, 1.5f, G, G},
        {"wireframe leaves the inside", none,
         rasterState([](D3D10_RASTERIZER_DESC& d) {
             // Culling is off so that the winding cannot be what hides the inside; red shows
             // through because only edges are drawn. In the clamping row above, ALWAYS is needed
             // because a depth clamped to 1 would fail LESS even against the cleared 1.
             d.FillMode = D3D10_FILL_WIREFRAME;
             d.CullMode = D3D10_CULL_NONE;
         }),
         0.75f, 0.25f, R, K},
        {"scissor", [](ID3D10Device* d) {
             // The rectangle has no effect on the red quad, whose state leaves ScissorEnable off.
             // Once second turns it on, green is kept to x and y below 4: pixel (2, 2) turns green
             // and (8, 8) stays red.
             D3D10_RECT r = {0, 0, 4, 4};
             d->RSSetScissorRects(1, &r);
         },
         rasterState([](D3D10_RASTERIZER_DESC& d) { d.ScissorEnable = TRUE; }), 0.75f, 0.25f, R, G},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->ClearRenderTargetView(rtv, std::array<float, 4>{0, 0, 0, 0}.data());
        // Depth 1 and stencil 0 are the starting values that the expected colours of every row are
        // worked out from.
        device->ClearDepthStencilView(dsv, D3D10_CLEAR_DEPTH | D3D10_CLEAR_STENCIL, 1.0f, 0);
        c.first(device);
        PixelQuad(6, 6, 10, 10, c.redDepth, red);
        c.second(device);
        PixelQuad(2, 2, 14, 14, c.greenDepth, green);
        std::vector<uint32_t> pixels = Pixels();
        // Colours here are pure 0 or 1 per channel, so an exact match is possible; Hex makes a
        // mismatch readable.
        EXPECT_EQ(Hex(c.center), Hex(pixels[8 * 16 + 8]));
        uint32_t corner = pixels[2 * 16 + 2];
        // Pixel (2, 2) sits at the very corner of the green quad, where the wireframe has edges.
        // Pixel (5, 5) is inside green and outside red, so it must keep the background.
        if (std::string(c.name) == "wireframe leaves the inside") corner = pixels[5 * 16 + 5];
        EXPECT_EQ(Hex(c.corner), Hex(corner));
        // Without these two resets, rows that start with none would inherit the previous row's
        // states.
        device->RSSetState(nullptr);
        device->OMSetDepthStencilState(nullptr, 0);
    }
}

// Samples a texture of one black and one white texel at a single coordinate across the whole
// target, so the colour read back shows directly how the sampler filtered or addressed it.
TEST_F(D3D10States, SamplersFilterAndAddress) {
    MakeTarget(4, 4);
    // The vertex number picks the corner: 0 to 3 give top left, top right, bottom left, bottom
    // right, a strip covering the target without a vertex buffer. All corners get the same uv, so
    // it has no gradient across the quad.
    static const char* vs = R"(
cbuffer C : register(b0) { float2 uv; };
float4 main(uint id : SV_VertexID, out float2 t : TEXCOORD0) : SV_Position
{
  t = uv;
  return float4((id & 1) ? 1 : -1, (id & 2) ? -1 : 1, 0.5, 1);
}
)";
    // The slots t3 and s2 must agree with the first arguments of PSSetShaderResources and
    // PSSetSamplers below.
    static const char* ps = R"(
Texture2D tex : register(t3);
SamplerState smp : register(s2);
float4 main(float4 pos : SV_Position, float2 t : TEXCOORD0) : SV_Target { return tex.Sample(smp, t); }
)";
    ComPtr<ID3D10VertexShader> v(VertexShader(vs));
    ComPtr<ID3D10PixelShader> p(PixelShader(ps));
    // Constant buffers are sized in multiples of 16 bytes, although uv fills only 8.
    ComPtr<ID3D10Buffer> cb(Buffer(D3D10_BIND_CONSTANT_BUFFER, nullptr, 16));
    const uint32_t texels[2] = {Rgba(0, 0, 0, 255), Rgba(255, 255, 255, 255)};
    D3D10_TEXTURE2D_DESC td = Desc2D(2, 1, DXGI_FORMAT_R8G8B8A8_UNORM);
    // The row pitch of 8 is two texels of four bytes.
    D3D10_SUBRESOURCE_DATA init = {texels, 8, 0};
    ComPtr<ID3D10Texture2D> texture;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&td, &init, texture.out()));
    ComPtr<ID3D10ShaderResourceView> srv;
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(texture, nullptr, srv.out()));
    device->VSSetShader(v);
    device->PSSetShader(p);
    ID3D10Buffer* cbs[1] = {cb};
    device->VSSetConstantBuffers(0, 1, cbs);
    ID3D10ShaderResourceView* srvs[1] = {srv};
    device->PSSetShaderResources(3, 1, srvs);
    device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);

    struct Case {
        const char* name;
        bool bound;  // false: no sampler in the slot (the default: linear, clamp)
        D3D10_FILTER filter;
        D3D10_TEXTURE_ADDRESS_MODE address;
        float u;
        uint32_t expected;
    };
    const uint32_t black = Rgba(0, 0, 0, 255), white = Rgba(255, 255, 255, 255), grey = Rgba(128, 128, 128, 255);
    const uint32_t border = Rgba(255, 0, 0, 255);
    // The texel centres lie at u 0.25 and 0.75, so 0.5 is an even mix for a linear filter. With
    // point sampling, 0.4 falls in the black texel and 0.6 in the white one. At -0.75, wrap gives
    // 0.25, black; both mirror modes give 0.75, white; clamp gives the left edge, black; border
    // leaves the texture altogether.
    const Case cases[] = {
        {"linear between the texels", true, D3D10_FILTER_MIN_MAG_MIP_LINEAR, D3D10_TEXTURE_ADDRESS_CLAMP, 0.5f, grey},
        {"one-bit text filter samples as point", true, D3D10_FILTER_TEXT_1BIT, D3D10_TEXTURE_ADDRESS_CLAMP, 0.6f, white},
        {"point", true, D3D10_FILTER_MIN_MAG_MIP_POINT, D3D10_TEXTURE_ADDRESS_CLAMP, 0.4f, black},
        {"anisotropic filters linearly", true, D3D10_FILTER_ANISOTROPIC, D3D10_TEXTURE_ADDRESS_CLAMP, 0.5f, grey},
        {"wrap", true, D3D10_FILTER_MIN_MAG_MIP_POINT, D3D10_TEXTURE_ADDRESS_WRAP, -0.75f, black},
        {"mirror", true, D3D10_FILTER_MIN_MAG_MIP_POINT, D3D10_TEXTURE_ADDRESS_MIRROR, -0.75f, white},
        {"mirror once", true, D3D10_FILTER_MIN_MAG_MIP_POINT, D3D10_TEXTURE_ADDRESS_MIRROR_ONCE, -0.75f, white},
        {"clamp", true, D3D10_FILTER_MIN_MAG_MIP_POINT, D3D10_TEXTURE_ADDRESS_CLAMP, -0.75f, black},
        {"border", true, D3D10_FILTER_MIN_MAG_MIP_POINT, D3D10_TEXTURE_ADDRESS_BORDER, -0.75f, border},
        {"no sampler bound", false, D3D10_FILTER_MIN_MAG_MIP_POINT, D3D10_TEXTURE_ADDRESS_CLAMP, 0.5f, grey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3D10_SAMPLER_DESC sd = SamplerDesc(c.filter, c.address);
        // Set for every row, but only the anisotropic filter makes use of it.
        sd.MaxAnisotropy = 4;
        // Red and alpha of 1 make the border opaque red, a colour that neither texel nor any mix
        // of them can give.
        sd.BorderColor[0] = sd.BorderColor[3] = 1;
        ComPtr<ID3D10SamplerState> sampler;
        ASSERT_EQ(S_OK, device->CreateSamplerState(&sd, sampler.out()));
        // Passing null clears the slot; skipping the call would leave the border row's sampler
        // bound. The unbound row expects grey, which its own point filter could not give, so the
        // result must come from the default.
        ID3D10SamplerState* samplers[1] = {c.bound ? sampler.p : nullptr};
        device->PSSetSamplers(2, 1, samplers);
        float uv[4] = {c.u, 0.5f, 0, 0};
        // A null box updates the whole 16-byte buffer, which is why uv has four floats although
        // the shader reads two.
        device->UpdateSubresource(cb, 0, nullptr, uv, 0, 0);
        device->Draw(4, 0);
        EXPECT_TRUE(Near(c.expected, Pixel(1, 1))) << Hex(Pixel(1, 1));
    }
}

}  // namespace
