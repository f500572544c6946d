#pragma once
// The game's car over the four-wheeled automobile. What the player's context
// actions and his vehicle machine ask of it so far: its bomb message and
// countdown handle, whether it is stealable, has occupants, lets a character
// in or be hijacked, its health, its one seat (the driver's) with its door,
// where that door lets a character out, and whether it has exploded. Its
// speed and engine revolutions are the automobile's. Its occupancy rules,
// model locators, damage and explosion come with the car's own behaviour;
// until then those answers are what was set.
#include <cstdint>

#include "effects/core/vfx_handle.h"
#include "foundation/hash.h"
#include "physics/automobile.h"

namespace TULM::Vehicles {

class WhiteboxCar : public Automobile {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("WhiteboxCar");
  // m_VehicleFlags.
  static constexpr std::uint32_t kVehicleFlagStealable = 0x1;
  static constexpr std::uint32_t kVehicleFlagExitRequested = 0x8;

  WhiteboxCar(const PXD::CAttributePacket& packet, std::uint16_t linkPriority);
  ~WhiteboxCar() override;

  // The material flag the car's collision answers.
  unsigned int GetMaterialCollisionFlagId() const override { return 31; }
  // One seat, the driver's, and its door, which is also its way out; the
  // model's locators come with the car's model.
  static constexpr std::uint32_t kDriverLocator = 1;
  // The driver's door beside the car: to its left, at its height.
  static constexpr float kDoorSideOffset = 1.2f;
  bool GetFirstEntryLocator(VehicleLocator& out) const override { return Locator(out); }
  bool GetNextEntryLocator(VehicleLocator&) const override { return false; }
  bool GetFirstSeatLocator(VehicleLocator& out) const override { return Locator(out); }
  bool GetNextSeatLocator(VehicleLocator&) const override { return false; }
  bool GetEntryLocatorAssociatedSeatLocator(const VehicleLocator& entry, VehicleLocator& seat) const override {
    return entry.m_LocatorID == kDriverLocator && Locator(seat);
  }
  bool GetSeatLocatorAssociatedExitLocator(const VehicleLocator& seat, VehicleLocator& exit) const override {
    return seat.m_LocatorID == kDriverLocator && Locator(exit);
  }
  bool ConvertSeatLocatorToSeatIndex(const VehicleLocator& seat, unsigned int& index) const override {
    index = 0;
    return seat.m_LocatorID == kDriverLocator;
  }
  bool ConvertSeatIndexToSeatLocator(unsigned int index, VehicleLocator& out) const override {
    return index == 0 && Locator(out);
  }
  // The requests to play the seated idle are counted.
  void PlayIdleAnim() { ++m_idleAnimPlays; }
  int m_idleAnimPlays = 0;
  // The world position of a door locator; false for an unknown one.
  bool GetLocatorWorldPosition(const VehicleLocator& locator, ZwV3d& out) const;

  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  virtual bool HasOccupants() const { return m_hasOccupants; }
  virtual bool CanHijackVehicle(const Framework::Entity&) const { return m_canHijack; }
  bool CanEnterVehicle(const Framework::Entity&) const override { return m_canEnter; }
  float GetHealth() const override { return m_Health; }
  // Seats behind the driver's, for a crew member shooting from the back.
  virtual bool HasRearSeating() const { return m_hasRearSeating; }
  void SetStealable(bool stealable) {
    m_VehicleFlags = stealable ? (m_VehicleFlags | kVehicleFlagStealable) : (m_VehicleFlags & ~kVehicleFlagStealable);
  }
  // Whether "iMsgCarBomb" has reached the car (its explosion is the car's
  // own behaviour, not built yet).
  bool IsCarBombed() const { return m_carBombed; }
  // Whether the car's explosion effect is live (it has exploded).
  bool IsExplosionEffectLive() const { return m_explosionEffectLive; }

  // What the NPCs read of the car until its own behaviour: the family
  // driving it, whether loaded ground holds it, its burning effect, the
  // seated idle, whether a character may use a door now.
  bool IsSupportedByGeo() const { return m_supportedByGeo; }
  std::uint32_t GetIdleAnim(const VehicleLocator&) const { return m_seatedIdleAnim; }
  bool CanUseEntryLocatorAndAssociateSeatLocator(const Framework::Entity& entity, const VehicleLocator& entry) const {
    return entry.m_LocatorID == kDriverLocator && CanEnterVehicle(entity);
  }
  // The nearest attack point on the car's dynamic blockers; the car has
  // none until its blockers are built.
  bool GetClosestAttackPos(const ZwV3d&, ZwV3d&, float*) const { return false; }
  std::int32_t m_ControllingFamily = 0;
  // Who last damaged the car (empty: nobody).
  SafePtr<Framework::Entity> m_pLastDamageInflictor;
  bool m_supportedByGeo = true;
  std::uint32_t m_seatedIdleAnim = 0;
  Fulgor::VFXHandle m_burnVfxHandle;

  // The HUD countdown of a bomb planted on the car.
  std::uint32_t m_timerHandle = 0xFFFFFFFFu;
  std::uint32_t m_VehicleFlags = 0;
  std::uint32_t m_GameplayFlags = 0;
  float m_Health = 100.0f;
  bool m_hasOccupants = false;
  bool m_canHijack = false;
  bool m_canEnter = false;
  bool m_hasRearSeating = false;
  bool m_explosionEffectLive = false;

 private:
  static bool Locator(VehicleLocator& out) {
    out.m_LocatorID = kDriverLocator;
    return true;
  }
  PXD::CEventId m_carBombMsg;
  bool m_carBombed = false;
};

}  // namespace TULM::Vehicles
