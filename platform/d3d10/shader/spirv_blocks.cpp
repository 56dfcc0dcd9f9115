// Unifying the member types of uniform blocks, so that SPIRV-Cross can flatten
// each block into one array of 4-component vectors of a single type.
#include "spirv_blocks.h"

#include <map>
#include <set>

namespace VeShaderInternal {

namespace {

enum : uint32_t {
    OpName = 5, OpMemberName = 6,
    OpTypeBool = 20, OpTypeInt = 21, OpTypeFloat = 22, OpTypeVector = 23, OpTypeMatrix = 24,
    OpTypeArray = 28, OpTypeStruct = 30, OpTypePointer = 32, OpConstant = 43,
    OpFunction = 54, OpVariable = 59, OpLoad = 61, OpAccessChain = 65, OpInBoundsAccessChain = 66,
    OpDecorate = 71, OpMemberDecorate = 72, OpDecorationGroup = 73, OpGroupDecorate = 74,
    OpGroupMemberDecorate = 75, OpCompositeConstruct = 80, OpCompositeExtract = 81, OpBitcast = 124,
    OpDecorateId = 332, OpDecorateString = 5632, OpMemberDecorateString = 5633,
};
enum : uint32_t { DecorationBlock = 2, DecorationArrayStride = 6, StorageUniform = 2 };
enum Kind { KIND_FLOAT = 1, KIND_INT = 2, KIND_UINT = 4 };

typedef std::vector<uint32_t> Words;

Words Make(uint32_t op, std::initializer_list<uint32_t> operands) {
    Words w;
    w.push_back(uint32_t(operands.size() + 1) << 16 | op);
    w.insert(w.end(), operands.begin(), operands.end());
    return w;
}

class Editor {
public:
    bool Parse(const std::vector<uint32_t>& spirv, std::string& error) {
        if (spirv.size() < 5 || spirv[0] != 0x07230203u) { error = "not a SPIR-V module"; return false; }
        m_header.assign(spirv.begin(), spirv.begin() + 5);
        m_bound = spirv[3];
        size_t pos = 5;
        while (pos < spirv.size()) {
            const uint32_t count = spirv[pos] >> 16;
            if (count == 0 || pos + count > spirv.size()) { error = "malformed SPIR-V instruction stream"; return false; }
            m_insts.push_back(Words(spirv.begin() + pos, spirv.begin() + pos + count));
            pos += count;
        }
        m_removed.assign(m_insts.size(), false);
        m_before.resize(m_insts.size());
        m_after.resize(m_insts.size());
        m_firstFunction = m_insts.size();
        for (size_t i = 0; i < m_insts.size(); ++i) {
            const Words& w = m_insts[i];
            const uint32_t op = Op(i);
            if (op == OpFunction && m_firstFunction == m_insts.size()) m_firstFunction = i;
            if (i >= m_firstFunction) continue;
            if (op == OpDecorate || op == OpMemberDecorate || op == OpDecorationGroup || op == OpGroupDecorate ||
                op == OpGroupMemberDecorate || op == OpDecorateId || op == OpDecorateString || op == OpMemberDecorateString)
                m_lastAnnotation = i;
            if (op == OpDecorate && w.size() >= 3 && w[2] == DecorationBlock) m_blocks.insert(w[1]);
            if (op == OpDecorate && w.size() >= 4 && w[2] == DecorationArrayStride) m_arrayStride[w[1]] = w[3];
            if ((op >= OpTypeBool && op <= OpTypePointer) && w.size() >= 2) m_typeAt[w[1]] = i;
            if (op == OpConstant && w.size() >= 4) m_constant[w[2]] = w[3];
        }
        return true;
    }

