#pragma once
// The effects library's graphics-chip glue: texture addressing set straight
// on a texture.
#include <cstdint>

struct ZwTexture;

namespace TULM::Fulgor {

// Stores the two wrap modes (engine address modes) in the texture's
// filtering-and-addressing word; null is ignored.
void SetTextureAddress(ZwTexture* texture, std::int32_t wrapS, std::int32_t wrapT);

}  // namespace TULM::Fulgor
