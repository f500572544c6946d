/*
 * Turns each plain description struct into the bytes of one object packet. Each builder opens the
 * packet through Start, adds its commands in a fixed order and hands back what Finish returns.
 * Names that are empty and ids that are clear are left out of the packet, while flags and numbers
 * are written even when false or zero, the seat preference being the exception.
 */
#include "writers/sentient_script_entity_writer.h"

#include "modules/sentient/sentient_script_entities.h"
#include "writers/attribute_packet_writer.h"

namespace quillmoor::writers {

namespace {

constexpr std::uint32_t kTrue = 0x01000000;  // a bool is the top byte

// The class name serves twice, as the packet's class and as the name of its one section, so
// commands added afterwards land in that section.
ChunkedPacketWriter Start(std::string_view className, const TULM::Common::guid128_t& id) {
  ChunkedPacketWriter w(className);
  w.InstanceId(id).Section(className);
  return w;
}

// Indices 0 and 1 are literals shared by three of the builders, so a class may use this helper
// just when its own commands 0 and 1 are the target name and the character.
void TargetAndCharacter(ChunkedPacketWriter& w, std::string_view target, const TULM::Common::guid128_t& character) {
  if (!target.empty()) w.Text(0, target);
  if (!character.IsClear()) w.Guid(1, character);
}

}  // namespace

std::vector<std::uint8_t> SentientEnterVehiclePacket(const SentientEnterVehicleDesc& desc,
                                                     const TULM::Common::guid128_t& id) {
  using TULM::Modules::SentientEnterVehicle;
  ChunkedPacketWriter w = Start("SentientEnterVehicle", id);
  TargetAndCharacter(w, desc.targetName, desc.character);
  if (!desc.vehicle.IsClear()) w.Guid(SentientEnterVehicle::kCmdVehicle, desc.vehicle);
  // Seat 0 is a real choice and is written; the default of -1 leaves the command out.
  if (desc.seatPreference >= 0)
    w.Word(SentientEnterVehicle::kCmdSeatPreference, static_cast<std::uint32_t>(desc.seatPreference));
  w.Word(SentientEnterVehicle::kCmdScriptedIntoVehicle, desc.scriptedIntoVehicle ? kTrue : 0u);
  w.Word(SentientEnterVehicle::kCmdRailShooter, desc.railShooter ? kTrue : 0u);
  return w.Finish();
}

std::vector<std::uint8_t> SentientExitVehiclePacket(const SentientExitVehicleDesc& desc,
                                                    const TULM::Common::guid128_t& id) {
  ChunkedPacketWriter w = Start("SentientExitVehicle", id);
  TargetAndCharacter(w, desc.targetName, desc.character);
  w.Word(TULM::Modules::SentientExitVehicle::kCmdTeleportExit, static_cast<std::uint32_t>(desc.teleportExit));
  return w.Finish();
}

std::vector<std::uint8_t> SentientSetTargetablePacket(const SentientSetTargetableDesc& desc,
                                                      const TULM::Common::guid128_t& id) {
  ChunkedPacketWriter w = Start("SentientSetTargetable", id);
  TargetAndCharacter(w, desc.targetName, desc.character);
  w.Word(TULM::Modules::SentientSetTargetable::kCmdTargetable, desc.targetable ? kTrue : 0u);
  return w.Finish();
}

std::vector<std::uint8_t> TestSentientAttributesPacket(const TestSentientAttributesDesc& desc,
                                                       const TULM::Common::guid128_t& id) {
  using TULM::Modules::TestSentientAttributes;
  // This class numbers its own commands from its events on, so TargetAndCharacter must not be used
  // here.
  ChunkedPacketWriter w = Start("TestSentientAttributes", id);
  if (!desc.inputEvent.empty()) w.Text(TestSentientAttributes::kCmdInputEvent, desc.inputEvent);
  if (!desc.outputSuccessEvent.empty()) w.Text(TestSentientAttributes::kCmdOutputSuccessEvent, desc.outputSuccessEvent);
  if (!desc.outputFailureEvent.empty()) w.Text(TestSentientAttributes::kCmdOutputFailureEvent, desc.outputFailureEvent);
  if (!desc.testSentient.IsClear()) w.Guid(TestSentientAttributes::kCmdTestSentient, desc.testSentient);
  w.Word(TestSentientAttributes::kCmdTestType, desc.testType);
  return w.Finish();
}

}  // namespace quillmoor::writers
