#pragma once
// Runs the data-driven score document: scores, tables, score events,
// watchers, skills and levels. No score document is loaded yet, so no score
// exists: reads and writes answer false.
#include <cstdint>

#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules {

class ScoreKeeper : public Singleton<ScoreKeeper> {
 public:
  ScoreKeeper(KZ::Allocator::IAllocator* allocator, unsigned int maxScores, unsigned int maxWatchers)
      : m_pAllocator(allocator), m_maxScores(maxScores), m_maxWatchers(maxWatchers) {}
  ~ScoreKeeper() override = default;

  // The value of the score with this name hash; false when there is none.
  bool GetScoreValue(unsigned int nameHash, float& value) const {
    (void)nameHash;
    (void)value;
    return false;
  }
  // Sets the score's value (`silent`: without triggering watchers); false
  // when there is no such score.
  bool SetScoreValue(unsigned int nameHash, float value, bool silent) {
    (void)nameHash;
    (void)value;
    (void)silent;
    return false;
  }

  KZ::Allocator::IAllocator* m_pAllocator;
  unsigned int m_maxScores;
  unsigned int m_maxWatchers;
};

}  // namespace TULM::Modules
