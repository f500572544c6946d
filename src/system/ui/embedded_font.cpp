#include "system/ui/embedded_font.h"

namespace TULM::Render {

void EmbeddedFont_Open() {}

std::uint32_t EmbeddedFont_GetHashID() { return 0; }

}  // namespace TULM::Render
