#include "system/ui/embedded_font.h"

#include "engine/core/engine.h"
#include "engine/core/texture_dictionary.h"
#include "system/ui/builtin_blobs.h"

namespace TULM::Render {
namespace {

TULM::Framework::EmbeddedFontData g_embeddedFont;
// The font manager the font was registered with: a later manager never
// received it.
TULM::Framework::FontManager* g_owner = nullptr;

}  // namespace

void EmbeddedFont_Open() {
  auto* fonts = TULM::Framework::FontManager::GetSingletonPtr();
  if (fonts == nullptr) return;
  if (g_owner == fonts && g_embeddedFont.id != 0) return;
  g_embeddedFont = {};
  g_owner = nullptr;
  if (fonts->CreateEmbeddedFont("embedded", BuiltIn::kEmbeddedFontDictionary, BuiltIn::kEmbeddedFontDictionary_size,
                                BuiltIn::kEmbeddedFontInfo, BuiltIn::kEmbeddedFontInfo_size, g_embeddedFont))
    g_owner = fonts;
}

std::uint32_t EmbeddedFont_GetHashID() {
  // The id stands only while the manager that holds the font is the one there.
  return g_owner != nullptr && g_owner == TULM::Framework::FontManager::GetSingletonPtr() ? g_embeddedFont.id : 0;
}

void EmbeddedFont_Close() {
  if (g_owner != nullptr && g_owner == TULM::Framework::FontManager::GetSingletonPtr()) {
    g_owner->DestroyEmbeddedFont(g_embeddedFont);
  } else if (g_owner != nullptr) {
    // The manager went first and took its font record with it; the
    // dictionary and the image copy are still ours.
    if (g_embeddedFont.pFontCopy != nullptr && ZwEngineInstance != nullptr)
      ZwEngineInstance->memoryFunctions.zwfree(g_embeddedFont.pFontCopy);
    if (g_embeddedFont.pDictionary != nullptr) ZwTexDictionaryDestroy(g_embeddedFont.pDictionary);
  }
  g_embeddedFont = {};
  g_owner = nullptr;
}

const TULM::Framework::EmbeddedFontData& EmbeddedFont_GetData() { return g_embeddedFont; }

}  // namespace TULM::Render
