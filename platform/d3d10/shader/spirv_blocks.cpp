// Constant buffers in SPIR-V: Direct3D 10 packing of the uniform blocks, then
// their lowering into arrays of 16-byte registers read word by word.
//
// GLSL has no block layout for HLSL's packing (a float3 at offset 4, a scalar
// in the last register of an array), and SPIR-V to GLSL translation cannot
// index vector components or matrix rows of a flattened block dynamically.
// Once lowered, a block is "uvec4 registers[N]" and a member read is a load of
// the registers its words lie in at the byte offset the packing gave, so every
// access form reads exactly what the reflected offsets describe.
#include "spirv_blocks.h"

#include <map>
#include <set>

namespace VeShaderInternal {

// Whether word k of an instruction in a function body is an id (and so may
// name a pointer), not a literal: extended-instruction numbers, component
// indices, memory and image operand masks, merge controls, switch literals.
bool IsIdOperand(uint32_t op, size_t k) {
    // k counts from the instruction's first word, which holds length and opcode, so operands start
    // at k = 1. Lower uses the answer to find block pointers it could not rewrite: a literal taken
    // for an id could match a pointer's number by chance and reject a valid shader.
    switch (op) {
    case 8: return false;      // OpLine
    case 12: return k != 4;   // OpExtInst: the instruction number
    case 79: return k < 5;    // OpVectorShuffle
    case 81: return k < 4;    // OpCompositeExtract
    case 82: return k < 5;    // OpCompositeInsert
    case 61: return k < 4;    // OpLoad: memory access
    case 62: return k < 3;    // OpStore
    case 63: return k < 3;    // OpCopyMemory
    case 246: return k < 3;   // OpLoopMerge
    case 247: return k < 2;   // OpSelectionMerge
    case 250: return k < 4;   // OpBranchConditional: weights
    // Words 1 and 2 are the selector and the default label; pairs start at word 3. Word 3 gives (3
    // - 3) % 2 = 0, a literal, and word 4 gives 1, a label.
    case 251: return k < 3 || (k - 3) % 2 == 1;   // OpSwitch: literal, label pairs
    default: break;
    }
    // Image instructions carry an operand mask after their fixed operands.
    if (op >= 87u && op <= 320u) {
        static const uint8_t maskAt[] = {
            5, 5, 6, 6, 5, 5, 6, 6,   // OpImageSample{Implicit,Explicit}Lod, Dref, Proj, ProjDref
            5, 6, 6, 5, 0, 0, 0, 0,   // OpImageFetch, Gather, DrefGather, Read, Write, Image, QueryFormat, QueryOrder
        };
        const uint32_t at = op - 87u < sizeof maskAt ? maskAt[op - 87u] : 0;
        // Only the mask word itself is a literal; the words after it are ids again. An entry of 0,
        // or an opcode beyond the table, means no word is excluded.
        return at == 0 || k != at;
    }
    return true;
}

namespace {

enum : uint32_t {
    OpName = 5, OpFunction = 54,
    OpTypeBool = 20, OpTypeInt = 21, OpTypeFloat = 22, OpTypeVector = 23, OpTypeMatrix = 24,
    OpTypeArray = 28, OpTypeRuntimeArray = 29, OpTypeStruct = 30, OpTypePointer = 32, OpConstant = 43,
    OpVariable = 59, OpLoad = 61, OpAccessChain = 65, OpInBoundsAccessChain = 66,
    OpDecorate = 71, OpMemberDecorate = 72, OpDecorationGroup = 73, OpGroupDecorate = 74,
    OpGroupMemberDecorate = 75, OpVectorExtractDynamic = 77, OpVectorShuffle = 79, OpCompositeConstruct = 80,
    OpCompositeExtract = 81, OpCopyObject = 83, OpBitcast = 124, OpIAdd = 128, OpIMul = 132, OpINotEqual = 171,
    OpCapability = 17, OpTypeImage = 25, OpTypeSampledImage = 27, OpImageFetch = 95, OpImage = 100,
    OpShiftRightLogical = 194, OpBitwiseAnd = 199, OpStore = 62, OpCopyMemory = 63, OpExtInst = 12,
    OpCompositeInsert = 82, OpSelectionMerge = 247, OpLoopMerge = 246, OpBranchConditional = 250, OpSwitch = 251,
 OpDecorateId = 332, OpDecorateString = 5632,
    OpMemberDecorateString = 5633,
};
enum : uint32_t {
    DecorationBlock = 2, DecorationBufferBlock = 3, DecorationRowMajor = 4, DecorationArrayStride = 6, DecorationMatrixStride = 7,
    DecorationOffset = 35, StorageUniform = 2, StorageUniformConstant = 0, CapabilitySampledBuffer = 46,
};

typedef std::vector<uint32_t> Words;

// Word 0 carries the length in its high half and the opcode in its low half: Make(OpTypeInt, {0,
// 32, 0}) has 4 words and starts with 0x00040015. Code that appends operands afterwards has to
// rewrite word 0, as Read does for shuffles and composites.
Words Make(uint32_t op, std::initializer_list<uint32_t> operands) {
    Words w;
    w.push_back(uint32_t(operands.size() + 1) << 16 | op);
    w.insert(w.end(), operands.begin(), operands.end());
    return w;
}

// Start of the next register unless v is already on one: 20 gives 32, 32 stays 32, 0 stays 0.
uint32_t RoundUp16(uint32_t v) { return (v + 15) & ~15u; }

// Where a value of a block lies: a constant byte offset plus, for dynamic
// indices, a count of registers and a count of bytes computed in the shader
// (0: none). Without dynamic bytes the word's place within its register is
// known without computing it.
struct Address {
    uint32_t offset = 0;
    // Both dynamic counts are result ids, not numbers. Zero can mean "none" because 0 is never a
    // valid SPIR-V id.
    uint32_t registers = 0;
    uint32_t bytes = 0;
    uint32_t componentStride = 4;   // bytes between the components of a vector (16 in a row-major column)
    bool rowMajor = false;          // majorness of the matrix being addressed
};

// Holds one module as a list of instructions. Parse comes first, then either Pack, which edits
// decorations in place, or Lower, which records replacements and additions beside the list, then
// Emit. Instructions are referred to by their index, so m_insts must not grow, shrink or be
// reordered after Parse.
class Module {
public:
    // Splits the stream into instructions and indexes the types, constants and global variables
    // that precede the first function. Function bodies are stored but not indexed.
    bool Parse(const std::vector<uint32_t>& spirv, std::string& error) {
        if (spirv.size() < 5 || spirv[0] != 0x07230203u) { error = "not a SPIR-V module"; return false; }
        m_header.assign(spirv.begin(), spirv.begin() + 5);
        // The header's bound is one above the highest id in use, so it doubles as the next free
        // id; each new id is taken from it and Emit writes the raised value back.
        m_bound = spirv[3];
        for (size_t pos = 5; pos < spirv.size();) {
            const uint32_t count = spirv[pos] >> 16;
            // A length of 0 would keep the loop at the same position for good, and one past the
            // end would copy beyond the vector.
            if (count == 0 || count > spirv.size() - pos) { error = "malformed SPIR-V instruction stream"; return false; }
            m_insts.push_back(Words(spirv.begin() + pos, spirv.begin() + pos + count));
            pos += count;
        }
        m_firstFunction = m_insts.size();
        for (size_t i = 0; i < m_insts.size(); ++i) {
            const Words& w = m_insts[i];
            const uint32_t op = w[0] & 0xFFFF;
            // Global declarations end here. Stopping keeps m_def and m_constant free of anything
            // declared inside a function, and m_firstFunction marks where new types and constants
            // go.
            if (op == OpFunction) { m_firstFunction = i; break; }
            if (op == OpDecorate || op == OpMemberDecorate || op == OpDecorationGroup || op == OpGroupDecorate ||
                op == OpGroupMemberDecorate || op == OpDecorateId || op == OpDecorateString || op == OpMemberDecorateString)
                m_lastAnnotation = i;
            // A type's result id is word 1, while a constant or variable has its type in word 1
            // and its result id in word 2.
            if (op >= OpTypeBool && op <= OpTypePointer && w.size() >= 2) m_def[w[1]] = i;
            if ((op == OpConstant || op == OpVariable) && w.size() >= 3) m_def[w[2]] = i;
            // Four words means a single value word. Wider constants are left out, as are
            // specialization constants, which have another opcode; an array length or struct index
            // given by one is therefore rejected later.
            if (op == OpConstant && w.size() == 4) m_constant[w[2]] = w[3];
        }
        return true;
    }

