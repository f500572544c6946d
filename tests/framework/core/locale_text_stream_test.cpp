// Text references following their language's stream in the stream manager:
// the stream file on a host disc folder carries the language's string table
// as an embedded asset; the reference requests it, hears it complete or be
// cancelled, and changes it with the language.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/locale/locale_manager.h"
#include "framework/core/locale_services_adapter.h"
#include "framework/core/resource_manager.h"
#include "framework/core/stream_manager.h"
#include "locale_test_support.h"
#include "resource_test_support.h"
#include "writers/world_stream_writer.h"

namespace {

using namespace localetest;
using TULM::Framework::StreamManager;
using TULM::Locale::LocaleManager;

constexpr std::uint32_t kPolicy = 0x9D6870BC;
constexpr unsigned kBudget = 60750000;  // one second of the OS timer

class LocaleStreamTest : public LocaleDiscTest {
 protected:
  void SetUp() override {
    LocaleDiscTest::SetUp();
    PXD::CResourceManager::Open();
    streams_ = new StreamManager(&allocator_, TULM::Framework::STREAMING_MODEL_COPIED);
    streams_->RegisterMemPolicy(kPolicy, &allocator_, TULM::Framework::STREAMING_MODEL_COPIED);
    service_ = TULM::Framework::GetInstalledTextStreamService();
    listener_.Link(TULM::Locale::iMsgLocalizedTextLoadRequested);
    listener_.Link(TULM::Locale::iMsgLocalizedTextLoadCompleted);
  }
  void TearDown() override {
    listener_.UnLinkMsg(TULM::Locale::iMsgLocalizedTextLoadRequested);
    listener_.UnLinkMsg(TULM::Locale::iMsgLocalizedTextLoadCompleted);
    delete streams_;
    PXD::CResourceManager::Close();
    LocaleDiscTest::TearDown();
  }

  // A stream file holding one string table asset.
  void WriteTextStream(const std::string& rel, std::uint32_t assetWord, const std::vector<W::StringTableEntry>& texts) {
    W::StreamFileDesc desc;
    W::StreamSectionDesc section;
    section.data = restest::Section(
        {restest::Full(restest::Asset("strings", TULM::Common::guid128_t(assetWord, 1, 2, 3), "LH2", StringTable(texts)))});
    section.memPolicyID = kPolicy;
    desc.sections.push_back(section);
    W::StreamBytes file;
    std::string error;
    ASSERT_TRUE(W::WorldStreamWriter::Build(desc, &file, &error)) << error;
    Write(rel, file.data(), file.size());
  }

  // The stream manager's ticks and dispatch slices until done() holds (the
  // file worker runs beside them); false when it does not within 20 s, which
  // leaves a loaded machine's file worker time to run.
  template <typename Done>
  bool Pump(Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      streams_->ForceTick();
      streams_->ProcessDispatchTimeSlice(kBudget);
      if (done()) return true;
      std::this_thread::yield();
    }
    return false;
  }

  std::vector<std::string> Heard() const {
    std::vector<std::string> names;
    for (const msgtest::Call& call : log_) {
      names.push_back(call.msg == TULM::Locale::iMsgLocalizedTextLoadRequested.pEventId   ? "requested"
                      : call.msg == TULM::Locale::iMsgLocalizedTextLoadCompleted.pEventId ? "completed"
                                                                                          : "other");
    }
    return names;
  }

  std::string Reference() {
    std::string text;
    EXPECT_TRUE(W::BuildTextReference(
        "refs", {{"en", "text\\en_strings", "0x1001"}, {"fr", "text\\fr_strings", "0x1002"}}, &text, nullptr));
    return text;
  }

  StreamManager* streams_ = nullptr;
  TULM::Framework::LocaleTextStreamService* service_ = nullptr;
  std::vector<msgtest::Call> log_;
  msgtest::RecordingHandler listener_{"listener", &log_};
};

