// The memcard handler over the save library and a temporary flash folder,
// with a worker that runs one turn per tick, a clock the test moves, a
// locale of writer-made texts and a recording GUI: the start-up check, the
// listing, saves with and without the overwrite question, loads restored in
// two stages, deletes, damaged files and slots, the message texts, and the
// HUD's save blocks through a written file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console/nand.h"
#include "foundation/endian.h"
#include "foundation/hash.h"
#include "foundation/locale/locale_manager.h"
#include "framework/core/event_handler.h"
#include "framework/core/game_database.h"
#include "framework/core/persistable_registry.h"
#include "framework/core/system.h"
#include "modules/hud/objective_manager.h"
#include "modules/hud/one_time_text_manager.h"
#include "savedata/memcard_handler.h"
#include "savedata/memcard_messages.h"
#include "savedata/save_container.h"
#include "savedata/save_file_layout.h"
#include "writers/save_container_writer.h"
#include "writers/save_game_script.h"
#include "writers/save_payload_writer.h"
#include "writers/save_point_writer.h"
#include "writers/string_table_writer.h"

namespace {

namespace fs = std::filesystem;
namespace P = TULM::Persist;
using P::MemcardHandler;
using quillmoor::writers::SaveTextToString;

std::uint32_t gClockMs = 1000;
// Every read moves the clock on by a millisecond, so a wait on it ends.
std::uint32_t Clock() { return gClockMs++; }
bool gLoadFlow = false;
bool IsLoadFlow() { return gLoadFlow; }

std::vector<std::string> gLog;
void Done(std::uint16_t status) { gLog.push_back("done " + std::to_string(status)); }
void ScreenDone(std::uint16_t status) { gLog.push_back("screen done " + std::to_string(status)); }
void Toc(std::uint8_t slot, const char* name, std::uint32_t seconds, std::uint8_t rank, std::uint16_t status) {
  gLog.push_back("toc " + std::to_string(slot) + " \"" + (name != nullptr ? name : "") + "\" " +
                 std::to_string(seconds) + " " + std::to_string(rank) + " " + std::to_string(status));
}
void Status(const std::uint16_t* text) { gLog.push_back(text != nullptr ? "status " + SaveTextToString(text) : "status off"); }
int gChoices = 0;
void Choice(const std::uint16_t* text, std::uint32_t n, const std::uint16_t** options) {
  std::string line = "choice " + SaveTextToString(text);
  for (std::uint32_t i = 0; i < n; ++i) line += " | " + SaveTextToString(options[i]);
  gLog.push_back(line);
  ++gChoices;
}

// One persistable per category (1, 2 and 4), each a word.
class Word : public TULM::Framework::IPersistable {
 public:
  std::uint32_t PersistableGetSize(std::uint32_t) override { return size; }
  void PersistableStore(std::uint32_t, void* buffer, std::uint32_t n) override {
    std::memset(buffer, 0, n);
    std::memcpy(buffer, &value, n < sizeof value ? n : sizeof value);
  }
  bool PersistableRestore(std::uint32_t, const void* data, std::uint32_t n, PXD::CEventId&) override {
    value = data != nullptr && n >= sizeof value ? *static_cast<const int*>(data) : 0;
    ++restores;
    return true;
  }
  int value = 0;
  std::uint32_t size = sizeof(int);
  int restores = 0;
};

class Listener : public PXD::CEventHandler {
 public:
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(P::iMsgGamePersistenceRestored)) gLog.push_back("restored");
    if (msg.IsMsg(P::iMsgGamePersistenceNewGame)) gLog.push_back("new game");
  }
};

std::vector<std::uint8_t> Texts() {
  quillmoor::writers::StringTableContents t;
  const auto add = [&](std::uint32_t id, std::string text) { t.entries.push_back({id, {std::move(text)}, {}}); };
  add(0x969054A9, "quillmoor");
  add(0x5B0F76F0, "Quillmoor progress");
  add(0x98E09D2B, "Quillmoor: a title longer than thirty-one characters");
  add(TULM::Common::HashString_SDBM("-"), "-");
  add(TULM::Common::HashString_SDBM("TCR_21"), "Damaged data");
  add(TULM::Common::HashString_SDBM("LC_CANCEL"), "0x1234");
  for (std::uint32_t id = 1; id < P::kNumMessageTexts; ++id) {
    const char* name = P::MessageTextName(id);
    if (name != nullptr && std::string(name) != "LC_CANCEL") add(TULM::Common::HashString_SDBM(name), name);
  }
  std::vector<std::uint8_t> out;
  std::string error;
  EXPECT_TRUE(quillmoor::writers::BuildStringTable(t, &out, &error)) << error;
  return out;
}

