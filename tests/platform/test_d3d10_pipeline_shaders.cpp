// What drawn shaders read: integer, signed and stencil texels through Load,
// and constant buffers in every access form HLSL allows, each checked on the
// values a full-screen draw writes into a float render target.
#include "d3d10_pipeline_test_util.h"
#include "d3d10shader.h"

#include <array>
#include <functional>
#include <map>

namespace {

// Checks the values that HLSL code gets out of textures and constant buffers by drawing them into
// a 32-bit float target and comparing the read-back texels exactly. MakeFloatTarget has to come
// first: it sets up the target, viewport and covering triangle that the draws rely on. Two tests
// put known texels into textures and load them in the pixel or the vertex stage. The last one
// compiles a table of shaders, asks reflection where each variable lies, fills the buffers with
// numbers that identify slot and word, and expects those numbers back.
const char* kFullScreenVS = R"(
float4 main(uint id : SV_VertexID) : SV_Position
{
  return float4(id == 1 ? 3 : -1, id == 2 ? -3 : 1, 0, 1);
}
)";

class D3D10ShaderReads : public D3D10PipelineTest {
protected:
    // A w x h R32G32B32A32_FLOAT target, bound with a full viewport, and the
    // full-screen triangle's vertex shader.
    void MakeFloatTarget(UINT w, UINT h) {
        // DrawFloats computes the number of texels from these two, so they must match the target
        // created here.
        width = w;
        height = h;
        D3D10_TEXTURE2D_DESC d = Desc2D(w, h, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D10_BIND_RENDER_TARGET);
        ASSERT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, target.out()));
        ASSERT_EQ(S_OK, device->CreateRenderTargetView(target, nullptr, rtv.out()));
        // A texel that a later draw misses keeps -1 in all four channels.
        const FLOAT clear[4] = {-1, -1, -1, -1};
        device->ClearRenderTargetView(rtv, clear);
        ID3D10RenderTargetView* views[1] = {rtv};
        device->OMSetRenderTargets(1, views, nullptr);
        D3D10_VIEWPORT vp = {0, 0, w, h, 0, 1};
        device->RSSetViewports(1, &vp);
        // The triangle's corners are (-1, 1), (3, 1) and (-1, -3) in clip space. Its long side
        // passes through (1, -1), so one triangle covers the whole viewport without an inner edge.
        fullScreen.p = VertexShader(kFullScreenVS);
        device->VSSetShader(fullScreen);
        // No layout or vertex buffer is needed, because the vertex shader works from SV_VertexID
        // alone.
        device->IASetInputLayout(nullptr);
        device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    }
    // Draws the pixel shader over the target and returns its texels.
    std::vector<float> DrawFloats(ID3D10PixelShader* shader) {
        // Only the pixel shader is set here; target, viewport, vertex shader and topology must
        // still be those of MakeFloatTarget.
        device->PSSetShader(shader);
        device->Draw(3, 0);
        std::vector<std::vector<unsigned char>> levels = ReadBack(target);
        // Starts as zeros and is filled only if the read-back has the expected size, 16 bytes per
        // texel. Otherwise the zeros go to the caller, whose comparison then fails.
        std::vector<float> texels(width * height * 4);
        if (!levels.empty() && levels[0].size() == texels.size() * 4)
            std::memcpy(texels.data(), levels[0].data(), levels[0].size());
        return texels;
    }

    ComPtr<ID3D10VertexShader> fullScreen;
};

