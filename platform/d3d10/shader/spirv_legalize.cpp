// The SPIR-V optimiser's legalisation of what glslang's HLSL front end makes,
// as Direct3D 10's compiler would leave it: helper functions inlined (so that
// textures, samplers and constant-buffer values passed to them become direct
// uses), local copies of resources and structures resolved, [unroll] loops
// unrolled and constants folded (so that texture offsets computed from a loop
// counter become the immediates GL requires).
#include <spirv-tools/optimizer.hpp>

#include "spirv_blocks.h"

#include <set>

namespace VeShaderInternal {

bool NeedsLegalization(const std::vector<uint32_t>& spirv) {
    enum : uint32_t { OpTypeImage = 25, OpTypeSampler = 26, OpTypeSampledImage = 27, OpTypePointer = 32,
                      OpFunction = 54, StorageFunction = 7, ImageOperandsOffset = 0x10 };
    std::set<uint32_t> opaque;
    bool body = false;
    for (size_t at = 5; at < spirv.size();) {
        const uint32_t count = spirv[at] >> 16, op = spirv[at] & 0xFFFF;
        if (count == 0 || at + count > spirv.size()) return false;
        const uint32_t* w = &spirv[at];
        at += count;
        body = body || op == OpFunction;
        if (!body) {
            if ((op == OpTypeImage || op == OpTypeSampler || op == OpTypeSampledImage) && count > 1) opaque.insert(w[1]);
            // A texture or sampler held in a local: passed to a function.
            if (op == OpTypePointer && count == 4 && w[2] == StorageFunction && opaque.count(w[3])) return true;
            continue;
        }
        // A texture offset that is not a constant.
        for (uint32_t k = 5; k < count && k <= 6; ++k)
            if (!IsIdOperand(op, k) && op >= 87 && op <= 99 && (w[k] & ImageOperandsOffset)) return true;
    }
    return false;
}

bool LegalizeSpirv(std::vector<uint32_t>& spirv, std::string& error) {
    spvtools::Optimizer optimizer(SPV_ENV_UNIVERSAL_1_0);
    std::string messages;
    optimizer.SetMessageConsumer([&](spv_message_level_t level, const char*, const spv_position_t&, const char* m) {
        if (level <= SPV_MSG_ERROR && m) messages += std::string(m) + "\n";
    });
    optimizer.RegisterLegalizationPasses();
    spvtools::OptimizerOptions options;
    options.set_run_validator(false);
    std::vector<uint32_t> out;
    if (!optimizer.Run(spirv.data(), spirv.size(), &out, options)) {
        error = "the SPIR-V could not be legalised" + (messages.empty() ? std::string() : ": " + messages);
        return false;
    }
    spirv = std::move(out);
    return true;
}

}  // namespace VeShaderInternal
