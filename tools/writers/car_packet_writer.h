#pragma once
// Car packets: the "Automobile" packet of a four-wheeled car, one attribute
// section per component class ("WheeledVehicle", "DefaultChassis",
// "DefaultWheels", ...), each a list of commands of floats (one float, or
// three for a vector), and the chassis resource it attaches.
#include <cstdint>
#include <string>
#include <utility>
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

// A value of a named section ("WhiteboxCar", "VehicleDamage", ...): the
// command is found by name in the section's command names, and its kind
// says which of the members is written.
struct CarNamedValue {
  std::string name;
  std::vector<float> floats;  // one float, or three for a vector
  std::uint32_t word = 0;
  std::string text;
  TULM::Common::guid128_t guid{0, 0, 0, 0};
};

inline CarNamedValue CarFloats(std::string name, std::vector<float> v) {
  CarNamedValue c;
  c.name = std::move(name);
  c.floats = std::move(v);
  return c;
}
inline CarNamedValue CarWord(std::string name, std::uint32_t w) {
  CarNamedValue c;
  c.name = std::move(name);
  c.word = w;
  return c;
}
inline CarNamedValue CarText(std::string name, std::string text) {
  CarNamedValue c;
  c.name = std::move(name);
  c.text = std::move(text);
  return c;
}
inline CarNamedValue CarGuid(std::string name, const TULM::Common::guid128_t& id) {
  CarNamedValue c;
  c.name = std::move(name);
  c.guid = id;
  return c;
}

struct CarNamedSection {
  std::string className;
  std::vector<CarNamedValue> values;
};

struct CarDescription {
  std::string className = "Automobile";
  // Attached as the packet's first resource when not clear.
  TULM::Common::guid128_t chassis{0, 0, 0, 0};
  std::vector<CarSection> sections;
  // Sections written by command name after the float sections; a name the
  // section does not know makes the packet fail (empty).
  std::vector<CarNamedSection> named;
  // The packet's instance id when not clear.
  TULM::Common::guid128_t instanceId{0, 0, 0, 0};
};

// The chassis resource id of the sample car.
constexpr TULM::Common::guid128_t kTestCarChassisId{0x0CA70000, 0, 0, 1};

// The sample car: a 1200 kg car on 0.35 m wheels, front steering, rear drive
// share 0.6, springs of 30 and a 0.4 m travel; its front friction of 2.5 is
// above the maximum 2.0 (the car clamps it).
CarDescription TestCarDescription();
// The text description of the sample car's chassis ("HKO", a box of 1200 kg).
std::string TestCarChassisDescription();

// The sample car as the game's car ("WhiteboxCar"): the sample's sections,
// a health of 1000 and the three damage bands at 0.6, 0.4 and 0.2.
CarDescription TestWhiteboxCarDescription();

std::vector<std::uint8_t> WriteCarPacket(const CarDescription& car);

// The sample game car with every command of its own section, values by
// kind (vectors for the blocker and cover geometry), a negative handbrake
// reset time, the collision tuning's section with a minimum damage of 0 and
// the driving tuning's with a negative steering rate.
std::vector<std::uint8_t> WhiteboxCarSamplePacket();
// The sample car as an AI car ("AICarBehavior"): every command of the AI
// car's section (placed parked, pedal times of 0.4 and 0.6 s).
std::vector<std::uint8_t> AICarSamplePacket();
// A traffic light placed at `pos` facing `yaw` (its at axis (sin, 0, cos)).
std::vector<std::uint8_t> TrafficLightPacket(const TULM::Common::guid128_t& id, const float (&pos)[3], float yaw);

// A car's audio sections: the car audio's model and horns, the simple
// audio's six sound ids and its ranges (swapped rpm, pitch and hum speed
// ranges and out-of-range hum values, for the repairs to mend).
std::vector<std::uint8_t> CarAudioSamplePacket();
// The placed library of the complex engine audio, naming its module.
std::vector<std::uint8_t> ComplexCarAudioLibrarySamplePacket(const TULM::Common::guid128_t& module);

}  // namespace quillmoor::writers