TEST_F(D3D10ShaderReads, LoadReadsIntegerSignedAndStencilTexels) {
    MakeFloatTarget(2, 1);
    const uint8_t unsignedTexels[8] = {1, 2, 200, 255, 7, 0, 0, 9};
    D3D10_TEXTURE2D_DESC ud = Desc2D(2, 1, DXGI_FORMAT_R8G8B8A8_UINT);
    // The pitch of 8 bytes is one row: two texels of four bytes each.
    D3D10_SUBRESOURCE_DATA uinit = {unsignedTexels, 8, 0};
    ComPtr<ID3D10Texture2D> unsignedTexture;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&ud, &uinit, unsignedTexture.out()));
    // A negative number, and one that needs more than 16 bits yet is below 2^24, so that the float
    // target still holds it exactly.
    const int32_t signedTexels[2] = {-5, 123456};
    D3D10_TEXTURE2D_DESC sd = Desc2D(2, 1, DXGI_FORMAT_R32_SINT);
    D3D10_SUBRESOURCE_DATA sinit = {signedTexels, 8, 0};
    ComPtr<ID3D10Texture2D> signedTexture;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&sd, &sinit, signedTexture.out()));
    // Stencil cleared to 77 through a depth-stencil view, read through its own view.
    D3D10_TEXTURE2D_DESC dd = Desc2D(2, 1, DXGI_FORMAT_R24G8_TYPELESS,
                                     D3D10_BIND_DEPTH_STENCIL | D3D10_BIND_SHADER_RESOURCE);
    ComPtr<ID3D10Texture2D> depthStencil;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&dd, nullptr, depthStencil.out()));
    D3D10_DEPTH_STENCIL_VIEW_DESC dsd = {};
    // The texture is typeless, so the view has to name the format in which depth and stencil are
    // written.
    dsd.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    dsd.ViewDimension = D3D10_DSV_DIMENSION_TEXTURE2D;
    ComPtr<ID3D10DepthStencilView> stencilTarget;
    ASSERT_EQ(S_OK, device->CreateDepthStencilView(depthStencil, &dsd, stencilTarget.out()));
    device->ClearDepthStencilView(stencilTarget, D3D10_CLEAR_DEPTH | D3D10_CLEAR_STENCIL, 0.5f, 77);

    ComPtr<ID3D10ShaderResourceView> views[3];
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(unsignedTexture, nullptr, views[0].out()));
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(signedTexture, nullptr, views[1].out()));
    D3D10_SHADER_RESOURCE_VIEW_DESC srd = {};
    // This format shows the stencil byte as the green channel, which is why the shader takes .g of
    // the loaded value.
    srd.Format = DXGI_FORMAT_X24_TYPELESS_G8_UINT;
    srd.ViewDimension = D3D10_SRV_DIMENSION_TEXTURE2D;
    srd.Texture2D = {0, 1};
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(depthStencil, &srd, views[2].out()));

    // Two 8-bit channels are packed into one output, low byte first, so that all four fit beside
    // the signed and the stencil value. Pixel centres are at 0.5 and 1.5, and the conversion to
    // int cuts them to texels 0 and 1.
    ComPtr<ID3D10PixelShader> ps(PixelShader(R"(
Texture2D<uint4> tUnsigned : register(t0);
Texture2D<int> tSigned : register(t1);
Texture2D<uint2> tStencil : register(t2);
float4 main(float4 pos : SV_Position) : SV_Target
{
  int3 p = int3(pos.xy, 0);
  uint4 u = tUnsigned.Load(p);
  return float4(u.r + u.g * 256, u.b + u.a * 256, tSigned.Load(p), tStencil.Load(p).g);
}
)"));
    ID3D10ShaderResourceView* bound[3] = {views[0], views[1], views[2]};
    // The depth-stencil texture can be read here because its view was used only for the clear and
    // was not bound as an output.
    device->PSSetShaderResources(0, 3, bound);
    const std::vector<float> texels = DrawFloats(ps);
    // The first texel (1, 2, 200, 255) gives 513 and 65480, the second (7, 0, 0, 9) gives 7 and
    // 2304. Floats hold all of these exactly, so plain equality is enough.
    const std::vector<float> expected = {1 + 2 * 256, 200 + 255 * 256, -5, 77, 7, 9 * 256, 123456, 77};
    EXPECT_EQ(expected, texels);
}

