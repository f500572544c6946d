/*
 * Keeps a fixed table of banks and runs the heists on them. A spawned bank turns its attributes
 * into a record, hands it to the manager, and from then on is found there by guid. A steal message
 * leads through StealMoney to a startup step, which opens a heist or moves it to another bank, and
 * then to a bag step, which adds to the running totals. The current bank index is shared by all
 * heist kinds, while flag bits and totals are kept by kind. When a message settles a heist, the
 * payout has to come before the End functions, because those zero the totals it reads.
 */
#include "modules/buildings/bank_heist_manager.h"

#include <cstdio>

#include "foundation/locale/locale_manager.h"
#include "foundation/math/scalar.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/broadcast/text_message_manager.h"
#include "modules/buildings/building.h"
#include "modules/buildings/building_manager.h"
#include "modules/chasemanager/ai_racket_truck_behavior.h"
#include "modules/hud/objective_manager.h"
#include "modules/hud/qmhud.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/player/player.h"
#include "modules/rackets/racket_globals.h"
#include "modules/schedulers/game_time_event_scheduler.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_keeper.h"
#include "modules/timeofday/time_of_day_manager.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

// One past the last slot, so "no bank" fails the same range checks as a bad index. It is also the
// value m_curBankIdx starts with.
constexpr std::uint32_t kNone = BankHeistManager::kMaxBanks;

KZ::Core::Debug::Channel& Channel() { return BankHeistManager::ReportChannel(); }

PXD::CEventId g_postSpawn;
// The id is registered on first use and shared by the banks, so it exists whether linking,
// unlinking or a comparison asks for it first.
PXD::CEventId& PostSpawnMsgId() {
  if (g_postSpawn.IsNull()) PXD::CEventHandler::RegisterMsg(g_postSpawn, "iMsgPostSpawnInitialize");
  return g_postSpawn;
}

// A clear guid or a missing simulation manager gives null. The found flag is dropped, since
// callers go on to ask the result for the class they need.
Framework::Base* FindOrCreate(const Common::guid128_t& id) {
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  if (sim == nullptr || id.IsClear()) return nullptr;
  bool found = false;
  return Framework::Base::SafeCastToBasePtr(sim->FindOrCreateAttributeHandler(id, found));
}

ScoreKeeper* Scores() { return ScoreKeeper::GetSingletonPtr(); }

void Offset(std::uint32_t id, float amount) {
  if (ScoreKeeper* k = Scores()) k->OffsetScoreValue(id, amount, false);
}

// Event 0 stands for no event, so a bank whose unique score event was left at its default issues
// nothing.
void Issue(std::uint32_t event) {
  if (ScoreKeeper* k = Scores(); k != nullptr && event != 0) k->IssueScoreEvent(event);
}

void AddMoney(std::uint32_t amount) {
  // The ledger takes a signed amount. A total above 2147483647 is capped there instead of turning
  // negative in the cast.
  if (MoneyLedger* ledger = MoneyLedger::GetSingletonPtr())
    ledger->AddMoney(amount > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(amount));
}

// Money and bag counts never wrap.
std::uint32_t AddSat(std::uint32_t a, std::uint32_t b) { return a > 0xFFFFFFFFu - b ? 0xFFFFFFFFu : a + b; }

HUD::HUDElement* Element(const char* name) { return Qmhud::GetElement(name); }

// The racket truck the player sits in, or null.
const Vehicles::AIRacketTruckBehavior* PlayersRacketTruck() {
  const Player* player = GetFirstPlayer();
  Vehicles::BaseVehicle* vehicle = player != nullptr ? player->GetVehicle() : nullptr;
  return Framework::_QueryInterface<Vehicles::AIRacketTruckBehavior>(vehicle, Vehicles::AIRacketTruckBehavior::kClassId);
}

// A null config means the bank has no such chase, and the call passes without a report. The last
// argument serves the report text alone.
void TriggerChase(ChaseConfig* chase, const BankData& bank, const char* which) {
  if (chase == nullptr) return;
  Channel().Print("Banks: bank %08X starts its %s chase\n", Common::ToGuid32(bank.m_guid).m_data, which);
  chase->TriggerChase();
}

}  // namespace

KZ::Core::Debug::Channel& BankHeistManager::ReportChannel() {
  static KZ::Core::Debug::Channel channel("Banks");
  return channel;
}

