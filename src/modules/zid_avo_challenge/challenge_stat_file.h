#pragma once
// The challenge stat store's flash file: the best result kept under each
// challenge's stat name. Big-endian throughout:
//   u32 'QCST', u32 version 1, u32 entry count (at most kMaxChallengeStats),
//   then per entry: u8 name length (1 to kMaxChallengeStatName), the name's
//   bytes (no zero byte), u32 best result.
// The file ends after the last entry, and no name appears twice.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace TULM::Modules {

inline constexpr std::uint32_t kChallengeStatMagic = 0x51435354;  // 'QCST'
inline constexpr std::uint32_t kChallengeStatVersion = 1;
inline constexpr std::size_t kChallengeStatHeadSize = 12;
inline constexpr std::uint32_t kMaxChallengeStats = 1024;
inline constexpr std::size_t kMaxChallengeStatName = 63;
// The largest file the store can have written: anything longer is damaged.
inline constexpr std::size_t kMaxChallengeStatFileSize =
    kChallengeStatHeadSize + kMaxChallengeStats * (1 + kMaxChallengeStatName + 4);
// The file's name in the title's home directory.
inline constexpr const char* kChallengeStatFileName = "challenges";

using ChallengeStatTable = std::map<std::string, std::uint32_t>;

enum class ChallengeStatStatus {
  kOk,
  kShort,      // shorter than its head or its entries say
  kMagic,      // not a stat file, or another version
  kCount,      // more entries than the store keeps
  kName,       // an empty, too long or zero-holding name, or one seen before
  kTrailing,   // bytes after the last entry
};
const char* ChallengeStatStatusText(ChallengeStatStatus status);

// Reads the file's bytes into `table` (emptied first; left empty unless kOk).
ChallengeStatStatus ReadChallengeStats(const std::uint8_t* data, std::size_t size, ChallengeStatTable& table);
// Whether a stat name can be stored.
bool IsStorableChallengeStatName(const std::string& name);
// The file for `table`; every name must be storable and the table no larger
// than kMaxChallengeStats (the store refuses others before writing).
std::vector<std::uint8_t> WriteChallengeStats(const ChallengeStatTable& table);

}  // namespace TULM::Modules
