#pragma once
// The base of every state machine that runs on the player: it finds the
// player its animated entity is, caches the per-player records the machines
// share, offers their accessors and helpers, and adds the player-wide
// transition tests 9 to 14 and state messages 11 to 37. Derived machines
// number their own tests from 15 and their messages from 38.
#include <cstdint>
#include <span>

#include "engine/core/vector.h"
#include "framework/toolkits/animate_state_machine.h"
#include "modules/player/player_records.h"

namespace TULM::Modules {

class Gun;
class Item;
class Player;
class Sentient;

// Events that delay the next use of an item.
enum UseItemDelayingEvent : int {
  USEITEM_DELAYING_EVENT_UNCROUCH = 0,
  USEITEM_DELAYING_EVENT_FIRSTTARGET = 1,
  USEITEM_DELAYING_EVENT_DEFAULT = 2,
};

class PlayerSM : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xEC2C03A3;

  // Player-wide transition tests.
  enum : std::uint32_t {
    kTestMovementBlocked = 9,
    kTestLeftStickPushed = 10,
    kTestDead = 11,
    kTestCharacterFlagsAny = 12,
    kTestCharacterFlagsNone = 13,
    kTestPosture = 14,
  };
  // Player-wide state messages.
  enum : std::uint32_t {
    kMsgIgnoreMinorVariants = 11,
    kMsgVertTargetBend = 12,
    kMsgHorTargetBend = 13,
    kMsgPairedEnd = 14,
    kMsgPairedChangeStateSend = 15,
    kMsgPairedChangeState = 16,
    kMsgPlayPairedAnim = 17,
    kMsgSetEngageTime = 18,
    kMsgClearEngageTime = 19,
    kMsgProxyCollision = 20,
    kMsgChaseCameraControl = 21,
    kMsgEnableUpperBody = 22,
    kMsgDisableUpperBody = 23,
    kMsgEnableLogical = 24,
    kMsgDisableLogical = 25,
    kMsgEnableLowerBody = 26,
    kMsgDisableLowerBody = 27,
    kMsgDisableWeaponCollision = 29,
    kMsgClearSpecialMove = 30,
    kMsgSetSpecialMove = 31,
    kMsgClearPairedSnap = 32,
    kMsgClearPairedSnapLater = 33,
    kMsgBoxCompensationOn = 34,
    kMsgBoxCompensationOff = 35,
    kMsgGrabCompensationOn = 36,
    kMsgGrabCompensationOff = 37,
  };
  // Seconds into a state before message 33 acts.
  static constexpr float kPairedSnapDelay = 0.08f;
  // Seconds after a crouch toggle before the crouch counts as settled.
  static constexpr float kCrouchSettleTime = 0.5f;

  PlayerSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  ~PlayerSM() override = default;
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;

  Player* GetPlayer() const { return m_pPlayer; }

  // The machine's update, reporting a change of its state on the player's
  // channel as "Player: <what> state <name>", followed by ", paired state N"
  // (the player's paired master state) when `paired`. States past `names`
  // go unreported; so does the update that ends the machine (which may have
  // deleted it).
  StateMachineSys::StateMachine* UpdateReportingStates(StateMachineSys::Context context, float dt,
                                                       std::uint32_t actorFlags, std::uint32_t& changedDepth,
                                                       std::uint32_t depth, const char* what,
                                                       std::span<const char* const> names, bool paired);

  PlayerUpperBodyInfo* GetPlayerUpperBodyInfo() const { return m_pUpperBodyInfo; }
  PlayerLogicalInfo* GetPlayerLogicalInfo() const { return m_pLogicalInfo; }
  PlayerF2FInfo* GetPlayerF2FInfo() const { return m_pF2FInfo; }
  PlayerActionableInfo* GetPlayerActionableInfo() const { return m_pActionableInfo; }
  PlayerCameraInfo* GetPlayerCameraInfo() const { return m_pCameraInfo; }
  PlayerLowerBodyInfo* GetPlayerLowerBodyInfo() const;
  PlayerGroundMovementInfo* GetPlayerGroundMovementInfo() const;

