/*
 * Runs an officer's arrest as a table of nine states: chase, turn, freeze the player, wait, then
 * fine the player and send them away. The table decides the order, CheckTransition reads the world
 * to leave a state, and HandleStateMessage carries out what a state does on entry. Several
 * officers may attempt this at once, so the arrested flag on the player is shared between
 * machines, while m_ArrestFlags records what this machine did itself. The destructor uses that
 * record to undo an arrest that was cut short.
 */
#include "modules/npc/state_machines/arrest_state_machine.h"

#include "framework/core/camera_manager.h"
#include "framework/core/math_helpers.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/camera/f2f_camera.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/hud/qmhud.h"
#include "modules/missions/mission_manager.h"
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/chase_sm.h"
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"
#include "modules/player/vehicle/player_vehicle_sm.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_context.h"
#include "modules/scoring/score_keeper.h"
#include "modules/spawners/player_spawn.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::Context;
using StateMachineSys::StateMachineManager;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;

constexpr int kBehaviorInVehicle = 3;
constexpr int kBehaviorItemDrawn = 9;
constexpr std::uint32_t kCharacterOffFeet = 0x2;
// The arrest is scored with a damage context of the player of kind 3.
constexpr std::uint32_t kArrestContext = 3;
constexpr float kCrewDropHeight = -25.0f;
constexpr ZwV3d kDoorOffset{0.0f, 0.4f, 0.0f};

// Both checks are needed: a player who has a vehicle but lacks the in-vehicle behavior flag does
// not count as being in the car.
bool InCar(const Player& p) { return p.GetVehicle() != nullptr && p.GetBehaviorFlag(kBehaviorInVehicle); }

// Null when the vehicle is of another type, so callers test the result before touching
// m_VehicleFlags.
Vehicles::WhiteboxCar* CarOf(const Player& p) { return dynamic_cast<Vehicles::WhiteboxCar*>(p.GetVehicle()); }

}  // namespace

// Remembers whether the player was seated when the attempt began; kTestVehicleChanged compares
// against this to drop a chase whose target has changed from player to car or back.
ArrestStateMachine::ArrestStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : AnimateStateMachine(tableId, params) {
  m_pCombatNPC = Framework::_QueryInterface<CombatNPC>(GetAnimated(), CombatNPC::kInterfaceId);
  m_pPlayer = GetFirstPlayer();
  if (Player* p = m_pPlayer.Get(); p != nullptr && p->GetVehicle() != nullptr && p->GetBehaviorFlag(kBehaviorInVehicle))
    m_ArrestFlags |= kFlagStartedInVehicle;
}

// Gives control back only if this machine made the arrest and did not get as far as sending the
// player away. Flags 0x1 release the player; 0x3 leave the player as kMsgSendAway left them, and
// 0x0 means that any arrest belongs to another officer. The officer's own graph and
// invulnerability are reset in each case.
ArrestStateMachine::~ArrestStateMachine() {
  Player* p = m_pPlayer.Get();
  if ((m_ArrestFlags & kFlagArrestedByMe) != 0 && (m_ArrestFlags & kFlagSentAway) == 0 && p != nullptr) {
    if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->HideNotification();
    p->m_PlayerFlags[0] &= ~kPlayerFlagArrested;
    p->EnablePlayerControl();
  }
  DestroyCamera();
  if (m_pCombatNPC != nullptr) {
    m_pCombatNPC->ResetPedestrianGraph(false);
    m_pCombatNPC->ClearGameplayFlag(SENTIENT_FLAG_ISINVULNERABLE);
  }
}

StateMachineSys::StateMachine* ArrestStateMachine::S_ArrestStateMachine_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new ArrestStateMachine(tableId, params);
}

