// The HLSL compiler behind D3D10CompileShader, on glslang's HLSL front end; it
// runs in the layer's compiler program (shader_compile_process.cpp).
//
// The source is first rewritten for the forms glslang lacks (hlsl_rewrite.cpp),
// then compiled to SPIR-V without debug information (identical source gives
// identical bytes), repaired and, where needed, legalised; the reflection
// tables are taken while the compiler's own view of the program is still at
// hand:
//  - glslang's syntax tree gives declaration order, explicit registers and the
//    HLSL types SPIR-V loses (bool becomes uint there);
//  - the SPIR-V gives what the shader really uses, the byte offsets it reads
//    and the stage's interface;
//  - the preprocessed source gives the spelling of semantics, which glslang
//    upper-cases.
#define ENABLE_HLSL 1
#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross.hpp>

#include "shader_internal.h"
#include "hlsl_compile.h"
#include "spirv_blocks.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <map>
#include <set>

using namespace VeShaderContainer;

namespace {

// ---------------------------------------------------------------------------
// Profiles

struct Profile {
    // The glslang stage, used for both shader objects and to fetch the linked tree; programType
    // goes into the version word of the container instead.
    EShLanguage language;
    uint32_t programType;   // D3D10_SHVER_*
    uint32_t major, minor;
};

// Accepts exactly six characters: a lower-case stage prefix, "_4_" and a minor version of 0 or 1.
// "ps_4_1" gives the fragment stage with minor 1, while "PS_4_0" and "ps_5_0" are refused. profile
// is written only when the result is true.
bool ParseProfile(const char* text, Profile& profile) {
    if (!text) return false;
    const std::string p = text;
    if (p.size() != 6 || p[2] != '_' || p[3] != '4' || p[4] != '_' || (p[5] != '0' && p[5] != '1'))
        return false;
    const std::string prefix = p.substr(0, 2);
    if (prefix == "vs") profile = {EShLangVertex, D3D10_SHVER_VERTEX_SHADER, 4, 0};
    else if (prefix == "gs") profile = {EShLangGeometry, D3D10_SHVER_GEOMETRY_SHADER, 4, 0};
    else if (prefix == "ps") profile = {EShLangFragment, D3D10_SHVER_PIXEL_SHADER, 4, 0};
    else return false;
    profile.minor = uint32_t(p[5] - '0');
    return true;
}

// glslang's process-wide set-up has to come before the first TShader and is done once. The flag is
// a plain bool without a lock, so two threads must not make the first call together.
void InitializeGlslang() {
    static bool initialised = false;
    if (!initialised) {
        glslang::InitializeProcess();
        initialised = true;
    }
}

// ---------------------------------------------------------------------------
// What the syntax tree tells: the uniform objects in declaration order.

struct AstMember {
    // The members mirror the SPIR-V struct index by index: D3DSize and DescribeType walk both
    // trees with the same i, so the order must not change.
    bool isBool = false;
    bool isMatrix = false;      // one-wide matrices too, which SPIR-V holds as vectors
    // Copied into placedMembers by CompileHlsl, which uses it to refuse mixed cbuffers and hands
    // it to PackConstantBuffers.
    bool placed = false;        // packoffset or register(cN)
    std::vector<AstMember> members;
};

struct AstObject {
    enum Kind { BLOCK, TEXTURE, SAMPLER, COMBINED } kind;
    std::string name;           // block: its type name ("$Global" for globals)
    // A negative value sends the object to the second pass of AssignBindPoints, which picks a slot
    // for it.
    int binding = -1;           // explicit register, or -1
    // Consecutive slots the object takes from its bind point on; it stays 1 for blocks and for
    // arrays without a size.
    uint32_t bindCount = 1;
    // SPIR-V holds a tbuffer as a storage buffer, but Direct3D numbers it among the textures, so
    // both BuildConstantBuffers and BuildResources look at this.
    bool tbuffer = false;
    std::vector<AstMember> members;     // block members
    glslang::TSampler sampler;
};

// Recurses through nested structs, so a bool or a matrix deep inside a cbuffer member can still be
// told apart once SPIR-V has lost the difference.
AstMember DescribeMember(const glslang::TType& type) {
    AstMember m;
    m.isBool = type.getBasicType() == glslang::EbtBool;
    m.isMatrix = type.isMatrix();
    m.placed = type.getQualifier().hasOffset();
    if (type.isStruct())
        for (const glslang::TTypeLoc& tl : *type.getStruct()) m.members.push_back(DescribeMember(*tl.type));
    return m;
}

std::vector<AstObject> CollectUniforms(const glslang::TIntermediate& intermediate) {
    std::vector<AstObject> objects;
    // Blocks and other resources are kept apart, so a cbuffer and a texture of the same name do
    // not hide each other. Within a set the first declaration wins.
    std::set<std::string> seen[2];   // blocks, other resources
    glslang::TIntermAggregate* root = intermediate.getTreeRoot() ? intermediate.getTreeRoot()->getAsAggregate() : nullptr;
    if (!root) return objects;
    for (TIntermNode* node : root->getSequence()) {
        glslang::TIntermAggregate* agg = node->getAsAggregate();
        // glslang gathers the global objects under this one node; the other children of the root,
        // such as function bodies, have nothing to add here.
        if (!agg || agg->getOp() != glslang::EOpLinkerObjects) continue;
        for (TIntermNode* objNode : agg->getSequence()) {
            glslang::TIntermSymbol* sym = objNode->getAsSymbolNode();
            if (!sym) continue;
            const glslang::TType& type = sym->getType();
            const glslang::TQualifier& q = type.getQualifier();
            // Buffer storage is let through for tbuffers. Stage inputs and outputs are dropped
            // here and come from the SPIR-V interface in BuildSignatures.
            if (q.storage != glslang::EvqUniform && q.storage != glslang::EvqBuffer) continue;
            AstObject obj;
            if (type.getBasicType() == glslang::EbtBlock) {
                obj.kind = AstObject::BLOCK;
                // A block goes by its type name, which BlockName reads back from the SPIR-V;
                // textures and samplers go by their variable name. The two sides are matched by
                // these strings alone.
                obj.name = type.getTypeName().c_str();
                obj.tbuffer = q.storage == glslang::EvqBuffer;
                for (const glslang::TTypeLoc& tl : *type.getStruct()) obj.members.push_back(DescribeMember(*tl.type));
                if (!seen[0].insert(obj.name).second) continue;
            } else if (type.getBasicType() == glslang::EbtSampler) {
                const glslang::TSampler& s = type.getSampler();
                if (s.isImage()) continue;
                // The pure sampler is tested first, then a combined object, which BuildResources
                // later lists both as a sampler and as a texture. What remains is a texture
                // without a sampler.
                obj.kind = s.isPureSampler() ? AstObject::SAMPLER : s.isCombined() ? AstObject::COMBINED : AstObject::TEXTURE;
                obj.name = sym->getName().c_str();
                obj.sampler = s;
                // All dimensions are multiplied: an array declared [2][3] takes 6 slots.
                if (type.isSizedArray()) obj.bindCount = uint32_t(type.getCumulativeArraySize());
                if (!seen[1].insert(obj.name).second) continue;
            } else {
                continue;
            }
            if (q.hasBinding()) obj.binding = int(q.layoutBinding);
            objects.push_back(std::move(obj));
        }
    }
    return objects;
}

// ---------------------------------------------------------------------------
// Semantic spelling. glslang upper-cases every semantic; the preprocessed source
// still has them as written. A semantic follows a ':' after a declaration and is
// followed by ';', ',', ')', '{' or another ':' (a register binding). Colons of
// ?: expressions are skipped.

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
// The cast matters: isalnum is undefined for a negative char, which a byte above 127 can be.
// Digits count here but not at the start of a name.
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Maps the upper-cased semantic, index included, to its first spelling in the text: "Texcoord3" is
// stored under "TEXCOORD3". One pass with no parsing is enough, because BuildSignatures only looks
// up names that the SPIR-V gives it.
std::map<std::string, std::string> CollectSemanticSpellings(const std::string& text) {
    std::map<std::string, std::string> spellings;
    int pendingTernary = 0;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        // In "a ? b : c" the question mark raises the count to 1 and the colon brings it back to 0
        // without being read as a semantic. Nested expressions raise it further.
        if (c == '?') { ++pendingTernary; continue; }
        // A statement or block boundary ends any open expression, so an unmatched question mark
        // cannot swallow the semantics of later declarations.
        if (c == ';' || c == '{' || c == '}') { pendingTernary = 0; continue; }
        if (IsIdentChar(c)) {
            while (i + 1 < n && IsIdentChar(text[i + 1])) ++i;
            continue;
        }
        if (c != ':') continue;
        // A scope operator is stepped over whole; otherwise the name behind it would be taken for
        // a semantic.
        if (i + 1 < n && text[i + 1] == ':') { ++i; continue; }
        if (i > 0 && text[i - 1] == ':') continue;
        if (pendingTernary > 0) { --pendingTernary; continue; }
        // i stays on the colon while j, end and k look ahead. In "p : POSITION : register(v0)" the
        // second colon therefore gets its own turn, and its word is dropped below.
        size_t j = i + 1;
        while (j < n && std::isspace(static_cast<unsigned char>(text[j]))) ++j;
        if (j >= n || !IsIdentStart(text[j])) continue;
        size_t end = j;
        while (end < n && IsIdentChar(text[end])) ++end;
        const std::string word = text.substr(j, end - j);
        size_t k = end;
        while (k < n && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
        // The end of the text counts as a semicolon, so a semantic in the last position is still
        // accepted.
        const char follow = k < n ? text[k] : ';';
        if (word == "register" || word == "packoffset") continue;
        // The follower tells a semantic from other uses of a colon, such as a label before a
        // statement "x = 1". emplace keeps the first spelling when the source writes the same
        // semantic in two ways.
        if (follow == ';' || follow == ',' || follow == ')' || follow == '{' || follow == ':')
            spellings.emplace(Upper(word), word);
    }
    return spellings;
}

// "TEXCOORD12" -> ("TEXCOORD", 12); a name without trailing digits has index 0.
void SplitSemantic(const std::string& semantic, std::string& name, uint32_t& index) {
    // Only the digits at the very end are taken, so digits inside the name stay in it: "A2B10"
    // splits into "A2B" and 10.
    size_t end = semantic.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(semantic[end - 1]))) --end;
    name = semantic.substr(0, end);
    index = 0;
    for (size_t i = end; i < semantic.size(); ++i) {
        // Keeps the multiplication within 32 bits: up to 100000000 one more digit gives at most
        // 1000000009. Past that the index becomes UINT_MAX, as for 1234567890, where the ninth
        // digit crosses the limit.
        if (index > 100000000u) { index = UINT_MAX; break; }
        index = index * 10 + uint32_t(semantic[i] - '0');
    }
}

