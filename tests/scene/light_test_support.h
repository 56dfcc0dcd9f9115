// Helpers of the light tests on the windowless device.
#pragma once

namespace velko_test
{

// An override effect of one technique, "Flat", which paints blue.
inline const char* const kFlatOverrideEffect =
    "Technique Flat { Pass P {\n"
    "  PixelShader(HLSL) float4 main() : SV_Target { return float4(0, 0, 1, 1); } EndPixelShader\n"
    "} }\n";

} // namespace velko_test
