/*
 * Keeps the player's cash, a table of ledger lines and running totals, and settles them on payday.
 * The sums build on each other: tribute is a share of GetIncome, GetExpenses contains the tribute,
 * and the net is income less expenses. A midnight message counts the days down and then calls
 * PayWeeklyTake; if the player is busy or the summary cannot be shown, the running tick tries
 * again until it succeeds. LedgerRecord turns the state into a big-endian record of a header
 * followed by the used lines only.
 */
#include "modules/scoring/money_ledger.h"

#include <cmath>

#include "foundation/endian.h"
#include "foundation/locale/locale_manager.h"
#include "foundation/math/scalar.h"
#include "foundation/string.h"
#include "framework/core/attribute_packet.h"
#include "modules/hud/major_accomplishment_screen.h"
#include "modules/hud/qmhud.h"
#include "modules/player/player.h"
#include "modules/scoring/score_keeper.h"
#include "modules/timeofday/time_of_day_manager.h"
#include "modules/zid_avo_challenge/zid_avo_challenge_manager.h"
#include "system/ui/ui_game_data.h"

namespace TULM::Modules {

namespace {

constexpr std::uint32_t kTributeScore = 0x7F56D432;
constexpr std::uint32_t kCrewWageTable = 0x624B71A3;
constexpr float kTributeDefault = 0.8f;
constexpr float kSummarySeconds = 2.5f;
// The player's busy behaviour: bit 5 of the second word.
constexpr std::uint32_t kBusyWord = 1;
constexpr std::uint32_t kBusyBit = 0x20;

std::int32_t Saturate(std::int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

std::uint32_t GetU32(const unsigned char* p) { return KZ::Endian::big_get(p, 4); }
void PutU32(unsigned char* p, std::uint32_t v) { KZ::Endian::big_put(p, v, 4); }

// On a failed lookup the fallback itself is returned, not v, so whatever the lookup left in v does
// not matter. A missing ScoreKeeper counts as a failed lookup.
float ScoreOr(std::uint32_t hash, float fallback, bool* found = nullptr) {
  float v = fallback;
  const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
  const bool ok = scores != nullptr && scores->GetScoreValue(hash, v);
  if (found != nullptr) *found = ok;
  return ok ? v : fallback;
}

// The sum is made in 64 bits and then clamped, so 2147483000 plus 1000 gives 2147483647 instead of
// wrapping. The second operand is 64 bits wide so that callers can pass a negated 32-bit amount,
// even the lowest one.
std::int32_t Add(std::int32_t a, std::int64_t b) { return Saturate(std::int64_t{a} + b); }

}  // namespace

// Each row holds the score that can override the threshold, the event to issue, the flag bit and
// the default threshold. The order matters: CheckForAchievements compares the first ten rows with
// the cash and the last four with the income. The bits go into the saved record, so changing one
// changes what an existing record means.
const MoneyLedger::Milestone MoneyLedger::kMilestones[14] = {
    {0x404EE86D, Common::HashString_SDBM("money_10000"), 0x1, 10000},
    {0x1D998129, Common::HashString_SDBM("money_25000"), 0x2, 25000},
    {0xDAB21E71, Common::HashString_SDBM("money_50000"), 0x4, 50000},
    {0x9E774DF9, Common::HashString_SDBM("money_100000"), 0x8, 100000},
    {0xAC8EE43D, Common::HashString_SDBM("money_250000"), 0x10, 250000},
    {0xD2E598F5, Common::HashString_SDBM("money_500000"), 0x20, 500000},
    {0x2FF44B6D, Common::HashString_SDBM("money_1000000"), 0x40, 1000000},
    {0x3E064629, Common::HashString_SDBM("money_2500000"), 0x80, 2500000},
    {0x6214BF71, Common::HashString_SDBM("money_5000000"), 0x100, 5000000},
    {0xFB2AAAF9, Common::HashString_SDBM("money_10000000"), 0x200, 10000000},
    {0x8C092372, Common::HashString_SDBM("weekly_50000"), 0x400, 50000},
    {0x47E28938, Common::HashString_SDBM("weekly_100000"), 0x800, 100000},
    {0x48DE8CBD, Common::HashString_SDBM("weekly_150000"), 0x1000, 150000},
    {0x54FE1BF7, Common::HashString_SDBM("weekly_200000"), 0x2000, 200000},
};

// ---- ledger items --------------------------------------------------------

void LedgerItem::HandleLedgerItemAttributes(const PXD::CAttributePacket& packet) {
  // Only commands addressed to this class id are visited, and unknown command ids are ignored. A
  // field without a command keeps the value it had.
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        m_itemType = static_cast<std::uint8_t>(it->GetAs_u32());
        break;
      case 1:
        m_category = static_cast<std::uint8_t>(it->GetAs_u32());
        break;
      case 2:
        m_hashedItemName = it->GetAs_u32();
        break;
      case 3:
        m_amount = it->GetAs_u32();
        break;
      default:
        break;
    }
  }
}

