// Disc errors: the game is paused while the drive reports one, the
// no-disc and wrong-disc errors end only after two good probe reads 500 ms
// apart, the messages follow the console's language, and reset or power
// during the error end the program from inside the error loop.
#include "main/rvl/dvd_status.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/pad.h"
#include "console/sc.h"
#include "disc_fixture.h"
#include "framework/core/system.h"
#include "main/main_loop.h"
#include "main/rvl/exit.h"
#include "modules/hud/qmhud.h"
#include "modules/hud/popup_window.h"
#include "modules/worldgraph/world_graph_manager.h"
#include "writers/disc_system_files_writer.h"

namespace {

using namespace KZ::DVD_Status;
using main_test::ElapsedMs;

class DiscErrors : public ::testing::Test {
 protected:
  DiscErrors() : disc("dvd_status"), other("dvd_status_other") {}
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(quillmoor::writers::WriteDiscSystemFiles(disc.Path(), &error)) << error;
    other.Write("readme.txt", "another game");
    main_test::StartVirtualConsole(disc.Path());
    ResetForTest();
    RVL::Exit::ClearForTest();
  }
  void TearDown() override {
    main_test::StopVirtualConsole();
    ResetForTest();
    RVL::Exit::ClearForTest();
    console::host::SetSettings(nullptr);
  }
  void Script(const std::string& lines) {
    std::string error;
    ASSERT_TRUE(console::host::LoadInputScriptText("input-script 1\n" + lines, &error)) << error;
  }
  main_test::DiscFolder disc;
  main_test::DiscFolder other;
};

TEST_F(DiscErrors, NoErrorReturnsFalseAndDrawsNothing) {
  EXPECT_FALSE(ValidateDriveStatus(true));
  EXPECT_EQ(GetErrorFramesDrawn(), 0u);
  EXPECT_TRUE(CheckBatteryStatus());
}

TEST_F(DiscErrors, AnEjectedDiscStaysUntilTwoProbesHalfASecondApartSucceed) {
  console::host::SetDriveState(DVD_STATE_NO_DISK);
  Script("@3 disc ready\n");
  const OSTime start = OSGetTime();
  EXPECT_TRUE(ValidateDriveStatus(true));
  const s64 ms = ElapsedMs(start);
  // The drive is back after 3 fields (50 ms); the first probe is due 500 ms
  // after the drive last reported no disc, the second 500 ms after the first.
  EXPECT_GE(ms, 50 + 1000);
  EXPECT_LE(ms, 50 + 1000 + 50);
  EXPECT_STREQ(GetLastShownMessage(), kInsertDiscMessages[0].text);
  EXPECT_EQ(GetLastDriveStatus(), DVD_STATE_END);
  EXPECT_TRUE(CheckBatteryStatus());  // allowed again once resumed
}

TEST_F(DiscErrors, AWrongDiscKeepsTheMessageUntilTheRightOneIsReadTwice) {
  console::host::SetDiscRoot(other.Path());
  console::host::SetDriveState(DVD_STATE_WRONG_DISK);
  Script("@2 disc ready\n@60 disc insert " + disc.Path() + "\n");
  const OSTime start = OSGetTime();
  EXPECT_TRUE(ValidateDriveStatus(true));
  const s64 ms = ElapsedMs(start);
  // The probe at about 0.53 s finds no probe file (result 4) and starts the
  // count again; the right disc goes in at 1.0 s, so the probes at about
  // 1.05 s and 1.57 s succeed, and not one of them alone ends the error.
  EXPECT_GE(ms, 1550);
  EXPECT_LE(ms, 1650);
  EXPECT_STREQ(GetLastShownMessage(), kInsertDiscMessages[0].text);
}

TEST_F(DiscErrors, ProbeResultsOfADamagedReadOrAMissingFile) {
  EXPECT_EQ(CheckDiskStatus(), 0);
  console::host::InjectReadErrors(1);
  EXPECT_NE(CheckDiskStatus(), 0);
  console::host::SetDiscRoot(other.Path());
  EXPECT_EQ(CheckDiskStatus(), DVD_STATE_NO_DISK);  // cannot be opened
}

TEST_F(DiscErrors, RetryShowsTheCannotReadMessageAndFatalTheFatalOneWhileTheDriveReportsThem) {
  struct Case {
    s32 state;
    const ErrorMessageText* table;
  };
  const Case cases[] = {{DVD_STATE_RETRY, kCannotReadMessages}, {DVD_STATE_FATAL_ERROR, kFatalErrorMessages}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    ResetForTest();
    console::host::SetDriveState(c.state);
    Script("+10 disc ready\n");
    const OSTime start = OSGetTime();
    EXPECT_TRUE(ValidateDriveStatus(false));
    EXPECT_STREQ(GetLastShownMessage(), c.table[0].text);
    // These end as soon as the drive stops reporting them: no probe.
    EXPECT_LE(ElapsedMs(start), 200);
    EXPECT_GE(GetErrorFramesDrawn(), 8u);
  }
}

