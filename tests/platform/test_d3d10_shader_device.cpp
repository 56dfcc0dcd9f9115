// Shader objects, input layouts and stream output on the GL device, and the
// constant-buffer bytes as the translated shaders read them (transform feedback).
#include "d3d10_shader_test_util.h"
#include "shader_objects.h"
#include "test_d3d10_util.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

using VeShaderTest::Compile;
using VeShaderTest::CompileResult;

// Creates shader objects, input layouts and stream-output shaders from compiled byte code on a
// GL-backed device, and draws with some of them to see what the translated code computes.
// MustCompile supplies the byte code and records a failed compile without ending the test, since
// it has to return a value. Refused calls are checked by result, a cleared output pointer where
// one is passed, and the newest debug message. The drawing tests take the GL program names out of
// the device objects and issue GL calls directly; Put fills a constant buffer at reflected offsets
// and Capture returns the vertex outputs as floats.
std::vector<uint8_t> MustCompile(const std::string& source, const char* profile, UINT flags = 0) {
    CompileResult c = Compile(source, profile, flags);
    EXPECT_EQ(c.hr, S_OK) << c.log;
    return c.code;
}

// Several tests depend on the details here. The inputs Position, TexCoord0 and Color are what the
// input layout cases must supply, while SV_VertexID needs no element. The outputs are also
// captured by stream output, and the array and structure types in its SPIR-V are what the altered
// modules are built from.
const char* kVertexShader = R"(
cbuffer Transform { float4x4 mWorld; float3 vOffset; bool bFlip; };
struct VSIn { float3 pos : Position; float2 uv : TexCoord0; float4 col : Color; uint id : SV_VertexID; };
struct VSOut { float4 pos : SV_Position; float2 uv : TexCoord0; float4 col : Color0; };
VSOut main(VSIn i)
{
  VSOut o;
  o.pos = mul(float4(i.pos + vOffset, 1), mWorld);
  if (bFlip) o.pos.y = -o.pos.y;
  o.uv = i.uv + i.id;
  o.col = i.col;
  return o;
}
)";

// Mixes a fixed texture register with automatic ones, and reads tDiffuse through an ordinary
// sampler, a comparison sampler and a plain Load. The translation tests index its first texture
// unit and first uniform block, so at least one of each must remain in use.
const char* kPixelShader = R"(
Texture2D tDiffuse : register(t1);
Texture2DArray tLayers;
TextureCube tEnv;
SamplerState sLinear;
SamplerComparisonState sShadow;
cbuffer Material { float4 vTint; int iMode; float2 vScale; };
float4 main(float4 pos : SV_Position, float2 uv : TexCoord0, float4 col : Color0) : SV_Target
{
  float4 c = tDiffuse.Sample(sLinear, uv * vScale) * col * vTint + tLayers.Sample(sLinear, float3(uv, iMode));
  c += tEnv.Sample(sLinear, float3(uv, 1)) + tDiffuse.SampleCmp(sShadow, uv, pos.z) + tDiffuse.Load(int3(pos.xy, 0));
  return iMode > 1 ? c : c.bgra;
}
)";

// Turns one point into one triangle. The position and life pass through, the velocity is scaled by
// dt, and the texture coordinate is (k, 10 + k) for vertex k, so the captured vertices can be told
// apart. The loop emits three vertices, exactly the declared maximum.
const char* kGeometryShader = R"(
struct GSIn { float4 pos : SV_Position; float3 vel : Velocity; float life : Life0; };
struct GSOut { float4 pos : SV_Position; float3 vel : Velocity; float life : Life0; float2 uv : TexCoord; };
cbuffer Step { float dt; }
[maxvertexcount(3)]
void main(point GSIn i[1], inout TriangleStream<GSOut> s)
{
  GSOut o;
  o.pos = i[0].pos; o.vel = i[0].vel * dt; o.life = i[0].life;
  for (int k = 0; k < 3; ++k) { o.uv = float2(k, 10 + k); s.Append(o); }
  s.RestartStrip();
}
)";

// Adds two shortcuts to the debug-device fixture: access to the implementation behind the
// interface, and a check of the newest debug message.
class D3D10ShaderDeviceTest : public D3D10DebugTest {
protected:
    // The cast is unchecked and relies on the fixture's device really being a VeD3D10DeviceImpl.
    VeD3D10DeviceImpl* Impl() { return static_cast<VeD3D10DeviceImpl*>(device.p); }

    // Looks at the newest message alone, so it has to be called right after the call under test,
    // before another one reports something. With no messages it returns false.
    bool LastMessageHas(const std::string& text) {
        std::vector<std::string> messages = Messages();
        return !messages.empty() && messages.back().find(text) != std::string::npos;
    }
};

// Covers the three stages and the older sampler2D form, then the calls that pass no output
// pointer. The tests look inside the objects because a shader object could exist without a GL
// program behind it.
TEST_F(D3D10ShaderDeviceTest, EveryStageBecomesAGLProgram) {
    const char* dx9 = "sampler2D sDiffuse;\n"
                      "float4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(sDiffuse, uv); }";
    ComPtr<ID3D10VertexShader> vs;
    ComPtr<ID3D10PixelShader> ps, ps9;
    ComPtr<ID3D10GeometryShader> gs;
    std::vector<uint8_t> code = MustCompile(kVertexShader, "vs_4_0");
    ASSERT_EQ(S_OK, device->CreateVertexShader(code.data(), code.size(), vs.out()));
    code = MustCompile(kPixelShader, "ps_4_0");
    ASSERT_EQ(S_OK, device->CreatePixelShader(code.data(), code.size(), ps.out()));
    // The older source needs the compatibility flag at compile time; creating the shader
    // afterwards takes no special step.
    code = MustCompile(dx9, "ps_4_0", D3D10_SHADER_ENABLE_BACKWARDS_COMPATIBILITY);
    ASSERT_EQ(S_OK, device->CreatePixelShader(code.data(), code.size(), ps9.out()));
    code = MustCompile(kGeometryShader, "gs_4_0");
    ASSERT_EQ(S_OK, device->CreateGeometryShader(code.data(), code.size(), gs.out()));
    EXPECT_NE(static_cast<VeVertexShader*>(vs.p)->program.program, 0u);
    EXPECT_NE(static_cast<VePixelShader*>(ps.p)->program.program, 0u);
    EXPECT_NE(static_cast<VeGeometryShader*>(gs.p)->program.program, 0u);
    // A geometry shader made by the plain call must not be marked as streaming, since that mark
    // belongs to the other creation call.
    EXPECT_FALSE(static_cast<VeGeometryShader*>(gs.p)->streamOutput);
    // Without an out pointer the call only validates.
    EXPECT_EQ(E_INVALIDARG, device->CreateVertexShader(code.data(), 0, nullptr));
    // At this point code holds geometry shader bytes, which would be refused for their kind, so
    // the vertex shader is compiled again.
    code = MustCompile(kVertexShader, "vs_4_0");
    // S_FALSE is a success code: the byte code was found valid and no object was made.
    EXPECT_EQ(S_FALSE, device->CreateVertexShader(code.data(), code.size(), nullptr));
}

