// Stream output: what a geometry (or vertex) shader streams out lands in the
// target buffers, appends across draws, is drawn again by DrawAuto and is
// counted by the stream-output queries.
#include "d3d10_pipeline_test_util.h"

namespace {

// Captures transformed vertices into GPU buffers through the stream-output stage, then checks the
// raw bytes, the pixels of a replay and the query results. The fixture builds the shaders and
// input layout once per test. StreamOut fills a buffer from offset 0, and DrawBack binds that
// buffer as vertex input and replays it with DrawAuto. A capture has to be unbound from the output
// stage before its replay, because a buffer cannot be output and input at once. Tests that need
// appending, several slots or points set up the device state themselves.
const char* kPassVS = R"(
struct V { float4 pos : SV_Position; float4 col : COLOR; };
V main(float4 pos : POSITION, float4 col : COLOR) { V o; o.pos = pos; o.col = col; return o; }
)";

// Streams out each triangle with its colour channels reversed.
const char* kSwapGS = R"(
struct V { float4 pos : SV_Position; float4 col : COLOR; };
[maxvertexcount(3)]
void main(triangle V i[3], inout TriangleStream<V> s)
{
  for (int k = 0; k < 3; ++k) { V o = i[k]; o.col = i[k].col.abgr; s.Append(o); }
}
)";

// Returns the interpolated colour. The vertices of a test triangle share one colour, so its pixels
// have a single exact value to compare.
const char* kColorPS = R"(
float4 main(float4 pos : SV_Position, float4 col : COLOR) : SV_Target { return col; }
)";

// One vertex of 32 bytes, used both as the input and as the captured format. kLayout, kDeclaration
// and the strides passed as sizeof(Vertex) have to agree with it, since the tests cast captured
// bytes straight back to this type.
struct Vertex {
    float pos[4];
    float col[4];
};

const D3D10_INPUT_ELEMENT_DESC kLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
    {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D10_INPUT_PER_VERTEX_DATA, 0},
};
// Both entries go to slot 0 and are packed in order, four components each, so the colour lands at
// byte 16, just as in Vertex. That lets a captured buffer be drawn again with kLayout unchanged.
const D3D10_SO_DECLARATION_ENTRY kDeclaration[] = {
    {"SV_Position", 0, 0, 4, 0},
    {"COLOR", 0, 0, 4, 0},
};

// A clockwise triangle over the left half of the target, and one over the right.
const Vertex kLeft[3] = {{{-1, 1, 0.5f, 1}, {1, 0, 0, 0.5f}}, {{0, 1, 0.5f, 1}, {1, 0, 0, 0.5f}},
                         {{-1, -3, 0.5f, 1}, {1, 0, 0, 0.5f}}};
// Green with alpha 0, so reversing the channels gives (0, 0, 1, 0), blue. The slanted edge runs
// from (1, 1) down to (0, -3), so the triangle is widest at the top. Pixel (6, 1) of an 8 by 8
// target has its centre at (0.625, 0.625), well inside, and pixel (1, 1) at (-0.625, 0.625) lies
// in kLeft in the same way.
const Vertex kRight[3] = {{{0, 1, 0.5f, 1}, {0, 1, 0, 0}}, {{1, 1, 0.5f, 1}, {0, 1, 0, 0}}, {{0, -3, 0.5f, 1}, {0, 1, 0, 0}}};

