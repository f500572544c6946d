// The player's control data as the writers make it: the "player"
// configuration binds with every event of the player's table (and the free
// aim toggle) under its hash, the city player's buttons (the fist fight's
// among them) trigger their events in the controller manager and no other
// event fires; each of the 40 profiles binds under its hash.
#include "writers/player_controls_writer.h"

#include "writers/aim_controls_writer.h"
#include "writers/drive_controls_writer.h"
#include "writers/grapple_controls_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "framework/core/statemachine/state_machine_test_support.h"
#include "framework/toolkits/controller_manager.h"
#include "framework/toolkits/shock_resource.h"

namespace {

namespace W = quillmoor::writers;
using TULM::Modules::ControllerEventConfig;
using TULM::Modules::ControllerManager;

struct Aligned {
  explicit Aligned(const std::vector<std::uint8_t>& data) : blocks((data.size() + 15) / 16 + 1), size(data.size()) {
    std::memcpy(blocks.data(), data.data(), data.size());
  }
  struct alignas(16) Block {
    unsigned char b[16];
  };
  std::vector<Block> blocks;
  std::size_t size;
};

TEST(PlayerControlsWriter, TheConfigurationHoldsEveryPlayerEvent) {
  Aligned image(W::WriteControllerEventConfig(W::PlayerControllerEvents()));
  const char* error = nullptr;
  const ControllerEventConfig* config = ControllerEventConfig::Bind(image.blocks.data(), image.size, &error);
  ASSERT_NE(config, nullptr) << error;
  EXPECT_STREQ(config->m_ConfigName, "player");
  // The 93 events, the free-aim toggle and the targeting machine's two
  // flicks and switch confirmation.
  EXPECT_EQ(config->GetNumEvents(), static_cast<std::uint32_t>(TULM::Modules::kNumPlayerEvents) + 4);
  for (int i = 0; i < TULM::Modules::kNumPlayerEvents; ++i)
    EXPECT_GE(config->FindFirstEvent(TULM::Modules::kPlayerEventHashes[i]), 0) << "event " << i;
  for (std::uint32_t hash : {TULM::Modules::kFreeAimToggleEventHash, 0xCFD0F663u, 0x6CE72C60u, 0xB301FB70u})
    EXPECT_GE(config->FindFirstEvent(hash), 0) << std::hex << hash;
  const int unnamed = config->FindFirstEvent(TULM::Modules::kPlayerEventHashes[3]);
  ASSERT_GE(unnamed, 0);
  EXPECT_STREQ(config->GetEvent(static_cast<std::uint32_t>(unnamed)).eventName, "player_event_3");
}

class PlayerButtons : public ::testing::Test {
 protected:
  void SetUp() override {
    msgtest::OpenRegistry();
    PXD::MainLoop::Logic::Close();
    PXD::MainLoop::Logic::Open();
    manager = std::make_unique<ControllerManager>(&alloc, ControllerManager::ControllerTuneVars{}, 128);
    image = std::make_unique<Aligned>(W::WriteControllerEventConfig(Contents()));
    config = ControllerEventConfig::Bind(image->blocks.data(), image->size, nullptr);
    ASSERT_NE(config, nullptr);
    ASSERT_TRUE(manager->AddConfigResource(config));
    ASSERT_TRUE(manager->PushConfiguration(0, Contents().name.c_str(), false));
  }
  void TearDown() override {
    manager.reset();
    PXD::MainLoop::Logic::Close();
  }
  void Frame(std::uint16_t buttons, float lx = 0.0f, float ly = 0.0f) {
    TULM::Framework::Controller_Info record{};
    record.controllerEnabled = true;
    record.digitalButtons = buttons;
    record.leftStick = {lx, ly};
    manager->UpdatePort(0, &record, 33);
  }
  // The events happening this frame, by table row (94: the free-aim toggle;
  // 95 to 97: the flicks left and right and the switch confirmation).
  std::vector<int> Happening() const {
    std::vector<int> rows;
    for (int i = 0; i < TULM::Modules::kNumPlayerEvents; ++i)
      if (manager->IsEventHappening(0, TULM::Modules::kPlayerEventHashes[i])) rows.push_back(i);
    if (manager->IsEventHappening(0, TULM::Modules::kFreeAimToggleEventHash)) rows.push_back(94);
    const std::uint32_t targeting[3] = {0xCFD0F663, 0x6CE72C60, 0xB301FB70};
    for (int i = 0; i < 3; ++i)
      if (manager->IsEventHappening(0, targeting[i])) rows.push_back(95 + i);
    return rows;
  }

