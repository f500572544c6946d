// The save library end to end over a temporary flash folder, with a game
// that answers from a script and a worker that runs one turn per frame: the
// save, load and start-up flows with their messages, the container on flash,
// damaged data, space shortages, injected NAND codes and power cuts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "console/host.h"
#include "console/nand.h"
#include "savedata/banner_file.h"
#include "savedata/save_container.h"
#include "writers/banner_writer.h"
#include "writers/save_container_writer.h"
#include "writers/save_game_script.h"

namespace {

namespace fs = std::filesystem;
using console::host::NandFault;
using console::host::NandOp;
using quillmoor::writers::SaveContainerForm;
using quillmoor::writers::SaveRun;

// These zero-terminated 16-bit strings come back as arguments in the expected log lines: title and
// type in the overwrite question, type and content in the file-not-found message, the delete
// screen text in the space messages. Changing one means changing those expectations too.
const std::uint16_t kTitle[] = {'Q', 'u', 'i', 'l', 'l', 'm', 'o', 'o', 'r', 0};
const std::uint16_t kType[] = {'S', 'a', 'v', 'e', 0};
const std::uint16_t kContent[] = {'P', 'r', 'o', 'g', 'r', 'e', 's', 's', 0};
const std::uint16_t kDeleteScreen[] = {'D', 'S', 0};
constexpr const char* kName = "quillmoor";

// Byte i is (7 * i + fill) modulo 256, so Pattern(3, 1) is 1, 8, 15. Two patterns whose fills
// differ by less than 256 differ at every index, so a test can tell from the bytes which save a
// buffer came from. Size 0 gives an empty vector.
std::vector<std::uint8_t> Pattern(std::size_t size, int fill) {
  std::vector<std::uint8_t> out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(fill));
  return out;
}

// Compares whole lines, not prefixes, so the options and numbers in a message must match as well.
// It suits lines whose place in the log doesn't matter; tests that care about order use Joined,
// front or LastLine.
bool Has(const std::vector<std::string>& log, const std::string& line) {
  for (const std::string& l : log) {
    if (l == line) return true;
  }
  return false;
}

// The aggregate is filled by position, so the order here must follow the declaration of NandFault.
NandFault Fault(NandOp op, s32 code, const char* name = "", int skip = 0, int count = -1) {
  return NandFault{op, code, name, skip, count};
}