// Holds the shaders and layout shared by the tests, and the capture and replay helpers. The vertex
// shader, input layout and triangle list set in SetUp stay bound, and both helpers rely on them.
class D3D10StreamOut : public D3D10PipelineTest {
protected:
    // The vertex shader comes first because its bytecode is needed twice more: to match the input
    // layout and to create vsOut.
    void SetUp() override {
        D3D10PipelineTest::SetUp();
        vs.p = VertexShader(kPassVS, &vsCode);
        ps.p = PixelShader(kColorPS);
        ASSERT_EQ(S_OK, device->CreateInputLayout(kLayout, 2, vsCode.data(), vsCode.size(), layout.out()));
        std::vector<uint8_t> gsCode = CompileHlsl(kSwapGS, "gs_4_0");
        ASSERT_EQ(S_OK, device->CreateGeometryShaderWithStreamOutput(gsCode.data(), gsCode.size(), kDeclaration, 2,
                                                                     sizeof(Vertex), gs.out()));
        // Given vertex shader bytecode, this call makes an object that streams out the vertex
        // shader's own output. It is bound to the geometry shader stage like gs, but changes no
        // vertex.
        ASSERT_EQ(S_OK, device->CreateGeometryShaderWithStreamOutput(vsCode.data(), vsCode.size(), kDeclaration, 2,
                                                                     sizeof(Vertex), vsOut.out()));
        device->IASetInputLayout(layout);
        device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        device->VSSetShader(vs);
    }

    // Streams out one triangle per vertex buffer (no pixel shader, no target).
    void StreamOut(ID3D10GeometryShader* shader, ID3D10Buffer* target, std::vector<const Vertex*> triangles) {
        device->GSSetShader(shader);
        device->PSSetShader(nullptr);
        ID3D10Buffer* targets[1] = {target};
        UINT offsets[1] = {0};
        // Offset 0 rewinds the buffer. This happens once before the loop, so the first draw starts
        // at the beginning and later ones continue behind it.
        device->SOSetTargets(1, targets, offsets);
        for (const Vertex* t : triangles) {
            ComPtr<ID3D10Buffer> vb(Buffer(D3D10_BIND_VERTEX_BUFFER, t, 3 * sizeof(Vertex)));
            UINT stride = sizeof(Vertex), offset = 0;
            ID3D10Buffer* vbs[1] = {vb};
            device->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
            device->Draw(3, 0);
        }
        // Unbinds the buffer as an output, since DrawBack could not bind it as a vertex buffer
        // otherwise.
        device->SOSetTargets(0, nullptr, nullptr);
    }

    // Draws what the buffer holds with DrawAuto.
    void DrawBack(ID3D10Buffer* buffer) {
        // With kSwapGS still bound the colours would be reversed a second time, and the pixels
        // would no longer show what the buffer holds.
        device->GSSetShader(nullptr);
        device->PSSetShader(ps);
        UINT stride = sizeof(Vertex), offset = 0;
        ID3D10Buffer* vbs[1] = {buffer};
        device->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
        // DrawAuto takes no vertex count: it comes from how much stream output wrote to the buffer
        // in slot 0.
        device->DrawAuto();
    }

    std::vector<uint8_t> vsCode;
    ComPtr<ID3D10VertexShader> vs;
    ComPtr<ID3D10PixelShader> ps;
    ComPtr<ID3D10InputLayout> layout;
    ComPtr<ID3D10GeometryShader> gs, vsOut;
};

