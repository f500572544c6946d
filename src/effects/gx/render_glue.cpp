#include "effects/gx/render_glue.h"

#include "engine/core/texture.h"

namespace TULM::Fulgor {

void SetTextureAddress(ZwTexture* texture, std::int32_t wrapS, std::int32_t wrapT) {
  if (texture == nullptr) return;
  const std::uint32_t u = static_cast<std::uint32_t>(wrapS) & 0xF;
  const std::uint32_t v = static_cast<std::uint32_t>(wrapT) & 0xF;
  texture->filterAddressing = (texture->filterAddressing & ~0xFF00u) | (u << 8) | (v << 12);
}

}  // namespace TULM::Fulgor
