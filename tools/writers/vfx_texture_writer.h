#pragma once
// The effects' built-in textures as a texture dictionary ("TULM_ITXD"): a
// soft white disc "spot", a strip of four flame frames across "flame", a
// vertical "streak", a small bluish "drop" and a warm colour look-up ramp
// "lut_warm" (32 x 4). Used by the sample disc's
// effects and by qmtool vfx render.
#include <cstdint>
#include <string>
#include <vector>

namespace quillmoor::writers {

std::vector<std::uint8_t> WriteEffectTextures(const std::string& dictionaryName);

}  // namespace quillmoor::writers
