#pragma once
// One burst of the NPC's active gun at its target. "BurstFireST" fires each
// shot through a fire animation (the animation's item-use event fires the
// gun) with an idle pause between shots; "BurstFireNoAnimST" fires on the
// move without animations of its own. Both check the line of fire first and
// give up when it is blocked. "ShootST" wraps one animated burst for a
// stationary attack.
#include <cstdint>

#include "modules/npc/state_machines/combat_sm.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

class Gun;
class NPC;

// The shoot chatter: the bribed cop's, the buddy's with a chatter friend
// nearby, else the plain one.
void PlayShootChatter(CombatNPC* npc);

// Whether the NPC faces the target within about 15 degrees, measured across
// its up axis; true without a target, false for one straight above or below.
bool ShootSM_IsFacingTarget(NPC* npc, Framework::Entity* target);

class ShootSM : public CombatSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x44BE8AE2;
  static constexpr const char* kTableName = "ShootST";
  static constexpr const char* kClassName = "ShootSM";
  enum : std::uint32_t { kMsgDone = 13, kMsgChatter = 14 };
  enum : std::uint32_t { kTestNoChild = 9 };

  static bool BuildShootStateTable();
  static StateMachine* S_ShootSM_FactoryFn(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);

  ShootSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachine& child) override;

  void InitializeShootSM(bool flag, int anim) {
    m_shootAnim = anim;
    if (flag) m_shootSMFlags |= 0x1;
  }
  // The line of fire from the NPC's centroid to the target's is blocked by
  // anything but the target record's entity.
  static bool IsShotBlocked(CombatNPC* npc, Framework::Entity* target);
  // The muzzle points within about 15 degrees of the entity.
  static bool IsGunPointedAtEnemy(Gun* gun, Framework::Entity* entity);

  std::uint32_t m_shootSMFlags = 0;
  std::uint32_t m_burstSize = 0;
  int m_shootAnim = 0;
};

class BurstFireSM : public CombatSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x211BC9C1;
  static constexpr const char* kTableName = "BurstFireST";
  static constexpr const char* kNoAnimTableName = "BurstFireNoAnimST";
  static constexpr const char* kClassName = "BurstFireSM";
  // Behaviour flag 0: firing.
  static constexpr int kBehaviorFiring = 0;
  enum : std::uint32_t {
    kMsgInit = 13,
    kMsgTurnWaiting = 14,
    kMsgFire = 15,
    kMsgTurnFiring = 16,
    kMsgTurnPausing = 19,
    kMsgPause = 20,
    kMsgShotDone = 21,
    kMsgBurstDone = 22,
    kMsgShotBlocked = 23,
    kMsgInitNoAnim = 24,
    kMsgUseGunNoAnim = 25,
    kMsgShotBlockedNoAnim = 26,
  };
  enum : std::uint32_t {
    kTestGunReady = 9,
    kTestFacing = 10,
    kTestBurstComplete = 14,
    kTestShotBlocked = 16,
    kTestGunNotReady = 17,
    kTestGunReadyNoAnim = 18,
    kTestFiringRate = 19,
    kTestBurstCompleteNoAnim = 20,
    kTestShotBlockedNoAnim = 21,
    kTestAlways = 22,
    kTestPauseOver = 23,
  };

  static bool BuildBurstFireStateTable();
  static bool BuildBurstFireNoAnimStateTable();
  static StateMachine* S_BurstFireSM_FactoryFn(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);

  BurstFireSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  // Clears the firing flag and the aim flag.
  ~BurstFireSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;

  // The burst length from the clip size, unless the parent set one above 0.
  void InitNumShots();
  bool IsBurstComplete() const;

  int m_fireAnim = 0;
  int m_idleAnim = 0;
  std::uint32_t m_shotCycleTimeMSecs = 0;
  std::uint32_t m_shotCycleStartTime = 0;
  int m_initialShotsInClip = 0;
  int m_nNumShotsFired = 0;
  int m_nNumShotsToFire = -1;
  float m_fFiringRate = 0.0f;
  bool m_firedOnce = false;

 private:
  void HiredCrewBlockCheck();
};

}  // namespace TULM::Modules
