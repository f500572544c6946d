#pragma once
// The player's cash in whole dollars (a multiple of 5 after every change)
// and the ledger of weekly income and expense lines; at game midnight, once
// the payday counter has run down, it pays the day's take with a summary.
// Also the lifetime totals, the money milestones and the messages for every
// amount earned or spent. Saved under 0x6E725EF1.
#include <cstdint>

#include "foundation/array.h"
#include "foundation/hash.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "framework/core/msg.h"
#include "framework/core/persistable_registry.h"
#include "modules/neighborhoods/neighborhood_manager.h"

namespace PXD {
class CAttributePacket;
}

namespace TULM::Modules {

enum LedgerItemType : std::uint8_t {
  LEDGER_ITEM_NONE = 0,
  LEDGER_ITEM_INCOME = 1,
  LEDGER_ITEM_EXPENSE = 2,
  LEDGER_ITEM_ONCE = 3,
};

enum CategoryType : std::uint8_t {
  CATEGORY_NONE = 0,
  CATEGORY_INCOME_RACKET = 1,
  CATEGORY_INCOME_EXTORTION = 2,
  CATEGORY_EXPENSE_POLICE = 3,
};

// The amount of "iMsgMoneyEarned" and "iMsgMoneySpent".
struct MoneyMsgData : PXD::IMsgData {
  explicit MoneyMsgData(std::int32_t a) : amount(a) {}
  std::int32_t amount;
};

class LedgerItem {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("LedgerItem");
  // Bit 0 of m_flags: the payout is paused.
  static constexpr std::uint8_t kFlagPaused = 0x1;
  static constexpr std::uint8_t kNoNeighborhood = 255;

  virtual ~LedgerItem() = default;

  // Commands of the "LedgerItem" section: 0 type, 1 category (low bytes),
  // 2 name, 3 amount.
  void HandleLedgerItemAttributes(const PXD::CAttributePacket& packet);
  bool AddToLedger() const;
  std::uint32_t GetLocalizedName() const { return m_hashedItemName; }
  void SetName(std::uint32_t name) { m_hashedItemName = name; }
  void SetNeighborhood(NeighborhoodType n) { m_nIndex = static_cast<std::uint8_t>(n); }
  NeighborhoodType GetNeighborhood() const {
    return m_nIndex == kNoNeighborhood ? NEIGHBORHOOD_NONE : static_cast<NeighborhoodType>(m_nIndex);
  }
  bool IsPaused() const { return (m_flags & kFlagPaused) != 0; }

  std::uint32_t m_hashedItemName = 0;
  std::uint32_t m_amount = 0;
  std::uint8_t m_itemType = LEDGER_ITEM_NONE;
  std::uint8_t m_category = CATEGORY_NONE;
  std::uint8_t m_flags = 0;
  std::uint8_t m_nIndex = kNoNeighborhood;
};

// The ledger's saved record, big-endian: a 36-byte header (cash, line count,
// the five lifetime totals, achievement flags, payday counter), then one
// 12-byte unit per used line. The ledger and `qmtool savepoint dump` read it
// through these.
namespace LedgerRecord {
inline constexpr std::uint32_t kPersistKey = 0x6E725EF1;
inline constexpr std::uint32_t kCashSize = 4;
inline constexpr std::uint32_t kHeaderSize = 36;
inline constexpr std::uint32_t kLineSize = 12;
struct Header {
  std::uint32_t money = 0;
  std::uint32_t lines = 0;
  std::uint32_t totalEarned = 0;
  std::uint32_t totalSpent = 0;
  std::uint32_t totalTributesPaid = 0;
  std::uint32_t totalExtortionIncome = 0;
  std::uint32_t totalRacketIncome = 0;
  std::uint32_t achievementFlags = 0;
  std::uint32_t daysUntilPayDay = 0;
};
struct Line {
  std::uint32_t hashedItemName = 0;
  std::uint32_t amount = 0;
  std::uint8_t itemType = 0;
  std::uint8_t category = 0;
  std::uint8_t flags = 0;
  std::uint8_t index = 0;
};
// Bytes of a record of `lines` lines (64-bit, so no count overflows it).
constexpr std::uint64_t SizeFor(std::uint64_t lines) { return kHeaderSize + kLineSize * lines; }
// The cash of a record of at least kCashSize bytes.
std::uint32_t ReadCash(const void* record);
// The header of a record of at least kHeaderSize bytes.
Header ReadHeader(const void* record);
// Whether `size` bytes hold exactly the lines the header announces.
bool LinesFit(const Header& header, std::uint32_t size);
// Line i of a record whose lines fit.
Line ReadLine(const void* record, std::uint32_t i);
void WriteHeader(void* record, const Header& header);
void WriteLine(void* record, std::uint32_t i, const Line& line);
}  // namespace LedgerRecord

class MoneyLedger : public Singleton<MoneyLedger>, public PXD::CEventHandler, public Framework::IPersistable {
 public:
  static constexpr std::uint32_t kPersistKey = LedgerRecord::kPersistKey;
  static constexpr std::uint32_t kInitialSlots = 50;