// Passes valid byte code to the creation call of another stage. The message must name the kind
// that was found, and bytes that are no container at all get a different message.
TEST_F(D3D10ShaderDeviceTest, ByteCodeOfAnotherKindIsRefused) {
    const std::vector<uint8_t> vsCode = MustCompile(kVertexShader, "vs_4_0");
    const std::vector<uint8_t> psCode = MustCompile(kPixelShader, "ps_4_0");
    const std::vector<uint8_t> gsCode = MustCompile(kGeometryShader, "gs_4_0");
    const std::vector<uint8_t> junk(64, 0x5a);
    // This declaration is valid in itself, as is the stride of 16 bytes for its four floats, so
    // the kind of the byte code is the one thing left to refuse.
    const D3D10_SO_DECLARATION_ENTRY so[] = {{"SV_Position", 0, 0, 4, 0}};
    // The code is held by pointer, so the vectors above must outlive the table. The number in call
    // selects the creation function in the switch below.
    struct Case {
        const char* what;
        const std::vector<uint8_t>* code;
        int call;   // 0 vertex, 1 geometry, 2 pixel, 3 stream output
        const char* message;
    } cases[] = {
        {"pixel code as vertex shader", &psCode, 0, "CreateVertexShader: the byte code is a pixel shader"},
        {"vertex code as geometry shader", &vsCode, 1, "CreateGeometryShader: the byte code is a vertex shader"},
        {"geometry code as pixel shader", &gsCode, 2, "CreatePixelShader: the byte code is a geometry shader"},
        {"pixel code with stream output", &psCode, 3, "the byte code is a pixel shader"},
        {"foreign bytes", &junk, 0, "not shader byte code"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        HRESULT hr = S_OK;
        // One dummy pointer serves all three interface types through the casts below. It starts
        // non-null to show that a refused call sets it to null.
        ID3D10DeviceChild* made = reinterpret_cast<ID3D10DeviceChild*>(1);
        const void* p = k.code->data();
        const SIZE_T n = k.code->size();
        switch (k.call) {
        case 0: hr = device->CreateVertexShader(p, n, reinterpret_cast<ID3D10VertexShader**>(&made)); break;
        case 1: hr = device->CreateGeometryShader(p, n, reinterpret_cast<ID3D10GeometryShader**>(&made)); break;
        case 2: hr = device->CreatePixelShader(p, n, reinterpret_cast<ID3D10PixelShader**>(&made)); break;
        default:
            // Stream output takes vertex shader code as well as geometry shader code, so pixel
            // code is the kind to test here.
            hr = device->CreateGeometryShaderWithStreamOutput(p, n, so, 1, 16,
                                                              reinterpret_cast<ID3D10GeometryShader**>(&made));
        }
        EXPECT_EQ(hr, E_INVALIDARG);
        EXPECT_EQ(made, nullptr);
        // The last message is added to the failure text, with a guard because back() on an empty
        // list is undefined.
        EXPECT_TRUE(LastMessageHas(k.message)) << (Messages().empty() ? "" : Messages().back());
    }
}

// Byte code carries the GL translation of its SPIR-V; a shader made from it
// takes that translation, and byte code without one is translated as before.
TEST_F(D3D10ShaderDeviceTest, ShadersTakeTheTranslationTheByteCodeCarries) {
    // The pixel shader is used because it has texture units, uniform blocks and output names to
    // compare.
    const std::vector<uint8_t> code = MustCompile(kPixelShader, "ps_4_0");
    VeShaderContainer::Shader shader;
    ASSERT_TRUE(VeShaderContainer::Read(code.data(), code.size(), shader));
    VeShaderInternal::GlslShader fresh;
    std::string error;
    // Translates the SPIR-V held in the container a second time, which gives a reference
    // independent of the stored translation.
    ASSERT_TRUE(VeShaderInternal::TranslateToGlsl(shader, fresh, error)) << error;
    // A reference into shader, so shader itself is left unchanged below and the variants are made
    // from copies.
    const VeShaderContainer::Glsl& kept = shader.glsl;
    EXPECT_EQ(kept.source, fresh.source);
    // The sizes are compared first, and the test ends on a mismatch, because the loop indexes both
    // lists together.
    ASSERT_EQ(kept.textureUnits.size(), fresh.textureUnits.size());
    for (size_t i = 0; i < kept.textureUnits.size(); ++i) {
        EXPECT_EQ(kept.textureUnits[i].unit, fresh.textureUnits[i].unit);
        EXPECT_EQ(kept.textureUnits[i].textureSlot, fresh.textureUnits[i].textureSlot);
        EXPECT_EQ(kept.textureUnits[i].samplerSlot, fresh.textureUnits[i].samplerSlot);
        EXPECT_EQ(kept.textureUnits[i].comparison, fresh.textureUnits[i].comparison);
    }
    ASSERT_EQ(kept.uniformBlocks.size(), fresh.uniformBlocks.size());
    for (size_t i = 0; i < kept.uniformBlocks.size(); ++i) {
        EXPECT_EQ(kept.uniformBlocks[i].binding, fresh.uniformBlocks[i].binding);
        EXPECT_EQ(kept.uniformBlocks[i].size, fresh.uniformBlocks[i].size);
    }
    EXPECT_EQ(kept.outputNames, fresh.outputNames);
    EXPECT_EQ(kept.inputLocations, fresh.inputLocations);

    // A marked translation shows which one the shader took.
    VeShaderContainer::Shader marked = shader;
    // The mark goes after the first line because GLSL wants its version line before other code. As
    // a comment it changes nothing the program does, and a fresh translation would not contain it.
    const size_t lineEnd = marked.glsl.source.find('\n');
    ASSERT_NE(lineEnd, std::string::npos);
    marked.glsl.source.insert(lineEnd + 1, "// kept with the byte code\n");
    // Writing the changed structure gives a well-formed container again, so the mark does not make
    // it look damaged.
    std::vector<uint8_t> bytes = VeShaderContainer::Write(marked);
    ComPtr<ID3D10PixelShader> ps;
    ASSERT_EQ(S_OK, device->CreatePixelShader(bytes.data(), bytes.size(), ps.out()));
    EXPECT_NE(static_cast<VePixelShader*>(ps.p)->program.glsl.source.find("// kept with the byte code"),
              std::string::npos);
    // The unit table has to come along with the source, since the device uses it for binding.
    EXPECT_EQ(static_cast<VePixelShader*>(ps.p)->program.glsl.textureUnits.size(), fresh.textureUnits.size());

    VeShaderContainer::Shader bare = shader;
    // A default translation is empty, and that is how a container says that it carries none.
    bare.glsl = VeShaderContainer::Glsl();
    bytes = VeShaderContainer::Write(bare);
    ASSERT_EQ(S_OK, device->CreatePixelShader(bytes.data(), bytes.size(), ps.out()));
    // With nothing stored the device has to translate by itself, and the result must match the
    // reference text exactly.
    EXPECT_EQ(static_cast<VePixelShader*>(ps.p)->program.glsl.source, fresh.source);
}

// The device binds by the translation's numbers without looking again, so
// numbers outside the stage's ranges or names that do not match the
// signatures make the byte code damaged.
TEST_F(D3D10ShaderDeviceTest, ByteCodeWithAWrongTranslationIsRefused) {
    // Both stages are needed because input locations are spoiled in the vertex shader and the
    // other entries in the pixel shader.
    const std::vector<uint8_t> vsCode = MustCompile(kVertexShader, "vs_4_0");
    const std::vector<uint8_t> psCode = MustCompile(kPixelShader, "ps_4_0");
    using Glsl = VeShaderContainer::Glsl;
    // Each function changes one number or name in an otherwise good translation. The largest
    // accepted slots are 127 for textures and 15 for samplers, so 128 and 16 are the nearest wrong
    // values. Adding 4 to a block size that is a multiple of 16 leaves one that is not, and adding
    // 1 to a binding makes it disagree with the slot of its buffer.
    struct Case {
        const char* what;
        bool vertex;
        std::function<void(Glsl&)> damage;
    } cases[] = {
        {"unit of another stage", false, [](Glsl& g) { g.textureUnits[0].unit = 0; }},
        {"texture slot past 127", false, [](Glsl& g) { g.textureUnits[0].textureSlot = 128; }},
        {"sampler slot past 15", false, [](Glsl& g) { g.textureUnits[0].samplerSlot = 16; }},
        {"block binding of another slot", false, [](Glsl& g) { g.uniformBlocks[0].binding += 1; }},
        {"block of an odd size", false, [](Glsl& g) { g.uniformBlocks[0].size += 4; }},
        {"an output too many", false, [](Glsl& g) { g.outputNames.push_back("vo_EXTRA0"); }},
        {"input location moved", true, [](Glsl& g) { g.inputLocations[0] += 1; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::vector<uint8_t>& code = k.vertex ? vsCode : psCode;
        VeShaderContainer::Shader shader;
        ASSERT_TRUE(VeShaderContainer::Read(code.data(), code.size(), shader));
        // The damage functions index element 0 of the lists, so there has to be a translation
        // before one is applied.
        ASSERT_FALSE(shader.glsl.source.empty());
        k.damage(shader.glsl);
        // The damaged structure is written as a new container, so the refusal has to come from
        // checking the translation and not from a stale checksum.
        const std::vector<uint8_t> bytes = VeShaderContainer::Write(shader);
        std::string error;
        VeShaderContainer::Shader read;
        // Reading is tested apart from the device, because its error text is more exact than the
        // message the device reports.
        EXPECT_FALSE(VeShaderContainer::Read(bytes.data(), bytes.size(), read, &error));
        EXPECT_NE(error.find("damaged shader container"), std::string::npos) << error;
        ComPtr<ID3D10VertexShader> vs;
        ComPtr<ID3D10PixelShader> ps;
        // Both creation calls sit behind the one flag, so the bytes go to the stage they were
        // compiled for and cannot be refused for their kind.
        const HRESULT hr = k.vertex ? device->CreateVertexShader(bytes.data(), bytes.size(), vs.out())
                                    : device->CreatePixelShader(bytes.data(), bytes.size(), ps.out());
        EXPECT_EQ(hr, E_INVALIDARG);
        EXPECT_TRUE(LastMessageHas("not shader byte code")) << (Messages().empty() ? "" : Messages().back());
    }
}

// Byte code whose SPIR-V was altered and sealed again passes reflection (which
// reads only the tables) and is refused by the validator at creation. (Byte
// code that carries its translation is not parsed as SPIR-V at creation; these
// carry none.)
TEST_F(D3D10ShaderDeviceTest, AlteredSpirvIsRefusedBeforeItIsParsed) {
    // The test edits SPIR-V words directly. A module starts with five header words, and each
    // instruction after that begins with a word that has its length in the upper half and its
    // opcode in the lower half.
    const std::vector<uint8_t> good = MustCompile(kVertexShader, "vs_4_0");
    VeShaderContainer::Shader shader;
    ASSERT_TRUE(VeShaderContainer::Read(good.data(), good.size(), shader));
    // The first instruction of an opcode, as a word index into the module.
    auto find = [](const std::vector<uint32_t>& w, uint32_t op) {
        // Steps from instruction to instruction by the stored length. The lower limit of 1 keeps a
        // length of zero from looping for ever.
        for (size_t i = 5; i < w.size(); i += std::max<uint32_t>(w[i] >> 16, 1))
            if ((w[i] & 0xFFFF) == op) return i;
        // Index 0 means that nothing was found. It lies in the module header, so a damage function
        // would then write near the header and not into the instruction it wants.
        return size_t(0);
    };
    // The constant that gives the first array type its length.
    auto arrayLength = [&](std::vector<uint32_t>& w) -> uint32_t& {
        // The array type holds the id of its length and not the number itself. The id is the
        // fourth word of the instruction, and the loop then looks for the constant that defines
        // it, whose value is the word after its own id.
        const uint32_t id = w[find(w, 28) + 3];
        for (size_t i = 5; i < w.size(); i += std::max<uint32_t>(w[i] >> 16, 1))
            if ((w[i] & 0xFFFF) == 43 && w[i + 2] == id) return w[i + 3];
        // The function returns a reference, so it needs some word to refer to when the constant is
        // not found.
        return w[0];
    };
    // Cases that give no message expect the general one from the initializer. The array length
    // 0x10000000 is 268435456 elements, far above the limit of 65536, and has its own message. The
    // pointer case copies the instruction's own id over the type it points to. The unknown opcode
    // keeps the upper half of its word, so the instructions after it are still found at the right
    // places.
    struct Case {
        const char* what;
        std::function<void(std::vector<uint32_t>&)> damage;
        const char* message = "invalid SPIR-V";
    } cases[] = {
        {"id bound below the ids used", [](std::vector<uint32_t>& w) { w[3] = 2; }},
        {"array the driver would have to hold whole", [&](std::vector<uint32_t>& w) { arrayLength(w) = 0x10000000; },
         "more than 65536 elements"},
        {"vector of no components", [&](std::vector<uint32_t>& w) { w[find(w, 23) + 3] = 0; }},
        {"pointer to itself", [&](std::vector<uint32_t>& w) { size_t i = find(w, 32); w[i + 3] = w[i + 1]; }},
        {"load of a result type that is no type", [&](std::vector<uint32_t>& w) { w[find(w, 61) + 1] = w[find(w, 61) + 3]; }},
        {"member name beyond its structure", [&](std::vector<uint32_t>& w) { w[find(w, 6) + 2] = 0x10000000; }},
        {"member decoration beyond its structure", [&](std::vector<uint32_t>& w) { w[find(w, 72) + 2] = 0x10000000; }},
        {"unknown opcode", [&](std::vector<uint32_t>& w) { w[find(w, 61)] = (w[find(w, 61)] & 0xFFFF0000u) | 0x7FFF; }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        VeShaderContainer::Shader bad = shader;
        // With the stored translation gone, creation has to go through the SPIR-V. If it were
        // kept, the altered words would not be parsed and the shader would be made.
        bad.glsl = VeShaderContainer::Glsl();
        k.damage(bad.spirv);
        const std::vector<uint8_t> code = VeShaderContainer::Write(bad);
        auto reflection = VeShaderTest::Reflect(code);
        // Reflection has to succeed, which proves that the container itself is intact and that the
        // refusal below is about the SPIR-V.
        EXPECT_TRUE(reflection);
        ComPtr<ID3D10VertexShader> vs;
        EXPECT_EQ(E_INVALIDARG, device->CreateVertexShader(code.data(), code.size(), vs.out()));
        EXPECT_EQ(nullptr, vs.p);
        EXPECT_TRUE(LastMessageHas(k.message)) << (Messages().empty() ? "" : Messages().back());
    }
}

// Semantics are matched without regard to case, and an element that the shader does not read is
// dropped. The first part checks the attributes of a good layout, the second breaks one element at
// a time, and the last deals with integer inputs.
TEST_F(D3D10ShaderDeviceTest, InputLayoutsAreCheckedAgainstTheVertexShaderInputs) {
    const std::vector<uint8_t> vsCode = MustCompile(kVertexShader, "vs_4_0");
    const UINT append = D3D10_APPEND_ALIGNED_ELEMENT;
    // With appended offsets the position takes bytes 0 to 11, tangent 12 to 15 and texcoord starts
    // at 16. The colour comes from a second slot that starts again at 0 and advances once per two
    // instances.
    const D3D10_INPUT_ELEMENT_DESC good[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0},
        {"tangent", 0, DXGI_FORMAT_R8G8B8A8_SNORM, 0, append, D3D10_INPUT_PER_VERTEX_DATA, 0},   // not read
        {"texcoord", 0, DXGI_FORMAT_R16G16_FLOAT, 0, append, D3D10_INPUT_PER_VERTEX_DATA, 0},
        {"Color", 0, DXGI_FORMAT_B8G8R8A8_UNORM, 1, 0, D3D10_INPUT_PER_INSTANCE_DATA, 2},
    };
    ComPtr<ID3D10InputLayout> layout;
    ASSERT_EQ(S_OK, device->CreateInputLayout(good, 4, vsCode.data(), vsCode.size(), layout.out()));
    // Refers into the layout object, so it is read before the same pointer receives another layout
    // further down.
    const std::vector<VeVertexAttribute>& a = static_cast<VeInputLayout*>(layout.p)->attributes;
    // Four elements give three attributes, since nothing in the shader reads tangent. Its 4 bytes
    // still count towards the offset of the element after it.
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].location, 0u);
    EXPECT_EQ(a[0].offset, 0u);
    EXPECT_EQ(a[0].size, 3);
    EXPECT_EQ(a[1].location, 1u);
    EXPECT_EQ(a[1].offset, 16u);   // after the 12 position bytes and the 4 tangent bytes
    EXPECT_EQ(a[1].type, GLenum(GL_HALF_FLOAT));
    EXPECT_EQ(a[2].location, 2u);
    EXPECT_EQ(a[2].slot, 1u);
    // For blue-first formats GL takes the constant GL_BGRA in place of the number of components.
    // Such attributes also have to be normalized.
    EXPECT_EQ(a[2].size, GL_BGRA);
    EXPECT_TRUE(a[2].normalized);
    EXPECT_EQ(a[2].divisor, 2u);

    // A case replaces at most one element of the good list and may shorten it. The missing
    // semantic case changes nothing and passes a count of 3, which leaves out Color. The repeated
    // semantic is written in lower case, so it also shows that duplicates are found without regard
    // to case.
    struct Case {
        const char* what;
        int element;            // the element of 'good' changed (-1: none)
        D3D10_INPUT_ELEMENT_DESC change;
        UINT count;
        const char* message;
    } cases[] = {
        {"missing semantic", -1, {}, 3, "the vertex shader reads Color0, which no element provides"},
        {"half3 has no format", 2, {"TEXCOORD", 0, DXGI_FORMAT_UNKNOWN, 0, append, D3D10_INPUT_PER_VERTEX_DATA, 0}, 4,
         "which vertex input cannot read"},
        {"block-compressed format", 2, {"TEXCOORD", 0, DXGI_FORMAT_BC1_UNORM, 0, append, D3D10_INPUT_PER_VERTEX_DATA, 0},
         4, "which vertex input cannot read"},
        {"repeated semantic", 1, {"position", 0, DXGI_FORMAT_R32_FLOAT, 0, append, D3D10_INPUT_PER_VERTEX_DATA, 0}, 4,
         "repeats the semantic of element 0"},
        {"slot out of range", 3, {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 16, 0, D3D10_INPUT_PER_VERTEX_DATA, 0}, 4,
         "input slot above 15"},
        {"per-vertex step rate", 3, {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 1, 0, D3D10_INPUT_PER_VERTEX_DATA, 1}, 4,
         "instance step rate"},
        {"null semantic", 1, {nullptr, 0, DXGI_FORMAT_R32_FLOAT, 0, append, D3D10_INPUT_PER_VERTEX_DATA, 0}, 4,
         "no semantic name"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        D3D10_INPUT_ELEMENT_DESC elements[4];
        // The good elements are copied back for each case, so a fault in one does not reach the
        // next.
        memcpy(elements, good, sizeof good);
        if (k.element >= 0) elements[k.element] = k.change;
        // Non-null at first, so that the check below sees the call clear it.
        ID3D10InputLayout* made = reinterpret_cast<ID3D10InputLayout*>(1);
        EXPECT_EQ(E_INVALIDARG, device->CreateInputLayout(elements, k.count, vsCode.data(), vsCode.size(), &made));
        EXPECT_EQ(made, nullptr);
        EXPECT_TRUE(LastMessageHas(k.message)) << (Messages().empty() ? "" : Messages().back());
    }

    // An integer input cannot be fed from a format GL reads only as floats.
    const std::vector<uint8_t> intCode =
        MustCompile("float4 main(uint4 bones : BlendIndices) : SV_Position { return bones; }", "vs_4_0");
    // The semantic and the integer type suit the shader, and the format alone is wrong.
    D3D10_INPUT_ELEMENT_DESC bones = {"BLENDINDICES", 0, DXGI_FORMAT_R10G10B10A2_UINT, 0, 0, D3D10_INPUT_PER_VERTEX_DATA, 0};
    EXPECT_EQ(E_INVALIDARG, device->CreateInputLayout(&bones, 1, intCode.data(), intCode.size(), layout.out()));
    // Changing the format and nothing else turns the refusal into success, which shows that the
    // format was the reason for it.
    bones.Format = DXGI_FORMAT_R8G8B8A8_UINT;
    ASSERT_EQ(S_OK, device->CreateInputLayout(&bones, 1, intCode.data(), intCode.size(), layout.out()));
    EXPECT_TRUE(static_cast<VeInputLayout*>(layout.p)->attributes[0].integer);
}

// Compares the list of names given to GL with the Direct3D declaration. Strides are in bytes per
// slot and components are floats of 4 bytes; a stride of 0 asks for the size that the entries add
// up to.
TEST_F(D3D10ShaderDeviceTest, StreamOutputDeclarationsBecomeTransformFeedbackVaryings) {
    const std::vector<uint8_t> gsCode = MustCompile(kGeometryShader, "gs_4_0");
    const std::vector<uint8_t> vsCode = MustCompile(kVertexShader, "vs_4_0");
    typedef std::vector<std::string> Names;
    // Velocity takes 12 bytes, so a stride of 20 needs a skip of two components. In the third case
    // TexCoord.y is a part of an output and the second Life is a repeat, so both go through extra
    // outputs numbered by entry, 0 and 3; 1 + 2 + 1 + 1 floats make 20 bytes. With several slots
    // the names are put in slot order, and two buffer changes step over the empty slot 1.
    struct Case {
        const char* what;
        const std::vector<uint8_t>* code;
        std::vector<D3D10_SO_DECLARATION_ENTRY> entries;
        UINT stride;
        HRESULT hr;
        Names varyings;                 // when it succeeds
        std::vector<UINT> strides;      // per slot
    } cases[] = {
        {"whole outputs", &gsCode,
         {{"SV_Position", 0, 0, 4, 0}, {"Velocity", 0, 0, 3, 0}, {"Life", 0, 0, 1, 0}, {"TexCoord", 0, 0, 2, 0}}, 40, S_OK,
         {"gl_Position", "vo_VELOCITY0", "vo_LIFE0", "vo_TEXCOORD0"}, {40, 0, 0, 0}},
        {"padded stride and semantics in another case", &gsCode, {{"velocity", 0, 0, 3, 0}}, 20, S_OK,
         {"vo_VELOCITY0", "gl_SkipComponents2"}, {20, 0, 0, 0}},
        {"part of an output, a gap and an output twice", &gsCode,
         {{"TexCoord", 0, 1, 1, 0}, {nullptr, 0, 0, 2, 0}, {"Life", 0, 0, 1, 0}, {"Life", 0, 0, 1, 0}}, 0, S_OK,
         {"so_capture0", "gl_SkipComponents2", "vo_LIFE0", "so_capture3"}, {20, 0, 0, 0}},
        {"several slots", &gsCode, {{"Velocity", 0, 0, 3, 2}, {"SV_Position", 0, 0, 4, 0}}, 0, S_OK,
         {"gl_Position", "gl_NextBuffer", "gl_NextBuffer", "vo_VELOCITY0"}, {16, 0, 12, 0}},
        {"vertex shader code", &vsCode, {{"SV_Position", 0, 0, 4, 0}, {"TexCoord", 0, 0, 2, 0}}, 0, S_OK,
         {"gl_Position", "vo_TEXCOORD0"}, {24, 0, 0, 0}},
        {"unknown semantic", &gsCode, {{"Speed", 0, 0, 1, 0}}, 0, E_INVALIDARG, {}, {}},
        {"too many components", &gsCode, {{"Life", 0, 0, 2, 0}}, 0, E_INVALIDARG, {}, {}},
        {"slot out of range", &gsCode, {{"Life", 0, 0, 1, 4}}, 0, E_INVALIDARG, {}, {}},
        {"stride too small", &gsCode, {{"SV_Position", 0, 0, 4, 0}}, 12, E_INVALIDARG, {}, {}},
        {"no entries", &gsCode, {}, 0, E_INVALIDARG, {}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ComPtr<ID3D10GeometryShader> gs;
        const HRESULT hr = device->CreateGeometryShaderWithStreamOutput(
            k.code->data(), k.code->size(), k.entries.empty() ? nullptr : k.entries.data(), UINT(k.entries.size()),
            k.stride, gs.out());
        // Stops the test on a wrong result, because the code below would otherwise look into an
        // object that was not made.
        ASSERT_EQ(hr, k.hr) << (Messages().empty() ? "" : Messages().back());
        if (FAILED(hr)) {
            EXPECT_TRUE(LastMessageHas("CreateGeometryShaderWithStreamOutput"));
            // A refused declaration leaves no shader to inspect.
            continue;
        }
        VeGeometryShader* g = static_cast<VeGeometryShader*>(gs.p);
        EXPECT_TRUE(g->streamOutput);
        // Each case points at one of the two vectors, so comparing addresses tells which kind of
        // code was used.
        EXPECT_EQ(g->fromVertexShader, k.code == &vsCode);
        EXPECT_EQ(g->varyings, k.varyings);
        // The strides are a plain array of four, one for each stream-output slot, and are copied
        // into a vector to compare them at once.
        EXPECT_EQ(std::vector<UINT>(g->slotStrides, g->slotStrides + 4), k.strides);
        EXPECT_NE(g->program.program, 0u);
    }
}

// Runs programs over one point with the constant buffer bound and captures
// what the last vertex-processing stage outputs.
std::vector<float> Capture(VeD3D10DeviceImpl* device, const std::vector<GLuint>& programs, GLenum primitive,
                           const std::vector<uint8_t>& constants, VeShaderContainer::Stage constantsStage, size_t floats) {
    device->Bind();
    GLuint pipeline = 0, vao = 0, ubo = 0, tfb = 0, query = 0, fbo = 0;
    // Nothing is rasterized, but drawing needs a complete framebuffer.
    glCreateFramebuffers(1, &fbo);
    // A framebuffer without attachments is complete only if it is given a default width and height
    // above zero.
    glNamedFramebufferParameteri(fbo, GL_FRAMEBUFFER_DEFAULT_WIDTH, 1);
    glNamedFramebufferParameteri(fbo, GL_FRAMEBUFFER_DEFAULT_HEIGHT, 1);
    glCreateProgramPipelines(1, &pipeline);
    // The position in the list decides the stage: the first program is the vertex shader and the
    // second, if there is one, the geometry shader. More than two would run past this array.
    const GLbitfield bits[] = {GL_VERTEX_SHADER_BIT, GL_GEOMETRY_SHADER_BIT};
    for (size_t i = 0; i < programs.size(); ++i) glUseProgramStages(pipeline, bits[i], programs[i]);
    // The shaders take no vertex attributes, but the core profile refuses to draw without a vertex
    // array bound.
    glCreateVertexArrays(1, &vao);
    glCreateBuffers(1, &ubo);
    glNamedBufferData(ubo, GLsizeiptr(constants.size()), constants.data(), GL_STATIC_DRAW);
    glCreateBuffers(1, &tfb);
    // The buffer starts filled with -999, so a float that the shaders did not write stands out in
    // a comparison.
    std::vector<float> out(floats, -999.0f);
    glNamedBufferData(tfb, GLsizeiptr(out.size() * 4), out.data(), GL_STATIC_READ);
    glCreateQueries(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, 1, &query);

    GLint previousFramebuffer = 0;
    // The binding in use is remembered and put back at the end, so that this function does not
    // redirect later drawing on the device.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    // A program set by glUseProgram takes precedence over a bound pipeline, so it has to be
    // cleared for the pipeline to take effect.
    glUseProgram(0);
    glBindProgramPipeline(pipeline);
    glBindVertexArray(vao);
    // Each stage has its own range of block bindings, so the caller names the stage that reads the
    // constants. The buffer is bound as slot 0 of that stage.
    glBindBufferBase(GL_UNIFORM_BUFFER, VeShaderInternal::UniformBlockBinding(constantsStage, 0), ubo);
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, tfb);
    glEnable(GL_RASTERIZER_DISCARD);
    glBeginQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, query);
    // The primitive has to agree with what the last stage puts out: points for a vertex shader
    // drawn as points, triangles for a geometry shader that emits a triangle strip.
    glBeginTransformFeedback(primitive);
    // A single point with no attributes, so SV_VertexID is 0 and the shaders run on known input.
    glDrawArrays(GL_POINTS, 0, 1);
    glEndTransformFeedback();
    glEndQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN);
    glDisable(GL_RASTERIZER_DISCARD);
    GLuint primitives = 0;
    // Asking for the result waits until the draw has finished.
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &primitives);
    glGetNamedBufferSubData(tfb, 0, GLsizeiptr(out.size() * 4), out.data());
    // One point must give one captured primitive. This is an EXPECT because the function returns a
    // value, and the cleanup below still has to run.
    EXPECT_EQ(primitives, 1u);

    // The bindings are cleared before the objects are deleted, so the device is not left pointing
    // at them.
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, 0);
    glBindBufferBase(GL_UNIFORM_BUFFER, VeShaderInternal::UniformBlockBinding(constantsStage, 0), 0);
    glBindVertexArray(0);
    glBindProgramPipeline(0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previousFramebuffer));
    glDeleteFramebuffers(1, &fbo);
    glDeleteQueries(1, &query);
    glDeleteBuffers(1, &tfb);
    glDeleteBuffers(1, &ubo);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgramPipelines(1, &pipeline);
    return out;
}

