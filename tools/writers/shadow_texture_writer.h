#pragma once
// The blob shadows' texture: a soft dark disc, black with an alpha falling
// from opaque at the centre to clear at the rim, for an in-place texture
// dictionary ("TULM_ITXD"). The shadow parts of metamodels name it
// ("shadow_player" is the one they use when they name none).
#include <string>

#include "writers/itxd_writer.h"

namespace quillmoor::writers {

inline constexpr int kShadowTextureSize = 32;

ItxdTextureDesc ShadowBlobTexture(const std::string& name);

}  // namespace quillmoor::writers