// Copies the record and also sets the in-use bit, which is what takes the slot: AddBank and
// GetBankIndex go by that bit and not by the guid.
void BankData::Assign(const BankData& other) {
  m_guid = other.m_guid;
  m_money = other.m_money;
  m_maxMoney = other.m_maxMoney;
  m_accumulationRate = other.m_accumulationRate;
  m_bankFlags = other.m_bankFlags | kFlagInUse;
  m_pStartChase = other.m_pStartChase;
  m_pEndChase = other.m_pEndChase;
  m_pBuilding = other.m_pBuilding;
  m_scoreEvent = other.m_scoreEvent;
  m_uiUniqueScoreEvent = other.m_uiUniqueScoreEvent;
}

// ---- Bank -----------------------------------------------------------------

Bank::Bank(const PXD::CAttributePacket& packet) : Base(packet) { m_postSpawnLinked = LinkMsgOnce(PostSpawnMsgId()); }

// The post-spawn link is undone here only if the message has not yet arrived. The manager's slot
// is left as it is, so the record with its money outlives this object and is found again if a bank
// with the same guid spawns later.
Bank::~Bank() {
  if (m_postSpawnLinked) UnLinkMsg(PostSpawnMsgId());
  Framework::Modules::ReleaseLinkedId(*this, m_stealMoneyEvent);
}

PXD::CAttributeHandler* Bank::MakeNew(const PXD::CAttributePacket& packet) { return new Bank(packet); }

bool Bank::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

void Bank::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  BankData data;
  data.m_guid = GetInstanceId();
  // The kind is a bank heist unless command 6 says otherwise. The record's own default,
  // SCOREEVENT_NONE, would make PerBagUpdate give nothing.
  data.m_scoreEvent = SCOREEVENT_BANK_HEIST;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        data.m_maxMoney = it->GetAs_s32();
        // -1 means the money was not set yet, so the bank starts full: a maximum of 5000 gives it
        // 5000 at once.
        if (data.m_money == -1) data.m_money = data.m_maxMoney;
        break;
      case 1: data.m_accumulationRate = it->GetAs_s32(); break;
      case 2: Framework::Modules::RelinkMsg(*this, m_stealMoneyEvent, it->GetAs_char_ptr()); break;
      case 3: m_startChaseConfigGUID = it->GetAs_PXDGUID(); break;
      case 4: m_endChaseConfigGUID = it->GetAs_PXDGUID(); break;
      case 5: m_buildingGUID = it->GetAs_PXDGUID(); break;
      case 6: data.m_scoreEvent = static_cast<ScoreEvent>(it->GetAs_s32()); break;
      case 7: data.m_uiUniqueScoreEvent = it->GetAs_u32(); break;
      default: break;
    }
  }
  // What goes in is a copy whose chase and building pointers are still null. PostSpawnInitialize
  // fills them in later, in the manager's slot and not here.
  if (BankHeistManager* manager = BankHeistManager::GetSingletonPtr()) manager->AddBank(data);
}

// Turns the guids read from the attributes into pointers in the manager's slot. The message is
// unlinked before anything else, so this runs once for the object even when the table was full and
// there is no slot.
void Bank::PostSpawnInitialize() {
  UnLinkMsg(PostSpawnMsgId());
  m_postSpawnLinked = false;
  BankHeistManager* manager = BankHeistManager::GetSingletonPtr();
  BankData* slot = manager != nullptr ? manager->GetBank(GetInstanceId()) : nullptr;
  if (slot == nullptr) return;
  // The start chase decides for both: a bank with an end chase guid but no start chase guid gets
  // neither.
  if (!m_startChaseConfigGUID.IsClear()) {
    slot->m_pStartChase = Framework::_QueryInterface<ChaseConfig>(FindOrCreate(m_startChaseConfigGUID), ChaseConfig::kClassId);
    slot->m_pEndChase = Framework::_QueryInterface<ChaseConfig>(FindOrCreate(m_endChaseConfigGUID), ChaseConfig::kClassId);
  } else {
    slot->m_pStartChase = nullptr;
    slot->m_pEndChase = nullptr;
  }
  slot->m_pBuilding = Framework::_QueryInterface<Building>(FindOrCreate(m_buildingGUID), Building::kClassId);
}