    bool Run(std::string& error) {
        // Uniform block variables and the block types they hold.
        std::map<uint32_t, uint32_t> blockOfVar;
        for (size_t i = 0; i < m_firstFunction; ++i) {
            const Words& w = m_insts[i];
            if (Op(i) != OpVariable || w.size() < 4 || w[3] != StorageUniform) continue;
            const size_t* ptr = TypeIndex(w[1]);
            if (!ptr || m_insts[*ptr].size() < 4) continue;
            const uint32_t pointee = m_insts[*ptr][3];
            if (m_blocks.count(pointee)) blockOfVar[w[2]] = pointee;
        }
        if (blockOfVar.empty()) return true;
        std::map<uint32_t, uint32_t> targetOfBlock;   // retyped block -> target kind
        for (const auto& vb : blockOfVar) {
            const uint32_t block = vb.second;
            if (targetOfBlock.count(block)) continue;
            const int kinds = Kinds(block, 0);
            if (kinds < 0) { error = "unsupported type in a uniform block"; return false; }
            if (kinds == KIND_FLOAT || kinds == KIND_INT || kinds == KIND_UINT || kinds == 0) continue;
            const uint32_t target = (kinds & KIND_FLOAT) ? KIND_FLOAT : KIND_UINT;
            const size_t structAt = *TypeIndex(block);
            Words& st = m_insts[structAt];
            for (size_t m = 2; m < st.size(); ++m) {
                const uint32_t twin = Twin(st[m], target, structAt, error);
                if (!twin) return false;
                st[m] = twin;
            }
            targetOfBlock[block] = target;
        }
        // Pointers into uniform blocks, with their pointee types before and after.
        // Every access chain is made relative to the block variable itself: a
        // flattened block cannot stop a chain at an array.
        struct Ptr { uint32_t now, orig, target; bool changed; uint32_t root; std::vector<uint32_t> indices; };
        std::map<uint32_t, Ptr> ptrs;
        for (const auto& vb : blockOfVar) {
            auto t = targetOfBlock.find(vb.second);
            const bool retyped = t != targetOfBlock.end();
            ptrs[vb.first] = {vb.second, vb.second, retyped ? t->second : 0u, retyped, vb.first, {}};
        }
        for (size_t i = m_firstFunction; i < m_insts.size(); ++i) {
            Words& w = m_insts[i];
            const uint32_t op = Op(i);
            if ((op == OpAccessChain || op == OpInBoundsAccessChain) && w.size() >= 4 && ptrs.count(w[3])) {
                const Ptr base = ptrs[w[3]];
                const size_t* ptrType = TypeIndex(w[1]);
                if (!ptrType || m_insts[*ptrType].size() < 4) { error = "malformed access chain"; return false; }
                const uint32_t orig = m_insts[*ptrType][3];
                const uint32_t now = Twin(orig, base.target, m_firstFunction, error);
                if (!now) return false;
                if (now != orig) w[1] = Pointer(StorageUniform, now);
                Ptr chained = {now, orig, base.target, now != orig || targetOfBlock.count(now) != 0, base.root, base.indices};
                chained.indices.insert(chained.indices.end(), w.begin() + 4, w.end());
                Words rooted = {0, w[1], w[2], base.root};
                rooted.insert(rooted.end(), chained.indices.begin(), chained.indices.end());
                rooted[0] = uint32_t(rooted.size()) << 16 | op;
                w = rooted;
                const Words* type = TypeWords(now);
                if (type && ((*type)[0] & 0xFFFF) == OpTypeArray) m_removed[i] = true;
                ptrs[w[2]] = std::move(chained);
                continue;
            }
            if (op == OpLoad && w.size() >= 4 && ptrs.count(w[3])) {
                const Ptr& p = ptrs[w[3]];
                if (w[1] != p.orig || targetOfBlock.count(p.now)) {
                    if (!p.changed) continue;
                    error = "whole-struct load from a constant buffer mixing integer and float members";
                    return false;
                }
                const Words* type = TypeWords(p.now);
                if (type && ((*type)[0] & 0xFFFF) == OpTypeArray) {
                    // Flattened blocks are read element by element.
                    if (!LoadElements(p.root, p.indices, p.now, p.orig, w[2], m_after[i], error)) return false;
                    m_removed[i] = true;
                    continue;
                }
                if (!p.changed) continue;
                const uint32_t result = w[2];
                const uint32_t loaded = m_bound++;
                w[1] = p.now;
                w[2] = loaded;
                if (!Convert(loaded, p.now, p.orig, result, m_after[i], error)) return false;
                continue;
            }
            for (size_t k = 1; k < w.size(); ++k) {
                auto it = ptrs.find(w[k]);
                if (it != ptrs.end() && it->second.changed) {
                    error = "unsupported use of a constant buffer mixing integer and float members";
                    return false;
                }
            }
        }
        return true;
    }

