// The HOME menu glue: files by language, opening on HOME alone, the not-now
// icon while the menu is blocked, the choices acted on, the reset button
// during the menu and the sound names.
#include "main/rvl/home_button.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/hbm.h"
#include "console/sc.h"
#include "disc_fixture.h"
#include "main/rvl/exit.h"
#include "platform/sarncore/remote_pad.h"
#include "platform/startup_hooks.h"
#include "uiplayer/vyx_handlers.h"
#include "uiplayer/vyx_manager.h"
#include "writers/disc_system_files_writer.h"

namespace {

TEST(HomeButtonFiles, LayoutArchiveByConsoleLanguage) {
  struct Case {
    std::int32_t language;
    const char* archive;
    std::int32_t region;
  };
  const Case cases[] = {
      {0, "homeBtn.arc", 0},     {1, "homeBtn_ENG.arc", 1}, {2, "homeBtn_GER.arc", 2}, {3, "homeBtn_FRA.arc", 3},
      {4, "homeBtn_SPA.arc", 4}, {5, "homeBtn_ITA.arc", 5}, {6, "homeBtn_NED.arc", 6}, {7, "homeBtn_ENG.arc", 1},
      {9, "homeBtn_ENG.arc", 1}, {255, "homeBtn_ENG.arc", 1}, {-1, "homeBtn_ENG.arc", 1},
  };
  for (const Case& c : cases) {
    std::int32_t region = -7;
    EXPECT_STREQ(HomeButton::LayoutArchive(c.language, &region), c.archive) << c.language;
    EXPECT_EQ(region, c.region) << c.language;
  }
}

TEST(HomeButtonIcon, FadesInOver250MsHoldsTo1250AndIsGoneAt1500) {
  struct Case {
    std::uint32_t ms;
    bool shown;
    int alpha;
  };
  const Case cases[] = {{0, true, 0},       {100, true, 100},  {249, true, 249},  {250, true, 255},
                        {1249, true, 255},  {1250, true, 250}, {1400, true, 100}, {1499, true, 1},
                        {1500, false, 0},   {60000, false, 0}};
  for (const Case& c : cases) {
    std::uint8_t alpha = 77;
    EXPECT_EQ(HomeButton::BanIconAlpha(c.ms, &alpha), c.shown) << c.ms;
    EXPECT_EQ(alpha, c.alpha) << c.ms;
  }
}

const char* const kFiles[] = {"homebutton/homeBtn_ENG.arc", "homebutton/SpeakerSe.arc", "homebutton/home.csv",
                              "homebutton/config.txt", "homebutton/homeBtnIcon.tpl"};

class HomeMenuGlue : public ::testing::Test {
 protected:
  HomeMenuGlue() : disc("home_button") {}
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(quillmoor::writers::WriteDiscSystemFiles(disc.Path(), &error)) << error;
    main_test::StartVirtualConsole(disc.Path());
    RVL::Exit::ClearForTest();
    ClearReadings();
  }
  void TearDown() override {
    HomeButton::ResetForTest();
    RVL::Exit::ClearForTest();
    ClearReadings();
    main_test::StopVirtualConsole();
  }
  void InitMenu() {
    HomeButton::Init();
    ASSERT_FALSE(HomeButton::HasError());
    HomeButton::CriticalWristStrapEndTime = 1;  // the front end's notice is over
  }
  static void ClearReadings() {
    for (int c = 0; c < SarnInput::kNumChannels; ++c) {
      SarnInput::kpad_reads[c] = 0;
      SarnInput::wpad_error[c] = WPAD_ERR_NO_CONTROLLER;
      SarnInput::wpad_device[c] = 0xFD;
      for (KPADStatus& k : SarnInput::kpads[c]) k = KPADStatus{};
    }
  }
  // One frame's reading on a channel: held and newly pressed buttons, pointer.
  static void Reading(int chan, u32 hold, u32 trig, bool pointer = false, KPADVec2 pos = {0, 0}) {
    SarnInput::wpad_error[chan] = WPAD_ERR_NONE;
    SarnInput::wpad_device[chan] = WPAD_DEV_CORE;
    SarnInput::kpad_reads[chan] = 1;
    KPADStatus& k = SarnInput::kpads[chan][0];
    k = KPADStatus{};
    k.hold = hold;
    k.trig = trig;
    k.dpd_valid_fg = pointer ? 1 : 0;
    k.pos = pos;
  }
  static void Frame() {
    HomeButton::Update();
    HomeButton::Draw();
  }
  static KPADVec2 Centre(s32 button) {
    const console::hbm::Box b = console::hbm::ButtonBox(button);
    return {(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2};
  }
  main_test::DiscFolder disc;
};

TEST_F(HomeMenuGlue, HomeAloneOpensTheMenuAndPausesTheGameUi) {
  InitMenu();
  Reading(1, WPAD_BUTTON_HOME | WPAD_BUTTON_A, WPAD_BUTTON_HOME | WPAD_BUTTON_A);
  Frame();
  EXPECT_FALSE(HomeButton::IsMenuShown()) << "HOME with another new button opens nothing";
  Reading(1, WPAD_BUTTON_HOME | WPAD_BUTTON_A, WPAD_BUTTON_HOME);  // A held from before
  Frame();
  EXPECT_TRUE(HomeButton::IsMenuShown());
  EXPECT_TRUE(HomeButton::isHBMActive());
  EXPECT_TRUE(KZ::StartupIsHBMActive());  // the platform layer hears it
  EXPECT_TRUE(console::host::HBMIsOpen());
}

TEST_F(HomeMenuGlue, ChoicesReturnResetOrGoToTheMenu) {
  struct Case {
    const char* what;
    s32 button;
    std::int32_t request;
  };
  const Case cases[] = {
      {"return", HBM_SELECT_HOMEBTN, RVL::Exit::kNone},
      {"reset", HBM_SELECT_BTN2, RVL::Exit::kRestart},
      {"system menu", HBM_SELECT_BTN1, RVL::Exit::kSystemMenu},
  };
  InitMenu();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RVL::Exit::ClearForTest();
    Reading(0, WPAD_BUTTON_HOME, WPAD_BUTTON_HOME);
    Frame();
    ASSERT_TRUE(HomeButton::IsMenuShown());
    Reading(0, 0, 0, true, Centre(c.button));
    Frame();
    Reading(0, WPAD_BUTTON_A, WPAD_BUTTON_A, true, Centre(c.button));
    Frame();
    EXPECT_FALSE(HomeButton::IsMenuShown());
    EXPECT_FALSE(HomeButton::isHBMActive());
    EXPECT_EQ(RVL::Exit::GetShutdownType(), c.request);
    Reading(0, 0, 0);
    Frame();
  }
}

