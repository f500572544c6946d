// The player's car-bomb machine, the lower body's child in "carbomb": the
// planting clip on the car the actionable record offers, then the bomb is
// consumed and the car armed.
#include "foundation/default_allocator.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_scheduler.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/hud/hud_timer.h"
#include "modules/item/item.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"
#include "modules/scoring/score_keeper.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::Context;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;

// BuildStateMachine puts this id on the way out of init and CheckTransition answers it. Both must
// use the same number, since an id that CheckTransition does not know goes to PlayerSM.
enum : std::uint32_t { kTestDone = 15 };
enum : std::uint32_t { kMsgEnter = 39, kMsgExit = 40 };

// The countdown of a planted bomb: a HUD timer flag.
constexpr std::uint32_t kBombTimerFlags = 2;
// The detonation is scheduled with this flag word.
constexpr unsigned int kDetonationMsgFlags = 4;

KZ::Allocator::IAllocator* BuilderAllocator() { return Common::DefaultIAllocator::GetSingletonPtr(); }

// The id is registered on the first call and kept in the function's static, so later calls return
// the same id without registering again.
PXD::CEventId& CarBombMessage() {
  static PXD::CEventId id;
  if (id.IsNull()) PXD::CEventHandler::RegisterMsg(id, "iMsgCarBomb");
  return id;
}

PXD::CEventId& CarBombPlantedMessage() {
  static PXD::CEventId id;
  if (id.IsNull()) PXD::CEventHandler::RegisterMsg(id, "iMsgSeeCarBombPlanted");
  return id;
}

}  // namespace

StateMachineSys::StateMachine* S_PlayerCarBombSM_FactoryFn(std::uint32_t tableId,
                                                           StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerCarBombSM>(tableId, params);
}

// Lays out two states. init plays the clip and Terminate ends the machine; init is left by
// whichever comes first, the done test or kPlantTime seconds in the state. The factory is
// registered with the table so that the machine can be made from it.
void PlayerCarBombSM::BuildStateMachine() {
  if (StateTableBuiltOrNoManager("playerCarBombTable")) return;
  Framework::SMBuilder b("playerCarBombTable", BuilderAllocator());
  Framework::SMBuilderState* init = b.AddState("init", -1);
  Framework::SMBuilderState* end = b.AddState("Terminate", -1);
  if (init == nullptr || end == nullptr) return;
  init->AddEnterMessage(kMsgEnter);
  init->AddExitMessage(kMsgExit);
  init->AddTransition("Terminate", kTestDone);
  // The time limit works without the clip, so a clip that never reports its end cannot hold the
  // player in init.
  init->AddFloatTransition("Terminate", StateMachineSys::kTestTimeInStateAbove, kPlantTime, 0);
  end->AddEnterMessage(StateMachineSys::kMsgTerminate);
  b.CompileAndRegister(kStateMachineID, &S_PlayerCarBombSM_FactoryFn, "PlayerCarBombSM");
}

bool PlayerCarBombSM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags, std::uint32_t messageId,
                                         const StateMessageData* data) {
  switch (messageId) {
    case kMsgEnter:
      // The car is picked once, on entry, and the later steps use this pointer instead of asking
      // the record again. With no record or no vehicle no clip starts, and CheckTransition then
      // reports done at its first test.
      m_pTargetVehicle = m_pActionableInfo != nullptr ? m_pActionableInfo->GetActionableVehicle() : nullptr;
      if (m_pTargetVehicle.Get() != nullptr) PlayAnim(static_cast<int>(kClipPlant), true, true, true, 2.0f);
      PXD::SendMsg(CarBombPlantedMessage());
      return true;
    case kMsgExit:
      // Planting hangs on the exit message, so it happens the same way whether the clip ended or
      // the time limit ran out.
      PlantCarBomb();
      return true;
    default:
      return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool PlayerCarBombSM::CheckTransition(Context context, float dt, std::uint32_t transitionId,
                                      const TransitionData* data) {
  if (transitionId != kTestDone) return PlayerSM::CheckTransition(context, dt, transitionId, data);
  // The null tests come first because the clip tests go through m_pPlayer. The last test also ends
  // the state when another clip has replaced the planting clip or it never started.
  return m_pTargetVehicle.Get() == nullptr || m_pPlayer == nullptr || m_pPlayer->IsAnimDone() ||
         !m_pPlayer->IsPlayingAnim(static_cast<int>(kClipPlant));
}

void PlayerCarBombSM::PlantCarBomb() {
  if (m_pPlayer == nullptr) return;
  Item* bomb = m_pPlayer->GetActiveThrowableItem();
  if (bomb == nullptr) {
    PlayerReportChannel().Print("Player: no bomb to plant\n");
    return;
  }
  // The owner must let go of the bomb before it is deleted: it leaves the inventory, loses its
  // owner and is unbound, so that no carrier still holds it.
  if (Sentient* owner = bomb->GetOwner()) {
    owner->RemoveItem(bomb);
    bomb->SetOwner(nullptr);
    bomb->UnBind();
  }
  PXD::CEventHandler::Delete(bomb);
  if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) scores->IssueScoreEvent(kScoreEventPlanted);
  // The car may have gone while the clip played.
  Vehicles::WhiteboxCar* car = m_pTargetVehicle.Get();
  // By now the bomb is used up and the score issued; without a car only the arming is skipped.
  if (car == nullptr) {
    PlayerReportChannel().Print("Player: bomb planted without a car\n");
    return;
  }
  if (NPCManager* cars = NPCManager::GetManager(Vehicles::WhiteboxCar::kClassId))
    cars->ChangePriority(car, kPriorityCritical);
  // The message goes to this car after kDetonationDelay seconds. The HUD countdown below takes the
  // same constant, so a change to the delay moves both together.
  if (Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr())
    scheduler->SendDelayedMsgToEventHandler(CarBombMessage(), car, kDetonationDelay, nullptr, kDetonationMsgFlags);
  // The timer takes whole milliseconds, hence the factor: a delay of 2.5 s would become 2500. The
  // handle is kept on the car, so the countdown can be found again from there.
  if (HudTimerManager* timers = HudTimerManager::GetSingletonPtr())
    car->m_timerHandle = timers->StartTimer(0, static_cast<std::uint32_t>(kDetonationDelay * 1000.0f),
                                            kBombTimerFlags, nullptr, nullptr);
  PlayerReportChannel().Print("Player: bomb planted on car %08x, \"iMsgCarBomb\" in %.1f s, countdown timer %u\n",
                              car->GetUID(), static_cast<double>(kDetonationDelay), car->m_timerHandle);
}

}  // namespace TULM::Modules