  virtual W::CecContents Contents() const { return W::PlayerControllerEvents(); }

  sm_test::CountingAllocator alloc;
  std::unique_ptr<Aligned> image;
  ControllerEventConfig* config = nullptr;
  std::unique_ptr<ControllerManager> manager;
};

TEST_F(PlayerButtons, EachButtonTriggersItsEventsAndNothingElse) {
  const struct {
    std::uint16_t buttons;
    float ly;
    std::vector<int> rows;
  } cases[] = {
      {0, 0.0f, {}},
      {W::kPadC, 0.0f, {}},
      {W::kPadOne, 0.0f, {94}},
      {W::kPadZ, 0.0f, {74, 75}},  // the lock, which is also a switch request
      {W::kPadB, 0.0f, {2, 69}},
      {W::kPadTwo, 0.0f, {66}},
      {W::kPadMinus, 0.0f, {76}},  // the camera reset
      {W::kPadLeft, 0.0f, {73}},   // the d-pad turns the camera and picks items
      {W::kPadRight, 0.0f, {72}},
      {0, 1.0f, {1}},
      {W::kPadUp, 0.0f, {70}},
      {W::kPadRight, 0.0f, {72}},
      // With the lock held: fire, browse, flick and confirm a switch, the
      // lock staying held.
      {W::kPadZ | W::kPadB, 0.0f, {69, 74, 75}},
      {W::kPadZ | W::kPadRight, 0.0f, {72, 74, 75}},
      // The d-pad's left with the lock is the conversation's accept (and
      // the shop's leave) as well; a talk holds item browsing off.
      {W::kPadZ | W::kPadLeft, 0.0f, {59, 73, 74, 75}},
      {W::kPadZ | W::kPadUp, 0.0f, {74, 75, 95}},
      {W::kPadZ | W::kPadDown, 0.0f, {74, 75, 96}},
      {W::kPadZ | W::kPadA, 0.0f, {6, 9, 74, 75, 97}},
      // The fist fight: A strikes and carries the combo on, plus and A with
      // plus are the other quick attacks, with or without the lock.
      {W::kPadA, 0.0f, {6, 9}},
      {W::kPadPlus, 0.0f, {7}},
      {W::kPadA | W::kPadPlus, 0.0f, {8}},
      // Plus with the lock is the conversation's decline (and the shop's
      // buy) as well: only face to face and the shop ask for event 60.
      {W::kPadZ | W::kPadPlus, 0.0f, {7, 60, 74, 75}},
      {W::kPadZ | W::kPadA | W::kPadPlus, 0.0f, {8, 74, 75}},
      // The charge and the guard need the lock, which stays held; without
      // it minus is the camera reset and C the crouch.
      {W::kPadZ | W::kPadMinus, 0.0f, {10, 11, 74, 75}},
      {W::kPadZ | W::kPadC, 0.0f, {18, 19, 74, 75}},
      {W::kPadZ | W::kPadC | W::kPadLeft, 0.0f, {18, 19, 20, 74, 75}},
      {W::kPadZ | W::kPadC | W::kPadRight, 0.0f, {18, 19, 21, 74, 75}},
      {W::kPadZ | W::kPadC | W::kPadDown, 0.0f, {18, 19, 22, 74, 75}},
      {W::kPadMinus | W::kPadC, 0.0f, {}},
      {W::kPadC | W::kPadLeft, 0.0f, {}},
  };
  for (const auto& c : cases) {
    // Long enough at rest that a charge let go in the case before has
    // finished (its finish lasts 100 ms).
    for (int i = 0; i < 4; ++i) Frame(0);
    Frame(c.buttons, 0.0f, c.ly);
    EXPECT_EQ(Happening(), c.rows) << "buttons 0x" << std::hex << c.buttons;
  }
}

// The grab is A and B held together; its moves are a third button with
// both held, and none of them fires a shot, a sprint or a flick. Face to
// face is 2 with the lock held, and the conversation's and the shop's
// answers are chords that keep the lock but neither fire, activate,
// free-aim nor reset the camera (the accept's d-pad left also asks for the
// previous item, which a talk holds off), and none of them is the UI's
// pause (1).
TEST_F(PlayerButtons, TheGrabAndTheConversationHaveChordsOfTheirOwn) {
  const auto m = [](std::initializer_list<std::uint16_t> buttons) {
    std::uint16_t mask = 0;
    for (std::uint16_t b : buttons) mask = static_cast<std::uint16_t>(mask | b);
    return mask;
  };
  const struct {
    std::uint16_t buttons;
    std::vector<int> rows;
  } cases[] = {
      {m({W::kPadA, W::kPadB}), {24, 25}},
      {m({W::kPadA, W::kPadB, W::kPadUp}), {24, 25, 27}},
      {m({W::kPadA, W::kPadB, W::kPadDown}), {24, 25, 28}},
      // The charged blow's landing needs minus let go first (below).
      {m({W::kPadA, W::kPadB, W::kPadMinus}), {24, 25, 31, 32}},
      {m({W::kPadA, W::kPadB, W::kPadC}), {24, 25, 35}},
      {m({W::kPadA, W::kPadB, W::kPadLeft}), {24, 25, 41}},
      {m({W::kPadA, W::kPadB, W::kPadRight}), {24, 25, 42}},
      {m({W::kPadA, W::kPadB, W::kPadPlus}), {24, 25, 43, 44, 92}},
      {m({W::kPadA, W::kPadB, W::kPadTwo}), {24, 25, 50, 53}},
      {m({W::kPadA, W::kPadB, W::kPadTwo, W::kPadOne}), {24, 25, 50, 53, 57}},
      // With the lock held the lock stays on and the wire is asked for.
      {m({W::kPadA, W::kPadB, W::kPadZ}), {24, 25, 46, 74, 75, 97}},
      {m({W::kPadZ, W::kPadTwo}), {58, 74, 75}},
      {m({W::kPadZ, W::kPadLeft}), {59, 73, 74, 75}},
      {m({W::kPadZ, W::kPadPlus}), {7, 60, 74, 75}},
      {m({W::kPadPlus, W::kPadRight}), {61}},
      {m({W::kPadPlus, W::kPadLeft}), {62}},
  };
  for (const auto& c : cases) {
    Frame(0);
    Frame(0);
    Frame(c.buttons);
    EXPECT_EQ(Happening(), c.rows) << "buttons 0x" << std::hex << c.buttons;
  }
}

// The charged blow in a grab lands when minus is let go while the hold stays;
// letting the hold go with it lands nothing.
TEST_F(PlayerButtons, TheGrabsChargedBlowLandsOnMinusLetGoWithTheHoldKept) {
  const std::uint32_t finish = TULM::Modules::kPlayerEventHashes[33];
  const std::uint16_t hold = W::kPadA | W::kPadB;
  for (const bool keepHold : {true, false}) {
    Frame(0);
    Frame(hold);
    for (int i = 0; i < 5; ++i) Frame(static_cast<std::uint16_t>(hold | W::kPadMinus));
    Frame(keepHold ? hold : 0);
    EXPECT_EQ(manager->IsEventHappening(0, finish) &&
                  !manager->IsEventHappening(0, TULM::Modules::kPlayerEventHashes[31]),
              keepHold)
        << (keepHold ? "hold kept" : "hold let go");
  }
}

// A shot fired while the lock is held neither ends the lock's press nor
// gives a new one when the trigger is let go (a new press of the lock is a
// switch request).
TEST_F(PlayerButtons, FiringWhileLockedKeepsTheLockPressedOnce) {
  const std::uint32_t lock = TULM::Modules::kPlayerEventHashes[74];
  const std::uint32_t use = TULM::Modules::kPlayerEventHashes[69];
  Frame(0);
  Frame(W::kPadZ);
  EXPECT_TRUE(manager->IsEventJustTriggered(0, lock));
  Frame(W::kPadZ | W::kPadB);
  EXPECT_TRUE(manager->IsEventJustTriggered(0, use));
  EXPECT_FALSE(manager->IsEventJustTriggered(0, lock));
  EXPECT_TRUE(manager->IsEventHappening(0, lock));
  Frame(W::kPadZ);
  EXPECT_FALSE(manager->IsEventJustTriggered(0, lock)) << "letting the trigger go is no new press";
  Frame(0);
  Frame(W::kPadZ);
  EXPECT_TRUE(manager->IsEventJustTriggered(0, lock));
}

// The charged blow lands when minus is let go with the lock still held; a
// finish needs the charge before it, and the lock lasts through both.
TEST_F(PlayerButtons, TheChargeFinishesWhenMinusIsLetGoUnderTheLock) {
  const std::uint32_t finish = TULM::Modules::kPlayerEventHashes[13];
  const std::uint32_t lock = TULM::Modules::kPlayerEventHashes[74];
  Frame(0);
  Frame(W::kPadZ);
  EXPECT_FALSE(manager->IsEventHappening(0, finish)) << "no charge before it";
  for (int i = 0; i < 10; ++i) Frame(W::kPadZ | W::kPadMinus);
  EXPECT_FALSE(manager->IsEventHappening(0, finish)) << "still charging";
  EXPECT_FALSE(manager->IsEventJustTriggered(0, lock));
  Frame(W::kPadZ);
  EXPECT_TRUE(manager->IsEventHappening(0, finish));
  EXPECT_TRUE(manager->IsEventHappening(0, lock));
  EXPECT_FALSE(manager->IsEventJustTriggered(0, lock)) << "the charge kept the lock held";
  Frame(0);
  Frame(W::kPadMinus);
  Frame(0);
  EXPECT_FALSE(manager->IsEventHappening(0, finish)) << "minus alone is the camera reset, no charge";
}

// Crouching shares C with the weapon wheel, which opens on a hold of
// 185 ms: the crouch is a tap, given on its release.
TEST_F(PlayerButtons, ATapOfCIsTheCrouchAHoldIsNot) {
  const struct {
    int frames;  // of 33 ms with C held
    bool crouch;
  } cases[] = {{1, true}, {5, true}, {6, false}, {20, false}};
  for (const auto& c : cases) {
    Frame(0);
    Frame(0);
    for (int i = 0; i < c.frames; ++i) {
      Frame(W::kPadC);
      EXPECT_EQ(Happening(), std::vector<int>{}) << c.frames << " frames, held";
    }
    Frame(0);
    EXPECT_EQ(Happening(), c.crouch ? std::vector<int>{4} : std::vector<int>{}) << c.frames << " frames";
    EXPECT_EQ(c.crouch, manager->IsEventJustTriggered(0, TULM::Modules::kPlayerEventHashes[4])) << c.frames;
    Frame(0);
    EXPECT_FALSE(manager->IsEventJustTriggered(0, TULM::Modules::kPlayerEventHashes[4])) << c.frames;
  }
}

TEST(PlayerControlsWriter, EveryProfileBindsUnderItsHash) {
  const std::vector<W::ShockProfileContents> profiles = W::PlayerVibrationProfiles();
  ASSERT_EQ(profiles.size(), static_cast<std::size_t>(TULM::Modules::kNumPlayerVibrationProfiles));
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    Aligned image(W::WriteShockProfile(profiles[i]));
    const char* error = nullptr;
    const auto* profile = TULM::Modules::ShockResource::Bind(image.blocks.data(), image.size, &error);
    ASSERT_NE(profile, nullptr) << error;
    EXPECT_EQ(profile->GetNameHash(), TULM::Modules::kPlayerVibrationHashes[i]);
    EXPECT_EQ(profile->GetCommandCount(), 2);
  }
}

