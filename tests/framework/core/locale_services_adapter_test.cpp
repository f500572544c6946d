// The framework's services for the locale manager: whole files read from a
// host disc folder through "kzh:", the locale messages, the resource handler
// of "LH2" and "LHR" fed by the resource system, and the manager's host.
// Fixtures are made by the project's writers.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/file_system.h"
#include "foundation/hash.h"
#include "foundation/locale/language_table.h"
#include "foundation/locale/locale_manager.h"
#include "foundation/locale/text_data.h"
#include "framework/core/host_file_system.h"
#include "framework/core/locale_services_adapter.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/resource_manager.h"
#include "locale_test_support.h"
#include "resource_test_support.h"

namespace localetest {

// The engine, its file-system manager and "kzh" once per process ("kzh"
// registered again when another test reset the manager).
bool DiscFileSystemReady() {
  using TULM::Framework::SarnFileSystem;
  // Static, because Init receives its address and the file system stays in use across tests, so
  // the allocator has to outlive each of them.
  static CountingAllocator allocator;
  if (ZwEngineInstance == nullptr || ZwEngineInstance->status == zwENGINESTATUSIDLE) {
    if (ZwEngineInit(nullptr, 0, 0) != 1) return false;
  }
  if (!ZtFSManagerGet()->isOpen) ZtFSManagerOpen(-1);
  SarnFileSystem* sfs = SarnFileSystem::GetSingletonPtr();
  if (sfs == nullptr) return false;
  if (sfs->GetZtFileSystem() == nullptr) {
    sfs->SetMaxFiles(13);
    if (!sfs->Init(&allocator)) return false;
  } else if (ZtFSManagerGetFileSystemFromName("kzh") == nullptr) {
    // The file system still exists, but the manager no longer knows it by name. It is registered
    // and made the default again, without a second Init.
    if (!ZtFSManagerRegister(sfs->GetZtFileSystem())) return false;
    ZtFSManagerSetDefaultFileSystem(sfs->GetZtFileSystem());
  }
  return true;
}

}  // namespace localetest

namespace {

using namespace localetest;
using TULM::Framework::LocaleFileReader;
using TULM::Locale::LocaleManager;

// --- the file reader ---------------------------------------------------------------

TEST_F(LocaleDiscTest, LanguageTableIsReadFromTheDisc) {
  WriteLanguageTable(TwoLanguages());
  // The constructor does the whole load and has no result to return, so a failure shows only as
  // zero languages and a report, as with version 4 below.
  TULM::Locale::LanguageTable table(LocaleManager::s_pLanguageTableFileName, &allocator_);
  ASSERT_EQ(table.GetNumLanguages(), 2u);
  EXPECT_STREQ(table.GetProductCode(), "RQMP");
  EXPECT_STREQ(table.GetSkuName(), "ntsc_en");
  EXPECT_STREQ(table.GetEntry(0).m_pTextLanguage, "en");
  EXPECT_STREQ(table.GetEntry(0).m_pAudioSubDir, "english");
  EXPECT_STREQ(table.GetEntry(1).m_pDebugName, "French");
  EXPECT_EQ(table.GetEntry(1).m_pAudioSubDir, nullptr);
  EXPECT_EQ(table.GetNumUserSelectableLanguages(), 1u);

  // A rejected table is reported on the locale channel.
  W::LanguageTableContents old = TwoLanguages();
  old.version = 4;
  WriteLanguageTable(old);
  TULM::Locale::LanguageTable rejected(LocaleManager::s_pLanguageTableFileName, &allocator_);
  EXPECT_EQ(rejected.GetNumLanguages(), 0u);
  EXPECT_NE(reports_.text.find("Locale: language table rejected"), std::string::npos) << reports_.text;
}

TEST_F(LocaleDiscTest, WholeFilesComeInNulTerminatedBlocksRoundedToTheReadAlignment) {
  LocaleFileReader reader;
  // The sizes lie around the 32-byte alignment. One byte for the terminator is added before
  // rounding up: 31 becomes 32 and fits one unit, 32 becomes 33 and takes 64, 100 becomes 101 and
  // takes 128, and even an empty file takes 32. The reported size counts neither terminator nor
  // padding.
  for (std::size_t n : {0u, 1u, 31u, 32u, 100u}) {
    std::string text(n, 'x');
    for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i % 26);
    Write("text/sized.txt", text);
    std::size_t size = 12345;
    // The file was written under a name with a slash and is asked for with a backslash, so the
    // reader has to convert the separator.
    char* block = static_cast<char*>(reader.ReadTextFile("text\\sized.txt", allocator_, &size));
    ASSERT_NE(block, nullptr) << n;
    EXPECT_EQ(size, n);
    EXPECT_EQ(allocator_.lastSize, (n + 1 + 31) / 32 * 32) << n;
    EXPECT_EQ(std::string(block, n), text);
    EXPECT_EQ(block[n], '\0');
    allocator_.Free(block, 0);
  }
  // The test frees each block it was given, so equal counts show that the reader leaves no
  // temporary block of its own behind.
  EXPECT_EQ(allocator_.allocs, allocator_.frees);
}

