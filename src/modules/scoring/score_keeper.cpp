#include "modules/scoring/score_keeper.h"

#include "modules/scoring/score_context.h"

namespace TULM::Modules {

void ScoreKeeper::IssueScoreEvent(unsigned int eventHash, const ScoreContext& context) {
  Record(eventHash, context.m_flags);
}

}  // namespace TULM::Modules