void Bank::HandleEvents(PXD::CMsg& msg) {
  if (m_postSpawnLinked && msg.IsMsg(PostSpawnMsgId())) {
    PostSpawnInitialize();
    return;
  }
  // The null test comes first, so a bank without a steal message does not take part in the
  // comparison. Both messages handled here return without reaching Base.
  if (!m_stealMoneyEvent.IsNull() && msg.IsMsg(m_stealMoneyEvent)) {
    if (BankHeistManager* manager = BankHeistManager::GetSingletonPtr()) manager->StealMoney(GetInstanceId());
    return;
  }
  Base::HandleEvents(msg);
}

// ---- BankHeistManager -----------------------------------------------------

namespace {

struct Message {
  PXD::CEventId* id;
  const char* name;
};

// The list is filled again at each call because its first entry points into the given manager,
// while the other ids are static. The constructor registers and links from this list and the
// destructor undoes both from it, so a new message belongs here, with the array size and the count
// raised together.
Message* Messages(BankHeistManager& m, std::size_t& count) {
  static Message list[8];
  list[0] = {&m.iMsgBankUpdateMoney, "iMsgBankUpdateMoney"};
  list[1] = {&BankHeistManager::iMsgTransferStolenMoney, "iMsgTransferStolenMoney"};
  list[2] = {&BankHeistManager::iMsgPlayerReset, "iMsgPlayerReset"};
  list[3] = {&BankHeistManager::iMsgEndTruckHeist, "iMsgEndTruckHeist"};
  list[4] = {&Vehicles::iMsgTruckHeistTruckDead, "iMsgTruckHeistTruckDead"};
  list[5] = {&BankHeistManager::iMsgEndFakeBankHeist, "iMsgEndFakeBankHeist"};
  list[6] = {&BankHeistManager::iMsgMissionReturnToCheckpoint, "iMsgMissionReturnToCheckpoint"};
  list[7] = {&BankHeistManager::iMsgMissionQuit, "iMsgMissionQuit"};
  count = 8;
  return list;
}

}  // namespace

BankHeistManager::BankHeistManager() {
  std::size_t n = 0;
  Message* list = Messages(*this, n);
  // The mission messages are the mission manager's; an id of the same name
  // is held here only to link them.
  for (std::size_t i = 0; i < n; ++i) {
    RegisterMsg(*list[i].id, list[i].name);
    LinkMsg(*list[i].id);
  }
}

BankHeistManager::~BankHeistManager() {
  // The pending midnight event was scheduled with this manager as its receiver, so it has to go
  // before the manager and its message id do.
  if (GameTimeEventScheduler* scheduler = GameTimeEventScheduler::GetSingletonPtr())
    scheduler->RemoveEvents(this, &iMsgBankUpdateMoney, nullptr);
  std::size_t n = 0;
  Message* list = Messages(*this, n);
  // An id can be linked more than once. Links are undone until none is left, and the id is
  // unregistered after that.
  for (std::size_t i = 0; i < n; ++i) {
    while (IsLinked(*list[i].id)) UnLinkMsg(*list[i].id);
    UnRegisterMsg(*list[i].id);
  }
}

// A guid already in the table keeps its first record, with the money and flags gathered since.
// Otherwise the first free slot is taken.
void BankHeistManager::AddBank(const BankData& data) {
  if (GetBankIndex(data.m_guid) != kNone) return;
  for (BankData& slot : m_banks) {
    if ((slot.m_bankFlags & BankData::kFlagInUse) != 0) continue;
    slot.Assign(data);
    ScheduleUpdateEvent();
    return;
  }
  // The report comes once, however many banks are left out. A bank left out has no slot, so its
  // later steal messages find nothing and do nothing.
  if (!m_fullReported) {
    m_fullReported = true;
    Channel().Print("Banks: the level holds %u banks: a bank more is left out\n", kMaxBanks);
  }
}

// The in-use bit is tested along with the guid, so an unfilled slot cannot match.
std::uint32_t BankHeistManager::GetBankIndex(const Common::guid128_t& id) const {
  for (std::uint32_t i = 0; i < kMaxBanks; ++i)
    if ((m_banks[i].m_bankFlags & BankData::kFlagInUse) != 0 && m_banks[i].m_guid == id) return i;
  return kNone;
}

// The pointer leads into the manager's own table, whose slots do not move, so it holds for as long
// as the manager lives.
BankData* BankHeistManager::GetBank(const Common::guid128_t& id) {
  const std::uint32_t i = GetBankIndex(id);
  return i < kMaxBanks ? &m_banks[i] : nullptr;
}

