#pragma once
// The shader-parameter clump plug-in (0x7A579FFE): one float per clump, the
// character's bruise amount.
#include <cstdint>

struct ZpClump;

namespace TULM::ShaderParams::Runtime {

inline constexpr std::uint32_t kShaderParameterClumpPluginID = 0x7A579FFE;

extern std::int32_t g_iShaderParameterClumpOffset;

// Registers the clump extension; always reports success.
bool ShaderParameterClumpPlugin_Attach();

// The clump's bruise amount, null while the plug-in is not attached.
float* ShaderParameterClumpPlugin_GetBruise(ZpClump* clump);

}  // namespace TULM::ShaderParams::Runtime