// False means either that there is no ledger or that a line with this name and category is already
// in it.
bool LedgerItem::AddToLedger() const {
  MoneyLedger* ledger = MoneyLedger::GetSingletonPtr();
  return ledger != nullptr && ledger->AddItem(m_hashedItemName, m_amount, GetNeighborhood(),
                                              static_cast<LedgerItemType>(m_itemType),
                                              static_cast<CategoryType>(m_category));
}

// ---- the ledger ----------------------------------------------------------

MoneyLedger::MoneyLedger(unsigned int persistCategory) : m_persistCategory(persistCategory) {
  FreeSlots(0);
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr())
    registry->RegisterPersistable(kPersistKey, this, persistCategory);
  RegisterMsg(iMsgGameTimeMidnight, "iMsgGameTimeMidnight");
  LinkMsg(iMsgGameTimeMidnight);
  RegisterMsg(iMsgMoneyEarned, "iMsgMoneyEarned");
  RegisterMsg(iMsgMoneySpent, "iMsgMoneySpent");
  // Registered but not linked here: HandleEvents links it only while a payday is waiting to be
  // settled.
  RegisterMsg(m_runningTick, "iMsgRunningTick");
}

MoneyLedger::~MoneyLedger() {
  while (IsLinked(m_runningTick)) UnLinkMsg(m_runningTick);
  UnRegisterMsg(m_runningTick);
  UnRegisterMsg(iMsgMoneySpent);
  UnRegisterMsg(iMsgMoneyEarned);
  UnLinkMsg(iMsgGameTimeMidnight);
  UnRegisterMsg(iMsgGameTimeMidnight);
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr()) {
    std::uint32_t mask = 0;
    // Unregisters only when the key still leads to this object, so a registration since taken over
    // by another one is left alone.
    if (registry->FindPersistable(kPersistKey, mask) == this) registry->UnRegisterPersistable(kPersistKey);
  }
}

// Keeps the slots below from and blanks the rest, with the table at least kInitialSlots long. With
// 0 it empties the whole table; after a restore it pads behind the lines just read. When from
// exceeds kInitialSlots there is nothing left to blank.
void MoneyLedger::FreeSlots(std::uint32_t from) {
  m_Ledger.Resize(from > kInitialSlots ? from : kInitialSlots);
  for (std::uint32_t i = from; i < m_Ledger.Size(); ++i) m_Ledger[i] = LedgerItem();
}

void MoneyLedger::ShowCash() const {
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->SetMoney(GetMoney());
}

// The cash, the HUD and the earned total are all updated before the message goes out, so a
// receiver that asks for the balance sees the new one. The total grows by the full rounded amount
// even where the cash has hit its limit.
void MoneyLedger::AddMoney(std::int32_t amount) {
  const std::int32_t a = RoundToHighest(amount);
  m_money = static_cast<std::uint32_t>(Add(GetMoney(), a));
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
    hud->SetMoney(GetMoney());
    hud->ShowMoneyFanfare(a);
  }
  m_history.totalEarned = Add(m_history.totalEarned, a);
  CheckForAchievements();
  ScoreChannel().Print("MoneyLedger: iMsgMoneyEarned %d, cash %d\n", static_cast<int>(a), static_cast<int>(GetMoney()));
  // The payload lives on the stack, so a receiver must not keep the pointer after the send.
  MoneyMsgData data(a);
  PXD::SendMsg(iMsgMoneyEarned, &data);
}

void MoneyLedger::RemoveMoney(std::int32_t amount) {
  const std::int32_t a = RoundToHighest(amount);
  // The balance may fall below zero: cash of 100 less 250 leaves -150, kept in the unsigned field
  // as its bit pattern. Code that compares or shows the cash therefore has to go through the
  // signed GetMoney.
  m_money = static_cast<std::uint32_t>(Add(GetMoney(), -std::int64_t{a}));
  ShowCash();
  m_history.totalSpent = Add(m_history.totalSpent, a);
  MoneyMsgData data(a);
  PXD::SendMsg(iMsgMoneySpent, &data);
}