// One call is one bag. PerBankStartup has to run first, because it sets the current bank that
// PerBagUpdate takes the bag from; on a repeated steal from the same bank it returns at once and
// just the bag is added. An unknown guid gives false and changes nothing.
bool BankHeistManager::StealMoney(const Common::guid128_t& id) {
  const std::uint32_t slot = GetBankIndex(id);
  if (slot == kNone) return false;
  PerBankStartup(slot);
  PerBagUpdate();
  return true;
}

// While a bank heist runs, the answer is no only if the current bank's store lies in a bribed
// neighborhood. Otherwise it is no while a truck heist runs. For a bank or fake heist
// PerBankStartup has already set the running bit, so the first branch decides; a living-world
// robbery on its own comes to the second.
bool BankHeistManager::PerBankCanStartChase() const {
  if ((m_bankHeistFlags & kBankHeistRunning) != 0) {
    if (m_curBankIdx >= 0 && m_curBankIdx < static_cast<std::int32_t>(kMaxBanks)) {
      const Building* building = m_banks[m_curBankIdx].m_pBuilding.Get();
      const NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr();
      if (building != nullptr && building->HasStore() && hoods != nullptr) {
        const std::uint32_t n = building->GetStore().m_Neighborhood;
        // The range test guards the cast: a number above 10 is not put to the neighborhood manager
        // and counts as not bribed.
        if (n <= 10 && hoods->IsInBribedState(static_cast<NeighborhoodType>(n))) return false;
      }
    }
    return true;
  }
  return (m_bankHeistFlags & kTruckHeistRunning) == 0;
}

// Moves the heist to the given slot: it closes the bank left behind, marks the new kind as
// running, adds an objective for the first robbery, and starts the chase. The order matters, since
// PerBankCanStartChase reads the flags and the index set here.
void BankHeistManager::PerBankStartup(std::uint32_t slot) {
  if (static_cast<std::int32_t>(slot) == m_curBankIdx) return;
  if (m_curBankIdx >= 0 && m_curBankIdx < static_cast<std::int32_t>(kMaxBanks)) {
    BankData& before = m_banks[m_curBankIdx];
    if (before.m_scoreEvent != SCOREEVENT_TRUCK_HIJACKING) {
      // Leaving a bank for another one empties it, and if it was robbed its end chase starts now,
      // before the heist is over. Trucks are exempt from both.
      before.m_money = 0;
      if ((before.m_bankFlags & BankData::kFlagRobbed) != 0) {
        TriggerChase(before.m_pEndChase.Get(), before, "end");
      }
    }
  }
  m_curBankIdx = static_cast<std::int32_t>(slot);
  BankData& bank = m_banks[slot];
  bool firstBank = false, firstTruck = false;
  switch (bank.m_scoreEvent) {
    case SCOREEVENT_BANK_HEIST: {
      // This has to be read before the running bit is set below, or no robbery would count as the
      // first and the objective would not be added.
      firstBank = (m_bankHeistFlags & kBankHeistRunning) == 0;
      m_uiActiveBankHeists = AddSat(m_uiActiveBankHeists, 1);
      m_bankHeistFlags |= kBankHeistRunning;
      if (ScoreKeeper* k = Scores()) {
        float most = 0.0f;
        k->GetScoreValue(kScoreBanksRobbedInOneHeist, most);
        // The score holds the highest count so far and is only raised. With a stored 2, the third
        // bank writes 3; with a stored 5, it writes nothing.
        if (static_cast<float>(m_uiActiveBankHeists) > most)
          k->SetScoreValue(kScoreBanksRobbedInOneHeist, static_cast<float>(m_uiActiveBankHeists), false);
      }
      break;
    }
    // A fake heist shares the bank heist's running bit, so EndBankHeists clears it as well. It
    // adds no objective and does not raise the bank count.
    case SCOREEVENT_FAKE_BANK_HEIST: m_bankHeistFlags |= kBankHeistRunning; break;
    case SCOREEVENT_TRUCK_HIJACKING:
      firstTruck = (m_bankHeistFlags & kTruckHeistRunning) == 0;
      m_bankHeistFlags |= kTruckHeistRunning;
      break;
    case SCOREEVENT_LIVING_WORLD:
      // A living-world robbery has its own running bit but uses firstBank, because the same
      // message, iMsgTransferStolenMoney, completes its objective.
      firstBank = (m_bankHeistFlags & kLivingWorldHeistRunning) == 0;
      m_bankHeistFlags |= kLivingWorldHeistRunning;
      break;
    default: break;
  }
  if (ObjectiveManager* objectives = ObjectiveManager::GetSingletonPtr()) {
    Flags16 flags = 2;
    if (firstBank)
      objectives->AddObjective("iMsgTransferStolenMoney", "iMsgPlayerReset", 0x631BC54B, flags, nullptr, 0);
    if (firstTruck) objectives->AddObjective("iMsgEndTruckHeist", "iMsgPlayerReset", 0xE53D0B48, flags, nullptr, 7);
  }
  if (bank.m_scoreEvent != SCOREEVENT_TRUCK_HIJACKING) {
    ChaseConfig* chase = bank.m_pStartChase.Get();
    // The flags and the current index must be set by now, since the check looks at the new bank's
    // neighborhood and not at that of the one before.
    if (chase != nullptr && PerBankCanStartChase()) {
      TriggerChase(chase, bank, "start");
    } else if (chase != nullptr) {
      Channel().Print("Banks: bank %08X starts no chase\n", Common::ToGuid32(bank.m_guid).m_data);
    }
  }
  // This bit picks the banks that the payout and EndHeistsOfKind deal with. The store gets a flag
  // of its own, which ending the heist does not clear here.
  bank.m_bankFlags |= BankData::kFlagRobbed;
  if (Building* building = bank.m_pBuilding.Get(); building != nullptr && building->HasStore())
    building->GetStore().SetBuildingFlags(BUILDING_FLAG_ROBBED);
}

