// Drawing through the Direct3D 10 layer: shaders, input layouts, vertex,
// index and constant buffers, textures and samplers, and the fixed-function
// states as pixels show them.
#include <algorithm>
#include <array>
#include "d3d10_pipeline_test_util.h"

namespace {

// The b0 cbuffer packs offset into bytes 0 to 7 and scale into bytes 8 to 11, so the C++ side has
// to supply {offset.x, offset.y, scale, padding}. Scaling happens before the offset is added, and
// uv passes through untouched.
const char* kTexturedVS = R"(
cbuffer Transform : register(b0) { float2 offset; float scale; };
struct VSIn { float2 pos : POSITION; float4 col : COLOR; float2 uv : TEXCOORD0; };
struct VSOut { float4 pos : SV_Position; float4 col : COLOR; float2 uv : TEXCOORD0; };
VSOut main(VSIn i)
{
  VSOut o;
  o.pos = float4(i.pos * scale + offset, 0.5, 1);
  o.col = i.col;
  o.uv = i.uv;
  return o;
}
)";

// The sampled texel is multiplied by the interpolated vertex colour, so an expected pixel is the
// product of the two per channel. The registers t0 and s0 must match the slots used in
// PSSetShaderResources and PSSetSamplers.
const char* kTexturedPS = R"(
Texture2D tex : register(t0);
SamplerState smp : register(s0);
float4 main(float4 pos : SV_Position, float4 col : COLOR, float2 uv : TEXCOORD0) : SV_Target
{
  return tex.Sample(smp, uv) * col;
}
)";

// One vertex as it lies in the buffer: eight packed floats, 32 bytes. The byte offsets in
// kTexturedLayout and the stride given to IASetVertexBuffers depend on this order.
struct TexturedVertex {
    float x, y;
    float r, g, b, a;
    float u, v;
};

// Semantic names tie each element to an input of kTexturedVS. The offsets follow TexturedVertex:
// position at 0, colour after two floats at 8, uv after four more at 24.
const D3D10_INPUT_ELEMENT_DESC kTexturedLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
    {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 8, D3D10_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 24, D3D10_INPUT_PER_VERTEX_DATA, 0},
};

using D3D10Draw = D3D10PipelineTest;