    std::vector<uint32_t> Emit() const {
        std::vector<uint32_t> out = m_header;
        out[3] = m_bound;
        // Starts out true when no extra capability is needed, which turns the insertion below off.
        // Otherwise it goes before the first OpCapability, since SPIR-V requires capabilities
        // ahead of everything else.
        bool capability = !m_needSampledBuffer;
        for (size_t i = 0; i < m_insts.size(); ++i) {
            if (!capability && (m_insts[i][0] & 0xFFFF) == OpCapability) {
                const Words w = Make(OpCapability, {CapabilitySampledBuffer});
                out.insert(out.end(), w.begin(), w.end());
                capability = true;
            }
            // SPIR-V wants each type and constant declared before its use. This spot is behind all
            // the original globals and ahead of all code, and m_newGlobals is in creation order,
            // so the additions may refer to the originals and to earlier additions.
            if (i == m_firstFunction)
                for (const Words& w : m_newGlobals) out.insert(out.end(), w.begin(), w.end());
            auto r = m_replaced.find(i);
            // An entry with an empty list drops the instruction; without an entry the original is
            // copied unchanged.
            if (r != m_replaced.end()) {
                for (const Words& w : r->second) out.insert(out.end(), w.begin(), w.end());
            } else {
                out.insert(out.end(), m_insts[i].begin(), m_insts[i].end());
            }
            // Decorations have to stand before the types in a module, so they cannot go out
            // together with the new globals they describe.
            if (i == m_lastAnnotation)
                for (const Words& w : m_newAnnotations) out.insert(out.end(), w.begin(), w.end());
        }
        return out;
    }

    // The uniform block variables and their block types.
    std::vector<std::pair<uint32_t, uint32_t>> UniformBlocks() const {
        std::vector<std::pair<uint32_t, uint32_t>> blocks;
        for (size_t i = 0; i < m_firstFunction; ++i) {
            const Words& w = m_insts[i];
            // Word 3 of OpVariable is the storage class. The pointer type in word 1 is then
            // followed to the block structure, and the decoration on it separates constant buffers
            // from other uniform variables.
            if ((w[0] & 0xFFFF) != OpVariable || w.size() < 4 || w[3] != StorageUniform) continue;
            const Words* ptr = Type(w[1]);
            if (!ptr || (ptr->at(0) & 0xFFFF) != OpTypePointer || ptr->size() < 4) continue;
            if (HasDecoration(ptr->at(3), DecorationBlock) || HasDecoration(ptr->at(3), DecorationBufferBlock))
                blocks.push_back({w[2], ptr->at(3)});
        }
        return blocks;
    }

    std::string NameOf(uint32_t id) const {
        for (size_t i = 0; i < m_firstFunction; ++i) {
            const Words& w = m_insts[i];
            if ((w[0] & 0xFFFF) != OpName || w.size() < 3 || w[1] != id) continue;
            std::string name;
            for (size_t k = 2; k < w.size(); ++k)
                for (int b = 0; b < 4; ++b) {
                    // SPIR-V packs names four characters to a word, lowest byte first, with a null
                    // at the end: the word 0x00006243 gives 'C' (0x43), 'b' (0x62), then stops.
                    const char c = char((w[k] >> (8 * b)) & 0xFF);
                    if (!c) return name;
                    name += c;
                }
            return name;
        }
        return "";
    }

