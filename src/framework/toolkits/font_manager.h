#pragma once
// Draws the game's 2D text from bitmap fonts. Fonts are not loaded yet: the
// manager exists so that its users find it.
#include "foundation/locale/locale_manager_host.h"
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::Framework {

class FontManager : public Singleton<FontManager> {
 public:
  explicit FontManager(KZ::Allocator::IAllocator* allocator) : m_pAllocator(allocator) {}
  KZ::Allocator::IAllocator* GetAllocator() const { return m_pAllocator; }

  // The current two-letter language code, set by the locale manager.
  TULM::Locale::LanguageNameFn m_languageNameCB = nullptr;

 private:
  KZ::Allocator::IAllocator* m_pAllocator;
};

}  // namespace TULM::Framework