TEST_F(LocaleDiscTest, FilesThatCannotBeReadWholeGiveNothing) {
  Write("text/present.txt", "here");
  LocaleFileReader reader;
  std::size_t size = 7;
  // The safe form of this name needs 129 bytes: it is refused, not cut to
  // the 127 bytes that would name another file.
  const std::string tooLong = "text\\" + std::string(120, 'n') + ".txt";
  const std::string cut = tooLong.substr(0, 127);
  // This file makes a cut visible: 5 + 120 + 4 characters are 129, and a reader that shortened the
  // name to 127 would find this file, whose name ends in ".t", and return its text.
  Write("text/" + cut.substr(5), "the cut name's file");
  struct Case {
    const char* name;
    bool reported;
  };
  // Null, empty and absent names fail silently; only the refused long name is reported.
  const Case cases[] = {{nullptr, false}, {"", false}, {"text\\absent.txt", false}, {tooLong.c_str(), true}};
  for (const Case& c : cases) {
    reports_.text.clear();
    EXPECT_EQ(reader.ReadTextFile(c.name, allocator_, &size), nullptr) << (c.name ? c.name : "null");
    EXPECT_EQ(reports_.text.find("no file name") != std::string::npos, c.reported) << reports_.text;
  }
  // Failure leaves the outputs alone: the 7 survives all four names and no block was requested, so
  // a caller has nothing to free and must go by the null result, not by the size.
  EXPECT_EQ(size, 7u);
  EXPECT_EQ(allocator_.allocs, 0);
  char* block = static_cast<char*>(reader.ReadTextFile("text/present.txt", allocator_, nullptr));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "here");
  allocator_.Free(block, 0);
}

TEST_F(LocaleDiscTest, StringTableIsReadThroughTheReader) {
  const auto lh2 = StringTable({{0x10, {"hello", "bonjour"}, {}}, {0x20, {"bye", "au revoir"}, {}}});
  Write("text/strings.lh2", lh2.data(), lh2.size());
  std::size_t size = 0;
  void* block = TULM::Locale::GetLocaleFileReader()->ReadTextFile("text\\strings.lh2", allocator_, &size);
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(size, lh2.size());
  {
    // The text data works on the block without taking it over, so the inner scope ends it before
    // the block is freed.
    TULM::Locale::TextData data(block, size, false, "strings", &allocator_);
    const void* text = nullptr;
    ASSERT_TRUE(data.FindText(0x20, &text));
    EXPECT_STREQ(static_cast<const char*>(text), "bye");
    data.SetLanguage(0, "FR");
    ASSERT_TRUE(data.FindText(0x10, &text));
    EXPECT_STREQ(static_cast<const char*>(text), "bonjour");
    EXPECT_FALSE(data.FindText(0x30, &text));
  }
  allocator_.Free(block, 0);
}

