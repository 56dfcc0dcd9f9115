// Writing and reading the shader container. Reading treats the bytes as
// outside input (a cache file may be damaged): every count, length and offset
// is checked against what is really there.
#include "shader_container.h"
#include "shader_internal.h"

#include <cstring>

namespace VeShaderContainer {

namespace {

// Bounds the recursion in Reader::TypeDesc. A nested member costs only a few words, so a byte
// count check alone would let a large table drive the recursion very deep. The outermost type has
// depth 0, so 17 levels are accepted.
constexpr uint32_t kMaxTypeDepth = 16;

// Appends little-endian words and padded strings to one growing buffer. The length is a multiple
// of 4 between calls, and both Str and the section sizes in the header depend on that.
class Writer {
public:
    void U32(uint32_t v) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        m_bytes.insert(m_bytes.end(), b, b + 4);
    }
    // Stores the unpadded length, the bytes, then zeros up to the next word. A 7-character string
    // takes 4 + 7 + 1 = 12 bytes. Padding by the size of the whole buffer works because the buffer
    // was aligned before the call.
    void Str(const std::string& s) {
        U32(uint32_t(s.size()));
        m_bytes.insert(m_bytes.end(), s.begin(), s.end());
        while (m_bytes.size() % 4) m_bytes.push_back(0);
    }
    // Writes a type before its members, each member as a name followed by its own full record.
    // Reader::TypeDesc must consume the same order.
    void TypeDesc(const Type& t) {
        U32(t.varClass); U32(t.varType); U32(t.rows); U32(t.columns); U32(t.elements); U32(t.offset);
        U32(uint32_t(t.members.size()));
        for (size_t i = 0; i < t.members.size(); ++i) {
            // The reader expects one name per member, so a missing name is stored as an empty
            // string.
            Str(i < t.memberNames.size() ? t.memberNames[i] : std::string());
            TypeDesc(t.members[i]);
        }
    }
    // A length word plus ten number words, hence the minimum of 11 words per signature entry that
    // Read passes to Count.
    void Param(const Parameter& p) {
        Str(p.semanticName);
        U32(p.semanticIndex); U32(p.reg); U32(p.systemValue); U32(p.componentType);
        U32(p.mask); U32(p.readWriteMask); U32(p.spirvId); U32(p.arrayElement);
        U32(p.location); U32(p.builtIn);
    }
    std::vector<uint8_t>& Bytes() { return m_bytes; }
private:
    std::vector<uint8_t> m_bytes;
};

// A cursor over bytes it does not own. m_pos never passes m_n, so m_n - m_pos is the number of
// bytes left and cannot wrap.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    bool U32(uint32_t& v) {
        if (m_n - m_pos < 4) return Fail("truncated tables");
        const uint8_t* b = m_p + m_pos;
        v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        m_pos += 4;
        return true;
    }
    bool Str(std::string& s) {
        uint32_t len;
        if (!U32(len)) return false;
        // Length rounded up to whole words, as the writer padded it: 5 becomes 8. The cursor moves
        // by this amount, while the string keeps only len characters.
        size_t padded = (size_t(len) + 3) & ~size_t(3);
        if (m_n - m_pos < padded) return Fail("string runs past the tables");
        s.assign(reinterpret_cast<const char*>(m_p + m_pos), len);
        // Such a string would end early wherever it is used as a C string.
        if (s.find('\0') != std::string::npos) return Fail("string holds a zero byte");
        m_pos += padded;
        return true;
    }
    // A count of entries that need at least minWords words each.
    bool Count(uint32_t& n, size_t minWords) {
        if (!U32(n)) return false;
        // Checked before the caller resizes a vector, so a damaged count cannot ask for a huge
        // allocation. With 11 words each, 1000 entries need 44000 bytes still unread. The product
        // is 64-bit so that it does not wrap.
        if (uint64_t(n) * minWords * 4 > m_n - m_pos) return Fail("count exceeds the tables");
        return true;
    }
    bool TypeDesc(Type& t, uint32_t depth) {
        if (depth > kMaxTypeDepth) return Fail("types nested too deeply");
        uint32_t members;
        // The minimum of 8 words for a member is its name length, six fields and its own member
        // count.
        if (!U32(t.varClass) || !U32(t.varType) || !U32(t.rows) || !U32(t.columns) ||
            !U32(t.elements) || !U32(t.offset) || !Count(members, 8))
            return false;
        t.memberNames.resize(members);
        t.members.resize(members);
        for (uint32_t i = 0; i < members; ++i)
            if (!Str(t.memberNames[i]) || !TypeDesc(t.members[i], depth + 1)) return false;
        return true;
    }
    bool Param(Parameter& p) {
        return Str(p.semanticName) && U32(p.semanticIndex) && U32(p.reg) && U32(p.systemValue) &&
               U32(p.componentType) && U32(p.mask) && U32(p.readWriteMask) && U32(p.spirvId) &&
               U32(p.arrayElement) && U32(p.location) && U32(p.builtIn);
    }
    bool AtEnd() const { return m_pos == m_n; }
    const std::string& Error() const { return m_error; }
    // Keeps the first reason, which is closest to the damage, and returns false so that callers
    // can return it directly.
    bool Fail(const char* why) { if (m_error.empty()) m_error = why; return false; }