// Writes a value at a variable's reflected offset, as the effect system does.
void Put(std::vector<uint8_t>& bytes, ID3D10ShaderReflectionConstantBuffer* cb, const char* name, UINT at,
         const void* value, size_t size) {
    // The parameter at is a byte offset inside the variable, for example k * 16 for element k of a
    // float array.
    D3D10_SHADER_VARIABLE_DESC d;
    ASSERT_EQ(S_OK, cb->GetVariableByName(name)->GetDesc(&d)) << name;
    // Keeps the copy inside the buffer. A failed check leaves this function without writing, but
    // the calling test goes on.
    ASSERT_LE(d.StartOffset + at + size, bytes.size()) << name;
    memcpy(bytes.data() + d.StartOffset + at, value, size);
}
// Writes exactly the bytes of the argument's type, so the caller has to pass the type the shader
// stores: 1.5f and not 1.5, and a 32-bit integer for an HLSL bool.
template <class T> void Put(std::vector<uint8_t>& bytes, ID3D10ShaderReflectionConstantBuffer* cb, const char* name,
                            UINT at, T value) {
    Put(bytes, cb, name, at, &value, sizeof value);
}

// Fills a buffer through reflected offsets, runs the shader on it and compares the values it read.
// This ties together the offsets that reflection reports and the layout that the translated GLSL
// uses; if either moved alone, the numbers would come out wrong. The variables run from f at 0 to
// tail at 204, which makes 208 bytes.
TEST_F(D3D10ShaderDeviceTest, ConstantBufferBytesReachTheShaderAsHlslPacksThem) {
    const char* src = R"(
cbuffer Packing {
  float    f;
  float2   f2;        // in the first register after f
  float3   f3;        // the next register
  int      i;         // after f3, in the same register
  bool     b;
  float4x4 m;
  row_major float3x4 r;
  float    fa[3];     // one register per element
  uint2    u2;
  float    tail;
};
struct VSOut { float4 pos : SV_Position; float4 a : A; float4 b : B; float4 c : C; float4 d : D; float4 e : E; };
VSOut main(uint id : SV_VertexID)
{
  VSOut o;
  o.pos = float4(0, 0, 0, 1);
  o.a = float4(f, f2, f3.x);
  o.b = float4(f3.yz, i, b ? 1 : 0);
  o.c = float4(m[1][2], m[3][0], r[2][3], r[0][1]);
  o.d = float4(fa[id + 1], fa[0] + fa[2], u2.y, tail);
  o.e = mul(m, float4(1, 0, 0, 0));
  return o;
}
)";
    const std::vector<uint8_t> code = MustCompile(src, "vs_4_0");
    auto reflection = VeShaderTest::Reflect(code);
    ASSERT_TRUE(reflection);
    ID3D10ShaderReflectionConstantBuffer* cb = reflection->GetConstantBufferByIndex(0);
    D3D10_SHADER_BUFFER_DESC bd;
    ASSERT_EQ(S_OK, cb->GetDesc(&bd));
    // The buffer has the full reflected size and starts as zeros, so a read from padding gives 0
    // and not one of the values set below.
    std::vector<uint8_t> bytes(bd.Size, 0);
    Put(bytes, cb, "f", 0, 1.5f);
    const float f2[2] = {2.5f, 3.5f}, f3[3] = {4, 5, 6};
    Put(bytes, cb, "f2", 0, f2, sizeof f2);
    Put(bytes, cb, "f3", 0, f3, sizeof f3);
    // A negative value shows that the integer is read as signed.
    Put(bytes, cb, "i", 0, int32_t(-7));
    Put(bytes, cb, "b", 0, uint32_t(1));
    for (UINT row = 0; row < 4; ++row)
        for (UINT col = 0; col < 4; ++col) {
            // The value encodes its place, so a transposed read is visible: m[1][2] is 12 and lies
            // at 2 x 16 + 4 = 36, while m[2][1] would be 21.
            Put(bytes, cb, "m", col * 16 + row * 4, float(10 * row + col));       // a register per column
            // The row-major matrix swaps the roles of row and column and has three rows. Adding
            // 100 keeps its values apart from those of m: r[2][3] is 123, at 2 x 16 + 12 = 44.
            if (row < 3) Put(bytes, cb, "r", row * 16 + col * 4, float(10 * row + col + 100));   // per row
        }
    // Array elements lie 16 bytes apart although each is a single float. They hold 11, 12 and 13.
    for (UINT k = 0; k < 3; ++k) Put(bytes, cb, "fa", k * 16, float(11 + k));
    const uint32_t u2[2] = {14, 15};
    Put(bytes, cb, "u2", 0, u2, sizeof u2);
    Put(bytes, cb, "tail", 0, 16.0f);

    // Five whole outputs and a part of one, captured from the vertex shader itself.
    const D3D10_SO_DECLARATION_ENTRY so[] = {{"A", 0, 0, 4, 0}, {"B", 0, 0, 4, 0}, {"C", 0, 0, 4, 0},
                                             {"D", 0, 0, 4, 0}, {"E", 0, 0, 4, 0}, {"B", 0, 2, 2, 0}};
    ComPtr<ID3D10GeometryShader> gs;
    // The vertex shader's own byte code is given here, so no geometry shader is involved. A stride
    // of 0 takes the size of the six entries.
    ASSERT_EQ(S_OK, device->CreateGeometryShaderWithStreamOutput(code.data(), code.size(), so, 6, 0, gs.out()));
    // The one program sits in the vertex stage. Five outputs of four floats and one part of two
    // make the 22 floats asked for.
    const std::vector<float> out = Capture(Impl(), {static_cast<VeGeometryShader*>(gs.p)->program.program}, GL_POINTS,
                                           bytes, VeShaderContainer::STAGE_VERTEX, 22);
    // The vertex id is 0, so fa[id + 1] is 12, and fa[0] + fa[2] is 11 + 13 = 24. These values are
    // small enough to be exact in a float, so the comparison needs no tolerance.
    const std::vector<float> expected = {
        1.5f, 2.5f, 3.5f, 4,            // f, f2, f3.x
        5, 6, -7, 1,                    // f3.yz, i, b
        12, 30, 123, 101,               // m[1][2], m[3][0], r[2][3], r[0][1]
        12, 24, 15, 16,                 // fa[1], fa[0] + fa[2], u2.y, tail
        0, 10, 20, 30,                  // the first column of m
        -7, 1,                          // B.zw again
    };
    EXPECT_EQ(out, expected);
}

