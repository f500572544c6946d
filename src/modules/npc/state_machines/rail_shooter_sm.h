#pragma once
// A combat NPC riding in a moving car who shoots out of its window: it rolls
// the window down, leans out, aims within a firing arc on its side, fires
// bursts, reloads, leans back in, switches to the seat on the other side,
// reacts to pain, dies in its seat and leaves the car on request. Hired crew
// follow the player's two buttons instead of deciding by themselves.
#include <cstdint>

#include <cstddef>

#include "animation/chr_cntl.h"
#include "foundation/safe_ptr.h"
#include "modules/npc/state_machines/combat_sm.h"
#include "physics/base_vehicle.h"

namespace TULM::Vehicles {
class WhiteboxCar;
}

namespace TULM::Modules {

class Gun;

// angle wrapped into (-pi, pi].
float AnglePi(float angle);

class NPCRailShooterSM : public CombatSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x55662773;
  static constexpr const char* kTableName = "NPCRailShooterStateTable";
  static constexpr const char* kClassName = "NPCRailShooterSM";
  static constexpr std::uint32_t kShootSMId = 0x44BE8AE2;

  static constexpr std::uint32_t RAIL_FLAG_EXIT_VEHICLE = 0x01;
  static constexpr std::uint32_t RAIL_FLAG_LEFT_SIDE = 0x02;
  static constexpr std::uint32_t RAIL_FLAG_FRONT_SEAT = 0x04;
  static constexpr std::uint32_t RAIL_FLAG_TARGET_IN_ARC = 0x20;
  static constexpr std::uint32_t RAIL_FLAG_NO_COLLISION = 0x40;
  // The gesture request bits UpdateInputToggle keeps.
  static constexpr std::uint32_t kToggleLeft = 0x100;
  static constexpr std::uint32_t kToggleRight = 0x200;

  enum AimMode : std::int32_t { AIM_DRIVER = 0, AIM_PASSENGER = 1, AIM_DRIVER_360 = 2, AIM_PASSENGER_360 = 3 };

  enum : std::uint32_t {
    kTestLeanOut = 9,
    kTestLeanIn = 10,
    kTestWindowDown = 11,
    kTestWindowUp = 12,
    kTestSwitchWindowUp = 13,
    kTestFire = 14,
    kTestShotDone = 15,
    kTestReload = 16,
    kTestReloaded = 17,
    kTestSwitchSides = 18,
    kTestSwitched = 19,
    kTestPainOver = 20,
    kTestPainDeath = 21,
    kTestDead = 22,
    kTestExitRequested = 24,
    kTestPain = 25,
    kTestCrewDead = 26,
  };
  enum : std::uint32_t {
    kMsgWindowDown = 13,
    kMsgWindowDownUpdate = 14,
    kMsgWindowUp = 15,
    kMsgWindowUpUpdate = 16,
    kMsgSwitchWindowUp = 17,
    kMsgSwitchWindowUpUpdate = 18,
    kMsgLeanOut = 19,
    kMsgLeanedOut = 20,
    kMsgLeanedOutUpdate = 21,
    kMsgShoot = 22,
    kMsgShootUpdate = 23,
    kMsgReload = 24,
    kMsgPain = 25,
    kMsgDeath = 26,
    kMsgDeathExit = 27,
    kMsgLeanIn = 28,
    kMsgSwitchLeanIn = 29,
    kMsgSwitchFinish = 30,
    kMsgEntered = 31,
    kMsgTerminateSelf = 32,
    kMsgCollision = 33,
    kMsgFrontSeat = 34,
    kMsgExitVehicle = 35,
    kMsgSitting = 36,
    kMsgInputToggle = 37,
    kMsgWindowUpExit = 38,
    kMsgDeathTarget = 39,
  };

  static constexpr std::uint32_t kCombatFlagRailShooting = 0x02000000;  // of m_combatNPCFlags
  static constexpr std::uint32_t kCharFlagInVehicle = 0x08000000;       // of m_characterFlags
  static constexpr std::uint32_t kNPCFlagCollided = 0x4;                // of the NPC's m_flags
  static constexpr std::uint16_t kBrainFlagShooterDied = 0x200;
  static constexpr float kWindowDrop = 0.4f;
  static constexpr float kWindowSeconds = 0.5f;
  static constexpr float kCrewSpeed = 3.0f;
  static constexpr float kDefaultArc = 1.5707964f;
  static constexpr float kWidestArc = 1.3962634f;
  static constexpr float kSlowSpeed = 4.4715447f;
  static constexpr float kFastSpeed = 20.12195f;
  static constexpr int kMaxBurst = 30;