private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_pos = 0;
    std::string m_error;
};

// The index counts words, not bytes. There is no range check here, so the caller must have made
// one. Assembling single bytes works for any alignment and host byte order.
uint32_t ReadWord(const uint8_t* p, size_t index) {
    p += index * 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Overwrites a word that must already exist; Write uses it to fill in the header it reserved.
void PutWord(std::vector<uint8_t>& bytes, size_t index, uint32_t v) {
    uint8_t* p = bytes.data() + index * 4;
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}

bool SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

uint64_t ReadWord64(const uint8_t* p) {
    return uint64_t(ReadWord(p, 0)) | uint64_t(ReadWord(p, 1)) << 32;
}

// The upper 16 bits select the stage and the lower ones are ignored: 0x00010040 gives 1, a vertex
// shader. An unknown value leaves stage untouched, which GetStage relies on for its default.
bool StageOfVersion(uint32_t version, Stage& stage) {
    switch (version >> 16) {
    case 0: stage = STAGE_PIXEL; return true;
    case 1: stage = STAGE_VERTEX; return true;
    case 2: stage = STAGE_GEOMETRY; return true;
    default: return false;
    }
}

// Checks the header; on success gives the table and SPIR-V ranges.
bool CheckHeader(const uint8_t* p, size_t size, uint32_t& tablesOffset, uint32_t& tablesSize,
                 uint32_t& spirvOffset, uint32_t& spirvSize, std::string* error) {
    // Must come first, since the header words below are read without further range checks.
    if (!p || size < kHeaderWords * 4) return SetError(error, "byte code too short for a shader container");
    if (ReadWord(p, 0) != kMagic) return SetError(error, "not a shader container");
    if (ReadWord(p, 1) != kFormatVersion) return SetError(error, "unsupported shader container version");
    Stage stage;
    if (!StageOfVersion(ReadWord(p, 2), stage)) return SetError(error, "unknown shader stage");
    if (ReadWord(p, 4) != size) return SetError(error, "shader container size does not match its header");
    tablesOffset = ReadWord(p, 5); tablesSize = ReadWord(p, 6);
    spirvOffset = ReadWord(p, 7); spirvSize = ReadWord(p, 8);
    const uint64_t header = kHeaderWords * 4;
    // The sections must follow each other without gaps: header, tables, SPIR-V, then an optional
    // GLSL rest in whole words. Sums are 64-bit so that large offsets cannot wrap into range. The
    // minimum of 20 bytes is the five-word SPIR-V header, and it lets Read look at the first word.
    if (tablesOffset != header || uint64_t(tablesOffset) + tablesSize != spirvOffset ||
        uint64_t(spirvOffset) + spirvSize > size || tablesSize % 4 || spirvSize % 4 || spirvSize < 20 ||
        (size - spirvOffset - spirvSize) % 4)
        return SetError(error, "shader container sections are inconsistent");
    // Covers everything after the header, including any GLSL. It runs last because it has to walk
    // all those bytes.
    if (Checksum(p + header, size - header) != ReadWord(p, 9)) return SetError(error, "shader container checksum mismatch");
    return true;
}

// Reads the GL translation into shader.glsl, checking each binding against the
// ranges of the shader's stage and the names and locations against its
// signatures: the device binds by these numbers without looking again.
bool ReadGlsl(const uint8_t* p, size_t size, Shader& shader, std::string& why) {
    using namespace VeShaderInternal;
    Reader r(p, size);
    Glsl& g = shader.glsl;
    // Read must have filled in the version and both signatures before this call, as the checks
    // below compare against them.
    const Stage stage = shader.GetStage();
    uint32_t n;
    bool ok = r.Str(g.source) && r.Count(n, 3);
    // Write leaves out the whole section when the source is empty, so an empty one here is damage.
    if (ok && g.source.empty()) ok = r.Fail("empty GLSL source");
    if (ok) g.uniformBlocks.resize(n);
    for (GlslUniformBlock& b : g.uniformBlocks) {
        // After a failure the loops still run, but the leading ok stops further reads and keeps
        // the first error.
        ok = ok && r.U32(b.slot) && r.U32(b.binding) && r.U32(b.size);
        // The slot is tested first, so UniformBlockBinding is only asked about valid slots. The
        // size limit is the Direct3D 10 maximum of 4096 constants of 16 bytes.
        if (ok && (b.slot >= kConstantBufferSlots || b.binding != UniformBlockBinding(stage, b.slot) ||
                   b.size % 16 || b.size > 65536))
            ok = r.Fail("uniform block outside the stage's bindings");
    }
    ok = ok && r.Count(n, 4);
    if (ok) g.textureUnits.resize(n);
    for (GlslTextureUnit& u : g.textureUnits) {
        uint32_t comparison = 0;
        ok = ok && r.U32(u.unit) && r.U32(u.textureSlot) && r.U32(u.samplerSlot) && r.U32(comparison);
        u.comparison = comparison != 0;
        // The unsigned subtraction tests both ends of the range at once: a unit below the stage's
        // base wraps to a huge value and fails. kNone is accepted as a sampler slot, and
        // comparison must be exactly 0 or 1.
        if (ok && (u.unit - TextureUnitBase(stage) >= kTextureUnitsPerStage ||
                   u.textureSlot >= D3D10_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT ||
                   (u.samplerSlot >= D3D10_COMMONSHADER_SAMPLER_SLOT_COUNT && u.samplerSlot != kNone) ||
                   comparison > 1))
            ok = r.Fail("texture unit outside the stage's units");
    }
    ok = ok && r.Count(n, 1);
    // Names carry no index of their own; they pair with the output signature by position.
    if (ok && n != shader.outputs.size()) ok = r.Fail("GLSL outputs do not match the output signature");
    if (ok) g.outputNames.resize(n);
    for (std::string& name : g.outputNames) ok = ok && r.Str(name);
    ok = ok && r.Count(n, 1);
    if (ok && n != shader.inputs.size()) ok = r.Fail("GLSL inputs do not match the input signature");
    if (ok) g.inputLocations.resize(n);
    for (size_t i = 0; ok && i < g.inputLocations.size(); ++i) {
        ok = r.U32(g.inputLocations[i]);
        if (ok && g.inputLocations[i] != shader.inputs[i].location)
            ok = r.Fail("GLSL input locations do not match the input signature");
    }
    if (ok && !r.AtEnd()) ok = r.Fail("unexpected bytes after the GLSL");
    if (!ok) why = r.Error();
    return ok;
}

}  // namespace

