#pragma once
// The builders of the player's state tables, run once per level by the
// level services. The tables arrive with the player character; until then
// each builder registers nothing.
namespace TULM::Modules {

struct PlayerActionableTargetSM {
  static void BuildStateMachine() {}
};
struct PlayerBlockSM {
  static void BuildStateMachine() {}
};
struct PlayerCameraSM {
  static void BuildStateMachine() {}
};
struct PlayerCarBombSM {
  static void BuildStateMachine() {}
};
struct PlayerConcealItemSM {
  static void BuildStateMachine() {}
};
struct PlayerDeathSM {
  static void BuildStateMachine() {}
};
struct PlayerF2FSM {
  static void BuildStateMachine() {}
};
struct PlayerGarotteSM {
  static void BuildStateMachine() {}
};
class Player;
// Rotation directions of a grapple.
enum RotateDir : int { ROTATE_LEFT = 0, ROTATE_RIGHT = 1 };
struct PlayerGrappleSM {
  static void BuildStateMachine() {}
  // Whether the grappling player may turn that way; nothing holds him yet.
  static bool CanRotate(Player*, RotateDir) { return true; }
};
struct PlayerGroundSM {
  static void BuildStateMachine() {}
};
struct PlayerH2HSM {
  static void BuildStateMachine() {}
};
struct PlayerHoldThrowSM {
  static void BuildStateMachine() {}
};
struct PlayerInventoryBrowserSM {
  static void BuildStateMachine() {}
};
struct PlayerLogicalSM {
  static void BuildStateMachine() {}
};
struct PlayerLowerBodySM {
  static void BuildStateMachine() {}
};
struct PlayerMasterSM {
  static void BuildStateMachine() {}
};
struct PlayerPhoneSM {
  static void BuildStateMachine() {}
};
struct PlayerPlantSM {
  static void BuildStateMachine() {}
};
struct PlayerReloadSM {
  static void BuildStateMachine() {}
};
struct PlayerRevealItemSM {
  static void BuildStateMachine() {}
};
struct PlayerSlamSM {
  static void BuildStateMachine() {}
};
struct PlayerSwitchItemSM {
  static void BuildStateMachine() {}
};
struct PlayerTargetingSM {
  static void BuildStateMachine() {}
};
struct PlayerThrowItemSM {
  static void BuildStateMachine() {}
};
struct PlayerUpperBodySM {
  static void BuildStateMachine() {}
};
struct PlayerUseDisposableItemSM {
  static void BuildStateMachine() {}
};
struct PlayerUseItemSM {
  static void BuildStateMachine() {}
};
struct PlayerVaultSM {
  static void BuildStateMachine() {}
};
struct PlayerVehicleSM {
  static void BuildStateMachine() {}
};
struct PlayerWallCoverSM {
  static void BuildStateMachine() {}
};
struct PlayerPainStateMachine {
  static void BuildPainStateTable() {}
};
struct PlayerRecoverStateMachine {
  static void BuildRecoverStateTable() {}
};

}  // namespace TULM::Modules

namespace KZ::Tarvo {
// Set by the grapple state machine: the head-butt suppresses itself.
inline bool checkHeadButtSelfSuppression = false;
}  // namespace KZ::Tarvo
