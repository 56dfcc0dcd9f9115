// One-wide matrices in SPIR-V. glslang gives HLSL's floatNx1 and float1xN
// (and their int, uint, bool and double forms) the types it has for them:
// one-column matrices and matrices of one-component vectors, neither of which
// SPIR-V allows. Once the constant buffers are lowered (so that no block
// layout depends on these types any more), each becomes the vector or scalar
// holding the same values, and every instruction that used it as a matrix is
// rewritten to the vector form of the same arithmetic:
//   float1xN (a single SPIR-V column of N)   -> vecN, the column itself
//   floatNx1 (N columns of one component)    -> vecN, component i = column i
//   float1x1, and one-component vectors      -> the scalar
// Instructions with no rewrite here keep their operands retyped; what the
// validator then still refuses is reported as before.
#define SPV_ENABLE_UTILITY_CODE
#include <spirv_cross/spirv.hpp>

#include "spirv_blocks.h"

#include <map>
#include <set>

namespace VeShaderInternal {

namespace {

typedef std::vector<uint32_t> Words;

// How a value of a type changes.
enum Kind { NORMAL, SCALAR_VECTOR, COLUMN, ROW };

struct TypeInfo {
    uint32_t op = 0;
    std::vector<uint32_t> w;   // the whole instruction
};

class Retyper {
public:
    bool Run(std::vector<uint32_t>& spirv, std::string& error);

private:
    bool Parse(const std::vector<uint32_t>& spirv, std::string& error);
    Kind KindOf(uint32_t type) const {
        auto k = kinds.find(type);
        return k == kinds.end() ? NORMAL : k->second;
    }
    const Words* Def(uint32_t id) const {
        auto d = defs.find(id);
        return d == defs.end() ? nullptr : &insts[d->second];
    }
    uint32_t Op(const Words& w) const { return w[0] & 0xFFFF; }
    // Number of components (vector) or columns (matrix) of a type; 1 else.
    uint32_t Width(uint32_t type) const {
        const Words* d = Def(type);
        if (d && (Op(*d) == spv::OpTypeVector || Op(*d) == spv::OpTypeMatrix)) return (*d)[3];
        return 1;
    }
    uint32_t ElementType(uint32_t type, uint32_t index) const;
    // Whether a narrow type becomes a scalar.
    bool ScalarAfter(uint32_t type) const {
        auto r = replacement.find(type);
        const Words* d = Def(r == replacement.end() ? type : r->second);
        return d && Op(*d) != spv::OpTypeVector && Op(*d) != spv::OpTypeMatrix;
    }
    uint32_t ConstantValue(uint32_t id, bool& known) const;
    uint32_t TypeOf(uint32_t value) const {
        auto t = valueTypes.find(value);
        return t == valueTypes.end() ? 0 : t->second;
    }
    // The rows and columns a type has as a SPIR-V matrix (a vector or
    // scalar counts as a one-column matrix).
    void Shape(uint32_t type, uint32_t& columns, uint32_t& rows) const;
    // The index list of an access into type with the levels that disappear
    // dropped; literal indices for extracts, ids for access chains.
    std::vector<uint32_t> Walk(uint32_t type, const std::vector<uint32_t>& indices, bool literal) const;
    bool RewriteBody(Words& w, std::vector<Words>& out);
    static Words Make(uint32_t op, std::initializer_list<uint32_t> operands) {
        Words w = {0};
        w.insert(w.end(), operands);
        w[0] = uint32_t(w.size()) << 16 | op;
        return w;
    }