class MemcardHandlerTest : public ::testing::Test {
 public:
  void SetUp() override {
    root = fs::temp_directory_path() / ("memcard_handler_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    console::host::SetFlashRoot(root.string());
    console::host::ClearNandFaults();
    PXD::CEventHandler::Open(2000, 2000);
    TULM::Framework::System::Open();
    PXD::CEventHandler::RegisterMsg(PXD::StartUp::iMsgGameDatabaseLoaded, "iMsgGameDatabaseLoaded");
    locale = std::make_unique<TULM::Locale::LocaleManager>(&heap);
    texts = Texts();
    locale->AddText(texts.data(), texts.size(), "save texts");
    registry = std::make_unique<TULM::Framework::PersistableRegistry>(&heap, 8);
    registry->RegisterPersistable(1, &mission, 1);
    registry->RegisterPersistable(2, &options, 2);
    registry->RegisterPersistable(4, &world, 4);
    P::MemcardHooks hooks;
    hooks.milliseconds = &Clock;
    hooks.isLoadFlow = &IsLoadFlow;
    hooks.setControllerDialogAllowed = [](bool allowed) { gLog.push_back(allowed ? "dialogs on" : "dialogs off"); };
    hooks.screenBootupCallback = &ScreenDone;
    hooks.thread = &lockstep;
    hooks.mutex = &mutex;
    hooks.libraryAllocator = &libraryHeap;
    MemcardHandler::SetHooks(hooks);
    gLog.clear();
    gChoices = 0;
    gLoadFlow = false;
    handler = std::make_unique<MemcardHandler>(&heap);
    listener.LinkMsg(P::iMsgGamePersistenceRestored);
    listener.LinkMsg(P::iMsgGamePersistenceNewGame);
    handler->RegisterGUIStatusHandler(&Status);
    handler->RegisterGUIChoiceHandler(&Choice);
  }
  void TearDown() override {
    listener.UnLinkMsg(P::iMsgGamePersistenceRestored);
    listener.UnLinkMsg(P::iMsgGamePersistenceNewGame);
    handler.reset();
    MemcardHandler::SetHooks({});
    registry.reset();
    locale->RemoveText(texts.data());
    locale.reset();
    PXD::CEventHandler::UnRegisterMsg(PXD::StartUp::iMsgGameDatabaseLoaded);
    TULM::Framework::System::Close();
    console::host::SetFlashRoot("");
    fs::remove_all(root);
  }

  void Tick() {
    PXD::SendMsg(TULM::Framework::System::iMsgSystemTick);
    gClockMs += 16;
    lockstep.Turn();
  }
  // Ticks until the log has a line starting with `prefix` (after `from`).
  bool TickUntil(const std::string& prefix, std::size_t from = 0, int ticks = 20000) {
    for (int i = 0; i < ticks; ++i) {
      for (std::size_t k = from; k < gLog.size(); ++k) {
        if (gLog[k].rfind(prefix, 0) == 0) return true;
      }
      Tick();
    }
    return false;
  }
  // Ticks until the library is idle, answering its questions with the second option.
  void Drain() {
    std::size_t answered = 0;
    for (int i = 0; i < 5000; ++i) {
      std::size_t choices = 0;
      for (const std::string& l : gLog) choices += l.rfind("choice", 0) == 0 ? 1 : 0;
      if (choices > answered) {
        answered = choices;
        handler->SelectAnswerToChoice(1);
      }
      Tick();
    }
  }
  void Settle(int ticks = 200) {
    for (int i = 0; i < ticks; ++i) Tick();
  }
  void Boot() {
    handler->BootupCheck(&Done);
    ASSERT_TRUE(TickUntil("done"));
    gLog.clear();
  }
  std::vector<std::string> Listing() {
    gLog.clear();
    EXPECT_TRUE(handler->FetchTableOfContents(&Toc));
    EXPECT_TRUE(TickUntil("toc 0 "));
    std::vector<std::string> out;
    for (const std::string& l : gLog) {
      if (l.rfind("toc", 0) == 0) out.push_back(l);
    }
    return out;
  }
  // A save, answering an overwrite question with yes.
  std::string SaveInto(std::uint8_t slot, const char* name = "Edda", std::uint8_t rank = 3) {
    gLog.clear();
    EXPECT_TRUE(handler->Save(&Done, name, rank, slot));
    return Finish(1);
  }
  // Ticks until the request's done line, answering every question with `answer`.
  std::string Finish(int answer) {
    int answered = 0;
    for (int i = 0; i < 20000; ++i) {
      int choices = 0;
      for (const std::string& l : gLog) {
        if (l.rfind("done", 0) == 0) return l;
        if (l.rfind("choice", 0) == 0) ++choices;
      }
      if (choices > answered) {
        ++answered;
        handler->SelectAnswerToChoice(answer);
      }
      Tick();
    }
    return "no answer";
  }
  fs::path FilePath() const {
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (e.path().filename() == "quillmoor") return e.path();
    }
    return {};
  }
  std::vector<std::uint8_t> FileBytes() const {
    std::ifstream in(FilePath(), std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void PutFile(const std::vector<std::uint8_t>& head, const std::vector<std::uint8_t>& body) {
    const fs::path path = FilePath();
    ASSERT_FALSE(path.empty());
    const std::vector<std::uint8_t> bytes = quillmoor::writers::WriteSaveContainer(head, body);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  bool Logged(const std::string& line) const {
    for (const std::string& l : gLog) {
      if (l == line) return true;
    }
    return false;
  }

  fs::path root;
  quillmoor::writers::SaveRunAllocator heap, libraryHeap;
  quillmoor::writers::LockstepThread lockstep;
  TULM::Framework::MemcardMutex mutex;
  std::unique_ptr<TULM::Locale::LocaleManager> locale;
  std::vector<std::uint8_t> texts;
  std::unique_ptr<TULM::Framework::PersistableRegistry> registry;
  Word mission, options, world;
  Listener listener;
  std::unique_ptr<MemcardHandler> handler;
};

TEST_F(MemcardHandlerTest, NoFileListsNothingAndTheStartUpCheckRunsOnceUntilTheCardGoes) {
  EXPECT_TRUE(handler->CanWiiBeResetNow());  // no library yet
  handler->BootupCheck(&Done);
  ASSERT_TRUE(TickUntil("done"));
  EXPECT_TRUE(Logged("done 8")) << ::testing::PrintToString(gLog);
  EXPECT_TRUE(MemcardHandler::m_bNoSaveOnBootup);
  EXPECT_EQ(Listing(), std::vector<std::string>{"toc 0 \"\" 0 0 0"});
  // A second check answers at once; after the card went, it runs again.
  gLog.clear();
  handler->BootupCheck(&Done);
  EXPECT_EQ(gLog, std::vector<std::string>{"done 0"});
  handler->CardRemoved();
  gLog.clear();
  handler->BootupCheck(&ScreenDone);
  EXPECT_TRUE(gLog.empty());
  ASSERT_TRUE(TickUntil("screen done"));
  EXPECT_TRUE(Logged("screen done 0"));  // the screen lists itself
  EXPECT_TRUE(handler->AreMessagesLoaded());
}

TEST_F(MemcardHandlerTest, SavesListLoadsAndDeletesSlots) {
  Boot();
  mission.value = 11;
  options.value = 22;
  world.value = 44;
  // An empty slot of a new file: no overwrite question reaches the player.
  EXPECT_EQ(SaveInto(5, "Edda Quill", 6), "done 0");
  EXPECT_EQ(gChoices, 0) << ::testing::PrintToString(gLog);
  EXPECT_TRUE(Logged("status LC_SAVE_WARNING"));
  EXPECT_EQ(FileBytes().size(), 41u * 16384);
  EXPECT_TRUE(fs::exists(FilePath().parent_path() / "banner.bin"));
  EXPECT_TRUE(handler->CanWiiBeResetNow());
  // An empty slot of an existing, sound file: still no question.
  EXPECT_EQ(SaveInto(2, "Other", 1), "done 0");
  EXPECT_EQ(gChoices, 0);
  std::vector<std::string> toc = Listing();
  ASSERT_EQ(toc.size(), 3u);
  EXPECT_EQ(toc[0].substr(0, 14), "toc 2 \"Other\" ");
  EXPECT_EQ(toc[1].substr(0, 19), "toc 5 \"Edda Quill\" ");
  EXPECT_EQ(toc[2], "toc 0 \"\" 0 0 0");

  // Over an occupied slot the player is asked, and the answer goes on.
  gLog.clear();
  ASSERT_TRUE(handler->Save(&Done, "Second", 2, 5));
  ASSERT_TRUE(TickUntil("choice "));
  EXPECT_NE(gLog.back().find("LC_SAVE_OVERWRITE_CONFIRM"), std::string::npos) << gLog.back();
  const bool resettable = handler->CanWiiBeResetNow();
  handler->SelectAnswerToChoice(1);
  ASSERT_TRUE(TickUntil("done"));
  EXPECT_TRUE(Logged("done 0"));
  EXPECT_TRUE(Logged("dialogs off"));
  EXPECT_FALSE(resettable);

  // A load answers after the category-2 restore; the level stage restores the rest.
  mission.value = options.value = world.value = 0;
  gLog.clear();
  ASSERT_TRUE(handler->Load(&Done, 5));
  EXPECT_FALSE(handler->Load(&Done, 5));  // one load at a time
  ASSERT_TRUE(TickUntil("done"));
  EXPECT_TRUE(Logged("done 0"));
  EXPECT_EQ(options.value, 22);
  EXPECT_EQ(mission.value, 0);
  EXPECT_TRUE(handler->IsRestorePending());
  PXD::SendMsg(PXD::StartUp::iMsgGameDatabaseLoaded);
  Settle(5);
  EXPECT_EQ(mission.value, 11);
  EXPECT_EQ(world.value, 44);
  EXPECT_TRUE(Logged("restored"));
  EXPECT_FALSE(handler->IsRestorePending());
  EXPECT_FALSE(handler->HasSavePoint());

  // A delete empties the slot; the listing drops it; a load of it fails.
  gLog.clear();
  ASSERT_TRUE(handler->Delete(&Done, 5));
  ASSERT_TRUE(TickUntil("done"));
  EXPECT_TRUE(Logged("done 0"));
  toc = Listing();
  ASSERT_EQ(toc.size(), 2u);
  EXPECT_EQ(toc[0].substr(0, 14), "toc 2 \"Other\" ");
  gLog.clear();
  ASSERT_TRUE(handler->Load(&Done, 5));
  ASSERT_TRUE(TickUntil("done"));
  EXPECT_TRUE(Logged("done 4"));
  PXD::SendMsg(PXD::StartUp::iMsgGameDatabaseLoaded);
  EXPECT_TRUE(Logged("new game"));
}

TEST_F(MemcardHandlerTest, BadSlotsAreNeitherListedNorLoadedAndTheOthersAre) {
  Boot();
  ASSERT_EQ(SaveInto(1), "done 0");
  using quillmoor::writers::SavePayloadSlot;
  const std::vector<std::uint8_t> good = quillmoor::writers::WriteSavePoint(7, {{2, {9, 0, 0, 0}}});
  SavePayloadSlot version{1, "version", 1, 1, 1, good};
  version.versionOverride = 13;
  SavePayloadSlot offset{2, "offset", 2, 2, 2, good};
  offset.offsetOverridden = true;
  offset.offsetOverride = 0;
  SavePayloadSlot actual{3, "actual", 3, 3, 3, good};
  actual.actualSizeOverride = 0x20001;
  SavePayloadSlot broken{4, "broken", 4, 4, 4, quillmoor::writers::WriteSavePoint(7, {{2, {1, 2, 3, 4}, 400}})};
  const quillmoor::writers::SavePayload payload =
      quillmoor::writers::WriteSavePayload({version, offset, actual, broken, {5, "fine", 5, 5, 5, good}});
  PutFile(payload.head, payload.body);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"toc 4 \"broken\" 4 4 0", "toc 5 \"fine\" 5 5 0", "toc 0 \"\" 0 0 0"}));
  for (std::uint8_t slot : {1, 2, 3, 4}) {
    SCOPED_TRACE(slot);
    gLog.clear();
    options.value = 0;
    ASSERT_TRUE(handler->Load(&Done, slot));
    ASSERT_TRUE(TickUntil("done"));
    EXPECT_TRUE(Logged("done 4"));
    EXPECT_EQ(options.value, 0);  // nothing restored
    EXPECT_FALSE(handler->HasSavePoint());
  }
  gLog.clear();
  ASSERT_TRUE(handler->Load(&Done, 5));
  ASSERT_TRUE(TickUntil("done"));
  EXPECT_TRUE(Logged("done 0"));
  EXPECT_EQ(options.value, 9);
  handler->ClearPendingRestore();
  EXPECT_FALSE(handler->HasSavePoint());
  // The start-up check of a file with a valid slot answers 0; with none, 8.
  struct Case {
    std::vector<SavePayloadSlot> slots;
    const char* answer;
  };
  const Case cases[] = {{{{5, "fine", 5, 5, 5, good}}, "done 0"}, {{version, offset, actual}, "done 8"}};
  for (const Case& c : cases) {
    const quillmoor::writers::SavePayload p = quillmoor::writers::WriteSavePayload(c.slots);
    PutFile(p.head, p.body);
    handler->CardRemoved();
    gLog.clear();
    handler->BootupCheck(&Done);
    ASSERT_TRUE(TickUntil("done"));
    EXPECT_EQ(gLog.back(), c.answer);
    Settle(20);
  }
}