// --- the manager's host and its messages ----------------------------------------------

TEST_F(LocaleDiscTest, LanguageChangeIsAnnouncedAndPassedOn) {
  WriteLanguageTable(TwoLanguages());
  std::vector<msgtest::Call> log;
  msgtest::RecordingHandler listener("listener", &log);
  listener.Link(TULM::Locale::iMsgLanguageChanged);
  // The global heap's fixed pools stay off for the whole switch.
  using PoolSwitch = TULM::Allocator::GlobalHeapAllocator::FixedPoolDisabler;
  const std::uint32_t poolsOffBefore = PoolSwitch::GetDisableCount();
  std::uint32_t poolsOffDuringSwitch = 0;
  // The count is sampled inside the message handler, which is where the test gets to run in the
  // middle of the switch. It is later compared with the count taken beforehand, since the pools
  // may already have been disabled by something else.
  listener.onMsg = [&](msgtest::RecordingHandler&, PXD::CMsg&) { poolsOffDuringSwitch = PoolSwitch::GetDisableCount(); };
  auto* host = TULM::Framework::GetInstalledLocaleManagerHost();
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(TULM::Locale::iMsgLanguageChanged.GetHash(), TULM::Common::HashString_SDBM("iMsgLanguageChanged"));
  {
    LocaleManager manager(&allocator_);
    ASSERT_EQ(manager.GetNumLanguages(), 2u);
    // Construction: the font manager's callback and language 0's sub-directory.
    ASSERT_EQ(HookLog::callbacks.size(), 1u);
    ASSERT_NE(HookLog::callbacks[0], nullptr);
    EXPECT_EQ(host->GetLanguageNameCallback(), HookLog::callbacks[0]);
    EXPECT_STREQ(host->GetLanguageNameCallback()(), "en");
    EXPECT_EQ(HookLog::subDirs, std::vector<std::string>{"english"});
    EXPECT_STREQ(host->GetAudioSubDir(), "english");
    // Construction selects language 0 through the hooks but sends no message; the change to
    // another language below does.
    EXPECT_TRUE(log.empty());

    manager.SetCurrentLanguage(1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].data, nullptr);
    EXPECT_EQ(poolsOffDuringSwitch, poolsOffBefore + 1);
    EXPECT_EQ(PoolSwitch::GetDisableCount(), poolsOffBefore);
    EXPECT_STREQ(host->GetLanguageNameCallback()(), "fr");
    // Language 1 has no audio sub-directory. The hook is called all the same, so "english" does
    // not stay in force, and the host answers with an empty string where the table entry holds
    // null.
    EXPECT_EQ(HookLog::subDirs, (std::vector<std::string>{"english", "<none>"}));
    EXPECT_STREQ(host->GetAudioSubDir(), "");
    // The same language again, or one outside the table: nothing.
    manager.SetCurrentLanguage(1);
    manager.SetCurrentLanguage(2);
    EXPECT_EQ(log.size(), 1u);
  }
  // Destroying the manager hands out a null callback, so nothing can ask for a language name once
  // the manager is gone.
  ASSERT_EQ(HookLog::callbacks.size(), 2u);
  EXPECT_EQ(HookLog::callbacks[1], nullptr);
  EXPECT_EQ(host->GetLanguageNameCallback(), nullptr);
}

