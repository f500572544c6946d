/*
 * Converts the challenge results between their table and the flash file's bytes.
 * ReadChallengeStats checks everything it reads and fills the caller's table only at the end,
 * whereas WriteChallengeStats checks nothing and relies on names that pass
 * IsStorableChallengeStatName.
 */
#include "modules/zid_avo_challenge/challenge_stat_file.h"

#include <cstring>

#include "foundation/endian.h"

namespace TULM::Modules {

const char* ChallengeStatStatusText(ChallengeStatStatus status) {
  switch (status) {
    case ChallengeStatStatus::kOk: return "ok";
    case ChallengeStatStatus::kShort: return "the file ends inside its head or an entry";
    case ChallengeStatStatus::kMagic: return "not a challenge stat file of version 1";
    case ChallengeStatStatus::kCount: return "more entries than the store keeps";
    case ChallengeStatStatus::kName: return "an entry's name is empty, too long, holds a zero byte or repeats";
    case ChallengeStatStatus::kTrailing: return "bytes follow the last entry";
  }
  return "unknown";
}

bool IsStorableChallengeStatName(const std::string& name) {
  return !name.empty() && name.size() <= kMaxChallengeStatName && name.find('\0') == std::string::npos;
}

ChallengeStatStatus ReadChallengeStats(const std::uint8_t* data, std::size_t size, ChallengeStatTable& table) {
  using KZ::Endian::big_get;
  table.clear();
  if (size < kChallengeStatHeadSize) return ChallengeStatStatus::kShort;
  if (big_get(data, 4) != kChallengeStatMagic || big_get(data + 4, 4) != kChallengeStatVersion)
    return ChallengeStatStatus::kMagic;
  const std::uint32_t count = big_get(data + 8, 4);
  if (count > kMaxChallengeStats) return ChallengeStatStatus::kCount;
  // Entries gather here first, so a failure halfway leaves the caller's table empty instead of
  // partly filled.
  ChallengeStatTable read;
  std::size_t at = kChallengeStatHeadSize;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (size - at < 1) return ChallengeStatStatus::kShort;
    const std::size_t length = data[at];
    // The test above guarantees the length byte, so size - at - 1 cannot wrap. The 4 is the result
    // that follows the name.
    if (size - at - 1 < length + 4) return ChallengeStatStatus::kShort;
    std::string name(reinterpret_cast<const char*>(data + at + 1), length);
    if (!IsStorableChallengeStatName(name) || read.count(name) != 0) return ChallengeStatStatus::kName;
    read.emplace(std::move(name), big_get(data + at + 1 + length, 4));
    // An entry named "ab" takes 1 + 2 + 4 = 7 bytes, so the first one moves `at` from 12 to 19.
    at += 1 + length + 4;
  }
  if (at != size) return ChallengeStatStatus::kTrailing;
  table = std::move(read);
  return ChallengeStatStatus::kOk;
}

std::vector<std::uint8_t> WriteChallengeStats(const ChallengeStatTable& table) {
  using KZ::Endian::big_put;
  std::vector<std::uint8_t> out(kChallengeStatHeadSize);
  big_put(out.data(), kChallengeStatMagic, 4);
  big_put(out.data() + 4, kChallengeStatVersion, 4);
  big_put(out.data() + 8, static_cast<std::uint32_t>(table.size()), 4);
  // The map iterates in name order, so equal tables give identical files.
  for (const auto& [name, best] : table) {
    const std::size_t at = out.size();
    out.resize(at + 1 + name.size() + 4);
    // One byte holds the length, which suffices because a storable name has at most 63 bytes.
    out[at] = static_cast<std::uint8_t>(name.size());
    std::memcpy(out.data() + at + 1, name.data(), name.size());
    big_put(out.data() + at + 1 + name.size(), best, 4);
  }
  return out;
}

}  // namespace TULM::Modules
