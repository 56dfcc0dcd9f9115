// A shaded debug box drawn 1,000 times into a 64x64 target, its transform
// changing at every draw, then a wait for the GPU: through VeBox with the
// effect "Global/gSimple.vefx" against the same geometry, shaders (as GLSL)
// and texture drawn with raw OpenGL 4.5 calls (vertex array, index buffer and
// texture bound once; one uniform-buffer update and one glDrawElements per
// draw). One frame per iteration; items are draws. "drawn" is 1 when the box
// reached the centre of the target.
#include <benchmark/benchmark.h>
#include <d3d10.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EffectManager/VeEffectManager.h"
#include "bench_effect_util.h"
#include "foundation/VeMemoryBuffer.h"
#include "gl_peer_util.h"
#include "graphics/VeGPUResourceManager.h"
#include "graphics/VeGPUTexture.h"
#include "graphics/VeRenderManager.h"
#include "scene/VeBox.h"
#include "scene/VeCamera.h"
#include "scene/VeCameraManager.h"
#include "scene/VeDebugShape.h"

namespace {

const int kDraws = 1000;

// The transform of draw i: a turn about y and a small shift.
VeMatrix4 Transform(int i)
{
    VeMatrix4 turn, move;
    turn.MakeFromAxisAngle(VeVector3(0, 1, 0), 0.001f * (float)i);
    move.MakeTranslation(0.0001f * (float)(i % 7), 0, 0);
    return move * turn;
}

// The camera both sides draw with: at (0, 0, 2) looking at the origin.
void SetUpCamera(VeCamera& camera)
{
    camera.SetPosition(VePoint3(0, 0, 2));
    camera.SetLookAt(VePoint3(0, 0, 0), VeVector3(0, 1, 0));
    camera.SetFrustum(90, 1, 0.1f, 100);
}

// The effect manager as the engine starts it, over a temporary default
// effect and the demo's effects, which hold the box's.
struct VelkoScene
{
    VelkoScene()
    {
        StartDevice();
        dir = StartEffectsWithDefault(VELKO_DEMO_EFFECTS);
        VeCameraManager::GetRef().Initialize();
        VeCamera* camera = VeCameraManager::GetRef().CreateCamera("Main");
        SetUpCamera(*camera);
        VeCameraManager::GetRef().SetActiveCamera(camera);
        target = BindRenderTarget(64, 64);
        VeRenderManager::GetRef()->SetClearColor(VeVector4(0, 0, 1, 1));
    }
    ~VelkoScene()
    {
        VeRenderManager::GetRef()->SetRenderTargets(0, nullptr, VeGPUDepthStencilResourceViewPtr());
        target = VeGPUTexture2DArrayPtr();
        VeCameraManager::ShutDown();
        ShutDownEffectsAndDevice();
        RemoveTempDir(dir);
    }
    // The red, green and blue of the centre pixel.
    uint32_t Centre()
    {
        const std::vector<uint32_t> row = ReadTargetRow(target, 32);
        return row.empty() ? 0 : row[32] & 0xFFFFFFu;
    }

