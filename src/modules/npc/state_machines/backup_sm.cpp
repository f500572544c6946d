/*
 * Registers two state tables that run on one machine class, and carries out their messages and
 * transition tests. The start message stores the start position, the distance limit and a
 * collision bumper placed behind the NPC. Each update message then turns and moves the NPC and
 * refreshes the bumper, and the transition tests read these stored values. The start message has
 * to come first, since nothing else here sets them. The end states stop the machine through
 * Terminate.
 */
#include "modules/npc/state_machines/backup_sm.h"

#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/item/item.h"
#include "modules/npc/npc.h"
#include "physics/collision_filter.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::StateMachineManager;

// Time that "backup" must have run before "backupMove" starts the backwards animation. The update
// message already turns and moves the NPC in both states.
constexpr float kSettleTime = 0.2f;
constexpr float kBumperHalfWidth = 0.25f;
constexpr float kBumperLength = 0.5f;
constexpr float kBumperHeight = 1.5f;
constexpr unsigned int kBumperLayers = 0x40936;
constexpr unsigned int kBumperMaterials = 0x80000000u;

}  // namespace

// A table that is already registered counts as success, so a repeated call builds nothing. False
// means there is no manager, a state could not be added or the registration failed.
bool BackupSM::BuildBackupStateTable() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  if (StateMachineManager::IsStateTableRegistered(kTableName)) return true;
  Framework::SMBuilder b(kTableName, StateMachineManager::GetSingletonPtr()->GetStateMachineAllocator());
  Framework::SMBuilderState* backup = b.AddState("backup", -1);
  Framework::SMBuilderState* move = b.AddState("backupMove", -1);
  Framework::SMBuilderState* stuck = b.AddState("backupStuckDone", -1);
  if (backup == nullptr || move == nullptr || stuck == nullptr) return false;
  backup->AddEnterMessage(kMsgBackupStart);
  backup->AddUpdateMessage(kMsgBackupUpdate);
  backup->AddTransition("backupStuckDone", kTestBumped);
  backup->AddTransition("backupMove", kTestSettled);
  move->AddEnterMessage(kMsgBackupMove);
  move->AddUpdateMessage(kMsgBackupUpdate);
  move->AddTransition("backupStuckDone", kTestBumped);
  stuck->AddEnterMessage(kMsgBackupStuck);
  return b.CompileAndRegister(kStateMachineID, &S_BackupSM_FactoryFn, kClassName);
}

// Registers the same machine id, factory and class name as the other table, so one class serves
// both and the table id handed to the factory tells them apart.
bool BackupSM::BuildBackupTerminateStateTable() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  if (StateMachineManager::IsStateTableRegistered(kTerminateTableName)) return true;
  Framework::SMBuilder b(kTerminateTableName, StateMachineManager::GetSingletonPtr()->GetStateMachineAllocator());
  Framework::SMBuilderState* backup = b.AddState("backup", -1);
  Framework::SMBuilderState* done = b.AddState("backupDone", -1);
  Framework::SMBuilderState* stuck = b.AddState("backupStuckDone", -1);
  if (backup == nullptr || done == nullptr || stuck == nullptr) return false;
  backup->AddEnterMessage(kMsgBackupStart);
  backup->AddUpdateMessage(kMsgBackupUpdate);
  backup->AddTransition("backupDone", kTestDistanceCovered);
  backup->AddTransition("backupStuckDone", kTestBumped);
  done->AddEnterMessage(kMsgBackupDone);
  stuck->AddEnterMessage(kMsgBackupStuck);
  return b.CompileAndRegister(kStateMachineID, &S_BackupSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* BackupSM::S_BackupSM_FactoryFn(std::uint32_t tableId,
                                                              StateMachineSys::StateMachineParams* params) {
  return new BackupSM(tableId, params);
}

// Three quarters of the gun's range, capped: a range of 10 gives 7.5, while 20 would give 15 and
// is cut to 9.1. The cap takes over at ranges above about 12.1. Without a gun the result is 2.3.
float BackupSM::GetMaxBackUpDist(const Gun* gun) {
  const float d = gun != nullptr ? kRangeShare * gun->m_maxEffectiveRange : kNoGunBackupDist;
  return d < kMaxBackupDist ? d : kMaxBackupDist;
}

// The direction is worked out once, from the way the NPC faces at the time of the call. Without a
// matrix it is taken to face +z, so the bumper points along -z.
void BackupSM::InitBackupPhantom() {
  if (m_pNPC == nullptr) return;
  const ZwMatrix* m = m_pNPC->GetMatrix();
  const ZwV3d at = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
  const ZwV3d back{-at.x, -at.y, -at.z};
  Havok::DetailedFilterInfo filter(kBumperLayers, kBumperMaterials, nullptr, 0);
  m_bumper.Init(m_pNPC, back, kBumperHalfWidth, kBumperLength, kBumperHeight, filter);
}

std::uint32_t BackupSM::GetBackupAnim() const {
  const int kind = m_pNPC != nullptr ? m_pNPC->GetActiveGunAnimType() : 0;
  return kind == 2 || kind == 3 ? kAnimBackupTwoHanded : kAnimBackup;
}

bool BackupSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                  std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  if (m_pNPC == nullptr) return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  switch (messageId) {
    case kMsgBackupStart:
      // The distance test needs both values: with the limit still at its initial 0, the slightest
      // step away from m_startPos would count as distance covered.
      m_startPos = m_pNPC->GetPosition();
      m_fBackupDist = GetMaxBackUpDist(m_pNPC->GetActiveGun());
      InitBackupPhantom();
      return true;
    case kMsgBackupUpdate:
      TurnToTargetEntity(dt);
      ApplyGameMovement();
      // Refreshed after the turn and the movement, so that kTestBumped reads a bumper updated for
      // this step.
      m_bumper.Update();
      return true;
    case kMsgBackupDone:
      Terminate();
      return true;
    case kMsgBackupStuck:
      PlayAnim(static_cast<int>(m_pNPC->GetIdleAnim()), true, true, false, 1.0f);
      Terminate();
      return true;
    case kMsgBackupMove:
      PlayAnim(static_cast<int>(GetBackupAnim()), true, true, false, 1.0f);
      return true;
    default:
      return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool BackupSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                               const StateMachineSys::TransitionData* data) {
  if (m_pNPC == nullptr) return CombatSM::CheckTransition(context, dt, transitionId, data);
  switch (transitionId) {
    case kTestDistanceCovered:
      // Straight-line distance from the start, not the length of the way walked. Both sides are
      // squared to save a root: a limit of 7.5 is passed once the squared distance exceeds 56.25.
      return ZwV3dDistanceBetweenSq(m_startPos, m_pNPC->GetPosition()) > m_fBackupDist * m_fBackupDist;
    // Any one of three signs is enough: the bumper behind the NPC, its movement-blocked flag, or a
    // character proxy that reports being stuck.
    case kTestBumped:
      return m_bumper.HasCollision() || (m_pNPC->m_characterFlags.mFlags & NPC::kCharMovementBlocked) != 0 ||
             m_pNPC->GetCharacterProxy().IsStuck(250);
    case kTestSettled:
      return GetTimeInCurrentState() > kSettleTime;
    default:
      return CombatSM::CheckTransition(context, dt, transitionId, data);
  }
}

}  // namespace TULM::Modules
