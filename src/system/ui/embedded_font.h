#pragma once
// The font built into the program, registered with the font manager so that
// text can be drawn before any data is loaded. The font data and the font
// manager's embedded-font support come later: opening registers nothing yet
// and the hash id is 0 (no font).
#include <cstdint>

namespace TULM::Render {

void EmbeddedFont_Open();
std::uint32_t EmbeddedFont_GetHashID();

}  // namespace TULM::Render
