#pragma once
// Statistics of violence per second by family group. Until the statistics
// arrive, only the hand-to-hand engagement frames reported are counted.
#include <cstdint>

#include "foundation/singleton.h"

namespace TULM::Modules {

class Sentient;

class ViolenceTracking : public Singleton<ViolenceTracking> {
 public:
  ViolenceTracking() = default;
  ~ViolenceTracking() override = default;

  void CountHandToHandEngagementFrame(Sentient* attacker, int attackerFamily, Sentient* target, int targetFamily) {
    (void)attacker;
    (void)attackerFamily;
    (void)target;
    (void)targetFamily;
    ++m_handToHandEngagementFrames;
  }
  std::uint32_t m_handToHandEngagementFrames = 0;
};

}  // namespace TULM::Modules