// Unlike AddMoney and RemoveMoney this sets the balance outright: no total changes and no message
// is sent.
void MoneyLedger::SetMoney(std::int32_t amount) {
  m_money = static_cast<std::uint32_t>(RoundToHighest(amount));
  ShowCash();
  CheckForAchievements();
}

// A line is identified by name and category together. Adding an existing pair returns false and
// leaves the old line as it is, even if the amount, type or neighborhood differs.
bool MoneyLedger::AddItem(std::uint32_t name, std::uint32_t amount, NeighborhoodType neighborhood,
                          LedgerItemType type, CategoryType category) {
  if (FindItem(name, category) != nullptr) {
    CheckForAchievements();
    return false;
  }
  // The first free slot is reused before the table grows, so the slot order need not be the order
  // in which lines were added.
  std::uint32_t slot = 0;
  while (slot < m_Ledger.Size() && m_Ledger[slot].m_itemType != LEDGER_ITEM_NONE) ++slot;
  if (slot == m_Ledger.Size()) m_Ledger.Add(LedgerItem());
  // Taken only after a possible growth of the table, which could otherwise leave the reference
  // pointing at old storage.
  LedgerItem& item = m_Ledger[slot];
  item.m_hashedItemName = name;
  item.m_amount = amount;
  item.m_nIndex = neighborhood == NEIGHBORHOOD_NONE ? LedgerItem::kNoNeighborhood : static_cast<std::uint8_t>(neighborhood);
  item.m_itemType = type;
  item.m_category = category;
  CheckForAchievements();
  return true;
}

LedgerItem* MoneyLedger::FindItem(std::uint32_t name, CategoryType category) {
  for (std::uint32_t i = 0; i < m_Ledger.Size(); ++i) {
    LedgerItem& item = m_Ledger[i];
    // The type test comes first because a free slot still has a name and a category field, which
    // must not count as a match.
    if (item.m_itemType != LEDGER_ITEM_NONE && item.m_hashedItemName == name && item.m_category == category)
      return &item;
  }
  return nullptr;
}

// LEDGER_ITEM_NONE and NEIGHBORHOOD_NONE stand for any type and any neighborhood, so passing both
// returns every slot, free ones included. The answers point into the table itself and are only
// good until its slots are next changed.
std::uint32_t MoneyLedger::Query(Array<const LedgerItem*>& out, LedgerItemType type, NeighborhoodType n) const {
  out.Clear();
  for (std::uint32_t i = 0; i < m_Ledger.Size(); ++i) {
    const LedgerItem& item = m_Ledger[i];
    if ((type == LEDGER_ITEM_NONE || item.m_itemType == type) && (n == NEIGHBORHOOD_NONE || item.GetNeighborhood() == n))
      out.Add(&item);
  }
  return out.Size();
}

std::uint32_t MoneyLedger::CategoryQuery(Array<const LedgerItem*>& out, CategoryType category,
                                         NeighborhoodType n) const {
  out.Clear();
  for (std::uint32_t i = 0; i < m_Ledger.Size(); ++i) {
    const LedgerItem& item = m_Ledger[i];
    if ((category == CATEGORY_NONE || item.m_category == category) &&
        (n == NEIGHBORHOOD_NONE || item.GetNeighborhood() == n))
      out.Add(&item);
  }
  return out.Size();
}

// What counts as income is decided by the category, not the item type, and paused lines are left
// out. Each amount is rounded before its tuner is applied and the sum is rounded again at the end.
// Leaving rounding aside, a racket line of 1000 with a tuner of 1.5 adds 1500.
std::int32_t MoneyLedger::GetIncome() const {
  float total = 0.0f;
  for (std::uint32_t i = 0; i < m_Ledger.Size(); ++i) {
    const LedgerItem& item = m_Ledger[i];
    if (item.m_itemType == LEDGER_ITEM_NONE || item.IsPaused()) continue;
    const float amount = static_cast<float>(RoundToHighest(Saturate(item.m_amount)));
    if (item.m_category == CATEGORY_INCOME_EXTORTION) total += amount * m_businessIncomeTuner;
    if (item.m_category == CATEGORY_INCOME_RACKET) total += amount * m_racketIncomeTuner;
  }
  return RoundToHighest(Common::SaturatingToS32(total));
}

// With the default rate of 0.8, an income of 10000 gives a tribute of 8000 before rounding.
std::int32_t MoneyLedger::GetTribute() const {
  const float rate = ScoreOr(kTributeScore, kTributeDefault);
  return RoundToHighest(Common::SaturatingToS32(static_cast<double>(rate) * GetIncome()));
}

