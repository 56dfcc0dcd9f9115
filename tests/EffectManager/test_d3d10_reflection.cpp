// Reflection mapping of constant-buffer variables to effect parameters,
// input elements and layouts, and stream output, with shaders compiled by
// the layer and effects built in code.

#include <cstring>
#include <functional>

#include "EffectManager/D3D10/VeD3D10Utils.h"
#include "EffectManager/VeStreamMap.h"
#include "EffectManager/VeVertexStreamDecl.h"
#include "tests/EffectManager/d3d10_effect_fixture.h"

namespace
{
// Effect parameters are built in nearly every table row below, so the alias keeps the rows to a
// line or two.
typedef VeEffectParameter P;

// Helpers that build effects in code instead of parsing them. The order is Stream first, then Map,
// because Map looks its streams up by name in the effect. Elements, declarations and maps made
// here are handed on by raw pointer and are not deleted by the tests.
class D3D10Reflection : public D3D10EffectTest
{
protected:
    // A stream declaration of (type, name) elements, added to effect.
    VeVertexStreamDecl* Stream(VeEffect* effect, const char* name,
                               std::vector<std::pair<VeVertexElement::ElementType, const char*>> elements,
                               bool instanceData = false)
    {
        VeVertexElementArray list;
        // The element name carries the shader semantic with its index, such as "TEXCOORD12"; the
        // code under test splits it later. The order of the list matters, because byte offsets are
        // summed along it.
        for (const auto& e : elements)
            list.PushBack(new VeVertexElement(e.first, VeString(e.second), VeString(), nullptr));
        VeAnnotationMap* annotations = nullptr;
        // A per-vertex stream keeps a null annotation map. An instance stream gets the boolean
        // InstanceData annotation, which is what the input layout test expects to come out as
        // D3D10_INPUT_PER_INSTANCE_DATA.
        if (instanceData)
        {
            annotations = new VeAnnotationMap();
            annotations->SetValue(VeString("InstanceData"), VeAnnotationValuePtr(new VeAnnotationValue(true)));
        }
        VeVertexStreamDecl* decl = new VeVertexStreamDecl(VeString(name), list, annotations);
        effect->AddVertexStreamDecl(decl);
        return decl;
    }
    // A stream map of the named streams of effect, added to it.
    VeStreamMap* Map(VeEffect* effect, std::vector<const char*> streams)
    {
        // The position of a name in streams becomes the slot: with {"Geometry", "Instances"} the
        // elements of Instances are expected in slot 1. A name may be repeated, which the
        // five-stream case relies on.
        VeStreamMap* map = new VeStreamMap(nullptr);
        for (const char* s : streams)
            map->AddStream(VeString(s), effect->GetVertexStreamDecl(VeString(s)));
        // The name is fixed, so a test that needs a second map on the same effect adds it by hand
        // under another name, as the "unknown" map does.
        effect->AddStreamMap(VeString("map"), map);
        return map;
    }
};

// A printf format, not plain HLSL: the first %s takes the declarations inside the buffer, the
// second the expression that pos is multiplied by. The expression must be a scalar or a float4 for
// the product to compile, and a literal percent sign would have to be doubled.
const char* kOneBuffer = R"(
cbuffer Values
{
    %s
};
float4 main(float4 pos : POSITION) : SV_Position { return pos * %s; }
)";

std::string OneBuffer(const char* declarations, const char* use)
{
    char text[1024];
    // snprintf cuts the text at 1023 characters plus the terminator, so a much longer declaration
    // would lose the end of the shader and fail to compile. Returning std::string copies the text
    // out of the local buffer.
    snprintf(text, sizeof(text), kOneBuffer, declarations, use);
    return text;
}
}  // namespace

