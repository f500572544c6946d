// The HOME menu glue: files by language, opening on HOME alone, the not-now
// icon while the menu is blocked, the choices acted on, the reset button
// during the menu and the sound names.
#include "main/rvl/home_button.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/sound_provider.h"
#include "audio/ulbo_fixture.h"
#include "console/ax.h"
#include "console/gx.h"
#include "console/hbm.h"
#include "console/host.h"
#include "console/sc.h"
#include "effects/core/vfx_manager.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "disc_fixture.h"
#include "main/rvl/exit.h"
#include "platform/sarncore/remote_pad.h"
#include "platform/startup_hooks.h"
#include "sound/snd.h"
#include "sound/snd_internal.h"
#include "sound/sound_fixture.h"
#include "uiplayer/vyx_handlers.h"
#include "uiplayer/game/ui_service.h"
#include "writers/disc_system_files_writer.h"
#include "writers/sound_bank_writer.h"

namespace {

// Languages 0 to 6 each have their own archive, and the region written back equals the language.
// The other values tried, 7, 9, 255 and -1, fall back to the English archive and region 1.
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
    // Starts at a value that no row expects, so a call that leaves the region unwritten fails.
    std::int32_t region = -7;
    EXPECT_STREQ(HomeButton::LayoutArchive(c.language, &region), c.archive) << c.language;
    EXPECT_EQ(region, c.region) << c.language;
  }
}

// During the fade-in alpha equals the milliseconds passed, then it holds at 255, then it is 1500
// minus the milliseconds: 1400 ms gives 100. The rows sit on both sides of each edge, so the steps
// from 249 to 255 and from 255 to 250 are part of what is expected.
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
    // The rows past the end expect 0, not 77, so alpha must be written even when the call answers
    // false.
    std::uint8_t alpha = 77;
    EXPECT_EQ(HomeButton::BanIconAlpha(c.ms, &alpha), c.shown) << c.ms;
    EXPECT_EQ(alpha, c.alpha) << c.ms;
  }
}

// The missing-file test removes these one at a time. The layout archive listed is the English one,
// so that test relies on the virtual console's language selecting it.
const char* const kFiles[] = {"homebutton/homeBtn_ENG.arc", "homebutton/SpeakerSe.arc", "homebutton/home.csv",
                              "homebutton/config.txt", "homebutton/homeBtnIcon.tpl"};