    std::vector<uint32_t> header;
    std::vector<Words> insts;
    std::map<uint32_t, size_t> defs;           // result id -> instruction
    std::map<uint32_t, uint32_t> valueTypes;   // value id -> type id (original)
    std::map<uint32_t, Kind> kinds;            // narrow type -> its kind
    std::map<uint32_t, uint32_t> replacement;  // narrow type -> the type it becomes
    uint32_t bound = 0;
};

bool Retyper::Parse(const std::vector<uint32_t>& spirv, std::string& error) {
    if (spirv.size() < 5) { error = "not a SPIR-V module"; return false; }
    header.assign(spirv.begin(), spirv.begin() + 5);
    bound = spirv[3];
    for (size_t at = 5; at < spirv.size();) {
        const uint32_t count = spirv[at] >> 16;
        if (count == 0 || at + count > spirv.size()) { error = "malformed SPIR-V"; return false; }
        insts.emplace_back(spirv.begin() + long(at), spirv.begin() + long(at + count));
        at += count;
    }
    for (size_t i = 0; i < insts.size(); ++i) {
        const Words& w = insts[i];
        bool hasResult = false, hasType = false;
        spv::HasResultAndType(spv::Op(Op(w)), &hasResult, &hasType);
        if (hasType && w.size() > 2) {
            defs[w[2]] = i;
            valueTypes[w[2]] = w[1];
        } else if (hasResult && w.size() > 1) {
            defs[w[1]] = i;
        }
    }
    return true;
}

uint32_t Retyper::ConstantValue(uint32_t id, bool& known) const {
    const Words* d = Def(id);
    known = d && Op(*d) == spv::OpConstant && d->size() == 4;
    return known ? (*d)[3] : 0;
}

uint32_t Retyper::ElementType(uint32_t type, uint32_t index) const {
    const Words* d = Def(type);
    if (!d) return 0;
    switch (Op(*d)) {
    case spv::OpTypeVector:
    case spv::OpTypeMatrix:
    case spv::OpTypeArray:
    case spv::OpTypeRuntimeArray:
        return (*d)[2];
    case spv::OpTypeStruct:
        return index + 2 < d->size() ? (*d)[index + 2] : 0;
    case spv::OpTypePointer:
        return (*d)[3];
    default:
        return 0;
    }
}

void Retyper::Shape(uint32_t type, uint32_t& columns, uint32_t& rows) const {
    const Words* d = Def(type);
    columns = 1;
    rows = 1;
    if (!d) return;
    if (Op(*d) == spv::OpTypeMatrix) {
        columns = (*d)[3];
        rows = Width((*d)[2]);
    } else if (Op(*d) == spv::OpTypeVector) {
        rows = (*d)[3];
    }
}

std::vector<uint32_t> Retyper::Walk(uint32_t type, const std::vector<uint32_t>& indices, bool literal) const {
    std::vector<uint32_t> kept;
    for (uint32_t index : indices) {
        const Kind kind = KindOf(type);
        uint32_t value = index;
        if (!literal) {
            bool known = false;
            value = ConstantValue(index, known);
        }
        // A one-component vector's component and a single column are the
        // value itself; a row's column is its component.
        if (kind == NORMAL || kind == ROW) kept.push_back(index);
        type = ElementType(type, value);
    }
    return kept;
}

bool Retyper::RewriteBody(Words& w, std::vector<Words>& out) {
    const uint32_t op = Op(w);
    auto narrow = [&](uint32_t value) { return KindOf(TypeOf(value)) != NORMAL; };
    auto copy = [&](uint32_t type, uint32_t result, uint32_t from) {
        out.push_back(Make(spv::OpCopyObject, {type, result, from}));
    };
    switch (op) {
    case spv::OpCompositeExtract:
    case spv::OpCompositeInsert: {
        const size_t first = op == spv::OpCompositeExtract ? 4 : 5;
        if (w.size() <= first) break;
        const uint32_t object = w[first - 1];
        std::vector<uint32_t> indices(w.begin() + long(first), w.end());
        std::vector<uint32_t> kept = Walk(TypeOf(object), indices, true);
        if (kept.size() == indices.size()) break;
        if (kept.empty()) {
            copy(w[1], w[2], op == spv::OpCompositeExtract ? object : w[3]);
            return true;
        }
        Words n(w.begin(), w.begin() + long(first));
        n.insert(n.end(), kept.begin(), kept.end());
        n[0] = uint32_t(n.size()) << 16 | op;
        out.push_back(n);
        return true;
    }
    case spv::OpAccessChain:
    case spv::OpInBoundsAccessChain: {
        if (w.size() <= 4) break;
        std::vector<uint32_t> indices(w.begin() + 4, w.end());
        std::vector<uint32_t> kept = Walk(ElementType(TypeOf(w[3]), 0), indices, false);
        if (kept.size() == indices.size()) break;
        if (kept.empty()) {
            copy(w[1], w[2], w[3]);
            return true;
        }
        Words n(w.begin(), w.begin() + 4);
        n.insert(n.end(), kept.begin(), kept.end());
        n[0] = uint32_t(n.size()) << 16 | op;
        out.push_back(n);
        return true;
    }
    case spv::OpCompositeConstruct:
        // A single column or a one-component vector is its only operand.
        if (w.size() == 4 && (KindOf(w[1]) == COLUMN || KindOf(w[1]) == SCALAR_VECTOR)) {
            copy(w[1], w[2], w[3]);
            return true;
        }
        break;
    case spv::OpTranspose:
        if (w.size() == 4 && (narrow(w[3]) || KindOf(w[1]) != NORMAL)) {
            copy(w[1], w[2], w[3]);
            return true;
        }
        break;
    case spv::OpVectorExtractDynamic:
        // The only component of a one-component vector.
        if (w.size() == 5 && narrow(w[3])) {
            copy(w[1], w[2], w[3]);
            return true;
        }
        break;
    case spv::OpVectorInsertDynamic:
        if (w.size() == 6 && narrow(w[3])) {
            copy(w[1], w[2], w[4]);
            return true;
        }
        break;
    case spv::OpAny:
    case spv::OpAll:
        if (w.size() == 4 && narrow(w[3])) {
            copy(w[1], w[2], w[3]);
            return true;
        }
        break;
    case spv::OpMatrixTimesScalar:
    case spv::OpVectorTimesScalar:
        if (w.size() == 5 && narrow(w[3])) {
            out.push_back(Make(ScalarAfter(TypeOf(w[3])) ? spv::OpFMul : spv::OpVectorTimesScalar, {w[1], w[2], w[3], w[4]}));
            return true;
        }
        break;
    case spv::OpDot:
        if (w.size() == 5 && narrow(w[3])) {
            out.push_back(Make(spv::OpFMul, {w[1], w[2], w[3], w[4]}));
            return true;
        }
        break;
    case spv::OpVectorTimesMatrix:
    case spv::OpMatrixTimesVector:
    case spv::OpMatrixTimesMatrix: {
        if (w.size() != 5) break;
        const uint32_t a = w[3], b = w[4];
        if (!narrow(a) && !narrow(b) && KindOf(w[1]) == NORMAL) break;
        // As matrices: A is k columns of r, B is c columns of k.
        uint32_t k = 1, r = 1, c = 1;
        if (op == spv::OpVectorTimesMatrix) {          // a row vector times B
            uint32_t bc = 1, br = 1;
            Shape(TypeOf(b), bc, br);
            r = 1; k = br; c = bc;
        } else if (op == spv::OpMatrixTimesVector) {   // A times a column vector
            uint32_t ac = 1, ar = 1;
            Shape(TypeOf(a), ac, ar);
            r = ar; k = ac; c = 1;
        } else {
            uint32_t ac = 1, ar = 1, bc = 1, br = 1;
            Shape(TypeOf(a), ac, ar);
            Shape(TypeOf(b), bc, br);
            r = ar; k = ac; c = bc;
        }
        const uint32_t type = w[1], result = w[2];
        if (k == 1) {
            // An outer product, or a vector scaled, or a product of scalars.
            if (r > 1 && c > 1) out.push_back(Make(spv::OpOuterProduct, {type, result, a, b}));
            else if (r > 1) out.push_back(Make(spv::OpVectorTimesScalar, {type, result, a, b}));
            else if (c > 1) out.push_back(Make(spv::OpVectorTimesScalar, {type, result, b, a}));
            else out.push_back(Make(spv::OpFMul, {type, result, a, b}));
            return true;
        }
        if (r == 1 && c == 1) {
            out.push_back(Make(spv::OpDot, {type, result, a, b}));
            return true;
        }
        if (r == 1) {   // a row (vector) times B
            out.push_back(Make(spv::OpVectorTimesMatrix, {type, result, a, b}));
            return true;
        }
        if (c == 1) {   // A times a column (vector)
            out.push_back(Make(spv::OpMatrixTimesVector, {type, result, a, b}));
            return true;
        }
        break;
    }
    case spv::OpVectorShuffle: {
        if (w.size() < 5) break;
        const uint32_t a = w[3], b = w[4];
        const bool singleResult = KindOf(w[1]) == SCALAR_VECTOR;
        if (!narrow(a) && !narrow(b) && !singleResult) break;
        const uint32_t widthA = Width(TypeOf(a));
        const uint32_t scalar = ElementType(TypeOf(a), 0);
        std::vector<uint32_t> parts;
        for (size_t i = 5; i < w.size(); ++i) {
            const uint32_t picked = w[i] == 0xFFFFFFFFu ? 0 : w[i];   // an undefined component
            const uint32_t from = picked < widthA ? a : b;
            const uint32_t component = picked < widthA ? picked : picked - widthA;
            if (narrow(from)) {
                parts.push_back(from);
                continue;
            }
            const uint32_t id = bound++;
            out.push_back(Make(spv::OpCompositeExtract, {scalar, id, from, component}));
            parts.push_back(id);
        }
        if (singleResult && parts.size() == 1) {
            copy(w[1], w[2], parts[0]);
            return true;
        }
        Words n = {0, w[1], w[2]};
        n.insert(n.end(), parts.begin(), parts.end());
        n[0] = uint32_t(n.size()) << 16 | spv::OpCompositeConstruct;
        out.push_back(n);
        return true;
    }
    default:
        break;
    }
    return false;
}

bool Retyper::Run(std::vector<uint32_t>& spirv, std::string& error) {
    if (!Parse(spirv, error)) return false;

    // The narrow types and what each becomes.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> vectors;   // (component, count) -> type
    for (const Words& w : insts)
        if (Op(w) == spv::OpTypeVector && w.size() == 4) vectors.emplace(std::make_pair(w[2], w[3]), w[1]);
    std::map<uint32_t, uint32_t> alias;       // id -> the id that replaces it
    std::set<uint32_t> dropped;               // definitions removed
    for (Words& w : insts) {
        if (Op(w) == spv::OpTypeVector && w.size() == 4 && w[3] == 1) {
            kinds[w[1]] = SCALAR_VECTOR;
            replacement[w[1]] = w[2];
        } else if (Op(w) == spv::OpTypeMatrix && w.size() == 4) {
            const uint32_t column = w[2], columns = w[3];
            const bool thinColumn = KindOf(column) == SCALAR_VECTOR;
            if (columns == 1) {
                kinds[w[1]] = COLUMN;
                replacement[w[1]] = thinColumn ? replacement[column] : column;
            } else if (thinColumn) {
                kinds[w[1]] = ROW;
                const uint32_t scalar = replacement[column];
                auto found = vectors.find(std::make_pair(scalar, columns));
                if (found != vectors.end() && defs[found->second] < defs[w[1]]) {
                    replacement[w[1]] = found->second;
                } else {
                    // Declared later or not at all: this definition becomes
                    // the vector (and a later one names it).
                    if (found != vectors.end()) {
                        alias[found->second] = w[1];
                        dropped.insert(found->second);
                        found->second = w[1];
                    }
                    w = Make(spv::OpTypeVector, {w[1], scalar, columns});
                    vectors.emplace(std::make_pair(scalar, columns), w[1]);
                    replacement[w[1]] = w[1];
                }
            }
        }
    }
    if (kinds.empty()) return true;
    for (const auto& r : replacement)
        if (r.second != r.first) {
            alias[r.first] = r.second;
            dropped.insert(r.first);
        }

    // Constants of the narrow types: a single column or component is its
    // operand; a row keeps its (now scalar) operands.
    for (const Words& w : insts)
        if ((Op(w) == spv::OpConstantComposite || Op(w) == spv::OpSpecConstantComposite) && w.size() == 4 &&
            (KindOf(w[1]) == COLUMN || KindOf(w[1]) == SCALAR_VECTOR)) {
            alias[w[2]] = w[3];
            dropped.insert(w[2]);
        }

    // Function bodies, rewritten while the original types are still known.
    std::vector<Words> rewritten;
    rewritten.reserve(insts.size());
    bool body = false;
    for (Words& w : insts) {
        body = body || Op(w) == spv::OpFunction;
        bool hasResult = false, hasType = false;
        spv::HasResultAndType(spv::Op(Op(w)), &hasResult, &hasType);
        const uint32_t result = hasType && w.size() > 2 ? w[2] : hasResult && w.size() > 1 ? w[1] : 0;
        if (result && dropped.count(result)) continue;
        if (body && RewriteBody(w, rewritten)) continue;
        rewritten.push_back(w);
    }
    insts.swap(rewritten);

    // Every use of a replaced id names its replacement; then declarations
    // that became duplicates of earlier ones (pointers to the new types,
    // function types over them) are merged, until none is left.
    auto resolve = [&](uint32_t id) {
        for (int guard = 0; guard < 64; ++guard) {
            auto a = alias.find(id);
            if (a == alias.end()) break;
            id = a->second;
        }
        return id;
    };
    auto isId = [&](const Words& w, size_t k, bool inBody) -> bool {
        const uint32_t op = Op(w);
        if (inBody) {
            bool hasResult = false, hasType = false;
            spv::HasResultAndType(spv::Op(op), &hasResult, &hasType);
            if (k == (hasType ? 2u : hasResult ? 1u : 0u)) return false;
            // The storage class of a local and the control mask of a function.
            if ((op == spv::OpVariable || op == spv::OpFunction) && k == 3) return false;
            return IsIdOperand(op, k);
        }
        switch (op) {
        case spv::OpTypeVector: case spv::OpTypeMatrix: return k == 2;
        case spv::OpTypeArray: return k >= 2;
        case spv::OpTypeRuntimeArray: case spv::OpTypeSampledImage: return k == 2;
        case spv::OpTypeImage: return k == 2;
        case spv::OpTypeStruct: case spv::OpTypeFunction: return k >= 2;
        case spv::OpTypePointer: return k == 3;
        case spv::OpConstant: case spv::OpSpecConstant: return k == 1;
        case spv::OpConstantTrue: case spv::OpConstantFalse: case spv::OpConstantNull: case spv::OpUndef:
        case spv::OpSpecConstantTrue: case spv::OpSpecConstantFalse:
            return k == 1;
        case spv::OpConstantComposite: case spv::OpSpecConstantComposite: return k != 2;
        case spv::OpVariable: return k == 1 || k == 4;
        case spv::OpName: case spv::OpMemberName: case spv::OpDecorate: case spv::OpMemberDecorate:
        case spv::OpExecutionMode:
            return k == 1;
        case spv::OpEntryPoint: {
            if (k == 2) return true;
            // The name's last word holds its zero byte; the interface follows.
            size_t at = 3;
            while (at < w.size()) {
                const uint32_t word = w[at++];
                if (!(word & 0xFF) || !(word & 0xFF00) || !(word & 0xFF0000) || !(word & 0xFF000000)) break;
            }
            return k >= at;
        }
        default: return false;
        }
    };
    for (int round = 0; round < 8; ++round) {
        body = false;
        std::vector<Words> kept;
        kept.reserve(insts.size());
        for (Words& w : insts) {
            body = body || Op(w) == spv::OpFunction;
            const uint32_t op = Op(w);
            // Names and decorations of what is gone go with it.
            if ((op == spv::OpName || op == spv::OpMemberName || op == spv::OpDecorate ||
                 op == spv::OpMemberDecorate) && w.size() > 1 && dropped.count(w[1]))
                continue;
            for (size_t k = 1; k < w.size(); ++k)
                if (isId(w, k, body)) w[k] = resolve(w[k]);
            kept.push_back(w);
        }
        insts.swap(kept);
        bool merged = false;
        std::map<Words, uint32_t> seen;   // declaration without its id -> first id
        std::vector<Words> unique;
        for (Words& w : insts) {
            const uint32_t op = Op(w);
            if ((op == spv::OpTypeVector || op == spv::OpTypeMatrix || op == spv::OpTypePointer ||
                 op == spv::OpTypeFunction) && w.size() > 2) {
                Words key(w);
                key[1] = 0;
                auto s = seen.emplace(key, w[1]);
                if (!s.second) {
                    alias[w[1]] = s.first->second;
                    dropped.insert(w[1]);
                    merged = true;
                    continue;
                }
            }
            unique.push_back(w);
        }
        insts.swap(unique);
        if (!merged) break;
    }

    // Member layout decorations of what is no longer a matrix.
    std::map<uint32_t, Words> structs;
    std::map<uint32_t, uint32_t> arrays;   // array type -> element type
    std::set<uint32_t> matrices;
    for (const Words& w : insts) {
        if (Op(w) == spv::OpTypeStruct) structs[w[1]] = w;
        if ((Op(w) == spv::OpTypeArray || Op(w) == spv::OpTypeRuntimeArray) && w.size() > 2) arrays[w[1]] = w[2];
        if (Op(w) == spv::OpTypeMatrix) matrices.insert(w[1]);
    }
    std::vector<Words> final;
    final.reserve(insts.size());
    for (Words& w : insts) {
        if (Op(w) == spv::OpMemberDecorate && w.size() > 3 &&
            (w[3] == spv::DecorationRowMajor || w[3] == spv::DecorationColMajor ||
             w[3] == spv::DecorationMatrixStride)) {
            auto s = structs.find(w[1]);
            if (s != structs.end() && w[2] + 2 < s->second.size()) {
                uint32_t member = s->second[w[2] + 2];
                // Through arrays to the element type.
                for (int guard = 0; guard < 16 && arrays.count(member); ++guard) member = arrays[member];
                if (!matrices.count(member)) continue;
            }
        }
        final.push_back(std::move(w));
    }

    header[3] = bound;
    spirv = header;
    for (const Words& w : final) spirv.insert(spirv.end(), w.begin(), w.end());
    return true;
}

}  // namespace

bool RetypeOneWideMatrices(std::vector<uint32_t>& spirv, std::string& error) {
    // Most modules have no such type: one pass over the words tells.
    bool found = false;
    for (size_t at = 5; at < spirv.size() && !found;) {
        const uint32_t count = spirv[at] >> 16, op = spirv[at] & 0xFFFF;
        if (count == 0 || at + count > spirv.size()) break;
        if (op == spv::OpFunction) break;
        found = (op == spv::OpTypeVector || op == spv::OpTypeMatrix) && count == 4 && spirv[at + 3] == 1;
        at += count;
    }
    if (!found) return true;
    Retyper retyper;
    return retyper.Run(spirv, error);
}

}  // namespace VeShaderInternal