    // ---- layout ----

    bool Pack(const std::map<std::string, std::vector<bool>>& placed, std::string& error) {
        // The lookup uses the name of the block's type, not of the variable. A block without an
        // entry is laid out wholly in declaration order. Two variables may share a type; the
        // second visit finds its size recorded and changes nothing.
        for (const auto& block : UniformBlocks()) {
            auto it = placed.find(NameOf(block.second));
            if (!LayOutStruct(block.second, it == placed.end() ? nullptr : &it->second, error)) return false;
        }
        return true;
    }

    // Direct3D 10 size in bytes of a value of the type: the last register holds
    // only what the value needs.
    bool Size(uint32_t type, bool rowMajor, uint32_t& size, std::string& error, int depth = 0) {
        const Words* w = Type(type);
        // The depth limit stops a malformed type that contains itself from recursing without end.
        if (!w || depth > 32) { error = "unknown type in a constant buffer"; return false; }
        switch ((*w)[0] & 0xFFFF) {
        case OpTypeBool: size = 4; return true;
        case OpTypeInt: case OpTypeFloat:
            if ((*w)[2] != 32) { error = "a constant buffer holds a value that is not 32 bits wide"; return false; }
            size = 4;
            return true;
        case OpTypeVector:
            size = 4 * (*w)[3];
            if ((*w)[3] > 4) { error = "malformed vector type"; return false; }
            return true;
        case OpTypeMatrix: {
            const Words* column = Type((*w)[2]);
            if (!column || (column->at(0) & 0xFFFF) != OpTypeVector) { error = "malformed matrix type"; return false; }
            const uint32_t columns = (*w)[3], rows = column->at(3);
            // Each row or column starts a register and the last one is not padded. With 3 columns
            // of 4 rows, column-major takes 2 * 16 + 16 = 48 bytes and row-major 3 * 16 + 12 = 60.
            const uint32_t registers = rowMajor ? rows : columns, length = rowMajor ? columns : rows;
            size = (registers - 1) * 16 + length * 4;
            return true;
        }
        case OpTypeArray: {
            uint32_t element = 0, length = 0;
            if (!Length(*w, length, error) || !Size((*w)[2], rowMajor, element, error, depth + 1)) return false;
            // Every element but the last is padded to whole registers. A float[3] takes 2 * 16 + 4
            // = 36 bytes, so a scalar declared after it can sit at offset 36, in the array's last
            // register.
            size = (length - 1) * RoundUp16(element) + element;
            return true;
        }
        case OpTypeStruct: {
            // Laid out already, or as the decorations say.
            auto known = m_structSize.find(type);
            if (known != m_structSize.end()) { size = known->second; return true; }
            uint32_t end = 0;
            for (uint32_t m = 0; m + 2 < w->size(); ++m) {
                uint32_t offset = 0, member = 0;
                if (!MemberOffset(type, m, offset, error) ||
                    !Size((*w)[2 + m], MemberRowMajor(type, m), member, error, depth + 1))
                    return false;
                // The largest end counts, not the last member's: with explicit placement a member
                // declared early may lie furthest back.
                end = std::max(end, offset + member);
            }
            m_structSize[type] = end;
            size = end;
            return true;
        }
        default:
            error = "unsupported type in a constant buffer";
            return false;
        }
    }

    // ---- lowering ----