// Runs a vertex and a geometry shader together and captures a selection of the outputs. The vertex
// shader writes constants, so the expected numbers follow from dt and the vertex counter in
// kGeometryShader alone.
TEST_F(D3D10ShaderDeviceTest, GeometryShaderStreamsOutWhatItEmits) {
    const char* vs = R"(
struct VSOut { float4 pos : SV_Position; float3 vel : Velocity; float life : Life0; };
VSOut main(uint id : SV_VertexID) { VSOut o; o.pos = float4(1, 2, 3, 4); o.vel = float3(5, 6, 7); o.life = 8; return o; }
)";
    const std::vector<uint8_t> vsCode = MustCompile(vs, "vs_4_0");
    const std::vector<uint8_t> gsCode = MustCompile(kGeometryShader, "gs_4_0");
    ComPtr<ID3D10VertexShader> vertex;
    ASSERT_EQ(S_OK, device->CreateVertexShader(vsCode.data(), vsCode.size(), vertex.out()));
    // Velocity and life whole, then the second texture coordinate alone.
    const D3D10_SO_DECLARATION_ENTRY so[] = {{"Velocity", 0, 0, 3, 0}, {"Life", 0, 0, 1, 0}, {"TexCoord", 0, 1, 1, 0}};
    ComPtr<ID3D10GeometryShader> gs;
    // Velocity, life and one texture coordinate are 3 + 1 + 1 floats, which is the stride of 20
    // bytes.
    ASSERT_EQ(S_OK, device->CreateGeometryShaderWithStreamOutput(gsCode.data(), gsCode.size(), so, 3, 20, gs.out()));

    const float dt = 0.5f;
    // One register of 16 bytes, with dt as its first four; a block is a whole number of registers
    // even when it holds one float.
    std::vector<uint8_t> constants(16, 0);
    memcpy(constants.data(), &dt, 4);
    // The vertex program has to come first, because Capture assigns stages by position. Three
    // vertices of five floats give 15.
    const std::vector<float> out = Capture(Impl(),
                                           {static_cast<VeVertexShader*>(vertex.p)->program.program,
                                            static_cast<VeGeometryShader*>(gs.p)->program.program},
                                           GL_TRIANGLES, constants, VeShaderContainer::STAGE_GEOMETRY, 15);
    std::vector<float> expected;
    for (int k = 0; k < 3; ++k) {
        // The velocity (5, 6, 7) times 0.5 is (2.5, 3, 3.5), life stays 8, and the y of the
        // texture coordinate is 10 + k.
        const float vertexOut[5] = {2.5f, 3, 3.5f, 8, float(10 + k)};
        expected.insert(expected.end(), vertexOut, vertexOut + 5);
    }
    EXPECT_EQ(out, expected);
}