// Expense lines are picked by type, and the tribute is added on top. With an income of 10000, one
// expense line of 500 and the default rate this is 8500 before rounding, which leaves a net of
// 1500.
std::int32_t MoneyLedger::GetExpenses() const {
  std::int64_t total = 0;
  for (std::uint32_t i = 0; i < m_Ledger.Size(); ++i)
    if (m_Ledger[i].m_itemType == LEDGER_ITEM_EXPENSE) total += m_Ledger[i].m_amount;
  return RoundToHighest(Saturate(total + GetTribute()));
}

// CATEGORY_NONE asks for the net of the whole ledger. For a real category the tuned lines are
// summed with the paused ones included, so extortion and racket together can come to more than
// GetIncome; PayWeeklyTake takes the paused part off separately in its summary.
std::int32_t MoneyLedger::GetWeekly(CategoryType category) const {
  if (category == CATEGORY_NONE) return Saturate(std::int64_t{GetIncome()} - GetExpenses());
  double total = 0.0;
  for (std::uint32_t i = 0; i < m_Ledger.Size(); ++i) {
    const LedgerItem& item = m_Ledger[i];
    if (item.m_itemType == LEDGER_ITEM_NONE || item.m_category != category) continue;
    const float tuner = category == CATEGORY_INCOME_EXTORTION ? m_businessIncomeTuner
                        : category == CATEGORY_INCOME_RACKET   ? m_racketIncomeTuner
                                                               : 1.0f;
    total += static_cast<double>(static_cast<float>(item.m_amount) * tuner);
  }
  return RoundToHighest(Common::SaturatingToS32(total));
}

// Splits a category into its untuned sum and what the tuner adds: a line of 1000 with a tuner of
// 1.25 gives amounts 1000 and bonuses 250 before rounding. Paused lines count here too. Categories
// other than extortion and racket have no bonus.
void MoneyLedger::GetLedgerAmountsAndBonuses(CategoryType category, std::uint32_t& amounts,
                                             std::uint32_t& bonuses) const {
  std::int64_t sum = 0;
  double bonus = 0.0;
  const float tuner = category == CATEGORY_INCOME_EXTORTION ? m_businessIncomeTuner
                      : category == CATEGORY_INCOME_RACKET   ? m_racketIncomeTuner
                                                             : 1.0f;
  for (std::uint32_t i = 0; i < m_Ledger.Size(); ++i) {
    const LedgerItem& item = m_Ledger[i];
    if (item.m_itemType == LEDGER_ITEM_NONE || item.m_category != category) continue;
    sum += item.m_amount;
    if (category == CATEGORY_INCOME_EXTORTION || category == CATEGORY_INCOME_RACKET)
      bonus += static_cast<double>(static_cast<float>(item.m_amount) * tuner - static_cast<float>(item.m_amount));
  }
  amounts = static_cast<std::uint32_t>(RoundToHighest(Saturate(sum)));
  // A tuner below 1 makes the bonus negative, which the unsigned result cannot show as such.
  // PayWeeklyTake reads the bonus only when the tuner is above 1.
  bonuses = static_cast<std::uint32_t>(RoundToHighest(Common::SaturatingToS32(bonus)));
}

std::uint32_t MoneyLedger::GetNumberUsedLedgers() const {
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < m_Ledger.Size(); ++i) n += m_Ledger[i].m_itemType != LEDGER_ITEM_NONE ? 1 : 0;
  return n;
}

// GetExpenses already contains the tribute, so totalSpent includes what totalTributesPaid records;
// the two must not be added together.
void MoneyLedger::UpdateHistories() {
  m_history.totalEarned = Add(m_history.totalEarned, GetIncome());
  m_history.totalExtortionIncome = Add(m_history.totalExtortionIncome, GetWeekly(CATEGORY_INCOME_EXTORTION));
  m_history.totalRacketIncome = Add(m_history.totalRacketIncome, GetWeekly(CATEGORY_INCOME_RACKET));
  m_history.totalSpent = Add(m_history.totalSpent, GetExpenses());
  m_history.totalTributesPaid = Add(m_history.totalTributesPaid, GetTribute());
}

// Called after the cash or the lines may have changed. A milestone's bit stays set once it is
// reached, so falling below the threshold and rising past it again issues nothing new.
void MoneyLedger::CheckForAchievements() {
  ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
  const std::int32_t income = GetIncome();
  for (std::uint32_t i = 0; i < 14; ++i) {
    const Milestone& m = kMilestones[i];
    const float threshold = ScoreOr(m.thresholdScore, static_cast<float>(m.threshold));
    // The signed cash: a balance below zero reaches no milestone.
    const double value = i < 10 ? static_cast<double>(GetMoney()) : static_cast<double>(income);
    // Written as a negated comparison so that a threshold that is not a number also counts as not
    // reached.
    if ((m_uiAchievementFlags & m.bit) != 0 || !(static_cast<double>(threshold) <= value)) continue;
    // The bit is set before the event is issued, so an event that leads back into this check
    // cannot issue the same milestone twice.
    m_uiAchievementFlags |= m.bit;
    if (scores != nullptr) scores->IssueScoreEvent(m.event);
  }
}

