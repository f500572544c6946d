// The player's items: pickups of health packs, money and film canisters, the
// desired item, throws and plants refilled from the inventory, one use per
// simulation millisecond, the ammunition of a gun execution, and the aim and
// reticule bookkeeping.
#include <cfloat>

#include "framework/core/entity_data_manager.h"
#include "framework/core/event_handler.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/hud/qmhud.h"
#include "modules/item/item.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/player/player_aim_log.h"
#include "modules/player/player_use_item_sm.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_keeper.h"

namespace TULM::Modules {

namespace {

constexpr int kBehaviorBlocking = 10;
constexpr int kBehaviorFreeAiming = 55;
constexpr int kPlayerFlagReplacementEquipped = 20;
constexpr std::uint16_t kFlagInventoryItem = 0x0010;
constexpr std::uint16_t kListFlagCounted = 0x0002;
// Item types with a pickup rule of their own.
constexpr std::uint8_t kTypeMolotov = 43;
constexpr std::uint8_t kTypeBomb = 44;
constexpr std::uint8_t kTypeDynamite = 45;
constexpr std::uint8_t kTypeMoney = 46;
constexpr std::uint8_t kTypeHealthPack = 47;
constexpr std::uint8_t kTypeFilmCanister = 49;
constexpr std::uint8_t kTypeMoneyScored = 52;
// Score events and values.
constexpr std::uint32_t kScoreEventHealthPack = 0x15B19BDC;
constexpr std::uint32_t kScoreEventMoney = 0xFA52974F;
constexpr std::uint32_t kScoreEventCanister = 0x2776EB25;
constexpr std::uint32_t kScoreMoneyPicked = 0x4E1862F5;
constexpr std::uint32_t kScoreMoneyPickups = 0x93CDF5E0;
constexpr std::uint32_t kScoreCanisters = 0xD1515D40;
constexpr std::uint32_t kScoreCanistersMax = 0x451AB5A2;
constexpr std::uint32_t kCanisterThresholds[] = {0xDCE91DEA, 0xF3157F29, 0x0941E068, 0x1F6E41A7,
                                                 0x359AA2E6, 0x4BC70425, 0x61F36564, 0x781FC6A3};
constexpr std::uint32_t kTextFirstCanister = 0xC7B38B3F;
constexpr std::uint32_t kTextFilmUnlocked = 0xC7B38B40;
// The entity data chunk that keeps a used-up canister gone.
constexpr int kCanisterGoneSubId = 0x137726B7;

float ScoreValue(std::uint32_t hash) {
  float v = 0.0f;
  const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
  if (scores == nullptr || !scores->GetScoreValue(hash, v)) return 0.0f;
  return v;
}

void IssueScoreEvent(std::uint32_t hash) {
  if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) scores->IssueScoreEvent(hash);
}

// The item is used up: picked-up message, pickup sound, no longer to be
// picked up, and gone (deleted after the tick, as entities are).
void ConsumeItem(Item& item, bool sound) {
  item.SendPickedUpMessage();
  if (sound) item.PlayPickupItemSound();
  item.m_itemFlags &= static_cast<std::uint16_t>(~Item::kFlagCanPickup);
  PXD::CEventHandler::Delete(&item);
}

// The inventory slot that refills a thrown or planted item, or -1.
int ReplacementSlot(const Item* item) {
  if (item == nullptr) return -1;
  switch (item->m_itemType) {
    case kTypeMolotov: return 6;
    case kTypeBomb: return 8;
    case kTypeDynamite: return 7;
    default: return -1;
  }
}

PXD::CEventId& Message(PXD::CEventId& id, const char* name) {
  if (id.IsNull()) PXD::CEventHandler::RegisterMsg(id, name);
  return id;
}

}  // namespace