uint32_t SystemValueOf(const std::string& name) {
    static const struct { const char* name; uint32_t value; } table[] = {
        {"SV_POSITION", D3D10_NAME_POSITION}, {"SV_CLIPDISTANCE", D3D10_NAME_CLIP_DISTANCE},
        {"SV_CULLDISTANCE", D3D10_NAME_CULL_DISTANCE},
        {"SV_RENDERTARGETARRAYINDEX", D3D10_NAME_RENDER_TARGET_ARRAY_INDEX},
        {"SV_VIEWPORTARRAYINDEX", D3D10_NAME_VIEWPORT_ARRAY_INDEX}, {"SV_VERTEXID", D3D10_NAME_VERTEX_ID},
        {"SV_PRIMITIVEID", D3D10_NAME_PRIMITIVE_ID}, {"SV_INSTANCEID", D3D10_NAME_INSTANCE_ID},
        {"SV_ISFRONTFACE", D3D10_NAME_IS_FRONT_FACE}, {"SV_SAMPLEINDEX", D3D10_NAME_SAMPLE_INDEX},
        {"SV_TARGET", D3D10_NAME_TARGET}, {"SV_DEPTH", D3D10_NAME_DEPTH}, {"SV_COVERAGE", D3D10_NAME_COVERAGE},
    };
    // The whole name is compared, so the index has to be split off first: "sv_target" is found,
    // "SV_Target1" is not. User semantics fall through to D3D10_NAME_UNDEFINED.
    const std::string upper = Upper(name);
    for (const auto& e : table)
        if (upper == e.name) return e.value;
    return D3D10_NAME_UNDEFINED;
}

