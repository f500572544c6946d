/*
 * Looks up the text for a string id through the locale manager; without one, the caller's string
 * is emptied.
 */
#include "foundation/locale/locale_manager.h"
#include "modules/hud/qmhud.h"

namespace TULM::Modules {

void Qmhud::Localize(String& out, std::uint32_t stringId) {
  if (const auto* locale = Locale::LocaleManager::GetSingletonPtr()) {
    locale->GetLocalizedText(stringId, out);
  } else {
    out.clear();
  }
}

}  // namespace TULM::Modules
