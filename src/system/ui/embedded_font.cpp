#include "system/ui/embedded_font.h"

#include "engine/core/engine.h"
#include "engine/core/texture_dictionary.h"
#include "system/ui/builtin_blobs.h"

namespace TULM::Render {
namespace {

TULM::Framework::EmbeddedFontData g_embeddedFont;

// The font manager there now holds the font this module registered.
TULM::Framework::FontManager* Holder() {
  auto* fonts = TULM::Framework::FontManager::GetSingletonPtr();
  if (fonts == nullptr || g_embeddedFont.id == 0 || g_embeddedFont.pFont == nullptr) return nullptr;
  return fonts->FindFont(g_embeddedFont.id) == g_embeddedFont.pFont ? fonts : nullptr;
}

// A manager that went first took its font record with it; the dictionary
// and the image copy are still this module's.
void FreeLeftovers() {
  if (g_embeddedFont.pFontCopy != nullptr && ZwEngineInstance != nullptr)
    ZwEngineInstance->memoryFunctions.zwfree(g_embeddedFont.pFontCopy);
  if (g_embeddedFont.pDictionary != nullptr) ZwTexDictionaryDestroy(g_embeddedFont.pDictionary);
  g_embeddedFont = {};
}

}  // namespace

void EmbeddedFont_Open() {
  auto* fonts = TULM::Framework::FontManager::GetSingletonPtr();
  if (fonts == nullptr || Holder() != nullptr) return;
  FreeLeftovers();
  fonts->CreateEmbeddedFont("embedded", embeddedFontDictionary, embeddedFontDictionary_size,
                            embeddedFontInfo, embeddedFontInfo_size, g_embeddedFont);
}

std::uint32_t EmbeddedFont_GetHashID() { return Holder() != nullptr ? g_embeddedFont.id : 0; }

void EmbeddedFont_Close() {
  if (auto* fonts = Holder()) fonts->DestroyEmbeddedFont(g_embeddedFont);
  FreeLeftovers();
}

const TULM::Framework::EmbeddedFontData& EmbeddedFont_GetData() { return g_embeddedFont; }

}  // namespace TULM::Render