TEST_F(D3D10Reflection, VariablesMapToParametersByNameTypeAndArraySize)
{
    // One row is a shader, the parameters offered to it and the outcome. The declarations also
    // serve as the trace label, so a failure names its row.
    struct Case
    {
        const char* declarations;
        const char* use;
        std::function<void(VeEffect*)> parameters;
        const char* error;    // null: mapped
        const char* warning;  // expected warning, if any
    };
    // Array sizes are not treated alike in both directions. For w[8], a parameter of 4 elements is
    // an error because the shader would read past it, one of 10 is mapped with a warning, and one
    // of 8 is mapped. Matrices must be 4x4, in either row or column order. Types must agree
    // exactly: int does not pass for BOOL, nor float4 for VECTOR_INT.
    const Case cases[] = {
        {"float4 a; float b;", "a * b", [](VeEffect* e) { e->AddParameter(VeString("a"), new P(P::VECTOR, nullptr)); },
         "Can't find matching effect parameter for HLSL variable \"b\"", nullptr},
        // Unused variables are listed too, so they need parameters as well.
        {"float4 a; float unused;", "a", [](VeEffect* e) { e->AddParameter(VeString("a"), new P(P::VECTOR, nullptr)); },
         "Can't find matching effect parameter for HLSL variable \"unused\"", nullptr},
        {"float3x4 m;", "m[0].x", [](VeEffect* e) { e->AddParameter(VeString("m"), new P(P::MATRIX, nullptr)); },
         "Dimension of HLSL matrix \"m\" is 3x4, but Velko effects currently only support 4x4 matrices", nullptr},
        {"row_major float4x4 m;", "m[1].y", [](VeEffect* e) { e->AddParameter(VeString("m"), new P(P::MATRIX, nullptr)); },
         nullptr, nullptr},
        {"float4x4 m;", "m[1].y", [](VeEffect* e) { e->AddParameter(VeString("m"), new P(P::MATRIX, nullptr)); },
         nullptr, nullptr},
        {"float w[8];", "w[3]", [](VeEffect* e) { e->AddParameter(VeString("w"), new P(P::FLOAT, 4u, nullptr)); },
         "HLSL array variable \"w\" has more elements than corresponding effect parameter", nullptr},
        {"float w[8];", "w[3]", [](VeEffect* e) { e->AddParameter(VeString("w"), new P(P::FLOAT, 10u, nullptr)); },
         nullptr, "Array size mismatch between HLSL variable \"w\" and corresponding effect parameter"},
        {"float w[8];", "w[3]", [](VeEffect* e) { e->AddParameter(VeString("w"), new P(P::FLOAT, 8u, nullptr)); },
         nullptr, nullptr},
        {"float4 v[2];", "v[1]", [](VeEffect* e) { e->AddParameter(VeString("v"), new P(P::VECTOR, nullptr)); },
         "HLSL variable \"v\" is an array, but the corresponding effect parameter isn't", nullptr},
        {"float f;", "f", [](VeEffect* e) { e->AddParameter(VeString("f"), new P(P::VECTOR, nullptr)); },
         "Type of HLSL variable \"f\" doesn't match effect parameter type", nullptr},
        {"float4 v;", "v", [](VeEffect* e) { e->AddParameter(VeString("v"), new P(P::VECTOR_INT, nullptr)); },
         "Type of HLSL variable \"v\" doesn't match effect parameter type", nullptr},
        {"int i; bool b; int3 iv; bool2 bv;", "(i + (b ? 1 : 0) + iv.y + (bv.y ? 1 : 0))",
         [](VeEffect* e) {
             // The vector parameter types carry no component count, so int3 maps to VECTOR_INT and
             // bool2 to VECTOR_BOOL.
             e->AddParameter(VeString("i"), new P(P::INT, nullptr));
             e->AddParameter(VeString("b"), new P(P::BOOL, nullptr));
             e->AddParameter(VeString("iv"), new P(P::VECTOR_INT, nullptr));
             e->AddParameter(VeString("bv"), new P(P::VECTOR_BOOL, nullptr));
         },
         nullptr, nullptr},
        {"int i;", "i", [](VeEffect* e) { e->AddParameter(VeString("i"), new P(P::BOOL, nullptr)); },
         "Type of HLSL variable \"i\" doesn't match effect parameter type", nullptr},
        {"float4x4 m;", "m[0].x", [](VeEffect* e) { e->AddParameter(VeString("m"), new P(P::VECTOR, nullptr)); },
         "Type of HLSL variable \"m\" doesn't match effect parameter type", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.declarations);
        // A new effect for each row keeps the parameters of one row from satisfying the variables
        // of the next, many of which share names such as "m" and "w".
        VeEffect* effect = NewEffect();
        c.parameters(effect);
        Reflection r;
        Reflect(Compile(OneBuffer(c.declarations, c.use)), r);
        // Cleared after compiling, so that the checks below see just the messages of
        // BuildConstantMapping.
        log.Clear();
        // A value no row can produce: the failing rows then prove that the function itself resets
        // the count to 0.
        uint32_t count = 99;
        VeD3D10ConstantMapping* entries = VeD3D10Utils::BuildConstantMapping(r.Buffer(0), effect, count);
        if (c.error)
        {
            EXPECT_EQ(entries, nullptr);
            EXPECT_EQ(count, 0u);
            EXPECT_TRUE(log.Has(c.error, VE_LOG_ERROR));
        }
        else
        {
            EXPECT_NE(entries, nullptr);
            EXPECT_EQ(log.Count("", VE_LOG_ERROR), 0u);
        }
        // Checked in one direction: a row without a warning does not assert that none was logged.
        if (c.warning)
        {
            EXPECT_TRUE(log.Has(c.warning, VE_LOG_WARNING));
        }
        // The caller owns the array. On the failing rows the pointer is null, for which delete[]
        // does nothing.
        delete[] entries;
    }
}