TEST_F(D3D10StreamOut, GeometryShaderOutputIsWrittenAppendedAndDrawnAgain) {
    MakeTarget(8, 8);
    // Two triangles need 6 of the 8 vertices, so nothing overflows. The buffer needs both bind
    // flags because it is written as an output and then read as a vertex buffer.
    ComPtr<ID3D10Buffer> so(Buffer(D3D10_BIND_STREAM_OUTPUT | D3D10_BIND_VERTEX_BUFFER, nullptr, 8 * sizeof(Vertex)));
    D3D10_QUERY_DESC qd = {D3D10_QUERY_SO_STATISTICS, 0};
    ComPtr<ID3D10Query> stats;
    ASSERT_EQ(S_OK, device->CreateQuery(&qd, stats.out()));
    stats->Begin();
    StreamOut(gs, so, {kLeft, kRight});
    stats->End();

    // Nothing was drawn: no pixel shader.
    EXPECT_EQ(Rgba(0, 0, 0, 0), Pixel(1, 1));
    std::vector<uint8_t> bytes = BufferBytes(so);
    const Vertex* written = (const Vertex*)bytes.data();
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(0, std::memcmp(kLeft[k].pos, written[k].pos, 16));
        EXPECT_EQ(0.5f, written[k].col[0]);  // (1, 0, 0, 0.5) reversed
        EXPECT_EQ(1.0f, written[k].col[3]);
        EXPECT_EQ(0, std::memcmp(kRight[k].pos, written[3 + k].pos, 16));  // the second draw appended
        // (0, 1, 0, 0) reversed is (0, 0, 1, 0), so the 1 moves from index 1 to index 2.
        EXPECT_EQ(1.0f, written[3 + k].col[2]);
    }
    D3D10_QUERY_DATA_SO_STATISTICS counts = {};
    ASSERT_EQ(S_OK, stats->GetData(&counts, sizeof(counts), 0));
    // The query counts primitives, not vertices: two triangles, not six.
    EXPECT_EQ(2u, counts.NumPrimitivesWritten);
    EXPECT_EQ(2u, counts.PrimitivesStorageNeeded);

    DrawBack(so);
    // The buffer holds (0.5, 0, 0, 1), and 0.5 * 255 = 127.5 is stored as 128.
    EXPECT_EQ(Rgba(128, 0, 0, 255), Pixel(1, 1));  // kLeft's colour reversed
    EXPECT_EQ(Rgba(0, 0, 255, 0), Pixel(6, 1));    // kRight's green reversed is blue
    // The streamed text is evaluated only when the expectation fails, so an empty list is not
    // indexed.
    EXPECT_TRUE(Messages().empty()) << Messages()[0];
}

TEST_F(D3D10StreamOut, VertexShaderStreamsOutWithoutAGeometryStage) {
    MakeTarget(8, 8);
    // Exactly one triangle fits, which checks that a full buffer still takes its last primitive.
    ComPtr<ID3D10Buffer> so(Buffer(D3D10_BIND_STREAM_OUTPUT | D3D10_BIND_VERTEX_BUFFER, nullptr, 3 * sizeof(Vertex)));
    StreamOut(vsOut, so, {kRight});
    std::vector<uint8_t> bytes = BufferBytes(so);
    const Vertex* written = (const Vertex*)bytes.data();
    // The whole vertices are compared, colours included, because no geometry shader reverses them
    // here.
    EXPECT_EQ(0, std::memcmp(kRight, written, sizeof(kRight)));
    DrawBack(so);
    EXPECT_EQ(Rgba(0, 0, 0, 0), Pixel(1, 1));
    EXPECT_EQ(Rgba(0, 255, 0, 0), Pixel(6, 1));
}