// Drives the menu through shared static state: a test writes controller readings into SarnInput,
// runs Frame(), then asks HomeButton, RVL::Exit or the virtual console what came of it. That state
// outlives a test, so it is cleared both before and after.
class HomeMenuGlue : public ::testing::Test {
 protected:
  HomeMenuGlue() : disc("home_button") {}
  void SetUp() override {
    std::string error;
    // The files must be on the disc before the virtual console starts on that folder. A failed
    // ASSERT in SetUp keeps the test body from running.
    ASSERT_TRUE(quillmoor::writers::WriteDiscSystemFiles(disc.Path(), &error)) << error;
    main_test::StartVirtualConsole(disc.Path());
    RVL::Exit::ClearForTest();
    ClearReadings();
  }
  void TearDown() override {
    // HomeButton is put back while the virtual console is still running, the reverse of the order
    // in which they were started.
    HomeButton::ResetForTest();
    RVL::Exit::ClearForTest();
    ClearReadings();
    main_test::StopVirtualConsole();
  }
  void InitMenu() {
    HomeButton::Init();
    // A failed ASSERT returns only from this helper: the calling test runs on, with the
    // wrist-strap time unset.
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
    // One sample per read, so sample 0 is the whole reading. A test that needs older samples
    // raises the count afterwards and fills them in itself.
    SarnInput::kpad_reads[chan] = 1;
    KPADStatus& k = SarnInput::kpads[chan][0];
    // Wipes the pointer and classic buttons of an earlier call, but only in sample 0; the older
    // samples keep what they held.
    k = KPADStatus{};
    k.hold = hold;
    k.trig = trig;
    k.dpd_valid_fg = pointer ? 1 : 0;
    k.pos = pos;
  }
  // A classic controller's reading on a channel: its own newly pressed buttons.
  static void ClassicReading(int chan, u32 classicTrig, u32 remoteTrig = 0) {
    Reading(chan, remoteTrig, remoteTrig);
    // Must come after Reading(), which marks the channel as a plain remote.
    SarnInput::wpad_device[chan] = WPAD_DEV_CLASSIC;
    SarnInput::kpads[chan][0].cl.hold = classicTrig;
    SarnInput::kpads[chan][0].cl.trig = classicTrig;
  }
  // The fixture does not clear the reading after a frame, so a test writes a new one whenever the
  // same press must not be offered twice.
  static void Frame() {
    HomeButton::Update();
    HomeButton::Draw();
  }
  // The middle of the button's box, used as the pointer position that lands on it.
  static KPADVec2 Centre(s32 button) {
    const console::hbm::Box b = console::hbm::ButtonBox(button);
    return {(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2};
  }
  main_test::DiscFolder disc;
};

TEST_F(HomeMenuGlue, HomeAloneOpensTheMenuAndPausesTheGameUi) {
  InitMenu();
  // Both buttons are in the newly pressed set here. The next reading has the same buttons held but
  // only HOME new, which shows that a button held from before does not count against HOME. Channel
  // 1 is used, so opening is not tied to channel 0.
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

// Only the latest reading's new presses count: a HOME press in an older
// sample of the same read opens nothing.
TEST_F(HomeMenuGlue, NewPressesComeFromTheLatestReading) {
  InitMenu();
  Reading(0, WPAD_BUTTON_HOME, 0);
  // Samples run from newest to oldest: sample 0 has HOME held but not new, and the new press lies
  // only in sample 2.
  SarnInput::kpad_reads[0] = 3;
  SarnInput::kpads[0][2].trig = WPAD_BUTTON_HOME;  // the oldest of the three
  SarnInput::kpads[0][2].hold = WPAD_BUTTON_HOME;
  Frame();
  EXPECT_FALSE(HomeButton::IsMenuShown());
  Reading(0, WPAD_BUTTON_HOME, WPAD_BUTTON_HOME);
  SarnInput::kpad_reads[0] = 3;
  // Reading() resets only sample 0, so the old press is taken out by hand and the opening can come
  // only from the newest sample.
  SarnInput::kpads[0][2] = KPADStatus{};
  Frame();
  EXPECT_TRUE(HomeButton::IsMenuShown());
}

// The classic controller's HOME opens the menu too, and the menu then drives
// every channel that has a classic controller as one.
TEST_F(HomeMenuGlue, TheClassicControllersHomeOpensTheMenuAsAClassicController) {
  InitMenu();
  ClassicReading(1, WPAD_CL_BUTTON_HOME | WPAD_CL_BUTTON_A);
  Frame();
  EXPECT_FALSE(HomeButton::IsMenuShown()) << "classic HOME with another new button";
  Reading(2, 0, WPAD_CL_BUTTON_HOME);  // the classic bit on a remote alone is not HOME
  Frame();
  EXPECT_FALSE(HomeButton::IsMenuShown());
  ClassicReading(1, WPAD_CL_BUTTON_HOME);
  // Connected with nothing pressed: channel 3 must be driven as a classic controller although it
  // did not open the menu.
  ClassicReading(3, 0);
  Reading(2, 0, 0);
  Frame();
  ASSERT_TRUE(HomeButton::IsMenuShown());
  EXPECT_EQ(HomeButton::GetMenuDeviceType(1), WPAD_DEV_CLASSIC);
  EXPECT_EQ(HomeButton::GetMenuDeviceType(3), WPAD_DEV_CLASSIC);
  EXPECT_EQ(HomeButton::GetMenuDeviceType(2), 0u);
}

TEST_F(HomeMenuGlue, TheRemotesHomeDrivesEveryChannelAsARemote) {
  InitMenu();
  // A classic controller is connected on channel 1, yet the menu reports type 0 for it below,
  // because the controller whose HOME opened the menu decides how the channels are driven.
  ClassicReading(1, 0);
  Reading(0, WPAD_BUTTON_HOME, WPAD_BUTTON_HOME);
  Frame();
  ASSERT_TRUE(HomeButton::IsMenuShown());
  EXPECT_EQ(HomeButton::GetMenuDeviceType(0), 0u);
  EXPECT_EQ(HomeButton::GetMenuDeviceType(1), 0u);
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
  // Initialised once for the three rounds, so the menu must also open again after a choice has
  // closed it.
  InitMenu();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the previous round's request; GetShutdownType() then shows only what this choice asked
    // for.
    RVL::Exit::ClearForTest();
    Reading(0, WPAD_BUTTON_HOME, WPAD_BUTTON_HOME);
    Frame();
    ASSERT_TRUE(HomeButton::IsMenuShown());
    // The pointer rests on the button for one frame with nothing pressed, and A is pressed there
    // in the next.
    Reading(0, 0, 0, true, Centre(c.button));
    Frame();
    Reading(0, WPAD_BUTTON_A, WPAD_BUTTON_A, true, Centre(c.button));
    // Counted after the menu has opened, so the one extra restart belongs to the frame that closes
    // it. It is expected for a plain return too.
    const std::uint32_t restarts = TULM::Fulgor::Glue_GetRestartCount();
    Frame();
    EXPECT_FALSE(HomeButton::IsMenuShown());
    EXPECT_FALSE(HomeButton::isHBMActive());
    EXPECT_EQ(RVL::Exit::GetShutdownType(), c.request);
    EXPECT_EQ(TULM::Fulgor::Glue_GetRestartCount(), restarts + 1) << "the effects module restarts";
    // One frame with the buttons up, so the next round's HOME is a fresh press.
    Reading(0, 0, 0);
    Frame();
  }
}

// The menu serves the sound library on the main thread while the driver
// thread updates the same voices at 100 Hz: every frame the menu is up (the
// one that closes it included) serves inside the library's lock, and lets it go.
TEST_F(HomeMenuGlue, EachMenuFrameServesTheSoundLibraryInsideItsLock) {
  // The hooks below are lambdas that capture nothing, so the counters have to be static. Statics
  // keep their values when the test is repeated in one process, hence the reset to zero.
  static int taken = 0;
  static int released = 0;
  taken = released = 0;
  // Swaps in counting hooks for the length of the test. The destructor puts the library's own
  // functions back even when an ASSERT leaves the test early.
  struct CountedLock {
    CountedLock() {
      Snd::gMutexLockFn = [] {
        // Counts after taking the lock, and the other hook counts before letting it go, so both
        // counters change only while the lock is held.
        SNDI_mutexlock();
        ++taken;
      };
      Snd::gMutexUnlockFn = [] {
        ++released;
        SNDI_mutexunlock();
      };
    }
    ~CountedLock() {
      Snd::gMutexLockFn = SNDI_mutexlock;
      Snd::gMutexUnlockFn = SNDI_mutexunlock;
    }
  } counted;
  InitMenu();
  Reading(0, 0, 0);
  Frame();
  EXPECT_EQ(taken, 0) << "no menu, no serve";
  Reading(0, WPAD_BUTTON_HOME, WPAD_BUTTON_HOME);
  Frame();
  ASSERT_TRUE(HomeButton::IsMenuShown());
  Reading(0, 0, 0, true, Centre(HBM_SELECT_HOMEBTN));
  Frame();
  Reading(0, WPAD_BUTTON_A, WPAD_BUTTON_A, true, Centre(HBM_SELECT_HOMEBTN));
  Frame();
  ASSERT_FALSE(HomeButton::IsMenuShown());
  Reading(0, 0, 0);
  Frame();
  // The three are the frame that opens the menu, the one with the pointer on the button and the
  // one that closes it. The idle frames before and after add nothing.
  EXPECT_EQ(taken, 3);
  EXPECT_EQ(released, taken);
}

// The same on the host's own clock, with the library installed as the game
// installs it and short DSP sounds ending all the while: the menu's serve and
// the driver thread's both free the voices that ended, and under
// ThreadSanitizer they must never touch them unordered.
TEST_F(HomeMenuGlue, TheMenuServesTheSoundLibraryBesideItsFreeRunningDriverThread) {
  // The other tests move the clock by hand; here the driver thread has to run by itself beside the
  // menu's frames.
  console::host::SetClockMode(console::host::ClockMode::Real);
  ulbo_test::CountingAllocator heap;
  auto* provider = new TULM::Audio::SoundProviderSND9();
  ASSERT_TRUE(provider->Init(&heap, TULM::Audio::SystemOpts{}));
  quillmoor::writers::SoundTimbreDesc blip;
  blip.channels = {sound_test::Tone(440, 480, 0.5)};  // five audio frames
  quillmoor::writers::SoundBankDesc desc;
  desc.patches = {{{blip}}};
  const std::vector<std::uint8_t> bytes = quillmoor::writers::WriteSoundBank(desc);
  TULM::Audio::SoundBank bank;
  ASSERT_TRUE(provider->LoadBank(sound_test::ArenaCopy(bytes), static_cast<std::uint32_t>(bytes.size()), 0, 0, bank,
                                 TULM::Audio::BankLoadOpts{}));
  InitMenu();
  Reading(0, WPAD_BUTTON_HOME, WPAD_BUTTON_HOME);
  Frame();
  ASSERT_TRUE(HomeButton::IsMenuShown());
  // The menu is up while the console plays 240 audio frames, eight new
  // sounds starting every eighth frame: between the starts only the two
  // serves reach the voices.
  const std::uint64_t first = console::host::AudioFrameCount();
  std::uint16_t channel = 0;
  // Ends on audio frames played, not on loop turns, so the length does not depend on how fast this
  // thread runs.
  for (std::uint64_t started = first; console::host::AudioFrameCount() < first + 240;) {
    // Eight frames between starts is longer than a blip's five, so each batch has time to end
    // before the next one begins.
    if (const std::uint64_t now = console::host::AudioFrameCount(); now >= started + 8) {
      for (int k = 0; k < 8; ++k) {
        EXPECT_TRUE(provider->Play(channel, &bank, 0, 4096, 0.0f, 100, 0));
        // Goes round channels 0 to 43. With eight sounds a batch, a channel comes up again at
        // least five batches, or 40 audio frames, later, long after its five-frame blip is due to
        // end.
        channel = static_cast<std::uint16_t>((channel + 1) % 44);
      }
      // Counts from the present frame, not from the planned one, so a late turn is not followed by
      // a burst of catch-up batches.
      started = now;
    }
    Reading(0, 0, 0);
    Frame();
  }
  EXPECT_TRUE(HomeButton::IsMenuShown());
  // The bank goes before the provider that loaded it shuts down. The allocator was declared first
  // and outlives both.
  EXPECT_TRUE(provider->UnloadBank(bank));
  provider->Shutdown();
  delete provider;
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
  // The frame limit makes a menu that stays open fail the check below instead of hanging the test.
  for (int i = 0; i < HBM_BLACKOUT_FRAMES + 1 && HomeButton::IsMenuShown(); ++i) Frame();
  EXPECT_FALSE(HomeButton::IsMenuShown());
  EXPECT_EQ(RVL::Exit::GetShutdownType(), RVL::Exit::kRestart);
}

TEST_F(HomeMenuGlue, WhenBlockedTheNotNowIconShowsForOneAndAHalfSecondsAndHomeIsIgnored) {
  // Calls Init() directly, because InitMenu() would also end the wrist-strap notice that does the
  // blocking here.
  HomeButton::Init();
  ASSERT_FALSE(HomeButton::HasError());
  // The front end's wrist-strap notice has not ended: blocked.
  ASSERT_TRUE(HomeButton::IsBlocked());
  Reading(0, WPAD_BUTTON_HOME, WPAD_BUTTON_HOME);
  Frame();
  EXPECT_FALSE(HomeButton::IsMenuShown());
  EXPECT_TRUE(HomeButton::IsBanIconShown());
  // The block is lifted, so only the icon still on screen can hold back the next press.
  HomeButton::CriticalWristStrapEndTime = 1;
  console::host::AdvanceClock(OSMillisecondsToTicks(1000));
  Reading(0, WPAD_BUTTON_HOME, WPAD_BUTTON_HOME);
  Frame();
  EXPECT_FALSE(HomeButton::IsMenuShown()) << "a press while the icon is up is ignored";
  EXPECT_TRUE(HomeButton::IsBanIconShown());
  // 1000 + 500 ms reaches exactly 1500, the first moment at which the icon is gone.
  console::host::AdvanceClock(OSMillisecondsToTicks(500));
  // HOME is held but not new: this frame only takes the icon away, and it needs a fresh press to
  // open the menu.
  Reading(0, WPAD_BUTTON_HOME, 0);
  Frame();
  EXPECT_FALSE(HomeButton::IsBanIconShown());
  Reading(0, WPAD_BUTTON_HOME, WPAD_BUTTON_HOME);
  Frame();
  EXPECT_TRUE(HomeButton::IsMenuShown());
}

// The not-now icon is the disc's icon file drawn as one quad at the top left
// of the menu's projection (narrower on 4:3 than on 16:9), its alpha
// following the fade, blended over the frame.
TEST_F(HomeMenuGlue, TheNotNowIconIsDrawnFromItsFileWhereTheProjectionPutsIt) {
  struct Case {
    const char* what;
    u8 aspect;
    std::uint32_t centreX;  // of the quad, in pixels of a 640 x 480 frame
    std::uint32_t outsideX;
  };
  // Each shape's outside point is the other's centre, so an icon placed with the wrong projection
  // fails both colour checks.
  const Case cases[] = {{"4:3", SC_ASPECT_RATIO_4x3, 84, 148}, {"16:9", SC_ASPECT_RATIO_16x9, 148, 84}};
  constexpr std::uint32_t kCentreY = 71, kCornerY = 45;
  const GXColor grey{40, 40, 40, 255};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous round ends at 1400 ms with the icon still up, and a press is ignored while it
    // shows; without the reset this round's press would start no new icon.
    HomeButton::ResetForTest();
    console::host::ConsoleSettings settings;
    settings.aspectRatio = c.aspect;
    console::host::SetSettings(&settings);
    InitMenu();
    HomeButton::SetForceHBMBlock(true);
    Reading(0, WPAD_BUTTON_HOME, WPAD_BUTTON_HOME);
    Frame();
    // The block is needed only for the press. Lifting it does not take down an icon already
    // showing.
    HomeButton::SetForceHBMBlock(false);
    ASSERT_TRUE(HomeButton::IsBanIconShown());

    GXSetViewport(0, 0, 640, 480, 0, 1);
    GXSetScissor(0, 0, 640, 480);
    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    // The copy to the display is made for its side effect: with TRUE it clears the frame buffer to
    // the grey and the farthest depth, and that is the background the icon is blended over.
    auto clear = [&] {
      GXSetCopyClear(grey, 0xFFFFFF);
      GXSetDispCopySrc(0, 0, 640, 480);
      GXCopyDisp(nullptr, TRUE);
      GXFlush();
    };
    // 500 ms lies in the full part of the fade, so alpha is 255 and the picture's own red 230 and
    // green 30 come through unmixed.
    console::host::AdvanceClock(OSMillisecondsToTicks(500));  // fully faded in
    clear();
    Reading(0, 0, 0);
    Frame();
    GXFlush();
    const GXColor centre = console::host::GXPeekEfbColor(c.centreX, kCentreY);
    EXPECT_EQ(centre.r, 230);
    EXPECT_EQ(centre.g, 30);
    // 26 pixels left of the centre and 26 above it, for example (58, 45) for 4:3. Grey here shows
    // that the picture's transparent parts let the frame through.
    const GXColor corner = console::host::GXPeekEfbColor(c.centreX - 26, kCornerY);  // clear in the picture
    EXPECT_EQ(corner.r, grey.r);
    EXPECT_EQ(console::host::GXPeekEfbColor(c.outsideX, kCentreY).r, grey.r);
    EXPECT_FALSE(console::host::GXPeekPixelState().zEnable);

    console::host::AdvanceClock(OSMillisecondsToTicks(900));  // 1400 ms: alpha 100 of the fade-out
    clear();
    Frame();
    GXFlush();
    const GXColor faded = console::host::GXPeekEfbColor(c.centreX, kCentreY);
    // Works out to 29200 / 255, about 114, with 2 either way left for rounding in the blend.
    EXPECT_NEAR(faded.r, (230 * 100 + 40 * 155) / 255, 2);
  }
  console::host::SetSettings(nullptr);
}