    bool Lower(std::string& error) {
        const std::vector<std::pair<uint32_t, uint32_t>> blocks = UniformBlocks();
        if (blocks.empty()) return true;
        // An existing declaration is reused where there is one, because SPIR-V does not allow two
        // ids for the same scalar, vector or pointer type. Convert also depends on m_uint being
        // the id the shader itself uses.
        m_uint = FindType(OpTypeInt, {32, 0});
        if (!m_uint) m_uint = AddType(Make(OpTypeInt, {0, 32, 0}));
        m_uvec4 = Vector(m_uint, 4);
        m_uvec4Pointer = FindType(OpTypePointer, {StorageUniform, m_uvec4});
        if (!m_uvec4Pointer) m_uvec4Pointer = AddType(Make(OpTypePointer, {0, StorageUniform, m_uvec4}));
        for (const auto& block : blocks) {
            uint32_t size = 0;
            // The offsets already in the decorations are used here, so the blocks must have been
            // packed before for the registers to follow Direct3D's layout. Majorness is false
            // because a block is a structure, whose members each carry their own.
            if (!Size(block.second, false, size, error)) return false;
            if (HasDecoration(block.second, DecorationBufferBlock)) {
                // A tbuffer: the same registers, read from a texel buffer of
                // four 32-bit channels bound as a shader resource.
                if (!m_float) {
                    m_float = FindType(OpTypeFloat, {32});
                    if (!m_float) m_float = AddType(Make(OpTypeFloat, {0, 32}));
                    m_vec4 = Vector(m_float, 4);
                    m_bufferImage = AddType(Make(OpTypeImage, {0, m_float, 5 /* Buffer */, 0, 0, 0, 1, 0}));
                    m_bufferSampled = AddType(Make(OpTypeSampledImage, {0, m_bufferImage}));
                    m_bufferPointer = AddType(Make(OpTypePointer, {0, StorageUniformConstant, m_bufferSampled}));
                    m_needSampledBuffer = true;
                }
                const size_t at = m_def[block.first];
                Words variable = m_insts[at];
                variable[1] = m_bufferPointer;
                variable[3] = StorageUniformConstant;
                // The old declaration is dropped and repeated among the new globals, since it now
                // names a pointer type that is declared only there.
                m_replaced[at] = {};
                m_newGlobals.push_back(variable);
                m_texelBuffers.insert(block.first);
                // Seeds the pointer table with the variable itself: the whole block, at offset 0.
                // The original structure type is kept as the pointee, because loads must still
                // yield values of the types the shader uses.
                m_pointers[block.first] = {block.second, block.first, Address()};
                continue;
            }
            // At least one register, as SPIR-V has no zero-length arrays and an empty block has
            // size 0. A block of 36 bytes rounds to 48 and gets 3 registers.
            const uint32_t registers = std::max<uint32_t>(1, RoundUp16(size) / 16);
            // The length constant is created while the arguments are evaluated, before AddType
            // appends the array, so it is also declared before the array.
            const uint32_t array = AddType(Make(OpTypeArray, {0, m_uvec4, Constant(registers)}));
            const uint32_t words = AddType(Make(OpTypeStruct, {0, array}));
            const uint32_t pointer = AddType(Make(OpTypePointer, {0, StorageUniform, words}));
            m_newAnnotations.push_back(Make(OpDecorate, {array, DecorationArrayStride, 16}));
            m_newAnnotations.push_back(Make(OpDecorate, {words, DecorationBlock}));
            m_newAnnotations.push_back(Make(OpMemberDecorate, {words, 0, DecorationOffset, 0}));
            // The variable keeps its id (its bindings and the reflection tables
            // name it) and moves after the new types.
            const size_t at = m_def[block.first];
            Words variable = m_insts[at];
            variable[1] = pointer;
            m_replaced[at] = {};
            m_newGlobals.push_back(variable);
            m_pointers[block.first] = {block.second, block.first, Address()};
        }
        // One forward pass is enough: a module lists a block after the blocks that dominate it, so
        // a chain is recorded in m_pointers before the loads and further chains that use it.
        for (size_t i = m_firstFunction; i < m_insts.size(); ++i) {
            const Words& w = m_insts[i];
            const uint32_t op = w[0] & 0xFFFF;
            if ((op == OpAccessChain || op == OpInBoundsAccessChain) && w.size() >= 4 && m_pointers.count(w[3])) {
                std::vector<Words> out;
                if (!Chain(w, out, error)) return false;
                m_replaced[i] = std::move(out);
                continue;
            }
            if (op == OpLoad && w.size() >= 4 && m_pointers.count(w[3])) {
                const Pointer p = m_pointers[w[3]];
                std::vector<Words> out;
                // Read builds a value of the pointee's type under the load's own result id, so the
                // two types must be the same id for later instructions to stay valid.
                if (p.type != w[1]) { error = "a constant buffer load of another type"; return false; }
                if (!Read(p.type, p.variable, p.address, 0, w[2], out, error)) return false;
                m_replaced[i] = std::move(out);
                continue;
            }
            // A copy of a pointer is the same place.
            if (op == OpCopyObject && w.size() >= 4 && m_pointers.count(w[3])) {
                // No instruction remains for the copied pointer, since the original it would copy
                // is gone as well.
                m_pointers[w[2]] = m_pointers[w[3]];
                m_replaced[i] = {};
                continue;
            }
            // A whole value copied out of a block: read it, then store it.
            if (op == OpCopyMemory && w.size() >= 3 && m_pointers.count(w[2]) && !m_pointers.count(w[1])) {
                const Pointer p = m_pointers[w[2]];
                std::vector<Words> out;
                const uint32_t value = Fresh();
                if (!Read(p.type, p.variable, p.address, 0, value, out, error)) return false;
                out.push_back(Make(OpStore, {w[1], value}));
                m_replaced[i] = std::move(out);
                continue;
            }
            // Whatever still names a block pointer, such as a function call or a store, would
            // refer to an id that no longer exists or now has another type. Failing here keeps an
            // invalid module from being emitted.
            for (size_t k = 1; k < w.size(); ++k)
                if (IsIdOperand(op, k) && m_pointers.count(w[k])) {
                    error = "unsupported use of a constant buffer (SPIR-V op " + std::to_string(op) + ")";
                    return false;
                }
        }
        return true;
    }

private:
    // What an id that pointed into a block stands for once its instruction is gone. Chains, copies
    // and loads read this entry in place of the id.
    struct Pointer {
        uint32_t type;       // the pointee
        uint32_t variable;   // the block variable
        Address address;
    };

    // Null for an unknown id and for constants and variables, which share m_def. Types added
    // during lowering are not found either, as they exist only in m_newGlobals; callers ask about
    // the shader's own types.
    const Words* Type(uint32_t id) const {
        auto it = m_def.find(id);
        if (it == m_def.end()) return nullptr;
        const Words& w = m_insts[it->second];
        const uint32_t op = w[0] & 0xFFFF;
        return op >= OpTypeBool && op <= OpTypePointer ? &w : nullptr;
    }

    uint32_t Op(uint32_t type) const {
        const Words* w = Type(type);
        return w ? (w->at(0) & 0xFFFF) : 0;
    }

    bool Length(const Words& array, uint32_t& length, std::string& error) const {
        auto it = array.size() >= 4 ? m_constant.find(array[3]) : m_constant.end();
        // Zero is refused because Size computes length - 1 in unsigned arithmetic, which would
        // wrap. The upper limit bounds the code Read emits, one read per element, and keeps the
        // resulting composite within the 16-bit word count of an instruction.
        if (it == m_constant.end() || it->second == 0 || it->second > 4096) {
            error = "array length in a constant buffer";
            return false;
        }
        length = it->second;
        return true;
    }