bool Player::PickupItem(Item* item, bool bIssueScoreEvents) {
  if (item == nullptr) return false;
  if ((item->m_itemFlags & kFlagInventoryItem) != 0) return m_inventoryManager.AddItemToInventory(item);
  Qmhud* hud = Qmhud::GetSingletonPtr();

  if (item->m_itemType == kTypeHealthPack && item->CanPickup()) {
    if (m_health <= FLT_EPSILON || TestPlayerFlag(PlayerFlags::Dead)) return false;
    const float max = GetMaxHealth();
    CombatNPC* crew = GetPrimaryHiredCrew();
    const bool crewHurt = crew != nullptr && crew->GetHealth() < crew->GetMaxHealth();
    if (!(m_health < max) && !crewHurt) {
      if (hud != nullptr) hud->ShowFullHealthText();
      return false;
    }
    if (bIssueScoreEvents) IssueScoreEvent(kScoreEventHealthPack);
    const float amount = static_cast<float>(item->m_value);
    m_regenHealth = max;
    SetHealth(std::min(max, m_health + amount));
    if (crew != nullptr && crew->GetMaxHealth() > crew->GetHealth()) {
      crew->m_regenHealth = crew->GetMaxHealth();
      crew->SetHealth(std::min(crew->GetMaxHealth(), crew->GetHealth() + amount));
    }
    PlayerReportChannel().Print("Player: health pack of %d, health %.2f\n", item->m_value,
                                static_cast<double>(m_health));
    ConsumeItem(*item, true);
    return true;
  }

  if ((item->m_itemType == kTypeMoney || item->m_itemType == kTypeMoneyScored) && item->CanPickup()) {
    MoneyLedger* ledger = MoneyLedger::GetSingletonPtr();
    if (item->m_value >= 1 && ledger != nullptr) ledger->AddMoney(item->m_value);
    if ((item->m_ListItemFlags & kListFlagCounted) != 0) {
      if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) {
        scores->OffsetScoreValue(kScoreMoneyPicked, static_cast<float>(item->m_value), false);
        scores->OffsetScoreValue(kScoreMoneyPickups, 1.0f, false);
      }
    }
    if (item->m_itemType == kTypeMoneyScored) IssueScoreEvent(kScoreEventMoney);
    PlayerReportChannel().Print("Player: money of %d picked up, ledger %d\n", item->m_value,
                                ledger != nullptr ? static_cast<int>(ledger->GetMoney()) : 0);
    ConsumeItem(*item, false);
    return true;
  }

  if (item->m_itemType == kTypeFilmCanister && item->CanPickup()) {
    const Common::guid128_t id = item->GetInstanceId();
    if (Framework::EntityDataManager* data = Framework::EntityDataManager::GetSingletonPtr();
        data != nullptr && !id.IsClear() && id.IsValid() && data->Get(id, kCanisterGoneSubId) == nullptr) {
      if (Framework::EntityDataManager::Chunk* chunk = data->Allocate(0, id, kCanisterGoneSubId))
        chunk->SetPersistable(true);
    }
    IssueScoreEvent(kScoreEventCanister);
    ConsumeItem(*item, true);
    const float count = ScoreValue(kScoreCanisters);
    const float max = ScoreValue(kScoreCanistersMax);
    std::uint32_t text = count == 1.0f ? kTextFirstCanister : 0;
    for (std::uint32_t threshold : kCanisterThresholds)
      if (count == ScoreValue(threshold)) text = kTextFilmUnlocked;
    if (hud != nullptr) hud->IssueHudNumericEvent(Qmhud::HUD_EVENT_FILM_CANISTER, count, max, 0, text);
    PlayerReportChannel().Print("Player: film canister %.0f of %.0f\n", static_cast<double>(count),
                                static_cast<double>(max));
    return true;
  }

  Item* active = m_pActiveItem.Get();
  if (active != nullptr && GetBehaviorFlag(kBehaviorItemDrawn)) {
    m_inventoryManager.InitPromptForSwap(item, active, nullptr);
  } else {
    SetActiveItem(item);
    item->Pickup(this);
    RevealActiveItem();
  }
  return true;
}

void Player::SetActiveItem(Item* item) {
  if (!GetBehaviorFlag(kBehaviorItemDrawn)) {
    m_pActiveItem = item;
    return;
  }
  // Drawn: the new item is drawn at once.
  ConcealActiveItem();
  m_pActiveItem = item;
  RevealActiveItem();
}

void Player::SwitchItem() {
  Item* desired = Framework::_QueryInterface<Item>(m_pDesiredItem.Get(), Item::kClassId);
  if (m_pActiveItem.Get() == nullptr || desired == nullptr) return;
  ConcealActiveItem();
  SetActiveItem(desired);
  RevealActiveItem();
  m_pDesiredItem = nullptr;
  m_pHUDItem = nullptr;
}