TEST_F(HomeMenuGlue, ADamagedIconFileLeavesTheMenuWithoutItsIcon) {
  // The file is present and readable but its contents are no picture, so Init() must still
  // succeed, unlike with a missing file.
  disc.Write("homebutton/homeBtnIcon.tpl", std::string(64, 'x'));
  // The folder changed after the console had started on it, so the root is set again; the other
  // tests that change the disc do the same.
  console::host::SetDiscRoot(disc.Path());
  InitMenu();
  HomeButton::SetForceHBMBlock(true);
  Reading(0, WPAD_BUTTON_HOME, WPAD_BUTTON_HOME);
  // Taken before the press, so the count covers both the frame that starts the icon and the one at
  // 500 ms, when it would be fully visible.
  const std::uint64_t commands = console::host::GXCommandCount();
  Frame();
  console::host::AdvanceClock(OSMillisecondsToTicks(500));
  Reading(0, 0, 0);
  Frame();
  EXPECT_TRUE(HomeButton::IsBanIconShown());
  EXPECT_EQ(console::host::GXCommandCount(), commands) << "nothing is drawn without the icon";
  HomeButton::SetForceHBMBlock(false);
  Reading(0, WPAD_BUTTON_HOME, 0);
  // 500 + 1500 ms is past the icon's end, so this frame retires it even though it was not drawn,
  // and the next press is heard.
  console::host::AdvanceClock(OSMillisecondsToTicks(1500));
  Frame();
  Reading(0, WPAD_BUTTON_HOME, WPAD_BUTTON_HOME);
  Frame();
  EXPECT_TRUE(HomeButton::IsMenuShown());
}