// Write stores this value and CheckHeader recomputes it, so any change to the arithmetic makes
// existing containers fail to load. For 70 bytes, two rounds of 32 go through the lanes and the
// last 6 are folded in singly.
uint32_t Checksum(const void* data, size_t size) {
    // FNV-1a steps over 64-bit words in four independent lanes (so that the
    // multiplications overlap), the lanes and the last bytes folded together.
    const uint64_t kPrime = 0x100000001b3ull;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // The starting values differ so that equal data in two lanes does not leave them equal.
    uint64_t lane[4] = {0xcbf29ce484222325ull, 0x84222325cbf29ce4ull, 0x9ce484222325cbf2ull, 0x2325cbf29ce48422ull};
    size_t i = 0;
    for (; i + 32 <= size; i += 32)
        for (int k = 0; k < 4; ++k) lane[k] = (lane[k] ^ ReadWord64(p + i + 8 * k)) * kPrime;
    // Starting from the length makes it part of the result, not just the contents.
    uint64_t h = uint64_t(size);
    for (int k = 0; k < 4; ++k) h = (h ^ lane[k]) * kPrime;
    for (; i < size; ++i) h = (h ^ p[i]) * kPrime;
    return uint32_t(h ^ (h >> 32));
}

// Falls back to the pixel stage if the version names no known one. A shader filled by Read has
// already passed the stage check.
Stage Shader::GetStage() const {
    Stage s = STAGE_PIXEL;
    StageOfVersion(version, s);
    return s;
}

