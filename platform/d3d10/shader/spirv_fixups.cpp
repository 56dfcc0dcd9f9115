// Repairs of what glslang's HLSL front end gets wrong in the SPIR-V it makes.
#include "spirv_blocks.h"

#include <map>

namespace VeShaderInternal {

namespace {

enum : uint32_t {
    OpEntryPoint = 15, OpExecutionMode = 16, OpTypeInt = 21, OpTypeArray = 28,
    OpTypePointer = 32, OpConstant = 43, OpVariable = 59, OpAccessChain = 65, OpInBoundsAccessChain = 66,
    OpDecorate = 71, OpFunction = 54,
    ExecutionModelGeometry = 3, StorageInput = 1, DecorationBuiltIn = 11,
};

struct Instruction {
    size_t at;        // word offset in the module
    uint32_t op;
    uint32_t count;
};

}  // namespace

// A geometry shader's input structure with an array member: glslang splits
// the member into one input per element but gives each the member's length as
// its per-vertex dimension ("float3 n[2]" of a triangle becomes two inputs of
// two vertices). Each such input gets the primitive's vertex count back.
bool FixGeometryInputs(std::vector<uint32_t>& spirv, std::string& error) {
    if (spirv.size() < 5) { error = "not a SPIR-V module"; return false; }
    std::vector<Instruction> insts;
    for (size_t at = 5; at < spirv.size();) {
        const uint32_t count = spirv[at] >> 16;
        if (count == 0 || at + count > spirv.size()) { error = "malformed SPIR-V"; return false; }
        insts.push_back({at, spirv[at] & 0xFFFF, count});
        at += count;
    }
    uint32_t vertices = 0;
    bool geometry = false;
    std::map<uint32_t, size_t> def;                 // result id -> instruction
    std::map<uint32_t, uint32_t> intConstants;      // value -> id (32-bit ints)
    std::map<uint32_t, bool> builtIn;
    for (size_t i = 0; i < insts.size(); ++i) {
        const uint32_t* w = &spirv[insts[i].at];
        const uint32_t op = insts[i].op, n = insts[i].count;
        if (op == OpEntryPoint && n > 1 && w[1] == ExecutionModelGeometry) geometry = true;
        if (op == OpExecutionMode && n > 2) {
            switch (w[2]) {
            case 19: vertices = 1; break;   // InputPoints
            case 20: vertices = 2; break;   // InputLines
            case 21: vertices = 4; break;   // InputLinesAdjacency
            case 22: vertices = 3; break;   // Triangles
            case 23: vertices = 6; break;   // InputTrianglesAdjacency
            default: break;
            }
        }
        if (op == OpDecorate && n > 2 && w[2] == DecorationBuiltIn) builtIn[w[1]] = true;
        if ((op >= OpTypeInt && op <= OpTypePointer) && n > 1) def[w[1]] = i;
        if ((op == OpConstant || op == OpVariable) && n > 2) def[w[2]] = i;
        if (op == OpConstant && n == 4 && def.count(w[1])) {
            const uint32_t* t = &spirv[insts[def[w[1]]].at];
            if ((t[0] & 0xFFFF) == OpTypeInt && t[2] == 32) intConstants.emplace(w[3], w[2]);
        }
    }
    if (!geometry || vertices == 0) return true;

    // The inputs whose outer length is not the vertex count, and that are used
    // only through access chains (so that a new length changes no other type).
    std::map<uint32_t, size_t> wrong;   // variable id -> its instruction
    for (size_t i = 0; i < insts.size(); ++i) {
        const uint32_t* w = &spirv[insts[i].at];
        if (insts[i].op != OpVariable || insts[i].count < 4 || w[3] != StorageInput || builtIn.count(w[2])) continue;
        auto ptr = def.find(w[1]);
        if (ptr == def.end()) continue;
        const uint32_t* p = &spirv[insts[ptr->second].at];
        auto arr = def.find(p[3]);
        if (arr == def.end() || insts[arr->second].op != OpTypeArray) continue;
        const uint32_t* a = &spirv[insts[arr->second].at];
        auto length = def.find(a[3]);
        if (length == def.end() || insts[length->second].op != OpConstant) continue;
        if (spirv[insts[length->second].at + 3] != vertices) wrong[w[2]] = i;
    }
    if (wrong.empty()) return true;
    bool body = false;
    for (const Instruction& in : insts) {
        body = body || in.op == OpFunction;
        if (!body) continue;
        const bool chain = in.op == OpAccessChain || in.op == OpInBoundsAccessChain;
        for (uint32_t k = 1; k < in.count; ++k) {
            const uint32_t id = spirv[in.at + k];
            if (wrong.count(id) && !(chain && k == 3) && IsIdOperand(in.op, k)) wrong.erase(id);   // used whole
        }
    }
    if (wrong.empty()) return true;
    auto intType = [&]() -> uint32_t {
        for (const auto& d : def) {
            const uint32_t* t = &spirv[insts[d.second].at];
            if ((t[0] & 0xFFFF) == OpTypeInt && t[2] == 32) return d.first;
        }
        return 0;
    };
    uint32_t& bound = spirv[3];
    std::map<size_t, std::vector<uint32_t>> before;   // instruction index -> words inserted before it
    uint32_t lengthId = 0;
    auto found = intConstants.find(vertices);
    if (found != intConstants.end() && def[found->second] < insts.size()) lengthId = found->second;
    for (const auto& v : wrong) {
        const uint32_t* w = &spirv[insts[v.second].at];
        const uint32_t* p = &spirv[insts[def[w[1]]].at];
        const uint32_t* a = &spirv[insts[def[p[3]]].at];
        std::vector<uint32_t>& add = before[v.second];
        if (!lengthId || def[lengthId] > v.second) {
            const uint32_t type = intType();
            if (!type) { error = "no integer type for a geometry shader input"; return false; }
            lengthId = bound++;
            add.insert(add.end(), {4u << 16 | OpConstant, type, lengthId, vertices});
            def[lengthId] = v.second;
        }
        const uint32_t array = bound++, pointer = bound++;
        add.insert(add.end(), {4u << 16 | OpTypeArray, array, a[2], lengthId});
        add.insert(add.end(), {4u << 16 | OpTypePointer, pointer, StorageInput, array});
        spirv[insts[v.second].at + 1] = pointer;
    }
    std::vector<uint32_t> out(spirv.begin(), spirv.begin() + 5);
    for (size_t i = 0; i < insts.size(); ++i) {
        auto add = before.find(i);
        if (add != before.end()) out.insert(out.end(), add->second.begin(), add->second.end());
        out.insert(out.end(), spirv.begin() + long(insts[i].at), spirv.begin() + long(insts[i].at + insts[i].count));
    }
    out[3] = bound;
    spirv = std::move(out);
    return true;
}

}  // namespace VeShaderInternal