// The semantic a built-in stands for when the SPIR-V carries none.
const char* SemanticOfBuiltIn(uint32_t builtIn) {
    // These spellings are defaults; BuildSignatures still puts the source's own letters in their
    // place. Position and FragCoord share a name because HLSL uses SV_Position both for the vertex
    // output and for the pixel input.
    switch (spv::BuiltIn(builtIn)) {
    case spv::BuiltInPosition: case spv::BuiltInFragCoord: return "SV_Position";
    case spv::BuiltInVertexIndex: case spv::BuiltInVertexId: return "SV_VertexID";
    case spv::BuiltInInstanceIndex: case spv::BuiltInInstanceId: return "SV_InstanceID";
    case spv::BuiltInPrimitiveId: return "SV_PrimitiveID";
    case spv::BuiltInFrontFacing: return "SV_IsFrontFace";
    case spv::BuiltInFragDepth: return "SV_Depth";
    case spv::BuiltInLayer: return "SV_RenderTargetArrayIndex";
    case spv::BuiltInViewportIndex: return "SV_ViewportArrayIndex";
    case spv::BuiltInClipDistance: return "SV_ClipDistance";
    case spv::BuiltInCullDistance: return "SV_CullDistance";
    case spv::BuiltInSampleId: return "SV_SampleIndex";
    case spv::BuiltInSampleMask: return "SV_Coverage";
    default: return "SV_Unknown";
    }
}

// ---------------------------------------------------------------------------
// Reflection from the SPIR-V

class ReflectionBuilder {
public:
    // Keeps references only, so the compiler, the tables and the shader must all outlive the
    // builder.
    ReflectionBuilder(spirv_cross::Compiler& comp, const std::vector<AstObject>& ast,
                      const std::map<std::string, std::string>& spellings, Shader& shader)
        : m_comp(comp), m_ast(ast), m_spellings(spellings), m_shader(shader) {}

    // The order counts. The active set and resource lists feed all that follows, cbuffers are
    // listed before tbuffers, and BuildResources needs both lists finished: it reads the cbuffers'
    // bind points and writes back those of the tbuffers.
    void Build() {
        m_active = m_comp.get_active_interface_variables();
        m_resources = m_comp.get_shader_resources();
        BuildConstantBuffers(false);
        BuildConstantBuffers(true);
        BuildResources();
        BuildSignatures();
        BuildGeometryInfo();
    }

private:
    // D3D10 size of a value of this type: the last register holds only what the
    // value needs, so an array is (n-1) strides plus one element.
    uint32_t D3DSize(const spirv_cross::SPIRType& type, bool rowMajorSpirv, uint32_t arrayStride,
                     const AstMember* ast) {
        uint32_t elements = 1;
        for (uint32_t i = 0; i < type.array.size(); ++i) elements *= std::max<uint32_t>(type.array[i], 1);
        uint32_t base;
        if (type.basetype == spirv_cross::SPIRType::Struct) {
            // A struct ends where its furthest member ends, which is not the sum of the sizes, as
            // packing leaves gaps: a float at 0 and a float4 at 16 give 32, not 20.
            base = 0;
            for (uint32_t i = 0; i < type.member_types.size(); ++i) {
                const spirv_cross::SPIRType& mt = m_comp.get_type(type.member_types[i]);
                const bool rm = m_comp.has_member_decoration(type.self, i, spv::DecorationRowMajor);
                // SPIRV-Cross throws when asked for the stride of a member that is not an array,
                // hence the test.
                const uint32_t stride = mt.array.empty() ? 0 : m_comp.type_struct_member_array_stride(type, i);
                const AstMember* am = ast && i < ast->members.size() ? &ast->members[i] : nullptr;
                base = std::max(base, m_comp.type_struct_member_offset(type, i) + D3DSize(mt, rm, stride, am));
            }
        } else if (type.columns > 1 || (ast && ast->isMatrix)) {
            // SPIR-V row-major stores vecsize rows of 'columns' values; column-major
            // stores 'columns' columns of vecsize values. One register each.
            const uint32_t regs = rowMajorSpirv ? type.vecsize : type.columns;
            const uint32_t len = rowMajorSpirv ? type.columns : type.vecsize;
            // All registers but the last count in full. For an HLSL float4x3 SPIR-V has columns 4
            // and vecsize 3: row-major SPIR-V gives 3 registers of 4 values, 48 bytes;
            // column-major gives 4 registers of 3 values, 60 bytes. A one-wide matrix held as a
            // vector of 4 takes 52 or 16 bytes in the same way.
            base = (regs - 1) * 16 + len * 4;
        } else {
            base = type.vecsize * 4;
        }
        if (type.array.empty()) return base;
        // The stride given belongs to the outermost dimension, which SPIRV-Cross keeps last in the
        // array list. For float a[2][3] it is 48; divided by the 3 inner elements that is 16, so
        // the size is 5 * 16 + 4 = 84. For float a[4] the divisor is 1 and the size 52.
        const uint32_t innerStride = arrayStride / std::max<uint32_t>(elements / std::max<uint32_t>(type.array.back(), 1), 1);
        return (elements - 1) * innerStride + base;
    }

