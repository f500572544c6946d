#pragma once
// Writers of the character-control records the data manager reads: motion
// banks ("BNK", version 9) and character records ("RCB", version 22),
// big-endian, each with its relocation table.
#include <cstdint>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

struct MotionBankContents {
  std::int32_t version = 9;
  std::uint32_t sourceCharNameId = 0;
  TULM::Common::guid128_t chrInfoNameID{TULM::Common::kClear};
  std::uint32_t maxInstVars = 0;
  std::uint32_t numStates = 0;
  // Words written after the 36-byte header (from offset 36 on).
  std::vector<std::uint32_t> body;
  // Indices into `body` of words that hold offsets from the bank's start;
  // they are listed in the relocation table written after the body.
  std::vector<std::uint32_t> relocatedWords;
};

std::vector<std::uint8_t> WriteMotionBank(const MotionBankContents& contents);
// Byte offset of body word i in a written bank.
constexpr std::uint32_t MotionBankBodyOffset(std::uint32_t i) { return 36 + 4 * i; }

struct CharacterRecordContents {
  std::int32_t version = 22;
  TULM::Common::guid128_t nameID{TULM::Common::kClear};
  std::vector<std::uint32_t> referencedContainerIds;
};

std::vector<std::uint8_t> WriteCharacterRecord(const CharacterRecordContents& contents);

}  // namespace quillmoor::writers