// The order of fields here is the format. Read and ReadGlsl must change with it, including the
// minimum word counts they pass to Count.
std::vector<uint8_t> Write(const Shader& shader) {
    Writer w;
    // Reserves the header with zeros; its sizes and checksum are known only once the rest is
    // written.
    for (uint32_t i = 0; i < kHeaderWords; ++i) w.U32(0);
    w.Str(shader.entryPoint);
    w.U32(shader.gsInputPrimitive); w.U32(shader.gsOutputTopology); w.U32(shader.gsMaxOutputVertices);
    w.U32(uint32_t(shader.constantBuffers.size()));
    for (const ConstantBuffer& cb : shader.constantBuffers) {
        w.Str(cb.name);
        w.U32(cb.type); w.U32(cb.size); w.U32(cb.flags); w.U32(cb.bindPoint); w.U32(cb.spirvId);
        w.U32(uint32_t(cb.variables.size()));
        for (const Variable& v : cb.variables) {
            w.Str(v.name);
            w.U32(v.startOffset); w.U32(v.size); w.U32(v.flags);
            w.TypeDesc(v.type);
        }
    }
    w.U32(uint32_t(shader.resources.size()));
    for (const BoundResource& r : shader.resources) {
        w.Str(r.name);
        w.U32(r.type); w.U32(r.bindPoint); w.U32(r.bindCount); w.U32(r.flags);
        w.U32(r.returnType); w.U32(r.dimension); w.U32(r.numSamples);
        w.U32(uint32_t(r.spirvIds.size()));
        for (uint32_t id : r.spirvIds) w.U32(id);
    }
    w.U32(uint32_t(shader.inputs.size()));
    for (const Parameter& p : shader.inputs) w.Param(p);
    w.U32(uint32_t(shader.outputs.size()));
    for (const Parameter& p : shader.outputs) w.Param(p);

    std::vector<uint8_t>& bytes = w.Bytes();
    // Must be taken before the SPIR-V is appended, because bytes refers to the writer's live
    // buffer and grows with it.
    const uint32_t tablesSize = uint32_t(bytes.size() - kHeaderWords * 4);
    for (uint32_t word : shader.spirv) w.U32(word);
    const Glsl& g = shader.glsl;
    // The header has no field for this section. Read recognises it by bytes remaining after the
    // SPIR-V.
    if (!g.source.empty()) {
        w.Str(g.source);
        w.U32(uint32_t(g.uniformBlocks.size()));
        for (const GlslUniformBlock& b : g.uniformBlocks) { w.U32(b.slot); w.U32(b.binding); w.U32(b.size); }
        w.U32(uint32_t(g.textureUnits.size()));
        for (const GlslTextureUnit& u : g.textureUnits) {
            w.U32(u.unit); w.U32(u.textureSlot); w.U32(u.samplerSlot); w.U32(u.comparison ? 1 : 0);
        }
        w.U32(uint32_t(g.outputNames.size()));
        for (const std::string& name : g.outputNames) w.Str(name);
        w.U32(uint32_t(g.inputLocations.size()));
        for (uint32_t location : g.inputLocations) w.U32(location);
    }
    PutWord(bytes, 0, kMagic);
    PutWord(bytes, 1, kFormatVersion);
    PutWord(bytes, 2, shader.version);
    PutWord(bytes, 3, shader.flags);
    PutWord(bytes, 4, uint32_t(bytes.size()));
    PutWord(bytes, 5, kHeaderWords * 4);
    PutWord(bytes, 6, tablesSize);
    PutWord(bytes, 7, kHeaderWords * 4 + tablesSize);
    PutWord(bytes, 8, uint32_t(shader.spirv.size() * 4));
    // The sum starts after the header, so storing it there does not change what it covers.
    PutWord(bytes, 9, Checksum(bytes.data() + kHeaderWords * 4, bytes.size() - kHeaderWords * 4));
    // bytes is a reference into the writer, so without the move the whole buffer would be copied.
    return std::move(bytes);
}