void MoneyLedger::Reset() {
  m_money = 0;
  m_history = MoneyHistory{};
  FreeSlots(0);
}

// ---- payday --------------------------------------------------------------

bool MoneyLedger::PlayerBusy() const {
  const Player* player = GetFirstPlayer();
  return player != nullptr && (player->m_behaviorFlags[kBusyWord] & kBusyBit) != 0;
}

void MoneyLedger::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(iMsgGameTimeMidnight)) {
    // A count of 2 goes to 1 and then 0 on the next two midnights; the midnight after those is the
    // first that tries to pay.
    if (m_daysUntilPayDay != 0) {
      --m_daysUntilPayDay;
      return;
    }
    const ZidAvoChallengeManager* challenges = ZidAvoChallengeManager::GetSingletonPtr();
    // During an active challenge or without a player nothing is settled and no retry is linked.
    // The count stays at 0, so the next midnight tries again.
    if ((challenges != nullptr && challenges->GetActiveChallenge() != nullptr) || GetFirstPlayer() == nullptr) return;
    // PayWeeklyTake runs only if the player is not busy; when it is skipped or returns false, the
    // running tick takes over the waiting payday.
    if (PlayerBusy() || !PayWeeklyTake()) LinkMsgOnce(m_runningTick);
    return;
  }
  if (msg.IsMsg(m_runningTick)) {
    const MajorAccomplishmentScreen* screen = MajorAccomplishmentScreen::GetSingletonPtr();
    // The retry also waits for the accomplishment screen to finish. The tick stays linked through
    // these early returns and is unlinked only after a successful payout.
    if (PlayerBusy() || (screen != nullptr && screen->IsInProgress())) return;
    if (PayWeeklyTake()) UnLinkMsg(m_runningTick);
  }
}