// The grapple map's configuration: a grab is A held, the garrotte's wire Z
// held and the strangle B pressed with the hold, all at once. The lock
// (targetLock, which the garrotte's and strangle's gestures ask about every
// frame) must last through them, or the wire's gesture is dropped the frame
// it is recognised.
class GrappleButtons : public PlayerButtons {
 protected:
  W::CecContents Contents() const override { return W::GrappleControllerEvents(); }
};

TEST_F(GrappleButtons, TheGrabsMovesAskForTheirEventsWhileTheHoldAndTheLockStayOn) {
  const struct {
    std::uint16_t buttons;
    std::vector<int> rows;
  } cases[] = {
      {W::kPadZ, {46, 74, 75}},
      {W::kPadA, {24, 25}},
      {static_cast<std::uint16_t>(W::kPadA | W::kPadZ), {24, 25, 46, 74, 75, 97}},
      {static_cast<std::uint16_t>(W::kPadA | W::kPadB | W::kPadZ), {24, 25, 43, 44, 46, 74, 75, 97}},
      // Plus snaps the neck of the one held in the wire: the wire and the
      // lock stay on meanwhile, and letting plus go is no new switch request.
      {static_cast<std::uint16_t>(W::kPadA | W::kPadZ | W::kPadPlus), {24, 25, 46, 74, 75, 92}},
      // At a tagged surface, 2 with the hold asks for the slam and the lean
      // over a ledge, and 1 then for the push over it.
      {static_cast<std::uint16_t>(W::kPadA | W::kPadTwo), {24, 25, 50, 53}},
      {static_cast<std::uint16_t>(W::kPadA | W::kPadTwo | W::kPadOne), {24, 25, 50, 53, 57}},
      {W::kPadTwo, {66}},
  };
  for (const auto& c : cases) {
    Frame(0);
    Frame(0);
    Frame(c.buttons);
    EXPECT_EQ(Happening(), c.rows) << "buttons 0x" << std::hex << c.buttons;
  }
}