    // offset is relative to the enclosing struct. A top-level variable passes 0, since its place
    // in the buffer is kept in startOffset.
    Type DescribeType(const spirv_cross::SPIRType& type, bool rowMajorSpirv, const AstMember* ast, uint32_t offset) {
        Type t;
        t.offset = offset;
        // Zero means no array, so that a plain float and a float[1] stay apart; D3DSize counts
        // both as one element.
        uint32_t elements = 0;
        if (!type.array.empty()) {
            elements = 1;
            for (uint32_t i = 0; i < type.array.size(); ++i) elements *= type.array[i];
        }
        t.elements = elements;
        if (type.basetype == spirv_cross::SPIRType::Struct) {
            t.varClass = D3D10_SVC_STRUCT;
            t.varType = D3D10_SVT_VOID;
            t.rows = 1;
            // The struct's size in 32-bit values, rounded up: one that ends at byte 28 has 7
            // columns. With a stride of 0 the array part of D3DSize adds nothing, so an array of
            // structs is described by the size of one element.
            t.columns = uint32_t(D3DSize(type, false, 0, ast) + 3) / 4;
            for (uint32_t i = 0; i < type.member_types.size(); ++i) {
                const spirv_cross::SPIRType& mt = m_comp.get_type(type.member_types[i]);
                const bool rm = m_comp.has_member_decoration(type.self, i, spv::DecorationRowMajor);
                const AstMember* am = ast && i < ast->members.size() ? &ast->members[i] : nullptr;
                t.memberNames.push_back(m_comp.get_member_name(type.self, i));
                t.members.push_back(DescribeType(mt, rm, am, m_comp.type_struct_member_offset(type, i)));
            }
            return t;
        }
        switch (type.basetype) {
        case spirv_cross::SPIRType::Float: t.varType = D3D10_SVT_FLOAT; break;
        case spirv_cross::SPIRType::Int: t.varType = D3D10_SVT_INT; break;
        case spirv_cross::SPIRType::UInt: t.varType = D3D10_SVT_UINT; break;
        case spirv_cross::SPIRType::Boolean: t.varType = D3D10_SVT_BOOL; break;
        default: t.varType = D3D10_SVT_VOID; break;
        }
        // Comes after the switch because it overrides it: SPIR-V stores a bool in a buffer as
        // uint, and only the syntax tree still knows.
        if (ast && ast->isBool) t.varType = D3D10_SVT_BOOL;
        if (type.columns > 1 || (ast && ast->isMatrix)) {
            // HLSL rows and columns are SPIR-V's columns and rows, and the
            // majorness is inverted: SPIR-V row-major is HLSL column-major.
            t.varClass = rowMajorSpirv ? D3D10_SVC_MATRIX_COLUMNS : D3D10_SVC_MATRIX_ROWS;
            // An HLSL float4x3 is 4 columns of 3 values in SPIR-V, so this gives rows 4 and
            // columns 3 in either packing.
            t.rows = type.columns;
            t.columns = type.vecsize;
        } else {
            t.varClass = type.vecsize > 1 ? D3D10_SVC_VECTOR : D3D10_SVC_SCALAR;
            t.rows = 1;
            t.columns = type.vecsize;
        }
        return t;
    }

    // Bind points as the HLSL compiler gives them: explicit registers are kept,
    // the other used objects take the lowest free slots in declaration order.
    static std::vector<uint32_t> AssignBindPoints(const std::vector<const AstObject*>& objects) {
        // Explicit registers are entered in a first pass, so that an object without one cannot
        // take a slot claimed further down. With A free, B on register 0 and C a free array of
        // two, B keeps 0, A gets 1 and C gets 2 and 3.
        std::vector<uint32_t> points(objects.size(), 0);
        std::set<uint32_t> taken;
        for (size_t i = 0; i < objects.size(); ++i) {
            if (objects[i]->binding < 0) continue;
            // Two objects on the same explicit register both keep it; the set only stops the free
            // ones from landing there.
            points[i] = uint32_t(objects[i]->binding);
            for (uint32_t k = 0; k < objects[i]->bindCount; ++k) taken.insert(points[i] + k);
        }
        uint32_t next = 0;
        for (size_t i = 0; i < objects.size(); ++i) {
            if (objects[i]->binding >= 0) continue;
            for (;;) {
                bool free = true;
                // An array needs a whole run of free slots: with slot 1 taken, an array of two
                // cannot start at 0 and moves on to 2.
                for (uint32_t k = 0; k < objects[i]->bindCount && free; ++k) free = !taken.count(next + k);
                if (free) break;
                ++next;
            }
            points[i] = next;
            for (uint32_t k = 0; k < objects[i]->bindCount; ++k) taken.insert(next + k);
            next += objects[i]->bindCount;
        }
        return points;
    }

    std::string BlockName(const spirv_cross::Resource& r) const {
        // Asks for the type's name and not the variable's, to match what CollectUniforms stored
        // for a block.
        return m_comp.get_name(r.base_type_id);
    }

    // The used cbuffers, or tbuffers (whose bind points come with the
    // textures': both take t registers), as reflection lists them: cbuffers in
    // bind-point order, then tbuffers.
    void BuildConstantBuffers(bool tbuffers) {
        // used and vars run in parallel and point into m_ast and m_resources, neither of which may
        // change while they are in use. The outer loop follows the syntax tree, so both come out
        // in declaration order.
        std::vector<const AstObject*> used;
        std::vector<const spirv_cross::Resource*> vars;
        for (const AstObject& o : m_ast) {
            if (o.kind != AstObject::BLOCK || o.tbuffer != tbuffers) continue;
            for (const spirv_cross::Resource& r : tbuffers ? m_resources.storage_buffers : m_resources.uniform_buffers) {
                // A buffer the shader never reads is not in m_active and is left out before slots
                // are given, so it does not push the others to higher registers.
                if (BlockName(r) == o.name && m_active.count(r.id)) {
                    used.push_back(&o);
                    vars.push_back(&r);
                    break;
                }
            }
        }
        // The zeros for tbuffers are placeholders until BuildResources numbers them together with
        // the textures.
        const std::vector<uint32_t> points = tbuffers ? std::vector<uint32_t>(used.size(), 0) : AssignBindPoints(used);
        const size_t first = m_shader.constantBuffers.size();
        for (size_t i = 0; i < used.size(); ++i) {
            const spirv_cross::Resource& r = *vars[i];
            const spirv_cross::SPIRType& type = m_comp.get_type(r.base_type_id);
            ConstantBuffer cb;
            cb.name = used[i]->name == "$Global" ? "$Globals" : used[i]->name;
            cb.type = tbuffers ? D3D10_CT_TBUFFER : D3D10_CT_CBUFFER;
            cb.bindPoint = points[i];
            cb.spirvId = r.id;
            // Wraps the members in a nameless struct, so that D3DSize can walk the block like any
            // other struct.
            AstMember block;
            block.members = used[i]->members;
            // The size of a buffer is in whole 16-byte registers: content that ends at byte 52
            // gives (52 + 15) / 16 * 16 = 64.
            cb.size = (D3DSize(type, false, 0, &block) + 15) / 16 * 16;
            std::set<uint32_t> usedMembers;
            // Each range carries the index of the top-level member it touches, so reading one
            // field of a struct marks the whole struct as used. Unused members stay in the table,
            // only without D3D10_SVF_USED.
            for (const spirv_cross::BufferRange& range : m_comp.get_active_buffer_ranges(r.id)) usedMembers.insert(range.index);
            for (uint32_t m = 0; m < type.member_types.size(); ++m) {
                const spirv_cross::SPIRType& mt = m_comp.get_type(type.member_types[m]);
                const bool rowMajor = m_comp.has_member_decoration(type.self, m, spv::DecorationRowMajor);
                const uint32_t stride = mt.array.empty() ? 0 : m_comp.type_struct_member_array_stride(type, m);
                const AstMember* am = m < used[i]->members.size() ? &used[i]->members[m] : nullptr;
                Variable v;
                v.name = m_comp.get_member_name(type.self, m);
                v.startOffset = m_comp.type_struct_member_offset(type, m);
                v.size = D3DSize(mt, rowMajor, stride, am);
                v.flags = usedMembers.count(m) ? D3D10_SVF_USED : 0;
                v.type = DescribeType(mt, rowMajor, am, 0);
                cb.variables.push_back(std::move(v));
            }
            m_shader.constantBuffers.push_back(std::move(cb));
        }
        // Sorts only what this call added, so the tbuffers stay behind the cbuffers. Their points
        // are all 0 at this time, and a stable sort leaves them in declaration order.
        std::stable_sort(m_shader.constantBuffers.begin() + long(first), m_shader.constantBuffers.end(),
                         [](const ConstantBuffer& a, const ConstantBuffer& b) { return a.bindPoint < b.bindPoint; });
    }