// Works out the new balance in locals, builds the summary text, and writes the cash and the totals
// only if the summary was shown or there was none to show. A false result tells HandleEvents to
// try again on a later tick.
bool MoneyLedger::PayWeeklyTake() {
  const std::int32_t income = GetIncome();
  const std::int32_t expenses = GetExpenses();
  const std::int32_t net = Saturate(std::int64_t{income} - expenses);
  std::int32_t newCash = Add(GetMoney(), net);
  Player* player = GetFirstPlayer();
  if (player != nullptr)
    player->m_reputationTracker.SetLastReputationEventTime(net >= 50000 ? PlayerReputationTracker::PAYDAY_LARGE
                                                                        : PlayerReputationTracker::PAYDAY);
  std::int32_t crewCost = 0;
  bool crewPaid = false;
  if (player != nullptr && player->m_fResponseCrewHireTimeTotal > 0.0f) {
    const UI::UIPersistableGameData* game = UI::UIPersistableGameData::GetSingletonPtr();
    const float rank = game != nullptr ? static_cast<float>(game->GetPlayerRank()) : 0.0f;
    float wage = 0.0f;
    const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
    // The wage comes from a table looked up by player rank; if that fails, the player's own
    // threshold wage is used.
    if (scores == nullptr || !scores->GetTableValue(kCrewWageTable, rank, wage))
      wage = player->m_ResponseTeamCrewThresholdWages;
    const TimeOfDayManager* clock = TimeOfDayManager::GetSingletonPtr();
    const float scale = clock != nullptr ? clock->m_fTimeScale : 60.0f;
    // Turns the hire time into whole hours of game time. With a scale of 60, a total of 90 gives
    // 90 * 60 / 3600 = 1.5, cut to 1, so a started hour is not charged.
    const double hours = std::trunc(static_cast<double>(player->m_fResponseCrewHireTimeTotal) * (scale / 3600.0f));
    crewCost = RoundToHighest(Common::SaturatingToS32(hours * wage));
    // The crew is paid from the cash left after this payday's net. If that does not cover the
    // cost, the crew is dismissed and nothing is charged; cash exactly equal to the cost still
    // pays and leaves 0.
    if (newCash < crewCost) {
      player->DismissResponseTeamCrew();
      crewCost = 0;
    } else {
      newCash = Add(newCash, -std::int64_t{crewCost});
      crewPaid = crewCost != 0;
    }
    player->m_fResponseCrewHireTimeTotal = 0.0f;
  }
  const double tributePercent = 100.0 * ScoreOr(kTributeScore, 0.0f);
  std::uint32_t extortionLines = 0, racketLines = 0, pausedLines = 0;
  std::int64_t paused = 0;
  for (std::uint32_t i = 0; i < m_Ledger.Size(); ++i) {
    const LedgerItem& item = m_Ledger[i];
    if (item.m_itemType == LEDGER_ITEM_NONE) continue;
    if (item.m_category == CATEGORY_INCOME_EXTORTION) ++extortionLines;
    if (item.m_category == CATEGORY_INCOME_RACKET) ++racketLines;
    if (item.m_itemType == LEDGER_ITEM_INCOME && item.IsPaused()) {
      const float tuner = item.m_category == CATEGORY_INCOME_EXTORTION ? m_businessIncomeTuner
                          : item.m_category == CATEGORY_INCOME_RACKET   ? m_racketIncomeTuner
                                                                        : 1.0f;
      // Collected as a negative figure, with the same tuner as the category totals, because those
      // totals include paused lines. With a tuner of 1, an active line of 1000 and a paused one of
      // 400 give a total of 1400 and -400 here, so the subtotal is 1000 before rounding.
      paused -= RoundToHighest(Common::SaturatingToS32(std::trunc(static_cast<double>(item.m_amount) * tuner)));
      ++pausedLines;
    }
  }
  std::uint32_t xAmounts = 0, xBonuses = 0, yAmounts = 0, yBonuses = 0;
  GetLedgerAmountsAndBonuses(CATEGORY_INCOME_EXTORTION, xAmounts, xBonuses);
  GetLedgerAmountsAndBonuses(CATEGORY_INCOME_RACKET, yAmounts, yBonuses);
  const bool xBonus = m_businessIncomeTuner > 1.0f;
  const bool yBonus = m_racketIncomeTuner > 1.0f;
  // With a bonus the total is the sum of the two rounded parts, because the summary lists them on
  // separate rows and the subtotal has to agree with those: 1000 and 250 give 1250. Without one,
  // the tuned category sum serves as both row and total.
  const std::int64_t x = xBonus ? std::int64_t{xAmounts} + xBonuses : GetWeekly(CATEGORY_INCOME_EXTORTION);
  const std::int64_t y = yBonus ? std::int64_t{yAmounts} + yBonuses : GetWeekly(CATEGORY_INCOME_RACKET);

  // Stays true when there are no extortion or racket lines and no paid crew: the payout then goes
  // through without a summary.
  bool shown = true;
  if (extortionLines > 0 || racketLines > 0 || crewPaid) {
    Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr();
    String title, body, label, a, b;
    auto text = [&](std::uint32_t id, String& out) {
      // The strings are reused from row to row, so each helper empties its target first; without a
      // locale manager a row then gets empty text, not the text of the row before.
      out.assign("");
      if (locale != nullptr) locale->GetLocalizedText(id, out);
    };
    auto money = [&](std::int64_t v, String& out) {
      out.assign("");
      if (locale != nullptr) locale->FormatMoney(Saturate(v), out);
    };
    auto percent = [&](double v, String& out) {
      out.assign("");
      if (locale != nullptr) locale->FormatPercentage(static_cast<float>(v), 2, out);
    };
    // Away from zero to a multiple of the step.
    auto awayFromZero = [](double v, double step) {
      return v > 0 ? step * std::ceil(v / step) : v < 0 ? step * std::floor(v / step) : 0.0;
    };
    text(0x522D0C7C, title);
    text(0xABB11514, body);
    if (extortionLines > 0) {
      text(0x99F54431, label);
      money(xBonus ? std::int64_t{xAmounts} : x, a);
      body.format_append("\n\n%s %d = %s", label.c_str(), static_cast<int>(extortionLines), a.c_str());
      if (xBonus) {
        text(0x806CCE2A, label);
        percent(awayFromZero(100.0 * (m_businessIncomeTuner - 1.0), 0.0001), a);
        money(xBonuses, b);
        body.format_append("\n%s:(%s) = %s", label.c_str(), a.c_str(), b.c_str());
      }
    }
    if (racketLines > 0) {
      text(0x5FFF50CA, label);
      money(yBonus ? std::int64_t{yAmounts} : y, a);
      body.format_append("\n%s %d = %s", label.c_str(), static_cast<int>(racketLines), a.c_str());
      if (yBonus) {
        text(0x4E47BFF1, label);
        percent(awayFromZero(100.0 * (m_racketIncomeTuner - 1.0), 0.0001), a);
        money(yBonuses, b);
        body.format_append("\n%s:(%s) = %s", label.c_str(), a.c_str(), b.c_str());
      }
    }
    if (pausedLines > 0) {
      text(0x66095588, label);
      money(paused, a);
      body.format_append("\n%s %u = %s", label.c_str(), pausedLines, a.c_str());
    }
    text(0x9601536B, label);
    // The paused figure is already negative, so adding it takes the paused lines off.
    money(x + y + paused, a);
    body.format_append("\n%s %s", label.c_str(), a.c_str());
    if (crewPaid) {
      text(0x5864DF23, label);
      money(-std::int64_t{crewCost}, a);
      body.format_append("\n%s %s", label.c_str(), a.c_str());
    }
    text(0x81F57E4C, label);
    money(-std::int64_t{GetTribute()}, a);
    percent(awayFromZero(tributePercent, 0.1), b);
    body.format_append("\n%s %s (%s)", label.c_str(), a.c_str(), b.c_str());
    text(0x662E56E1, label);
    // Taken from net, which has both the expense lines and the tribute deducted, and not from
    // adding up the rows above.
    money(std::int64_t{net} - crewCost, a);
    body.format_append("\n%s %s ", label.c_str(), a.c_str());
    // The HUD's tutorial text box; without a HUD it cannot be shown.
    Qmhud* hud = Qmhud::GetSingletonPtr();
    // A refusal by the text box counts like a missing HUD: the cash stays as it was and the caller
    // retries.
    shown = hud != nullptr &&
            hud->m_tutorialTextManager.ShowTutorialText(title.c_str(), body.c_str(), kSummarySeconds, nullptr, false);
  }
  if (shown) {
    m_money = static_cast<std::uint32_t>(newCash);
    const std::int32_t change = Saturate(std::int64_t{net} - crewCost);
    ScoreChannel().Print("MoneyLedger: payday: income %d, expenses %d, crew %d, cash %d\n", static_cast<int>(income),
                         static_cast<int>(expenses), static_cast<int>(crewCost), static_cast<int>(GetMoney()));
    // When the net and the crew cost cancel out, the HUD is left alone, since the cash it shows
    // has not changed.
    if (change != 0) {
      if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
        hud->SetMoney(GetMoney());
        hud->ShowMoneyFanfare(change);
      }
    }
    UpdateHistories();
  }
  CheckForAchievements();
  return shown;
}