void Player::ThrowActiveItem() {
  // A disposable object in the hands is thrown by its own machine's rule.
  if (Framework::Base* object = m_pDisposableAttackItem.Get()) {
    PlayerAimLog::Print("Aim: throws disposable %08x at %u ms\n", object->GetUID(), Time::g_simTimeElapsedMSec);
    PlayerUseDisposableItemSM::ThrowItem();
    return;
  }
  PlayerAimLog::Print("Aim: throws %s at %u ms\n", PlayerAimLog::NameOf(m_pActiveItem.Get()),
                      Time::g_simTimeElapsedMSec);
  const int slot = ReplacementSlot(m_pActiveItem.Get());
  Sentient::ThrowActiveItem();
  Item* replacement = slot >= 0 ? m_inventoryManager.GetItemInSlot(static_cast<unsigned>(slot)) : nullptr;
  SetActiveItem(replacement);
  if (replacement != nullptr) SetPlayerFlag(kPlayerFlagReplacementEquipped);
}

void Player::ReplenishPlantItem() {
  const int slot = ReplacementSlot(m_pActiveItem.Get());
  Item* replacement = slot >= 0 ? m_inventoryManager.GetItemInSlot(static_cast<unsigned>(slot)) : nullptr;
  SetActiveItem(replacement);
  if (replacement != nullptr) SetPlayerFlag(kPlayerFlagReplacementEquipped);
}

void Player::UseActiveItem() {
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  if (m_ItemFirstUse == 0 && m_ItemUseStartTime == now) return;
  Sentient::UseActiveItem();
  if (PlayerAimLog::IsOn()) {
    const Gun* gun = Framework::_QueryInterface<Gun>(m_pActiveItem.Get(), Gun::kClassId);
    if (gun != nullptr)
      PlayerAimLog::Print("Aim: shot %s at %u ms, %u in the clip\n", PlayerAimLog::NameOf(gun), now,
                          static_cast<unsigned>(gun->m_AmmoInClip));
    else
      PlayerAimLog::Print("Aim: uses %s at %u ms\n", PlayerAimLog::NameOf(m_pActiveItem.Get()), now);
  }
  ShakeCameraForGun();
  m_ItemFirstUse = 0;
  m_ItemUseStartTime = now;
  static PXD::CEventId copPatrol, usedItem;
  PXD::SendMsg(Message(copPatrol, "iMsgNotifyCopPatrolCarOfPlayerCrime"));
  PXD::SendMsg(Message(usedItem, "iMsgPlayerUsedItem"));
}

bool Player::HasAmmoReqForExecution(const Sentient* target) const {
  const Gun* gun = Framework::_QueryInterface<Gun>(m_pActiveItem.Get(), Gun::kClassId);
  if (gun == nullptr || !GetBehaviorFlag(kBehaviorItemDrawn) || target == nullptr) return false;
  const int n = gun->m_AmmoInClip;
  if (gun->IsAutomatic()) return n >= 3;
  if (target->m_posture == 0) return gun->m_itemHandUse == 1 ? n >= 2 : n >= 1;
  return n >= 1;
}

bool Player::ShouldUseAimPos() const {
  return (TestPlayerFlag(PlayerFlags::TargetLockedOn) ||
          (GetBehaviorFlag(kBehaviorFreeAiming) && TestPlayerFlag(PlayerFlags::FreeAiming))) &&
         !GetBehaviorFlag(kBehaviorBlocking);
}

float Player::GetReticuleElapsedShrinkTime() const {
  const float since = 0.001f * static_cast<float>(Time::g_simTimeElapsedMSec - m_ReticuleShrinkStartTime);
  return (m_ReticuleTimeOffset + since) * m_playerSettings.m_reticuleElapsedShrinkTimeTuner;
}

void Player::SetReticuleElapsedShrinkTime(float t) {
  m_ReticuleShrinkStartTime = Time::g_simTimeElapsedMSec;
  const float tuner = m_playerSettings.m_reticuleElapsedShrinkTimeTuner;
  m_ReticuleTimeOffset = tuner > 0.0f ? t / tuner : t;
}

void Player::ResetReticuleElapsedShrinkTime() {
  m_ReticuleShrinkStartTime = Time::g_simTimeElapsedMSec;
  m_ReticuleTimeOffset = 0.0f;
}

}  // namespace TULM::Modules
