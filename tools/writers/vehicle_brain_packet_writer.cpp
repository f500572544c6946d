/*
 * Turns three plain descriptions into binary packets: a vehicle brain, a set of driving attributes
 * and a vehicle's scripted sequence. Each function names its packet, sets the instance id, opens a
 * section, writes that section's commands and returns the finished bytes. Command numbers are
 * looked up by section and command name, except in the two sections that the scripted sequence
 * writes with literal numbers.
 */
#include "writers/vehicle_brain_packet_writer.h"

#include "writers/attribute_packet_writer.h"

namespace quillmoor::writers {

namespace {

// The section name is part of the lookup because numbers repeat between sections. A name that is
// not found yields 0xFFFFFFFF, and the callers write it as the command number without checking, so
// spellings here must match the command tables exactly.
std::uint32_t Id(const char* className, const char* name) {
  const CommandName* c = FindCommandName(className, name);
  return c != nullptr ? c->id : 0xFFFFFFFFu;
}

}  // namespace

std::vector<std::uint8_t> VehicleBrainPacket(const VehicleBrainDesc& d) {
  constexpr const char* k = "VehicleBrain";
  ChunkedPacketWriter w(k);
  w.InstanceId(d.instance);
  w.Section(k);
  // A clear guid means "not set": the command is left out instead of being written as zeros.
  if (!d.drivingAttributes.IsClear()) w.Guid(Id(k, "drivingAttributes"), d.drivingAttributes);
  w.Word(Id(k, "brainType"), static_cast<std::uint32_t>(d.brainType));
  if (!d.targetVehicle.IsClear()) w.Guid(Id(k, "targetVehicle"), d.targetVehicle);
  w.Float(Id(k, "firingArc"), d.firingArcDegrees);
  w.Float(Id(k, "chaseOffsetTransitionTime"), d.chaseOffsetTransitionTime);
  w.Word(Id(k, "forceRearShooter"), d.forceRearShooter ? 1u : 0u);
  w.Word(Id(k, "noRearShooter"), d.noRearShooter ? 1u : 0u);
  return w.Finish();
}

std::vector<std::uint8_t> DrivingAttributesPacket(const DrivingAttributesDesc& d) {
  constexpr const char* k = "DrivingAttributes";
  ChunkedPacketWriter w(k);
  w.InstanceId(d.instance);
  w.Section(k);
  w.Float(Id(k, "speedLimitFraction"), d.speedLimitFraction);
  w.Float(Id(k, "turnSpeedLimitFraction"), d.turnSpeedLimitFraction);
  w.Float(Id(k, "aggressiveTurnFactor"), d.aggressiveTurnFactor);
  w.Float(Id(k, "startTurnDistance"), d.startTurnDistance);
  w.Word(Id(k, "avoidDynamicObstacles"), d.avoidDynamicObstacles ? 1u : 0u);
  return w.Finish();
}

std::vector<std::uint8_t> VehicleScriptedSequencePacket(const VehicleScriptedSequenceDesc& d) {
  constexpr const char* k = "VehicleScriptedSequence";
  ChunkedPacketWriter w(k);
  w.InstanceId(d.instance);
  w.Section("CSystemCommands");
  // A 4 x 4 identity matrix with the position in elements 12 to 14, so the sequence is placed
  // without rotation: position {5, 0, 2} makes the last four floats 5, 0, 2, 1.
  w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, d.position[0], d.position[1], d.position[2], 1});
  // The scripted sequence's section: 3 the script target, 4 the action
  // animation, 9 the move-to number, 12 the action count.
  w.Section("ScriptedSequence");
  if (!d.scriptTarget.IsClear()) w.Guid(3, d.scriptTarget);
  // The null test must come first, since the second test reads the first character.
  if (d.actionAnimation != nullptr && d.actionAnimation[0] != '\0') w.Text(4, d.actionAnimation);
  w.Word(9, d.moveToNumber);
  w.Word(12, static_cast<std::uint32_t>(d.actionCount));
  w.Section(k);
  w.Word(Id(k, "speedRegulationType"), static_cast<std::uint32_t>(d.speedRegulationType));
  w.Float(Id(k, "pathingSpeed"), d.pathingSpeedMph);
  w.Word(Id(k, "vehicleSequenceFlags"), d.vehicleSequenceFlags);
  w.Word(Id(k, "interruptFlags"), d.interruptFlags);
  w.Word(Id(k, "targetState"), static_cast<std::uint32_t>(d.targetState));
  w.Float(Id(k, "positionReachedThreshold"), d.positionReachedRadius);
  return w.Finish();
}

}  // namespace quillmoor::writers