// A texel written through a render-target view and read back in the vertex
// stage: the blend-shape path renders offsets into a one-slice float array and
// the next draw's vertex shader loads them. Each case views the target in
// another way; the points land one per target texel and carry what they read.
TEST_F(D3D10ShaderReads, VertexStageLoadsWhatARenderTargetViewWrote) {
    struct Case {
        const char* what;
        UINT arraySize;
        // For both dimensions, 0 means that the view is created without a description and takes
        // its shape from the texture.
        D3D10_RTV_DIMENSION rtvDimension;
        D3D10_SRV_DIMENSION srvDimension;
        const char* declaration;   // the texture, at t3
        const char* load;          // reads texel (x, y) of the written slice
        // When set, the second draw must cause exactly one message; otherwise it must cause none.
        bool mismatch = false;     // the debug device warns of the view's dimension
    };
    const Case cases[] = {
        {"one-slice array, array views", 1, D3D10_RTV_DIMENSION_TEXTURE2DARRAY, D3D10_SRV_DIMENSION_TEXTURE2DARRAY,
         "Texture2DArray tRead : register(t3);", "tRead.Load(int4(x, y, 0, 0))"},
        {"one-slice array, default views", 1, (D3D10_RTV_DIMENSION)0, (D3D10_SRV_DIMENSION)0,
         "Texture2D tRead : register(t3);", "tRead.Load(int3(x, y, 0))"},
        {"one-slice array, array target read as 2D", 1, D3D10_RTV_DIMENSION_TEXTURE2DARRAY,
         D3D10_SRV_DIMENSION_TEXTURE2D, "Texture2D tRead : register(t3);", "tRead.Load(int3(x, y, 0))"},
        // Views whose dimension is not the declared one, as drivers read them:
        // a 2D view as an array of one slice, an array view as its first slice.
        {"a 2D view read as Texture2DArray", 1, (D3D10_RTV_DIMENSION)0, (D3D10_SRV_DIMENSION)0,
         "Texture2DArray tRead : register(t3);", "tRead.Load(int4(x, y, 0, 0))", true},
        {"a one-slice array view read as Texture2D", 1, (D3D10_RTV_DIMENSION)0, D3D10_SRV_DIMENSION_TEXTURE2DARRAY,
         "Texture2D tRead : register(t3);", "tRead.Load(int3(x, y, 0))", true},
        {"three slices, the last written", 3, D3D10_RTV_DIMENSION_TEXTURE2DARRAY, D3D10_SRV_DIMENSION_TEXTURE2DARRAY,
         "Texture2DArray tRead : register(t3);", "tRead.Load(int4(x, y, 2, 0))"},
    };
    // The vertex shader below has this size written into its arithmetic (id % 4, and the divisions
    // by 2 and 3), so the two must change together.
    const UINT w = 4, h = 3;
    MakeFloatTarget(w, h);
    // Each texel gets its own centre as its value: texel (3, 2) holds (3.5, 2.5, -2, 1.5). These
    // are exact in the 16-bit floats of the texture, so no tolerance is needed later.
    ComPtr<ID3D10PixelShader> writer(PixelShader(R"(
float4 main(float4 pos : SV_Position) : SV_Target { return float4(pos.x, pos.y, -2, 0.25 * (pos.x + pos.y)); }
)"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        D3D10_TEXTURE2D_DESC d = Desc2D(w, h, DXGI_FORMAT_R16G16B16A16_FLOAT,
                                        D3D10_BIND_RENDER_TARGET | D3D10_BIND_SHADER_RESOURCE, 1, c.arraySize);
        ComPtr<ID3D10Texture2D> offsets;
        ASSERT_EQ(S_OK, device->CreateTexture2D(&d, nullptr, offsets.out()));
        // The last slice: 0 for a one-slice texture, 2 for three slices, which is the index that
        // the last case's load expression uses.
        const UINT slice = c.arraySize - 1;
        D3D10_RENDER_TARGET_VIEW_DESC rd = {};
        rd.Format = d.Format;
        rd.ViewDimension = c.rtvDimension;
        // Mip 0, starting at the chosen slice, one slice long. In the three-slice case a load from
        // another slice would miss what was written.
        rd.Texture2DArray = {0, slice, 1};
        ComPtr<ID3D10RenderTargetView> written;
        ASSERT_EQ(S_OK, device->CreateRenderTargetView(offsets, c.rtvDimension ? &rd : nullptr, written.out()));
        D3D10_SHADER_RESOURCE_VIEW_DESC sd = {};
        sd.Format = d.Format;
        sd.ViewDimension = c.srvDimension;
        // The read view starts at slice 0 and spans the whole array, so the slice index in the
        // shader equals that of the texture.
        if (c.srvDimension == D3D10_SRV_DIMENSION_TEXTURE2DARRAY)
            sd.Texture2DArray = {0, 1, 0, c.arraySize};
        else
            sd.Texture2D = {0, 1};
        ComPtr<ID3D10ShaderResourceView> read;
        ASSERT_EQ(S_OK, device->CreateShaderResourceView(offsets, c.srvDimension ? &sd : nullptr, read.out()));

        // Pass 1: the offsets, into the array's slice.
        const FLOAT zero[4] = {0, 0, 0, 0};
        device->ClearRenderTargetView(written, zero);
        ID3D10RenderTargetView* first[1] = {written};
        device->OMSetRenderTargets(1, first, nullptr);
        // Set again in each round, because the round before leaves the reading vertex shader and
        // the point topology bound. The viewport needs no change, as both targets have the same
        // size.
        device->VSSetShader(fullScreen);
        device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        device->PSSetShader(writer);
        device->Draw(3, 0);

        // Pass 2: one point per texel, read in the vertex shader.
        ComPtr<ID3D10VertexShader> reader(VertexShader(std::string(c.declaration) + R"(
struct V { float4 pos : SV_Position; float4 value : TEXCOORD0; };
V main(uint id : SV_VertexID)
{
  int x = id % 4, y = id / 4;
  V o;
  o.value = )" + c.load + R"(;
  o.pos = float4((x + 0.5) / 2 - 1, 1 - (y + 0.5) * 2 / 3, 0, 1);
  return o;
}
)"));
        // A point has a single vertex, so its value reaches the pixel shader without being blended
        // with another.
        ComPtr<ID3D10PixelShader> passOn(PixelShader(R"(
float4 main(float4 pos : SV_Position, float4 value : TEXCOORD0) : SV_Target { return value; }
)"));
        const FLOAT minus[4] = {-1, -1, -1, -1};
        device->ClearRenderTargetView(rtv, minus);
        ID3D10RenderTargetView* second[1] = {rtv};
        // The written texture must stop being the render target before its view is bound for
        // reading; D3D10 does not let a resource be output and shader input at once.
        device->OMSetRenderTargets(1, second, nullptr);
        ID3D10ShaderResourceView* bound[1] = {read};
        device->VSSetShaderResources(3, 1, bound);
        device->VSSetShader(reader);
        device->PSSetShader(passOn);
        device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_POINTLIST);
        ComPtr<ID3D10InfoQueue> queue;
        ASSERT_EQ(S_OK, device->QueryInterface(__uuidof(ID3D10InfoQueue), (void**)queue.out()));
        // Cleared right before the draw, so that the count below holds only what this draw reports
        // and not messages from the setup.
        queue->ClearStoredMessages();
        // Each point lands on a texel centre. For id 5, x and y are 1, the position is (-0.25, 0),
        // and the 4 x 3 viewport maps it to (1.5, 1.5).
        device->Draw(w * h, 0);
        const std::vector<std::string> messages = Messages();
        EXPECT_EQ(c.mismatch ? 1u : 0u, messages.size()) << (messages.empty() ? "" : messages[0]);
        std::vector<std::vector<unsigned char>> levels = ReadBack(target);
        ASSERT_EQ(levels.size(), 1u);
        std::vector<float> texels(w * h * 4), expected;
        std::memcpy(texels.data(), levels[0].data(), texels.size() * 4);
        // Rows outside, columns inside: the order in which the read-back texels lie in memory.
        for (UINT y = 0; y < h; ++y)
            for (UINT x = 0; x < w; ++x) {
                const float cx = x + 0.5f, cy = y + 0.5f;
                expected.insert(expected.end(), {cx, cy, -2, 0.25f * (cx + cy)});
            }
        EXPECT_EQ(expected, texels);
        // Empties slot 3, so that the next round does not write its texture with this round's view
        // still bound.
        ID3D10ShaderResourceView* none[1] = {nullptr};
        device->VSSetShaderResources(3, 1, none);
    }
}