    std::vector<uint32_t> Emit() {
        std::vector<uint32_t> out = m_header;
        out[3] = m_bound;
        for (size_t i = 0; i < m_insts.size(); ++i) {
            for (const Words& w : m_before[i]) out.insert(out.end(), w.begin(), w.end());
            if (!m_removed[i]) out.insert(out.end(), m_insts[i].begin(), m_insts[i].end());
            for (const Words& w : m_after[i]) out.insert(out.end(), w.begin(), w.end());
        }
        return out;
    }

private:
    uint32_t Op(size_t i) const { return m_insts[i][0] & 0xFFFF; }

    const size_t* TypeIndex(uint32_t id) const {
        auto it = m_typeAt.find(id);
        return it == m_typeAt.end() ? nullptr : &it->second;
    }

    const Words* TypeWords(uint32_t id) const {
        auto it = m_newTypes.find(id);
        if (it != m_newTypes.end()) return &it->second;
        const size_t* i = TypeIndex(id);
        return i ? &m_insts[*i] : nullptr;
    }

    // The scalar kinds a type is made of, or -1 for a type a block cannot flatten.
    int Kinds(uint32_t id, int depth) const {
        const Words* w = TypeWords(id);
        if (!w || depth > 16) return -1;
        switch ((*w)[0] & 0xFFFF) {
        case OpTypeFloat: return (*w)[2] == 32 ? KIND_FLOAT : -1;
        case OpTypeInt: return (*w)[2] != 32 ? -1 : (*w)[3] ? KIND_INT : KIND_UINT;
        case OpTypeVector: case OpTypeMatrix: case OpTypeArray: return Kinds((*w)[2], depth + 1);
        case OpTypeStruct: {
            int k = 0;
            for (size_t m = 2; m < w->size(); ++m) {
                const int mk = Kinds((*w)[m], depth + 1);
                if (mk < 0) return -1;
                k |= mk;
            }
            return k;
        }
        default: return -1;
        }
    }

    uint32_t FindType(uint32_t op, uint32_t a, uint32_t b) const {
        for (const auto& t : m_typeAt) {
            const Words& w = m_insts[t.second];
            if (!m_removed[t.second] && (w[0] & 0xFFFF) == op && w.size() == 4 && w[2] == a && w[3] == b) return w[1];
        }
        for (const auto& t : m_newTypes)
            if ((t.second[0] & 0xFFFF) == op && t.second.size() == 4 && t.second[2] == a && t.second[3] == b) return t.first;
        return 0;
    }

    uint32_t TargetScalar(uint32_t target) const {
        for (const auto& t : m_typeAt) {
            const Words& w = m_insts[t.second];
            const uint32_t op = w[0] & 0xFFFF;
            if (target == KIND_FLOAT && op == OpTypeFloat && w[2] == 32) return w[1];
            if (target == KIND_UINT && op == OpTypeInt && w[2] == 32 && w[3] == 0) return w[1];
        }
        return 0;
    }

    // A vector type declared before instruction 'at': an existing one declared
    // later is moved there, otherwise a new one is made.
    uint32_t Vector(uint32_t component, uint32_t count, size_t at) {
        for (const auto& t : m_typeAt) {
            const Words& w = m_insts[t.second];
            if (m_removed[t.second] || (w[0] & 0xFFFF) != OpTypeVector || w[2] != component || w[3] != count) continue;
            if (t.second < at) return w[1];
            m_removed[t.second] = true;
            m_before[at].push_back(w);
            m_newTypes[w[1]] = w;
            return w[1];
        }
        for (const auto& t : m_newTypes)
            if ((t.second[0] & 0xFFFF) == OpTypeVector && t.second[2] == component && t.second[3] == count) return t.first;
        const uint32_t id = m_bound++;
        Words w = Make(OpTypeVector, {id, component, count});
        m_before[at].push_back(w);
        m_newTypes[id] = w;
        return id;
    }