    std::string dir;
    VeGPUTexture2DArrayPtr target;
};

void DebugBoxDraw_Velko(benchmark::State& state)
{
    VelkoScene scene;
    VeBox box;
    VeRenderManager* rm = VeRenderManager::GetRef();
    bool drawn = true;
    for (auto _ : state)
    {
        rm->Clear(true, false, false);
        for (int i = 0; i < kDraws; ++i)
        {
            box.SetModelToWorldTransform(Transform(i));
            drawn &= box.Draw();
        }
        glFinish();
        rm->GetFrameStats()->Clear();
    }
    // Blue is the clear colour: the box's texels have none of it alone.
    const uint32_t centre = scene.Centre();
    state.SetItemsProcessed(state.iterations() * kDraws);
    state.counters["drawn"] = drawn && centre != 0xFF0000u;
}

// The box's shaders as GLSL: one uniform block of the four values.
const char* const kVertexGLSL =
    "#version 450 core\n"
    "layout(std140, binding = 0) uniform PerObject { mat4 mMW; mat4 mViewProj; vec4 vLightDir; vec4 cColor; };\n"
    "layout(location = 0) in vec3 p;\n"
    "layout(location = 1) in vec3 n;\n"
    "layout(location = 2) in vec2 uv;\n"
    "layout(location = 0) out vec3 normal;\n"
    "layout(location = 1) out vec3 world;\n"
    "layout(location = 2) out vec2 texcoord;\n"
    "void main()\n"
    "{\n"
    "    vec4 w = mMW * vec4(p, 1.0);\n"
    "    gl_Position = mViewProj * w;\n"
    "    normal = mat3(mMW) * n;\n"
    "    world = w.xyz;\n"
    "    texcoord = uv;\n"
    "}\n";
const char* const kFragmentGLSL =
    "#version 450 core\n"
    "layout(std140, binding = 0) uniform PerObject { mat4 mMW; mat4 mViewProj; vec4 vLightDir; vec4 cColor; };\n"
    "layout(binding = 0) uniform sampler2D testTexture;\n"
    "layout(location = 0) in vec3 normal;\n"
    "layout(location = 1) in vec3 world;\n"
    "layout(location = 2) in vec2 texcoord;\n"
    "layout(location = 0) out vec4 colour;\n"
    "void main()\n"
    "{\n"
    "    float c = clamp(dot(normalize(normal), normalize(vLightDir.xyz - world)), 0.0, 1.0);\n"
    "    colour = vec4(cColor.rgb * c, 1.0) * texture(testTexture, texcoord);\n"
    "}\n";

void DebugBoxDraw_Peer(benchmark::State& state)
{
    // The layer's context is current once a device exists.
    StartDevice();
    GLuint program = LinkGLProgram(state, kVertexGLSL, kFragmentGLSL);
    if (!program)
    {
        VeD3D10Device::ShutDown();
        return;
    }

    const VeDebugShapeGeometry& box = VeBox::GetGeometry();
    GLuint buffers[3], vao, texture;
    glCreateBuffers(3, buffers);
    glNamedBufferStorage(buffers[0], box.vertexCount * 32, box.vertices, 0);
    glNamedBufferStorage(buffers[1], box.triangleIndexCount * 2, box.triangles, 0);
    glNamedBufferData(buffers[2], 160, nullptr, GL_DYNAMIC_DRAW);
    glCreateVertexArrays(1, &vao);
    glVertexArrayVertexBuffer(vao, 0, buffers[0], 0, 32);
    glVertexArrayElementBuffer(vao, buffers[1]);
    for (GLuint a = 0; a < 3; ++a)
        GLFloatAttribute(vao, a, a == 2 ? 2 : 3, a * 12);
    uint32_t texels[64 * 64];
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            texels[y * 64 + x] = VeDebugShapeClass::CheckerboardTexel(x, y);
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, GL_RGBA8, 64, 64);
    glTextureSubImage2D(texture, 0, 0, 0, 64, 64, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    VeCamera camera;
    SetUpCamera(camera);
    struct Block
    {
        float mMW[16], mViewProj[16], vLightDir[4], cColor[4];
    } block;
    memcpy(block.mViewProj, &camera.GetViewProjectionMatrix(), 64);
    const float light[4] = {0, 0, 2, 1}, colour[4] = {1, 1, 1, 1};
    memcpy(block.vLightDir, light, 16);
    memcpy(block.cColor, colour, 16);

    std::unique_ptr<GLTarget> target(new GLTarget(64, 64));
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glUseProgram(program);
    glBindVertexArray(vao);
    glBindTextureUnit(0, texture);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, buffers[2]);
    const float clear[4] = {0, 0, 1, 1};
    for (auto _ : state)
    {
        glClearNamedFramebufferfv(target->fbo, GL_COLOR, 0, clear);
        for (int i = 0; i < kDraws; ++i)
        {
            const VeMatrix4 transform = Transform(i);
            memcpy(block.mMW, &transform, 64);
            glNamedBufferSubData(buffers[2], 0, sizeof(block), &block);
            glDrawElements(GL_TRIANGLES, (GLsizei)box.triangleIndexCount, GL_UNSIGNED_SHORT, nullptr);
        }
        glFinish();
    }
    uint8_t centre[4] = {0, 0, 0, 0};
    glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
    state.SetItemsProcessed(state.iterations() * kDraws);
    state.counters["drawn"] = !(centre[0] == 0 && centre[1] == 0 && centre[2] == 255);

    target.reset();
    glBindVertexArray(0);
    glUseProgram(0);
    glDeleteTextures(1, &texture);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(3, buffers);
    glDeleteProgram(program);
    VeD3D10Device::ShutDown();
}

}  // namespace

BENCHMARK(DebugBoxDraw_Velko)->Name("DebugBoxDraw/Velko")->Unit(benchmark::kMillisecond);
BENCHMARK(DebugBoxDraw_Peer)->Name("DebugBoxDraw/Peer")->Unit(benchmark::kMillisecond);