bool ArrestStateMachine::BuildArrestStateTable() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  // A table that is already registered is kept, so repeated calls succeed without building it
  // again.
  if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr) return true;
  Framework::SMBuilder b(kTableName, manager->GetStateMachineAllocator());
  // The s[] indices below follow this order, while transitions find their state by name, so a
  // renamed or moved entry must be changed in both places.
  const char* names[9] = {"arrestInit",  "moveToArrest",   "turnToArrestPlayer", "preArrestPlayer", "arrestPlayerInVehicle",
                          "arrestPlayer", "teleportPlayer", "ChaseFailed",        "terminate"};
  Framework::SMBuilderState* s[9];
  for (int i = 0; i < 9; ++i) {
    s[i] = b.AddState(names[i], -1);
    if (s[i] == nullptr) return false;
  }
  constexpr std::uint32_t kEnded = StateMachineSys::kTestNoChildren, kAlways = StateMachineSys::kTestAlways;
  s[0]->AddTransition("terminate", kTestOfficerDown);
  s[0]->AddTransition("terminate", kTestNoTarget);
  s[0]->AddTransition("terminate", kTestPlayerArrested);
  s[0]->AddTransition("moveToArrest", kAlways);

  s[1]->AddChild(ChaseSM::kTableName, true);
  s[1]->AddTransition("terminate", kTestVehicleChanged);
  s[1]->AddTransition("terminate", kTestNoTarget);
  s[1]->AddTransition("terminate", kTestPlayerArrested);
  s[1]->AddTransition("terminate", kTestCarDroveOff);
  s[1]->AddTransition("turnToArrestPlayer", kTestAtTarget);
  // The chase child ended without the officer being within arrest range, which leads to the state
  // that bars new arrests for a while.
  s[1]->AddTransition("ChaseFailed", kEnded);

  s[2]->AddChild("turnToEntityTerminateTable", true);
  s[2]->AddTransition("terminate", kTestCarDroveOff);
  s[2]->AddTransition("terminate", kTestNoTarget);
  s[2]->AddTransition("terminate", kTestPlayerArrested);
  s[2]->AddTransition("preArrestPlayer", kEnded);

  s[3]->AddEnterMessage(kMsgChatter);
  s[3]->AddTransition("arrestPlayerInVehicle", kTestPlayerInCar);
  s[3]->AddTransition("arrestPlayer", kAlways);

  s[4]->AddEnterMessage(kMsgPlayArrestAnim);
  s[4]->AddEnterMessage(kMsgHoldCar);
  s[4]->AddEnterMessage(kMsgArrest);
  s[4]->AddChild("turnToEntityTable", true);
  s[4]->AddTransition("terminate", kTestArrestedByOther);
  s[4]->AddFloatTransition("teleportPlayer", StateMachineSys::kTestTimeInStateAbove, 2.0f, 0);

  // The camera message must be handled before kMsgArrest: it does nothing once the player's
  // arrested flag is up, and kMsgArrest raises that flag.
  s[5]->AddEnterMessage(kMsgCamera);
  s[5]->AddEnterMessage(kMsgPlayArrestAnim);
  s[5]->AddEnterMessage(kMsgArrest);
  s[5]->AddTransition("terminate", kTestArrestedByOther);
  s[5]->AddFloatTransition("teleportPlayer", StateMachineSys::kTestTimeInStateAbove, 2.0f, 0);

  // The fine is taken only while the arrested flag is up, so it comes before the player is moved
  // or the mission is failed.
  s[6]->AddEnterMessage(kMsgPenalty);
  s[6]->AddEnterMessage(kMsgSendAway);
  s[6]->AddTransition("terminate", kTestNoTarget);
  s[6]->AddTransition("terminate", kTestFadeDone);

  s[7]->AddEnterMessage(kMsgChaseFailed);
  s[7]->AddTransition("terminate", kAlways);

  s[8]->AddEnterMessage(kMsgResetGraph);
  s[8]->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return b.CompileAndRegister(kStateMachineID, &S_ArrestStateMachine_FactoryFn, kClassName);
}

bool ArrestStateMachine::PlayerArrested() const {
  const Player* p = m_pPlayer.Get();
  return p != nullptr && (p->m_PlayerFlags[0] & kPlayerFlagArrested) != 0;
}

