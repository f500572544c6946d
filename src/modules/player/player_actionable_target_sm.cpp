#include "modules/player/player_actionable_target_sm.h"

#include "foundation/default_allocator.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/npc.h"
#include "modules/player/contextmovement/player_wall_cover_sm.h"
#include "modules/player/player.h"

namespace TULM::Modules {

StateMachineSys::StateMachine* S_PlayerActionableTargetSM_FactoryFn(std::uint32_t tableId,
                                                                    StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerActionableTargetSM>(tableId, params);
}

void PlayerActionableTargetSM::BuildStateMachine() {
  if (StateTableBuiltOrNoManager("playerActionableTargetStateTable")) return;
  Framework::SMBuilder builder("playerActionableTargetStateTable", Common::DefaultIAllocator::GetSingletonPtr());
  Framework::SMBuilderState* search = builder.AddState("search", -1);
  if (search == nullptr) return;
  search->AddUpdateMessage(kMsgSearch);
  search->AddTransition("disabled", kTestSearchOff);
  Framework::SMBuilderState* disabled = builder.AddState("disabled", -1);
  if (disabled == nullptr) return;
  disabled->AddEnterMessage(kMsgDisable);
  disabled->AddUpdateMessage(kMsgVehicle);
  disabled->AddTransition("search", kTestSearchOn);
  builder.CompileAndRegister(kStateMachineID, &S_PlayerActionableTargetSM_FactoryFn, "PlayerActionableTargetSM");
}

PlayerActionableTargetSM::~PlayerActionableTargetSM() {
  if (m_pPlayer != nullptr) ClearActionables();
}

bool PlayerActionableTargetSM::CheckTransition(StateMachineSys::Context context, float dt,
                                               std::uint32_t transitionId,
                                               const StateMachineSys::TransitionData* data) {
  if (transitionId != kTestSearchOff && transitionId != kTestSearchOn)
    return PlayerSM::CheckTransition(context, dt, transitionId, data);
  const bool search = m_pLogicalInfo != nullptr && (m_pLogicalInfo->m_EnabledBehaviors & kLogicalSearch) != 0;
  return transitionId == kTestSearchOn ? search : !search;
}

bool PlayerActionableTargetSM::HandleStateMessage(StateMachineSys::Context context, float dt,
                                                  std::uint32_t actorFlags, std::uint32_t messageId,
                                                  const StateMachineSys::StateMessageData* data) {
  if (messageId < kMsgSearch || messageId > kMsgVehicle)
    return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  if (m_pPlayer == nullptr) return true;
  switch (messageId) {
    case kMsgSearch:
      UpdateTaggedSurfaceActionableCache();
      break;
    case kMsgDisable:
      ClearActionables();
      m_passivePressureMeterNPC = nullptr;
      m_passivePressureMeterTime = 0.0f;
      m_passivePressureMeterUntilMs = 0;
      break;
    case kMsgVehicle:
      UpdateVehicleActionables();
      break;
  }
  return true;
}

void PlayerActionableTargetSM::ClearActionables() {
  if (m_pActionableInfo == nullptr) return;
  m_pActionableInfo->SetActionableDoor(nullptr);
  m_pActionableInfo->SetActionableSaveGame(nullptr);
  m_pActionableInfo->ResetNearbyEntityActionableCache();
}

void PlayerActionableTargetSM::UpdateTaggedSurfaceActionableCache() {
  PlayerActionableInfo& info = *m_pActionableInfo;
  Player& p = *m_pPlayer;
  info.ResetTaggedSurfaceActionableCache();
  const std::uint32_t lower = GetPlayerLowerBodyInfo()->m_enabledBehaviors;
  const std::uint32_t f2f = m_pF2FInfo->m_enabledBehaviors;
  const std::int32_t masterState = p.m_pPairedInfo.m_MasterState;
  if (p.m_pGrabInfo.m_pGrabbedSentient != nullptr && (masterState < 32 || masterState > 47)) {
    // Holding a character: the moves on him; the hold-throw and slam tests
    // arrive with their machines.
    if (p.GetBehaviorFlag(kBehaviorHoldOverLedge)) info.EnableAction(ACTION_LEDGE_THROW);
    return;
  }
  // The vault's test arrives with its machine.
  if ((lower & kLowerWallCover) != 0 && (f2f & kF2FContextMoves) != 0 && !p.GetBehaviorFlag(kBehaviorLockedOn) &&
      PlayerWallCoverSM::CheckWallCoverPossible(p, p.m_envCollisionCache, info.m_cachedWallCoverStartData))
    info.EnableAction(ACTION_WALLCOVER);
}

void PlayerActionableTargetSM::UpdateVehicleActionables() {
  // The rail-shooting seats arrive with the crew's cars.
  m_pActionableInfo->m_EnabledActions &= ~((1u << ACTION_RAILSHOOT_RIGHT) | (1u << ACTION_RAILSHOOT_BOTH));
}

NPC* PlayerActionableTargetSM::GetPassivePressureMeterNPC() const {
  if (Time::g_simTimeElapsedMSec >= m_passivePressureMeterUntilMs) return nullptr;
  return m_passivePressureMeterNPC.Get();
}

void PlayerActionableTargetSM::RemovePassivePressureMeter(NPC* npc) {
  if (npc == nullptr || m_passivePressureMeterNPC.Get() != npc) return;
  m_passivePressureMeterNPC = nullptr;
  m_passivePressureMeterTime = 0.0f;
  m_passivePressureMeterUntilMs = 0;
}

void PlayerActionableTargetSM::SetTemporaryPassivePressureMeter(NPC* npc, float seconds) {
  m_passivePressureMeterNPC = npc;
  m_passivePressureMeterTime = seconds;
  const float ms = seconds > 0.0f ? seconds * 1000.0f : 0.0f;
  m_passivePressureMeterUntilMs = Time::g_simTimeElapsedMSec + static_cast<std::uint32_t>(ms);
}

}  // namespace TULM::Modules
