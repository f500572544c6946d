#pragma once
// The words of the tools' text descriptions (stream and physics
// descriptions): blank-separated words, "quoted text" keeping blanks (\" and
// \\ are escapes, any other backslash stays), '#' starting a comment,
// numbers in decimal or 0x hexadecimal.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

struct DescriptionToken {
  std::string text;
  bool quoted = false;
};

// Splits one line into words; false with a message for an unterminated
// quote or a quote inside a word.
bool TokenizeDescriptionLine(std::string_view line, std::vector<DescriptionToken>* out, std::string* error);

// Hands the words of each line of `text` that has any to `statement`,
// counting lines from 1 in *line; false with "line N: message" for the
// first line that does not split or that `statement` refuses.
bool ForEachDescriptionLine(std::string_view text, int* line,
                            const std::function<bool(const std::vector<DescriptionToken>&, std::string*)>& statement,
                            std::string* error);

// A number 0 to 0xFFFFFFFF, decimal or 0x hexadecimal, nothing after it.
bool ParseDescriptionU32(const std::string& text, std::uint32_t* out);
// A finite number, nothing after it.
bool ParseDescriptionFloat(const std::string& text, float* out);
// An id written {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
bool ParseDescriptionGuid(const std::string& text, TULM::Common::guid128_t* out);

}  // namespace quillmoor::writers