    // Annotation instructions of the target (and member, for member decorations).
    Words* FindDecoration(uint32_t target, uint32_t decoration, int member = -1) {
        for (size_t i = 0; i <= m_lastAnnotation && i < m_insts.size(); ++i) {
            Words& w = m_insts[i];
            const uint32_t op = w[0] & 0xFFFF;
            if (member < 0 && op == OpDecorate && w.size() >= 3 && w[1] == target && w[2] == decoration) return &w;
            if (member >= 0 && op == OpMemberDecorate && w.size() >= 4 && w[1] == target && w[2] == uint32_t(member) &&
                w[3] == decoration)
                return &w;
        }
        return nullptr;
    }
    bool HasDecoration(uint32_t target, uint32_t decoration) const {
        // The cast only gives access to the shared search; nothing is changed through the pointer.
        return const_cast<Module*>(this)->FindDecoration(target, decoration) != nullptr;
    }
    // Majorness is a decoration of the structure member, not of the matrix type, so it has to be
    // carried along from the member down to the matrix, through arrays as well.
    bool MemberRowMajor(uint32_t structType, uint32_t member) {
        return FindDecoration(structType, DecorationRowMajor, int(member)) != nullptr;
    }
    bool MemberOffset(uint32_t structType, uint32_t member, uint32_t& offset, std::string& error) {
        Words* d = FindDecoration(structType, DecorationOffset, int(member));
        if (!d || d->size() < 5) { error = "a constant buffer member has no offset"; return false; }
        offset = (*d)[4];
        return true;
    }
    bool ArrayStride(uint32_t arrayType, uint32_t& stride, std::string& error) {
        Words* d = FindDecoration(arrayType, DecorationArrayStride);
        if (!d || d->size() < 4) { error = "a constant buffer array has no stride"; return false; }
        stride = (*d)[3];
        return true;
    }

    // Direct3D 10 offsets for the members of a structure, and strides for the
    // arrays inside it.
    // placed: the members whose offsets the source gave (packoffset, or
    // register(cN) on a global), which keep them; the others are laid out in
    // declaration order around them.
    bool LayOutStruct(uint32_t type, const std::vector<bool>* placed, std::string& error, int depth = 0) {
        // A structure type used in several places is laid out once and has the same offsets
        // everywhere.
        if (m_structSize.count(type)) return true;
        const Words* w = Type(type);
        if (!w || ((*w)[0] & 0xFFFF) != OpTypeStruct || depth > 32) { error = "malformed constant buffer"; return false; }
        const Words members(w->begin() + 2, w->end());
        std::vector<uint32_t> sizes(members.size(), 0);
        // All placed ranges are collected before any offset is assigned, because a member declared
        // early must also avoid one placed by a later declaration.
        std::vector<std::pair<uint32_t, uint32_t>> taken;   // byte ranges of placed members
        for (uint32_t m = 0; m < members.size(); ++m) {
            const bool rowMajor = MemberRowMajor(type, m);
            // Inner types come first: the size asked for next depends on their layout, and asking
            // earlier would record a size from the old offsets.
            if (!LayOutInside(members[m], rowMajor, error, depth + 1)) return false;
            if (!Size(members[m], rowMajor, sizes[m], error, depth + 1)) return false;
            Words* decoration = FindDecoration(type, DecorationOffset, int(m));
            if (!decoration || decoration->size() < 5) { error = "a constant buffer member has no offset"; return false; }
            if (placed && m < placed->size() && (*placed)[m]) taken.push_back({(*decoration)[4], (*decoration)[4] + sizes[m]});
        }
        uint32_t cursor = 0, end = 0;
        for (uint32_t m = 0; m < members.size(); ++m) {
            // Not tested again, since the first loop has already failed on any member without an
            // offset.
            Words* decoration = FindDecoration(type, DecorationOffset, int(m));
            const uint32_t size = sizes[m];
            uint32_t offset = cursor;
            const uint32_t op = Op(members[m]);
            if (placed && m < placed->size() && (*placed)[m]) {
                offset = (*decoration)[4];
            } else {
                // Repeats until the member both respects register boundaries and overlaps no
                // placed range. With bytes 16 to 32 taken and the cursor at 12, a float4 rounds up
                // to 16, hits the range, moves to 32 and stays. The offset only grows and the
                // ranges are finite, so the loop ends.
                for (bool moved = true; moved;) {
                    // Aggregates start a register; a scalar or vector moves only if it would cross
                    // into the next one. At offset 12 a float stays (12 and 15 are both in
                    // register 0), while a float2 would end at 19 and moves to 16. An empty
                    // structure counts as one byte, which keeps the subtraction from wrapping at
                    // offset 0.
                    if (op == OpTypeStruct || op == OpTypeArray || op == OpTypeMatrix || offset / 16 != (offset + std::max(size, 1u) - 1) / 16)
                        offset = RoundUp16(offset);
                    moved = false;
                    for (const auto& r : taken)
                        if (offset < r.second && r.first < offset + std::max(size, 1u)) {
                            offset = r.second;
                            moved = true;
                        }
                }
                // Placed members leave the cursor alone, so the next unplaced one continues after
                // the previous unplaced one and may fill a gap before a placed member.
                cursor = offset + size;
            }
            (*decoration)[4] = offset;
            end = std::max(end, offset + size);
        }
        m_structSize[type] = end;
        return true;
    }

    // Strides of arrays and layouts of structures within a member's type.
    bool LayOutInside(uint32_t type, bool rowMajor, std::string& error, int depth) {
        if (depth > 32) { error = "constant buffer types nest too deeply"; return false; }
        const uint32_t op = Op(type);
        // Explicit placement exists only for the members of the block itself, so nested structures
        // are laid out without it.
        if (op == OpTypeStruct) return LayOutStruct(type, nullptr, error, depth + 1);
        if (op != OpTypeArray) return true;
        const Words& w = *Type(type);
        const uint32_t element = w[2];
        // The stride depends on the element's size, which is final only after the element has been
        // laid out. A 4-byte element gives stride 16, a 20-byte structure gives 32.
        if (!LayOutInside(element, rowMajor, error, depth + 1)) return false;
        uint32_t size = 0;
        if (!Size(element, rowMajor, size, error, depth + 1)) return false;
        Words* d = FindDecoration(type, DecorationArrayStride);
        if (!d || d->size() < 4) { error = "a constant buffer array has no stride"; return false; }
        (*d)[3] = RoundUp16(size);
        return true;
    }