TEST_F(MemcardHandlerTest, AFileOfOtherSizesIsDamagedAndNothingIsWrittenBeforeTheAnswer) {
  Boot();
  ASSERT_EQ(SaveInto(2), "done 0");
  PutFile(std::vector<std::uint8_t>(100, 1), std::vector<std::uint8_t>(300, 2));
  const std::vector<std::uint8_t> damaged = FileBytes();
  // The save screen's listing: the question, then five slots under the damaged-data name.
  gLog.clear();
  ASSERT_TRUE(handler->FetchTableOfContents(&Toc));
  ASSERT_TRUE(TickUntil("choice "));
  EXPECT_EQ(gLog.back(), "choice LC_FILE_CORRUPT | LC_RETRY");
  handler->SelectAnswerToChoice(0);
  EXPECT_TRUE(Logged("toc 1 \"Damaged data\" 0 0 0"));
  EXPECT_TRUE(Logged("toc 5 \"Damaged data\" 0 0 0"));
  EXPECT_EQ(gLog.back(), "toc 0 \"\" 0 0 0");
  Settle(50);
  // The load screen's listing ends with 32, and a load answers 32.
  gLoadFlow = true;
  gLog.clear();
  ASSERT_TRUE(handler->FetchTableOfContents(&Toc));
  ASSERT_TRUE(TickUntil("choice "));
  handler->SelectAnswerToChoice(0);
  EXPECT_EQ(gLog.back(), "toc 0 \"\" 0 0 32");
  Settle(50);
  gLog.clear();
  ASSERT_TRUE(handler->Load(&Done, 2));
  ASSERT_TRUE(TickUntil("done"));
  EXPECT_TRUE(Logged("done 32")) << ::testing::PrintToString(gLog);
  gLoadFlow = false;
  // A head of the right size with a body of another is damaged as well.
  const quillmoor::writers::SavePayload sound =
      quillmoor::writers::WriteSavePayload({{1, "one", 1, 1, 1, quillmoor::writers::WriteSavePoint(7, {})}});
  PutFile(sound.head, std::vector<std::uint8_t>(1000, 0));
  gLog.clear();
  ASSERT_TRUE(handler->FetchTableOfContents(&Toc));
  ASSERT_TRUE(TickUntil("choice "));
  handler->SelectAnswerToChoice(0);
  EXPECT_TRUE(Logged("toc 3 \"Damaged data\" 0 0 0"));
  EXPECT_EQ(gLog.back(), "toc 0 \"\" 0 0 0");
  Settle(50);
  PutFile(std::vector<std::uint8_t>(100, 1), std::vector<std::uint8_t>(300, 2));
  // A save over it asks first (even into an empty slot); until answered the file stays.
  gLog.clear();
  ASSERT_TRUE(handler->Save(&Done, "New", 1, 3));
  ASSERT_TRUE(TickUntil("choice "));
  Settle(20);
  EXPECT_EQ(FileBytes(), damaged);
  handler->SelectAnswerToChoice(1);
  ASSERT_TRUE(TickUntil("done"));
  EXPECT_TRUE(Logged("done 0"));
  std::vector<std::string> toc = Listing();
  ASSERT_EQ(toc.size(), 2u);
  EXPECT_EQ(toc[0].substr(0, 12), "toc 3 \"New\" ");
}