// Each input leaves its own mark on the pixels: the constant buffer sets the triangle's size, the
// vertex colour halves green, and the two texels split the triangle into a left and a right
// colour. A binding that is lost or misread therefore changes at least one probed pixel.
TEST_F(D3D10Draw, TexturedColouredTriangleWithIndicesAndConstants) {
    const FLOAT clear[4] = {0, 0, 1, 1};
    MakeTarget(64, 64, false, clear);
    std::vector<uint8_t> vsCode;
    ComPtr<ID3D10VertexShader> vs(VertexShader(kTexturedVS, &vsCode));
    ComPtr<ID3D10PixelShader> ps(PixelShader(kTexturedPS));
    ComPtr<ID3D10InputLayout> layout;
    // The layout is checked against the input signature inside the vertex shader's bytecode, which
    // is why vsCode was kept when the shader was made.
    ASSERT_EQ(S_OK, device->CreateInputLayout(kTexturedLayout, 3, vsCode.data(), vsCode.size(), layout.out()));

    // The upper-left half of the target, clockwise on screen; scaled by two
    // in the shader. u runs across the target: the left texel, then the right.
    const TexturedVertex vertices[] = {
        {-0.5f, 0.5f, 1, 0.5f, 1, 1, 0, 0}, {0.5f, 0.5f, 1, 0.5f, 1, 1, 1, 0}, {-0.5f, -0.5f, 1, 0.5f, 1, 1, 0, 1}};
    const uint16_t indices[] = {0, 1, 2};
    // Offset (0, 0), scale 2 and one float of padding, because a constant buffer's size must be a
    // multiple of 16 bytes. The corner (-0.5, 0.5) becomes (-1, 1), the top left of the target.
    const float constants[4] = {0, 0, 2, 0};
    ComPtr<ID3D10Buffer> vb(Buffer(D3D10_BIND_VERTEX_BUFFER, vertices, sizeof(vertices)));
    ComPtr<ID3D10Buffer> ib(Buffer(D3D10_BIND_INDEX_BUFFER, indices, sizeof(indices)));
    ComPtr<ID3D10Buffer> cb(Buffer(D3D10_BIND_CONSTANT_BUFFER, constants, sizeof(constants)));

    const uint32_t texels[2] = {Rgba(255, 255, 0, 255), Rgba(0, 255, 255, 255)};
    D3D10_TEXTURE2D_DESC td = Desc2D(2, 1, DXGI_FORMAT_R8G8B8A8_UNORM);
    // The row pitch is 8 bytes: two texels of four bytes each.
    D3D10_SUBRESOURCE_DATA init = {texels, 8, 0};
    ComPtr<ID3D10Texture2D> texture;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&td, &init, texture.out()));
    ComPtr<ID3D10ShaderResourceView> srv;
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(texture, nullptr, srv.out()));
    // Point filtering keeps the boundary between the texels sharp. With linear filtering the
    // probed pixels would hold a mix of both colours.
    D3D10_SAMPLER_DESC sd = {D3D10_FILTER_MIN_MAG_MIP_POINT, D3D10_TEXTURE_ADDRESS_CLAMP, D3D10_TEXTURE_ADDRESS_CLAMP,
                             D3D10_TEXTURE_ADDRESS_CLAMP, 0, 1, D3D10_COMPARISON_NEVER, {0, 0, 0, 0}, 0, D3D10_FLOAT32_MAX};
    ComPtr<ID3D10SamplerState> sampler;
    ASSERT_EQ(S_OK, device->CreateSamplerState(&sd, sampler.out()));

    UINT stride = sizeof(TexturedVertex), offset = 0;
    ID3D10Buffer* vbs[1] = {vb};
    device->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
    device->IASetIndexBuffer(ib, DXGI_FORMAT_R16_UINT, 0);
    device->IASetInputLayout(layout);
    device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    device->VSSetShader(vs);
    ID3D10Buffer* cbs[1] = {cb};
    device->VSSetConstantBuffers(0, 1, cbs);
    device->PSSetShader(ps);
    ID3D10ShaderResourceView* srvs[1] = {srv};
    device->PSSetShaderResources(0, 1, srvs);
    ID3D10SamplerState* samplers[1] = {sampler};
    device->PSSetSamplers(0, 1, samplers);
    device->DrawIndexed(3, 0, 0);

    // The long edge runs from the top right to the bottom left corner, so a pixel is covered when
    // x + y is below about 64: (40, 4) and (4, 50) are inside, (40, 40) is not. At x = 4 u is 4.5
    // / 64 = 0.07, the left texel; at x = 40 it is 0.63, the right one.
    std::vector<uint32_t> pixels = Pixels();
    auto at = [&](UINT x, UINT y) { return pixels[y * 64 + x]; };
    // Green is 255 * 0.5 = 127.5, which may round either way, hence Near and not an exact
    // comparison.
    EXPECT_TRUE(Near(Rgba(255, 128, 0, 255), at(4, 4))) << Hex(at(4, 4));      // left texel, tinted
    EXPECT_TRUE(Near(Rgba(0, 128, 255, 255), at(40, 4))) << Hex(at(40, 4));    // right texel
    EXPECT_TRUE(Near(Rgba(255, 128, 0, 255), at(4, 50))) << Hex(at(4, 50));
    EXPECT_EQ(Rgba(0, 0, 255, 255), at(60, 60)) << Hex(at(60, 60));           // outside: the clear colour
    EXPECT_EQ(Rgba(0, 0, 255, 255), at(40, 40)) << Hex(at(40, 40));
    // The streamed part is evaluated only when the expectation fails, that is when there is a
    // first message to index.
    EXPECT_TRUE(Messages().empty()) << Messages()[0];
}

// Every offset of an indexed, instanced draw is non-zero here, so ignoring one of them moves the
// quads or changes their number. The pixel shader reads its resources from the last slot of each
// kind, and a vertex slot without a buffer feeds a colour term that has to come out as zero.
TEST_F(D3D10Draw, InstancesOffsetsBaseVertexEmptySlotsAndTheHighestSlots) {
    MakeTarget(16, 16);
    static const char* vsSource = R"(
struct VSIn { float2 pos : POSITION; float2 shift : SHIFT; float4 extra : EXTRA; };
float4 main(VSIn i, out float4 extra : EXTRA) : SV_Position
{
  extra = i.extra;
  return float4(i.pos + i.shift, 0.5, 1);
}
)";
    // b13, t127 and s15 are the last registers Direct3D 10 has for constant buffers, shader
    // resources and samplers. The test sets no sampler of its own at s15; the texture is a single
    // texel read at its centre, so the result does not hinge on filtering.
    static const char* psSource = R"(
