#pragma once
// What the locale readers need of the layers above the foundation: reading
// a whole file by name, and loading the world streams that carry a
// language's string tables (with the messages about them). The framework
// registers its implementations at start-up; until it does, files do not
// open and no stream loads.
#include <cstddef>
#include <cstdint>

#include "platform/allocator/allocator.h"

namespace TULM::Locale {

class TextReference;

class ILocaleFileReader {
 public:
  virtual ~ILocaleFileReader() = default;
  // Reads the file (name in the game's form, such as "text\localetable.txt")
  // into a block from allocator of size + 1 bytes rounded up to the stream
  // read alignment (32), the byte after the data set to NUL; the block is
  // returned to allocator with Free(block, 0). The framework turns the name
  // into its archive-safe form (a 128-byte buffer) and opens it through the
  // engine's file-system manager. Null when the file does not open or its
  // name does not fit that buffer (a name is never cut short).
  virtual void* ReadTextFile(const char* fileName, KZ::Allocator::IAllocator& allocator, std::size_t* size) = 0;
};

// The locale messages: the two a text reference sends, then the three the
// locale manager sends (tables loaded or unloaded, language changed).
enum class LocaleMessage {
  LocalizedTextLoadRequested,
  LocalizedTextLoadCompleted,
  LocalizedTextDataLoaded,
  LocalizedTextDataUnloaded,
  LanguageChanged,
};

class ITextStreamService {
 public:
  virtual ~ITextStreamService() = default;
  // Queues the world stream for loading (the stream manager's
  // Load(streamName, 1000.0, 0, false, null, null)); its handle, or 0.
  virtual std::uint32_t Load(const char* streamName) = 0;
  // Subscribes (unsubscribes) the reference to the stream's load events
  // (kind 6); on the load-complete and cancel messages the framework calls
  // its OnStreamLoadComplete or OnStreamCancel.
  virtual void LinkStreamMsg(std::uint32_t handle, TextReference* reference) = 0;
  virtual void UnLinkStreamMsg(std::uint32_t handle, TextReference* reference) = 0;
  // Unloads (or cancels) the stream when it still exists (StreamFromHandle,
  // then Unload).
  virtual void Unload(std::uint32_t handle) = 0;
  // Sends iMsgLocalizedTextLoadRequested or iMsgLocalizedTextLoadCompleted.
  virtual void SendMsg(LocaleMessage message) = 0;
};

// Installs the services (null removes them).
void SetLocaleFileReader(ILocaleFileReader* reader);
ILocaleFileReader* GetLocaleFileReader();
void SetTextStreamService(ITextStreamService* service);
ITextStreamService* GetTextStreamService();

}  // namespace TULM::Locale