    // ---- new types, constants and values ----

    uint32_t FindType(uint32_t op, std::initializer_list<uint32_t> operands) const {
        // Operands are compared from word 2 on, behind the opcode word and the result id, and the
        // length must match exactly.
        auto matches = [&](const Words& w) {
            if ((w[0] & 0xFFFF) != op || w.size() != operands.size() + 2) return false;
            size_t k = 2;
            for (uint32_t v : operands)
                if (w[k++] != v) return false;
            return true;
        };
        for (size_t i = 0; i < m_firstFunction; ++i)
            if (matches(m_insts[i])) return m_insts[i][1];
        // Types added earlier in the same run count too, or a second request would declare them
        // twice. The result is 0 if the type is found in neither place.
        for (const Words& w : m_newGlobals)
            if (matches(w)) return w[1];
        return 0;
    }
    // Declares a type whose result id is 0 in w; returns the id given.
    uint32_t AddType(Words w) {
        w[1] = m_bound++;
        m_newGlobals.push_back(w);
        return w[1];
    }
    uint32_t Vector(uint32_t component, uint32_t count) {
        if (uint32_t id = FindType(OpTypeVector, {component, count})) return id;
        return AddType(Make(OpTypeVector, {0, component, count}));
    }
    uint32_t Constant(uint32_t value) {
        // One declaration per value, however often it is used. Constants asked for while function
        // bodies are being rewritten still end up among the globals, ahead of those bodies. m_uint
        // must be set before the first call.
        auto it = m_constants.find(value);
        if (it != m_constants.end()) return it->second;
        const uint32_t id = m_bound++;
        m_newGlobals.push_back(Make(OpConstant, {m_uint, id, value}));
        return m_constants[value] = id;
    }
    uint32_t Fresh() { return m_bound++; }

    // An access chain into a block: no instruction of its own, only the address
    // of its result (and the arithmetic of its dynamic indices).
    bool Chain(const Words& w, std::vector<Words>& out, std::string& error) {
        // A copy of the base entry, so a chain that starts from another chain's result adds to
        // that address and leaves the original usable for other chains.
        Pointer p = m_pointers[w[3]];
        for (size_t k = 4; k < w.size(); ++k) {
            const uint32_t index = w[k];
            auto constant = m_constant.find(index);
            const bool known = constant != m_constant.end() && m_def.count(index);
            const Words* t = Type(p.type);
            if (!t) { error = "malformed access chain into a constant buffer"; return false; }
            switch ((*t)[0] & 0xFFFF) {
            case OpTypeStruct: {
                // Member types differ, so a structure index must be a known constant. The 2 skips
                // the opcode word and the result id in front of the member list.
                if (!known || constant->second + 2 >= t->size()) { error = "malformed access chain into a constant buffer"; return false; }
                const uint32_t m = constant->second;
                uint32_t offset = 0;
                if (!MemberOffset(p.type, m, offset, error)) return false;
                p.address.offset += offset;
                // Set on entering a member and left alone by array steps, so an array of row-major
                // matrices still has the right majorness when the matrix is reached.
                p.address.rowMajor = MemberRowMajor(p.type, m);
                p.address.componentStride = 4;
                p.type = (*t)[2 + m];
                break;
            }
            case OpTypeArray: {
                uint32_t stride = 0;
                if (!ArrayStride(p.type, stride, error)) return false;
                // For float4 v[] at offset 32, v[i].z becomes registers = i and offset = 32 + 8 =
                // 40, which Register resolves to register i + 2, component 2.
                Step(p.address, index, known, known ? constant->second : 0, stride, out);
                p.type = (*t)[2];
                break;
            }
            case OpTypeMatrix: {
                // A column: in a row-major matrix its components lie a register apart.
                const uint32_t stride = p.address.rowMajor ? 4 : 16;
                Step(p.address, index, known, known ? constant->second : 0, stride, out);
                p.address.componentStride = p.address.rowMajor ? 16 : 4;
                p.type = (*t)[2];
                break;
            }
            case OpTypeVector:
                Step(p.address, index, known, known ? constant->second : 0, p.address.componentStride, out);
                p.type = (*t)[2];
                break;
            default:
                error = "malformed access chain into a constant buffer";
                return false;
            }
        }
        const Words* resultPointer = Type(w[1]);
        // Confirms that the walk ended at the type the shader expects; a mismatch would otherwise
        // surface as wrongly typed reads.
        if (!resultPointer || resultPointer->size() < 4 || (*resultPointer)[3] != p.type) {
            error = "an access chain into a constant buffer of another type";
            return false;
        }
        m_pointers[w[2]] = p;
        return true;
    }

    // Adds index * stride bytes to the address: whole registers where the
    // stride is a multiple of 16 (array elements, columns), else bytes.
    void Step(Address& a, uint32_t index, bool known, uint32_t value, uint32_t stride, std::vector<Words>& out) {
        if (known) {
            a.offset += value * stride;
            return;
        }
        // Keeping whole registers apart from bytes is what lets Register use a literal component
        // for dynamically indexed arrays. A stride of 48 gives scale 3 in registers; a stride of 4
        // counts as bytes.
        const bool whole = stride % 16 == 0;
        const uint32_t scale = whole ? stride / 16 : stride;
        uint32_t amount = index;
        // At scale 1 the shader's index is used as it is, even if signed: OpIAdd and access chains
        // accept either signedness.
        if (scale != 1) {
            amount = Fresh();
            out.push_back(Make(OpIMul, {m_uint, amount, index, Constant(scale)}));
        }
        uint32_t& sum = whole ? a.registers : a.bytes;
        // Nested dynamic indices add up, for example the outer and inner index of an array of
        // arrays.
        if (sum) {
            const uint32_t total = Fresh();
            out.push_back(Make(OpIAdd, {m_uint, total, sum, amount}));
            amount = total;
        }
        sum = amount;
    }

