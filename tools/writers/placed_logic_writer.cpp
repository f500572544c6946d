// Compact packets of the placed logic classes.
#include "writers/placed_logic_writer.h"

#include <algorithm>

#include "foundation/hash.h"
#include "writers/attribute_packet_writer.h"

namespace quillmoor::writers {

namespace {

using A = CompactAttribute;
using Attributes = std::vector<CompactAttribute>;

// Class, section and variable names enter a packet only as this hash, so a misspelt name still
// builds a packet, just with another number.
std::uint32_t H(const char* name) { return TULM::Common::HashString_SDBM(name); }

// A message or group name; nothing for an empty one.
A Name(const std::string& name) { return name.empty() ? A::Zero() : A::Text(name); }
// A variable is stored as the hash of its name, unlike a message name, which is stored as text. An
// empty name gives the zero attribute and is never hashed.
A Var(const std::string& name) { return name.empty() ? A::Zero() : A::Word(H(name.c_str())); }
// Keeps the bit pattern of a signed value: the default count of -1 is written as 0xFFFFFFFF.
A S32(std::int32_t v) { return A::Word(static_cast<std::uint32_t>(v)); }
A Id(const guid128_t& id) { return A::Guid(id); }

// Common last step of the packet functions: class hash, instance id, then the blocks in the order
// given. Attributes carry no key of their own here, so their place in each list tells them apart
// and must not shift.
std::vector<std::uint8_t> Packet(const char* className, const guid128_t& id,
                                 std::vector<std::pair<const char*, Attributes>> blocks) {
  CompactPacketWriter w(H(className));
  w.InstanceId(id);
  for (auto& [section, attributes] : blocks) w.Block(H(section), std::move(attributes));
  return w.Finish();
}

// The seven settings both gates share. ignoreTime is left out because only the or-gate writes it,
// in a section of its own.
Attributes GateSection(const GateDesc& d) {
  return {Name(d.inputs[0]), Name(d.inputs[1]), Name(d.inputs[2]), Name(d.inputs[3]),
          Name(d.output),    A::Float(d.delay), Name(d.reset)};
}

}  // namespace

// className changes only the class the packet names; the settings stay in the TriggerBase section
// whatever class is passed.
std::vector<std::uint8_t> TriggerPacket(const TriggerDesc& d, const std::string& className) {
  std::vector<std::pair<const char*, Attributes>> blocks;
  if (d.placed) {
    // Sixteen floats with the scale on the diagonal and the position in the last four. Scale (2,
    // 1, 1) at (5, 0, 3) puts 2 at index 0, 5 at index 12 and 3 at index 14.
    const std::vector<float> m = {d.scale[0], 0, 0, 0, 0, d.scale[1], 0, 0, 0, 0, d.scale[2], 0,
                                  d.position[0], d.position[1], d.position[2], 1};
    blocks.push_back({"CSystemCommands", {A::Zero(), A::Floats(m)}});
  }
  blocks.push_back({"TriggerBase",
                    {Name(d.toggle), Name(d.activate), Name(d.deactivate), A::Word(d.primitive), Name(d.target),
                     A::Float(d.delay), S32(d.count), Name(d.reverseTarget), A::Word(d.options),
                     A::Word(d.fireOnExit ? 1u : 0u), A::Float(d.wait), A::Float(d.speed)}});
  return Packet(className.c_str(), d.id, std::move(blocks));
}

std::vector<std::uint8_t> TriggerAutoPacket(const TriggerAutoDesc& d) {
  return Packet("TriggerAuto", d.id, {{"TriggerAuto", {Name(d.target), A::Float(d.delay), A::Word(d.options)}}});
}

std::vector<std::uint8_t> TriggerRandomPacket(const TriggerRandomDesc& d) {
  Attributes a = {Name(d.input)};
  // Always writes eight outputs, 25 attributes with the input. Missing ones get the defaults of
  // Output, and entries past the eighth are ignored.
  for (std::size_t i = 0; i < 8; ++i) {
    const TriggerRandomDesc::Output o = i < d.outputs.size() ? d.outputs[i] : TriggerRandomDesc::Output{};
    a.push_back(A::Float(o.weight));
    a.push_back(Name(o.target));
    a.push_back(A::Float(o.delay));
  }
  return Packet("TriggerRandom", d.id, {{"TriggerRandom", std::move(a)}});
}

std::vector<std::uint8_t> AndEventGatePacket(const GateDesc& d) {
  return Packet("AndEventGate", d.id, {{"AndEventGate", GateSection(d)}});
}

// The shared settings go under the AndEventGate section even for this class; the OrEventGate block
// adds only the ignore time.
std::vector<std::uint8_t> OrEventGatePacket(const GateDesc& d) {
  return Packet("OrEventGate", d.id, {{"AndEventGate", GateSection(d)}, {"OrEventGate", {A::Float(d.ignoreTime)}}});
}

// The flags sit in the top byte of their word, so 0x03 is written as 0x03000000. The cast comes
// before the shift so that a flag of 0x80 does not reach the sign bit of an int.
std::vector<std::uint8_t> MessageRelayPacket(const MessageRelayDesc& d) {
  return Packet("MessageRelay", d.id,
                {{"MessageRelayBase", {A::Word(static_cast<std::uint32_t>(d.flags) << 24)}},
                 {"MessageRelay", {Name(d.input), Name(d.output), Name(d.group), Id(d.target), Id(d.dataEntity)}}});
}

std::vector<std::uint8_t> MultiManagerPacket(const MultiManagerDesc& d) {
  Attributes a = {Name(d.input), S32(d.responses), A::Word(d.flags)};
  for (std::size_t k = 0; k < 8; ++k) {
    const MultiManagerDesc::Output o = k < d.outputs.size() ? d.outputs[k] : MultiManagerDesc::Output{};
    a.push_back(Name(o.target));
    a.push_back(A::Float(o.delay));
  }
  return Packet("MultiManager", d.id, {{"MultiManager", std::move(a)}});
}

std::vector<std::uint8_t> VariableOperatorPacket(const VariableOperatorDesc& d) {
  return Packet("VariableOperator", d.id,
                {{"VariableOperator", {Name(d.input), Var(d.variable), S32(d.op), S32(d.operand)}}});
}

std::vector<std::uint8_t> VariableWatcherPacket(const VariableWatcherDesc& d) {
  return Packet("VariableWatcher", d.id,
                {{"VariableWatcher",
                  {Name(d.activate), Name(d.deactivate), Name(d.target), A::Float(d.delay), Var(d.variable),
                   A::Word(d.condition), S32(d.threshold), A::Word(d.options)}}});
}

// The zero attribute in third place keeps the default target and delay in their positions.
std::vector<std::uint8_t> VariableSwitchPacket(const VariableSwitchDesc& d) {
  Attributes a = {Name(d.input), Var(d.variable), A::Zero(), Name(d.defaultTarget), A::Float(d.defaultDelay)};
  for (std::size_t k = 0; k < 8; ++k) {
    // An unused slot k keeps case k + 1: with two outputs given, slots three to eight hold the
    // values 3 to 8. A given output replaces the whole slot, so one whose value was left alone is
    // written with 0.
    VariableSwitchDesc::Output o{static_cast<std::int32_t>(k + 1), "", 0.0f};
    if (k < d.outputs.size()) o = d.outputs[k];
    a.push_back(S32(o.value));
    a.push_back(Name(o.target));
    a.push_back(A::Float(o.delay));
  }
  return Packet("VariableSwitch", d.id, {{"VariableSwitch", std::move(a)}});
}

std::vector<std::uint8_t> VariableCombinerPacket(const VariableCombinerDesc& d) {
  Attributes a = {Name(d.input), Name(d.target), A::Float(d.delay), S32(d.condition)};
  // Slots without a variable and slots with an empty name both become zero attributes.
  for (std::size_t k = 0; k < 8; ++k) a.push_back(k < d.variables.size() ? Var(d.variables[k]) : A::Zero());
  return Packet("VariableCombiner", d.id, {{"VariableCombiner", std::move(a)}});
}

std::vector<std::uint8_t> MultiRemoveTargetPacket(const MultiRemoveTargetDesc& d) {
  Attributes a = {Name(d.input)};
  // All eight target slots are filled before the options are added, so the options stay the tenth
  // attribute however many targets are given.
  for (std::size_t k = 0; k < 8; ++k) a.push_back(Id(k < d.targets.size() ? d.targets[k] : guid128_t{}));
  a.push_back(A::Word(d.options));
  return Packet("MultiRemoveTarget", d.id, {{"MultiRemoveTarget", std::move(a)}});
}

}  // namespace quillmoor::writers
