#pragma once
// The damage a character took over the last milliseconds: a queue of the
// most recent hits, newest first, of a capacity fixed at construction.
#include <cstdint>

#include "framework/toolkits/time/time_toolkit.h"

namespace TULM::Modules {

template <std::uint32_t kCapacity>
class DamageOverTimeTracker {
 public:
  struct DamageEntry {
    float m_fDamageAmount = 0.0f;
    std::uint32_t m_uWhenInflictedMS = 0;
  };

  void Reset() { m_count = 0; }
  // Drops the oldest entry when full, then puts the hit in front.
  void AddDamage(float amount) {
    if (m_count == kCapacity) --m_count;
    for (std::uint32_t i = m_count; i > 0; --i) m_entries[i] = m_entries[i - 1];
    m_entries[0] = DamageEntry{amount, Time::g_simTimeElapsedMSec};
    ++m_count;
  }
  // The sum of the hits at most `windowMS` old (newest first).
  float GetDamage(std::uint32_t windowMS) const {
    float sum = 0.0f;
    for (std::uint32_t i = 0; i < m_count; ++i) {
      if (GetTimeElapsed(m_entries[i].m_uWhenInflictedMS, Time::g_simTimeElapsedMSec) > windowMS) break;
      sum += m_entries[i].m_fDamageAmount;
    }
    return sum;
  }
  static std::uint32_t GetTimeElapsed(std::uint32_t then, std::uint32_t now) {
    return now >= then ? now - then : (0xFFFFFFFFu - then) + now;
  }
  std::uint32_t GetCount() const { return m_count; }

 private:
  DamageEntry m_entries[kCapacity];
  std::uint32_t m_count = 0;
};

}  // namespace TULM::Modules
