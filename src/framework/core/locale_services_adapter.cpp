/*
 * Connects the locale manager to the engine through four services: whole-file text reads,
 * text-stream events, host callbacks and a resource handler. InstallLocaleServices builds them as
 * one object and hands the first three to the locale code by pointer, while the handler registers
 * the locale messages in its constructor. Stream events travel from the stream manager through a
 * Listener to the text reference that subscribed. Load requests and the two text-load messages go
 * from the framework through the handler to the locale manager. RemoveLocaleServices withdraws the
 * pointers before it deletes the object.
 */
#include "framework/core/locale_services_adapter.h"

#include <cstring>

#include "engine/core/file_system.h"
#include "foundation/locale/locale_manager.h"
#include "foundation/locale/locale_report.h"
#include "foundation/locale/text_reference.h"
#include "framework/core/host_file_system.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/stream_manager.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Locale {

// These ids are registered by LocaleResourceHandler's constructor and unregistered by its
// destructor.
PXD::CEventId iMsgLocalizedTextLoadRequested;
PXD::CEventId iMsgLocalizedTextLoadCompleted;
PXD::CEventId iMsgLocalizedTextDataLoaded;
PXD::CEventId iMsgLocalizedTextDataUnloaded;
PXD::CEventId iMsgLanguageChanged;

namespace {

// Holds the id's address rather than its value, so the constant table still leads to the live id
// after registration. A new LocaleMessage value needs its row at the same position.
struct LocaleMessageName {
  PXD::CEventId* id;
  const char* name;
};

// In the order of LocaleMessage.
const LocaleMessageName kLocaleMessages[] = {
    {&iMsgLocalizedTextLoadRequested, "iMsgLocalizedTextLoadRequested"},
    {&iMsgLocalizedTextLoadCompleted, "iMsgLocalizedTextLoadCompleted"},
    {&iMsgLocalizedTextDataLoaded, "iMsgLocalizedTextDataLoaded"},
    {&iMsgLocalizedTextDataUnloaded, "iMsgLocalizedTextDataUnloaded"},
    {&iMsgLanguageChanged, "iMsgLanguageChanged"},
};

}  // namespace

// Returns a reference so that RegisterMsg works on the global id itself and not on a copy. With
// five rows, 4 is the last good index; 5 fails the check, and a negative value becomes a huge
// unsigned one and fails it too.
PXD::CEventId& GetLocaleMessageId(LocaleMessage message) {
  const auto index = static_cast<std::size_t>(message);
  if (index >= sizeof kLocaleMessages / sizeof kLocaleMessages[0]) {
    // Not a locale message: an id that is never registered, so nothing is sent.
    static PXD::CEventId none;
    return none;
  }
  return *kLocaleMessages[index].id;
}

}  // namespace TULM::Locale

namespace TULM::Framework {

namespace {

// Looked up on each use instead of being cached, so callers must handle null when no stream
// manager exists.
StreamManager* Streams() { return StreamManager::GetSingletonPtr(); }

// The message goes in as an argument, not as the format, so percent signs in it print unchanged.
// No line end is added here.
void ReportToChannel(const char* message) { LocaleReportChannel().Print("Locale: %s", message); }

}  // namespace

// A function-local static is built at the first call, so a report made during static
// initialisation still finds a constructed channel.
KZ::Core::Debug::Channel& LocaleReportChannel() {
  static KZ::Core::Debug::Channel channel("Locale");
  return channel;
}

// --- whole files ------------------------------------------------------------------

void* LocaleFileReader::ReadTextFile(const char* fileName, KZ::Allocator::IAllocator& allocator, std::size_t* size) {
  if (fileName == nullptr || fileName[0] == '\0') return nullptr;
  // The safe form is refused rather than cut when it does not fit: a cut
  // name would open another file.
  char safeName[kSafeFileNameSize];
  if (SarnFileSystem::GetBigFileSafeFilename(safeName, sizeof safeName, fileName) == nullptr) {
    LocaleReportChannel().Print("Locale: no file name for \"%.64s\"\n", fileName);
    return nullptr;
  }
  ZtFile* file = ZtFSManagerFOpen(safeName, ZTFS_OPEN_READ, nullptr, nullptr);
  // A file that does not open gives null without a report, unlike the failures of name, size,
  // memory and reading.
  if (file == nullptr) return nullptr;

  // Tested on the signed length before it is narrowed to 32 bits; a negative length must be ruled
  // out first, because the cast would turn it into a huge value. A length of exactly kMaxFileSize
  // passes.
  if (file->length < 0 || static_cast<std::uint64_t>(file->length) > kMaxFileSize) {
    LocaleReportChannel().Print("Locale: \"%s\" has an unusable size\n", safeName);
    ZwFclose(file);
    return nullptr;
  }
  const auto length = static_cast<std::uint32_t>(file->length);
  // The extra byte makes room for a terminating zero: a 10-byte text asks for 11 bytes before
  // alignment, and the memset below clears everything after the text.
  const std::uint32_t blockSize = Stream::GetAlignSize(length + 1);
  auto* block = static_cast<char*>(allocator.Alloc(blockSize, KZ::TagValuePair()));
  if (block == nullptr) {
    LocaleReportChannel().Print("Locale: no memory for the %u bytes of \"%s\"\n", static_cast<unsigned>(length),
                                safeName);
    ZwFclose(file);
    return nullptr;
  }
  // An empty file skips the read and counts as complete, so the caller gets a zero-filled block
  // and size 0, not null.
  const std::uint32_t got = length > 0 ? ZwFread(block, 1, length, file) : 0;
  ZwFclose(file);
  // A short read would hand on bytes that were never read.
  if (got != length) {
    LocaleReportChannel().Print("Locale: \"%s\" read %u of %u bytes\n", safeName, static_cast<unsigned>(got),
                                static_cast<unsigned>(length));
    allocator.Free(block, 0);
    return nullptr;
  }
  std::memset(block + length, 0, blockSize - length);
  // Written only on success; on every failure path the caller's value stays as it was. The
  // returned block belongs to the caller and came from the given allocator.
  if (size != nullptr) *size = length;
  return block;
}

// --- text streams -----------------------------------------------------------------

// One reference following one stream's load-complete and cancel events. A
// listener whose reference is null is free for the next subscription.
class LocaleTextStreamService::Listener final : public PXD::CEventHandler {
 public:
  explicit Listener(LocaleTextStreamService& service) : m_service(service) {}