    // The register holding the word at address + extra, loaded, and the word's
    // place in it: a literal (component >= 0) or an id computed in the shader.
    uint32_t Register(uint32_t variable, const Address& a, uint32_t extra, int& component, uint32_t& componentId,
                      std::vector<Words>& out) {
        const uint32_t offset = a.offset + extra;
        uint32_t reg;
        component = int((offset % 16) / 4);
        componentId = 0;
        // No dynamic bytes: offset 40 is register 2, component 2, whatever the register count
        // adds. The addition is left out when either part is zero.
        if (!a.bytes) {
            reg = Constant(offset / 16);
            if (a.registers && offset / 16) {
                reg = Fresh();
                out.push_back(Make(OpIAdd, {m_uint, reg, a.registers, Constant(offset / 16)}));
            } else if (a.registers) {
                reg = a.registers;
            }
        } else {
            // With dynamic bytes the full byte address is computed first, then split. For bytes =
            // 12 and offset 32 the sum is 44: 44 >> 4 is register 2, and (44 >> 2) & 3 = 11 & 3 is
            // component 3.
            uint32_t bytes = a.bytes;
            if (a.registers) {
                const uint32_t scaled = Fresh(), sum = Fresh();
                out.push_back(Make(OpIMul, {m_uint, scaled, a.registers, Constant(16)}));
                out.push_back(Make(OpIAdd, {m_uint, sum, bytes, scaled}));
                bytes = sum;
            }
            if (offset) {
                const uint32_t sum = Fresh();
                out.push_back(Make(OpIAdd, {m_uint, sum, bytes, Constant(offset)}));
                bytes = sum;
            }
            reg = Fresh();
            out.push_back(Make(OpShiftRightLogical, {m_uint, reg, bytes, Constant(4)}));
            const uint32_t words = Fresh();
            out.push_back(Make(OpShiftRightLogical, {m_uint, words, bytes, Constant(2)}));
            componentId = Fresh();
            out.push_back(Make(OpBitwiseAnd, {m_uint, componentId, words, Constant(3)}));
            // Tells the caller to select the word with componentId instead of a literal.
            component = -1;
        }
        const uint32_t value = Fresh();
        if (m_texelBuffers.count(variable)) {
            const uint32_t sampled = Fresh(), image = Fresh(), texel = Fresh();
            out.push_back(Make(OpLoad, {m_bufferSampled, sampled, variable}));
            // A fetch takes the image without its sampler, so it is split off the combined object
            // first. The bitcast keeps the bits of each channel, which may hold an integer and not
            // a float.
            out.push_back(Make(OpImage, {m_bufferImage, image, sampled}));
            out.push_back(Make(OpImageFetch, {m_vec4, texel, image, reg}));
            out.push_back(Make(OpBitcast, {m_uvec4, value, texel}));
            return value;
        }
        const uint32_t pointer = Fresh();
        // Constant(0) picks the single member of the new block structure, the register array; reg
        // then indexes that array.
        out.push_back(Make(OpAccessChain, {m_uvec4Pointer, pointer, variable, Constant(0), reg}));
        out.push_back(Make(OpLoad, {m_uvec4, value, pointer}));
        return value;
    }

    // Turns a uint (or uvecN) value into 'result' of the type.
    bool Convert(uint32_t type, uint32_t value, uint32_t result, std::vector<Words>& out, std::string& error) {
        const Words* t = Type(type);
        uint32_t scalar = type;
        if (t && ((*t)[0] & 0xFFFF) == OpTypeVector) scalar = (*t)[2];
        switch (Op(scalar)) {
        case OpTypeFloat:
            out.push_back(Make(OpBitcast, {type, result, value}));
            return true;
        case OpTypeInt:
            // Word 3 of OpTypeInt is the signedness. An unsigned target already has the value's
            // type, so a copy is enough to give it the required result id.
            if (Type(scalar)->at(3)) out.push_back(Make(OpBitcast, {type, result, value}));
            else out.push_back(Make(OpCopyObject, {type, result, value}));
            return true;
        default:
            error = "unsupported type in a constant buffer";
            return false;
        }
    }