  static const std::uint32_t c_RailshooterAnimTable[4][2];
  static constexpr std::uint32_t kAnimSitting[2] = {0x39625C02, 0x7B1E1902};
  static constexpr std::uint32_t kAnimWindowRoll[2] = {0x0D4E85E0, 0x192A88E0};
  static constexpr std::uint32_t kAnimLeanOut[2] = {0xA517D307, 0x530B1007};
  static constexpr std::uint32_t kAnimLeanedOutOneHand[2] = {0x9A7B9F9E, 0x8AE9229E};
  static constexpr std::uint32_t kAnimLeanedOutOther[2] = {0xB0A800DD, 0xA11583DD};

  NPCRailShooterSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~NPCRailShooterSM() override;
  // From the general heap, not the state-machine pool.
  static void* operator new(std::size_t size);
  static void operator delete(void* p);

  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachineSys::StateMachine& child) override;

  static bool BuildStateMachine();
  static StateMachineSys::StateMachine* S_NPCRailShooterSM_FactoryFn(std::uint32_t tableId,
                                                                     StateMachineSys::StateMachineParams* params);

  void SetVehicle(Vehicles::WhiteboxCar* car);
  void SetExitVehicle() { m_flags |= RAIL_FLAG_EXIT_VEHICLE; }
  void EnteredVehicle();
  void CleanUpVehicle();
  bool FindEntryLocator(Vehicles::BaseVehicle::VehicleLocator& out, std::uint32_t id) const;
  bool FindSeatLocator(Vehicles::BaseVehicle::VehicleLocator& out, std::uint32_t id) const;
  void MoveToFrontSeat();
  void SwitchSides();
  void CheckForCollision();
  void UpdateInputToggle();
  void AimGun(AimMode mode);
  void ProcessLeanedOut(float time, AimMode mode);
  void Fire(float time);
  // The burst size for the gun; the gun's clip is set to it.
  std::uint32_t SetAmmoInClip(Gun& gun) const;
  void SelectAnim(int row);

  bool CheckLeanOut();
  bool CheckLeanIn() const;
  bool CheckFire(float time) const;
  bool CheckReload() const;
  bool CheckSwitchSides(float time);
  bool CheckRelativeYaw(float rel) const;
  float GetFiringArcScalingFactor() const;
  bool CheckCrewLeftPressed() const;
  bool CheckCrewRightPressed() const;

  bool LeftSide() const { return (m_flags & RAIL_FLAG_LEFT_SIDE) != 0; }
  bool OppositeSeatFree() const;
  float SpeedFactor() const;

  SafePtr<Vehicles::WhiteboxCar> m_pVehicle;
  Vehicles::BaseVehicle::VehicleLocator m_DoorLocator;
  Vehicles::BaseVehicle::VehicleLocator m_SeatLocator;
  Vehicles::BaseVehicle::VehicleLocator m_SeatOppositeLocator;
  BoneMod_Transform m_windowBoneMod[2];
  std::int32_t m_windowBone[2] = {-1, -1};
  float m_aimYaw = 0.0f;
  float m_nextShootTime = 0.0f;
  float m_shootTime = 0.0f;
  float m_switchSidesTime = 0.0f;
  float m_windowRollTime = 0.0f;
  std::uint32_t m_flags = RAIL_FLAG_NO_COLLISION;
  float m_firingArc = kDefaultArc;

 private:
  bool m_animRefused = false;
  void SetSideAnimation(const std::uint32_t (&pair)[2], float speed);
  void WindowTo(float down);
  float WindowT(float now) const;
  void BindGun(Gun& gun, bool withIdle);
  // The owner's animation has ended, or the last one asked for does not
  // exist in its model (which counts as played).
  bool AnimFinished() const;
  bool IsCrew() const;
  bool PlayerInThisCar() const;
  bool Dead() const;
  void MakeBestGunActive();
  Gun* ActiveGun() const;
};

}  // namespace TULM::Modules