// One output of a constant-buffer case: the word at a byte offset into a
// variable (its reflected offset plus this), read as the kind the shader reads
// it, or a literal.
struct Word {
    const char* variable;   // null: the literal
    // One field serves two purposes: a byte offset from the variable's start if a name is given,
    // else the expected value itself. The offsets are small whole numbers, which a float holds
    // exactly.
    float offsetOrValue;
    char kind = 'f';        // 'f' float, 'i' int, 'u' uint, 'b' bool
};
Word W(const char* variable, int offset, char kind = 'f') { return {variable, float(offset), kind}; }
Word Literal(float value) { return {nullptr, value, 'f'}; }

struct ConstantCase {
    const char* what;
    const char* declarations;   // constant buffers, and 'float4 Value(int i)', i the pixel's column
    // Gives the four words that pixel i should output, in the order x, y, z, w.
    std::function<std::array<Word, 4>(int)> expected;
    // Left empty, the case checks only the values drawn and not the layout.
    std::map<std::string, UINT> offsets = {};   // reflected offsets to check
    // Passed to the compiler. With the row-major flag, row i of the same matrix declaration lies
    // at 16 * i instead of being spread over the columns. That case's mul with a unit vector picks
    // row i, and adding and subtracting M[i] leaves it unchanged.
    UINT flags = 0;
};

// Every word of buffer slot s, word k, holds n = 1000 s + k + 1 in the kind
// the shader reads it as: n as a float, -n as an int, 3n as a uint, n % 2 as a bool.
float ValueOf(char kind, uint32_t n) {
    // Word 4 of slot 0 has n = 5 and reads as 5, -5, 15 or 1 depending on the kind. A wrong offset
    // changes n, and a wrong integer or float interpretation changes the value.
    switch (kind) {
    case 'i': return -float(n);
    case 'u': return float(3 * n);
    case 'b': return float(n % 2);
    default: return float(n);
    }
}