TEST_F(D3D10StreamOut, OverflowStopsTheOutputAndSetsThePredicate) {
    MakeTarget(8, 8);
    // Room for one triangle and a half: the second does not fit.
    ComPtr<ID3D10Buffer> so(Buffer(D3D10_BIND_STREAM_OUTPUT | D3D10_BIND_VERTEX_BUFFER, nullptr, 5 * sizeof(Vertex)));
    D3D10_QUERY_DESC qd = {D3D10_QUERY_SO_STATISTICS, 0};
    ComPtr<ID3D10Query> stats;
    ASSERT_EQ(S_OK, device->CreateQuery(&qd, stats.out()));
    D3D10_QUERY_DESC pd = {D3D10_QUERY_SO_OVERFLOW_PREDICATE, 0};
    ComPtr<ID3D10Predicate> overflow, fits;
    ASSERT_EQ(S_OK, device->CreatePredicate(&pd, overflow.out()));
    ASSERT_EQ(S_OK, device->CreatePredicate(&pd, fits.out()));

    // This capture uses 3 of the 5 vertices. Its predicate ends before the overflowing capture
    // starts, so the two results stay independent.
    fits->Begin();
    StreamOut(gs, so, {kLeft});
    fits->End();
    overflow->Begin();
    stats->Begin();
    // StreamOut rewinds to offset 0, so the first triangle fits again and the second one
    // overflows.
    StreamOut(gs, so, {kLeft, kRight});
    stats->End();
    overflow->End();

    D3D10_QUERY_DATA_SO_STATISTICS counts = {};
    ASSERT_EQ(S_OK, stats->GetData(&counts, sizeof(counts), 0));
    EXPECT_EQ(1u, counts.NumPrimitivesWritten);
    // The storage needed also counts the triangle that was dropped, so the gap between 2 and 1
    // reveals the overflow.
    EXPECT_EQ(2u, counts.PrimitivesStorageNeeded);
    BOOL result = FALSE;
    ASSERT_EQ(S_OK, overflow->GetData(&result, sizeof(result), 0));
    EXPECT_EQ(TRUE, result);
    ASSERT_EQ(S_OK, fits->GetData(&result, sizeof(result), 0));
    EXPECT_EQ(FALSE, result);

    // Predicated on the overflow: the draw is skipped while it did not overflow.
    device->SetPredication(fits, FALSE);
    DrawBack(so);
    EXPECT_EQ(Rgba(0, 0, 0, 0), Pixel(1, 1));
    // A draw is skipped when the predicate's result equals the value given here. This one is TRUE
    // and the value is FALSE, so the draw runs, while fits was FALSE and suppressed it.
    device->SetPredication(overflow, FALSE);
    DrawBack(so);
    EXPECT_EQ(Rgba(128, 0, 0, 255), Pixel(1, 1));
    EXPECT_EQ(Rgba(0, 0, 0, 0), Pixel(6, 1));  // only the first triangle was written
    device->SetPredication(nullptr, FALSE);
}

TEST_F(D3D10StreamOut, DrawAutoDrawsOnlyWhatWasWritten) {
    MakeTarget(8, 8);
    ComPtr<ID3D10Buffer> so(Buffer(D3D10_BIND_STREAM_OUTPUT | D3D10_BIND_VERTEX_BUFFER, nullptr, 6 * sizeof(Vertex)));
    // Never written: nothing to draw, even with old contents in the buffer.
    Vertex old[6];
    std::memcpy(old, kLeft, sizeof(kLeft));
    std::memcpy(old + 3, kRight, sizeof(kRight));
    // A plain update changes the bytes but not the amount DrawAuto regards as streamed out, which
    // is still zero.
    device->UpdateSubresource(so, 0, nullptr, old, 0, 0);
    DrawBack(so);
    EXPECT_EQ(Rgba(0, 0, 0, 0), Pixel(1, 1));

    // Rewritten from offset 0 with one triangle: the second one is not drawn.
    StreamOut(gs, so, {kLeft, kRight});
    // Rewinding lowers the amount written from 6 vertices to 3, although the bytes of the earlier
    // second triangle remain in the buffer.
    StreamOut(gs, so, {kRight});
    DrawBack(so);
    EXPECT_EQ(Rgba(0, 0, 0, 0), Pixel(1, 1));
    EXPECT_EQ(Rgba(0, 0, 255, 0), Pixel(6, 1));

    // Appending (offset -1) after a finished capture continues behind it; a
    // vertex-buffer offset skips the first vertices of what DrawAuto reads.
    device->GSSetShader(gs);
    device->PSSetShader(nullptr);
    ID3D10Buffer* targets[1] = {so};
    UINT append[1] = {(UINT)-1};
    // An offset of -1 keeps the write position. The last capture ended at byte 96, so this draw
    // fills vertices 3 to 5. StreamOut cannot be used here because it rewinds.
    device->SOSetTargets(1, targets, append);
    ComPtr<ID3D10Buffer> vb(Buffer(D3D10_BIND_VERTEX_BUFFER, kLeft, sizeof(kLeft)));
    UINT stride = sizeof(Vertex), offset = 0;
    ID3D10Buffer* vbs[1] = {vb};
    device->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
    device->Draw(3, 0);
    device->SOSetTargets(0, nullptr, nullptr);
    std::vector<uint8_t> bytes = BufferBytes(so);
    const Vertex* written = (const Vertex*)bytes.data();
    EXPECT_EQ(0, std::memcmp(kRight[0].pos, written[0].pos, 16));
    EXPECT_EQ(0, std::memcmp(kLeft[0].pos, written[3].pos, 16));
    const float clear[4] = {0, 0, 0, 0};
    // The target still shows the blue triangle of the previous replay, which would hide whether
    // the skipped vertices were drawn.
    device->ClearRenderTargetView(rtv, clear);
    device->GSSetShader(nullptr);
    device->PSSetShader(ps);
    // Skips 3 * 32 = 96 of the 192 bytes written. DrawAuto then draws (192 - 96) / 32 = 3
    // vertices, which are kLeft.
    UINT skip = 3 * sizeof(Vertex);
    ID3D10Buffer* back[1] = {so};
    device->IASetVertexBuffers(0, 1, back, &stride, &skip);
    device->DrawAuto();
    EXPECT_EQ(Rgba(128, 0, 0, 255), Pixel(1, 1));
    EXPECT_EQ(Rgba(0, 0, 0, 0), Pixel(6, 1));
}