    // The arrayed form is one above the plain one: 2D gives 4 and 5, multisampled 2D gives 6 and
    // 7. A dimension not listed gives 0.
    static uint32_t DimensionOf(const glslang::TSampler& s) {
        switch (s.dim) {
        case glslang::Esd1D: return s.isArrayed() ? 3 : 2;
        case glslang::Esd2D: return s.isMultiSample() ? (s.isArrayed() ? 7 : 6) : (s.isArrayed() ? 5 : 4);
        case glslang::Esd3D: return 8;
        case glslang::EsdCube: return s.isArrayed() ? 10 : 9;
        case glslang::EsdBuffer: return 1;
        default: return 0;
        }
    }

    static uint32_t ReturnTypeOf(const glslang::TSampler& s) {
        switch (s.type) {
        case glslang::EbtInt: return D3D10_RETURN_TYPE_SINT;
        case glslang::EbtUint: return D3D10_RETURN_TYPE_UINT;
        default: return D3D10_RETURN_TYPE_FLOAT;
        }
    }

    void BuildResources() {
        // Every SPIR-V variable of each name: glslang splits a texture sampled
        // both with and without comparison into two variables.
        std::map<std::string, std::vector<uint32_t>> idsByName;
        // A name counts as used when at least one of its variables is active, whereas idsByName
        // also keeps the inactive ones, so the resource lists every id that goes by the name.
        std::set<std::string> usedNames;
        for (const auto* list : {&m_resources.separate_images, &m_resources.separate_samplers, &m_resources.sampled_images}) {
            for (const spirv_cross::Resource& r : *list) {
                const std::string name = m_comp.get_name(r.id);
                idsByName[name].push_back(r.id);
                if (m_active.count(r.id)) usedNames.insert(name);
            }
        }
        std::vector<const AstObject*> samplers, textures;
        std::set<std::string> usedTbuffers;
        // Works only after BuildConstantBuffers(true), which has already left out the tbuffers
        // that are not used.
        for (const ConstantBuffer& cb : m_shader.constantBuffers)
            if (cb.type == D3D10_CT_TBUFFER) usedTbuffers.insert(cb.name);
        for (const AstObject& o : m_ast) {
            // Used tbuffers join the textures at their place in the declaration order, because
            // AssignBindPoints hands out the shared t registers in the order of this list.
            if (o.kind == AstObject::BLOCK && o.tbuffer && usedTbuffers.count(o.name)) textures.push_back(&o);
            if (o.kind == AstObject::BLOCK || !usedNames.count(o.name)) continue;
            if (o.kind == AstObject::SAMPLER || o.kind == AstObject::COMBINED) samplers.push_back(&o);
            if (o.kind == AstObject::TEXTURE || o.kind == AstObject::COMBINED) textures.push_back(&o);
        }
        std::vector<BoundResource> out;
        const std::vector<uint32_t> samplerPoints = AssignBindPoints(samplers);
        for (size_t i = 0; i < samplers.size(); ++i) {
            BoundResource r;
            r.name = samplers[i]->name;
            r.type = D3D10_SIT_SAMPLER;
            r.bindPoint = samplerPoints[i];
            r.bindCount = samplers[i]->bindCount;
            // Only a sampler object of its own can be marked for comparison; the sampler half of a
            // combined object never is.
            r.flags = samplers[i]->kind == AstObject::SAMPLER && samplers[i]->sampler.isShadow() ? D3D10_SIF_COMPARISON_SAMPLER : 0;
            r.spirvIds = idsByName[r.name];
            out.push_back(std::move(r));
        }
        const std::vector<uint32_t> texturePoints = AssignBindPoints(textures);
        for (size_t i = 0; i < textures.size(); ++i) {
            if (textures[i]->kind == AstObject::BLOCK) {
                BoundResource r;
                r.name = textures[i]->name;
                r.type = D3D10_SIT_TBUFFER;
                r.bindPoint = texturePoints[i];
                for (ConstantBuffer& cb : m_shader.constantBuffers)
                    if (cb.type == D3D10_CT_TBUFFER && cb.name == r.name) {
                        // Replaces the placeholder from BuildConstantBuffers, so that the buffer
                        // table and the resource table give the same register.
                        cb.bindPoint = r.bindPoint;
                        r.spirvIds.push_back(cb.spirvId);
                    }
                out.push_back(std::move(r));
                continue;
            }
            const glslang::TSampler& s = textures[i]->sampler;
            BoundResource r;
            r.name = textures[i]->name;
            r.type = D3D10_SIT_TEXTURE;
            r.bindPoint = texturePoints[i];
            r.bindCount = textures[i]->bindCount;
            // The component count less one, shifted by two bits: a float4 texture gives 3 << 2 =
            // 12, a float texture 0. The max keeps a size of 0 from wrapping round.
            r.flags = (std::max<uint32_t>(s.getVectorSize(), 1) - 1) << 2;
            r.returnType = ReturnTypeOf(s);
            r.dimension = DimensionOf(s);
            r.spirvIds = idsByName[r.name];
            out.push_back(std::move(r));
        }
        std::stable_sort(out.begin(), out.end(), [](const BoundResource& a, const BoundResource& b) {
            return a.type != b.type ? a.type == D3D10_SIT_SAMPLER : a.bindPoint < b.bindPoint;
        });
        // The cbuffers go last and need no sorting here, as BuildConstantBuffers left them in
        // bind-point order. The tbuffers were listed among the textures above.
        for (const ConstantBuffer& cb : m_shader.constantBuffers) {
            if (cb.type == D3D10_CT_TBUFFER) continue;
            BoundResource r;
            r.name = cb.name;
            r.type = D3D10_SIT_CBUFFER;
            r.bindPoint = cb.bindPoint;
            r.spirvIds.push_back(cb.spirvId);
            out.push_back(std::move(r));
        }
        m_shader.resources = std::move(out);
    }

