// The challenge stat file: what the writer makes reads back, and every kind
// of damage is refused with an empty table.
#include "modules/zid_avo_challenge/challenge_stat_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

namespace M = TULM::Modules;
using Bytes = std::vector<std::uint8_t>;

TEST(ChallengeStatFile, WhatIsWrittenReadsBack) {
  // Covers a table with no entries, a value of zero, the largest 32-bit value, two names that
  // differ only in case and must stay separate, and a name of exactly the longest length.
  const M::ChallengeStatTable tables[] = {
      {},
      {{"a", 0}},
      {{"best_lap", 0xFFFFFFFFu}, {"Best_Lap", 90000}, {std::string(M::kMaxChallengeStatName, 'x'), 12}},
  };
  for (const M::ChallengeStatTable& table : tables) {
    const Bytes bytes = M::WriteChallengeStats(table);
    // The stale entry makes the comparison fail if the reader adds to the table it is given
    // instead of replacing its content.
    M::ChallengeStatTable read{{"stale", 1}};
    ASSERT_EQ(M::ReadChallengeStats(bytes.data(), bytes.size(), read), M::ChallengeStatStatus::kOk);
    EXPECT_EQ(read, table);
  }
  const Bytes one = M::WriteChallengeStats({{"ab", 0x01020304}});
  // Bytes 0 to 3 are the magic, 4 to 7 the version, 8 to 11 the entry count. Each entry is a
  // length byte, the name without a terminator, and a 32-bit value.
  EXPECT_EQ(one, (Bytes{'Q', 'C', 'S', 'T', 0, 0, 0, 1, 0, 0, 0, 1, 2, 'a', 'b', 1, 2, 3, 4})) << "big-endian layout";
}

TEST(ChallengeStatFile, DamagedFilesAreRefused) {
  // The offsets below index this 26-byte file: 12 bytes of head, then two entries of 7. The
  // lengths are at 12 and 19, the names at 13 and 20, the values at 15 and 22. The count case
  // makes 0x0401, which is 1025, and expects kCount rather than kShort, so the count is judged
  // before the entries are looked for.
  const Bytes good = M::WriteChallengeStats({{"ab", 5}, {"cd", 6}});
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    M::ChallengeStatStatus status;
  } cases[] = {
      {"empty", [](Bytes& b) { b.clear(); }, M::ChallengeStatStatus::kShort},
      {"head cut", [](Bytes& b) { b.resize(11); }, M::ChallengeStatStatus::kShort},
      {"magic", [](Bytes& b) { b[0] = 'X'; }, M::ChallengeStatStatus::kMagic},
      {"version 2", [](Bytes& b) { b[7] = 2; }, M::ChallengeStatStatus::kMagic},
      {"count past the store's", [](Bytes& b) { b[10] = 0x04, b[11] = 0x01; }, M::ChallengeStatStatus::kCount},
      {"one entry more than there is", [](Bytes& b) { b[11] = 3; }, M::ChallengeStatStatus::kShort},
      {"the last result cut", [](Bytes& b) { b.pop_back(); }, M::ChallengeStatStatus::kShort},
      {"a name longer than the file", [](Bytes& b) { b[12] = 200; }, M::ChallengeStatStatus::kShort},
      {"an empty name", [](Bytes& b) { b[12] = 0; }, M::ChallengeStatStatus::kName},
      {"a zero byte in a name", [](Bytes& b) { b[13] = 0; }, M::ChallengeStatStatus::kName},
      {"a name twice", [](Bytes& b) { b[20] = 'a', b[21] = 'b'; }, M::ChallengeStatStatus::kName},
      {"a byte after the last entry", [](Bytes& b) { b.push_back(0); }, M::ChallengeStatStatus::kTrailing},
      {"one entry fewer than there is", [](Bytes& b) { b[11] = 1; }, M::ChallengeStatStatus::kTrailing},
  };
  for (const Case& k : cases) {
    Bytes bytes = good;
    k.damage(bytes);
    M::ChallengeStatTable read{{"stale", 1}};
    EXPECT_EQ(M::ReadChallengeStats(bytes.data(), bytes.size(), read), k.status) << k.name;
    EXPECT_TRUE(read.empty()) << k.name;
  }
  M::ChallengeStatTable full;
  // The decimal index padded with 'x' gives names of full length that still differ, as 1x... and
  // 10x... do, so the table has the greatest count and the longest names at once.
  for (std::uint32_t i = 0; i < M::kMaxChallengeStats; ++i)
    full[std::to_string(i) + std::string(M::kMaxChallengeStatName - std::to_string(i).size(), 'x')] = i;
  EXPECT_EQ(M::WriteChallengeStats(full).size(), M::kMaxChallengeStatFileSize) << "the largest file the store writes";
  // The writer lets a name one character too long through; it is the reader that refuses it.
  const Bytes longName = M::WriteChallengeStats({{std::string(M::kMaxChallengeStatName + 1, 'x'), 1}});
  M::ChallengeStatTable read;
  EXPECT_EQ(M::ReadChallengeStats(longName.data(), longName.size(), read), M::ChallengeStatStatus::kName);
  EXPECT_FALSE(M::IsStorableChallengeStatName(""));
  // The explicit length keeps the zero byte in the string. Without it the literal would end at the
  // zero and the name tested would be a plain "a".
  EXPECT_FALSE(M::IsStorableChallengeStatName(std::string("a\0b", 3)));
}

}  // namespace