class ExecutionButtons : public PlayerButtons {
 protected:
  W::CecContents Contents() const override { return W::ExecutionControllerEvents(); }
};

TEST_F(ExecutionButtons, TheGrabMovesToBAndLeavesAToTheExecutionButton) {
  const struct {
    std::uint16_t buttons;
    std::vector<int> rows;
  } cases[] = {
      // A asks for nothing of the player's: the gesture side reads it as the
      // execution button.
      {W::kPadA, {}},
      // B grabs and holds (besides the sprint and the item use it has on
      // the characters' map).
      {W::kPadB, {2, 24, 25, 69}},
  };
  for (const auto& c : cases) {
    Frame(0);
    Frame(0);
    Frame(c.buttons);
    EXPECT_EQ(Happening(), c.rows) << "buttons 0x" << std::hex << c.buttons;
  }
}

// The aiming map's configuration: A alone takes up the disposable object the
// prompt offers (event 58, which the sample disc leaves without a button);
// A with the lock held stays the switch confirmation; 2 puts away what is in
// hand (event 71, beside activate); free aim toggles on plus, and 1 (the
// system's pause button) asks for nothing of the player's.
class AimButtons : public PlayerButtons {
 protected:
  W::CecContents Contents() const override { return W::AimPlayerControllerEvents(); }
};

