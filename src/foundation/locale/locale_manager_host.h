#pragma once
// What the locale manager asks of the framework beyond files and streams
// (locale_services.h): sending its messages, keeping the global heap's
// fixed-size pools out of the way while text resources load, the audio
// streams' language sub-directory and the font manager's language-name
// callback. The framework installs its host at start-up, before it creates
// the manager; until then every call does nothing.
#include "foundation/locale/locale_services.h"

namespace TULM::Locale {

// The font manager's callback: the current language's text code, or null.
using LanguageNameFn = const char* (*)();

class ILocaleManagerHost {
 public:
  virtual ~ILocaleManagerHost() = default;
  // Sends the message (PXD::SendMsg) without payload.
  virtual void SendMsg(LocaleMessage /*message*/) {}
  // The global heap's FixedPoolDisabler::PushDisableFixedPools and
  // PopDisableFixedPools (a nesting count).
  virtual void PushDisableFixedPools() {}
  virtual void PopDisableFixedPools() {}
  // TULM::Framework::AudioStream::SetAudioSubDir (null means none).
  virtual void SetAudioSubDir(const char* /*subDir*/) {}
  // Writes FontManager::m_languageNameCB (null clears it).
  virtual void SetLanguageNameCallback(LanguageNameFn /*fn*/) {}
};

// Installs the host (null goes back to the one that does nothing).
void SetLocaleManagerHost(ILocaleManagerHost* host);
// The installed host, or the one that does nothing.
ILocaleManagerHost& GetLocaleManagerHost();

// Keeps the fixed-size pools disabled while it lives.
class FixedPoolsDisabled {
 public:
  FixedPoolsDisabled() { GetLocaleManagerHost().PushDisableFixedPools(); }
  ~FixedPoolsDisabled() { GetLocaleManagerHost().PopDisableFixedPools(); }
  FixedPoolsDisabled(const FixedPoolsDisabled&) = delete;
  FixedPoolsDisabled& operator=(const FixedPoolsDisabled&) = delete;
};

}  // namespace TULM::Locale
