#include "system/ui/ui_interfaces.h"

#include "audio/audio_options.h"
#include "audio/audio_system.h"
#include "foundation/locale/locale_manager.h"
#include "foundation/string.h"
#include "framework/core/event_handler.h"
#include "framework/modules/movieplayer/movie_player.h"

namespace TULM::Vyx {

bool UILocaleInterface::GetLocalizedText(const char* text, String& out) const {
  if (const Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr()) {
    locale->GetFormattedText(out, text != nullptr ? text : "");
    return true;
  }
  out.assign(text != nullptr ? text : "");
  return false;
}

void UILocaleInterface::SetCurrentLanguage(int language) {
  Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr();
  if (locale != nullptr && language >= 0) locale->SetCurrentLanguage(static_cast<unsigned int>(language));
}

void UIVideoInterface::VideoPlay(const char* parameters) {
  if (parameters == nullptr || parameters[0] == '\0') return;
  Framework::Modules::MoviePlayParameters play(parameters, nullptr);
  PXD::SendMsg(Framework::Modules::iMsgStartMovie, &play);
}

void UIVideoInterface::VideoEnd() { PXD::SendMsg(Framework::Modules::iMsgAbortMovie); }

}  // namespace TULM::Vyx

