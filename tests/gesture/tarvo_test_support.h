#pragma once
// The game-side gesture units over the library: a test player and target
// behind the player manager and the sentient lookup, the tutorial screen in
// its slot, and the clock of channel 0 set by feeding samples.
#include <memory>
#include <vector>

#include "framework/core/entity.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/message_test_support.h"
#include "gesture_test_support.h"
#include "gesture/tarvo_callbacks.h"
#include "gesture/tarvo_executions.h"
#include "gesture/tarvo_setup.h"
#include "modules/item/item.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/sentient/character_test_support.h"
#include "modules/player/player_state_machines.h"
#include "system/ui/ui_screen_manager.h"
#include "system/ui/ui_tutorial_pip.h"

namespace tarvo_test {

using namespace KZ::Tarvo;
using TULM::Modules::Player;
using TULM::Modules::Sentient;

// Answers exactly what the gesture code asks of a player: a gun, the range
// test, the strangler, the events (event i has hash 0xE000 + i) and the
// combat type.
class TestPlayer : public Player {
 public:
  using Player::Player;
  TULM::Modules::Gun* GetActiveGun() const override {
    return hasGun ? reinterpret_cast<TULM::Modules::Gun*>(const_cast<TestPlayer*>(this)) : nullptr;
  }
  bool CheckEntityRange(const TULM::Framework::Entity*, float) const override { return inRange; }
  bool IsStranglerEquipped() const override { return strangler; }
  std::uint32_t GetEventHash(int index) const override { return 0xE000u + static_cast<std::uint32_t>(index); }
  bool IsEventHappening(std::uint32_t hash) const override {
    for (int e : events)
      if (GetEventHash(e) == hash) return true;
    return false;
  }
  std::uint8_t GetActiveCombatAnimType() const override { return combat; }

  bool hasGun = false;
  bool inRange = false;
  bool strangler = false;
  std::vector<int> events;
  std::uint8_t combat = 0;
};

// The player manager's entry that answers the player interface.
class PlayerObject : public TULM::Framework::BasePlayer {
 public:
  explicit PlayerObject(Player* p) : BasePlayer(nullptr, 0), player(p) {}
  bool QueryInterface(std::uint32_t id, void*& out) override {
    if (id == Player::kInterfaceId) {
      out = player;
      return true;
    }
    return BasePlayer::QueryInterface(id, out);
  }
  Player* player;
};

// The player, its target, a character to grab and an item to hold, made
// from packets once the engine and the message registry are up.
struct Cast {
  void Make(chartest::EngineUp& engine) {
    player = engine.Make<TestPlayer>("Player");
    target = engine.Make<TULM::Modules::CombatNPC>("CombatNPC");
    victim = engine.Make<TULM::Modules::CombatNPC>("CombatNPC");
    item = engine.Make<TULM::Modules::Item>("Item");
  }
  void Destroy() {
    item.reset();
    victim.reset();
    target.reset();
    player.reset();
  }
  std::unique_ptr<TestPlayer> player;
  std::unique_ptr<TULM::Modules::CombatNPC> target;
  std::unique_ptr<TULM::Modules::CombatNPC> victim;
  std::unique_ptr<TULM::Modules::Item> item;
};

class TarvoTest : public gesture_test::GestureLibraryTest {
 protected:
  void SetUp() override {
    GestureLibraryTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(engine.Start());
    msgtest::OpenRegistry();
    cast.Make(engine);
    player = cast.player.get();
    target = cast.target.get();
    victim = cast.victim.get();
    item = cast.item.get();
    playerObject.player = player;
    ASSERT_EQ(0, LocalInit());
    players = std::make_unique<TULM::Framework::PlayerManager>(2);
    TULM::UI::UIScreenManager::StartService();
    checkHeadButtSelfSuppression = false;
    platform.reports.clear();
  }

  void TearDown() override {
    if (players != nullptr) players->UnRegisterPlayer(&playerObject);
    players.reset();
    cast.Destroy();
    engine.Stop();
    TULM::Modules::UITutorialPiP::s_active = false;
    TULM::Modules::UITutorialPiP::s_execution = false;
    TULM::UI::UITutorialPiPScreen::s_okayOn = true;
    TULM::UI::UITutorialPiPScreen::s_okayOff = true;
    TULM::UI::UITutorialPiPScreen::s_bShowing = false;
    checkHeadButtSelfSuppression = false;
    pPIPMsg = nullptr;
    targetPoseOld = -1;
    msgSent = false;
    GestureLibraryTest::TearDown();
  }

  // The player in slot 0, aiming at the target.
  TestPlayer& WithPlayer() {
    players->RegisterPlayer(&playerObject, 0);
    player->m_EOITarget = target;
    return *player;
  }

  void TutorialUp(bool up) {
    TULM::UI::UITutorialPiPScreen::s_bShowing = up;
  }

  // Feeds channel 0 afresh until its next sample number is `now`.
  void At(int now) {
    TarvoHistory::GetInstance()->ResetHistory(0);
    if (now > 0) Feed(0, gesture_test::Sample(0, 0, 100), now);
    ASSERT_EQ(now, GestureNow());
  }

  static TarvoOutput Out(int tick, bool grab = false) {
    TarvoOutput out{};
    out.mTicks = tick;
    out.mButtonOutput.mPressed[BUTTON_B] = grab ? 1 : 0;
    out.mButtonOutput.mPressed[BUTTON_Z] = grab ? 1 : 0;
    return out;
  }

  // The library recognises the gesture at sample `tick`: now is tick + 1.
  void Recognise(CallbackFn callback, int tick, bool grab = false) {
    At(tick + 1);
    const TarvoOutput out = Out(tick, grab);
    callback(&out, nullptr);
  }

  static bool Asked(GestureIDX g) { return IsGestureTriggered(getTarvoGestureHash(g)); }
  static const GestureState_t& Slot(GestureIDX g) { return TarvoGestureEvent[g]; }
  static void ClearSlots() {
    for (GestureState_t& s : TarvoGestureEvent) s = GestureState_t{0, 0, nullptr};
  }

  std::unique_ptr<TULM::Framework::PlayerManager> players;
  chartest::EngineUp engine;
  Cast cast;
  TestPlayer* player = nullptr;
  PlayerObject playerObject{nullptr};
  Sentient* target = nullptr;
  Sentient* victim = nullptr;
  TULM::Modules::Item* item = nullptr;
};

}  // namespace tarvo_test
