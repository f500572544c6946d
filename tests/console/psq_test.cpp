// Quantised loads and stores: rounding to nearest, saturation, the scale's
// sign and the byte order of memory.
#include "console/psq.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace {

using console::PsqLoad;
using console::PsqStore;
using console::PsqType;

TEST(Psq, StoresRoundToNearestAndSaturate) {
  struct Case {
    float value;
    PsqType type;
    std::int32_t scale;
    std::int32_t expected;  // the stored integer
  };
  const Case cases[] = {
      {0.5f, PsqType::kU8, 7, 64},      // skin weights in 1/128
      {0.3f, PsqType::kU8, 7, 38},      // 38.4
      {0.2f, PsqType::kU8, 7, 26},      // 25.6 rounds up where truncation gives 25
      {3.3f, PsqType::kS16, 4, 53},     // 52.8
      {-3.3f, PsqType::kS16, 4, -53},
      {2.5f, PsqType::kS8, 0, 3},       // halves away from zero
      {-2.5f, PsqType::kS8, 0, -3},
      {300.0f, PsqType::kU8, 0, 255},
      {-1.0f, PsqType::kU8, 0, 0},
      {-200.0f, PsqType::kS8, 0, -128},
      {1.0f, PsqType::kS16, 15, 32767},  // 32768 does not fit
      {70000.0f, PsqType::kU16, 0, 65535},
      {std::numeric_limits<float>::quiet_NaN(), PsqType::kS16, 0, 0},
      {std::numeric_limits<float>::infinity(), PsqType::kS8, 0, 127},
      {96.0f, PsqType::kU8, -2, 24},    // scale bits 62 count as -2
      {96.0f, PsqType::kU8, 62, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " type " << static_cast<int>(c.type) << " scale " << c.scale);
    std::uint8_t bytes[4] = {};
    PsqStore(bytes, c.value, c.type, c.scale);
    std::int32_t stored = 0;
    switch (c.type) {
      case PsqType::kU8: stored = bytes[0]; break;
      case PsqType::kS8: stored = static_cast<std::int8_t>(bytes[0]); break;
      case PsqType::kU16: stored = (bytes[0] << 8) | bytes[1]; break;
      default: stored = static_cast<std::int16_t>((bytes[0] << 8) | bytes[1]); break;
    }
    EXPECT_EQ(stored, c.expected);
    // Loading gives the stored integer back over the scale.
    EXPECT_EQ(PsqLoad(bytes, c.type, c.scale), static_cast<float>(c.expected) / std::ldexp(1.0f, c.scale >= 32 ? c.scale - 64 : c.scale));
  }
}

TEST(Psq, FloatsAndPairsKeepTheConsolesByteOrder) {
  std::uint8_t bytes[8] = {};
  PsqStore(bytes, 1.0f, PsqType::kF32, 5);  // a float ignores the scale
  EXPECT_EQ(bytes[0], 0x3F);
  EXPECT_EQ(bytes[1], 0x80);
  EXPECT_EQ(PsqLoad(bytes, PsqType::kF32, 5), 1.0f);
  const float pair[2] = {-1.5f, 1000.25f};
  console::PsqStorePair(bytes, pair, PsqType::kS16, 2);
  EXPECT_EQ(bytes[0], 0xFF);  // -6
  EXPECT_EQ(bytes[1], 0xFA);
  EXPECT_EQ(bytes[2], 0x0F);  // 4001
  EXPECT_EQ(bytes[3], 0xA1);
  float back[2];
  console::PsqLoadPair(bytes, PsqType::kS16, 2, back);
  EXPECT_EQ(back[0], -1.5f);
  EXPECT_EQ(back[1], 1000.25f);
}

}  // namespace
