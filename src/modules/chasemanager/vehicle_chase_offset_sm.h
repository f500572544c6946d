/*
 * The machine is driven from outside through two overrides: HandleStateMessage receives the
 * kMsgChase ids and does the work of a state, while CheckTransition receives the kTestChase ids
 * and answers yes or no. What one call learns reaches the next through the fields below: one word
 * of flags, the last target positions, the slot offsets and a set of timers. The AI car is held
 * through a SafePtr and fetched anew on every use. Thresholds are compile-time constants, several
 * of them already squared.
 */
#pragma once
// The machine of a chase brain. The car follows its target on the road
// graph while far; close by it seeks the point of its offset slot around
// the target, and from there rams it or cuts in front of it. A car left far
// behind, or parked out of view, is teleported near the player; a car whose
// target stops lets its occupants out; one that cannot be teleported any
// more deletes itself once far from the camera.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "modules/vehicles/state_machines/vehicle_ai_state_machine.h"

namespace TULM::Vehicles {
class AICarBehavior;
class WhiteboxCar;
}  // namespace TULM::Vehicles
namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

struct ChaseManeuverTuning;

class VehicleChaseOffsetStateMachine : public VehicleAiStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xDFD3C4CB;
  static constexpr const char* kTableName = "vehicleChaseOffsetTable";

  // m_Flags.
  static constexpr std::uint32_t CHASE_FLAG_FIRST_SEEK = 0x001;
  // Each flag has a bit to itself, with 0x004 left free, so they can be combined in m_Flags. A new
  // flag needs an unused bit, or setting it would also switch an existing one.
  static constexpr std::uint32_t CHASE_FLAG_TELEPORT_NEEDED = 0x002;
  static constexpr std::uint32_t CHASE_FLAG_TARGET_REACHABLE = 0x008;
  static constexpr std::uint32_t CHASE_FLAG_SEEK_LAST_POSITION = 0x010;
  static constexpr std::uint32_t CHASE_FLAG_PLAIN_OFFSET = 0x020;
  static constexpr std::uint32_t CHASE_FLAG_RAM_OFFSET = 0x040;
  static constexpr std::uint32_t CHASE_FLAG_CUTOFF_OFFSET = 0x080;
  static constexpr std::uint32_t CHASE_FLAG_CUTOFF_APPROACH = 0x100;
  static constexpr std::uint32_t CHASE_FLAG_FRONTAL = 0x200;
  static constexpr std::uint32_t CHASE_FLAG_RAM_STEER_AWAY = 0x400;

  // These ids and the test ids below are separate number spaces that overlap: 11 is
  // kMsgChaseEnterInit here and kTestChaseNoTarget there. An id therefore means something only
  // together with the function it is passed to.
  enum : std::uint32_t {
    kMsgChaseEnterInit = 11,
    kMsgChaseEnterFollow = 12,
    kMsgChaseFollowUpdate = 13,
    kMsgChaseTeleportCheck = 14,
    kMsgChaseEnterSeek = 15,
    kMsgChaseSeekUpdate = 16,
    kMsgChaseEnterTeleport = 17,
    kMsgChaseExitTeleport = 18,
    kMsgChaseEnterDone = 19,
    kMsgChaseExitKill = 20,
    kMsgChaseStuckTimer = 21,
    kMsgChaseEnterManeuver = 22,
    kMsgChaseManeuverUpdate = 23,
    kMsgChaseBlockUpdate = 24,
    kMsgChaseReleaseOffset = 25,
    kMsgChaseEnterSlowdown = 26,
    kMsgChaseSlowdownUpdate = 27,
  };
  enum : std::uint32_t {
    kTestChaseFollowAnyway = 10,
    kTestChaseNoTarget = 11,
    kTestChaseShouldSeek = 12,
    kTestChaseShouldSeekAgain = 13,
    kTestChaseNotClose = 14,
    kTestChaseStartManeuver = 15,
    kTestChaseSeekNoTarget = 16,
    kTestChaseTargetGone = 17,
    kTestChaseTeleportNeeded = 18,
    kTestChaseClose = 19,
    kTestChaseBlocker = 20,
    kTestChaseTeleportDisabled = 21,
    kTestChaseManeuverDone = 22,
    kTestChaseManeuverNotClose = 23,
    kTestChaseManeuverNoTarget = 24,
    kTestChasePlayerBehind = 25,
    kTestChaseSlowdownDone = 26,
    kTestChaseFarFromCamera = 27,
  };

  // Speeds in units per second, with the mph they stand for.
  static constexpr float kFiveMph = 2.2357724f;
  // One mph is 0.44715447 units per second throughout, so half a mph is 0.5 * 0.44715447 =
  // 0.22357723. Use the same factor for a new speed.
  static constexpr float kHalfMph = 0.22357723f;
  static constexpr float kTenMph = 4.4715447f;
  static constexpr float kTwentyMph = 8.943089f;
  static constexpr float kTwentyFiveMph = 11.178862f;
  static constexpr float kFortyMph = 17.886179f;
  static constexpr float kSixtyFiveMph = 29.065041f;
  static constexpr float kFortyMphRange = 26.829268f;     // 20 to 60 mph
  // This is the width of a band, not a speed: 60 - 25 = 35 mph, and 35 * 0.44715447 = 15.650406.
  static constexpr float kThirtyFiveMphRange = 15.650406f;  // 25 to 60 mph
  static constexpr float kStuckSpeedMph = 0.3f;
  // The Sq constants are squares, meant for comparison with a squared length so that no root is
  // needed: 400 is 20 units, 2500 below is 50 and 12.25 is 3.5. To change a radius, square the new
  // value.
  static constexpr float kCloseSq = 400.0f;
  static constexpr float kHeadOnSeekSq = 2500.0f;
  static constexpr float kOffsetRefreshSq = 12.25f;
  static constexpr float kNoSteerSq = 3.3462226f;
  static constexpr float kParkedOffCameraSq = 178.72099f;
  static constexpr float kStuckExitTime = 5.0f;

  VehicleChaseOffsetStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~VehicleChaseOffsetStateMachine() override = default;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachineSys::StateMachine& child) override;

  static bool BuildStateTable();
  static StateMachine* S_VehicleChaseOffsetStateMachine_FactoryFn(std::uint32_t tableId,
                                                                  StateMachineSys::StateMachineParams* params);

  // The point of the offset slot around the target (the origin without one).
  void CalcTargetPos(ZwV3d& p);
  // The squared distance is an optional second result; callers that need just the yes or no leave
  // pDistSq out, so it can be null.
  bool Closeby(bool overrideHeadOn, float* pDistSq = nullptr);
  bool ShouldSeekToTarget(float t);
  void FollowEntityUpdate(float dt);
  void SeekToTargetUpdate(float dt, bool limitTurning);
  void UpdateAccelAndBrakingForSeek(float& accel, float& brake, float distanceSQ, const ZwV3d& targetHeading,
                                    const ZwV3d& heading);
  float GetRelativeStoppingDistanceSquared();
  bool CheckOccupantExit(float dt);
  bool StopVehicleAndSpawnOccupantsIfAppropriate(float dt);
  bool ShouldStartManeuver();
  void ManeuverInit();
  void PlayRammingChatter();
  void ManeuverUpdate(float dt);
  void UpdateTeleportSuppression();
  bool IsTeleportNecessary();
  bool Teleport();
  void UpdateBlockTarget(float dt);
  void ReleaseChaseOffset();

  Vehicles::WhiteboxCar* GetCar() const;
  // Can return null, since the SafePtr does not keep the behavior alive. Ask again for each use
  // instead of storing the raw pointer.
  Vehicles::AICarBehavior* GetAICar() const { return m_pAICar.Get(); }
  Framework::Entity* GetTarget() const;
  // True as soon as one bit of the mask is set, so a mask of several flags asks for any of them,
  // not for all.
  bool HasChaseFlag(std::uint32_t flag) const { return (m_Flags & flag) != 0; }
  // Touches just the bits in the mask: with m_Flags at 0x009, clearing 0x008 leaves 0x001.
  void SetChaseFlag(std::uint32_t flag, bool on) { m_Flags = on ? (m_Flags | flag) : (m_Flags & ~flag); }

  // A new machine starts with the first-seek flag already up and the other flags down.
  std::uint32_t m_Flags = CHASE_FLAG_FIRST_SEEK;
  ZwV3d m_LastTargetPos{0.0f, 0.0f, 0.0f};
  float m_LastCanReachCheckTime = -1.0f;
  ZwV3d m_lastCalcTargetPos{0.0f, 0.0f, 0.0f};
  float m_OffsetToTargetLeftRight = 0.0f;
  float m_OffsetToTargetFrontBack = 0.0f;
  float m_SpawnPedestrianTimer = 0.0f;
  float m_StuckTimer = 0.0f;
  float m_OffCameraParkedTimer = 0.0f;
  float m_OffCameraBehindTimer = 0.0f;
  float m_ManeuverTimer = 0.0f;
  float m_CutoffSteering = 0.0f;
  // The two allowed-to times are unsigned integers, unlike the float timers around them, so a
  // difference taken past zero would wrap to a huge value.
  std::uint32_t m_AllowedToTeleportTime = 0;
  std::uint32_t m_AllowedToRamTime = 0;
  float m_SlowdownDuration = 0.0f;

 private:
  const ChaseManeuverTuning* Tuning() const;
  SafePtr<Vehicles::AICarBehavior> m_pAICar;
};

}  // namespace TULM::Modules