TEST_F(D3D10Reflection, EntriesTakeReflectedOffsetsAndArrayStrides)
{
    VeEffect* effect = NewEffect();
    effect->AddParameter(VeString("dir"), new P(P::VECTOR, nullptr));
    effect->AddParameter(VeString("after"), new P(P::FLOAT, nullptr));
    // Larger than the shader's w[8] on purpose: the entry must report 8 elements, the count from
    // the shader, not the 10 of the parameter.
    effect->AddParameter(VeString("w"), new P(P::FLOAT, 10u, nullptr));
    effect->AddParameter(VeString("bones"), new P(P::MATRIX, 3u, nullptr));
    effect->AddParameter(VeString("pairs"), new P(P::VECTOR, 2u, nullptr));
    Reflection r;
    // HLSL packs in 16-byte registers. dir takes bytes 0 to 11 and after fits behind it at 12,
    // while an array starts on a new register, so w begins at 16. Elements of w and pairs each
    // occupy a full register.
    Reflect(Compile(OneBuffer("float3 dir; float after; float w[8]; float4x4 bones[3]; float2 pairs[2];",
                              "(dir.x + after + w[2] + bones[1][0].x + pairs[1].y)")),
            r);
    uint32_t count = 0;
    VeD3D10ConstantMapping* entries = VeD3D10Utils::BuildConstantMapping(r.Buffer(0), effect, count);
    ASSERT_NE(entries, nullptr);
    // Fatal, because the loop below indexes expected, which has five rows, with this count.
    ASSERT_EQ(count, 5u);
    struct Expect
    {
        const char* name;
        uint32_t elementCount, elementSize, elementStride;
    };
    // Size is the data copied per element, stride the distance to the next one. A float in an
    // array is 4 bytes every 16, a float2 8 bytes every 16, and a float4x4 fills its four
    // registers, 64 and 64. For a variable that is not an array the two are equal.
    const Expect expected[] = {{"dir", 1, 12, 12}, {"after", 1, 4, 4}, {"w", 8, 4, 16}, {"bones", 3, 64, 64},
                               {"pairs", 2, 8, 16}};
    // Entries are expected in the order of declaration in the shader, not in the order of the
    // AddParameter calls or of names. The offsets are compared with the reflection data rather
    // than with constants.
    for (uint32_t i = 0; i < count; ++i)
    {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(entries[i].parameter, effect->GetParameter(VeString(expected[i].name)));
        EXPECT_EQ(entries[i].offset, r.Offset(0, expected[i].name));
        EXPECT_EQ(entries[i].elementCount, expected[i].elementCount);
        EXPECT_EQ(entries[i].elementSize, expected[i].elementSize);
        EXPECT_EQ(entries[i].elementStride, expected[i].elementStride);
    }
    delete[] entries;
}