// The device's clip control gives Direct3D's window: row 0 of a render target
// is the top of the view, where SV_Position.y is 0.5 and v is 0.
TEST_F(D3D10ShaderDeviceTest, PixelShaderSeesDirect3DWindowCoordinates) {
    // The three vertices are (-1, 1), (3, 1) and (-1, -3), one triangle that covers the whole
    // view. The texture coordinates become (0, 0), (2, 0) and (0, 2), so inside the view they run
    // from 0 to 1, starting at the top left.
    const char* vs = R"(
struct VSOut { float4 pos : SV_Position; float2 uv : TexCoord0; };
VSOut main(uint id : SV_VertexID)
{
  VSOut o;
  float2 p = float2(id == 1 ? 3 : -1, id == 2 ? -3 : 1);
  o.pos = float4(p, 0, 1);
  o.uv = float2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
  return o;
}
)";
    // Writes what it sees into the colour: the window y, the interpolated v, and the green of the
    // texture at that place. The readback can then check all three for one pixel.
    const char* ps = R"(
Texture2D tRows;
SamplerState sPoint;
float4 main(float4 pos : SV_Position, float2 uv : TexCoord0) : SV_Target
{
  return float4(pos.y, uv.y, tRows.Sample(sPoint, uv).g, 1);
}
)";
    const std::vector<uint8_t> vsCode = MustCompile(vs, "vs_4_0");
    const std::vector<uint8_t> psCode = MustCompile(ps, "ps_4_0");
    ComPtr<ID3D10VertexShader> vertex;
    ComPtr<ID3D10PixelShader> pixel;
    ASSERT_EQ(S_OK, device->CreateVertexShader(vsCode.data(), vsCode.size(), vertex.out()));
    ASSERT_EQ(S_OK, device->CreatePixelShader(psCode.data(), psCode.size(), pixel.out()));
    const VeShaderProgram& pp = static_cast<VePixelShader*>(pixel.p)->program;
    // One texture read with one sampler must give one unit, which is the one the source texture is
    // bound to below.
    ASSERT_EQ(pp.glsl.textureUnits.size(), 1u);

    Impl()->Bind();
    GLuint target = 0, source = 0, fbo = 0, pipeline = 0, vao = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &target);
    // One pixel wide and two high, so each row is a single pixel. The float format stores 1.5 and
    // 0.75 unchanged.
    glTextureStorage2D(target, 1, GL_RGBA32F, 1, 2);
    glCreateTextures(GL_TEXTURE_2D, 1, &source);
    glTextureStorage2D(source, 1, GL_RGBA8, 1, 2);
    const uint8_t rows[8] = {255, 0, 0, 255, 0, 255, 0, 255};   // memory row 0 red, row 1 green
    glTextureSubImage2D(source, 0, 0, 0, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE, rows);
    // With nearest filtering the two rows do not blend, so green is either 0 or 1.
    glTextureParameteri(source, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(source, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glCreateFramebuffers(1, &fbo);
    glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, target, 0);
    glCreateProgramPipelines(1, &pipeline);
    glUseProgramStages(pipeline, GL_VERTEX_SHADER_BIT, static_cast<VeVertexShader*>(vertex.p)->program.program);
    glUseProgramStages(pipeline, GL_FRAGMENT_SHADER_BIT, pp.program);
    glCreateVertexArrays(1, &vao);

    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousFramebuffer);
    // The scissor test is switched off, so that a rectangle left by the device cannot cut off one
    // of the two rows, and is restored afterwards.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    // The viewport matches the target, which puts the pixel centres at y 0.5 and 1.5.
    glViewport(0, 0, 1, 2);
    glUseProgram(0);
    glBindProgramPipeline(pipeline);
    glBindVertexArray(vao);
    // The unit number comes from the translation, since the texture's Direct3D slot need not be
    // the same as its GL unit.
    glBindTextureUnit(pp.glsl.textureUnits[0].unit, source);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    float texels[8] = {};
    // Rows are returned in memory order: floats 0 to 3 are row 0 and 4 to 7 are row 1.
    glGetTextureImage(target, 0, GL_RGBA, GL_FLOAT, sizeof texels, texels);

    glBindTextureUnit(pp.glsl.textureUnits[0].unit, 0);
    glBindVertexArray(0);
    glBindProgramPipeline(0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previousFramebuffer));
    if (scissor) glEnable(GL_SCISSOR_TEST);
    glDeleteVertexArrays(1, &vao);
    glDeleteProgramPipelines(1, &pipeline);
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &source);
    glDeleteTextures(1, &target);

    // Memory row 0: the top of the view, reading the texture's row 0.
    EXPECT_FLOAT_EQ(texels[0], 0.5f);
    // The centre of the first of two rows is at 0.5 / 2 = 0.25.
    EXPECT_FLOAT_EQ(texels[1], 0.25f);
    EXPECT_FLOAT_EQ(texels[2], 0.0f);
    // Memory row 1 is the lower half of the view: y is 1.5, v is 1.5 / 2 = 0.75, and the texture
    // gives its green row. With the window upside down the values of the two rows would be
    // exchanged.
    EXPECT_FLOAT_EQ(texels[4], 1.5f);
    EXPECT_FLOAT_EQ(texels[5], 0.75f);
    EXPECT_FLOAT_EQ(texels[6], 1.0f);
}

}  // namespace
