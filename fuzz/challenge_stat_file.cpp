// Fuzz target for the challenge stat store's flash file: the input is the
// file. An accepted file holds storable names only, and its table written
// again reads back the same, in as many bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "modules/zid_avo_challenge/challenge_stat_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace TULM::Modules;
  ChallengeStatTable table;
  if (ReadChallengeStats(data, size, table) != ChallengeStatStatus::kOk) {
    qmfuzz::Check(table.empty());
    return 0;
  }
  qmfuzz::Check(table.size() <= kMaxChallengeStats);
  for (const auto& entry : table) qmfuzz::Check(IsStorableChallengeStatName(entry.first));
  const std::vector<std::uint8_t> again = WriteChallengeStats(table);
  qmfuzz::Check(again.size() == size);
  ChallengeStatTable reread;
  qmfuzz::Check(ReadChallengeStats(again.data(), again.size(), reread) == ChallengeStatStatus::kOk);
  qmfuzz::Check(reread == table);
  return 0;
}