// Runs the full header check, checksum included, so the cost grows with the container's size, but
// no tables are parsed. On failure stage is left as it was.
bool PeekStage(const void* data, size_t size, Stage& stage) {
    uint32_t to, ts, so, ss;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!CheckHeader(p, size, to, ts, so, ss, nullptr)) return false;
    return StageOfVersion(ReadWord(p, 2), stage);
}

// If the header check fails, shader keeps its old contents; any later failure resets it to an
// empty Shader, so no half-read one is returned. Without withGlsl the GLSL is neither parsed nor
// checked, and shader.glsl stays empty.
bool Read(const void* data, size_t size, Shader& shader, std::string* error, bool withGlsl) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t tablesOffset, tablesSize, spirvOffset, spirvSize;
    if (!CheckHeader(p, size, tablesOffset, tablesSize, spirvOffset, spirvSize, error)) return false;
    shader = Shader();
    shader.version = ReadWord(p, 2);
    shader.flags = ReadWord(p, 3);

    // Limited to the tables, so a bad length cannot run on into the SPIR-V.
    Reader r(p + tablesOffset, tablesSize);
    uint32_t n;
    // The 7 words are a constant buffer's name length, five fields and variable count.
    bool ok = r.Str(shader.entryPoint) && r.U32(shader.gsInputPrimitive) &&
              r.U32(shader.gsOutputTopology) && r.U32(shader.gsMaxOutputVertices) && r.Count(n, 7);
    if (ok) shader.constantBuffers.resize(n);
    for (size_t i = 0; ok && i < shader.constantBuffers.size(); ++i) {
        ConstantBuffer& cb = shader.constantBuffers[i];
        uint32_t vars;
        // A variable needs at least 11 words: name length, three fields and the seven of a type
        // without members.
        ok = r.Str(cb.name) && r.U32(cb.type) && r.U32(cb.size) && r.U32(cb.flags) &&
             r.U32(cb.bindPoint) && r.U32(cb.spirvId) && r.Count(vars, 11);
        if (ok) cb.variables.resize(vars);
        for (size_t j = 0; ok && j < cb.variables.size(); ++j) {
            Variable& v = cb.variables[j];
            ok = r.Str(v.name) && r.U32(v.startOffset) && r.U32(v.size) && r.U32(v.flags) &&
                 r.TypeDesc(v.type, 0);
        }
    }
    // Name length, seven fields and the id count make 9 words.
    ok = ok && r.Count(n, 9);
    if (ok) shader.resources.resize(n);
    for (size_t i = 0; ok && i < shader.resources.size(); ++i) {
        BoundResource& res = shader.resources[i];
        uint32_t ids;
        ok = r.Str(res.name) && r.U32(res.type) && r.U32(res.bindPoint) && r.U32(res.bindCount) &&
             r.U32(res.flags) && r.U32(res.returnType) && r.U32(res.dimension) &&
             r.U32(res.numSamples) && r.Count(ids, 1);
        if (ok) res.spirvIds.resize(ids);
        for (size_t j = 0; ok && j < res.spirvIds.size(); ++j) ok = r.U32(res.spirvIds[j]);
    }
    // Inputs come before outputs, as Write stores them.
    for (std::vector<Parameter>* sig : {&shader.inputs, &shader.outputs}) {
        ok = ok && r.Count(n, 11);
        if (ok) sig->resize(n);
        for (size_t i = 0; ok && i < sig->size(); ++i) ok = r.Param((*sig)[i]);
    }
    if (ok && !r.AtEnd()) ok = r.Fail("unexpected bytes after the tables");
    if (!ok) {
        SetError(error, "damaged shader container: " + r.Error());
        shader = Shader();
        return false;
    }
    shader.spirv.resize(spirvSize / 4);
    for (size_t i = 0; i < shader.spirv.size(); ++i) shader.spirv[i] = ReadWord(p + spirvOffset, i);
    // The SPIR-V magic number. A module stored in the opposite byte order is refused as well.
    if (shader.spirv[0] != 0x07230203u) {
        shader = Shader();
        return SetError(error, "shader container holds no SPIR-V module");
    }
    const size_t glslOffset = size_t(spirvOffset) + spirvSize;
    std::string why;
    // Equal offsets mean a container without GLSL, which is valid and leaves shader.glsl empty.
    if (withGlsl && glslOffset < size && !ReadGlsl(p + glslOffset, size - glslOffset, shader, why)) {
        shader = Shader();
        return SetError(error, "damaged shader container: " + why);
    }
    return true;
}

}  // namespace VeShaderContainer