  void HandleEvents(PXD::CMsg& msg) override {
    // A local copy, because the reference may unsubscribe during the callback, which clears
    // m_pReference.
    Locale::TextReference* reference = m_pReference;
    if (reference == nullptr) return;
    const auto* event = static_cast<const StreamEvent*>(msg.pData);
    // Filters by handle only when the message carries event data; a message without data goes on
    // to the type check.
    if (event != nullptr && event->GetStreamHandle() != m_hStream) return;
    const bool complete = msg.IsMsg(iMsgStreamLoadComplete);
    if (!complete && !msg.IsMsg(iMsgStreamCancel)) return;
    // A reference that has moved to another stream no longer wants this
    // one's events; its own unlink would name the other stream.
    if (reference->GetStreamHandle() != m_hStream) {
      m_service.UnLinkStreamMsg(m_hStream, reference);
      return;
    }
    // The reference unlinks itself from inside these calls; the stream
    // manager has read the next listener of the chain before this one.
    if (complete)
      reference->OnStreamLoadComplete();
    else
      reference->OnStreamCancel();
  }

  LocaleTextStreamService& m_service;
  // Not owned. Set and cleared together with m_hStream, since the two form the key that Find looks
  // up.
  Locale::TextReference* m_pReference = nullptr;
  std::uint32_t m_hStream = 0;
};

// Only listeners in use are unlinked, and that must come before the delete, or the stream manager
// would keep a pointer to a freed handler.
LocaleTextStreamService::~LocaleTextStreamService() {
  StreamManager* streams = Streams();
  for (Listener* listener : m_listeners) {
    if (listener->m_pReference != nullptr && streams != nullptr)
      streams->UnLinkStreamMsg(listener->m_hStream, kLoadEventMask, *listener);
    delete listener;
  }
  m_listeners.Clear();
}

// Returns 0 when there is no stream manager or no name; LinkStreamMsg and Unload both ignore
// handle 0.
std::uint32_t LocaleTextStreamService::Load(const char* streamName) {
  StreamManager* streams = Streams();
  if (streams == nullptr || streamName == nullptr) return 0;
  return streams->Load(streamName, kStreamPriority, 0, false, nullptr, nullptr);
}

// Both parts must match, as one reference may briefly be subscribed to an old and a new stream,
// and several references may follow the same stream.
LocaleTextStreamService::Listener* LocaleTextStreamService::Find(std::uint32_t handle,
                                                                 const Locale::TextReference* reference) const {
  for (Listener* listener : m_listeners) {
    if (listener->m_pReference == reference && listener->m_hStream == handle) return listener;
  }
  return nullptr;
}

// Frees the listeners whose handle no longer resolves to a stream, or all of them when the stream
// manager is gone. The objects stay in m_listeners for reuse.
void LocaleTextStreamService::DropVanishedStreams() {
  StreamManager* streams = Streams();
  for (Listener* listener : m_listeners) {
    if (listener->m_pReference == nullptr) continue;
    if (streams == nullptr || streams->StreamFromHandle(listener->m_hStream) == nullptr) {
      listener->m_pReference = nullptr;
      listener->m_hStream = 0;
    }
  }
}

void LocaleTextStreamService::LinkStreamMsg(std::uint32_t handle, Locale::TextReference* reference) {
  StreamManager* streams = Streams();
  if (streams == nullptr || reference == nullptr || handle == 0) return;
  // Done before the search, so that listeners of vanished streams can be taken again. If the only
  // listener followed handle 5 and that stream is gone, a subscription to handle 7 reuses it and
  // allocates nothing.
  DropVanishedStreams();
  if (streams->StreamFromHandle(handle) == nullptr) return;
  Listener* listener = Find(handle, reference);
  if (listener == nullptr) {
    for (Listener* candidate : m_listeners) {
      if (candidate->m_pReference == nullptr) {
        listener = candidate;
        break;
      }
    }
    // The list grows only when every listener is in use, and shrinks only in the destructor.
    if (listener == nullptr) {
      listener = new Listener(*this);
      m_listeners.Add(listener);
    }
    listener->m_pReference = reference;
    listener->m_hStream = handle;
  }
  streams->LinkStreamMsg(handle, kLoadEventMask, *listener);
}

void LocaleTextStreamService::UnLinkStreamMsg(std::uint32_t handle, Locale::TextReference* reference) {
  Listener* listener = Find(handle, reference);
  // The null test on the reference matters: a free listener holds a null reference and handle 0,
  // so a call with those values would find one.
  if (listener == nullptr || reference == nullptr) return;
  if (StreamManager* streams = Streams()) streams->UnLinkStreamMsg(handle, kLoadEventMask, *listener);
  listener->m_pReference = nullptr;
  listener->m_hStream = 0;
}

void LocaleTextStreamService::Unload(std::uint32_t handle) {
  StreamManager* streams = Streams();
  if (streams == nullptr || handle == 0) return;
  if (Stream* stream = streams->StreamFromHandle(handle)) streams->Unload(stream);
  // Runs after the unload so that it sees the result: subscriptions are dropped if the handle has
  // stopped resolving and kept if the stream is still there.
  DropVanishedStreams();
}

void LocaleTextStreamService::SendMsg(Locale::LocaleMessage message) { PXD::SendMsg(Locale::GetLocaleMessageId(message)); }

// Free listeners waiting for reuse are left out: three listeners with one freed count as 2.
std::uint32_t LocaleTextStreamService::GetNumSubscriptions() const {
  std::uint32_t n = 0;
  for (const Listener* listener : m_listeners) {
    if (listener->m_pReference != nullptr) ++n;
  }
  return n;
}

// --- the manager's host -------------------------------------------------------------

void LocaleManagerHost::SendMsg(Locale::LocaleMessage message) { PXD::SendMsg(Locale::GetLocaleMessageId(message)); }

void LocaleManagerHost::PushDisableFixedPools() {
  TULM::Allocator::GlobalHeapAllocator::FixedPoolDisabler::PushDisableFixedPools();
}

void LocaleManagerHost::PopDisableFixedPools() {
  TULM::Allocator::GlobalHeapAllocator::FixedPoolDisabler::PopDisableFixedPools();
}

void LocaleManagerHost::SetAudioSubDir(const char* subDir) {
  // A copy: the text belongs to the language table.
  m_audioSubDir.assign(subDir != nullptr ? subDir : "");
  // The hook gets the pointer as passed, null included, whereas the stored copy turns null into an
  // empty string.
  if (m_hooks.setAudioSubDir != nullptr) m_hooks.setAudioSubDir(subDir);
}

void LocaleManagerHost::SetLanguageNameCallback(Locale::LanguageNameFn fn) {
  m_languageNameCB = fn;
  if (m_hooks.setLanguageNameCallback != nullptr) m_hooks.setLanguageNameCallback(fn);
}

// --- resources and the text-load messages --------------------------------------------

namespace {

// The framework's load info as the locale manager takes it.
class BoundLoadInfo final : public Locale::LocaleManager::ResourceLoadInfo {
 public:
  // Copies the name, type and size but keeps a reference to the framework's info, so this object
  // must not outlive it.
  explicit BoundLoadInfo(PXD::CResourceHandler::CResourceLoadInfo& info) : m_info(info) {
    m_pName = info.m_pName;
    m_typeID = info.m_typeID;
    m_dataSize = info.m_dataSize;
  }
  // The data is bound only when the locale manager asks for it.
  void* BindResourceData() override { return m_info.BindResourceData(nullptr, KZ::TagValuePair(), 0); }