// ---- persistence ---------------------------------------------------------

namespace LedgerRecord {

std::uint32_t ReadCash(const void* record) { return GetU32(static_cast<const unsigned char*>(record)); }

// Nine 32-bit words at offsets 0 to 32. WriteHeader uses the same offsets, so the two have to be
// changed together.
Header ReadHeader(const void* record) {
  const auto* p = static_cast<const unsigned char*>(record);
  Header h;
  h.money = GetU32(p);
  h.lines = GetU32(p + 4);
  h.totalEarned = GetU32(p + 8);
  h.totalSpent = GetU32(p + 12);
  h.totalTributesPaid = GetU32(p + 16);
  h.totalExtortionIncome = GetU32(p + 20);
  h.totalRacketIncome = GetU32(p + 24);
  h.achievementFlags = GetU32(p + 28);
  h.daysUntilPayDay = GetU32(p + 32);
  return h;
}

// The size must match the line count exactly. ReadLine does no bounds check of its own, so this
// test is what keeps a wrong count from reading past the record.
bool LinesFit(const Header& header, std::uint32_t size) { return std::uint64_t{size} == SizeFor(header.lines); }

// A line is two 32-bit words followed by four single bytes, 12 bytes in all, and WriteLine mirrors
// it. The caller must have made sure that line i lies inside the record.
Line ReadLine(const void* record, std::uint32_t i) {
  const unsigned char* p = static_cast<const unsigned char*>(record) + kHeaderSize + std::size_t{kLineSize} * i;
  Line line;
  line.hashedItemName = GetU32(p);
  line.amount = GetU32(p + 4);
  line.itemType = p[8];
  line.category = p[9];
  line.flags = p[10];
  line.index = p[11];
  return line;
}

void WriteHeader(void* record, const Header& h) {
  auto* p = static_cast<unsigned char*>(record);
  PutU32(p, h.money);
  PutU32(p + 4, h.lines);
  PutU32(p + 8, h.totalEarned);
  PutU32(p + 12, h.totalSpent);
  PutU32(p + 16, h.totalTributesPaid);
  PutU32(p + 20, h.totalExtortionIncome);
  PutU32(p + 24, h.totalRacketIncome);
  PutU32(p + 28, h.achievementFlags);
  PutU32(p + 32, h.daysUntilPayDay);
}

void WriteLine(void* record, std::uint32_t i, const Line& line) {
  unsigned char* p = static_cast<unsigned char*>(record) + kHeaderSize + std::size_t{kLineSize} * i;
  PutU32(p, line.hashedItemName);
  PutU32(p + 4, line.amount);
  p[8] = line.itemType;
  p[9] = line.category;
  p[10] = line.flags;
  p[11] = line.index;
}

}  // namespace LedgerRecord