TEST_F(DiscErrors, MessagesFollowTheConsoleLanguageWithEnglishForTheRest) {
  struct Case {
    u8 language;
    int entry;  // of every table
  };
  const Case cases[] = {
      {SC_LANG_ENGLISH, 0}, {SC_LANG_SPANISH, 1}, {SC_LANG_FRENCH, 2},   {SC_LANG_ITALIAN, 3},
      {SC_LANG_GERMAN, 0},  {SC_LANG_JAPANESE, 0}, {SC_LANG_DUTCH, 0}, {SC_LANG_KOREAN, 0},
  };
  for (const Case& c : cases) {
    console::host::ConsoleSettings settings;
    settings.language = c.language;
    console::host::SetSettings(&settings);
    for (const ErrorMessageText* table : {kInsertDiscMessages, kCannotReadMessages, kFatalErrorMessages})
      EXPECT_STREQ(GetErrorMessage(table), table[c.entry].text) << int(c.language);
  }
  EXPECT_EQ(std::strncmp(kInsertDiscMessages[0].text, "Please insert the\nQuillmoor", 27), 0);
}

// A loop registered as the game loop, so the pause acts on the game's parts.
class StillLoop : public TULM::IMainLoop {
 public:
  void Open(std::uint32_t) override {}
  void Close() override {}
  int Poll() override { return TULM::kMainLoopStay; }
  std::uint32_t GetNext() override { return 0; }
  void SetNext(std::uint32_t) override {}
  const char* GetMapName() override { return nullptr; }
  const char* GetStreamList() override { return nullptr; }
  void Init(ZwChunkHeaderInfo&, ZwStream*) override {}
};

TEST_F(DiscErrors, PauseStopsRumbleBatteryMessagesTheHudAndStreamingInTheGameLoopAndRestartUndoesIt) {
  TULM::MainLoopManager manager;
  StillLoop game;
  manager.Register(TULM::MainLoopManager::IdFromName("GameMainLoop"), &game);
  manager.OpenSystem(TULM::MainLoopManager::IdFromName("GameMainLoop"));
  TULM::Modules::Qmhud hud;
  TULM::Modules::PopupWindow popup;
  // The world graph ticks on the system tick.
  PXD::CEventHandler::Open(64, 64);
  TULM::Framework::System::Open();
  auto graphs = std::make_unique<TULM::Modules::WorldGraphManager>();
  TULM::Modules::WorldGraph& graph = *graphs->GetWorldGraph();
  ASSERT_FALSE(graph.IsSuspended());

  DetermineGameLoop();
  EXPECT_EQ(GetLoopType(), kLoopGame);
  console::host::ResetPads();
  RepErrPauseGame(true);
  EXPECT_TRUE(graph.IsSuspended());
  EXPECT_FALSE(CheckBatteryStatus());
  EXPECT_TRUE(hud.IsSuppressedForPauseMenu());
  EXPECT_FALSE(popup.IsControlEnabled());
  for (s32 port = 0; port < 4; ++port)
    EXPECT_EQ(console::host::GetPadMotorCommands(port), std::vector<u32>{PAD_MOTOR_STOP}) << port;
  RepErrRestartGame(true);
  EXPECT_FALSE(graph.IsSuspended());
  EXPECT_TRUE(CheckBatteryStatus());
  EXPECT_FALSE(hud.IsSuppressedForPauseMenu());
  EXPECT_TRUE(popup.IsControlEnabled());
  graphs.reset();
  TULM::Framework::System::Close();
}

TEST_F(DiscErrors, ARequestAlreadyMadeSkipsTheCheck) {
  console::host::SetDriveState(DVD_STATE_NO_DISK);
  RVL::Exit::Reset();
  EXPECT_FALSE(ValidateDriveStatus(true));
  EXPECT_EQ(GetErrorFramesDrawn(), 0u);
}

using DiscErrorsDeathTest = DiscErrors;

TEST_F(DiscErrorsDeathTest, PowerDuringTheErrorPowersOffAndResetReturnsToTheMenu) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* press;
    int code;
    const char* line;
  };
  const Case cases[] = {
      {"power", OS_HOST_EXIT_SHUTDOWN, "OSShutdownSystem"},
      {"reset", OS_HOST_EXIT_RETURN_TO_MENU, "OSReturnToMenu"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          main_test::StartVirtualConsole(disc.Path());
          RVL::Exit::Init();
          console::host::SetDriveState(DVD_STATE_NO_DISK);
          Script(std::string("@30 ") + c.press + "\n");
          ValidateDriveStatus(true);
          std::fputs("the error loop returned\n", stdout);
          std::exit(99);
        },
        ::testing::ExitedWithCode(c.code), "")
        << c.press;
  }
}

}  // namespace
