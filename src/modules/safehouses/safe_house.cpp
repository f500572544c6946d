// A safehouse: its placed data, states, signs, buy trigger and map markers.
#include "modules/safehouses/safe_house.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/game_database.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/buildings/building.h"
#include "modules/buildings/building_manager.h"
#include "modules/buildings/building_store.h"
#include "modules/hud/qmhud.h"
#include "modules/player/player.h"
#include "modules/safehouses/safe_house_manager.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_keeper.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

// Keeps one safehouse's lock, signs, buy trigger and map markers in step with its state.
// Attributes fill the fields and register the house with the manager; once the game database has
// loaded, the position is taken from the building store and the starting state is applied. State
// changes normally go through the manager's SetSafeHouseState, which records the slot and calls
// back into SetState here, so calling SetState directly leaves the slot behind. Signs and
// buildings may arrive after a state was set, so their setters apply the current state again.
KZ::Core::Debug::Channel& SafeHouseReportChannel() {
  static KZ::Core::Debug::Channel channel("Safehouses");
  return channel;
}

namespace {

SafeHouseManager* Houses() { return SafeHouseManager::GetSingletonPtr(); }

// The filter of the building stores that are safehouses.
constexpr std::uint32_t kSafehouseStoreBits = 0x100;
// The for-sale sign's looks.
constexpr auto kSignSold = static_cast<ItemMetaModelStateEnum>(0);
constexpr auto kSignForSale = static_cast<ItemMetaModelStateEnum>(1);

}  // namespace

// The award message is the one LockMe sends on unlocking. The designer's own message ids stay null
// until HandleAttributes fills them.
SafeHouse::SafeHouse(const PXD::CAttributePacket& packet) : Entity(packet, kDefaultLinkPriority) {
  PXD::CEventHandler::RegisterMsg(m_unlockSafeHouseEvent, "mus_safehouse_award_msg");
  LinkMsg(m_unlockSafeHouseEvent);
  PXD::CEventHandler::RegisterMsg(m_gameDatabaseLoaded, "iMsgGameDatabaseLoaded");
  LinkMsgOnce(m_gameDatabaseLoaded);
}

// Markers go first, while their indices are still held. The owned-by-player event is only
// registered, never linked, so it is released by a different helper from the other four.
SafeHouse::~SafeHouse() {
  SetPlayerOwnedMapMarker(false);
  SetForSaleMapMarker(false);
  Framework::Modules::ReleaseLinkedId(*this, m_UnlockSafeHouseMessage);
  Framework::Modules::ReleaseLinkedId(*this, m_SafeHouseForSaleMessage);
  Framework::Modules::ReleaseLinkedId(*this, m_unlockSafeHouseEvent);
  Framework::Modules::ReleaseLinkedId(*this, m_gameDatabaseLoaded);
  Framework::Modules::ReleaseRegisteredId(m_safehouseOwnedByPlayerEvent);
}

bool SafeHouse::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Entity::QueryInterface(interfaceId, out);
}

void SafeHouse::HandleAttributes(const PXD::CAttributePacket& packet) {
  Entity::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdIndex:
        m_safeHouseIndex = it->GetAs_u32();
        // Registering needs the index just read. The manager ignores an index outside its slots,
        // and the house then lives without one.
        if (SafeHouseManager* houses = Houses()) houses->RegisterSafeHouse(this);
        break;
      case kCmdWorldPosition: m_worldPosition = it->GetAs_ZwV3d(); break;
      case kCmdAlwaysUnlocked: m_bAlwaysUnlocked = it->GetAs_u32() != 0 ? 1 : 0; break;
      case kCmdUnlockMessage: Framework::Modules::RelinkMsg(*this, m_UnlockSafeHouseMessage, it->GetAs_char_ptr()); break;
      case kCmdStartsForSale: m_bStartsForSale = it->GetAs_u32() != 0 ? 1 : 0; break;
      case kCmdPrice: m_price = it->GetAs_s32(); break;
      case kCmdForSaleMessage:
        Framework::Modules::RelinkMsg(*this, m_SafeHouseForSaleMessage, it->GetAs_char_ptr());
        break;
      case kCmdVenue: m_venueID = it->GetAs_u32(); break;
      case kCmdOwnedByPlayerEvent:
        // This message is only sent by the house, so it is registered without a link, unlike the
        // unlock and for-sale messages it listens to.
        Framework::Modules::ReplaceRegistration(m_safehouseOwnedByPlayerEvent, it->GetAs_char_ptr());
        break;
      default: break;
    }
  }
}