void BankHeistManager::PerBagUpdate() {
  if (m_curBankIdx < 0 || m_curBankIdx >= static_cast<std::int32_t>(kMaxBanks)) return;
  BankData& bank = m_banks[m_curBankIdx];
  std::uint32_t bag = 0;
  if (bank.m_scoreEvent == SCOREEVENT_TRUCK_HIJACKING) {
    // The bag is the whole of the racket truck the player sits in, scaled by
    // the score document's multiplier; outside a racket truck it is nothing.
    if (const Vehicles::AIRacketTruckBehavior* truck = PlayersRacketTruck()) {
      float multiplier = 1.0f;
      if (ScoreKeeper* k = Scores()) k->GetScoreValue(kScoreTruckWorthMultiplier, multiplier);
      // The multiplier is made a whole number before the product, so fractions do not count: 2
      // times a worth of 1500 gives a bag of 3000. Working in double and saturating at the end
      // keeps a large product from wrapping.
      const std::uint32_t worth = Common::SaturatingToU32(static_cast<double>(Common::SaturatingFloatToU32(multiplier)) *
                                                          static_cast<double>(truck->m_uiRacketWorth));
      bank.m_money = worth > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(worth);
      bag = worth;
    }
  } else {
    // Whole division: 5000 gives bags of 500, 57 gives 5, and 9 or less, or a negative amount,
    // gives 0. The bank's money is not lowered here, so its bags stay the same size until the
    // money is cleared by moving on or by the payout.
    bag = bank.m_money > 0 ? static_cast<std::uint32_t>(bank.m_money / 10) : 0;
  }
  switch (bank.m_scoreEvent) {
    case SCOREEVENT_TRUCK_HIJACKING: {
      Offset(0xC5D9C585, static_cast<float>(bag));
      // Counts bags and not trucks; CashInStolenTruck issues one score event for each of them.
      m_uiActiveTruckHeists = AddSat(m_uiActiveTruckHeists, 1);
      m_uiActiveTruckHeistMoney = AddSat(m_uiActiveTruckHeistMoney, bag);
      if (ScoreKeeper* k = Scores()) {
        float most = 0.0f;
        k->GetScoreValue(0x6C725335, most);
        if (static_cast<float>(m_uiActiveTruckHeists) > most)
          k->SetScoreValue(0x6C725335, static_cast<float>(m_uiActiveTruckHeists), false);
      }
      // Truck money stays off the HUD total, so this case leaves before ShowHeistTotal.
      return;
    }
    // The bag counts towards the total on the HUD but changes no score value.
    case SCOREEVENT_FAKE_BANK_HEIST: m_uiActiveBankHeistMoney = AddSat(m_uiActiveBankHeistMoney, bag); break;
    case SCOREEVENT_BANK_HEIST:
      Offset(0xA25662C2, static_cast<float>(bag));
      m_uiActiveBankHeistMoney = AddSat(m_uiActiveBankHeistMoney, bag);
      break;
    case SCOREEVENT_LIVING_WORLD:
      Offset(0x354E832F, static_cast<float>(bag));
      Offset(0xBCBCC88D, 1.0f);
      m_uiActiveLivingWorldMoney = AddSat(m_uiActiveLivingWorldMoney, bag);
      m_uiActiveLivingWorldMoneyBags = AddSat(m_uiActiveLivingWorldMoneyBags, 1);
      break;
    default: return;
  }
  ShowHeistTotal();
  Channel().Print("Banks: bank %08X gives a bag of %u, the HUD shows %s\n", Common::ToGuid32(bank.m_guid).m_data, bag,
                  m_amountStolenStr.c_str());
}