    // Emits the reads of a value of the type at the address into 'result'.
    bool Read(uint32_t type, uint32_t variable, const Address& a, uint32_t extra, uint32_t result,
              std::vector<Words>& out, std::string& error, int depth = 0) {
        // The caller chooses the result id. For a load it is the id of the instruction being
        // replaced, so later uses of the value need no change. extra is the constant distance of
        // this part from the address and grows as the recursion descends.
        const Words* tp = Type(type);
        if (!tp || depth > 32) { error = "unsupported type in a constant buffer"; return false; }
        const Words t = *tp;
        const uint32_t op = t[0] & 0xFFFF;
        std::vector<uint32_t> parts;
        Address inner = a;
        switch (op) {
        case OpTypeBool: case OpTypeInt: case OpTypeFloat: {
            int component;
            uint32_t componentId;
            const uint32_t reg = Register(variable, a, extra, component, componentId, out);
            const uint32_t word = Fresh();
            if (component >= 0) out.push_back(Make(OpCompositeExtract, {m_uint, word, reg, uint32_t(component)}));
            else out.push_back(Make(OpVectorExtractDynamic, {m_uint, word, reg, componentId}));
            if (op == OpTypeBool) {
                // Any nonzero word is true. The comparison also yields the boolean type, which a
                // bitcast cannot.
                out.push_back(Make(OpINotEqual, {type, result, word, Constant(0)}));
                return true;
            }
            return Convert(type, word, result, out, error);
        }
        case OpTypeVector: {
            const uint32_t count = t[3];
            // The short path needs a known component and adjacent words. Booleans go the long way
            // because each word has to be compared with zero.
            if (Op(t[2]) != OpTypeBool && a.componentStride == 4 && !a.bytes) {
                // All components in one register: one load.
                int component;
                uint32_t componentId;
                const uint32_t reg = Register(variable, a, extra, component, componentId, out);
                // Packing keeps vectors within a register; offsets that break this are refused,
                // since the shuffle would select words from beyond it.
                if (component < 0 || component + count > 4) { error = "a vector straddles a register"; return false; }
                uint32_t words = reg;
                if (count != 4) {
                    words = Fresh();
                    // A float3 at offset 4 has component 1 and takes words 1, 2 and 3.
                    // OpVectorShuffle needs two inputs, so the register is passed twice, and
                    // indices below 4 select from the first.
                    Words shuffle = Make(OpVectorShuffle, {Vector(m_uint, count), words, reg, reg});
                    for (uint32_t c = 0; c < count; ++c) shuffle.push_back(uint32_t(component) + c);
                    shuffle[0] = uint32_t(shuffle.size()) << 16 | OpVectorShuffle;
                    out.push_back(shuffle);
                }
                return Convert(type, words, result, out, error);
            }
            for (uint32_t c = 0; c < count; ++c) {
                parts.push_back(Fresh());
                // Each component is located by itself. Column 1 of a row-major matrix with three
                // rows reads offsets 4, 20 and 36, each in a different register.
                if (!Read(t[2], variable, a, extra + c * a.componentStride, parts.back(), out, error, depth + 1))
                    return false;
            }
            break;
        }
        case OpTypeMatrix: {
            // SPIR-V builds matrices from columns in either majorness, so the loop runs over
            // columns and only the distances change: columns 4 bytes and components 16 apart when
            // row-major, the reverse otherwise.
            inner.componentStride = a.rowMajor ? 16 : 4;
            for (uint32_t c = 0; c < t[3]; ++c) {
                parts.push_back(Fresh());
                if (!Read(t[2], variable, inner, extra + c * (a.rowMajor ? 4 : 16), parts.back(), out, error, depth + 1))
                    return false;
            }
            break;
        }
        case OpTypeArray: {
            uint32_t length = 0, stride = 0;
            if (!Length(t, length, error) || !ArrayStride(type, stride, error)) return false;
            for (uint32_t e = 0; e < length; ++e) {
                parts.push_back(Fresh());
                // Every element is read even if the shader uses only one of them later, so loading
                // a whole array costs at least one register load per element.
                if (!Read(t[2], variable, a, extra + e * stride, parts.back(), out, error, depth + 1)) return false;
            }
            break;
        }
        case OpTypeStruct: {
            for (uint32_t m = 0; m + 2 < t.size(); ++m) {
                uint32_t offset = 0;
                if (!MemberOffset(type, m, offset, error)) return false;
                // Each member brings its own majorness; the enclosing address's value must not
                // leak into it.
                inner.rowMajor = MemberRowMajor(type, m);
                inner.componentStride = 4;
                parts.push_back(Fresh());
                if (!Read(t[2 + m], variable, inner, extra + offset, parts.back(), out, error, depth + 1)) return false;
            }
            break;
        }
        default:
            error = "unsupported type in a constant buffer";
            return false;
        }
        // The parts were emitted by the recursive calls above, so they are defined before this
        // instruction names them, in member order as the type requires.
        Words construct = Make(OpCompositeConstruct, {type, result});
        construct.insert(construct.end(), parts.begin(), parts.end());
        construct[0] = uint32_t(construct.size()) << 16 | OpCompositeConstruct;
        out.push_back(construct);
        return true;
    }

    std::vector<uint32_t> m_header;
    uint32_t m_bound = 0;
    std::vector<Words> m_insts;
    // Insertion points for Emit, given as indices into m_insts.
    size_t m_firstFunction = 0, m_lastAnnotation = 0;
    std::map<uint32_t, size_t> m_def;             // id -> instruction of a type, constant or variable
    std::map<uint32_t, uint32_t> m_constant;      // id of a 32-bit constant -> value
    // Filled by packing or by Size; an entry means the structure's offsets are final.
    std::map<uint32_t, uint32_t> m_structSize;
    // Replacement code by instruction index. Keeping it apart leaves m_insts unchanged while the
    // pass still walks it.
    std::map<size_t, std::vector<Words>> m_replaced;
    std::vector<Words> m_newGlobals, m_newAnnotations;
    std::set<uint32_t> m_texelBuffers;
    uint32_t m_float = 0, m_vec4 = 0, m_bufferImage = 0, m_bufferSampled = 0, m_bufferPointer = 0;
    bool m_needSampledBuffer = false;
    // Separate from m_constant, which maps the other way and covers only constants the shader
    // itself declared.
    std::map<uint32_t, uint32_t> m_constants;     // value -> new uint constant
    std::map<uint32_t, Pointer> m_pointers;
    uint32_t m_uint = 0, m_uvec4 = 0, m_uvec4Pointer = 0;
};

}  // namespace

// Rewrites offsets and strides only; types and code stay as they are. The names in placed are
// those of the block types, with one flag per member. The caller's module is replaced only after
// everything succeeded, so a failure leaves it intact.
bool PackConstantBuffers(std::vector<uint32_t>& spirv, const std::map<std::string, std::vector<bool>>& placed,
                         std::string& error) {
    Module module;
    if (!module.Parse(spirv, error) || !module.Pack(placed, error)) return false;
    spirv = module.Emit();
    return true;
}

// Run this on a packed module, as the registers are computed from the offsets it finds. A module
// without uniform blocks comes back unchanged, and on failure the input is kept and error says
// why.
bool LowerConstantBuffers(std::vector<uint32_t>& spirv, std::string& error) {
    Module module;
    if (!module.Parse(spirv, error) || !module.Lower(error)) return false;
    spirv = module.Emit();
    return true;
}

}  // namespace VeShaderInternal