bool ArrestStateMachine::CheckTransition(Context context, float dt, std::uint32_t transitionId,
                                         const TransitionData* data) {
  const Player* p = m_pPlayer.Get();
  const CombatNPC* officer = m_pCombatNPC;
  switch (transitionId) {
    case kTestFadeDone: {
      const ScreenFX* fx = ScreenFX::GetSingletonPtr();
      return fx != nullptr && fx->fade.GetCompletion() >= 1.0f;
    }
    case kTestPlayerArrested:
      return PlayerArrested();
    // True for the officer who came second: kMsgArrest skips a player already arrested, so that
    // machine never gets kFlagArrestedByMe and leaves through this test.
    case kTestArrestedByOther:
      return PlayerArrested() && (m_ArrestFlags & kFlagArrestedByMe) == 0;
    case kTestNoTarget:
      return officer == nullptr || officer->m_EOITarget == nullptr;
    // A missing officer is not reported here but by kTestNoTarget, which is true for a null
    // officer.
    case kTestOfficerDown:
      return officer != nullptr && ((officer->m_characterFlags.mFlags & kCharacterOffFeet) != 0 ||
                                    (officer->m_posture >= 1 && officer->m_posture <= 3));
    // Compares squared distances to save a root: 1.5 m gives 2.25 and passes, 2.5 m gives 6.25 and
    // fails.
    case kTestAtTarget: {
      if (officer == nullptr) return false;
      const Framework::Entity* target = officer->m_EOITarget;
      return target != nullptr && ZwV3dDistanceBetweenSq(officer->GetPosition(), target->GetPosition()) <= kArrestRadiusSq;
    }
    case kTestPlayerInCar:
      return p != nullptr && InCar(*p);
    // A car held for an arrest no longer counts as driving off, whatever its speed. A vehicle that
    // is not a WhiteboxCar has no such flag, so its speed alone decides.
    case kTestCarDroveOff: {
      if (p == nullptr || p->GetVehicle() == nullptr) return false;
      const Vehicles::WhiteboxCar* car = CarOf(*p);
      const std::uint32_t flags = car != nullptr ? car->m_VehicleFlags : 0;
      return (flags & kCarFlagHeldForArrest) == 0 && p->GetVehicle()->GetSpeedGUPS() > kDriveOffSpeed;
    }
    // True on a change in either direction: started seated and now on foot, or started on foot and
    // now with a vehicle.
    case kTestVehicleChanged: {
      if (p == nullptr) return false;
      const bool inCar = p->GetVehicle() != nullptr;
      return inCar != ((m_ArrestFlags & kFlagStartedInVehicle) != 0);
    }
    default:
      return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

bool ArrestStateMachine::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags, std::uint32_t messageId,
                                            const StateMessageData* data) {
  // The machine's own ids run from kMsgArrest to kMsgChatter without a gap. A new message outside
  // that range would go to the base class and never reach the switch.
  if (messageId < kMsgArrest || messageId > kMsgChatter)
    return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  Player* p = m_pPlayer.Get();
  CombatNPC* officer = m_pCombatNPC;
  const bool target = officer != nullptr && officer->m_EOITarget != nullptr;
  switch (messageId) {
    // The first officer to get here wins. kFlagArrestedByMe is set together with the player's
    // flag, so the destructor knows that it has to undo both the flag and the disabled controls.
    case kMsgArrest:
      if (!target || p == nullptr || PlayerArrested()) break;
      p->m_PlayerFlags[0] |= kPlayerFlagArrested;
      p->DisablePlayerControl();
      m_ArrestFlags |= kFlagArrestedByMe;
      officer->m_GameplayFlags |= SENTIENT_FLAG_ISINVULNERABLE;
      break;
    case kMsgSendAway: {
      if (!target || p == nullptr) break;
      ArrestTeleportPlayer(p);
      // From here on the destructor no longer gives control back or clears the arrested flag.
      m_ArrestFlags |= kFlagSentAway;
      CombatNPC* crew = p->GetPrimaryHiredCrew();
      if (crew != nullptr && crew->GetHealth() > 0.0f && crew->GetVehicle() != nullptr &&
          crew->GetBehaviorFlag(kBehaviorInVehicle)) {
        // A living crew member seated in a vehicle is taken out first, then reset and lowered to
        // the drop height: (10, 3, 40) becomes (10, -25, 40).
        PlayerVehicleSM::InstantExitVehicle(static_cast<Sentient*>(crew));
        crew->Reset();
        const ZwV3d at = crew->GetPosition();
        crew->SetPosition(ZwV3d{at.x, kCrewDropHeight, at.z});
      }
      break;
    }
    case kMsgResetGraph:
      if (officer != nullptr) officer->ResetPedestrianGraph(false);
      break;
    // Without a drawn item the unarmed animation plays; with one, an active gun selects the gun
    // animation and anything else a random threatening one.
    case kMsgPlayArrestAnim: {
      if (officer == nullptr) break;
      std::uint32_t anim = kAnimArrestUnarmed;
      if (officer->GetBehaviorFlag(kBehaviorItemDrawn))
        anim = officer->GetActiveGun() != nullptr ? kAnimArrestGun : officer->GetRandomThreateningAnimationName();
      PlayAnim(static_cast<int>(anim), false, true, false, 1.0f);
      break;
    }
    case kMsgCamera:
      if (p != nullptr && !PlayerArrested()) SetupCamera();
      break;
    // Only a LawOfficer has the timer. A chase that fails at 10000 ms of simulation time sets it
    // to 13500.
    case kMsgChaseFailed:
      if (p != nullptr && !PlayerArrested())
        if (auto* law = dynamic_cast<LawOfficer*>(officer)) law->m_DontArrestTimer = Time::g_simTimeElapsedMSec + kNoArrestMs;
      break;
    // The flag sits on the car, so it also stops other officers' machines from seeing this car as
    // driving off.
    case kMsgHoldCar:
      if (p != nullptr && p->GetVehicle() != nullptr)
        if (Vehicles::WhiteboxCar* car = CarOf(*p)) car->m_VehicleFlags |= kCarFlagHeldForArrest;
      break;
    case kMsgPenalty:
      if (p != nullptr && PlayerArrested()) ArrestPenalty(p);
      break;
    case kMsgChatter:
      if (officer != nullptr) officer->PlayChatterEvent(eCHATTER_MESSAGE_ARRESTING, 0, VoiceoverStatusCallbackFunctor());
      break;
    default:
      break;
  }
  return true;
}

// Only the chase child is set up here. A player on foot is chased directly; for a seated one the
// car becomes the target, narrowed to the exit that belongs to the player's seat.
void ArrestStateMachine::InitializeChild(StateMachineSys::StateMachine& child) {
  if (child.GetStateMachineID() != ChaseSM::kStateMachineID) return;
  auto& chase = static_cast<ChaseSM&>(child);
  chase.m_pNPC = m_pCombatNPC;
  Player* p = m_pPlayer.Get();
  Vehicles::BaseVehicle* car = p != nullptr && InCar(*p) ? p->GetVehicle() : nullptr;
  if (car == nullptr) {
    chase.m_pChaseTarget = p;
    return;
  }
  chase.m_pChaseTarget = car;
  Vehicles::BaseVehicle::VehicleLocator seat, exit;
  // Both lookups must succeed before the bone is used; otherwise the chase aims at the car with
  // the offset alone.
  if (car->GetEntitiesCurrentSeatLocator(*p, seat) && car->GetSeatLocatorAssociatedExitLocator(seat, exit)) {
    chase.m_flags |= ChaseSM::CHASE_FLAG_TARGET_BONE;
    chase.m_ChaseTargetBoneInfo = exit.m_BoneInfo;
  }
  chase.m_flags |= ChaseSM::CHASE_FLAG_TARGET_OFFSET;
  chase.m_ChaseTargetOffset = kDoorOffset;
}

// Removes an earlier camera first, so that at most one pushed camera belongs to this machine and
// each push can be matched by a pop.
void ArrestStateMachine::SetupCamera() {
  DestroyCamera();
  Player* p = m_pPlayer.Get();
  if (p == nullptr) return;
  F2FCameraSettings settings;
  settings.m_baseEntity = p;
  settings.m_targetEntity = m_pCombatNPC;
  settings.m_camFlags |= kCamFlagsArrest;
  if (m_pF2FCameraInfo == nullptr) {
    m_pF2FCameraInfo = new F2FCameraInfo();
    // This machine deletes it after popping; the blender must not as well.
    m_pF2FCameraInfo->m_freeOnPop = 0;
  }
  m_pF2FCameraInfo->SetF2FCameraSettings(settings);
  if (Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr())
    cameras->PushCameraInfo(p->m_PlayerID, m_pF2FCameraInfo, 0.0f, Framework::CAMERA_INTERP_LINEAR, false);
}

// Pops before deleting, because the camera manager was handed this same pointer. Clearing the
// member lets SetupCamera and the destructor both call this without a second delete.
void ArrestStateMachine::DestroyCamera() {
  if (m_pF2FCameraInfo == nullptr) return;
  if (Player* p = m_pPlayer.Get())
    if (Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr())
      cameras->PopCameraInfo(p->m_PlayerID, m_pF2FCameraInfo, 0.0f, Framework::CAMERA_INTERP_LINEAR, false);
  delete m_pF2FCameraInfo;
  m_pF2FCameraInfo = nullptr;
}

// The fine is worked out from the money held at this moment. Ledger and score keeper are
// independent: without a ledger the score event is still issued.
void ArrestStateMachine::ArrestPenalty(Player* player) {
  if (player == nullptr) return;
  MoneyLedger* ledger = MoneyLedger::GetSingletonPtr();
  if (ledger != nullptr) ledger->RemoveMoney(PlayerDeathSM::ArrestFine(ledger->GetMoney()));
  if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr())
    scores->IssueScoreEvent(kScoreEventArrested, ScoreContext(0).BuildDamageContext(*player, kArrestContext));
}

void ArrestStateMachine::ArrestTeleportPlayer(Player* player) {
  if (player == nullptr) return;
  MissionManager* missions = MissionManager::GetSingletonPtr();
  CheckpointMission* mission = missions != nullptr ? missions->GetActiveCheckpointMission() : nullptr;
  // A mission that returns on failure takes over from here, so the jail teleport is skipped; with
  // any other mission, or none, the player goes to jail.
  if (mission != nullptr && mission->ShouldReturnOnFailure()) {
    mission->RequestFail(kFailReasonArrested);
    return;
  }
  PlayerSpawn::TeleportPlayerToClosest(*player, PLAYER_SPAWN_JAIL);
}

}  // namespace TULM::Modules
