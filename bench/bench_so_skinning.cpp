// Stream-output skinning: DoStreamOutSkinning of a 10,000-vertex chunk with
// 30 bones, the "Bones4x3" app-update filling its constant buffer at every
// pass, then a readback of one skinned vertex so the work is finished. The
// peer does the same on raw OpenGL 4.5: a hand-written GLSL vertex shader with
// the same skinning maths, the 30 bone matrices (as 4x3 rows) uploaded into a
// uniform buffer, glDrawArrays of points under transform feedback into a
// buffer of the same layout with rasterisation discarded, and the same
// one-vertex readback. "x" is the first skinned x on both sides.
#include <benchmark/benchmark.h>
#include <d3d10.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_effect_util.h"
#include "fixtures/ObjectArchiveBuilder.h"
#include "gl_peer_util.h"
#include "graphics/D3D10/VeD3D10GPUBuffer.h"
#include "scene/VeAnimatedModel.h"
#include "scene/VeAnimationSet.h"
#include "scene/VeKeyframeCurve.h"
#include "scene/VeModel.h"
#include "scene/VeObjectManager.h"

namespace
{

// Both sides skin the same vertices with the same bone poses and read back the start of the
// result, which forces the GPU to finish each pass. The engine side writes an effect and a model
// archive to a temporary directory, loads them, poses an animated object once and then repeats
// only DoStreamOutSkinning and the readback. The OpenGL side builds the matching buffers and
// vertex layout by hand and repeats the uniform upload, the feedback draw and the readback. Vertex
// layout, bone rows and shader maths must stay in step across the two for the times and "x" to be
// comparable.
const uint32_t kVertices = 10000;
const int kBones = 30;

// Packed without padding: offsets 0, 12, 24 and 28, 44 bytes in all. The Geometry stream in
// kEffect and the attribute offsets in the OpenGL version depend on this order and these sizes.
struct SourceVertex
{
    float position[3];
    float normal[3];
    uint8_t indices[4];
    float weights[4];
};

std::vector<SourceVertex> Vertices()
{
    std::vector<SourceVertex> out(kVertices);
    for (uint32_t i = 0; i < kVertices; ++i)
    {
        SourceVertex& v = out[i];
        const float a = 0.001f * i;
        v.position[0] = std::cos(a);
        v.position[1] = std::sin(a);
        v.position[2] = 0.5f;
        v.normal[0] = 0;
        v.normal[1] = 0;
        v.normal[2] = 1;
        // Vertex 0 lies at x = 1 and uses bones 0 and 7, which move it by 0 and 0.07. Its skinned
        // x is 0.75 * 1 + 0.25 * 1.07 = 1.0175, the value to expect in "x".
        v.indices[0] = uint8_t(i % kBones);
        v.indices[1] = uint8_t((i + 7) % kBones);
        // The shaders read only the first two influences. Their weights sum to 1, so leaving out
        // the other two loses nothing.
        v.indices[2] = v.indices[3] = 0;
        v.weights[0] = 0.75f;
        v.weights[1] = 0.25f;
        v.weights[2] = v.weights[3] = 0;
    }
    return out;
}

// Each bone takes three consecutive vectors, so 30 bones fill the 90 entries of mBones and bone b
// starts at 3 * b. Positions are multiplied with w = 1 to pick up the translation, normals with w
// = 0 to leave it out. The Skinned stream is two float3, 24 bytes a vertex.
const char* const kEffect =
    "Stream Geometry { float3 POSITION, float3 NORMAL, ubyte4 BLENDINDICES, float4 BLENDWEIGHT }\n"
    "Stream Skinned <SkinTarget = true, SourceStream = \"Geometry\"> { float3 POSITION, float3 NORMAL }\n"
    "StreamMap Input { Geometry }\nStreamMap Output { Skinned }\n"
    "Options <SkinningTechnique = \"Skin\">\n"
    "Vector mBones[90] <AppUpdate = \"Bones4x3\">\n"
    "Technique Skin { Pass P {\n"
    "  StreamMap = Input StreamOutMap = Output\n"
    "  VertexShader(HLSL)\n"
    "    cbuffer Skinning { float4 mBones[90]; };\n"
    "    struct VS_OUTPUT { float3 pos : POSITION; float3 nrm : NORMAL; };\n"
    "    float3 Row(uint b, float4 q) { return float3(dot(mBones[3 * b], q), dot(mBones[3 * b + 1], q), "
    "dot(mBones[3 * b + 2], q)); }\n"
    "    VS_OUTPUT main(float3 p : POSITION, float3 n : NORMAL, uint4 i : BLENDINDICES, float4 w : BLENDWEIGHT)\n"
    "    {\n"
    "        VS_OUTPUT o;\n"
    "        o.pos = Row(i.x, float4(p, 1)) * w.x + Row(i.y, float4(p, 1)) * w.y;\n"
    "        o.nrm = Row(i.x, float4(n, 0)) * w.x + Row(i.y, float4(n, 0)) * w.y;\n"
    "        return o;\n"
    "    }\n"
    "  EndVertexShader\n"
    "} }\n";

// Bone b: a translation of (0.01 b, 0, 0) at the time the benchmark reads.
VeMatrix4 Bone(int b)
{
    VeMatrix4 m;
    m.MakeTranslation(0.01f * b, 0, 0);
    return m;
}

void SOSkinning_Velko(benchmark::State& state)
{
    ID3D10Device* device = StartDevice();
    const std::string dir = StartEffectsWithDefault(nullptr);
    // The file has to exist before the model is loaded, because the chunk record refers to it by
    // name.
    if (FILE* f = fopen((dir + "/skin.vefx").c_str(), "wb"))
    {
        fputs(kEffect, f);
        fclose(f);
    }
    VeObjectManager::GetPtr()->Initialize();
    {
        std::vector<SourceVertex> vertices = Vertices();
        velko_test::ObjectArchiveBuilder b;
        b.AddItem(velko_test::VBItem("Skin", sizeof(SourceVertex),
                                     std::string((const char*)vertices.data(), vertices.size() * sizeof(SourceVertex))));
        // One triangle satisfies the chunk's index range; all 10,000 vertices are covered by the
        // vertex range instead.
        std::vector<uint16_t> indices = {0, 1, 2};
        b.AddItem(velko_test::IBItem("Tris", 2, std::string((const char*)indices.data(), 6)));
        velko_test::ChunkRecord c;
        c.name = "Skinned";
        c.effect = "skin.vefx";
        c.technique = "Skin";
        c.ib = "Tris";
        c.hasIBRange = true;
        c.ibRange[1] = 2;
        c.hasVBRange = true;
        // The ranges hold the last element, not a count: 2 for three indices, 9999 for 10,000
        // vertices.
        c.vbRange[1] = int32_t(kVertices - 1);
        c.streams = {{"Geometry", "Skin"}};
        b.AddChunk(c);
        std::vector<velko_test::SkeletonBone> bones;
        for (int k = 0; k < kBones; ++k)
        {
            velko_test::SkeletonBone bone;
            // The curve names further down are built from the same "b" and number, which is how
            // each curve is tied to its bone.
            bone.name = "b" + std::to_string(k);
            VeMatrix4::IDENTITY.GetAsArray(bone.transform.data());
            bones.push_back(bone);
        }
        b.SetSkeleton(bones);
        b.WriteZip(dir + "/skinned.veo2");
    }
    std::unique_ptr<VeModel> model(VeModel::LoadFromFile((dir + "/skinned.veo2").c_str()));
    std::unique_ptr<VeAnimationSet> set(new VeAnimationSet());
    for (int k = 0; k < kBones; ++k)
    {
        VeKeyframeCurve* curve = new VeKeyframeCurve(VeAnimationCurve::VECTOR3, VeKeyframeCurve::LINEAR);
        // Linear from 0 at time 0 to 0.02 * k at time 2, so at time 1 bone k stands at 0.01 * k,
        // the same translation that Bone returns.
        const float start[3] = {0, 0, 0}, end[3] = {0.02f * k, 0, 0};
        curve->AddKey(0, start);
        curve->AddKey(2, end);
        set->AddCurve(("bone.b" + std::to_string(k) + ".translate").c_str(), VeCountedPtr<VeAnimationCurve>(curve));
    }
    std::unique_ptr<VeAnimatedModel> object;
    if (model)
        object.reset(new VeAnimatedModel("skinned", model.get(), set.get()));
    // Checked left to right, so nothing is read from a missing object. The code below uses pass 0
    // and its first target without further tests.
    if (!object || object->GetSkinningPasses().GetCount() != 1 ||
        !object->GetSkinningPasses()[0].targets[0].IsValid())
        state.SkipWithError("no skinning pass");
    else
    {
        // The pose is set once, outside the loop, so evaluating the curves is not part of the
        // time.
        object->UpdateObject(1.0);
        ID3D10Buffer* target =
            static_cast<VeD3D10GPUVertexBuffer*>(object->GetSkinningPasses()[0].targets[0].get())->GetD3D10Buffer();
        // 24 bytes hold one skinned vertex, its position and normal.
        D3D10_BUFFER_DESC desc = {24, D3D10_USAGE_STAGING, 0, D3D10_CPU_ACCESS_READ, 0};
        ID3D10Buffer* staging = nullptr;
        device->CreateBuffer(&desc, nullptr, &staging);
        // For a buffer the left and right of the box are byte offsets, and the other two axes must
        // span exactly one.
        const D3D10_BOX box = {0, 0, 0, 24, 1, 1};
        float x = 0;
        for (auto _ : state)
        {
            object->DoStreamOutSkinning();
            device->CopySubresourceRegion(staging, 0, 0, 0, 0, target, 0, &box);
            void* p = nullptr;
            // The map waits for the copy, which itself follows the skinning pass, so the whole
            // pass falls within the iteration.
            if (SUCCEEDED(staging->Map(D3D10_MAP_READ, 0, &p)))
            {
                memcpy(&x, p, 4);
                staging->Unmap();
            }
            VeRenderManager::GetRef()->GetFrameStats()->Clear();
        }
        staging->Release();
        state.counters["x"] = x;
    }
    // The object was built on a raw pointer to the model, so it is destroyed first. Both go before
    // the managers and the device are shut down.
    object.reset();
    model.reset();
    VeObjectManager::ShutDown();
    ShutDownEffectsAndDevice();
    RemoveTempDir(dir);
}
BENCHMARK(SOSkinning_Velko)->Name("SOSkinning/Velko")->Unit(benchmark::kMicrosecond);

// The xfb qualifiers fix the output layout in the source, position at 0 and normal at 12, so no
// varyings have to be declared before linking. Binding 0 of the uniform block matches the buffer
// bound below.
const char* const kSkinGLSL =
    "#version 450 core\n"
    "layout(std140, binding = 0) uniform Skinning { vec4 mBones[90]; };\n"
    "layout(location = 0) in vec3 p;\n"
    "layout(location = 1) in vec3 n;\n"
    "layout(location = 2) in uvec4 i;\n"
    "layout(location = 3) in vec4 w;\n"
    "layout(xfb_buffer = 0, xfb_offset = 0) out vec3 oPos;\n"
    "layout(xfb_buffer = 0, xfb_offset = 12) out vec3 oNrm;\n"
    "vec3 Row(uint b, vec4 q) { return vec3(dot(mBones[3 * b], q), dot(mBones[3 * b + 1], q), "
    "dot(mBones[3 * b + 2], q)); }\n"
    "void main()\n"
    "{\n"
    "    oPos = Row(i.x, vec4(p, 1)) * w.x + Row(i.y, vec4(p, 1)) * w.y;\n"
    "    oNrm = Row(i.x, vec4(n, 0)) * w.x + Row(i.y, vec4(n, 0)) * w.y;\n"
    "}\n";

void SOSkinning_Peer(benchmark::State& state)
{
    // The layer's context is current once a device exists.
    StartDevice();
    GLuint program = glCreateProgram();
    GLuint vs = CompileGLShader(GL_VERTEX_SHADER, kSkinGLSL);
    glAttachShader(program, vs);
    glLinkProgram(program);
    glDeleteShader(vs);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        state.SkipWithError("program not linked");
        VeD3D10Device::ShutDown();
        return;
    }
    const std::vector<SourceVertex> vertices = Vertices();
    GLuint buffers[3], vao;
    glCreateBuffers(3, buffers);
    glNamedBufferStorage(buffers[0], vertices.size() * sizeof(SourceVertex), vertices.data(), 0);
    glNamedBufferStorage(buffers[1], kVertices * 24, nullptr, 0);
    // Storage made this way is immutable, and glNamedBufferSubData is allowed only with the
    // dynamic storage flag. The other two buffers are never written by the CPU after creation, so
    // they pass 0.
    glNamedBufferStorage(buffers[2], 90 * 16, nullptr, GL_DYNAMIC_STORAGE_BIT);
    glCreateVertexArrays(1, &vao);
    glVertexArrayVertexBuffer(vao, 0, buffers[0], 0, sizeof(SourceVertex));
    GLFloatAttribute(vao, 0, 3, 0);
    GLFloatAttribute(vao, 1, 3, 12);
    glEnableVertexArrayAttrib(vao, 2);
    // The integer form of the call hands the bytes to the uvec4 as whole numbers. The float form
    // would convert them, and they could not index mBones.
    glVertexArrayAttribIFormat(vao, 2, 4, GL_UNSIGNED_BYTE, 24);
    glVertexArrayAttribBinding(vao, 2, 0);
    GLFloatAttribute(vao, 3, 4, 28);
    // The 4x3 rows of each bone at the benchmark's time.
    float rows[90 * 4];
    for (int b = 0; b < kBones; ++b)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                rows[(3 * b + r) * 4 + c] = Bone(b).Get(r, c);
    // A draw needs a complete framebuffer, even with rasterisation off.
    GLTarget target(1, 1);
    GLuint feedback;
    glCreateTransformFeedbacks(1, &feedback);
    glTransformFeedbackBufferBase(feedback, 0, buffers[1]);
    glEnable(GL_RASTERIZER_DISCARD);
    glUseProgram(program);
    glBindVertexArray(vao);
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, buffers[2]);
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, feedback);
    float x = 0;
    for (auto _ : state)
    {
        // Uploaded on every pass although the values stay the same, to match the app-update that
        // fills the constant buffer for each pass.
        glNamedBufferSubData(buffers[2], 0, sizeof(rows), rows);
        // The mode has to agree with the draw. With points, each input vertex gives exactly one
        // output vertex, in order.
        glBeginTransformFeedback(GL_POINTS);
        glDrawArrays(GL_POINTS, 0, (GLsizei)kVertices);
        glEndTransformFeedback();
        // Reading the buffer back makes the driver finish the draw first, so this ends the work of
        // the iteration.
        glGetNamedBufferSubData(buffers[1], 0, 4, &x);
    }
    state.counters["x"] = x;
    // The binding and the discard state belong to the context, so they are reset before the
    // objects are deleted.
    glBindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0);
    glDisable(GL_RASTERIZER_DISCARD);
    glBindVertexArray(0);
    glUseProgram(0);
    glDeleteTransformFeedbacks(1, &feedback);
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(3, buffers);
    glDeleteProgram(program);
    VeD3D10Device::ShutDown();
}
BENCHMARK(SOSkinning_Peer)->Name("SOSkinning/Peer")->Unit(benchmark::kMicrosecond);

} // namespace