void SafeHouse::HandleEvents(PXD::CMsg& msg) {
  SafeHouseManager* houses = Houses();
  // The designer messages are optional, so a null id is ruled out before comparing. Unlocking by
  // message goes through Sold and therefore also issues the purchase score event.
  if (!m_UnlockSafeHouseMessage.IsNull() && msg.IsMsg(m_UnlockSafeHouseMessage)) {
    if (m_state < STATE_OWNED) Sold();
    return;
  }
  if (!m_SafeHouseForSaleMessage.IsNull() && msg.IsMsg(m_SafeHouseForSaleMessage)) {
    // Only a lower state moves up to for sale; an owned house (3) ignores the message.
    if (m_state < STATE_FOR_SALE && houses != nullptr) houses->SetSafeHouseState(m_safeHouseIndex, STATE_FOR_SALE);
    return;
  }
  if (msg.IsMsg(m_gameDatabaseLoaded)) {
    if (IsLinked(m_gameDatabaseLoaded)) UnLinkMsg(m_gameDatabaseLoaded);
    // The position is refreshed before the state changes, because SetState may place a map marker
    // at it.
    SetWorldPosition();
    if (houses != nullptr) {
      // Always-unlocked wins over starts-for-sale. The comparison keeps progress: a hidden house
      // (1) goes up for sale (2), while one already owned (3) stays owned.
      if (m_bAlwaysUnlocked != 0 && m_state != STATE_OWNED)
        houses->SetSafeHouseState(m_safeHouseIndex, STATE_OWNED);
      else if (m_bStartsForSale != 0 && m_state < STATE_FOR_SALE)
        houses->SetSafeHouseState(m_safeHouseIndex, STATE_FOR_SALE);
    }
    return;
  }
  Entity::HandleEvents(msg);
}

// Money equal to the price is enough: 500 buys a house priced 500. Without a ledger nothing can be
// bought.
bool SafeHouse::CanBeBought() const {
  const MoneyLedger* ledger = MoneyLedger::GetSingletonPtr();
  return ledger != nullptr && ledger->GetMoney() >= m_price;
}

// Neither checks the price nor takes money. The early return keeps a second call from scoring the
// purchase twice.
void SafeHouse::Sold() {
  if (m_state >= STATE_OWNED) return;
  if (SafeHouseManager* houses = Houses()) houses->SetSafeHouseState(m_safeHouseIndex, STATE_OWNED);
  // A safehouse without a slot still becomes the player's.
  if (m_safeHouseIndex >= SafeHouseManager::kNumSlots || Houses() == nullptr) SetState(STATE_OWNED);
  if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) scores->IssueScoreEvent(kPurchaseScoreEvent);
}

// A building GUID of 0 means the house is not bound to a store yet, which gives null.
const BuildingStore* SafeHouse::LookupBuildingStore() const {
  BuildingManager* buildings = BuildingManager::GetSingletonPtr();
  if (buildings == nullptr || m_buildingGUID == 0) return nullptr;
  return buildings->GetStoreByGUID(Common::guid32_t(m_buildingGUID), false);
}

// Without a bound store the position from the attributes stays in place.
void SafeHouse::SetWorldPosition() {
  if (const BuildingStore* store = LookupBuildingStore())
    m_worldPosition = ZwV3d{store->m_doorXCoord, 0.0f, store->m_doorZCoord};
}

// The first binding holds; later calls change nothing. A null store asks for a search by venue
// among the stores with the safehouse bit, and if that finds none the house stays unbound and can
// be tried again.
void SafeHouse::BindToBuildingStore(const BuildingStore* store) {
  if (m_buildingGUID != 0) return;
  if (store == nullptr) {
    const BuildingManager* buildings = BuildingManager::GetSingletonPtr();
    const std::uint32_t bits = kSafehouseStoreBits;
    store = buildings != nullptr ? buildings->GetStoreByVenueID(m_venueID, &bits, nullptr) : nullptr;
  }
  if (store != nullptr) m_buildingGUID = store->m_GUID.m_data;
}

// Applies the lock for the present state, so a building that appears after the purchase opens as
// well. It sends no award message, unlike LockMe.
void SafeHouse::AddBuilding(Building& building) {
  m_pBuilding = &building;
  building.SynchLockedState(m_state != STATE_OWNED);
}

void SafeHouse::RemoveBuilding(Building& building) {
  // The comparison keeps a departing building from clearing the link to another one added since.
  if (m_pBuilding.Get() == &building) m_pBuilding = nullptr;
}

void SafeHouse::LockMe(bool lock) {
  if (Building* building = m_pBuilding.Get()) building->SynchLockedState(lock);
  // Sent on unlocking even when no building is attached at the moment.
  if (!lock && !m_unlockSafeHouseEvent.IsNull()) PXD::SendMsg(m_unlockSafeHouseEvent);
}

