/*
 * Wires a LocaleManager to one RecordingHost that acts as host, stream service and file reader at
 * once, so that a single log shows messages and stream calls in their true order. A test calls
 * Make to build the manager and then feeds it images through AddTable, FakeLoadInfo or the
 * manager's own calls. Messages sent along the way pass through SendMsg back into the manager. The
 * services have to be registered before the manager is built and stay until it is destroyed.
 */
#pragma once
// A locale manager over writer-made files: a recording host (messages, pool
// disabling, audio sub-directory, font callback), a stream service that
// hands the load messages back to the manager as the framework's handler
// does, and a file reader serving the language table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/counting_allocator.h"
#include "foundation/hash.h"
#include "foundation/locale/locale_manager.h"
#include "foundation/locale/locale_manager_host.h"
#include "foundation/locale/locale_services.h"
#include "foundation/locale/locale_test_support.h"
#include "writers/string_table_writer.h"

namespace qmtest::locale {

namespace W = quillmoor::writers;
using TULM::Locale::LocaleManager;
using TULM::Locale::LocaleMessage;

inline std::uint32_t Id(const char* name) { return TULM::Common::HashString_SDBM(name); }

// With no default label, a compiler can point out a newly added message that lacks a name here. A
// value outside the listed ones gives "?".
inline const char* MessageName(LocaleMessage m) {
  switch (m) {
    case LocaleMessage::LocalizedTextLoadRequested: return "requested";
    case LocaleMessage::LocalizedTextLoadCompleted: return "completed";
    case LocaleMessage::LocalizedTextDataLoaded: return "data loaded";
    case LocaleMessage::LocalizedTextDataUnloaded: return "data unloaded";
    case LocaleMessage::LanguageChanged: return "language changed";
  }
  return "?";
}

class RecordingHost : public TULM::Locale::ILocaleManagerHost,
                      public TULM::Locale::ITextStreamService,
                      public TULM::Locale::ILocaleFileReader {
 public:
  // ILocaleManagerHost and the stream service's messages: recorded, and the
  // two load messages delivered to the manager.
  void SendMsg(LocaleMessage message) override {
    // Logged before delivery, so anything the manager sends while handling the message appears
    // after it. With no manager alive the message is only recorded.
    log.push_back(MessageName(message));
    if (LocaleManager* manager = LocaleManager::GetSingletonPtr()) manager->HandleEvents(message);
  }
  // Pushes add one and pops take one away, so zero after a call means that the two were balanced.
  void PushDisableFixedPools() override { ++poolsDisabled; }
  void PopDisableFixedPools() override { --poolsDisabled; }
  // A std::string cannot be built from a null pointer, so null becomes "(null)". That also differs
  // from the initial "(unset)", which means that no call came at all.
  void SetAudioSubDir(const char* subDir) override { audioSubDir = subDir != nullptr ? subDir : "(null)"; }
  void SetLanguageNameCallback(TULM::Locale::LanguageNameFn fn) override { languageNameCB = fn; }

  // ITextStreamService
  std::uint32_t Load(const char* streamName) override {
    // Handles start at 1 and rise with each load, so "link 2" in a log belongs to the second
    // stream loaded. Clearing the log does not restart them. No load completes by itself; a test
    // has to send the completed message.
    log.push_back(std::string("load ") + streamName);
    return nextHandle++;
  }
  void LinkStreamMsg(std::uint32_t handle, TULM::Locale::TextReference*) override {
    log.push_back("link " + std::to_string(handle));
  }
  void UnLinkStreamMsg(std::uint32_t handle, TULM::Locale::TextReference*) override {
    log.push_back("unlink " + std::to_string(handle));
  }
  void Unload(std::uint32_t handle) override { log.push_back("unload " + std::to_string(handle)); }

  // ILocaleFileReader
  void* ReadTextFile(const char* fileName, KZ::Allocator::IAllocator& allocator, std::size_t* size) override {
    // An empty languageTable acts as a missing file, which is how a test gets a manager without
    // languages.
    if (languageTable.empty() || std::string(fileName) != "text\\localetable.txt") return nullptr;
    // The size covers one byte past the text, rounded up to 32s: 100 bytes give 132 / 32 = 4
    // units, so 128 are requested.
    char* block = static_cast<char*>(allocator.Alloc((languageTable.size() + 1 + 31) / 32 * 32, KZ::TagValuePair{}));
    std::memcpy(block, languageTable.data(), languageTable.size());
    *size = languageTable.size();
    return block;
  }

  std::vector<std::string> log;
  int poolsDisabled = 0;
  std::string audioSubDir = "(unset)";
  TULM::Locale::LanguageNameFn languageNameCB = nullptr;
  std::uint32_t nextHandle = 1;
  std::string languageTable;
};

// English (selectable, audio "english"), French (audio in English) and
// German (not selectable).
inline std::string ThreeLanguageTable() {
  W::LanguageTableContents contents;
  contents.productCode = "QMR1";
  contents.skuName = "EUR";
  contents.npCommunicationId = "comm";
  contents.npCommerceId = "commerce";
  // The empty directory of French reaches SetAudioSubDir as null, while the other two pass on a
  // name.
  contents.languages = {{"en", "en", "English", true, "english"},
                    {"fr", "EN", "French", true, ""},
                    {"de", "de", "German", false, "german"}};
  std::string text, error;
  EXPECT_TRUE(W::BuildLanguageTable(contents, &text, &error)) << error;
  return text;
}

// An asset handed over as the framework's handler would.
class FakeLoadInfo : public LocaleManager::ResourceLoadInfo {
 public:
  // Keeps a reference to the image, so the image must outlive this object. Without a host the pool
  // depth is not recorded.
  FakeLoadInfo(const char* type, Image& image, RecordingHost* host = nullptr) : m_image(image), m_host(host) {
    m_typeID = Id(type);
    m_dataSize = static_cast<std::uint32_t>(image.size());
    m_pName = "asset";
  }
  void* BindResourceData() override {
    // The depth has to be read during the bind, because it is back at zero once LoadResource
    // returns. It stays -1 if no bind took place.
    if (m_host != nullptr) poolsDisabledAtBind = m_host->poolsDisabled;
    return failBind ? nullptr : m_image.data();
  }
  int poolsDisabledAtBind = -1;
  bool failBind = false;

