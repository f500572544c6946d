// The car-bomb and conceal-item machines on a player: planting consumes the
// bomb and arms the car the actionable record offers, with its countdown;
// concealing sets and clears its flags whichever way it ends.
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "modules/hud/hud_timer.h"
#include "modules/item/item.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "player_test_support.h"

namespace playertest {
namespace {

namespace M = TULM::Modules;
using ::SafePtr;
using M::PlayerCarBombSM;
using M::PlayerConcealItemSM;
using TULM::Vehicles::WhiteboxCar;

std::uint32_t SimClock() { return TULM::Time::g_simTimeElapsedMSec; }

// Counts a message sent to all.
class Heard : public PXD::CEventHandler {
 public:
  explicit Heard(const char* name) {
    RegisterMsg(m_id, name);
    LinkMsg(m_id);
  }
  ~Heard() override {
    UnLinkMsg(m_id);
    UnRegisterMsg(m_id);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(m_id)) ++count;
  }
  int count = 0;

 private:
  PXD::CEventId m_id;
};

class CarBomb : public PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    PXD::MainLoop::Logic::Open();
    TULM::Framework::EventScheduler::SetSimClock(&SimClock);
    scheduler = std::make_unique<TULM::Framework::EventScheduler>(64, 1);
    timers = std::make_unique<M::HudTimerManager>();
    M::NPCManager::Open();
    M::NPCManager* cars = M::NPCManager::GetManager(WhiteboxCar::kClassId);
    ASSERT_NE(cars, nullptr);
    cars->m_lastPriorityEntity = nullptr;
    LoadScores(qmtest::CountingEvents({PlayerCarBombSM::kScoreEventPlanted}));
    cars->m_lastPriority = M::kPriorityInvalid;
  }
  void TearDown() override {
    timers.reset();
    scheduler.reset();
    TULM::Framework::EventScheduler::SetSimClock(nullptr);
    car.reset();
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    M::NPCManager::Close();
    PlayerWorld::TearDown();
  }

  // An item of the player's inventory, active when asked; a bomb is
  // throwable.
  M::Item* GiveItem(Player& p, bool throwable, bool active) {
    W::ChunkedPacketWriter w("Item");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    auto* item = new M::Item(Bind(w.Finish()));
    if (throwable) item->m_itemFlags |= M::Item::kFlagThrowable;
    item->SetOwner(&p);
    EXPECT_TRUE(p.m_inventory.AddItem(item));
    if (active) p.m_pActiveItem = item;
    return item;
  }
  WhiteboxCar* MakeCar() {
    W::ChunkedPacketWriter w("WhiteboxCar");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1});
    car = std::make_unique<WhiteboxCar>(Bind(w.Finish()), 0x4000);
    return car.get();
  }
  // The machine of `table` on the player, outside his tree, in its first
  // state.
  template <typename SM>
  std::unique_ptr<SM> Machine(Player& p, const char* table) {
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = &p;
    std::unique_ptr<SM> sm(static_cast<SM*>(smManager->CreateStateMachine(
        SM::kStateMachineID, TULM::StateMachineSys::StateMachineManager::GetStateTableIDFromName(table), &params)));
    if (sm != nullptr) sm->InitializeState(0, kStepSeconds);
    return sm;
  }
  // Updates the machine a frame at a time until it ends (it deletes itself
  // then); the frames it took.
  int RunOut(std::unique_ptr<TULM::StateMachineSys::StateMachine> sm) {
    int frames = 0;
    TULM::StateMachineSys::StateMachine* running = sm.release();
    for (; frames < 200 && running != nullptr; ++frames) {
      std::uint32_t changed = 0;
      TULM::Time::g_simTimeElapsedMSec += kFrameMs;
      running = running->Update(0, kStepSeconds, 0, changed, 0);
    }
    EXPECT_EQ(running, nullptr) << "still running";
    return frames;
  }
  // Moves the clock on by `ms` and lets the scheduler deliver what is due.
  void Wait(std::uint32_t ms) {
    TULM::Time::g_simTimeElapsedMSec += ms;
    PXD::CMsg tick(PXD::iMsgRunningTick);
    scheduler->HandleEvents(tick);
  }
  // The player whose planting scores: the keeper's owner.
  Player* MakeOwner() {
    Player* p = MakePlayer();
    if (p != nullptr) scores->SetOwner(p);
    return p;
  }
  // How often the planting event ran since the last reset.
  std::uint32_t Issued(std::uint32_t event) const {
    return static_cast<std::uint32_t>(qmtest::TimesRun(*scores, event));
  }
  void ResetIssued(std::uint32_t event) {
    scores->SetScoreValue(TULM::Common::HashString_SDBM(qmtest::EventCounterName(event).c_str()), 0.0f, true);
  }

  std::unique_ptr<TULM::Framework::EventScheduler> scheduler;
  std::unique_ptr<M::HudTimerManager> timers;
  std::unique_ptr<WhiteboxCar> car;
};