    uint32_t Pointer(uint32_t storage, uint32_t pointee) {
        if (uint32_t id = FindType(OpTypePointer, storage, pointee)) return id;
        const uint32_t id = m_bound++;
        Words w = Make(OpTypePointer, {id, storage, pointee});
        m_before[m_firstFunction].push_back(w);
        m_newTypes[id] = w;
        return id;
    }

    // The type holding the same bytes with integer scalars replaced by the
    // target kind; new types are declared before instruction 'at'.
    uint32_t Twin(uint32_t id, uint32_t target, size_t at, std::string& error) {
        const auto key = std::make_pair(id, target);
        if (target == 0) return id;
        auto memo = m_twins.find(key);
        if (memo != m_twins.end()) return memo->second;
        const Words* wp = TypeWords(id);
        if (!wp) { error = "unknown type in a uniform block"; return 0; }
        const Words w = *wp;
        uint32_t twin = id;
        switch (w[0] & 0xFFFF) {
        case OpTypeInt: {
            const uint32_t kind = w[3] ? KIND_INT : KIND_UINT;
            if (kind != target) twin = TargetScalar(target);
            break;
        }
        case OpTypeVector: {
            const uint32_t component = Twin(w[2], target, at, error);
            if (!component) return 0;
            if (component != w[2]) twin = Vector(component, w[3], at);
            break;
        }
        case OpTypeArray: {
            const uint32_t element = Twin(w[2], target, at, error);
            if (!element) return 0;
            if (element != w[2]) {
                twin = m_bound++;
                Words arr = Make(OpTypeArray, {twin, element, w[3]});
                m_before[at].push_back(arr);
                m_newTypes[twin] = arr;
                auto stride = m_arrayStride.find(id);
                if (stride != m_arrayStride.end())
                    m_after[m_lastAnnotation].push_back(Make(OpDecorate, {twin, DecorationArrayStride, stride->second}));
            }
            break;
        }
        case OpTypeStruct:
            if (Kinds(id, 0) & ~int(target)) {
                error = "struct members mixing integer and float types inside a constant buffer";
                return 0;
            }
            break;
        default:
            break;
        }
        if (!twin) { error = "no scalar type to hold constant buffer integers"; return 0; }
        m_twins[key] = twin;
        return twin;
    }

    // A 32-bit integer constant of value v.
    uint32_t IntConstant(uint32_t v) {
        auto found = m_intConstants.find(v);
        if (found != m_intConstants.end()) return found->second;
        uint32_t intType = 0;
        for (const auto& t : m_typeAt) {
            const Words& w = m_insts[t.second];
            if ((w[0] & 0xFFFF) == OpTypeInt && w[2] == 32) { intType = w[1]; break; }
        }
        for (size_t i = 0; i < m_firstFunction && intType; ++i) {
            const Words& w = m_insts[i];
            if (Op(i) == OpConstant && w.size() == 4 && w[1] == intType && w[3] == v) return m_intConstants[v] = w[2];
        }
        if (!intType) return 0;
        const uint32_t id = m_bound++;
        m_before[m_firstFunction].push_back(Make(OpConstant, {intType, id, v}));
        return m_intConstants[v] = id;
    }

