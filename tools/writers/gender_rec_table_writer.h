#pragma once
// Writer of gender-recording tables (resource type "GRT"): the column and
// row counts, then each row's cells of 24 bytes, big-endian. The layout
// comes from modules/audio/gender_rec_format.h, which the reader shares. A
// name of 24 characters fills its cell without an end; longer names are
// refused. Also a text description:
//
//   columns N                  names per row (the widest row unless given)
//   row "KEY" "VARIANT"...     a row: its key, then its variants; short rows
//                              end in empty cells
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::writers {

struct GenderRecTableContents {
  std::int32_t columns = -1;  // -1: the widest row
  std::vector<std::vector<std::string>> rows;
};

// False with a message for a name longer than a cell or a row wider than
// the columns.
bool WriteGenderRecTable(const GenderRecTableContents& contents, std::vector<std::uint8_t>* out, std::string* error);

// Reads a text description; false with "line N: message" for the first fault.
bool ParseGenderRecTableDescription(std::string_view text, GenderRecTableContents* out, std::string* error);
// Reads the file at `path`; errors read "PATH:N: message".
bool ReadGenderRecTableDescriptionFile(const std::string& path, GenderRecTableContents* out, std::string* error);

}  // namespace quillmoor::writers
