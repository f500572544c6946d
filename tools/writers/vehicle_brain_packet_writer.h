#pragma once
// Packets of the vehicle brain, its driving attributes and the vehicle
// scripted sequence, by their sections' command names.
#include <cstdint>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

struct VehicleBrainDesc {
  TULM::Common::guid128_t instance{0, 0, 0, 0};
  TULM::Common::guid128_t drivingAttributes{0, 0, 0, 0};
  int brainType = 1;
  TULM::Common::guid128_t targetVehicle{0, 0, 0, 0};
  float firingArcDegrees = 90.0f;
  float chaseOffsetTransitionTime = 0.0f;
  bool forceRearShooter = false;
  bool noRearShooter = false;
};
std::vector<std::uint8_t> VehicleBrainPacket(const VehicleBrainDesc& d);

struct DrivingAttributesDesc {
  TULM::Common::guid128_t instance{0, 0, 0, 0};
  float speedLimitFraction = 1.0f;
  float turnSpeedLimitFraction = 0.75f;
  float aggressiveTurnFactor = 2.0f;
  float startTurnDistance = 15.0f;
  bool avoidDynamicObstacles = false;
};
std::vector<std::uint8_t> DrivingAttributesPacket(const DrivingAttributesDesc& d);

// The sequence's placement, the scripted sequence's own commands it uses
// (the car, the move-to number, the action count and animation) and the
// car's settings (speed in mph, arrival radius).
struct VehicleScriptedSequenceDesc {
  TULM::Common::guid128_t instance{0, 0, 0, 0};
  float position[3] = {0.0f, 0.0f, 0.0f};
  TULM::Common::guid128_t scriptTarget{0, 0, 0, 0};
  std::uint32_t moveToNumber = 2;  // 1 << 2: drive there
  int actionCount = 1;
  const char* actionAnimation = "";
  int speedRegulationType = 2;
  float pathingSpeedMph = 25.0f;
  std::uint32_t vehicleSequenceFlags = 0x4;
  std::uint32_t interruptFlags = 0;
  int targetState = 1;
  float positionReachedRadius = 2.4f;
};
std::vector<std::uint8_t> VehicleScriptedSequencePacket(const VehicleScriptedSequenceDesc& d);

}  // namespace quillmoor::writers
