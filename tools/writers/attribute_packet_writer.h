#pragma once
// Writer of attribute packets in both forms. The layout comes from
// framework/core/attribute_packet_format.h, which the reader shares.
//
//   ChunkedPacketWriter: create-class chunk, instance-id chunk, class sections
//     with their commands, terminator (what run-time spawn code also builds).
//   CompactPacketWriter: the header with its offset tables, one block of
//     32-bit words per class, and a pool behind the blocks for the instance
//     id, the resource ids and values larger than one word.
//
// Both produce the whole image, its 16 run-time bytes zero. Values are written
// big-endian; compact images assume they are loaded at a 4-byte aligned address.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

using TULM::Common::guid128_t;

class ChunkedPacketWriter {
 public:
  // Starts the packet with the create-class chunk of className.
  explicit ChunkedPacketWriter(std::string_view className);

  ChunkedPacketWriter& InstanceId(const guid128_t& id);
  // Starts a class section; the commands that follow belong to it.
  ChunkedPacketWriter& Section(std::string_view className);

  // Commands of the current section; the type of a command chunk is its id.
  ChunkedPacketWriter& Word(std::uint32_t commandId, std::uint32_t value);
  ChunkedPacketWriter& Float(std::uint32_t commandId, float value);
  ChunkedPacketWriter& Text(std::uint32_t commandId, std::string_view text);  // stored with its NUL
  ChunkedPacketWriter& Guid(std::uint32_t commandId, const guid128_t& id);
  ChunkedPacketWriter& Words(std::uint32_t commandId, const std::vector<std::uint32_t>& words);
  ChunkedPacketWriter& Floats(std::uint32_t commandId, const std::vector<float>& values);
  ChunkedPacketWriter& Bytes(std::uint32_t commandId, const void* data, std::size_t length);
  // Attaches a resource: a "CSystemCommands" section is opened when the
  // current section is another one.
  ChunkedPacketWriter& Resource(const guid128_t& id);

  // Appends bytes as they are (for damaged test packets).
  ChunkedPacketWriter& Raw(const std::vector<std::uint8_t>& bytes);

  // The image with its terminator.
  std::vector<std::uint8_t> Finish() const;
  // The image without a terminator.
  std::vector<std::uint8_t> FinishUnterminated() const;

 private:
  void Chunk(std::uint32_t type, const void* data, std::size_t length, std::uint32_t size);

  std::vector<std::uint8_t> m_bytes;
  bool m_inSystemSection = false;
};

// One attribute of a compact block.
struct CompactAttribute {
  enum class Kind { kZero, kWord, kText, kWords };
  Kind kind = Kind::kZero;
  std::uint32_t word = 0;
  std::string text;
  std::vector<std::uint32_t> words;  // a vector (3), an id (4), a matrix (16)

  static CompactAttribute Zero() { return {}; }
  static CompactAttribute Word(std::uint32_t value);
  static CompactAttribute Float(float value);
  static CompactAttribute Text(std::string_view text);
  static CompactAttribute Guid(const guid128_t& id);
  static CompactAttribute Words(std::vector<std::uint32_t> words);
  static CompactAttribute Floats(const std::vector<float>& values);
};

class CompactPacketWriter {
 public:
  explicit CompactPacketWriter(std::uint32_t classIdToCreate);

  CompactPacketWriter& SpawnMask(std::uint8_t mask);
  // Further flag bits beside bit 0 (the compact-form bit, always set).
  CompactPacketWriter& Flags(std::uint8_t flags);
  // Without an instance id the packet stores offset 0 (the zero id).
  CompactPacketWriter& InstanceId(const guid128_t& id);
  CompactPacketWriter& Resource(const guid128_t& id);
  CompactPacketWriter& Block(std::uint32_t classId, std::vector<CompactAttribute> attributes);

  // The image; false with a message when counts exceed the header's bytes
  // (255 resources or blocks, 65535 attributes per block).
  bool Finish(std::vector<std::uint8_t>* image, std::string* error = nullptr) const;
  // As Finish, for inputs known to fit (an empty image otherwise).
  std::vector<std::uint8_t> Finish() const;

 private:
  struct BlockData {
    std::uint32_t classId;
    std::vector<CompactAttribute> attributes;
  };

  std::uint32_t m_classId;
  std::uint8_t m_flags = 0;
  std::uint8_t m_spawnMask = 0;
  bool m_hasId = false;
  guid128_t m_id{0, 0, 0, 0};
  std::vector<guid128_t> m_resources;
  std::vector<BlockData> m_blocks;
};

}  // namespace quillmoor::writers

namespace quillmoor::writers {

// The names by which descriptions and dumps call the commands of a class
// section, with the kind of value each takes.
struct CommandName {
  enum class Kind { kWord, kFloat, kText, kGuid };
  std::uint32_t id;
  const char* name;
  Kind kind;
};

// The Player section's commands, 0 to 237 in order.
inline constexpr std::uint32_t kNumPlayerCommands = 238;
extern const CommandName kPlayerCommands[kNumPlayerCommands];

// A class's named commands kept beside its own writer.
struct CommandNameList {
  const char* className;
  const CommandName* begin;
  const CommandName* end;
};
// The camera descriptions' and the camera script objects' sections
// (camera_command_names.cpp).
const CommandNameList* CameraCommandLists(std::size_t* count);
// The NPC combat designer classes' sections (npc_combat_command_names.cpp).
const CommandNameList* NPCCombatCommandLists(std::size_t* count);
// The game car's sections (vehicle_command_names.cpp).
const CommandNameList* VehicleCommandLists(std::size_t* count);
// The item's and the gun's sections (weapon_command_names.cpp).
const CommandNameList* WeaponCommandLists(std::size_t* count);
// The traffic managers', spawn lists' and node controllers' sections
// (traffic_command_names.cpp).
const CommandNameList* TrafficCommandLists(std::size_t* count);
// The chase manager's and chase configuration's sections
// (chase_command_names.cpp).
const CommandNameList* ChaseCommandLists(std::size_t* count);
// The rackets', banks', trackers' and transmitters' sections
// (racket_command_names.cpp).
const CommandNameList* RacketCommandLists(std::size_t* count);
// Thrown items, destructibles, flee nodes and corpses (prop_command_names.cpp).
const CommandNameList* PropCommandLists(std::size_t* count);
// Chatter boxes, conversations, conversation pools and the ambient audio
// classes (dialog_command_names.cpp).
const CommandNameList* DialogCommandLists(std::size_t* count);
// The targeting manager's tuning, the pip parameters, the equip command and
// the inventory test (targeting_command_names.cpp).
const CommandNameList* TargetingCommandLists(std::size_t* count);
// The placed cinematic, the in-game video and the pedestrian and street
// gangster proxies (cinematic_command_names.cpp).
const CommandNameList* CinematicCommandLists(std::size_t* count);

// The named commands of a class (an empty list for a class without names).
std::vector<CommandName> CommandNames(std::string_view className);
// The command of that name in the class's section, or null.
const CommandName* FindCommandName(std::string_view className, std::string_view name);
// The name of a command id in the class's section, or null; the class by
// name or by its id (the name hash).
const char* CommandNameOf(std::string_view className, std::uint32_t id);
const char* CommandNameOf(std::uint32_t classId, std::uint32_t id);
// A named word command whose value is 8 bits, carried in the word's first
// byte (weapon_command_names.cpp): descriptions give it as the number.
bool IsFirstByteCommand(std::string_view className, std::uint32_t id);

}  // namespace quillmoor::writers
