#include "foundation/parse/number_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

constexpr unsigned int kUntouched = 0xDEADBEEF;

TEST(GetUint, DecimalDigitsAfterLeadingSpace) {
  struct Case {
    const char* text;
    bool ok;
    unsigned int value;
  };
  const Case cases[] = {
      {" 42", true, 42},       {"42 ", false, 0},  {"", false, 0},      {nullptr, false, 0},
      {"   ", true, 0},        {"0", true, 0},     {"-1", false, 0},    {"+1", false, 0},
      {"4294967295", true, 4294967295u},           {"4294967296", true, 0},  // wraps modulo 2^32
      {"\t\r\n7", true, 7},    {"\v7", false, 0},  {"1x", false, 0},
  };
  for (const Case& c : cases) {
    unsigned int value = kUntouched;
    EXPECT_EQ(GetUint(c.text, &value), c.ok) << (c.text ? c.text : "(null)");
    EXPECT_EQ(value, c.value) << (c.text ? c.text : "(null)");
  }
  EXPECT_TRUE(GetUint("5", nullptr));
}

TEST(GetHex, PrefixedHexOrDecimal) {
  struct Case {
    const char* text;
    bool ok;
    unsigned int value;  // kUntouched: not written
  };
  const Case cases[] = {
      {"0x1F", true, 31},
      {"0X1f", true, 31},
      {"  0xff", true, 255},
      {"", true, 0},
      {nullptr, true, 0},
      {"0xG", false, kUntouched},
      {"0x1 ", false, kUntouched},
      {"0x123456789ABCDEF0", true, 0x9ABCDEF0},   // 16 digits: the low 32 bits
      {"0x123456789ABCDEF01", false, kUntouched}, // 17 digits: too long
      {"12", true, 12},
      {"0x", false, 0},  // too short for the prefix: read as decimal
      {"x1", false, 0},
  };
  for (const Case& c : cases) {
    unsigned int value = kUntouched;
    EXPECT_EQ(GetHex(c.text, &value), c.ok) << (c.text ? c.text : "(null)");
    EXPECT_EQ(value, c.value) << (c.text ? c.text : "(null)");
  }
}

TEST(GetFloat, DecimalForms) {
  struct Case {
    const char* text;
    bool ok;
    float value;
  };
  const Case cases[] = {
      {"1.5f", true, 1.5f},      {"1f", false, 0.0f},      {"2e3", true, 2000.0f},   {"2e", false, 0.0f},
      {"-0.25", true, -0.25f},   {"  3.5 \t", true, 3.5f}, {"   ", false, 0.0f},    {"", true, 0.0f},
      {nullptr, true, 0.0f},     {".5", true, 0.5f},       {"7.", true, 7.0f},       {"1.F", true, 1.0f},
      {"1e+2", true, 100.0f},    {"5E-1", true, 0.5f},     {"2.5e2f", true, 250.0f}, {"1.2.3", false, 0.0f},
      {"+1", false, 0.0f},       {"1 2", false, 0.0f},     {"1e2.5", false, 0.0f},   {"abc", false, 0.0f},
      {"1.5ff", false, 0.0f},
  };
  for (const Case& c : cases) {
    float value = 99.0f;
    EXPECT_EQ(GetFloat(c.text, &value), c.ok) << (c.text ? c.text : "(null)");
    EXPECT_FLOAT_EQ(value, c.value) << (c.text ? c.text : "(null)");
  }
  // Fraction digits past the 21st are read but add nothing.
  float value = 0.0f;
  EXPECT_TRUE(GetFloat("0.1234567890123456789012345678", &value));
  EXPECT_FLOAT_EQ(value, 0.12345679f);
}

TEST(GetFloat, RawBitPatterns) {
  float value = 0.0f;
  EXPECT_TRUE(GetFloat("0f3F800000", &value));
  EXPECT_EQ(value, 1.0f);
  EXPECT_TRUE(GetFloat("0x40490FDB", &value));
  EXPECT_EQ(std::bit_cast<std::uint32_t>(value), 0x40490FDBu);
  EXPECT_TRUE(GetFloat("0F00000000BF800000", &value));  // 16 digits: the low 32 bits
  EXPECT_EQ(value, -1.0f);
  EXPECT_TRUE(GetFloat("0f7FC00001", &value));  // NaN patterns are kept bit for bit
  EXPECT_EQ(std::bit_cast<std::uint32_t>(value), 0x7FC00001u);

  // Failures of the raw forms leave the output alone.
  for (const char* bad : {"0f3F80000G", "0f00000000000000001", "0xZZ", "0f3F800000 "}) {
    value = 42.0f;
    EXPECT_FALSE(GetFloat(bad, &value)) << bad;
    EXPECT_EQ(value, 42.0f) << bad;
  }
}

TEST(GetFloat, HugeExponentsEndAtZeroOrInfinity) {
  float value = 0.0f;
  EXPECT_TRUE(GetFloat("1e2000000000", &value));
  EXPECT_TRUE(std::isinf(value) && value > 0);
  EXPECT_TRUE(GetFloat("-1e2000000000", &value));
  EXPECT_TRUE(std::isinf(value) && value < 0);
  EXPECT_TRUE(GetFloat("1e-2000000000", &value));
  EXPECT_EQ(value, 0.0f);
  EXPECT_TRUE(GetFloat("0e999999999999999999999999", &value));
  EXPECT_EQ(value, 0.0f);
  EXPECT_TRUE(GetFloat("3e999999999999999999999999", &value));
  EXPECT_TRUE(std::isinf(value));
  EXPECT_TRUE(GetFloat("1e38", &value));
  EXPECT_FLOAT_EQ(value, 1e38f);
}

TEST(GetFloatArr, SeparatedLists) {
  float v[4] = {0, 0, 0, 0};
  EXPECT_TRUE(GetFloatArr("1, 2, 3", v, 3, ","));
  EXPECT_EQ(v[0], 1.0f);
  EXPECT_EQ(v[1], 2.0f);
  EXPECT_EQ(v[2], 3.0f);

  float w[4] = {0, 0, 0, 0};
  EXPECT_TRUE(GetFloatArr("1 2 3", w, 3, " "));
  EXPECT_EQ(w[2], 3.0f);

  float x[4] = {9, 9, 9, 9};
  EXPECT_FALSE(GetFloatArr("1, 2", x, 3, ","));
  EXPECT_EQ(x[0], 1.0f);
  EXPECT_EQ(x[1], 2.0f);
  EXPECT_EQ(x[2], 9.0f);

  float y[4] = {9, 9, 9, 9};
  EXPECT_FALSE(GetFloatArr("10 20 30", y, 3, ","));  // separators are required
  EXPECT_EQ(y[0], 10.0f);
  EXPECT_EQ(y[1], 9.0f);

  float z[4] = {9, 9, 9, 9};
  EXPECT_FALSE(GetFloatArr("1, x, 3", z, 3, ","));
  EXPECT_EQ(z[1], 9.0f);

  float q[2] = {0, 0};
  EXPECT_TRUE(GetFloatArr("0.5 -1.5", q, 2, nullptr));
  EXPECT_EQ(q[1], -1.5f);
  EXPECT_TRUE(GetFloatArr("1,2;3", v, 3, ",;"));
  EXPECT_EQ(v[2], 3.0f);
  EXPECT_FALSE(GetFloatArr(nullptr, v, 1, ","));
  EXPECT_TRUE(GetFloatArr("", v, 0, ","));
}

}  // namespace