// For each case the shader is compiled and reflected, the buffers are filled by the reflected
// places, and the four pixels are compared with what the table says they read. The offsets in the
// table are relative to a variable, so one numbering works wherever the compiler places the
// buffer.
TEST_F(D3D10ShaderReads, EveryConstantBufferAccessReadsTheReflectedOffsets) {
    const ConstantCase cases[] = {
        {"dynamic component of a float4",
         "cbuffer C { float4 v; };\n"
         "float4 Value(int i) { return float4(v[i], v[3 - i], 0, 1); }",
         [](int i) { return std::array<Word, 4>{W("v", 4 * i), W("v", 4 * (3 - i)), Literal(0), Literal(1)}; }},
        {"dynamic component of a float3 after a float",
         "cbuffer C { float a; float3 v; float b; };\n"
         "float4 Value(int i) { return float4(v[i % 3], a, b, 0); }",
         [](int i) { return std::array<Word, 4>{W("v", 4 * (i % 3)), W("a", 0), W("b", 0), Literal(0)}; },
         {{"a", 0}, {"v", 4}, {"b", 16}}},
        {"element of a vector array",
         "cbuffer C { float4 arr[4]; };\n"
         "float4 Value(int i) { return float4(arr[i][(i + 1) % 4], arr[i].y, arr[3 - i][i], arr[i][0]); }",
         [](int i) {
             // Array elements are one 16-byte register apart. For i = 1 the four reads are
             // arr[1][2], arr[1].y, arr[2][1] and arr[1][0], at 24, 20, 36 and 16.
             return std::array<Word, 4>{W("arr", 16 * i + 4 * ((i + 1) % 4)), W("arr", 16 * i + 4),
                                        W("arr", 16 * (3 - i) + 4 * i), W("arr", 16 * i)};
         }},
        {"row of a column-major matrix",
         "cbuffer C { float4x4 M; };\n"
         "float4 Value(int i) { return M[i]; }",
         [](int i) { return std::array<Word, 4>{W("M", 4 * i), W("M", 16 + 4 * i), W("M", 32 + 4 * i), W("M", 48 + 4 * i)}; }},
        {"element of a column-major matrix",
         "cbuffer C { float4x4 M; };\n"
         "float4 Value(int i) { return float4(M[i][(i + 2) % 4], M[(i + 1) % 4][i], M[1][i], M[i][2]); }",
         [](int i) {
             // In a column-major matrix M[r][c] lies at 16 * c + 4 * r. For i = 1 the first read
             // is M[1][3] at 52 and the second M[2][1] at 24.
             return std::array<Word, 4>{W("M", 16 * ((i + 2) % 4) + 4 * i), W("M", 16 * i + 4 * ((i + 1) % 4)),
                                        W("M", 16 * i + 4), W("M", 32 + 4 * i)};
         }},
        {"row of a row-major matrix",
         "cbuffer C { row_major float4x4 R; };\n"
         "float4 Value(int i) { return R[i]; }",
         [](int i) { return std::array<Word, 4>{W("R", 16 * i), W("R", 16 * i + 4), W("R", 16 * i + 8), W("R", 16 * i + 12)}; }},
        {"global vector",
         "float4 g;\nfloat h;\n"
         "float4 Value(int i) { return float4(g[i], g.x, h, 0); }",
         [](int i) { return std::array<Word, 4>{W("g", 4 * i), W("g", 0), W("h", 0), Literal(0)}; },
         {{"g", 0}, {"h", 16}}},
        {"loop over the components of a vector",
         "cbuffer C { float4 v; };\n"
         "float4 Value(int i) { float4 r = 0; for (int k = 0; k < 4; ++k) r[k] = v[(k + i) % 4]; return r; }",
         [](int i) {
             // The start moves with the pixel and wraps: pixel 3 reads components 3, 0, 1 and 2,
             // at 12, 0, 4 and 8.
             return std::array<Word, 4>{W("v", 4 * (i % 4)), W("v", 4 * ((1 + i) % 4)), W("v", 4 * ((2 + i) % 4)),
                                        W("v", 4 * ((3 + i) % 4))};
         }},
        {"unrolled loop over the components of a vector",
         "cbuffer C { float4 v; };\n"
         "float4 Value(int i) { float4 r = 0; [unroll] for (int k = 0; k < 4; ++k) r[k] = v[(k + i) % 4]; return r; }",
         [](int i) {
             // Same offsets as for the plain loop above. With the attribute, k is a constant in
             // each copy of the body and only i stays dynamic.
             return std::array<Word, 4>{W("v", 4 * (i % 4)), W("v", 4 * ((1 + i) % 4)), W("v", 4 * ((2 + i) % 4)),
                                        W("v", 4 * ((3 + i) % 4))};
         }},
        {"unrolled loop over the rows of a column-major matrix",
         "cbuffer C { float4x4 M; };\n"
         "float4 Value(int i) { float4 r = 0; [unroll] for (int k = 0; k < 4; ++k) r[k] = M[k][i]; return r; }",
         [](int i) { return std::array<Word, 4>{W("M", 16 * i), W("M", 16 * i + 4), W("M", 16 * i + 8), W("M", 16 * i + 12)}; }},
        {"scalar array, and a scalar in its last register",
         "cbuffer C { float fa[6]; float after; };\n"
         "float4 Value(int i) { return float4(fa[i], fa[i + 2], after, fa[5]); }",
         [](int i) { return std::array<Word, 4>{W("fa", 16 * i), W("fa", 16 * (i + 2)), W("after", 0), W("fa", 80)}; },
         {{"fa", 0}, {"after", 84}}},
        {"float2 array",
         "cbuffer C { float2 f2a[3]; float t; };\n"
         "float4 Value(int i) { return float4(f2a[i % 3], f2a[(i + 1) % 3].y, t); }",
         [](int i) {
             // Each float2 element starts a new register, but the last one is not padded: the
             // array ends at 2 * 16 + 8 = 40, and that is where t follows.
             return std::array<Word, 4>{W("f2a", 16 * (i % 3)), W("f2a", 16 * (i % 3) + 4),
                                        W("f2a", 16 * ((i + 1) % 3) + 4), W("t", 0)};
         },
         {{"t", 40}}},
        {"arrays of matrices",
         "cbuffer C { float4x4 mats[2]; row_major float3x2 rm[2]; };\n"
         "float4 Value(int i) { return float4(mats[i % 2][i][1], mats[1][2][i], rm[i % 2][2][1], rm[1][i % 3][0]); }",
         [](int i) {
             // A float4x4 takes 64 bytes, and a row-major float3x2 takes 48, one register for each
             // of its three rows. For i = 3 the reads are mats[1][3][1] at 92, mats[1][2][3] at
             // 120, rm[1][2][1] at 84 and rm[1][0][0] at 48.
             return std::array<Word, 4>{W("mats", 64 * (i % 2) + 16 + 4 * i), W("mats", 64 + 16 * i + 8),
                                        W("rm", 48 * (i % 2) + 32 + 4), W("rm", 48 + 16 * (i % 3))};
         },
         {{"mats", 0}, {"rm", 128}}},
        {"mixed scalars, vectors, integers and bools",
         "cbuffer C { float x; float2 y; float z; float3 w; int k; uint u; bool b; float2 q; };\n"
         "float4 Value(int i) {\n"
         "  if (i == 0) return float4(x, y, z);\n"
         "  if (i == 1) return float4(w, k);\n"
         "  if (i == 2) return float4(u, b ? 1 : 0, q);\n"
         "  return float4(y[i - 3], w[i - 1], q[i - 2], 0);\n"
         "}",
         [](int i) {
             // Each pixel takes another branch of the shader. The last one indexes with values
             // computed from i: for i = 3 these are y[0], w[2] and q[1].
             switch (i) {
             case 0: return std::array<Word, 4>{W("x", 0), W("y", 0), W("y", 4), W("z", 0)};
             case 1: return std::array<Word, 4>{W("w", 0), W("w", 4), W("w", 8), W("k", 0, 'i')};
             case 2: return std::array<Word, 4>{W("u", 0, 'u'), W("b", 0, 'b'), W("q", 0), W("q", 4)};
             default: return std::array<Word, 4>{W("y", 0), W("w", 8), W("q", 4), Literal(0)};
             }
         },
         {{"y", 4}, {"z", 12}, {"w", 16}, {"k", 28}, {"u", 32}, {"b", 36}, {"q", 40}}},
        {"integer, unsigned and bool arrays read dynamically",
         "cbuffer C { int ia[4]; uint2 ua[2]; bool4 bv; };\n"
         "float4 Value(int i) { return float4(ia[i], ia[3 - i], ua[i % 2][i / 2], bv[i] ? 1 : 0); }",
         [](int i) {
             // Scalars in an array also take a register each, hence 16 * i for ia. For i = 3 the
             // third read is ua[1][1], at 16 + 4 = 20.
             return std::array<Word, 4>{W("ia", 16 * i, 'i'), W("ia", 16 * (3 - i), 'i'),
                                        W("ua", 16 * (i % 2) + 4 * (i / 2), 'u'), W("bv", 4 * i, 'b')};
         }},
        {"structures mixing integers and floats",
         "struct Light { float3 pos; int kind; float4 col; float radii[2]; };\n"
         "cbuffer L { float pre; Light lights[2]; float post; };\n"
         "float4 Value(int i) {\n"
         "  Light l = lights[i % 2];\n"
         "  if (i < 2) return float4(l.pos, l.kind);\n"
         "  return float4(lights[i - 2].col[i - 1], l.radii[1], pre, post);\n"
         "}",
         [](int i) {
             // A Light holds pos at 0, kind at 12, col at 16, and radii at 32 and 48. It ends at
             // 52, and the next element starts at the following register boundary, 64. The last
             // element is not padded, so post lies at 16 + 64 + 52 = 132.
             const int e = 64 * (i % 2);
             if (i < 2) return std::array<Word, 4>{W("lights", e), W("lights", e + 4), W("lights", e + 8), W("lights", e + 12, 'i')};
             return std::array<Word, 4>{W("lights", 64 * (i - 2) + 16 + 4 * (i - 1)), W("lights", e + 48), W("pre", 0),
                                        W("post", 0)};
         },
         {{"pre", 0}, {"lights", 16}, {"post", 132}}},
        {"packoffset",
         "cbuffer P { float4 a : packoffset(c2); float b : packoffset(c0.y); float2 c : packoffset(c1.z); };\n"
         "float4 Value(int i) { return float4(a[i], b, c); }",
         [](int i) { return std::array<Word, 4>{W("a", 4 * i), W("b", 0), W("c", 0), W("c", 4)}; },
         {{"a", 32}, {"b", 4}, {"c", 24}}},
        {"the row-major compile flag",
         "cbuffer C { float4x4 M; };\n"
         "float4 Value(int i) { return mul(float4(i == 0, i == 1, i == 2, i == 3), M) + M[i] - M[i]; }",
         [](int i) { return std::array<Word, 4>{W("M", 16 * i), W("M", 16 * i + 4), W("M", 16 * i + 8), W("M", 16 * i + 12)}; },
         {}, D3D10_SHADER_PACK_MATRIX_ROW_MAJOR},
        {"two buffers and the globals",
         "cbuffer A : register(b3) { float4 va; };\ncbuffer B { float4 vb[2]; };\nfloat4 g;\n"
         "float4 Value(int i) { return float4(va[i], vb[i % 2][i], g[i], 0); }",
         [](int i) { return std::array<Word, 4>{W("va", 4 * i), W("vb", 16 * (i % 2) + 4 * i), W("g", 4 * i), Literal(0)}; }},
    };
    // One row of four pixels, so that the pixel's column runs through i = 0 to 3.
    MakeFloatTarget(4, 1);
    for (const ConstantCase& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string source = std::string(k.declarations) +
                                   "\nfloat4 main(float4 pos : SV_Position) : SV_Target { return Value(int(pos.x)); }\n";
        ID3D10Blob* code = nullptr;
        ID3D10Blob* errors = nullptr;
        HRESULT hr = D3D10CompileShader(source.c_str(), source.size(), nullptr, nullptr, nullptr, "main", "ps_4_0",
                                        k.flags, &code, &errors);
        // The text is copied before the blob is released, because the assertion below still prints
        // it.
        const std::string log = errors ? (const char*)errors->GetBufferPointer() : "";
        if (errors) errors->Release();
        ASSERT_EQ(S_OK, hr) << log;
        ComPtr<ID3D10PixelShader> ps;
        ComPtr<ID3D10ShaderReflection> reflection;
        // EXPECT lets the test go on to release code after a failure; the check for null objects
        // then skips the rest of this case.
        EXPECT_EQ(S_OK, device->CreatePixelShader(code->GetBufferPointer(), code->GetBufferSize(), ps.out()));
        EXPECT_EQ(S_OK, D3D10ReflectShader(code->GetBufferPointer(), code->GetBufferSize(), reflection.out()));
        code->Release();
        if (!ps || !reflection) continue;

        // Where each variable is, by reflection only.
        struct Place { UINT slot, offset, size; };
        // Keyed by name across all buffers, so within a case no two buffers may declare a variable
        // of the same name.
        std::map<std::string, Place> places;
        std::map<UINT, std::vector<uint32_t>> buffers;   // bind point -> words
        D3D10_SHADER_DESC sd;
        ASSERT_EQ(S_OK, reflection->GetDesc(&sd));
        for (UINT b = 0; b < sd.ConstantBuffers; ++b) {
            ID3D10ShaderReflectionConstantBuffer* cb = reflection->GetConstantBufferByIndex(b);
            D3D10_SHADER_BUFFER_DESC bd;
            ASSERT_EQ(S_OK, cb->GetDesc(&bd));
            D3D10_SHADER_INPUT_BIND_DESC bind = {};
            for (UINT r = 0; r < sd.BoundResources; ++r) {
                D3D10_SHADER_INPUT_BIND_DESC candidate;
                // A buffer's index in the reflection is not its slot, so the slot is looked up by
                // name among the bound resources. Buffer A, declared with register(b3), thereby
                // gets slot 3.
                if (SUCCEEDED(reflection->GetResourceBindingDesc(r, &candidate)) && candidate.Type == D3D10_SIT_CBUFFER &&
                    std::string(candidate.Name) == bd.Name)
                    bind = candidate;
            }
            buffers[bind.BindPoint].assign(bd.Size / 4, 0);
            for (UINT v = 0; v < bd.Variables; ++v) {
                D3D10_SHADER_VARIABLE_DESC vd;
                ASSERT_EQ(S_OK, cb->GetVariableByIndex(v)->GetDesc(&vd));
                places[vd.Name] = {bind.BindPoint, vd.StartOffset, vd.Size};
            }
        }
        // The buffers are filled from the same reflection, so the drawn values alone show only
        // that shader and reflection agree. These fixed numbers tie the layout itself down.
        for (const auto& o : k.offsets) {
            ASSERT_TRUE(places.count(o.first)) << o.first;
            EXPECT_EQ(o.second, places[o.first].offset) << o.first;
        }
        // Each word the shader reads, filled as the kind it reads it as; every
        // other word holds a float.
        std::map<std::pair<UINT, UINT>, char> kinds;
        std::vector<float> expected;
        for (int x = 0; x < 4; ++x)
            for (const Word& w : k.expected(x)) {
                if (!w.variable) {
                    expected.push_back(w.offsetOrValue);
                    continue;
                }
                ASSERT_TRUE(places.count(w.variable)) << w.variable;
                const Place& p = places[w.variable];
                // Catches a table entry that points outside its variable, which would otherwise
                // expect the value of a neighbour.
                ASSERT_LT(UINT(w.offsetOrValue), p.size) << w.variable;
                // From bytes to 32-bit words: a variable at 16 with an offset of 8 gives word 6.
                const UINT word = (p.offset + UINT(w.offsetOrValue)) / 4;
                // A word has one kind per case. If two outputs read the same word as different
                // kinds, the later entry would win and the earlier expectation would not fit the
                // data.
                kinds[{p.slot, word}] = w.kind;
                // For example, va[2] in slot 3 is word 2, so n = 3003 and the pixel must show 3003
                // as a float.
                expected.push_back(ValueOf(w.kind, 1000 * p.slot + word + 1));
            }
        // Holds the buffers until the draw at the end of the round is done.
        std::vector<ComPtr<ID3D10Buffer>> made(buffers.size());
        size_t index = 0;
        for (auto& b : buffers) {
            for (UINT word = 0; word < b.second.size(); ++word) {
                // Must be the same formula as the one used for the expected values above, or the
                // two sides no longer match.
                const uint32_t n = 1000 * b.first + word + 1;
                const auto kind = kinds.find({b.first, word});
                const char c = kind == kinds.end() ? 'f' : kind->second;
                const float f = float(n);
                const int32_t i = -int32_t(n);
                // Serves both unsigned and bool words; a bool is stored as 0 or 1 in a full 32-bit
                // word.
                const uint32_t u = c == 'u' ? 3 * n : c == 'b' ? n % 2 : 0;
                // Copies the bits unchanged, so the shader sees a float, a signed or an unsigned
                // word just as its declaration reads it.
                std::memcpy(&b.second[word], c == 'f' ? (const void*)&f : c == 'i' ? (const void*)&i : (const void*)&u, 4);
            }
            made[index].p = Buffer(D3D10_BIND_CONSTANT_BUFFER, b.second.data(), UINT(b.second.size() * 4));
            ID3D10Buffer* bound[1] = {made[index].p};
            device->PSSetConstantBuffers(b.first, 1, bound);
            ++index;
        }
        // Exact comparison works because the values are whole numbers small enough for a float. A
        // failing case is reported under its trace name, and the loop goes on with the next.
        EXPECT_EQ(expected, DrawFloats(ps));
    }
}

}  // namespace