    void BuildSignatures() {
        const std::string entry = m_shader.entryPoint;
        const spv::ExecutionModel model = m_comp.get_execution_model();
        const bool geometry = model == spv::ExecutionModelGeometry;
        const bool pixel = model == spv::ExecutionModelFragment;
        std::vector<uint32_t> iface;
        for (const spirv_cross::EntryPoint& ep : m_comp.get_entry_points_and_stages()) {
            // Takes the variables of the first entry point for this stage and stops there.
            if (ep.execution_model != model) continue;
            for (spirv_cross::VariableID id : m_comp.get_entry_point(ep.name, ep.execution_model).interface_variables)
                iface.push_back(id);
            break;
        }
        // glslang splits an arrayed input or output into one variable per element,
        // each carrying the array's semantic: the later ones take the next indices.
        std::map<std::string, uint32_t> repeats[2];
        for (uint32_t id : iface) {
            const spv::StorageClass sc = m_comp.get_storage_class(id);
            if (sc != spv::StorageClassInput && sc != spv::StorageClassOutput) continue;
            const bool input = sc == spv::StorageClassInput;
            const spirv_cross::SPIRType& type = m_comp.get_type_from_variable(id);
            std::vector<uint32_t> dims(type.array.begin(), type.array.end());
            // A geometry input has one element per vertex in its outermost dimension, which is
            // last in the list. Dropping it makes "float4 p[3]" for a triangle one parameter
            // instead of three.
            if (geometry && input && !dims.empty()) dims.pop_back();   // the per-vertex array
            uint32_t elements = 1;
            for (uint32_t d : dims) elements *= std::max<uint32_t>(d, 1);
            const bool arrayed = !dims.empty();

            Parameter base;
            base.spirvId = id;
            if (m_comp.has_decoration(id, spv::DecorationBuiltIn)) base.builtIn = m_comp.get_decoration(id, spv::DecorationBuiltIn);
            if (m_comp.has_decoration(id, spv::DecorationLocation)) base.location = m_comp.get_decoration(id, spv::DecorationLocation);
            // The source's semantic comes first, then the default of the built-in, and the
            // variable's name as a last resort, so a parameter without a semantic still gets a
            // name.
            std::string semantic = m_comp.get_decoration_string(id, spv::DecorationUserSemantic);
            if (semantic.empty()) semantic = base.builtIn != kNone ? SemanticOfBuiltIn(base.builtIn) : m_comp.get_name(id);
            // Looked up before the split, because the keys of the map still carry the index.
            auto spelled = m_spellings.find(Upper(semantic));
            if (spelled != m_spellings.end()) semantic = spelled->second;
            uint32_t index;
            SplitSemantic(semantic, base.semanticName, index);
            // Two variables that both say TEXCOORD2, split from one array, get 2 and 3: the first
            // leaves a repeat of 1 for the second. Inputs and outputs count separately, as both
            // may use the same semantic.
            uint32_t& repeat = repeats[input ? 0 : 1][Upper(semantic)];
            index += repeat;
            repeat += elements;
            base.systemValue = SystemValueOf(base.semanticName);
            switch (type.basetype) {
            case spirv_cross::SPIRType::Int: base.componentType = D3D10_REGISTER_COMPONENT_SINT32; break;
            case spirv_cross::SPIRType::UInt: case spirv_cross::SPIRType::Boolean: base.componentType = D3D10_REGISTER_COMPONENT_UINT32; break;
            case spirv_cross::SPIRType::Float: base.componentType = D3D10_REGISTER_COMPONENT_FLOAT32; break;
            default: base.componentType = D3D10_REGISTER_COMPONENT_UNKNOWN; break;
            }
            // One bit per component from x up: a float3 gives (1 << 3) - 1 = 7.
            base.mask = (1u << std::min<uint32_t>(type.vecsize, 4)) - 1;
            std::vector<Parameter>& sig = input ? m_shader.inputs : m_shader.outputs;
            // The signature has no arrays, so each element becomes a parameter of its own, with
            // the next semantic index and the next location.
            for (uint32_t e = 0; e < elements; ++e) {
                Parameter p = base;
                p.semanticIndex = index + e;
                if (arrayed) p.arrayElement = e;
                if (p.location != kNone) p.location += e;
                // An input is reported as read in all its components, without checking which ones
                // the code touches.
                p.readWriteMask = input ? p.mask : 0;
                // A pixel shader's colour output takes the register of its target, so SV_Target2
                // is register 2 even as the only output, and depth has none. Other parameters take
                // their position in the signature.
                if (pixel && !input && p.systemValue == D3D10_NAME_TARGET) p.reg = p.semanticIndex;
                else if (pixel && !input && p.systemValue == D3D10_NAME_DEPTH) p.reg = kNone;
                else p.reg = uint32_t(sig.size());
                sig.push_back(std::move(p));
            }
        }
    }

