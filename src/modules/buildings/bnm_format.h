#pragma once
// "BricknMortarRes": the business records of a level. A big-endian image:
// u32 version (5), u32 count, then count 40-byte records, read field by
// field (no image is kept).
#include <cstddef>
#include <cstdint>

#include "foundation/guid.h"

namespace TULM::Modules {

struct BnMPacket {
  static constexpr std::size_t kSize = 40;
  Common::guid128_t buildingGUID{Common::ForceClear{}};
  std::uint32_t controllingFamily = 0;
  std::uint32_t buildingFlags = 0;
  std::int32_t neighborhood = 0;
  std::uint32_t venueID = 0;
  float doorXCoord = 0.0f;
  float doorZCoord = 0.0f;
};

namespace BnM {

constexpr const char* kTypeName = "BricknMortarRes";
constexpr std::uint32_t kVersion = 5;
constexpr std::size_t kHeaderSize = 8;

enum class Result {
  kOk,
  kTooShort,      // no room for the header
  kOtherVersion,  // ignored without a message
  kEmpty,         // a count of 0, ignored
  kCountTooLarge, // count x 40 does not fit behind the header
};

// Checks the header against the bytes given; on kOk, count holds the records.
Result Open(const void* data, std::size_t size, std::uint32_t& count);
// Record i of an opened image (i below its count).
BnMPacket ReadPacket(const void* data, std::uint32_t i);
const char* Describe(Result r);

}  // namespace BnM

}  // namespace TULM::Modules