TEST_F(LocaleStreamTest, ReferenceLoadsItsLanguagesStreamAndChangesItWithTheLanguage) {
  WriteLanguageTable(TwoLanguages());
  WriteTextStream("text/en_strings.str", 0x454E0001, {{0x10, {"hello", "bonjour"}, {}}, {0x11, {"en only", "-"}, {}}});
  WriteTextStream("text/fr_strings.str", 0x46520001, {{0x10, {"hello", "bonjour"}, {}}});
  std::string reference = Reference();
  LocaleManager manager(&allocator_);
  ASSERT_EQ(manager.GetNumLanguages(), 2u);

  manager.AddReference(reference.data(), reference.size());
  EXPECT_EQ(manager.GetNumTextLoadsPending(), 1);
  EXPECT_EQ(Heard(), std::vector<std::string>{"requested"});
  EXPECT_EQ(service_->GetNumSubscriptions(), 1u);
  EXPECT_EQ(streams_->GetNumQueuedStreams() + streams_->GetNumActiveStreams(), 1u);

  ASSERT_TRUE(Pump([&] { return manager.GetNumTextLoadsPending() == 0; }));
  EXPECT_EQ(Heard(), (std::vector<std::string>{"requested", "completed"}));
  EXPECT_EQ(service_->GetNumSubscriptions(), 0u);
  ASSERT_EQ(manager.GetNumTextData(), 1u);
  String text;
  manager.GetLocalizedText(0x11, text);
  EXPECT_STREQ(text.c_str(), "en only");

  // French: the English stream goes (its table with it), the French one comes.
  log_.clear();
  manager.SetCurrentLanguage(1);
  EXPECT_EQ(manager.GetNumTextLoadsPending(), 1);
  ASSERT_TRUE(Pump([&] {
    return manager.GetNumTextLoadsPending() == 0 && manager.GetNumTextData() == 1 && streams_->IsIdle();
  }));
  EXPECT_EQ(Heard(), (std::vector<std::string>{"requested", "completed"}));
  manager.GetLocalizedText(0x10, text);
  EXPECT_STREQ(text.c_str(), "bonjour");
  manager.GetLocalizedText(0x11, text);
  EXPECT_STREQ(text.c_str(), "");

  manager.RemoveReference(reference.data());
  ASSERT_TRUE(Pump([&] { return manager.GetNumTextData() == 0 && streams_->IsIdle(); }));
  EXPECT_EQ(streams_->GetNumDispatchedStreams(), 0u);
  EXPECT_EQ(service_->GetNumSubscriptions(), 0u);
}

TEST_F(LocaleStreamTest, CancelledStreamUnsubscribesWithoutCompleting) {
  WriteLanguageTable(TwoLanguages());
  WriteTextStream("text/en_strings.str", 0x454E0002, {{0x10, {"hello", "bonjour"}, {}}});
  std::string reference = Reference();
  LocaleManager manager(&allocator_);
  manager.AddReference(reference.data(), reference.size());
  ASSERT_EQ(service_->GetNumSubscriptions(), 1u);
  ASSERT_EQ(streams_->GetNumQueuedStreams(), 1u);

  // Removed while its stream still waits in the queue: the stream is
  // cancelled and its cancel notice unsubscribes the reference.
  manager.RemoveReference(reference.data());
  EXPECT_EQ(service_->GetNumSubscriptions(), 0u);
  EXPECT_EQ(streams_->GetNumQueuedStreams(), 0u);
  EXPECT_EQ(Heard(), std::vector<std::string>{"requested"});
  EXPECT_EQ(manager.GetNumTextLoadsPending(), 1);
  EXPECT_TRUE(Pump([&] { return streams_->IsIdle(); }));
  EXPECT_EQ(manager.GetNumTextData(), 0u);
}

// A reference whose stream is not on the disc: the load is requested and
// never reported done, and the reference goes cleanly afterwards.
TEST_F(LocaleStreamTest, AStreamMissingFromTheDiscIsNeverReportedDone) {
  WriteLanguageTable(TwoLanguages());
  std::string reference = Reference();
  LocaleManager manager(&allocator_);
  manager.AddReference(reference.data(), reference.size());
  EXPECT_EQ(Heard(), std::vector<std::string>{"requested"});
  Pump([&] { return streams_->IsIdle(); });
  for (int i = 0; i < 20; ++i) {
    streams_->ForceTick();
    streams_->ProcessDispatchTimeSlice(kBudget);
  }
  EXPECT_EQ(Heard(), std::vector<std::string>{"requested"});
  EXPECT_EQ(manager.GetNumTextLoadsPending(), 1);
  EXPECT_EQ(manager.GetNumTextData(), 0u);
  String text;
  manager.GetLocalizedText(0x10, text);
  EXPECT_STREQ(text.c_str(), "");
  manager.RemoveReference(reference.data());
  EXPECT_TRUE(Pump([&] { return streams_->IsIdle(); }));
  EXPECT_EQ(service_->GetNumSubscriptions(), 0u);
}

TEST_F(LocaleStreamTest, NothingIsRequestedWithoutAStreamManager) {
  WriteLanguageTable(TwoLanguages());
  delete streams_;
  streams_ = nullptr;
  std::string reference = Reference();
  {
    LocaleManager manager(&allocator_);
    manager.AddReference(reference.data(), reference.size());
    EXPECT_EQ(manager.GetNumTextLoadsPending(), 0);
    EXPECT_TRUE(log_.empty());
    EXPECT_EQ(service_->GetNumSubscriptions(), 0u);
    manager.RemoveReference(reference.data());
  }
}

}  // namespace