TEST_F(AimButtons, ATakesUpTheOfferedObjectAndConfirmsASwitchWithTheLock) {
  const struct {
    std::uint16_t buttons;
    std::vector<int> rows;
  } cases[] = {
      {W::kPadA, {58}},
      {static_cast<std::uint16_t>(W::kPadA | W::kPadZ), {74, 75, 97}},
      // A with B is the characters' map's grab, not the take-up.
      {static_cast<std::uint16_t>(W::kPadA | W::kPadB), {24, 25}},
      {W::kPadB, {2, 69}},
      {W::kPadZ, {74, 75}},
      {W::kPadTwo, {66, 71}},
      {W::kPadPlus, {94}},
      {W::kPadOne, {}},
  };
  for (const auto& c : cases) {
    Frame(0);
    Frame(0);
    Frame(c.buttons);
    EXPECT_EQ(Happening(), c.rows) << "buttons 0x" << std::hex << c.buttons;
  }
}

// The city car's configuration: the car driver's ten events (asked for by
// hash) are all there; the pedals, hand brake and horn are held whatever
// else is held, so that sounding the horn or pulling the hand brake while
// on the accelerator neither drops the accelerator nor waits for A to be
// pressed again.
class CityDriveButtons : public PlayerButtons {
 protected:
  W::CecContents Contents() const override { return W::CityDriveControllerEvents(); }
  static constexpr std::uint32_t kAccelerate = 0x72D75DDD, kBrake = 0xE8B44E0B, kHandBrake = 0x24A64FDC,
                                 kHorn = 0x248AC107;
};

