#pragma once
// The player's hand-to-hand machine: fists, melee weapons and the butt of a
// drawn gun. The lower body spawns it when the player engages an opponent;
// it picks each blow from the inputs, the target's posture and the weapon,
// chains the quick-attack combo, lets a direction or gesture attack cut in
// once the playing one has landed, charges the right-hand power blow, walks
// the player into striking distance and slows repeated blows down. It ends
// when the target is lost or changed, the player walks off or stops
// attacking.
#include <cstdint>
#include <vector>

#include "foundation/safe_ptr.h"
#include "modules/player/player_sm.h"
#include "modules/weapons/targeting_manager.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

class Player;

class PlayerH2HSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x01D5256E;
  static constexpr const char* kTableName = "playerH2HStateTable";

  // Attack indices: the values of currentH2HState and the rows of the clip
  // table. 8 to 11 are rows of alternate clips, never states.
  enum : int {
    kQuickAttackA = 0,
    kQuickAttackATrans = 1,
    kQuickAttackB = 2,
    kQuickAttackBTrans = 3,
    kQuickAttackC = 4,
    kQuickAttackCTrans = 5,
    kQuickAttackD = 6,
    kQuickAttackDTrans = 7,
    kChargeStart = 12,
    kChargeHold = 13,
    kChargeFinish = 14,
    kJabLeft = 15,
    kStomp = 24,
    kJabLeftTrans = 25,
    kStompTrans = 34,
    kNumAttacks = 35,
  };
  static constexpr int kNumPostures = 5;
  static constexpr int kNumCombatTypes = 5;
  static constexpr int kNumInputSlots = 13;
  static constexpr int kNumJabVariants = 3;

  // Transition tests of the table.
  enum : std::uint32_t {
    kTestTargetLost = 15,
    kTestQuickA = 16,
    kTestQuickB = 17,
    kTestQuickC = 18,
    kTestCombo = 19,
    kTestCharge = 23,
    kTestChargeAgain = 24,
    kTestChargeReleased = 26,
    kTestChargeFinish = 27,
    kTestPowerCharge = 28,
    kTestPunchBlocked = 29,
    kTestCombatOff = 30,
    kTestBAlt = 31,
    kTestCAlt = 32,
    kTestComboCAlt = 33,
    kTestFirearm = 34,
    kTestPistolWhip = 35,
    kTestJabLeft = 38,
    kTestJabRight = 39,
    kTestCrossLeft = 40,
    kTestStomp = 47,
  };
  // State messages of the table.
  enum : std::uint32_t {
    kMsgQuickA = 39,
    kMsgQuickATrans = 40,
    kMsgQuickB = 41,
    kMsgQuickBTrans = 42,
    kMsgQuickC = 43,
    kMsgQuickCTrans = 44,
    kMsgQuickD = 45,
    kMsgQuickDTrans = 46,
    kMsgChargeStart = 47,
    kMsgChargeHold = 48,
    kMsgChargeFinish = 49,
    kMsgPowerHold = 50,
    kMsgPowerFinish = 51,
    kMsgAttackSpeed = 52,
    kMsgAttackStart = 53,
    kMsgAttackRecovery = 54,
    kMsgChargingOn = 55,
    kMsgChargePressure = 56,
    kMsgChargingOff = 57,
    kMsgChargeTime = 58,
    kMsgTrackToPos = 59,
    kMsgBlockStun = 60,
    kMsgWindUpChatter = 61,
    kMsgKeepLastState = 62,
    kMsgQuickBAlt = 63,
    kMsgQuickBAltTrans = 64,
    kMsgQuickCAlt = 65,
    kMsgQuickCAltTrans = 66,
    kMsgQuickCAltSmash = 67,
    kMsgQuickCAltSmashTrans = 68,
    kMsgJabLeft = 71,
    kMsgStomp = 80,
    kMsgJabLeftTrans = 81,
    kMsgJabRightTrans = 82,
    kMsgCrossLeftTrans = 83,
    kMsgStompTrans = 90,
  };

  // Behaviour flags of the sentient that this machine reads and writes.
  static constexpr int kBehaviorPunchBlocked = 12;
  static constexpr int kBehaviorInF2F = 37;
  static constexpr int kBehaviorQuickAttack = 46;
  static constexpr int kBehaviorCombo = 47;
  static constexpr int kBehaviorChargedAttack = 48;
  // m_h2hFlags.
  static constexpr std::uint16_t kFlagTargetIsSentient = 0x1;
  static constexpr std::uint16_t kFlagCombo = 0x2;
  // The face-to-face record's combat bit; test 30 ends the attack without it.
  static constexpr std::uint32_t kF2FCombat = 0x2;
  // The target NPC's m_flags2 bits the blows set (read by its reactions).
  static constexpr std::uint32_t kNPCFlagSmashStanding = 0x80000;
  static constexpr std::uint32_t kNPCFlagSmashKneeling = 0x100000;
  static constexpr std::uint32_t kNPCFlagPistolWhip = 0x800000;
  // The two clips of the power version of the charged attack.
  static constexpr std::uint32_t kClipPowerHold = 0xB8898BDA;
  static constexpr std::uint32_t kClipPowerFinish = 0x3D7074B8;

  PlayerH2HSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerH2HSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachineSys::StateMachine& child) override;
  // Reports each state the fight reaches.
  StateMachineSys::StateMachine* Update(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                        std::uint32_t& changedDepth, std::uint32_t depth) override;
  static void BuildStateMachine();

  // Whether the lower body may start a fight with the target now.
  static bool EngageH2HValid(const Player& player, Framework::Entity* pTarget);

  void InitializeH2H();
  void AcquireTarget() {}
  // The combat type (0 unarmed, 1 one-handed melee, 2 two-handed melee, 3
  // one-handed firearm, 4 two-handed firearm) and the target's posture.
  void GetModifiers(int* playerCombatType, signed char* targetPosture) const;
  bool HasContactTimeElapsed() const;
  bool HasContactTimeBegun(std::uint32_t transID) const;
  void SetAttackSpeed(std::uint32_t simTime, std::uint32_t group, int playerCombatType);
  void ConditionalTrackToPos(std::uint32_t simTime, float frameTime);

  // Whether a punch dealt damage since the last state message of any
  // hand-to-hand machine: set by the punch damage, cleared by every message.
  static void setDamageDelt(bool dealt) { s_damageDelt = dealt; }
  static bool HasDamageDelt() { return s_damageDelt; }

  // The clip of the attack table, 0 for none (or out of range).
  static std::uint32_t AttackClip(int attack, int posture, int combatType);
  static bool ComboValid(int posture, int combatType);

  bool H2HAnimQueue[kNumAttacks] = {};
  signed char currentH2HState = -1;
  signed char lastH2HState = -1;
  signed char lastQuickAStandingAttack = 0;
  std::uint8_t lastJabLeftAttack : 4 = 0;
  std::uint8_t lastJabRightAttack : 4 = 0;
  bool H2HKeepCheckingAttackEvents[kNumInputSlots] = {};
  std::uint16_t m_h2hFlags = 0;
  TargetingInfo m_targetingInfo;
  SafePtr<Framework::Entity> m_currentTarget;
  SafePtr<Framework::Entity> m_currentTargetBackup;
  signed char m_lastFrameTargetPosture = -1;
  float m_currentAttackSpeed = 0.0f;
  std::uint32_t m_storedUpperBodyBehaviors = 0;
  std::uint32_t m_storedLogicalBehaviors = 0;
  // A direction attack's clip starts before its speed is worked out: the
  // speed message that follows sets it on that clip.
  bool m_clipAwaitsSpeed = false;

 protected:
  // The inputs, as the controller manager and the gesture recogniser report
  // them; tests answer them from a script.
  virtual bool EventHappening(int eventIndex) const;
  virtual bool GestureTriggered(std::uint32_t gestureHash) const;
  // Whether this machine's attack clip has played out.
  virtual bool AnimationDone() const;

 private:
  // The buffering step of an input slot: a press queues its attack once.
  void BufferInput(int slot, bool present, int queueIndex);
  // The attack tests that differ only in their input, queue and
  // availability row.
  bool DirectionAttackReady(std::uint32_t testId, int slot, bool present, int attack, bool available);
  bool InputPresent(int slot, int combatType, std::uint32_t testId) const;
  void PlayClip(std::uint32_t clip);
  void PlayRow(int row, int posture, int combatType) { PlayClip(AttackClip(row, posture, combatType)); }
  void Tutorial(int type);
  void SetTargetNPCFlag(std::uint32_t bit);
  void Count(int group, int consecutiveType);
  void ChargeReset();
  void HandleDirectionAttack(std::uint32_t messageId, int posture, int combatType);
  // The charge presses an NPC target by its face-to-face pressure tuning.
  void HandleChargePressure(int combatType);
  void HandleWindUpChatter();
  Sentient* TargetSentient() const;

  // Reports a queued attack that waits for the blow before it to land or
  // play out, once per queued press.
  void ReportContactWait(int queueIndex);

  // Bit n: the wait of queued attack n has been reported.
  std::uint64_t m_reportedWaits = 0;
  static inline bool s_damageDelt = false;
  static std::vector<const char*> s_stateNames;
};
StateMachineSys::StateMachine* S_PlayerH2HSM_FactoryFn(std::uint32_t tableId,
                                                       StateMachineSys::StateMachineParams* params);

}  // namespace TULM::Modules