cbuffer C : register(b13) { float4 tint; };
Texture2D tex : register(t127);
SamplerState smp : register(s15);
float4 main(float4 pos : SV_Position, float4 extra : EXTRA) : SV_Target
{
  return tex.Sample(smp, float2(0.5, 0.5)) * tint + extra;
}
)";
    std::vector<uint8_t> vsCode;
    ComPtr<ID3D10VertexShader> vs(VertexShader(vsSource, &vsCode));
    ComPtr<ID3D10PixelShader> ps(PixelShader(psSource));
    // Three input slots: positions advance per vertex, shifts advance once per instance (step rate
    // 1), and EXTRA reads from slot 2, which is bound to a null buffer further down.
    const D3D10_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
        {"SHIFT", 0, DXGI_FORMAT_R32G32_FLOAT, 1, 0, D3D10_INPUT_PER_INSTANCE_DATA, 1},
        {"EXTRA", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 2, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
    };
    ComPtr<ID3D10InputLayout> layout;
    ASSERT_EQ(S_OK, device->CreateInputLayout(elements, 3, vsCode.data(), vsCode.size(), layout.out()));

    // Two vertices nobody should read, then a quad over pixels [0, 2) x [0, 2);
    // the vertex buffer starts one vertex in, the draw's base vertex skips one more.
    const float s = 2.0f / 16;
    const float vertices[][2] = {{1, -1}, {1, 1}, {-1, 1}, {-1 + 2 * s, 1}, {-1, 1 - 2 * s}, {-1 + 2 * s, 1 - 2 * s}};
    // The draw starts at index 3 and so skips the three sevens. Index 0 then reaches vertices[2]:
    // one vertex is skipped by the 8-byte buffer offset, one by the base vertex.
    const uint32_t indices[] = {7, 7, 7, 0, 1, 2, 2, 1, 3};
    // Instances start at 1: the first shift is never used.
    const float shifts[][2] = {{8 * s, -8 * s}, {0, 0}, {4 * s, 0}, {4 * s, -4 * s}};
    ComPtr<ID3D10Buffer> vb(Buffer(D3D10_BIND_VERTEX_BUFFER, vertices, sizeof(vertices)));
    ComPtr<ID3D10Buffer> instances(Buffer(D3D10_BIND_VERTEX_BUFFER, shifts, sizeof(shifts)));
    ComPtr<ID3D10Buffer> ib(Buffer(D3D10_BIND_INDEX_BUFFER, indices, sizeof(indices)));
    const float tint[4] = {1, 0.5f, 1, 1};
    ComPtr<ID3D10Buffer> cb(Buffer(D3D10_BIND_CONSTANT_BUFFER, tint, sizeof(tint)));
    const uint32_t texel = Rgba(200, 100, 50, 255);
    D3D10_TEXTURE2D_DESC td = Desc2D(1, 1, DXGI_FORMAT_R8G8B8A8_UNORM);
    D3D10_SUBRESOURCE_DATA init = {&texel, 4, 0};
    ComPtr<ID3D10Texture2D> texture;
    ASSERT_EQ(S_OK, device->CreateTexture2D(&td, &init, texture.out()));
    ComPtr<ID3D10ShaderResourceView> srv;
    ASSERT_EQ(S_OK, device->CreateShaderResourceView(texture, nullptr, srv.out()));

    // The null entry leaves slot 2 empty although the layout reads it. Such fetches must give
    // zeros, so that extra adds nothing to the colour.
    ID3D10Buffer* vbs[3] = {vb, instances, nullptr};
    UINT strides[3] = {8, 8, 16}, offsets[3] = {8, 0, 0};
    device->IASetVertexBuffers(0, 3, vbs, strides, offsets);
    device->IASetIndexBuffer(ib, DXGI_FORMAT_R32_UINT, 0);
    device->IASetInputLayout(layout);
    device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    device->VSSetShader(vs);
    device->PSSetShader(ps);
    ID3D10Buffer* cbs[1] = {cb};
    device->PSSetConstantBuffers(13, 1, cbs);
    ID3D10ShaderResourceView* srvs[1] = {srv};
    device->PSSetShaderResources(127, 1, srvs);
    // Out of range: ignored.
    device->PSSetShaderResources(127, 2, srvs);
    // Slot 14 is one past the last constant buffer slot, and a range of two from view slot 127
    // runs past the last of 128. The bindings made just before at 13 and 127 have to survive both
    // calls, since the shader reads from them.
    device->PSSetConstantBuffers(14, 1, cbs);
    // Six indices for each of three instances, from index 3, with base vertex 1 and first instance
    // 1.
    device->DrawIndexedInstanced(6, 3, 3, 1, 1);

    // The texel (200, 100, 50) times the tint (1, 0.5, 1), plus a zero extra, gives (200, 50, 50).
    const uint32_t drawn = Rgba(200, 50, 50, 255);
    std::vector<uint32_t> pixels = Pixels();
    auto at = [&](UINT x, UINT y) { return pixels[y * 16 + x]; };
    EXPECT_TRUE(Near(drawn, at(1, 1))) << Hex(at(1, 1));
    EXPECT_TRUE(Near(drawn, at(5, 1))) << Hex(at(5, 1));
    EXPECT_TRUE(Near(drawn, at(5, 5))) << Hex(at(5, 5));
    // Counting the non-zero pixels also catches a stray quad or one of the wrong size, which the
    // three probes would miss. It relies on the untouched pixels being 0.
    int count = 0;
    for (uint32_t p : pixels) count += p != 0;
    EXPECT_EQ(12, count);  // three quads of 2 x 2
}