// There is no check for an unchanged state, so setting owned twice sends its messages twice. A
// value without a case is stored with no other effect.
void SafeHouse::SetState(std::uint32_t state) {
  switch (state) {
    case STATE_HIDDEN:
      LockMe(true);
      SetSignsHidden();
      break;
    case STATE_FOR_SALE:
      LockMe(true);
      SetSignsForSale();
      break;
    case STATE_OWNED: {
      BuildingManager* buildings = BuildingManager::GetSingletonPtr();
      if (BuildingStore* store = buildings != nullptr && m_buildingGUID != 0
                                     ? buildings->GetStoreByGUID(Common::guid32_t(m_buildingGUID), false)
                                     : nullptr)
        store->SetControllingFamily(FAMILY_TYPE_VANTORRE, true);
      LockMe(false);
      SetSignsPlayerOwned();
      SafeHouseReportChannel().Print("Safehouses: safehouse %u (venue %u) is the player's\n", m_safeHouseIndex, m_venueID);
      if (SafeHouseManager* houses = Houses()) {
        SafehouseVenueMsgData venue(m_venueID);
        PXD::SendMsg(houses->iMsgSafehouseSetPlayerOwned, &venue);
      }
      if (!m_safehouseOwnedByPlayerEvent.IsNull()) PXD::SendMsg(m_safehouseOwnedByPlayerEvent);
      break;
    }
    default: break;
  }
  // Stored before the marker refresh, which reads m_state to choose the marker. Until here m_state
  // still holds the old state.
  m_state = state;
  if (const Player* player = GetFirstPlayer()) UpdateMinimapMarkers(player->GetPosition());
}

// The trigger stands at the sign, so without a sign there is none. It is created on first use and
// reused after that; if creation fails, the sign is left as it was.
void SafeHouse::SetSignsForSale() {
  Item* sign = m_pForSaleSign.Get();
  if (sign == nullptr) return;
  if (!m_phantom.Exists()) CreatePhantom();
  if (!m_phantom.Exists()) return;
  ActivatePhantom();
  MovePhantom(sign->GetPosition());
  sign->ShowModel();
  sign->SetVisualState(kSignForSale);
}

void SafeHouse::SetSignsPlayerOwned() {
  if (Item* sign = m_pForSaleSign.Get()) {
    sign->ShowModel();
    sign->SetVisualState(kSignSold);
  }
  DeActivatePhantom();
}

void SafeHouse::SetSignsHidden() {
  if (Item* sign = m_pForSaleSign.Get()) sign->HideModel();
  DeActivatePhantom();
}

void SafeHouse::SetForSaleSign(Item* sign) {
  m_pForSaleSign = sign;
  if (m_state == STATE_FOR_SALE)
    SetSignsForSale();
  else if (m_state == STATE_OWNED)
    SetSignsPlayerOwned();
  else
    SetSignsHidden();
}

namespace {

// The index doubles as the record of whether the marker exists: negative means none. Repeated
// calls with the same wish therefore add or remove nothing, and hiding resets the index even
// without a HUD.
void ShowMarker(std::int32_t& index, bool show, const char* type, const ZwV3d& position) {
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (show) {
    if (index >= 0 || hud == nullptr) return;
    index = hud->AddMarker(hud->GetMarkerType(type), &position, 1, nullptr, nullptr);
  } else {
    if (index >= 0 && hud != nullptr) hud->RemoveMarker(index);
    index = -1;
  }
}

}  // namespace

void SafeHouse::SetPlayerOwnedMapMarker(bool show) {
  ShowMarker(m_PlayerOwnedMapMarkerIndex, show, "safehouse", m_worldPosition);
}

void SafeHouse::SetForSaleMapMarker(bool show) {
  ShowMarker(m_ForSaleMapMarkerIndex, show, "safehouse_for_sale", m_worldPosition);
}

// An unbound house gets no marker update. The squared distance is compared, sparing a root:
// offsets of 300 and 300 give 180000 and are near, 400 and 300 give 250000 and are not. At most
// one marker shows, since the states exclude each other.
void SafeHouse::UpdateMinimapMarkers(const ZwV3d& p) {
  if (m_buildingGUID == 0) return;
  const float dx = p.x - m_worldPosition.x, dy = p.y - m_worldPosition.y, dz = p.z - m_worldPosition.z;
  const bool near = dx * dx + dy * dy + dz * dz < kMarkerRangeSq;
  SetPlayerOwnedMapMarker(near && m_state == STATE_OWNED);
  SetForSaleMapMarker(near && m_state == STATE_FOR_SALE);
}

}  // namespace TULM::Modules