TEST_F(D3D10StreamOut, SlotsReceiveTheirPartsAndAnotherShaderContinuesBehind) {
    MakeTarget(8, 8);
    // Positions into slot 0, colours into slot 2.
    const D3D10_SO_DECLARATION_ENTRY split[] = {{"SV_Position", 0, 0, 4, 0}, {"COLOR", 0, 0, 4, 2}};
    std::vector<uint8_t> gsCode = CompileHlsl(kSwapGS, "gs_4_0");
    ComPtr<ID3D10GeometryShader> splitGS, other;
    // The stride of 0 is not used, because the entries name more than one slot. Each slot then
    // advances by its own element, 16 bytes per vertex.
    ASSERT_EQ(S_OK, device->CreateGeometryShaderWithStreamOutput(gsCode.data(), gsCode.size(), split, 2, 0,
                                                                 splitGS.out()));
    ASSERT_EQ(S_OK, device->CreateGeometryShaderWithStreamOutput(gsCode.data(), gsCode.size(), split, 2, 0,
                                                                 other.out()));
    // Each buffer has room for two triangles of one four-float element per vertex. The colours are
    // read back but not drawn, so their buffer needs no vertex buffer flag.
    ComPtr<ID3D10Buffer> positions(Buffer(D3D10_BIND_STREAM_OUTPUT | D3D10_BIND_VERTEX_BUFFER, nullptr, 6 * 16));
    ComPtr<ID3D10Buffer> colors(Buffer(D3D10_BIND_STREAM_OUTPUT, nullptr, 6 * 16));
    ID3D10Buffer* targets[3] = {positions, nullptr, colors};
    UINT offsets[3] = {0, 0, 0};
    // Set once for the three draws below. Binding the targets again with offset 0 would rewind
    // them and hide whether the second shader continues behind the first.
    device->SOSetTargets(3, targets, offsets);
    device->PSSetShader(nullptr);
    ComPtr<ID3D10Buffer> left(Buffer(D3D10_BIND_VERTEX_BUFFER, kLeft, sizeof(kLeft)));
    ComPtr<ID3D10Buffer> right(Buffer(D3D10_BIND_VERTEX_BUFFER, kRight, sizeof(kRight)));
    UINT stride = sizeof(Vertex), offset = 0;
    ID3D10Buffer* vbs[1] = {left};
    device->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
    device->GSSetShader(splitGS);
    device->Draw(3, 0);
    // The same targets, now through another shader: its output follows.
    vbs[0] = right;
    device->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
    device->GSSetShader(nullptr);
    device->Draw(3, 0);  // not streamed out: no stream-output shader
    device->GSSetShader(other);
    device->Draw(3, 0);
    device->SOSetTargets(0, nullptr, nullptr);

    std::vector<uint8_t> p = BufferBytes(positions), c = BufferBytes(colors);
    const float* pos = (const float*)p.data();
    const float* col = (const float*)c.data();
    EXPECT_EQ(0, std::memcmp(kLeft[1].pos, pos + 4, 16));
    // Four floats per vertex, so float 20 starts vertex 5: the last of the second triangle,
    // directly behind the first. The draw without a stream-output shader left no gap.
    EXPECT_EQ(0, std::memcmp(kRight[2].pos, pos + 20, 16));
    EXPECT_EQ(0.5f, col[0]);  // kLeft's colour reversed
    EXPECT_EQ(1.0f, col[12 + 2]);  // kRight's green reversed lands in blue

    // DrawAuto reads positions with the stride they were written with.
    const D3D10_INPUT_ELEMENT_DESC positionOnly = {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0,
                                                   D3D10_INPUT_PER_VERTEX_DATA, 0};
    static const char* vsSource = R"(
float4 main(float4 pos : POSITION, out float4 col : COLOR) : SV_Position { col = float4(1, 1, 1, 1); return pos; }
)";
    std::vector<uint8_t> code;
    // The colours are in another buffer, so this shader reads positions alone and supplies white
    // itself. It needs its own input layout, as kLayout also expects a colour.
    ComPtr<ID3D10VertexShader> white(VertexShader(vsSource, &code));
    ComPtr<ID3D10InputLayout> layout;
    ASSERT_EQ(S_OK, device->CreateInputLayout(&positionOnly, 1, code.data(), code.size(), layout.out()));
    device->IASetInputLayout(layout);
    device->VSSetShader(white);
    device->GSSetShader(nullptr);
    device->PSSetShader(ps);
    UINT positionStride = 16;
    vbs[0] = positions;
    device->IASetVertexBuffers(0, 1, vbs, &positionStride, &offset);
    // 96 bytes written at 16 per vertex make 6 vertices, so both triangles appear.
    device->DrawAuto();
    EXPECT_EQ(Rgba(255, 255, 255, 255), Pixel(1, 1));
    EXPECT_EQ(Rgba(255, 255, 255, 255), Pixel(6, 1));
}