// Runs a table of small shapes whose exact pixel count is known from the rasterization rules, one
// topology per entry. Each is checked by the number of lit pixels and by one pixel that must be
// among them.
TEST_F(D3D10Draw, EveryTopologyIncludingAdjacency) {
    MakeTarget(8, 8);
    static const char* vsSource = R"(
float4 main(float2 pos : POSITION) : SV_Position { return float4(pos, 0.5, 1); }
)";
    static const char* psSource = "float4 main() : SV_Target { return float4(1, 1, 1, 1); }";
    // Adjacent vertices are there for the geometry shader only: it draws the
    // triangle of the even ones.
    static const char* gsSource = R"(
struct V { float4 pos : SV_Position; };
[maxvertexcount(3)]
void main(triangleadj V i[6], inout TriangleStream<V> s) { s.Append(i[0]); s.Append(i[2]); s.Append(i[4]); }
)";
    std::vector<uint8_t> vsCode;
    ComPtr<ID3D10VertexShader> vs(VertexShader(vsSource, &vsCode));
    ComPtr<ID3D10PixelShader> ps(PixelShader(psSource));
    // Compiled by hand as gs_4_0. Its triangleadj input takes six vertices per primitive, so it
    // fits the two triangle topologies with adjacency and no others in the table.
    std::vector<uint8_t> gsCode = CompileHlsl(gsSource, "gs_4_0");
    ComPtr<ID3D10GeometryShader> gs;
    ASSERT_EQ(S_OK, device->CreateGeometryShader(gsCode.data(), gsCode.size(), gs.out()));
    const D3D10_INPUT_ELEMENT_DESC element = {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0};
    ComPtr<ID3D10InputLayout> layout;
    ASSERT_EQ(S_OK, device->CreateInputLayout(&element, 1, vsCode.data(), vsCode.size(), layout.out()));
    device->IASetInputLayout(layout);
    device->VSSetShader(vs);
    device->PSSetShader(ps);

    // Pixel centres of an 8 x 8 target in clip space.
    auto px = [](float x) { return -1 + (2 * x + 1) / 8; };
    auto py = [](float y) { return 1 - (2 * y + 1) / 8; };
    // One draw and its expected result; geometry tells whether the adjacency geometry shader is
    // bound for it.
    struct Case {
        const char* name;
        D3D10_PRIMITIVE_TOPOLOGY topology;
        bool geometry;
        std::vector<std::array<float, 2>> vertices;
        int pixels;       // lit pixels
        UINT x, y;        // one of them
    };
    // The line from the left edge to the right edge of pixel 3 lights 4 pixels. The strip lights 2
    // in row 0 and 3 more below. The triangle has legs of 4 pixels and lights 3 + 2 + 1 = 6, as
    // centres exactly on its long edge belong to the other side. The four-vertex strip fills 4 x 4
    // = 16. The adjacency entries add far-off neighbours to the same shapes, so the counts must
    // stay the same.
    const Case cases[] = {
        {"points", D3D10_PRIMITIVE_TOPOLOGY_POINTLIST, false, {{px(1), py(1)}, {px(5), py(2)}}, 2, 5, 2},
        {"lines", D3D10_PRIMITIVE_TOPOLOGY_LINELIST, false, {{-1, py(3)}, {px(3) + 0.125f, py(3)}}, 4, 3, 3},
        {"line strip", D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP, false,
         {{-1, py(0)}, {px(1) + 0.125f, py(0)}, {px(1) + 0.125f, py(3) - 0.125f}}, 5, 1, 2},
        {"triangles", D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST, false, {{-1, 1}, {0, 1}, {-1, 0}}, 6, 0, 2},
        {"triangle strip", D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, false, {{-1, 1}, {0, 1}, {-1, 0}, {0, 0}}, 16, 3, 3},
        {"lines with adjacency", D3D10_PRIMITIVE_TOPOLOGY_LINELIST_ADJ, false,
         {{1, 1}, {-1, py(3)}, {px(3) + 0.125f, py(3)}, {1, -1}}, 4, 3, 3},
        {"line strip with adjacency", D3D10_PRIMITIVE_TOPOLOGY_LINESTRIP_ADJ, false,
         {{1, 1}, {-1, py(0)}, {px(1) + 0.125f, py(0)}, {px(1) + 0.125f, py(3) - 0.125f}, {1, -1}}, 5, 1, 2},
        {"triangles with adjacency", D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST_ADJ, true,
         {{-1, 1}, {1, 1}, {0, 1}, {1, -1}, {-1, 0}, {1, 0}}, 6, 0, 2},
        {"triangle strip with adjacency", D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP_ADJ, true,
         {{-1, 1}, {1, 1}, {0, 1}, {1, -1}, {-1, 0}, {1, 0}}, 6, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing for each case keeps lit pixels of the previous shape out of the count. The
        // temporary array lives until the end of the statement, long enough for the call.
        device->ClearRenderTargetView(rtv, std::array<float, 4>{0, 0, 0, 0}.data());
        ComPtr<ID3D10Buffer> vb(Buffer(D3D10_BIND_VERTEX_BUFFER, c.vertices.data(), UINT(c.vertices.size() * 8)));
        UINT stride = 8, offset = 0;
        ID3D10Buffer* vbs[1] = {vb};
        device->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
        // Set on every pass, to null where it isn't wanted, because a geometry shader left bound
        // would get primitives of a type it doesn't accept.
        device->GSSetShader(c.geometry ? gs.p : nullptr);
        device->IASetPrimitiveTopology(c.topology);
        device->Draw(UINT(c.vertices.size()), 0);
        std::vector<uint32_t> pixels = Pixels();
        int lit = 0;
        for (uint32_t p : pixels) lit += p != 0;
        EXPECT_EQ(c.pixels, lit);
        EXPECT_EQ(Rgba(255, 255, 255, 255), pixels[c.y * 8 + c.x]);
    }
    // Without a topology nothing is drawn.
    device->ClearRenderTargetView(rtv, std::array<float, 4>{0, 0, 0, 0}.data());
    // The last case left the geometry shader bound. Taking it off leaves the undefined topology as
    // the condition under test.
    device->GSSetShader(nullptr);
    device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_UNDEFINED);
    device->Draw(3, 0);
    EXPECT_EQ(0u, Pixel(0, 0));
}

