#pragma once
// Writes the parameter blocks of the screen effect ('.scr'), the corona
// ('.flc'), the lens-flare element ('.flr') and the light ('.lit')
// (effects/types/light_format.h), every field by its name. In a sequence
// description (vfx_sequence_writer.h) an event's "scr FIELD VALUE...",
// "flc ...", "flr ..." or "lit ..." lines write into its block, which starts
// from the kind's defaults at the event's first such line; "type .scr 3"
// and the like name the type. Names and variable references take a text
// (packed into 16 bytes; "-" for none), colours of flares a 0xRRGGBBAA word.
#include <cstdint>
#include <string>
#include <vector>

namespace quillmoor::writers {

// The block of a type code ('.scr', '.flc', '.flr', '.lit') with its
// defaults; empty for another code.
std::vector<std::uint8_t> DefaultLightBlock(std::uint32_t typeCode);
// The type code a statement key names ("scr" gives '.scr'), or 0.
std::uint32_t LightBlockCode(const std::string& key);
// Sets one field of the block of `typeCode` from its text values.
bool SetLightField(std::uint32_t typeCode, std::vector<std::uint8_t>& block, const std::string& field,
                   const std::vector<std::string>& values, std::string* error);
// The description statement (its first word the key): starts the event's
// block from the defaults when it holds no parameters yet, then sets the field.
bool ApplyLightStatement(std::vector<std::uint8_t>& params, const std::vector<std::string>& words,
                         std::string* error);
// Every field of a stored block, one "name value" line each in layout
// order; empty for another code or a block shorter than its kind's.
std::string DescribeLightBlock(std::uint32_t typeCode, const std::uint8_t* bytes, std::size_t size);

}  // namespace quillmoor::writers
