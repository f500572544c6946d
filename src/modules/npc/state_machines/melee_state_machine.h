#pragma once
// The hand-to-hand fighting of every NPC. One class serves two tables:
// "meleeMainTable", the fight loop (choose an attack, close in, attack,
// wait, and answer the target's attacks by blocking, evading, countering or
// breaking off, with mercy for a beaten target), and "punchMainTable", one
// attack, run as a child of the fight loop's attack states. The NPC's
// combat behaviour supplies every probability and time; without one it
// only taunts, with 1.0 s waits.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "framework/toolkits/animate_state_machine.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

class NPC;
class Sentient;
class Item;
class CombatBehavior;
class MeleePattern;

class MeleeStateMachine : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x592231DA;
  static constexpr const char* kTableName = "meleeMainTable";
  static constexpr const char* kPunchTableName = "punchMainTable";

  enum AttackProbabilities : int {
    IDLE = 0,
    QUICK_ATTACK = 1,
    POWER_ATTACK = 2,
    COMBO_2 = 3,
    COMBO_3 = 4,
    FINISH = 5,
    GRAB = 6,
    PATTERN1 = 7,
    PATTERN2 = 8,
    NUM_ATTACK_PROBABILITIES = 9,
  };

  // Behaviour flags of the fighters (Sentient::m_behaviorFlags bit numbers).
  static constexpr int kBehaviorBlocking = 10;
  static constexpr int kBehaviorInMelee = 11;
  static constexpr int kBehaviorAttackBroken = 12;
  static constexpr int kBehaviorBlockHit = 13;
  static constexpr int kBehaviorEvading = 34;
  static constexpr int kBehaviorAttacking = 46;
  static constexpr int kBehaviorPowerAttacking = 48;

  enum : std::uint32_t {
    kTestPattern = 9,
    kTestWaitOver = 10,
    kTestBlock = 11,
    kTestEvade = 12,
    kTestCounter = 13,
    kTestBlockEnds = 14,
    kTestAttackBroken = 15,
    kTestMercy = 16,
    kTestReadyAndReachable = 17,
    kTestAttackType = 18,
    kTestPatternDone = 19,
    kTestPatternFinished = 20,
    kTestGunDrawn = 21,
    kTestShouldEquip = 22,
    kTestNotReady = 23,
    kTestIdleOver = 24,
    kTestEvadeCounter = 25,
    kTestBlockCounter = 26,
    kTestNoMercy = 27,
    kTestNoTarget = 28,
    kTestTargetInVehicle = 29,
  };
  enum : std::uint32_t {
    kMsgSetAttackType = 11,
    kMsgSetWaitTime = 12,
    kMsgSetPatternWaitTime = 13,
    kMsgAttackAnim = 14,
    kMsgStartBlock = 15,
    kMsgStopBlock = 16,
    kMsgHoldBlock = 17,
    kMsgPatternStart = 19,
    kMsgSetPatternAttack = 20,
    kMsgMercyScore = 21,
    kMsgFightIdleAnim = 22,
    kMsgStartEvade = 23,
    kMsgStopEvade = 24,
    kMsgEvadeAnim = 25,
    kMsgEquip = 28,
    kMsgIdleBecomesQuick = 29,
    kMsgTaunt = 30,
    kMsgDisableWeaponCollision = 31,
    kMsgPowerAttacking = 32,
    kMsgAttacking = 33,
    kMsgStopAttacking = 34,
    kMsgThreaten = 35,
    kMsgConcealItem = 36,
    kMsgStartCounter = 37,
    kMsgStopCounter = 38,
    kMsgCounterAnim = 39,
  };

  static constexpr std::uint32_t kAnimFightIdle = 0xCD15B392;
  static constexpr std::uint32_t kAnimFightIdleWeapon = 0x63F48098;
  static constexpr std::uint32_t kAnimBlock = 0xA039288F;
  static constexpr std::uint32_t kAnimPunchBreak = 0xF1FF1E50;
  static constexpr std::uint32_t kAnimDrawWeapon = 0x3ADCD46A;
  static constexpr std::uint32_t kScoreMercy = 0x3EF30911;

  // The four animations of an attack variant: against a standing, a low
  // and a crawling target, and with a drawn melee weapon.
  struct AttackAnims {
    std::uint32_t standing, low, crawling, weapon;
  };
  static const AttackAnims kAttackAnims[12];

  MeleeStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~MeleeStateMachine() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachineSys::StateMachine& child) override;

  // Builds "punchMainTable", then "meleeMainTable"; false without a
  // state-machine manager; a second build keeps the first.
  static bool BuildMeleeStateTable();
  static bool BuildPunchStateTable();
  static StateMachineSys::StateMachine* S_MeleeStateMachine_FactoryFn(
      std::uint32_t tableId, StateMachineSys::StateMachineParams* params);

  void SetTargetEntity(Framework::Entity* entity);
  // The target while it lives, else null.
  Sentient* GetTarget() const;
  bool GetClosestAttackPos(ZwV3d& position, float& angle, float& distanceSq) const;
  bool InAttackRange(float maxDistanceSq) const;
  bool IsReadyToAttack() const;
  bool CanReachTargetWithMeleeWeapon() const;
  void SetAttackType();
  void SetPatternAttack();
  void SetWaitTime(float now);
  void SetPatternWaitTime(float now);
  bool ShouldIBlock();
  bool CheckEvade();
  bool MercyCheck();
  bool ShouldEquip();
  void EquipSelectedItem();
  void PlayAttackAnim(int part);
  void ChooseAnimVsTarget(std::uint32_t standing, std::uint32_t low, std::uint32_t crawling,
                          std::uint32_t weapon);
  void PlayCounterAttackAnim();
  const MeleePattern* CurrentPattern() const;

  NPC* m_pNPC = nullptr;
  SafePtr<Sentient> m_pTarget;
  AttackProbabilities m_attackType = IDLE;
  float m_waitTime = 0.0f;
  float m_idleTime = 0.0f;
  int m_shouldBreak = 0;
  int m_shouldCounterAttack = 0;
  int m_punchCheckedBlock = 0;
  int m_punchCheckedEvade = 0;
  int m_choseIdleMeleeAttackLast = 0;
  int m_attemptingToEquipMeleeItem = 0;
  std::uint32_t m_timeBlockStarted = 0;
  int m_whichPattern = 0;
  std::uint32_t m_patternNumber = 0;
  SafePtr<Item> m_pItemToEquip;
  std::int16_t m_currentAttackType = -1;

  // The last animation asked for (0: none) and whether it could not play:
  // an attack that cannot play counts as played out.
  std::uint32_t m_lastAnim = 0;
  bool m_animMissing = false;

 private:
  void Play(std::uint32_t hash);
  const CombatBehavior* Behavior() const;
  float TargetDistanceSq() const;
  void TrackH2HViolentAct();
};

}  // namespace TULM::Modules