// First sets states that suppress drawing and checks that a quad leaves no trace, then calls
// ClearState and draws the same quad again. It can only appear if none of the blocking states is
// still in force.
TEST_F(D3D10Draw, ClearStateRestoresTheDefaults) {
    MakeTarget(8, 8);
    UseQuads();
    D3D10_BLEND_DESC bd = {};
    bd.SrcBlend = bd.SrcBlendAlpha = D3D10_BLEND_ONE;
    bd.DestBlend = bd.DestBlendAlpha = D3D10_BLEND_ZERO;
    bd.BlendOp = bd.BlendOpAlpha = D3D10_BLEND_OP_ADD;  // and no channel written
    ComPtr<ID3D10BlendState> noWrites;
    ASSERT_EQ(S_OK, device->CreateBlendState(&bd, noWrites.out()));
    // Culls front faces and also enables the scissor test, for which this test sets no rectangle.
    D3D10_RASTERIZER_DESC rd = {D3D10_FILL_SOLID, D3D10_CULL_FRONT, FALSE, 0, 0, 0, TRUE, TRUE, FALSE, FALSE};
    ComPtr<ID3D10RasterizerState> cullFront;
    ASSERT_EQ(S_OK, device->CreateRasterizerState(&rd, cullFront.out()));
    // The geometry shader takes triangles and has an empty body, so it emits nothing for any
    // primitive.
    std::vector<uint8_t> gsCode = CompileHlsl("struct V { float4 pos : SV_Position; };\n"
                                              "[maxvertexcount(1)] void main(triangle V i[3], inout PointStream<V> s) {}",
                                              "gs_4_0");
    ComPtr<ID3D10GeometryShader> dropAll;
    ASSERT_EQ(S_OK, device->CreateGeometryShader(gsCode.data(), gsCode.size(), dropAll.out()));
    // The sample mask of 0 is another block on its own: no sample may be written, whatever the
    // blend state says.
    device->OMSetBlendState(noWrites, nullptr, 0);
    device->RSSetState(cullFront);
    device->GSSetShader(dropAll);
    const float white[4] = {1, 1, 1, 1};
    PixelQuad(0, 0, 8, 8, 0.5f, white);
    EXPECT_EQ(0u, Pixel(4, 4));

    device->ClearState();
    // The three variables start with values that differ from the defaults, so the checks below
    // fail if OMGetBlendState leaves one of them unwritten.
    ID3D10BlendState* blend = noWrites;
    FLOAT factor[4] = {};
    UINT mask = 0;
    device->OMGetBlendState(&blend, factor, &mask);
    EXPECT_EQ(nullptr, blend);
    EXPECT_EQ(1.0f, factor[0]);
    EXPECT_EQ(D3D10_DEFAULT_SAMPLE_MASK, mask);
    // ClearState also unbinds the render target, the viewport and what the quads need, so these
    // must be set again before drawing.
    ID3D10RenderTargetView* views[1] = {rtv};
    device->OMSetRenderTargets(1, views, nullptr);
    D3D10_VIEWPORT vp = {0, 0, 8, 8, 0, 1};
    device->RSSetViewports(1, &vp);
    BindQuads();
    PixelQuad(0, 0, 8, 8, 0.5f, white);
    EXPECT_EQ(Rgba(255, 255, 255, 255), Pixel(4, 4));
}