TEST_F(D3D10Reflection, SemanticsSplitOffTheirTrailingDigits)
{
    // Just the last run of digits is the index: "A1B2" gives "A1B" and 2, and "7" leaves an empty
    // name. A missing index means 0, and a number too large for 32 bits saturates at 0xFFFFFFFF
    // instead of wrapping round.
    struct Case
    {
        const char* name;
        const char* semantic;
        uint32_t index;
    } cases[] = {{"TEXCOORD12", "TEXCOORD", 12},     {"TEXCOORD1", "TEXCOORD", 1}, {"Position", "Position", 0},
                 {"COLOR0", "COLOR", 0},            {"A1B2", "A1B", 2},           {"7", "", 7},
                 {"T99999999999999999999", "T", 0xFFFFFFFFu}, {"", "", 0}};
    for (const Case& c : cases)
    {
        // Starts at a value that no row expects, so names without digits show that the index is
        // written as 0 and not left alone.
        uint32_t index = 5;
        char* semantic = VeD3D10Utils::SplitSemantic(c.name, index);
        EXPECT_STREQ(semantic, c.semantic) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
        // The returned name is a new array that belongs to the caller.
        delete[] semantic;
    }
}

TEST_F(D3D10Reflection, InputElementsAndTheInputLayout)
{
    VeEffect* effect = NewEffect();
    Stream(effect, "Geometry", {{VeVertexElement::FLOAT3, "Position"}, {VeVertexElement::FLOAT2, "TEXCOORD1"},
                                {VeVertexElement::UBYTE4, "COLOR"}});
    Stream(effect, "Instances", {{VeVertexElement::FLOAT4, "INSTDATA"}, {VeVertexElement::HALF2, "TEXCOORD12"}}, true);
    VeStreamMap* map = Map(effect, {"Geometry", "Instances"});

    uint32_t count = 0;
    D3D10_INPUT_ELEMENT_DESC* elements = VeD3D10Utils::CreateInputElements(map, effect, count);
    ASSERT_NE(elements, nullptr);
    ASSERT_EQ(count, 5u);
    struct Expect
    {
        const char* semantic;
        uint32_t index;
        DXGI_FORMAT format;
        uint32_t slot, offset;
        bool instance;
    };
    // Offsets add up the element sizes within one stream and start again at 0 for the next: 12
    // bytes of FLOAT3, then 8 of FLOAT2, put COLOR at 20. In slot 1 the 16 bytes of FLOAT4 put
    // TEXCOORD12 at 16. The semantic keeps its spelling, so "Position" is not turned into upper
    // case.
    const Expect expected[] = {{"Position", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, false},
                               {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 12, false},
                               {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UINT, 0, 20, false},
                               {"INSTDATA", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 0, true},
                               {"TEXCOORD", 12, DXGI_FORMAT_R16G16_FLOAT, 1, 16, true}};
    for (uint32_t i = 0; i < count; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_STREQ(elements[i].SemanticName, expected[i].semantic);
        EXPECT_EQ(elements[i].SemanticIndex, expected[i].index);
        EXPECT_EQ(elements[i].Format, expected[i].format);
        EXPECT_EQ(elements[i].InputSlot, expected[i].slot);
        EXPECT_EQ(elements[i].AlignedByteOffset, expected[i].offset);
        EXPECT_EQ(elements[i].InputSlotClass,
                  expected[i].instance ? D3D10_INPUT_PER_INSTANCE_DATA : D3D10_INPUT_PER_VERTEX_DATA);
        // Direct3D 10 wants a step rate of 0 for per-vertex data; 1 advances the stream once per
        // instance.
        EXPECT_EQ(elements[i].InstanceDataStepRate, expected[i].instance ? 1u : 0u);
    }
    // The count must still be the one returned with this array, so the array is freed before the
    // variable is passed to another call below.
    VeD3D10Utils::FreeInputElements(elements, count);

    // The device matches "Position" to POSITION without regard to case.
    ID3D10Blob* vs = Compile(R"(
float4 main(float3 p : POSITION, float2 uv : TEXCOORD1, uint4 c : COLOR, float4 inst : INSTDATA,
            float2 more : TEXCOORD12) : SV_Position
{ return float4(p + inst.xyz, uv.x + more.y + c.x); })");
    ASSERT_TRUE(vs);
    // The device checks the elements against the input signature in the byte code. That is why the
    // shader above declares the five semantics, with COLOR as uint4 to suit the UINT format.
    ID3D10InputLayout* layout =
        VeD3D10Utils::CreateInputLayout(vs->GetBufferPointer(), vs->GetBufferSize(), map, effect);
    ASSERT_NE(layout, nullptr);
    layout->Release();

    // half3 and short3 have no input format; an unknown stream name fails.
    for (VeVertexElement::ElementType type : {VeVertexElement::HALF3, VeVertexElement::SHORT3})
    {
        log.Clear();
        VeEffect* other = NewEffect();
        Stream(other, "Geometry", {{VeVertexElement::FLOAT3, "Position"}, {type, "TEXCOORD1"}});
        VeStreamMap* bad = Map(other, {"Geometry"});
        EXPECT_EQ(VeD3D10Utils::CreateInputLayout(vs->GetBufferPointer(), vs->GetBufferSize(), bad, other), nullptr);
        EXPECT_TRUE(log.Has("D3D10 Input layout creation failed", VE_LOG_ERROR));
    }
    log.Clear();
    VeStreamMap* unknown = new VeStreamMap(nullptr);
    // The effect has no declaration of this name either, so the stream cannot be resolved by
    // pointer or by name.
    unknown->AddStream(VeString("Nowhere"), nullptr);
    effect->AddStreamMap(VeString("unknown"), unknown);
    EXPECT_EQ(VeD3D10Utils::CreateInputElements(unknown, effect, count), nullptr);
    log.ExpectOnlyRefusal("Invalid stream name in stream map");
}