  Item* GetPlayerActiveItem() const;
  // The active item (gun) only while it is drawn (behaviour flag 9).
  Item* GetPlayerActiveDrawnItem() const;
  Gun* GetPlayerActiveGun() const;
  Gun* GetPlayerActiveDrawnGun() const;
  // The player's active item (through the player's own SetActiveItem), the
  // item waiting to become active and the item the HUD shows.
  void SetPlayerActiveItem(Item* item);
  Item* GetPlayerDesiredItem() const;
  void SetPlayerDesiredItem(Item* item);
  void SetPlayerHUDItem(Item* item);
  void SetPlayerItemFirstUse(bool first);
  bool GetPlayerItemFirstUse() const;
  void SetPlayerItemUseDelayTime(std::uint32_t ms);
  std::uint32_t GetPlayerItemUseDelayTime() const;
  void SetPlayerItemUseStartTime(std::uint32_t ms);
  std::uint32_t GetPlayerItemUseStartTime() const;
  // Moves the item-use delay later by the event's delay; never earlier.
  void NotifyUseItemSMOfDelayingEvent(UseItemDelayingEvent event);

  // The player flags (0 to 95); false, or nothing, without a player.
  void SetPlayerFlag(int flag);
  void SetPlayerFlag(int flag, bool value);
  void ClearPlayerFlag(int flag);
  bool TestPlayerFlag(int flag) const;

  // The sentient the player is paired with in a paired animation, or null.
  Sentient* GetPlayerPairedSentient() const;

  // The crouch toggle of controller event 4; true when it toggled.
  bool ProcessCrouch();
  // Crouches or stands; false when refused (a user phantom is active, or no
  // head room to stand unless forced).
  bool PlayerSetCrouch(bool bIsCrouching, bool bForceState);

  void SetEngageTime();
  void ClearEngageTime();

  // The drawn item's combat animation type (0: none drawn), or 3 for a
  // disposable attack item held with nothing drawn.
  int GetPlayerActiveCombatAnimType() const;
  // One frame of hand-to-hand engagement with the current target, for the
  // violence statistics.
  void CountH2HViolence() const;

  // The paired clip of a partner posture (0, 1), paired master state (0 to
  // 91) and paired combat type (0, 1); 0 for none or out of range.
  static std::uint32_t PairedAnimId(int posture, int state, int type);

 protected:
  // The item machines' arm clip: secondary slot 0, whole body, blended in,
  // reset when it ends; true when it started.
  bool PlayItemClip(std::uint32_t clip, float speed);
  // Slot 0's clip is done or nothing plays there.
  bool ItemClipOver() const;
  // A firearm drawn while a character feels the player's passive pressure:
  // the player's gun-pulled-out chatter, to his crew too.
  void ChatterGunPulledOut(const Item* item);

  Player* m_pPlayer = nullptr;
  PlayerUpperBodyInfo* m_pUpperBodyInfo = nullptr;
  PlayerLogicalInfo* m_pLogicalInfo = nullptr;
  PlayerF2FInfo* m_pF2FInfo = nullptr;
  PlayerActionableInfo* m_pActionableInfo = nullptr;
  PlayerCameraInfo* m_pCameraInfo = nullptr;
};

// Builds the machine of a player table with the state machine's own
// allocation; null when it has no room.
// True when no state-machine manager exists or the table is built already:
// the table builders then have nothing to do.
bool StateTableBuiltOrNoManager(const char* tableName);

template <typename SM>
StateMachineSys::StateMachine* MakePlayerStateMachine(std::uint32_t tableId,
                                                      StateMachineSys::StateMachineParams* params) {
  return new SM(tableId, params);
}

}  // namespace TULM::Modules
