#pragma once
// The game's car over the four-wheeled automobile. What the player's context
// actions ask of it so far: its bomb message and countdown handle, whether
// it is stealable, has occupants, lets a character in or be hijacked, and
// its health. Its occupancy rules, damage and explosion come with the car's
// own behaviour; until then those answers are what was set.
#include <cstdint>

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
  // Its seat and door locators come with the car's model: none yet.
  bool GetFirstEntryLocator(VehicleLocator&) const override { return false; }
  bool GetNextEntryLocator(VehicleLocator&) const override { return false; }
  bool GetFirstSeatLocator(VehicleLocator&) const override { return false; }
  bool GetNextSeatLocator(VehicleLocator&) const override { return false; }
  bool ConvertSeatLocatorToSeatIndex(const VehicleLocator&, unsigned int&) const override { return false; }
  bool ConvertSeatIndexToSeatLocator(unsigned int, VehicleLocator&) const override { return false; }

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

  // The HUD countdown of a bomb planted on the car.
  std::uint32_t m_timerHandle = 0xFFFFFFFFu;
  std::uint32_t m_VehicleFlags = 0;
  std::uint32_t m_GameplayFlags = 0;
  float m_Health = 100.0f;
  bool m_hasOccupants = false;
  bool m_canHijack = false;
  bool m_canEnter = false;
  bool m_hasRearSeating = false;

 private:
  PXD::CEventId m_carBombMsg;
  bool m_carBombed = false;
};

}  // namespace TULM::Vehicles