// Devices sharing the windowless GL context each keep their own state.
TEST_F(D3D10Draw, DevicesSharingAContextKeepTheirState) {
    MakeTarget(4, 4);
    UseQuads();
    D3D10_BLEND_DESC bd = {};
    bd.BlendEnable[0] = TRUE;
    bd.SrcBlend = bd.DestBlend = bd.SrcBlendAlpha = bd.DestBlendAlpha = D3D10_BLEND_ONE;
    bd.BlendOp = bd.BlendOpAlpha = D3D10_BLEND_OP_ADD;
    // Blue and green are masked off, so they must stay 0 in the first target even though the quads
    // carry them.
    bd.RenderTargetWriteMask[0] = D3D10_COLOR_WRITE_ENABLE_RED | D3D10_COLOR_WRITE_ENABLE_ALPHA;
    ComPtr<ID3D10BlendState> additiveRed;
    ASSERT_EQ(S_OK, device->CreateBlendState(&bd, additiveRed.out()));
    device->OMSetBlendState(additiveRed, nullptr, D3D10_DEFAULT_SAMPLE_MASK);

    // The second device draws opaque quads into its own target.
    ComPtr<ID3D10Device> other;
    // The second device sets no blend state and so uses the default: blending off, all channels
    // written.
    ASSERT_EQ(S_OK, D3D10CreateDevice(nullptr, D3D10_DRIVER_TYPE_HARDWARE, nullptr, 0, D3D10_SDK_VERSION, other.out()));
    D3D10_TEXTURE2D_DESC d = Desc2D(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D10_BIND_RENDER_TARGET);
    ComPtr<ID3D10Texture2D> otherTarget;
    ASSERT_EQ(S_OK, other->CreateTexture2D(&d, nullptr, otherTarget.out()));
    ComPtr<ID3D10RenderTargetView> otherView;
    ASSERT_EQ(S_OK, other->CreateRenderTargetView(otherTarget, nullptr, otherView.out()));
    // Corners come from the vertex number alone, so no buffer or layout is needed: 0 to 3 give top
    // left, top right, bottom left and bottom right. As a strip they cover the whole target, which
    // is why it needs no clear first.
    std::vector<uint8_t> vsCode = CompileHlsl("float4 main(uint id : SV_VertexID) : SV_Position"
                                              "{ return float4((id & 1) ? 1 : -1, (id & 2) ? -1 : 1, 0.5, 1); }",
                                              "vs_4_0");
    std::vector<uint8_t> psCode = CompileHlsl("float4 main() : SV_Target { return float4(0.25, 0.5, 0.75, 1); }", "ps_4_0");
    ComPtr<ID3D10VertexShader> ovs;
    ComPtr<ID3D10PixelShader> ops;
    ASSERT_EQ(S_OK, other->CreateVertexShader(vsCode.data(), vsCode.size(), ovs.out()));
    ASSERT_EQ(S_OK, other->CreatePixelShader(psCode.data(), psCode.size(), ops.out()));
    ID3D10RenderTargetView* ov[1] = {otherView};
    other->OMSetRenderTargets(1, ov, nullptr);
    D3D10_VIEWPORT vp = {0, 0, 4, 4, 0, 1};
    other->RSSetViewports(1, &vp);
    other->VSSetShader(ovs);
    other->PSSetShader(ops);
    other->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);

    const float quarter[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    // Two rounds, so that the first device draws again after the second has had its turn and must
    // find its additive state unchanged.
    for (int round = 0; round < 2; ++round) {
        PixelQuad(0, 0, 4, 4, 0.5f, quarter);
        other->Draw(4, 0);
    }
    // Two additions of 0.25 give 0.5, or 128, in red and alpha.
    EXPECT_TRUE(Near(Rgba(128, 0, 0, 128), Pixel(2, 2))) << Hex(Pixel(2, 2));
    // The description is reused for the readback copy, keeping size and format equal as
    // CopyResource requires. A staging texture may not have bind flags.
    d.Usage = D3D10_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D10_CPU_ACCESS_READ;
    ComPtr<ID3D10Texture2D> staging;
    ASSERT_EQ(S_OK, other->CreateTexture2D(&d, nullptr, staging.out()));
    other->CopyResource(staging, otherTarget);
    D3D10_MAPPED_TEXTURE2D mapped;
    ASSERT_EQ(S_OK, staging->Map(0, D3D10_MAP_READ, 0, &mapped));
    // RowPitch is in bytes and may be larger than the 16 bytes of a row, so it is divided by 4 to
    // index whole texels: row 2, column 2. The value is copied out before Unmap ends the pointer's
    // validity.
    uint32_t texel = ((const uint32_t*)mapped.pData)[2 * mapped.RowPitch / 4 + 2];
    staging->Unmap(0);
    // 0.25, 0.5 and 0.75 of 255 round to 64, 128 and 191. Had additive blending leaked in, the
    // second round would have raised them.
    EXPECT_TRUE(Near(Rgba(64, 128, 191, 255), texel)) << Hex(texel);
}

