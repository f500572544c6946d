/*
 * Checks and reads the image without keeping a pointer into it. Open validates the header and
 * gives the count; ReadPacket then decodes a record with no checks of its own, so Open must have
 * succeeded first.
 */
#include "modules/buildings/bnm_format.h"

#include <cstring>

namespace TULM::Modules::BnM {

namespace {

std::uint32_t U32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The bits are copied, not converted as a number: 0x3F800000 becomes 1.0.
float F32(const unsigned char* p) {
  const std::uint32_t bits = U32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

}  // namespace

Result Open(const void* data, std::size_t size, std::uint32_t& count) {
  count = 0;
  if (data == nullptr || size < kHeaderSize) return Result::kTooShort;
  const auto* p = static_cast<const unsigned char*>(data);
  if (U32(p) != kVersion) return Result::kOtherVersion;
  const std::uint32_t n = U32(p + 4);
  if (n == 0) return Result::kEmpty;
  // The product is taken in 64 bits, so a huge count cannot wrap. An image of 88 bytes has 80
  // behind the header: 2 records fit, 3 do not. The size test above keeps the subtraction from
  // going below zero.
  if (std::uint64_t{n} * BnMPacket::kSize > size - kHeaderSize) return Result::kCountTooLarge;
  count = n;
  return Result::kOk;
}

BnMPacket ReadPacket(const void* data, std::uint32_t i) {
  const auto* p = static_cast<const unsigned char*>(data) + kHeaderSize + std::size_t{i} * BnMPacket::kSize;
  BnMPacket packet;
  packet.buildingGUID = Common::guid128_t(U32(p), U32(p + 4), U32(p + 8), U32(p + 12));
  packet.controllingFamily = U32(p + 16);
  packet.buildingFlags = U32(p + 20);
  packet.neighborhood = static_cast<std::int32_t>(U32(p + 24));
  packet.venueID = U32(p + 28);
  packet.doorXCoord = F32(p + 32);
  packet.doorZCoord = F32(p + 36);
  return packet;
}

const char* Describe(Result r) {
  switch (r) {
    case Result::kOk: return "ok";
    case Result::kTooShort: return "shorter than its 8-byte header";
    case Result::kOtherVersion: return "not version 5";
    case Result::kEmpty: return "no records";
    case Result::kCountTooLarge: return "record count does not fit in the image";
  }
  return "?";
}

}  // namespace TULM::Modules::BnM
