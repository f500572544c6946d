// Banks and heists: bags of a tenth of the bank's money and the HUD total,
// start and end chases (none in a bribed neighbourhood), the transfer that
// banks the money, the resets that lose it, fake and truck heists, the daily
// refill and the slot limit.
#include "../rackets/racket_test_support.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "modules/buildings/bank_heist_manager.h"

namespace rackettest {
namespace {

// Places banks with given money, refill rate and score events, robs them through the heist
// manager, and checks its totals, the ledger and how often each chase was triggered. MakeBank
// turns a BankSpec into a bank and two chase packets, PostSpawn lets the bank find its chases, and
// StealMoney or a named message then starts a heist that a transfer, a reset or an end message
// finishes. The tests fill BankSpec by position, so the order of its fields matters.
struct BankSpec {
  std::int32_t max = 10000;
  std::int32_t rate = 500;
  const char* steal = nullptr;
  ScoreEvent kind = SCOREEVENT_BANK_HEIST;
  std::uint32_t unique = 0;
  bool chases = true;
};

// Adds a heist manager and the ChaseConfig class to the racket fixture. Banks register with the
// manager that exists when they are made, so it must be there before the first MakeBank.
class Banks : public RacketFixture {
 protected:
  void SetUp() override {
    // The base comes first, since the manager works with the scheduler and ledger the base fixture
    // provides.
    RacketFixture::SetUp();
    heists = std::make_unique<BankHeistManager>();
    PXD::CClassFactory::RegisterClass(ChaseConfig::kClassId, "ChaseConfig", &ChaseConfig::MakeNew, sizeof(ChaseConfig));
  }
  void TearDown() override {
    // Runs in the reverse order of SetUp: the manager goes while the class registration and the
    // base fixture's services still exist.
    heists.reset();
    PXD::CClassFactory::UnRegisterClass(ChaseConfig::kClassId);
    RacketFixture::TearDown();
  }
  // A bank with start chase 2n and end chase 2n + 1.
  Bank* MakeBank(std::uint32_t n, const BankSpec& s) {
    if (s.chases) {
      // Numbering by 2n and 2n + 1 keeps the chases of different banks apart: bank 1 gets 2 and 3,
      // bank 2 gets 4 and 5.
      for (std::uint32_t c : {2 * n, 2 * n + 1}) {
        ChunkedPacketWriter w("ChaseConfig");
        w.InstanceId(guid128_t(0x640, c, 0, 0));
        chaseImages.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
        chasePackets.push_back(std::make_unique<PXD::CAttributePacket>());
        EXPECT_TRUE(chasePackets.back()->Bind(chaseImages.back()->data(), chaseImages.back()->size()));
        sim->AddPacketToSpawnAttrs(*chasePackets.back(), 5);
      }
    }
    return MakeObject<Bank>("Bank", guid128_t(0x630, n, 0, 0), [&](ChunkedPacketWriter& w) {
      w.Section("Bank").Word(0, static_cast<std::uint32_t>(s.max)).Word(1, static_cast<std::uint32_t>(s.rate));
      if (s.steal != nullptr) w.Text(2, s.steal);
      // The bank names its chases by id only. The pointers are checked after PostSpawn, so a test
      // that looks at chases has to call it first.
      if (s.chases) w.Guid(3, guid128_t(0x640, 2 * n, 0, 0)).Guid(4, guid128_t(0x640, 2 * n + 1, 0, 0));
      w.Word(6, static_cast<std::uint32_t>(s.kind)).Word(7, s.unique);
    });
  }
  BankData& Slot(const Bank* bank) { return *heists->GetBank(bank->GetInstanceId()); }
  // Returns -1 for a chase that was not found, so a missing chase cannot pass for one that was
  // never triggered, which gives 0.
  static int Started(const SafePtr<ChaseConfig>& c) { return c.Get() != nullptr ? c.Get()->m_numTriggers : -1; }
  void Send(const char* name) {
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, name);
    PXD::SendMsg(id);
    PXD::CEventHandler::UnRegisterMsg(id);
  }
  std::unique_ptr<BankHeistManager> heists;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> chaseImages;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> chasePackets;
};

TEST_F(Banks, EachStealMessageAddsABagOfATenthAndTheHudShowsTheTotal) {
  Bank* bank = MakeBank(1, {10000, 500, "iMsgStealFromVault"});
  PostSpawn();
  ASSERT_NE(Slot(bank).m_pStartChase.Get(), nullptr);
  // Each bag is 10000 / 10 = 1000, so three make 3000, and all three belong to one heist.
  for (int i = 0; i < 3; ++i) Send("iMsgStealFromVault");
  EXPECT_EQ(heists->m_uiActiveBankHeistMoney, 3000u);
  EXPECT_EQ(Slot(bank).m_money, 10000) << "a bag does not empty the bank";
  EXPECT_STREQ(heists->m_amountStolenStr.c_str(), "3000");
  EXPECT_EQ(heists->m_uiActiveBankHeists, 1u);
  EXPECT_EQ(heists->m_bankHeistFlags, BankHeistManager::kBankHeistRunning);
  EXPECT_EQ(Started(Slot(bank).m_pStartChase), 1) << "once, as the heist on it starts";
  EXPECT_NE(Slot(bank).m_bankFlags & BankData::kFlagRobbed, 0u);
  // An id that no bank registered is refused.
  EXPECT_FALSE(heists->StealMoney(guid128_t(0x999, 0, 0, 0)));
}

TEST_F(Banks, RobbingAThenBEmptiesAAndStartsItsEndChaseAndTheTransferBanksTheMoney) {
  Bank* a = MakeBank(1, {10000, 0, nullptr, SCOREEVENT_BANK_HEIST, 0x1111});
  Bank* b = MakeBank(2, {5000, 0, nullptr, SCOREEVENT_BANK_HEIST, 0x2222});
  PostSpawn();
  ASSERT_TRUE(heists->StealMoney(a->GetInstanceId()));
  ASSERT_TRUE(heists->StealMoney(b->GetInstanceId()));
  // Robbing b closes the account of a: its money drops to 0 now, although its bag of 1000 is only
  // paid out at the transfer.
  EXPECT_EQ(Slot(a).m_money, 0);
  EXPECT_EQ(Started(Slot(a).m_pEndChase), 1);
  EXPECT_EQ(Started(Slot(b).m_pStartChase), 1);
  EXPECT_EQ(heists->m_uiActiveBankHeists, 2u);
  // A tenth of each bank: 1000 from a and 500 from b.
  EXPECT_EQ(heists->m_uiActiveBankHeistMoney, 1500u);
  // Read after the robberies, so the difference is what the transfer alone paid.
  const std::int32_t before = ledger->GetMoney();
  Send("iMsgTransferStolenMoney");
  EXPECT_EQ(ledger->GetMoney() - before, 1500);
  EXPECT_EQ(heists->m_bankHeistFlags, 0u);
  // With 20 slots numbered from 0, index 20 means no current bank.
  EXPECT_EQ(heists->m_curBankIdx, 20);
  EXPECT_EQ(Slot(b).m_money, 0);
  EXPECT_EQ(Issued(0x1111), 1);
  EXPECT_EQ(Issued(0x2222), 1);
  EXPECT_EQ(Issued(0x94090189), 2);
  // One trigger came when b was robbed and the second at the end of the heist; b has only the
  // second.
  EXPECT_EQ(Started(Slot(a).m_pEndChase), 2) << "the end of the heist ends every robbed bank's chase";
  EXPECT_EQ(Started(Slot(b).m_pEndChase), 1);
}

TEST_F(Banks, AResetMidHeistLosesTheMoneyEndsTheHeistAndItsChases) {
  for (const char* failure : {"iMsgPlayerReset", "iMsgMissionReturnToCheckpoint", "iMsgMissionQuit"}) {
    // Each failure message starts with a new manager, so no flag or total carries over from the
    // one before.
    heists = std::make_unique<BankHeistManager>();
    Bank* bank = MakeBank(1, {10000, 0});
    PostSpawn();
    heists->StealMoney(bank->GetInstanceId());
    const std::int32_t before = ledger->GetMoney();
    // Compared as a difference, so earlier triggers do not matter. A missing chase still fails: it
    // gives -1 both times, and -1 is not -1 + 1.
    const int ends = Started(Slot(bank).m_pEndChase);
    Send(failure);
    EXPECT_EQ(ledger->GetMoney(), before) << failure;
    EXPECT_EQ(heists->m_bankHeistFlags, 0u) << failure;
    EXPECT_EQ(heists->m_uiActiveBankHeistMoney, 0u) << failure;
    EXPECT_EQ(Started(Slot(bank).m_pEndChase), ends + 1) << failure;
    EXPECT_EQ(Slot(bank).m_money, 10000) << "the bank keeps its money " << failure;
    // The next round makes a bank with the same id, so this one goes first, while the manager it
    // registered with still exists.
    delete bank;
  }
}

TEST_F(Banks, NoStartChaseInANeighbourhoodWhosePoliceAreBribed) {
  ASSERT_TRUE(Load({Record(150, 50, 2, 0, 3)}));
  Building* building = Place(150);
  Bank* bank = MakeBank(1, {10000, 0});
  PostSpawn();
  // Links bank and business by hand. The business record lies in neighbourhood 3, the one bribed
  // on the next line, and that link is how the bribe reaches the bank.
  Slot(bank).m_pBuilding = building;
  hoods->GetNeighborhood(static_cast<NeighborhoodType>(3))->m_RemainingBribedStateSeconds = 60.0f;
  heists->StealMoney(bank->GetInstanceId());
  // 0 and not -1: the chase exists and was held back.
  EXPECT_EQ(Started(Slot(bank).m_pStartChase), 0);
  EXPECT_TRUE(Store(150).Has(BUILDING_FLAG_ROBBED));
  Unload(building);
  EXPECT_EQ(Slot(bank).m_pBuilding.Get(), nullptr);
}

TEST_F(Banks, AFakeHeistIgnoresTheTransferAndItsEndScoresItsEventOnce) {
  Bank* fake = MakeBank(1, {1000, 0, nullptr, SCOREEVENT_FAKE_BANK_HEIST, 0x3333});
  PostSpawn();
  heists->StealMoney(fake->GetInstanceId());
  heists->StealMoney(fake->GetInstanceId());
  // Two bags of 1000 / 10 = 100.
  EXPECT_EQ(heists->m_uiActiveBankHeistMoney, 200u);
  const std::int32_t before = ledger->GetMoney();
  Send("iMsgTransferStolenMoney");
  EXPECT_EQ(heists->m_bankHeistFlags, BankHeistManager::kBankHeistRunning) << "a transfer during a fake heist";
  Send("iMsgEndFakeBankHeist");
  EXPECT_EQ(Issued(0x3333), 1);
  EXPECT_EQ(heists->m_bankHeistFlags, 0u);
  Send("iMsgEndFakeBankHeist");
  EXPECT_EQ(Issued(0x3333), 1) << "not fake without a current bank";
  // The 200 taken are never paid out, neither by the ignored transfer nor by the end of the heist.
  EXPECT_EQ(ledger->GetMoney(), before);
}

TEST_F(Banks, ATruckHeistCountsBagsWithoutATruckAsNothingAndEndsTheTruckChase) {
  RacketGlobals globals;
  ChaseConfig* end = MakeObject<ChaseConfig>("ChaseConfig", guid128_t(0x650, 0, 0, 0), [](ChunkedPacketWriter&) {});
  globals.m_chaseConfigEnd = end;
  Bank* truck = MakeBank(1, {1000, 0, nullptr, SCOREEVENT_TRUCK_HIJACKING});
  PostSpawn();
  heists->StealMoney(truck->GetInstanceId());
  EXPECT_EQ(heists->m_bankHeistFlags, BankHeistManager::kTruckHeistRunning);
  EXPECT_EQ(heists->m_uiActiveTruckHeists, 1u);
  // Truck heists keep their own count and total, apart from those of banks. The heist counts as
  // active even though its bag adds nothing.
  EXPECT_EQ(heists->m_uiActiveTruckHeistMoney, 0u) << "the player sits in no racket truck";
  EXPECT_EQ(Started(Slot(truck).m_pStartChase), 0) << "trucks start no chase of their own";
  Send("iMsgEndTruckHeist");
  EXPECT_EQ(Issued(0x0852D191), 1);
  EXPECT_EQ(heists->m_bankHeistFlags, 0u);
  // The chase ended here is the one set in the racket globals, not one of the bank's own.
  EXPECT_EQ(end->m_numTriggers, 1);
}

TEST_F(Banks, AManagerThatGoesMidHeistTakesItsQueuedRefillWithIt) {
  Bank* bank = MakeBank(1, {10000, 500});
  PostSpawn();
  heists->StealMoney(bank->GetInstanceId());
  At(10, 8, 0);
  heists.reset();
  // A live manager has one refill queued, as the refill test checks; none may outlive it, or the
  // midnight passed below would deliver to an object that is gone.
  EXPECT_EQ(scheduler->ExamineEvents(nullptr, nullptr, nullptr), 0u);
  At(11, 0, 1);
  Send("iMsgTransferStolenMoney");
  heists = std::make_unique<BankHeistManager>();
  EXPECT_FALSE(heists->StealMoney(bank->GetInstanceId())) << "the bank registered with the manager that went";
}

TEST_F(Banks, BanksRefillAtMidnightUpToTheirMaximumAndATwentyFirstIsLeftOut) {
  Bank* bank = MakeBank(1, {10000, 500, nullptr, SCOREEVENT_BANK_HEIST, 0, false});
  // Set below the maximum, so there is room for two refills to show.
  Slot(bank).m_money = 2000;
  EXPECT_EQ(scheduler->ExamineEvents(heists.get(), &heists->iMsgBankUpdateMoney, nullptr), 1u);
  At(10, 8, 0);  // the scheduler's first reading
  At(10, 23, 59);
  EXPECT_EQ(Slot(bank).m_money, 2000);
  At(11, 0, 1);
  // One refill adds 1500 at a rate of 500. The next midnight adds it again, so the event is queued
  // anew after it fires.
  EXPECT_EQ(Slot(bank).m_money, 3500);
  At(12, 0, 1);
  EXPECT_EQ(Slot(bank).m_money, 5000);
  Slot(bank).m_money = 9000;
  heists->UpdateBanks();
  // 9000 + 1500 would be 10500; the maximum cuts it to 10000.
  EXPECT_EQ(Slot(bank).m_money, 10000);
  Slot(bank).m_money = 100;
  heists->ForceOneUpdate();
  // The result is 1500 and not 100 + 1500 = 1600, so this call does more than a plain refill of
  // what the bank held.
  EXPECT_EQ(Slot(bank).m_money, 1500);
  std::vector<Bank*> more;
  // Twenty more banks on top of the first make 21. more[18] is the twentieth and takes the last
  // slot; more[19] finds none, and its index of 20 is the value for not found.
  for (std::uint32_t i = 2; i <= 21; ++i) more.push_back(MakeBank(i, {100, 0, nullptr, SCOREEVENT_LIVING_WORLD, 0, false}));
  EXPECT_NE(heists->GetBank(more[18]->GetInstanceId()), nullptr);
  EXPECT_EQ(heists->GetBank(more[19]->GetInstanceId()), nullptr);
  EXPECT_EQ(heists->GetBankIndex(more[19]->GetInstanceId()), 20u);
}

}  // namespace
}  // namespace rackettest
