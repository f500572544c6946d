#pragma once
// Car packets: the "Automobile" packet of a four-wheeled car, one attribute
// section per component class ("WheeledVehicle", "DefaultChassis",
// "DefaultWheels", ...), each a list of commands of floats (one float, or
// three for a vector), and the chassis resource it attaches.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

struct CarCommand {
  std::uint32_t id;
  std::vector<float> values;
};

struct CarSection {
  std::string className;
  std::vector<CarCommand> commands;
};

struct CarDescription {
  std::string className = "Automobile";
  // Attached as the packet's first resource when not clear.
  TULM::Common::guid128_t chassis{0, 0, 0, 0};
  std::vector<CarSection> sections;
};

// The chassis resource id of the sample car.
constexpr TULM::Common::guid128_t kTestCarChassisId{0x0CA70000, 0, 0, 1};

// The sample car: a 1200 kg car on 0.35 m wheels, front steering, rear drive
// share 0.6, springs of 30 and a 0.4 m travel; its front friction of 2.5 is
// above the maximum 2.0 (the car clamps it).
CarDescription TestCarDescription();
// The text description of the sample car's chassis ("HKO", a box of 1200 kg).
std::string TestCarChassisDescription();

std::vector<std::uint8_t> WriteCarPacket(const CarDescription& car);

}  // namespace quillmoor::writers