    // Loads the array at root[indices] (held as type 'now', to be of type 'to')
    // one element at a time into 'result'.
    bool LoadElements(uint32_t root, const std::vector<uint32_t>& indices, uint32_t now, uint32_t to, uint32_t result,
                      std::vector<Words>& out, std::string& error) {
        const Words nw = *TypeWords(now);
        const Words* tw = TypeWords(to);
        auto len = m_constant.find(nw[3]);
        if (!tw || len == m_constant.end() || len->second > 4096) { error = "array length of a constant buffer load"; return false; }
        const uint32_t nowElem = nw[2], toElem = (*tw)[2];
        const Words* ew = TypeWords(nowElem);
        Words construct = Make(OpCompositeConstruct, {to, result});
        for (uint32_t k = 0; k < len->second; ++k) {
            const uint32_t index = IntConstant(k);
            if (!index) { error = "no integer type for an array index"; return false; }
            std::vector<uint32_t> elementIndices = indices;
            elementIndices.push_back(index);
            const uint32_t value = m_bound++;
            if (ew && ((*ew)[0] & 0xFFFF) == OpTypeArray) {
                if (!LoadElements(root, elementIndices, nowElem, toElem, value, out, error)) return false;
                construct.push_back(value);
                continue;
            }
            const uint32_t element = m_bound++;
            Words chain = {0, Pointer(StorageUniform, nowElem), element, root};
            chain.insert(chain.end(), elementIndices.begin(), elementIndices.end());
            chain[0] = uint32_t(chain.size()) << 16 | OpAccessChain;
            out.push_back(chain);
            if (nowElem != toElem) {
                const uint32_t loaded = m_bound++;
                out.push_back(Make(OpLoad, {nowElem, loaded, element}));
                if (!Convert(loaded, nowElem, toElem, value, out, error)) return false;
            } else {
                out.push_back(Make(OpLoad, {toElem, value, element}));
            }
            construct.push_back(value);
        }
        construct[0] = uint32_t(construct.size()) << 16 | OpCompositeConstruct;
        out.push_back(construct);
        return true;
    }

    // Turns 'value' of type 'from' into 'result' of type 'to' (same bits).
    bool Convert(uint32_t value, uint32_t from, uint32_t to, uint32_t result, std::vector<Words>& out, std::string& error) {
        const Words* fw = TypeWords(from);
        const Words* tw = TypeWords(to);
        if (!fw || !tw) { error = "unknown type in a constant buffer load"; return false; }
        const uint32_t op = (*tw)[0] & 0xFFFF;
        if (op == OpTypeInt || op == OpTypeFloat || op == OpTypeVector) {
            out.push_back(Make(OpBitcast, {to, result, value}));
            return true;
        }
        if (op == OpTypeArray) {
            auto len = m_constant.find((*tw)[3]);
            if (len == m_constant.end() || len->second > 4096) { error = "array length of a constant buffer load"; return false; }
            const uint32_t fromElem = (*fw)[2], toElem = (*tw)[2];
            Words construct = Make(OpCompositeConstruct, {to, result});
            for (uint32_t k = 0; k < len->second; ++k) {
                const uint32_t extracted = m_bound++;
                const uint32_t converted = m_bound++;
                out.push_back(Make(OpCompositeExtract, {fromElem, extracted, value, k}));
                if (!Convert(extracted, fromElem, toElem, converted, out, error)) return false;
                construct.push_back(converted);
            }
            construct[0] = uint32_t(construct.size()) << 16 | OpCompositeConstruct;
            out.push_back(construct);
            return true;
        }
        error = "unsupported constant buffer load";
        return false;
    }

    std::vector<uint32_t> m_header;
    uint32_t m_bound = 0;
    std::vector<Words> m_insts;
    std::vector<bool> m_removed;
    std::vector<std::vector<Words>> m_before, m_after;
    size_t m_firstFunction = 0, m_lastAnnotation = 0;
    std::set<uint32_t> m_blocks;
    std::map<uint32_t, uint32_t> m_arrayStride, m_constant;
    std::map<uint32_t, size_t> m_typeAt;
    std::map<uint32_t, Words> m_newTypes;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> m_twins;
    std::map<uint32_t, uint32_t> m_intConstants;
};

}  // namespace

bool UnifyUniformBlockTypes(std::vector<uint32_t>& spirv, std::string& error) {
    Editor editor;
    if (!editor.Parse(spirv, error) || !editor.Run(error)) return false;
    spirv = editor.Emit();
    return true;
}

}  // namespace VeShaderInternal
