/*
 * Keeps the state of a standoff on one CombatSM object: the shield handle, the last enemy
 * distances, the timestamps and the status bits persist between updates, so the message handler,
 * the transition tests and the helpers can share them. Messages and tests enter through the two
 * overrides, while the static functions offer the table builder and the factory. Tuning values are
 * read through getters, with the constants as their fallbacks.
 */
#pragma once
// A taker holding the hostage as a shield against its enemy: the paired
// hold, the wait for the standoff, watching, turning to and backing away
// from the enemy, shooting from behind the hostage, and the ending its
// options choose for the cause (break, release, kill, knock down).
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "modules/npc/state_machines/combat_sm.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

class Sentient;
class HostageOptions;

// a - b wrapped once into [-pi, pi].
float TakeHostageSMGetRelativeAngle(float a, float b);

class TakeHostageUseStateMachine : public CombatSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xE0E01B52;
  static constexpr const char* kTableName = "takeHostageUseStateTable";
  static constexpr std::uint32_t m_idleObserveTime = 750;

  // m_HostageStatus.
  static constexpr std::uint8_t kStatusWarned = 0x1;
  static constexpr std::uint8_t kStatusNear = 0x2;
  static constexpr std::uint8_t kStatusFar = 0x4;
  static constexpr std::uint8_t kStatusFarTooLong = 0x8;
  // None is 4, not 0, so a check for no action has to compare with this constant rather than test
  // for zero.
  static constexpr std::uint32_t kEndActionNone = 4;

  // Fallbacks without options.
  static constexpr std::uint32_t kHoldMs = 30000;
  static constexpr float kEscapeProb = 0.0f;
  static constexpr float kFarDist = 15.0f;
  // Keep this below kFarDist. The gap forms a middle band: a distance of 10.0 is past 8.0 but
  // short of 15.0.
  static constexpr float kNearDist = 8.0f;
  static constexpr std::uint32_t kFarTimeMs = 10000;
  static constexpr std::uint32_t kShotMs = 3000;
  static constexpr float kBackAwayDist = 5.0f;

  static constexpr std::uint32_t kAnimIdle = 0x46F5C7B4;
  static constexpr std::uint32_t kAnimHoldIdle = 0x64981CC6;
  static constexpr std::uint32_t kAnimFront = 0xC7249DB3;
  static constexpr std::uint32_t kAnimBack = 0xD8ACC2F5;
  static constexpr std::uint32_t kAnimLeft = 0xF0A49D19;
  static constexpr std::uint32_t kAnimRight = 0x27B3332A;
  static constexpr std::uint32_t kAnimBreak = 0x8AA7790D;
  static constexpr std::uint32_t kAnimRelease = 0x16681815;
  static constexpr std::uint32_t kAnimKnockDown = 0x37C1C70C;
  static constexpr std::uint32_t kAnimKill = 0xC41C0BD0;
  static constexpr std::uint32_t kAnimGrab = 0x85E17C8D;

  TakeHostageUseStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~TakeHostageUseStateMachine() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;

  static StateMachineSys::StateMachine* S_TakeHostageUseStateMachine_FactoryFn(
      std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  static bool BuildTakeHostageUseStateTable();

  // Replaces the handle alone; m_shieldUID, the timers and the status bits keep their earlier
  // values.
  void SetShieldTarget(Sentient* hostage) { m_pShield = hostage; }
  // The time comes in as an argument, so one update can judge distance, damage and escape against
  // the same clock reading.
  void UpdateEnemyDistances(Framework::Entity* enemy, std::uint32_t now);
  bool CheckShieldEndDamage(std::uint32_t now);
  bool CanShieldEscape(std::uint32_t now) const;
  bool IsTimeForShot() const;

  std::uint32_t GetHostageHoldTime() const;
  float GetHostageEscapeProb() const;
  float GetHostageFarDistance() const;
  float GetHostageNearDistance() const;
  std::uint32_t GetHostageFarTimeLimit() const;
  std::uint32_t GetShotTimeMS() const;
  float GetBackAwayDistance() const;
  // Without options: release enabled and the default end table.
  bool IsReleaseEnabled() const;
  std::uint32_t GetEndAction(std::uint32_t reason) const;

  SafePtr<Sentient> m_pShield;
  // An unsigned integer despite the f in its name, like the other time fields. A subtraction with
  // the later time on the right wraps: 100 - 200 gives 4294967196, not -100.
  std::uint32_t m_fHostageStart = 0;
  std::uint32_t m_fHostageCloseStart = 0;
  ZwV3d m_standLoc{0.0f, 0.0f, 0.0f};
  ZwV3d m_toEnemy{0.0f, 0.0f, 0.0f};
  float m_fLastHDistance = 0.0f;
  float m_fLastVDistance = 0.0f;
  float m_distToStandLoc = 0.0f;
  bool m_targetInWayToStandLoc = false;
  std::uint32_t m_shieldUID = 0;
  std::uint32_t m_fTargetFar = 0;
  // The same number as kHoldMs but a separate literal, so changing the constant leaves this
  // default as it is.
  std::uint32_t m_fHostageEscapeTime = 30000;
  std::uint8_t m_HostageStatus = 0;
  std::uint32_t m_hostageEndReason = 0;
  std::uint32_t m_hostageEndAction = 0;
  std::uint32_t m_lastObserveTime = 0;
  std::uint32_t m_lastShotTime = 0;
  std::uint32_t m_lastShieldDamageCheck = 0;
  SafePtr<HostageOptions> m_hostageOptions;

 private:
  Framework::Entity* Enemy() const;
  bool GunReady() const;
  void StartStandoff(std::uint32_t now);
  void Grab(int grabEvent);
  void EndGrab(int grabEvent);
  void Execute();
  void Shoot(std::uint32_t now);
  void CleanUp();
  void SendHostageRequest(int action);
  // Ids above 0x7FFFFFFF, such as kAnimFront, turn negative as an int but keep their 32 bits, so
  // they must not be range-checked as signed numbers.
  void Play(std::uint32_t anim) { PlayAnim(static_cast<int>(anim), true, true, false, 1.0f); }
};

}  // namespace TULM::Modules
