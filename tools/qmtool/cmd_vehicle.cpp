// qmtool vehicle: "dump PACKET" prints a four-wheeled car's tuning as the
// car resolves it from its packet (every component field after the
// defaults, refusals and clamps); "sample DIR" writes the sample car's
// packet (test_car.packet) and its chassis description (car_chassis.physics).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "physics/automobile.h"
#include "qmtool/command.h"
#include "writers/car_packet_writer.h"

namespace {

// Builds a car's components in memory the way the game's vehicle code does, lets the packet's
// sections overwrite them, and prints the result instead of the packet's raw contents. The
// components come as one group in VehicleComponents, while the suspension is a separate object
// with its own creation, apply step and release. Order matters: create, apply, print, release,
// because the printing works through references into those objects. The sample path writes a
// packet that the dump can read back, plus a text description of the chassis.
constexpr const char* kCmd = "vehicle";
namespace V = TULM::Vehicles;
// Taken from the car class so that the tool's loops and the class's own suspension agree on the
// number of wheels.
constexpr int kWheels = V::Automobile::kNumWheels;
// Passed together with kWheels to both the create and the apply call; the two calls must get the
// same pair, since the second works on what the first set up.
constexpr int kFront = 2;

// Prints x, y and z only; the vector's fourth component is left out.
void PrintVector(const char* name, const hkVector4& v) {
  std::printf("  %s (%g, %g, %g)\n", name, static_cast<double>(v.m_x), static_cast<double>(v.m_y),
              static_cast<double>(v.m_z));
}
// %g keeps six significant digits, so 1234567 appears as 1.23457e+06 and two values that differ
// only beyond the sixth digit look the same in the output.
void PrintFloat(const char* name, float v) { std::printf("  %s %g\n", name, static_cast<double>(v)); }

int Dump(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  PXD::CAttributePacket packet;
  // Both early returns come before any component is created, so neither has anything to release. A
  // new failure exit placed further down would have to release the suspension and the components
  // first.
  if (!packet.Bind(bytes.data(), bytes.size())) return qmtool::Fail(kCmd, "%s: not an attribute packet", path);
  V::VehicleComponents c;
  // Creation comes first because it fills c with the objects that the following calls modify. What
  // a section does not set keeps the value it got here.
  V::CreateVehicleComponents(kWheels, kFront, c);
  V::ApplyVehicleSections(packet, kWheels, kFront, c);
  V::WheeledVehicleSection section;
  // Needs c.data to exist, so it cannot move above the creation. The values read into section are
  // kept apart from the components and are printed from there.
  V::ReadWheeledVehicleSection(packet, c.data, section);
  // The suspension is not a member of c, so it goes through its own create and apply pair and has
  // to be released separately at the end.
  hkVehicleDefaultSuspension* suspension = V::Automobile::CreateSuspension();
  V::Automobile::ApplySuspensionSections(packet, *suspension);

  std::printf("car packet \"%s\": %d wheels on 2 axles\n", path, kWheels);
  std::printf("WheeledVehicle\n");
  std::printf("  override centre of mass %d\n", section.overrideCenterOfMass ? 1 : 0);
  PrintVector("centre of mass", section.centerOfMass);
  // Friction and restitution are printed only when their flag is set. A missing line therefore
  // means that there is no such value, which a printed 0 could not tell apart, and the number of
  // output lines varies between packets.
  if (section.hasFriction) PrintFloat("chassis friction", section.friction);
  if (section.hasRestitution) PrintFloat("chassis restitution", section.restitution);
  PrintFloat("simple-mode acceleration", section.maxAcceleration);
  PrintFloat("simple-mode deceleration", section.maxDeceleration);
  // d, and likewise e and t below, are references into objects owned through c. They are valid
  // only until the components are released.
  const hkVehicleData& d = *c.data;
  PrintFloat("friction equalizer", d.m_frictionEqualizer);
  PrintFloat("torque roll factor", d.m_torqueRollFactor);
  PrintFloat("torque pitch factor", d.m_torquePitchFactor);
  PrintFloat("torque yaw factor", d.m_torqueYawFactor);
  PrintFloat("extra torque factor", d.m_extraTorqueFactor);
  PrintFloat("maximum velocity for positional friction", d.m_maxVelocityForPositionalFriction);
  PrintFloat("normal clipping angle", d.m_normalClippingAngle);
  std::printf("DefaultChassis\n");
  PrintFloat("mass", c.chassisMass);
  std::printf("DefaultEngine\n");
  const hkVehicleDefaultEngine& e = *c.engine;
  PrintFloat("clutch slip rpm", e.m_clutchSlipRPM);
  PrintFloat("minimum rpm", e.m_minRPM);
  PrintFloat("optimum rpm", e.m_optRPM);
  PrintFloat("maximum rpm", e.m_maxRPM);
  PrintFloat("maximum torque", e.m_maxTorque);
  PrintFloat("torque factor at minimum rpm", e.m_torqueFactorAtMinRPM);
  PrintFloat("torque factor at maximum rpm", e.m_torqueFactorAtMaxRPM);
  PrintFloat("resistance factor at minimum rpm", e.m_resistanceFactorAtMinRPM);
  PrintFloat("resistance factor at optimum rpm", e.m_resistanceFactorAtOptRPM);
  PrintFloat("resistance factor at maximum rpm", e.m_resistanceFactorAtMaxRPM);
  std::printf("DefaultAerodynamics\n");
  PrintFloat("air density", c.aerodynamics->m_airDensity);
  PrintFloat("frontal area", c.aerodynamics->m_frontalArea);
  PrintFloat("drag coefficient", c.aerodynamics->m_dragCoefficient);
  PrintFloat("lift coefficient", c.aerodynamics->m_liftCoefficient);
  PrintVector("extra gravity", c.aerodynamics->m_extraGravityws);
  std::printf("AngularVelocityDamper\n");
  PrintFloat("normal spin damping", c.damper->m_normalSpinDamping);
  PrintFloat("collision spin damping", c.damper->m_collisionSpinDamping);
  PrintFloat("collision threshold", c.damper->m_collisionThreshold);
  std::printf("DefaultTransmission\n");
  const hkVehicleDefaultTransmission& t = *c.transmission;
  PrintFloat("downshift rpm", t.m_downshiftRPM);
  PrintFloat("upshift rpm", t.m_upshiftRPM);
  PrintFloat("clutch delay", t.m_clutchDelayTime);
  PrintFloat("primary ratio", t.m_primaryTransmissionRatio);
  // The gear count comes from the array itself, not from a constant, so an empty array prints no
  // gear lines. Numbering starts at 0: three ratios appear as gears 0, 1 and 2.
  for (std::size_t i = 0; i < t.m_gearsRatio.size(); ++i)
    std::printf("  gear %zu ratio %g\n", i, static_cast<double>(t.m_gearsRatio[i]));
  PrintFloat("reverse ratio", t.m_reverseGearRatio);
  std::printf("DefaultSteering\n");
  PrintFloat("maximum steering angle", c.steering->m_maxSteeringAngle);
  PrintFloat("maximum speed of full steering", c.steering->m_maxSpeedFullSteeringAngle);
  std::printf("DefaultBrake\n");
  PrintFloat("minimum time to block", c.brake->m_wheelsMinTimeToBlock);
  // One wheel's settings are spread over several components: vehicle data, brake, steering,
  // transmission and two suspension arrays. The same index i selects the wheel in each of them, so
  // every one of these arrays must hold at least kWheels entries.
  for (int i = 0; i < kWheels; ++i) {
    const hkVehicleData::WheelComponentParams& w = d.m_wheelParams[i];
    const hkVehicleDefaultBrake::WheelBrakingProperties& b = c.brake->m_wheelBrakingProperties[i];
    const hkVehicleSuspension::SuspensionWheelParameters& s = suspension->m_wheelParams[i];
    const hkVehicleDefaultSuspension::WheelSpringSuspensionParameters& spring = suspension->m_wheelSpringParams[i];
    std::printf("wheel %d (axle %d)\n", i, w.m_axle);
    PrintFloat("radius", w.m_radius);
    PrintFloat("width", w.m_width);
    PrintFloat("mass", w.m_mass);
    PrintFloat("friction", w.m_friction);
    PrintFloat("viscosity friction", w.m_viscosityFriction);
    PrintFloat("maximum friction", w.m_maxFriction);
    PrintFloat("slip angle", w.m_slipAngle);
    PrintFloat("force feedback multiplier", w.m_forceFeedbackMultiplier);
    PrintFloat("maximum contact body acceleration", w.m_maxContactBodyAcceleration);
    std::printf("  steers %d\n", c.steering->m_doesWheelSteer[i]);
    PrintFloat("torque share", t.m_wheelsTorqueRatio[i]);
    PrintFloat("maximum braking torque", b.m_maxBreakingTorque);
    PrintFloat("minimum pedal input to block", b.m_minPedalInputToBlock);
    std::printf("  connected to handbrake %d\n", b.m_isConnectedToHandbrake);
    PrintVector("hard point", s.m_hardpointCs);
    PrintVector("direction", s.m_directionCs);
    PrintFloat("suspension length", s.m_length);
    PrintFloat("spring strength", spring.m_strength);
    PrintFloat("damping compression", spring.m_dampingCompression);
    PrintFloat("damping relaxation", spring.m_dampingRelaxation);
  }
  // Havok objects are reference counted, so the reference held since creation is dropped with
  // removeReference and not with delete. This and the next call must stay after the last print, as
  // the lines above read from both the suspension and c.
  suspension->removeReference();
  V::ReleaseVehicleComponents(c);
  return 0;
}

int Sample(const char* dir) {
  namespace W = quillmoor::writers;
  // The packet is built completely in memory before the file is written, and it is the file to
  // pass to the dump.
  const std::vector<std::uint8_t> packet = W::WriteCarPacket(W::TestCarDescription());
  const std::string packetPath = std::string(dir) + "/test_car.packet";
  if (!qmtool::WriteFile(kCmd, packetPath.c_str(), packet.data(), packet.size())) return 1;
  std::printf("%s: %zu bytes\n", packetPath.c_str(), packet.size());
  const std::string chassis = W::TestCarChassisDescription();
  const std::string chassisPath = std::string(dir) + "/car_chassis.physics";
  // The description is text held in a string, hence the cast to bytes. size() does not count the
  // terminating null, so none is written to the file. If this write fails, the packet written
  // before it remains in the directory.
  if (!qmtool::WriteFile(kCmd, chassisPath.c_str(), reinterpret_cast<const std::uint8_t*>(chassis.data()),
                         chassis.size()))
    return 1;
  std::printf("%s: %zu bytes\n", chassisPath.c_str(), chassis.size());
  return 0;
}

int RunVehicle(int argc, char** argv) {
  // argv[1] selects the action and argv[2] is its single operand, so a missing or an extra
  // argument ends at the usage message.
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2]);
  return qmtool::Fail(kCmd, "usage: vehicle dump PACKET | vehicle sample DIR");
}

qmtool::Command vehicle{"vehicle", "dump PACKET | sample DIR", "print a car packet's resolved tuning or write the sample car",
                        &RunVehicle};

}  // namespace
