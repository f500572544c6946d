#pragma once
// The console's multitexture effect stream: a chunk header of type 3
// (version 0x37002, build 45) and the payload of a platform-6 effect, in the
// layout its reader takes (each pair of 16-bit values as one little-endian
// word, high half first).
#include <array>
#include <cstdint>
#include <vector>

#include "engine/driver/dl_multitexture.h"

namespace writers {

struct MultiTextureEffectDesc {
  std::uint8_t value0 = 0;
  std::uint8_t value1 = 0;  // 0..15
  std::uint8_t value2 = 0;  // 0..15
  std::array<std::uint16_t, 16> values16{};
  std::array<std::uint8_t, 16> bytes16{};
  std::vector<ZpGameCubeMTRecordA> a;  // record values are bytes; B's values17[4] may carry 0x100
  std::vector<ZpGameCubeMTRecordB> b;
  std::vector<ZpGameCubeMTRecordC> c;
  std::vector<ZpGameCubeMTRecordD> d;
  std::vector<ZpGameCubeMTRecordE> e;
};

// The payload alone, and the stream form with its chunk header.
std::vector<std::uint8_t> WriteMultiTextureEffectPayload(const MultiTextureEffectDesc& effect);
std::vector<std::uint8_t> WriteMultiTextureEffectStream(const MultiTextureEffectDesc& effect);

}  // namespace writers