TEST_F(D3D10Reflection, StreamOutputIsCheckedAgainstTheOutputSignature)
{
    ID3D10Blob* vs = Compile(R"(
struct Out { float4 pos : SV_POSITION; float4 tex : TEXCOORD3; float2 extra : EXTRA; };
Out main(float4 p : POSITION) { Out o; o.pos = p; o.tex = p * 2; o.extra = p.xy; return o; })");
    ASSERT_TRUE(vs);
    // Validation works on names. "EXTRA" and "EXTRA0" both stand for index 0, whereas "TEXCOORD2"
    // misses the shader's index 3. Unlike the input layout, upper and lower case must agree.
    struct Case
    {
        const char* element;
        bool valid;
    } cases[] = {{"SV_POSITION", true}, {"TEXCOORD3", true}, {"EXTRA", true}, {"EXTRA0", true},
                 // weak: the bare name matches and creation fails later
                 {"TEXCOORD", true},
                 // case-sensitive
                 {"SV_Position", false}, {"texcoord3", false}, {"TEXCOORD2", false}, {"COLOR", false}};
    for (const Case& c : cases)
    {
        log.Clear();
        VeEffect* effect = NewEffect();
        // The type is FLOAT4 for every row, even for EXTRA, which the shader writes as float2, so
        // the valid rows also show that component counts are not compared here.
        Stream(effect, "Out", {{VeVertexElement::FLOAT4, c.element}});
        VeStreamMap* map = Map(effect, {"Out"});
        EXPECT_EQ(VeD3D10Utils::ValidateStreamOut(vs->GetBufferPointer(), vs->GetBufferSize(), map), c.valid)
            << c.element;
        if (!c.valid)
            log.ExpectOnlyRefusal(
                (std::string("Stream output element: ") + c.element + " not found in shader output signature").c_str());
    }

    // The declaration: slots, components, the sum of the strides; at most four streams.
    VeEffect* effect = NewEffect();
    Stream(effect, "A", {{VeVertexElement::FLOAT4, "SV_POSITION"}});
    Stream(effect, "B", {{VeVertexElement::FLOAT4, "TEXCOORD3"}, {VeVertexElement::FLOAT2, "EXTRA"}});
    VeStreamMap* map = Map(effect, {"A", "B"});
    uint32_t count = 0, stride = 0;
    D3D10_SO_DECLARATION_ENTRY* entries = VeD3D10Utils::CreateStreamOutDeclaration(map, count, stride);
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(count, 3u);
    // Stream A is 16 bytes and stream B 16 + 8 = 24, which makes 40 over both.
    EXPECT_EQ(stride, 40u);
    // The entries run through the streams in map order, so index 1 is the first element of B and
    // index 2 its second. The slot is the position of the stream in the map, and the component
    // count follows from the element type, 2 for FLOAT2.
    EXPECT_STREQ(entries[1].SemanticName, "TEXCOORD");
    EXPECT_EQ(entries[1].SemanticIndex, 3u);
    EXPECT_EQ(entries[1].OutputSlot, 1);
    EXPECT_EQ(entries[2].ComponentCount, 2);
    EXPECT_EQ(entries[0].StartComponent, 0);
    VeD3D10Utils::FreeStreamOutDeclaration(entries, count);

    // A stream-output geometry shader made on the device from the vertex byte code.
    VeEffect* single = NewEffect();
    // One stream with two elements: Direct3D 10 can write several elements to a single buffer, but
    // just one per buffer when several buffers are used.
    Stream(single, "B", {{VeVertexElement::FLOAT4, "TEXCOORD3"}, {VeVertexElement::FLOAT2, "EXTRA"}});
    ID3D10GeometryShader* gs =
        VeD3D10Utils::CreateStreamOutGeometryShader(vs->GetBufferPointer(), vs->GetBufferSize(), Map(single, {"B"}));
    ASSERT_NE(gs, nullptr);
    gs->Release();

    // Five streams; a forced reflection failure; a refused creation.
    log.Clear();
    VeEffect* five = NewEffect();
    Stream(five, "S", {{VeVertexElement::FLOAT4, "TEXCOORD3"}});
    // The limit of four counts the entries of the map, not distinct declarations, so one stream
    // named five times is enough to exceed it.
    VeStreamMap* fiveMap = Map(five, {"S", "S", "S", "S", "S"});
    EXPECT_EQ(VeD3D10Utils::CreateStreamOutDeclaration(fiveMap, count, stride), nullptr);
    EXPECT_EQ(VeD3D10Utils::CreateStreamOutGeometryShader(vs->GetBufferPointer(), vs->GetBufferSize(), fiveMap),
              nullptr);
    // One message from each of the two calls above: making the shader runs into the same limit as
    // making the declaration.
    EXPECT_EQ(log.Count("Too many streams in Stream out StreamMap", VE_LOG_ERROR), 2u);

    log.Clear();
    // The elements of map all exist in the shader's output, so the false result can come just from
    // the forced failure. ValidateStreamOut must report it rather than treat the output as valid.
    VeD3D10Hooks::FailNextCall("D3D10ReflectShader", E_FAIL);
    EXPECT_FALSE(VeD3D10Utils::ValidateStreamOut(vs->GetBufferPointer(), vs->GetBufferSize(), map));
    log.ExpectOnlyRefusal("D3D10ReflectShader failed.");

    log.Clear();
    VeD3D10Hooks::FailNextCall("CreateGeometryShaderWithStreamOutput", E_FAIL);
    EXPECT_EQ(VeD3D10Utils::CreateStreamOutGeometryShader(vs->GetBufferPointer(), vs->GetBufferSize(), map), nullptr);
    log.ExpectOnlyRefusal("D3D10 CreateGeometryShaderWithStreamOutput failed");
}
