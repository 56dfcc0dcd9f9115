// SPIR-V validation with SPIRV-Tools: byte code can come from a cache file or
// anywhere else, and SPIRV-Cross trusts what it parses.
#include <spirv-tools/libspirv.h>

#include "spirv_blocks.h"

namespace VeShaderInternal {

bool ValidateSpirv(const std::vector<uint32_t>& spirv, std::string& error) {
    static spv_context context = spvContextCreate(SPV_ENV_UNIVERSAL_1_0);
    if (!context) { error = "no SPIR-V validator"; return false; }
    spv_const_binary_t binary = {spirv.data(), spirv.size()};
    spv_diagnostic diagnostic = nullptr;
    const spv_result_t result = spvValidate(context, &binary, &diagnostic);
    if (result == SPV_SUCCESS) {
        spvDiagnosticDestroy(diagnostic);
        return true;
    }
    error = "invalid SPIR-V";
    if (diagnostic && diagnostic->error) error += std::string(": ") + diagnostic->error;
    spvDiagnosticDestroy(diagnostic);
    return false;
}

}  // namespace VeShaderInternal