// Each test gets its own flash folder and a freshly started run. The helpers Save, Load and Check
// each load an answer script, issue one request and run it to its end; tests that must stop
// partway make the request themselves and use RunUntil. The log is not cleared by the helpers, so
// a test clears it where earlier lines would confuse a check.
class SaveFlow : public ::testing::Test {
 public:
  // The process id and test name keep test processes running side by side out of each other's
  // folder, and the folder is emptied first in case an earlier process left one under the same
  // name. The flash root, quota and faults are set through free functions rather than on the run,
  // so they are put in a known state before the library starts.
  void SetUp() override {
    root = fs::temp_directory_path() / ("save_flow_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
    console::host::SetFlashRoot(root.string());
    console::host::SetNandQuota({});
    console::host::ClearNandFaults();
    Start();
  }
  void TearDown() override {
    // The run goes first, so that the library and its worker have stopped before the flash root
    // changes and the folder is deleted.
    run.reset();
    console::host::ClearNandFaults();
    console::host::SetNandQuota({});
    console::host::SetFlashRoot("");
    fs::remove_all(root);
  }
  // Restarts the library over the same flash folder; files, quota and faults stay as they are,
  // which is how tests imitate a reboot. The reset is separate because a plain assignment would
  // build the new SaveRun while the old one still existed.
  void Start(bool lockstep = true, const SarnmcIface::REVSaveBanner* banner = nullptr, bool multiple = false) {
    run.reset();
    run = std::make_unique<SaveRun>(lockstep);
    // The title id given here must agree with the folder name 514d4f52 used by File, or the tests
    // would look for the save in the wrong place.
    ASSERT_TRUE(run->Start(SarnmcIface::GameInfo(kTitle, 0x514D4F52, multiple, banner)));
  }
  SarnmcIface::SaveInfo Info(std::uint32_t h, std::uint32_t b) {
    SarnmcIface::SaveInfo info;
    info.mHeaderSize = h;
    info.mBodySize = b;
    info.mTypeName = kType;
    info.mContentName = kContent;
    info.mREVInfo.mDeleteScreen = kDeleteScreen;
    return info;
  }
  // A save of `fill`'s pattern, answering from `answers`.
  void Save(std::vector<int> answers, std::uint32_t h = 440, std::uint32_t b = 0xA0000, int fill = 1) {
    // The request is given the addresses of these members and is worked on over many frames, so
    // they live in the fixture rather than in this function.
    saveInfo = Info(h, b);
    header = Pattern(h, fill);
    // The body uses the next fill, so header and body never share a pattern: the default fill of 1
    // stores Pattern(h, 1) and Pattern(b, 2). Tests that check what was loaded rely on this
    // offset.
    body = Pattern(b, fill + 1);
    run->game.answers = std::move(answers);
    // A new script must be read from its first answer, and the count of finished requests must
    // start at zero, or the end of an earlier request could be taken for the end of this one.
    run->game.nextAnswer = 0;
    run->game.finished = 0;
    run->game.noAnswerLeft = false;
    run->game.waitingForAnswer = false;
    run->memcard->Save(kName, reinterpret_cast<const char*>(header.data()), reinterpret_cast<const char*>(body.data()),
                       &saveInfo, nullptr);
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller's own
    // checks still run afterwards.
    ASSERT_TRUE(run->RunToEnd());
  }
  // With null buffers the library asks the game for them through LoadReady, and the loaded bytes
  // end up in run->game.header and run->game.body. With buffers given, that call is not made and
  // the bytes land in the caller's memory.
  void Load(std::vector<int> answers, char* h = nullptr, char* b = nullptr) {
    run->game.answers = std::move(answers);
    run->game.nextAnswer = 0;
    run->game.finished = 0;
    run->game.noAnswerLeft = false;
    run->game.waitingForAnswer = false;
    run->memcard->Load(kName, h, b, kContent, nullptr, kType);
    ASSERT_TRUE(run->RunToEnd());
  }
  // Asks for one file of the default size, the same 440 and 0xA0000 bytes that Save uses by
  // default, so the space figures of both flows can be compared.
  void Check(std::vector<int> answers = {}) {
    // The request chain is linked by pointers, and being static it stays valid for as long as a
    // check may read it. It is built by the first call in the process, which is fine because its
    // contents are the same for every test.
    static const SarnmcIface::SaveInfo info = Info(440, 0xA0000);
    static const SarnmcIface::SaveReq request{1, &info};
    static const SarnmcIface::SaveReq* requests[] = {&request};
    params = SarnmcIface::BootupCheckParams{};
    params.mEntryNamePattern[0] = kName;
    params.mNumEntryNamePattern = 1;
    params.mNumSaveTypes = 1;
    params.mSaveReqs = requests;
    params.mValidCardIds = SarnmcIface::REV_FLASHMEMORY_PORT;
    params.mDeleteScreen = kDeleteScreen;
    run->game.answers = std::move(answers);
    run->game.nextAnswer = 0;
    run->game.finished = 0;
    run->game.noAnswerLeft = false;
    run->game.waitingForAnswer = false;
    run->memcard->BootupCheck(&params, 0, nullptr, nullptr);
    ASSERT_TRUE(run->RunToEnd());
  }
  // The path mirrors the console's layout, with the two halves of the title id as folders. It
  // reaches the file on the host directly, past the NAND calls.
  fs::path File(const char* name = kName) const { return root / "title/00010000/514d4f52/data" / name; }
  // A missing file also reads as an empty vector, so tests that care about the difference check
  // fs::exists or the file size as well.
  std::vector<std::uint8_t> Bytes(const char* name = kName) const {
    std::ifstream in(File(name), std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Plants arbitrary bytes as a file. A missing file is first created through NANDCreate, so that
  // the NAND layer made it, but the contents are written straight to the host file and pass no
  // NAND write.
  void Put(const std::vector<std::uint8_t>& bytes, const char* name = kName) {
    if (NANDGetStatus(name, nullptr) == NAND_RESULT_NOEXISTS) NANDCreate(name, 0x30, 0);
    std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<std::string>& Log() { return run->game.log; }
  // Gives an empty string for an empty log, so a check on a flow that logged nothing fails as a
  // comparison instead of reading past the vector.
  std::string LastLine() { return Log().empty() ? "" : Log().back(); }

  fs::path root;
  std::unique_ptr<SaveRun> run;
  SarnmcIface::SaveInfo saveInfo;
  SarnmcIface::BootupCheckParams params;
  std::vector<std::uint8_t> header, body;
};

TEST_F(SaveFlow, ASaveWritesExactlyTheContainerInFortyOneBlocks) {
  EXPECT_EQ(run->memcard->Update(16), SarnmcIface::TASK_NONE);  // idle: no callback
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(run->lockstep.StackSize(), 4096u);
  Save({1});
  EXPECT_EQ(run->game.Joined(),
            "message \"LC_SAVE_READY\" options \"LC_CONTINUE\"\nanswer 1\nclear\nmessage \"LC_SAVE_WARNING\"\n"
            "clear\nSaveDone \"quillmoor\"\n");
  EXPECT_EQ(Bytes(), quillmoor::writers::WriteSaveContainer(header, body));
  // The body alone is 0xA0000 = 655360 bytes, exactly 40 blocks of 16384; the 440-byte header and
  // the container's own data push the file into a 41st block, and the file is filled out to whole
  // blocks.
  EXPECT_EQ(Bytes().size(), 41u * 16384);
  EXPECT_TRUE(run->memcard->IsResettable());
  // Listing and load see the same file.
  Check();
  EXPECT_EQ(LastLine(), "BootupCheckDone status 0 card 4096 found 1 blocks 0");
  Load({1});
  EXPECT_TRUE(Has(Log(), "LoadReady \"quillmoor\" header 440 body 655360"));
  EXPECT_EQ(LastLine(), "LoadDone \"quillmoor\"");
  EXPECT_EQ(run->game.header, header);
  EXPECT_EQ(run->game.body, body);
}

TEST_F(SaveFlow, ASaveOverAnotherFileLeavesExactlyTheNewContainer) {
  // One file shorter than the new container, one a single byte longer (671745 against 671744) and
  // one 19 blocks longer. The longer ones would leave a tail behind if the old file were written
  // over in place without being cut.
  const std::size_t sizes[] = {100, 41 * 16384 + 1, 60 * 16384};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    Put(Pattern(size, 3));  // damaged data the player agreed to write over
    // Answer 2 is yes to the overwrite question, answer 1 then continues from the save-ready
    // message. The same pair is used wherever a save replaces an existing file.
    Save({2, 1});
    ASSERT_EQ(LastLine(), "SaveDone \"quillmoor\"");
    EXPECT_EQ(fs::file_size(File()), 41u * 16384);
    EXPECT_TRUE(Bytes() == quillmoor::writers::WriteSaveContainer(header, body));
    Load({1});
    EXPECT_EQ(LastLine(), "LoadDone \"quillmoor\"");
    EXPECT_TRUE(run->game.body == body);
    Log().clear();
  }
}

TEST_F(SaveFlow, TheSaveWarningStandsThreeSecondsOfUpdateTimeAndBlocksTheReset) {
  saveInfo = Info(440, 4000);
  header = Pattern(440, 1);
  body = Pattern(4000, 2);
  run->game.answers = {1};
  // The request is made by hand because Save would run it to its end, and this test has to look at
  // the clock and the reset state while the warning is up.
  run->memcard->Save(kName, reinterpret_cast<const char*>(header.data()), reinterpret_cast<const char*>(body.data()),
                     &saveInfo, nullptr);
  ASSERT_TRUE(run->RunUntil([&] { return run->game.lastMessage == "LC_SAVE_WARNING"; }));
  const std::uint64_t shown = run->clockMs;
  bool resettable = false;
  // The condition doubles as a probe: on each call it records whether a reset was ever allowed
  // while the save was unfinished. It stops once the file exists, which marks the end of the
  // warning's wait, or once the request finishes, so that a failure cannot keep it running.
  ASSERT_TRUE(run->RunUntil([&] {
    resettable |= run->memcard->IsResettable() && run->game.finished == 0;
    return fs::exists(File()) || run->game.finished > 0;
  }));
  EXPECT_GE(run->clockMs - shown, 3000u);
  EXPECT_FALSE(resettable);
  ASSERT_TRUE(run->RunToEnd());
  EXPECT_EQ(LastLine(), "SaveDone \"quillmoor\"");
  EXPECT_TRUE(run->memcard->IsResettable());

  // Hidden, the warning holds nothing: the open follows at once.
  run->memcard->SetMessage(SarnmcIface::MESSAGE_HIDE, 0x200 | 0x100);
  Log().clear();
  const std::uint64_t start = run->clockMs;
  // An empty script proves that no question reaches the game, since a question shown here would
  // have no answer. The new fill makes this a save of different data.
  Save({}, 440, 4000, 5);
  EXPECT_LT(run->clockMs - start, 3000u);
  EXPECT_EQ(run->game.Joined(), "SaveDone \"quillmoor\"\n");  // the overwrite question answered 2 (yes)
}

TEST_F(SaveFlow, OverwriteIsAskedOnlyForAnExistingFileAndNoWritesNothing) {
  Save({1});
  const std::vector<std::uint8_t> before = Bytes();
  Log().clear();
  // Fill 9 differs from what is stored, so if the refused save wrote anything, the comparison with
  // the earlier bytes would show it.
  Save({1}, 440, 0xA0000, 9);  // option 1 is LC_NO
  EXPECT_EQ(Log().front(), "message \"LC_SAVE_OVERWRITE_CONFIRM Quillmoor Save\" options \"LC_NO\" \"LC_YES\"");
  EXPECT_EQ(LastLine(), "Failed result 2 status 0");
  EXPECT_EQ(Bytes(), before);
  Save({2, 1}, 440, 0xA0000, 9);
  EXPECT_EQ(LastLine(), "SaveDone \"quillmoor\"");
  EXPECT_EQ(Bytes(), quillmoor::writers::WriteSaveContainer(header, body));
}

TEST_F(SaveFlow, HeaderAndBodyPartsAndBuffersGivenOrAskedFor) {
  struct Case {
    std::uint32_t h, b;
    bool buffers;
  };
  // The sizes cover both parts, body only and header only. The last two headers are 16348 and
  // 16349 bytes, one byte apart just below a block of 16384, to exercise the rounding to whole
  // blocks.
  for (const Case& c : {Case{440, 5000, true}, Case{0, 5000, true}, Case{0, 5000, false}, Case{300, 0, false},
                        Case{16376 - 28, 0, true}, Case{16377 - 28, 0, true}}) {
    SCOPED_TRACE(std::to_string(c.h) + "+" + std::to_string(c.b) + (c.buffers ? " given" : " asked"));
    // Without the file there is no overwrite question, so the single answer in the next line goes
    // to the save-ready message in every round.
    fs::remove(File());
    Save({1}, c.h, c.b, 3);
    ASSERT_EQ(LastLine(), "SaveDone \"quillmoor\"");
    EXPECT_EQ(Bytes().size(), SarnmcIface::FileBlocks(SarnmcIface::ContentSize(c.h, c.b)) * 16384);
    Log().clear();
    // The filler lets bytes the load failed to write show up as a mismatch with the saved pattern.
    std::vector<std::uint8_t> h(c.h, 0xEE), b(c.b, 0xEE);
    if (c.buffers) {
      Load({1}, c.h > 0 ? reinterpret_cast<char*>(h.data()) : nullptr, reinterpret_cast<char*>(b.data()));
      EXPECT_EQ(h, header);
      if (c.b > 0) {
        EXPECT_EQ(b, body);
      }
    } else {
      Load({1});
      EXPECT_EQ(run->game.header, header);
      EXPECT_EQ(run->game.body, body);
    }
    // LoadReady must appear exactly when no buffers were passed, so the expected value is the
    // negation of the flag rather than a plain true.
    EXPECT_EQ(Has(Log(), "LoadReady \"quillmoor\" header " + std::to_string(c.h) + " body " + std::to_string(c.b)),
              !c.buffers);
    EXPECT_EQ(LastLine(), "LoadDone \"quillmoor\"");
  }
}

// Damaged data of every kind: refused with LC_FILE_CORRUPT, never loaded,
// and left as it is until the player confirms its deletion.
TEST_F(SaveFlow, DamagedDataIsRefusedAndKeptUntilTheDeleteIsConfirmed) {
  const std::vector<std::uint8_t> h = Pattern(440, 1), b = Pattern(20000, 2);
  std::vector<std::uint8_t> shortStored = quillmoor::writers::WriteSaveContainer(h, b);
  shortStored[3] ^= 0x40;  // a driver header that does not describe the content
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"truncated", quillmoor::writers::WriteSaveContainer(h, b, SaveContainerForm::kTruncated)},
      {"bit flipped", quillmoor::writers::WriteSaveContainer(h, b, SaveContainerForm::kBitFlipped)},
      {"wrong version", quillmoor::writers::WriteSaveContainer(h, b, SaveContainerForm::kWrongVersion)},
      {"wrong size", quillmoor::writers::WriteSaveContainer(h, b, SaveContainerForm::kWrongSize)},
      {"driver header", shortStored},
      {"empty", {}},
      {"four bytes", {0, 0, 0, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put(c.bytes);
    Log().clear();
    // The first answer continues from the load-ready question, the second takes option 1 of the
    // corrupt-file message, which is to go on without loading.
    Load({1, 1});
    EXPECT_TRUE(Has(Log(), "message \"LC_FILE_CORRUPT\" options \"LC_CONTINUE_WITHOUT_LOAD\" \"LC_DELETE_FILE\""));
    EXPECT_FALSE(Has(Log(), "LoadDone \"quillmoor\""));
    EXPECT_EQ(LastLine(), "Failed result 2 status 8");
    EXPECT_EQ(Bytes(), c.bytes);
  }
  // Delete, then continue at the confirmation: still kept.
  Log().clear();
  // The file still holds the four bytes of the last case. Answer 2 picks deletion, and answer 1 at
  // the confirmation backs out, because both messages list continuing first and deleting second.
  Load({1, 2, 1});
  EXPECT_TRUE(Has(Log(), "message \"LC_DELETE_CONFIRM\" options \"LC_CONTINUE_WITHOUT_LOAD\" \"LC_DELETE_FILE\""));
  EXPECT_EQ(LastLine(), "Failed result 2 status 8");
  EXPECT_TRUE(fs::exists(File()));
  // Delete confirmed: the warning stands, then the file is gone.
  Log().clear();
  Load({1, 2, 2});
  EXPECT_TRUE(Has(Log(), "message \"LC_DELETE_WARNING\""));
  EXPECT_EQ(LastLine(), "Failed result 1 status 10");
  EXPECT_FALSE(fs::exists(File()));
}

TEST_F(SaveFlow, AMissingFileOffersRetryAndContinue) {
  // At the file-not-found message option 1 is retry and option 2 is continue, so the final 2 is
  // what ends the load.
  Load({1, 1, 1, 2});
  EXPECT_TRUE(Has(Log(),
                  "message \"LC_LOAD_FILE_NOT_FOUND Save Progress\" options \"LC_RETRY\" \"LC_CONTINUE_WITHOUT_LOAD\""));
  EXPECT_TRUE(Has(Log(), "Retry status 9")) << run->game.Joined();  // the load ran again at once
  EXPECT_EQ(LastLine(), "Failed result 2 status 9");
}

TEST_F(SaveFlow, HiddenMessagesAreAnsweredByTheLibrary) {
  Save({1});
  Log().clear();
  run->memcard->SetMessage(SarnmcIface::MESSAGE_HIDE, 0x1000 | 0x2000);
  // The script is empty, so the load can only finish if the library answers its hidden questions
  // itself.
  Load({});
  EXPECT_EQ(run->game.Joined(), "LoadReady \"quillmoor\" header 440 body 655360\nLoadDone \"quillmoor\"\n");
  // Forced again, the load-ready question shows.
  run->memcard->SetMessage(SarnmcIface::MESSAGE_FORCE, 0x1000);
  Log().clear();
  Load({1});
  EXPECT_EQ(Log().front(), "message \"LC_LOAD_READY\" options \"LC_CONTINUE\"");
  run->memcard->SetMessage(SarnmcIface::MESSAGE_DEFAULT, 0x3000);
}

TEST_F(SaveFlow, CancelFromLoadReadyEndsAsDamagedData) {
  Save({1});
  Log().clear();
  // Here the file is intact and the game itself refuses it in LoadReady. The library treats that
  // like damaged data and offers deletion, but the file stays because the player continues.
  run->game.cancelLoadReady = true;
  Load({1, 1});
  EXPECT_TRUE(Has(Log(), "message \"LC_FILE_CORRUPT\" options \"LC_CONTINUE_WITHOUT_LOAD\" \"LC_DELETE_FILE\""));
  EXPECT_EQ(LastLine(), "Failed result 2 status 8");
  EXPECT_TRUE(fs::exists(File()));
}

TEST_F(SaveFlow, NoAnswerKeepsTheQuestionUp) {
  saveInfo = Info(10, 10);
  header = Pattern(10, 1);
  body = Pattern(10, 1);
  run->memcard->Save(kName, reinterpret_cast<const char*>(header.data()), reinterpret_cast<const char*>(body.data()),
                     &saveInfo, nullptr);
  ASSERT_TRUE(run->RunUntil([&] { return run->game.waitingForAnswer; }));
  // The save-ready message has a single option, so neither 0 nor 5 names a choice. Over 50 frames
  // such an answer must neither advance the save nor put the message up a second time.
  for (int choice : {0, 5}) {
    run->memcard->MessageDone(static_cast<SarnmcIface::MessageChoices>(choice));
    for (int i = 0; i < 50; ++i) run->Frame();
    EXPECT_EQ(run->game.shown, 1);
    EXPECT_EQ(run->memcard->GetCurrentTask(), SarnmcIface::TASK_SAVE);
  }
  // Supplying a script now lets the question that is still on screen be answered, which shows that
  // the stray choices did no harm to the waiting save.
  run->game.answers = {1};
  run->game.nextAnswer = 0;
  run->game.noAnswerLeft = false;
  ASSERT_TRUE(run->RunToEnd());
  EXPECT_EQ(LastLine(), "SaveDone \"quillmoor\"");
}

TEST_F(SaveFlow, ARequestMadeInsideLoadDoneStartsAtOnce) {
  Save({1}, 100, 100, 1);
  Log().clear();
  run->game.user = this;
  // The callback captures nothing and finds the fixture through user. It issues the save from
  // inside LoadDone, with a new header but the body and saveInfo of the first save, and then
  // removes itself so that it runs only once.
  run->game.onLoadDone = [](quillmoor::writers::ScriptedSaveGame* game) {
    auto* self = static_cast<SaveFlow*>(game->user);
    self->header = Pattern(100, 7);
    self->run->memcard->Save(kName, reinterpret_cast<const char*>(self->header.data()),
                             reinterpret_cast<const char*>(self->body.data()), &self->saveInfo, nullptr);
    game->onLoadDone = nullptr;
  };
  // One script serves both requests, since nothing rewinds it in between: 1 continues the load, 2
  // agrees to the overwrite and 1 continues from save-ready.
  run->game.answers = {1, 2, 1};
  run->game.nextAnswer = 0;
  run->game.finished = 0;
  run->memcard->Load(kName, nullptr, nullptr, kContent, nullptr, kType);
  // Two endings are awaited, the LoadDone of the load and the SaveDone of the save made inside it;
  // waiting for one would stop too early.
  ASSERT_TRUE(run->RunToEnd(2));
  EXPECT_EQ(LastLine(), "SaveDone \"quillmoor\"") << run->game.Joined();
  EXPECT_EQ(Bytes(), quillmoor::writers::WriteSaveContainer(header, body));
}

TEST_F(SaveFlow, StartUpCheckReportsOnceWithTheFileFoundOrNot) {
  Check();
  EXPECT_EQ(run->game.Joined(), "BootupCheckDone status 0 card 4096 found 0 blocks 0\n");
  Put({1, 2, 3}, "banner.bin");  // never listed, never the game's file
  Put({1, 2, 3}, "other");
  Log().clear();
  Check();
  EXPECT_EQ(run->game.Joined(), "BootupCheckDone status 0 card 4096 found 0 blocks 0\n");
  Save({1});
  Log().clear();
  Check();
  EXPECT_EQ(run->game.Joined(), "BootupCheckDone status 0 card 4096 found 1 blocks 0\n");
}

TEST_F(SaveFlow, StartUpCheckShortOfSpaceNamesTheFilesAndBlocksStillNeeded) {
  // 41 blocks for the file, 2 for the banner file still missing: 43 blocks
  // (6 display blocks) and 2 files.
  console::host::SetNandQuota({40, 32, 8192, 512});
  Check({1});
  EXPECT_EQ(run->game.Joined(),
            "message \"LC_BOOTUP_INSUFFICIENT_SPACE_SINGLE_FILE_TYPE Quillmoor 2 6\" options "
            "\"LC_CONTINUE_WITHOUT_SAVE\" \"LC_RETURN_TO_WII_MENU\"\nanswer 1\nclear\n"
            "BootupCheckDone status 13 card 4096 found 0 blocks 0\n");
  // Now the first figure is ample and the third is short, which leads to a different message and
  // status 11 instead of 13.
  console::host::SetNandQuota({8192, 32, 30, 512});
  Log().clear();
  Check({1});
  EXPECT_EQ(Log().front(), "message \"LC_SAVE_INSUFFICIENT_BLOCK 6\" options \"LC_CONTINUE_WITHOUT_SAVE\" "
                           "\"LC_RETURN_TO_WII_MENU\"");
  EXPECT_EQ(LastLine(), "BootupCheckDone status 11 card 4096 found 0 blocks 0");
  // The game's own file counts as space it has: only the banner's 2 blocks are missing.
  console::host::SetNandQuota({});
  Save({1});
  // The saved file takes 41 of the 42 blocks and leaves 1, while the banner needs 2. What is
  // missing is therefore one file, and its 2 blocks round up to 1 display block.
  console::host::SetNandQuota({42, 32, 8192, 512});
  Log().clear();
  Check({1});
  EXPECT_EQ(Log().front(), "message \"LC_BOOTUP_INSUFFICIENT_SPACE_SINGLE_FILE_TYPE Quillmoor 1 1\" options "
                           "\"LC_CONTINUE_WITHOUT_SAVE\" \"LC_RETURN_TO_WII_MENU\"");
}

// Lives outside the test because the handler captures nothing, and is atomic so that a call from
// another thread would be counted correctly.
std::atomic<int> gMenuRequests{0};

TEST_F(SaveFlow, ChoosingTheConsolesMenuAsksTheExitHandlingAndEndsWithoutCallback) {
  Sarnmc::SetReturnToMenuHandler([] { ++gMenuRequests; });
  console::host::SetNandQuota({40, 32, 8192, 512});
  // Option 2 returns to the console's menu. The start-up check still reports through its callback,
  // unlike the save further down.
  Check({2});
  EXPECT_GE(gMenuRequests.load(), 1);
  EXPECT_EQ(LastLine(), "BootupCheckDone status 13 card 4096 found 0 blocks 0");
  gMenuRequests = 0;
  Log().clear();
  saveInfo = Info(440, 0xA0000);
  header = Pattern(440, 1);
  body = Pattern(0xA0000, 1);
  run->game.answers = {2};
  run->game.nextAnswer = 0;
  run->game.finished = 0;
  run->memcard->Save(kName, reinterpret_cast<const char*>(header.data()), reinterpret_cast<const char*>(body.data()),
                     &saveInfo, nullptr);
  // Waits for the task to become idle, because a save left for the menu ends without a callback
  // and the finished count that RunToEnd relies on would never rise.
  ASSERT_TRUE(run->RunUntil([&] { return run->memcard->GetCurrentTask() == SarnmcIface::TASK_NONE; }));
  EXPECT_GE(gMenuRequests.load(), 1);
  EXPECT_EQ(run->game.finished, 0);  // no SaveDone, Failed or Retry
  // The handler is not part of the run and would outlive this test, so it is taken out again.
  Sarnmc::SetReturnToMenuHandler(nullptr);
}

TEST_F(SaveFlow, SeveralKindsOfFilesShowTheAssembledListOfSpaceNeeded) {
  Start(true, nullptr, true);
  console::host::SetNandQuota({40, 32, 8192, 512});
  // Read after the restart and before the check, so the comparison at the end covers just what the
  // check itself allocated.
  const int live = run->allocator.live;
  Check({1});
  // This list names the save file alone, 1 file and 41 blocks shown as 6, where the single-type
  // message counts the banner in and says 2 files.
  EXPECT_EQ(Log().front(),
            "message \"LC_BOOTUP_INSUFFICIENT_HOME_START\\n\\n"
            "LC_BOOTUP_INSUFFICIENT_SPACE_MULTIPLE_FILE_TYPES_REQS Save 1 6\\n\\nLC_CUSTOM_DELETE_SCREEN DS\" options "
            "\"LC_CONTINUE_WITHOUT_SAVE\" \"LC_RETURN_TO_WII_MENU\"");
  EXPECT_EQ(LastLine(), "BootupCheckDone status 13 card 4096 found 0 blocks 0");
  EXPECT_EQ(run->allocator.live, live);  // the assembled text went with the check
}

TEST_F(SaveFlow, DestroyedDuringASaveTheOldFileStandsAndNothingIsLeftOpen) {
  Save({1}, 440, 0xA0000, 1);
  const std::vector<std::uint8_t> before = Bytes();
  saveInfo = Info(440, 0xA0000);
  header = Pattern(440, 8);
  body = Pattern(0xA0000, 9);
  run->game.answers = {2, 1};
  run->game.nextAnswer = 0;
  run->memcard->Save(kName, reinterpret_cast<const char*>(header.data()), reinterpret_cast<const char*>(body.data()),
                     &saveInfo, nullptr);
  // Until the file is open for writing: its temporary exists.
  const fs::path temporary = root / "title/00010000/514d4f52/.safe/quillmoor.tmp";
  ASSERT_TRUE(run->RunUntil([&] { return fs::exists(temporary); }));
  run->Frame();
  run.reset();  // the worker is stopped and waited for mid-request
  // New data goes to the temporary and takes the file's place only when the save completes, so
  // stopping partway leaves the old bytes untouched.
  EXPECT_EQ(Bytes(), before);
  EXPECT_FALSE(fs::exists(temporary));
  Start();
  Load({1});
  EXPECT_EQ(LastLine(), "LoadDone \"quillmoor\"");
  // The first save used fill 1, so its body is Pattern with fill 2; fill 9 here would mean the
  // interrupted save had gone through.
  EXPECT_EQ(run->game.body, Pattern(0xA0000, 2));
}

TEST_F(SaveFlow, AFailingSpaceQueryRetriesOnceThenFailsInsteadOfWaiting) {
  console::host::InjectNandFault(Fault(NandOp::FreeBlocks, NAND_RESULT_CORRUPT));
  Check();
  EXPECT_EQ(run->game.Joined(), "BootupCheckDone status 7 card 4096 found 0 blocks 0\n");
  console::host::ClearNandFaults();
  console::host::InjectNandFault(Fault(NandOp::Check, NAND_RESULT_CORRUPT));
  Log().clear();
  Check();
  EXPECT_EQ(run->game.Joined(), "BootupCheckDone status 7 card 4096 found 0 blocks 0\n");
  // The save shows its error with retry or continue.
  Log().clear();
  // The fault from above is still in place, so the save meets the same failing query. Option 2
  // continues without saving.
  Save({2});
  EXPECT_EQ(run->game.Joined(),
            "message \"LC_SAVE_ERROR\" options \"LC_RETRY\" \"LC_CONTINUE_WITHOUT_SAVE\"\nanswer 2\nclear\n"
            "Failed result 2 status 7\n");
  EXPECT_FALSE(fs::exists(File()));
}

TEST_F(SaveFlow, SaveShortOfSpaceCountsTheBannerStillMissing) {
  struct Case {
    bool banner;
    console::host::NandQuota quota;
    const char* message;
    const char* result;
  };
  // Each row makes one figure of the quota too small: the first leads to status 13, the second to
  // 14, the third to 11 and the fourth to 12. In the second row the 100-byte banner takes one of
  // the 41 blocks, leaving 40 for a file of 41, and the message counts one missing file instead of
  // two.
  const Case cases[] = {
      {false, {44, 32, 8192, 512}, "LC_HOME_INSUFFICIENT_EITHER Save DS 2 6", "Failed result 2 status 13"},
      {true, {41, 32, 8192, 512}, "LC_HOME_INSUFFICIENT_EITHER Save DS 1 6", "Failed result 2 status 13"},
      {false, {8192, 1, 8192, 512}, "LC_HOME_INSUFFICIENT_EITHER Save DS 2 6", "Failed result 2 status 14"},
      {false, {8192, 32, 44, 512}, "LC_SAVE_INSUFFICIENT_BLOCK 6", "Failed result 2 status 11"},
      {false, {8192, 32, 8192, 1}, "LC_SAVE_INSUFFICIENT_SYSTEM_INODES", "Failed result 2 status 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A banner left by an earlier row would change the count of missing files, so every row starts
    // without one.
    fs::remove(File("banner.bin"));
    if (c.banner) Put(std::vector<std::uint8_t>(100, 0), "banner.bin");
    console::host::SetNandQuota(c.quota);
    Log().clear();
    Save({1});
    EXPECT_EQ(Log().front(), std::string("message \"") + c.message +
                                 "\" options \"LC_CONTINUE_WITHOUT_SAVE\" \"LC_RETURN_TO_WII_MENU\"");
    EXPECT_EQ(LastLine(), c.result);
    EXPECT_FALSE(fs::exists(File()));
  }
}

TEST_F(SaveFlow, InjectedNandCodesReachTheirMessages) {
  Save({1}, 440, 20000);
  const std::vector<std::uint8_t> good = Bytes();
  struct Case {
    NandFault fault;
    bool save;
    const char* message;
  };
  // The name of a code is no guide to its message: NAND_RESULT_CORRUPT leads to LC_DAMAGED_CARD,
  // while LC_FILE_CORRUPT comes from the authentication and ECC codes met while reading.
  const Case cases[] = {
      {Fault(NandOp::Read, NAND_RESULT_AUTHENTICATION), false, "LC_FILE_CORRUPT"},
      {Fault(NandOp::Read, NAND_RESULT_ECC_CRIT, "", 1, 1), false, "LC_FILE_CORRUPT"},
      {Fault(NandOp::Read, NAND_RESULT_CORRUPT), false, "LC_DAMAGED_CARD"},
      {Fault(NandOp::SafeOpen, NAND_RESULT_FATAL_ERROR), false, "LC_LOAD_ERROR"},
      {Fault(NandOp::GetStatus, NAND_RESULT_CORRUPT, kName), true, "LC_DAMAGED_CARD"},
      {Fault(NandOp::GetStatus, NAND_RESULT_FATAL_ERROR, kName), true, "LC_SAVE_ERROR"},
      {Fault(NandOp::Write, NAND_RESULT_CORRUPT, "", 0, 1), true, "LC_DAMAGED_CARD"},
      {Fault(NandOp::SafeClose, NAND_RESULT_CORRUPT), true, "LC_DAMAGED_CARD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    console::host::ClearNandFaults();
    console::host::InjectNandFault(c.fault);
    Log().clear();
    if (c.save) {
      // For a fault in the write or the close, 2 and 1 pass the overwrite question and save-ready,
      // and the last 2 continues from the error message.
      Save({2, 1, 2}, 440, 20000, 4);
    } else {
      // LC_FILE_CORRUPT lists continuing as option 1, while the other load messages take option 2
      // for it, so the second answer depends on the expected message.
      Load({1, std::string(c.message) == "LC_FILE_CORRUPT" ? 1 : 2});  // continue without loading
    }
    bool seen = false;
    // rfind with position 0 tests for a prefix. The closing quote is part of it, so a longer
    // message name cannot match, while the options that follow are left open.
    for (const std::string& line : Log()) seen |= line.rfind(std::string("message \"") + c.message + "\"", 0) == 0;
    EXPECT_TRUE(seen) << run->game.Joined();
    EXPECT_EQ(LastLine().rfind("Failed result 2", 0), 0u) << run->game.Joined();
    console::host::ClearNandFaults();
    EXPECT_EQ(Bytes(), good);  // a failed save keeps the old file whole
  }
}

TEST_F(SaveFlow, PowerCutsDuringASaveLeaveTheOldOrTheNewFileWhole) {
  Save({1}, 440, 40000, 1);
  // A cut point of 0 lets the save run through, so this pass only counts the points at which power
  // could fail. The loop then cuts at each of them in turn.
  console::host::SetNandPowerCut(0);
  Save({2, 1}, 440, 40000, 2);
  const int points = console::host::NandCutPointsPassed();
  ASSERT_GT(points, 5);
  bool sawOld = false, sawNew = false;
  for (int cut = 1; cut <= points; ++cut) {
    SCOPED_TRACE("cut " + std::to_string(cut));
    Start();
    // Puts the old contents back before the cut is armed, since an earlier round may have left the
    // new file in place.
    Save({2, 1}, 440, 40000, 1);
    console::host::SetNandPowerCut(cut);
    saveInfo = Info(440, 40000);
    header = Pattern(440, 2);
    body = Pattern(40000, 3);
    // The first two answers start the overwrite; the rest are spare, for messages that may follow
    // once the flash stops answering.
    run->game.answers = {2, 1, 2, 2, 2};
    run->game.nextAnswer = 0;
    run->memcard->Save(kName, reinterpret_cast<const char*>(header.data()), reinterpret_cast<const char*>(body.data()),
                       &saveInfo, nullptr);
    ASSERT_TRUE(run->RunUntil([] { return console::host::NandPoweredOff(); }));
    run.reset();  // the program is gone with the power
    console::host::NandPowerOn();
    Start();
    Check();
    EXPECT_EQ(LastLine(), "BootupCheckDone status 0 card 4096 found 1 blocks 0");
    Load({1});
    ASSERT_EQ(LastLine(), "LoadDone \"quillmoor\"");
    // Header and body must come from the same save. An old header with a new body counts as
    // neither and fails the check below.
    const bool isOld = run->game.header == Pattern(440, 1) && run->game.body == Pattern(40000, 2);
    const bool isNew = run->game.header == Pattern(440, 2) && run->game.body == Pattern(40000, 3);
    EXPECT_TRUE(isOld || isNew);
    sawOld |= isOld;
    sawNew |= isNew;
  }
  // Seeing both outcomes shows that the cuts fell on either side of the moment when the new file
  // replaces the old one.
  EXPECT_TRUE(sawOld);
  EXPECT_TRUE(sawNew);
}

TEST_F(SaveFlow, APowerCutInTheFirstSaveLeavesTheCreatedFileAsDamagedData) {
  console::host::SetNandPowerCut(1);  // right after the file is created
  saveInfo = Info(440, 1000);
  header = Pattern(440, 1);
  body = Pattern(1000, 1);
  run->game.answers = {1, 2};
  run->memcard->Save(kName, reinterpret_cast<const char*>(header.data()), reinterpret_cast<const char*>(body.data()),
                     &saveInfo, nullptr);
  ASSERT_TRUE(run->RunUntil([] { return console::host::NandPoweredOff(); }));
  run.reset();
  console::host::NandPowerOn();
  Start();
  ASSERT_TRUE(fs::exists(File()));
  // The first save has no older file to fall back on, so the cut leaves an empty one. The load
  // then reports it as damaged, not as missing.
  EXPECT_EQ(fs::file_size(File()), 0u);
  Load({1, 1});
  EXPECT_TRUE(Has(Log(), "message \"LC_FILE_CORRUPT\" options \"LC_CONTINUE_WITHOUT_LOAD\" \"LC_DELETE_FILE\""));
  EXPECT_EQ(LastLine(), "Failed result 2 status 8");
}

TEST_F(SaveFlow, BannerFileIsWrittenAfreshWithItsIconsAndSpeeds) {
  std::vector<std::vector<std::uint8_t>> icons;
  // Every icon is filled with its own value from 1 to 8, so icons swapped or repeated in the
  // written file would not match the expected record.
  for (int i = 0; i < 8; ++i) icons.emplace_back(NAND_BANNER_ICON_SIZE, static_cast<std::uint8_t>(i + 1));
  const std::vector<std::uint8_t> image(NAND_BANNER_TEXTURE_SIZE, 0x33);
  Sarnmc::REVIconDataInfo iconInfo;
  Sarnmc::REVBannerDataInfo bannerInfo;
  bannerInfo.imageData = image.data();
  const std::uint16_t comment1[] = {'Q', 'M', 0};
  const std::uint16_t comment2[] = {'p', 0};
  SarnmcIface::REVSaveBanner banner;
  banner.mComment1 = comment1;
  banner.mComment2 = comment2;
  banner.mIconDataInfo = &iconInfo;
  banner.mBannerDataInfo = &bannerInfo;
  struct Case {
    int frames;
    Sarnmc::REVAnimationImageLoop loop;
  };
  for (const Case& c : {Case{1, Sarnmc::REVIL_REPEAT}, Case{3, Sarnmc::REVIL_BACK_AND_FORTH}, Case{8, Sarnmc::REVIL_NONE}}) {
    iconInfo.numIconFrames = c.frames;
    iconInfo.animationLoop = c.loop;
    quillmoor::writers::BannerDesc d;
    d.comment1 = {'Q', 'M'};
    d.comment2 = {'p'};
    d.banner = image;
    // The expected record only tells back-and-forth apart; repeat and none both leave the flag
    // false.
    d.backAndForth = c.loop == Sarnmc::REVIL_BACK_AND_FORTH;
    for (int i = 0; i < c.frames; ++i) {
      iconInfo.imageData[i] = icons[i].data();
      // The speeds run 0, 1, 2, 3 and start over, so the case with 8 frames uses each value twice.
      iconInfo.animationPause[i] = static_cast<Sarnmc::REVAnimationPause>(i % 4);
      d.icons.push_back(icons[i]);
      d.speeds.push_back(i % 4);
    }
    Start(true, &banner);
    // The library's heap is 0x7800 bytes in the game, less than half the
    // record: the banner must not depend on it.
    run->allocator.largest = 0x7800;
    Put(std::vector<std::uint8_t>(7, 0xAB), "banner.bin");  // replaced, never updated in place
    run->memcard->SaveBanners();
    EXPECT_EQ(Bytes("banner.bin"), quillmoor::writers::WriteBannerFile(d)) << c.frames;
    // The record grows by one icon of 4608 bytes per frame: 29344 bytes for 1 frame, 38560 for 3
    // and 61600 for 8.
    EXPECT_EQ(Bytes("banner.bin").size(), 24736u + 4608u * static_cast<unsigned>(c.frames));
  }
  console::host::InjectNandFault(Fault(NandOp::GetStatus, NAND_RESULT_FATAL_ERROR, "banner.bin"));
  // The injected status code also reaches the NANDGetStatus call in Put. It isn't
  // NAND_RESULT_NOEXISTS, so Put creates nothing and simply writes over the file left by the loop.
  Put({1}, "banner.bin");
  run->memcard->SaveBanners();
  EXPECT_EQ(Bytes("banner.bin"), std::vector<std::uint8_t>{1});  // a fatal status answer writes nothing
}

TEST_F(SaveFlow, OneInstanceWhateverTheArguments) {
  SarnmcIface::GameInfo other;
  // An instance already exists, so the differing GameInfo is ignored and the same pointer comes
  // back.
  EXPECT_EQ(SarnmcIface::MemcardInterface::CreateInstance(&run->system, &run->game, &other), run->memcard);
  std::vector<std::uint16_t> title(40, 'T');
  // A zero at index 32 makes a title of exactly 32 characters, the longest that is kept whole: its
  // last character is at index 31 and the terminator at 32.
  title[32] = 0;
  const SarnmcIface::GameInfo exact(title.data(), 1, false, nullptr);
  EXPECT_EQ(exact.mGameTitle[31], 'T');
  EXPECT_EQ(exact.mGameTitle[32], 0);
  // Without that zero the title runs to 39 characters, and the copy must still end at index 32.
  title[32] = 'T';
  title.back() = 0;
  const SarnmcIface::GameInfo longer(title.data(), 1, false, nullptr);  // cut within the field
  EXPECT_EQ(longer.mGameTitle[32], 0);
}

TEST_F(SaveFlow, TheWorkerThreadOfTheFrameworkRunsTheSameFlows) {
  // The virtual clock is set before the threaded run starts, and the run is destroyed before the
  // real clock returns, so the worker never sees the mode change under it.
  console::host::SetClockMode(console::host::ClockMode::Virtual);
  Start(false);
  Save({1}, 440, 30000, 2);
  EXPECT_EQ(LastLine(), "SaveDone \"quillmoor\"");
  Load({1});
  EXPECT_EQ(LastLine(), "LoadDone \"quillmoor\"");
  EXPECT_EQ(run->game.body, body);
  run.reset();
  console::host::SetClockMode(console::host::ClockMode::Real);
}

}  // namespace