// The bomb leaves the inventory and is deleted, the other item stays; the
// car becomes critical to its budget, counts down 20 s on the HUD and gets
// "iMsgCarBomb" when they are up, not before.
TEST_F(CarBomb, PlantingConsumesTheBombAndArmsTheCarTwentySecondsLater) {
  Player* p = MakeOwner();
  ASSERT_NE(p, nullptr);
  M::Item* gun = GiveItem(*p, false, false);
  SafePtr<M::Item> bomb = GiveItem(*p, true, true);
  WhiteboxCar* target = MakeCar();
  p->m_ActionableInfo.SetActionableVehicle(target);

  Heard planted("iMsgSeeCarBombPlanted");
  auto sm = Machine<PlayerCarBombSM>(*p, "playerCarBombTable");
  ASSERT_NE(sm, nullptr);
  EXPECT_EQ(planted.count, 1) << "announced as planting starts";
  EXPECT_LE(RunOut(std::move(sm)), 16) << "at most 0.5 s of planting";
  EXPECT_FALSE(p->m_inventory.Contains(bomb.Get()));
  EXPECT_TRUE(p->m_inventory.Contains(gun));
  EXPECT_EQ(p->m_pActiveItem.Get(), nullptr);
  ASSERT_NE(bomb.Get(), nullptr) << "deleted with the next clean-up";
  EXPECT_EQ(bomb->GetOwner(), nullptr);
  PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  EXPECT_EQ(bomb.Get(), nullptr);
  EXPECT_EQ(Issued(PlayerCarBombSM::kScoreEventPlanted), 1u);

  const M::NPCManager* cars = M::NPCManager::GetManager(WhiteboxCar::kClassId);
  EXPECT_EQ(cars->m_lastPriorityEntity, target);
  EXPECT_EQ(cars->m_lastPriority, M::kPriorityCritical);
  const M::HudTimer* countdown = timers->FindTimer(target->m_timerHandle);
  ASSERT_NE(countdown, nullptr);
  EXPECT_EQ(countdown->m_uElapsedTimeMs, 0u);
  EXPECT_EQ(countdown->m_uEndTimeMs, 20000u);
  EXPECT_EQ(countdown->m_flags & M::HudTimer::kShowDigits, M::HudTimer::kShowDigits);

  Wait(19900);
  EXPECT_FALSE(target->IsCarBombed());
  Wait(200);
  EXPECT_TRUE(target->IsCarBombed());
  p->RemoveItem(gun);
  delete gun;
}

// Without a car the bomb is still consumed and scored, but nothing is armed
// or counted down; without a throwable item nothing happens at all.
TEST_F(CarBomb, NoCarArmsNothingAndNoBombDoesNothing) {
  struct Case {
    const char* name;
    bool car, bomb;
  };
  for (const Case& c : {Case{"no car", false, true}, Case{"no bomb", true, false}}) {
    SCOPED_TRACE(c.name);
    ResetIssued(PlayerCarBombSM::kScoreEventPlanted);
    Player* p = MakeOwner();
    ASSERT_NE(p, nullptr);
    M::Item* item = GiveItem(*p, c.bomb, true);
    WhiteboxCar* target = c.car ? MakeCar() : nullptr;
    p->m_ActionableInfo.SetActionableVehicle(target);
    Heard planted("iMsgSeeCarBombPlanted");
    auto sm = Machine<PlayerCarBombSM>(*p, "playerCarBombTable");
    ASSERT_NE(sm, nullptr);
    EXPECT_EQ(planted.count, 1) << "announced in every case";
    EXPECT_LE(RunOut(std::move(sm)), 2) << "no car and no clip: leaves at once";
    EXPECT_EQ(p->m_inventory.Contains(item), !c.bomb);
    EXPECT_EQ(Issued(PlayerCarBombSM::kScoreEventPlanted), c.bomb ? 1u : 0u);
    EXPECT_EQ(timers->GetNumTimers(), 0u);
    EXPECT_EQ(M::NPCManager::GetManager(WhiteboxCar::kClassId)->m_lastPriority, M::kPriorityInvalid);
    Wait(25000);
    if (target != nullptr) {
      EXPECT_EQ(target->m_timerHandle, M::HudTimer::kInvalidHandle);
      EXPECT_FALSE(target->IsCarBombed());
    }
    if (!c.bomb) {
      p->RemoveItem(item);
      delete item;
    }
    Destroy(p);
    car.reset();
  }
}