    void BuildGeometryInfo() {
        // For other stages the geometry fields keep the values they had in the fresh Shader.
        if (m_comp.get_execution_model() != spv::ExecutionModelGeometry) return;
        const spirv_cross::Bitset& modes = m_comp.get_execution_mode_bitset();
        // D3D10_PRIMITIVE and D3D10_PRIMITIVE_TOPOLOGY values.
        if (modes.get(spv::ExecutionModeInputPoints)) m_shader.gsInputPrimitive = 1;
        else if (modes.get(spv::ExecutionModeInputLines)) m_shader.gsInputPrimitive = 2;
        else if (modes.get(spv::ExecutionModeTriangles)) m_shader.gsInputPrimitive = 3;
        else if (modes.get(spv::ExecutionModeInputLinesAdjacency)) m_shader.gsInputPrimitive = 6;
        else if (modes.get(spv::ExecutionModeInputTrianglesAdjacency)) m_shader.gsInputPrimitive = 7;
        // Independent of the chain above, as a geometry shader declares one input primitive and
        // one output topology.
        if (modes.get(spv::ExecutionModeOutputPoints)) m_shader.gsOutputTopology = 1;
        else if (modes.get(spv::ExecutionModeOutputLineStrip)) m_shader.gsOutputTopology = 3;
        else if (modes.get(spv::ExecutionModeOutputTriangleStrip)) m_shader.gsOutputTopology = 5;
        m_shader.gsMaxOutputVertices = m_comp.get_execution_mode_argument(spv::ExecutionModeOutputVertices);
    }

    spirv_cross::Compiler& m_comp;
    const std::vector<AstObject>& m_ast;
    const std::map<std::string, std::string>& m_spellings;
    Shader& m_shader;
    std::unordered_set<spirv_cross::VariableID> m_active;
    spirv_cross::ShaderResources m_resources;
};

// ---------------------------------------------------------------------------

// Source strings and names handed to a glslang shader; glslang keeps pointers to
// them, so this lives as long as the shader.
class ShaderSetup {
public:
    // The source pointer, length and name are copied into members because glslang is given their
    // addresses. The preamble is not copied, so the caller's string has to live until the shader
    // has been parsed or preprocessed.
    ShaderSetup(glslang::TShader& shader, const Profile& profile, const char* source, int length,
                const char* fileName, const std::string& preamble, const char* entry)
        : m_source(source), m_length(length), m_name(fileName ? fileName : "") {
        m_names[0] = m_name.c_str();
        // With a name, glslang's messages cite the file; without one, they cite the number of the
        // string.
        if (fileName) shader.setStringsWithLengthsAndNames(&m_source, &m_length, m_names, 1);
        else shader.setStringsWithLengths(&m_source, &m_length, 1);
        shader.setPreamble(preamble.c_str());
        shader.setEntryPoint(entry);
        // The input, client and target settings have to be in place before parse or preprocess is
        // called.
        shader.setEnvInput(glslang::EShSourceHlsl, profile.language, glslang::EShClientVulkan, 100);
        shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
        shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
        // Makes glslang write the semantics into the SPIR-V as decorations. BuildSignatures reads
        // them; without this it would be left with built-ins and variable names.
        shader.setEnvTargetHlslFunctionality1();
    }
    // A copy would have m_names pointing into the other object's string, and glslang would still
    // hold the addresses of the original.
    ShaderSetup(const ShaderSetup&) = delete;
    ShaderSetup& operator=(const ShaderSetup&) = delete;
private:
    const char* m_source;
    int m_length;
    std::string m_name;
    const char* m_names[1];
};

// Clears the code so that a failed result never carries any. It returns nothing, which lets
// CompileHlsl leave with "return Fail(...)".
void Fail(VeShaderInternal::HlslResult& result, const std::string& text) {
    result.hr = E_FAIL;
    result.code.clear();
    result.log = text;
}

}  // namespace

