#pragma once
// "BricknMortarRes" images: the business records of a level, big-endian,
// version 5, 40 bytes a record. Records come from code or from a text
// description, one record a line:
//   business GUID family F flags X neighborhood N venue V door X Z
// GUID is four words ("0x1,0x2,0x3,0x4" or the braced text form), the
// numbers decimal or 0x hex, the door a world x and z. '#' starts a comment.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

using TULM::Common::guid128_t;

struct BnmRecord {
  guid128_t id{TULM::Common::kClear};
  std::uint32_t family = 0;
  std::uint32_t flags = 0;
  std::int32_t neighborhood = 0;
  std::uint32_t venue = 0;
  float doorX = 0.0f;
  float doorZ = 0.0f;
};

// The image; version and count as given (a test may write bad ones).
std::vector<std::uint8_t> WriteBnm(const std::vector<BnmRecord>& records, std::uint32_t version = 5);
std::vector<std::uint8_t> WriteBnm(const std::vector<BnmRecord>& records, std::uint32_t version, std::uint32_t count);

// The building manager's saved record (key 0x32B7D463): the venue the
// player was in, {flags, id, family} per record, the time flag and the
// queued start-repairing and reopen events as {id, minutes}.
struct BuildingSaveRecord {
  std::uint32_t venue = 0;
  struct Business {
    std::uint32_t flags = 0, id = 0;
    std::uint8_t family = 0;
  };
  std::vector<Business> businesses;
  std::uint32_t timeFlag = 1;
  struct Event {
    std::uint32_t id = 0, minutes = 0;
  };
  std::vector<Event> repairs, reopens;
};
std::vector<std::uint8_t> WriteBuildingSaveRecord(const BuildingSaveRecord& r);

// Parses a description; false with a message naming the line on error.
bool ParseBnmDescription(std::string_view text, std::vector<BnmRecord>& out, std::string& error);

}  // namespace quillmoor::writers
