#pragma once
// The framework's side of the locale manager (foundation/locale): the file
// reader over the engine's file-system manager, the text streams over the
// stream manager, the five locale messages, the resource handler of the two
// text resource types and the manager's host (messages, fixed pools, audio
// sub-directory, font manager callback). InstallLocaleServices puts them all
// in place at start-up, before the locale manager is created. Main thread
// only.
#include <cstddef>
#include <cstdint>

#include "foundation/array.h"
#include "foundation/locale/locale_manager_host.h"
#include "foundation/locale/locale_services.h"
#include "foundation/string.h"
#include "framework/core/event_handler.h"
#include "framework/core/resource_handler.h"
#include "platform/allocator/allocator.h"

namespace KZ::Core::Debug {
class Channel;
}

namespace TULM::Locale {

// The locale messages, registered by InstallLocaleServices under their names
// and sent without payload.
extern PXD::CEventId iMsgLocalizedTextLoadRequested;
extern PXD::CEventId iMsgLocalizedTextLoadCompleted;
extern PXD::CEventId iMsgLocalizedTextDataLoaded;
extern PXD::CEventId iMsgLocalizedTextDataUnloaded;
extern PXD::CEventId iMsgLanguageChanged;

// The id object of a message.
PXD::CEventId& GetLocaleMessageId(LocaleMessage message);

}  // namespace TULM::Locale

namespace TULM::Framework {

// Reads whole text files by their game names through the engine's
// file-system manager ("kzh:" and the archives behind it).
class LocaleFileReader final : public Locale::ILocaleFileReader {
 public:
  // Room for the archive-safe form of a name.
  static constexpr std::size_t kSafeFileNameSize = 128;
  // Largest file taken: its block (size + 1, rounded up to 32) must fit 32 bits.
  static constexpr std::size_t kMaxFileSize = 0x7FFFFFC0u;

  void* ReadTextFile(const char* fileName, KZ::Allocator::IAllocator& allocator, std::size_t* size) override;
};

// Loads and unloads the text streams through the stream manager, and turns
// a stream's load-complete and cancel events into the text reference's calls.
// A text reference is no message handler, so each subscription has a small
// handler of its own, kept for reuse once it is let go.
class LocaleTextStreamService final : public Locale::ITextStreamService {
 public:
  static constexpr float kStreamPriority = 1000.0f;
  // The stream events a text reference follows: load complete and cancel.
  static constexpr std::uint32_t kLoadEventMask = 2u | 4u;

  LocaleTextStreamService() = default;
  ~LocaleTextStreamService() override;
  LocaleTextStreamService(const LocaleTextStreamService&) = delete;
  LocaleTextStreamService& operator=(const LocaleTextStreamService&) = delete;

  std::uint32_t Load(const char* streamName) override;
  void LinkStreamMsg(std::uint32_t handle, Locale::TextReference* reference) override;
  void UnLinkStreamMsg(std::uint32_t handle, Locale::TextReference* reference) override;
  void Unload(std::uint32_t handle) override;
  void SendMsg(Locale::LocaleMessage message) override;

  // Subscriptions in place (references following a stream's events).
  std::uint32_t GetNumSubscriptions() const;

 private:
  class Listener;
  Listener* Find(std::uint32_t handle, const Locale::TextReference* reference) const;
  // Lets go of subscriptions whose stream no longer exists.
  void DropVanishedStreams();

  Array<Listener*> m_listeners;
};

// What the locale manager asks of the framework beyond files and streams.
class LocaleManagerHost final : public Locale::ILocaleManagerHost {
 public:
  // Calls onward to subsystems built above the framework core; each may be null.
  struct Hooks {
    // TULM::Framework::AudioStream::SetAudioSubDir.
    void (*setAudioSubDir)(const char* subDir) = nullptr;
    // Writes TULM::Framework::FontManager::m_languageNameCB.
    void (*setLanguageNameCallback)(Locale::LanguageNameFn fn) = nullptr;
  };

  explicit LocaleManagerHost(const Hooks& hooks) : m_hooks(hooks) {}

  void SendMsg(Locale::LocaleMessage message) override;
  void PushDisableFixedPools() override;
  void PopDisableFixedPools() override;
  void SetAudioSubDir(const char* subDir) override;
  void SetLanguageNameCallback(Locale::LanguageNameFn fn) override;

  // The last values given (empty text for no sub-directory; null callback).
  const char* GetAudioSubDir() const { return m_audioSubDir.c_str(); }
  Locale::LanguageNameFn GetLanguageNameCallback() const { return m_languageNameCB; }

 private:
  Hooks m_hooks;
  String m_audioSubDir;
  Locale::LanguageNameFn m_languageNameCB = nullptr;
};

// The handler of the resource types "LH2" and "LHR" and of the two text-load
// messages: registers the five locale messages, binds each asset's data and
// hands everything to the live locale manager (nothing loads without one).
class LocaleResourceHandler final : public PXD::CResourceHandler, public PXD::CEventHandler {
 public:
  static constexpr int kRequiresNames = 0;
  static constexpr std::uint8_t kUnloadDelay = 2;

  LocaleResourceHandler();
  ~LocaleResourceHandler() override;

  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;
  void HandleEvents(PXD::CMsg& msg) override;
};

// Installs the reader, the stream service, the manager's host, the resource
// handler with the messages and the locale report channel. Call after the
// message registry is open and before the locale manager is created. False
// when they are installed already.
bool InstallLocaleServices(const LocaleManagerHost::Hooks& hooks = LocaleManagerHost::Hooks());
// Takes them all away again (the locale manager must be gone).
void RemoveLocaleServices();
bool AreLocaleServicesInstalled();

// The installed pieces (null when not installed).
LocaleManagerHost* GetInstalledLocaleManagerHost();
LocaleTextStreamService* GetInstalledTextStreamService();

// Where the locale readers' reports go (a channel named "Locale").
KZ::Core::Debug::Channel& LocaleReportChannel();

}  // namespace TULM::Framework
