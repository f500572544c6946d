#include "foundation/rand_float.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace {

// RandTablePos is shared by the whole program: leave it as found.
class RandFloatTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = RandTablePos; }
  void TearDown() override { RandTablePos = saved_; }
  std::uint32_t saved_ = 0;
};

TEST_F(RandFloatTest, WalksTheTableCyclically) {
  RandTablePos = 0;
  for (unsigned int i = 0; i < 1024; ++i) {
    ASSERT_EQ(std::bit_cast<std::uint32_t>(RandFloat()), std::bit_cast<std::uint32_t>(Rand01Table[i])) << i;
  }
  EXPECT_EQ(std::bit_cast<std::uint32_t>(RandFloat()), std::bit_cast<std::uint32_t>(Rand01Table[0]));
  EXPECT_EQ(RandTablePos, 1025u);  // the position keeps growing; only its low bits are used

  RandTablePos = 5 * 1024 + 3;  // as face creation seeds it
  EXPECT_EQ(RandFloat(), Rand01Table[3]);
  RandTablePos = 0xFFFFFFFF;
  EXPECT_EQ(RandFloat(), Rand01Table[1023]);
  EXPECT_EQ(RandFloat(), Rand01Table[0]);
}

TEST_F(RandFloatTest, TableValuesLieInTheHalfOpenUnitRange) {
  int zeros = 0;
  float highest = 0.0f;
  for (float v : Rand01Table) {
    ASSERT_GE(v, 0.0f);
    ASSERT_LT(v, 1.0f);  // callers index tables with int(n * RandFloat())
    if (v == 0.0f) ++zeros;
    if (v > highest) highest = v;
  }
  EXPECT_EQ(zeros, 1);
  EXPECT_EQ(highest, 1.0f - 1.0f / 16777216.0f);
  EXPECT_EQ(int(6 * highest), 5);
}

TEST_F(RandFloatTest, TableMatchesItsGenerator) {
  std::uint32_t x = 0x51554D31;
  for (unsigned int i = 0; i < 1024; ++i) {
    do {
      x = 1664525u * x + 1013904223u;
    } while ((x >> 8) == 0);
    std::uint32_t k = x >> 8;
    if (i == 512) k = 0;
    if (i == 768) k = (1u << 24) - 1;
    ASSERT_EQ(Rand01Table[i], static_cast<float>(k) / 16777216.0f) << i;
  }
}

}  // namespace
