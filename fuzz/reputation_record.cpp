// Fuzz target for the player's reputation record restore. The input is a
// save-point blob: each block under the tracker's key is restored into a
// fresh tracker with the clock at 1000 s (anything not a well-formed blob is
// restored whole). A record the reader refuses changes nothing; an accepted
// one gives back each age as now minus the age, clamped to the int range,
// and stores again as the same ages where they fit.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/toolkits/time/time_toolkit.h"
#include "modules/player/player_reputation_tracker.h"
#include "save_record_fuzz_support.h"

namespace {
using qmfuzz::Check;

void RestoreOne(const std::uint8_t* data, std::uint32_t size) {
  namespace R = TULM::Modules::ReputationRecord;
  using TULM::Modules::PlayerReputationTracker;
  constexpr std::int64_t kNow = 1000;
  TULM::Time::g_simTimeElapsedMSec = static_cast<std::uint32_t>(kNow * 1000);
  PlayerReputationTracker tracker(1u);
  PXD::CEventId done;
  std::int32_t ages[R::kNumEvents];
  const bool accepted = R::Read(data, size, ages);
  Check(tracker.PersistableRestore(R::kPersistKey, data, size, done));
  for (std::uint32_t i = 0; i < R::kNumEvents; ++i) {
    const int t = tracker.m_lastEventTime[i];
    if (!accepted || ages[i] == R::kNever) {
      Check(t == PlayerReputationTracker::kNever);
      continue;
    }
    std::int64_t expected = kNow - ages[i];
    if (expected > INT_MAX) expected = INT_MAX;
    if (expected < INT_MIN) expected = INT_MIN;
    Check(t == expected);
  }
  std::vector<std::uint8_t> again(R::kSize);
  tracker.PersistableStore(R::kPersistKey, again.data(), R::kSize);
  std::int32_t stored[R::kNumEvents];
  Check(R::Read(again.data(), R::kSize, stored));
  for (std::uint32_t i = 0; i < R::kNumEvents; ++i) {
    const bool never = tracker.m_lastEventTime[i] == PlayerReputationTracker::kNever;
    Check((stored[i] == R::kNever) == never);
    if (accepted && !never && ages[i] > kNow - INT_MAX && ages[i] < R::kNever) Check(stored[i] == ages[i]);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace R = TULM::Modules::ReputationRecord;
  qmfuzz::ForEachSaveBlock(data, size, R::kPersistKey, [](std::uint32_t key, const std::uint8_t* p, std::uint32_t n) {
    if (key == R::kPersistKey) RestoreOne(p, n);
  });
  return 0;
}