TEST_F(HomeMenuGlue, TheResetButtonDuringTheMenuStartsTheBlackOut) {
  InitMenu();
  Reading(0, WPAD_BUTTON_HOME, WPAD_BUTTON_HOME);
  Frame();
  ASSERT_TRUE(HomeButton::IsMenuShown());
  console::host::PressResetButton(true);
  Reading(0, 0, 0);
  Frame();
  EXPECT_GT(console::host::HBMBlackOutFrames(), 0);
  console::host::PressResetButton(false);
  for (int i = 0; i < HBM_BLACKOUT_FRAMES + 1 && HomeButton::IsMenuShown(); ++i) Frame();
  EXPECT_FALSE(HomeButton::IsMenuShown());
  EXPECT_EQ(RVL::Exit::GetShutdownType(), RVL::Exit::kRestart);
}

TEST_F(HomeMenuGlue, WhenBlockedTheNotNowIconShowsForOneAndAHalfSecondsAndHomeIsIgnored) {
  HomeButton::Init();
  ASSERT_FALSE(HomeButton::HasError());
  // The front end's wrist-strap notice has not ended: blocked.
  ASSERT_TRUE(HomeButton::IsBlocked());
  Reading(0, WPAD_BUTTON_HOME, WPAD_BUTTON_HOME);
  Frame();
  EXPECT_FALSE(HomeButton::IsMenuShown());
  EXPECT_TRUE(HomeButton::IsBanIconShown());
  HomeButton::CriticalWristStrapEndTime = 1;
  console::host::AdvanceClock(OSMillisecondsToTicks(1000));
  Reading(0, WPAD_BUTTON_HOME, WPAD_BUTTON_HOME);
  Frame();
  EXPECT_FALSE(HomeButton::IsMenuShown()) << "a press while the icon is up is ignored";
  EXPECT_TRUE(HomeButton::IsBanIconShown());
  console::host::AdvanceClock(OSMillisecondsToTicks(500));
  Reading(0, WPAD_BUTTON_HOME, 0);
  Frame();
  EXPECT_FALSE(HomeButton::IsBanIconShown());
  Reading(0, WPAD_BUTTON_HOME, WPAD_BUTTON_HOME);
  Frame();
  EXPECT_TRUE(HomeButton::IsMenuShown());
}