 private:
  Image& m_image;
  RecordingHost* m_host;
};

class LocaleManagerFixture : public StringFixture {
 protected:
  void SetUp() override {
    StringFixture::SetUp();
    // The manager reads this text while it is being built, so a test that needs another one
    // changes it before calling Make.
    host.languageTable = ThreeLanguageTable();
    TULM::Locale::SetLocaleManagerHost(&host);
    TULM::Locale::SetTextStreamService(&host);
    TULM::Locale::SetLocaleFileReader(&host);
  }
  void TearDown() override {
    // The manager goes first because its destructor still calls the host, for instance to take
    // back the language name callback.
    manager.reset();
    TULM::Locale::SetLocaleManagerHost(nullptr);
    TULM::Locale::SetTextStreamService(nullptr);
    TULM::Locale::SetLocaleFileReader(nullptr);
  }

  LocaleManager& Make() {
    // The new manager is built before the assignment deletes an old one. A test that wants a
    // second manager should reset the first beforehand, or two exist for a moment.
    manager = std::make_unique<LocaleManager>(&allocator);
    // Drops what construction logged, so that a test sees only the results of its own calls.
    host.log.clear();
    return *manager;
  }

  // Adds a narrow table with codes "en", "fr", "de" (texts in that order);
  // the image stays alive with the fixture.
  void AddTable(const std::vector<W::StringTableEntry>& entries, bool wide = false) {
    W::StringTableContents contents;
    contents.wide = wide;
    contents.numLanguages = 3;
    contents.languageCodes = {"en", "fr", "de"};
    contents.entries = entries;
    std::vector<std::uint8_t> bytes;
    std::string error;
    // A writer failure leaves AddTable only; the calling test goes on without the table.
    ASSERT_TRUE(W::BuildStringTable(contents, &bytes, &error)) << error;
    // Held by pointer, so each Image stays at its address when the vector grows. Tests use
    // images[i]->data() as the key for RemoveText.
    images.push_back(std::make_unique<Image>(bytes));
    manager->AddText(images.back()->data(), images.back()->size(), "table");
  }

  std::string Localized(std::uint32_t id) {
    // Starts with some text, so an unknown id has to empty the string visibly and not just leave
    // it alone.
    String out("stale");
    manager->GetLocalizedText(id, out);
    return out.c_str();
  }

  CountingAllocator allocator;
  RecordingHost host;
  std::unique_ptr<LocaleManager> manager;
  // Declared last and so destroyed first. By then TearDown has deleted the manager that was given
  // these addresses.
  std::vector<std::unique_ptr<Image>> images;
};

}  // namespace qmtest::locale
