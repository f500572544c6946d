/*
 * Declares two state machines that share one shape: both derive from CombatSM, override the same
 * hooks for messages, transition tests and child set-up, and keep the hostage in a SafePtr. Each
 * has its own id, table name, static factory and table builder. The stalk machine also stores a
 * distance and two relative angles, next to the limits that decide when a grab is allowed.
 */
#pragma once
// A gangster taking a hostage: the frame of the whole situation (stalk,
// then hold the hostage as a shield, then end) and its stalking child,
// which draws the gun when needed, runs up to the hostage and decides when
// the grab may happen.
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "modules/npc/state_machines/combat_sm.h"

namespace TULM::Framework {
// Forward declarations are enough because this header uses these types only through pointers and
// SafePtr; code that dereferences them needs the full headers.
class Entity;
}

namespace TULM::Modules {

class Sentient;
class HostageOptions;

class TakeHostageStateMachine : public CombatSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x4990CE65;
  static constexpr const char* kTableName = "takeHostageStateTable";
  // Message numbers have meaning only within one machine: 71 is kMsgGrabDone here but kMsgIdleGrab
  // in the stalk machine, so a number must not be carried from one table to another.
  enum : std::uint32_t { kMsgStalk = 70, kMsgGrabDone = 71, kMsgShield = 72, kMsgEnd = 73, kMsgInit = 74 };
  enum : std::uint32_t { kTestStalkDone = 80, kTestNoHostage = 81 };
  // A single bit (0x20), since handled interrupts are compared with raised ones as a bit mask.
  static constexpr std::uint32_t kInterruptsHandled = 32;

  TakeHostageStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachineSys::StateMachine& child) override;

  static StateMachineSys::StateMachine* S_TakeHostageStateMachine_FactoryFn(
      std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  static bool BuildTakeHostageStateTable();
  // The situation's three tables: the frame, the stalk and the use.
  static bool BuildTakeHostageStateTables();

  void HostageTarget(Sentient* hostage);

  SafePtr<Sentient> m_pShield;
  bool bGrabDone = false;
  SafePtr<HostageOptions> m_hostageOptions;
};

class TakeHostageStalkStateMachine : public CombatSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x53A7B115;
  static constexpr const char* kTableName = "takeHostageStalkStateTable";
  // The angles are in radians. pi / 8 is 22.5 degrees and 7 pi / 8 is 157.5, so the two limits
  // leave the same 22.5 degree margin, one from straight ahead and the other from straight behind.
  static constexpr float kGrabDistance = 1.09f;
  static constexpr float kGrabFacing = 0.3926991f;  // pi / 8
  static constexpr float kGrabFromBehind = 2.7488937f;  // 7 pi / 8
  static constexpr float kArrival = 0.5f;
  enum : std::uint32_t {
    kMsgIdleGrab = 71,
    kMsgRunApproach = 75,
    kMsgIdleAlign = 76,
    kMsgNothing = 77,
    kMsgRunFind = 78,
    kMsgMeasure = 79,
  };
  enum : std::uint32_t {
    kTestNoGrab = 82,
    kTestCannotSee = 83,
    kTestCanSee = 84,
    kTestAlign = 85,
    kTestGrab = 86,
    kTestDrawGun = 87,
    kTestGunDrawn = 88,
  };

  TakeHostageStalkStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachineSys::StateMachine& child) override;

  // Static, so that it can be handed over as a plain function pointer when the table is
  // registered.
  static StateMachineSys::StateMachine* S_TakeHostageStalkStateMachine_FactoryFn(
      std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  static bool BuildTakeHostageStalkStateTable();

  void SetStalkTarget(Framework::Entity* target);
  Framework::Entity* GetStalkTarget() const;
  // Close enough, facing the hostage and standing behind it.
  bool IsGrabAllowed() const;
  void Measure();

  SafePtr<Sentient> m_pShield;
  bool m_bLockedTarget = false;
  // Starts from kGrabDistance but belongs to the instance, so a change here affects one stalker
  // and leaves the constant alone.
  float m_fGRAB_DISTANCE = kGrabDistance;
  float m_fTargetDistance = 0.0f;
  // Both angles start at zero, which lies within kGrabFacing but far short of kGrabFromBehind.
  float m_fRelativeAngleToTarget = 0.0f;
  float m_fRelativeAngleFromTarget = 0.0f;
};

}  // namespace TULM::Modules