TEST_F(MemcardHandlerTest, ABlobTooLargeForItsSlotFailsTheSaveAndLeavesTheFile) {
  Boot();
  ASSERT_EQ(SaveInto(1), "done 0");
  const std::vector<std::uint8_t> before = FileBytes();
  world.size = P::kSlotAreaSize;  // the blob's header words push it over
  EXPECT_EQ(SaveInto(1), "done 4");
  EXPECT_EQ(FileBytes(), before);
  EXPECT_EQ(heap.live, 0);
  // Without memory for the merge the save answers 4 and gives every buffer back.
  world.size = 4;
  heap.refuseAfter = 2;
  EXPECT_EQ(SaveInto(1), "done 4");
  heap.refuseAfter = -1;
  EXPECT_EQ(FileBytes(), before);
  EXPECT_EQ(heap.live, 0);
  EXPECT_EQ(SaveInto(1), "done 0");
}

TEST_F(MemcardHandlerTest, TheMessageTableAndItsQuestions) {
  Boot();
  ASSERT_TRUE(handler->AreMessagesLoaded());
  EXPECT_EQ(SaveTextToString(MemcardHandler::MyLocaleGetStrCallback(19)), "-");
  EXPECT_EQ(SaveTextToString(MemcardHandler::MyLocaleGetStrCallback(0)), "-");
  EXPECT_EQ(SaveTextToString(MemcardHandler::MyLocaleGetStrCallback(6)), "0x1234 (=LC_CANCEL)");
  EXPECT_EQ(SaveTextToString(MemcardHandler::MyLocaleGetStrCallback(66)), "LC_RETURN_TO_WII_MENU");
  EXPECT_EQ(MemcardHandler::MyLocaleGetStrCallback(67), nullptr);
  EXPECT_EQ(MemcardHandler::MyLocaleGetStrCallback(-1), nullptr);
  MemcardHandler::m_bIsOverwriteMessage = false;
  MemcardHandler::MyLocaleGetStrCallback(24);
  EXPECT_TRUE(MemcardHandler::m_bIsOverwriteMessage);
  MemcardHandler::m_bIsOverwriteMessage = false;
  // The save-ready and load-ready questions never reach the player.
  const std::uint16_t* options[1] = {MemcardHandler::MyLocaleGetStrCallback(4)};
  handler->ShowMessage(MemcardHandler::MyLocaleGetStrCallback(26), 1, options);
  handler->ShowMessage(MemcardHandler::MyLocaleGetStrCallback(30), 1, options);
  EXPECT_EQ(gChoices, 0);
  // A status shown and cleared at once stays three seconds.
  gLog.clear();
  handler->ShowMessage(MemcardHandler::MyLocaleGetStrCallback(27), 0, nullptr);
  const std::uint32_t shown = gClockMs;
  handler->ClearMessage();
  EXPECT_GE(gClockMs - shown, 3000u);
  EXPECT_EQ(gLog, (std::vector<std::string>{"status LC_SAVE_WARNING", "status off"}));
  // Removing the status callback while a status is up removes it, then the table goes.
  gLog.clear();
  handler->ShowMessage(MemcardHandler::MyLocaleGetStrCallback(27), 0, nullptr);
  handler->RegisterGUIStatusHandler(nullptr);
  EXPECT_EQ(gLog.back(), "status off");
  Tick();
  EXPECT_FALSE(handler->AreMessagesLoaded());
  EXPECT_EQ(MemcardHandler::MyLocaleGetStrCallback(3), nullptr);
}