  explicit MoneyLedger(unsigned int persistCategory);
  ~MoneyLedger() override;
  MoneyLedger(const MoneyLedger&) = delete;
  MoneyLedger& operator=(const MoneyLedger&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  std::int32_t GetMoney() const { return static_cast<std::int32_t>(m_money); }
  // Each rounds the amount to a multiple of 5 toward zero; sums saturate.
  void AddMoney(std::int32_t amount);
  void RemoveMoney(std::int32_t amount);
  void SetMoney(std::int32_t amount);
  // To a multiple of 5, truncated toward zero (-12 gives -10).
  static std::int32_t RoundToHighest(std::int32_t amount) { return amount - amount % 5; }

  bool AddItem(std::uint32_t name, std::uint32_t amount, NeighborhoodType neighborhood, LedgerItemType type,
               CategoryType category);
  LedgerItem* FindItem(std::uint32_t name, CategoryType category);
  std::uint32_t Query(Array<const LedgerItem*>& out, LedgerItemType type, NeighborhoodType n) const;
  std::uint32_t CategoryQuery(Array<const LedgerItem*>& out, CategoryType category, NeighborhoodType n) const;
  std::int32_t GetIncome() const;
  std::int32_t GetExpenses() const;
  std::int32_t GetTribute() const;
  // The week's take of a category; CATEGORY_NONE is income less expenses.
  std::int32_t GetWeekly(CategoryType category = CATEGORY_NONE) const;
  void GetLedgerAmountsAndBonuses(CategoryType category, std::uint32_t& amounts, std::uint32_t& bonuses) const;
  bool PayWeeklyTake();
  void UpdateHistories();
  void CheckForAchievements();
  // Cash and totals 0 and every line freed; flags and the payday counter stay.
  void Reset();
  std::uint32_t GetNumberUsedLedgers() const;

  std::uint32_t PersistableGetSize(std::uint32_t key) override;
  void PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) override;
  bool PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size, PXD::CEventId& doneEvent) override;

  // The milestone table: threshold score, event, bit, default threshold;
  // the first ten compare with the cash, the last four with the income.
  struct Milestone {
    std::uint32_t thresholdScore;
    std::uint32_t event;
    std::uint32_t bit;
    std::int32_t threshold;
  };
  static const Milestone kMilestones[14];

  // Totals since the start of the game.
  struct MoneyHistory {
    int totalEarned = 0;
    int totalSpent = 0;
    int totalTributesPaid = 0;
    int totalExtortionIncome = 0;
    int totalRacketIncome = 0;
  };
  const MoneyHistory& GetMoneyHistory() const { return m_history; }

  float m_businessIncomeTuner = 1.0f;
  float m_racketIncomeTuner = 1.0f;
  Array<LedgerItem> m_Ledger;
  std::uint32_t m_money = 0;
  std::uint32_t m_uiAchievementFlags = 0;
  MoneyHistory m_history;
  std::uint32_t m_daysUntilPayDay = 0;

  PXD::CEventId iMsgGameTimeMidnight;
  PXD::CEventId iMsgMoneyEarned;
  PXD::CEventId iMsgMoneySpent;
  PXD::CEventId m_runningTick;

 private:
  void ShowCash() const;
  void FreeSlots(std::uint32_t from);
  bool PlayerBusy() const;
  std::uint32_t m_persistCategory;
};

}  // namespace TULM::Modules