// Bank and living-world money are shown as one sum, capped to what a signed int holds. The
// formatted string is kept in m_amountStolenStr, which PerBagUpdate reports afterwards.
void BankHeistManager::ShowHeistTotal() {
  const std::uint32_t total = AddSat(m_uiActiveBankHeistMoney, m_uiActiveLivingWorldMoney);
  const int shown = total > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(total);
  if (Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr()) {
    locale->FormatMoney(shown, m_amountStolenStr);
  } else {
    // Sixteen bytes are enough: the largest value, 2147483647, takes ten digits and the
    // terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", shown);
    m_amountStolenStr = text;
  }
  if (HUD::HUDTextBoxElement* box = HUD::HUDTextBoxElement::FindElement("bank_heist_Text"))
    box->SetString(m_amountStolenStr.c_str());
  if (HUD::HUDElement* container = Element("bank_heist_Container")) container->SetFlags(HUD::ELEMENT_FLAG_VISIBLE);
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->PlaySoundFromElement("money_pickup");
}

void BankHeistManager::HideHeistTotal() {
  if (HUD::HUDElement* container = Element("bank_heist_Container")) container->ClearFlags(HUD::ELEMENT_FLAG_VISIBLE);
}

void BankHeistManager::ShowMoneyMessage(const String& text) {
  if (TextMessageManager* messages = TextMessageManager::GetSingletonPtr())
    messages->DisplayMessage(TEXT_MESSAGE, text, 5.0f, 0, nullptr, 0, 3, 4, false, false, 0, nullptr);
}

// Runs when the midnight message arrives and then asks for the next midnight. ForceOneUpdate
// leaves the schedule alone.
void BankHeistManager::UpdateBanks() {
  UpdateBankHelper(false);
  ScheduleUpdateEvent();
}

void BankHeistManager::ForceOneUpdate() { UpdateBankHelper(true); }

// Visits free slots too, which does no harm, because Assign overwrites the money when a slot is
// taken.
void BankHeistManager::UpdateBankHelper(bool force) {
  for (BankData& bank : m_banks) {
    // While a bank heist runs, banks of that kind do not refill, which keeps the bag size steady.
    if (bank.m_scoreEvent == SCOREEVENT_BANK_HEIST && (m_bankHeistFlags & kBankHeistRunning) != 0) continue;
    if (bank.m_scoreEvent == SCOREEVENT_FAKE_BANK_HEIST) continue;
    // The sum is taken in 64 bits: a rate of 1000000000 gives 3000000000, more than 32 signed bits
    // hold.
    const std::int64_t daily = 3ll * bank.m_accumulationRate;
    if (!force) {
      // With 900 in the bank, a rate of 50 and a maximum of 1000, the sum of 1050 is cut to 1000.
      // The lower bound matters for a negative rate.
      std::int64_t money = static_cast<std::int64_t>(bank.m_money) + daily;
      if (money > bank.m_maxMoney) money = bank.m_maxMoney;
      if (money < -2147483648ll) money = -2147483648ll;
      bank.m_money = static_cast<std::int32_t>(money);
    } else if (bank.m_money < daily) {
      // A forced update lifts the money to one day's worth and does not lower it: at a rate of 50,
      // 20 becomes 150 and 400 stays 400. The maximum plays no part here.
      bank.m_money = daily > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(daily);
    }
  }
}

