#pragma once
// The font built into the program ("embedded": a "FONT" image and a texture
// dictionary generated from data/builtin/), registered with the font manager
// when the main loop opens, so that text can be drawn before any data is
// loaded (the disc-error screen draws with it).
#include <cstdint>

#include "framework/toolkits/font_manager.h"

namespace TULM::Render {

// Registers the font with the font manager (nothing without one, or when it
// is registered already). A refusal is reported on the font manager's channel
// and leaves the hash id 0.
void EmbeddedFont_Open();
// The hash id naming the font for FontManager::SetFont; 0 while not registered.
std::uint32_t EmbeddedFont_GetHashID();
// Removes the font from the font manager and frees its data (program end, tests).
void EmbeddedFont_Close();
// What the font manager filled in.
const TULM::Framework::EmbeddedFontData& EmbeddedFont_GetData();

}  // namespace TULM::Render