// Reports through result alone: each failing step ends in Fail, which puts the messages gathered
// so far before its own text, and S_OK is set only after the last step.
void VeShaderInternal::CompileHlsl(const HlslRequest& request, HlslResult& result) {
    // Starts from an empty result, so that nothing is left over when the caller uses the same
    // object again.
    result = HlslResult();
    const UINT Flags = request.flags;
    const char* pFunctionName = request.entry.c_str();
    // glslang takes the length as an int.
    if (request.source.size() > size_t(INT_MAX)) return Fail(result, "error: shader source too large\n");
    Profile profile;
    if (!ParseProfile(request.profile.c_str(), profile))
        return Fail(result, "error: unsupported shader profile '" + request.profile +
                                "' (vs_4_0, vs_4_1, gs_4_0, gs_4_1, ps_4_0 or ps_4_1)\n");

    // The matrix-packing flags set the default that '#pragma pack_matrix' in the
    // source can still change.
    std::string preamble;
    // Row-major wins when both flags are set. With neither, no line is added and glslang's own
    // default holds.
    if (Flags & D3D10_SHADER_PACK_MATRIX_ROW_MAJOR) preamble += "#pragma pack_matrix(row_major)\n";
    else if (Flags & D3D10_SHADER_PACK_MATRIX_COLUMN_MAJOR) preamble += "#pragma pack_matrix(column_major)\n";
    // Each macro becomes a line ahead of the source. One with an empty definition is defined as
    // nothing, so #ifdef finds it but it expands to no text.
    for (const auto& define : request.defines) {
        preamble += "#define ";
        preamble += define.first;
        preamble += " ";
        preamble += define.second;
        preamble += "\n";
    }

    InitializeGlslang();
    // Selects the HLSL front end, SPIR-V's rules and HLSL's offsets for block members. The same
    // value goes to parse, link and preprocess, so that they agree on the language.
    EShMessages messages = EShMessages(EShMsgReadHlsl | EShMsgSpvRules | EShMsgHlslOffsets);
    if (Flags & D3D10_SHADER_ENABLE_BACKWARDS_COMPATIBILITY) messages = EShMessages(messages | EShMsgHlslDX9Compatible);
    // Every #include in the source fails, as this includer finds no file.
    glslang::TShader::ForbidIncluder includer;
    // Must outlive both shader objects below: pSrcData points into it, and glslang does not copy
    // the text.
    const std::string source = VeShaderInternal::RewriteHlsl(request.source, request.entry);
    const char* pSrcData = source.data();
    const int length = int(source.size());
    const char* pFileName = request.hasFileName ? request.fileName.c_str() : nullptr;

    glslang::TShader shader(profile.language);
    ShaderSetup setup(shader, profile, pSrcData, length, pFileName, preamble, pFunctionName);
    if (!shader.parse(GetDefaultResources(), 100, ENoProfile, false, false, messages, includer))
        return Fail(result, shader.getInfoLog());
    // Warnings from a successful parse are kept, so they reach the caller with the result or ahead
    // of a later error.
    std::string log = shader.getInfoLog();

    // Declared after shader so that it is destroyed first: glslang requires a shader to outlive
    // the program it was added to. The program owns the intermediate tree, which is read until the
    // uniforms are collected.
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages)) return Fail(result, log + program.getInfoLog());
    glslang::TIntermediate* intermediate = program.getIntermediate(profile.language);
    // A source without the named function has to be caught here, before code is generated from a
    // tree with no entry point.
    if (!intermediate || intermediate->getNumEntryPoints() < 1)
        return Fail(result, log + "error: entry point '" + pFunctionName + "' not found\n");

    std::vector<uint32_t> spirv;
    spv::SpvBuildLogger logger;
    glslang::SpvOptions options;
    options.generateDebugInfo = false;
    // The optimiser and the validator stay off at this point: legalisation is decided on further
    // down, and ValidateSpirv runs once the module has its final form.
    options.disableOptimizer = true;
    options.validate = false;
    glslang::GlslangToSpv(*intermediate, spirv, &logger, &options);
    const std::string spvLog = logger.getAllMessages();
    if (spirv.empty()) return Fail(result, log + spvLog + "error: no code generated\n");
    std::string fixError;
    // Done before the module is saved in unlegalised, so that a second attempt starts from the
    // repaired one.
    if (!VeShaderInternal::FixGeometryInputs(spirv, fixError)) return Fail(result, log + "error: " + fixError + "\n");

    // The source as preprocessed, for the spelling of its semantics.
    std::string preprocessed;
    {
        glslang::TShader pre(profile.language);
        // A separate shader object leaves the parsed one alone, whose tree is still needed. The
        // arguments are the same, so the same macros are expanded.
        ShaderSetup preSetup(pre, profile, pSrcData, length, pFileName, preamble, pFunctionName);
        // A failure here does not fail the compile: the map of spellings is then empty and the
        // names stay as the SPIR-V has them.
        if (!pre.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, messages, &preprocessed, includer))
            preprocessed.clear();
    }
    const std::vector<AstObject> uniforms = CollectUniforms(*intermediate);
    const std::map<std::string, std::string> spellings = CollectSemanticSpellings(preprocessed);
    // Members placed by the source keep their offsets. Direct3D 10 refuses a
    // cbuffer that places some members and not others.
    std::map<std::string, std::vector<bool>> placedMembers;
    for (const AstObject& o : uniforms) {
        if (o.kind != AstObject::BLOCK) continue;
        std::vector<bool>& placed = placedMembers[o.name];
        for (const AstMember& m : o.members) placed.push_back(m.placed);
        const size_t count = size_t(std::count(placed.begin(), placed.end(), true));
        // None or all may be placed: with three members, one placed is refused, while zero or
        // three pass. Loose globals are exempt, since each of them may have its own register or
        // none.
        if (o.name != "$Global" && count != 0 && count != placed.size())
            return Fail(result, log + "error: cbuffer '" + o.name +
                                    "': cannot mix packoffset elements with nonpackoffset elements in a cbuffer\n");
    }

    // Legalisation (inlining, copies resolved, loops unrolled) costs as much as
    // the rest of the compile: it runs where the module needs it, and again
    // from the start where the constant buffers cannot be lowered without it.
    const std::vector<uint32_t> unlegalised = spirv;
    // Limits the loop to two passes: a failure with this set is final, and a failure without it
    // sets it before the next pass.
    bool legalised = false;
    if (VeShaderInternal::NeedsLegalization(spirv)) {
        if (!VeShaderInternal::LegalizeSpirv(spirv, fixError)) return Fail(result, log + "error: " + fixError + "\n");
        legalised = true;
    }
    Shader out;
    for (;;) {
        // Constant buffers take Direct3D 10's packing before reflection reads their
        // offsets, and are read word by word at those offsets once reflected.
        std::string blockError;
        if (!VeShaderInternal::PackConstantBuffers(spirv, placedMembers, blockError))
            return Fail(result, log + "error: " + blockError + "\n");

        // The tables are rebuilt from nothing in each pass, as those of a failed pass describe a
        // module that has been thrown away.
        out = Shader();
        // The stage sits above bit 16, the major version in bits 4 to 7 and the minor below: a 4_1
        // profile has 0x41 in the low byte.
        out.version = profile.programType << 16 | profile.major << 4 | profile.minor;
        out.flags = Flags;
        out.entryPoint = pFunctionName;
        // SPIRV-Cross reports errors by throwing; caught here, they become a failed compile with a
        // text instead of ending the process.
        try {
            spirv_cross::Compiler comp(spirv);
            ReflectionBuilder builder(comp, uniforms, spellings, out);
            builder.Build();
        } catch (const std::exception& e) {
            return Fail(result, log + "error: reflecting the compiled shader failed: " + e.what() + "\n");
        }

        // The steps change spirv in place and stop at the first failure, whose text is left in
        // blockError. Validation comes last so that it sees the result of the other two.
        if (VeShaderInternal::LowerConstantBuffers(spirv, blockError) &&
            VeShaderInternal::RetypeOneWideMatrices(spirv, blockError) &&
            VeShaderInternal::ValidateSpirv(spirv, blockError))
            break;
        if (legalised)
            return Fail(result, log + "error: constant buffer access cannot be translated: " + blockError + "\n");
        // The failed steps may have left the module half changed and it is already packed, so the
        // second pass starts again from the saved copy.
        spirv = unlegalised;
        if (!VeShaderInternal::LegalizeSpirv(spirv, fixError)) return Fail(result, log + "error: " + fixError + "\n");
        legalised = true;
    }
    out.spirv = std::move(spirv);

    // The GL translation travels with the byte code, so that a shader made from
    // cached byte code is not translated again. Byte code the translation
    // refuses carries none; making a shader from it reports why.
    {
        VeShaderInternal::GlslShader glsl;
        std::string translationError;
        // Needs out.spirv and the tables in place, so it follows the move above. Only the Glsl
        // base part of the translation is moved into the container.
        if (VeShaderInternal::TranslateToGlsl(out, glsl, translationError, true))
            out.glsl = std::move(static_cast<VeShaderContainer::Glsl&>(glsl));
    }
    result.hr = S_OK;
    // Write comes after the last change to out, because what is added later would be missing from
    // the byte code.
    result.code = Write(out);
    // A successful compile can still carry warnings; D3D10CompileShader passes them on unless the
    // text is blank.
    result.log = log + spvLog;
}