bool BankHeistManager::ScheduleUpdateEvent() {
  TimeOfDayManager* clock = TimeOfDayManager::GetSingletonPtr();
  GameTimeEventScheduler* scheduler = GameTimeEventScheduler::GetSingletonPtr();
  if (clock == nullptr || scheduler == nullptr) return false;
  TimeOfDayManager::GameTime now;
  clock->GetGameTime(&now);
  // The delay is the number of minutes left in the day: at 22:30 it is 1440 - 1350 = 90. At 00:00
  // it is the full 1440, so an update running at midnight does not call for itself again at once.
  scheduler->ScheduleEvent(1440 - (now.iHour * 60 + now.iMin), iMsgBankUpdateMoney, this, nullptr);
  return true;
}

// Clears the robbed mark on the banks of one kind, starting their end chases if asked, and then
// the kind's running bit. The totals are left to the caller.
void BankHeistManager::EndHeistsOfKind(std::uint32_t flag, ScoreEvent kind, bool endChases) {
  for (BankData& bank : m_banks) {
    if ((bank.m_bankFlags & BankData::kFlagRobbed) == 0 || bank.m_scoreEvent != kind) continue;
    bank.m_bankFlags &= ~BankData::kFlagRobbed;
    if (endChases) TriggerChase(bank.m_pEndChase.Get(), bank, "end");
  }
  // With no current bank, the next steal goes through the whole startup again, even on the bank
  // robbed last. The index is shared, so this holds for the other kinds too.
  m_curBankIdx = kNone;
  m_bankHeistFlags &= ~flag;
}

// Does nothing unless the bit is set, so callers may call it without knowing which kind is
// running.
void BankHeistManager::EndBankHeists() {
  if ((m_bankHeistFlags & kBankHeistRunning) == 0) return;
  EndHeistsOfKind(kBankHeistRunning, SCOREEVENT_BANK_HEIST, true);
  m_uiActiveBankHeists = 0;
  m_uiActiveBankHeistMoney = 0;
}

void BankHeistManager::EndLivingWorldHeists() {
  if ((m_bankHeistFlags & kLivingWorldHeistRunning) == 0) return;
  EndHeistsOfKind(kLivingWorldHeistRunning, SCOREEVENT_LIVING_WORLD, true);
  m_uiActiveLivingWorldMoney = 0;
  m_uiActiveLivingWorldMoneyBags = 0;
}

// Trucks have no end chases of their own to start; the racket side is told to end the truck chase
// instead.
void BankHeistManager::EndTruckHeist() {
  if ((m_bankHeistFlags & kTruckHeistRunning) == 0) return;
  EndHeistsOfKind(kTruckHeistRunning, SCOREEVENT_TRUCK_HIJACKING, false);
  m_uiActiveTruckHeists = 0;
  m_uiActiveTruckHeistMoney = 0;
  if (RacketGlobals* globals = RacketGlobals::GetSingletonPtr()) globals->EndTruckChase();
}

// Pays out but does not end the heists: the flags, marks and totals stay until the caller's End
// calls.
void BankHeistManager::TransferStolenMoney() {
  const bool bank = (m_bankHeistFlags & kBankHeistRunning) != 0;
  const bool living = (m_bankHeistFlags & kLivingWorldHeistRunning) != 0;
  if (!bank && !living) return;
  if (bank) {
    for (BankData& b : m_banks) {
      if ((b.m_bankFlags & BankData::kFlagRobbed) == 0 || b.m_scoreEvent != SCOREEVENT_BANK_HEIST) continue;
      // A robbed bank issues its own event, if it has one, and a common one besides.
      Issue(b.m_uiUniqueScoreEvent);
      Issue(0x94090189);
      b.m_money = 0;
    }
    // The amount paid is the running total of the bags, not what the banks held, so emptying them
    // first does not change it.
    Offset(0xEFB654EA, static_cast<float>(m_uiActiveBankHeistMoney));
    AddMoney(m_uiActiveBankHeistMoney);
    if (Player* player = GetFirstPlayer())
      player->m_reputationTracker.SetLastReputationEventTime(PlayerReputationTracker::BANK_HEIST_SUCCESSFUL);
  }
  if (living) {
    for (BankData& b : m_banks)
      if ((b.m_bankFlags & BankData::kFlagRobbed) != 0 && b.m_scoreEvent == SCOREEVENT_LIVING_WORLD) b.m_money = 0;
    Offset(0x97E560AB, static_cast<float>(m_uiActiveLivingWorldMoney));
    Offset(0xE2B30772, static_cast<float>(m_uiActiveLivingWorldMoneyBags));
    AddMoney(m_uiActiveLivingWorldMoney);
  }
  // Only the kinds that are running enter the sum shown in the message.
  const std::uint32_t total = AddSat(bank ? m_uiActiveBankHeistMoney : 0, living ? m_uiActiveLivingWorldMoney : 0);
  Channel().Print("Banks: %u of stolen money banked\n", total);
  String text;
  Qmhud::LocalizeMoneyAmount(text, 0x504A3BB0, total > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(total));
  ShowMoneyMessage(text);
  ScheduleUpdateEvent();
}