TEST_F(MemcardHandlerTest, PlayTimeCountsInWholeSecondsAndALoadSetsIt) {
  Boot();
  const std::uint32_t start = handler->GetTimePlayed();
  gClockMs += 99000;
  Tick();
  EXPECT_EQ(handler->GetTimePlayed(), start);  // under the 100 s step
  gClockMs += 2000;
  Tick();
  EXPECT_GE(handler->GetTimePlayed(), start + 101);
  EXPECT_LE(handler->GetTimePlayed(), start + 102);
  // A save folds the running time in; a load sets it to the slot's.
  ASSERT_EQ(SaveInto(1), "done 0");
  const quillmoor::writers::SavePayload payload = quillmoor::writers::WriteSavePayload(
      {{1, "timed", 3725, 1, 1, quillmoor::writers::WriteSavePoint(7, {})}});
  PutFile(payload.head, payload.body);
  gLog.clear();
  ASSERT_TRUE(handler->Load(&Done, 1));
  ASSERT_TRUE(TickUntil("done"));
  EXPECT_EQ(handler->GetTimePlayed(), 3725u);
}

TEST_F(MemcardHandlerTest, FailedReadsEndTheirRequestsWithTheirStatus) {
  Boot();
  using SarnmcIface::CardStatus;
  struct Case {
    const char* what;
    bool loadFlow;
    CardStatus status;
    const char* end;
  };
  const Case listings[] = {
      {"no file", false, SarnmcIface::STATUS_ENTRY_NOT_FOUND, "toc 0 \"\" 0 0 0"},
      {"unformatted", false, SarnmcIface::STATUS_CARD_UNFORMATTED, "toc 0 \"\" 0 0 0"},
      {"unformatted, loading", true, SarnmcIface::STATUS_CARD_UNFORMATTED, "toc 0 \"\" 0 0 4"},
      {"no card", false, SarnmcIface::STATUS_NO_CARD, "toc 0 \"\" 0 0 4"},
  };
  for (const Case& c : listings) {
    SCOPED_TRACE(c.what);
    gLoadFlow = c.loadFlow;
    gLog.clear();
    ASSERT_TRUE(handler->FetchTableOfContents(&Toc));
    handler->Failed(SarnmcIface::RESULT_FAILED, c.status);
    EXPECT_EQ(gLog, std::vector<std::string>{c.end});
    Drain();  // the library's own answer finds nothing pending
    for (std::size_t i = 1; i < gLog.size(); ++i) EXPECT_EQ(gLog[i].rfind("toc", 0), std::string::npos) << gLog[i];
  }
  gLoadFlow = false;
  // A save without its storage device answers 16 and writes nothing.
  gLog.clear();
  ASSERT_TRUE(handler->Save(&Done, "Edda", 1, 2));
  handler->Failed(SarnmcIface::RESULT_FAILED, SarnmcIface::STATUS_NO_CARD);
  EXPECT_EQ(gLog, std::vector<std::string>{"done 16"});
  Drain();
  for (std::size_t i = 1; i < gLog.size(); ++i) EXPECT_EQ(gLog[i].rfind("done", 0), std::string::npos) << gLog[i];
  EXPECT_TRUE(FilePath().empty());
  EXPECT_EQ(heap.live, 0);
  // A refused request changes nothing: a second listing while one runs.
  ASSERT_TRUE(handler->FetchTableOfContents(&Toc));
  EXPECT_FALSE(handler->FetchTableOfContents(&Toc));
  ASSERT_TRUE(TickUntil("toc 0 "));
}