std::uint32_t MoneyLedger::PersistableGetSize(std::uint32_t /*key*/) {
  const std::uint64_t size = LedgerRecord::SizeFor(GetNumberUsedLedgers());
  return size > 0xFFFFFFFFull ? 0 : static_cast<std::uint32_t>(size);
}

// Nothing is written when the buffer is null or smaller than the size asked for. The line count in
// the header and the loop below both leave out free slots by the same test, and must go on
// agreeing for LinesFit to accept the record.
void MoneyLedger::PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) {
  if (buffer == nullptr || size < PersistableGetSize(key)) return;
  LedgerRecord::Header header;
  header.money = m_money;
  header.lines = GetNumberUsedLedgers();
  header.totalEarned = static_cast<std::uint32_t>(m_history.totalEarned);
  header.totalSpent = static_cast<std::uint32_t>(m_history.totalSpent);
  header.totalTributesPaid = static_cast<std::uint32_t>(m_history.totalTributesPaid);
  header.totalExtortionIncome = static_cast<std::uint32_t>(m_history.totalExtortionIncome);
  header.totalRacketIncome = static_cast<std::uint32_t>(m_history.totalRacketIncome);
  header.achievementFlags = m_uiAchievementFlags;
  header.daysUntilPayDay = m_daysUntilPayDay;
  LedgerRecord::WriteHeader(buffer, header);
  std::uint32_t written = 0;
  for (std::uint32_t i = 0; i < m_Ledger.Size(); ++i) {
    const LedgerItem& item = m_Ledger[i];
    if (item.m_itemType == LEDGER_ITEM_NONE) continue;
    LedgerRecord::WriteLine(buffer, written++,
                            {item.m_hashedItemName, item.m_amount, item.m_itemType, item.m_category, item.m_flags,
                             item.m_nIndex});
  }
}

bool MoneyLedger::PersistableRestore(std::uint32_t /*key*/, const void* data, std::uint32_t size,
                                     PXD::CEventId& /*doneEvent*/) {
  // No data means a fresh start. Otherwise as much is restored as the size allows: nothing below
  // the cash size, only the cash below the header size, then the header, and the lines only if
  // they fit exactly. The answer is true in each case.
  if (data == nullptr) {
    Reset();
    return true;
  }
  if (size < LedgerRecord::kCashSize) return true;
  m_money = LedgerRecord::ReadCash(data);
  ShowCash();
  if (size < LedgerRecord::kHeaderSize) return true;
  const LedgerRecord::Header header = LedgerRecord::ReadHeader(data);
  m_history.totalEarned = static_cast<int>(header.totalEarned);
  m_history.totalSpent = static_cast<int>(header.totalSpent);
  m_history.totalTributesPaid = static_cast<int>(header.totalTributesPaid);
  m_history.totalExtortionIncome = static_cast<int>(header.totalExtortionIncome);
  m_history.totalRacketIncome = static_cast<int>(header.totalRacketIncome);
  m_uiAchievementFlags = header.achievementFlags;
  m_daysUntilPayDay = header.daysUntilPayDay;
  // On a mismatch the cash and header values already taken over stay, and the lines in memory are
  // not touched.
  if (!LedgerRecord::LinesFit(header, size)) return true;
  m_Ledger.Resize(0);
  for (std::uint32_t i = 0; i < header.lines; ++i) {
    const LedgerRecord::Line line = LedgerRecord::ReadLine(data, i);
    LedgerItem item;
    item.m_hashedItemName = line.hashedItemName;
    item.m_amount = line.amount;
    item.m_itemType = line.itemType;
    item.m_category = line.category;
    item.m_flags = line.flags;
    item.m_nIndex = line.index;
    m_Ledger.Add(item);
  }
  // The restored lines fill the first slots; this brings the table back to its minimum length with
  // blank slots behind them.
  FreeSlots(header.lines);
  return true;
}

}  // namespace TULM::Modules