// Indices past the end of the index buffer read as 0: a range of four from a
// buffer of two draws the two indices, then vertex 0 (plus the base vertex)
// twice; plain and instanced draws alike.
TEST_F(D3D10Draw, IndicesPastTheEndOfTheBufferReadAsZero) {
    static const char* vsSource = R"(
struct VSOut { float4 pos : SV_Position; float4 col : COLOR; };
VSOut main(float2 pos : POSITION, float4 col : COLOR)
{
  VSOut o;
  o.pos = float4(pos, 0.5, 1);
  o.col = col;
  return o;
}
)";
    static const char* psSource =
        "float4 main(float4 pos : SV_Position, float4 col : COLOR) : SV_Target { return col; }";
    std::vector<uint8_t> vsCode;
    ComPtr<ID3D10VertexShader> vs(VertexShader(vsSource, &vsCode));
    ComPtr<ID3D10PixelShader> ps(PixelShader(psSource));
    const D3D10_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 8, D3D10_INPUT_PER_VERTEX_DATA, 0},
    };
    ComPtr<ID3D10InputLayout> layout;
    ASSERT_EQ(S_OK, device->CreateInputLayout(elements, 2, vsCode.data(), vsCode.size(), layout.out()));
    // Five points on row 8 of a 16 x 16 target, at x = 1, 4, 7, 10, 13.
    struct Point {
        float x, y, r, g, b, a;
    };
    // Each point sits on a pixel centre: for i = 2 the pixel is 7, and (7 + 0.5) / 8 - 1 = -0.0625
    // in clip space.
    std::vector<Point> points;
    for (int i = 0; i < 5; ++i)
        points.push_back({(1 + 3 * i + 0.5f) / 8.0f - 1.0f, 1.0f - 8.5f / 8.0f, 1, 1, 1, 1});
    const uint16_t indices[] = {2, 3};
    ComPtr<ID3D10Buffer> vb(Buffer(D3D10_BIND_VERTEX_BUFFER, points.data(), (UINT)(points.size() * sizeof(Point))));
    ComPtr<ID3D10Buffer> ib(Buffer(D3D10_BIND_INDEX_BUFFER, indices, sizeof(indices)));
    struct Case {
        const char* name;
        bool instanced;
        INT baseVertex;
        std::vector<int> lit;  // vertices drawn
    };
    // With base vertex 1 the indices 2, 3, 0, 0 become 3, 4, 1, 1; with base 0 they stay as they
    // are. The repeated vertex lights the same pixel, so each list has three entries. Vertex 1 in
    // the first list shows that the base is added to the substituted zero as well.
    const Case cases[] = {
        {"DrawIndexed, base vertex 1", false, 1, {3, 4, 1}},
        {"DrawIndexedInstanced, base vertex 0", true, 0, {2, 3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeTarget(16, 16);
        UINT stride = sizeof(Point), offset = 0;
        ID3D10Buffer* vbs[1] = {vb};
        device->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
        device->IASetIndexBuffer(ib, DXGI_FORMAT_R16_UINT, 0);
        device->IASetInputLayout(layout);
        device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_POINTLIST);
        device->VSSetShader(vs);
        device->PSSetShader(ps);
        if (c.instanced)
            device->DrawIndexedInstanced(4, 1, 0, c.baseVertex, 0);
        else
            device->DrawIndexed(4, 0, c.baseVertex);
        std::vector<uint32_t> pixels = Pixels();
        // Checks the dark vertices as well as the lit ones, so fetching a wrong vertex fails even
        // when the right ones are drawn too.
        for (int v = 0; v < 5; ++v) {
            const bool lit = std::find(c.lit.begin(), c.lit.end(), v) != c.lit.end();
            EXPECT_EQ(lit ? Rgba(255, 255, 255, 255) : 0u, pixels[8 * 16 + 1 + 3 * v]) << "vertex " << v;
        }
        // A range inside the buffer still draws as it is.
        MakeTarget(16, 16);
        // Only the target is new; the buffers, layout and shaders bound above are still in use.
        // Indices 2 and 3 light pixels 7 and 10, while pixel 1, vertex 0, must stay dark because
        // no index was replaced by zero.
        device->DrawIndexed(2, 0, 0);
        pixels = Pixels();
        EXPECT_EQ(Rgba(255, 255, 255, 255), pixels[8 * 16 + 7]);
        EXPECT_EQ(0u, pixels[8 * 16 + 1]);
    }
    EXPECT_TRUE(Messages().empty()) << Messages()[0];
}

}  // namespace