// Pays for the truck bags and shows the message. It must run before EndTruckHeist, which zeroes
// the count and the money used here.
void BankHeistManager::CashInStolenTruck() {
  if ((m_bankHeistFlags & kTruckHeistRunning) == 0) return;
  for (std::uint32_t i = 0; i < m_uiActiveTruckHeists; ++i) Issue(0x0852D191);
  Offset(0x23AE862D, static_cast<float>(m_uiActiveTruckHeistMoney));
  AddMoney(m_uiActiveTruckHeistMoney);
  String title, amount;
  if (const Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr()) locale->GetLocalizedText(0x244F7D8A, title);
  Qmhud::LocalizeMoneyAmount(amount, 0xDFE1CAA0,
                             m_uiActiveTruckHeistMoney > 0x7FFFFFFFu ? 0x7FFFFFFF
                                                                     : static_cast<std::int32_t>(m_uiActiveTruckHeistMoney));
  String text(title);
  text.append("\n");
  text.append(amount);
  ShowMoneyMessage(text);
}

// Issues the event of the first robbed fake bank and stops there. No money is paid.
void BankHeistManager::EndFakeBankHeist() {
  for (BankData& b : m_banks) {
    if ((b.m_bankFlags & BankData::kFlagRobbed) != 0 && b.m_scoreEvent == SCOREEVENT_FAKE_BANK_HEIST) {
      Issue(b.m_uiUniqueScoreEvent);
      return;
    }
  }
}

// Reports what is lost; the loss itself happens when the End functions zero the totals, so this
// has to run before them.
void BankHeistManager::ReturnStolenMoney() {
  const std::uint32_t lost = AddSat(AddSat(m_uiActiveBankHeistMoney, m_uiActiveLivingWorldMoney), m_uiActiveTruckHeistMoney);
  if (lost != 0) Channel().Print("Banks: %u of stolen money lost\n", lost);
  ScheduleUpdateEvent();
}

bool BankHeistManager::CurrentIsFake() const {
  return m_curBankIdx >= 0 && m_curBankIdx < static_cast<std::int32_t>(kMaxBanks) &&
         m_banks[m_curBankIdx].m_scoreEvent == SCOREEVENT_FAKE_BANK_HEIST;
}

void BankHeistManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(iMsgBankUpdateMoney)) {
    UpdateBanks();
  } else if (msg.IsMsg(iMsgEndTruckHeist)) {
    // Cashing in comes first, because EndTruckHeist clears what it pays. A dead truck goes
    // straight to the ending and pays nothing.
    CashInStolenTruck();
    EndTruckHeist();
  } else if (msg.IsMsg(Vehicles::iMsgTruckHeistTruckDead)) {
    EndTruckHeist();
    if (ObjectiveManager* objectives = ObjectiveManager::GetSingletonPtr()) objectives->ClearTruckHeistObjective();
  } else if (msg.IsMsg(iMsgTransferStolenMoney)) {
    // While the current bank is a fake one, this message is ignored and iMsgEndFakeBankHeist is
    // the one that settles the heist; with a real bank it is the other way round.
    if (CurrentIsFake()) return;
    HideHeistTotal();
    TransferStolenMoney();
    EndBankHeists();
    EndLivingWorldHeists();
  } else if (msg.IsMsg(iMsgEndFakeBankHeist)) {
    if (!CurrentIsFake()) return;
    HideHeistTotal();
    EndFakeBankHeist();
    EndBankHeists();
    EndLivingWorldHeists();
  } else if (msg.IsMsg(iMsgPlayerReset) || msg.IsMsg(iMsgMissionReturnToCheckpoint) || msg.IsMsg(iMsgMissionQuit)) {
    // A reset, a return to a checkpoint and a quit mission end all three running kinds, with no
    // payout.
    HideHeistTotal();
    ReturnStolenMoney();
    EndBankHeists();
    EndLivingWorldHeists();
    EndTruckHeist();
  }
}

}  // namespace TULM::Modules