TEST_F(D3D10StreamOut, OutputAndInputBindingsOfOneBufferExcludeEachOther) {
    ComPtr<ID3D10Buffer> so(Buffer(D3D10_BIND_STREAM_OUTPUT | D3D10_BIND_VERTEX_BUFFER | D3D10_BIND_INDEX_BUFFER,
                                   nullptr, 4 * sizeof(Vertex)));
    UINT stride = sizeof(Vertex), offset = 0;
    ID3D10Buffer* buffers[1] = {so};
    // Slot 2 rather than 0 shows that binding the buffer as an output also clears input slots
    // beyond the first.
    device->IASetVertexBuffers(2, 1, buffers, &stride, &offset);
    device->IASetIndexBuffer(so, DXGI_FORMAT_R16_UINT, 0);
    UINT zero = 0;
    // Binding the buffer as an output removes it from the vertex and index inputs, as the getters
    // below confirm.
    device->SOSetTargets(1, buffers, &zero);
    ComPtr<ID3D10Buffer> got;
    device->IAGetVertexBuffers(2, 1, got.out(), nullptr, nullptr);
    EXPECT_EQ(nullptr, got.p);
    device->IAGetIndexBuffer(got.out(), nullptr, nullptr);
    EXPECT_EQ(nullptr, got.p);
    // Bound as an input while it is an output: the input stays empty.
    device->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
    device->IAGetVertexBuffers(0, 1, got.out(), nullptr, nullptr);
    EXPECT_EQ(nullptr, got.p);
    std::vector<std::string> messages = Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(std::string::npos, messages.back().find("stream output")) << messages.back();
    // The refused input binding leaves the output binding in place.
    device->SOGetTargets(1, got.out(), nullptr);
    EXPECT_EQ(so.p, got.p);
}

}  // namespace

