#pragma once
// The effects' built-in textures as a texture dictionary ("TULM_ITXD"): a
// soft white disc "spot", a strip of four flame frames across "flame", a
// vertical "streak" and a small bluish "drop". Used by the sample disc's
// effects and by qmtool vfx render.
#include <cstdint>
#include <string>
#include <vector>

namespace quillmoor::writers {

std::vector<std::uint8_t> WriteEffectTextures(const std::string& dictionaryName);

}  // namespace quillmoor::writers
