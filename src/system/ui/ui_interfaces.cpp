#include "system/ui/ui_interfaces.h"

#include "audio/audio_options.h"
#include "audio/audio_system.h"
#include "foundation/locale/locale_manager.h"
#include "foundation/string.h"
#include "framework/core/event_handler.h"
#include "framework/modules/movieplayer/movie_player.h"

namespace TULM::Vyx {

void UILocaleInterface::GetLocalizedText(const char* text, String& out) const {
  if (const Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr()) {
    locale->GetFormattedText(out, text != nullptr ? text : "");
    return;
  }
  out.assign(text != nullptr ? text : "");
}

void UILocaleInterface::SetCurrentLanguage(unsigned int index) {
  if (Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr()) locale->SetCurrentLanguage(index);
}

void UIVideoInterface::VideoPlay(const char* parameters) {
  if (parameters == nullptr || parameters[0] == '\0') return;
  Framework::Modules::MoviePlayParameters play(parameters, nullptr);
  PXD::SendMsg(Framework::Modules::iMsgStartMovie, &play);
}

void UIVideoInterface::VideoEnd() { PXD::SendMsg(Framework::Modules::iMsgAbortMovie); }

}  // namespace TULM::Vyx

namespace TULM::Audio {

namespace {
constexpr std::int32_t kStreamPriority = 10;
}  // namespace

bool UISoundInterface::PlaySound(const char* name) const {
  if (name == nullptr) return false;
  return SoundManager::Play(name, PlaybackOpts()) != 0;
}

unsigned int UISoundInterface::PlaySoundStream(const char* name, bool loop, float volume) const {
  if (name == nullptr) return 0;
  StreamOpts options;
  options.looping = loop;
  options.volume = volume;
  options.priority = kStreamPriority;
  std::uint32_t handle = 0;
  return StreamManager::Play(handle, name, options) ? handle : 0;
}

}  // namespace TULM::Audio