TEST_F(HomeMenuGlue, ForcedBlockFromTheDiscErrorScreenShowsOnlyTheIcon) {
  InitMenu();
  HomeButton::SetForceHBMBlock(true);
  EXPECT_TRUE(HomeButton::IsBlocked());
  Reading(0, WPAD_BUTTON_HOME, WPAD_BUTTON_HOME);
  Frame();
  EXPECT_FALSE(HomeButton::IsMenuShown());
  EXPECT_TRUE(HomeButton::IsBanIconShown());
}

TEST_F(HomeMenuGlue, AMissingMenuFileMakesTheMenuUnavailableForTheRun) {
  for (const char* missing : kFiles) {
    SCOPED_TRACE(missing);
    HomeButton::ResetForTest();
    disc.Remove(missing);
    console::host::SetDiscRoot(disc.Path());
    HomeButton::Init();
    EXPECT_TRUE(HomeButton::HasError());
    HomeButton::CriticalWristStrapEndTime = 1;
    Reading(0, WPAD_BUTTON_HOME, WPAD_BUTTON_HOME);
    Frame();
    EXPECT_FALSE(HomeButton::IsMenuShown());
    EXPECT_FALSE(HomeButton::IsBanIconShown());
    ASSERT_TRUE(quillmoor::writers::WriteDiscSystemFiles(disc.Path(), nullptr));
    console::host::SetDiscRoot(disc.Path());
  }
}

TEST_F(HomeMenuGlue, ReadsWholeFilesIntoAlignedBlocks) {
  disc.Write("homebutton/odd.bin", std::string(33, 'x'));
  console::host::SetDiscRoot(disc.Path());
  void* block = HomeButton::ReadDVDFile(HomeButton::kFolder, "odd.bin");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 32, 0u);
  EXPECT_EQ(std::memcmp(block, std::string(33, 'x').data(), 33), 0);
  EXPECT_EQ(HomeButton::ReadDVDFile(HomeButton::kFolder, "none.bin"), nullptr);
  EXPECT_TRUE(HomeButton::HasError());
  const std::string longName(200, 'n');
  EXPECT_EQ(HomeButton::ReadDVDFile(HomeButton::kFolder, longName.c_str()), nullptr);
}

class RecordingSounds : public TULM::Vyx::ISoundHandler {
 public:
  bool PlaySound(const char* name) const override {
    played.push_back(name);
    return true;
  }
  unsigned int PlaySoundStream(const char*, bool, float) const override { return 0; }
  mutable std::vector<std::string> played;
};

TEST(HomeButtonSounds, EventFivePlaysTheNamedSoundFile) {
  TULM::Vyx::VyxManagerOptions_s options{};
  TULM::Vyx::VyxManager vyx(nullptr, options);
  RecordingSounds sounds;
  vyx.RegisterSoundHandler(&sounds);
  EXPECT_EQ(HomeButton::SoundCallback(5, 4), 1);
  EXPECT_EQ(HomeButton::SoundCallback(5, 21), 1);
  EXPECT_EQ(HomeButton::SoundCallback(5, 0), 1);
  EXPECT_EQ(HomeButton::SoundCallback(1, 4), 0);
  EXPECT_EQ(HomeButton::SoundCallback(5, 22), 1);  // no such sound: nothing plays
  EXPECT_EQ(HomeButton::SoundCallback(5, -1), 1);
  EXPECT_EQ(sounds.played,
            (std::vector<std::string>{"HOMESE_FOCUS.emx", "HOMESE_END_CONNECT_WINDOW.emx", "HOMESE_HOME_BUTTON.emx"}));
}

}  // namespace
