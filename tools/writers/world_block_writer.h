#pragma once
// Writes the parameter blocks of the trail ('.trl'), beam ('.bem'),
// lightning ('.ltg'), light beam ('.lbm'), explosion force ('.efe'), impact
// ('.imp'), shape ('.shp'), sound ('.snd'), child sequence ('.vfe'),
// distortion ('.dst'), function ('.fnc'), motion ('.mot'), template
// ('.tmp') and AI sound ('.ais') types (effects/types/world_format.h),
// every field by its name. In a sequence description
// (vfx_sequence_writer.h) an event's "trl FIELD VALUE...", "bem ..." and
// the like write into its block, which starts from the kind's defaults at
// the event's first such line. Names and variable
// references take a text packed into 16 bytes ("-" for none), a reference
// given as a number is a constant (stored as its text after a space);
// texts are stored byte for byte and cut to their field.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillmoor::writers {

// The block of a type code with its defaults; empty for another code.
std::vector<std::uint8_t> DefaultWorldBlock(std::uint32_t typeCode);
// The type code a statement key names ("trl" gives '.trl'), or 0.
std::uint32_t WorldBlockCode(const std::string& key);
// The version of the type of a code (0 for another code).
std::uint32_t WorldBlockVersion(std::uint32_t typeCode);
bool SetWorldField(std::uint32_t typeCode, std::vector<std::uint8_t>& block, const std::string& field,
                   const std::vector<std::string>& values, std::string* error);
bool ApplyWorldStatement(std::vector<std::uint8_t>& params, const std::vector<std::string>& words,
                         std::string* error);
// Every field of a stored block, one "  name value" line each in layout
// order; empty for another code or a block shorter than its kind's.
std::string DescribeWorldBlock(std::uint32_t typeCode, const std::uint8_t* bytes, std::size_t size);

}  // namespace quillmoor::writers
