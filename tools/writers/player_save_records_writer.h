#pragma once
// Writers of the player's save records (big-endian words, no header): the
// player record of key 0x383225A1 (104 bytes: flags, matrix as sixteen
// words, health, regen health, max health, response charge, crew id as four
// words, response hire time) and the recently-met record of key 0x73A2895D
// (four histories as count then ids, the slot mask, then a GUID of four
// words per set bit). Inline so that tests, seeds and the tool share them.
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/endian.h"

namespace quillmoor::writers {

struct PlayerRecordDesc {
  std::uint32_t flags = 0;
  // Right, up, at, position; each row's fourth word after it (row 0's is the
  // flags word, the others floats).
  std::array<float, 16> matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float health = 100.0f, regenHealth = 100.0f, maxHealth = 100.0f, responseCrewTimer = 0.0f;
  std::uint32_t hiredCrew[4] = {0, 0, 0, 0};
  float responseCrewHireTimeTotal = 0.0f;
};

inline std::uint32_t FloatWord(float f) {
  std::uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

inline std::vector<std::uint8_t> WritePlayerRecord(const PlayerRecordDesc& d) {
  std::vector<std::uint8_t> out(104, 0);
  std::size_t at = 0;
  const auto word = [&](std::uint32_t w) {
    KZ::Endian::big_put(&out[at], w, 4);
    at += 4;
  };
  word(d.flags);
  for (float f : d.matrix) word(FloatWord(f));
  for (float f : {d.health, d.regenHealth, d.maxHealth, d.responseCrewTimer}) word(FloatWord(f));
  for (std::uint32_t w : d.hiredCrew) word(w);
  word(FloatWord(d.responseCrewHireTimeTotal));
  return out;
}

struct RecentlyMetRecordDesc {
  std::vector<std::uint32_t> histories[4];
  std::uint32_t slotMask = 0;
  // One GUID per set mask bit, in ascending bit order.
  std::vector<std::array<std::uint32_t, 4>> guids;
  // Written instead of a history's true count (damaged records), when >= 0.
  long long countOverride[4] = {-1, -1, -1, -1};
};

inline std::vector<std::uint8_t> WriteRecentlyMetRecord(const RecentlyMetRecordDesc& d) {
  std::vector<std::uint8_t> out;
  const auto word = [&](std::uint32_t w) {
    out.resize(out.size() + 4);
    KZ::Endian::big_put(&out[out.size() - 4], w, 4);
  };
  for (int h = 0; h < 4; ++h) {
    word(d.countOverride[h] >= 0 ? static_cast<std::uint32_t>(d.countOverride[h])
                                 : static_cast<std::uint32_t>(d.histories[h].size()));
    for (std::uint32_t id : d.histories[h]) word(id);
  }
  word(d.slotMask);
  for (const auto& g : d.guids)
    for (std::uint32_t w : g) word(w);
  return out;
}

}  // namespace quillmoor::writers