TEST_F(LocaleDiscTest, InstallsOnceAndRemovesCleanly) {
  // The services are already installed when the test begins, so another install is refused and
  // they stay in place.
  EXPECT_FALSE(TULM::Framework::InstallLocaleServices());
  EXPECT_TRUE(TULM::Framework::AreLocaleServicesInstalled());
  const auto lh2Type = TULM::Common::HashString_SDBM("LH2");
  const auto lhrType = TULM::Common::HashString_SDBM("LHR");
  const PXD::CResourceTypeInfo* lh2 = PXD::CResourceHandler::FindHandler(lh2Type);
  const PXD::CResourceTypeInfo* lhr = PXD::CResourceHandler::FindHandler(lhrType);
  ASSERT_NE(lh2, nullptr);
  ASSERT_NE(lhr, nullptr);
  EXPECT_EQ(lh2->m_pHandler, lhr->m_pHandler);
  EXPECT_EQ(lh2->m_unloadDelay, 2);
  EXPECT_EQ(lh2->m_bRequiresNames, 0);
  EXPECT_TRUE(TULM::Locale::iMsgLocalizedTextLoadRequested.IsValid());
  EXPECT_EQ(TULM::Locale::iMsgLocalizedTextDataUnloaded.GetHash(),
            TULM::Common::HashString_SDBM("iMsgLocalizedTextDataUnloaded"));

  TULM::Framework::RemoveLocaleServices();
  EXPECT_EQ(PXD::CResourceHandler::FindHandler(lh2Type), nullptr);
  EXPECT_EQ(PXD::CResourceHandler::FindHandler(lhrType), nullptr);
  // Two states count as unregistered: the id is null, or its event is still there with no
  // registration left. The null test has to come first, because the second one reads through
  // pEventId.
  EXPECT_TRUE(TULM::Locale::iMsgLanguageChanged.IsNull() ||
              TULM::Locale::iMsgLanguageChanged.pEventId->iCountRegistered == 0);
  EXPECT_EQ(TULM::Locale::GetLocaleFileReader(), nullptr);
  EXPECT_EQ(TULM::Locale::GetTextStreamService(), nullptr);
  // Without services the manager's calls go nowhere and nothing breaks.
  TULM::Locale::GetLocaleManagerHost().SendMsg(TULM::Locale::LocaleMessage::LanguageChanged);
  // Installing works again after a removal. It also puts the recording hooks back, so the test
  // ends with the services installed, as it found them.
  EXPECT_TRUE(TULM::Framework::InstallLocaleServices(RecordingHooks()));
}

// --- resources ----------------------------------------------------------------------

// A section of embedded assets dispatched for a stream, and that stream's
// unload protocol, as the stream manager drives the resource system.
class LocaleResourceTest : public LocaleDiscTest {
 protected:
  // The stream query is set before Open, so the resource manager has the test's streams from the
  // start. Registering the two messages by name gives the fixture ids for the events that drive
  // unloading.
  void SetUp() override {
    LocaleDiscTest::SetUp();
    PXD::CResourceManager::SetStreamQuery(&restest::kStreamQuery);
    PXD::CResourceManager::Open();
    PXD::CEventHandler::RegisterMsg(beginUnload_, "iMsgStreamBeginUnload");
    PXD::CEventHandler::RegisterMsg(unloading_, "iMsgStreamUnloading");
  }
  void TearDown() override {
    PXD::CEventHandler::UnRegisterMsg(beginUnload_);
    PXD::CEventHandler::UnRegisterMsg(unloading_);
    PXD::CResourceManager::Close();
    PXD::CResourceManager::SetStreamQuery(nullptr);
    LocaleDiscTest::TearDown();
  }

  // The section is stored in a member so that its bytes outlive this call. The handle is set only
  // around the walk, which ties the assets found there to that stream, and goes back to 0
  // afterwards.
  void Dispatch(std::uint32_t handle, const std::vector<std::pair<std::uint32_t, restest::Bytes>>& chunks) {
    sections_.push_back(restest::Section(chunks));
    ZwStream s = restest::MemoryStream(sections_.back());
    restest::StreamState::dispatching = handle;
    restest::WalkSection(s);
    restest::StreamState::dispatching = 0;
  }
  // Begin-unload (count 0) or the unloading dispatch with that count; the answer.
  std::uint32_t UnloadStep(std::uint32_t handle, std::uint32_t count) {
    // The answer comes back in the event itself: status is 1 while something of the stream is
    // still held and 0 once it is gone. Count 0 selects the begin-unload message, so unloading
    // dispatches are numbered from 1.
    restest::FakeStreamEvent ev{handle, 0, count};
    PXD::SendMsg(count == 0 ? beginUnload_ : unloading_, &ev);
    return ev.status;
  }

