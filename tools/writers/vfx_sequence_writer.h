#pragma once
// Writes "VFX" effect sequences: the header, the event records and the
// effect heads with their parameter blocks, from a record or from a text
// description:
//
//   sequence NAME                 the packed name (first line)
//   flags N | lifetime F | location N | layer N | radius F | proximity F | bone NAME
//   event TIME                    starts an event (its head follows the records)
//     eflags N | pool N | zoffset F | lod_fade F | lod_end F
//     type CODE VERSION [HEADFLAGS]   e.g. "type .tst 1"
//     word N... | float F... | name TEXT | text TEXT   parameter block, big-endian
//     offset N                    an explicit head offset (damaged files for tests)
//     scr|flc|flr|lit FIELD VALUE...  a screen, corona, flare or light block field (light_block_writer.h)
//     prt FIELD VALUE...          a particle block field (particle_block_writer.h)
//     trl|bem|ltg|lbm|efe|imp|shp|snd|vfe|dst|fnc|mot|tmp|tra FIELD VALUE...
//                                 a block field of the world effect types (world_block_writer.h)
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::writers {

struct VFXEventDesc {
  float time = 0.0f;
  std::uint32_t flags = 0;
  std::int16_t pool = 0;
  float zOffset = 0.0f;
  float lodFade = 1.0f;
  float lodEnd = 0.0f;
  std::uint32_t typeCode = 0;
  std::uint32_t version = 0;
  std::uint32_t headFlags = 0;
  std::vector<std::uint8_t> params;  // the parameter block as stored
  std::int64_t headOffset = -1;      // -1: placed after the records
};

struct VFXSequenceDesc {
  std::string name;
  std::uint32_t flags = 0;
  float lifetime = 0.0f;
  std::uint8_t location = 0;
  std::int16_t layer = 0;
  float maxRadius = 1.0f;
  float proximity = 0.0f;
  std::string boneName;  // hashed into boneNameHash; empty: none
  std::vector<VFXEventDesc> events;
};

// The image (its size a multiple of 4).
std::vector<std::uint8_t> WriteVFXSequence(const VFXSequenceDesc& desc);
bool ParseVFXSequenceDescription(std::string_view text, VFXSequenceDesc* out, std::string* error);
// Four characters, the first in the top byte.
std::uint32_t VFXTypeCode(std::string_view code);

// Parameter-block helpers (big-endian).
void AppendBE32(std::vector<std::uint8_t>& out, std::uint32_t v);
void AppendBEFloat(std::vector<std::uint8_t>& out, float v);

}  // namespace quillmoor::writers