TEST_F(MemcardHandlerTest, AFaultyReadBeforeAWriteLeavesTheFileAndItsQuestionsAreThePlayers) {
  using console::host::NandFault;
  using console::host::NandOp;
  Boot();
  ASSERT_EQ(SaveInto(1, "One"), "done 0");
  ASSERT_EQ(SaveInto(2, "Two"), "done 0");
  const std::vector<std::uint8_t> before = FileBytes();
  const std::vector<std::string> listed = Listing();
  ASSERT_EQ(listed.size(), 3u);

  // A transient fault of the read: the player is asked to retry; going on
  // without it ends the save or delete with 4, and the file stays.
  struct Case {
    const char* what;
    NandOp op;
    s32 code;
    const char* question;
  };
  const Case cases[] = {
      {"read denied", NandOp::Read, NAND_RESULT_ACCESS, "LC_LOAD_ERROR"},
      {"file system damaged", NandOp::Read, NAND_RESULT_CORRUPT, "LC_DAMAGED_CARD"},
      {"fatal read", NandOp::Read, NAND_RESULT_FATAL_ERROR, "LC_LOAD_ERROR"},
      {"open denied", NandOp::SafeOpen, NAND_RESULT_ACCESS, "LC_LOAD_ERROR"},
  };
  for (const Case& c : cases) {
    for (const bool del : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (del ? ", delete" : ", save"));
      console::host::InjectNandFault(NandFault{c.op, c.code, "quillmoor", 0, -1});
      gLog.clear();
      ASSERT_TRUE(del ? handler->Delete(&Done, 1) : handler->Save(&Done, "Three", 3, 3));
      EXPECT_EQ(Finish(1), "done 4");
      EXPECT_EQ(gChoices, 1) << ::testing::PrintToString(gLog);
      EXPECT_TRUE(Logged("choice " + std::string(c.question) + " | LC_RETRY | LC_CONTINUE_WITHOUT_LOAD"));
      gChoices = 0;
      console::host::ClearNandFaults();
      EXPECT_TRUE(FileBytes() == before);
      Settle(20);
    }
  }
  EXPECT_EQ(Listing(), listed);
  EXPECT_EQ(heap.live, 0);

  // A retry after a passing fault reads the file, and the save keeps the other slots.
  console::host::InjectNandFault(NandFault{NandOp::Read, NAND_RESULT_CORRUPT, "quillmoor", 0, 1});
  gLog.clear();
  ASSERT_TRUE(handler->Save(&Done, "Three", 3, 3));
  EXPECT_EQ(Finish(0), "done 0");
  EXPECT_EQ(gChoices, 1);
  const std::vector<std::string> toc = Listing();
  ASSERT_EQ(toc.size(), 4u);
  EXPECT_EQ(toc[0], listed[0]);
  EXPECT_EQ(toc[1], listed[1]);
  EXPECT_EQ(toc[2].substr(0, 14), "toc 3 \"Three\" ");
}