  PXD::CEventId beginUnload_;
  PXD::CEventId unloading_;
  std::vector<restest::Bytes> sections_;
};

TEST_F(LocaleResourceTest, TextResourcesReachTheManagerAndGoInDelayClassTwo) {
  using TULM::Common::guid128_t;
  std::vector<msgtest::Call> log;
  msgtest::RecordingHandler listener("listener", &log);
  listener.Link(TULM::Locale::iMsgLocalizedTextDataLoaded);
  listener.Link(TULM::Locale::iMsgLocalizedTextDataUnloaded);
  std::string reference;
  ASSERT_TRUE(W::BuildTextReference("refs", {{"en", "text\\en_strings", "0x1"}}, &reference, nullptr));
  const guid128_t tableId(0x4C480001, 1, 2, 3);
  const guid128_t referenceId(0x4C480002, 1, 2, 3);
  {
    // The manager has to exist before the dispatch, because the assets are handed to it as they
    // are read; the end of the test shows what happens without one.
    LocaleManager manager(&allocator_);
    Dispatch(7, {restest::Full(restest::Asset("strings", tableId, "LH2", StringTable({{0x10, {"hello", "bonjour"}, {}}}))),
                 restest::Full(restest::Asset("refs", referenceId, "LHR", restest::Bytes(reference.begin(), reference.end())))});
    EXPECT_EQ(manager.GetNumTextData(), 1u);
    ASSERT_EQ(manager.GetNumTextReferences(), 1u);
    // Two assets arrived but there is one message: the text table is announced, the reference is
    // not. The unload below behaves the same way.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].msg, TULM::Locale::iMsgLocalizedTextDataLoaded.pEventId);
    String text;
    manager.GetLocalizedText(0x10, text);
    EXPECT_STREQ(text.c_str(), "hello");

    // Delay class 2: kept through the begin-unload and the first unloading
    // dispatch, unloaded on the second.
    EXPECT_EQ(UnloadStep(7, 0), 1u);
    EXPECT_EQ(UnloadStep(7, 1), 1u);
    EXPECT_EQ(manager.GetNumTextData(), 1u);
    EXPECT_EQ(manager.GetNumTextReferences(), 1u);
    // The count has reached the delay of 2, so both assets go in this step and the answer drops to
    // 0. One step earlier, at count 1, the manager still had them.
    EXPECT_EQ(UnloadStep(7, 2), 0u);
    EXPECT_EQ(manager.GetNumTextData(), 0u);
    EXPECT_EQ(manager.GetNumTextReferences(), 0u);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].msg, TULM::Locale::iMsgLocalizedTextDataUnloaded.pEventId);
    // The resource entry goes together with the data, so the same id can be dispatched again below
    // for another stream.
    EXPECT_EQ(PXD::CResourceManager::FindById(&tableId), nullptr);
  }
  // Without a manager the assets are skipped, with a report.
  Dispatch(8, {restest::Full(restest::Asset("strings", tableId, "LH2", StringTable({{0x10, {"a", "b"}, {}}})))});
  // The id stays unknown, so a skipped asset leaves no empty entry behind; the report is the only
  // trace of it.
  EXPECT_EQ(PXD::CResourceManager::FindById(&tableId), nullptr);
  EXPECT_NE(reports_.text.find("no locale manager"), std::string::npos) << reports_.text;
}

}  // namespace
