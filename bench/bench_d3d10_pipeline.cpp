// Draw submission through the Direct3D 10 layer against the same GL calls made
// directly: 10,000 draws of a tiny triangle into a 1x1 target per iteration,
// each draw after a state change (two blend states that differ in their
// source factor; GL: glBlendFuncSeparate), then a wait for the GPU.
// SameState binds the same states before every draw (the layer makes no GL
// state call; GL: the draw alone).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_d3d10_util.h"
#include "d3d10.h"
#include "device_impl.h"
#include "shader_objects.h"

namespace {

// Each benchmark builds a Scene, whose constructor creates the device objects and leaves them
// bound, so the timed loops only set state and draw. The Velko loops go on through the device. The
// Peer loops add a PeerGL, which takes the GL names out of the scene's shaders, buffers and target
// view and binds them itself, so both sides run the same programs on the same data. A PeerGL
// borrows those objects and must be destroyed before its Scene.
const int kDraws = 10000;

// Positions arrive in clip space already, with depth 0.5 and w 1, so no matrix is needed.
const char* kVS = R"(
float4 main(float2 pos : POSITION) : SV_Position { return float4(pos, 0.5, 1); }
)";
const char* kPS = R"(
cbuffer C : register(b0) { float4 color; };
float4 main() : SV_Target { return color; }
)";

// A device drawing a triangle over a 1x1 target, with two blend states.
struct Scene {
    ID3D10Device* device = nullptr;
    ID3D10Texture2D* target = nullptr;
    ID3D10RenderTargetView* rtv = nullptr;
    ID3D10VertexShader* vs = nullptr;
    ID3D10PixelShader* ps = nullptr;
    ID3D10InputLayout* layout = nullptr;
    ID3D10Buffer* vb = nullptr;
    ID3D10Buffer* cb = nullptr;
    ID3D10BlendState* blend[2] = {};
    ID3D10Query* event = nullptr;

