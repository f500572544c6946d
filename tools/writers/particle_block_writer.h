#pragma once
// Writes the particle system's parameter block ('.prt'): the 12-byte
// TFastPartInit with part A right after it and part B after part A, every
// field by its name. In a sequence description (vfx_sequence_writer.h) an
// event's "prt FIELD VALUE..." lines write into its block, which starts from
// the defaults below at the event's first such line; "type .prt 15" names
// the type. Setting `Drag`, `nbFramesU`, `nbFramesV` or `uvanimPeriod` also
// sets its reciprocal (0 for 0), which a later line may override.
#include <cstdint>
#include <string>
#include <vector>

#include "effects/types/particle_format.h"

namespace quillmoor::writers {

struct ParticleBlock {
  TULM::Fulgor::ParticleFormat::Init init;
  TULM::Fulgor::ParticleFormat::PartA a;
  TULM::Fulgor::ParticleFormat::PartB b;
};
static_assert(sizeof(ParticleBlock) == 460);

// Part A at 12, part B at 316; eight billboards that live a second, no
// collision, white, unscaled, one animation frame, no size limit.
ParticleBlock DefaultParticleBlock();
std::vector<std::uint8_t> ParticleBlockBytes(const ParticleBlock& block);
// The block of stored bytes (false when they are shorter than a block).
bool ReadParticleBlock(const std::vector<std::uint8_t>& bytes, ParticleBlock* out);

// Sets one field from its text values (names pack into their 16 bytes).
bool SetParticleField(ParticleBlock& block, const std::string& field, const std::vector<std::string>& values,
                      std::string* error);
// The description statement: starts the event's block from the defaults
// when it holds no parameters yet, then sets the field.
bool ApplyParticleStatement(std::vector<std::uint8_t>& params, const std::vector<std::string>& words,
                            std::string* error);

// Every field of the stored block, one "name value" line each, in layout
// order (parts A and B as the offsets lead to them).
std::string DescribeParticleBlock(const ParticleBlock& block);

}  // namespace quillmoor::writers
