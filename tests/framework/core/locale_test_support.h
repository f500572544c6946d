#pragma once
// Shared by the tests of the framework's locale services: a counting
// allocator, the locale report channel's capture, the start-up hooks' log,
// fixtures made by the string-table writer and a disc folder with the
// services installed over it.
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/dvd.h"
#include "console/host.h"
#include "framework/core/locale_services_adapter.h"
#include "message_test_support.h"
#include "platform/debug/debug_channel.h"
#include "support/channel_reports.h"
#include "writers/string_table_writer.h"

namespace localetest {

namespace fs = std::filesystem;
namespace W = quillmoor::writers;

// The engine, its file-system manager and "kzh" once per process (defined
// with the file reader's tests).
bool DiscFileSystemReady();

// Blocks from malloc, counted; file workers may allocate too.
class CountingAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override {
    const KZ::Allocator::TagRequest request = KZ::Allocator::ReadTagList(tags, 16);
    const std::size_t align = request.alignment < 16 ? 16 : request.alignment;
    ++allocs;
    lastSize = size;
    return std::aligned_alloc(align, (size + align - 1) / align * align + align);
  }
  void Free(void* p, std::size_t) override {
    if (p != nullptr) ++frees;
    std::free(p);
  }
  int AddRef() override { return ++refs; }
  int Release() override { return --refs; }

  std::atomic<int> allocs{0};
  std::atomic<int> frees{0};
  std::atomic<int> refs{1};
  std::size_t lastSize = 0;
};

// Collects what the locale channel reports while it lives.
struct LocaleReports : qmtest::ChannelReports {
  LocaleReports() : ChannelReports(TULM::Framework::LocaleReportChannel()) {}
};

// What the start-up hooks were handed.
struct HookLog {
  static inline std::vector<std::string> subDirs;
  static inline std::vector<TULM::Locale::LanguageNameFn> callbacks;
  static void Clear() {
    subDirs.clear();
    callbacks.clear();
  }
};

inline TULM::Framework::LocaleManagerHost::Hooks RecordingHooks() {
  TULM::Framework::LocaleManagerHost::Hooks hooks;
  hooks.setAudioSubDir = [](const char* dir) { HookLog::subDirs.push_back(dir != nullptr ? dir : "<none>"); };
  hooks.setLanguageNameCallback = [](TULM::Locale::LanguageNameFn fn) { HookLog::callbacks.push_back(fn); };
  return hooks;
}

inline W::LanguageTableContents TwoLanguages() {
  W::LanguageTableContents table;
  table.productCode = "RQMP";
  table.skuName = "ntsc_en";
  table.npCommunicationId = "comm";
  table.npCommerceId = "commerce";
  table.languages = {{"en", "en", "English", true, "english"}, {"fr", "fr", "French", false, ""}};
  return table;
}

inline std::vector<std::uint8_t> StringTable(std::vector<W::StringTableEntry> entries) {
  W::StringTableContents contents;
  contents.numLanguages = 2;
  contents.languageCodes = {"en", "fr"};
  contents.entries = std::move(entries);
  std::vector<std::uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(W::BuildStringTable(contents, &bytes, &error)) << error;
  return bytes;
}

// A disc folder with the locale services installed over it.
class LocaleDiscTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DiscFileSystemReady());
    msgtest::OpenRegistry();
    base_ = fs::temp_directory_path() / ("quillmoor_locale_" + std::to_string(::getpid()));
    root_ = base_ / "disc";
    fs::remove_all(base_);
    fs::create_directories(root_);
    DVDInit();
    console::host::SetDiscRoot(root_.string());
    HookLog::Clear();
    ASSERT_TRUE(TULM::Framework::InstallLocaleServices(RecordingHooks()));
  }
  void TearDown() override {
    TULM::Framework::RemoveLocaleServices();
    console::host::SetDriveState(DVD_STATE_END);
    fs::remove_all(base_);
  }

  void Write(const std::string& rel, const void* bytes, std::size_t size) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream out(root_ / rel, std::ios::binary);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    out.close();
    console::host::SetDiscRoot(root_.string());
  }
  void Write(const std::string& rel, const std::string& text) { Write(rel, text.data(), text.size()); }
  void WriteLanguageTable(const W::LanguageTableContents& contents) {
    std::string text;
    std::string error;
    ASSERT_TRUE(W::BuildLanguageTable(contents, &text, &error)) << error;
    Write("text/localetable.txt", text);
  }

  fs::path base_;
  fs::path root_;
  CountingAllocator allocator_;
  LocaleReports reports_;
};

}  // namespace localetest
