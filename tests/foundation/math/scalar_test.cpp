// The saturating float-to-u32 conversion at its edges.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/math/scalar.h"

namespace {

// Fractions are cut towards zero, so 0.999 gives 0. C++ leaves the conversion of a non-number or
// an out-of-range float to an unsigned integer undefined, so the function has to settle those
// inputs before any cast.
TEST(SaturatingFloatToU32, KeepsTheRangeAndSaturatesOutsideIt) {
  using TULM::Common::SaturatingFloatToU32;
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  struct Case {
    float in;
    std::uint32_t out;
  };
  const Case cases[] = {
      {0.0f, 0u},
      {-0.0f, 0u},
      {-1.0f, 0u},
      {-std::numeric_limits<float>::infinity(), 0u},
      {std::nanf(""), 0u},
      {0.999f, 0u},
      {1500.0f, 1500u},
      {4294967040.0f, 4294967040u},  // the largest float below 2^32
      {4294967296.0f, kMax},
      {1e20f, kMax},
      {std::numeric_limits<float>::infinity(), kMax},
  };
  for (const Case& c : cases) EXPECT_EQ(SaturatingFloatToU32(c.in), c.out) << c.in;
}

}  // namespace