TEST_F(MemcardHandlerTest, TheOverwriteQuestionIsAnsweredOnlyFromTheFilesOwnHead) {
  using console::host::NandFault;
  using console::host::NandOp;
  Boot();
  ASSERT_EQ(SaveInto(1, "One"), "done 0");
  ASSERT_EQ(SaveInto(2, "Two"), "done 0");
  const std::vector<std::uint8_t> two = FileBytes();

  // A read that finds no file where one is: the save does not know what it
  // would replace, so the overwrite question is the player's, and no keeps the file.
  console::host::InjectNandFault(NandFault{NandOp::SafeOpen, NAND_RESULT_NOEXISTS, "quillmoor", 0, 1});
  gChoices = 0;
  gLog.clear();
  ASSERT_TRUE(handler->Save(&Done, "Four", 4, 4));
  EXPECT_EQ(Finish(0), "done 4");
  EXPECT_EQ(gChoices, 1) << ::testing::PrintToString(gLog);
  for (const std::string& l : gLog) {
    if (l.rfind("choice", 0) == 0) {
      EXPECT_NE(l.find("LC_SAVE_OVERWRITE_CONFIRM"), std::string::npos) << l;
    }
  }
  EXPECT_TRUE(FileBytes() == two);
  console::host::ClearNandFaults();
  Settle(20);

  // A damaged file is written over only after the player agreed; the
  // judgement ends with that save, so a later delete keeps the new slot.
  PutFile(std::vector<std::uint8_t>(100, 1), std::vector<std::uint8_t>(300, 2));
  gChoices = 0;
  ASSERT_EQ(SaveInto(5, "Five"), "done 0");
  EXPECT_EQ(gChoices, 1);
  gChoices = 0;
  gLog.clear();
  ASSERT_TRUE(handler->Delete(&Done, 4));
  EXPECT_EQ(Finish(1), "done 0");
  EXPECT_EQ(gChoices, 0) << ::testing::PrintToString(gLog);
  const std::vector<std::string> toc = Listing();
  ASSERT_EQ(toc.size(), 2u);
  EXPECT_EQ(toc[0].substr(0, 13), "toc 5 \"Five\" ");
}

}  // namespace