TEST_F(CityDriveButtons, TheDriversTenEventsAreNamedAndHeldTogether) {
  for (std::uint32_t hash : {0x72D75DDDu, 0xE8B44E0Bu, 0xA0DD1995u, 0x926A34E7u, 0x24A64FDCu, 0x54C9A756u,
                             0xD378BA0Fu, 0x094BF238u, 0x8E0025CBu, 0x248AC107u})
    EXPECT_GE(config->FindFirstEvent(hash), 0) << std::hex << hash;
  Frame(0);
  Frame(W::kPadA);
  EXPECT_TRUE(manager->IsEventHappening(0, kAccelerate));
  Frame(W::kPadA | W::kPadPlus);
  EXPECT_TRUE(manager->IsEventJustTriggered(0, kHorn));
  EXPECT_TRUE(manager->IsEventHappening(0, kAccelerate)) << "the horn keeps the accelerator down";
  Frame(W::kPadA | W::kPadB);
  EXPECT_TRUE(manager->IsEventHappening(0, kHandBrake));
  EXPECT_FALSE(manager->IsEventHappening(0, kHorn));
  EXPECT_TRUE(manager->IsEventHappening(0, kAccelerate)) << "and so does the hand brake";
  Frame(W::kPadA);
  EXPECT_TRUE(manager->IsEventHappening(0, kAccelerate));
  EXPECT_FALSE(manager->IsEventHappening(0, kHandBrake));
  Frame(W::kPadDown);
  EXPECT_TRUE(manager->IsEventHappening(0, kBrake));
  EXPECT_FALSE(manager->IsEventHappening(0, kAccelerate));
}

}  // namespace

// The city car's configuration beside the street player's own: the
// controller manager keeps one configuration a name, and the car's goes by
// "drive", so both register and the car's is pushed over the player's for
// the drive: A accelerates and 2 gets him out, and once it is forgotten the
// player's own events are back.
TEST_F(PlayerButtons, TheCarsDriveConfigurationIsPushedOverThePlayersOwn) {
  constexpr std::uint32_t kAccelerate = 0x72D75DDD;
  Aligned city(W::WriteControllerEventConfig(W::CityDriveControllerEvents()));
  ControllerEventConfig* drive = ControllerEventConfig::Bind(city.blocks.data(), city.size, nullptr);
  ASSERT_NE(drive, nullptr);
  ASSERT_TRUE(manager->AddConfigResource(drive)) << "the car's name is its own";
  ASSERT_TRUE(manager->PushConfiguration(0, "drive", false));
  Frame(0);
  Frame(W::kPadA);
  EXPECT_TRUE(manager->IsEventHappening(0, kAccelerate));
  Frame(0);
  Frame(W::kPadTwo);
  EXPECT_TRUE(manager->IsEventHappening(0, TULM::Modules::kPlayerEventHashes[67])) << "deactivate";
  // Forgotten when its resource goes, so the player's own events are back.
  manager->ForgetConfiguration(drive);
  Frame(0);
  Frame(W::kPadA);
  EXPECT_FALSE(manager->IsEventHappening(0, kAccelerate));
  EXPECT_TRUE(manager->RemoveConfigResource(drive));
}