TEST_F(HomeMenuGlue, ForcedBlockFromTheDiscErrorScreenShowsOnlyTheIcon) {
  InitMenu();
  // InitMenu() has ended the wrist-strap notice, so this switch alone does the blocking.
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
    // With the notice over, only the failed load can keep the menu shut. A failed load shows no
    // icon either, unlike a block.
    HomeButton::CriticalWristStrapEndTime = 1;
    Reading(0, WPAD_BUTTON_HOME, WPAD_BUTTON_HOME);
    Frame();
    EXPECT_FALSE(HomeButton::IsMenuShown());
    EXPECT_FALSE(HomeButton::IsBanIconShown());
    // Puts the removed file back, so each round lacks exactly one.
    ASSERT_TRUE(quillmoor::writers::WriteDiscSystemFiles(disc.Path(), nullptr));
    console::host::SetDiscRoot(disc.Path());
  }
}

TEST_F(HomeMenuGlue, ReadsWholeFilesIntoAlignedBlocks) {
  // 33 bytes is one more than a 32-byte unit, so the block must be rounded up to 64. The caller
  // owns it and frees it with that rounded size.
  disc.Write("homebutton/odd.bin", std::string(33, 'x'));
  console::host::SetDiscRoot(disc.Path());
  void* block = HomeButton::ReadDVDFile(HomeButton::kFolder, "odd.bin");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 32, 0u);
  EXPECT_EQ(std::memcmp(block, std::string(33, 'x').data(), 33), 0);
  TULM::Allocator::GlobalHeapAllocator::GetSingleton_Safe()->Free(block, 64);  // 33 bytes rounded to 32
  EXPECT_EQ(HomeButton::ReadDVDFile(HomeButton::kFolder, "none.bin"), nullptr);
  EXPECT_TRUE(HomeButton::HasError());
  // A name too long to open gives null as well. The error flag is already set by the missing file
  // above, so it would show nothing here.
  const std::string longName(200, 'n');
  EXPECT_EQ(HomeButton::ReadDVDFile(HomeButton::kFolder, longName.c_str()), nullptr);
}

// Keeps the names it is asked to play, in order. The list is mutable because the interface's
// PlaySound is const.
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
  // SoundCallback is handed neither manager nor handler, so both must be in place before the first
  // call.
  vyx.RegisterSoundHandler(&sounds);
  // The answer tells whether the event was 5, not whether a sound played: 22 and -1 lie just
  // outside the valid 0 to 21 and still give 1, while event 1 gives 0.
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