// The HUD's two save blocks (category 1): the objectives and the one-time
// texts are written into the slot's save point in the file, at their own
// sizes, and come back into new managers at the level stage of the load.
TEST_F(MemcardHandlerTest, TheHudsObjectivesAndOneTimeTextsComeBackFromTheWrittenFile) {
  using TULM::Modules::ObjectiveEntry;
  using TULM::Modules::ObjectiveManager;
  using TULM::Modules::OneTimeTextManager;
  Boot();
  auto objectives = std::make_unique<ObjectiveManager>();
  auto texts = std::make_unique<OneTimeTextManager>(1);
  TULM::Common::guid128_t mission(0x11, 0x22, 0x33, 0x44);
  for (std::uint32_t id = 1; id <= 3; ++id) {
    TULM::Modules::Flags16 flags = ObjectiveEntry::kMission;
    ASSERT_TRUE(objectives->AddObjective(("iMsgStepDone" + std::to_string(id)).c_str(), nullptr, id, flags, &mission, 0));
  }
  for (std::uint32_t id = 11; id <= 14; ++id) {
    TULM::Modules::Flags16 flags = 0;
    ASSERT_TRUE(objectives->AddObjective(nullptr, nullptr, id, flags, nullptr, id == 12 ? 4 : 0));
  }
  texts->RegisterOneTimeText(0x100, OneTimeTextManager::kTypeTutorial);
  texts->RegisterOneTimeText(0x200, OneTimeTextManager::kTypeScore);
  texts->SetOneTimeTextViewed(0x100);
  ASSERT_EQ(SaveInto(1), "done 0");

  // The file's slot 1: each block under its key at its size.
  const std::vector<std::uint8_t> file = FileBytes();
  SarnmcIface::ContainerInfo info;
  ASSERT_EQ(SarnmcIface::CheckContainer(file.data(), file.size(), &info), SarnmcIface::ContainerStatus::kOk);
  const std::uint8_t* head = file.data() + SarnmcIface::kUserDataOffset;
  const std::uint8_t* blob = nullptr;
  std::uint32_t blobSize = 0;
  ASSERT_TRUE(P::SlotBlob(head, info.header.mUserHeaderSize, head + info.header.mUserHeaderSize,
                          info.header.mUserBodySize, 1, &blob, &blobSize));
  std::uint32_t objectivesSize = 0, textsSize = 0;
  for (std::uint32_t at = 4; at + 12 <= blobSize;) {
    const std::uint32_t key = KZ::Endian::big_get(blob + at, 4), n = KZ::Endian::big_get(blob + at + 8, 4);
    if (key == ObjectiveManager::kPersistKey) objectivesSize = n;
    if (key == OneTimeTextManager::kPersistKey) textsSize = n;
    at += 12 + ((n + 3) & ~3u);
  }
  EXPECT_EQ(objectivesSize, ObjectiveManager::kBlockHeaderSize + ObjectiveManager::kUnitSize * 7);
  EXPECT_EQ(textsSize, OneTimeTextManager::kBlockHeaderSize + OneTimeTextManager::kBlockRecordSize * 2);

  // New managers, as a new level has them; the load fills them at the level stage.
  objectives.reset();
  texts.reset();
  objectives = std::make_unique<ObjectiveManager>();
  texts = std::make_unique<OneTimeTextManager>(1);
  gLog.clear();
  ASSERT_TRUE(handler->Load(&Done, 1));
  ASSERT_TRUE(TickUntil("done"));
  EXPECT_EQ(objectives->m_numMissionObjs, 0) << "category 1 waits for the level";
  PXD::SendMsg(PXD::StartUp::iMsgGameDatabaseLoaded);
  Settle(5);
  EXPECT_TRUE(Logged("restored"));
  EXPECT_EQ(objectives->m_numMissionObjs, 3);
  EXPECT_EQ(objectives->m_numGlobalObjs, 4);
  EXPECT_EQ(objectives->GetMission(2).m_localizedTextHashID, 3u);
  EXPECT_EQ(objectives->GetMission(0).m_missionGUID, mission);
  EXPECT_EQ(objectives->GetGlobal(1).m_markertype, 4);
  EXPECT_FALSE(texts->ShouldDisplayOneTimeText(0x100)) << "viewed before the save";
  EXPECT_TRUE(texts->ShouldDisplayOneTimeText(0x200));
  // The restored mission objectives answer their messages again.
  PXD::CEventId step;
  PXD::CEventHandler::RegisterMsg(step, "iMsgStepDone2");
  PXD::SendMsg(step);
  PXD::CEventHandler::UnRegisterMsg(step);
  EXPECT_EQ(objectives->m_numActiveMissionObjs, 2);
}
