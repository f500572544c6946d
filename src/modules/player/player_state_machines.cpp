#include "modules/player/player_state_machines.h"

#include "foundation/default_allocator.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::StateMachine;
using StateMachineSys::StateMachineManager;
using StateMachineSys::StateMachineParams;

KZ::Allocator::IAllocator* BuilderAllocator() { return Common::DefaultIAllocator::GetSingletonPtr(); }

// A table of one state, "idle", with nothing in it.
void BuildOneStateTable(const char* tableName, std::uint32_t classId, StateMachineSys::StateMachineFactoryFn factory,
                        const char* className) {
  if (StateTableBuiltOrNoManager(tableName)) return;
  Framework::SMBuilder builder(tableName, BuilderAllocator());
  if (builder.AddState("idle", -1) == nullptr) return;
  builder.CompileAndRegister(classId, factory, className);
}

}  // namespace

bool StateTableBuiltOrNoManager(const char* tableName) {
  const StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  return manager == nullptr ||
         manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(tableName)) != nullptr;
}

#define QM_PLAYER_ONE_STATE_BUILD(Class, Build, table)                                             \
  StateMachine* S_##Class##_FactoryFn(std::uint32_t tableId, StateMachineParams* params) {         \
    return MakePlayerStateMachine<Class>(tableId, params);                                         \
  }                                                                                                \
  void Class::Build() { BuildOneStateTable(table, kStateMachineID, &S_##Class##_FactoryFn, #Class); }

QM_PLAYER_ONE_STATE_BUILD(PlayerF2FSM, BuildStateMachine, "playerF2FStateTable")
QM_PLAYER_ONE_STATE_BUILD(PlayerTargetingSM, BuildStateMachine, "playerTargetingStateTable")
QM_PLAYER_ONE_STATE_BUILD(PlayerInventoryBrowserSM, BuildStateMachine, "playerInventoryBrowserStateTable")
QM_PLAYER_ONE_STATE_BUILD(PlayerGrappleSM, BuildStateMachine, "playerGrappleStateTable")
QM_PLAYER_ONE_STATE_BUILD(PlayerGarotteSM, BuildStateMachine, "playerGarotteStateTable")
QM_PLAYER_ONE_STATE_BUILD(PlayerHoldThrowSM, BuildStateMachine, "playerHoldThrowStateTable")
QM_PLAYER_ONE_STATE_BUILD(PlayerThrowItemSM, BuildStateMachine, "playerThrowItemStateTable")
QM_PLAYER_ONE_STATE_BUILD(PlayerSlamSM, BuildStateMachine, "playerSlamStateTable")
QM_PLAYER_ONE_STATE_BUILD(PlayerPhoneSM, BuildStateMachine, "playerPhoneStateTable")
QM_PLAYER_ONE_STATE_BUILD(PlayerPlantSM, BuildStateMachine, "playerPlantStateTable")
QM_PLAYER_ONE_STATE_BUILD(PlayerShoppingSM, BuildStateMachine, "playerShoppingStateTable")
QM_PLAYER_ONE_STATE_BUILD(PlayerUseItemSM, BuildStateMachine, "playerUseItemStateTable")
QM_PLAYER_ONE_STATE_BUILD(PlayerSwitchItemSM, BuildStateMachine, "playerSwitchItemStateTable")
QM_PLAYER_ONE_STATE_BUILD(PlayerRevealItemSM, BuildStateMachine, "playerRevealItemStateTable")
QM_PLAYER_ONE_STATE_BUILD(PlayerReloadSM, BuildStateMachine, "playerReloadStateTable")
QM_PLAYER_ONE_STATE_BUILD(PlayerUseDisposableItemSM, BuildStateMachine, "playerUseDisposableItemStateTable")
#undef QM_PLAYER_ONE_STATE_BUILD

std::uint32_t PlayerUseItemSM::CalculateDelayFromEvent(const Player* player, UseItemDelayingEvent event) {
  if (player == nullptr || player->GetActiveGun() == nullptr || (player->m_behaviorFlags[0] & (1u << 9)) == 0)
    return 0;
  // The crouch delay comes with the gun's tuning; every other event waits 150 ms.
  return event == USEITEM_DELAYING_EVENT_UNCROUCH ? 0 : 150;
}

void BuildPlayerStateMachines() {
  PlayerMasterSM::BuildStateMachine();
  PlayerLowerBodySM::BuildStateMachine();
  PlayerUpperBodySM::BuildStateMachine();
  PlayerLogicalSM::BuildStateMachine();
  PlayerCameraSM::BuildStateMachine();
  PlayerF2FSM::BuildStateMachine();
  PlayerTargetingSM::BuildStateMachine();
  PlayerInventoryBrowserSM::BuildStateMachine();
  PlayerActionableTargetSM::BuildStateMachine();
  PlayerGroundSM::BuildStateMachine();
  PlayerWallCoverSM::BuildStateMachine();
  PlayerVehicleSM::BuildStateMachine();
  PlayerH2HSM::BuildStateMachine();
  PlayerGrappleSM::BuildStateMachine();
  PlayerGarotteSM::BuildStateMachine();
  PlayerBlockSM::BuildStateMachine();
  PlayerDeathSM::BuildStateMachine();
  PlayerHoldThrowSM::BuildStateMachine();
  PlayerThrowItemSM::BuildStateMachine();
  PlayerSlamSM::BuildStateMachine();
  PlayerPainStateMachine::BuildPainStateTable();
  PlayerRecoverStateMachine::BuildRecoverStateTable();
  PlayerVaultSM::BuildStateMachine();
  PlayerPhoneSM::BuildStateMachine();
  PlayerPlantSM::BuildStateMachine();
  PlayerCarBombSM::BuildStateMachine();
  PlayerUseItemSM::BuildStateMachine();
  PlayerSwitchItemSM::BuildStateMachine();
  PlayerRevealItemSM::BuildStateMachine();
  PlayerConcealItemSM::BuildStateMachine();
  PlayerReloadSM::BuildStateMachine();
  PlayerUseDisposableItemSM::BuildStateMachine();
}

}  // namespace TULM::Modules