// A car deleted while the clip plays is not armed.
TEST_F(CarBomb, ACarDeletedDuringThePlantIsNotArmed) {
  Player* p = MakeOwner();
  ASSERT_NE(p, nullptr);
  GiveItem(*p, true, true);
  p->m_ActionableInfo.SetActionableVehicle(MakeCar());
  auto sm = Machine<PlayerCarBombSM>(*p, "playerCarBombTable");
  ASSERT_NE(sm, nullptr);
  ASSERT_NE(sm->m_pTargetVehicle.Get(), nullptr);
  car.reset();
  sm->PlantCarBomb();
  EXPECT_EQ(Issued(PlayerCarBombSM::kScoreEventPlanted), 1u);
  EXPECT_EQ(timers->GetNumTimers(), 0u);
  EXPECT_EQ(M::NPCManager::GetManager(WhiteboxCar::kClassId)->m_lastPriority, M::kPriorityInvalid);
}

// The lower body goes on to plant on a car only while the prompt shows the
// car bomb and the drawn active item is one.
TEST_F(CarBomb, TheLowerBodyBombsTheCarOnlyWithTheBombDrawnAndThePromptShown) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  Frame(*p);
  auto* lower = static_cast<M::PlayerLowerBodySM*>(p->m_smTree.FindStateMachine(M::PlayerLowerBodySM::kStateMachineID));
  ASSERT_NE(lower, nullptr);
  M::Item* bomb = GiveItem(*p, true, true);
  struct Case {
    const char* name;
    bool shown, drawn;
    std::uint8_t type;
    bool bombs;
  };
  const Case cases[] = {
      {"shown and drawn", true, true, 44, true},
      {"not shown", false, true, 44, false},
      {"holstered", true, false, 44, false},
      {"another item", true, true, 43, false},
  };
  constexpr std::uint32_t kTestBombVehicle = 43;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p->m_ActionableInfo.m_EnabledActions = c.shown ? 1u << M::ACTION_BOMB_VEHICLE : 0u;
    p->SetBehaviorFlag(9, c.drawn);
    bomb->m_itemType = c.type;
    EXPECT_EQ(lower->CheckTransition(0, kStepSeconds, kTestBombVehicle, nullptr), c.bombs);
  }
  p->RemoveItem(bomb);
  delete bomb;
}

// Concealing sets the flags at once; nothing playing on the secondary layer
// ends it at the first test, and flag 21 is clear after the machine
// whether it ended or was destroyed mid-way.
TEST_F(CarBomb, ConcealingClearsItsFlagWhicheverWayItEnds) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  for (bool runOut : {true, false}) {
    SCOPED_TRACE(runOut ? "ran out" : "destroyed");
    p->SetPlayerFlag(60);
    auto sm = Machine<PlayerConcealItemSM>(*p, "playerConcealItemStateTable");
    ASSERT_NE(sm, nullptr);
    EXPECT_TRUE(p->TestPlayerFlag(PF::ConcealingItem));
    EXPECT_FALSE(p->TestPlayerFlag(60));
    EXPECT_TRUE(p->GetBehaviorFlag(PlayerConcealItemSM::kBehaviorConcealing));
    if (runOut) {
      EXPECT_TRUE(sm->IsDoneConcealing()) << "nothing plays on the secondary layer";
      EXPECT_FALSE(p->TestPlayerFlag(PF::ConcealingItem)) << "cleared by the test itself";
      p->SetPlayerFlag(PF::ConcealingItem);
      EXPECT_LE(RunOut(std::move(sm)), 2);
    } else {
      sm.reset();
    }
    EXPECT_FALSE(p->TestPlayerFlag(PF::ConcealingItem));
    EXPECT_FALSE(p->GetBehaviorFlag(PlayerConcealItemSM::kBehaviorConcealing));
  }
}

}  // namespace
}  // namespace playertest