    // The vertex shader is compiled before the input layout is made, because the layout is matched
    // against its byte code. The bindings made at the end stay in force: no loop sets the target,
    // viewport, layout or topology again.
    Scene() {
        CreateDeviceAndTarget(1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, &device, &target, &rtv);
        std::vector<uint8_t> vsCode = CompileHlsl(kVS, "vs_4_0"), psCode = CompileHlsl(kPS, "ps_4_0");
        device->CreateVertexShader(vsCode.data(), vsCode.size(), &vs);
        device->CreatePixelShader(psCode.data(), psCode.size(), &ps);
        D3D10_INPUT_ELEMENT_DESC e = {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0};
        device->CreateInputLayout(&e, 1, vsCode.data(), vsCode.size(), &layout);
        // Two floats a corner, clockwise, which default culling keeps. The long edge from (3, 1)
        // to (-1, -3) passes through (1, -1), so the triangle covers the whole clip square and
        // with it the one pixel.
        const float vertices[] = {-1, 1, 3, 1, -1, -3};
        D3D10_BUFFER_DESC bd = {sizeof(vertices), D3D10_USAGE_DEFAULT, D3D10_BIND_VERTEX_BUFFER, 0, 0};
        D3D10_SUBRESOURCE_DATA init = {vertices, 0, 0};
        device->CreateBuffer(&bd, &init, &vb);
        // Alpha 0.5 makes the two source factors differ in effect: red adds 0.5 under ONE and 0.5
        // * 0.5 = 0.25 under SRC_ALPHA. Four floats are 16 bytes, and a constant buffer's size has
        // to be a multiple of 16.
        const float color[4] = {0.5f, 0.25f, 0.125f, 0.5f};
        D3D10_BUFFER_DESC cd = {sizeof(color), D3D10_USAGE_DEFAULT, D3D10_BIND_CONSTANT_BUFFER, 0, 0};
        D3D10_SUBRESOURCE_DATA cinit = {color, 0, 0};
        device->CreateBuffer(&cd, &cinit, &cb);
        for (int i = 0; i < 2; ++i) {
            D3D10_BLEND_DESC d = {};
            d.BlendEnable[0] = TRUE;
            d.SrcBlend = i ? D3D10_BLEND_SRC_ALPHA : D3D10_BLEND_ONE;
            d.DestBlend = D3D10_BLEND_INV_SRC_ALPHA;
            d.BlendOp = d.BlendOpAlpha = D3D10_BLEND_OP_ADD;
            d.SrcBlendAlpha = D3D10_BLEND_ONE;
            d.DestBlendAlpha = D3D10_BLEND_ZERO;
            // The zeroed description masks off every channel; left so, the draws would write no
            // colour.
            for (BYTE& m : d.RenderTargetWriteMask) m = D3D10_COLOR_WRITE_ENABLE_ALL;
            device->CreateBlendState(&d, &blend[i]);
        }
        D3D10_QUERY_DESC qd = {D3D10_QUERY_EVENT, 0};
        device->CreateQuery(&qd, &event);

        device->OMSetRenderTargets(1, &rtv, nullptr);
        D3D10_VIEWPORT vp = {0, 0, 1, 1, 0, 1};
        device->RSSetViewports(1, &vp);
        device->IASetInputLayout(layout);
        UINT stride = 8, offset = 0;
        device->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
        device->IASetPrimitiveTopology(D3D10_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        device->VSSetShader(vs);
        device->PSSetShader(ps);
        device->PSSetConstantBuffers(0, 1, &cb);
        // GL drivers make their shader variants for each blend state on first use.
        for (int i = 0; i < 4; ++i) {
            // i & 1 gives 0, 1, 0, 1, so each state has been drawn with twice before timing
            // starts.
            device->OMSetBlendState(blend[i & 1], nullptr, D3D10_DEFAULT_SAMPLE_MASK);
            device->Draw(3, 0);
        }
        Wait();
    }
    ~Scene() {
        // Drops the device's bindings first, so that the releases below aren't held up by
        // references from the pipeline. The device itself goes last.
        device->ClearState();
        for (IUnknown* o : std::initializer_list<IUnknown*>{event, blend[0], blend[1], cb, vb, layout, ps, vs, rtv, target})
            o->Release();
        device->Release();
    }
    void Wait() {
        // An event query has no Begin; End alone marks the point in the command stream that
        // GetData asks about.
        event->End();
        BOOL done = FALSE;
        event->GetData(&done, sizeof(done), 0);
    }
    VeD3D10DeviceImpl* Impl() { return static_cast<VeD3D10DeviceImpl*>(device); }
};

void DrawStateChangeVelko(benchmark::State& state) {
    Scene scene;
    ID3D10Device* d = scene.device;
    for (auto _ : state) {
        for (int i = 0; i < kDraws; ++i) {
            // No draw repeats the state before it, even across iterations: i = 9999 ends on
            // blend[1], as the constructor's warm-up does, and the next iteration starts on
            // blend[0].
            d->OMSetBlendState(scene.blend[i & 1], nullptr, D3D10_DEFAULT_SAMPLE_MASK);
            d->Draw(3, 0);
        }
        scene.Wait();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}

void DrawSameStateVelko(benchmark::State& state) {
    Scene scene;
    ID3D10Device* d = scene.device;
    UINT stride = 8, offset = 0;
    for (auto _ : state) {
        for (int i = 0; i < kDraws; ++i) {
            // Only the very first call changes the blend state, since the constructor left
            // blend[1] bound. The other calls name what is bound already; a null rasterizer state
            // is the default, which Scene never replaced.
            d->OMSetBlendState(scene.blend[0], nullptr, D3D10_DEFAULT_SAMPLE_MASK);
            d->RSSetState(nullptr);
            d->VSSetShader(scene.vs);
            d->PSSetShader(scene.ps);
            d->IASetVertexBuffers(0, 1, &scene.vb, &stride, &offset);
            d->Draw(3, 0);
        }
        scene.Wait();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}

// The same GL objects and calls, set up and made directly.
struct PeerGL {
    GLuint pipeline = 0, vao = 0, fbo = 0;
    GLsync fence = nullptr;
    explicit PeerGL(Scene& scene) {
        scene.Impl()->Bind();
        glCreateProgramPipelines(1, &pipeline);
        // The two stages are separate programs, so a pipeline object joins them without linking
        // anew.
        glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, static_cast<VeVertexShader*>(scene.vs)->program.program);
        glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, static_cast<VePixelShader*>(scene.ps)->program.program);
        glCreateVertexArrays(1, &vao);
        // Two floats at offset 0, and below a stride of 8, repeat the scene's input layout.
        glVertexArrayAttribFormat(vao, 0, 2, GL_FLOAT, GL_FALSE, 0);
        glVertexArrayAttribBinding(vao, 0, 0);
        glEnableVertexArrayAttrib(vao, 0);
        glVertexArrayVertexBuffer(vao, 0, static_cast<VeBuffer*>(scene.vb)->name, 0, 8);
        glCreateFramebuffers(1, &fbo);
        VeAttachImage(fbo, GL_COLOR_ATTACHMENT0, static_cast<VeRenderTargetView*>(scene.rtv)->image);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        // A program set with glUseProgram takes precedence over a bound pipeline, so it has to be
        // cleared for the pipeline to be used.
        glUseProgram(0);
        glBindProgramPipeline(pipeline);
        glBindVertexArray(vao);
        // The pixel program is the layer's own, so index 28 has to be the one its uniform block
        // reads; another would leave the colour unset.
        glBindBufferBase(GL_UNIFORM_BUFFER, 2 * 14, static_cast<VeBuffer*>(scene.cb)->name);
        glViewport(0, 0, 1, 1);
        glEnablei(GL_BLEND, 0);
        glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        // Equal to blend[0]. DrawSameStatePeer relies on it, as its loop sets no state.
        glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
    }
    // Deletes just the three objects made here; the programs, buffers and target image belong to
    // the Scene.
    ~PeerGL() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        glDeleteVertexArrays(1, &vao);
        glDeleteProgramPipelines(1, &pipeline);
    }
    void Wait() {
        GLsync s = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        // The flush bit sends the fence to the GPU; without it the wait might never end. The
        // timeout is in nanoseconds, so the largest value means no limit in practice.
        glClientWaitSync(s, GL_SYNC_FLUSH_COMMANDS_BIT, ~0ull);
        glDeleteSync(s);
    }
};

void DrawStateChangePeer(benchmark::State& state) {
    Scene scene;
    PeerGL gl(scene);
    for (auto _ : state) {
        for (int i = 0; i < kDraws; ++i) {
            // Odd draws take SRC_ALPHA, like blend[1]; the alpha factors stay ONE and ZERO as in
            // both D3D states.
            glBlendFuncSeparate((i & 1) ? GL_SRC_ALPHA : GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        gl.Wait();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}

void DrawSameStatePeer(benchmark::State& state) {
    Scene scene;
    PeerGL gl(scene);
    for (auto _ : state) {
        for (int i = 0; i < kDraws; ++i) glDrawArrays(GL_TRIANGLES, 0, 3);
        gl.Wait();
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}

}  // namespace

BENCHMARK(DrawStateChangeVelko)->Name("DrawStateChange/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(DrawStateChangePeer)->Name("DrawStateChange/Peer")->Unit(benchmark::kMillisecond);
BENCHMARK(DrawSameStateVelko)->Name("DrawSameState/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(DrawSameStatePeer)->Name("DrawSameState/Peer")->Unit(benchmark::kMillisecond);