 private:
  PXD::CResourceHandler::CResourceLoadInfo& m_info;
};

}  // namespace

LocaleResourceHandler::LocaleResourceHandler() {
  using namespace Locale;
  for (LocaleMessage m : {LocaleMessage::LocalizedTextLoadRequested, LocaleMessage::LocalizedTextLoadCompleted,
                          LocaleMessage::LocalizedTextDataLoaded, LocaleMessage::LocalizedTextDataUnloaded,
                          LocaleMessage::LanguageChanged}) {
    // Id and name both come from the row selected by the enum value, so this relies on the table
    // following the enum's order.
    RegisterMsg(GetLocaleMessageId(m), kLocaleMessages[static_cast<std::size_t>(m)].name);
  }
  // Only the two text-load messages are received here; the other three are registered for sending.
  LinkMsgOnce(iMsgLocalizedTextLoadRequested);
  LinkMsgOnce(iMsgLocalizedTextLoadCompleted);
  AddHandledResourceType(LocaleManager::s_pTextDataResType, kRequiresNames, kUnloadDelay);
  AddHandledResourceType(LocaleManager::s_pTextReferenceResType, kRequiresNames, kUnloadDelay);
}

LocaleResourceHandler::~LocaleResourceHandler() {
  using namespace Locale;
  // Unlinked while the ids are still registered; the loop below then unregisters all five.
  UnLinkMsg(iMsgLocalizedTextLoadRequested);
  UnLinkMsg(iMsgLocalizedTextLoadCompleted);
  for (const LocaleMessageName& m : kLocaleMessages) UnRegisterMsg(*m.id);
}

void* LocaleResourceHandler::LoadResource(CResourceLoadInfo& info) {
  Locale::LocaleManager* manager = Locale::LocaleManager::GetSingletonPtr();
  if (manager == nullptr) {
    LocaleReportChannel().Print("Locale: no locale manager for a %s resource; not loaded\n",
                                info.m_pTypeName != nullptr ? info.m_pTypeName : "text");
    return nullptr;
  }
  BoundLoadInfo bound(info);
  return manager->LoadResource(bound);
}

void LocaleResourceHandler::UnloadResource(CResourceUnloadInfo& info) {
  if (Locale::LocaleManager* manager = Locale::LocaleManager::GetSingletonPtr())
    manager->UnloadResource(info.m_typeID, info.m_pData);
}

// Translates the two linked ids into the locale manager's own enum and ignores other messages.
void LocaleResourceHandler::HandleEvents(PXD::CMsg& msg) {
  Locale::LocaleManager* manager = Locale::LocaleManager::GetSingletonPtr();
  if (manager == nullptr) return;
  if (msg.IsMsg(Locale::iMsgLocalizedTextLoadRequested))
    manager->HandleEvents(Locale::LocaleMessage::LocalizedTextLoadRequested);
  else if (msg.IsMsg(Locale::iMsgLocalizedTextLoadCompleted))
    manager->HandleEvents(Locale::LocaleMessage::LocalizedTextLoadCompleted);
}

// --- installation --------------------------------------------------------------------

namespace {

// Members are destroyed in reverse order, so the handler unlinks its messages and unregisters the
// ids before the host, streams and reader go.
struct InstalledLocaleServices {
  explicit InstalledLocaleServices(const LocaleManagerHost::Hooks& hooks) : host(hooks) {}
  LocaleFileReader reader;
  LocaleTextStreamService streams;
  LocaleManagerHost host;
  LocaleResourceHandler handler;
};

InstalledLocaleServices* g_installed = nullptr;

}  // namespace

// One set at a time: a second call returns false and its hooks are not used. The object is
// complete, with its messages registered, before the locale code receives pointers into it.
bool InstallLocaleServices(const LocaleManagerHost::Hooks& hooks) {
  if (g_installed != nullptr) return false;
  g_installed = new InstalledLocaleServices(hooks);
  Locale::SetLocaleReportHook(&ReportToChannel);
  Locale::SetLocaleFileReader(&g_installed->reader);
  Locale::SetTextStreamService(&g_installed->streams);
  Locale::SetLocaleManagerHost(&g_installed->host);
  return true;
}

void RemoveLocaleServices() {
  if (g_installed == nullptr) return;
  // The pointers are withdrawn in the reverse order of installation, all before the delete, so
  // that the locale code is not left holding freed services.
  Locale::SetLocaleManagerHost(nullptr);
  Locale::SetTextStreamService(nullptr);
  Locale::SetLocaleFileReader(nullptr);
  Locale::SetLocaleReportHook(nullptr);
  delete g_installed;
  g_installed = nullptr;
}

bool AreLocaleServicesInstalled() { return g_installed != nullptr; }

// The pointer refers into the installed object and is valid only until RemoveLocaleServices; the
// same holds for the stream service below.
LocaleManagerHost* GetInstalledLocaleManagerHost() { return g_installed != nullptr ? &g_installed->host : nullptr; }

LocaleTextStreamService* GetInstalledTextStreamService() {
  return g_installed != nullptr ? &g_installed->streams : nullptr;
}

}  // namespace TULM::Framework
