#include "modules/player/player_state_machines.h"

#include <cmath>

#include "foundation/default_allocator.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"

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

QM_PLAYER_ONE_STATE_BUILD(PlayerPhoneSM, BuildStateMachine, "playerPhoneStateTable")
QM_PLAYER_ONE_STATE_BUILD(PlayerPlantSM, BuildStateMachine, "playerPlantStateTable")
QM_PLAYER_ONE_STATE_BUILD(PlayerShoppingSM, BuildStateMachine, "playerShoppingStateTable")
#undef QM_PLAYER_ONE_STATE_BUILD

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