namespace {

// Streams out only the points whose alpha is above one half.
const char* kLivePointsGS = R"(
struct V { float4 pos : SV_Position; float4 col : COLOR; };
[maxvertexcount(1)]
void main(point V i[1], inout PointStream<V> s) { if (i[0].col.a > 0.5) s.Append(i[0]); }
)";

}  // namespace

TEST_F(D3D10StreamOut, PointInputWithAVaryingCountIsDrawnAgainByDrawAuto) {
    MakeTarget(8, 8);
    std::vector<uint8_t> gsCode = CompileHlsl(kLivePointsGS, "gs_4_0");
    ComPtr<ID3D10GeometryShader> livePoints;
    ASSERT_EQ(S_OK, device->CreateGeometryShaderWithStreamOutput(gsCode.data(), gsCode.size(), kDeclaration, 2,
                                                                 sizeof(Vertex), livePoints.out()));
    // Four points at the centres of pixels (0, 0), (2, 0), (4, 0) and (6, 0);
    // the second and the fourth are dead.
    Vertex points[4];
    for (int k = 0; k < 4; ++k) {
        // Pixel centre to clip space: for k = 1, (2 + 0.5) / 8 * 2 - 1 = -0.375, the centre of
        // column 2. Odd points get alpha 0 and fail the shader's test, even ones get 1 and pass.
        const float x = (2 * k + 0.5f) / 8 * 2 - 1;
        const Vertex v = {{x, 1 - 0.5f / 8 * 2, 0.5f, 1}, {0, 1, 0, k % 2 ? 0.0f : 1.0f}};
        points[k] = v;
    }
    ComPtr<ID3D10Buffer> so(Buffer(D3D10_BIND_STREAM_OUTPUT | D3D10_BIND_VERTEX_BUFFER, nullptr, 4 * sizeof(Vertex)));
    D3D10_QUERY_DESC qd = {D3D10_QUERY_SO_STATISTICS, 0};
    ComPtr<ID3D10Query> stats;
    ASSERT_EQ(S_OK, device->CreateQuery(&qd, stats.out()));
    // Stays set for DrawBack, which does not choose a topology, so the captured vertices are
    // replayed as points.
    device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_POINTLIST);
    device->GSSetShader(livePoints);
    device->PSSetShader(nullptr);
    ID3D10Buffer* targets[1] = {so};
    UINT offsets[1] = {0};
    device->SOSetTargets(1, targets, offsets);
    ComPtr<ID3D10Buffer> vb(Buffer(D3D10_BIND_VERTEX_BUFFER, points, sizeof(points)));
    UINT stride = sizeof(Vertex), offset = 0;
    ID3D10Buffer* vbs[1] = {vb};
    device->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
    stats->Begin();
    // One draw of four vertices, whereas StreamOut draws three per buffer, so the capture is set
    // up by hand.
    device->Draw(4, 0);
    stats->End();
    device->SOSetTargets(0, nullptr, nullptr);

    D3D10_QUERY_DATA_SO_STATISTICS counts = {};
    ASSERT_EQ(S_OK, stats->GetData(&counts, sizeof(counts), 0));
    EXPECT_EQ(2u, counts.NumPrimitivesWritten);
    std::vector<uint8_t> bytes = BufferBytes(so);
    const Vertex* written = (const Vertex*)bytes.data();
    EXPECT_EQ(0, std::memcmp(&points[0], &written[0], sizeof(Vertex)));
    // Survivors are packed without gaps, so the third input point becomes the second vertex
    // written.
    EXPECT_EQ(0, std::memcmp(&points[2], &written[1], sizeof(Vertex)));

    // DrawAuto has to take its count from the two points written, not from the four drawn or from
    // the size of the buffer.
    DrawBack(so);
    EXPECT_EQ(Rgba(0, 255, 0, 255), Pixel(0, 0));
    EXPECT_EQ(Rgba(0, 0, 0, 0), Pixel(2, 0));
    EXPECT_EQ(Rgba(0, 255, 0, 255), Pixel(4, 0));
    EXPECT_EQ(Rgba(0, 0, 0, 0), Pixel(6, 0));
}
