#include "modules/safehouses/safe_house.h"

#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_keeper.h"

namespace TULM::Modules {

bool SafeHouse::CanBeBought() const {
  const MoneyLedger* ledger = MoneyLedger::GetSingletonPtr();
  return ledger != nullptr && ledger->GetMoney() >= m_price;
}

void SafeHouse::Sold() {
  m_state = STATE_OWNED;
  if (m_purchaseScoreEvent != 0)
    if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) scores->IssueScoreEvent(m_purchaseScoreEvent);
}

}  // namespace TULM::Modules
