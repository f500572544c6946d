#pragma once
// Banks and heists. Each placed bank registers a slot with the level's heist
// manager; a bank's steal message starts or continues a heist on it, each bag
// worth a tenth of the bank's money, the running total on the HUD. The
// money is banked when the player brings it home and lost on a reset or an
// abandoned mission. Four kinds share the machinery: the bank heist, the
// racket truck hijacking, the living-world robbery and a scripted fake heist.
// Banks refill at game midnight.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "foundation/string.h"
#include "framework/core/base.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "modules/chasemanager/chase_config.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

class Building;

// The heist kind of a bank.
enum ScoreEvent : std::int32_t {
  SCOREEVENT_BANK_HEIST = 0,
  SCOREEVENT_TRUCK_HIJACKING = 1,
  SCOREEVENT_LIVING_WORLD = 2,
  SCOREEVENT_FAKE_BANK_HEIST = 3,
  SCOREEVENT_NONE = 4,
};

struct BankData {
  static constexpr std::uint32_t kFlagInUse = 0x1;
  static constexpr std::uint32_t kFlagRobbed = 0x2;

  void Assign(const BankData& other);

  Common::guid128_t m_guid{0, 0, 0, 0};
  std::int32_t m_money = -1;
  std::int32_t m_maxMoney = 0;
  std::int32_t m_accumulationRate = 0;
  std::uint32_t m_bankFlags = 0;
  SafePtr<ChaseConfig> m_pStartChase;
  SafePtr<ChaseConfig> m_pEndChase;
  SafePtr<Building> m_pBuilding;
  ScoreEvent m_scoreEvent = SCOREEVENT_NONE;
  std::uint32_t m_uiUniqueScoreEvent = 0;
};

class Bank : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = 0xFFCDE47C;  // "Bank"

  explicit Bank(const PXD::CAttributePacket& packet);
  ~Bank() override;
  Bank(const Bank&) = delete;
  Bank& operator=(const Bank&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  PXD::CEventId m_stealMoneyEvent;
  Common::guid128_t m_startChaseConfigGUID{0, 0, 0, 0};
  Common::guid128_t m_endChaseConfigGUID{0, 0, 0, 0};
  Common::guid128_t m_buildingGUID{0, 0, 0, 0};

 private:
  void PostSpawnInitialize();
  bool m_postSpawnLinked = false;
};

class BankHeistManager : public Singleton<BankHeistManager>, public PXD::CEventHandler {
 public:
  static constexpr std::uint32_t kMaxBanks = 20;
  // Bits of m_bankHeistFlags.
  static constexpr std::uint32_t kBankHeistRunning = 0x1;
  static constexpr std::uint32_t kTruckHeistRunning = 0x2;
  static constexpr std::uint32_t kLivingWorldHeistRunning = 0x4;
  // Score values and events of the heists.
  static constexpr std::uint32_t kScoreBanksRobbedInOneHeist = 0xC22B9E2A;
  static constexpr std::uint32_t kScoreTruckWorthMultiplier = 0x64B5BF1C;
  // The heists' report: bags, chases, money banked or lost.
  static KZ::Core::Debug::Channel& ReportChannel();

  BankHeistManager();
  ~BankHeistManager() override;
  BankHeistManager(const BankHeistManager&) = delete;
  BankHeistManager& operator=(const BankHeistManager&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  void AddBank(const BankData& data);
  std::uint32_t GetBankIndex(const Common::guid128_t& id) const;
  BankData* GetBank(const Common::guid128_t& id);
  bool StealMoney(const Common::guid128_t& id);
  void UpdateBanks();
  void ForceOneUpdate();
  bool ScheduleUpdateEvent();
  void EndBankHeists();
  void EndLivingWorldHeists();
  void EndTruckHeist();
  void TransferStolenMoney();
  void CashInStolenTruck();
  void EndFakeBankHeist();
  void ReturnStolenMoney();
  bool PerBankCanStartChase() const;

  BankData m_banks[kMaxBanks];
  String m_amountStolenStr;
  std::int32_t m_curBankIdx = kMaxBanks;
  std::uint32_t m_bankHeistFlags = 0;
  std::uint32_t m_uiActiveTruckHeists = 0;
  std::uint32_t m_uiActiveBankHeists = 0;
  std::uint32_t m_uiActiveTruckHeistMoney = 0;
  std::uint32_t m_uiActiveLivingWorldMoney = 0;
  std::uint32_t m_uiActiveBankHeistMoney = 0;
  std::uint32_t m_uiActiveLivingWorldMoneyBags = 0;
  PXD::CEventId iMsgBankUpdateMoney;

  static inline PXD::CEventId iMsgTransferStolenMoney;
  static inline PXD::CEventId iMsgPlayerReset;
  static inline PXD::CEventId iMsgEndTruckHeist;
  static inline PXD::CEventId iMsgEndFakeBankHeist;
  static inline PXD::CEventId iMsgMissionReturnToCheckpoint;
  static inline PXD::CEventId iMsgMissionQuit;

 private:
  void PerBankStartup(std::uint32_t slot);
  void PerBagUpdate();
  void UpdateBankHelper(bool force);
  void EndHeistsOfKind(std::uint32_t flag, ScoreEvent kind, bool endChases);
  bool CurrentIsFake() const;
  void ShowHeistTotal();
  void HideHeistTotal();
  void ShowMoneyMessage(const String& text);
  bool m_fullReported = false;
};

}  // namespace TULM::Modules
